// The main window's own frame (title drag, maximise and restore, title text), its colour menus and
// closing: what is asked, what is written where, and what an automatic run leaves alone.
#include "engine/core/pluginCallback.h"
#include "engine/core/version.h"
#include "engine/platform/registrySettings.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/windowTitleBar.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/support/readOnlyFolder.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace
{
// Fixture for driving the real main window without a user. Message boxes go to a hook that notes
// their text in `asked` and returns `answer`, so a test can check both what was asked and that
// nothing was. Mouse and close events are sent straight to the window and handled before the
// helper returns, so its state can be checked on the next line.
class frameAndClosing : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        // The hook captures `this`, so TearDown has to take it out again before the fixture object
        // goes.
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            asked.append(msg.text);
            return answer;
        });
    }
    void TearDown() override
    {
        setBatchMessageHook({});
        mainWindowFixture::TearDown();
    }

    // `pos` is in window coordinates and the global position follows from where the window is now.
    // `buttons` holds what is still pressed after the event, hence Qt::NoButton for a release.
    void send(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, window->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }
    // A move whose global position is given directly: the window moves under the cursor.
    void moveTo(const QPoint &global)
    {
        // The local position is worked out from the global one because each step of a drag shifts
        // the window. A move has no button of its own; the held left button is what marks it as a
        // drag.
        QMouseEvent event(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }

    // Sends the event instead of calling QWidget::close(), which would also hide an accepting
    // window. A QCloseEvent starts out accepted, so false means that the window refused it.
    bool close()
    {
        QCloseEvent event;
        QApplication::sendEvent(window.get(), &event);
        return event.isAccepted();
    }

    // Runs `act` on the file dialog as soon as one shows, polling while the caller's modal loop runs.
    static void onFileDialog(std::function<void(QFileDialog *)> act)
    {
        // On the heap because this function returns before the dialog exists; the timer fires
        // later, inside the dialog's own event loop. `act` is copied for the same reason, but
        // whatever it captures by reference must live until the dialog has closed.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(widget);
                if (dialog && dialog->isVisible()) {
                    // Stopped first, so that an event loop started by `act` cannot run it a second
                    // time. deleteLater is needed because the timer is still in the middle of its
                    // own signal.
                    poll->stop();
                    poll->deleteLater();
                    act(dialog);
                    return;
                }
            }
        });
        poll->start(50);
    }

    QStringList asked;
    int answer = mbYes;
};
} // namespace

TEST_F(frameAndClosing, titleStripDragStartsAtRow21AfterThreePixels)
{
    makeWindow();
    window->setGeometry(100, 100, 1000, 700);
    window->show();
    // Left edge of the minimise button in window coordinates, where the draggable strip ends. The
    // check that it exceeds 100 makes sure that x = 50 below lies on the strip.
    const int buttonsLeft = window->titleBar->minimizeButton->mapTo(window.get(), QPoint(0, 0)).x();
    ASSERT_GT(buttonsLeft, 100);

    send(QEvent::MouseButtonPress, {50, 22}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window->dragging) << "row 22 is below the title strip";
    send(QEvent::MouseButtonPress, {buttonsLeft + 2, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window->dragging) << "the title buttons are no strip";

    // Row 21 is the last one that starts a drag: the title bar is 22 pixels high, rows 0 to 21.
    send(QEvent::MouseButtonPress, {50, 21}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(window->dragging);
    const QPoint start = window->pos();
    // Taken before the window moves. The moves below are offsets from this fixed screen point, not
    // from the previous move.
    const QPoint grab = window->mapToGlobal(QPoint(50, 21));
    moveTo(grab + QPoint(2, 0));
    EXPECT_EQ(window->pos(), start) << "inside the dead zone";
    moveTo(grab + QPoint(3, 0));
    // The window jumps by the full 3 pixels once the dead zone is left; the zone is not subtracted
    // from the distance.
    EXPECT_EQ(window->pos(), start + QPoint(3, 0));
    moveTo(grab + QPoint(4, 1));
    EXPECT_EQ(window->pos(), start + QPoint(4, 1)) << "once moving, every move follows";
    // The release is in row 22, outside the strip, and must end the drag all the same.
    send(QEvent::MouseButtonRelease, {54, 22}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(window->dragging);
}

TEST_F(frameAndClosing, doubleClickMaximisesAndRestoresToSeventyPercentOfAFullArea)
{
    makeWindow();
    // The offscreen screen is smaller than the window's usual minimum.
    window->setMinimumSize(100, 100);
    window->show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Fills the whole area while the window does not yet count as maximised, so this is the
    // geometry the double click saves.
    window->setGeometry(area);
    send(QEvent::MouseButtonDblClick, {50, 10}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(window->maximized);
    EXPECT_EQ(window->geometry(), area);
    // The saved geometry was the whole area: restoring it would still look maximised.
    send(QEvent::MouseButtonDblClick, {50, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window->maximized);
    // The fallback starts 5 pixels in from the corner and cuts fractions off: an area of 801 x 601
    // at (0, 0) gives 560 x 420 at (5, 5).
    EXPECT_EQ(window->geometry(),
              QRect(area.left() + 5, area.top() + 5, int(0.7 * area.width()), int(0.7 * area.height())));
    // Right button or below the strip: nothing.
    send(QEvent::MouseButtonDblClick, {50, 10}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonDblClick, {50, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window->maximized);
}

TEST_F(frameAndClosing, draggingOutOfMaximisedRestoresUnderTheCursorWithTheGrabScaled)
{
    makeWindow();
    // The offscreen screen is smaller than the window's usual minimum.
    window->setMinimumSize(100, 100);
    window->show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The geometry that maximising saves; its size, 400 x 300, is what the drag has to bring back.
    window->setGeometry(area.left() + 10, area.top() + 10, 400, 300);
    window->toggleSize();
    ASSERT_TRUE(window->maximized);
    const int grabX = window->titleBar->minimizeButton->mapTo(window.get(), QPoint(0, 0)).x() - 10;
    ASSERT_GT(grabX, 400 - 150) << "a grab near the right end";
    send(QEvent::MouseButtonPress, {grabX, 10}, Qt::LeftButton, Qt::LeftButton);
    // 40 pixels straight down is well past the three-pixel dead zone, so this single move is
    // enough to restore the window.
    const QPoint cursor = window->mapToGlobal(QPoint(grabX, 10)) + QPoint(0, 40);
    moveTo(cursor);
    EXPECT_FALSE(window->maximized);
    // The grab keeps its share of the width. Grabbed at 640 in an 800 pixel wide area, it becomes
    // 640 * 400 / 800 = 320 in the restored window, whose left edge is then 320 left of the
    // cursor. Unscaled, 640 would put the cursor outside a window only 400 wide. The row, 10, is
    // not scaled.
    const int scaled = grabX * 400 / area.width();
    EXPECT_EQ(window->geometry(), QRect(cursor - QPoint(scaled, 10), QSize(400, 300)));
}

TEST_F(frameAndClosing, fullScreenModesCheckTheirActionWhileTheFileToolBarShows)
{
    makeWindow();
    // isVisible is true only when the parents are shown too, so without this the tool bar would
    // count as hidden.
    window->show();
    ASSERT_TRUE(window->fileToolBar->isVisible());
    window->fullScreenAction->trigger();
    EXPECT_TRUE(window->fullScreenAction->isChecked());
    // Hidden by hand to stand for a mode already in force; the next trigger then has to leave its
    // action unchecked.
    window->fileToolBar->hide();
    window->maximizeWorkspaceAction->trigger();
    EXPECT_FALSE(window->maximizeWorkspaceAction->isChecked()) << "a hidden tool bar marks a mode in force";
}

TEST_F(frameAndClosing, titleShowsThePathAndAStarAfterAnEdit)
{
    makeWindow();
    EXPECT_TRUE(window->titleFileLabel->text().isEmpty());
    EXPECT_EQ(window->windowTitle().trimmed(), "Lumetra " LUMETRA_VERSION);
    // The program icon sits within the title's text height: 16 x scale - 3 pixels at 100 %.
    const QLabel *icon = nullptr;
    // Not every label carries a picture; pixmap() returns null for those that show text, so it is
    // tested before use.
    for (const QLabel *label : window->titleBar->findChildren<QLabel *>())
        if (label->pixmap() && !label->pixmap()->isNull())
            icon = label;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap()->height(), 13);
    EXPECT_EQ(window->titleBar->height(), 22);
    // The name contains tags on purpose: a label that detected rich text would swallow them and
    // show another name.
    const QString saved = root + "/out <b>x</b>.jpg";
    // updateWindowTitle reads this flag when called, so it is set first; false adds the star.
    window->resultUnmodified = true;
    window->updateWindowTitle(saved);
    EXPECT_EQ(window->titleFileLabel->text(), "  [" + saved + "]");
    EXPECT_EQ(window->titleFileLabel->textFormat(), Qt::PlainText) << "a file name is never markup";
    window->resultUnmodified = false;
    window->updateWindowTitle(saved);
    EXPECT_EQ(window->titleFileLabel->text(), "  [" + saved + " *]");
    EXPECT_FALSE(window->windowTitle().contains("out")) << "the task bar shows the product alone";
    // The stored path stays bare, without the brackets and the star of the label.
    EXPECT_EQ(window->titleFilePath, saved);

    // The old window goes before the start parameters change, since the plug-in text is expected
    // from a newly made one.
    window.reset();
    startupParams.plugin = true;
    makeWindow();
    EXPECT_TRUE(window->titleBar->titleLabel->text().contains("PLUG-IN"));
    EXPECT_TRUE(window->windowTitle().contains("PLUG-IN"));
    EXPECT_FALSE(window->windowTitle().contains("<"));
}

TEST_F(frameAndClosing, cancelledProfileFileFallsBackToTheSystemProfileAndShowsItsName)
{
    // Copied under a name of its own, so that the menu texts below can be checked for
    // "display.icc".
    const QString systemProfile = root + "/display.icc";
    if (!QFile::copy("/usr/share/color/icc/sRGB.icc", systemProfile))
        GTEST_SKIP() << "/usr/share/color/icc/sRGB.icc (icc-profiles-free) is missing";
    store->colorManagement.systemMonitorProfile = systemProfile;
    store->colorManagement.outputProfile = 2;
    // Starts as false so that the true found after the cancelled dialog proves that the value was
    // rewritten.
    store->colorManagement.bpCompensation = false;
    // Only Qt's own dialog is sure to appear as a visible widget, which is what onFileDialog looks
    // for.
    store->fileDialogOptions = int(QFileDialog::DontUseNativeDialog);
    makeWindow();
    EXPECT_TRUE(window->monitorProfileActions.at(2)->isChecked()) << "Adobe RGB stored";

    QString dialogTitle;
    // Must be set up before the trigger below, which does not return until the dialog has closed.
    onFileDialog([&](QFileDialog *dialog) {
        dialogTitle = dialog->windowTitle();
        QMetaObject::invokeMethod(dialog, "reject");
    });
    // setChecked does not emit triggered, so it only selects the entry; trigger() opens the
    // dialog.
    window->fileProfileAction->setChecked(true);
    window->fileProfileAction->trigger();
    EXPECT_EQ(dialogTitle, "Monitor color profile");
    EXPECT_TRUE(store->colorManagement.customMonitorProfile.isEmpty());
    // 10 is the code stored with the system entry; it replaces the 2 set at the start, and no file
    // path is kept.
    EXPECT_EQ(store->colorManagement.outputProfile, 10);
    EXPECT_TRUE(store->colorManagement.bpCompensation);
    EXPECT_TRUE(window->systemProfileAction->isChecked());
    EXPECT_EQ(window->systemProfileAction->text(), "System: display.icc");
    EXPECT_EQ(window->fileProfileAction->text(), "From file: ...");

    // A profile chosen earlier stays in force while another entry (here an intent) is chosen, and
    // its name is shown.
    store->colorManagement.customMonitorProfile = systemProfile;
    window->fileProfileAction->setChecked(true);
    // No dialog may open here: the poll stopped after the first one, so nothing would close
    // another.
    window->intentActions.at(1)->trigger();
    EXPECT_EQ(store->colorManagement.outputProfile, 0);
    EXPECT_EQ(window->fileProfileAction->text(), "From file: display.icc");
    EXPECT_TRUE(asked.isEmpty()) << "no photos: nothing to ask";
}

TEST_F(frameAndClosing, storedCodesCheckTheirEntriesAndUnknownOnesNone)
{
    // A code that matches no entry of the photo space menu, which therefore shows nothing checked.
    store->colorManagement.inputProfile = 9;
    store->colorManagement.intent = 3;
    store->colorManagement.enabled = false;
    makeWindow();
    const auto checked = [](const QActionGroup *group) {
        QStringList texts;
        for (const QAction *action : group->actions())
            if (action->isChecked())
                texts.append(action->text());
        return texts;
    };
    EXPECT_EQ(checked(window->photoSpaceGroup), QStringList());
    EXPECT_EQ(checked(window->intentGroup), QStringList{"Absolute colorimetric"});
    EXPECT_FALSE(window->colorManagementAction->isChecked());
    // Switching management on without photos asks nothing; the next choice stores a valid code.
    window->colorManagementAction->trigger();
    EXPECT_TRUE(store->colorManagement.enabled);
    // With no entry checked, the choice stores 1, shown as sRGB, and the unusable 9 is gone.
    EXPECT_EQ(store->colorManagement.inputProfile, 1);
    EXPECT_EQ(checked(window->photoSpaceGroup), QStringList{"sRGB"});
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(frameAndClosing, closingWithoutPhotosAsksNothingAndKeepsTheLastUsedSettingsAndLayout)
{
    makeWindow();
    window->show();
    // Start-up has already made this file, so it is removed here; finding it again proves that
    // closing wrote it.
    QFile::remove(userFolder + "/presets/___last.lmsx");
    ASSERT_TRUE(close());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(QFileInfo(userFolder + "/presets/___last.lmsx").isFile());
    auto key = openRegistryKey();
    EXPECT_EQ(key->value("WindowGeometry").toRect(), window->geometry());
    EXPECT_TRUE(key->contains("WindowState"));
    EXPECT_FALSE(key->value("LeftDockFloating").toBool());
    EXPECT_TRUE(key->contains("ToolBox/3dLUT"));
    EXPECT_TRUE(key->contains("Screen"));
}

TEST_F(frameAndClosing, automaticModeWritesNeitherSettingsNorLayoutButHonoursAReset)
{
    {
        // Fills the key with values of every kind the reset treats differently: grouped ones, the
        // window's layout and an unrelated one. The inner block lets go of the key before the
        // window is made.
        auto key = openRegistryKey();
        key->clear();
        key->setValue("Kept", 7);
        key->setValue("WindowGeometry", QRect(1, 2, 3, 4));
        key->setValue("Screen", 1);
        key->setValue("Misc/Something", 1);
        key->setValue("ColorManagement/Enabled", true);
    }
    startupParams.autoProcess = true;
    makeWindow();
    // Start-up copies the default as the last used settings; closing must not write them again.
    QFile::remove(userFolder + "/presets/___last.lmsx");
    // The reset is carried out on closing even in automatic mode. It removes the groups (here Misc
    // and ColorManagement) and the layout values, while "Kept" survives.
    store->resetScheduled = true;
    ASSERT_TRUE(close());
    EXPECT_FALSE(QFileInfo(userFolder + "/presets/___last.lmsx").exists());
    auto key = openRegistryKey();
    EXPECT_TRUE(key->childGroups().isEmpty()) << key->childGroups().join(",").toStdString();
    EXPECT_FALSE(key->contains("WindowGeometry"));
    EXPECT_FALSE(key->contains("Screen"));
    EXPECT_EQ(key->value("Kept").toInt(), 7) << "other top-level values stay";
}

TEST_F(frameAndClosing, pluginCallbackFileHoldsTheQuotedPathOrTwoQuotes)
{
    const QString folder = root + "/plugin";
    QDir().mkpath(folder);
    // The space and the quotes test the format: the path is wrapped in one pair of quotes and
    // those inside it are left unescaped.
    const QString saved = root + "/with space \"q\".jpg";
    // The file has to exist, because a path to a missing one is reported as two quotes, as the
    // last check shows.
    writeFile(saved, "x");

    startupParams.plugin = true;
    startupParams.pluginSrcDir = folder;
    makeWindow();
    QFile::remove(userFolder + "/presets/___last.lmsx");
    // Makes this path the saved result that closing reports; the second window skips the call and
    // so has none.
    window->updateWindowTitle(saved);
    ASSERT_TRUE(close());
    EXPECT_EQ(readFile(folder + "/Lumetra3_pluginCallback"), '"' + saved.toUtf8() + '"');
    EXPECT_FALSE(QFileInfo(userFolder + "/presets/___last.lmsx").exists()) << "plug-in runs keep the last preset";

    // No saved result; no plug-in folder: two quotes in the working folder.
    const QString cwd = QDir::currentPath();
    const QString work = root + "/work";
    QDir().mkpath(work);
    // With no plug-in folder the file goes to the working folder, so that is pointed at a fresh
    // one of the test's own.
    QDir::setCurrent(work);
    window.reset();
    startupParams.pluginSrcDir.clear();
    makeWindow();
    ASSERT_TRUE(close());
    QDir::setCurrent(cwd);
    EXPECT_EQ(readFile(work + "/Lumetra3_pluginCallback"), QByteArray("\"\""));
    EXPECT_EQ(pluginCallbackContent(root + "/gone.jpg"), QByteArray("\"\""));
}

// A settings folder that has become read-only keeps nothing of the session: closing says so before
// the window goes, and the file stays as it was.
TEST_F(frameAndClosing, closingWithAReadOnlySettingsFolderSaysTheChangesAreLost)
{
    makeWindow();
    window->show();
    const QString ini = registryFilePath();
    {
        // Writes a value so that the settings file exists and has content to compare with
        // afterwards.
        auto key = openRegistryKey();
        key->setValue("Kept", 7);
    }
    // A file that cannot be opened gives an empty array, which the assertion below turns into a
    // failure.
    const QByteArray before = [&] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    // Locked only after the window has started and the reference content has been read. Where the
    // folder cannot be made read-only, the test is skipped.
    readOnlyFolder locked(QFileInfo(ini).absolutePath());
    if (!locked.ready())
        GTEST_SKIP() << locked.why();
    // Gives the session a change that closing will try to save.
    store->savingResult.jpegQuality = 81;
    // The failure is reported but does not hold the window back: the close is still accepted.
    ASSERT_TRUE(close());
    ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
    // Only the start and the end are compared, as the reason in the parentheses is not fixed by
    // the test.
    EXPECT_TRUE(asked[0].startsWith("The settings cannot be saved to '" + QDir::toNativeSeparators(ini) + "' ("))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].endsWith("). The changes made in this session are lost.")) << asked[0].toStdString();
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

/*
 * Drives the options dialog through its own widgets and checks what comes out on three sides: the
 * widgets, the registry file and the settings store. A test seeds the registry with startStore,
 * opens the dialog, clicks or types, and presses Ok. A message box blocks the click that raised
 * it, so a messageBoxAnswerer has to be alive before such a click. Paths lie below the fixture's
 * scratch folder, which lets tests delete or lock folders at will. Two plain tests check the disk
 * space texts and the ExifTool folder rule without a dialog.
 */
#include "tests/options/optionsTestSupport.h"

#include "engine/core/fileSystem.h"
#include "engine/options/diskSpaceTexts.h"
#include "engine/options/exiftoolTempFolders.h"
#include "gui/options/programOptions.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/zoomWidget.h"
#include "tests/support/fileDialogAnswer.h"
#include "tests/support/readOnlyFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace
{
// Adds the dialog to the registry fixture. startStore has to run before openDialog, and openDialog
// before pressOk, which uses the pointer unchecked. The dialog is destroyed with the fixture
// object, which happens after TearDown has already released the store.
class programOptionsDialog : public optionsFixture
{
  protected:
    /// Shows the dialog as the main window does (every show re-reads the registry).
    programOptions &openDialog()
    {
        // The new dialog is built before reset deletes the previous one, so both exist for a
        // moment when a test opens the dialog repeatedly.
        dialog.reset(new programOptions(nullptr, nullptr));
        dialog->show();
        // Lets the events posted by show() be handled, so that tests read widgets that are already
        // laid out.
        QCoreApplication::processEvents();
        return *dialog;
    }
    /// "Ok" pressed with the mouse; true when the dialog accepted.
    bool pressOk()
    {
        // The click returns only after its handlers have run, including any modal box they open.
        // Without a messageBoxAnswerer such a box would wait here for a user.
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        // Both halves are needed: a dialog stopped by a check stays visible, and a cancelled one
        // is hidden but has the result Rejected.
        return !dialog->isVisible() && dialog->result() == QDialog::Accepted;
    }
    std::unique_ptr<programOptions> dialog;
};

// Saves a picture of the widget into the folder named by the environment variable; with the
// variable unset or empty it does nothing. No expectation depends on the picture.
void keep(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!folder.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}
} // namespace

// With no key stored, the widgets have to show the built-in defaults. Values that depend on the
// machine are compared with a computed value or by a fixed part of the text.
TEST_F(programOptionsDialog, emptyRegistryShowsTheDefaults)
{
    startStore();
    programOptions &d = openDialog();
    EXPECT_EQ(d.skinBox->currentText(), "Dark");
    EXPECT_EQ(d.scaleBox->currentText(), "System defined");
    EXPECT_EQ(d.pixelRatioBox->currentText(), "System defined");
    EXPECT_TRUE(d.systemTempRadio->isChecked());
    EXPECT_EQ(d.scratchpadEdit->lineEdit->text(), programOptions::systemTempFolder());
    EXPECT_TRUE(d.defaultUserFolderRadio->isChecked());
    // The fixture points HOME at root/home, so the default user folder lies below the scratch
    // folder instead of in the real home.
    EXPECT_EQ(d.defaultUserFolderLabel->text(), QDir::toNativeSeparators(root + "/home/.local/share/Lumetra 3"));
    // The core boxes hold one entry per thread and start on the last, which means all of them:
    // with 8 threads there are 8 entries and the index is 7.
    const int n = store->threadCount;
    EXPECT_EQ(d.coreCountBox->count(), n);
    EXPECT_EQ(d.coreCountBox->currentIndex(), n - 1);
    EXPECT_EQ(d.coreCountBatchBox->currentIndex(), n - 1);
    EXPECT_EQ(d.hdrFormatBox->currentText(), "OpenEXR (*.exr)");
    // isHidden() is asked instead of isVisible() because this page need not be the current tab: a
    // widget on another page is not visible even when nobody hid it.
    EXPECT_FALSE(d.exrFloatBox->isHidden());
    EXPECT_TRUE(d.tiffDeflateBox->isHidden());
    EXPECT_EQ(d.outputNameEdit->text(), "%C%L_Lumetra%P");
    EXPECT_EQ(d.logoLocationBox->currentText(), "Bottom right");
    EXPECT_TRUE(d.logoMarginBox->isEnabled());
    EXPECT_FALSE(d.logoScaleBox->isEnabled());
    EXPECT_TRUE(d.navigatorHideBox->isEnabled());
    EXPECT_EQ(d.navigatorHideBox->currentText(), "Slow");
    EXPECT_EQ(d.demosaicBox->currentText(), "DCB");
    EXPECT_EQ(d.editorBox->count(), 10);
    // Indices start at 0 and editor numbers at 1, so item 2 is editor 3. A disabled editor carries
    // the suffix in the list.
    EXPECT_EQ(d.editorBox->itemText(2), "External editor 3 <disabled>");
    EXPECT_FALSE(d.clearExiftoolButton->isEnabled());
    // Only the fixed start is compared, as the sizes behind it differ from one machine to the
    // next.
    EXPECT_TRUE(d.freeSpaceLabel->text().startsWith("Free space: ")) << d.freeSpaceLabel->text().toStdString();
    EXPECT_TRUE(d.systemInfoLabel->text().contains("Screen count: ")) << d.systemInfoLabel->text().toStdString();

    // Each page is made current and gets its events handled, so it is laid out at least once and
    // can be photographed.
    for (int i = 0; i < d.tabs->count(); ++i) {
        d.tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        keep(&d, QString("options-tab%1.png").arg(i));
    }
}

// Pressing Ok on an untouched dialog has to write the settings out, not just the changed ones. The
// keys checked are a sample from several groups; a key absent from the file would come back as an
// invalid value.
TEST_F(programOptionsDialog, okWithoutChangesShowsNothingAndWritesEveryKey)
{
    startStore();
    openDialog();
    messageBoxAnswerer boxes;
    // On a nearly full volume Ok adds the low-space warning, which would break the expectation
    // that no box appears. The test is skipped there, since the outcome would depend on the
    // machine.
    if (diskFreeMB(QDir::tempPath()) < scratchpadMinimumFreeMB)
        GTEST_SKIP() << "the temporary folder's volume has less than 1 GiB free";
    ASSERT_TRUE(pressOk());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    for (const char *key : {"Scratchpad/Standard", "Performance/CoreCount", "ExternalEditor5/Args", "UserLogo/Location",
                            "Misc/ShowNavigator", "SavingResult/DefaultOutputFileName", "UserInterface/Skin"})
        EXPECT_TRUE(registryValue(key).isValid()) << key;
    EXPECT_EQ(registryValue("SavingResult/DefaultOutputFileName").toString(), "%C%L_Lumetra%P");
}

// Checks that a zoom widget which already exists picks up the new wheel rule when the dialog is
// accepted.
TEST_F(programOptionsDialog, theWheelZoomFollowsTheCtrlChoiceOnceAccepted)
{
    startStore();
    // The setting is static, so it is shared by the zoom widgets of the whole test program. It
    // starts from a known value here and is put back at the end, so later tests do not inherit it.
    zoomWidget::setZoomWithCtrl(false);
    zoomWidget zoom(" Zoom", false);
    programOptions &d = openDialog();
    messageBoxAnswerer boxes;
    if (diskFreeMB(QDir::tempPath()) < scratchpadMinimumFreeMB)
        GTEST_SKIP() << "the temporary folder's volume has less than 1 GiB free";
    d.zoomWithCtrlBox->setChecked(true);
    ASSERT_TRUE(pressOk());
    // Read after Ok, so that the comparison covers the wheel turn alone and not anything that
    // accepting the dialog did to the slider.
    const int before = zoom.zoomSlider->value();
    zoom.incDecZoom(1, QPoint(), Qt::Vertical);
    EXPECT_EQ(zoom.zoomSlider->value(), before) << "a wheel turn without Ctrl no longer zooms";
    zoomWidget::setZoomWithCtrl(false);
}

// Pins the unit switch at 1024: 1023 still reads "1023 MB" while 1024 becomes "1.0 GB", and 1536 /
// 1024 gives "1.5 GB". The row with 1000 would catch a decimal limit.
TEST(diskSpaceTexts, sizesAndTheLowSpaceBoundary)
{
    const struct {
        double mib;
        const char *text;
    } sizes[] = {{1536, "1.5 GB"},  {40960, "40.0 GB"}, {800, "800 MB"},
                 {1000, "1000 MB"}, {1023, "1023 MB"},  {1024, "1.0 GB"}};
    for (const auto &c : sizes)
        EXPECT_EQ(diskSizeText(c.mib), c.text) << c.mib;
    // The warning has its own number format: 1023 appears as "1023.0 MB" here, while diskSizeText
    // writes "1023 MB".
    EXPECT_EQ(lowScratchpadSpaceWarning("/tmp", 1023),
              "There is little free disk space for temporary data ('/tmp': 1023.0 MB). Please consider selecting a "
              "different location.");
    // The limit itself counts as enough space, and an empty text means that there is nothing to
    // warn about.
    EXPECT_TRUE(lowScratchpadSpaceWarning("/tmp", 1024).isEmpty());
}

// When the chosen folder does not exist and the user declines to create it, there is no volume to
// measure, so the label shows a question mark in place of the sizes.
TEST_F(programOptionsDialog, missingUserDefinedScratchFolderShowsAQuestionMark)
{
    startStore();
    programOptions &d = openDialog();
    EXPECT_TRUE(d.freeSpaceLabel->text().contains(" / ")) << "the system folder's sizes";
    // The field is filled before the answerer exists; the question is expected from the click on
    // the radio button, not from setting the path.
    d.scratchpadEdit->setPath(root + "/gone", true, true);
    // Answering No leaves the folder missing, which is the state the label is then checked in.
    messageBoxAnswerer no([](styledMessageBox *) { return int(mbNo); });
    QTest::mouseClick(d.userTempRadio, Qt::LeftButton);
    EXPECT_EQ(no.texts, QStringList{"The directory doesn't exist! Do you want to create it?"});
    EXPECT_EQ(d.freeSpaceLabel->text(), "Free space: ?");
}

// Each "Ok" that meets a missing folder or editor program stops on that page with the control
// switched back, stores nothing, and the next "Ok" gets past it.
TEST_F(programOptionsDialog, okStopsOnMissingFoldersAndEditorPrograms)
{
    // These folders and programs must exist when the dialog opens, so that it loads them as valid
    // choices; they are taken away afterwards.
    const QString scratch = root + "/scratch", users = root + "/users";
    QDir().mkpath(scratch);
    QDir().mkpath(users);
    const QString editor = root + "/editor", editor3 = root + "/editor3", editor6 = root + "/editor6";
    // Opening for writing creates an empty file, which is enough because the dialog is only asked
    // to notice whether the file exists.
    for (const QString &program : {editor, editor3, editor6})
        QFile(program).open(QIODevice::WriteOnly);
    // Seeds non-default choices on three pages. Editors 3 and 6 will lose their program, while
    // editor 8 keeps its own and shows that the check switches off no more than it has to.
    startStore({{"Scratchpad/Standard", false},
                {"Scratchpad/Path", scratch},
                {"Installer/UserFolder", users},
                {"ExternalEditor3/Enabled", true},
                {"ExternalEditor3/Path", editor3},
                {"ExternalEditor6/Enabled", true},
                {"ExternalEditor6/Path", editor6},
                {"ExternalEditor8/Enabled", true},
                {"ExternalEditor8/Path", editor}});
    programOptions &d = openDialog();
    EXPECT_TRUE(d.userUserFolderRadio->isChecked());
    // Both folders and two editor programs disappear while the dialog is open. "Ok" reports a gone
    // folder and switches back; it never offers to create it (a "No" would be the answer).
    QDir(scratch).removeRecursively();
    QDir(users).removeRecursively();
    QFile::remove(editor3);
    QFile::remove(editor6);
    // Picks No wherever a box has that button, so an unexpected offer to create a folder would be
    // declined, yet its text would still be recorded and fail the check below.
    messageBoxAnswerer boxes([](styledMessageBox *box) { return box->pbNo ? mbNo : mbOk; });

    // The rows stand in the order in which Ok runs into the problems: scratch pad, user data, then
    // the editors. The two editor rows are equal because the message does not name the editor.
    const struct {
        int page;
        const char *message;
    } stops[] = {
        {programOptions::pageScratchpad, "Directory does not exist. Switched to standard temp directory."},
        {programOptions::pageUserData, "Directory does not exist. Switched to the User Documents directory."},
        {programOptions::pageExternalEditor, "File does not exist. External editor is disabled."},
        {programOptions::pageExternalEditor, "File does not exist. External editor is disabled."},
    };
    // One press of Ok per row. Each stop switches its own setting back, so the next press gets
    // past it and meets the following problem; the fifth press, after the loop, is accepted.
    for (const auto &stop : stops) {
        // Emptied before the press, so that last() below can only be a text from this round.
        boxes.texts.clear();
        ASSERT_FALSE(pressOk()) << stop.message;
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.tabs->currentIndex(), stop.page) << stop.message;
        ASSERT_FALSE(boxes.texts.isEmpty());
        // Only the last text is compared, which leaves room for another box, such as a low-space
        // warning, to come first.
        EXPECT_EQ(boxes.texts.last(), stop.message);
        EXPECT_FALSE(boxes.texts.contains("The directory doesn't exist! Do you want to create it?"))
            << boxes.texts.join(" | ").toStdString();
        // The first stop already switches the radio button to the system folder, so finding the
        // seeded false here shows that the change stayed in the dialog and was not written.
        EXPECT_EQ(registryValue("Scratchpad/Standard").toBool(), false) << "stored at a stop";
    }
    EXPECT_TRUE(d.systemTempRadio->isChecked());
    EXPECT_TRUE(d.defaultUserFolderRadio->isChecked());
    // The lower-numbered editor is reported first, then the other; the one with a program stays on.
    EXPECT_FALSE(d.editors[2].enabled);
    // The array counts from 0: index 5 is editor 6, and index 7 is editor 8, whose program is
    // still there.
    EXPECT_FALSE(d.editors[5].enabled);
    EXPECT_TRUE(d.editors[7].enabled);

    boxes.texts.clear();
    ASSERT_TRUE(pressOk()) << boxes.texts.join(" | ").toStdString();
    // The seeded value was false, so true can only come from the switch made at the first stop and
    // written by this last press.
    EXPECT_EQ(registryValue("Scratchpad/Standard").toBool(), true);
    EXPECT_EQ(registryValue("ExternalEditor3/Enabled").toBool(), false);
    EXPECT_EQ(registryValue("ExternalEditor8/Enabled").toBool(), true);
}

// Changes four settings that need a restart and checks that their notices come in a fixed order:
// temporary folder, user folder, skin, ExifTool.
TEST_F(programOptionsDialog, restartNoticesComeInTheirOrder)
{
    const QString scratch = root + "/scratch", users = root + "/users";
    QDir().mkpath(scratch);
    QDir().mkpath(users);
    // Starts with skin 1, since choosing index 0 further down would otherwise be no change and
    // bring no notice.
    startStore({{"UserInterface/Skin", 1}});
    programOptions &d = openDialog();
    d.userTempRadio->setChecked(true);
    d.scratchpadEdit->setPath(scratch, true, false);
    d.userUserFolderRadio->setChecked(true);
    d.userFolderEdit->setPath(users, true, false);
    d.skinBox->setCurrentIndex(0); // Bright to Dark
    d.oldExiftoolBox->setChecked(true);
    messageBoxAnswerer boxes;
    ASSERT_TRUE(pressOk());
    // Other boxes may open during the same press, so only texts with the restart sentence are
    // counted. section() keeps what stands before the first " after", which leaves "User Interface
    // style will be changed" of the skin notice.
    QStringList notices;
    for (const QString &text : boxes.texts)
        if (text.endsWith("Please close the application and run it again."))
            notices.append(text.section(" after", 0, 0));
    EXPECT_EQ(
        notices,
        QStringList({"The temporary directory change will be applied", "The user data folder change will be applied",
                     "User Interface style will be changed", "The Exiftool version change will be applied"}));
    // Part of the skin change reaches the running store at once: the background colour follows the
    // new skin, while activeSkin below keeps the old one.
    EXPECT_EQ(store->misc.backgroundColor, 2) << "the dark skin's background";
    EXPECT_EQ(registryValue("Scratchpad/Path").toString(), QDir::toNativeSeparators(scratch));
    EXPECT_EQ(registryValue("Installer/UserFolder").toString(), QDir::toNativeSeparators(users));
    EXPECT_EQ(registryValue("UserInterface/Skin").toInt(), 0);
    EXPECT_EQ(store->userInterface.activeSkin, 1) << "the skin in force changes only at the next start";
}

// A No must leave the dialog open with nothing scheduled. A Yes closes it with its own result code
// and schedules the reset, but drops edits made in the dialog.
TEST_F(programOptionsDialog, resetAsksFirstAndStoresNothingElse)
{
    startStore();
    programOptions &d = openDialog();
    // An edit that has not been accepted; after the reset the store must still hold the old value.
    d.zoomWithCtrlBox->setChecked(true);
    {
        // The inner block ends this answerer before the next one is made. If both lived on, both
        // timers would see the second question, and either answer could win.
        messageBoxAnswerer no([](styledMessageBox *) { return int(mbNo); });
        QTest::mouseClick(d.resetButton, Qt::LeftButton);
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts[0],
                  "Do you really want to reset all settings to defaults? <b>LUMETRA MUST BE RESTARTED!</b>");
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(store->resetScheduled);
    // Without a chooser the answerer presses Yes where there is such a button.
    messageBoxAnswerer yes;
    QTest::mouseClick(d.resetButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // The separate code lets a caller tell a reset from Accepted, which stands for stored
    // settings.
    EXPECT_EQ(d.result(), programOptions::resetResult);
    EXPECT_TRUE(store->resetScheduled);
    EXPECT_FALSE(store->misc.zoomWithCtrl) << "edits before the reset are not stored";
}

// The logo is copied under a temporary name and renamed over the target: when the copy cannot be
// made (here the user folder takes no new file), a logo of the same name already there stays as it was.
TEST_F(programOptionsDialog, logoCopyReplacesTheOldOneOnlyWhenItSucceeded)
{
    // The size of the picture found in the user folder tells which logo is there: 4x4 is the old
    // one, 16x8 the new one.
    const QString users = root + "/users", outside = root + "/outside";
    QDir().mkpath(users);
    QDir().mkpath(outside);
    QImage logo(16, 8, QImage::Format_ARGB32);
    logo.fill(QColor(200, 20, 20, 128));
    ASSERT_TRUE(logo.save(outside + "/logo.png"));
    QImage old(4, 4, QImage::Format_ARGB32);
    old.fill(Qt::blue);
    ASSERT_TRUE(old.save(users + "/logo.png"));
    // An 8-bit picture, which the logo check has to turn down even though the file itself can be
    // read.
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    ASSERT_TRUE(grey.save(outside + "/grey.png"));

    // The cases run in this order on the same folder. The greyscale case expects 16x8 because the
    // case before it left that logo there, and the refused picture must not touch it.
    const struct {
        const char *name;
        QString source;
        bool folderReadOnly;
        QStringList messages;
        QSize targetSize;
        QString stored;
    } cases[] = {
        {"copy fails",
         outside + "/logo.png",
         true,
         {"Would you like to copy the '" + outside + "/logo.png' logo image file to Lumetra's user folder '" + users +
              "'?",
          "Copying failed."},
         QSize(4, 4),
         outside + "/logo.png"},
        {"copy replaces",
         outside + "/logo.png",
         false,
         {"Would you like to copy the '" + outside + "/logo.png' logo image file to Lumetra's user folder '" + users +
          "'?"},
         QSize(16, 8),
         users + "/logo.png"},
        {"greyscale",
         outside + "/grey.png",
         false,
         {"Unable to read file: '" + outside + "/grey.png', or the format is not right."},
         QSize(16, 8),
         QString()}, // the store keeps only a 32-bit logo
    };
    for (const auto &c : cases) {
        // Each case gets a new store and an empty logo path, so a path stored by the previous case
        // cannot pass for a result of this one. The files in the user folder do carry over.
        startStore({{"Installer/UserFolder", users}, {"UserLogo/Path", QString()}});
        // Declared per pass, so the folder is writable again before the next case even when this
        // one ends early.
        std::unique_ptr<readOnlyFolder> locked;
        if (c.folderReadOnly) {
            locked = std::make_unique<readOnlyFolder>(users);
            // Where the folder cannot be locked, the case proves nothing. It is passed over with
            // continue, because GTEST_SKIP would end the whole test and lose the remaining cases.
            if (!locked->ready()) {
                std::printf("skipped case '%s': %s\n", c.name, locked->why().c_str());
                continue;
            }
        }
        programOptions &d = openDialog();
        d.logoEdit->setPath(c.source, true, false);
        messageBoxAnswerer boxes;
        EXPECT_TRUE(pressOk()) << c.name;
        // The low-space warning depends on the machine's disk, so it is left out before the texts
        // are compared.
        QStringList shown;
        for (const QString &t : boxes.texts)
            if (!t.startsWith("There is little free disk space"))
                shown.append(t);
        EXPECT_EQ(shown, c.messages) << c.name;
        EXPECT_EQ(QImage(users + "/logo.png").size(), c.targetSize) << c.name;
        // The stored path tells what Ok settled on: the original place when copying failed, the
        // copy in the user folder when it worked, and nothing when the picture was refused.
        EXPECT_EQ(registryValue("UserLogo/Path").toString(), c.stored) << c.name;
        locked.reset();
        // No half-made copy may stay behind in any case. QDir::Hidden is needed because the
        // temporary names begin with a dot, and the listing would otherwise leave them out.
        EXPECT_TRUE(QDir(users).entryList({".logo.png.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty()) << c.name;
    }
}

TEST_F(programOptionsDialog, logoMenuChoosesFilesWhateverTheFieldHolds)
{
    // The logo field opens a file: a recent logo from its menu replaces the one it holds, and its
    // Browse entry asks for a file, not for a folder.
    const QString folder = root + "/logos";
    QDir().mkpath(folder);
    QImage logo(16, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    for (const char *name : {"first.png", "second.png", "third.png"})
        ASSERT_TRUE(logo.save(folder + "/" + name));
    startStore();
    // The list of recent logos has to be in the store before the dialog opens; the second picture
    // becomes the menu entry chosen below.
    store->openSaveDialogs.openLogoLast = {{folder + "/second.png"}};
    programOptions &d = openDialog();
    pathEdit *field = d.logoEdit;
    // Mouse clicks need a visible field, so the page that contains it is looked up and made
    // current without relying on a page number.
    for (int i = 0; i < d.tabs->count(); ++i)
        if (d.tabs->widget(i)->isAncestorOf(field))
            d.tabs->setCurrentIndex(i);
    ASSERT_TRUE(field->isVisible());
    ASSERT_TRUE(field->setPath(folder + "/first.png", false, true));
    auto *menu = field->findChild<LastPathMenu *>();
    ASSERT_NE(menu, nullptr);

    // Clicks the menu entry `pick` finds once the menu is up (the button's click runs the menu).
    auto chooseFromMenu = [&](const std::function<QAction *()> &pick) {
        // The click on the button does not return while the menu is open, so a timer running in
        // the menu's own event loop has to do the choosing.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            // Stopped before the click, since the click may open a dialog with another event loop,
            // where this timer would fire again.
            watch.stop();
            QAction *entry = pick();
            ASSERT_NE(entry, nullptr);
            // The menu is clicked at the centre of the entry's rectangle, which is given in the
            // menu's own coordinates, so the choice takes the same way as a user's.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        });
        watch.start();
        QTest::mouseClick(field->pbBrowse, Qt::LeftButton);
    };

    const QString second = QDir::toNativeSeparators(folder + "/second.png");
    // Looks the entry up by its text, so its place among the others does not matter. If it is
    // missing, the null result fails the assertion in the timer.
    chooseFromMenu([&]() -> QAction * {
        for (QAction *action : menu->actions())
            if (action->text() == second)
                return action;
        return nullptr;
    });
    EXPECT_EQ(field->lineEdit->text().toStdString(), second.toStdString());
    EXPECT_FALSE(field->lineEdit->property("error").toBool());

    QString title;
    // The file dialog also blocks the click that opens it, so a second timer waits for it and
    // answers it from inside.
    QTimer dialogWatch;
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                // The timer may meet the same dialog more than once; the title is taken from the
                // first meeting.
                if (title.isEmpty())
                    title = dialog->windowTitle();
                // A dialog asking for a folder is rejected instead of answered. The field then
                // keeps the second picture, and the last expectation fails rather than the test
                // hanging.
                if (dialog->fileMode() == QFileDialog::ExistingFile)
                    answerFileDialog(dialog, folder + "/third.png");
                else
                    dialog->reject();
            }
    });
    dialogWatch.start(20);
    chooseFromMenu([&] { return menu->browseAction; });
    dialogWatch.stop();
    EXPECT_EQ(title.toStdString(), "Select file");
    EXPECT_EQ(field->lineEdit->text().toStdString(), QDir::toNativeSeparators(folder + "/third.png").toStdString());
}

// The clean-up of the old ExifTool's unpack folders deletes only real folders directly inside the
// scratch pad: never through a link, never elsewhere.
TEST(exiftoolTempFolders, onlyRealFoldersDirectlyInsideTheScratchPad)
{
    // Besides one folder that qualifies, the scratch pad gets near misses: a link to a folder
    // outside, a plain file, a folder one level too deep, one without the "par-" start, and a name
    // that does not exist.
    const QString root = scratchDir(), scratch = root + "/scratch", precious = root + "/precious";
    QDir().mkpath(scratch + "/par-real/inner");
    QDir().mkpath(scratch + "/sub/par-nested");
    QDir().mkpath(scratch + "/other");
    QDir().mkpath(precious);
    QFile(precious + "/photo.jpg").open(QIODevice::WriteOnly);
    QFile::link(precious, scratch + "/par-link");
    QFile(scratch + "/par-file").open(QIODevice::WriteOnly);
    const struct {
        const char *entry;
        bool removable;
    } cases[] = {{"par-real", true}, {"par-link", false},       {"par-file", false},
                 {"other", false},   {"sub/par-nested", false}, {"par-missing", false}};
    // The function is only asked for its verdict here; nothing is deleted, so the cases do not
    // influence each other.
    for (const auto &c : cases)
        EXPECT_EQ(isRemovableExiftoolTempFolder(scratch + "/" + c.entry, scratch), c.removable) << c.entry;
    // Reached through a link to the scratch pad itself, its real folders still count.
    QFile::link(scratch, root + "/scratch-link");
    // The rule against links concerns the entry itself, not the way to the scratch pad: par-real
    // is a real folder even when its parent is reached through a link.
    EXPECT_TRUE(isRemovableExiftoolTempFolder(root + "/scratch-link/par-real", root + "/scratch-link"));
    EXPECT_TRUE(QFileInfo::exists(precious + "/photo.jpg"));
}

TEST_F(programOptionsDialog, editorPageRenamesAndDisablesTheShownEditor)
{
    const QString program = root + "/editor";
    QFile(program).open(QIODevice::WriteOnly);
    // Editor 3 is enabled without a name and selected by its index, 2. The stored bit depth 2 is
    // the value shown as "16 bit".
    startStore({{"ExternalEditor3/Enabled", true},
                {"ExternalEditor3/Path", program},
                {"ExternalEditor3/BitDepth", 2},
                {"ExternalEditor/Selected", 2}});
    programOptions &d = openDialog();
    d.tabs->setCurrentIndex(programOptions::pageExternalEditor);
    // The editor list is an editable combo box: its line edit holds the name of the chosen editor,
    // while the list items show a fallback name as long as none is given.
    QLineEdit *name = d.editorBox->lineEdit();
    EXPECT_EQ(d.editorBox->itemText(2), "External editor 3");
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(name->placeholderText(), "External editor 3");
    EXPECT_EQ(d.editorBitDepthBox->currentText(), "16 bit");

    // Typing renames at every keystroke; the blanks go when another editor is chosen.
    QTest::keyClicks(name, " Darkroom ");
    EXPECT_EQ(d.editorBox->itemText(2), "Darkroom");
    EXPECT_EQ(d.editorBox->count(), 10) << "typed text never becomes an item";
    // Disabling acts on the record before Ok is pressed. The suffix then also shows in the name
    // field, which turns read-only, so the suffix cannot be edited into the name.
    QTest::mouseClick(d.editorEnabledBox, Qt::LeftButton);
    EXPECT_FALSE(d.editors[2].enabled) << "the record follows at once";
    EXPECT_EQ(d.editorBox->itemText(2), "Darkroom <disabled>");
    EXPECT_EQ(name->text(), "Darkroom <disabled>");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(d.editorPathEdit->isEnabled());
    EXPECT_FALSE(d.editorGpsBox->isEnabled());
    // The list itself has to stay usable, or the user could not leave a disabled editor for
    // another one.
    EXPECT_TRUE(d.editorBox->isEnabled());
    // Choosing another editor ends the renaming; the record must hold the name without the blanks
    // and without the "<disabled>" suffix.
    d.editorBox->setCurrentIndex(0);
    EXPECT_EQ(d.editors[2].name, "Darkroom");
    // This now concerns editor 1, whose keys have no number in their group name. Entry 1 of the
    // box is stored as 2, so the index and the stored value differ.
    d.editorBitDepthBox->setCurrentIndex(1);
    messageBoxAnswerer boxes;
    ASSERT_TRUE(pressOk());
    EXPECT_EQ(registryValue("ExternalEditor3/Name").toString(), "Darkroom");
    // Editor 3 keeps its own depth; the change made after switching belongs to editor 1 alone.
    EXPECT_EQ(registryValue("ExternalEditor3/BitDepth").toInt(), 2);
    EXPECT_EQ(registryValue("ExternalEditor/BitDepth").toInt(), 2) << "16 bit chosen for the editor shown";
    EXPECT_EQ(registryValue("ExternalEditor/Selected").toInt(), 0);
}

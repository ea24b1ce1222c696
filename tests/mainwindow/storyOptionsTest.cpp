// A photographer adds a second external editor in the program options and then looks in the About
// box for the versions of the libraries the program runs with.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/lensfunDb.h"
#include "engine/options/libraryVersions.h"
#include "engine/platform/registrySettings.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/ghostRemovalArea.h"
#include "gui/hdr/ghostRemovalWorkspace.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadArea.h"
#include "gui/options/about.h"
#include "gui/options/programOptions.h"
#include "gui/ui/pathEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace
{
QString outsideText(const QString &program, const QStringList &arguments)
{
    QByteArray out;
    if (!runCommand(program, arguments, &out, false))
        return QString();
    return QString::fromLatin1(out).trimmed();
}

/// Writes into an existing line edit as a user does: click into it, select all, type.
void typeInto(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}
} // namespace

class storyOptions : public windowStory
{
};

TEST_F(storyOptions, aSecondEditorThroughTheOptionsAndTheVersionsInAbout)
{
    const QString editorA = root + "/editors/photo-editor", editorB = root + "/editors/darkroom";
    QDir().mkpath(root + "/editors");
    for (const QString &program : {editorA, editorB}) {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "ExternalEditor/Enabled=true",
                                  "ExternalEditor/Path=" + editorA, "ExternalEditor/Name=Photo editor"});
    ASSERT_NE(w, nullptr);
    auto *editorButton = qobject_cast<QToolButton *>(w->fileToolBar->widgetForAction(w->externalEditorAction));
    ASSERT_NE(editorButton, nullptr);
    EXPECT_EQ(editorButton->popupMode(), QToolButton::DelayedPopup) << "one editor: the button exports at once";
    answerMessageBoxes();

    // In the dialog: the "External editor" page, the second editor, enabled, named, its program typed.
    bool dialogSeen = false;
    QImage pagePicture;
    whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *d = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                  dialogSeen = true;
                  QTabBar *tabs = d->tabs->tabBar();
                  QTest::mouseClick(tabs, Qt::LeftButton, {},
                                    tabs->tabRect(programOptions::pageExternalEditor).center());
                  QLineEdit *nameField = d->editorBox->lineEdit();
                  QTest::mouseClick(nameField, Qt::LeftButton);
                  QTest::keyClick(d->editorBox, Qt::Key_Down);
                  QTest::mouseClick(d->editorEnabledBox, Qt::LeftButton);
                  typeInto(nameField, "Darkroom");
                  typeInto(d->editorPathEdit->lineEdit, editorB);
                  pagePicture = d->grab().toImage();
                  QTest::mouseClick(d->okButton, Qt::LeftButton);
              });
    chooseFromMenu(w->mainMenuBar, w->optionsAction);
    ASSERT_TRUE(dialogSeen) << "Options did not open the program options";
    keepPicture(pagePicture, "options-external-editor");
    EXPECT_FALSE(w->optionsDialog->isVisible());
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();

    // The settings file holds the new editor ...
    {
        QSettings file(registryFilePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value("ExternalEditor2/Enabled").toString(), "true");
        EXPECT_EQ(file.value("ExternalEditor2/Name").toString(), "Darkroom");
        EXPECT_EQ(file.value("ExternalEditor2/Path").toString(), editorB);
        EXPECT_EQ(file.value("ExternalEditor/Selected").toInt(), 1);
        EXPECT_EQ(file.value("ExternalEditor/Name").toString(), "Photo editor");
        EXPECT_EQ(file.value("ExternalEditor/Enabled").toString(), "true");
        EXPECT_EQ(file.value("ExternalEditor/Path").toString(), editorA);
    }
    // ... and the window offers both editors: the button now opens a menu of them.
    EXPECT_EQ(editorButton->popupMode(), QToolButton::InstantPopup);
    QStringList entries;
    for (QAction *entry : w->externalEditorMenu->actions())
        entries.append(entry->text());
    EXPECT_EQ(entries, QStringList({"Photo editor", "Darkroom"}));

    // The About box, from the Help menu, names the versions of the libraries in use (ExifTool's
    // once it has answered, a moment after the start).
    ASSERT_TRUE(waitUntil([w] { return !w->project->exiftool || !w->project->exiftool->version.isEmpty(); }, 20000));
    chooseFromMenu(w->mainMenuBar, w->aboutAction);
    about *box = w->aboutDialog;
    ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }, 30000)) << "About did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    handlePostedEvents();
    const QString versions = box->versionsLabel->text();
    keepPicture(box->grab().toImage(), "story-about");
    const QString exiftool = outsideText("exiftool", {"-ver"});
    const QString lcms = outsideText("pkg-config", {"--modversion", "lcms2"});
    const QString openjpeg = outsideText("pkg-config", {"--modversion", "libopenjp2"});
    const QString jxl = outsideText("pkg-config", {"--modversion", "libjxl"});
    const QString exr = outsideText("pkg-config", {"--modversion", "OpenEXR"});
    EXPECT_TRUE(versions.startsWith("Versions:\nQt: " + QString(qVersion()))) << versions.toStdString();
    // A loaded machine may start ExifTool later than its start-up watchdog waits: then it counts as
    // not answering, and "?" is what the box must say.
    const bool answered = w->project->exiftool && w->project->exiftool->version != "?";
    if (!exiftool.isEmpty())
        EXPECT_TRUE(versions.contains("Exiftool: " + (answered ? exiftool : QString("?")) + ","))
            << versions.toStdString();
    if (!lcms.isEmpty())
        EXPECT_TRUE(versions.contains("LCMS: " + lcms)) << versions.toStdString();
    if (!openjpeg.isEmpty())
        EXPECT_TRUE(versions.contains("OpenJPEG: " + openjpeg)) << versions.toStdString();
    if (!jxl.isEmpty())
        EXPECT_TRUE(versions.contains("JPEG XL: " + jxl)) << versions.toStdString();
    if (!exr.isEmpty())
        EXPECT_TRUE(versions.contains("OpenEXR: " + exr)) << versions.toStdString();
    // The lens database the program reads is dated by Lensfun's own stamp beside its data.
    if (const lensfunDb *lenses = w->project->lensDatabase()) {
        const QString stamp = outsideText("cat", {lenses->dbFolder + "/timestamp.txt"});
        if (!stamp.isEmpty())
            EXPECT_TRUE(versions.contains("Lensfun DB: " + outsideText("date", {"-u", "-d", "@" + stamp, "+%F"}) + ","))
                << versions.toStdString();
    }
    // A library the versions line calls absent is not among the credits.
    if (versions.contains("UltraHDR: " + libraryNotLinked))
        EXPECT_FALSE(box->creditsLabel->text().contains("Ultra HDR")) << box->creditsLabel->text().toStdString();

    // F1 while the box is shown asks for the debug log at the next start; once it is closed, F1
    // does nothing.
    boxTexts.clear();
    QTest::keyClick(box, Qt::Key_F1);
    EXPECT_TRUE(waitUntil([this] { return !boxTexts.isEmpty(); }, 5000));
    EXPECT_EQ(boxTexts, QStringList{"Logging mode will be enabled when Lumetra is restarted! You'll also have a "
                                    "possibility to disable it."});
    EXPECT_EQ(QSettings(registryFilePath(), QSettings::IniFormat).value("LogToFile").toInt(), 2);
    QTest::mouseClick(box->closeButton, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([box] { return !box->isVisible(); }, 5000));
    boxTexts.clear();
    QTest::keyClick(w, Qt::Key_F1);
    // A box the key opened at once was answered within the key's handling; one it posted comes up now.
    handlePostedEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
}

// The scratch folder chosen in the options was removed while they were open: "Ok" says so and
// goes back to the system's temporary folder, without offering to make the removed folder again.
TEST_F(storyOptions, aRemovedScratchFolderIsReportedAndReplaced)
{
    const QString scratch = root + "/fast-disk";
    QDir().mkpath(scratch);
    mainWindow *w = startProgram(
        {"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "Scratchpad/Standard=false", "Scratchpad/Path=" + scratch});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();

    QStringList firstOk;
    bool stayed = false, switched = false, onPage = false;
    whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *d = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                  EXPECT_TRUE(d->userTempRadio->isChecked());
                  // The folder goes while the options are open.
                  EXPECT_TRUE(QDir(scratch).removeRecursively());
                  QTest::mouseClick(d->okButton, Qt::LeftButton);
                  firstOk = boxTexts;
                  stayed = d->isVisible();
                  switched = d->systemTempRadio->isChecked();
                  onPage = d->tabs->currentIndex() == programOptions::pageScratchpad;
                  keepPicture(d->grab().toImage(), "options-scratch-folder-gone");
                  QTest::mouseClick(d->okButton, Qt::LeftButton);
              });
    chooseFromMenu(w->mainMenuBar, w->optionsAction);
    EXPECT_EQ(firstOk, QStringList{"Directory does not exist. Switched to standard temp directory."})
        << firstOk.join(" | ").toStdString();
    EXPECT_TRUE(stayed && switched && onPage);
    EXPECT_FALSE(QFileInfo::exists(scratch)) << "the removed folder was made again";
    EXPECT_FALSE(w->optionsDialog->isVisible()) << "the second Ok closes the options";
}

// "Live anti-aliasing" switched on in the options reaches every view that renders with it at once,
// also the views of dialogs that were built before (the RAW preview, the manual ghost removal).
TEST_F(storyOptions, liveAntiAliasingReachesTheViewsBuiltBefore)
{
    mainWindow *w =
        startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "Performance/LiveAntiAliasing=false",
                      "GenerateHDR/GhostRemoval=true"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    ASSERT_NE(projectLoadDialogs::of(w->project)->rawDialog(), nullptr);
    manualDeghost *ghosts = w->generateHdrDialog->options->deghost->dialog;
    ASSERT_NE(ghosts, nullptr);
    const QList<rawLoadArea *> rawViews = w->findChildren<rawLoadArea *>();
    ASSERT_FALSE(rawViews.isEmpty());
    ASSERT_FALSE(rawViews.first()->liveAntiAliasing);
    ASSERT_FALSE(ghosts->view->area->liveAntiAliasing);

    bool dialogSeen = false;
    whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *d = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                  dialogSeen = true;
                  QTabBar *tabs = d->tabs->tabBar();
                  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(programOptions::pagePerformance).center());
                  QTest::mouseClick(d->liveAntiAliasingBox, Qt::LeftButton, {},
                                    QPoint(d->liveAntiAliasingBox->height() / 2, d->liveAntiAliasingBox->height() / 2));
                  QTest::mouseClick(d->okButton, Qt::LeftButton);
              });
    chooseFromMenu(w->mainMenuBar, w->optionsAction);
    ASSERT_TRUE(dialogSeen) << "Options did not open the program options";
    EXPECT_TRUE(QSettings(registryFilePath(), QSettings::IniFormat).value("Performance/LiveAntiAliasing").toBool());
    EXPECT_TRUE(w->workspace->imageArea->liveAntiAliasing);
    for (rawLoadArea *view : w->findChildren<rawLoadArea *>())
        EXPECT_TRUE(view->liveAntiAliasing) << "RAW preview";
    EXPECT_TRUE(ghosts->view->area->liveAntiAliasing) << "manual ghost removal";
}

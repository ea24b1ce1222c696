// A photographer saves the result: the window's own title names the file from then on, marks it
// once the picture is edited again, and the task bar keeps showing the program alone. Leaving the
// program with that edit unsaved asks first.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/version.h"
#include "gui/hdr/generateHDR.h"
#include "gui/output/saveResult.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/windowTitleBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

class storyTitle : public windowStory
{
};

TEST_F(storyTitle, theSavedFileIsNamedInTheTitleAndMarkedAfterTheNextEdit)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    ASSERT_TRUE(startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "OpenSaveDialogs/Native=false",
                              "SavingResult/Format=0", "SavingResult/TransferExif=false"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    EXPECT_TRUE(window->titleFileLabel->text().isEmpty()) << "nothing saved yet";

    // "Save as..." on the tool bar: the file is named in the file dialog, the save options are taken as they come.
    const QString target = root + "/window.jpg";
    answerSaveDialogs(target);
    QWidget *saveAsButton = window->fileToolBar->widgetForAction(window->saveAsAction);
    ASSERT_NE(saveAsButton, nullptr);
    QTest::mouseClick(saveAsButton, Qt::LeftButton, {}, QPoint(saveAsButton->height() / 2, saveAsButton->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target) && !window->savePhoto.worker && pictureAtRest(); }));

    const QString named = "  [" + QDir::toNativeSeparators(target) + "]";
    const QLabel *fileText = window->titleFileLabel;
    EXPECT_TRUE(waitUntil([&] { return fileText->width() >= fileText->sizeHint().width(); }, 10000))
        << "the file text gets its room in the title";
    keepPicture(window->titleBar->grab().toImage(), "story title after saving");
    EXPECT_EQ(window->titleFileLabel->text().toStdString(), named.toStdString());
    EXPECT_EQ(window->windowTitle().trimmed().toStdString(), "Lumetra " LUMETRA_VERSION)
        << "the task bar shows the program alone";

    // An edit: the next picture marks the file as no longer what is shown.
    slider *compression = window->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    dragSlider(compression->innerSlider, 60);
    ASSERT_TRUE(waitUntil([&] { return window->titleFileLabel->text() != named && pictureAtRest(); }, 60000));
    keepPicture(window->titleBar->grab().toImage(), "story title after an edit");
    EXPECT_EQ(window->titleFileLabel->text().toStdString(),
              ("  [" + QDir::toNativeSeparators(target) + " *]").toStdString());
    EXPECT_EQ(window->windowTitle().trimmed().toStdString(), "Lumetra " LUMETRA_VERSION);

    // Ctrl+Q with the edit unsaved: the window asks, with no way to silence the question, and No
    // keeps it open and usable.
    const QString question = "Do you really want to exit?";
    bool silenceOffered = true;
    answerMessageBoxes([&](styledMessageBox *box) {
        silenceOffered = box->cbDontShowAgain && box->cbDontShowAgain->isVisible();
        return int(mbNo);
    });
    boxTexts.clear();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !boxTexts.isEmpty(); }, 10000)) << "closing asked nothing";
    EXPECT_EQ(boxTexts, QStringList{question});
    EXPECT_FALSE(silenceOffered);
    // The answered box has gone and what the close posted has run.
    ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 30000));
    handlePostedEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(window->saveAsAction->isEnabled());

    // Yes: the window closes and keeps the settings in force as the last used ones.
    const QString lastUsed = root + "/user/presets/___last.lmsx";
    QFile::remove(lastUsed);
    boxTexts.clear();
    answerMessageBoxes();
    // The closed box hands the focus back through the display server, which may still be on its way.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 60000)) << "the window stayed open";
    EXPECT_EQ(boxTexts, QStringList{question});
    EXPECT_TRUE(QFile::exists(lastUsed));
}

// The catalogue application started the program on a bracket as its plug-in. Closing the window
// with the result unsaved offers to save it for the import; Yes saves through the usual dialogs, the
// window closes once the file is written, and the callback file names it for the host.
TEST_F(storyTitle, aPlugInRunClosedUnsavedSavesTheResultAndNamesItForTheHost)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    const QString host = root + "/host";
    ASSERT_TRUE(QDir().mkpath(host));
    // The host's photos open with the program, and "Generate HDR" comes up with them.
    bool generated = false;
    whenReady(
        [this] {
            generateHDR *dialog = window ? window->generateHdrDialog : nullptr;
            return dialog && dialog->isVisible() && dialog->generateButton->isEnabled();
        },
        [&] {
            generated = true;
            QTest::mouseClick(window->generateHdrDialog->generateButton, Qt::LeftButton);
        });
    ASSERT_TRUE(startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "OpenSaveDialogs/Native=false",
                              "SavingResult/Format=0", "SavingResult/TransferExif=false"},
                             QStringList{"--plugin", "--output_dir=" + host} + bracket));
    answerMessageBoxes();
    ASSERT_TRUE(waitUntil([&] { return generated && window->project->standing.tmPrepared() && pictureAtRest(); }));

    const QString target = host + "/for the host.jpg";
    answerSaveDialogs(target);
    boxTexts.clear();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 120000)) << "the window stayed open";
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_EQ(boxTexts.first(), "Do you want to save the result before exiting and import it to Lightroom?");
    EXPECT_TRUE(QFile::exists(target));
    QFile callback(host + "/Lumetra3_pluginCallback");
    ASSERT_TRUE(callback.open(QIODevice::ReadOnly)) << "no callback file for the host";
    EXPECT_EQ(QString::fromUtf8(callback.readAll()),
              '"' + QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()) + '"');
}

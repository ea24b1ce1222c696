// A photographer opens "Batch processing" from the File menu, drops the bracket and the merged
// OpenEXR image on the task list, clicks "Run all", chooses a JPEG result, the HDR-only project
// and an OpenEXR copy in a folder of their own, starts the run and reads the log while the files
// appear. Another keeps a batch as a task list, loads it again after changing the window's options
// and runs it as it was saved.
#include "tests/mainwindow/batchStory.h"
#include "tests/support/fileDialogAnswer.h"
#include "tests/support/testSupport.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectFileFormat.h"
#include "gui/batch/batch.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>

namespace
{
/// The attributes of the first element of that name in the file, as plain XML reading shows them.
QMap<QString, QString> elementAttributes(const QString &path, const QString &element)
{
    QMap<QString, QString> attributes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return attributes;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element) {
            for (const QXmlStreamAttribute &a : xml.attributes())
                attributes.insert(a.name().toString(), a.value().toString());
            break;
        }
    return attributes;
}

/// Chooses a destination folder of the run's own in its options and types it in, as a user does.
void typeOutputFolder(batch *w, const QString &folder)
{
    QTest::mouseClick(w->saveToCustomRadio, Qt::LeftButton);
    QLineEdit *edit = w->outputFolderEdit->lineEdit;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, folder);
}
} // namespace

class batchRunStory : public batchStory
{
  protected:
    /// Chooses the entry "Browse..." of a button's recent-path menu and answers the file dialog
    /// that opens with the path, as typed into it.
    void browseFromMenu(QPushButton *button, const QString &path)
    {
        auto *menu = qobject_cast<LastPathMenu *>(button->menu());
        ASSERT_NE(menu, nullptr);
        bool chosen = false;
        whenReady([menu] { return menu->isVisible(); },
                  [menu, &chosen] {
                      chosen = true;
                      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->browseAction).center());
                  });
        bool answered = false;
        whenReady([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
                  [path, &answered] {
                      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                      answered = true;
                      answerFileDialog(dialog, path);
                  });
        // On a busy X server without a window manager the focus can leave the program for a moment
        // as the menu pops up; Qt then takes the program for inactive and closes its popups, and
        // the menu is gone before anything in it was chosen. A user opens it again.
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt)
            QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(chosen) << "the menu never stayed open";
        ASSERT_TRUE(waitUntil([&] { return answered; }, 30000)) << "no file dialog";
    }

    /// Opens the options with "Run all", lets `choose` set them and leaves with Cancel (false) or
    /// "Start processing" (true), which runs the tasks.
    void withRunOptions(const std::function<void(batch *)> &choose, bool start)
    {
        batch *b = batchWindow();
        bool shown = false;
        whenReady([b] { return b->optionsDialog->isVisible(); },
                  [&, b, start] {
                      shown = true;
                      choose(b);
                      QTest::mouseClick(start ? b->startProcessingButton : b->optionsCancelButton, Qt::LeftButton);
                  });
        ASSERT_TRUE(b->runAllButton->isEnabled());
        QTest::mouseClick(b->runAllButton, Qt::LeftButton);
        ASSERT_TRUE(shown) << "Run all opens the options";
        if (start)
            ASSERT_TRUE(runHasEnded()) << "the run never ended";
    }

    /// A click on the tab of the options dialog with that title.
    static void openOptionsPage(batch *b, const QString &title)
    {
        QTabBar *bar = b->optionsTabs->tabBar();
        for (int i = 0; i < b->optionsTabs->count(); ++i)
            if (b->optionsTabs->tabText(i) == title)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        ASSERT_EQ(b->optionsTabs->tabText(b->optionsTabs->currentIndex()), title);
    }

    /// Checks or unchecks a checkable group with the keyboard, as a user tabbing to it does.
    static void setGroupChecked(QGroupBox *group, bool checked)
    {
        if (group->isChecked() == checked)
            return;
        group->setFocus();
        QTest::keyClick(group, Qt::Key_Space);
        ASSERT_EQ(group->isChecked(), checked);
    }

    /// Picks the item with this text from the combo box with the mouse and the keyboard.
    static void pick(QComboBox *combo, const QString &text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setFocus();
        // The closed box steps through its enabled items with the arrow keys.
        for (int step = 0; step < combo->count() && combo->currentIndex() != index; ++step)
            QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), index);
    }
};

TEST_F(batchRunStory, twoTasksRunFromTheBatchWindowAndTheLogTellsWhatWasWritten)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    REQUIRE_SAMPLE("hdr/frobisher_IMG_2601_Blend_float_zip.exr");
    const QString exr = samplePath("hdr/frobisher_IMG_2601_Blend_float_zip.exr");
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false", "OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();
    startupComplete = true;

    ASSERT_NO_FATAL_FAILURE(openBatchWindow());

    // The bracket as one task, the merged image as another.
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 1; }, 30000));
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList({exr}, &taskCreator::singleRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 2; }, 30000));
    const QString first = batchWindow()->taskItems.at(0)->name(), second = batchWindow()->taskItems.at(1)->name();
    ASSERT_NE(first, second);

    // "Run all" opens the options: a folder of their own, JPEG, the HDR-only project, OpenEXR.
    const QString folder = root + "/out";
    batch *b = batchWindow();
    bool answered = false;
    whenReady([b] { return b->optionsDialog->isVisible(); },
              [&, b] {
                  answered = true;
                  typeOutputFolder(b, folder);
                  pick(b->formatCombo, "JPEG");
                  pick(b->projectCombo, "HDR only (no inputs)");
                  pick(b->hdrCombo, "OpenEXR");
                  keepPicture(b->optionsDialog->grab().toImage(), "story batch run 1 options");
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
              });
    ASSERT_TRUE(b->runAllButton->isEnabled());
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    ASSERT_TRUE(answered) << "the options dialog opens with Run all";
    ASSERT_TRUE(runHasEnded()) << "the run never ended";

    // The run has ended: the Log page is in front and tells the story of both tasks.
    EXPECT_EQ(b->pages->currentIndex(), 1);
    ASSERT_TRUE(batchWindowSettled());
    keepPicture(b->grab().toImage(), "story batch run 2 log");
    const QString log = b->logView->toPlainText();
    EXPECT_TRUE(log.contains("New task #1/2: " + first)) << log.toStdString();
    EXPECT_TRUE(log.contains("New task #2/2: " + second));
    for (const QString &name : {first, second})
        for (const char *extension : {".jpg", ".lmpx", ".exr"})
            EXPECT_TRUE(log.contains("Saved as: " + QDir::toNativeSeparators(folder + "/" + name + extension)))
                << name.toStdString() << extension;
    EXPECT_EQ(log.count("Task completed successfully"), 2);
    EXPECT_TRUE(log.contains("Done!"));
    EXPECT_FALSE(b->runProgress->isVisible()) << "the progress bar goes with the run";
    EXPECT_FALSE(b->logBreakButton->isVisible());
    EXPECT_TRUE(b->closeButton->isEnabled());

    // The files: the merged bracket at the photos' size, the OpenEXR task at its own.
    QStringList expected;
    for (const QString &name : {first, second})
        for (const char *extension : {".exr", ".jpg", ".lmpx"})
            expected << name + extension;
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    // The task's own merge settings may align and crop by a few pixels.
    const QSize merged = QImage(folder + "/" + first + ".jpg").size();
    EXPECT_TRUE(merged.width() <= 640 && merged.width() >= 620 && merged.height() <= 426 && merged.height() >= 406)
        << merged.width() << "x" << merged.height();
    EXPECT_EQ(QImage(folder + "/" + second + ".jpg").size(), QSize(564, 376));
    // A picture, not a blank: the window and the ColorChecker give the result many colours.
    EXPECT_GT(distinctColours(QImage(folder + "/" + first + ".jpg")), 500);
}

TEST_F(batchRunStory, aSavedTaskListComesBackWithItsOptionsAndRunsAsSaved)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false", "OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();
    startupComplete = true;
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 1; }, 30000));
    batch *b = batchWindow();
    const QString name = b->taskItems.first()->name();

    // The options of the list: only an OpenEXR image, into a folder of its own, overwriting; RAW
    // photos in Adobe RGB with noise filtering. Chosen in the options, then Cancel.
    const QString folder = QDir::toNativeSeparators(root + "/out");
    QDir().mkpath(folder);
    double wavelet = 0;
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            typeOutputFolder(w, folder);
            pick(w->hdrCombo, "OpenEXR");
            pick(w->formatCombo, "Do not save");
            pick(w->projectCombo, "Do not save");
            QTest::mouseClick(w->overwriteRadio, Qt::LeftButton);
            openOptionsPage(w, "Import options");
            pick(w->rawColorSpaceCombo, "Adobe RGB");
            setGroupChecked(w->rawNoiseGroup, true);
            w->waveletSlider->innerSlider->setFocus();
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(w->waveletSlider->innerSlider, Qt::Key_Right);
            wavelet = w->waveletSlider->value();
            keepPicture(w->optionsDialog->grab().toImage(), "story task list 1 import options");
        },
        false));
    ASSERT_GT(wavelet, 0);

    // Save > Browse..., a name without the suffix.
    const QString listPath = root + "/lists/evening";
    QDir().mkpath(root + "/lists");
    ASSERT_NO_FATAL_FAILURE(browseFromMenu(b->saveButton, listPath));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(listPath + ".lmtx"); }, 30000));
    const QMap<QString, QString> saved = elementAttributes(listPath + ".lmtx", "Options");
    EXPECT_EQ(saved.value("ToneMappingFormat"), "21");
    EXPECT_EQ(saved.value("ProjectFormat"), "0");
    EXPECT_EQ(saved.value("HdrFormat"), "0");
    EXPECT_EQ(saved.value("SaveToDirectory"), folder);
    EXPECT_EQ(saved.value("SavePolicy"), "0") << "overwrite";
    EXPECT_EQ(saved.value("RawColorSpace"), "2") << "Adobe RGB";
    EXPECT_EQ(saved.value("RawNoiseFiltering"), "1");
    EXPECT_EQ(saved.value("RawNoiseFilteringWavelet").toDouble(), wavelet);
    EXPECT_EQ(saved.value("RawNoiseFilteringMedian").toDouble(), b->medianSlider->value());
    EXPECT_EQ(saved.value("RawBrightness").toDouble(), b->brightnessSlider->value());
    EXPECT_EQ(saved.value("RawContrast").toDouble(), b->contrastSlider->value());
    EXPECT_EQ(saved.value("HdrColorSpace").toInt(), b->hdrColorSpaceCombo->currentData().toInt());
    EXPECT_EQ(elementAttributes(listPath + ".lmtx", "Settings").value("SaveHDR"), "1");

    // Other options, and another task, before the list comes back.
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            QTest::mouseClick(w->saveToInputRadio, Qt::LeftButton);
            pick(w->formatCombo, "JPEG");
            pick(w->hdrCombo, "Do not save");
            QTest::mouseClick(w->renameRadio, Qt::LeftButton);
            openOptionsPage(w, "Import options");
            pick(w->rawColorSpaceCombo, "sRGB");
            setGroupChecked(w->rawNoiseGroup, false);
        },
        false));
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket.mid(0, 1), &taskCreator::singleRadio));
    ASSERT_TRUE(waitUntil([&] { return b->taskItems.size() == 2; }, 30000));

    // Load > Browse...: the list's one task, selected, and its options in the window.
    boxTexts.clear();
    ASSERT_NO_FATAL_FAILURE(browseFromMenu(b->loadButton, listPath + ".lmtx"));
    ASSERT_TRUE(waitUntil([&] { return b->taskItems.size() == 1; }, 30000));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(b->taskItems.first()->name(), name);
    EXPECT_EQ(b->taskContainer->selectedItems(), b->taskItems) << "the loaded tasks are the selection";
    EXPECT_TRUE(b->saveToCustomRadio->isChecked());
    EXPECT_EQ(b->outputFolderEdit->lineEdit->text(), folder);
    EXPECT_EQ(b->formatCombo->currentText(), "Do not save");
    EXPECT_EQ(b->projectCombo->currentText(), "Do not save");
    EXPECT_EQ(b->hdrCombo->currentText(), "OpenEXR");
    EXPECT_TRUE(b->overwriteRadio->isChecked());
    EXPECT_EQ(b->rawColorSpaceCombo->currentText(), "Adobe RGB");
    EXPECT_TRUE(b->rawNoiseGroup->isChecked());
    EXPECT_EQ(b->waveletSlider->value(), wavelet);
    ASSERT_TRUE(batchWindowSettled());
    keepPicture(b->grab().toImage(), "story task list 2 loaded");

    // Run all: the options show what the list holds, and the run writes just the OpenEXR image.
    b->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            EXPECT_TRUE(w->outputFolderEdit->isEnabled());
            keepPicture(w->optionsDialog->grab().toImage(), "story task list 3 run options");
        },
        true));
    const QString log = b->logView->toPlainText();
    EXPECT_TRUE(log.contains("Saved as: " + folder + "/" + name + ".exr")) << log.toStdString();
    EXPECT_EQ(log.count("Task completed successfully"), 1) << log.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{name + ".exr"});
    EXPECT_GT(QFileInfo(folder + "/" + name + ".exr").size(), 1000);
}

TEST_F(batchRunStory, aPhotoCutShortIsNamedInTheLogAsAWarning)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    // The bracket in a folder of the test's own, its middle photo cut at 40,000 bytes.
    const QString photos = root + "/photos";
    ASSERT_TRUE(QDir().mkpath(photos));
    QStringList copies;
    for (const QString &path : bracket) {
        copies << photos + "/" + QFileInfo(path).fileName();
        ASSERT_TRUE(QFile::copy(path, copies.last()));
    }
    const QString cut = copies.at(1);
    ASSERT_TRUE(QFile::resize(cut, 40000));
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false", "OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();
    startupComplete = true;

    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(copies, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 1; }, 30000));

    const QString folder = root + "/out";
    batch *b = batchWindow();
    bool answered = false;
    whenReady([b] { return b->optionsDialog->isVisible(); },
              [&, b] {
                  answered = true;
                  typeOutputFolder(b, folder);
                  pick(b->formatCombo, "JPEG");
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
              });
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    ASSERT_TRUE(answered) << "the options dialog opens with Run all";
    ASSERT_TRUE(runHasEnded()) << "the run never ended";
    ASSERT_TRUE(batchWindowSettled());
    keepPicture(b->grab().toImage(), "story batch run cut photo log");

    // The line names the cut photo and says what an unattended run says of it, in the colour of
    // the log's warnings; the whole photos have none.
    const QString warning = QDir::toNativeSeparators(cut) + ": the file is damaged or cut short";
    QTextDocument *log = b->logView->document();
    QStringList warned;
    QColor colour;
    for (QTextBlock block = log->begin(); block.isValid(); block = block.next())
        if (block.text().contains("the file is damaged")) {
            warned << block.text();
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().text().contains("damaged"))
                    colour = fragment.fragment().charFormat().foreground().color();
        }
    ASSERT_EQ(warned.size(), 1) << log->toPlainText().toStdString();
    EXPECT_TRUE(warned.first().startsWith(warning)) << warned.first().toStdString();
    EXPECT_EQ(colour, QColor(0xb0, 0xb0, 0x60)) << colour.name().toStdString();
    // The task still ends with its result.
    EXPECT_EQ(QDir(folder).entryList({"*.jpg"}, QDir::Files).size(), 1) << log->toPlainText().toStdString();
}

TEST_F(batchRunStory, aTasksEvChoiceGivesTheBracketItsExposures)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false", "OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();
    startupComplete = true;
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    batch *b = batchWindow();

    // The bracket is 1/8 s, 1 s and 8 s (EXIF: -3, 0, +3 EV); the task asks for steps of 1 EV.
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return b->taskItems.size() == 1; }, 30000));
    ASSERT_TRUE(b->taskItems.first()->isSelected());
    ASSERT_NO_FATAL_FAILURE(pick(b->hdrOptions->evSelection->stepCombo, "1"));
    ASSERT_EQ(b->taskItems.first()->settings.ManualEVoption, b->hdrOptions->evSelection->stepCombo->currentIndex());

    const QString folder = root + "/out";
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            typeOutputFolder(w, folder);
            pick(w->formatCombo, "JPEG");
            pick(w->projectCombo, "Do not save");
            pick(w->hdrCombo, "Do not save");
        },
        true));
    const QString log = b->logView->toPlainText();
    EXPECT_TRUE(log.contains("EV: Manual")) << log.toStdString();
    const double expected[] = {-1.0, 0.0, 1.0};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(log.contains(QString("- %1: %L2 EV").arg(bracket[i]).arg(expected[i], 0, 'f', 2)))
            << bracket[i].toStdString() << "\n"
            << log.toStdString();
    EXPECT_EQ(log.count("Task completed successfully"), 1);
}

TEST_F(batchRunStory, aRawTaskWithADarkFrameRunsFromTheBatchWindow)
{
    const QString photo = samplePhotos("raw", {"canon_powershot_g2_colorchecker.crw"}).value(0);
    const QString otherCamera = samplePhotos("raw", {"kodak_dc120_colorchecker.kdc"}).value(0);
    if (photo.isEmpty() || otherCamera.isEmpty())
        GTEST_SKIP() << "the PowerShot G2 and DC120 RAW files are not among the samples";
    // The same photo three times: without a frame, less itself, and with a frame of another camera's
    // size, which cannot be used.
    QDir().mkpath(root + "/in");
    QStringList copies;
    for (const char *name : {"a", "b", "c"}) {
        copies << root + "/in/" + name + ".crw";
        ASSERT_TRUE(QFile::copy(photo, copies.last()));
    }
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false"}));
    answerMessageBoxes();
    startupComplete = true;
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    batch *b = batchWindow();
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(copies, &taskCreator::singleRadio));
    ASSERT_TRUE(waitUntil([&] { return b->taskItems.size() == 3; }, 30000));
    // Each task is named after its photo by the output name template.
    QMap<QString, batchTaskItem *> tasks;
    for (batchTaskItem *item : b->taskItems)
        tasks.insert(item->name().left(1), item);
    ASSERT_EQ(tasks.keys(), QStringList({"a", "b", "c"}));
    ASSERT_TRUE(tasks["b"]->acceptsCalibration);
    // What the task menu's "Dark frame..." sets once its file dialog is answered.
    tasks["b"]->setDarkFrame(photo);
    tasks["c"]->setDarkFrame(otherCamera);

    const QString folder = root + "/out";
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            typeOutputFolder(w, folder);
            pick(w->formatCombo, "TIFF");
            pick(w->projectCombo, "Do not save");
            pick(w->hdrCombo, "Do not save");
        },
        true));
    const QString log = b->logView->toPlainText();
    EXPECT_EQ(log.count("Task completed successfully"), 3) << log.toStdString();
    // Each task's section of the log, from its header to the next.
    const auto section = [&log](int k) {
        const int from = log.indexOf(QString("New task #%1/3").arg(k));
        const int to = log.indexOf(QString("New task #%1/3").arg(k + 1));
        return from < 0 ? QString() : log.mid(from, to < 0 ? -1 : to - from);
    };
    EXPECT_FALSE(section(1).contains("Dark frame"));
    EXPECT_TRUE(section(2).contains("Dark frame: " + QDir::toNativeSeparators(photo))) << section(2).toStdString();
    EXPECT_FALSE(section(2).contains("Failed to assign the dark frame."));
    EXPECT_TRUE(section(3).contains("Dark frame: " + QDir::toNativeSeparators(otherCamera)));
    EXPECT_TRUE(section(3).contains("Failed to assign the dark frame.")) << section(3).toStdString();
    QStringList written;
    for (const char *k : {"a", "b", "c"})
        written << tasks[k]->name() + ".tif";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), written);

    // The reference: the photo less itself is black before any tone mapping, so nothing of the
    // colour checker's patches is left; a frame that was not used leaves the development as it was.
    const QImage a = QImage(folder + "/" + written[0]).convertToFormat(QImage::Format_RGB32);
    const QImage bPicture = QImage(folder + "/" + written[1]).convertToFormat(QImage::Format_RGB32);
    const QImage c = QImage(folder + "/" + written[2]).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(a.isNull());
    EXPECT_GT(distinctColours(a), 500) << "the colour checker's patches";
    EXPECT_EQ(c, a) << "a frame that cannot be used changes nothing";
    EXPECT_LT(distinctColours(bPicture), 50) << "the photo less itself";
}

TEST_F(batchRunStory, aBracketTasksFullProjectCarriesItsPhotosAndTheirExposures)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=false"}));
    answerMessageBoxes();
    startupComplete = true;
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    batch *b = batchWindow();
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return b->taskItems.size() == 1; }, 30000));
    const QString name = b->taskItems.first()->name();

    // The project alone: no tone-mapped result, no HDR file.
    const QString folder = root + "/out";
    ASSERT_NO_FATAL_FAILURE(withRunOptions(
        [&](batch *w) {
            typeOutputFolder(w, folder);
            // "Do not save" for the result is offered once another output is chosen.
            pick(w->projectCombo, "Full (with inputs)");
            pick(w->hdrCombo, "Do not save");
            pick(w->formatCombo, "Do not save");
        },
        true));
    const QString log = b->logView->toPlainText();
    const QString project = folder + "/" + name + ".lmpx";
    EXPECT_EQ(log.count("Saved as: " + QDir::toNativeSeparators(project)), 1) << log.toStdString();
    EXPECT_EQ(log.count("Task completed successfully"), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({name + ".lmpx"}));

    // The header, read as plain bytes: the three photos by name, embedded, the HDR image with them.
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.read(sizeof(project_header_ver_5_t));
    ASSERT_EQ(bytes.size(), int(sizeof(project_header_ver_5_t)));
    project_header_ver_5_t h;
    std::memcpy(&h, bytes.constData(), sizeof h);
    EXPECT_EQ(QByteArray(h.magic), QByteArray(projectMagic));
    const QSize first = QImage(bracket[0]).size();
    EXPECT_TRUE(h.width <= first.width() && h.width >= first.width() - 40) << h.width;
    EXPECT_GT(h.maskWidth, 0) << "the photos are embedded";
    EXPECT_GT(h.hdrOffset, 0) << "the HDR image goes with them";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QString::fromUtf8(h.photoName[i]), QFileInfo(bracket[i]).fileName());
        EXPECT_GT(h.photoOffset[i], 0);
    }
    EXPECT_EQ(QString::fromUtf8(h.photoName[3]), QString());
    EXPECT_EQ(h.hdrMethod, b->taskItems.first()->settings.HdrMethod);

    // The exposures as ExifTool reads them: the steps between the photos are their EV steps.
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        return;
    double evs[3] = {};
    for (int i = 0; i < 3; ++i) {
        QByteArray out;
        ASSERT_TRUE(
            runCommand("exiftool", {"-s3", "-n", "-ExposureTime", "-FNumber", "-ISO", bracket[i]}, &out, false));
        const QList<QByteArray> values = out.trimmed().split('\n');
        ASSERT_EQ(values.size(), 3) << out.toStdString();
        const double t = values[0].trimmed().toDouble(), n = values[1].trimmed().toDouble(),
                     iso = values[2].trimmed().toDouble();
        evs[i] = std::log2(t * iso / 100.0 / (n * n));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(h.photoEv[i] - h.photoEv[1], evs[i] - evs[1], 0.05) << i;
}

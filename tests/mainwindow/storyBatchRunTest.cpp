// A photographer opens "Batch processing" from the File menu, drops the bracket and the merged
// OpenEXR image on the task list, clicks "Run all", chooses a JPEG result, the HDR-only project
// and an OpenEXR copy in a folder of their own, starts the run and reads the log while the files
// appear.
#include "tests/mainwindow/batchStory.h"

#include "batch/batch.h"
#include "batch/batchTaskItem.h"
#include "batch/listContainer.h"
#include "batch/taskCreator.h"
#include "core/commandLine.h"
#include "ui/pathEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

class batchRunStory : public batchStory
{
  protected:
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
                  QTest::mouseClick(b->saveToCustomRadio, Qt::LeftButton);
                  QLineEdit *edit = b->outputFolderEdit->lineEdit;
                  edit->setFocus();
                  edit->selectAll();
                  QTest::keyClicks(edit, folder);
                  pick(b->formatCombo, "JPEG");
                  pick(b->projectCombo, "HDR only (no inputs)");
                  pick(b->hdrCombo, "OpenEXR");
                  keepPicture(b->optionsDialog->grab().toImage(), "story batch run 1 options");
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
              });
    ASSERT_TRUE(b->runAllButton->isEnabled());
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    ASSERT_TRUE(answered) << "the options dialog opens with Run all";

    // The run has ended: the Log page is in front and tells the story of both tasks.
    EXPECT_EQ(b->pages->currentIndex(), 1);
    idle(300);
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
                  QTest::mouseClick(b->saveToCustomRadio, Qt::LeftButton);
                  QLineEdit *edit = b->outputFolderEdit->lineEdit;
                  edit->setFocus();
                  edit->selectAll();
                  QTest::keyClicks(edit, folder);
                  pick(b->formatCombo, "JPEG");
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
              });
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    ASSERT_TRUE(answered) << "the options dialog opens with Run all";
    idle(300);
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

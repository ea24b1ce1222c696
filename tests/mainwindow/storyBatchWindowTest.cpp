// A photographer opens "Batch processing" from the File menu, drops the bracket's photos on the
// task list, watches the tiles fill with thumbnails, renames a task, splits it and combines the
// parts again, saves the task list and closes the window.
#include "tests/mainwindow/batchStory.h"
#include "tests/support/fileDialogAnswer.h"

#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/platform/registrySettings.h"
#include "gui/batch/batch.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myScrollArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QXmlStreamReader>

namespace
{
/// The tasks of a task-list file as plain XML shows them: each task's name and photo paths.
QList<QPair<QString, QStringList>> tasksInFile(const QString &path)
{
    QList<QPair<QString, QStringList>> tasks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tasks;
    QXmlStreamReader xml(&file);
    bool inFiles = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name.startsWith("Task") && name.mid(4).toInt() > 0)
                tasks.append({xml.attributes().value("Name").toString(), {}});
            else if (name == "Files")
                inFiles = true;
            else if (inFiles && name.startsWith("File") && !tasks.isEmpty())
                tasks.last().second << xml.attributes().value("Path").toString();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("Files")) {
            inFiles = false;
        }
    }
    return tasks;
}
} // namespace

class batchWindowStory : public batchStory
{
  protected:
    QStringList fileTexts() const
    {
        QStringList texts;
        for (batchTaskItem *item : batchWindow()->taskItems)
            texts << item->fileNamesLabel->text();
        return texts;
    }
};

// The window's options and a task's settings survive closing and reopening the window: changed with
// the mouse, closed with "Close", reopened from the File menu.
TEST_F(batchWindowStory, settingsChangedByHandAreThereAfterClosingAndReopening)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_TRUE(startProgram({"Batch/GenerateThumbnails=true", "Batch/ThumbnailSize=60", "Batch/SkipExisting=false",
                              "GenerateHDR/Defringe=false", "GenerateHDR/GhostRemoval=false"}));
    answerMessageBoxes();
    startupComplete = true;
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    batch *w = batchWindow();
    EXPECT_FALSE(w->defringeCheck->isChecked()) << "a fresh list starts from the program's HDR settings";

    // A task of the three photos and one of the first photo alone.
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return w->taskItems.size() == 1; }, 30000));
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket.mid(0, 1), &taskCreator::singleRadio));
    ASSERT_TRUE(waitUntil([&] { return w->taskItems.size() == 2; }, 30000));
    batchTaskItem *bracketTask = w->taskItems.at(0), *single = w->taskItems.at(1);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    // The single photo: no alignment to choose.
    QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(w->alignmentCheck->isVisible());
    EXPECT_TRUE(w->hdrOptions->singlePhotoMode);
    // The bracket: its settings changed by hand.
    QTest::mouseClick(bracketTask, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(w->taskContainer->selectedItems(), QList<batchTaskItem *>{bracketTask});
    EXPECT_TRUE(w->alignmentCheck->isVisible());
    QTest::mouseClick(w->defringeCheck, Qt::LeftButton, {}, QPoint(5, w->defringeCheck->height() / 2));
    QTest::mouseClick(w->forceNoClipCheck, Qt::LeftButton, {}, QPoint(5, w->forceNoClipCheck->height() / 2));
    if (w->smallScreenTabs)
        w->smallScreenTabs->setCurrentWidget(w->hdrOptions);
    ASSERT_TRUE(w->hdrOptions->ghostGroup->isVisible());
    w->hdrOptions->ghostGroup->setFocus();
    QTest::keyClick(w->hdrOptions->ghostGroup, Qt::Key_Space);
    EXPECT_TRUE(w->hdrOptions->ghostGroup->isChecked());
    if (w->smallScreenTabs) {
        QTabBar *bar = w->smallScreenTabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->tabRect(w->smallScreenTabs->indexOf(w->toneMappingGroup)).center());
    }
    ASSERT_TRUE(w->presetTree->isVisible());
    int vividRow = -1;
    for (int r = 0; r < w->presetModel->rowCount(); ++r)
        if (w->presetModel->item(r, 0)->data(Qt::UserRole).toString() == "vivid *")
            vividRow = r;
    ASSERT_GE(vividRow, 0) << "the built-in presets are listed";
    const QRect vividRect = w->presetTree->visualRect(w->presetModel->index(vividRow, 0));
    QTest::mouseClick(w->presetTree->viewport(), Qt::LeftButton, {},
                      vividRect.topLeft() + QPoint(10, vividRect.height() / 2));
    EXPECT_EQ(w->presetModel->item(vividRow, 0)->checkState(), Qt::Checked);
    const batchTaskItemSettings_t &edited = bracketTask->settings;
    EXPECT_TRUE(edited.Defringe);
    EXPECT_TRUE(edited.ForceDisableAutoClip);
    EXPECT_TRUE(edited.Deghost);
    EXPECT_TRUE(edited.PresetSeries.contains("vivid *"));
    EXPECT_FALSE(single->settings.Defringe) << "an unselected task changed";

    // Window options: skip existing files, maximised from the title bar.
    QTest::mouseClick(w->skipExistingCheck, Qt::LeftButton, {}, QPoint(5, w->skipExistingCheck->height() / 2));
    ASSERT_TRUE(w->skipExistingCheck->isChecked());
    ASSERT_NE(w->pbResize, nullptr);
    // A double click on the title bar. (Its buttons take clicks only in the active window, which
    // the bare X server without a window manager does not hand back after the task creator closed.)
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, 6));
    ASSERT_TRUE(waitUntil([&] { return w->maximized; }, 5000));
    ASSERT_TRUE(batchWindowSettled());
    const QImage before = w->grab().toImage();
    keepPicture(before, "story batch settings 1 edited");

    QTest::mouseClick(w->closeButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }, 10000));
    EXPECT_TRUE(window->isVisible());
    // What the program's own close writes to the settings file.
    settingsStore->writeSettings();
    {
        QSettings file(registryFilePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value("Batch/SkipExisting").toString(), "true");
        EXPECT_EQ(file.value("Batch/WindowMaximized").toString(), "true");
        EXPECT_EQ(file.value("Batch/ThumbnailSize").toString(), "60");
    }

    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    ASSERT_TRUE(waitUntil([&] { return w->maximized; }, 5000)) << "the window came back unmaximised";
    EXPECT_EQ(w->taskItems.size(), 2);
    EXPECT_TRUE(w->skipExistingCheck->isChecked());
    EXPECT_TRUE(w->generateThumbnailsCheck->isChecked());
    QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(w->defringeCheck->isChecked());
    QTest::mouseClick(bracketTask, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(w->defringeCheck->isChecked());
    EXPECT_TRUE(w->forceNoClipCheck->isChecked());
    EXPECT_TRUE(w->hdrOptions->ghostGroup->isChecked());
    EXPECT_EQ(w->presetModel->item(vividRow, 0)->checkState(), Qt::Checked);
    ASSERT_TRUE(batchWindowSettled());
    const QImage after = w->grab().toImage();
    keepPicture(after, "story batch settings 2 reopened");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LT(meanDifference(after.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32)),
              0.5)
        << "the reopened window looks different";
    QTest::mouseClick(w->closeButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }, 10000));
    startupComplete = false;
}

TEST_F(batchWindowStory, tasksFromTheBracketAreRenamedSplitCombinedAndSaved)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_TRUE(
        startProgram({"Batch/GenerateThumbnails=true", "Batch/ThumbnailSize=60", "OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();
    // The end of start-up, which the fixture does not run: only then does the window take commands
    // such as this one.
    startupComplete = true;

    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    EXPECT_EQ(batchWindow()->windowTitle(), "Batch processing");
    EXPECT_GT(batchWindow()->width(), 800) << "a real window, not a stand-in";
    EXPECT_GT(batchWindow()->height(), 400);
    EXPECT_TRUE(batchWindow()->isModal());

    // The three photos as one task, then each photo as a task of its own.
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::fixedRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 1; }, 30000));
    ASSERT_NO_FATAL_FAILURE(dropOnTaskList(bracket, &taskCreator::singleRadio));
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 4; }, 30000));
    const QStringList names = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    EXPECT_EQ(fileTexts(), QStringList({names.join("  |  "), names[0], names[1], names[2]}));
    batchTaskItem *first = batchWindow()->taskItems.first();
    EXPECT_EQ(first->name(), "IMG_2600_1_2_Lumetra");

    // Thumbnails: one per photo, the photo itself at the slider's height.
    ASSERT_TRUE(waitUntil([&] {
        int set = 0;
        for (batchTaskItem *item : batchWindow()->taskItems)
            set += item->thumbsSet;
        return set == 6;
    }));
    ASSERT_TRUE(batchWindowSettled());
    keepPicture(batchWindow()->grab().toImage(), "story batch 1 tiles");
    for (int i = 0; i < 3; ++i) {
        QLabel *label = first->thumbLabels.at(i);
        EXPECT_EQ(label->height(), 60);
        EXPECT_EQ(label->width(), 60 * 640 / 426) << "the photo's aspect ratio";
        const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage photo =
            QImage(bracket.at(i)).scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(shown, photo.convertToFormat(QImage::Format_RGB32)), 10.0) << names[i].toStdString();
        // The photo's tooltip gives its f-number as ExifTool prints it (these photos record no
        // APEX aperture value, only the f-number).
        QByteArray fNumber;
        if (runCommand("exiftool", {"-s3", "-FNumber", bracket.at(i)}, &fNumber, false) && !fNumber.trimmed().isEmpty())
            EXPECT_TRUE(
                label->toolTip().contains("<b>F-number: </b>" + QString::fromLatin1(fNumber.trimmed()) + "<br>"))
                << label->toolTip().toStdString();
    }

    // Renamed in place: a click on the name, a new name, Return.
    QTest::mouseClick(first->nameLabel, Qt::LeftButton);
    ASSERT_TRUE(first->nameEditor->isVisible());
    QTest::keyClicks(first->nameEditor, "frobisher window");
    QTest::keyClick(first->nameEditor, Qt::Key_Return);
    EXPECT_EQ(first->name(), "frobisher window");
    EXPECT_FALSE(first->nameEditor->isVisible());

    // Split from the tile's menu: three one-photo tasks in its place, last photo first.
    QTest::mouseClick(first, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return first->contextMenu->isVisible(); }, 5000));
    QTest::mouseClick(first->contextMenu, Qt::LeftButton, {},
                      first->contextMenu->actionGeometry(first->splitAction).center());
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 6; }, 10000));
    EXPECT_EQ(fileTexts(), QStringList({names[2], names[1], names[0], names[0], names[1], names[2]}));

    // The three parts selected with a click and a Shift-click, then combined with C. The bare X
    // server has no window manager to give the clicked window the keyboard back after the dialogs
    // closed, so the story does what one would.
    batchWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(batchWindow()));
    QTest::mouseClick(batchWindow()->taskItems.at(0), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(batchWindow()->taskItems.at(2), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    EXPECT_EQ(batchWindow()->taskContainer->selectedItems().size(), 3);
    QTest::keyClick(batchWindow()->taskScrollArea, Qt::Key_C);
    ASSERT_TRUE(waitUntil([&] { return batchWindow()->taskItems.size() == 4; }, 30000))
        << boxTexts.join("\n").toStdString();
    EXPECT_EQ(fileTexts(),
              QStringList({names[2] + "  |  " + names[1] + "  |  " + names[0], names[0], names[1], names[2]}));
    EXPECT_EQ(batchWindow()->taskItems.first()->name(), "IMG_2600_1_2_Lumetra");
    ASSERT_TRUE(batchWindowSettled());
    keepPicture(batchWindow()->grab().toImage(), "story batch 2 combined");

    // Save > Browse..., a file name typed in the dialog.
    const QString listPath = root + "/frobisher";
    auto *saveMenu = qobject_cast<LastPathMenu *>(batchWindow()->saveButton->menu());
    ASSERT_NE(saveMenu, nullptr);
    whenReady([saveMenu] { return saveMenu->isVisible(); },
              [saveMenu] {
                  QTest::mouseClick(saveMenu, Qt::LeftButton, {},
                                    saveMenu->actionGeometry(saveMenu->browseAction).center());
              });
    whenReady([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
              [listPath] {
                  auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                  answerFileDialog(dialog, listPath);
              });
    QTest::mouseClick(batchWindow()->saveButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(listPath + ".lmtx"); }, 30000));
    const auto saved = tasksInFile(listPath + ".lmtx");
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved.at(0).first, "IMG_2600_1_2_Lumetra");
    EXPECT_EQ(saved.at(0).second, QStringList({bracket[2], bracket[1], bracket[0]}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(saved.at(i + 1).first, QFileInfo(bracket[i]).completeBaseName() + "_Lumetra");
        EXPECT_EQ(saved.at(i + 1).second, QStringList({bracket[i]}));
    }

    // Close: the window goes, the thumbnail worker is gone, the main window is usable again.
    QTest::mouseClick(batchWindow()->closeButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !batchWindow()->isVisible(); }, 10000));
    EXPECT_EQ(batchWindow()->thumbsWorker, nullptr);
    EXPECT_TRUE(window->isVisible());
    startupComplete = false;
}

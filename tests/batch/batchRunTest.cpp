// Whole batch runs through the real program: the main window, its workers and the resident ExifTool
// process, with the small frobisher bracket and its merged OpenEXR image as the tasks' photos.
#include "tests/mainwindow/hiddenRunStory.h"
#include "tests/mainwindow/windowStory.h"

#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/platform/systemShutdown.h"
#include "gui/batch/batch.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/batchTaskRoad.h"
#include "gui/batch/listContainer.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/generateHDR.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace
{
const char *const exrSample = "hdr/frobisher_IMG_2601_Blend_float_zip.exr";

/// The output choices of a run as the options dialog offers them.
struct runOptions_t {
    int format = 0;  ///< "Tone mapping result:" item data (21 none)
    int project = 0; ///< "Lumetra project:" item data
    int hdr = -1;    ///< "HDR image:" item data
    QString folder;  ///< custom destination; empty: the photos' own folders
    bool overwrite = false;
};

void chooseData(QComboBox *combo, int data)
{
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << "no item with data " << data;
    combo->setCurrentIndex(index);
}

/// exiftool's value of one tag of a file ("" when absent).
QString exiftoolTag(const QString &path, const QString &tag)
{
    QProcess process;
    process.start("exiftool", {"-s3", "-" + tag, path});
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

class batchRunTest : public windowStory
{
  protected:
    batch *bw() const { return window->batchWindowMade(); }
    QString out() const { return root + "/out"; }

    void openBatchWindow(const QStringList &settings = {})
    {
        ASSERT_TRUE(startProgram(settings));
        answerMessageBoxes();
        startupComplete = true;
        window->showBatch();
        ASSERT_TRUE(waitUntil([&] { return bw()->isVisible(); }, 10000));
    }

    /// A task of these photos with one preset (or a series when several are named).
    batchTaskItem *addTask(const QStringList &photos, const QString &name, const QStringList &presets = {"default *"})
    {
        QList<batchTaskItemCore_t> cores;
        for (const QString &path : photos) {
            batchTaskItemCore_t core;
            core.path = path;
            cores.append(core);
        }
        batchTaskItem *item = bw()->insertNewTask(bw()->taskItems.size(), cores, name);
        item->settings.UsePreset = presets.size() > 1 ? 2 : 1;
        item->settings.PresetName = presets.value(0);
        item->settings.PresetSeries = presets.size() > 1 ? presets : QStringList();
        // A plain merge whatever the panel starts with: no lens correction, alignment or crop, True
        // HDR without selectivity, no ghost removal or noise filter.
        batchTaskItemSettings_t &s = item->settings;
        s.AutoLensCorrection = s.AutoAlign = s.AutoCrop = s.Defringe = s.PanoramaMode = false;
        s.HdrMethod = s.TrueHDRselectivity = s.Selectivity_HighReject = s.Selectivity_LowReject = 0;
        s.SmartMergeStrength = 0;
        s.Deghost = s.Denoise = false;
        bw()->setControlsEnabled(true);
        return item;
    }

    /// "Run all", answering the options dialog with these choices; returns when the run has ended.
    void runAll(const runOptions_t &options)
    {
        batch *b = bw();
        whenReady([b] { return b->optionsDialog->isVisible(); },
                  [b, options] {
                      chooseData(b->formatCombo, options.format);
                      chooseData(b->projectCombo, options.project);
                      chooseData(b->hdrCombo, options.hdr);
                      (options.overwrite ? b->overwriteRadio : b->renameRadio)->setChecked(true);
                      if (options.folder.isEmpty()) {
                          QTest::mouseClick(b->saveToInputRadio, Qt::LeftButton);
                      } else {
                          QTest::mouseClick(b->saveToCustomRadio, Qt::LeftButton);
                          b->outputFolderEdit->lineEdit->setText(options.folder);
                      }
                      QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
                  });
        ASSERT_TRUE(b->runAllButton->isEnabled());
        QTest::mouseClick(b->runAllButton, Qt::LeftButton);
        // The run goes on task by task from the event loop: the Break button and the busy window
        // stay until it has ended. Each task works on a project of its own: the window's keeps its
        // own record throughout.
        ASSERT_TRUE(waitUntil(
            [this, b] {
                const projectRun_t &own = window->project->run;
                if (own.quietMessages || own.ownLocalContrastNoise || own.threads != threadRule_t::interactive)
                    windowRecordKept = false;
                return !b->jobRunning && b->runAllButton->isEnabled();
            },
            600000))
            << "the run never ended";
    }

    QString log() const { return bw()->logView->toPlainText(); }

    bool windowRecordKept = true; ///< no run handed the window's project a batch record

    /// The files of the destination in name order, as one line.
    QString outputs() const { return QDir(out()).entryList(QDir::Files, QDir::Name).join(' '); }
};

TEST_F(batchRunTest, bracketAndExrTasksWriteEveryOutputThenRenumberThenSkip)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask(bracket, "window");
    addTask({samplePath(exrSample)}, "blend");
    const runOptions_t options{0, 2, 0, out()};

    ASSERT_NO_FATAL_FAILURE(runAll(options));
    const QString first = "blend.exr blend.jpg blend.lmpx window.exr window.jpg window.lmpx";
    EXPECT_EQ(outputs(), first) << log().toStdString();
    EXPECT_TRUE(log().contains("New task #1/2: window"));
    EXPECT_TRUE(log().contains("New task #2/2: blend"));
    EXPECT_EQ(log().count("Task completed successfully"), 2) << log().toStdString();
    EXPECT_TRUE(log().contains("Done!"));
    EXPECT_TRUE(log().contains("Saved as: " + QDir::toNativeSeparators(out() + "/window.exr")));
    EXPECT_EQ(QImage(out() + "/window.jpg").size(), QSize(640, 426));
    EXPECT_EQ(QImage(out() + "/blend.jpg").size(), QSize(564, 376));
    EXPECT_FALSE(batchRunning.load()) << "the end of the run leaves no batch running";
    EXPECT_TRUE(windowRecordKept) << "a task's record reached the window's project";
    EXPECT_EQ(window->project->run.threads, threadRule_t::interactive) << "the window keeps its own thread rule";
    EXPECT_FALSE(window->project->run.quietMessages);
    EXPECT_FALSE(window->project->run.ownLocalContrastNoise);

    // A second run keeps the first files and numbers its own.
    ASSERT_NO_FATAL_FAILURE(runAll(options));
    const QString second = "blend.exr blend.jpg blend.lmpx blend_1.exr blend_1.jpg blend_1.lmpx window.exr window.jpg "
                           "window.lmpx window_1.exr window_1.jpg window_1.lmpx";
    EXPECT_EQ(outputs(), second) << log().toStdString();

    // With skipping on, both tasks find their targets and nothing more is written.
    bw()->skipExistingCheck->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(runAll(options));
    EXPECT_EQ(outputs(), second);
    EXPECT_TRUE(
        log().contains("Skipping task, target file already exists: " + QDir::toNativeSeparators(out() + "/window")))
        << log().toStdString();
    EXPECT_TRUE(
        log().contains("Skipping task, target file already exists: " + QDir::toNativeSeparators(out() + "/blend")));
    EXPECT_EQ(log().count("Task completed successfully"), 0);
}

TEST_F(batchRunTest, refusedNamesAreSkippedWhileStoppingErrorsEndTheRunWithoutDone)
{
    REQUIRE_SAMPLE(exrSample);
    // The photos' own folders are the destinations: copies in folders of the test's own.
    QDir(root).mkpath("in");
    QDir(root).mkpath("gone");
    const QString photo = root + "/in/blend.exr", lost = root + "/gone/blend.exr";
    ASSERT_TRUE(QFile::copy(samplePath(exrSample), photo));
    ASSERT_TRUE(QFile::copy(samplePath(exrSample), lost));
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());

    // A device name and a name ending in a full stop are no file names: those tasks are refused,
    // the next one runs. The tile refuses such names when typed; the runner is the last guard.
    addTask({photo}, "x")->setName("CON");
    addTask({photo}, "x")->setName("dot.");
    addTask({photo}, "after");
    ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, QString()}));
    EXPECT_EQ(log().count("Invalid batch output path."), 2) << log().toStdString();
    EXPECT_EQ(QDir(root + "/in").entryList(QDir::Files, QDir::Name).join(' '), "after.jpg blend.exr");
    EXPECT_EQ(log().count("Task completed successfully"), 1);
    EXPECT_TRUE(log().contains("Done!"));

    // The destination folder vanished after the task was made: the run stops there.
    bw()->clearList();
    addTask({lost}, "lost");
    addTask({photo}, "never");
    ASSERT_TRUE(QDir(root + "/gone").removeRecursively());
    ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, QString()}));
    EXPECT_TRUE(log().contains(
        QString("The destination folder '%1' does not exist.").arg(QDir::toNativeSeparators(root + "/gone"))))
        << log().toStdString();
    EXPECT_FALSE(log().contains("New task #2/2"));
    EXPECT_FALSE(log().contains("Done!"));
    EXPECT_FALSE(log().contains("Batch job stopped by the user.")) << "an error is no user's break";
    EXPECT_TRUE(log().contains("T = "));
    EXPECT_FALSE(QFileInfo::exists(root + "/in/never.jpg"));
}

TEST_F(batchRunTest, tooLittleFreeSpaceAtTheDestinationStopsTheRun)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask({samplePath(exrSample)}, "blend");
    addTask({samplePath(exrSample)}, "second");
    const struct {
        double destinationMiB;
        bool runs;
    } cases[] = {{31.9, false}, {32.0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destinationMiB);
        const QString destination = QDir::toNativeSeparators(out());
        batch::diskFreeHook() = [destination, c](const QString &folder) {
            return folder == destination ? c.destinationMiB : 4096.0;
        };
        ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, out()}));
        batch::diskFreeHook() = {};
        EXPECT_TRUE(log().contains("Available disk space - scratchpad: 4.0 GB, destination: " +
                                   QString::number(c.destinationMiB, 'f', 1) + " MB"))
            << log().toStdString();
        EXPECT_EQ(log().contains("Not enough disk space, stopping"), !c.runs);
        EXPECT_EQ(log().contains("Done!"), c.runs);
        EXPECT_EQ(outputs(), c.runs ? "blend.jpg second.jpg" : "");
    }
}

TEST_F(batchRunTest, aPresetSeriesSavesOneResultPerPresetAndTheProjectOnce)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask({samplePath(exrSample)}, "blend", {"default *", "vivid *"});
    ASSERT_NO_FATAL_FAILURE(runAll({0, 2, -1, out()}));
    EXPECT_EQ(outputs(), "blend-default.jpg blend-default.lmpx blend-vivid.jpg") << log().toStdString();
    EXPECT_TRUE(log().contains("Loading settings: " + QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                                               "/built-in presets/vivid.lmsx")));
    // The two presets differ, and so do their pictures.
    const QImage plain(out() + "/blend-default.jpg"), vivid(out() + "/blend-vivid.jpg");
    ASSERT_EQ(plain.size(), vivid.size());
    EXPECT_GT(meanDifference(plain, vivid), 1.0);

    // Without a tone-mapped result only the first preset runs, which writes the project; the
    // series' names count as existing targets, so the task is numbered.
    ASSERT_NO_FATAL_FAILURE(runAll({21, 2, -1, out()}));
    EXPECT_EQ(outputs(), "blend-default.jpg blend-default.lmpx blend-vivid.jpg blend_1-default.lmpx")
        << log().toStdString();
    EXPECT_EQ(log().count("Loading settings"), 1);
}

TEST_F(batchRunTest, theHdrTiffCarriesTheReferencePhotosTagsAndAProfile)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask(bracket, "window");
    ASSERT_NO_FATAL_FAILURE(runAll({21, 0, 2, out()}));
    const QString tiff = out() + "/window.hdr.tif";
    ASSERT_EQ(outputs(), "window.hdr.tif") << log().toStdString();
    EXPECT_TRUE(log().contains("Saved as: " + QDir::toNativeSeparators(tiff)));
    // exiftool, not the program, reads the file: the camera of the photos, the middle photo's
    // exposure (1 s), 32-bit float samples and an embedded profile.
    EXPECT_EQ(exiftoolTag(tiff, "Model"), exiftoolTag(bracket.at(1), "Model"));
    EXPECT_EQ(exiftoolTag(tiff, "Model"), "EOS 5D Mark II");
    EXPECT_EQ(exiftoolTag(tiff, "ExposureTime"), exiftoolTag(bracket.at(1), "ExposureTime"));
    EXPECT_EQ(exiftoolTag(tiff, "BitsPerSample"), "32 32 32");
    EXPECT_EQ(exiftoolTag(tiff, "SampleFormat"), "Float; Float; Float");
    EXPECT_FALSE(exiftoolTag(tiff, "ProfileDescription").isEmpty()) << "an ICC profile is embedded";
}

TEST_F(batchRunTest, aBreakDuringTheSecondOfFiveTasksLetsItFinishAndRunsNoMore)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    for (int i = 1; i <= 5; ++i)
        addTask({samplePath(exrSample)}, QString("t%1").arg(i));
    batch *b = bw();
    bool asked = false;
    // The user clicks "Break" while the second task runs and says Yes to the question.
    whenReady([b] { return b->logView->toPlainText().contains("New task #2/5"); },
              [b, &asked] {
                  asked = true;
                  QTest::mouseClick(b->logBreakButton, Qt::LeftButton);
              });
    ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, out()}));
    ASSERT_TRUE(asked);
    keepPicture(b->grab().toImage(), "batch run break log");
    EXPECT_TRUE(boxTexts.join('\n').contains("Batch job is running. Do you really want to terminate it?"));
    EXPECT_EQ(outputs(), "t1.jpg t2.jpg") << log().toStdString();
    EXPECT_TRUE(log().contains("***Batch break requested***"));
    EXPECT_EQ(log().count("Task completed successfully"), 2) << "the second task runs to its end";
    EXPECT_TRUE(log().contains("Batch job stopped by the user."));
    EXPECT_FALSE(log().contains("New task #3/5"));
    EXPECT_FALSE(log().contains("Done!"));
    EXPECT_TRUE(log().contains("T = "));
    EXPECT_TRUE(b->runAllButton->isEnabled()) << "the window is usable again";
    EXPECT_FALSE(b->logBreakButton->isVisible());
}

// Break pressed as the first of two tasks hands over to the second: once as its last save ends (the
// task's end is heard while the question is open) and once after its end was logged (the start of
// the next task falls due while the question is open). Both wait for the answer: with Yes the first
// task completes, the second never starts and the run ends without "Done!".
TEST_F(batchRunTest, aBreakAskedAsATaskEndsLetsNoOtherTaskStart)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask({samplePath(exrSample)}, "t1");
    addTask({samplePath(exrSample)}, "t2");
    batch *b = bw();
    const QString separator = "- - - - - - - - - - - - - - - - - - - - - - - - -";
    const struct {
        const char *moment;
        QString logLine;    ///< the line on whose arrival Break is pressed
        bool taskStillRuns; ///< the task's thread has yet to end when the question opens
    } cases[] = {{"as the first task's save ends", "Saved as: " + QDir::toNativeSeparators(out() + "/t1.jpg"), true},
                 {"at the boundary between the tasks", separator, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.moment);
        QDir(out()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out()));
        bool asked = false, roadEnded = false, roadRanWhenAsked = false;
        QPointer<batchTaskRoad> road;
        // The press comes straight from the log line's arrival, so the question is open before any
        // event that follows it in the queue is handled.
        const QMetaObject::Connection pressBreak = QObject::connect(b->logView, &QTextEdit::textChanged, [&] {
            if (asked || !b->logView->toPlainText().contains(c.logLine))
                return;
            asked = true;
            road = b->taskRoad;
            roadRanWhenAsked = road;
            if (road)
                QObject::connect(road, &batchTaskRoad::finished, [&roadEnded] { roadEnded = true; });
            QTest::mouseClick(b->logBreakButton, Qt::LeftButton);
        });
        // Yes, once what was on its way when the question opened has arrived.
        answerMessageBoxes([&](styledMessageBox *) {
            if (c.taskStillRuns)
                EXPECT_TRUE(QTest::qWaitFor([&] { return roadEnded; }, 120000)) << "the first task's thread ends";
            handlePostedEvents();
            return mbYes;
        });
        ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, out()}));
        QObject::disconnect(pressBreak);
        ASSERT_TRUE(asked) << log().toStdString();
        EXPECT_EQ(roadRanWhenAsked, c.taskStillRuns);
        const QString text = log();
        EXPECT_TRUE(text.contains("***Batch break requested***")) << text.toStdString();
        EXPECT_EQ(text.count("Task completed successfully"), 1) << text.toStdString();
        EXPECT_TRUE(text.contains("Batch job stopped by the user.")) << text.toStdString();
        EXPECT_FALSE(text.contains("New task #2/2")) << text.toStdString();
        EXPECT_FALSE(text.contains("Done!")) << text.toStdString();
        EXPECT_EQ(outputs().toStdString(), "t1.jpg") << "nothing of the second task";
        EXPECT_TRUE(b->runAllButton->isEnabled()) << "the window is usable again";
    }
}

TEST_F(batchRunTest, shutdownAfterTheRunIsConfirmedAndOnlyRecordedInTests)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_TRUE(shutdownDryRun()) << "every test program runs with the dry-run switch on";
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask({samplePath(exrSample)}, "blend");
    bw()->shutdownCheck->setChecked(true);
    const int before = dryRunShutdownRequests();
    ASSERT_NO_FATAL_FAILURE(runAll({21, 0, 0, out()}));
    EXPECT_TRUE(boxTexts.join('\n').contains("Do you really want to shutdown the computer when batch processing is "
                                             "finished?"));
    EXPECT_EQ(outputs(), "blend.exr");
    EXPECT_EQ(dryRunShutdownRequests(), before + 1) << "the request was made, and only recorded";
    EXPECT_FALSE(log().contains("Failed to shutdown the system"));

    // No to the question: nothing runs and nothing is requested.
    answerMessageBoxes([](styledMessageBox *box) { return box->pbNo ? mbNo : mbOk; });
    ASSERT_NO_FATAL_FAILURE(runAll({21, 0, 0, out()}));
    EXPECT_EQ(outputs(), "blend.exr");
    EXPECT_EQ(dryRunShutdownRequests(), before + 1);
}

TEST_F(batchRunTest, theOptionsDialogRefusesNoOutputAndAMissingFolder)
{
    REQUIRE_SAMPLE(exrSample);
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask({samplePath(exrSample)}, "blend");
    batch *b = bw();
    QStringList stillOpen;
    whenReady([b] { return b->optionsDialog->isVisible(); },
              [&, b] {
                  chooseData(b->formatCombo, 21);
                  chooseData(b->projectCombo, 0);
                  chooseData(b->hdrCombo, -1);
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
                  if (b->optionsDialog->isVisible())
                      stillOpen << "no output";
                  chooseData(b->hdrCombo, 0);
                  QTest::mouseClick(b->saveToCustomRadio, Qt::LeftButton);
                  b->outputFolderEdit->lineEdit->setText(root + "/missing");
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
                  if (b->optionsDialog->isVisible() && b->optionsDialog->focusWidget() == b->outputFolderEdit->lineEdit)
                      stillOpen << "missing folder";
                  QTest::mouseClick(b->optionsCancelButton, Qt::LeftButton);
              });
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    EXPECT_EQ(stillOpen, QStringList({"no output", "missing folder"}));
    EXPECT_EQ(boxTexts,
              QStringList({"Select at least one output to save.", "The user-defined output folder does not exist!"}));
    EXPECT_TRUE(log().isEmpty()) << "a cancelled run does nothing";
    EXPECT_EQ(outputs(), "");
}

TEST_F(batchRunTest, theBatchResultHasThePixelsOfTheInteractiveRoad)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    // The interactive road: the photos dropped on the window, merged with the dialog's defaults,
    // the default preset loaded and the result saved under a name.
    ASSERT_TRUE(startProgram({"SavingResult/JpegQuality=95"}));
    answerMessageBoxes();
    startupComplete = true;
    // Generate HDR set by hand to the task's plain merge, then started.
    generateHDR *dialog = window->generateHdrDialog;
    bool generated = false;
    whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [dialog, &generated] {
                  dialog->lensAutoCheck->setChecked(false);
                  dialog->alignAutoCheck->setChecked(false);
                  dialog->defringeCheck->setChecked(false);
                  dialog->panoramaCheck->setChecked(false);
                  dialog->options->methodCombo->setCurrentIndex(0);
                  dialog->options->selectivity->selectivityCombo->setCurrentIndex(0);
                  dialog->options->deghost->setChecked(false);
                  dialog->options->denoise->setChecked(false);
                  generated = true;
                  QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
              });
    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return generated && window->project->standing.tmPrepared() && pictureAtRest(); }));
    window->loadSettingsSlot(QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx", true);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    const QString interactive = root + "/interactive.jpg";
    window->saveResultSlot(false, nullptr, false, interactive);
    ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && QFileInfo::exists(interactive); }));
    handlePostedEvents();

    // The batch road with the same photos and preset.
    window->showBatch();
    ASSERT_TRUE(waitUntil([&] { return bw()->isVisible(); }, 10000));
    addTask(bracket, "window");
    bw()->jpegOptions->jpegQuality->setValue(95);
    ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, out()}));
    const QImage a = QImage(interactive).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(out() + "/window.jpg").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size()) << log().toStdString();
    // Same pixels through the same encoder at the same quality: the decoded samples are equal.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    EXPECT_EQ(largest, 0);
}

namespace
{
/// ImageMagick's hash of a picture's pixels ("identify -format %#"), empty when it cannot say.
QByteArray pixelHash(const QString &path)
{
    QByteArray hash;
    if (!runCommand("identify", {"-format", "%#", path}, &hash, false))
        return QByteArray();
    return hash.trimmed();
}
} // namespace

TEST_F(batchRunTest, aTwoPresetTaskWritesThePicturesTheHiddenRunWritesWithEachPreset)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    if (QStandardPaths::findExecutable("identify").isEmpty())
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    // The merge picks its samples as the hidden runs below do.
    qputenv("LUMETRA_SAMPLING_SEED", "1");
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    batchTaskItem *task = addTask(bracket, "scene", {"default *", "vivid *"});
    // The merge the command line asks for without options: True HDR at its middle selectivity.
    task->settings.TrueHDRselectivity = 2;
    // The local-contrast mask filtered as after a merge without noise filter, which is what the
    // hidden run's preparation reads.
    task->settings.LocalContrastOptions_DenoiseStrength = 0.0;
    task->settings.LocalContrastOptions_DenoiseSoftness = 0.0;
    // The command line's quality and colour space: 95 here, sRGB there by default.
    bw()->jpegOptions->jpegQuality->setValue(95);
    bw()->jpegOptions->convertTo->setCurrentIndex(1);
    ASSERT_NO_FATAL_FAILURE(runAll({0, 0, -1, out()}));
    qunsetenv("LUMETRA_SAMPLING_SEED");
    EXPECT_EQ(outputs(), "scene-default.jpg scene-vivid.jpg") << log().toStdString();
    EXPECT_TRUE(log().contains("Task completed successfully")) << log().toStdString();
    EXPECT_TRUE(log().contains("Done!"));

    // The same bracket hidden, once per preset, with the same quality.
    const QString presets = QCoreApplication::applicationDirPath() + "/built-in presets/";
    for (const char *preset : {"default", "vivid"}) {
        SCOPED_TRACE(preset);
        const QString runRoot = root + "/hidden-" + preset;
        QDir().mkpath(runRoot);
        const hiddenRunStory::autoRun_t run =
            hiddenRunStory::runAuto(runRoot, true, QStringList{"--tm_settings=" + presets + preset + ".lmsx"} + bracket,
                                    "SavingResult\\JpegQuality=95\n");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList pictures = run.written.filter(QRegularExpression("\\.jpg$"));
        ASSERT_EQ(pictures.size(), 1) << run.written.join(", ").toStdString();
        const QByteArray hidden = pixelHash(run.out + "/" + pictures.first());
        ASSERT_FALSE(hidden.isEmpty());
        EXPECT_EQ(pixelHash(out() + "/scene-" + preset + ".jpg"), hidden)
            << "mean difference "
            << meanDifference(QImage(out() + "/scene-" + preset + ".jpg"), QImage(run.out + "/" + pictures.first()));
    }
}

TEST_F(batchRunTest, aBreakDuringTheMergeLetsTheTaskWriteBothPicturesAndStartsNoOther)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    ASSERT_NO_FATAL_FAILURE(openBatchWindow());
    addTask(bracket, "first", {"default *", "vivid *"});
    addTask(bracket, "second");
    batch *b = bw();
    whenReady([b] { return b->optionsDialog->isVisible(); },
              [b, this] {
                  chooseData(b->formatCombo, 0);
                  chooseData(b->projectCombo, 0);
                  chooseData(b->hdrCombo, -1);
                  QTest::mouseClick(b->saveToCustomRadio, Qt::LeftButton);
                  b->outputFolderEdit->lineEdit->setText(out());
                  QTest::mouseClick(b->startProcessingButton, Qt::LeftButton);
              });
    QDir().mkpath(out());
    QTest::mouseClick(b->runAllButton, Qt::LeftButton);
    // Break as the merge starts, which the log tells before the merge's thread starts; the question
    // is answered Yes by the story's box answerer. As the question says, the running task is
    // completed and the next one is not started.
    ASSERT_TRUE(waitUntil([&] { return b->jobRunning && log().contains("HDR generation..."); })) << log().toStdString();
    ASSERT_TRUE(b->logBreakButton->isVisible() && b->logBreakButton->isEnabled());
    QTest::mouseClick(b->logBreakButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([b] { return !b->jobRunning && b->runAllButton->isEnabled(); }, 600000))
        << "the run never ended";
    EXPECT_TRUE(boxTexts.filter("Do you really want to terminate it?").size() == 1)
        << boxTexts.join("\n").toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains("***Batch break requested***")) << text.toStdString();
    EXPECT_TRUE(text.contains("Batch job stopped by the user.")) << text.toStdString();
    EXPECT_EQ(text.count("Task completed successfully"), 1) << text.toStdString();
    EXPECT_FALSE(text.contains("Task ended with error")) << "a stop is no error: " << text.toStdString();
    EXPECT_FALSE(text.contains("Done!"));
    EXPECT_FALSE(text.contains("#2/2")) << "the second task never starts";
    // Both presets' pictures of the first task, and no file under a temporary name.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2) << text.toStdString();
    for (const QString &name : QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_TRUE(name.startsWith("first") && name.endsWith(".jpg")) << name.toStdString();
    EXPECT_TRUE(b->runAllButton->isEnabled()) << "the window is usable again";
}

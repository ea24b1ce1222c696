// The job control of the Generate HDR dialog: the road's steps it runs, progress maxima, the anti-ghosting mode, the
// progress display, a missing save folder, whole jobs on real brackets (accept, Break, a merge that
// fails without a word), going to the crop tool, and the lens step on Debian's Lensfun data.
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/processingProject.h"
#include "engine/lens/lensfunDb.h"
#include "engine/platform/registrySettings.h"
#include "engine/road/processingRoad.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/generateHDRreporter.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace
{
const char *const frobisher[3] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};

class generateHDRcontrollerTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        store->performance.coreCount = 2;
        setIdealThreadCountFunction([] { return 2; });
        makeProject();
    }
    void TearDown() override
    {
        dialog.reset();
        generateHDRmanualSteps() = generateHDRmanualSteps_t();
        setIdealThreadCountFunction({});
        hdrDialogFixture::TearDown();
    }

    generateHDR *makeDialog()
    {
        dialog = std::make_unique<generateHDR>(nullptr, project.get());
        dialog->initialize();
        // Only what a test turns on runs.
        dialog->lensAutoCheck->setChecked(false);
        dialog->defringeCheck->setChecked(false);
        dialog->alignAutoCheck->setChecked(false);
        dialog->options->saveHdr->setChecked(false);
        dialog->options->deghost->setChecked(false);
        dialog->options->denoise->setChecked(false);
        dialog->options->methodCombo->setCurrentIndex(0);
        return dialog.get();
    }

    /// Loads the Frobisher bracket into the project; false with the reason in skipReason when the
    /// test cannot run here.
    bool loadFrobisher()
    {
        QStringList paths;
        for (const char *name : frobisher) {
            const QString path = samplePath(QString("brackets/frobisher_window_canon_5d2/") + name);
            if (!QFileInfo::exists(path)) {
                skipReason = "sample missing: " + path.toStdString();
                return false;
            }
            paths << path;
        }
        std::vector<harnessPhoto_t> photos;
        int w = 0, h = 0;
        bool skip = false;
        const QString problem = readBracket(paths, &photos, &w, &h, &skip);
        if (!problem.isEmpty()) {
            skipReason = problem.toStdString();
            if (!skip)
                ADD_FAILURE() << skipReason;
            return false;
        }
        return loadBracket(project.get(), w, h, photos);
    }

    /// Waits until the dialog ended the job: accepted, rejected, or back to idle (progress hidden,
    /// no worker). Returns the dialog's finished count.
    int waitForJobEnd(QSignalSpy &finished, int timeoutMs = 240000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (finished.count() > 0 || (!dialog->worker && dialog->progressBar->isHidden()))
                break;
        }
        // Let the last worker and its thread go.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return finished.count();
    }

    std::unique_ptr<generateHDR> dialog;
    std::string skipReason;
};

} // namespace

TEST_F(generateHDRcontrollerTest, AntiGhostingModeMatrix)
{
    struct modeCase {
        bool autoRun, plugin;
        int autoToTm;
        bool autoToTmPlugin, autoGhost;
        int expected;
    };
    const modeCase cases[] = {
        {false, false, 0, false, false, 1}, // interactive: the dialog is shown
        {true, false, 0, false, false, 0},  // --auto
        {false, true, 0, false, false, 1},  // plug-in alone still shows it
        // Straight on to tone mapping with automatic ghost removal.
        {false, true, 2, false, true, 1},  // plug-in, setting not for plug-ins
        {false, false, 2, false, true, 0}, // outside plug-in mode
        {false, true, 2, true, true, 0},   // plug-in, setting for plug-ins
        {false, false, 2, true, true, 0},
        {false, false, 2, false, false, 1}, // no automatic ghost removal
        {false, false, 1, false, true, 1},  // only for single photos
    };
    for (const modeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.autoRun << c.plugin << c.autoToTm << c.autoToTmPlugin << c.autoGhost);
        EXPECT_EQ(antiGhostingModeFor(c.autoRun, c.plugin, c.autoToTm, c.autoToTmPlugin, c.autoGhost), c.expected);
    }
}

TEST_F(generateHDRcontrollerTest, ProgressDisplayClampsAndBreakShowsOnlyInteractively)
{
    addPhoto();
    addPhoto();
    generateHDR *d = makeDialog();
    d->startProgress(0, true);
    EXPECT_EQ(progressMaximum.load(), 1);
    EXPECT_FALSE(d->progressBar->isHidden());
    EXPECT_FALSE(d->breakButton->isHidden());
    progressCounter = 7; // past the maximum
    d->updateProgress();
    EXPECT_EQ(d->progressBar->value(), 100);
    d->startProgress(400, true);
    progressCounter = 99; // 99 x 100 / 400 = 24.75, truncated
    d->updateProgress();
    EXPECT_EQ(d->progressBar->value(), 24);
    d->finishProgress();
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_TRUE(d->breakButton->isHidden());
    EXPECT_EQ(progressCounter.load(), 0);

    // An automatic run has no one to press Break.
    startupParams.autoProcess = true;
    d->startProgress(10, true);
    EXPECT_TRUE(d->breakButton->isHidden());
    startupParams.autoProcess = false;
    d->startProgress(10, false);
    EXPECT_TRUE(d->breakButton->isHidden());
    d->finishProgress();

    d->breakSlot();
    EXPECT_FALSE(d->jobCancelled()) << "no job runs: there is nothing to cancel";
    EXPECT_FALSE(d->breakButton->isEnabled());
}

TEST_F(generateHDRcontrollerTest, MissingSaveFolderStopsTheJobAndTurnsSavingOff)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    const QString missing = root + "/no such folder/out.exr";
    boxTexts.clear();
    generateHDR *d = makeDialog();
    d->options->saveHdr->setChecked(true);
    d->options->savePath->lineEdit->setText(missing);
    d->generateHDRslot();
    EXPECT_FALSE(d->options->saveHdr->isChecked());
    // Told that saving is off, and nothing ran.
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_EQ(boxTexts.last(), "Directory does not exist. HDR save disabled.");
    EXPECT_EQ(d->worker, nullptr);
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_TRUE(d->generateButton->isEnabled());
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(generateHDRcontrollerTest, TheJobRunsTheRoadsStepsInOrderOffTheDialogsThreadAndBreakCancelsItsToken)
{
    // The road's order of steps is the truth: lens correction, alignment, ghost maps, merge,
    // normalisation, each told to the dialog's reporter as it ends, the ones without work passed
    // over. The dialog keeps handling its events while a step works.
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    generateHDR *d = makeDialog();
    d->alignAutoCheck->setChecked(true);
    QSignalSpy finished(d, &QDialog::finished);
    int ticksDuringSteps = 0;
    bool broke = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!d->worker)
            return;
        ++ticksDuringSteps;
        // The merge counts its progress, which the job's reporter hears, once it works.
        if (!broke && finished.isEmpty() && d->jobStep == roadStep_t::merge && d->reporter &&
            d->reporter->progressHeard() > 0) {
            broke = true;
            d->breakSlot();
        }
    });
    poll.start();
    struct heard_t {
        roadStep_t step;
        bool ok, skipped;
    };
    const auto heardSteps = [d] {
        std::vector<heard_t> out;
        for (const generateHDRreporter::heard_t &h : d->reporter->steps())
            out.push_back({h.step, h.ok, h.skipped});
        return out;
    };
    const auto expectSteps = [](const std::vector<heard_t> &heard, const std::vector<heard_t> &wanted) {
        ASSERT_EQ(heard.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(roadStepName(wanted[i].step));
            EXPECT_EQ(heard[i].step, wanted[i].step);
            EXPECT_EQ(heard[i].ok, wanted[i].ok);
            EXPECT_EQ(heard[i].skipped, wanted[i].skipped);
        }
    };

    // Break during the merge: the job's token is cancelled, the merge ends unfinished and nothing
    // follows it; the road stays where the merge needed it.
    d->generateHDRslot();
    EXPECT_EQ(waitForJobEnd(finished), 0);
    ASSERT_TRUE(broke);
    ASSERT_TRUE(d->cancel && d->reporter && d->road);
    EXPECT_TRUE(d->cancel->cancelled());
    expectSteps(heardSteps(), {{roadStep_t::lens, true, true},
                               {roadStep_t::alignment, true, false},
                               {roadStep_t::deghost, true, true},
                               {roadStep_t::merge, false, false}});
    EXPECT_LT(d->road->state(), roadState_t::hdrMerged);
    EXPECT_TRUE(project->standing.photosAligned());
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_GT(ticksDuringSteps, 0) << "the dialog's events ran while the steps worked";

    // The next job has a road and token of its own: the photos are aligned already, so the
    // alignment is passed over, and the job goes to the end.
    const std::shared_ptr<roadCancelToken> spent = d->cancel;
    d->generateHDRslot();
    ASSERT_EQ(waitForJobEnd(finished), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    EXPECT_NE(d->cancel, spent);
    EXPECT_FALSE(d->cancel->cancelled());
    expectSteps(heardSteps(), {{roadStep_t::lens, true, true},
                               {roadStep_t::alignment, true, true},
                               {roadStep_t::deghost, true, true},
                               {roadStep_t::merge, true, false},
                               {roadStep_t::normalisation, true, false}});
    EXPECT_EQ(d->road->state(), roadState_t::hdrNormalised);
    EXPECT_TRUE(project->standing.hdrGenerated());
    poll.stop();
}

TEST_F(generateHDRcontrollerTest, RealBracketIsAcceptedAndBreakMidMergeLeavesTheDialogReady)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    generateHDR *d = makeDialog();
    QSignalSpy finished(d, &QDialog::finished);
    QSignalSpy noise(d, &generateHDR::noiseFilterApplied);

    // Break as soon as the merge step runs.
    QTimer poll;
    poll.setInterval(0);
    bool broke = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!broke && d->jobStep == roadStep_t::merge && d->worker) {
            broke = true;
            d->breakSlot();
        }
    });
    poll.start();
    d->generateHDRslot();
    EXPECT_EQ(waitForJobEnd(finished), 0);
    poll.stop();
    EXPECT_TRUE(broke);
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_TRUE(d->jobCancelled());
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_TRUE(d->generateButton->isEnabled());
    EXPECT_TRUE(d->breakButton->isEnabled());
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join("|").toStdString();

    // The same dialog runs the job again to the end.
    d->generateHDRslot();
    ASSERT_EQ(waitForJobEnd(finished), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    EXPECT_TRUE(project->standing.hdrGenerated());
    EXPECT_TRUE(project->standing.hdrResult());
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Noise filter off: the local-contrast noise sliders are told 0 after every step.
    ASSERT_FALSE(noise.isEmpty());
    EXPECT_DOUBLE_EQ(noise.last()[0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(noise.last()[1].toDouble(), 0.0);
    // The merged image is normalised to 0..1 and covers the whole frame.
    const float *hdr = project->hdr.hdrImage.levels[0].fData;
    ASSERT_NE(hdr, nullptr);
    float lo = 1e9f, hi = -1e9f;
    for (int64_t i = 0; i < int64_t(project->width) * project->height * 3; ++i) {
        lo = std::min(lo, hdr[i]);
        hi = std::max(hi, hdr[i]);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi, 0.5f);
}

TEST_F(generateHDRcontrollerTest, MergeThatFailsSilentlyIsReportedNotAccepted)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    // The middle photo's pixel file is gone: the merge cannot map it and says nothing itself.
    imageInfo_t *photo = project->photos[1];
    std::unique_ptr<QTemporaryFile> kept = std::move(photo->tempFiles[0]);
    project->standing.hdrImageMerged(); // an older result must not survive
    boxTexts.clear();
    generateHDR *d = makeDialog();
    QSignalSpy finished(d, &QDialog::finished);
    d->generateHDRslot();
    const int ends = waitForJobEnd(finished);
    photo->tempFiles[0] = std::move(kept);
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_EQ(ends, 0);
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_TRUE(boxTexts[0].contains("HDR generation failed")) << boxTexts[0].toStdString();
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_TRUE(d->generateButton->isEnabled());
}

TEST_F(generateHDRcontrollerTest, CropRequestStopsAfterTheStepsBeforeTheMerge)
{
    // One photo: the alignment never runs for a single photo; the dialog closes for the crop tool.
    addPhoto();
    generateHDR *d = makeDialog();
    d->alignAutoCheck->setChecked(true);
    QSignalSpy one(d, &QDialog::finished);
    d->gotoCropSlot();
    ASSERT_EQ(waitForJobEnd(one), 1);
    EXPECT_EQ(one[0][0].toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(d->gotoCropRequested);
    EXPECT_FALSE(project->standing.photosAligned());
    EXPECT_FALSE(project->standing.ldrEnhanced());

    // Several photos: the alignment runs first.
    project->cleanupProject();
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    d = makeDialog();
    d->alignAutoCheck->setChecked(true);
    QSignalSpy several(d, &QDialog::finished);
    QSignalSpy refreshed(d, &generateHDR::photosChanged);
    d->gotoCropSlot();
    ASSERT_EQ(waitForJobEnd(several), 1);
    EXPECT_EQ(several[0][0].toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(project->standing.photosAligned());
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_FALSE(project->standing.hdrGenerated());
}

TEST_F(generateHDRcontrollerTest, LensStepOnLensfunDataAppliesDistortionAlone)
{
    const QString path = samplePath("brackets/ghost_hall_canon_t2i/IMG_0959.JPG");
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "sample missing: " << path.toStdString();
    if (!QFileInfo::exists("/usr/share/lensfun/version_1"))
        GTEST_SKIP() << "Debian's Lensfun data are not installed";
    // Camera, lens, focal length and aperture as ExifTool reads them.
    QProcess exiftool;
    exiftool.start("exiftool", {"-s3", "-Model", "-LensID", "-n", "-FocalLength", "-FNumber", path});
    if (!exiftool.waitForFinished(30000) || exiftool.exitCode() != 0)
        GTEST_SKIP() << "ExifTool is not available";
    // -n applies to all tags, so LensID comes as a number: read the name separately.
    const QStringList numeric = QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed().split('\n');
    QProcess lensName;
    lensName.start("exiftool", {"-s3", "-LensID", path});
    lensName.waitForFinished(30000);
    ASSERT_EQ(numeric.size(), 4);

    projectComponents().makeLensDatabase = [](const QString &, const QString &, bool *loaded) {
        return makeLensDatabase("/usr/share/lensfun/version_1", QString(), loaded);
    };
    projectComponents().deleteLensDatabase = deleteLensDatabase;
    makeProject();
    if (!project->lensDatabase() || project->lensDatabase()->cameras.isEmpty())
        GTEST_SKIP() << "Debian's Lensfun data could not be read";
    std::vector<harnessPhoto_t> photos(1);
    int w = 0, h = 0;
    ASSERT_TRUE(decodePhoto(path, &photos[0].rgb, &w, &h));
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));

    generateHDR *d = makeDialog();
    d->cameraAndLensInfo.detected = true;
    d->cameraAndLensInfo.camera = numeric[0].trimmed();
    d->cameraAndLensInfo.lens = QString::fromUtf8(lensName.readAllStandardOutput()).trimmed();
    d->cameraAndLensInfo.focal = {numeric[2].toDouble()};
    d->cameraAndLensInfo.aperture = {numeric[3].toDouble()};
    d->lensAutoCheck->setChecked(true);
    d->lensModeCombo->setCurrentIndex(d->lensModeCombo->findData(3)); // distortion alone
    d->lensCropCheck->setChecked(true);
    QSignalSpy finished(d, &QDialog::finished);
    d->gotoCropSlot(); // one photo: lens correction, then the crop tool
    ASSERT_NE(d->worker, nullptr);
    EXPECT_TRUE(d->road->settings().autoLensCrop);
    ASSERT_EQ(waitForJobEnd(finished), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Rejected));
    EXPECT_EQ(project->lensCorrectionMode, 3);

    // Distortion alone: the geometry changed towards the borders while the middle stayed put, and
    // the corners were not brightened as a vignetting correction would.
    const int sx = project->width, sy = project->height;
    EXPECT_LE(sx, w);
    EXPECT_LE(sy, h);
    QTemporaryFile *file = project->photos[0]->tempFiles[0].get();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->seek(0));
    const QByteArray bytes = file->readAll();
    ASSERT_EQ(bytes.size(), sx * sy * 6);
    const uint16_t *after = reinterpret_cast<const uint16_t *>(bytes.constData());
    const uint16_t *before = photos[0].rgb.data();
    auto mean = [](const uint16_t *rgb, int width, int x0, int y0, int size) {
        double sum = 0.0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += rgb[(size_t(y) * width + x) * 3 + size_t(c)];
        return sum / (3.0 * size * size);
    };
    const double middle = mean(after, sx, sx / 2 - 10, sy / 2 - 10, 20) / mean(before, w, w / 2 - 10, h / 2 - 10, 20);
    EXPECT_NEAR(middle, 1.0, 0.05);
    const double corner = mean(after, sx, 0, sy - 30, 30) / mean(before, w, 0, h - 30, 30);
    EXPECT_LT(corner, 1.1);
    // Where a square of the corrected frame is found in the photo: the shift (within 10 pixels) of
    // the least summed difference of the green samples, the frames aligned on their middles.
    auto shiftOf = [&](int x0, int y0, int size) {
        const int dx0 = (w - sx) / 2, dy0 = (h - sy) / 2;
        double best = 1e300;
        int bestX = 0, bestY = 0;
        for (int dy = -10; dy <= 10; ++dy)
            for (int dx = -10; dx <= 10; ++dx) {
                double sum = 0.0;
                for (int y = y0; y < y0 + size; ++y)
                    for (int x = x0; x < x0 + size; ++x)
                        sum += std::abs(int(after[(size_t(y) * sx + x) * 3 + 1]) -
                                        int(before[(size_t(y + dy0 + dy) * w + x + dx0 + dx) * 3 + 1]));
                if (sum < best) {
                    best = sum;
                    bestX = dx;
                    bestY = dy;
                }
            }
        return std::hypot(double(bestX), double(bestY));
    };
    const double middleShift = shiftOf(sx / 2 - 16, sy / 2 - 16, 32);
    const double cornerShift = shiftOf(sx - 60, sy - 60, 32);
    EXPECT_LE(middleShift, 1.0);
    EXPECT_GE(cornerShift, 2.0);
}

TEST_F(generateHDRcontrollerTest, CancelledGhostDialogLeavesTheDialogReady)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    generateHDR *d = makeDialog();
    d->options->deghost->setChecked(true);
    int shown = 0;
    int selectivity = -1;
    generateHDRmanualSteps().manualDeghost = [&](QWidget *, processingProject *, int index) {
        ++shown;
        selectivity = index;
        // The user works in the ghost dialog: the Generate HDR controls are live again.
        EXPECT_TRUE(d->generateButton->isEnabled());
        return false;
    };
    QSignalSpy finished(d, &QDialog::finished);
    d->generateHDRslot();
    EXPECT_EQ(waitForJobEnd(finished), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(selectivity, d->options->selectivity->selectivityCombo->currentIndex());
    EXPECT_EQ(d->jobStep, roadStep_t::deghost);
    EXPECT_EQ(d->worker, nullptr);
    EXPECT_TRUE(d->progressBar->isHidden());
    EXPECT_TRUE(d->generateButton->isEnabled());
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(generateHDRcontrollerTest, AnExistingHdrFileIsQuestionedOnce)
{
    // The dialog's own question decides: "No" keeps the file and the choice to save, and nothing
    // runs; "Yes" merges and replaces the file.
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    const QString target = root + "/existing.hdr";
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    for (int reply : {int(mbNo), int(mbYes)}) {
        SCOPED_TRACE(reply);
        boxTexts.clear();
        answer = reply;
        generateHDR *d = makeDialog();
        d->options->saveHdr->setChecked(true);
        d->options->savePath->lineEdit->setText(target);
        QSignalSpy finished(d, &QDialog::finished);
        d->generateHDRslot();
        if (reply == mbNo) {
            EXPECT_EQ(boxTexts.join("|").toStdString(), "HDR output file already exists. Overwrite?");
            EXPECT_TRUE(d->options->saveHdr->isChecked());
            EXPECT_EQ(d->worker, nullptr);
            EXPECT_TRUE(d->generateButton->isEnabled());
            EXPECT_EQ(QFileInfo(target).size(), 3);
        } else {
            ASSERT_EQ(waitForJobEnd(finished), 1);
            EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
            EXPECT_EQ(boxTexts.join("|").toStdString(), "HDR output file already exists. Overwrite?");
            EXPECT_GT(QFileInfo(target).size(), 3);
        }
    }

    // Once the user chose not to see the question again, Generate HDR still generates.
    openRegistryKey()->setValue("Dialog/{5219B9F7-161C-4715-81AA-BD43768BEF21}", false);
    boxTexts.clear();
    // The file is dated an hour back: a new write shows in its date however fast it comes.
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    const QDateTime before = QFileInfo(target).lastModified();
    generateHDR *d = makeDialog();
    d->options->saveHdr->setChecked(true);
    d->options->savePath->lineEdit->setText(target);
    QSignalSpy finished(d, &QDialog::finished);
    d->generateHDRslot();
    ASSERT_EQ(waitForJobEnd(finished), 1);
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join("|").toStdString();
    EXPECT_GT(QFileInfo(target).lastModified(), before);
    openRegistryKey()->remove("Dialog/{5219B9F7-161C-4715-81AA-BD43768BEF21}");
}

TEST_F(generateHDRcontrollerTest, OnlyTrueHdrResultsAreSavedToTheChosenFile)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    struct saveCase {
        int method;
        bool written;
    };
    const saveCase cases[] = {{0, true}, {1, false}};
    for (const saveCase &c : cases) {
        SCOPED_TRACE(c.method);
        const QString target = root + QString("/merged%1.hdr").arg(c.method);
        generateHDR *d = makeDialog();
        d->options->methodCombo->setCurrentIndex(c.method);
        d->options->saveHdr->setChecked(true);
        d->options->savePath->lineEdit->setText(target);
        QSignalSpy finished(d, &QDialog::finished);
        d->generateHDRslot();
        ASSERT_EQ(waitForJobEnd(finished), 1);
        EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
        EXPECT_TRUE(project->standing.hdrGenerated());
        EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join("|").toStdString();
        EXPECT_EQ(QFileInfo::exists(target), c.written);
        EXPECT_EQ(d->lastSavedHdrPath, c.written ? QDir::toNativeSeparators(target) : QString());
        if (c.written) {
            // A Radiance file of the project's size.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray head = file.read(256);
            EXPECT_TRUE(head.startsWith("#?RADIANCE") || head.startsWith("#?RGBE"));
            EXPECT_TRUE(head.contains(QString("-Y %1 +X %2").arg(project->height).arg(project->width).toLatin1()));
        }
    }
}

TEST_F(generateHDRcontrollerTest, GhostRemovalRunsTheOptionsOwnDialogBeforeTheMerge)
{
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    generateHDR *d = makeDialog();
    d->options->deghost->setChecked(true);
    manualDeghost *ghostDialog = d->options->deghost->dialog;
    ASSERT_NE(ghostDialog, nullptr);
    EXPECT_EQ(ghostDialog->project, project.get());
    // Whatever the automatic mask found, the user applies it (also when empty).
    answer = mbYes;
    bool shown = false;
    QTimer clicker;
    clicker.setInterval(50);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (ghostDialog->isVisible() && ghostDialog->initialised) {
            shown = true;
            EXPECT_EQ(ghostDialog->selectivity, d->options->selectivity->selectivityCombo->currentIndex());
            EXPECT_GE(project->ghostMaskUndoCount, 1);
            ghostDialog->applyButton->click();
        }
    });
    clicker.start();
    QSignalSpy finished(d, &QDialog::finished);
    d->generateHDRslot();
    EXPECT_EQ(waitForJobEnd(finished), int(QDialog::Accepted));
    clicker.stop();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(project->standing.hdrGenerated());
    // The merge step released the dialog's per-job state.
    EXPECT_FALSE(ghostDialog->initialised);
    EXPECT_TRUE(ghostDialog->items.isEmpty());
}

TEST_F(generateHDRcontrollerTest, MergeTakesTheGhostDialogsRepairAndSmoothness)
{
    // The ghost removal dialog's preview follows its Repair and Smoothness at once; the full-size
    // merge it was accepted for must use the same, not what the last job left in the settings.
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    ASSERT_NE(settingsStore, nullptr);
    settingsStore->generateHdr.ghostRemovalRepair = true;
    settingsStore->generateHdr.ghostRemovalSmoothness = 5;
    generateHDR *d = makeDialog();
    d->options->deghost->setChecked(true);
    manualDeghost *ghostDialog = d->options->deghost->dialog;
    ASSERT_NE(ghostDialog, nullptr);
    answer = mbYes;
    bool seen = false, repair = true;
    int smoothness = 0;
    QTimer clicker;
    clicker.setInterval(20);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (ghostDialog->isVisible() && ghostDialog->initialised) {
            ghostDialog->repairCheck->setChecked(false);
            ghostDialog->smoothness->setValue(9);
            ghostDialog->applyButton->click();
        }
        if (!seen && d->jobStep == roadStep_t::merge && d->worker) {
            seen = true;
            repair = d->road->settings().ghostRemovalRepair;
            smoothness = int(d->road->settings().ghostRemovalSmoothness);
        }
    });
    clicker.start();
    QSignalSpy finished(d, &QDialog::finished);
    d->generateHDRslot();
    EXPECT_EQ(waitForJobEnd(finished), int(QDialog::Accepted));
    clicker.stop();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(repair);
    EXPECT_EQ(smoothness, 9);
    // Afterwards the dialog's choices are the ones kept for the next job.
    EXPECT_FALSE(settingsStore->generateHdr.ghostRemovalRepair);
    EXPECT_EQ(settingsStore->generateHdr.ghostRemovalSmoothness, 9);
}

TEST_F(generateHDRcontrollerTest, AFailedLensCorrectionIsAskedAboutInTheWindow)
{
    // The road's lens step fails on photos whose camera and lens cannot be found; the dialog asks
    // whether to go on without the correction.
    if (!loadFrobisher())
        GTEST_SKIP() << skipReason;
    const QString words = "Camera and lens models cannot be determined. Please try the manual lens correction and "
                          "see the possible options.";
    struct lensCase {
        int reply;
        int result; ///< the dialog's finished code, -1 for a job that stopped with the dialog open
    };
    const lensCase cases[] = {
        {mbCancel, -1},
        {mbOk, int(QDialog::Accepted)},
    };
    for (const lensCase &c : cases) {
        SCOPED_TRACE(c.reply);
        boxTexts.clear();
        answer = c.reply;
        generateHDR *d = makeDialog();
        d->cameraAndLensInfo = cameraAndLensInfo_t();
        d->lensAutoCheck->setChecked(true);
        boxTexts.clear(); // the lens option's own notice when it is checked
        QSignalSpy finished(d, &QDialog::finished);
        QSignalSpy photosChanged(d, &generateHDR::photosChanged);
        d->generateHDRslot();
        const int ended = waitForJobEnd(finished);
        if (c.result < 0) {
            EXPECT_EQ(ended, 0);
            EXPECT_TRUE(d->progressBar->isHidden());
            EXPECT_TRUE(d->generateButton->isEnabled());
            EXPECT_FALSE(project->standing.hdrGenerated());
        } else {
            ASSERT_EQ(ended, 1);
            EXPECT_EQ(finished[0][0].toInt(), c.result);
            EXPECT_TRUE(project->standing.hdrGenerated());
        }
        // One box, the lens step's (the box hook shows its line breaks as spaces).
        ASSERT_EQ(boxTexts.size(), 1) << boxTexts.join("|").toStdString();
        EXPECT_TRUE(boxTexts[0].startsWith("<html>Lens correction:")) << boxTexts[0].toStdString();
        EXPECT_TRUE(boxTexts[0].endsWith(words + "</html>")) << boxTexts[0].toStdString();
        // Nothing was corrected: the window's photo rows are left alone.
        EXPECT_EQ(photosChanged.count(), 0);
        EXPECT_EQ(project->lensCorrectionMode, 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// The road object on its own: the order of its steps, its state, its reporter and its cancel token,
// on a real tripod bracket.
#include "engine/road/processingRoad.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/road/roadReporter.h"
#include "engine/road/roadStepWorker.h"
#include "tests/image/projectTestFixture.h"

#include <QFileInfo>
#include <QImage>

#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const char *const bracket = "brackets/frobisher_window_canon_5d2/";

/// Writes down what the road tells; questions are answered with the first button offered.
class recordingReporter : public roadReporter
{
  public:
    struct step_t {
        roadStep_t step;
        bool ok;
        bool skipped;
    };
    std::vector<roadStep_t> started;
    std::vector<step_t> finished;
    std::vector<std::pair<int, QString>> failures;
    std::function<void(roadStep_t)> afterStep;
    std::function<roadGhostMask_t(roadSettings_t *)> mask;
    std::vector<std::thread::id> finishedOn;
    /// Each progress told, in the order told (from the steps' loops, on their threads).
    std::vector<std::pair<roadStep_t, double>> progressHeard;
    std::function<void(roadStep_t, double)> onProgress;
    std::mutex progressLock;

    void stepStarted(roadStep_t step) override { started.push_back(step); }
    void stepFinished(roadStep_t step, bool ok, bool skipped) override
    {
        finished.push_back({step, ok, skipped});
        finishedOn.push_back(std::this_thread::get_id());
        if (afterStep)
            afterStep(step);
    }
    void progress(roadStep_t step, double fraction) override
    {
        {
            std::lock_guard<std::mutex> locked(progressLock);
            progressHeard.push_back({step, fraction});
        }
        if (onProgress)
            onProgress(step, fraction);
    }
    void failure(int status, const QString &file, const QString &) override { failures.push_back({status, file}); }
    int ask(int, const QString &, const QString &, int buttons) override { return buttons & -buttons; }
    roadGhostMask_t ghostMask(roadSettings_t *settings) override
    {
        return mask ? mask(settings) : roadGhostMask_t::automatic;
    }
};

/// Cancels a run's token from a thread of its own once the chosen step's loops have counted part
/// of their work. The loop that told the progress waits until the cancel is made, so the step is
/// stopped part-way on any machine, however fast.
class midStepCanceller
{
  public:
    midStepCanceller(roadCancelToken &token, roadStep_t step) : token(token), step(step)
    {
        canceller = std::thread([this] {
            std::unique_lock<std::mutex> locked(lock);
            changed.wait(locked, [this] { return asked || quitting; });
            if (!asked)
                return;
            this->token.cancel();
            done = true;
            changed.notify_all();
        });
    }
    ~midStepCanceller()
    {
        {
            std::lock_guard<std::mutex> locked(lock);
            quitting = true;
        }
        changed.notify_all();
        canceller.join();
    }
    /// The reporter's progress, on the thread of the loop that told it.
    void heard(roadStep_t told, double fraction)
    {
        if (told != step || fraction <= 0.0 || fraction >= 1.0)
            return;
        std::unique_lock<std::mutex> locked(lock);
        if (!asked) {
            asked = true;
            reachedWhenCancelled = fraction;
            changed.notify_all();
        }
        changed.wait(locked, [this] { return done; });
    }
    bool cancelled()
    {
        std::lock_guard<std::mutex> locked(lock);
        return done;
    }

    double reachedWhenCancelled = 0.0;

  private:
    roadCancelToken &token;
    const roadStep_t step;
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false, done = false, quitting = false;
    std::thread canceller;
};

/// Runs a road's steps one at a time on worker threads, as a window does, with the program's
/// worker wiring; each step's end comes back to this thread.
class stepOwner : public QObject
{
  public:
    roadStepWorker *worker = nullptr;
    std::vector<std::pair<roadStep_t, bool>> ended;
    QEventLoop *waiting = nullptr;

    bool run(const std::shared_ptr<processingRoad> &road)
    {
        worker = new roadStepWorker(road, road->nextStep());
        auto *stepThread = new QThread;
        worker->moveToThread(stepThread);
        QObject::connect(stepThread, &QThread::started, worker, &roadStepWorker::doIt);
        startWorkerThread(worker, this, &stepOwner::stepFinished);
        // The step counts as over once its thread has ended too: the worker is then gone, so it is
        // never being deleted on its thread while this owner (and its connection to it) goes away.
        bool threadEnded = false;
        QObject::connect(
            stepThread, &QThread::finished, this,
            [this, &threadEnded] {
                threadEnded = true;
                if (waiting)
                    waiting->quit();
            },
            Qt::QueuedConnection);
        const size_t before = ended.size();
        QEventLoop loop;
        waiting = &loop;
        stepThread->start();
        while (ended.size() == before || !threadEnded)
            loop.exec();
        waiting = nullptr;
        return ended.back().second;
    }
    void stepFinished(bool ok)
    {
        ended.push_back({worker->step, ok});
        deleteWorker(worker);
        if (waiting)
            waiting->quit();
    }
};

class processingRoadTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        stopBackgroundWork = false;
        projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
        // The program's own profiles, which the build writes beside the program.
        setColorProfileFolder(QStringLiteral(LUMETRA_BINARY_DIR "/color profiles"));
        qputenv("LUMETRA_SAMPLING_SEED", "1");
    }
    void TearDown() override
    {
        qunsetenv("LUMETRA_SAMPLING_SEED");
        projectFixture::TearDown();
    }

    static QStringList bracketFiles()
    {
        return {samplePath(QString(bracket) + "IMG_2600.jpg"), samplePath(QString(bracket) + "IMG_2601.jpg"),
                samplePath(QString(bracket) + "IMG_2602.jpg")};
    }

    roadSettings_t pictureSettings() const
    {
        roadSettings_t s;
        s.toneMappingSettingsPath = QStringLiteral(LUMETRA_BINARY_DIR "/built-in presets/default.lmsx");
        s.result.fileName = root + "/result.jpg";
        return s;
    }

    recordingReporter reporter;
    roadCancelToken cancel;
};

#define REQUIRE_BRACKET()                                                                                              \
    do {                                                                                                               \
        for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})                                      \
            REQUIRE_SAMPLE(QString(bracket) + name);                                                                   \
    } while (0)

} // namespace

// Every choice of the run reaches the merge worker as one value, each in its own place: values
// that differ from each other and from the defaults show a choice read from the wrong field.
TEST(roadMergeSettings, theWorkerTakesTheRunsChoicesAsOneValueForABracketAndForASinglePhoto)
{
    roadSettings_t s;
    s.autoLensCorrection = true;
    s.lensMode = 6;
    s.autoLensCrop = false;
    s.defringe = true;
    s.defringeStrongerOnBorders = false;
    s.autoAlignCrop = false;
    s.noiseFilter = true;
    s.noiseFilterStrength = 3;
    s.noiseFilterSoftness = 4;
    s.noiseFilterColors = 5;
    s.ldrNoiseFilter = false;
    s.ldrNoiseFilterStrength = 7;
    s.ldrNoiseFilterSoftness = 8;
    s.ldrNoiseFilterColors = 9;
    s.method = 0;
    s.selectivity = 3;
    s.rejectBrightest = 1;
    s.rejectDarkest = 2;
    s.smartMergeStrength = 4;
    s.ghostRemoval = true;
    s.ghostRemovalRepair = false;
    s.ghostRemovalSmoothness = 7;
    s.saveHdr = true;
    s.saveHdrPath = QStringLiteral("/somewhere/merged.exr");
    s.autoTune = false; // the default is on
    cameraAndLensInfo_t camera;
    camera.detected = true;
    camera.camera = QStringLiteral("Canon EOS REBEL T2i");
    camera.lens = QStringLiteral("Canon EF-S 18-55mm f/3.5-5.6 IS");
    camera.focal = {18.0, 24.0};
    camera.aperture = {5.6, 8.0};

    const hdrMergeSettings_t m = hdrMergeSettingsOf(s, camera);
    EXPECT_EQ(m.autoLensCorrectionMode, 6);
    EXPECT_FALSE(m.autoCropAfterLensCorrection);
    EXPECT_TRUE(m.defringe);
    EXPECT_FALSE(m.defringeStrongerOnBorders);
    EXPECT_FALSE(m.autoCropAfterAlignment);
    EXPECT_TRUE(m.noiseFilter);
    EXPECT_EQ(m.noiseFilterStrength, 3);
    EXPECT_EQ(m.noiseFilterSoftness, 4);
    EXPECT_EQ(m.noiseFilterColors, 5);
    EXPECT_EQ(m.method, 0);
    EXPECT_EQ(m.selectivity, 3);
    EXPECT_EQ(m.rejectBrightest, 1);
    EXPECT_EQ(m.rejectDarkest, 2);
    EXPECT_EQ(m.smartMergeStrength, 4);
    EXPECT_FALSE(m.responseCurveRecovery);
    EXPECT_FALSE(m.histogramEvaluation);
    EXPECT_TRUE(m.ghostRemoval);
    EXPECT_FALSE(m.ghostRemovalRepair);
    EXPECT_EQ(m.ghostRemovalSmoothness, 7.0);
    EXPECT_TRUE(m.saveHDR);
    EXPECT_EQ(m.saveHDRpath, s.saveHdrPath);
    EXPECT_TRUE(m.cameraAndLens.detected);
    EXPECT_EQ(m.cameraAndLens.camera, camera.camera);
    EXPECT_EQ(m.cameraAndLens.lens, camera.lens);
    EXPECT_EQ(m.cameraAndLens.focal, camera.focal);
    EXPECT_EQ(m.cameraAndLens.aperture, camera.aperture);
    // What a run never asks of the road's worker stays as a new worker has it.
    const hdrMergeSettings_t fresh;
    EXPECT_FALSE(m.previewRun);
    EXPECT_EQ(m.exposureShift, 0.0);
    EXPECT_FALSE(m.hdrFileInput);
    EXPECT_EQ(m.useHistogramMatch, fresh.useHistogramMatch);
    EXPECT_EQ(m.antiGhostingMode, fresh.antiGhostingMode);
    EXPECT_EQ(m.outputTransform, nullptr);
    EXPECT_EQ(m.outputGamma, fresh.outputGamma);

    // The lens step's switch and the HDR file: only True HDR writes one, and only when asked.
    for (int method : {1, 2}) {
        roadSettings_t other = s;
        other.method = method;
        EXPECT_FALSE(hdrMergeSettingsOf(other, camera).saveHDR) << "method " << method;
        EXPECT_EQ(hdrMergeSettingsOf(other, camera).saveHDRpath, s.saveHdrPath) << "method " << method;
    }
    roadSettings_t unasked = s;
    unasked.saveHdr = false;
    unasked.autoLensCorrection = false;
    EXPECT_FALSE(hdrMergeSettingsOf(unasked, camera).saveHDR);
    EXPECT_TRUE(hdrMergeSettingsOf(unasked, camera).saveHDRpath.isEmpty());
    EXPECT_EQ(hdrMergeSettingsOf(unasked, camera).autoLensCorrectionMode, 0);

    // A single photo: its own noise filter, nothing merged, ghost-freed or written; the lens and
    // alignment choices stay the bracket's.
    const hdrMergeSettings_t single = singlePhotoSettingsOf(s);
    EXPECT_FALSE(single.noiseFilter);
    EXPECT_EQ(single.noiseFilterStrength, 7);
    EXPECT_EQ(single.noiseFilterSoftness, 8);
    EXPECT_EQ(single.noiseFilterColors, 9);
    EXPECT_EQ(single.method, 0);
    EXPECT_EQ(single.selectivity, 2);
    EXPECT_EQ(single.smartMergeStrength, 0);
    EXPECT_EQ(single.rejectBrightest, 0);
    EXPECT_EQ(single.rejectDarkest, 0);
    EXPECT_FALSE(single.ghostRemoval);
    EXPECT_FALSE(single.ghostRemovalRepair);
    EXPECT_EQ(single.ghostRemovalSmoothness, 4.0);
    EXPECT_EQ(single.antiGhostingMode, 0);
    EXPECT_FALSE(single.saveHDR);
    EXPECT_TRUE(single.saveHDRpath.isEmpty());
    EXPECT_EQ(single.outputTransform, nullptr);
    EXPECT_EQ(single.outputGamma, 2.2);
    EXPECT_FALSE(single.hdrFileInput);
    EXPECT_EQ(single.autoLensCorrectionMode, 6);
    EXPECT_TRUE(single.defringe);
    EXPECT_FALSE(single.autoCropAfterAlignment);
}

TEST_F(processingRoadTest, aStepBeforeItsTimeIsRefusedAndMovesNothing)
{
    processingRoad road(makeProject(), pictureSettings(), &reporter, &cancel);
    EXPECT_FALSE(road.merge());
    EXPECT_FALSE(road.render());
    EXPECT_FALSE(road.save());
    EXPECT_EQ(road.state(), roadState_t::empty);
    EXPECT_TRUE(reporter.started.empty());
    EXPECT_FALSE(QFile::exists(root + "/result.jpg"));
}

TEST_F(processingRoadTest, aBracketRunsEveryStepInOrderAndAStepDoneAgainTakesTheRoadBack)
{
    REQUIRE_BRACKET();
    processingRoad road(makeProject(), pictureSettings(), &reporter, &cancel);
    ASSERT_TRUE(road.run(bracketFiles()));
    EXPECT_EQ(road.state(), roadState_t::saved);

    const std::vector<roadStep_t> order = {
        roadStep_t::load,    roadStep_t::calibration, roadStep_t::lens,          roadStep_t::alignment,
        roadStep_t::deghost, roadStep_t::merge,       roadStep_t::normalisation, roadStep_t::toneMappingPreparation,
        roadStep_t::render,  roadStep_t::save};
    EXPECT_EQ(reporter.started, order);
    ASSERT_EQ(reporter.finished.size(), order.size());
    // What this run does not ask for (lens, alignment, ghost removal) is passed over, not done.
    for (const auto &f : reporter.finished) {
        EXPECT_TRUE(f.ok) << roadStepName(f.step);
        const bool passedOver = f.step == roadStep_t::calibration || f.step == roadStep_t::lens ||
                                f.step == roadStep_t::alignment || f.step == roadStep_t::deghost;
        EXPECT_EQ(f.skipped, passedOver) << roadStepName(f.step);
    }
    EXPECT_TRUE(reporter.failures.empty());

    // The photos stand darkest first, and the picture is the bracket's size.
    ASSERT_EQ(project->photos.size(), 3);
    EXPECT_DOUBLE_EQ(project->photos[0]->ev, -3.0);
    EXPECT_DOUBLE_EQ(project->photos[2]->ev, 3.0);
    const QImage written(root + "/result.jpg");
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(640, 426));

    // A merge done again makes everything after it stale: the preparation waits for a normalisation.
    ASSERT_TRUE(road.merge());
    EXPECT_EQ(road.state(), roadState_t::hdrMerged);
    EXPECT_FALSE(road.prepareToneMapping());
    EXPECT_EQ(road.state(), roadState_t::hdrMerged);
    EXPECT_TRUE(road.normalise());
    EXPECT_EQ(road.state(), roadState_t::hdrNormalised);
}

TEST_F(processingRoadTest, theRoadAndItsProjectTellTheSameStandingAfterEachStep)
{
    REQUIRE_BRACKET();
    processingProject *p = makeProject();
    processingRoad road(p, pictureSettings(), &reporter, &cancel);
    // After each step: the road's state is its project's, and the facts match what the steps made.
    struct seen_t {
        roadStep_t step;
        roadState_t road, project;
        bool generated, merged, enhanced, toneMapped, planes;
    };
    std::vector<seen_t> seen;
    reporter.afterStep = [&](roadStep_t step) {
        const projectStanding_t &s = p->standing;
        seen.push_back({step, road.state(), s.roadState(), s.hdrGenerated(), s.hdrResult(), s.ldrEnhanced(),
                        s.tmPrepared(), s.localContrastPrepared() && s.maskPrepared()});
    };
    ASSERT_TRUE(road.run(bracketFiles()));
    ASSERT_EQ(seen.size(), 10u);
    for (const seen_t &s : seen) {
        SCOPED_TRACE(roadStepName(s.step));
        EXPECT_EQ(s.road, s.project);
        const bool merged = s.road >= roadState_t::hdrNormalised;
        EXPECT_EQ(s.generated, merged);
        EXPECT_EQ(s.merged, merged);
        EXPECT_FALSE(s.enhanced);
        EXPECT_EQ(s.toneMapped, s.road >= roadState_t::toneMappingPrepared);
        EXPECT_EQ(s.planes, s.road >= roadState_t::toneMappingPrepared);
    }
    EXPECT_EQ(seen.back().road, roadState_t::saved);

    // A second road over the same project (the window's, taking over) stands where the first one
    // came to; a step the one does again moves the other with it.
    recordingReporter otherReporter;
    roadCancelToken other;
    processingRoad second(p, pictureSettings(), &otherReporter, &other);
    EXPECT_EQ(second.state(), roadState_t::saved);
    reporter.afterStep = nullptr;
    ASSERT_TRUE(road.merge());
    EXPECT_EQ(second.state(), roadState_t::hdrMerged);
    // The merge made again leaves neither the old image nor a tone mapping of it standing; its own
    // image counts once normalised.
    EXPECT_FALSE(p->standing.tmPrepared());
    EXPECT_FALSE(p->standing.hdrGenerated() || p->standing.hdrResult());
    EXPECT_TRUE(second.normalise());
    EXPECT_TRUE(p->standing.hdrGenerated() && p->standing.hdrResult());
    EXPECT_TRUE(second.prepareToneMapping());
    EXPECT_EQ(road.state(), roadState_t::toneMappingPrepared);
    EXPECT_TRUE(p->standing.tmPrepared());
}

TEST_F(processingRoadTest, aCancelledRunStopsBeforeItsNextStepAndStopsNoOtherJob)
{
    REQUIRE_BRACKET();
    reporter.afterStep = [this](roadStep_t step) {
        if (step == roadStep_t::load)
            cancel.cancel();
    };
    processingRoad road(makeProject(), pictureSettings(), &reporter, &cancel);
    EXPECT_FALSE(road.run(bracketFiles()));
    // The load was done before the stop: it stays valid, and nothing after it began.
    EXPECT_EQ(road.state(), roadState_t::photosLoaded);
    EXPECT_EQ(reporter.started, std::vector<roadStep_t>{roadStep_t::load});
    EXPECT_FALSE(QFile::exists(root + "/result.jpg"));
    // The process-wide stop, which the background jobs poll, was never touched.
    EXPECT_FALSE(stopBackgroundWork.load());

    // Another run with its own token goes through on the same process.
    roadCancelToken other;
    recordingReporter otherReporter;
    processingProject second;
    processingRoad next(&second, pictureSettings(), &otherReporter, &other);
    EXPECT_TRUE(next.run(bracketFiles()));
    EXPECT_EQ(next.state(), roadState_t::saved);
}

TEST_F(processingRoadTest, aRefusedPhotoEndsTheLoadWithItsNameAndTheWindowsStatus)
{
    REQUIRE_BRACKET();
    REQUIRE_SAMPLE("exif/broken_invalid_image01551.jpg");
    // A file that is no photo at all, and a photo that reads but is of another size than the one
    // before it: the first cannot be read, the second gives nothing to merge.
    const QString notAPhoto = root + "/notAPhoto.jpg";
    {
        QFile file(notAPhoto);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these bytes are no JPEG image");
    }
    const QString otherSize = samplePath("exif/broken_invalid_image01551.jpg");
    const struct {
        QStringList files;
        int status;
        QString named;
    } cases[] = {
        {{notAPhoto, bracketFiles()[0]}, exitInputUnreadable, notAPhoto},
        {{bracketFiles()[0], otherSize}, exitNothingToMerge, otherSize},
    };
    for (const auto &c : cases) {
        recordingReporter heard;
        processingProject fresh;
        processingRoad road(&fresh, pictureSettings(), &heard, &cancel);
        EXPECT_FALSE(road.run(c.files));
        EXPECT_EQ(road.state(), roadState_t::empty);
        ASSERT_EQ(heard.failures.size(), 1u) << c.named.toStdString();
        EXPECT_EQ(heard.failures[0].first, c.status) << c.named.toStdString();
        EXPECT_EQ(heard.failures[0].second.toStdString(), c.named.toStdString());
        EXPECT_TRUE(fresh.photos.isEmpty());
        EXPECT_FALSE(QFile::exists(root + "/result.jpg"));
    }
}

// RAW photos decode as the run's choices develop them, not as some dialog stands: the choices reach
// each photo's decoding arguments, its input profile and its loader.
TEST_F(processingRoadTest, rawPhotosDecodeAsTheRunsChoicesSay)
{
    const char *const raw = "raw/kodak_dc120_colorchecker.kdc";
    REQUIRE_SAMPLE(raw);
    struct choicesCase_t {
        const char *name;
        int colorSpace;
        bool noise;
        const char *arguments;
        const char *profile;
    } cases[] = {
        {"the dialog untouched", 1, false, "-w -o 1 -W -c -q 4 -6 -s 0", "sRGB.icm"},
        {"Adobe RGB, noise filtered", 2, true, "-w -n 70 -o 2 -W -c -q 4 -6 -s 0", "AdobeRGB1998.icc"},
    };
    for (const choicesCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        roadSettings_t settings;
        settings.raw.colorSpace = c.colorSpace;
        settings.raw.noiseFiltering = c.noise;
        settings.raw.medianFilter = 0;
        processingProject *project = makeProject();
        processingRoad road(project, settings, &reporter, &cancel);
        ASSERT_TRUE(road.load({samplePath(raw)}));
        ASSERT_EQ(project->photos.size(), 1);
        const imageInfo_t *photo = project->photos.first();
        EXPECT_EQ(photo->rawArguments.join(' '), QString(c.arguments) + " " + samplePath(raw));
        EXPECT_EQ(photo->noiseFiltering, c.noise);
        QFile made(photo->inputProfilePath), builtin(builtinProfilePath(c.profile));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly) && builtin.open(QIODevice::ReadOnly));
        EXPECT_EQ(made.readAll(), builtin.readAll());
        // LibRaw stretches the camera's non-square pixels.
        EXPECT_EQ(QSize(project->width, project->height), QSize(1301, 976));
    }
}

namespace
{
/// A reporter that answers the load as a window does: it readies RAW photos itself or refuses
/// them, and hears of every photo loaded and the thread it was told on.
class loadAnsweringReporter : public recordingReporter
{
  public:
    roadLoadOptions_t optionsAnswer = roadLoadOptions_t::ready;
    int optionsAsked = 0;
    int summaries = 0;
    QStringList loaded;
    std::vector<std::thread::id> loadedOn;

    roadLoadOptions_t loadOptions(const QList<imageInfo_t *> &, const QList<imageInfo_t *> &) override
    {
        ++optionsAsked;
        return optionsAnswer;
    }
    void photoLoaded(imageInfo_t *photo, const loadedPhoto_t &) override
    {
        loaded << QFileInfo(photo->path).fileName();
        loadedOn.push_back(std::this_thread::get_id());
    }
    bool photosLoaded(const photoLoadSummary_t &) override
    {
        ++summaries;
        return true;
    }
};
} // namespace

// The window's add: the probe on its own thread, the decoding on a worker thread, photos added to
// those the project holds. The EVs stand as the photos' exposure times say (1/8 s, 1 s, 8 s at one
// ISO and aperture: 3 EV apart), whichever load brought each photo.
TEST_F(processingRoadTest, aLoadInTwoPartsAddsToThePhotosHeldAndTellsEachPhoto)
{
    for (const QString &file : bracketFiles())
        if (!QFile::exists(file))
            GTEST_SKIP() << "the bracket " << bracket << " is missing";
    loadAnsweringReporter heard;
    processingProject *project = makeProject();
    auto road = std::make_shared<processingRoad>(project, roadSettings_t(), &heard, &cancel);
    ASSERT_TRUE(road->load(bracketFiles().mid(0, 2)));
    ASSERT_EQ(project->photos.size(), 2);

    photoLoadRequest_t request;
    request.files = bracketFiles().mid(2);
    ASSERT_TRUE(road->prepareLoad(request));
    EXPECT_EQ(road->state(), roadState_t::empty) << "the step is still open";
    ASSERT_EQ(road->photosToDecode().size(), 1);
    EXPECT_EQ(project->photos.size(), 2);
    stepOwner owner;
    ASSERT_TRUE(owner.run(road));
    EXPECT_EQ(road->state(), roadState_t::photosLoaded);
    ASSERT_EQ(project->photos.size(), 3);
    EXPECT_EQ(heard.loaded, (QStringList{"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}));
    ASSERT_EQ(heard.loadedOn.size(), 3u);
    EXPECT_NE(heard.loadedOn[2], std::this_thread::get_id()) << "the decoding ran on the step's thread";
    EXPECT_EQ(heard.summaries, 2);
    EXPECT_EQ(heard.optionsAsked, 0) << "no RAW or FITS photo to ask about";
    const double mid = project->photos[1]->ev;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(project->photos[i]->ev - mid, 3.0 * (i - 1), 0.05) << i;
    EXPECT_EQ(road->exposureValues().source, evSource_t::exif);
}

// Load options the reporter refuses end the load with nothing of it in the project.
TEST_F(processingRoadTest, refusedLoadOptionsLeaveThePhotosHeldAlone)
{
    const char *const raw = "raw/kodak_dc120_colorchecker.kdc";
    REQUIRE_SAMPLE(raw);
    for (const QString &file : bracketFiles())
        if (!QFile::exists(file))
            GTEST_SKIP() << "the bracket " << bracket << " is missing";
    loadAnsweringReporter heard;
    heard.optionsAnswer = roadLoadOptions_t::refused;
    processingProject *project = makeProject();
    processingRoad road(project, roadSettings_t(), &heard, &cancel);
    photoLoadRequest_t request;
    request.files = QStringList{samplePath(raw)};
    EXPECT_FALSE(road.prepareLoad(request));
    EXPECT_EQ(heard.optionsAsked, 1);
    EXPECT_TRUE(road.photosToDecode().isEmpty());
    EXPECT_TRUE(project->photos.isEmpty());
    EXPECT_TRUE(heard.failures.empty()) << "a refusal is the reporter's own, not a failure";
    EXPECT_FALSE(road.decodePhotos()) << "nothing is left to decode";
}

TEST_F(processingRoadTest, stepsRunOneByOneOnWorkerThreadsAndTheGhostMaskIsTheReportersToMakeOrRefuse)
{
    REQUIRE_BRACKET();
    roadSettings_t settings;
    settings.ghostRemoval = true;
    settings.ghostRemovalSmoothness = 5;
    auto road = std::make_shared<processingRoad>(makeProject(), settings, &reporter, &cancel);
    ASSERT_TRUE(road->load(bracketFiles()));
    ASSERT_TRUE(road->calibrate());
    reporter.finished.clear();
    reporter.finishedOn.clear();

    // The first time the person refuses the merge: the ghost step fails and the road stays where it
    // was; the second time the mask is ready, with the smoothness the person chose.
    int asked = 0;
    reporter.mask = [&asked](roadSettings_t *s) {
        if (++asked == 1)
            return roadGhostMask_t::refused;
        s->ghostRemovalSmoothness = 9;
        return roadGhostMask_t::ready;
    };
    stepOwner owner;
    EXPECT_EQ(road->nextStep(), roadStep_t::lens);
    EXPECT_FALSE(road->stepRuns(roadStep_t::lens));
    EXPECT_TRUE(road->stepRuns(roadStep_t::deghost));
    ASSERT_TRUE(owner.run(road));
    ASSERT_TRUE(owner.run(road));
    EXPECT_FALSE(owner.run(road));
    EXPECT_EQ(road->state(), roadState_t::photosAligned);
    EXPECT_EQ(road->nextStep(), roadStep_t::deghost);
    while (road->state() < roadState_t::hdrNormalised && owner.ended.size() < 10)
        ASSERT_TRUE(owner.run(road)) << roadStepName(road->nextStep());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(road->settings().ghostRemovalSmoothness, 9);
    EXPECT_TRUE(project->standing.hdrGenerated());

    const std::vector<std::pair<roadStep_t, bool>> order = {
        {roadStep_t::lens, true},    {roadStep_t::alignment, true}, {roadStep_t::deghost, false},
        {roadStep_t::deghost, true}, {roadStep_t::merge, true},     {roadStep_t::normalisation, true}};
    EXPECT_EQ(owner.ended, order);
    ASSERT_EQ(reporter.finished.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(reporter.finished[i].step, order[i].first);
        EXPECT_NE(reporter.finishedOn[i], std::this_thread::get_id()) << "a step ran on the caller's thread";
    }
    EXPECT_TRUE(reporter.failures.empty());
}

TEST_F(processingRoadTest, aStepCancelledFromAnotherThreadStopsPartWayAndLeavesTheProjectToBeRunAgain)
{
    REQUIRE_BRACKET();
    struct cancelCase_t {
        roadStep_t step;
        roadState_t before;  ///< where the road stays
        bool loopsStopEarly; ///< the step's own count stops short of its whole
    };
    // The merge counts each pass's units around the pass's pixel loops, which the cancel cuts short;
    // the render counts its bands every 100,000 pixels only: neither count shows the early stop.
    const cancelCase_t cases[] = {
        {roadStep_t::alignment, roadState_t::lensCorrected, true},
        {roadStep_t::merge, roadState_t::ghostMapsMade, false},
        {roadStep_t::toneMappingPreparation, roadState_t::hdrNormalised, true},
        {roadStep_t::render, roadState_t::toneMappingPrepared, false},
    };
    for (const cancelCase_t &c : cases) {
        SCOPED_TRACE(roadStepName(c.step));
        roadSettings_t settings = pictureSettings();
        settings.autoAlign = true;
        roadCancelToken token;
        recordingReporter watcher;
        midStepCanceller canceller(token, c.step);
        watcher.onProgress = [&canceller](roadStep_t step, double fraction) { canceller.heard(step, fraction); };
        processingProject *p = makeProject();
        processingRoad road(p, settings, &watcher, &token);
        EXPECT_FALSE(road.run(bracketFiles()));
        ASSERT_TRUE(canceller.cancelled()) << "the step's loops told no progress part-way";

        // The step was the last to begin; it ended as failed, and the road stays where it began.
        ASSERT_FALSE(watcher.started.empty());
        EXPECT_EQ(watcher.started.back(), c.step);
        ASSERT_FALSE(watcher.finished.empty());
        EXPECT_EQ(watcher.finished.back().step, c.step);
        EXPECT_FALSE(watcher.finished.back().ok);
        EXPECT_EQ(road.state(), c.before);
        EXPECT_FALSE(QFile::exists(root + "/result.jpg"));
        if (c.loopsStopEarly) {
            double last = 0.0;
            for (const auto &heard : watcher.progressHeard)
                if (heard.first == c.step)
                    last = heard.second;
            EXPECT_LT(last, 1.0) << "the loops went on to the step's end";
        }
        switch (c.step) {
        case roadStep_t::alignment:
            EXPECT_FALSE(p->standing.photosAligned());
            EXPECT_EQ(QSize(p->width, p->height), QSize(640, 426)) << "no crop of a half-done alignment";
            break;
        case roadStep_t::merge:
            EXPECT_FALSE(p->standing.hdrGenerated());
            break;
        case roadStep_t::toneMappingPreparation:
            EXPECT_FALSE(p->standing.tmPrepared());
            EXPECT_FALSE(p->standing.localContrastPrepared());
            break;
        default:
            break;
        }

        // The project holds together: a run of its own, with a token of its own, takes it on from
        // its photos to the saved picture.
        roadCancelToken fresh;
        recordingReporter again;
        processingRoad next(p, settings, &again, &fresh);
        ASSERT_TRUE(next.takeLoadedPhotos());
        EXPECT_TRUE(next.runUntil(roadState_t::saved));
        EXPECT_TRUE(again.failures.empty());
        EXPECT_FALSE(QImage(root + "/result.jpg").isNull());
        QFile::remove(root + "/result.jpg");
    }
}

TEST_F(processingRoadTest, eachStepsProgressReachesTheReporterRisingToOne)
{
    REQUIRE_BRACKET();
    roadSettings_t settings = pictureSettings();
    settings.autoAlign = true;
    settings.noiseFilter = true;
    // Every step counts on the run's own progress, the photo loaders' decoders included.
    const int64_t before = progressCounter.load();
    processingRoad road(makeProject(), settings, &reporter, &cancel);
    ASSERT_TRUE(road.run(bracketFiles()));
    for (const recordingReporter::step_t &f : reporter.finished) {
        if (f.skipped)
            continue;
        SCOPED_TRACE(roadStepName(f.step));
        std::vector<double> told;
        for (const auto &heard : reporter.progressHeard)
            if (heard.first == f.step)
                told.push_back(heard.second);
        ASSERT_GE(told.size(), 2u);
        EXPECT_EQ(told.front(), 0.0);
        EXPECT_EQ(told.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << "the progress went back";
        // The steps whose loops count their work are heard on the way, not only at their ends.
        if (f.step == roadStep_t::load || f.step == roadStep_t::alignment || f.step == roadStep_t::merge ||
            f.step == roadStep_t::normalisation || f.step == roadStep_t::toneMappingPreparation)
            EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](double v) { return v > 0.0 && v < 1.0; }));
    }
    // Nothing of the steps' progress went to the program's counter, which other jobs show.
    EXPECT_EQ(progressCounter.load(), before);
}

// A load stopped while its photos decode: the decoders stop at their next rows, the photos they
// had begun are dropped untold (no failure, no box), and the project holds no photo of the load;
// a run of its own then loads the same files into it.
TEST_F(processingRoadTest, aLoadCancelledWhileItDecodesStopsTheDecodersAndKeepsNoPhoto)
{
    REQUIRE_BRACKET();
    roadCancelToken token;
    recordingReporter watcher;
    midStepCanceller canceller(token, roadStep_t::load);
    watcher.onProgress = [&canceller](roadStep_t step, double fraction) { canceller.heard(step, fraction); };
    processingProject *p = makeProject();
    processingRoad road(p, pictureSettings(), &watcher, &token);
    EXPECT_FALSE(road.load(bracketFiles()));
    ASSERT_TRUE(canceller.cancelled()) << "the decoders told no progress part-way";

    double last = 0.0;
    for (const auto &heard : watcher.progressHeard)
        if (heard.first == roadStep_t::load)
            last = std::max(last, heard.second);
    // The three photos' rows are 9 % of the count, the rest their previews and files. Until the
    // stop the decoder that told the first percent waited and the others could not tell a second
    // one; after it each decoder stops at its next batch of rows, so the rows never all come.
    EXPECT_LT(last, 0.05) << "the decoders went on after the stop";
    ASSERT_FALSE(watcher.finished.empty());
    EXPECT_EQ(watcher.finished.back().step, roadStep_t::load);
    EXPECT_FALSE(watcher.finished.back().ok);
    EXPECT_TRUE(watcher.failures.empty()) << "a photo stopped by the run is no failure";
    EXPECT_TRUE(p->photos.isEmpty());
    EXPECT_EQ(road.state(), roadState_t::empty);

    roadCancelToken fresh;
    recordingReporter again;
    processingRoad next(p, pictureSettings(), &again, &fresh);
    EXPECT_TRUE(next.load(bracketFiles()));
    EXPECT_EQ(p->photos.size(), 3);
    EXPECT_TRUE(again.failures.empty());
}

TEST_F(processingRoadTest, aBarOverSeveralStepsIsSizedByTheRowsAndColumnsOfTheStepsThatRun)
{
    REQUIRE_BRACKET();
    processingProject *bracketProject = makeProject();
    {
        processingRoad loader(bracketProject, pictureSettings(), &reporter, &cancel);
        ASSERT_TRUE(loader.load(bracketFiles()));
    }
    const int64_t n = 3, w = bracketProject->width, h = bracketProject->height;
    ASSERT_GT(w, 0);
    const int64_t align = (n - 1) * (h / 4 + h) + 2 * h, lens = n * h, merge = 10 * n * h;
    const int64_t noise = 15 * (w + 2 * h) + h + w;
    const std::initializer_list<roadStep_t> before = {roadStep_t::lens, roadStep_t::alignment};
    const std::initializer_list<roadStep_t> merging = {roadStep_t::deghost, roadStep_t::merge,
                                                       roadStep_t::normalisation};
    struct unitCase {
        const char *name;
        std::function<void(roadSettings_t &)> choose;
        std::initializer_list<roadStep_t> steps;
        int64_t expected;
    };
    const unitCase cases[] = {
        {"nothing before the merge", [](roadSettings_t &s) { s.autoAlign = false; }, before, 0},
        {"alignment", [](roadSettings_t &s) { s.autoAlign = true; }, before, align},
        {"lens correction",
         [](roadSettings_t &s) {
             s.autoAlign = false;
             s.autoLensCorrection = true;
         },
         before, lens},
        {"both", [](roadSettings_t &s) { s.autoAlign = s.autoLensCorrection = true; }, before, align + lens},
        {"True HDR", [](roadSettings_t &s) { s.method = 0; }, merging, merge},
        {"Smart Merge", [](roadSettings_t &s) { s.method = 1; }, merging, merge + n * w},
        {"ghost removal",
         [](roadSettings_t &s) {
             s.method = 0;
             s.ghostRemoval = true;
         },
         merging, merge + 3 * n * h},
        // Smart Merge has no ghost maps to make: they count nothing.
        {"ghost removal asked of Smart Merge",
         [](roadSettings_t &s) {
             s.method = 1;
             s.ghostRemoval = true;
         },
         merging, merge + n * w},
        {"noise filter", [](roadSettings_t &s) { s.noiseFilter = true; }, merging, merge + noise},
        {"HDR file", [](roadSettings_t &s) { s.saveHdr = true; }, merging, merge + h},
    };
    for (const unitCase &c : cases) {
        SCOPED_TRACE(c.name);
        roadSettings_t s;
        c.choose(s);
        processingRoad road(bracketProject, s, &reporter, &cancel);
        EXPECT_EQ(road.progressUnitsOf(c.steps), c.expected);
    }

    // A single photo is enhanced: its noise filter's passes, or one pass over its rows.
    processingProject *single = makeProject();
    {
        processingRoad loader(single, pictureSettings(), &reporter, &cancel);
        ASSERT_TRUE(loader.load({bracketFiles().first()}));
    }
    const int64_t sw = single->width, sh = single->height;
    for (const bool filtered : {false, true}) {
        roadSettings_t s;
        s.ldrNoiseFilter = filtered;
        processingRoad road(single, s, &reporter, &cancel);
        EXPECT_EQ(road.progressUnitsOf({roadStep_t::merge}), filtered ? (sw + sh) + sh + 15 * (sw + 2 * sh) : sh);
    }
}

TEST_F(processingRoadTest, aSinglePhotoIsFilteredByItsOwnNoiseChoicesNotTheMerges)
{
    REQUIRE_BRACKET();
    // The merged image of one photo, run up to normalisation with the two noise groups as given.
    const auto enhanced = [this](bool singleFilter, bool mergeFilter) {
        roadSettings_t s;
        s.autoAlign = false;
        s.ldrNoiseFilter = singleFilter;
        s.ldrNoiseFilterStrength = 8;
        s.noiseFilter = mergeFilter;
        s.noiseFilterStrength = 8;
        processingProject *p = makeProject();
        processingRoad road(p, s, &reporter, &cancel);
        EXPECT_TRUE(road.load({bracketFiles()[1]}));
        EXPECT_TRUE(road.runUntil(roadState_t::hdrNormalised));
        const pyramidLevel_t &level = p->hdr.hdrImage.levels[0];
        EXPECT_TRUE(level.fData);
        const size_t floats =
            level.fData ? size_t(level.width) * size_t(level.height) * size_t(p->hdr.hdrImage.channels) : 0;
        return std::vector<float>(level.fData, level.fData + floats);
    };
    const std::vector<float> plain = enhanced(false, false);
    ASSERT_FALSE(plain.empty());
    // The merge's group has no say over one photo; its own group filters it.
    EXPECT_EQ(enhanced(false, true), plain);
    const std::vector<float> filtered = enhanced(true, false);
    ASSERT_EQ(filtered.size(), plain.size());
    EXPECT_NE(filtered, plain);
    EXPECT_EQ(enhanced(true, true), filtered);
}

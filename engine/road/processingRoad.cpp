#include "engine/road/processingRoad.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/hdr/deghostHistograms.h"
#include "engine/hdr/exposureValues.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/ghostDetection.h"
#include "engine/image/colorManagement.h"
#include "engine/image/imageInfo.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/photoLoading.h"
#include "engine/image/processingProject.h"
#include "engine/image/rawPhotoLoad.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/input/fitsLoadChoices.h"
#include "engine/input/rawLoadChoices.h"
#include "engine/lens/lensDetection.h"
#include "engine/output/externalEditorLaunch.h"
#include "engine/output/hdrImageFile.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/resultResize.h"
#include "engine/output/saveResultWorker.h"
#include "engine/tonemap/localContrast.h"
#include "engine/tonemap/lutLibrary.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "engine/tonemap/toneMappingRender.h"
#include "engine/tonemap/toneMappingTables.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("processingRoad", text);
}

/// The photos the merge takes: a window's user may leave some out.
int usedPhotoCount(const processingProject &project)
{
    return int(std::count_if(project.photos.begin(), project.photos.end(),
                             [](const imageInfo_t *photo) { return photo->used; }));
}
} // namespace

const char *const alignDoubtfulId = "{E2EA816F-7897-410A-A003-E380BA67F107}";

processingRoad::processingRoad(processingProject *project, const roadSettings_t &settings, roadReporter *reporter,
                               roadCancelToken *cancel)
    : project(project), wanted(settings), reporter(reporter), cancel(cancel)
{
    // Called on the thread of whichever loop reached a new percentage, in order.
    runProgress.listen(
        [this](double fraction) { this->reporter->progress(roadStep_t(progressStep.load()), fraction); });
}

void processingRoad::spanProgress(int64_t units)
{
    callerSpans = true;
    runProgress.start(units);
}

int64_t processingRoad::stepProgressUnits(roadStep_t step) const
{
    // The units the loops of each step count, each advancing by its rows or columns.
    const int64_t n = project->photos.size(), w = std::max(0, project->width), h = std::max(0, project->height);
    const bool noise = wanted.noiseFilter;
    switch (step) {
    case roadStep_t::load: {
        // Each photo to decode: its rows as the decoder reads them, then its preview and temporary
        // file; an HDR image's noise filter after that.
        const int64_t photos = pendingPhotos.size();
        const int64_t pw = std::max(0, project->probedWidth), ph = std::max(0, project->probedHeight);
        const bool hdrNoise = photos > 0 && pendingPhotos.first()->isHdr && project->hdrLoad.noiseFilter;
        return photos * (ph + 4 * (pw + ph)) + (hdrNoise ? 15 * (pw + 2 * ph) : 0);
    }
    case roadStep_t::lens:
        return n * h;
    case roadStep_t::alignment:
        return n > 0 ? (n - 1) * (h / 4 + h) + 2 * h : 0;
    case roadStep_t::deghost:
        return 3 * n * h;
    case roadStep_t::merge:
        if (n == 1)
            return wanted.ldrNoiseFilter ? (w + h) + h + 15 * (w + 2 * h) : h;
        return 10 * n * h + (wanted.method == 1 ? n * w : 0) + (wanted.saveHdr ? h : 0);
    case roadStep_t::normalisation:
        return noise ? 15 * (w + 2 * h) + h + w : 0;
    case roadStep_t::toneMappingPreparation:
        // The mask's rows and columns, then the three local-contrast planes' columns, as the
        // window counts them.
        return (w + h) + 3 * w;
    case roadStep_t::render:
        return w * h;
    case roadStep_t::save: {
        // The full render of the base and each enabled layer when the render step did not make it,
        // then the conversion and encoding of the picture.
        int64_t passes = 1;
        if (state() < roadState_t::rendered) {
            passes += 1;
            if (project->tm.layersEnabled)
                for (int i = 1; i < 10; ++i)
                    passes += project->tm.layerEnabled[i] ? 1 : 0;
        }
        return passes * w * h;
    }
    default:
        return 0;
    }
}

int64_t processingRoad::progressUnitsOf(std::initializer_list<roadStep_t> steps) const
{
    int64_t units = 0;
    for (const roadStep_t step : steps)
        if (stepRuns(step))
            units += stepProgressUnits(step);
    return units;
}

processingRoad::~processingRoad()
{
    if (project && loadPrepared)
        dropPreparedLoad();
}

bool processingRoad::hdrInput() const
{
    return !project->photos.isEmpty() && project->photos.first()->isHdr;
}

bool processingRoad::cancelled() const
{
    return cancel && cancel->cancelled();
}

roadState_t processingRoad::state() const
{
    return project ? project->standing.roadState() : roadState_t::empty;
}

void processingRoad::cameTo(roadState_t reached)
{
    if (project)
        project->standing.roadCameTo(reached);
}

bool processingRoad::begin(roadStep_t step, roadState_t needed)
{
    if (!project || state() < needed) {
        reporter->logLine(QStringLiteral("%1: the road has not come this far").arg(roadStepName(step)));
        return false;
    }
    if (cancelled())
        return false;
    progressStep = int(step);
    if (!callerSpans)
        runProgress.start(stepProgressUnits(step));
    reporter->stepStarted(step);
    return true;
}

bool processingRoad::end(roadStep_t step, bool ok, roadState_t reached, bool skipped)
{
    // A step done again invalidates whatever was made after it; one that failed leaves the road
    // where the step needed it to be.
    if (ok)
        cameTo(reached);
    else
        cameTo(std::min(state(), roadState_t(int(reached) - 1)));
    if (ok && cancelled())
        ok = false;
    if (ok && !callerSpans)
        runProgress.finish();
    reporter->stepFinished(step, ok, skipped);
    return ok;
}

bool processingRoad::skip(roadStep_t step, roadState_t reached)
{
    return end(step, true, reached, true);
}

generateHDRworker &processingRoad::worker()
{
    if (!mergeWorker)
        mergeWorker = std::make_unique<generateHDRworker>(nullptr, project);
    mergeWorker->settings = hdrMergeSettingsOf(wanted, cameraAndLens);
    mergeWorker->run = context();
    return *mergeWorker;
}

bool processingRoad::runWorkerStep(generateHDRworker &w, void (generateHDRworker::*slot)())
{
    bool status = false;
    const QMetaObject::Connection heard =
        QObject::connect(&w, &generateHDRworker::finished, [&status](bool ok) { status = ok; });
    (w.*slot)();
    QObject::disconnect(heard);
    return status;
}

void processingRoad::mergeFailed(const QString &message, bool scratch)
{
    if (reporter->notice(roadStep_t::merge, {roadNoticeKind_t::mergeFailed, message, {}, {}, {}, scratch}) !=
        roadNoticeUnanswered)
        return;
    // A merge that ran out of memory or could not map its files says nothing itself.
    QString text = message.isEmpty() ? tr("HDR generation failed") : message;
    reporter->failure(scratch ? exitSaveFailed : exitNothingToMerge, QString(),
                      tr("HDR generation") + ": " + text.replace("<br>", " "));
}

bool processingRoad::prepareMerge()
{
    generateHDRworker &w = worker();
    if (runWorkerStep(w, &generateHDRworker::generateHDR_prepare))
        return true;
    if (cancelled())
        return false;
    const int answer = reporter->notice(roadStep_t::merge, {roadNoticeKind_t::prepareFailed, w.message, {}, {}, {}});
    if (answer == roadNoticeUnanswered)
        mergeFailed(w.message);
    return answer == mbOk;
}

roadStep_t processingRoad::nextStep() const
{
    switch (state()) {
    case roadState_t::empty:
        return roadStep_t::load;
    case roadState_t::photosLoaded:
        return roadStep_t::calibration;
    case roadState_t::photosCalibrated:
        return roadStep_t::lens;
    case roadState_t::lensCorrected:
        return roadStep_t::alignment;
    case roadState_t::photosAligned:
        return roadStep_t::deghost;
    case roadState_t::ghostMapsMade:
        return roadStep_t::merge;
    case roadState_t::hdrMerged:
        return roadStep_t::normalisation;
    case roadState_t::hdrNormalised:
        return roadStep_t::toneMappingPreparation;
    case roadState_t::toneMappingPrepared:
        return roadStep_t::render;
    case roadState_t::rendered:
    case roadState_t::saved:
        return roadStep_t::save;
    }
    return roadStep_t::save;
}

bool processingRoad::runStep(roadStep_t step)
{
    switch (step) {
    case roadStep_t::load:
        return loadPrepared ? decodePhotos() : load(QStringList());
    case roadStep_t::calibration:
        return calibrate();
    case roadStep_t::lens:
        return correctLens();
    case roadStep_t::alignment:
        return align();
    case roadStep_t::deghost:
        return removeGhosts();
    case roadStep_t::merge:
        return merge();
    case roadStep_t::normalisation:
        return normalise();
    case roadStep_t::toneMappingPreparation:
        return prepareToneMapping();
    case roadStep_t::render:
        return render();
    case roadStep_t::save:
        return save();
    }
    return false;
}

bool processingRoad::stepRuns(roadStep_t step) const
{
    if (!project)
        return false;
    switch (step) {
    case roadStep_t::calibration:
        return false;
    case roadStep_t::lens:
        // A finished HDR image has no lens left to correct.
        return (wanted.autoLensCorrection || wanted.defringe) && project->lensCorrectionMode == 0 &&
               !project->standing.photosAligned() && !project->defringed && !hdrInput();
    case roadStep_t::alignment:
        return wanted.autoAlign && !project->standing.photosAligned() && usedPhotoCount(*project) >= 2;
    case roadStep_t::deghost:
        return wanted.ghostRemoval && wanted.method == 0 && usedPhotoCount(*project) >= 2;
    case roadStep_t::merge:
        return !hdrInput();
    case roadStep_t::normalisation:
        return !project->standing.ldrEnhanced() && !hdrInput();
    default:
        return true;
    }
}

bool processingRoad::takeLoadedPhotos()
{
    if (!project || project->photos.isEmpty())
        return false;
    cameTo(roadState_t::photosCalibrated);
    mergeWorker.reset();
    return true;
}

bool processingRoad::takeLoadedState(roadState_t stage)
{
    if (!project || project->photos.isEmpty())
        return false;
    cameTo(std::clamp(stage, roadState_t::hdrNormalised, roadState_t::toneMappingPrepared));
    mergeWorker.reset();
    mergePrepared = false;
    return true;
}

void processingRoad::redoFrom(roadStep_t step)
{
    // The state before a step is the one whose next step it is.
    cameTo(std::min(state(), roadState_t(int(step))));
}

void processingRoad::handTo(roadReporter *newReporter, roadCancelToken *newCancel)
{
    reporter = newReporter;
    cancel = newCancel;
    // The new owner hears each step's progress on its own; the spans were the last owner's.
    callerSpans = false;
}

void processingRoad::useCameraAndLens(const cameraAndLensInfo_t &info)
{
    cameraAndLens = info;
    cameraAndLensGiven = true;
}

double processingRoad::noiseStrengthApplied() const
{
    return mergeWorker ? mergeWorker->noiseStrengthApplied : 0.0;
}

double processingRoad::noiseSoftnessApplied() const
{
    return mergeWorker ? mergeWorker->noiseSoftnessApplied : 0.0;
}

bool processingRoad::load(const QStringList &files)
{
    photoLoadRequest_t request;
    request.files = files;
    return load(request);
}

bool processingRoad::load(const photoLoadRequest_t &request)
{
    return prepareLoad(request) && decodePhotos();
}

void processingRoad::dropPreparedLoad()
{
    for (imageInfo_t *photo : pendingPhotos)
        discardProbedPhoto(*project, photo);
    pendingPhotos.clear();
    loadPrepared = false;
}

bool processingRoad::prepareLoad(const photoLoadRequest_t &request)
{
    if (project && loadPrepared)
        dropPreparedLoad();
    if (!begin(roadStep_t::load, roadState_t::empty))
        return false;
    if (request.files.isEmpty()) {
        reporter->logLine(QStringLiteral("load: the road loads a non-empty list"));
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    }
    // Photos added to those the project holds make whatever came of them invalid.
    cameTo(roadState_t::empty);
    mergeWorker.reset();
    // The probe names an HDR image's input profile after these, its loader filters it with them.
    project->hdrLoad = wanted.hdrLoad;

    // The probe: every file is accepted, or the load ends with the first refusal.
    photoProbe_t probe =
        probePhotos(*project, request.files, request.embedded, std::max(1, request.divisor), request.autoRotate);
    rawSubImages = request.rawSubImagesHeld || probe.rawSubImages;
    if (!reporter->probed(probe)) {
        if (probe.refusal != 0)
            reporter->failure(probe.status, probe.file, probe.cause);
        else
            for (const auto &remark : probe.remarks)
                reporter->logLine(remark.first + ": " + remark.second);
    }
    if (probe.refusal != 0 || probe.accepted.isEmpty())
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    pendingPhotos = probe.accepted;

    QList<imageInfo_t *> rawPhotos, fitsPhotos;
    for (imageInfo_t *photo : pendingPhotos) {
        if (photo->isRaw)
            rawPhotos.append(photo);
        else if (photo->isFits)
            fitsPhotos.append(photo);
    }
    const roadLoadOptions_t options = rawPhotos.isEmpty() && fitsPhotos.isEmpty()
                                          ? roadLoadOptions_t::ready
                                          : reporter->loadOptions(rawPhotos, fitsPhotos);
    if (options == roadLoadOptions_t::refused) {
        dropPreparedLoad();
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    }
    if (options == roadLoadOptions_t::unanswered) {
        // RAW photos decode as the run's choices develop them, readied as the window readies them
        // once its "Load RAW image" dialog was accepted or passed over.
        if (!readyRawPhotos(project, rawPhotos, wanted.raw, int(project->photos.size()))) {
            reporter->failure(rawPhotos.size() < 2 ? exitInputUnreadable : exitNothingToMerge, QString(),
                              project->lastMessage.isEmpty() ? tr("refused") : plainCause(project->lastMessage));
            dropPreparedLoad();
            return end(roadStep_t::load, false, roadState_t::photosLoaded);
        }
        // FITS photos decode with the run's FITS choices; the window reads their camera values for
        // its "Load FITS image" dialog, and so does the road.
        for (imageInfo_t *photo : fitsPhotos)
            readLoadOptionsMetadata(project->exiftool, photo);
    }
    loadPrepared = true;
    return true;
}

bool processingRoad::decodePhotos()
{
    if (!project || !loadPrepared) {
        reporter->logLine(QStringLiteral("load: no load was prepared"));
        return false;
    }
    loadPrepared = false;
    loadedHdrFile = hdrFileOutcome_t();
    // The loaders count into the run's progress: the decoders by rows, the rest by photo.
    if (!callerSpans)
        runProgress.start(stepProgressUnits(roadStep_t::load));
    QList<imageInfo_t *> pending;
    pending.swap(pendingPhotos);
    if (cancelled()) {
        for (imageInfo_t *photo : pending)
            discardProbedPhoto(*project, photo);
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    }

    // The decode, in waves of loader threads with the buffers the project lends (the result
    // image, the HDR image's memory, then fresh ones).
    const int threads = workerThreadCount();
    const int w = project->probedWidth, h = project->probedHeight;
    bool ok = true;
    int taken = 0;
    // What the load tells once its photos are in.
    photoLoadSummary_t summary;
    while (!pending.isEmpty() && ok && !cancelled()) {
        const int n = loaderWaveSize(pending.size(), threads, w, h);
        logMessage("Starting image load threads (n=%d)\n", n);
        std::vector<std::unique_ptr<loadPhotoWorker>> workers;
        std::vector<pyramid> buffers(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i) {
            pyramid &buffer = buffers[size_t(i)];
            const bool allowed = i < 2 || loaderBufferLimit < 0 || i < loaderBufferLimit;
            if (!allowed || !lendLoaderBuffer(project, i, w, h, buffer)) {
                // Two loaders always find their buffers: the rest wait for the next wave.
                if (i < 2) {
                    reporter->failure(exitInputUnreadable, pending.first()->path, tr("Not enough memory!"));
                    ok = false;
                } else {
                    logMessage("Couldn't allocate buffer for image loading in more than 2 threads. Load just 2 "
                               "now and postpone the rest.\n");
                }
                buffer.init();
                break;
            }
            auto worker = std::make_unique<loadPhotoWorker>();
            setUpLoader(*worker, *project, pending.takeFirst(), i, buffer);
            readyHdrInputPreparation(*worker);
            if (worker->photo->isHdr && wanted.saveHdr && wanted.saveHdrOfAnyInput)
                worker->writeHdrFile = [this](double minValue, double maxValue) {
                    writeLoadedHdrFile(minValue, maxValue);
                };
            worker->run = context();
            worker->autoTune = wanted.autoTune;
            bool rawCalibration = false;
            if (reporter->decodeOptions(*worker->photo, &worker->decodeOptions, &rawCalibration))
                worker->rawCalibration = rawCalibration;
            else if (worker->photo->isRaw)
                takeRawDecodeChoices(wanted.raw, worker->decodeOptions);
            else if (worker->photo->isFits)
                takeFitsDecodeChoices(wanted.fits, worker->decodeOptions);
            workers.push_back(std::move(worker));
        }
        const int started = int(workers.size());
        const int each = loaderThreadsEach(threads, std::max(started, 1));
        std::vector<int> status(size_t(started), -1);
        std::vector<QString> messages(static_cast<size_t>(started));
        std::vector<std::thread> running;
        for (int i = 0; i < started; ++i) {
            workers[size_t(i)]->rawThreads = each;
            // The loader's finished signal carries its status and the decoder's word.
            QObject::connect(
                workers[size_t(i)].get(), &loadPhotoWorker::finished, workers[size_t(i)].get(),
                [&messages, &status, i](int heard, const QString &message, int) {
                    status[size_t(i)] = heard;
                    messages[size_t(i)] = message;
                },
                Qt::DirectConnection);
            running.emplace_back([&, i] {
                const int returned = workers[size_t(i)]->loadPhoto();
                if (status[size_t(i)] < 0)
                    status[size_t(i)] = returned;
            });
        }
        for (std::thread &t : running)
            t.join();
        for (int i = 0; i < started; ++i) {
            loadPhotoWorker &worker = *workers[size_t(i)];
            imageInfo_t *photo = worker.photo;
            const loadedPhoto_t loaded = takeLoadedPhoto(*project, worker, status[size_t(i)], messages[size_t(i)]);
            worker.photo = nullptr;
            // A photo whose decode the run's stop broke off failed at no fault of its own: it goes
            // untold.
            if (!loaded.taken && cancelled()) {
                discardProbedPhoto(*project, photo);
                continue;
            }
            summary.take(photo->path, loaded);
            if (!loaded.taken) {
                // A run that merges all of its photos or none ends with the first that did not load.
                if (!reporter->photoFailed(photo, loaded))
                    ok = false;
                discardProbedPhoto(*project, photo);
                continue;
            }
            ++taken;
            // A loaded HDR image went through its own noise filter: the local-contrast mask is
            // filtered to match, as after a merge.
            if (photo->isHdr)
                takeMergeNoiseIntoMask(project->run, worker.hdrResult[0], worker.hdrResult[1]);
            reporter->photoLoaded(photo, loaded);
            if (loaded.damaged)
                reporter->warning(splitSubImagePath(photo->path), damagedPhotoWarning());
        }
        for (int i = 2; i < started; ++i)
            buffers[size_t(i)].release();
    }
    for (imageInfo_t *photo : pending)
        discardProbedPhoto(*project, photo);
    const bool told = reporter->photosLoaded(summary);
    if (!told) {
        if (!summary.firstError.isEmpty())
            reporter->ask(mbError, summary.firstError, QString(), mbOk);
        if (!summary.firstWarning.isEmpty())
            reporter->ask(mbWarning, summary.namedWarning(), loadWarningId, mbOk);
        if (!summary.failedNames.isEmpty())
            reporter->failure(summary.firstFailure.status, summary.firstFailure.file, summary.firstFailure.cause);
    }
    // Whatever the photos made counts for nothing once the list changed, or was to change.
    forgetWhatThePhotosMade(*project);
    if (!ok || cancelled())
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    if (!told) {
        if (summary.alreadyApplied)
            reporter->ask(mbWarning, alreadyAppliedNotice(), alreadyAppliedNoticeId, mbOk);
        if (settingsStore && settingsStore->colorManagement.enabled && settingsStore->colorManagement.inputProfile != 0)
            reporter->ask(mbWarning, forcedInputProfileWarning(), forcedInputProfileId, mbOk);
    }
    // A load of which nothing came leaves the photos held and their EVs as they were.
    if (taken == 0)
        return end(roadStep_t::load, false, roadState_t::photosLoaded);

    // The exposure values from the best source; the photos then stand in EV order, as the photo
    // list shows them, which the merge and its reference photo follow. An HDR image is merged with
    // nothing and keeps the value it was probed with.
    evs = assignLoadedExposureValues(*project, rawSubImages);
    evOutcome = evOutcome_t();
    evOutcome.found = evs;
    evSource_t source = evs.source;
    double manualStep = 0.0;
    // A bracket's EVs from the run's own choice, where it names one and the photos have it.
    const evChoice_t &chosen = wanted.evChoice;
    if (chosen.given && project->photos.size() > 1 && !hdrInput()) {
        evOutcome.chosen = true;
        evOutcome.choice = batchEvChoice(chosen.manualIndex, chosen.aeb, chosen.automatic, evs);
        if (evOutcome.choice.switchSource) {
            source = evOutcome.choice.source;
            manualStep = source == evSource_t::manual ? manualEvStep(chosen.manualIndex) : 0.0;
        }
    }
    setExposureValues(*project, source, manualStep);
    // EVs from EXIF that the bracket offsets contradict were written wrong by the camera: they are
    // estimated by comparing the photos instead, unless the reporter mends them later itself.
    if (exifEvsContradicted(project->photos.list(), project->photos.midId, source, evs.exifAebAvailable) &&
        reporter->notice(roadStep_t::load, {roadNoticeKind_t::evsContradicted, {}, {}, {}, {}}) ==
            roadNoticeUnanswered) {
        source = evSource_t::automatic;
        setExposureValues(*project, source, 0.0);
        evOutcome.contradicted = true;
    }
    evOutcome.taken = source;
    QString line = QStringLiteral("%1 photos %2 x %3, EVs from source %4:")
                       .arg(project->photos.size())
                       .arg(project->width)
                       .arg(project->height)
                       .arg(int(source));
    for (const imageInfo_t *photo : project->photos)
        line += QStringLiteral(" %1").arg(photo->ev, 0, 'f', 2);
    reporter->logLine(line);
    // The HDR file of an HDR image taken in, written by its loader.
    if (hdrInput() && wanted.saveHdr && wanted.saveHdrOfAnyInput &&
        !hdrFileTold(roadStep_t::load, loadedHdrFile.written, loadedHdrFile.path,
                     loadedHdrFile.cause.isEmpty() ? QStringLiteral("the HDR image could not be saved")
                                                   : loadedHdrFile.cause,
                     loadedHdrFile.cause))
        return end(roadStep_t::load, false, roadState_t::photosLoaded);
    return end(roadStep_t::load, true, roadState_t::photosLoaded);
}

bool processingRoad::calibrate()
{
    if (!begin(roadStep_t::calibration, roadState_t::photosLoaded))
        return false;
    // Dark and flat frames are applied by the RAW and FITS decoders while the photos load. The
    // road's runs name none (the command line has no frames; a batch task's go through the load
    // dialogs of the window), so nothing is left to do here once the photos are in.
    return skip(roadStep_t::calibration, roadState_t::photosCalibrated);
}

bool processingRoad::correctLens()
{
    if (!begin(roadStep_t::lens, roadState_t::photosCalibrated))
        return false;
    if (!stepRuns(roadStep_t::lens))
        return skip(roadStep_t::lens, roadState_t::lensCorrected);
    // Without the caller's, the camera and lens are looked up afresh in the photos as they are now.
    if (!cameraAndLensGiven) {
        cameraAndLens = cameraAndLensInfo_t();
        queryCameraAndLens(project, cameraAndLens);
    }
    generateHDRworker &w = worker();
    const bool ok = runWorkerStep(w, &generateHDRworker::generateHDR_preLensCorrection);
    // A failed correction leaves the photos as they were: the run goes on without it, as the user
    // is asked to allow.
    const QString boxText = "<html>" + tr("Lens correction") + ":<br><br>" + w.message + "</html>";
    if (!ok && cancelled())
        return end(roadStep_t::lens, false, roadState_t::lensCorrected);
    if (!ok) {
        const int answer = reporter->notice(roadStep_t::lens, {roadNoticeKind_t::lensFailed, w.message, {}, {}, {}});
        if (answer == roadNoticeUnanswered) {
            reporter->logLine(QStringLiteral("Lens correction failed"));
            // No one is asked whether to go on without it, but whoever started the run must learn
            // that the photos were merged uncorrected.
            reporter->ask(mbWarning, boxText, QString(), mbOk);
        } else if (answer == mbCancel) {
            return end(roadStep_t::lens, false, roadState_t::lensCorrected);
        }
    } else if (!w.message.isEmpty()) {
        const roadNoticeKind_t kind = w.messageIsWarning ? roadNoticeKind_t::lensWarning : roadNoticeKind_t::lensRemark;
        if (reporter->notice(roadStep_t::lens, {kind, w.message, {}, {}, {}}) == roadNoticeUnanswered &&
            w.messageIsWarning)
            reporter->ask(mbWarning, boxText, QString(), mbOk);
    }
    project->removeLayerUndoFiles();
    return end(roadStep_t::lens, true, roadState_t::lensCorrected);
}

bool processingRoad::align()
{
    if (!begin(roadStep_t::alignment, roadState_t::lensCorrected))
        return false;
    if (!stepRuns(roadStep_t::alignment))
        return skip(roadStep_t::alignment, roadState_t::photosAligned);
    generateHDRworker &w = worker();
    const bool ok = runWorkerStep(w, &generateHDRworker::generateHDR_preAutoAlign);
    // A broken alignment says nothing of its own: the run just stops.
    if (!ok && cancelled())
        return end(roadStep_t::alignment, false, roadState_t::photosAligned);
    const QString line = QString(w.message).replace("<br>", " ");
    if (!ok && !w.message.isEmpty()) {
        if (reporter->notice(roadStep_t::alignment,
                             {roadNoticeKind_t::alignFailed, w.message, {}, {}, {}, w.scratchFailed}) ==
            roadNoticeUnanswered)
            reporter->failure(w.scratchFailed ? exitSaveFailed : exitNothingToMerge, QString(),
                              tr("alignment") + ": " + line);
        return end(roadStep_t::alignment, false, roadState_t::photosAligned);
    }
    if (!ok || w.messageIsWarning) {
        const QString doubt = w.message.isEmpty()
                                  ? tr("The alignment might have failed because too few matching features were "
                                       "found. Please check the result or use the manual alignment tool.")
                                  : w.message;
        if (reporter->notice(roadStep_t::alignment, {roadNoticeKind_t::alignDoubtful, doubt, {}, {}, {}}) ==
            roadNoticeUnanswered)
            reporter->ask(mbWarning, doubt, alignDoubtfulId, mbOk);
    }
    project->removeLayerUndoFiles();
    return end(roadStep_t::alignment, true, roadState_t::photosAligned);
}

bool processingRoad::removeGhosts()
{
    if (!begin(roadStep_t::deghost, roadState_t::photosAligned))
        return false;
    if (!stepRuns(roadStep_t::deghost))
        return skip(roadStep_t::deghost, roadState_t::ghostMapsMade);
    // The maps are made from the merge's weights and response curve: the preparation comes first.
    // The mask is the reporter's to make (a window may let the user draw it); with no one to draw
    // it, it is found automatically where it is empty, as the Generate HDR dialog does for a run
    // that does not stop for the ghost removal dialog.
    if (!prepareMerge() || cancelled())
        return end(roadStep_t::deghost, false, roadState_t::ghostMapsMade);
    const roadGhostMask_t mask = reporter->ghostMask(&wanted);
    if (mask == roadGhostMask_t::refused || cancelled())
        return end(roadStep_t::deghost, false, roadState_t::ghostMapsMade);
    if (mask == roadGhostMask_t::automatic) {
        makeGhostHistogramMatch(project, wanted.selectivity);
        if (!ghostMaskHasContent(project))
            makeAutomaticGhostMask(
                project, wanted.ghostRemovalStrength, wanted.ghostRemovalSmoothness,
                batchGhostBase(project->photos.list(), project->photos.midId, wanted.ghostRemovalBase),
                std::min(workerThreadCount(project->run.threads), 64));
    }
    // The maps follow the smoothness the mask's maker may have changed.
    generateHDRworker &w = worker();
    if (cancelled() || !w.makeGhostMaps()) {
        if (!cancelled())
            mergeFailed(w.message, w.scratchFailed);
        return end(roadStep_t::deghost, false, roadState_t::ghostMapsMade);
    }
    mergePrepared = true;
    return end(roadStep_t::deghost, true, roadState_t::ghostMapsMade);
}

bool processingRoad::merge()
{
    if (!begin(roadStep_t::merge, roadState_t::ghostMapsMade))
        return false;
    // A finished HDR image is the merge's result already, as its loader left it.
    if (hdrInput())
        return skip(roadStep_t::merge, roadState_t::hdrMerged);
    // What was made from an earlier merge (its image, a tone mapping of it) no longer holds.
    project->standing.hdrImageDropped();
    generateHDRworker &w = worker();
    project->panoramaMode = wanted.panoramaMode;
    // One photo taken: it is enhanced rather than merged.
    if (usedPhotoCount(*project) == 1)
        return enhanceSinglePhoto();
    bool ok = mergePrepared || prepareMerge();
    const bool reported = !ok; // the preparation's failure was told already
    mergePrepared = false;
    if (ok && w.settings.saveHDR) {
        hdrColour.make(project, w.settings.saveHDRpath, wanted.hdrColorSpace);
        hdrColour.giveTo(w.settings);
    }
    if (ok && !cancelled())
        ok = w.mergeAndWriteHdr();
    if (!ok && !cancelled() && !reported)
        mergeFailed(w.message);
    if (ok && w.settings.saveHDR)
        ok = hdrFileTold(w);
    return end(roadStep_t::merge, ok, roadState_t::hdrMerged);
}

bool processingRoad::hdrFileTold(const generateHDRworker &w)
{
    const QString path = w.hdrSaved && !w.hdrSavedPath.isEmpty() ? w.hdrSavedPath : w.settings.saveHDRpath;
    return hdrFileTold(roadStep_t::merge, w.hdrSaved, path, hdrFileFailureCause(w), w.hdrSaveCause);
}

bool processingRoad::hdrFileTold(roadStep_t step, bool written, const QString &path, const QString &cause,
                                 const QString &systemCause)
{
    // The HDR file asked for is part of the run: without it the run ends there, as the window's does
    // when no one is there to be told.
    if (written) {
        reporter->notice(step, {roadNoticeKind_t::hdrFileWritten, QString(), path, {}, {}});
        return true;
    }
    const int answer = reporter->notice(step, {roadNoticeKind_t::hdrFileFailed, QString(), path, cause, systemCause});
    if (answer == roadNoticeUnanswered)
        reporter->failure(exitSaveFailed, path, cause);
    return answer == mbOk;
}

void processingRoad::writeLoadedHdrFile(double minValue, double maxValue)
{
    // Made as the merge's file is: the colours of the run's choice, the same writer.
    hdrFileColour colour;
    colour.make(project, wanted.saveHdrPath, wanted.hdrColorSpace);
    const freshNames_t &names = wanted.saveHdrFreeNames;
    QString written;
    loadedHdrFile = hdrFileOutcome_t();
    loadedHdrFile.written =
        saveHdrImageFile(project, wanted.saveHdrPath, colour.conversion(), colour.filePrimaries(), minValue, maxValue,
                         nullptr, &loadedHdrFile.cause, names.isSet() ? &names : nullptr, &written);
    loadedHdrFile.path = loadedHdrFile.written ? written : wanted.saveHdrPath;
}

hdrMergeSettings_t hdrMergeSettingsOf(const roadSettings_t &s, const cameraAndLensInfo_t &cameraAndLens)
{
    hdrMergeSettings_t m;
    m.defringe = s.defringe;
    m.defringeStrongerOnBorders = s.defringeStrongerOnBorders;
    m.autoLensCorrectionMode = s.autoLensCorrection ? s.lensMode : 0;
    m.autoCropAfterLensCorrection = s.autoLensCrop;
    m.autoCropAfterAlignment = s.autoAlignCrop;
    m.noiseFilter = s.noiseFilter;
    m.noiseFilterStrength = s.noiseFilterStrength;
    m.noiseFilterSoftness = s.noiseFilterSoftness;
    m.noiseFilterColors = s.noiseFilterColors;
    m.method = s.method;
    m.selectivity = s.selectivity;
    m.smartMergeStrength = s.smartMergeStrength;
    m.responseCurveRecovery = m.histogramEvaluation = s.autoTune;
    m.rejectBrightest = s.rejectBrightest;
    m.rejectDarkest = s.rejectDarkest;
    m.ghostRemoval = s.ghostRemoval;
    m.ghostRemovalRepair = s.ghostRemovalRepair;
    m.ghostRemovalSmoothness = s.ghostRemovalSmoothness;
    // Smart Merge and Stack results are written to a file only as a run's own output.
    m.saveHDR = s.saveHdr && (s.method == 0 || s.saveHdrOfAnyInput);
    m.saveHDRpath = s.saveHdr ? s.saveHdrPath : QString();
    m.saveHDRfreeNames = s.saveHdrFreeNames;
    m.cameraAndLens = cameraAndLens;
    return m;
}

int loadFirstLayerSettings(processingProject *p, const QString &path, QString *error)
{
    // Layer 0 takes the settings file before the preparation, as the panels hand it on.
    p->tm.currentLayer = 0;
    p->tm.layerEnabled[0] = p->tm.layerVisible[0] = true;
    return loadToneMappingSettings(
        path, p->sessionPath, false, &p->tm.layerSettings[0],
        [p](tmSettings_t *target, bool) { readyLayerTables(p, target); }, error);
}

QString unreadableSettingsCause(const QString &error)
{
    return tr("the tone mapping settings could not be read (%1)").arg(error);
}

void readyLayerTables(processingProject *p, tmSettings_t *layer)
{
    prepareToneMappingTables(p, layer);
    makeVignetteTable(layer, p->width, p->height, layer->vignetteTableSize);
    // A road without panels has every panel switched on, the LUT's too.
    readyLayerLut(layer, true);
}

hdrMergeSettings_t singlePhotoSettingsOf(const roadSettings_t &s)
{
    hdrMergeSettings_t m = hdrMergeSettingsOf(s, cameraAndLensInfo_t());
    m.noiseFilter = s.ldrNoiseFilter;
    m.noiseFilterStrength = s.ldrNoiseFilterStrength;
    m.noiseFilterSoftness = s.ldrNoiseFilterSoftness;
    m.noiseFilterColors = s.ldrNoiseFilterColors;
    m.method = 0;
    m.selectivity = 2;
    m.smartMergeStrength = 0;
    m.ghostRemoval = m.ghostRemovalRepair = false;
    m.antiGhostingMode = 0;
    m.ghostRemovalSmoothness = 4;
    // An enhanced photo is written to a file only as a run's own output.
    m.saveHDR = s.saveHdr && s.saveHdrOfAnyInput;
    if (!m.saveHDR)
        m.saveHDRpath.clear();
    m.rejectBrightest = m.rejectDarkest = 0;
    return m;
}

bool processingRoad::enhanceSinglePhoto()
{
    generateHDRworker &w = worker();
    w.settings = singlePhotoSettingsOf(wanted);
    if (w.settings.saveHDR) {
        hdrColour.make(project, w.settings.saveHDRpath, wanted.hdrColorSpace);
        hdrColour.giveTo(w.settings);
    }
    bool ok = runWorkerStep(w, &generateHDRworker::generateLDR_function);
    if (!ok && !cancelled())
        mergeFailed(w.message);
    if (ok && w.settings.saveHDR)
        ok = hdrFileTold(w);
    if (ok)
        takeMergeNoiseIntoMask(project->run, w.noiseStrengthApplied, w.noiseSoftnessApplied);
    return end(roadStep_t::merge, ok, roadState_t::hdrMerged);
}

bool processingRoad::normalise()
{
    if (!begin(roadStep_t::normalisation, roadState_t::hdrMerged))
        return false;
    // An enhanced single photo is already in the range the tone mapping takes; a loaded HDR image
    // was normalised and filtered by its loader.
    if (!stepRuns(roadStep_t::normalisation))
        return skip(roadStep_t::normalisation, roadState_t::hdrNormalised);
    generateHDRworker &w = worker();
    const bool ok = w.normaliseMerged();
    // The local-contrast mask is filtered as the merge was.
    if (ok)
        takeMergeNoiseIntoMask(project->run, w.noiseStrengthApplied, w.noiseSoftnessApplied);
    return end(roadStep_t::normalisation, ok, roadState_t::hdrNormalised);
}

bool processingRoad::prepareToneMapping()
{
    if (!begin(roadStep_t::toneMappingPreparation, roadState_t::hdrNormalised))
        return false;
    processingProject *p = project;
    if (!wanted.toneMappingSettingsPath.isEmpty()) {
        QString error;
        const int loaded = loadFirstLayerSettings(p, wanted.toneMappingSettingsPath, &error);
        if (loaded != settingsFileLoaded) {
            reporter->failure(exitInputUnreadable, wanted.toneMappingSettingsPath, unreadableSettingsCause(error));
            return end(roadStep_t::toneMappingPreparation, false, roadState_t::toneMappingPrepared);
        }
    }
    p->standing.planesDropped();
    toneMappingPreprocessWorker prepare(p);
    prepare.noToneMapping = wanted.noToneMapping;
    prepare.run = context();
    prepare.doIt();
    const bool ok = !cancelled();
    p->standing.toneMappingPrepared(ok);
    return end(roadStep_t::toneMappingPreparation, ok, roadState_t::toneMappingPrepared);
}

bool processingRoad::render()
{
    if (!begin(roadStep_t::render, roadState_t::toneMappingPrepared))
        return false;
    // The first preview's pass over the smallest level sets the automatic black and white points
    // that the full render then uses: each layer's, as the window's first preview of a project's
    // layers makes them.
    tmSettings_t *layer = &project->tm.layerSettings[std::clamp(int(project->tm.currentLayer), 0, 9)];
    const runContext_t loops = context();
    for (int k = 0; k < 10; ++k)
        if (project->tm.layerEnabled[k])
            doToneMapping(project, nullptr, nullptr, &project->tm.layerSettings[k], nullptr, false, false, &loops);
    const bool ok = layer->ready && toneMapAllLayers(project, &loops);
    return end(roadStep_t::render, ok, roadState_t::rendered);
}

resultSaveSettings_t resultSaveSettingsOf(const roadSettings_t &settings, int width, int height)
{
    resultSaveSettings_t result = settings.result;
    if (settings.resizeLongEdge > 0) {
        const QSize size = resizedResultSize(width, height, settings.resizeLongEdge);
        result.resize = !size.isEmpty();
        result.resizeWidth = size.width();
        result.resizeHeight = size.height();
    }
    return result;
}

bool processingRoad::save()
{
    // A result not rendered by the road's own step (the window's saves, whose user may have changed
    // the tone mapping since) is rendered at full size by the save itself.
    if (!begin(roadStep_t::save, roadState_t::toneMappingPrepared))
        return false;
    resultSaveSettings_t result = resultSaveSettingsOf(wanted, project->width, project->height);
    saveResultWorker saver(project, result);
    saver.run = context();
    saver.resultRendered = state() >= roadState_t::rendered;
    saver.doSaveResult();
    resultFinishOutcome_t outcome;
    if (saver.success)
        outcome = finishResultFile(project->exiftool, saver.finishRequest());
    if (!saver.success || !outcome.saved) {
        // The system's word first, then the encoder's, so a full disk reads as such.
        const QString system = saver.success ? outcome.cause : saver.failureCause;
        const QString cause = !system.isEmpty()            ? system
                              : !saver.errorText.isEmpty() ? saver.errorText
                                                           : tr("the result could not be saved");
        if (reporter->notice(roadStep_t::save, {roadNoticeKind_t::resultFailed, saver.errorText, result.fileName, cause,
                                                system}) == roadNoticeUnanswered)
            reporter->failure(exitSaveFailed, result.fileName, cause);
        return end(roadStep_t::save, false, roadState_t::saved);
    }
    // A name chosen as free may have been taken meanwhile: the file went under the next free one.
    result.fileName = outcome.fileName;
    wanted.result.fileName = outcome.fileName;
    reporter->notice(roadStep_t::save, {roadNoticeKind_t::resultWritten, QString(), result.fileName, {}, {}});
    if (!outcome.metadataOk) {
        // The tags are what "EXIF transfer failed" names; a profile alone that did not go in is
        // told as such.
        const QString cause =
            (outcome.tagsOk ? tr("the colour profile was not embedded") : tr("EXIF transfer failed")) + ": " +
            outcome.metadataCause;
        if (reporter->notice(
                roadStep_t::save,
                {roadNoticeKind_t::metadataFailed, tr("EXIF transfer failed."), result.fileName, cause, {}}) ==
            roadNoticeUnanswered)
            reporter->ask(mbWarning, tr("EXIF transfer failed."), QString(), mbOk);
    }
    if (result.toExternalEditor && result.externalEditor.enabled) {
        const externalEditor_t &editor = result.externalEditor;
        reporter->logLine(QStringLiteral("Export to external editor: '%1'").arg(editor.path));
        if (!startExternalEditor(editor.path, editor.args, result.fileName) &&
            reporter->notice(roadStep_t::save, {roadNoticeKind_t::editorFailed, QString(), result.fileName, {}, {}}) ==
                roadNoticeUnanswered)
            reporter->ask(mbError, tr("Failed to start the external editor"), QString(), mbOk);
    }
    return end(roadStep_t::save, true, roadState_t::saved);
}

bool processingRoad::runUntil(roadState_t target)
{
    if (state() == roadState_t::empty)
        return false;
    while (state() < target) {
        const roadState_t before = state();
        if (!runStep(nextStep()))
            return false;
        // Every step that succeeds moves the road on; this keeps a step that did not from
        // running for ever.
        if (state() <= before)
            return false;
    }
    return true;
}

bool processingRoad::run(const QStringList &files)
{
    if (!(load(files) && runUntil(roadState_t::hdrNormalised)))
        return false;
    return wanted.result.fileName.isEmpty() || runUntil(roadState_t::saved);
}

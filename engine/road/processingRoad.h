#pragma once

#include "engine/core/runContext.h"
#include "engine/hdr/exposureValues.h"
#include "engine/hdr/hdrFileColour.h"
#include "engine/hdr/hdrMergeSettings.h"
#include "engine/image/projectFileFormat.h"
#include "engine/image/projectStanding.h"
#include "engine/lens/lensDetection.h"
#include "engine/road/roadReporter.h"
#include "engine/road/roadSettings.h"

#include <QStringList>

#include <initializer_list>
#include <memory>

class generateHDRworker;
class processingProject;
class roadCancelToken;
struct imageInfo_t;
struct tmSettings_t;

/// The "Don't show again" key of the warning that an automatic alignment may have failed.
extern const char *const alignDoubtfulId;

/// What the merge worker does with a bracket, as the run's settings say: lens correction from the
/// camera and lens given, alignment, the merge, its noise filter, ghost removal and the HDR file.
/// The road starts every step of the worker so.
hdrMergeSettings_t hdrMergeSettingsOf(const roadSettings_t &settings, const cameraAndLensInfo_t &cameraAndLens);

/// What the merge worker does with a single photo: no merge, only its enhancement and the
/// single-photo noise filter; the lens and alignment choices stay the bracket's.
hdrMergeSettings_t singlePhotoSettingsOf(const roadSettings_t &settings);

/// The files a load adds to the project, with the import options they are probed with.
struct photoLoadRequest_t {
    QStringList files;
    QList<lmpx_imageData_t> embedded; ///< the photos of a project file, by file position; empty for files
    int divisor = 1;                  ///< the import size: 1 full size, 2 half ...
    bool autoRotate = true;
    bool rawSubImagesHeld = false; ///< the photos the project holds already are sub-images of one RAW file
};

/// Loads a settings file into layer 0 of the project, the one a run tone-maps with, and readies its
/// tables for the project's size; returns loadToneMappingSettings's result, error its words.
int loadFirstLayerSettings(processingProject *project, const QString &path, QString *error);

/// What a run says of a tone-mapping settings file it cannot read, with the reader's own words.
QString unreadableSettingsCause(const QString &error);

/// Makes the tables of a layer's settings again for the project's size, after they were changed,
/// and reads its LUT.
void readyLayerTables(processingProject *project, tmSettings_t *layer);

/// The result file a run's save writes: its settings' result, with a long edge named in pixels
/// brought to the picture's width x height.
resultSaveSettings_t resultSaveSettingsOf(const roadSettings_t &settings, int width, int height);

/// The road of one run from photos to a saved picture, without a window: each step is a member
/// function that can be called alone, in order (the window drives them one by one), and run() does
/// them all. What to do comes from the settings value alone; what happens goes to the reporter; the
/// caller's cancel token reaches every loop of the steps, which stop at their next band, line or
/// photo. The loops' progress reaches the reporter, each step's from 0 to 1 (or, once the caller
/// counts spans of its own, each span's). The project is the caller's.
class processingRoad
{
  public:
    processingRoad(processingProject *project, const roadSettings_t &settings, roadReporter *reporter,
                   roadCancelToken *cancel);
    ~processingRoad();
    processingRoad(const processingRoad &) = delete;
    processingRoad &operator=(const processingRoad &) = delete;

    /// Each step: true when done (or when there was nothing to do for this run), false when it
    /// failed, was cancelled or came before its time (the reporter heard why).
    bool load(const QStringList &files);
    bool load(const photoLoadRequest_t &request);
    /// The load in its two parts, for a caller that asks its questions on its own thread and
    /// decodes on another: the probe and the load options (the step begins; false when it ended
    /// there), then the decoding in loader waves, the metadata and the exposure values (the step
    /// ends). runStep(roadStep_t::load) decodes a prepared load.
    bool prepareLoad(const photoLoadRequest_t &request);
    bool decodePhotos();
    /// The photos the prepared load decodes, in their order.
    const QList<imageInfo_t *> &photosToDecode() const { return pendingPhotos; }
    /// Whether the project's photos are sub-images of one RAW file, as the last load found.
    bool rawSubImagesLoaded() const { return rawSubImages; }
    /// The exposure values' sources as the last load found them.
    const evAssignment_t &exposureValues() const { return evs; }
    /// What the last load made of the exposure values: the run's choice, the source taken, a
    /// contradiction mended.
    const evOutcome_t &exposureOutcome() const { return evOutcome; }
    /// How many loaders of a wave may have a buffer of their own: two always do; -1 no limit.
    void limitLoaderBuffers(int limit) { loaderBufferLimit = limit; }
    bool calibrate();
    bool correctLens();
    bool align();
    bool removeGhosts();
    bool merge();
    bool normalise();
    bool prepareToneMapping();
    bool render();
    bool save();

    /// The step that follows the state the road has come to (the save once saved).
    roadStep_t nextStep() const;
    /// Runs one step by its name; the load takes its photos only through load(), so is refused here.
    bool runStep(roadStep_t step);
    /// Whether the step has work to do for this run now, or would be passed over as done.
    bool stepRuns(roadStep_t step) const;

    /// Takes the project's photos as loaded and calibrated by someone else (the window's load and
    /// its dialogs): the road starts at the lens correction. False when the project has no photos.
    bool takeLoadedPhotos();
    /// Takes the project's HDR image as someone else made it (a loaded HDR image or project, the
    /// window's tone mapping of an earlier road): the road stands at stage, hdrNormalised or
    /// toneMappingPrepared, and goes on from there. False when the project has no photos.
    bool takeLoadedState(roadState_t stage);
    /// What the steps from step on made no longer holds (the window's user changed the tone mapping
    /// after the render): the road goes back to the state before that step, so that it is made again.
    void redoFrom(roadStep_t step);
    /// Whoever watches the road and may stop it from here on: the window that takes the road of a
    /// finished Generate HDR job. Both must live as long as the road; called between steps.
    void handTo(roadReporter *reporter, roadCancelToken *cancel);
    /// The camera and lens the lens correction works from, as the caller found them; without it the
    /// step looks them up in the photos' metadata.
    void useCameraAndLens(const cameraAndLensInfo_t &info);
    /// From now on the caller counts the progress in spans of its own (a dialog whose bar spans
    /// several steps): the reporter hears how far the loops have come of units, counted from 0.
    void spanProgress(int64_t units);
    /// Units of work the step's loops count, as far as the road knows them; 0 when it does not.
    int64_t stepProgressUnits(roadStep_t step) const;
    /// The units of those of steps that have work to do now: the span of a bar over them.
    int64_t progressUnitsOf(std::initializer_list<roadStep_t> steps) const;
    /// The cancel and progress the steps hand their loops.
    runContext_t context() { return runContext_t{cancel, &runProgress}; }

    /// The noise filter's strength and softness as the last merge or enhancement used them; 0
    /// before one filtered.
    double noiseStrengthApplied() const;
    double noiseSoftnessApplied() const;

    /// The steps that follow, each as nextStep() names it, until the road has come to target; true
    /// when it has. The load is not among them: the road must have its photos.
    bool runUntil(roadState_t target);
    /// All the steps in order, up to the save, or up to the normalised HDR image when the run makes
    /// no picture (no output path).
    bool run(const QStringList &files);

    /// Where the road stands: the project's own record, which the window reads too (empty without
    /// a project).
    roadState_t state() const;
    const roadSettings_t &settings() const { return wanted; }
    /// What the steps still to come do (a result named once the photos are known); the steps done
    /// stay as they are: a caller that changes what they did runs them again.
    void setSettings(const roadSettings_t &settings) { wanted = settings; }

  private:
    /// Opens a step: false when the run is cancelled or the road has not reached what the step needs.
    bool begin(roadStep_t step, roadState_t needed);
    /// Closes a step: a success moves the state to reached, a failure leaves it where the step began.
    bool end(roadStep_t step, bool ok, roadState_t reached, bool skipped = false);
    bool skip(roadStep_t step, roadState_t reached);
    bool cancelled() const;
    /// Moves the road, in its project's record.
    void cameTo(roadState_t reached);
    /// Whether the run's input is a finished HDR image rather than photos.
    bool hdrInput() const;
    generateHDRworker &worker();
    /// The merge step of a run on one photo.
    bool enhanceSinglePhoto();
    /// Runs one of the merge worker's steps on w, with the settings its caller readied for that step
    /// (a single photo takes its own noise filter); the steps report by their finished signal.
    bool runWorkerStep(generateHDRworker &w, void (generateHDRworker::*slot)());
    /// Tells the reporter that a merge step failed and, when it leaves the notice, fails the run.
    void mergeFailed(const QString &message, bool scratch = false);
    /// The merge's preparation; false when it failed and the reporter did not let the run go on.
    bool prepareMerge();

    /// Ends a prepared load that did not decode: its photos go.
    void dropPreparedLoad();
    /// Tells the reporter of the HDR file the merge worker w was asked to write; false when it was
    /// not written and the reporter did not let the run go on.
    bool hdrFileTold(const generateHDRworker &w);
    bool hdrFileTold(roadStep_t step, bool written, const QString &path, const QString &cause,
                     const QString &systemCause);
    /// Writes the HDR file the run asks of an HDR image it takes in, on its loader's thread.
    void writeLoadedHdrFile(double minValue, double maxValue);
    /// What became of the HDR file of an HDR image taken in.
    struct hdrFileOutcome_t {
        bool written = false;
        QString path;  ///< where it went, or the name asked for
        QString cause; ///< the system's word for a failed write, or empty
    };
    hdrFileOutcome_t loadedHdrFile;
    processingProject *project;
    roadSettings_t wanted;
    roadReporter *reporter;
    roadCancelToken *cancel;
    runProgress_t runProgress;
    std::atomic<int> progressStep{int(roadStep_t::load)}; ///< the step whose loops count now
    bool callerSpans = false;                             ///< the caller counts spans of its own
    std::unique_ptr<generateHDRworker> mergeWorker;
    bool mergePrepared = false; ///< the ghost step ran the merge's preparation already
    hdrFileColour hdrColour;    ///< the colours of the HDR file written beside the merge
    bool cameraAndLensGiven = false;
    cameraAndLensInfo_t cameraAndLens; ///< the caller's, or as the lens step last found them
    bool loadPrepared = false;
    QList<imageInfo_t *> pendingPhotos; ///< probed and readied, not yet decoded
    bool rawSubImages = false;
    evAssignment_t evs;
    evOutcome_t evOutcome;
    int loaderBufferLimit = -1;
};

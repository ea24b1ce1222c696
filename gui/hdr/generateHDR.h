#pragma once

#include "engine/lens/lensDetection.h"
#include "engine/road/roadReporter.h"
#include "engine/road/roadSettings.h"
#include "gui/ui/styledDialog.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <lcms2.h>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class genHDR_denoise;
class genHDR_options;
class generateHDRreporter;
class processingProject;
class processingRoad;
class roadCancelToken;
class roadStepWorker;
class manualDeghost;

/// What the manual lens-correction dialog reports when accepted.
struct manualLensChoice_t {
    bool crop = false;
    bool defringe = false;
    bool distortion = false;
    bool chromaticAberration = false;
    bool vignetting = false;
};

/// What the manual alignment dialog reports.
struct manualAlignResult_t {
    bool accepted = false;
    bool photosChanged = false;
    bool crop = false;
};

/// The manual pre-steps the dialog offers, installed by their own subsystems; an empty function
/// stands for a dialog that is not available (nothing is applied).
struct generateHDRmanualSteps_t {
    /// Runs the manual lens-correction dialog modally; true when accepted, with its choices.
    /// Installed at start-up by installLensCorrectionDialog (gui/lens/lensCorrection.h).
    std::function<bool(QWidget *parent, processingProject *project, manualLensChoice_t *choice)> lensCorrection;
    /// Runs the manual alignment dialog modally. Installed at start-up by the manual alignment
    /// dialog (gui/align/manualAlignment.cpp), as is the next one.
    std::function<manualAlignResult_t(QWidget *parent, processingProject *project)> manualAlignment;
    /// Marks the manual alignment dialog for re-initialisation after an undo.
    std::function<void()> resetManualAlignment;
    /// Runs the manual ghost removal dialog modally before a merge, starting from the given True HDR
    /// selectivity; true when accepted. Without it the options' own dialog runs.
    std::function<bool(QWidget *parent, processingProject *project, int selectivity)> manualDeghost;
    /// Makes the automatic ghost mask and the histogram-match tables of an unattended merge
    /// (without it the options' dialog does).
    std::function<void(processingProject *project)> initializeDeghost;
    /// Drops the ghost-mask undo steps once the photos changed under them (without it the options'
    /// dialog does).
    std::function<void()> clearDeghostMaskUndo;
    /// Releases the ghost removal dialog's per-job state once the merge step ended (without it the
    /// options' dialog does).
    std::function<void()> releaseDeghostJob;
};

/// The stand-ins every dialog uses.
generateHDRmanualSteps_t &generateHDRmanualSteps();

/// The lens-correction mode of a choice: 1 all three, 5 distortion and CA, 7 distortion and
/// vignetting, 6 vignetting and CA, 3 distortion, 2 CA, 4 vignetting, 0 none.
int lensCorrectionModeOf(const manualLensChoice_t &choice);

/// The word of a photo kind in the per-camera settings key ("JPEG", "RAW", ...; "" for others).
QString cameraKeyFormatWord(int kind);

/// Text of camera or lens as it goes into a settings key: the key separators "/" and "\" become "-".
QString cameraKeyPart(const QString &text);

/// The worker's anti-ghosting mode: 1 shows the manual ghost removal dialog, 0 masks automatically.
int antiGhostingModeFor(bool autoProcess, bool plugin, int autoToTm, bool autoToTmPlugin,
                        bool autoToTmAutoGhostRemoval);

/// The modal "Generate HDR" dialog: lens correction and alignment pre-steps, the merge options, the
/// single-photo enhancement noise filter, and the buttons that start a job.
class generateHDR : public styledDialog
{
    Q_OBJECT
  public:
    generateHDR(QWidget *parent, processingProject *project);
    ~generateHDR() override;

    processingProject *project = nullptr;
    QGroupBox *lensGroup = nullptr;
    QPushButton *lensManualButton = nullptr;
    QPushButton *lensUndoButton = nullptr;
    QCheckBox *lensAutoCheck = nullptr;
    QComboBox *lensModeCombo = nullptr;
    QCheckBox *lensCropCheck = nullptr;
    QCheckBox *defringeCheck = nullptr;
    QGroupBox *alignGroup = nullptr;
    QPushButton *alignManualButton = nullptr;
    QPushButton *alignUndoButton = nullptr;
    QCheckBox *alignAutoCheck = nullptr;
    QCheckBox *alignCropCheck = nullptr;
    QPushButton *gotoCropButton = nullptr;
    genHDR_options *options = nullptr;
    genHDR_denoise *ldrNoiseFilter = nullptr;
    QCheckBox *panoramaCheck = nullptr;
    QPushButton *generateButton = nullptr;
    QPushButton *ldrButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *breakButton = nullptr;
    QTimer *progressTimer = nullptr;

    cameraAndLensInfo_t cameraAndLensInfo;
    QString cameraKey;
    bool gotoCropRequested = false;
    bool autoStart = false;
    /// True when the last initialize ran a job start (automatic start).
    bool autoStarted = false;
    /// The job is a 360-degree panorama (answered yes to the question).
    bool panorama = false;

    // Job state: the job's road, the step in progress and what the job makes. The road orders the
    // steps and runs them on a thread of its own; the dialog answers what the road asks.
    roadStep_t jobStep = roadStep_t::lens; ///< the step running, or the last one run
    bool ldrMode = false;                  ///< the job enhances a single photo
    /// The road of the running (or last) job over the dialog's project, with its reporter and cancel
    /// token, which live as long as the road.
    std::shared_ptr<processingRoad> road;
    std::shared_ptr<generateHDRreporter> reporter;
    std::shared_ptr<roadCancelToken> cancel;
    roadStepWorker *worker = nullptr; ///< the job's run, from its first step to its last
    /// The window's road over the photos it loaded, which a job runs on; unset, a job makes a road
    /// of its own over the dialog's project.
    std::function<std::shared_ptr<processingRoad>()> windowRoad;
    /// The road of the job that ended with its HDR image, for the window to go on with from the
    /// tone-mapping preparation; the dialog keeps it no longer. Null while a step still runs.
    std::shared_ptr<processingRoad> takeRoad();
    /// The running step's thread, kept for waiting on it; it deletes itself when done.
    QThread *workerThread = nullptr;
    /// The last HDR file a job wrote.
    QString lastSavedHdrPath;

    /// What the controls say a run would do now, with the user's edits.
    roadSettings_t settings() const;
    /// Shows a run's settings in the controls, without the warnings a user's click brings.
    void showSettings(const roadSettings_t &s);
    /// What the running (or last) job does: every step reads this value, never a control.
    roadSettings_t runSettings;

    /// Stores the dialog's choices into the settings store and the per-camera keys.
    void storeLastSettings();
    /// Enables the controls by the project's step state.
    void setControlsEnabled(bool enable);

  signals:
    /// The project's HDR result became invalid: the main window refreshes its photo list and view.
    void hdrInvalidated();
    /// A pre-merge step changed the photos: the main window refreshes its rows and shows the
    /// reference photo (its id, not its place in the list).
    void photosChanged(int referenceId);
    /// Values for the local-contrast noise sliders after a step: strength and softness as the
    /// filter used them (both 0 when the step did not filter).
    void noiseFilterApplied(double strength, double softness);

  public slots:
    void initialize();
    void invalidateHDR();
    void autoAlignToggled(bool state);
    void autoLensCorrectionToggled(bool state);
    void doLensCorrectionSlot();
    void doLensCorrectionUndoSlot();
    void doManualAlignSlot();
    void doAlignUndoSlot(bool ask = true);

    // Job control.
    void generateHDRslot();
    void enhanceLDRslot();
    void gotoCropSlot();
    /// Runs the job's road on a thread of its own up to the normalised HDR image (or the aligned
    /// photos, for cropping).
    void runJob();
    void roadRunFinished(bool ok);
    void startProgress(uint64_t max, bool useBreak);
    void finishProgress();
    void updateProgress();
    void breakSlot();
    /// Cancels the running job's token: its step stops at its next band, line or photo and the
    /// job ends as broken. The Break button and the main window's closing.
    void cancelJob();
    /// Whether the running (or last) job was cancelled.
    bool jobCancelled() const;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    friend class generateHDRreporter;
    /// The window's answer to a notice of the job's road (boxes, the end of an unattended run), on
    /// the dialog's thread.
    int answerNotice(roadStep_t step, const roadNotice_t &notice);
    /// The ghost mask of the job's prepared merge: the manual ghost removal dialog or the automatic
    /// initialisation, with the merge's progress.
    roadGhostMask_t makeGhostMask(roadSettings_t *s);
    /// A question of the job's road as a message box; an unattended job takes the affirmative
    /// answer.
    int askBox(int type, const QString &text, const QString &id, int buttons);
    /// A step of the job's road begins or ends, told on the dialog's thread while the road waits:
    /// the bar and the window follow.
    void stepBegins(roadStep_t step);
    void stepEnded(roadStep_t step, bool ok, bool skipped);
    /// Lets the ghost removal dialog drop what it made for the job's merge, once per job.
    void releaseDeghostJob();
    /// Shows the merge's progress, once per job, as the merge begins.
    void startMergeProgress();
    /// Puts a pre-step's copy of every photo back into slot 0 and rebuilds the previews.
    void restorePhotos(int slot);
    /// Sizes the previews and working images for a restore; false (with a message) when impossible.
    bool resizeForRestore(int w, int h);
    /// Shows the lens correction, alignment and panorama choices.
    void showPreSteps(const roadSettings_t &s);
    /// Starts a merge job that does what the value says.
    void startHdrJob(roadSettings_t s);
    /// Gives the shown start button ("Generate HDR" or "LDR enhancement") the focus.
    void focusStartButton();
    bool unattended() const;
    void abortJob();
    void endJob();
    void refreshMainWindow();
    /// Drops the painted ghost mask and its undo steps: they were drawn on the photos as they were.
    void clearGhostMaskUndo();
    /// The options' manual ghost removal dialog, or null.
    manualDeghost *deghostDialog() const;
    void startLdrJob(const roadSettings_t &s);
    /// Makes the job's road over the loaded photos and starts its first step.
    void startJob();
    int progressCalls = 0;
    /// The units of the progress span in force, which the job's road counts from its start.
    int64_t progressSpan = 0;
    /// The bar shows the job's progress as its reporter hears it (the photos' query before a job
    /// counts on the program's counter).
    bool progressFromJob = false;
    // What the running job met so far.
    int antiGhostingMode = 0;
    bool lensCorrectionFailed = false;
    bool ghostRemovalRefused = false;
    bool mergeProgressStarted = false;
    bool prepareStopped = false; ///< a failed preparation ended the job before its merge
    bool deghostJobReleased = false;
};

#pragma once

#include <QList>
#include <QString>

struct imageInfo_t;
struct loadedPhoto_t;
struct photoDecodeOptions_t;
struct photoLoadSummary_t;
struct photoProbe_t;
struct roadSettings_t;

/// The steps of the road from photos to a saved picture, in their order.
enum class roadStep_t {
    load,          ///< probe, decode in loader waves, metadata, exposure values
    calibration,   ///< dark and flat frames, where the inputs have them
    lens,          ///< lens correction and defringing
    alignment,     ///< automatic alignment
    deghost,       ///< the photos' anti-ghost maps
    merge,         ///< the weights, the response curve and the merge into the HDR image (one photo: its enhancement)
    normalisation, ///< the merged image brought to 0..1, noise filtered
    toneMappingPreparation, ///< local contrast and mask planes, layer 0's settings
    render,                 ///< the first preview's automatic points, then the full-size result
    save,                   ///< the result file with its metadata and profile
};

/// The step's name as log lines and timings show it.
const char *roadStepName(roadStep_t step);

/// What a step met that whoever watches may tell or ask about in its own way, beyond the step's
/// success: the merge worker's own words. A reporter that leaves a notice unanswered gets the
/// road's own handling of it, which is what a run without a window does.
enum class roadNoticeKind_t {
    lensFailed,     ///< the lens correction failed: mbOk goes on without it, mbCancel stops the run
    lensRemark,     ///< the lens correction is done and says something
    lensWarning,    ///< the lens correction is done with a warning
    alignFailed,    ///< the alignment failed with a cause: the run stops
    alignDoubtful,  ///< the alignment may have failed (the worker's words, or the road's); the run goes on
    prepareFailed,  ///< the merge's preparation failed: mbOk goes on with the merge, anything else stops
    mergeFailed,    ///< the ghost maps, the merge or a single photo's enhancement failed: the run stops
    hdrFileWritten, ///< the HDR file asked for was written
    hdrFileFailed,  ///< the HDR file asked for was not written: mbOk goes on, anything else stops
    /// The loaded photos' EXIF EVs contradict their bracket offsets: unanswered, the road estimates
    /// them by comparing the photos at once; mbCancel keeps them for the reporter to mend later.
    evsContradicted,
    resultWritten,  ///< the result file is in place (its metadata follows)
    metadataFailed, ///< the result is saved, but its tags or profile did not go in
    resultFailed,   ///< the result was not saved: text the encoder's words, cause and systemCause as for a file
    editorFailed,   ///< the saved result was not handed to the external editor asked for
};

struct roadNotice_t {
    roadNoticeKind_t kind;
    QString text;         ///< the step's words, with the "<br>" breaks the worker wrote (may be empty)
    QString file;         ///< the file concerned, or empty
    QString cause;        ///< a file not written (or its tags): why, as a failed run tells it
    QString systemCause;  ///< a file not written: the system's own word, or empty
    bool scratch = false; ///< a failed step could not write its temporary files to the scratch folder
};

/// The answer of a reporter that leaves a notice to the road.
constexpr int roadNoticeUnanswered = -1;

/// How the load-option questions of a load were answered.
enum class roadLoadOptions_t {
    unanswered, ///< the road readies the photos as the run's settings say
    ready,      ///< the reporter's side readied them (its dialogs filled their decoding arguments)
    refused,    ///< the person cancelled, or a profile check failed: the load ends without them
};

/// Who makes the ghost mask the anti-ghost maps are made from, asked once the merge is prepared.
enum class roadGhostMask_t {
    automatic, ///< the road finds it where it is empty
    ready,     ///< the reporter's side made or drew it
    refused,   ///< the person refused the merge: the run stops
};

/// Whoever watches a run of the road: progress, log lines, warnings, and the answers to the
/// questions a step may ask. The window answers with its boxes; an unattended run without anyone.
/// Called on the thread that drives the road.
class roadReporter
{
  public:
    virtual ~roadReporter();

    /// A step begins; skipped steps (nothing to do for this run) are reported as well.
    virtual void stepStarted(roadStep_t step) { (void)step; }
    /// A step ended: done, or failed (the run then stops; failure() said why when it could).
    virtual void stepFinished(roadStep_t step, bool ok, bool skipped)
    {
        (void)step;
        (void)ok;
        (void)skipped;
    }
    /// How far the running step has come, 0..1.
    virtual void progress(roadStep_t step, double fraction)
    {
        (void)step;
        (void)fraction;
    }
    virtual void logLine(const QString &line) { (void)line; }
    /// Something the user should know that does not stop the run; file may be empty.
    virtual void warning(const QString &file, const QString &text)
    {
        (void)file;
        (void)text;
    }
    /// The run stops: status is an unattendedExit_t, file the input or output concerned (may be
    /// empty), cause the reason in words.
    virtual void failure(int status, const QString &file, const QString &cause)
    {
        (void)status;
        (void)file;
        (void)cause;
    }
    /// A question: type as the message box's (1 information .. 4 confirmation), buttons the
    /// messageBoxButton flags offered; returns the flag of the answer, 0 for none.
    virtual int ask(int type, const QString &text, const QString &id, int buttons) = 0;
    /// A notice of the step (see roadNoticeKind_t for the answers); roadNoticeUnanswered leaves it
    /// to the road.
    virtual int notice(roadStep_t step, const roadNotice_t &notice)
    {
        (void)step;
        (void)notice;
        return roadNoticeUnanswered;
    }
    /// The ghost mask of a prepared merge. The reporter may change the repair and smoothness choices
    /// of the run's settings, as a ghost removal dialog does; the rest of the run follows them.
    virtual roadGhostMask_t ghostMask(roadSettings_t *settings)
    {
        (void)settings;
        return roadGhostMask_t::automatic;
    }

    // The load's questions and notices. A reporter that leaves them gets the road's own handling,
    // which is what a run without a window does.

    /// The probe of the files has ended: it accepted them all (with remarks perhaps) or refused one.
    /// True when the reporter told it its own way; otherwise remarks go to the log and a refusal
    /// fails the run.
    virtual bool probed(const photoProbe_t &probe)
    {
        (void)probe;
        return false;
    }
    /// The load options of the accepted RAW and FITS photos (either list may be empty, not both).
    virtual roadLoadOptions_t loadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits)
    {
        (void)raw;
        (void)fits;
        return roadLoadOptions_t::unanswered;
    }
    /// The decoding arguments of one photo and whether its RAW decoding divides by a flat frame;
    /// false leaves them to the run's settings.
    virtual bool decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration)
    {
        (void)photo;
        (void)options;
        (void)rawCalibration;
        return false;
    }
    /// A photo is in the project, at the end of its photo list.
    virtual void photoLoaded(imageInfo_t *photo, const loadedPhoto_t &outcome)
    {
        (void)photo;
        (void)outcome;
    }
    /// A photo did not load (the road discards it once told): true goes on with the others, false ends the
    /// load once its wave is in, as a run that merges all of its photos or none does.
    virtual bool photoFailed(imageInfo_t *photo, const loadedPhoto_t &outcome)
    {
        (void)photo;
        (void)outcome;
        return false;
    }
    /// The last photo of the load is in: what the load has to tell. True when the reporter told it
    /// its own way; otherwise the road asks with its boxes and fails the run on a photo not loaded.
    virtual bool photosLoaded(const photoLoadSummary_t &summary)
    {
        (void)summary;
        return false;
    }
};

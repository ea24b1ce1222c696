#pragma once

#include <QString>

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
};

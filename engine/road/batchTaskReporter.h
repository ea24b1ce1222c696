#pragma once

#include "engine/input/exifInfo.h"
#include "engine/input/fitsLoadChoices.h"
#include "engine/input/rawLoadChoices.h"
#include "engine/road/roadReporter.h"

#include <cstdint>
#include <vector>

class processingProject;
struct batchRunOptions_t;

/// The reporter of a batch task's road: what the road meets becomes lines of the batch log in the
/// colours of their levels; questions take the answer that lets the task go on, as no one is there
/// to give another. It loads the task's photos with the run's RAW development and the task's dark
/// and flat frames. Where the lines go is the subclass's: the batch window's log, or a bench's
/// output. Called on the thread that runs the task.
class batchTaskReporter : public roadReporter
{
  public:
    batchTaskReporter() = default;
    ~batchTaskReporter() override;
    batchTaskReporter(const batchTaskReporter &) = delete;
    batchTaskReporter &operator=(const batchTaskReporter &) = delete;

    /// The task the road loads for: its project, the run's choices (RAW development, the task's
    /// dark and flat frames) and the FITS choices of its settings. Both must outlive the road.
    void takeTask(processingProject *project, const batchRunOptions_t *run, const fitsLoadChoices_t &fits);

    /// One line of the batch log at a level (0 task header, 1 information, 2 success, 3 warning, 4
    /// error), its text HTML; from the thread that runs the task, in order.
    virtual void line(int level, const QString &html) = 0;

    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;
    /// The RAW photos readied with the run's development, the task's frames read for each kind of
    /// photo; a frame that cannot be used is a warning of the log, and the photos load without it.
    roadLoadOptions_t loadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits) override;
    bool decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration) override;

    /// The task's HDR file as the road told it: whether it was written, and where it went. The
    /// task tells it in its log once the HDR image is made.
    bool hdrFileWritten() const { return hdrWritten; }
    const QString &hdrFilePath() const { return hdrPath; }

  private:
    /// A dark or flat frame read for the photos of one kind, as the load-option dialog reads it.
    struct frame_t {
        QString path;
        std::vector<uint16_t> samples; ///< empty: not in use
        exifInfo_t info{};
        bool infoValid = false;
    };
    /// Reads the run's frame (0 dark, 1 flat) for RAW or FITS photos of width x height; false, and
    /// the frame not in use, when it cannot be.
    bool readFrame(frame_t &frame, int which, bool fits, int width, int height, bool resized);
    void takeFrames(frame_t frames[2], bool fits, int width, int height, bool resized);
    void fillFrames(const frame_t frames[2], photoDecodeOptions_t &options) const;
    void release(frame_t &frame);

    processingProject *project = nullptr;
    const batchRunOptions_t *run = nullptr;
    rawLoadChoices_t raw;
    fitsLoadChoices_t fits;
    frame_t rawFrames[2], fitsFrames[2];
    bool hdrWritten = false;
    QString hdrPath;
};

/*
 * Answers the road's questions and takes its messages while a batch task runs, using stored
 * choices where a dialog would ask and a log line where a box would appear. takeTask comes first:
 * it sets the project and choices the load and decode steps read, and without a project both
 * decline. loadOptions then reads the calibration frames into this object's buffers, and
 * decodeOptions hands out pointers to them for the decoding. Notices about the HDR file are kept
 * as state until the next task begins.
 */
#include "engine/road/batchTaskReporter.h"

#include "engine/batch/batchLoadChoices.h"
#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTexts.h"
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/unattendedRun.h"
#include "engine/image/colorManagement.h"
#include "engine/image/imageInfo.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/processingProject.h"
#include "engine/image/rawPhotoLoad.h"
#include "engine/input/calibrationFrames.h"

#include <QCoreApplication>

namespace
{
/// The texts of the merge steps, worded as the Generate HDR dialog words them in a batch log.
QString hdrText(const char *text)
{
    return QCoreApplication::translate("generateHDR", text);
}
} // namespace

batchTaskReporter::~batchTaskReporter()
{
    for (frame_t *frame : {&rawFrames[0], &rawFrames[1], &fitsFrames[0], &fitsFrames[1]})
        release(*frame);
}

void batchTaskReporter::takeTask(processingProject *taskProject, const batchRunOptions_t *taskRun,
                                 const fitsLoadChoices_t &fitsChoices)
{
    project = taskProject;
    run = taskRun;
    // Without run options the RAW choices are the defaults, and no calibration frame is looked
    // for.
    raw = taskRun ? batchRawLoadChoices(*taskRun) : rawLoadChoices_t();
    fits = fitsChoices;
    // Cleared so that the HDR file of the task before is not taken for this one's.
    hdrWritten = false;
    hdrPath.clear();
}

void batchTaskReporter::release(frame_t &frame)
{
    exifInfoRelease(frame.info);
    frame.infoValid = false;
    // Assigning a fresh vector gives the memory back, which clear() would not. Emptiness is also
    // how fillFrames tells that there is no frame.
    frame.samples = std::vector<uint16_t>();
    frame.path.clear();
}

bool batchTaskReporter::readFrame(frame_t &frame, int which, bool fitsPhotos, int width, int height, bool resized)
{
    // The old frame goes first, so every refusal below leaves this slot empty and the photos
    // decode without it.
    release(frame);
    const QString path = run ? (which == 0 ? run->batchDarkFrame : run->batchFlatFrame) : QString();
    // What the dialog's frame field would refuse with a box is refused here without one.
    if (!isRegularFile(path) ||
        !calibrationFrameSuffixes(fitsPhotos).contains(fileSuffix(fileNameOfPath(path)).toLower()))
        return false;
    // A RAW photo loaded at reduced size cannot be calibrated at all.
    if (!fitsPhotos && resized)
        return false;
    // One sample per pixel for RAW frames and three for FITS: 6000 x 4000 takes 24 million or 72
    // million values. Negative sizes count as zero, and widening before the multiplication keeps
    // large sizes from overflowing an int.
    const size_t samples = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * (fitsPhotos ? 3 : 1);
    if (samples == 0)
        return false;
    try {
        frame.samples.assign(samples, 0);
    } catch (const std::bad_alloc &) {
        logMessage("%s: failed to allocate memory\n", "batchTaskReporter::readFrame");
        return false;
    }
    const bool ok = fitsPhotos ? loadFitsCalibrationFrame(path, width, height, frame.samples.data(),
                                                          "fitsLoadOptions::calibFramePathChanged", &frame.info)
                               : loadRawCalibrationFrame(path, width, height, frame.samples.data(),
                                                         which == 0 ? "rawLoadOptions::makeDarkFrameInBuffer"
                                                                    : "rawLoadOptions::makeFlatFrameInBuffer",
                                                         nullptr, &frame.info, &frame.infoValid);
    if (!ok) {
        release(frame);
        return false;
    }
    // The FITS loader is given no validity flag to fill, so success marks the metadata valid here;
    // without it the mismatch check would stay silent.
    if (fitsPhotos)
        frame.infoValid = true;
    frame.path = path;
    return true;
}

void batchTaskReporter::takeFrames(frame_t frames[2], bool fitsPhotos, int width, int height, bool resized)
{
    const auto failed = [this](const char *words) { line(3, QCoreApplication::translate("mainWindow", words)); };
    // A frame that was named but cannot be used costs a warning line only, and the load goes on.
    // One that was not named is passed over without a word.
    if (run && !run->batchDarkFrame.isEmpty() && !readFrame(frames[0], 0, fitsPhotos, width, height, resized))
        failed("Failed to assign the dark frame.");
    if (run && !run->batchFlatFrame.isEmpty() && !readFrame(frames[1], 1, fitsPhotos, width, height, resized))
        failed("Failed to assign the flat frame.");
}

roadLoadOptions_t batchTaskReporter::loadOptions(const QList<imageInfo_t *> &rawPhotos,
                                                 const QList<imageInfo_t *> &fitsPhotos)
{
    if (!project)
        return roadLoadOptions_t::unanswered;
    const int held = int(project->photos.size());
    if (!rawPhotos.isEmpty()) {
        // The probed size must already stand in the project, since the frames are read to match
        // it. The first photo's divisor decides for the whole group whether the photos count as
        // reduced.
        takeFrames(rawFrames, false, project->probedWidth, project->probedHeight,
                   rawPhotos.first()->resizeDivisor != 1);
        // Photos already in the project count too: one held and one new make two, which is enough
        // for the warning, while a lone photo gets none.
        if (held + rawPhotos.size() > 1 && rawBrightnessOptionsUsed(raw))
            line(3, QObject::tr("The extra options for RAW brightness correction (auto adjust brightness and "
                                "highlights recovery) alter the photos in a way that they cannot be properly "
                                "calibrated later on. You should not use these when processing a HDR sequence."));
        if (!readyRawPhotos(project, rawPhotos, raw, held))
            return roadLoadOptions_t::refused;
    }
    if (!fitsPhotos.isEmpty()) {
        for (imageInfo_t *photo : fitsPhotos)
            readLoadOptionsMetadata(project->exiftool, photo);
        takeFrames(fitsFrames, true, project->probedWidth, project->probedHeight, false);
    }
    return roadLoadOptions_t::ready;
}

void batchTaskReporter::fillFrames(const frame_t frames[2], photoDecodeOptions_t &o) const
{
    const frame_t &dark = frames[0], &flat = frames[1];
    // These pointers lead into the frames' own vectors, so no frame may be released or read anew
    // while a decode still uses them. Null stands for no frame.
    o.darkFrame = dark.samples.empty() ? nullptr : dark.samples.data();
    o.flatFrame = flat.samples.empty() ? nullptr : flat.samples.data();
    o.darkExposure = dark.info.exposureTime;
    o.darkIso = dark.info.iso;
    o.flatFNumber = flat.info.fNumber;
    // The callback holds references to the frames, not copies, so the options must not be used
    // after this reporter is gone. It gives an empty text for an index other than 0 or 1, or when
    // the frame's metadata is not valid.
    o.mismatchText = [&dark, &flat](int which, const QString &lightPath, const exifInfo_t &lightInfo) {
        const frame_t &f = which == 0 ? dark : flat;
        if ((which != 0 && which != 1) || !f.infoValid)
            return QString();
        return calibrationMismatchMessage(f.path, f.info, lightPath, lightInfo);
    };
}

bool batchTaskReporter::decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration)
{
    // False leaves both outputs untouched, as for a photo that is neither RAW nor FITS.
    if (!project || !(photo.isRaw || photo.isFits))
        return false;
    if (photo.isRaw) {
        takeRawDecodeChoices(raw, *options);
        fillFrames(rawFrames, *options);
        *rawCalibration = !rawFrames[1].samples.empty();
    } else {
        takeFitsDecodeChoices(fits, *options);
        fillFrames(fitsFrames, *options);
        *rawCalibration = false;
    }
    return true;
}

void batchTaskReporter::logLine(const QString &text)
{
    logMessage("%s\n", text.toLocal8Bit().constData());
}

void batchTaskReporter::warning(const QString &file, const QString &text)
{
    // Only the path is escaped; the text goes in as it came, so its line breaks and other markup
    // survive. failure() escapes its cause as well.
    line(3, (file.isEmpty() ? QString() : nativeAbsolutePath(file).toHtmlEscaped() + ": ") + text);
}

void batchTaskReporter::failure(int status, const QString &file, const QString &cause)
{
    (void)status;
    logMessage("Batch task failed: %s: %s\n", file.toLocal8Bit().constData(), cause.toLocal8Bit().constData());
    line(4, (file.isEmpty() ? QString() : nativeAbsolutePath(file).toHtmlEscaped() + ": ") + cause.toHtmlEscaped());
}

// No one is there to choose, so every question gets the affirmative one of the offered buttons,
// and its text goes to the log instead.
int batchTaskReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    logMessage("Batch task, message not shown: %s\n", text.toLocal8Bit().constData());
    // The forced input profile is the user's standing choice: a batch log never told it per task.
    if (id == QLatin1String(forcedInputProfileId))
        return affirmativeButton(buttons);
    // Errors go out at level 4, warnings at 3 and the rest at 1, the same levels notice() uses.
    const int level = type == mbError ? 4 : type == mbWarning ? 3 : 1;
    line(level, QString(text).replace("<br><br>", "<br>"));
    return affirmativeButton(buttons);
}

int batchTaskReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    (void)step;
    // Breaks become spaces so that each notice stays on one line of the log.
    const QString words = QString(notice.text).replace("<br>", " ");
    switch (notice.kind) {
    case roadNoticeKind_t::lensFailed:
        logMessage("Lens correction failed\n");
        line(3, "- " + words);
        return mbOk;
    case roadNoticeKind_t::lensRemark:
        line(1, "- " + words);
        return mbOk;
    case roadNoticeKind_t::lensWarning:
        line(3, "- " + words);
        return mbOk;
    case roadNoticeKind_t::alignFailed:
        line(4, words);
        return mbOk;
    case roadNoticeKind_t::alignDoubtful:
        logMessage("Alignment might have failed.\n");
        line(3, words);
        return mbOk;
    case roadNoticeKind_t::prepareFailed:
        logMessage("HDR generation failed (at prepare stage)\n");
        // An empty text adds no line here, whereas a failed merge without words gets a general
        // one.
        if (!words.isEmpty())
            line(4, "- " + words);
        return mbOk;
    case roadNoticeKind_t::mergeFailed:
        logMessage("HDR generation failed\n");
        line(4, "- " + (words.isEmpty() ? hdrText("HDR generation failed") : words));
        return mbOk;
    case roadNoticeKind_t::hdrFileWritten:
    case roadNoticeKind_t::hdrFileFailed:
        // The task's own HDR file: the task tells of it once the HDR image is made, and without it
        // saves nothing tone-mapped.
        hdrWritten = notice.kind == roadNoticeKind_t::hdrFileWritten;
        // The path is kept for a failed file too, so it means a written file only together with
        // hdrWritten.
        hdrPath = notice.file;
        if (!hdrWritten)
            logMessage("Batch HDR image not written: %s: %s\n", notice.file.toLocal8Bit().constData(),
                       notice.cause.toLocal8Bit().constData());
        return mbOk;
    case roadNoticeKind_t::evsContradicted:
    case roadNoticeKind_t::resultWritten:
    case roadNoticeKind_t::metadataFailed:
    case roadNoticeKind_t::resultFailed:
    case roadNoticeKind_t::editorFailed:
        // The road's own handling: the EVs estimated at once, a failed save told as the task's
        // failure; the task logs the file it saved once the step has ended.
        break;
    }
    // Reached by the kinds that break out of the switch; those handled above have returned mbOk.
    return roadNoticeUnanswered;
}

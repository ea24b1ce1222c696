/*
 * Turns a series of frames into one averaged 16-bit TIFF. makeMasterFrame() checks the job, loads
 * the optional dark once, then loads one frame at a time and adds it to a float sum, so memory use
 * does not grow with the number of frames. The average is written first and tagged afterwards from
 * the first frame, because the tag writers work on an existing file. The loaders and the tag
 * writer can be replaced by the caller.
 */
#include "engine/input/calibFrameMakerCore.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolFileAlias.h"

#include "engine/core/debugLog.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawDecoder.h"
#include "engine/output/tiffWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

// Single precision holds whole sums exactly up to 16,777,216, which 256 frames of full-scale
// samples (16,776,960) still stay under. Blocks cover separate index ranges, so threads share no
// element of the sum.
void accumulateMasterFrame(float *sum, const uint16_t *frame, const uint16_t *masterDark, size_t count, int threads)
{
    parallelBlocksOn(threads, int64_t(count), [&](int, int64_t begin, int64_t end) {
        // Subtracted in int, since 16 bits would wrap when the dark is the brighter one: 500 - 130
        // adds 370, while 100 - 130 adds 0.
        for (int64_t i = begin; i < end; ++i)
            sum[i] += static_cast<float>(std::max(0, int(frame[i]) - int(masterDark[i])));
    });
}

void averageMasterFrame(const float *sum, uint16_t *frame, size_t count, int frames, int threads)
{
    // A count of 0 divides by 1 instead of by zero.
    const float divisor = static_cast<float>(std::max(1, frames));
    parallelBlocksOn(threads, int64_t(count), [&](int, int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            // The fraction is dropped, not rounded: a sum of 1003 over 4 frames is 250.75 and
            // gives 250.
            const float v = std::trunc(sum[i] / divisor);
            frame[i] = static_cast<uint16_t>(std::min(v, 65535.0f));
        }
    });
}

QString masterFrameFileName(int type, int frames, int iso, float exposureTime, float fNumber)
{
    const QString isoText = QString::number(iso);
    const QString exposureText = QString::number(exposureTime, 'f', 3);
    const QString fText = QString::number(fNumber, 'f', 1);
    // The frame count replaces %1 first; the arg() call with several texts then fills the
    // remaining markers in one pass. A dark's name leaves out the f-number, and an unknown type
    // gets the general name.
    switch (type) {
    case masterFrameDark:
        return QString("masterDark_n%1_ISO%2_exp-%3.tif").arg(frames).arg(isoText, exposureText);
    case masterFrameFlat:
        return QString("masterFlat_n%1_ISO%2_exp-%3_f%4.tif").arg(frames).arg(isoText, exposureText, fText);
    default:
        return QString("masterCalibrationFrame_n%1_ISO%2_exp-%3_f%4.tif").arg(frames).arg(isoText, exposureText, fText);
    }
}

bool loadMasterFrameInput(const QString &path, int source, int width, int height, uint16_t *buffer)
{
    if (source == masterFrameFits)
        return loadCalibrationImageFile(path, calibrationFileFits, width, height, buffer);
    return rawDecoder::load({"-D", path}, width, height, 0, 0, nullptr, buffer, nullptr, nullptr, 1.0, nullptr, -1,
                            nullptr, -1, false, false, nullptr, 0);
}

namespace
{

// One ExifTool run outside the resident process.
void runExiftool(const QStringList &arguments, const char *logName)
{
    const QString program = findExiftoolProgram(QCoreApplication::applicationDirPath(), qgetenv("PATH"));
    if (program.isEmpty())
        return;
    QProcess exiftool;
    exiftool.start(program, arguments);
    // Also false when the program could not be started. After a kill the process is waited for
    // again, so that the QProcess object is not destroyed while its process still runs.
    if (!exiftool.waitForFinished(60000)) {
        exiftool.kill();
        exiftool.waitForFinished();
        logMessage("%s: exiftool did not finish\n", logName);
    }
}

} // namespace

void copyTagsWithExiftool(const QString &output, const QString &source)
{
    // The same arguments the resident ExifTool process gets for a copy-only tag transfer.
    // Absolute paths, so that a file name starting with "-" cannot be read as an option.
    const exiftoolFileAlias sourceAlias(source, {QDir::tempPath()});
    // Without a usable alias the master frame simply stays untagged.
    if (sourceAlias.path().isEmpty())
        return;
    runExiftool(
        {"-overwrite_original", "-E", "-tagsfromfile", sourceAlias.path(), "-all:all", "-m", exiftoolPath(output)},
        "copyTagsWithExiftool");
}

void writeFitsTagsWithExiftool(const QString &output, const QString &source)
{
    // A FITS file has no EXIF block to copy; its header cards give the values instead.
    exifInfo_t info{};
    if (!imageLoader().getFITSinfo(source, nullptr, nullptr, nullptr, nullptr, nullptr, &info))
        return;
    // Goes through the same argument builder as other tag writing, with the Latin-1 text fields of
    // the header turned into QString first.
    runExiftool(exiftoolWriteTagsArguments(output, info.exposureTime, info.fNumber, info.iso, info.focalLength,
                                           QString::fromLatin1(info.dateTime), QString::fromLatin1(info.cameraMake),
                                           QString::fromLatin1(info.cameraModel), false),
                "writeFitsTagsWithExiftool");
}

masterFrameResult_t makeMasterFrame(const masterFrameJob_t &job, QString *failedPath,
                                    const masterFrameLoader_t &frameLoader, const masterFrameLoader_t &masterDarkLoader,
                                    const masterFrameTagCopier_t &tagCopier, const std::function<void(int)> &progress)
{
    const char *name = "calibFrameMaker::makeMasterFrame";
    const int frames = job.frames.size();
    const int width = job.width, height = job.height;
    // The division by 4 stands for the bytes of one float: the sum is the largest buffer, so its
    // byte count has to fit in size_t too.
    if (frames < 1 || width < 1 || height < 1 ||
        uint64_t(width) * uint64_t(height) > std::numeric_limits<size_t>::max() / 4)
        return masterFrameNothingToDo;
    const size_t count = size_t(width) * size_t(height);
    const int threads = job.threads > 0 ? job.threads : workerThreadCount();

    // The whole list is checked before memory is taken or a frame decoded, so one wrong row ends
    // the run at once.
    for (const QString &path : job.frames) {
        const calibrationFileKind_t kind = calibrationFileKindOfPath(path);
        if (kind != calibrationFileRaw && kind != calibrationFileFits)
            return masterFrameWrongKind;
    }

    std::vector<float> sum;
    std::vector<uint16_t> masterDark, frame;
    try {
        sum.assign(count, 0.0f);
        // Stays zero when there is no master dark, which lets the accumulation subtract it without
        // a special case.
        masterDark.assign(count, 0);
        frame.assign(count, 0);
    } catch (const std::bad_alloc &) {
        logMessage("%s: memory allocation failed\n", name);
        return masterFrameNoMemory;
    }

    // A path that names no existing file counts as no dark, whereas an existing file that cannot
    // be loaded ends the run.
    if (!job.masterDarkPath.isEmpty() && QFileInfo(job.masterDarkPath).isFile()) {
        const bool ok = masterDarkLoader ? masterDarkLoader(job.masterDarkPath, width, height, masterDark.data())
                                         : loadCalibrationImageFile(job.masterDarkPath, calibrationFileTiff, width,
                                                                    height, masterDark.data());
        if (!ok) {
            if (failedPath)
                *failedPath = job.masterDarkPath;
            return masterFrameLoadFailed;
        }
    }

    for (int j = 0; j < frames; ++j) {
        const QString &path = job.frames[j];
        const bool ok = frameLoader ? frameLoader(path, width, height, frame.data())
                                    : loadMasterFrameInput(path, job.source, width, height, frame.data());
        // One unreadable frame gives up the whole run; nothing has been written to the result path
        // by then.
        if (!ok) {
            if (failedPath)
                *failedPath = path;
            return masterFrameLoadFailed;
        }
        accumulateMasterFrame(sum.data(), frame.data(), masterDark.data(), count, threads);
        if (progress)
            progress(j + 1);
    }
    // The buffer of the last frame is reused for the average, as its samples are already in the
    // sum.
    averageMasterFrame(sum.data(), frame.data(), count, frames, threads);

    if (!writeTiff16(job.resultPath, width, height, 1, frame.data())) {
        if (failedPath)
            *failedPath = job.resultPath;
        return masterFrameWriteFailed;
    }
    // Tagging comes after the pixels are on disk and its outcome does not change the result: a
    // master frame without tags still counts as written.
    if (tagCopier)
        tagCopier(job.resultPath, job.frames.first());
    else if (job.source == masterFrameRaw)
        copyTagsWithExiftool(job.resultPath, job.frames.first());
    else
        writeFitsTagsWithExiftool(job.resultPath, job.frames.first());
    return masterFrameWritten;
}

#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>

// The work of the master calibration frame maker without its dialog: averaging a series of
// equally exposed frames, less an optional master dark or bias, into one 16-bit master frame.

/// Frame types of the maker.
enum masterFrameType_t { masterFrameDark = 0, masterFrameFlat = 1, masterFrameGeneral = 2 };

/// Sources of the maker's frames.
enum masterFrameSource_t { masterFrameRaw = 0, masterFrameFits = 1 };

/// sum[i] += max(0, frame[i] - masterDark[i]) for `count` samples.
void accumulateMasterFrame(float *sum, const uint16_t *frame, const uint16_t *masterDark, size_t count, int threads);

/// frame[i] = trunc(sum[i] / frames) in single precision.
void averageMasterFrame(const float *sum, uint16_t *frame, size_t count, int frames, int threads);

/// The master frame's file name, e.g. "masterDark_n12_ISO800_exp-30.000.tif".
QString masterFrameFileName(int type, int frames, int iso, float exposureTime, float fNumber);

/// Reads one frame at width x height, one sample per pixel; false on failure.
using masterFrameLoader_t = std::function<bool(const QString &path, int width, int height, uint16_t *buffer)>;

/// Tags the written master frame `output` from the first frame `source`; the result is ignored.
using masterFrameTagCopier_t = std::function<void(const QString &output, const QString &source)>;

/// One run of the maker.
struct masterFrameJob_t {
    QStringList frames;        ///< the rows of the list, in order
    int width = 0, height = 0; ///< frame size
    int source = masterFrameRaw;
    QString masterDarkPath; ///< 16-bit TIFF to subtract; none when empty or missing
    QString resultPath;     ///< the 16-bit TIFF to write
    int threads = 0;        ///< 0 = workerThreadCount()
};

/// Why a run ended without a master frame.
enum masterFrameResult_t {
    masterFrameWritten = 0,
    masterFrameNothingToDo, ///< no rows, no size, or the size overflows: the dialog stays open
    masterFrameWrongKind,   ///< a row is neither RAW nor FITS: no message
    masterFrameNoMemory,
    masterFrameLoadFailed, ///< `failedPath` names the file ("Failed to load: '%1'.")
    masterFrameWriteFailed,
};

/// Reads a frame for the maker: RAW frames in raw mode ("-D"), FITS frames through the FITS decoder.
bool loadMasterFrameInput(const QString &path, int source, int width, int height, uint16_t *buffer);

/// Copies every tag of `source` (maker notes included) into `output` with the exiftool command line.
void copyTagsWithExiftool(const QString &output, const QString &source);

/// Writes the program's identity and the shooting values of the FITS file `source` (exposure, gain as
/// ISO, focal ratio, date, telescope and instrument) into `output`; nothing when the header cannot be read.
void writeFitsTagsWithExiftool(const QString &output, const QString &source);

/// Accumulates, averages and writes the master frame. `progress` (may be empty) is told j + 1 after
/// each frame. Loaders default to loadMasterFrameInput and, for the master dark, the TIFF frame loader;
/// tags to copyTagsWithExiftool for RAW sources and writeFitsTagsWithExiftool for FITS sources.
masterFrameResult_t makeMasterFrame(const masterFrameJob_t &job, QString *failedPath,
                                    const masterFrameLoader_t &frameLoader = {},
                                    const masterFrameLoader_t &masterDarkLoader = {},
                                    const masterFrameTagCopier_t &tagCopier = {},
                                    const std::function<void(int)> &progress = {});

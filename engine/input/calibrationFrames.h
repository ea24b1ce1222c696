#pragma once

#include "engine/input/exifInfo.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// The file side and the FITS-path arithmetic of dark and flat calibration frames. The RAW-path
// arithmetic is applyRawCalibration (decoderPixelLoops.h), run inside the RAW decoder.

/// Kind of a calibration frame file.
enum calibrationFileKind_t { calibrationFileTiff, calibrationFileFits, calibrationFileRaw, calibrationFileOther };

/// The kind of a frame file (inputFileKind: by content for TIFF, by suffix otherwise); every kind
/// other than TIFF, FITS and camera RAW is calibrationFileOther.
calibrationFileKind_t calibrationFileKindOfPath(const QString &path);

/// The lower-case suffixes a calibration frame file may have: TIFF and FITS for FITS photos, and
/// PGM and camera RAW besides for RAW photos.
QStringList calibrationFrameSuffixes(bool fitsPhotos);

/// Reads a TIFF or FITS calibration frame at `width` x `height`, one 16-bit sample per pixel (a
/// TIFF's first sample; a FITS file must have one channel). A file of another size, or a TIFF of
/// other than 8 or 16 bits, fails.
bool loadCalibrationImageFile(const QString &path, calibrationFileKind_t kind, int width, int height, uint16_t *buffer);

/// Reads one calibration frame for the RAW options into `buffer` (`width` x `height` samples, the
/// photos' visible area): a RAW file through the decoder's raw mode ("-D", visible area minus the
/// file's black level), a TIFF its first sample, a FITS its one channel. `logName` names the caller
/// in the log line of an unsupported kind. On failure the buffer is zeroed, so a half-filled frame
/// is never applied, and `message` (may be null) gets "Failed to prepare the calibration frame!".
/// `info` (may be null) receives the frame's shooting values, `infoValid` whether they were read.
bool loadRawCalibrationFrame(const QString &path, int width, int height, uint16_t *buffer, const char *logName,
                             QString *message, exifInfo_t *info = nullptr, bool *infoValid = nullptr);

/// Reads one calibration frame for the FITS options into `buffer` (`width` x `height` pixels of
/// three 16-bit samples, file orientation): a TIFF of 8 or 16 bits (one channel repeated), or a
/// FITS file's own values. RAW and other kinds are refused (logged with `logName`). On failure the
/// buffer is zeroed. `info` (may be null) receives the frame's shooting values.
bool loadFitsCalibrationFrame(const QString &path, int width, int height, uint16_t *buffer, const char *logName,
                              exifInfo_t *info);

/// The dialog's dark-frame test: ISO differs, or the exposure times differ by more than 5 % of the larger.
bool darkFrameMismatch(float frameExposure, int frameIso, float photoExposure, int photoIso);

/// The photo loader's dark-frame test: no tolerance, any difference of ISO or exposure time counts.
bool darkFrameDiffers(float frameExposure, int frameIso, float photoExposure, int photoIso);

/// The dialog's flat-frame test: the f-numbers differ.
bool flatFrameMismatch(float frameFNumber, float photoFNumber);

/// FITS path: mean of the flat samples in use, at least 1 (computed once per decode). The frame
/// holds `pixels` pixels of `stride` samples each; the first `channels` samples of each pixel count.
double fitsFlatMean(const uint16_t *flat, size_t pixels, int channels = 1, int stride = 1);

/// FITS path, one sample N of the 16-bit range: the dark sample is subtracted (not below 0), then
/// the flat divided out as mean x N / g where g / mean > 0.05; the result is at most 65535.
/// `dark` or `flat` negative means that frame is not given.
double calibrateFitsSample(double value, int dark, int flat, double flatMean);

/// The warning shown when a frame's shooting values do not match the light image's: each side
/// described by exposure, ISO and f-number.
QString calibrationMismatchMessage(const QString &framePath, const exifInfo_t &frameInfo, const QString &lightPath,
                                   const exifInfo_t &lightInfo);

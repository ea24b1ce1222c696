#pragma once

#include <QString>

#include <lcms2.h>

class processingProject;
struct freshNames_t;
struct runContext_t;

/// The HDR file forms the program writes, told by a file name's suffix.
enum class hdrFileForm_t { none, radiance, openExr, floatTiff };

/// The form of path by its lower-cased suffix: "hdr" Radiance RGBE, "exr" OpenEXR, "tif" and "tiff"
/// 32-bit float TIFF; any other suffix none.
hdrFileForm_t hdrFileFormOf(const QString &path);

/// Writes the project's HDR image (hdrImage level 0, three floats per pixel at the project's size)
/// to path in the form of its suffix: the one writer of every HDR file the program makes, beside a
/// merge, from the Generate HDR dialog, a command line or a batch task. transform (RGBA float for
/// OpenEXR, RGB float otherwise; owned by the caller) and the eight primaries (zeros: none) are
/// the file's colour conversion; minValue and maxValue the range of the image's values. The
/// options "SavingResult/HdrNormalize", "SavingResult/ExrFloat" and
/// "SavingResult/HdrFormatTiffCompression" apply. A written TIFF then takes the reference photo's
/// tags and the profile of the HDR output colour space (finishHdrTiff); a failure there leaves the
/// file as written. False when nothing was written (no image, another suffix, a failed write);
/// failureCause then gets the system's word for a failed write, when there is one. With freeNames
/// set, a file that took path meanwhile stays and the image goes under the series' next free name;
/// writtenPath gets the name the image went under.
bool saveHdrImageFile(processingProject *project, const QString &path, cmsHTRANSFORM transform, const double *primaries,
                      double minValue, double maxValue, const runContext_t *run, QString *failureCause = nullptr,
                      const freshNames_t *freeNames = nullptr, QString *writtenPath = nullptr);

/// Finishes a written 32-bit TIFF HDR image: the tags of the project's reference photo (the one
/// closest to the mean exposure) and the profile of the HDR output colour space go in through the
/// project's ExifTool. A failed step leaves the TIFF as written; the result says whether both went in.
bool finishHdrTiff(processingProject *project, const QString &tiffPath);

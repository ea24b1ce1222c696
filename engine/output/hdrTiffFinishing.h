#pragma once

#include <QString>

class processingProject;

/// Finishes a written 32-bit TIFF HDR image: the tags of the project's reference photo (the one
/// closest to the mean exposure) and the profile of the HDR output colour space go in through the
/// project's ExifTool. A failed step leaves the TIFF as written; the result says whether both went in.
bool finishHdrTiff(processingProject *project, const QString &tiffPath);

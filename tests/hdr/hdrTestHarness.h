#pragma once

// Stands in for the photo loading worker in the HDR tests and the benchmark: puts decoded photos
// with their EVs into a project's temporary files and previews.

#include <QString>

#include <cstdint>
#include <vector>

class processingProject;
class generateHDRworker;

/// One decoded photo: 16-bit RGB rows of the project's size, its EV (base 2, larger is brighter).
struct harnessPhoto_t {
    std::vector<uint16_t> rgb;
    double ev = 0.0;
    bool used = true;
    bool linear = false; ///< marks the photo as linear data (as a FITS photo)
};

/// Sizes the project for width x height (pyramids, tables, previews) and loads the photos: full
/// image into temporary slot 0, preview at the project's divisor, then the EV statistics. The
/// project's reference weight table is made by HDR generation's own maker.
bool loadBracket(processingProject *project, int width, int height, const std::vector<harnessPhoto_t> &photos);

/// Decodes an 8-bit photo file with the toolkit into 16-bit RGB (value x 257).
bool decodePhoto(const QString &path, std::vector<uint16_t> *rgb, int *width, int *height);

/// The exposure time in seconds that ExifTool reads from the file (-n), 0 when none.
double exifExposureTime(const QString &path);

/// Runs one slot of the worker on its own thread as the step controller does and waits for its
/// finished signal; returns the status. The worker is deleted afterwards.
bool runWorkerStep(generateHDRworker *worker, void (generateHDRworker::*slot)());

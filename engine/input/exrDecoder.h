#pragma once

#include <QString>

/// Reads OpenEXR images through the OpenEXR library: the data window's R, G and B channels as
/// float (missing channels read as 0).
class exrDecoder
{
  public:
    /// Data-window size and, when the header has one, the chromaticities attribute (red x, y,
    /// green x, y, blue x, y, white x, y; left unchanged without one). All outputs are required.
    static bool probe(const QString &path, int *width, int *height, double *chromaticities, bool *hasChromaticities);

    /// Decodes the data window (must be width x height) into interleaved float RGB, the window's
    /// top-left pixel first; refuses infinite and NaN samples; gives the sample range.
    static bool read(const QString &path, int width, int height, float *out, float *minimum, float *maximum);
};

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

/// JPEG 2000 files (raw codestreams "j2k", JP2 files "jp2", JPT streams "jpt") through OpenJPEG.
/// Accepted: one, three or four unsigned components of equal size and precision, 8 or 16 bits;
/// a fourth component (alpha) is ignored. Log lines name "imageLoader::..." since imageLoader's
/// JPEG 2000 operations forward here.
class jpeg2000Decoder
{
  public:
    /// Size that `read` decodes at resolution reduction `factor` (each step halves the image's end
    /// and origin on the reference grid, rounding up, so an odd origin can take one off a side)
    /// and bit depth 8 or 16. Refuses colour spaces other than not given, unspecified, sRGB and grey.
    static bool probe(const QString &path, unsigned factor, int *width, int *height, int *bitDepth);

    /// Decodes at reduction `factor` into interleaved 16-bit RGB (8-bit samples x 256, one
    /// component as grey). The output is the decoded size, cut to `maxWidth` x `maxHeight` when
    /// those are positive and smaller; rows are as long as the output width. `icc` receives the
    /// embedded ICC profile when there is one.
    static bool read(const QString &path, unsigned factor, uint16_t *out, std::vector<uint8_t> *icc, int maxWidth,
                     int maxHeight);

    /// Resolution levels of the codestream's first tile (the largest usable factor is one
    /// less); 0 when the header cannot be read.
    static int resolutionLevels(const QString &path);

    /// Fixes the thread count OpenJPEG uses inside one decode; 0 (the default) follows the stored
    /// "Performance/CoreCount".
    static void setCoreCount(int count);
};

#pragma once

#include <QString>

#include <cstdio>

struct runContext_t;

/// The program's own reader of Radiance RGBE ("hdr") files: flat and new-style run-length
/// scanlines, format "32-bit_rle_rgbe" only, rows always top to bottom.
class radianceDecoder
{
  public:
    /// Header: size and, when a PRIMARIES line is present, the eight chromaticity values
    /// (red x, y, green x, y, blue x, y, white x, y). hasPrimaries is cleared first.
    static bool probe(const QString &path, int *width, int *height, double *primaries, bool *hasPrimaries);

    /// Decodes width x height pixels (must equal the file's) into interleaved float RGB, with the
    /// minimum and maximum over all components. The run, when given, stops the decode between
    /// scanlines (false) and counts them.
    static bool read(const QString &path, int width, int height, float *out, float *minimum, float *maximum,
                     const runContext_t *context = nullptr);
};

/// Reads one header line into a 256-byte buffer (at most 255 characters; a carriage return before
/// the line feed is dropped). Returns its length, or -1 at end of file or for a longer line.
int readRadianceLine(FILE *file, char *buffer);

#pragma once

// The OpenEXR module: the only code that talks to the OpenEXR library, built as a module of its
// own (lumetra_openexr.so beside the executables) so that the library and its start-up code are
// loaded only when an OpenEXR file is read or written (see openExrLibrary.cpp). Its interface is
// plain C data; it never calls back into the engine: it reports failures as text, and the engine
// logs them.

#include <cstddef>
#include <cstdint>

extern "C" {

#define LUMETRA_OPENEXR_EXPORT __attribute__((visibility("default")))

/// The parts of an OpenEXR header the program uses.
struct lumetraExrHeader_t {
    int32_t minX, minY, maxX, maxY; ///< the data window
    int32_t hasChromaticities;
    float chromaticities[8]; ///< red x, y, green x, y, blue x, y, white x, y
};

/// What lumetraExrReadPixels found.
enum lumetraExrStatus_t : int32_t {
    lumetraExrOk = 0,
    lumetraExrLibraryError = 1,  ///< the library's message is in `error`
    lumetraExrSizeMismatch = 2,  ///< the data window is not valid or not width x height
    lumetraExrOffsetTooLarge = 3 ///< the data window's origin cannot be addressed
};

/// Reads the header of the first part. Returns 1, or 0 with the library's message in `error`
/// (always terminated, cut to errorSize).
LUMETRA_OPENEXR_EXPORT int32_t lumetraExrReadHeader(const char *path, lumetraExrHeader_t *header, char *error,
                                                    size_t errorSize);

/// Decodes the data window's R, G and B channels (missing ones as 0) as interleaved floats, the
/// window's top-left pixel first, into out (width x height x 3).
LUMETRA_OPENEXR_EXPORT int32_t lumetraExrReadPixels(const char *path, int32_t width, int32_t height, float *out,
                                                    char *error, size_t errorSize);

/// A scan-line file being written: R, G, B channels, half or float, PIZ compression, data and display
/// window 0,0 to width-1,height-1, rows top to bottom.
struct lumetraExrWriter_t;

/// Opens path for writing; primaries (eight values as in lumetraExrHeader_t) or null. Null with
/// the library's message in `error` on failure.
LUMETRA_OPENEXR_EXPORT lumetraExrWriter_t *lumetraExrCreate(const char *path, int32_t width, int32_t height,
                                                            int32_t useFloat, const float *primaries, char *error,
                                                            size_t errorSize);

/// Writes `rows` rows starting at y0 from three planes (one per channel, width samples a row, half
/// or float as created). Returns 1, or 0 with the message in `error`.
LUMETRA_OPENEXR_EXPORT int32_t lumetraExrWriteRows(lumetraExrWriter_t *writer, const void *const planes[3], int32_t y0,
                                                   int32_t rows, char *error, size_t errorSize);

/// The OpenEXR library's own version "major.minor.patch" into out (always terminated, cut to
/// outSize). Returns 1, or 0 when the library cannot tell.
LUMETRA_OPENEXR_EXPORT int32_t lumetraExrLibraryVersion(char *out, size_t outSize);

/// Completes the file and frees the writer (also after a failed or abandoned write).
LUMETRA_OPENEXR_EXPORT void lumetraExrClose(lumetraExrWriter_t *writer);
}

/// True when a data window has a positive size whose three float samples a pixel stay addressable.
inline bool lumetraExrWindowValid(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    const uint64_t maximumPixels = 1537228672809129301ull;
    if (maxX < minX || maxY < minY)
        return false;
    const int64_t w = int64_t(maxX) - minX + 1;
    const int64_t h = int64_t(maxY) - minY + 1;
    if (w - 1 > 2147483646 || h - 1 > 2147483646)
        return false;
    return uint64_t(w) <= maximumPixels / uint64_t(h);
}

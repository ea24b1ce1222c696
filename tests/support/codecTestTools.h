#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Helpers of the codec tests: test files are made at run time with Debian's encoders (cjxl,
// opj_compress, heif-enc) and checked against the same package's decoders (djxl,
// opj_decompress, heif-convert).

/// True when `program` is on the PATH.
bool toolAvailable(const QString &program);

/// Runs `program` with `arguments`; true when it ends normally with exit code 0.
bool runTool(const QString &program, const QStringList &arguments);

/// Skips the current test when a command-line tool is missing.
#define REQUIRE_TOOL(program)                                                                                          \
    do {                                                                                                               \
        if (!toolAvailable(program))                                                                                   \
            GTEST_SKIP() << "tool not installed: " << QString(program).toStdString();                                  \
    } while (0)

/// A portable any-map: P5/P6 (maxval up to 65535) or PFM (Pf/PF, rows stored top first here).
struct pnmImage_t {
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxval = 0;                ///< 0 for PFM
    std::vector<uint16_t> samples; ///< P5/P6 samples, interleaved
    std::vector<float> floats;     ///< PFM samples, interleaved
};

/// Reads a PGM/PPM/PFM file; false when it is not one.
bool readPnm(const QString &path, pnmImage_t &image);

/// Writes a PGM (1 channel) or PPM (3) with 8-bit (maxval <= 255) or 16-bit samples.
bool writePnm(const QString &path, int width, int height, int channels, int maxval,
              const std::vector<uint16_t> &samples);

/// Writes a colour PFM (little-endian) from interleaved top-first RGB floats.
bool writePfm(const QString &path, int width, int height, const std::vector<float> &samples);

/// A TIFF of three 32-bit float samples per pixel, as libtiff reads it (rows top first).
struct floatTiff_t {
    int width = 0;
    int height = 0;
    std::vector<float> samples; ///< interleaved RGB
};

/// Reads a TIFF with libtiff; false unless it holds three 32-bit IEEE float samples per pixel.
bool readFloatTiff(const QString &path, floatTiff_t &image);

/// Copies the first `bytes` bytes of `source` to `target`.
bool truncatedCopy(const QString &source, const QString &target, qint64 bytes);

/// Deterministic smooth RGB test pattern of `maxval` range (3 samples per pixel).
std::vector<uint16_t> patternRGB(int width, int height, int maxval);

/// Writes "origin.j2k" into `dir`: a 101 x 81 RGB pattern whose image origin is (1,1), made by
/// opj_compress, and gives in `halfSize` what opj_decompress makes of it at half size. OpenJPEG
/// rounds the origin and the end up each on their own, so that is 50 x 40 where the halved
/// sides would say 51 x 41. False when a tool fails.
bool makeOddOriginJpeg2000(const QString &dir, QString &j2k, QImage &halfSize);

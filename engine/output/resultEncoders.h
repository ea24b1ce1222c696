#pragma once

#include "engine/core/filePaths.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

struct runContext_t;

/// What an encoder of a result file receives: the final 16-bit RGB result (after colour conversion,
/// logo and resize; interleaved R, G, B, rows top to bottom) and the options of its format.
struct resultEncoding_t {
    const uint16_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    QString path;              ///< the file to write (the target's staged temporary file)
    int dpi = 300;             ///< stored where the format has a resolution field (TIFF, JPEG)
    int quality = 90;          ///< JPEG, JPEG 2000, JPEG XL, HEIC
    int bitsPerChannel = 8;    ///< 8 or 16; HEIC 8 or 10
    int compression = 0;       ///< TIFF: 0 none, 1 LZW, 2 Deflate
    int64_t progressUnits = 0; ///< added to the run's progress over the whole write
    /// HEIC, JPEG XL and JPEG 2000: the ICC profile of the samples, written into the file; empty:
    /// none (a JPEG XL or JPEG 2000 file is then tagged sRGB).
    QByteArray iccProfile;
    const runContext_t *run = nullptr;
    /// Set by a failed encoder: the errno value of the failed create, write or close (0 when the
    /// failure was no system error), so the caller can name the cause.
    mutable int error = 0;
};

/// What the save options choose for each result format; the file's format picks its part.
struct resultEncoderOptions_t {
    int jpegQuality = 95;
    int jpeg2000Quality = 90;
    int jpegXlQuality = 90;
    int heicQuality = 90;
    int heicBits = 8;        ///< bits per channel: 8 or 10
    int jpeg2000Bits = 8;    ///< bits per channel: 8 or 16
    int jpegXlBits = 8;      ///< bits per channel: 8 or 16
    int tiffCompression = 0; ///< 0 none, 1 LZW, 2 Deflate
    int tiffBits = 8;        ///< bits per channel: 8 or 16
};

/// Bits per channel of a depth choice as the options, the batch and the save panels keep it for
/// TIFF, JPEG 2000 and JPEG XL: 2 is 16 bits, anything else (1) 8 bits.
int bitsPerChannelFromStored(int stored);

struct savingResultSettings_t;

/// The encoder choices the program options hold for saved pictures.
resultEncoderOptions_t storedEncoderOptions(const savingResultSettings_t &saving);

/// JPEG quality as the encoders take it: the save options' value kept within 80..100.
inline int jpegEncoderQuality(int quality)
{
    return quality < 80 ? 80 : quality > 100 ? 100 : quality;
}

/// Encodes encoding's picture in `format` (JPEG, TIFF, JPEG 2000, HEIC, JPEG XL) with
/// that format's options: the one switch from a format to its encoder. False for a format without
/// an encoder of its own (PNG) and when the encoder fails.
bool encodeResultFile(outputFormat_t format, const resultEncoderOptions_t &options, resultEncoding_t &encoding);

// Each encoder writes encoding.path and returns whether the whole file was written; on failure it
// removes what it wrote there. Eight-bit output is the 16-bit sample divided by 257, truncated.

/// Baseline RGB TIFF through libtiff: 8 or 16 bits, uncompressed, LZW or Deflate (with the
/// horizontal predictor), resolution in dots per inch.
bool encodeTiffResult(const resultEncoding_t &encoding);
/// JPEG 2000 (JP2 container) through OpenJPEG: 8 or 16 bits; quality 100 is lossless (reversible
/// wavelet), below it the irreversible wavelet at a target PSNR that rises with the quality.
bool encodeJpeg2000Result(const resultEncoding_t &encoding);
/// JPEG XL through libjxl: 8 or 16 bits, sRGB-tagged; quality 100 is lossless, below it the Butteraugli
/// distance grows as the quality falls.
bool encodeJpegXlResult(const resultEncoding_t &encoding);
/// HEIC through libheif with the x265 encoder: 8 or 10 bits per channel, lossy quality.
bool encodeHeicResult(const resultEncoding_t &encoding);
/// Baseline JPEG through libjpeg in the toolkit writer's settings (chroma subsampled 2 x 2, the
/// standard Huffman tables, the quality's tables limited to baseline values, the density from the
/// dpi), 8 bits. A large picture is encoded in strips of rows on the pixel threads and the strips
/// are joined by restart markers: each block's coefficients are those of a single pass, so every
/// decoder gives the same pixels.
bool encodeJpegResult(const resultEncoding_t &encoding);
/// The same in strips of stripRows rows, cut down to whole rows of blocks and to what the 16-bit
/// restart interval can count; 0, or as many as the height, writes a single pass, byte for byte
/// the toolkit writer's file.
bool encodeJpegResultInStrips(const resultEncoding_t &encoding, int stripRows);

/// The 8-bit value of a 16-bit sample: sample / 257 truncated (65535 gives 255, 256 gives 0, 257 gives 1).
inline uint8_t to8Bit(uint16_t sample)
{
    return uint8_t(sample / 257u);
}

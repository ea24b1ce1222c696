#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class QImage;

/// Bytes libjxl may hold at once during one information read (256 MiB).
constexpr uint64_t jxlMemoryBudgetBytes = 268435456;

/// Memory budget of one information read: libjxl allocates through jxlAllocate/jxlFree with a
/// pointer to this record, from its runner threads as well, hence the lock.
struct jxlMemoryBudget_t {
    std::mutex lock;
    uint64_t used = 0; ///< bytes handed out, each block counted with its 8-byte header
};

/// libjxl allocation function over a jxlMemoryBudget_t; null when the budget is exhausted.
void *jxlAllocate(void *budget, size_t size);

/// libjxl free function over a jxlMemoryBudget_t; null does nothing.
void jxlFree(void *budget, void *address);

/// JPEG XL files through libjxl. Log lines name "imageLoader::..." since imageLoader's JPEG XL
/// operations forward here.
class jxlDecoder
{
  public:
    /// Size and sample kind: bits 8 (at most 8 bits per sample), 16 (more) or 32 (floating
    /// point). With `picture` the embedded preview (or else the whole image) is decoded as 8-bit
    /// RGB, width x height x 3 bytes, and its size is reported with bits 8. Sizes are upright
    /// (after the file's orientation). The picture is written only on success.
    static bool probe(const QString &path, int *width, int *height, int *bits, std::vector<uint8_t> *picture);

    /// Decodes the whole image of the expected upright size into interleaved RGB: 16-bit into
    /// `out16` for integer samples, 32-bit float into `outFloat` for floating-point samples (with
    /// the range of all samples; infinite or NaN samples fail). `icc` receives the data colour profile.
    static bool read(const QString &path, int width, int height, uint16_t *out16, float *outFloat, float *minimum,
                     float *maximum, std::vector<uint8_t> *icc);
};

/// Thumbnail of at most 640 x min(size, 640) pixels, ARGB32 with alpha 255, from the embedded
/// preview when there is one. On success *image is deleted and replaced. Calls are serialised.
bool getJPEGXLThumbnail(const QString &path, QImage **image, int size);

// Fuzzes the JPEG XL probe (with and without the 8-bit picture), the full decode and the thumbnail.
#include "engine/input/jxlDecoder.h"
#include "fuzzInput.h"

#include <QImage>
#include <QString>

#include <vector>

// Lets a first probe gate the input by size, then runs the picture probe, the thumbnail and a
// decode to 16-bit or float samples, whichever the bit depth selects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "jxl");
    const QString &path = input.path;
    int w = 0, h = 0, bits = 0;
    if (!jxlDecoder::probe(path, &w, &h, &bits, nullptr) || double(w) * h > fuzzMaxPixels)
        return 0;
    std::vector<uint8_t> picture;
    jxlDecoder::probe(path, &w, &h, &bits, &picture);
    QImage *image = new QImage;
    getJPEGXLThumbnail(path, &image, 120);
    delete image;
    if (!jxlDecoder::probe(path, &w, &h, &bits, nullptr))
        return 0;
    const size_t samples = size_t(w) * size_t(h) * 3;
    // Just one buffer gets a size, and the empty one is passed as null: a 10 x 10 image with bits
    // 32 gets 300 floats and no 16-bit samples.
    std::vector<uint16_t> out16(bits == 32 ? 0 : samples);
    std::vector<float> outFloat(bits == 32 ? samples : 0);
    std::vector<uint8_t> icc;
    float lo = 0, hi = 0;
    jxlDecoder::read(path, w, h, out16.empty() ? nullptr : out16.data(), outFloat.empty() ? nullptr : outFloat.data(),
                     &lo, &hi, &icc);
    return 0;
}

// Fuzzes the EXIF/TIFF directory parser and the TIFF decoder on memory (the file reader maps
// the file and calls the same code).
#include "engine/input/exifParser.h"
#include "engine/input/tiffDecoder.h"
#include "fuzzInput.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    exifInfo_t info{};
    parseTiffHeader(data, size, &info, true);
    const uint64_t w = info.width, h = info.height;
    const uint32_t bits = info.bitsPerSample;
    exifInfoRelease(info);
    if (w < 1 || h < 1 || double(w) * double(h) > fuzzMaxPixels)
        return 0;
    const bool single = size % 2 == 1;
    std::vector<uint16_t> out16(bits == 32 ? 0 : w * h * 3);
    std::vector<float> outFloat(bits == 32 ? w * h * 3 : 0);
    float lo, hi;
    // A crop of half the size exercises the partial-region path too.
    const int rw = size % 3 == 0 ? int(w / 2) : 0, rh = size % 5 == 0 ? int(h / 2) : 0;
    tiffDecoder::decodeMemory(data, size, out16.empty() ? nullptr : out16.data(),
                              outFloat.empty() ? nullptr : outFloat.data(), &lo, &hi, &info, rw, rh, single);
    exifInfoRelease(info);
    return 0;
}

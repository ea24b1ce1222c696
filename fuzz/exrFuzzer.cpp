// Fuzzes the OpenEXR reader (the library's parsing and our data-window and range handling).
#include "engine/input/exrDecoder.h"
#include "fuzzInput.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "exr");
    const QString &path = input.path;
    int w = 0, h = 0;
    double chromaticities[8];
    bool has = false;
    if (!exrDecoder::probe(path, &w, &h, chromaticities, &has) || double(w) * h > fuzzMaxPixels)
        return 0;
    std::vector<float> out(size_t(w) * size_t(h) * 3);
    float lo, hi;
    exrDecoder::read(path, w, h, out.data(), &lo, &hi);
    return 0;
}

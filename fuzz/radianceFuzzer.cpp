// Fuzzes the Radiance RGBE header reader and scanline decoder.
#include "engine/input/radianceDecoder.h"
#include "fuzzInput.h"

#include <vector>

// Probes the header for the size, then decodes into three floats per pixel; a refused or oversized
// image ends the run before the buffer is allocated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "hdr");
    const QString &path = input.path;
    int w = 0, h = 0;
    double primaries[8];
    bool has = false;
    if (!radianceDecoder::probe(path, &w, &h, primaries, &has) || double(w) * h > fuzzMaxPixels)
        return 0;
    std::vector<float> out(size_t(w) * size_t(h) * 3);
    float lo, hi;
    radianceDecoder::read(path, w, h, out.data(), &lo, &hi);
    return 0;
}

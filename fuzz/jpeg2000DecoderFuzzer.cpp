// Fuzzes the JPEG 2000 probe, the colour-box reader and the decode at the first two factors,
// as codestream (odd first byte) or JP2 file.
#include "engine/input/jpeg2000Decoder.h"
#include "fuzzInput.h"

#include <QString>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzzInputFile input(data + 1, size - 1, data[0] & 1 ? "j2k" : "jp2");
    const QString &path = input.path;
    jpeg2000Decoder::setCoreCount(1);
    for (unsigned factor : {0u, 1u}) {
        int w = 0, h = 0, bits = 0;
        if (!jpeg2000Decoder::probe(path, factor, &w, &h, &bits) || double(w) * h > fuzzMaxPixels)
            return 0;
        std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
        std::vector<uint8_t> icc;
        jpeg2000Decoder::read(path, factor, out.data(), &icc, 0, 0);
    }
    jpeg2000Decoder::resolutionLevels(path);
    return 0;
}

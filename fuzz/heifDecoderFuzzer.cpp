// Fuzzes the HEIC/HEIF/AVIF probe, decode and the thumbnails of the first two frames.
#include "engine/input/heifDecoder.h"
#include "fuzzInput.h"

#include <QImage>
#include <QString>

#include <vector>

// Runs the thumbnails ahead of the probe, so they are tried even on input that the probe refuses
// or the pixel limit stops.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "heic");
    const QString &path = input.path;
    for (int number : {1, 2}) {
        QImage *image = new QImage;
        heifDecoder::thumbnail(path, &image, number);
        delete image;
    }
    int w = 0, h = 0, bits = 0, count = 0;
    // Multiplied as double because the int product could overflow: 65536 x 65536 is 2^32.
    if (!heifDecoder::probe(path, &w, &h, &bits, &count) || double(w) * h > fuzzMaxPixels)
        return 0;
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    heifDecoder::read(path, w, h, out.data());
    return 0;
}

// Fuzzes the HEIC/HEIF/AVIF probe, decode and the thumbnails of the first two frames.
#include "input/heifDecoder.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace
{

QString writeInput(const uint8_t *data, size_t size)
{
    static const QString path = QString("/tmp/lumetra-fuzz-%1.heic").arg(getpid());
    if (FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeInput(data, size);
    for (int number : {1, 2}) {
        QImage *image = new QImage;
        heifDecoder::thumbnail(path, &image, number);
        delete image;
    }
    int w = 0, h = 0, bits = 0, count = 0;
    if (!heifDecoder::probe(path, &w, &h, &bits, &count) || double(w) * h > 4e6)
        return 0;
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    heifDecoder::read(path, w, h, out.data());
    return 0;
}

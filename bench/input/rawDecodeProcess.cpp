// The whole-process side of rawDecodeBench: "rawDecodeProcess FILE" decodes one camera RAW file
// as a photo load does (size and shooting data, then the pixels into the photo's buffer, through
// the file that first read kept open) and writes the 16-bit binary PPM (big-endian) that
// "dcraw_emu -Z -" writes to standard output, with the default photo-load arguments. Exit status 0
// on success, 1 when the file does not decode or the output cannot be written, 2 on a wrong call.
// "rawDecodeProcess --help" prints the usage to standard output and ends: the benchmark times it as
// the program's start-up alone.
//
// It is linked with only what a decode needs (see CMakeLists.txt), as a decoding tool would be:
// no application object, no toolkit image or widget libraries.
#include "engine/input/rawArguments.h"
#include "engine/input/rawDecoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

struct freeDeleter {
    void operator()(uint16_t *p) const { std::free(p); }
};
using pixelBuffer = std::unique_ptr<uint16_t[], freeDeleter>;

/// An uninitialised buffer of `count` samples. Its pages are first touched by the decoder's copy;
/// where the kernel offers transparent huge pages on request, it asks for them, since a fresh
/// 4 KiB page costs a fault each and an image of 10 megapixels spans 15,000 of them.
pixelBuffer allocatePixels(size_t count)
{
    constexpr size_t hugePage = size_t(2) << 20;
    const size_t bytes = (count * sizeof(uint16_t) + hugePage - 1) / hugePage * hugePage;
    auto *p = static_cast<uint16_t *>(std::aligned_alloc(hugePage, bytes));
    if (p)
        madvise(p, bytes, MADV_HUGEPAGE); // advice only: without it the pages are ordinary ones
    return pixelBuffer(p);
}

/// Writes the image as a PPM with 16-bit big-endian samples, a band of rows at a time, so that
/// the byte swap reads each sample once and the band stays in the cache for the write.
bool writePpm16(const uint16_t *pixels, int width, int height, FILE *out)
{
    if (std::fprintf(out, "P6\n%d %d\n65535\n", width, height) < 0)
        return false;
    const size_t rowSamples = size_t(width) * 3;
    const int bandRows = std::max<int>(1, int((size_t(256) << 10) / (rowSamples * 2)));
    std::unique_ptr<uint16_t[]> band(new uint16_t[rowSamples * size_t(bandRows)]);
    for (int y = 0; y < height; y += bandRows) {
        const size_t count = rowSamples * size_t(std::min(bandRows, height - y));
        const uint16_t *source = pixels + rowSamples * size_t(y);
        for (size_t i = 0; i < count; ++i)
            band[i] = uint16_t((source[i] >> 8) | (source[i] << 8));
        if (std::fwrite(band.get(), sizeof(uint16_t), count, out) != count)
            return false;
    }
    return std::fflush(out) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *const usage = "usage: %s RAW-FILE > out.ppm\n";
    const char *const program = argc > 0 ? argv[0] : "rawDecodeProcess";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(usage, program);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, usage, program);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    rawOpenedFile_t opened;
    if (!rawDecoder::info(path, request, shooting, &opened)) {
        std::fprintf(stderr, "%s: not a readable RAW file\n", argv[1]);
        return 1;
    }
    const size_t count = size_t(request.width) * size_t(request.height) * 3;
    pixelBuffer pixels = allocatePixels(count);
    if (!pixels) {
        std::fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 1;
    }
    QString message;
    const QStringList arguments = rawArguments(rawArgumentOptions_t(), 0, false, false) << path;
    if (!rawDecoder::load(arguments, request.width, request.height, 0, 0, nullptr, pixels.get(), &message, nullptr, 1.0,
                          nullptr, 0, nullptr, 0, false, false, nullptr, 0, &opened)) {
        std::fprintf(stderr, "%s: decoding failed %s\n", argv[1], message.toLocal8Bit().constData());
        return 1;
    }
    return writePpm16(pixels.get(), request.width, request.height, stdout) ? 0 : 1;
}

// Fuzzes the FITS header reader and decoder (with flips, calibration-free, with histograms).
#include "engine/input/fitsDecoder.h"
#include "fuzzInput.h"

#include <vector>

// Probes the header for size, channel count and metadata, then passes these to one decode that
// also fills four histograms of 2048 bins.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "fits");
    const QString &path = input.path;
    int w = 0, h = 0, offset = 0, channels = 0, bitpix = 0;
    exifInfo_t info{};
    if (!fitsDecoder::probe(path, &w, &h, &offset, &channels, &bitpix, &info) || double(w) * h > fuzzMaxPixels)
        return 0;
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    std::vector<double> bins(4 * 2048);
    double *histograms[4] = {bins.data(), bins.data() + 2048, bins.data() + 4096, bins.data() + 6144};
    const double wb[3] = {1.5, 1, 0.7};
    // The input's length picks the switches, so a given file replays the same way: 15 bytes turns
    // on all three for a one-channel image, 16 bytes none.
    fitsDecoder::read(path, w, h, out.data(), channels == 1 && size % 2, nullptr, nullptr, histograms, &info, 0.05, 0.1,
                      0.8, wb, nullptr, size % 3 == 0, size % 5 == 0, nullptr);
    return 0;
}

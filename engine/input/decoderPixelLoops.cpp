/*
 * Holds the per-pixel loops that run around decoding: value ranges, calibration of raw sensor
 * data, cropping, rotation, and conversion between 8 and 16 bits. Work is split by rows or sample
 * ranges, and threads write to separate parts of the output, so no locks are needed; where results
 * must be combined, threads fill their own slots, which are joined after the loop. For a flat
 * frame, flatFrameMaxima() has to run first, because applyRawCalibration() scales by its four
 * maxima. Output buffers belong to the caller and must already have their full size.
 */
#include "engine/input/decoderPixelLoops.h"

#include "engine/image/parallelPixels.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

floatRange_t floatSampleRange(const float *samples, size_t count, int threads)
{
    // One range per thread, joined afterwards: minimum and maximum do not depend on the order.
    std::vector<floatRange_t> blocks(size_t(std::max(1, threads)));
    parallelBlocksOn(threads, int64_t(count), [&](int block, int64_t begin, int64_t end) {
        // The block index picks the slot, so there must be at least as many slots as blocks.
        floatRange_t &mine = blocks[size_t(block)];
        for (int64_t i = begin; i < end; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &samples[i], sizeof bits);
            // Exponent bits all ones: infinity or not a number.
            if ((bits & 0x7f800000u) == 0x7f800000u) {
                // Only flagged and left out, since a single infinity would otherwise become the
                // maximum. If no finite sample is found, the range keeps the starting values of
                // floatRange_t.
                mine.nonFinite = true;
                continue;
            }
            mine.maximum = std::max(mine.maximum, samples[i]);
            mine.minimum = std::min(mine.minimum, samples[i]);
        }
    });
    floatRange_t range = blocks[0];
    for (const floatRange_t &block : blocks) {
        range.minimum = std::min(range.minimum, block.minimum);
        range.maximum = std::max(range.maximum, block.maximum);
        range.nonFinite = range.nonFinite || block.nonFinite;
    }
    return range;
}

// Takes one maximum for each place in a 2 x 2 block: 0 top left, 1 top right, 2 bottom left, 3
// bottom right. applyRawCalibration() numbers its positions the same way, so the two must change
// together.
void flatFrameMaxima(const uint16_t *flat, int width, int height, int maxima[4])
{
    for (int p = 0; p < 4; ++p)
        maxima[p] = 0;
    // Incomplete blocks at an odd edge do not count: in a 5 x 5 frame the last row and column are
    // left out.
    for (int y = 0; y + 1 < height; y += 2) {
        const uint16_t *row0 = flat + static_cast<size_t>(y) * width;
        const uint16_t *row1 = row0 + width;
        for (int x = 0; x + 1 < width; x += 2) {
            maxima[0] = std::max<int>(maxima[0], row0[x]);
            maxima[1] = std::max<int>(maxima[1], row0[x + 1]);
            maxima[2] = std::max<int>(maxima[2], row1[x]);
            maxima[3] = std::max<int>(maxima[3], row1[x + 1]);
        }
    }
}

// Works in place on the sensor data, flat first and dark second. The frames cover just the visible
// area while the sensor buffer includes margins, so the two need different indexes for the same
// pixel. Without flat and dark samples the values stay as they are.
void applyRawCalibration(const rawSensorData_t &sensor, int width, int height, const calibrationFrame_t &flat,
                         const int flatMaxima[4], const calibrationFrame_t &dark, int threads)
{
    const int top = sensor.topMargin;
    const int left = sensor.leftMargin;
    const double black = sensor.black;
    const double maximum = sensor.maximum;
    // Rounded up so an odd last row still gets a block: height 5 makes 3 block rows. Threads are
    // given whole block rows and so do not meet in one sensor row.
    const int blockRows = (height + 1) / 2;
    const int blockColumns = (width + 1) / 2;
    // The flat step works on whole colour blocks aligned to the sensor's even rows and columns.
    const bool flatAligned = flat.samples && top % 2 == 0 && left % 2 == 0;

    parallelBlocksOn(threads, blockRows, [&](int, int64_t firstBlockRow, int64_t endBlockRow) {
        for (int blockRow = int(firstBlockRow); blockRow < int(endBlockRow); ++blockRow) {
            for (int blockColumn = 0; blockColumn < blockColumns; ++blockColumn) {
                for (int position = 0; position < 4; ++position) {
                    // Position 3, for example, is the lower right sample: one row down and one
                    // column right of the block's corner.
                    const int y = 2 * blockRow + position / 2;
                    const int x = 2 * blockColumn + position % 2;
                    // An odd visible size leaves half blocks at the last row and column.
                    if (y >= height || x >= width)
                        continue;
                    const size_t frameIndex = static_cast<size_t>(y) * width + x;
                    uint16_t &sample = sensor.raw[static_cast<size_t>(top + y) * sensor.rawWidth + left + x];
                    double value = sample;
                    if (flatAligned) {
                        // The flat's brightness relative to the maximum of its own block position,
                        // both above the flat's black level. Using a separate maximum per position
                        // keeps the flat light's colour from tinting the photo.
                        const double factor = (double(flat.samples[frameIndex]) - flat.black) /
                                              (double(flatMaxima[position]) - flat.black);
                        // Only the signal above black is scaled, and black is added back
                        // afterwards. With black 100, a sample of 1100 and a factor of 0.5, the
                        // signal 1000 becomes 2000 and the sample 2100, unless the sensor maximum
                        // is lower.
                        double d = std::max(0.0, value - black);
                        // At 5 % or less the signal stays undivided, which avoids huge gains in
                        // dark corners. A factor that is not a number, from 0 / 0, fails this test
                        // too.
                        if (factor > 0.05)
                            d /= factor;
                        value = std::trunc(std::min(d + black, maximum));
                    }
                    if (dark.samples) {
                        // The dark's own black level is removed first, because the sample still
                        // contains the sensor's: 2100 with a dark of 130 and dark black of 100
                        // becomes 2070.
                        const double d = std::max(0, int(dark.samples[frameIndex]) - dark.black);
                        value = std::trunc(std::max(0.0, value - d));
                    }
                    sample = static_cast<uint16_t>(value);
                }
            }
        }
    });
}

// Cuts the margins off and subtracts the black level, leaving a tightly packed image of width x
// height samples.
void copyRawVisibleArea(const rawSensorData_t &sensor, int width, int height, uint16_t *out, int threads)
{
    parallelBlocksOn(threads, height, [&](int, int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) {
            const uint16_t *source =
                sensor.raw + static_cast<size_t>(sensor.topMargin + y) * sensor.rawWidth + sensor.leftMargin;
            uint16_t *target = out + static_cast<size_t>(y) * width;
            // Compared before subtracting, as an unsigned result would wrap: with black 100, a
            // sample of 612 gives 512 and one of 90 gives 0.
            for (int x = 0; x < width; ++x)
                target[x] = source[x] >= sensor.black ? static_cast<uint16_t>(source[x] - sensor.black) : 0;
        }
    });
}

// Turns and mirrors the image while sending its first three channels through the curve. In flip, 4
// exchanges rows and columns, 2 mirrors the source rows and 1 the source columns. The curve is
// indexed directly by the sample, so it needs an entry for each value that occurs.
void curveProcessedToRgb16(const uint16_t (*image)[4], int width, int height, int flip, const uint16_t *curve,
                           uint16_t *out, int threads)
{
    const bool swap = flip & 4;
    const int outWidth = swap ? height : width;
    const int outHeight = swap ? width : height;
    // Source index of output pixel (0, y) and the steps to the next pixel of the row.
    const ptrdiff_t columnStep = swap ? ((flip & 2) ? -width : width) : ((flip & 1) ? -1 : 1);
    parallelBlocksOn(threads, outHeight, [&](int, int64_t first, int64_t end) {
        for (int y = int(first); y < int(end); ++y) {
            // Finds the source of the row's first pixel; columnStep then leads to the others. With
            // flip 6 on a 3 x 2 image, output row 1 starts at source row 1, column 1, which is
            // index 4, and steps by -3 to index 1, the pixel above.
            int row = swap ? 0 : y, column = swap ? y : 0;
            if (flip & 2)
                row = height - 1 - row;
            if (flip & 1)
                column = width - 1 - column;
            const uint16_t(*source)[4] = image + static_cast<ptrdiff_t>(row) * width + column;
            uint16_t *target = out + static_cast<size_t>(y) * outWidth * 3;
            for (int x = 0; x < outWidth; ++x, source += columnStep) {
                target[3 * x] = curve[(*source)[0]];
                target[3 * x + 1] = curve[(*source)[1]];
                target[3 * x + 2] = curve[(*source)[2]];
            }
        }
    });
}

namespace
{

// The shared loop of the plain conversions: it handles mirroring and layout, and the passed
// function maps one sample. Callers name the input type, which must match what image.data really
// holds, because the pointer is cast without a check.
template <typename In, typename Out, typename Convert>
void convertRows(const processedImage_t &image, const conversionParams_t &params, Out *out, Convert convert)
{
    const In *samples = static_cast<const In *>(image.data);
    const int width = params.width;
    parallelBlocksOn(params.threads, image.height, [&](int, int64_t first, int64_t end) {
        for (int i = int(first); i < int(end); ++i) {
            const int sourceRow = params.mirrorRows ? image.height - 1 - i : i;
            // Source rows are image.width pixels apart, while the output is packed at
            // params.width, so a narrower output takes the left part of each row.
            const In *row = samples + static_cast<size_t>(sourceRow) * image.width * 3;
            Out *target = out + static_cast<size_t>(i) * width * 3;
            for (int k = 0; k < width; ++k) {
                // Mirroring happens within the output width: at width 4, output column 0 reads
                // source column 3.
                const int e = params.mirrorColumns ? width - 1 - k : k;
                for (int c = 0; c < 3; ++c)
                    target[3 * k + c] = convert(row[3 * e + c]);
            }
        }
    });
}

} // namespace

void convertProcessed8To16(const processedImage_t &image, const conversionParams_t &params, uint16_t *out)
{
    // 256 moves 8 bits to the upper byte: at factor 1 a sample of 255 becomes 65280, not 65535.
    const double scale = 256.0 * params.factor;
    convertRows<uint8_t>(image, params, out, [scale](uint8_t s) {
        // Limited before the cast, because converting a double that does not fit the integer type
        // is undefined: 255 at factor 1.5 is 97920 and is stored as 65535.
        const double v = std::trunc(s * scale);
        return static_cast<uint16_t>(v < 65536.0 ? v : 65535.0);
    });
}

void convertProcessed16To16(const processedImage_t &image, const conversionParams_t &params, uint16_t *out)
{
    const double factor = params.factor;
    convertRows<uint16_t>(image, params, out, [factor](uint16_t s) {
        const double v = std::trunc(s * factor);
        return static_cast<uint16_t>(v < 65536.0 ? v : 65535.0);
    });
}

void convertProcessed16To8(const processedImage_t &image, const conversionParams_t &params, uint8_t *out)
{
    const double factor = params.factor;
    convertRows<uint16_t>(image, params, out, [factor](uint16_t s) {
        // The low byte is dropped before the factor is applied, and the order shows: 511 at factor
        // 3 gives 1 x 3 = 3, while multiplying first would give 5.
        const double v = std::trunc((s >> 8) * factor);
        return static_cast<uint8_t>(v < 256.0 ? v : 255.0);
    });
}

// Converts like its siblings and can also count histograms in the same pass: slot 0 for
// brightness, then red, green and blue. Slots may be null one by one; when none is wanted, the
// plain loop does the work.
void convertProcessed8To8(const processedImage_t &image, const conversionParams_t &params, uint8_t *out,
                          double *const *histograms)
{
    const bool wanted = histograms && (histograms[0] || histograms[1] || histograms[2] || histograms[3]);
    const double factor = params.factor;
    if (!wanted) {
        convertRows<uint8_t>(image, params, out, [factor](uint8_t s) {
            const double v = std::trunc(s * factor);
            return static_cast<uint8_t>(v < 256.0 ? v : 255.0);
        });
        return;
    }

    // Every thread counts into its own four histograms; they are summed after the loop.
    const int threads = std::max(1, std::min(params.threads, image.height));
    // Sized by the same limited thread count that is passed to the loop below, since the thread
    // index selects the slice.
    std::vector<double> perThread(static_cast<size_t>(threads) * 4 * histogramBins, 0.0);
    const uint8_t *samples = static_cast<const uint8_t *>(image.data);
    const int width = params.width;
    // A sample value covers eight bins, so 100 at factor 1 lands on bin 800. Factors above 1 can
    // pass the end, hence the limit in bin().
    const double binScale = 8.0 * factor;
    auto bin = [binScale](uint8_t s) {
        const int b = static_cast<int>(s * binScale);
        return b > histogramTopBin ? histogramTopBin : b;
    };
    auto clip = [factor](uint8_t s) {
        const double v = std::trunc(s * factor);
        return static_cast<uint8_t>(v < 256.0 ? v : 255.0);
    };
    parallelBlocksOn(threads, image.height, [&](int thread, int64_t first, int64_t end) {
        double *mine = perThread.data() + static_cast<size_t>(thread) * 4 * histogramBins;
        for (int i = int(first); i < int(end); ++i) {
            const int sourceRow = params.mirrorRows ? image.height - 1 - i : i;
            const uint8_t *row = samples + static_cast<size_t>(sourceRow) * image.width * 3;
            uint8_t *target = out + static_cast<size_t>(i) * width * 3;
            for (int k = 0; k < width; ++k) {
                const int e = params.mirrorColumns ? width - 1 - k : k;
                const uint8_t r = row[3 * e], g = row[3 * e + 1], b = row[3 * e + 2];
                const int a = bin(r), gg = bin(g), bb = bin(b);
                // Brightness is the plain mean of the three bins in whole numbers: 800, 400 and
                // 300 count at 500.
                mine[(a + gg + bb) / 3] += 1;
                mine[histogramBins + a] += 1;
                mine[2 * histogramBins + gg] += 1;
                mine[3 * histogramBins + bb] += 1;
                target[3 * k] = clip(r);
                target[3 * k + 1] = clip(g);
                target[3 * k + 2] = clip(b);
            }
        }
    });

    // A pixel lands only on every eighth bin; spreading it over its neighbours gives a smooth curve.
    for (int h = 0; h < 4; ++h) {
        if (!histograms[h])
            continue;
        double *result = histograms[h];
        // Earlier contents are replaced, not added to.
        std::fill(result, result + histogramBins, 0.0);
        for (int j = 0; j < histogramBins; ++j) {
            double s = 0;
            for (int t = 0; t < threads; ++t)
                s += perThread[(static_cast<size_t>(t) * 4 + h) * histogramBins + j];
            if (s == 0)
                continue;
            // The weights fall off linearly: a count of 8 on bin 800 gives 8 there, 7 on bins 799
            // and 801, and 1 on bins 793 and 807. Neighbours eight bins apart overlap so that
            // equal counts form a level line: halfway between them each adds 4. The weights add up
            // to 8, so the curve's total is about eight times the pixel count.
            for (int d = -7; d <= 7; ++d) {
                const int target = j + d;
                // Shares that fall outside are dropped, and the very last bin stays at 0.
                if (target >= 0 && target <= histogramBins - 2)
                    result[target] += s * (8 - std::abs(d)) / 8;
            }
        }
    }
}

// Puts the path in the local 8-bit encoding into a fixed buffer, which is left untouched when the
// result is false.
bool localPathBuffer(const QString &path, char buffer[4096])
{
    const QByteArray local = path.toLocal8Bit();
    // An embedded zero byte would cut the path short for a C function. The longest path accepted
    // has 4095 bytes, leaving one for the terminator.
    if (local.isEmpty() || local.contains('\0') || local.size() >= 4096)
        return false;
    // One byte more than the size, to take along the terminating zero that QByteArray keeps behind
    // its data.
    std::memcpy(buffer, local.constData(), static_cast<size_t>(local.size()) + 1);
    return true;
}

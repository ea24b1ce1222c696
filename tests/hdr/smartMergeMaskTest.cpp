// The Smart Merge mask smoothing against the bilateral filter written as a plain loop over every
// tap: the same bytes for every plane, radius, range table and band, whichever pass the machine
// runs (the sixteen-lane pass where the processor has it, the double loop elsewhere).
#include "engine/hdr/smartMergeMask.h"

#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{

// Reference filter that the fast pass must match byte for byte. Direction 0 runs along rows, any
// other value along columns. Taps outside the line are skipped, not clamped to the edge, and
// dividing by the sum of the weights actually used makes up for them.
void plainBilateral(int direction, const uint16_t *source, uint16_t *destination, int w, int h, int radius,
                    const std::vector<double> &spatial, const std::vector<double> &range)
{
    const bool rows = direction == 0;
    const int64_t length = rows ? w : h, lines = rows ? h : w;
    const int64_t lineStep = rows ? w : 1, sampleStep = rows ? 1 : w;
    for (int64_t line = 0; line < lines; ++line)
        for (int64_t j = 0; j < length; ++j) {
            const double c = source[line * lineStep + j * sampleStep];
            double sum = 0, wsum = 0;
            for (int32_t k = -radius; k <= radius; ++k) {
                if (j - k < 0 || j - k >= length)
                    continue;
                const double o = source[line * lineStep + (j - k) * sampleStep];
                const double d = std::fabs(o - c);
                // The range table is indexed by the squared difference over 65535, cut to an
                // integer: differences up to 255 share entry 0, and a difference of 1000 gives 15.
                const double weight = spatial[size_t(k < 0 ? -k : k)] * range[size_t(int32_t(d * (1.0 / 65535) * d))];
                sum += weight * o / 65535;
                wsum += weight;
            }
            // If every weight is zero there is nothing to divide by, and the centre sample is
            // kept.
            double f = wsum > 0 ? sum / wsum * 65535 : c;
            f = std::min(std::max(f, 0.0), 65535.0);
            const double v = std::min(c - c + f + 0.5, 65535.0);
            // Adding 0.5 and then truncating rounds to nearest, so 300.6 becomes 301.
            destination[line * lineStep + j * sampleStep] = uint16_t(int32_t(std::max(v, 0.0)));
        }
}

/// Planes that bring out every path: photo-like ramps with noise and edges, samples that alternate
/// by one unit (outputs close to a rounding boundary), black against white (the largest range
/// index), a constant plane.
std::vector<uint16_t> plane(int kind, int w, int h)
{
    std::vector<uint16_t> p(size_t(w) * h);
    // The seed depends only on the kind and size, so both directions filter the same plane and a
    // failure can be repeated.
    std::mt19937 random(uint32_t(kind * 7919 + w * 31 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 0;
            switch (kind) {
            case 0:
                v = (x < w / 2 ? 300 * x : 65535 - 90 * y) + int(random() % 2000);
                break;
            case 1:
                v = 20000 + ((x + y) % 2) + int(random() % 3 == 0);
                break;
            case 2:
                v = (x / 5 + y / 3) % 2 ? 65535 : 0;
                break;
            default:
                v = 4242;
            }
            // The ramps of kind 0 leave the 16-bit range: x = 599 gives 179700 and y = 1200 gives
            // -42465 before noise. Without the clamp the cast would wrap them into unrelated
            // values.
            p[size_t(y) * w + x] = uint16_t(std::min(std::max(v, 0), 65535));
        }
    return p;
}

struct tableCase_t {
    const char *name;
    std::function<double(int)> range;
    bool single; ///< the fast pass may run with these weights
};

} // namespace

TEST(smartMergeMaskTest, SameBytesAsThePlainBilateralLoop)
{
    // At index 65535 the first table holds exp(-50), about 2e-22, and the second about 0.0046,
    // while the third has long since reached zero, even in double.
    const tableCase_t tables[] = {
        {"mask exponential", [](int i) { return std::exp(-i * 0.000762951094834821); }, true},
        {"not exponential", [](int i) { return 1.0 / (1.0 + i / 300.0); }, true},
        {"underflowing", [](int i) { return std::exp(-i * 0.05); }, false},
    };
    // Lines of 1,201 samples run through several of the fast pass's segments.
    struct size_t_ {
        // Lines of one sample, and others shorter than the 81 taps of radius 40, make the window
        // overhang both ends.
        int w, h;
    } sizes[] = {{157, 91}, {1, 40}, {40, 1}, {27, 60}, {43, 44}, {5, 3}, {1201, 19}, {19, 1201}};
    for (const tableCase_t &table : tables) {
        std::vector<double> range(65536);
        for (int i = 0; i < 65536; ++i)
            range[size_t(i)] = table.range(i);
        for (int radius : {0, 3, 13, 40}) {
            std::vector<double> spatial(size_t(radius) + 1);
            double total = 0.0;
            for (int i = 0; i <= radius; ++i)
                total += spatial[size_t(i)] = std::exp(-double(i) * i / 60.0);
            // The total counts each distance once although the filter uses both sides. The scale
            // cancels in the division by the summed weights.
            for (double &s : spatial)
                s /= total;
            const maskSmoothing_t smoothing = makeMaskSmoothing(spatial.data(), radius, range.data());
            EXPECT_EQ(smoothing.single, table.single) << table.name;
            for (const size_t_ &size : sizes)
                for (int kind = 0; kind < 4; ++kind)
                    for (int direction : {0, 1}) {
                        const std::vector<uint16_t> source = plane(kind, size.w, size.h);
                        // Different fill values make a sample that neither pass writes show up as
                        // a mismatch.
                        std::vector<uint16_t> fast(source.size(), 1), plain(source.size(), 2);
                        resetProcessGlobals();
                        // A single line splits into bands 0 to 0 and 0 to 1, so an empty band is
                        // covered too.
                        const int lines = direction == 0 ? size.h : size.w;
                        // Two bands, as the merge's threads run them.
                        smoothMaskLines(smoothing, direction, source.data(), fast.data(), size.w, size.h, 0, lines / 2);
                        smoothMaskLines(smoothing, direction, source.data(), fast.data(), size.w, size.h, lines / 2,
                                        lines);
                        // Both bands add to the same counter, which is why it is reset before each
                        // pair of calls.
                        EXPECT_EQ(progressCounter.load(), lines);
                        plainBilateral(direction, source.data(), plain.data(), size.w, size.h, radius, spatial, range);
                        ASSERT_EQ(fast, plain) << table.name << ", radius " << radius << ", " << size.w << " x "
                                               << size.h << ", plane " << kind << ", direction " << direction;
                    }
        }
    }
    resetProcessGlobals();
}

TEST(smartMergeMaskTest, BreakStopsBetweenLines)
{
    std::vector<double> spatial(4, 0.25), range(65536, 1.0);
    const maskSmoothing_t smoothing = makeMaskSmoothing(spatial.data(), 3, range.data());
    const std::vector<uint16_t> source = plane(0, 64, 32);
    std::vector<uint16_t> out(source.size(), 0);
    resetProcessGlobals();
    roadCancelToken cancel;
    // Cancelled before the call, yet one line is still expected to be counted: the token takes
    // effect after a line, not before the first.
    cancel.cancel();
    runProgress_t progress;
    progress.start(32);
    const runContext_t run{&cancel, &progress};
    smoothMaskLines(smoothing, 0, source.data(), out.data(), 64, 32, 0, 32, &run);
    EXPECT_EQ(progress.fraction(), 1.0 / 32);
    EXPECT_EQ(progressCounter.load(), 0) << "the run counts its own progress";
    EXPECT_TRUE(std::all_of(out.begin() + 64, out.end(), [](uint16_t v) { return v == 0; }));
    resetProcessGlobals();
}

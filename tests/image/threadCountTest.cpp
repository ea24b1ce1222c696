// Every pixel primitive gives the same bytes with 1 and with 8 threads, on images large enough
// (over 65,536 pixels) for the parallel paths, with odd sizes so that blocks split mid-row.
#include "engine/image/downscale.h"
#include "engine/image/gradients.h"
#include "engine/image/pyramid.h"
#include "engine/image/remap.h"
#include "engine/image/smoothing.h"
#include "tests/image/imageTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// 401 x 317 = 127,117 pixels, well above the parallel threshold, and both sides are odd.
constexpr int W = 401, H = 317;

// The seed has to determine the content completely, because the makers below build their input
// afresh for each of the two runs.
template <class T> std::vector<T> randomPlane(size_t count, uint32_t seed)
{
    const auto bytes = randomBytes(count * sizeof(T), seed);
    std::vector<T> v(count);
    std::memcpy(v.data(), bytes.data(), bytes.size());
    if constexpr (std::is_floating_point_v<T>)
        for (auto &f : v)
            f = std::fabs(std::fmod(f, 1.0f)) + 0.001f; // finite, 0..1
    return v;
}

// Runs make() with 1 and 8 threads and compares the bytes it returns.
void expectSameBytes(const char *what, const std::function<std::vector<uint8_t>()> &make)
{
    // make runs twice, so it must create its own buffers: several primitives work in place, and a
    // shared buffer would give the second run the output of the first.
    std::vector<uint8_t> one, eight;
    withThreads(1, [&] { one = make(); });
    withThreads(8, [&] { eight = make(); });
    // Two empty results would compare equal and prove nothing. ASSERT leaves only this helper, so
    // the calling test goes on with its next case.
    ASSERT_FALSE(one.empty()) << what;
    EXPECT_TRUE(one == eight) << what;
}

// Copies the object representation, so floats are compared bit by bit: 0.0 and -0.0 differ, while
// equal NaN patterns match.
template <class T> std::vector<uint8_t> asBytes(const std::vector<T> &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(v.data());
    return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

} // namespace

TEST(threadCountTest, PyramidLevelsAndClear)
{
    for (int type : {1, 2, 4, 8})
        for (int channels : {1, 3, 4})
            for (bool panorama : {false, true}) {
                const std::string what = "type " + std::to_string(type) + " channels " + std::to_string(channels) +
                                         (panorama ? " panorama" : "");
                expectSameBytes(what.c_str(), [&] {
                    pyramid p;
                    p.init();
                    // Level 0 is 803 x 635, odd on both sides, so halving it leaves a last column
                    // and row without a partner.
                    EXPECT_TRUE(p.makePyramid(W * 2 + 1, H * 2 + 1, 5, type, channels, true, 2));
                    fillLevel0(p, 42);
                    p.updateLevels(0, panorama);
                    // A dirty rectangle pass on top.
                    std::memset(p.levels[0].ucData, 0x11, size_t(levelBytes(p, 0)) / 3);
                    p.updateLevels(0, panorama, -1, QRect(100, 50, 600, 200));
                    // Levels 0 to 6 are joined into one buffer, so a difference in any of them
                    // fails the case. The copy has to come before release().
                    std::vector<uint8_t> out;
                    for (int i = 0; i < 7; ++i)
                        out.insert(out.end(), p.levels[i].ucData, p.levels[i].ucData + levelBytes(p, i));
                    p.release();
                    return out;
                });
            }
    expectSameBytes("clear", [] {
        pyramid p;
        p.init();
        EXPECT_TRUE(p.makePyramid(W, H, 6, 2, 3));
        fillLevel0(p, 1);
        p.updateLevels();
        p.clear(false);
        std::vector<uint8_t> out;
        for (int i = 0; i < 6; ++i) {
            out.insert(out.end(), p.levels[i].ucData, p.levels[i].ucData + levelBytes(p, i));
            // The valid flag goes in after the pixels of its level, so a flag that depends on the
            // thread count is caught as well.
            out.push_back(p.levels[i].valid);
        }
        p.release();
        return out;
    });
}

TEST(threadCountTest, Upscale)
{
    const int sw = W, sh = H, dw = 2 * W + 1;
    // The rectangle starts at (3, 5) and covers 797 x 626 of the 803 x 635 destination, leaving a
    // margin on each side. The destinations are filled with 7 beforehand, so samples that are not
    // written hold the same value in both runs.
    const QRect rect(3, 5, dw - 6, 2 * H - 8);
    expectSameBytes("u8", [&] {
        auto src = randomPlane<uint8_t>(size_t(sw) * sh * 3, 1);
        std::vector<uint8_t> dst(size_t(dw) * (2 * sh + 1) * 3, 7);
        upscaleRegion2x_u8(src.data(), dst.data(), sw, sh, dw, 3, rect);
        return dst;
    });
    expectSameBytes("u16", [&] {
        auto src = randomPlane<uint16_t>(size_t(sw) * sh, 2);
        std::vector<uint16_t> dst(size_t(dw) * (2 * sh + 1), 7);
        upscaleRegion2x_u16(src.data(), dst.data(), sw, sh, dw, 1, rect);
        return asBytes(dst);
    });
    expectSameBytes("s16", [&] {
        auto src = randomPlane<int16_t>(size_t(sw) * sh * 4, 3);
        std::vector<int16_t> dst(size_t(dw) * (2 * sh + 1) * 4, 7);
        upscaleRegion2x_s16(src.data(), dst.data(), sw, sh, dw, 4, rect);
        return asBytes(dst);
    });
    expectSameBytes("f32", [&] {
        auto src = randomPlane<float>(size_t(sw) * sh * 3, 4);
        std::vector<float> dst(size_t(dw) * (2 * sh + 1) * 3, 7);
        upscaleRegion2x_f32(src.data(), dst.data(), sw, sh, dw, 3, rect);
        return asBytes(dst);
    });
}

TEST(threadCountTest, RemapEveryMode)
{
    transformParams_t params;
    params.angle = 3.5;
    params.distortionX = 0.2;
    params.distortionY = -0.1;
    params.distortionFactorX = 1.5;
    params.scale = 1.05;
    params.perspectiveX = 0.1;
    params.perspectiveY = -0.05;
    params.centerX = 0.45;
    // Converts degrees to radians: 3.5 becomes about 0.0611. The remap calls take the sine and
    // cosine of this angle beside the parameter block.
    const double a = params.angle * 0.017453292519943295;
    for (int mode = 0; mode <= 7; ++mode) {
        // Modes 0 and 2 exchange the sides, so their output is 317 x 401.
        const bool swap = mode == 0 || mode == 2;
        const bool crop = mode == 5 || mode == 6;
        // Modes 5 and 6 ask for a smaller output of 381 x 287. With the offset (7, 11) it ends at
        // 388 and 298, still inside 401 x 317.
        const int outW = crop ? W - 20 : (swap ? H : W), outH = crop ? H - 30 : (swap ? W : H);
        const int ox = crop ? 7 : (mode == 7 ? -5 : 0), oy = crop ? 11 : (mode == 7 ? 9 : 0);
        const std::string m = "mode " + std::to_string(mode);
        expectSameBytes((m + " rgb16").c_str(), [&] {
            auto img = randomPlane<uint16_t>(size_t(W) * H * 3, 10 + mode);
            std::vector<uint16_t> scratch(size_t(outW) * outH * 3, 5);
            remapRgb16(mode, outW, outH, W, H, ox, oy, std::sin(a), std::cos(a), &params, img.data(), scratch.data());
            // The result is read from img, not from scratch: the call leaves its output in the
            // buffer that held the input.
            return asBytes(img);
        });
        expectSameBytes((m + " gray16").c_str(), [&] {
            auto img = randomPlane<uint16_t>(size_t(W) * H, 20 + mode);
            std::vector<uint16_t> scratch(size_t(outW) * outH, 5);
            remapGray16(mode, outW, outH, W, H, ox, oy, std::sin(a), std::cos(a), &params, img.data(), scratch.data());
            return asBytes(img);
        });
        expectSameBytes((m + " gray8").c_str(), [&] {
            auto img = randomPlane<uint8_t>(size_t(W) * H, 30 + mode);
            std::vector<uint8_t> scratch(size_t(outW) * outH, 5);
            remapGray8(mode, outW, outH, W, H, ox, oy, std::sin(a), std::cos(a), &params, img.data(), scratch.data());
            return img;
        });
        expectSameBytes((m + " float").c_str(), [&] {
            auto img = randomPlane<float>(size_t(W) * H * 3, 40 + mode);
            std::vector<float> scratch(size_t(outW) * outH, 5);
            // Here img has three interleaved channels but scratch only one plane, so one call
            // handles one channel. The three calls share both buffers, and the bytes are compared
            // after the last.
            for (int c = 0; c < 3; ++c)
                remapRgbFloat(c, mode, outW, outH, W, H, ox, oy, std::sin(a), std::cos(a), &params, img.data(),
                              scratch.data());
            return asBytes(img);
        });
    }
}

TEST(threadCountTest, SmoothingDetailDownscaleSobel)
{
    for (bool wrap : {false, true})
        expectSameBytes(wrap ? "smooth wrap" : "smooth", [&] {
            auto img = randomPlane<uint16_t>(size_t(W) * H, 50);
            recursiveSmooth16(img.data(), W, H, 4.5, wrap);
            return asBytes(img);
        });
    for (bool panorama : {false, true})
        expectSameBytes("detail", [&] {
            auto hdr = randomPlane<float>(size_t(W) * H * 3, 51);
            std::vector<int16_t> detail(size_t(W) * H);
            computeDetailLayer(W, H, hdr.data(), detail.data(), panorama);
            return asBytes(detail);
        });
    for (int factor : {1, 2, 3, 7})
        expectSameBytes(("downscale " + std::to_string(factor)).c_str(), [&] {
            auto src = randomPlane<uint16_t>(size_t(W) * H * 3, 52);
            // The size follows the rounding of downscaledSize: factor 7 gives 58 x 46 pixels, or
            // 8004 samples.
            std::vector<uint16_t> dst(size_t(downscaledSize(W, factor)) * downscaledSize(H, factor) * 3);
            downscaleRgb16(factor, W, H, src.data(), dst.data());
            auto hdr = randomPlane<float>(size_t(W) * H * 3, 53);
            // The size is taken from dst before the second result is appended to it; after the
            // insert below it would be twice as large.
            std::vector<uint16_t> hdst(dst.size());
            downscaleHdrToRgb16(factor, W, H, hdr.data(), hdst.data());
            dst.insert(dst.end(), hdst.begin(), hdst.end());
            return asBytes(dst);
        });
    expectSameBytes("sobel", [&] {
        auto src = randomPlane<uint16_t>(size_t(W) * H * 3, 54);
        std::vector<uint16_t> a(size_t(W) * H), b(size_t(W) * H), c(size_t(W) * H);
        sobelMagnitude(src.data(), a.data(), W, H, false);
        sobelMagnitude(src.data(), b.data(), W, H, true);
        // The same buffer is read here as a single-channel plane, so only its first W * H samples
        // are used, a third of it.
        sobelMagnitude16(src.data(), c.data(), W, H);
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return asBytes(a);
    });
}

// The band loops keep their bytes only while the division stays the one they were written for:
// band b of n covers [b * (count / n), (b + 1) * (count / n)), the last band ends at count, and
// never more bands than elements.
TEST(threadCountTest, ParallelBandsCoverEveryElementOnceInTheirOwnBands)
{
    struct case_t {
        int64_t count;
        int bands;
        int expectBands;
    };
    // Besides even and uneven divisions the table holds the limits: no elements give no bands,
    // five elements give at most five, and a request for 0 bands counts as one.
    const case_t cases[] = {{0, 8, 0},    {1, 8, 1},    {5, 8, 5},      {7, 1, 1},      {1000, 8, 8},
                            {1001, 8, 8}, {1001, 0, 1}, {4097, 64, 64}, {100, 100, 100}};
    for (const case_t &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " bands " + std::to_string(c.bands));
        std::vector<std::atomic<int>> visits(static_cast<size_t>(c.count));
        // At least one entry, so the vector is not empty for count 0. The -1 marks a band that was
        // never called, as no real range starts there.
        std::vector<std::pair<int64_t, int64_t>> ranges(size_t(std::max(c.expectBands, 1)), {-1, -1});
        std::atomic<int> calls{0};
        std::thread::id firstBandThread;
        parallelBands(c.count, c.bands, [&](int band, int64_t begin, int64_t end) {
            ++calls;
            // ASSERT returns from the lambda only. That is enough to keep a wrong band number from
            // indexing outside ranges.
            ASSERT_GE(band, 0);
            ASSERT_LT(band, c.expectBands);
            // No lock is needed: each band writes its own entry, and only band 0 sets
            // firstBandThread. The counters are shared between threads and therefore atomic.
            ranges[size_t(band)] = {begin, end};
            if (band == 0)
                firstBandThread = std::this_thread::get_id();
            for (int64_t i = begin; i < end; ++i)
                ++visits[size_t(i)];
        });
        ASSERT_EQ(calls.load(), c.expectBands);
        for (int64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[size_t(i)].load(), 1) << "element " << i;
        // With no bands there is no thread to compare, and the division below would be by zero.
        if (c.expectBands == 0)
            continue;
        EXPECT_EQ(firstBandThread, std::this_thread::get_id()) << "band 0 runs on the calling thread";
        // The remainder goes to the last band: 1001 elements in 8 bands give a size of 125, so
        // band 7 covers [875, 1001) with 126 elements.
        const int64_t size = c.count / c.expectBands;
        for (int b = 0; b < c.expectBands; ++b) {
            EXPECT_EQ(ranges[size_t(b)].first, b * size) << "band " << b;
            EXPECT_EQ(ranges[size_t(b)].second, b == c.expectBands - 1 ? c.count : (b + 1) * size) << "band " << b;
        }
    }
}

TEST(threadCountTest, ParallelWorkerChunksCoverEveryElementOnceWithWorkersInRange)
{
    // Counts of 0 and 1 give fewer elements than most thread counts here; 999 is not a multiple of
    // 16, so at least one chunk must be shorter than the limit.
    for (int threads : {1, 3, 8})
        for (int64_t count : {int64_t(0), int64_t(1), int64_t(999)}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " count " + std::to_string(count));
            std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
            // The body may run on several threads at once, so it only raises atomic flags, which
            // are checked once after the call.
            std::atomic<bool> workerOutOfRange{false}, chunkTooLong{false};
            parallelWorkerChunks(count, threads, 16, [&](int worker, int64_t begin, int64_t end) {
                if (worker < 0 || worker >= threads)
                    workerOutOfRange = true;
                // An empty chunk counts as an error too, so with count 0 the body must not be
                // called at all.
                if (end - begin > 16 || end <= begin)
                    chunkTooLong = true;
                for (int64_t i = begin; i < end; ++i)
                    ++visits[size_t(i)];
            });
            EXPECT_FALSE(workerOutOfRange.load());
            EXPECT_FALSE(chunkTooLong.load());
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(visits[size_t(i)].load(), 1) << "element " << i;
        }
}

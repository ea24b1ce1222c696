// Preview, screen and full-resolution passes, automatic clipping and the layer merge.
#include "engine/tonemap/toneMappingBand.h"
#include "engine/tonemap/toneMappingRender.h"
#include "engine/view/screenCaches.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class toneMappingPassTest : public tmProjectFixture
{
};

// Renders the preview (with histograms), a screen area and the full image.
struct passOutputs_t {
    // Copies, not pointers, so one run's output can be compared after the next run has rendered.
    std::vector<uint8_t> preview;
    // The four histograms of 4096 bins each, one after the other.
    std::vector<int32_t> histogram;
    double black = 0, white = 0;
    std::vector<uint16_t> screen;
    std::vector<uint16_t> full;
    // Compares exactly, the clip points included: splitting the work into bands may not change
    // even the last bit.
    bool operator==(const passOutputs_t &o) const
    {
        return preview == o.preview && histogram == o.histogram && black == o.black && white == o.white &&
               screen == o.screen && full == o.full;
    }
};

} // namespace

TEST_F(toneMappingPassTest, SameOutputWithOneAndEightThreads)
{
    // Does the whole sequence on a fresh project for one thread count, so the two runs share no
    // rendered state.
    auto run = [this](int threads) {
        // Captured by value because the function stays installed after this lambda has returned.
        setIdealThreadCountFunction([threads] { return threads; });
        processingProject *p = makeImage(700, 500);
        passOutputs_t o;
        if (!p)
            return o;
        tmSettings_t &s = p->tm.layerSettings[0];
        s.vignetteEnabled = true;
        s.vignetteAmount = 0.4;
        s.vignetteRoundness = -0.5;
        // makeImage built the tables before these vignette settings were changed, so this one has
        // to be built again.
        makeVignetteTable(&s, p->width, p->height, s.vignetteTableSize);
        // Asks for the preview; the pass clears the request once it has served it, as checked
        // below.
        p->tm.previewRequested = true;
        // a screen area of 300 x 200 at half scale from (100, 50)
        const int sw = 300, sh = 200;
        std::vector<float> hdr(sw * sh * 3);
        std::vector<uint16_t> planes[5];
        // Copies the source pixels one to one from the offset: screen pixel (0, 0) comes from
        // index (50 * 700 + 100) * 3 = 105300.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int c = 0; c < 3; ++c)
                    hdr[(y * sw + x) * 3 + c] = p->hdr.hdrImage.levels[0].fData[((y + 50) * 700 + x + 100) * 3 + c];
        // Each plane is constant, from 1000 for the mask up to 5000 for the gradient.
        for (int k = 0; k < 5; ++k)
            planes[k].assign(size_t(sw * sh), uint16_t(1000 * (k + 1)));
        o.screen.assign(size_t(sw * sh * 3), 0);
        screenCaches_t view;
        view.visibleWidth = sw;
        view.visibleHeight = sh;
        view.visibleOriginX = 100;
        view.visibleOriginY = 50;
        view.viewZoom = 0.5;
        view.screenHdr = hdr.data();
        view.screenMaskPlane = planes[0].data();
        view.screenLcMedium = planes[1].data();
        view.screenLcLarge = planes[2].data();
        view.screenLcSmall = planes[3].data();
        view.screenGradient = planes[4].data();
        view.screenCache[0] = o.screen.data();
        doToneMapping(p, &view, nullptr, &s, nullptr, false, false);
        EXPECT_TRUE(view.screenCachesToneMapped);
        EXPECT_FALSE(p->tm.previewRequested);
        // The preview has the size of the pyramid's last level, with the excess levels counted in.
        const pyramidLevel_t &level =
            p->hdr.hdrImage.levels[p->hdr.hdrImage.levelCnt + p->hdr.hdrImage.excessLevels - 1];
        o.preview.assign(p->images.previewBuffer, p->images.previewBuffer + int64_t(level.width) * level.height * 3);
        for (int c = 0; c < 4; ++c)
            o.histogram.insert(o.histogram.end(), s.histogram[c], s.histogram[c] + 4096);
        o.black = s.blackPointValue;
        o.white = s.whitePointValue;
        // The screen buffers are this test's own: the record frees whatever it still points to.
        view.screenHdr = nullptr;
        view.screenMaskPlane = view.screenLcMedium = view.screenLcLarge = view.screenLcSmall = view.screenGradient =
            nullptr;
        for (auto &c : view.screenCache)
            c = nullptr;
        // Runs after the preview outputs and clip points were copied, so nothing it does to the
        // record can alter them.
        toneMapAllLayers(p);
        o.full = result(p);
        return o;
    };
    const passOutputs_t one = run(1), eight = run(8);
    ASSERT_FALSE(one.full.empty());
    // The thread count of the last run still holds here. At 16,384 pixels or more per band,
    // 350,000 pixels would allow 21 bands, so the eight threads are the limit.
    EXPECT_EQ(toneMappingBandCount(700 * 500, threadRule_t::interactive), 8);
    EXPECT_TRUE(one == eight);
    // Sums the first channel's histogram, since two histograms left at zero would also have
    // compared equal.
    int64_t total = 0;
    for (int i = 0; i < 4096; ++i)
        total += one.histogram[size_t(i)];
    EXPECT_GT(total, 0);
}

// Large enough that the render's last pieces narrow: with eight threads every pixel is still
// written once, as the single band on the calling thread writes it.
TEST_F(toneMappingPassTest, LargeFullRenderMatchesOneBand)
{
    auto render = [this](int threads) {
        setIdealThreadCountFunction([threads] { return threads; });
        processingProject *p = makeImage(2400, 2000);
        // A project that could not be made gives an empty vector, which the size check below
        // reports.
        return p ? (toneMapAllLayers(p), result(p)) : std::vector<uint16_t>();
    };
    const std::vector<uint16_t> one = render(1), eight = render(8);
    ASSERT_EQ(one.size(), size_t(2400 * 2000 * 3));
    EXPECT_TRUE(one == eight);
}

// Each of the two calls has one reason to be refused: first a ready record of a missing layer,
// then an existing layer whose record is not ready. Neither may touch the preview or use up its
// request.
TEST_F(toneMappingPassTest, RefusesMissingLayerAndUnreadyRecord)
{
    processingProject *p = makeImage(200, 150);
    ASSERT_NE(p, nullptr);
    p->tm.previewRequested = true;
    // Marks the start of the preview with a known byte, so that a pass writing there would show.
    std::memset(p->images.previewBuffer, 9, 30);
    tmSettings_t &upper = p->tm.layerSettings[3]; // layer 3 does not exist
    upper.ready = true;
    doToneMapping(p, nullptr, nullptr, &upper, nullptr, false, false);
    p->tm.layerSettings[0].ready = false;
    doToneMapping(p, nullptr, nullptr, &p->tm.layerSettings[0], nullptr, false, false);
    EXPECT_EQ(p->images.previewBuffer[0], 9);
    EXPECT_TRUE(p->tm.previewRequested);
    // A refused pass must not keep the mutex, or the next one could not take it. The successful
    // try owns the lock, hence the unlock.
    EXPECT_TRUE(toneMappingMutex.tryLock());
    toneMappingMutex.unlock();
}

// With a caller's buffer the preview goes there, and the project's own preview and its pending
// request stay as they were. The second call passes no buffer, so it serves that request, and it
// marks the screen caches as tone mapped although there is nothing to draw.
TEST_F(toneMappingPassTest, OwnBufferLeavesTheProjectAloneAndEmptyScreenStillCounts)
{
    processingProject *p = makeImage(120, 90);
    ASSERT_NE(p, nullptr);
    const pyramidLevel_t &last = p->hdr.hdrImage.levels[p->hdr.hdrImage.levelCnt - 1];
    // Starts at zero, so a single nonzero byte proves that the pass wrote here.
    std::vector<uint8_t> own(size_t(last.width) * last.height * 3, 0);
    p->tm.previewRequested = true;
    std::memset(p->images.previewBuffer, 9, 30);
    doToneMapping(p, nullptr, nullptr, &p->tm.layerSettings[0], own.data(), false, false);
    EXPECT_EQ(p->images.previewBuffer[0], 9);
    EXPECT_TRUE(p->tm.previewRequested);
    EXPECT_FALSE(std::all_of(own.begin(), own.end(), [](uint8_t v) { return v == 0; }));

    screenCaches_t view; // nothing visible
    doToneMapping(p, &view, nullptr, &p->tm.layerSettings[0], nullptr, true, false);
    EXPECT_TRUE(view.screenCachesToneMapped);
    EXPECT_FALSE(p->tm.previewRequested);
    EXPECT_EQ(progressCounter.load(), 0);
}

TEST_F(toneMappingPassTest, AutoClippingWorkedExamples)
{
    processingProject *p = makeImage(64, 64, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &s = p->tm.layerSettings[0];
    // cumulative percentage rises by 0.01 per bin: 0.1 % first reached at bin 10
    for (int i = 0; i < 4096; ++i)
        s.cumulativeHistogram[0][i] = std::min(100.0, 0.01 * i);
    // Counts the signals, to tell a call that reports from one that stays silent.
    int emitted = 0;
    QObject::connect(p, &processingProject::disableAutoClipping, [&] { ++emitted; });
    s.autoClipping = true;
    s.blackClipPercent = 0.1;
    s.whiteClipPercent = 99.0; // last bin at or below 1 %: 100
    // Black takes the first bin to reach 0.1 %, bin 10. White asks for 99 % above it, so it takes
    // the last bin at or below 100 - 99 = 1 %, bin 100, and the share returned is 100 - 1 = 99.
    const double actualWhite = autoClipping(p, &s, true);
    EXPECT_DOUBLE_EQ(s.blackPointValue, 10.0 / 4095.0);
    EXPECT_DOUBLE_EQ(s.whitePointValue, 100.0 / 4095.0);
    EXPECT_NEAR(actualWhite, 99.0, 1e-9);
    EXPECT_EQ(emitted, 0);

    s.blackPointValue = 0.2;
    s.whitePointValue = 0.7;
    // With both percentages at 0 there is nothing to clip: the points set by hand stay, and the
    // signal is sent once.
    s.blackClipPercent = s.whiteClipPercent = 0.0;
    autoClipping(p, &s, true);
    EXPECT_DOUBLE_EQ(s.blackPointValue, 0.2);
    EXPECT_DOUBLE_EQ(s.whitePointValue, 0.7);
    EXPECT_EQ(emitted, 1);
    // The last argument, now false, holds the signal back, yet the actual percentage is still
    // worked out: 0.2 falls in bin 819, which gives 8.19 %.
    autoClipping(p, &s, false);
    EXPECT_EQ(emitted, 1);
    EXPECT_NEAR(s.blackClipPercentActual, 0.01 * int(4095 * 0.2), 1e-9);

    // both points on one bin: the black point moves one below the white
    s.blackClipPercent = 50.0;
    s.whiteClipPercent = 60.0;
    autoClipping(p, &s, false);
    EXPECT_LT(s.blackPointValue, s.whitePointValue);
}

TEST(stretchLevels8Test, Table)
{
    struct row_t {
        uint8_t in;
        double black, white;
        uint8_t out;
    };
    // For 100 with points 0.2 and 0.6, (100 - 51) / 0.4 = 122.5 becomes 122; 40 lies below the
    // black point at 51 and gives 0, and 200 lies above the white point at 153 and gives 255.
    // Equal points leave no range to divide by and act as a threshold, so 10 goes to 0 and 200 to
    // 255.
    const row_t rows[] = {{0, 0, 1, 0},      {77, 0, 1, 77},       {255, 0, 1, 255},  {100, 0.2, 0.6, 122},
                          {40, 0.2, 0.6, 0}, {200, 0.2, 0.6, 255}, {10, 0.5, 0.5, 0}, {200, 0.5, 0.5, 255}};
    for (const row_t &r : rows) {
        uint8_t v = r.in;
        stretchLevels8(&v, 1, r.black, r.white);
        // (v - 255 black) / (white - black), truncated
        EXPECT_EQ(v, r.out) << int(r.in) << " " << r.black << " " << r.white;
    }
}

namespace
{
struct mergeCase_t {
    std::vector<uint8_t> masks[10];
    _mergeLayers_threadParams_t band;
};
} // namespace

// Upper layers share the pixel in proportion to opacity times mask. Opacities 1 and 0.5 become 2/3
// and 1/3, so 20000 + 20000 = 40000. A lone layer at 0.5 covers only half, and layer 0 supplies
// the rest: 15000 + 500 = 15500.
TEST(mergeLayersTest, WorkedExamples)
{
    // one pixel; layer 0 renders 1000, layer 1 renders 30000, layer 2 renders 60000
    const uint16_t l0[3] = {1000, 1000, 1000}, l1[3] = {30000, 30000, 30000}, l2[3] = {60000, 60000, 60000};
    // Merges in the order of a render, from the top layer down. Layers 2 and 1 add their weighted
    // share to acc, which must start at zero; layer 0 comes last and combines acc with its own
    // pixel. One band record serves all the steps, so each sees the same masks and opacities.
    auto merge = [&](double o1, double o2, bool show2, uint8_t m1 = 255, uint8_t m2 = 255) {
        uint8_t mask1 = m1, mask2 = m2;
        uint16_t acc[3] = {}, res[3];
        _mergeLayers_threadParams_t b;
        b.pixelCount = 1;
        b.endPixel = 1;
        b.masks[1] = &mask1;
        // A null mask marks the layer as hidden. Its opacity is still filled in, and must then
        // carry no weight.
        b.masks[2] = show2 ? &mask2 : nullptr;
        b.opacities[1] = o1;
        b.opacities[2] = o2;
        b.destination = acc;
        if (show2) {
            b.layer = 2;
            b.source = l2;
            mergeLayers_thread(&b);
        }
        b.layer = 1;
        b.source = l1;
        mergeLayers_thread(&b);
        std::copy(l0, l0 + 3, res);
        b.layer = 0;
        b.source = l0;
        // Only layer 0 reads the accumulated sum; for the layers above, the same buffer was the
        // destination.
        b.accumulator = acc;
        b.destination = res;
        mergeLayers_thread(&b);
        return int(res[0]);
    };
    // opacities 1 and 0.5 with full masks: 2/3 of layer 1 and 1/3 of layer 2, layer 0 hidden
    EXPECT_NEAR(merge(1.0, 0.5, true), 2.0 / 3 * 30000 + 1.0 / 3 * 60000, 2.0);
    // one upper layer at 0.5: half and half
    EXPECT_NEAR(merge(0.5, 0.0, false), 0.5 * 30000 + 0.5 * 1000, 1.0);
    // a hidden layer neither renders nor weighs
    EXPECT_NEAR(merge(1.0, 0.5, false), 30000, 1.0);
    // opacity 0 on every upper layer: nothing covers, layer 0 stays
    EXPECT_EQ(merge(0.0, 0.0, true), 1000);
    // mask 0 everywhere: likewise
    EXPECT_EQ(merge(1.0, 1.0, true, 0, 0), 1000);
    // opacity 0 beside a covering layer: the empty layer adds nothing
    EXPECT_NEAR(merge(1.0, 0.0, true), 30000, 1.0);
}

namespace
{
// Counts requests to either allocator, failed ones included. It outlives a single test, so a test
// sets it to 0 before counting.
int allocations = 0;
void *countingAllocator(size_t bytes)
{
    ++allocations;
    return std::calloc(bytes, 1);
}
// Counts before it fails, so a test can tell a refused request from one never made.
void *failingAllocator(size_t)
{
    ++allocations;
    return nullptr;
}
} // namespace

TEST_F(toneMappingPassTest, LayerMergeRendersUpperLayersThroughTheirMasks)
{
    processingProject *p = makeImage(160, 120);
    ASSERT_NE(p, nullptr);
    toneMapAllLayers(p);
    const std::vector<uint16_t> base = result(p);

    // layer 1: a much brighter record over the left half at opacity 1
    tmSettings_t &upper = p->tm.layerSettings[1];
    upper.gamma = 3.0;
    // The tables must be rebuilt after the gamma change, and the record has to be ready for its
    // layer to render.
    makeReady(&upper, p->width, p->height);
    ASSERT_TRUE(p->images.layerMasks[1].makePyramid(p->width, p->height, 1, 1, 1));
    // Writes the left half only; the right half keeps the new mask's zeros, where the merge must
    // leave layer 0 untouched.
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width / 2; ++x)
            p->images.layerMasks[1].levels[0].ucData[y * p->width + x] = 255;
    p->tm.layerEnabled[1] = p->tm.layerVisible[1] = true;

    allocations = 0;
    setLayerMergeAllocator(countingAllocator);
    p->tm.layersEnabled = false;
    toneMapAllLayers(p);
    EXPECT_EQ(result(p), base) << "layers off: layer 0 alone";
    EXPECT_EQ(allocations, 0);

    p->tm.layersEnabled = true;
    toneMapAllLayers(p);
    const std::vector<uint16_t> merged = result(p);
    // One buffer serves the whole render, not one per layer or band.
    EXPECT_EQ(allocations, 1);
    int brighter = 0;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t((y * p->width + x) * 3 + c);
                // Mask 0 must give back layer 0 exactly, not merely within rounding.
                if (x >= p->width / 2)
                    ASSERT_EQ(merged[i], base[i]) << x << "," << y;
                else
                    brighter += merged[i] > base[i];
            }
    // Asks for 90 % of the left half's samples, 25,920 of 28,800, because one already at the top
    // of the range cannot get brighter.
    EXPECT_GT(brighter, p->width / 2 * p->height * 3 * 9 / 10);

    // no memory for the accumulation buffer: logged, layer 0 alone, nothing broken
    setLayerMergeAllocator(failingAllocator);
    toneMapAllLayers(p);
    // Takes the failing allocator out again; the renders that follow need a real buffer.
    setLayerMergeAllocator(nullptr);
    // The successful request before plus the one that was refused.
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(result(p), base);

    // twice: the buffer of a second render starts from zero again
    for (int run = 0; run < 2; ++run) {
        toneMapAllLayers(p);
        EXPECT_EQ(result(p), merged) << "run " << run;
    }

    // hidden upper layer: as if absent, and no merge buffer is asked for
    p->tm.layerVisible[1] = false;
    // The two renders above ran without the counting allocator, so the count is still 2 and must
    // stay there if the hidden layer asks for no buffer.
    setLayerMergeAllocator(countingAllocator);
    toneMapAllLayers(p);
    setLayerMergeAllocator(nullptr);
    EXPECT_EQ(result(p), base);
    EXPECT_EQ(allocations, 2);
}

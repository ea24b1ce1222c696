// The view's band renderer against plain per-pixel loops over synthetic pyramids whose every
// level is known: level choice, nearest and bilinear sampling, checkerboard, composite, clipping
// marks, divider, crop preview and darkening, cache refills and the guide paths.
#include "engine/view/viewRendering.h"
#include "engine/core/processGlobals.h"
#include "tests/view/viewTestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr int imageW = 97, imageH = 61, levelCount = 4;

// Within one level and channel no two pixels share a value: 37 * dx can only cancel 101 * dy when
// dx reaches 101, and the image is 97 wide. Channels lie 1000 apart and levels 7919 apart, so a
// read from a neighbouring pixel, the wrong channel or the wrong level normally shows up as a
// mismatch. Example: level 0, x 10, y 5, channel 0 gives 370 + 505 = 875.
uint16_t value16(int L, int x, int y, int c)
{
    // The largest sum here stays below 35400, so the modulo never takes effect at this image size.
    // A much larger image would wrap and lose the property that values are distinct.
    return uint16_t((x * 37 + y * 101 + c * 1000 + L * 7919) % 65536);
}

// Textbook level choice: the largest L with 2^L <= 1 / zoom and levels 1..L all valid.
int referenceLevel(const pyramid &p, double zoom)
{
    int L = 0;
    // The count is tested first, so levels[L + 1] is never read past the last level. For zoom 0.3
    // the limit is trunc(3.33) = 3: level 1 (2) passes, level 2 (4) does not, so L stays 1. Zooms
    // above 1 give a limit of 0 and stay at level 0.
    while (L + 1 < p.levelCnt && p.levels[L + 1].valid && std::pow(2.0, L + 1) <= std::trunc(1.0 / zoom))
        ++L;
    return L;
}

// The centre is given in full-size image pixels and gets multiplied by the zoom. The offset is in
// canvas pixels and is subtracted from the image's origin afterwards, so a negative offset moves
// the image right or down.
struct viewCase_t {
    double zoom;
    int centerX, centerY, offsetX, offsetY;
};

// The tests share one cycle: set cw and ch if the default canvas does not suit, fill the caches
// when a composite is wanted, call input(), render, then read the canvas through pixel(). The size
// has to be set before input(), because that is where the canvas is allocated.
class viewRenderingTest : public viewProjectFixture
{
  protected:
    void SetUp() override
    {
        // This override hides the base version, so the base has to be called by hand before a test
        // can use the project it provides.
        viewProjectFixture::SetUp();
        // The fourth argument goes with the sample type, not its size in bytes: in these tests 2
        // is paired with uint16_t, 8 with float, 4 with int16_t and 1 with uint8_t. The last one
        // is the number of channels.
        ASSERT_TRUE(image.p.makePyramid(imageW, imageH, levelCount, 2, 3));
        fillLevels<uint16_t>(image.p, value16);
    }

    // The result points into the shared canvas, so it is good only until the next call, which may
    // reallocate that buffer. Each call also wipes the previous picture; a test that compares two
    // renderings must copy the first one before calling again.
    viewRenderInput_t input(const viewCase_t &c)
    {
        viewRenderInput_t in;
        in.canvasWidth = cw;
        in.canvasHeight = ch;
        // The value 7 marks samples nobody has written. Tests that expect a pass to leave the
        // canvas alone check that every sample still holds it.
        canvas.assign(size_t(cw) * ch * 4, 7);
        in.canvas = canvas.data();
        in.zoom = c.zoom;
        in.imageCenterX = c.centerX;
        in.imageCenterY = c.centerY;
        in.offsetX = c.offsetX;
        in.offsetY = c.offsetY;
        // The three greys differ, so a pixel tells which of the two checker squares or the flat
        // background it came from. They arrive in the canvas multiplied by 257: 25700, 51400 and
        // 12850.
        in.checkerGreyA = 100;
        in.checkerGreyB = 200;
        in.backgroundGrey = 50;
        return in;
    }

    // The argument order is column, then row. The result points at four consecutive samples: red,
    // green, blue and alpha.
    const uint16_t *pixel(int j, int i) const { return &canvas[(size_t(i) * cw + j) * 4]; }

    // Fills the screen caches so that the composite is shown: base layer and layers 1, 2.
    void prepareComposite()
    {
        // Layers must be enabled before the allocation below, since only enabled layers get cache
        // planes.
        project->tm.layerEnabled[0] = project->tm.layerEnabled[1] = project->tm.layerEnabled[2] = true;
        project->tm.layerVisible[1] = project->tm.layerVisible[2] = true;
        ASSERT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, cw, ch));
        // Setting both flags by hand stands in for a refill and a tone mapping run, so the tests
        // can write any cache content they like and have it shown.
        caches.screenCachesFilled = caches.screenCachesToneMapped = true;
    }

    pyramidOwner_t image;
    // At zoom 1 the 80 x 50 canvas is smaller than the 97 x 61 image, so a view centred on (40,
    // 25) has its origin at (0, 0) and is covered completely.
    int cw = 80, ch = 50;
    std::vector<uint16_t> canvas;
};

TEST_F(viewRenderingTest, levelChoiceFollowsZoomAndStopsAtTheFirstMissingLevel)
{
    // The expected level is written out by hand, so an error common to the renderer and
    // referenceLevel() would still be noticed.
    struct row_t {
        double zoom;
        int invalidLevel; // 0: all valid
        int expected;
    };
    // The pairs sit on both sides of each switch: 1 / 0.26 = 3.8 still gives level 1, while 1 /
    // 0.25 = 4 gives level 2. Zoom 0.01 would allow far smaller levels but ends at 3, the last of
    // four. In {0.2, 1, 0} level 2 is valid, yet the missing level 1 stops the search at 0.
    const row_t rows[] = {{4.0, 0, 0},  {1.0, 0, 0},  {0.9, 0, 0}, {0.5, 0, 1},  {0.3, 0, 1},
                          {0.26, 0, 1}, {0.25, 0, 2}, {0.2, 0, 2}, {0.12, 0, 3}, {0.01, 0, 3},
                          {0.3, 1, 0},  {0.2, 2, 1},  {0.2, 1, 0}, {0.01, 3, 2}};
    for (const row_t &r : rows) {
        // The previous row may have switched a level off. Row {0.2, 2, 1}, for instance, needs
        // level 1 back after {0.3, 1, 0} cleared it.
        fillLevels<uint16_t>(image.p, value16);
        if (r.invalidLevel)
            image.p.levels[r.invalidLevel].valid = false;
        EXPECT_EQ(displayLevelForZoom(image.p, r.zoom), r.expected) << "zoom " << r.zoom;
        EXPECT_EQ(displayLevelForZoom(image.p, r.zoom), referenceLevel(image.p, r.zoom)) << "zoom " << r.zoom;
    }
    // A pyramid that has been initialised but never built must give level 0 and not an index
    // derived from the zoom.
    pyramid empty;
    empty.init();
    EXPECT_EQ(displayLevelForZoom(empty, 0.1), 0);
}

TEST_F(viewRenderingTest, nearestAndBilinearMatchPlainSamplingAtSeveralZooms)
{
    // The list covers an image larger than the canvas, one smaller than it, and images cut off on
    // different sides. In the last case the origin is floor(40 - 144) + 200 = 96, beyond the 80
    // columns, so nothing but checkerboard may appear.
    const viewCase_t cases[] = {{1.0, 48, 30, 0, 0}, {2.5, 20, 10, 3, -4}, {0.5, 48, 30, 0, 0},
                                {0.3, 60, 20, 0, 0}, {0.2, 48, 30, 5, 2},  {0.12, 48, 30, 0, 0},
                                {1.7, 90, 55, 0, 0}, {0.8, 0, 0, 0, 0},    {3.0, 48, 30, -200, 0}};
    for (const viewCase_t &c : cases) {
        // The fast flag selects nearest sampling, its absence bilinear. Both runs share the same
        // geometry, so only the expected colour below depends on it.
        for (bool fast : {true, false}) {
            viewRenderInput_t in = input(c);
            const viewRenderResult_t res =
                renderViewPixels(project.get(), &caches, &image.p, in, fast, false, 0, false);
            ASSERT_TRUE(res.painted);
            const int L = referenceLevel(image.p, c.zoom);
            EXPECT_EQ(res.level, L);
            // The caches keep the factor from level pixels to full-size pixels, 2 to the power L,
            // not the level number.
            EXPECT_EQ(caches.displayLevelScale, std::pow(2.0, L));
            const pyramidLevel_t &lv = image.p.levels[L];
            // The floor is taken before the whole-pixel offset is subtracted. For zoom 2.5 with
            // centre (20, 10) and offset (3, -4) this gives floor(40 - 50) - 3 = -13 and floor(25
            // - 25) + 4 = 4.
            const int originX = int(std::floor(cw * 0.5 - c.centerX * c.zoom)) - c.offsetX;
            const int originY = int(std::floor(ch * 0.5 - c.centerY * c.zoom)) - c.offsetY;
            const int firstCol = std::max(originX, 0), firstRow = std::max(originY, 0);
            // A negative origin shortens the visible part, a positive one does not: at zoom 0.8
            // with centre (0, 0) the origin is 40 and the width still 77, although only 40 columns
            // remain on the canvas. At zoom 1.7 with centre (90, 55) the origin is -113 and the
            // width int(164.9 - 113) = 51.
            const int visW = std::clamp(int(std::min(originX, 0) + c.zoom * imageW), 0, cw);
            const int visH = std::clamp(int(std::min(originY, 0) + c.zoom * imageH), 0, ch);
            EXPECT_EQ(caches.visibleWidth, visW);
            EXPECT_EQ(caches.visibleHeight, visH);
            int mismatches = 0;
            for (int i = 0; i < ch; ++i) {
                for (int j = 0; j < cw; ++j) {
                    const uint16_t *px = pixel(j, i);
                    const bool visible = j >= firstCol && j < firstCol + visW && i >= firstRow && i < firstRow + visH;
                    if (!visible) {
                        // Squares are counted from the canvas corner, not from the image, so the
                        // pattern stays put when the image moves. Alpha 65534 instead of 65535
                        // tells later steps that the pixel does not belong to the image; the two
                        // look the same to the eye.
                        const uint16_t g = ((i / 16 + j / 16) % 2 == 0) ? 200 * 257 : 100 * 257;
                        mismatches += px[0] != g || px[1] != g || px[2] != g || px[3] != 65534;
                        continue;
                    }
                    // One canvas pixel is 1 / (2^L * zoom) level pixels wide. At zoom 0.3 on level
                    // 1 that is 1 / 0.6, so neighbouring canvas pixels lie about 1.67 level pixels
                    // apart.
                    const double sx = (j - originX) / (std::pow(2.0, L) * c.zoom);
                    const double sy = (i - originY) / (std::pow(2.0, L) * c.zoom);
                    // Coordinates beyond the level repeat its edge pixel, because rounding can
                    // lead one step past the last column or row.
                    const auto at = [&](int x, int y, int ch3) {
                        x = std::clamp(x, 0, lv.width - 1);
                        y = std::clamp(y, 0, lv.height - 1);
                        return double(lv.usData[(size_t(y) * lv.width + x) * 3 + ch3]);
                    };
                    for (int k = 0; k < 3; ++k) {
                        double expected;
                        if (fast) {
                            // Adding 0.5 before the floor rounds to the nearest level pixel, with
                            // exact halves going up.
                            expected = at(int(std::floor(sx + 0.5)), int(std::floor(sy + 0.5)), k);
                        } else {
                            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
                            const double fx = sx - x0, fy = sy - y0;
                            // The last column and row have no right or lower neighbour to blend
                            // with, so the plain pixel is expected there.
                            if (x0 >= lv.width - 1 || y0 >= lv.height - 1) {
                                expected = at(x0, y0, k);
                            } else {
                                const double top = at(x0, y0, k) + fx * (at(x0 + 1, y0, k) - at(x0, y0, k));
                                const double bottom =
                                    at(x0, y0 + 1, k) + fx * (at(x0 + 1, y0 + 1, k) - at(x0, y0 + 1, k));
                                // Blending runs along x in both rows first and then along y. The
                                // fraction is cut off and not rounded, as happens when the result
                                // is stored in 16 bits.
                                expected = std::trunc(top + fy * (bottom - top));
                            }
                        }
                        // Nearest sampling copies a stored value and must match exactly. Bilinear
                        // results may differ by one, since a tiny floating-point difference can
                        // tip the truncation to the next integer.
                        mismatches += std::abs(double(px[k]) - expected) > (fast ? 0.0 : 1.0);
                    }
                    // Full alpha is the mark of an image pixel, which the crop darkening relies
                    // on.
                    mismatches += px[3] != 65535;
                }
            }
            EXPECT_EQ(mismatches, 0) << "zoom " << c.zoom << (fast ? " nearest" : " bilinear");
        }
    }
}

TEST_F(viewRenderingTest, missingLevelOneForcesNearestBelowFullSize)
{
    // Zoom 0.75 displays level 0 whether or not level 1 exists, so the missing level can only
    // influence the choice of sampling here, not the level.
    image.p.levels[1].valid = false;
    const viewCase_t c{0.75, 48, 30, 0, 0};
    viewRenderInput_t in = input(c);
    renderViewPixels(project.get(), &caches, &image.p, in, false, false, 0, false);
    // The copy is needed because the next input() call overwrites the canvas.
    const std::vector<uint16_t> bilinearAsked = canvas;
    in = input(c);
    renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
    EXPECT_EQ(bilinearAsked, canvas);
}

TEST_F(viewRenderingTest, floatPyramidMapsToSixteenBitsClampedAtBothEnds)
{
    pyramidOwner_t hdr;
    ASSERT_TRUE(hdr.p.makePyramid(4, 1, 1, 8, 3));
    // The values cover the middle, both clamps and truncation: 0.5 * 65535 = 32767.5 becomes
    // 32767, and 0.0001 * 65535 = 6.55 becomes 6. Without the clamps, 1.5 and -0.25 would not fit
    // into 16 bits.
    const float values[4] = {0.5f, 1.5f, -0.25f, 0.0001f};
    fillLevels<float>(hdr.p, [&](int, int x, int, int) { return values[x]; });
    // With a 4 x 1 canvas and centre (2, 0) the origin is (0, 0), so column j shows exactly
    // values[j].
    cw = 4;
    ch = 1;
    viewRenderInput_t in = input({1.0, 2, 0, 0, 0});
    renderViewPixels(project.get(), &caches, &hdr.p, in, true, false, 0, false);
    const uint16_t expected[4] = {32767, 65535, 0, 6};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(pixel(j, 0)[0], expected[j]) << "value " << values[j];
}

TEST_F(viewRenderingTest, checkerboardSquaresFollowThePixelRatio)
{
    // Neither 100 nor 70 is a multiple of 16 or 32, so cut-off squares at the right and bottom
    // edges are checked as well.
    cw = 100;
    ch = 70;
    for (double ratio : {1.0, 2.0}) {
        viewRenderInput_t in = input({1.0, 0, 0, 0, 0});
        in.pixelRatio = ratio;
        // A null pyramid is a legal input and means that no image is loaded: the whole canvas
        // becomes checkerboard and the visible width is reported as 0.
        renderViewPixels(project.get(), &caches, nullptr, in, true, false, 0, false); // empty view
        const int size = ratio > 1.0 ? 32 : 16;
        int wrong = 0;
        for (int i = 0; i < ch; ++i)
            for (int j = 0; j < cw; ++j) {
                const uint16_t g = ((i / size + j / size) % 2 == 0) ? 200 * 257 : 100 * 257;
                wrong += pixel(j, i)[0] != g || pixel(j, i)[3] != 65534;
            }
        EXPECT_EQ(wrong, 0) << "ratio " << ratio;
        EXPECT_EQ(pixel(0, 0)[0], 200 * 257) << "top-left square is checkerGreyB";
        EXPECT_EQ(caches.visibleWidth, 0);
    }
}

TEST_F(viewRenderingTest, hiddenImageShowsTheBackgroundGrey)
{
    viewRenderInput_t in = input({1.0, 48, 30, 0, 0});
    in.imageShown = false;
    renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
    // The origin is (-8, -5), so the image's rectangle covers the whole canvas and this pixel
    // would show the image if it were not hidden. Its alpha of 65534 says that no image pixel was
    // drawn.
    EXPECT_EQ(pixel(40, 25)[0], 50 * 257);
    EXPECT_EQ(pixel(40, 25)[3], 65534);
}

// The screen shows the canvas through the toolkit's 16-to-8-bit conversion: every grey of the
// background schemes, checker and flat, comes back as the byte that was chosen.
TEST_F(viewRenderingTest, backgroundGreysComeBackAsTheirBytesOnTheScreen)
{
    int wrong = 0;
    for (int g = 0; g < 256; ++g) {
        viewRenderInput_t in = input({1.0, 48, 30, 0, 0});
        in.checkerGreyA = uint8_t(g);
        // The two checker greys run in opposite directions, so the loop takes each of them through
        // all 256 bytes while they stay different from each other.
        in.checkerGreyB = uint8_t(255 - g);
        in.backgroundGrey = uint8_t(g);
        in.imageShown = false;
        renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        // This QImage wraps the canvas without copying it, with rows of cw * 8 bytes (four samples
        // of two bytes each). The conversion creates an image of its own, which is therefore
        // unaffected by the next rendering.
        const QImage screen =
            QImage(reinterpret_cast<const uchar *>(canvas.data()), cw, ch, cw * 8, QImage::Format_RGBA64)
                .convertToFormat(QImage::Format_RGB32);
        // The hidden image covers the whole canvas: its place is the flat grey.
        wrong += qRed(screen.pixel(40, 25)) != g || qGreen(screen.pixel(40, 25)) != g;
        // Without an image the top-left square is checkerGreyB, its right neighbour checkerGreyA.
        renderViewPixels(project.get(), &caches, nullptr, in, true, false, 0, false);
        const QImage empty =
            QImage(reinterpret_cast<const uchar *>(canvas.data()), cw, ch, cw * 8, QImage::Format_RGBA64)
                .convertToFormat(QImage::Format_RGB32);
        wrong += qRed(empty.pixel(0, 0)) != 255 - g || qBlue(empty.pixel(16, 0)) != g;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(viewRenderingTest, compositeWithZeroWeightsIsTheBaseAndOtherwiseFollowsTheMix)
{
    prepareComposite();
    // Different opacities make a mix-up of the two layers visible; equal ones could hide it.
    project->tm.layerSettings[1].opacity = 1.0;
    project->tm.layerSettings[2].opacity = 0.5;
    const int64_t n = int64_t(cw) * ch;
    // The fixed seed yields the same numbers in every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int64_t k = 0; k < n * 3; ++k) {
        caches.screenCache[0][k] = uint16_t(random());
        caches.screenCache[1][k] = uint16_t(random());
        caches.screenCache[2][k] = uint16_t(random());
    }
    for (int64_t k = 0; k < n; ++k) {
        // every fourth pixel has no cover at all
        caches.screenLayerMask[1][k] = k % 4 == 0 ? 0 : uint8_t(random());
        // Pixels without any cover test the case where the sum of the weights is zero.
        caches.screenLayerMask[2][k] = k % 4 == 0 ? 0 : uint8_t(random());
    }
    // the image fills the canvas exactly: cache index = canvas index
    const viewCase_t c{1.0, 40, 25, 0, 0};
    for (bool layers : {false, true}) {
        viewRenderInput_t in = input(c);
        in.showToneMapped = true;
        in.layersMode = layers;
        renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        // The index k below addresses both the canvas and the caches. That works only while the
        // visible width equals the canvas width, because cache rows are packed to the visible
        // width.
        ASSERT_EQ(caches.visibleWidth, cw);
        int wrong = 0;
        for (int64_t k = 0; k < n; ++k) {
            // A layer's weight is its mask byte times its opacity, so layer 2 reaches 127.5 at
            // most.
            const double a1 = caches.screenLayerMask[1][k] * 1.0, a2 = caches.screenLayerMask[2][k] * 0.5;
            for (int c3 = 0; c3 < 3; ++c3) {
                const double base = caches.screenCache[0][k * 3 + c3];
                double expected = base;
                // With no weight at all the division by A would be 0 / 0, so the base must come
                // through unchanged.
                if (layers && a1 + a2 > 0) {
                    // A normalises the colours of the layers among themselves, while M, the
                    // stronger weight, decides how much of the base they cover. Two layers at half
                    // strength therefore cover half of the base, not all of it.
                    const double A = a1 + a2, M = std::max(a1, a2);
                    double mix = std::trunc(a1 / A * caches.screenCache[1][k * 3 + c3]);
                    mix = std::trunc(mix + a2 / A * caches.screenCache[2][k * 3 + c3]);
                    // Example with only layer 1, at mask 51: M / 255 = 0.2. A layer value of 10000
                    // over a base of 20000 gives 2000 + 16000 = 18000.
                    expected = std::trunc(std::min(65535.0, mix) * M / 255 + (1 - M / 255) * base);
                }
                wrong += canvas[size_t(k) * 4 + c3] != expected;
            }
            wrong += canvas[size_t(k) * 4 + 3] != 65535;
        }
        EXPECT_EQ(wrong, 0) << (layers ? "layers" : "base only");
    }
}

TEST_F(viewRenderingTest, maskDisplayModesTintOrShowTheCurrentMask)
{
    prepareComposite();
    project->tm.currentLayer = 1;
    const int64_t n = int64_t(cw) * ch;
    for (int64_t k = 0; k < n; ++k) {
        for (int c3 = 0; c3 < 3; ++c3)
            caches.screenCache[0][k * 3 + c3] = uint16_t(1000 * (c3 + 1) + k);
        // Since 7 is odd, k * 7 runs through all 256 byte values, so every mask strength is
        // tested.
        caches.screenLayerMask[1][k] = uint8_t(k * 7);
        caches.screenLayerMask[2][k] = 0;
    }
    // Modes 1 to 3 tint towards red, green and blue in that order; mode 4 replaces the picture by
    // the mask as grey.
    for (int mode = 1; mode <= 4; ++mode) {
        viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
        in.showToneMapped = true;
        in.maskDisplayMode = mode;
        renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        int wrong = 0;
        for (int64_t k = 0; k < n; ++k) {
            const double m = caches.screenLayerMask[1][k];
            for (int c3 = 0; c3 < 3; ++c3) {
                const double v = caches.screenCache[0][k * 3 + c3];
                double expected;
                if (mode == 4) {
                    expected = std::trunc(m * 65535 / 255);
                } else {
                    // Dividing by 510 limits the tint to one half, so the picture remains
                    // recognisable under a full mask. At mask 255 a value of 1000 becomes 500 +
                    // 32767.5, stored as 33267, in the tinted channel and 500 in the other two.
                    const double w = m / 510, t = c3 == mode - 1 ? 65535 : 0;
                    expected = std::trunc(v - v * w + w * t);
                }
                wrong += std::abs(canvas[size_t(k) * 4 + c3] - expected) > 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "mode " << mode;
    }
    viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
    in.showToneMapped = true;
    in.maskDisplayMode = 2;
    // The probe below is pixel 5, whose mask is 35, in the green channel that mode 2 tints. A tint
    // that was still applied would change it.
    in.hideLayerMasks = true;
    renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
    EXPECT_EQ(canvas[4 * 5 + 1], caches.screenCache[0][5 * 3 + 1]) << "hidden masks show no tint";
}

TEST_F(viewRenderingTest, clippingMarksAtTheirThresholds)
{
    prepareComposite();
    // The fields r, g and b are the cached colour, er, eg and eb the colour expected on the
    // canvas. The values lie directly at the limits: a mean of 65533 or more counts as clipped
    // highlights, 2 or less as clipped shadows.
    struct row_t {
        uint16_t r, g, b;
        bool under, over;
        int maskMode;
        bool layers;
        uint16_t er, eg, eb;
    };
    const row_t rows[] = {
        {65533, 65533, 65533, false, true, 0, false, 65535, 0, 0},         // mean 65533: red
        {65535, 65532, 65532, false, true, 0, false, 65535, 0, 0},         // mean 65533 (integer)
        {65532, 65532, 65534, false, true, 0, false, 65532, 65532, 65534}, // mean 65532: no mark
        {65533, 65533, 65533, true, false, 0, false, 65533, 65533, 65533}, // highlights not asked
        {2, 2, 2, true, false, 0, false, 0, 0, 65535},                     // mean 2: blue
        {0, 0, 8, true, false, 0, false, 0, 0, 65535},                     // mean 2 (integer)
        {3, 3, 3, true, true, 0, false, 3, 3, 3},                          // mean 3: no mark
        {2, 2, 2, true, true, 4, true, 0, 0, 0},                           // mask shown in layers mode: grey mask 0
        {2, 2, 2, true, true, 4, false, 0, 0, 65535},                      // mask display outside layers mode
    };
    project->tm.currentLayer = 1;
    for (const row_t &r : rows) {
        const int64_t n = int64_t(cw) * ch;
        // The whole canvas gets one colour, so the position of the probe further down does not
        // matter.
        for (int64_t k = 0; k < n; ++k) {
            caches.screenCache[0][k * 3] = r.r;
            caches.screenCache[0][k * 3 + 1] = r.g;
            caches.screenCache[0][k * 3 + 2] = r.b;
            // Empty masks keep the layers out of the composite and give the mask display its grey
            // of 0. That colour would qualify for the blue mark, which makes the last two rows
            // meaningful.
            caches.screenLayerMask[1][k] = caches.screenLayerMask[2][k] = 0;
        }
        viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
        in.showToneMapped = true;
        in.markUnder = r.under;
        in.markOver = r.over;
        in.maskDisplayMode = r.maskMode;
        in.layersMode = r.layers;
        renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        const uint16_t *px = pixel(33, 17);
        EXPECT_EQ(px[0], r.er) << r.r << " " << r.g << " " << r.b;
        EXPECT_EQ(px[1], r.eg) << r.r << " " << r.g << " " << r.b;
        EXPECT_EQ(px[2], r.eb) << r.r << " " << r.g << " " << r.b;
    }
}

TEST_F(viewRenderingTest, dividerColumnAndRowShowThePyramid)
{
    prepareComposite();
    const int64_t n = int64_t(cw) * ch;
    for (int64_t k = 0; k < n * 3; ++k)
        caches.screenCache[0][k] = 12345; // no pyramid value of this synthetic image at level 0 near here
    // The flag composite tells which of the two pictures the probe must show: the cached 12345 or
    // the pyramid's value.
    struct row_t {
        int mode;
        int coord; // column (modes 1, 2) or row (3, 4) of the probes
        bool composite;
    };
    // splitX = splitY = 0.5: divider column 40, divider row 25
    const row_t rows[] = {{1, 40, false}, {1, 41, true},  {1, 39, false}, {2, 40, false}, {2, 39, true},
                          {2, 41, false}, {3, 25, false}, {3, 26, true},  {4, 25, false}, {4, 24, true}};
    for (const row_t &r : rows) {
        viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
        in.showToneMapped = true;
        in.splitViewMode = r.mode;
        renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        // Modes 1 and 2 split into left and right, modes 3 and 4 into top and bottom. The other
        // coordinate is fixed at 10, well away from the divider.
        const int j = r.mode <= 2 ? r.coord : 10, i = r.mode <= 2 ? 10 : r.coord;
        const uint16_t pyramidValue = value16(0, j, i, 0);
        // The divider's own column or row belongs to the pyramid in all four modes. The composite
        // starts one pixel to the right of it in mode 1, to the left in mode 2, below in mode 3
        // and above in mode 4.
        EXPECT_EQ(pixel(j, i)[0], r.composite ? 12345 : pyramidValue) << "mode " << r.mode << " at " << r.coord;
    }
}

TEST_F(viewRenderingTest, cropPreviewMarksAndDarkening)
{
    // Scaling by 2 about the centre reads outside the image near its edges (magenta); scaling by
    // 0.5 reads inside it for checkerboard pixels around the image (yellow).
    for (double s : {2.0, 0.5}) {
        viewRenderInput_t in = input({0.5, 48, 30, 0, 0});
        in.cropMode = true;
        in.scale = s;
        // The crop is given in full-size image pixels. At zoom 0.5 with origin (16, 10) it becomes
        // columns 26 to 50 and rows 15 to 34 on the canvas; the end values 51 and 35 are
        // exclusive.
        in.cropX1 = 20;
        in.cropX2 = 70;
        in.cropY1 = 10;
        in.cropY2 = 50;
        const viewRenderResult_t res = renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
        const int L = res.level;
        const double V = std::pow(2.0, L);
        const pyramidLevel_t &lv = image.p.levels[L];
        // The centre is taken from the displayed level's size times its factor, which can differ
        // slightly from half of 97 x 61, as odd sizes do not halve evenly.
        const double cx = lv.width * V * 0.5, cy = lv.height * V * 0.5;
        EXPECT_EQ(res.cropX1, int(res.originX + 0.5 * 20));
        EXPECT_EQ(res.cropY2, int(res.originY + 0.5 * 50));
        int wrong = 0, magenta = 0, yellow = 0;
        for (int i = 0; i < ch; ++i) {
            for (int j = 0; j < cw; ++j) {
                // The canvas pixel is first turned into full-size image coordinates, then moved
                // away from or towards the centre by the scale, and finally divided by V to reach
                // the level's pixels.
                const double sx = (cx + s * ((j - res.originX) / 0.5 - cx)) / V;
                const double sy = (cy + s * ((i - res.originY) / 0.5 - cy)) / V;
                // Truncation rounds towards zero, so positions down to just above -1.5 still land
                // on column or row 0 and count as inside. A floor would move the magenta border by
                // a pixel on the left and top.
                const double col = std::trunc(sx + 0.5), row = std::trunc(sy + 0.5);
                const bool inside = col >= 0 && col < lv.width && row >= 0 && row < lv.height;
                const bool visible =
                    j >= std::max(res.originX, 0) && j < std::max(res.originX, 0) + caches.visibleWidth &&
                    i >= std::max(res.originY, 0) && i < std::max(res.originY, 0) + caches.visibleHeight;
                const bool inCrop = j >= res.cropX1 && j < res.cropX2 && i >= res.cropY1 && i < res.cropY2;
                const uint16_t *px = pixel(j, i);
                uint16_t e[4];
                // The order matters: a pixel outside the image's rectangle is yellow if the
                // transform reads inside the image and checkerboard otherwise; within the
                // rectangle, a read that misses the image is magenta.
                if (!visible && inside) {
                    e[0] = e[1] = 65535, e[2] = 0, e[3] = 65535;
                    ++yellow;
                } else if (!visible) {
                    const uint16_t g = ((i / 16 + j / 16) % 2 == 0) ? 200 * 257 : 100 * 257;
                    e[0] = e[1] = e[2] = g, e[3] = 65534;
                } else if (!inside) {
                    e[0] = 65535, e[1] = 0, e[2] = 65535, e[3] = 65535;
                    ++magenta;
                } else {
                    for (int k = 0; k < 3; ++k)
                        e[k] = value16(L, int(col), int(row), k);
                    e[3] = 65535;
                }
                // Darkening comes last and goes by alpha, so the yellow and magenta marks are
                // dimmed too (65535 becomes 16383), while the checkerboard with 65534 keeps its
                // greys. Alpha itself is not changed.
                if (e[3] == 65535 && !inCrop)
                    for (int k = 0; k < 3; ++k)
                        e[k] >>= 2;
                for (int k = 0; k < 4; ++k)
                    wrong += px[k] != e[k];
            }
        }
        EXPECT_EQ(wrong, 0) << "scale " << s;
        // Without this check the test could pass even if the chosen geometry produced no marked
        // pixels at all.
        EXPECT_GT(s > 1 ? magenta : yellow, 0) << "scale " << s;
    }
}

TEST(modImageThread, darkensOnlyImagePixelsOutsideTheCrop)
{
    const int w = 9, h = 5;
    std::vector<uint16_t> canvas(size_t(w) * h * 4);
    for (size_t k = 0; k < canvas.size(); k += 4) {
        canvas[k] = canvas[k + 1] = canvas[k + 2] = 4003;
        // Image and background pixels alternate. As the width is odd, the pattern also shifts from
        // row to row, so both kinds occur inside and outside the crop.
        canvas[k + 3] = (k / 4) % 2 ? 65535 : 65534;
    }
    const std::vector<uint16_t> before = canvas;
    _modImageThreadParams_t band;
    // The band function is called directly on a single band that spans all rows; endRow is
    // exclusive.
    band.firstRow = 0;
    band.endRow = h;
    band.width = w;
    band.out16 = canvas.data();
    band.cropX1 = 2;
    band.cropX2 = 6;
    band.cropY1 = 1;
    band.cropY2 = 3;
    modImageThread(&band);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const size_t k = (size_t(i) * w + j) * 4;
            const bool inside = j >= 2 && j < 6 && i >= 1 && i < 3;
            const bool image = before[k + 3] == 65535;
            // The value 4003 is not divisible by 4, so the expected 1000 also fixes that the
            // remainder is dropped. Columns 2 to 5 and rows 1 to 2 form the crop, with the end
            // values outside it.
            EXPECT_EQ(canvas[k], !inside && image ? 4003 / 4 : 4003) << j << "," << i;
            EXPECT_EQ(canvas[k + 3], before[k + 3]);
        }
}

TEST_F(viewRenderingTest, refillCopiesEveryPlaneAtTheDisplayedLevel)
{
    processingProject &p = *project;
    ASSERT_TRUE(p.hdr.hdrImage.makePyramid(imageW, imageH, levelCount, 8, 3));
    // All these sums are multiples of 0.25 and small enough for a float to hold exactly, which
    // permits the comparison with != further down.
    fillLevels<float>(p.hdr.hdrImage, [](int L, int x, int y, int c) { return float(x + 100 * y + 0.25 * c + L); });
    // Each plane adds its own index k, so a cache filled from the wrong plane is off by at least
    // 1.
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(p.images.tmPlanes[k].makePyramid(imageW, imageH, levelCount, 2, 1));
        fillLevels<uint16_t>(p.images.tmPlanes[k],
                             [k](int L, int x, int y, int) { return uint16_t(x * 3 + y * 200 + k + L); });
    }
    ASSERT_TRUE(p.images.detailLayer.makePyramid(imageW, imageH, levelCount, 4, 1));
    fillLevels<int16_t>(p.images.detailLayer, [](int L, int x, int y, int) { return int16_t(x - y * 50 - L); });
    p.tm.layerEnabled[0] = p.tm.layerEnabled[3] = p.tm.layerEnabled[4] = true;
    for (int k : {3, 4}) {
        ASSERT_TRUE(p.images.layerMasks[k].makePyramid(imageW, imageH, levelCount, 1, 1));
        fillLevels<uint8_t>(p.images.layerMasks[k],
                            [k](int L, int x, int y, int) { return uint8_t(x + y + k * 10 + L); });
    }
    ASSERT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, cw, ch));

    // The first view shows level 1 with the whole image inside the canvas, the second shows level
    // 0 with a negative origin, where the caches have to start in the middle of the image.
    for (const viewCase_t &c : {viewCase_t{0.3, 60, 20, 0, 0}, viewCase_t{1.5, 30, 30, 0, 0}}) {
        // Layer 0 asks for a refill of all the caches, any other number only for that layer's
        // mask.
        for (int layerId : {0, 4}) {
            // poison the caches to see what the pass writes
            std::fill(caches.screenMaskPlane, caches.screenMaskPlane + cw * ch, 0xBEEF);
            std::fill(caches.screenLayerMask[3], caches.screenLayerMask[3] + cw * ch, 0xAB);
            std::fill(caches.screenLayerMask[4], caches.screenLayerMask[4] + cw * ch, 0xAB);
            // The flag is cleared so that the check after the pass proves that this pass set it.
            caches.screenCachesFilled = false;
            viewRenderInput_t in = input(c);
            in.showToneMapped = true;
            in.layersMode = true;
            const viewRenderResult_t res =
                renderViewPixels(project.get(), &caches, &image.p, in, true, true, layerId, false);
            EXPECT_TRUE(caches.screenCachesFilled);
            const int L = res.level, V = 1 << L;
            const int x0 = std::min(res.originX, 0), y0 = std::min(res.originY, 0);
            // These origins are in full-size image pixels and count only what is cut off at the
            // left and top. At zoom 1.5 the canvas origin is (-5, -20), which gives int(3.33) = 3
            // and int(13.33) = 13.
            EXPECT_EQ(caches.visibleOriginX, int(-x0 / c.zoom));
            EXPECT_EQ(caches.visibleOriginY, int(-y0 / c.zoom));
            EXPECT_EQ(caches.viewZoom, c.zoom);
            int wrong = 0;
            for (int d = 0; d < caches.visibleHeight; ++d) {
                for (int k = 0; k < caches.visibleWidth; ++k) {
                    const int j = std::max(res.originX, 0) + k, i = std::max(res.originY, 0) + d;
                    // Rounding to the nearest pixel can reach one past the last column, hence the
                    // limit. The left side needs none, because j is never smaller than the origin.
                    const int col = std::min(int(std::floor((j - res.originX) / (V * c.zoom) + 0.5)),
                                             p.hdr.hdrImage.levels[L].width - 1);
                    const int row = std::min(int(std::floor((i - res.originY) / (V * c.zoom) + 0.5)),
                                             p.hdr.hdrImage.levels[L].height - 1);
                    // Cache rows follow each other at the visible width, not at the canvas width,
                    // so the same offset means another pixel as soon as the view changes.
                    const size_t off = size_t(k) + size_t(d) * caches.visibleWidth;
                    if (layerId == 0) {
                        // Channel 2 is compared because its share of 0.5 also reveals a mix-up of
                        // the channels.
                        wrong += caches.screenHdr[off * 3 + 2] != float(col + 100 * row + 0.5 + L);
                        wrong += caches.screenMaskPlane[off] != uint16_t(col * 3 + row * 200 + L);
                        wrong += caches.screenGradient[off] != uint16_t(col * 3 + row * 200 + 4 + L);
                        wrong += caches.screenDetail[off] != int16_t(col - row * 50 - L);
                        wrong += caches.screenLayerMask[3][off] != uint8_t(col + row + 30 + L);
                    } else {
                        wrong += caches.screenMaskPlane[off] != 0xBEEF;  // image caches left alone
                        wrong += caches.screenLayerMask[3][off] != 0xAB; // other layers left alone
                    }
                    // Layer 4 is refreshed in both runs: as part of the full refill and as the
                    // only requested mask.
                    wrong += caches.screenLayerMask[4][off] != uint8_t(col + row + 40 + L);
                    // a refilling pass shows the pyramid
                    wrong += pixel(j, i)[0] != value16(L, col, row, 0);
                }
            }
            EXPECT_EQ(wrong, 0) << "zoom " << c.zoom << " layer " << layerId;
        }
    }
}

TEST_F(viewRenderingTest, strokeOnlyPassRefreshesStrokePixelsAndPaintsNothing)
{
    processingProject &p = *project;
    ASSERT_TRUE(p.hdr.hdrImage.makePyramid(imageW, imageH, 1, 8, 3));
    fillLevels<float>(p.hdr.hdrImage, [](int, int x, int y, int c) { return float(x + y + c); });
    p.tm.layerEnabled[0] = true;
    ASSERT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, cw, ch));
    caches.screenCachesFilled = caches.screenCachesToneMapped = true;
    std::vector<uint8_t> stroke(size_t(imageW) * imageH, 0);
    // The stroke mask has the size of the full image, so it is indexed with imageW and not with
    // the canvas width.
    stroke[size_t(20) * imageW + 30] = 255; // one painted pixel at (30, 20)
    // No pixel of the HDR image is negative, so -1 shows which cache entries the pass left alone.
    std::fill(caches.screenHdr, caches.screenHdr + cw * ch * 3, -1.0f);
    viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
    in.showToneMapped = true;
    in.healingMode = true;
    in.paintedMask = stroke.data();
    // The last argument requests the stroke-only pass. It refreshes caches that are already
    // filled, which is why both flags were set beforehand.
    const viewRenderResult_t res = renderViewPixels(project.get(), &caches, &image.p, in, true, true, 0, true);
    EXPECT_TRUE(res.strokeOnly);
    EXPECT_TRUE(std::all_of(canvas.begin(), canvas.end(), [](uint16_t v) { return v == 7; })) << "canvas untouched";
    // the pixel itself and the three whose right, lower or lower-right neighbour it is
    int refreshed = 0;
    for (int d = 0; d < ch; ++d)
        for (int k = 0; k < cw; ++k) {
            const size_t off = size_t(k) + size_t(d) * caches.visibleWidth;
            // Bilinear reads use the right and lower neighbours, so a painted pixel at (30, 20)
            // also concerns columns 29 to 30 and rows 19 to 20.
            const bool near = (k == 30 || k == 29) && (d == 20 || d == 19);
            EXPECT_EQ(caches.screenPixelMask[off], near ? 255 : 0) << k << "," << d;
            if (caches.screenHdr[off * 3] != -1.0f) {
                ++refreshed;
                EXPECT_EQ(caches.screenHdr[off * 3], float(k + d));
            }
        }
    // The count catches refreshed pixels away from the stroke whose values happen to be right,
    // which the comparison above would accept.
    EXPECT_EQ(refreshed, 4);
}

TEST_F(viewRenderingTest, sameCanvasAndCachesWithOneAndEightThreads)
{
    // The canvas is larger than in the other tests, and its 157 rows do not divide evenly by
    // eight, so bands of unequal height are included.
    cw = 211;
    ch = 157;
    processingProject &p = *project;
    ASSERT_TRUE(p.hdr.hdrImage.makePyramid(imageW, imageH, levelCount, 8, 3));
    // The values reach 49 / 40 = 1.225, so some exceed 1 and go through the clamp.
    fillLevels<float>(p.hdr.hdrImage,
                      [](int L, int x, int y, int c) { return float((x * 7 + y * 3 + c + L) % 50) / 40.0f; });
    p.tm.layerEnabled[0] = p.tm.layerEnabled[1] = true;
    p.tm.layerVisible[1] = true;
    ASSERT_TRUE(p.images.layerMasks[1].makePyramid(imageW, imageH, levelCount, 1, 1));
    fillLevels<uint8_t>(p.images.layerMasks[1], [](int, int x, int y, int) { return uint8_t(x * y); });
    // Each run allocates and fills the caches afresh, so the second thread count cannot profit
    // from results left by the first. The returned vector joins both canvases and the mask cache,
    // and a single comparison covers them all.
    const auto run = [&](bool crop) {
        std::vector<uint16_t> out;
        EXPECT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, cw, ch));
        for (int k = 0; k < cw * ch * 3; ++k) {
            caches.screenCache[0][k] = uint16_t(k * 13);
            caches.screenCache[1][k] = uint16_t(k * 29);
        }
        viewRenderInput_t in = input({0.7, 50, 20, 0, 0});
        in.showToneMapped = true;
        in.layersMode = true;
        in.cropMode = crop;
        // Rotation, distortion and perspective are combined so that the crop preview computes its
        // positions through the whole transform and not just by scaling.
        in.angle = 7;
        in.distortionX = 0.3;
        in.distortionFactorX = 0.5;
        in.perspectiveY = 0.2;
        in.cropX1 = 10;
        in.cropX2 = 80;
        in.cropY2 = 40;
        renderViewPixels(project.get(), &caches, &p.hdr.hdrImage, in, false, true, 0, false);
        out.insert(out.end(), canvas.begin(), canvas.end());
        in = input({0.7, 50, 20, 0, 0});
        in.showToneMapped = true;
        in.layersMode = true;
        // The second pass reuses the caches that the first one refilled and adds the clipping
        // marks.
        in.markOver = in.markUnder = true;
        renderViewPixels(project.get(), &caches, &p.hdr.hdrImage, in, false, false, 0, false);
        out.insert(out.end(), canvas.begin(), canvas.end());
        out.insert(out.end(), caches.screenLayerMask[1], caches.screenLayerMask[1] + cw * ch);
        return out;
    };
    for (bool crop : {false, true}) {
        std::vector<uint16_t> one, eight;
        withWorkerThreads(1, [&] { one = run(crop); });
        withWorkerThreads(8, [&] { eight = run(crop); });
        // The results must be identical bit for bit: no pixel may depend on which band it falls
        // into or on the order in which bands finish.
        EXPECT_EQ(one, eight) << (crop ? "crop preview" : "refill and composite");
    }
}

// The straight segments of a path as (x1, y1, x2, y2).
std::vector<QLineF> pathLines(const QPainterPath &path)
{
    std::vector<QLineF> lines;
    for (int k = 0; k + 1 < path.elementCount(); ++k) {
        const QPainterPath::Element a = path.elementAt(k), b = path.elementAt(k + 1);
        // A step that is a move or part of a curve is skipped, so separate lines are not joined by
        // a false segment. An empty path yields an empty list.
        if (b.isLineTo())
            lines.emplace_back(a.x, a.y, b.x, b.y);
    }
    return lines;
}

TEST(makeGuidesPath, thirdsGoldenSectionGridAndDiagonals)
{
    const QRectF rect(10, 20, 300, 150);
    // Lines are sorted by direction and position before the comparison, so the order in which the
    // path draws them is free. Each one must also span the rectangle from edge to edge, from 20 to
    // 170 or from 10 to 310.
    const auto expectLines = [&](const QPainterPath &path, std::vector<double> xs, std::vector<double> ys,
                                 const char *what) {
        std::vector<double> gotX, gotY;
        for (const QLineF &l : pathLines(path)) {
            if (l.x1() == l.x2()) {
                EXPECT_DOUBLE_EQ(l.y1(), 20);
                EXPECT_DOUBLE_EQ(l.y2(), 170);
                gotX.push_back(l.x1());
            } else {
                EXPECT_DOUBLE_EQ(l.y1(), l.y2()) << what;
                EXPECT_DOUBLE_EQ(l.x1(), 10);
                EXPECT_DOUBLE_EQ(l.x2(), 310);
                gotY.push_back(l.y1());
            }
        }
        std::sort(gotX.begin(), gotX.end());
        std::sort(gotY.begin(), gotY.end());
        // The counts have to agree before the loops below index both lists in step.
        ASSERT_EQ(gotX.size(), xs.size()) << what;
        ASSERT_EQ(gotY.size(), ys.size()) << what;
        for (size_t k = 0; k < xs.size(); ++k)
            EXPECT_NEAR(gotX[k], xs[k], 1e-9) << what;
        for (size_t k = 0; k < ys.size(); ++k)
            EXPECT_NEAR(gotY[k], ys[k], 1e-9) << what;
    };
    // A third of 300 is 100 and a third of 150 is 50, which puts the lines at x = 110 and 210 and
    // at y = 70 and 120.
    expectLines(makeGuidesPath(1, 1.0 / 3, 1.0 / 3, rect, false), {110, 210}, {70, 120}, "thirds");
    // With this fraction the vertical lines fall at about 124.6 and 195.4 and the horizontal ones
    // at about 77.3 and 112.7, each pair mirrored about the middle.
    const double g = 0.3819660112501051;
    expectLines(makeGuidesPath(2, g, g, rect, false), {10 + 300 * g, 10 + 300 * (1 - g)},
                {20 + 150 * g, 20 + 150 * (1 - g)}, "golden section");
    std::vector<double> gx, gy;
    // Eleven lines cut each side into twelve parts, 25 wide and 12.5 high here. The rectangle's
    // own edges are not among them.
    for (int i = 1; i <= 11; ++i) {
        gx.push_back(10 + 300.0 * i / 12);
        gy.push_back(20 + 150.0 * i / 12);
    }
    // The final argument overrides both the type and the fractions: type 4 without it is the
    // spiral tested below.
    expectLines(makeGuidesPath(4, 0.3, 0.3, rect, true), gx, gy, "grid whatever the type");

    // diagonals: four 45-degree lines, each through one corner of the rectangle
    const std::vector<QLineF> diagonals = pathLines(makeGuidesPath(3, 1.0 / 3, 1.0 / 3, rect, false));
    // The loop pairs line k with corner k, so the path has to keep the order top left, top right,
    // bottom left, bottom right.
    ASSERT_EQ(diagonals.size(), 4u);
    const QPointF corners[4] = {{10, 20}, {310, 20}, {10, 170}, {310, 170}};
    for (int k = 0; k < 4; ++k) {
        const QLineF &l = diagonals[size_t(k)];
        // The rectangle is twice as wide as high, so a line from corner to opposite corner would
        // have a slope of 0.5 and fail.
        EXPECT_NEAR(std::fabs(l.dy() / l.dx()), 1.0, 1e-9);
        // The cross product is zero exactly when the corner lies on the line through the segment,
        // whichever end the segment was drawn from.
        const double cross = (corners[k].x() - l.x1()) * l.dy() - (corners[k].y() - l.y1()) * l.dx();
        EXPECT_NEAR(cross, 0.0, 1e-6) << "line " << k;
    }
}

TEST(makeGuidesPath, spiralStaysInItsRectangleAndEmptyRectsGiveNothing)
{
    // One rectangle is wide and one is tall, and the fractions lie on either side of one half, so
    // the spiral is tested in different orientations.
    for (const QRectF rect : {QRectF(0, 0, 400, 250), QRectF(5, 5, 120, 300)}) {
        for (double guide : {0.3, 0.7}) {
            const QPainterPath path = makeGuidesPath(4, guide, guide, rect, false);
            ASSERT_FALSE(path.isEmpty());
            const QRectF box = path.boundingRect();
            EXPECT_GE(box.left(), rect.left() - 1e-6);
            EXPECT_LE(box.right(), rect.right() + 1e-6);
            EXPECT_GE(box.top(), rect.top() - 1e-6);
            EXPECT_LE(box.bottom(), rect.bottom() + 1e-6);
            // Staying inside alone would also be true of a tiny spiral, so it must span more than
            // half of the rectangle's area.
            EXPECT_GT(box.width() * box.height(), 0.5 * rect.width() * rect.height());
        }
    }
    // A side of zero or of negative length yields an empty path, even when the grid is requested.
    EXPECT_TRUE(makeGuidesPath(1, 0.3, 0.3, QRectF(0, 0, 0, 10), false).isEmpty());
    EXPECT_TRUE(makeGuidesPath(3, 0.3, 0.3, QRectF(0, 0, 10, -1), true).isEmpty());
}

TEST_F(viewRenderingTest, cachesTooSmallOrBusyToneMappingAreNotWritten)
{
    prepareComposite();
    // caches made for a 10 x 8 canvas cannot hold this view: no refill, no composite
    ASSERT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, 10, 8));
    // Both flags claim usable caches, so the size is the only reason left to refuse them. Using
    // them anyway would reach past their 80 pixels.
    caches.screenCachesFilled = caches.screenCachesToneMapped = true;
    std::fill(caches.screenMaskPlane, caches.screenMaskPlane + 80, 0xBEEF);
    viewRenderInput_t in = input({1.0, 40, 25, 0, 0});
    in.showToneMapped = true;
    EXPECT_TRUE(renderViewPixels(project.get(), &caches, &image.p, in, true, true, 0, false).painted);
    EXPECT_TRUE(
        std::all_of(caches.screenMaskPlane, caches.screenMaskPlane + 80, [](uint16_t v) { return v == 0xBEEF; }));
    // The refused refill must not cost the user the picture: the view is still painted, here with
    // 12 * 37 + 9 * 101 = 1353.
    EXPECT_EQ(pixel(12, 9)[0], value16(0, 12, 9, 0)) << "the pyramid is shown";
    in = input({1.0, 40, 25, 0, 0});
    // The second rendering asks for no refill and would show the composite if the caches were
    // large enough, so it has to fall back to the pyramid as well.
    in.showToneMapped = true;
    renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false);
    EXPECT_EQ(pixel(12, 9)[0], value16(0, 12, 9, 0));

    // The flag is global, so it is cleared again right after the call and before the checks; left
    // set, it would keep later renderings from painting.
    toneMappingBusy = true;
    in = input({1.0, 40, 25, 0, 0});
    const bool painted = renderViewPixels(project.get(), &caches, &image.p, in, true, false, 0, false).painted;
    toneMappingBusy = false;
    EXPECT_FALSE(painted);
    // A refused rendering leaves the canvas as it was, so the picture shown before stays intact.
    EXPECT_TRUE(std::all_of(canvas.begin(), canvas.end(), [](uint16_t v) { return v == 7; }));
}

TEST_F(viewRenderingTest, screenCachesFollowTheExistingLayers)
{
    // Leaving a gap between layers 0 and 5 shows that planes are allocated per enabled layer and
    // not up to the highest one.
    project->tm.layerEnabled[0] = project->tm.layerEnabled[5] = true;
    ASSERT_TRUE(allocateScreenCaches(&caches, project->tm.layerEnabled, 30, 20));
    EXPECT_NE(caches.screenCache[0], nullptr);
    EXPECT_NE(caches.screenCache[5], nullptr);
    EXPECT_NE(caches.screenLayerMask[5], nullptr);
    EXPECT_EQ(caches.screenCache[4], nullptr);
    // Layer 0 is the base that the others are laid over, so it has a colour cache but no mask.
    EXPECT_EQ(caches.screenLayerMask[0], nullptr);
    // The 600 entries are the 30 x 20 pixels of the canvas; the backup has to start out empty and
    // not with leftover memory.
    EXPECT_TRUE(std::all_of(caches.screenMaskBackup, caches.screenMaskBackup + 600, [](uint8_t v) { return v == 0; }));
    EXPECT_FALSE(caches.screenCachesFilled);
    freeScreenCaches(&caches);
    // Freeing also resets the pointers and the width, so the caches read as absent afterwards and
    // a new allocation can follow.
    EXPECT_EQ(caches.screenHdr, nullptr);
    EXPECT_EQ(caches.screenCacheWidth, 0);
}

} // namespace

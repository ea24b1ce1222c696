/*
 * Small images go through the remap functions for 8-bit, 16-bit and float pixels and through the
 * 2x upscalers, and the pixels are compared with values worked out by hand or with a copy of the
 * input. A remap builds its output in a scratch buffer and hands it back in the image buffer,
 * packed at the output's width, so the source is gone afterwards. The mode number picks the
 * mapping: 0 to 4 turn or flip, 5 crops, 6 scales and distorts about the centre, 7 shifts. The
 * upscalers write to a separate destination instead.
 */
#include "engine/image/remap.h"
#include "tests/image/imageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Remaps a one-channel 8-bit image held in a vector; returns the outW x outH result.
std::vector<uint8_t> remap8(int mode, int outW, int outH, int srcW, int srcH, std::vector<uint8_t> image,
                            int offsetX = 0, int offsetY = 0, const transformParams_t &params = {})
{
    // Zeros here make a pixel that the mapping leaves unwritten read as 0 in the result.
    std::vector<uint8_t> scratch(size_t(outW) * outH, 0);
    // The result comes back in image, so that buffer must hold the larger of source and output;
    // the resize after the call cuts it to the output's pixels.
    image.resize(std::max(image.size(), scratch.size()));
    // The angle is given in degrees and the factor is pi / 180: 90 becomes about 1.5708.
    const double angle = params.angle * 0.017453292519943295;
    remapGray8(mode, outW, outH, srcW, srcH, offsetX, offsetY, std::sin(angle), std::cos(angle), &params, image.data(),
               scratch.data());
    image.resize(scratch.size());
    return image;
}

} // namespace

TEST(remapTest, QuarterTurnsOfThreeByTwo)
{
    // a b c / d e f
    const std::vector<uint8_t> img = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Sizes are the output's, so the quarter turns ask for 2 x 3. Mode 0 turns counter-clockwise:
    // output (x, y) takes source column 2 - y, row x, which puts c at the top left. Mode 2 turns
    // clockwise, 1 by half a turn, 3 mirrors the columns and 4 the rows.
    EXPECT_EQ(remap8(0, 2, 3, 0, 0, img), (std::vector<uint8_t>{'c', 'f', 'b', 'e', 'a', 'd'}));
    EXPECT_EQ(remap8(2, 2, 3, 0, 0, img), (std::vector<uint8_t>{'d', 'a', 'e', 'b', 'f', 'c'}));
    EXPECT_EQ(remap8(1, 3, 2, 0, 0, img), (std::vector<uint8_t>{'f', 'e', 'd', 'c', 'b', 'a'}));
    EXPECT_EQ(remap8(3, 3, 2, 0, 0, img), (std::vector<uint8_t>{'c', 'b', 'a', 'f', 'e', 'd'}));
    EXPECT_EQ(remap8(4, 3, 2, 0, 0, img), (std::vector<uint8_t>{'d', 'e', 'f', 'a', 'b', 'c'}));
}

TEST(remapTest, InverseModePairsGiveBackTheImage)
{
    // Three bytes a pixel are more than the two that each 16-bit value read below takes.
    const auto bytes = randomBytes(size_t(37) * 23 * 3, 11);
    const std::vector<uint16_t> start(reinterpret_cast<const uint16_t *>(bytes.data()),
                                      reinterpret_cast<const uint16_t *>(bytes.data()) + 37 * 23);
    struct {
        int first, second;
    } pairs[] = {{0, 2}, {2, 0}, {1, 1}, {3, 3}, {4, 4}};
    for (const auto &p : pairs) {
        std::vector<uint16_t> img = start, scratch(start.size());
        // A quarter turn exchanges the sides, so the first pass has a 23 x 37 output; the second
        // pass returns to 37 x 23 in all five pairs.
        const bool swap = p.first == 0 || p.first == 2;
        const int w1 = swap ? 23 : 37, h1 = swap ? 37 : 23;
        remapGray16(p.first, w1, h1, 0, 0, 0, 0, 0, 1, nullptr, img.data(), scratch.data());
        remapGray16(p.second, 37, 23, 0, 0, 0, 0, 0, 1, nullptr, img.data(), scratch.data());
        EXPECT_EQ(img, start) << "modes " << p.first << " then " << p.second;
    }
}

TEST(remapTest, CropUsesSourceStride)
{
    const int srcW = 130, srcH = 90;
    std::vector<uint16_t> img(size_t(srcW) * srcH * 3), scratch(100 * 50 * 3);
    // The 35100 values stay below 65536, so no two are alike and a wrong stride or offset cannot
    // match by chance.
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint16_t(i);
    // The crop overwrites the start of img, so the expected values come from this copy.
    const std::vector<uint16_t> src = img;
    remapRgb16(5, 100, 50, srcW, srcH, 10, 20, 0, 1, nullptr, img.data(), scratch.data());
    // Steps of 7 and 9 still reach the last row, 49, and the last column, 99. Output (0, 0) must
    // be source value (20 x 130 + 10) x 3 = 7830.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 100; x += 9)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(img[(size_t(y) * 100 + x) * 3 + c], src[(size_t(y + 20) * srcW + x + 10) * 3 + c]);
}

TEST(remapTest, NeutralGeometryIsCropWithoutLastColumnAndRow)
{
    const int w = 12, h = 9;
    std::vector<uint8_t> img(size_t(w) * h);
    // Values run from 1 to 108, so a 0 in the output cannot be a source pixel.
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(1 + i);
    const auto out = remap8(6, w, h, w, h, img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t want = (x == w - 1 || y == h - 1) ? 0 : img[size_t(y) * w + x];
            ASSERT_EQ(out[size_t(y) * w + x], want) << x << "," << y;
        }
}

TEST(remapTest, GeometryPositionsJustLeftOfZeroInterpolate)
{
    // Scale 1.25 about the centre (4, 2) of an 8 x 4 image: output column 1 maps to
    // 4 + 1.25 x (1 - 4) = 0.25, column 0 to -1 (outside, 0); shifted by offset -1 the
    // output column 1 maps to 4 + 1.25 x (0 - 4) = -1 as well.
    const int w = 8, h = 4;
    std::vector<uint8_t> img(size_t(w) * h);
    // Column 7 would be 280 and wraps to 24, which does no harm: the checks read columns 0 and 1
    // of the centre row, which depend on the first columns alone.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[size_t(y) * w + x] = uint8_t(x * 40);
    transformParams_t params;
    params.scale = 1.25;
    const auto out = remap8(6, w, h, w, h, img, 0, 0, params);
    EXPECT_EQ(out[2 * w + 0], 0);  // -1: outside
    EXPECT_EQ(out[2 * w + 1], 10); // 0.25: 0.75 x 0 + 0.25 x 40
    transformParams_t shrink;
    shrink.scale = 0.875; // column 0 -> 4 - 3.5 = 0.5, between columns 0 and 1
    const auto inside = remap8(6, w, h, w, h, img, 0, 0, shrink);
    EXPECT_EQ(inside[2 * w + 0], 20);
    transformParams_t grow;
    grow.scale = 1.125; // column 0 -> 4 - 4.5 = -0.5: truncates to 0, weight -0.5 - floor(-0.5) = 0.5
    const auto left = remap8(6, w, h, w, h, img, 0, 0, grow);
    EXPECT_EQ(left[2 * w + 0], 20);
}

TEST(remapTest, DistortionScalesOffsetsByDistance)
{
    // distortionX = distortionY = 0.1, factors 0: a pixel at normalised squared distance s is
    // sampled at (0.9 + 0.1 s) times its offset from the centre. Image 21 x 21: m = 0.1, centre 10.
    const int w = 21;
    std::vector<uint8_t> img(size_t(w) * w);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            img[size_t(y) * w + x] = uint8_t(x * 10);
    transformParams_t params;
    params.distortionX = params.distortionY = 0.1;
    const auto out = remap8(6, w, w, w, w, img, 0, 0, params);
    EXPECT_EQ(out[size_t(10) * w + 10], 100); // the centre stays
    // Five left of the centre: s = 0.25, position 10 - 0.925 x 5 = 5.375 -> 53.75.
    EXPECT_EQ(out[size_t(10) * w + 5], 53);
    // One right of the centre: s = 0.01, position 10 + 0.901 -> 10 x 10 + 0.901 x 10 = 109.01.
    EXPECT_EQ(out[size_t(10) * w + 11], 109);
}

TEST(remapTest, ShiftLeavesUnmappedPixelsAlone)
{
    // Column x takes column x + 1 of its own row. The last column has no source, and it keeps the
    // scratch value 77 instead of wrapping round to the 4 that starts the next row.
    std::vector<uint8_t> img = {1, 2, 3, 4, 5, 6}, scratch(6, 77);
    remapGray8(7, 3, 2, 0, 0, 1, 0, 0, 1, nullptr, img.data(), scratch.data());
    EXPECT_EQ(img, (std::vector<uint8_t>{2, 3, 77, 5, 6, 77}));
}

TEST(remapTest, FloatRemapTouchesOnlyItsChannel)
{
    // The scratch buffer holds one value a pixel, 12 in all, since a single channel of the three
    // is remapped.
    std::vector<float> img(4 * 3 * 3), scratch(4 * 3);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = float(i) + 0.5f;
    const std::vector<float> before = img;
    remapRgbFloat(1, 1, 3, 4, 0, 0, 0, 0, 0, 1, nullptr, img.data(), scratch.data());
    // Pixel 0 must take the middle channel of pixel 11: before[34], which is 34.5.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(img[i * 3 + 0], before[i * 3 + 0]);
        EXPECT_EQ(img[i * 3 + 2], before[i * 3 + 2]);
        EXPECT_EQ(img[i * 3 + 1], before[(4 * 3 - 1 - i) * 3 + 1]); // rotated by 180 degrees
    }
}

TEST(upscaleTest, TwoByTwoToFourByFour)
{
    const uint8_t src[4] = {10, 20, 30, 40};
    uint8_t dst[16] = {};
    upscaleRegion2x_u8(src, dst, 2, 2, 4, 1, QRect(0, 0, 4, 4));
    // Even positions copy the source, odd ones take the mean with the next pixel or row, and the
    // last column and row repeat. Position (1, 1) is the mean of all four pixels, 100 / 4 = 25.
    const uint8_t expected[16] = {10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40, 30, 35, 40, 40};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
    const float fsrc[4] = {10, 20, 30, 40};
    float fdst[16] = {};
    upscaleRegion2x_f32(fsrc, fdst, 2, 2, 4, 1, QRect(0, 0, 4, 4));
    // Exact comparison works because these means are whole numbers, which a float holds exactly.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(fdst[i], float(expected[i]));
}

TEST(upscaleTest, TruncatesAndWritesOnlyTheRectangle)
{
    const uint8_t u[4] = {1, 2, 2, 2}; // odd-odd mean 1.75 -> 1
    uint8_t ud[16];
    std::fill(ud, ud + 16, 99);
    // QRect built from two points includes both corners, so this is the single pixel (1, 1), index
    // 1 x 4 + 1 = 5.
    upscaleRegion2x_u8(u, ud, 2, 2, 4, 1, QRect(QPoint(1, 1), QPoint(1, 1)));
    EXPECT_EQ(ud[5], 1);
    EXPECT_EQ(ud[0], 99);
    EXPECT_EQ(ud[6], 99);

    // The mean is cut towards zero; rounding down, as an arithmetic shift does, would give -3.
    const int16_t s[4] = {-2, -3, -2, -3}; // odd column mean -2.5 -> -2
    int16_t sd[16] = {};
    upscaleRegion2x_s16(s, sd, 2, 2, 4, 1, QRect(0, 0, 4, 4));
    EXPECT_EQ(sd[1], -2);
    const uint16_t w[6] = {100, 200, 300, 400, 500, 600}; // three channels, 2 x 1
    uint16_t wd[4 * 2 * 3] = {};
    upscaleRegion2x_u16(w, wd, 2, 1, 4, 3, QRect(0, 0, 4, 2));
    // Index 3 is the first channel of output pixel 1: (100 + 400) / 2 = 250, so neighbours are one
    // pixel apart, not one value.
    EXPECT_EQ(wd[3], 250);
    EXPECT_EQ(wd[(4 + 3) * 3 + 2], 600); // last column and row repeat the source
}

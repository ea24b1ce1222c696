// The warp and the common-crop search against plain references: pixel arithmetic done by hand
// and a brute-force scan of every rectangle.
#include "engine/align/alignmentWarp.h"
#include "engine/align/alignmentWorker.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Edges are inclusive, so the default right and bottom of -1 describe an empty rectangle with area
// 0.
struct rect_t {
    int left = 0, top = 0, right = -1, bottom = -1;
    int64_t area() const { return int64_t(right - left + 1) * (bottom - top + 1); }
};

/// Is the base pixel (x, y) inside every photo's warped frame (within 1e-7)?
bool covered(const std::vector<alignTransform_t> &transforms, int method, int W, int H, int x, int y)
{
    // The base is not in this list, as it covers its own frame. Method 0 reads only the shift c
    // and f, and only method 3 divides by the projective term. With an empty list every pixel
    // counts as covered.
    for (const alignTransform_t &t : transforms) {
        const double q = method == 3 ? t.g * x + t.h * y + 1 : 1.0;
        double px, py;
        if (method == 0) {
            px = x + t.c;
            py = y + t.f;
        } else {
            px = (t.a * x + t.b * y + t.c) / q;
            py = (t.d * x + t.e * y + t.f) / q;
        }
        if (px < -1e-7 || py < -1e-7 || px > W - 1 + 1e-7 || py > H - 1 + 1e-7)
            return false;
    }
    return true;
}

/// Every rectangle of covered pixels by brute force: the largest area, the smallest squared
/// distance of twice the centre from the frame's among those, and how many have that area.
void bruteForce(const std::vector<alignTransform_t> &transforms, int method, int W, int H, int64_t *area,
                int64_t *offset, int *count)
{
    // Summed-area table with an extra row and column of zeros, so rectangles touching the left or
    // top edge need no special case.
    std::vector<int> sum(size_t((W + 1) * (H + 1)), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            sum[size_t((y + 1) * (W + 1) + x + 1)] = (covered(transforms, method, W, H, x, y) ? 1 : 0) +
                                                     sum[size_t(y * (W + 1) + x + 1)] +
                                                     sum[size_t((y + 1) * (W + 1) + x)] - sum[size_t(y * (W + 1) + x)];
    auto inside = [&](int l, int t, int r, int b) {
        // The number of covered pixels in the rectangle, from four table entries; the rectangle is
        // valid only if this equals its area.
        const int n = sum[size_t((b + 1) * (W + 1) + r + 1)] - sum[size_t(t * (W + 1) + r + 1)] -
                      sum[size_t((b + 1) * (W + 1) + l)] + sum[size_t(t * (W + 1) + l)];
        return n == (r - l + 1) * (b - t + 1);
    };
    *area = 0;
    *offset = 0;
    *count = 0;
    for (int t = 0; t < H; ++t)
        for (int b = t; b < H; ++b)
            for (int l = 0; l < W; ++l)
                for (int r = l; r < W; ++r) {
                    // A wider rectangle with the same left, top and bottom would contain the same
                    // uncovered pixel, so no larger r can succeed.
                    if (!inside(l, t, r, b))
                        break;
                    const int64_t a = int64_t(r - l + 1) * (b - t + 1);
                    // Twice the distance between the centres, which keeps half pixels in integers:
                    // in a frame 10 wide, columns 2 to 9 give 11 - 9 = 2, one pixel to the right.
                    const int64_t dx = l + r - (W - 1), dy = t + b - (H - 1);
                    const int64_t o = dx * dx + dy * dy;
                    // A new largest area drops the count and offset of the smaller ones before the
                    // block below records this rectangle.
                    if (a > *area) {
                        *count = 0;
                        *offset = o;
                    }
                    if (a >= *area) {
                        *area = a;
                        *offset = std::min(*offset, o);
                        ++*count;
                    }
                }
}
} // namespace

class alignmentWarp : public projectFixture
{
  protected:
    // The photo records carry no image data; these tests use the project for its frame size and
    // number of photos.
    processingProject *sizedProject(int W, int H, int photos)
    {
        processingProject *p = makeProject();
        p->width = W;
        p->height = H;
        for (int i = 0; i < photos; ++i)
            p->photos.add(new imageInfo_t());
        return p;
    }
    /// Leaves the first count records of all in the project; the others stay the test's until
    /// they are put back.
    static void keepFirst(processingProject *p, const QList<imageInfo_t *> &all, int count)
    {
        // Everything is taken out before anything is added, so the records end up in the order of
        // all and none is added twice.
        for (imageInfo_t *photo : all)
            p->photos.take(photo);
        for (int i = 0; i < count; ++i)
            p->photos.add(all[i]);
    }
};

TEST_F(alignmentWarp, commonCropMatchesBruteForceOnRandomFrames)
{
    // The fixed seed gives the same sequence of raw numbers on each run, so a trial number in a
    // failure message can be traced again.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int general = 0, ties = 0;
    processingProject *p = sizedProject(1, 1, 4);
    const QList<imageInfo_t *> all = p->photos.list();
    for (int trial = 0; trial < 2000; ++trial) {
        // Frames are 6 to 24 pixels wide and 5 to 18 high, small enough to scan every rectangle,
        // with 2 to 4 photos.
        const int W = 6 + int(random() % 19), H = 5 + int(random() % 14);
        const int method = int(random() % 4);
        const int photos = 2 + int(random() % 3);
        p->width = W;
        p->height = H;
        keepFirst(p, all, photos);
        const int base = int(random() % unsigned(photos));
        alignTransform_t transforms[200];
        std::vector<alignTransform_t> others;
        for (int i = 0; i < photos; ++i) {
            alignTransform_t &t = transforms[i];
            // Integer shifts and quarter-turn-like angles make exact ties on these small frames.
            const double angle = method == 0 ? 0.0 : unit(random) * 0.15;
            t.c = std::round(unit(random) * 3);
            t.f = std::round(unit(random) * 3);
            if (method != 0) {
                t.a = std::cos(angle);
                t.b = -std::sin(angle);
                t.d = std::sin(angle);
                t.e = std::cos(angle);
            }
            if (method == 2) {
                t.a += unit(random) * 0.05;
                t.e += unit(random) * 0.05;
            }
            // The projective terms stay small: at the far corner of the largest frame they add at
            // most 0.004 * (23 + 17) = 0.16 to the divisor's 1, so it remains positive.
            if (method == 3) {
                t.g = unit(random) * 0.004;
                t.h = unit(random) * 0.004;
            }
            // The base's entry is filled with a random transform too but kept from the reference,
            // so a crop that took it into account would disagree.
            if (i != base)
                others.push_back(t);
        }
        int64_t area, offset;
        int count;
        bruteForce(others, method, W, H, &area, &offset, &count);
        int l, t, r, b;
        const bool ok = commonCropRect(p, base, method, transforms, &l, &t, &r, &b);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " " << W << "x" << H << " method " << method);
        // An area of 0 means that no pixel is covered by all photos, and the search must then
        // report failure.
        ASSERT_EQ(ok, area > 0);
        if (!ok)
            continue;
        general += method != 0;
        ties += count > 1;
        const rect_t found{l, t, r, b};
        EXPECT_EQ(found.area(), area);
        // Only area and distance are compared, not the edges, since two rectangles can tie in
        // both, for instance one on each side of the centre.
        const int64_t dx = l + r - (W - 1), dy = t + b - (H - 1);
        EXPECT_EQ(dx * dx + dy * dy, offset);
        // Equal area and offset do not prove that the rectangle is covered, so each pixel is
        // checked as well.
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x)
                ASSERT_TRUE(covered(others, method, W, H, x, y)) << x << "," << y;
    }
    // Puts back the records the last trial left out, so that none remains outside the project when
    // the test ends.
    keepFirst(p, all, all.size());
    // The table must exercise the row search and rectangles of equal area, not only the shift shortcut.
    EXPECT_GT(general, 1000);
    EXPECT_GT(ties, 20);
    std::printf("%d of 2000 frames through the row search, %d with several largest rectangles\n", general, ties);
}

TEST_F(alignmentWarp, commonCropOfShiftsAndRefusedTransforms)
{
    const int W = 100, H = 80;
    processingProject *p = sizedProject(W, H, 3);
    alignTransform_t transforms[200];
    // Photo 0 needs x - 10 >= 0, so the crop starts at column 10. Photo 2 needs x + 5 <= 99, so it
    // ends at column 94, which is W - 6.
    transforms[0].c = -10;
    transforms[2].c = 5;
    int l, t, r, b;
    ASSERT_TRUE(commonCropRect(p, 1, 0, transforms, &l, &t, &r, &b));
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, W - 6);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, H - 1);

    struct refused_t {
        const char *what;
        alignTransform_t transform;
    };
    // The first has 1 * 4 - 2 * 2 = 0 as determinant. The second gives the divisor 1 - 0.02 * 99 =
    // -0.98 at the right edge. The last maps column 0 to 500, far beyond column 99.
    const refused_t cases[] = {
        {"singular", alignTransform_t{1, 2, 0, 2, 4, 0, 0, 0}},
        {"corner behind the projection", alignTransform_t{1, 0, 0, 0, 1, 0, -0.02, 0}},
        {"not finite", alignTransform_t{1, 0, std::nan(""), 0, 1, 0, 0, 0}},
        {"no overlap", alignTransform_t{1, 0, 500, 0, 1, 0, 0, 0}},
    };
    for (const refused_t &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set of identities, so photo 0 covers the whole frame and the refusal can come
        // only from photo 2.
        alignTransform_t set[200];
        set[2] = c.transform;
        EXPECT_FALSE(commonCropRect(p, 1, 3, set, &l, &t, &r, &b));
        EXPECT_EQ(l, 0); // the outputs hold the full frame
        EXPECT_EQ(r, W - 1);
        EXPECT_EQ(b, H - 1);
    }
}

TEST_F(alignmentWarp, warpSamplesBilinearAndBlacksOutsideTheFrame)
{
    const int W = 7, H = 5;
    processingProject *p = sizedProject(W, H, 1);
    // Values run from 1 to 6415, so a 0 in the output can only mean black and not a copied pixel.
    // They are linear in x and y, so a sample at (0.25, 0.5) in channel 0 is 250 + 50 + 1 = 301.
    std::vector<uint16_t> source(size_t(W * H * 3));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                source[size_t((y * W + x) * 3 + c)] = uint16_t(1000 * x + 100 * y + 7 * c + 1);
    auto value = [&](int x, int y, int c) { return double(source[size_t((y * W + x) * 3 + c)]); };
    alignmentWorker worker(p, nullptr);
    struct case_t {
        const char *what;
        int method;
        alignTransform_t t;
    };
    // The fractional shift runs as method 0 and as method 2, and both must match the same
    // reference. In the last case column 0 maps to -5e-8, which counts as inside the frame and
    // must not turn black.
    const case_t cases[] = {
        {"integer shift", 0, alignTransform_t{1, 0, 2, 0, 1, -1, 0, 0}},
        {"fractional shift", 0, alignTransform_t{1, 0, 0.25, 0, 1, 0.5, 0, 0}},
        {"fractional shift, affine", 2, alignTransform_t{1, 0, 0.25, 0, 1, 0.5, 0, 0}},
        {"shrink about the origin", 3, alignTransform_t{0.9, 0.05, 0.3, -0.02, 0.95, 0.1, 0.01, 0.005}},
        {"within 1e-7 of the edge", 1, alignTransform_t{1, 0, -5e-8, 0, 1, 5e-8, 0, 0}},
    };
    for (const case_t &k : cases) {
        SCOPED_TRACE(k.what);
        worker.method = k.method;
        // 12345 is above every source value, so a pixel the warp leaves unwritten fails the checks
        // instead of passing as black.
        std::vector<uint16_t> out(source.size(), 12345);
        getTransformedImage(&worker, source.data(), out.data(), &k.t);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double q = k.method == 3 ? k.t.g * x + k.t.h * y + 1 : 1.0;
                double sx = (k.t.a * x + k.t.b * y + k.t.c) / q, sy = (k.t.d * x + k.t.e * y + k.t.f) / q;
                if (k.method == 0) {
                    sx = x + k.t.c;
                    sy = y + k.t.f;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint16_t got = out[size_t((y * W + x) * 3 + c)];
                    if (sx < -1e-7 || sy < -1e-7 || sx > W - 1 + 1e-7 || sy > H - 1 + 1e-7) {
                        ASSERT_EQ(got, 0) << x << "," << y;
                        continue;
                    }
                    // Brings coordinates admitted by the tolerance back onto the frame, so the
                    // casts below cannot give a negative index. The next channels reuse the
                    // clamped values, which pass the test above again.
                    sx = std::min(std::max(sx, 0.0), double(W - 1));
                    sy = std::min(std::max(sy, 0.0), double(H - 1));
                    const int ix = int(sx), iy = int(sy);
                    double expected;
                    if (ix == W - 1 || iy == H - 1) {
                        expected = value(ix, iy, c); // the last column and row are copied
                    } else {
                        const double fx = sx - ix, fy = sy - iy;
                        expected = value(ix, iy, c) * (1 - fx) * (1 - fy) + value(ix + 1, iy, c) * fx * (1 - fy) +
                                   value(ix, iy + 1, c) * (1 - fx) * fy + value(ix + 1, iy + 1, c) * fx * fy;
                    }
                    // Truncation of a value that lies within rounding of an integer may go either way.
                    ASSERT_NEAR(got, std::floor(expected + 1e-9), 1.0) << x << "," << y;
                    // The check above allows one step either way; this one rules out results above
                    // the exact value, so a warp that rounds up fails.
                    ASSERT_LE(got, expected + 1e-6);
                }
            }
    }
}

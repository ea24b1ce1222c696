// Brush stamps against the textbook soft-brush formula, and the healing and clone dabs against a
// plain per-pixel loop over the image as it was before each dab.
#include "engine/view/healingPaint.h"
#include "engine/view/brushStamp.h"
#include "tests/view/viewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Textbook soft brush at distance d: 1 inside the core, a Gaussian of the given sigma outside
// it, 0 from the radius on. Distances and the core are taken in eighths of a pixel, as the table is.
double softBrush(double d, double radius, double core, double sigma)
{
    const double dq = std::round(8.0 * d) / 8.0;
    if (dq >= radius)
        return 0.0;
    if (dq <= core)
        return 1.0;
    return std::exp(-(dq - core) * (dq - core) / (2.0 * sigma * sigma));
}

struct stampOwner_t {
    brushStamp_t s;
    explicit stampOwner_t(int radius) { EXPECT_TRUE(allocateStamp(s, radius)); }
    ~stampOwner_t() { freeStamp(s); }
    int at(int dx, int dy) const { return s.data[(dy + s.radius) * s.width + dx + s.radius]; }
};

TEST(brushStamp, profilesMatchTheSoftBrushFormula)
{
    struct row_t {
        int radius;
        double hardness, softness;
    };
    const row_t rows[] = {{1, 0.8, 0.06}, {5, 0.6, 0.12}, {12, 0.4, 0.18}, {28, 0.2, 0.24}, {40, 0.0, 0.5}};
    for (const row_t &r : rows) {
        stampOwner_t a(r.radius), b(r.radius / 2);
        makeBrush(a.s, b.s, r.hardness, r.softness, false);
        EXPECT_EQ(a.s.softness, r.softness);
        EXPECT_FALSE(a.s.squareShape);
        for (stampOwner_t *st : {&a, &b}) {
            const int R = st->s.radius;
            if (R == 0)
                continue;
            const double core = std::trunc(8.0 * R * r.hardness) / 8.0;
            int wrong = 0;
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx) {
                    const double expected = std::trunc(255.0 * softBrush(std::hypot(dx, dy), R, core, R * r.softness));
                    wrong += std::abs(st->at(dx, dy) - expected) > 1;
                    wrong += st->at(dx, dy) != st->at(-dx, dy) || st->at(dx, dy) != st->at(dy, dx);
                }
            EXPECT_EQ(wrong, 0) << "radius " << R << " hardness " << r.hardness;
            EXPECT_EQ(st->at(0, 0), 255);
            EXPECT_EQ(st->at(R, R), 0) << "corners are beyond the radius";
        }
    }
}

TEST(brushStamp, squareShapeUsesTheSuperellipseDistance)
{
    stampOwner_t round(20), square(20), other(3);
    makeBrush(round.s, other.s, 0.5, 0.12, false);
    makeBrush(square.s, other.s, 0.5, 0.12, true);
    EXPECT_TRUE(square.s.squareShape);
    int wrong = 0;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            const double u = dx / 20.0, v = dy / 20.0;
            const double d = 20.0 * std::pow(std::sqrt(std::pow(u, 10) + std::pow(v, 10)), 0.3);
            wrong += std::abs(square.at(dx, dy) - std::trunc(255.0 * softBrush(d, 20, 10, 2.4))) > 1;
        }
    EXPECT_EQ(wrong, 0);
    // the square-ish stamp covers the corner region that the round one leaves out
    EXPECT_GT(square.at(15, 15), 0);
    EXPECT_EQ(round.at(15, 15), 0);
}

TEST(brushStamp, radiusZeroIsOneZeroByte)
{
    stampOwner_t a(0), b(-3);
    makeBrush(a.s, b.s, 0.8, 0.06, false);
    EXPECT_EQ(a.s.width, 1);
    EXPECT_EQ(b.s.width, 1);
    EXPECT_EQ(a.s.data[0], 0);
    makeHealingStamp(a.s, 0.5);
    EXPECT_EQ(a.s.data[0], 0);
}

// The healing stamp's edge falls off four times faster than a mask brush of the same softness.
TEST(brushStamp, healingStampCoreIsSevenPointSixEighths)
{
    for (double smooth : {0.1, 0.5, 0.8, 1.0}) {
        stampOwner_t st(25);
        makeHealingStamp(st.s, smooth);
        const double core = std::trunc(7.6 * 25 * (1.0 - smooth)) / 8.0;
        int wrong = 0;
        for (int dy = -25; dy <= 25; ++dy)
            for (int dx = -25; dx <= 25; ++dx)
                wrong += std::abs(st.at(dx, dy) -
                                  std::trunc(255.0 * softBrush(std::hypot(dx, dy), 25, core, smooth * 25 / 4))) > 1;
        EXPECT_EQ(wrong, 0) << "smoothness " << smooth;
    }
}

TEST(segmentDabs, positionsAlongTheMajorAxis)
{
    struct row_t {
        QPoint a, b;
        int step;
        std::vector<QPoint> expected;
    };
    const row_t rows[] = {
        {{5, 7}, {5, 7}, 3, {{5, 7}}},                    // coincident: one dab
        {{0, 0}, {4, 4}, 2, {{0, 0}, {2, 2}, {4, 4}}},    // tie goes to x
        {{4, 4}, {0, 0}, 2, {{0, 0}, {2, 2}, {4, 4}}},    // from the smaller major end
        {{0, 0}, {2, 9}, 4, {{0, 0}, {0, 4}, {1, 8}}},    // major y; end not on a step
        {{10, 3}, {0, 0}, 5, {{0, 0}, {5, 1}, {10, 3}}},  // minor truncated
        {{0, 0}, {-6, 2}, 3, {{-6, 2}, {-3, 1}, {0, 0}}}, // negative direction
    };
    for (const row_t &r : rows)
        EXPECT_EQ(segmentDabs(r.a, r.b, r.step), r.expected) << r.a.x() << "," << r.a.y() << " -> " << r.b.x();
    EXPECT_NEAR(healingEffectiveOpacity(0.1), 0.006859, 1e-12);
    EXPECT_DOUBLE_EQ(healingEffectiveOpacity(1.0), 1.0);
    EXPECT_DOUBLE_EQ(healingEffectiveOpacity(0.5), std::pow(0.55, 3));
}

// The seven healed buffers of one level, filled with known values.
struct healBuffers_t {
    int w, h;
    std::vector<float> rgb;
    std::vector<uint16_t> planes[5];
    std::vector<int16_t> detail;
    std::vector<uint8_t> mask;
    healBuffers_t(int w, int h, uint32_t seed)
        : w(w), h(h), rgb(size_t(w) * h * 3), detail(size_t(w) * h), mask(size_t(w) * h)
    {
        std::mt19937 random(seed);
        for (auto &v : rgb)
            v = float(random() % 1000) / 1000.0f;
        for (auto &p : planes) {
            p.resize(size_t(w) * h);
            for (auto &v : p)
                v = uint16_t(random());
        }
        for (auto &v : detail)
            v = int16_t(random());
    }
    void paint(int type, QPoint offset, QPoint a, QPoint b, const brushStamp_t &stamp, double opacity, bool fixed)
    {
        uint16_t *p[5];
        for (int k = 0; k < 5; ++k)
            p[k] = planes[k].data();
        paintHealingSegment(mask.data(), type, p, rgb.data(), detail.data(), w, h, offset, a, b, stamp, opacity, fixed);
    }
    bool operator==(const healBuffers_t &o) const
    {
        bool same = rgb == o.rgb && detail == o.detail && mask == o.mask;
        for (int k = 0; k < 5; ++k)
            same = same && planes[k] == o.planes[k];
        return same;
    }
};

// Textbook dab on a copy: every stamp pixel whose source and target are inside takes
// K target + C source (x gain for the float channels of the healing brush), from the buffers as
// they were before the dab.
void referenceDab(healBuffers_t &buf, int type, QPoint target, QPoint source, const brushStamp_t &st, double op)
{
    const healBuffers_t before = buf;
    const int r = st.radius;
    const auto inside = [&](int x, int y) { return x >= 0 && x < buf.w && y >= 0 && y < buf.h; };
    double gain[3] = {1, 1, 1};
    if (type == 1) {
        double ss[3] = {}, ts[3] = {}, W = 0.0001;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int tx = target.x() + dx, ty = target.y() + dy, sx = source.x() + dx, sy = source.y() + dy;
                if (!inside(tx, ty) || !inside(sx, sy))
                    continue;
                const double C = st.data[(dy + r) * st.width + dx + r] * (1.0 / 255.0) * op;
                for (int c = 0; c < 3; ++c) {
                    ss[c] += C * before.rgb[(size_t(sy) * buf.w + sx) * 3 + c];
                    ts[c] += C * before.rgb[(size_t(ty) * buf.w + tx) * 3 + c];
                }
                W += C;
            }
        for (int c = 0; c < 3; ++c)
            gain[c] = std::max(0.0, (ts[c] / W) / (ss[c] / W + 0.0001));
    }
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int tx = target.x() + dx, ty = target.y() + dy, sx = source.x() + dx, sy = source.y() + dy;
            if (!inside(tx, ty) || !inside(sx, sy))
                continue;
            const double A = st.data[(dy + r) * st.width + dx + r] * (1.0 / 255.0); // the byte scaled by 1/255
            const double C = A * op, K = 1.0 - A * op;
            const size_t t = size_t(ty) * buf.w + tx, s = size_t(sy) * buf.w + sx;
            for (int c = 0; c < 3; ++c) {
                const double v = K * before.rgb[t * 3 + c] + C * before.rgb[s * 3 + c] * gain[c];
                buf.rgb[t * 3 + c] = float(type == 1 ? std::min(v, 1.0) : v);
            }
            for (int k = 0; k < 5; ++k)
                buf.planes[k][t] = uint16_t(K * before.planes[k][t] + C * before.planes[k][s]);
            buf.detail[t] = int16_t(K * before.detail[t] + C * before.detail[s]);
            buf.mask[t] = 255;
        }
}

TEST(paintHealingSegment, cloneAndHealMatchTheDabFormulaEvenWhereSourceAndTargetOverlap)
{
    stampOwner_t st(9);
    makeHealingStamp(st.s, 0.6);
    struct row_t {
        int type;
        QPoint offset, a, b;
        double opacity;
        bool fixed;
    };
    const row_t rows[] = {
        {0, {30, 5}, {40, 20}, {40, 20}, 1.0, false}, // one clone dab, apart
        {1, {30, 5}, {40, 20}, {40, 20}, 0.7, false}, // one healing dab, apart
        {0, {4, 3}, {20, 20}, {45, 28}, 1.0, false},  // overlapping clone stroke
        {1, {-5, 2}, {50, 30}, {20, 10}, 0.5, false}, // overlapping healing stroke
        {0, {3, 3}, {20, 20}, {26, 22}, 0.9, true},   // fixed source
        {1, {12, -7}, {2, 3}, {60, 38}, 1.0, false},  // runs over the edges
    };
    for (const row_t &r : rows) {
        for (int threads : {1, 8}) {
            healBuffers_t got(64, 41, 3), expected(64, 41, 3);
            withWorkerThreads(threads, [&] { got.paint(r.type, r.offset, r.a, r.b, st.s, r.opacity, r.fixed); });
            const double op = healingEffectiveOpacity(r.opacity);
            const int step = 1; // radius 9 / 6, at least 1
            const std::vector<QPoint> dabs = segmentDabs(r.a, r.b, step);
            for (const QPoint &d : dabs)
                referenceDab(expected, r.type, d, (r.fixed ? dabs.front() : d) - r.offset, st.s, op);
            int wrong = 0;
            for (size_t k = 0; k < got.rgb.size(); ++k)
                wrong += std::fabs(got.rgb[k] - expected.rgb[k]) > 1e-6f;
            for (int k = 0; k < 5; ++k)
                for (size_t i = 0; i < got.planes[k].size(); ++i)
                    wrong += std::abs(got.planes[k][i] - expected.planes[k][i]) > 1;
            for (size_t i = 0; i < got.detail.size(); ++i)
                wrong += std::abs(got.detail[i] - expected.detail[i]) > 1;
            wrong += got.mask != expected.mask;
            EXPECT_EQ(wrong, 0) << "type " << r.type << " from " << r.a.x() << "," << r.a.y() << " threads " << threads;
        }
    }
}

TEST(paintHealingSegment, sameBuffersWithOneAndEightThreads)
{
    stampOwner_t st(70); // wide enough for several tasks
    makeHealingStamp(st.s, 0.3);
    for (int type : {0, 1}) {
        for (QPoint offset : {QPoint(20, 10), QPoint(200, 0)}) {
            healBuffers_t one(300, 200, 9), eight(300, 200, 9);
            withWorkerThreads(1, [&] { one.paint(type, offset, {90, 80}, {180, 120}, st.s, 0.8, false); });
            withWorkerThreads(8, [&] { eight.paint(type, offset, {90, 80}, {180, 120}, st.s, 0.8, false); });
            EXPECT_TRUE(one == eight) << "type " << type << " offset " << offset.x();
        }
    }
}

TEST(paintHealingSegment, healingGainRules)
{
    stampOwner_t st(4);
    makeHealingStamp(st.s, 0.5);
    // Source channel means (0.2, 0.5, 0.3), target (0.4, 2.0, 0): a red gain of about 2, a green
    // result above 1 that is limited to 1, and a blue gain of 0 for the target mean of 0.
    healBuffers_t buf(40, 20, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            float *p = &buf.rgb[(size_t(y) * 40 + x) * 3];
            if (x < 20) {
                p[0] = 0.2f, p[1] = 0.5f, p[2] = 0.3f;
            } else {
                p[0] = 0.4f, p[1] = 2.0f, p[2] = 0.0f;
            }
        }
    buf.paint(1, {20, 0}, {30, 10}, {30, 10}, st.s, 1.0, false);
    const float *centre = &buf.rgb[(size_t(10) * 40 + 30) * 3];
    EXPECT_NEAR(centre[0], 0.2 * (0.4 / (0.2 + 0.0001)), 1e-5) << "full weight at the centre";
    EXPECT_EQ(centre[1], 1.0f) << "limited to 1";
    EXPECT_EQ(centre[2], 0.0f);
    // off the centre the stamp weight A mixes: K t + C s gain
    const double A = st.at(3, 0) / 255.0;
    ASSERT_GT(A, 0.0);
    ASSERT_LT(A, 1.0);
    const float *edge = &buf.rgb[(size_t(10) * 40 + 33) * 3];
    EXPECT_NEAR(edge[0], (1 - A) * 0.4 + A * 0.2 * (0.4 / 0.2001), 1e-5);
    EXPECT_NEAR(edge[2], 0.0, 1e-7) << "target mean 0: gain 0";
    // the source side is not touched
    EXPECT_EQ(buf.rgb[(size_t(10) * 40 + 10) * 3], 0.2f);
}

TEST(paintHealingSegment, nothingChangesOutsideOrWithAnEmptyStamp)
{
    stampOwner_t st(6), zero(0);
    makeHealingStamp(st.s, 0.5);
    makeHealingStamp(zero.s, 0.5);
    const healBuffers_t original(30, 30, 4);
    struct row_t {
        QPoint offset, at;
        const brushStamp_t *stamp;
    };
    const row_t rows[] = {
        {{5, 5}, {-20, 10}, &st.s},  // target square outside
        {{50, 0}, {10, 10}, &st.s},  // source square outside
        {{3, 3}, {15, 15}, &zero.s}, // radius 0: weight 0
    };
    for (const row_t &r : rows) {
        healBuffers_t buf = original;
        buf.paint(0, r.offset, r.at, r.at, *r.stamp, 1.0, false);
        buf.mask = original.mask; // the radius-0 dab still marks its pixel
        EXPECT_TRUE(buf == original) << r.at.x() << "," << r.at.y();
    }
}

class healingPainterTest : public viewProjectFixture
{
};

TEST_F(healingPainterTest, stampsLevelsAndPaintedMask)
{
    ASSERT_TRUE(project->hdr.hdrImage.makePyramid(400, 300, 4, 8, 3));
    fillLevels<float>(project->hdr.hdrImage, [](int, int x, int y, int c) { return float((x + y + c) % 7) / 7.0f; });
    healingToolPainter painter(project.get());
    ASSERT_TRUE(painter.enterHealingMode());
    EXPECT_EQ(painter.paintedStride, 400);
    struct row_t {
        double zoom;
        int size, level, full, levelRadius;
    };
    const row_t rows[] = {
        {1.0, 30, 0, 30, 30}, {0.3, 30, 1, 100, 50}, {2.0, 30, 0, 15, 15}, {0.2, 10, 2, 50, 13}, {25.0, 10, 0, 0, 0}};
    for (const row_t &r : rows) {
        painter.setBrush(0, 0, r.size, 0.5, 1.0);
        painter.setZoom(r.zoom);
        EXPECT_EQ(painter.levelForZoom(), r.level) << r.zoom;
        EXPECT_EQ(painter.stampFull.radius, r.full) << r.zoom;
        EXPECT_EQ(painter.stampLevel.radius, r.levelRadius) << r.zoom;
        EXPECT_EQ(painter.stampFull.width, 2 * r.full + 1);
    }

    painter.sourceSet = painter.offsetValid = true;
    painter.source = {10, 10};
    painter.setBrush(0, 1, 20, 0.5, 1.0);
    EXPECT_FALSE(painter.sourceSet) << "a new alignment forgets the source";
    EXPECT_EQ(painter.source, QPoint(-1, -1));

    // at zoom 0.5 the displayed level is 1 (200 x 150): the mask is marked there
    painter.setZoom(0.5);
    painter.offset = {60, 0};
    const QRect changed = painter.paintSegment({200, 100}, {220, 100});
    EXPECT_EQ(painter.paintedStride, 200);
    const int rf = painter.stampFull.radius, rl = painter.stampLevel.radius;
    EXPECT_EQ(changed, QRect(QPoint(200 - rf - 1, 100 - rf - 1), QPoint(220 + rf, 100 + rf)));
    EXPECT_EQ(painter.paintedRect, QRect(QPoint(100 - rl, 50 - rl), QPoint(110 + rl, 50 + rl)));
    EXPECT_EQ(painter.paintedMask[50 * 200 + 105], 255);
    painter.clearStroke();
    EXPECT_TRUE(painter.paintedRect.isEmpty());
    EXPECT_TRUE(std::all_of(painter.paintedMask, painter.paintedMask + 400 * 300, [](uint8_t v) { return v == 0; }));

    // zooming in to level 0 changes the width: the marks of the old level are cleared first
    painter.paintSegment({200, 100}, {200, 100});
    painter.setZoom(1.0);
    painter.paintSegment({300, 250}, {300, 250});
    EXPECT_EQ(painter.paintedStride, 400);
    EXPECT_EQ(painter.paintedMask[50 * 200 + 100], 0);
    EXPECT_EQ(painter.paintedMask[250 * 400 + 300], 255);
    painter.leaveHealingMode();
    EXPECT_EQ(painter.paintedMask, nullptr);
    EXPECT_EQ(painter.paintedStride, 0);
}

} // namespace

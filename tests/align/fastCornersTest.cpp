// FAST-9 corners: candidates and scores against a textbook detector written here, the threshold
// schedule, suppression and the chunk grid with its rejection rules.
#include "engine/align/fastCorners.h"
#include "engine/align/alignmentWorker.h"
#include "tests/align/alignTestSupport.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
struct textbookCorner_t {
    int x, y, score;
};

// Candidates of a chunk at threshold t with the largest threshold each still passes at.
std::vector<textbookCorner_t> textbookCandidates(const grayImage_t &img, int x0, int y0, int w, int h, int t)
{
    std::vector<textbookCorner_t> out;
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x)
            if (textbookFast9(img.pixels.data(), img.width, x0 + x, y0 + y, t)) {
                int score = t;
                while (score + 1 <= 254 && textbookFast9(img.pixels.data(), img.width, x0 + x, y0 + y, score + 1))
                    ++score;
                out.push_back({x, y, score});
            }
    return out;
}

std::vector<std::pair<int, int>> textbookSuppress(const std::vector<textbookCorner_t> &c)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < c.size(); ++i) {
        bool keep = true;
        for (size_t j = 0; j < c.size() && keep; ++j)
            if (j != i && std::abs(c[j].x - c[i].x) <= 1 && std::abs(c[j].y - c[i].y) <= 1 && c[j].score >= c[i].score)
                keep = false;
        if (keep)
            out.push_back({c[i].x, c[i].y});
    }
    return out;
}

// Dark image with single bright dots of the given contrast (each a clean FAST corner).
grayImage_t dots(int w, int h, const std::vector<std::pair<int, int>> &points, const std::vector<int> &contrast)
{
    grayImage_t img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * size_t(h), 20);
    for (size_t i = 0; i < points.size(); ++i)
        img.pixels[size_t(points[i].second) * size_t(w) + size_t(points[i].first)] = uint8_t(20 + contrast[i]);
    return img;
}
} // namespace

TEST(fastCorners, realChunkMatchesTextbookDetector)
{
    REQUIRE_SAMPLE("brackets/handheld_venice_canon_t2i/IMG_4209.jpg");
    const grayImage_t img = loadGraySample("brackets/handheld_venice_canon_t2i/IMG_4209.jpg");
    ASSERT_GT(img.width, 400);
    const int x0 = 150, y0 = 300, w = 180, h = 140;
    int offsets[16];
    segmentTestCircle(img.width, offsets);
    for (int t : {15, 30, 60}) {
        SCOPED_TRACE(t);
        const auto expected = textbookCandidates(img, x0, y0, w, h, t);
        ASSERT_GT(expected.size(), 10u) << "the chunk should be textured";
        int count = 0;
        const uint8_t *chunk = img.pixels.data() + y0 * img.width + x0;
        chunkCorner_t *got = detectSegmentTestCorners(chunk, w, h, img.width, t, &count);
        ASSERT_EQ(count, int(expected.size()));
        std::vector<int> scores(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(got[i].x, expected[size_t(i)].x);
            ASSERT_EQ(got[i].y, expected[size_t(i)].y);
            scores[size_t(i)] = segmentTestScore(chunk + got[i].y * img.width + got[i].x, offsets, t);
            ASSERT_EQ(scores[size_t(i)], expected[size_t(i)].score) << got[i].x << "," << got[i].y;
        }
        int kept = 0;
        chunkCorner_t *survivors = suppressNonMaximalCorners(got, scores.data(), count, &kept);
        const auto expectedKept = textbookSuppress(expected);
        ASSERT_EQ(kept, int(expectedKept.size()));
        for (int i = 0; i < kept; ++i)
            EXPECT_EQ(std::make_pair(survivors[i].x, survivors[i].y), expectedKept[size_t(i)]);
        std::free(got);
        std::free(survivors);
    }

    // The adaptive schedule: the first threshold of 135, 130, ..., 60, 58, ..., 20, 19, ..., 15
    // with more than 20 survivors.
    std::vector<int> schedule;
    for (int t = 140; t > 15;) {
        t -= t > 60 ? 5 : (t > 20 ? 2 : 1);
        schedule.push_back(t);
    }
    int expectedThreshold = 15;
    size_t expectedCount = 0;
    for (int t : schedule) {
        const auto kept = textbookSuppress(textbookCandidates(img, x0, y0, w, h, t));
        if (kept.size() > 20 || t <= 15) {
            expectedThreshold = t;
            expectedCount = kept.size();
            break;
        }
    }
    int count = 0, threshold = 0;
    chunkCorner_t *corners = detectCornersInChunk(img.pixels.data(), img.width, x0, y0, w, h, &count, &threshold);
    EXPECT_EQ(threshold, expectedThreshold);
    EXPECT_EQ(size_t(count), expectedCount);
    std::free(corners);
}

TEST(fastCorners, segmentTestNeedsNineContiguousWithWrapAround)
{
    // Centre 100 on a 7x7 patch; circle pixels set by index: a run of 9 bright pixels that
    // crosses from index 15 to index 0 passes, 8 do not, and a broken run does not.
    static const int cx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
    static const int cy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};
    struct caseRow {
        std::vector<int> bright;
        int value;
        bool corner;
    };
    const std::vector<caseRow> cases = {
        {{12, 13, 14, 15, 0, 1, 2, 3, 4}, 200, true},  // wraps around
        {{13, 14, 15, 0, 1, 2, 3, 4}, 200, false},     // only eight
        {{0, 1, 2, 3, 5, 6, 7, 8, 9, 10}, 200, false}, // a gap
        {{3, 4, 5, 6, 7, 8, 9, 10, 11}, 121, true},    // just above c + t
        {{3, 4, 5, 6, 7, 8, 9, 10, 11}, 120, false},   // equal to c + t is not brighter
        {{3, 4, 5, 6, 7, 8, 9, 10, 11}, 79, true},     // darker run
        {{3, 4, 5, 6, 7, 8, 9, 10, 11}, 80, false},
    };
    for (const auto &row : cases) {
        std::vector<uint8_t> patch(49, 100);
        for (int i : row.bright)
            patch[size_t((3 + cy[i]) * 7 + 3 + cx[i])] = uint8_t(row.value);
        int offsets[16];
        segmentTestCircle(7, offsets);
        EXPECT_EQ(segmentTestPasses(patch.data() + 24, offsets, 20), row.corner) << row.value;
        EXPECT_EQ(textbookFast9(patch.data(), 7, 3, 3, 20), row.corner);
    }
}

TEST(fastCorners, thresholdScheduleStopsAboveTwentySurvivors)
{
    // Dots 8 px apart on a dark chunk; every dot is an isolated corner of its own contrast.
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < 21; ++i)
        points.push_back({6 + (i % 7) * 8, 6 + (i / 7) * 8});
    struct caseRow {
        int dots;
        int lastContrast;
        int threshold;
        int count;
    };
    const std::vector<caseRow> cases = {
        {21, 200, 135, 21}, // 21 at the first threshold stop at once
        {20, 200, 15, 20},  // exactly 20 never stop the search
        {21, 100, 95, 21},  // the 21st dot appears at the first threshold below its contrast
        {0, 0, 15, 0},      // uniform: every threshold down to 15, no corner
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.dots);
        std::vector<std::pair<int, int>> p(points.begin(), points.begin() + row.dots);
        std::vector<int> contrast(size_t(row.dots), 200);
        if (row.dots > 0)
            contrast.back() = row.lastContrast;
        const grayImage_t img = dots(64, 40, p, contrast);
        int count = -5, threshold = 0;
        chunkCorner_t *list = detectCornersInChunk(img.pixels.data(), img.width, 0, 0, 64, 40, &count, &threshold);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(threshold, row.threshold);
        EXPECT_EQ(list == nullptr, row.count == 0);
        std::free(list);
    }
    // A chunk under 7 pixels each way cannot hold a tested pixel.
    const grayImage_t img = dots(6, 40, {{3, 10}}, {200});
    int count = -1, threshold = 0;
    EXPECT_EQ(detectCornersInChunk(img.pixels.data(), 6, 0, 0, 6, 40, &count, &threshold), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(fastCorners, equalNeighboursSuppressEachOther)
{
    // Raster-ordered candidates: two touching of equal score vanish; a stronger neighbour wins;
    // a diagonal neighbour counts; one two pixels away does not.
    const chunkCorner_t c[] = {{10, 5}, {11, 5}, {20, 5}, {30, 5}, {21, 6}, {40, 7}, {42, 7}};
    const int scores[] = {50, 50, 40, 60, 70, 30, 30};
    int kept = 0;
    chunkCorner_t *out = suppressNonMaximalCorners(c, scores, 7, &kept);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < kept; ++i)
        got.push_back({out[i].x, out[i].y});
    const std::vector<std::pair<int, int>> expected = {{30, 5}, {21, 6}, {40, 7}, {42, 7}};
    EXPECT_EQ(got, expected);
    std::free(out);
    EXPECT_EQ(suppressNonMaximalCorners(nullptr, nullptr, 0, &kept), nullptr);
    EXPECT_EQ(kept, 0);
}

TEST(fastCorners, gridRejectsMarginsFarCornersAndMask)
{
    // 400 x 300 level 0; 22 dots in one chunk keep its threshold at 135. The first chunk column
    // covers x 0..199, rows 0..149.
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < 22; ++i)
        points.push_back({60 + (i % 11) * 12, 60 + (i / 11) * 12});
    points.push_back({25, 18});  // inside the 5 % band edge but beyond the radius 200 from (200, 150)
    points.push_back({30, 100}); // inside the 10 % band only
    std::vector<int> contrast(points.size(), 200);
    const grayImage_t img = dots(400, 300, points, contrast);
    pyramid base = alignPyramid(img, 1);
    ASSERT_EQ(base.levelCnt, 1);

    struct caseRow {
        int method;
        bool farKept;
        bool bandKept;
    };
    for (const caseRow &row : {caseRow{1, false, false}, caseRow{3, false, true}, caseRow{2, false, true}}) {
        SCOPED_TRACE(row.method);
        alignmentWorker worker(nullptr, nullptr);
        worker.setParams(0, -1, {}, row.method, false, false);
        alignCorner_t *corners = nullptr;
        int count = -1;
        ASSERT_TRUE(worker.getCorners(&base, nullptr, 0, &corners, &count));
        bool far = false, band = false;
        int inner = 0;
        for (int i = 0; i < count; ++i) {
            far = far || (corners[i].x == 25 && corners[i].y == 18);
            band = band || (corners[i].x == 30 && corners[i].y == 100);
            if (corners[i].x >= 60 && corners[i].y >= 60 && corners[i].x < 200) {
                ++inner;
                EXPECT_EQ(corners[i].threshold, 135);
            }
        }
        EXPECT_EQ(inner, 22);
        EXPECT_EQ(far, row.farKept);
        EXPECT_EQ(band, row.bandKept);
        std::free(corners);
    }

    // A mask over everything leaves an empty list and success; an empty mask rejects nothing.
    alignmentWorker worker(nullptr, nullptr);
    worker.setParams(0, -1, {}, 3, false, false);
    pyramid mask;
    mask.init();
    ASSERT_TRUE(mask.makePyramid(400, 300, 1, 1, 1));
    std::fill(mask.levels[0].ucData, mask.levels[0].ucData + 400 * 300, 1);
    alignCorner_t *corners = reinterpret_cast<alignCorner_t *>(1);
    int count = -1;
    EXPECT_TRUE(worker.getCorners(&base, &mask, 0, &corners, &count));
    EXPECT_EQ(corners, nullptr);
    EXPECT_EQ(count, 0);
    pyramid empty;
    empty.init();
    EXPECT_TRUE(worker.getCorners(&base, &empty, 0, &corners, &count));
    EXPECT_EQ(count, 23);
    std::free(corners);
    mask.release();
    base.release();
}

TEST(fastCorners, cornersOfALowerLevelAreFullResolution)
{
    REQUIRE_SAMPLE("brackets/handheld_venice_canon_t2i/IMG_4209.jpg");
    const grayImage_t img = loadGraySample("brackets/handheld_venice_canon_t2i/IMG_4209.jpg");
    pyramid base = alignPyramid(img, 3);
    alignmentWorker worker(nullptr, nullptr);
    worker.setParams(0, -1, {}, 3, false, false);
    alignCorner_t *corners = nullptr;
    int count = 0;
    ASSERT_TRUE(worker.getCorners(&base, nullptr, 2, &corners, &count));
    ASSERT_GE(count, 12);
    const pyramidLevel_t &lv = base.levels[2];
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(corners[i].x % 4, 0);
        ASSERT_EQ(corners[i].y % 4, 0);
        EXPECT_TRUE(textbookFast9(lv.ucData, lv.width, corners[i].x / 4, corners[i].y / 4, corners[i].threshold));
        EXPECT_GE(corners[i].threshold, 15);
        EXPECT_LE(corners[i].threshold, 135);
    }
    std::free(corners);
    base.release();
}

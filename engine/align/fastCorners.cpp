/*
 * Finds corners by the segment test: a pixel passes when nine contiguous pixels on a circle of
 * radius 3 are all brighter or all darker than it by more than a threshold. getCorners splits a
 * pyramid level into chunks, and detectCornersInChunk lowers the threshold for each until enough
 * corners survive. A round detects candidates, scores them and thins out neighbours, relying on
 * the candidates staying in row order. The lists are malloc blocks that pass to the caller, and
 * the chunk functions report failed memory with a count of -1.
 */
#include "engine/align/fastCorners.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/debugLog.h"
#include "engine/image/pyramid.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// The points follow the circle, so a run of neighbouring indices is an arc. The multiples of 4 lie
// straight below, right, above and left of the centre, which the quick test in segmentTestPasses
// relies on.
constexpr int circleColumns[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int circleRows[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// True when the 16-bit circle mask holds 9 contiguous set bits, wrapping around.
inline bool hasNineRun(uint32_t mask)
{
    // Doubling the mask makes an arc across bit 15 contiguous: bits 12 to 15 and 0 to 4 become 12
    // to 20. After the loop bit i of run is set only when bits i to i + 8 of m are, here bit 12.
    uint32_t m = mask | (mask << 16);
    uint32_t run = m;
    for (int k = 1; k < 9; ++k)
        run &= m >> k;
    return (run & 0xFFFFu) != 0;
}
} // namespace

void segmentTestCircle(int stride, int offsets[16])
{
    // The offsets hold only for images with this stride.
    for (int k = 0; k < 16; ++k)
        offsets[k] = circleRows[k] * stride + circleColumns[k];
}

bool segmentTestPasses(const uint8_t *pixel, const int offsets[16], int threshold)
{
    const int c = *pixel;
    const int high = c + threshold;
    const int low = c - threshold;
    // Any 9 contiguous circle pixels include at least two of the four compass pixels.
    int brighter = 0, darker = 0;
    for (int k = 0; k < 16; k += 4) {
        const int v = pixel[offsets[k]];
        brighter += v > high;
        darker += v < low;
    }
    if (brighter < 2 && darker < 2)
        return false;
    uint32_t bright = 0, dark = 0;
    for (int k = 0; k < 16; ++k) {
        const int v = pixel[offsets[k]];
        bright |= uint32_t(v > high) << k;
        dark |= uint32_t(v < low) << k;
    }
    return (brighter >= 2 && hasNineRun(bright)) || (darker >= 2 && hasNineRun(dark));
}

chunkCorner_t *detectSegmentTestCorners(const uint8_t *chunk, int width, int height, int stride, int threshold,
                                        int *count)
{
    *count = 0;
    int offsets[16];
    segmentTestCircle(stride, offsets);
    int capacity = 512;
    chunkCorner_t *list = nullptr;
    // A border of 3 keeps the circle inside the chunk. The scan runs by row, then by column, the
    // order suppressNonMaximalCorners depends on.
    for (int y = 3; y < height - 3; ++y) {
        const uint8_t *row = chunk + int64_t(y) * stride;
        for (int x = 3; x < width - 3; ++x) {
            if (!segmentTestPasses(row + x, offsets, threshold))
                continue;
            if (!list || *count == capacity) {
                if (list)
                    capacity *= 2;
                auto *grown =
                    static_cast<chunkCorner_t *>(std::realloc(list, size_t(capacity) * sizeof(chunkCorner_t)));
                if (!grown) {
                    std::free(list);
                    *count = -1;
                    return nullptr;
                }
                list = grown;
            }
            list[*count] = {x, y};
            ++*count;
        }
    }
    return list;
}

int segmentTestScore(const uint8_t *pixel, const int offsets[16], int threshold)
{
    // Bisects for the highest threshold the pixel still passes, which works because a pass at one
    // threshold implies a pass at all lower ones. The caller's threshold must pass already; 255
    // cannot, since no difference exceeds it. If 40 is the limit, a start at 15 probes 135, 75,
    // 45, 30, 37, 41, 39 and 40 and returns 40.
    int low = threshold, high = 255;
    while (low != high && low != high - 1) {
        const int probe = (low + high) / 2;
        if (segmentTestPasses(pixel, offsets, probe))
            low = probe;
        else
            high = probe;
    }
    return low;
}

chunkCorner_t *suppressNonMaximalCorners(const chunkCorner_t *candidates, const int *scores, int candidateCount,
                                         int *count)
{
    *count = 0;
    if (candidateCount <= 0 || !candidates)
        return nullptr;
    auto *kept = static_cast<chunkCorner_t *>(std::malloc(size_t(candidateCount) * sizeof(chunkCorner_t)));
    if (!kept) {
        *count = -1;
        return nullptr;
    }
    // Candidates must be sorted by row and then by column: the last one gives the highest row, and
    // the neighbour search below stops at the first column too far right.
    const int lastRow = candidates[candidateCount - 1].y;
    // First candidate of each row, -1 for rows without one.
    std::vector<int> rowStart(size_t(lastRow) + 2, -1);
    // Walking backwards leaves the lowest index of each row in the table.
    for (int i = candidateCount - 1; i >= 0; --i)
        rowStart[size_t(candidates[i].y)] = i;
    for (int i = 0; i < candidateCount; ++i) {
        const chunkCorner_t c = candidates[i];
        bool dominated = false;
        for (int row = c.y - 1; row <= c.y + 1 && !dominated; ++row) {
            if (row < 0 || row > lastRow || rowStart[size_t(row)] < 0)
                continue;
            for (int j = rowStart[size_t(row)]; j < candidateCount && candidates[j].y == row; ++j) {
                if (j == i || candidates[j].x < c.x - 1)
                    continue;
                if (candidates[j].x > c.x + 1)
                    break;
                // Equal scores dominate too, so two touching corners with the same score remove
                // each other.
                if (scores[j] >= scores[i]) {
                    dominated = true;
                    break;
                }
            }
        }
        if (!dominated)
            kept[(*count)++] = c;
    }
    return kept;
}

chunkCorner_t *detectCornersInChunk(const uint8_t *level, int stride, int startX, int startY, int width, int height,
                                    int *count, int *threshold)
{
    const uint8_t *chunk = level + int64_t(startY) * stride + startX;
    int offsets[16];
    segmentTestCircle(stride, offsets);
    int t = 140;
    *count = 0;
    for (;;) {
        // The steps shrink as the threshold falls: 135 down to 60 by 5, then to 20 by 2, then to
        // 15 by 1. High contrast ends the search early, and a flat chunk takes all 41 rounds.
        t -= t > 60 ? 5 : (t > 20 ? 2 : 1);
        int candidateCount = 0;
        chunkCorner_t *candidates = detectSegmentTestCorners(chunk, width, height, stride, t, &candidateCount);
        if (candidateCount < 0) {
            *count = -1;
            *threshold = t;
            return nullptr;
        }
        std::vector<int> scores(static_cast<size_t>(candidateCount));
        for (int i = 0; i < candidateCount; ++i)
            scores[size_t(i)] =
                segmentTestScore(chunk + int64_t(candidates[i].y) * stride + candidates[i].x, offsets, t);
        int survivors = 0;
        chunkCorner_t *kept = suppressNonMaximalCorners(candidates, scores.data(), candidateCount, &survivors);
        std::free(candidates);
        if (survivors < 0) {
            *count = -1;
            *threshold = t;
            return nullptr;
        }
        if (survivors > 20 || t <= 15) {
            *count = survivors;
            *threshold = t;
            // Null with a count of 0 means no corners, null with -1 failed memory; getCorners
            // tells them apart by the count.
            if (survivors == 0) {
                std::free(kept);
                return nullptr;
            }
            return kept;
        }
        std::free(kept);
    }
}

bool alignmentWorker::getCorners(pyramid *baseImage, pyramid *maskImage, int level, alignCorner_t **corners, int *count)
{
    *corners = nullptr;
    *count = 0;
    const pyramidLevel_t &lv = baseImage->levels[level];
    const int w = lv.width, h = lv.height;
    const int mult = 1 << level;
    const int W = w * mult, H = h * mult;
    // For W = 6000 this gives 8 columns. At level 2 the width 1500 splits into chunks of 187, and
    // the last one takes the remaining 191.
    const int Nx = W / 1000 + 2, Ny = H / 1000 + 2;
    logMessage("%s: mult=%d, dividedSize: %dx%d, Nx=%d, Ny=%d\n", "alignmentWorker::getCorners", mult, w, h, Nx, Ny);
    const double margin = method == 1 ? 0.1 : 0.05;
    // Half the longer side in full-resolution pixels. For 6000 x 4000 that is 3000, while a frame
    // corner lies about 3605 from the centre, so the radius cuts off the corner areas that the
    // margin leaves.
    const int radius = (w > h ? w : h) * mult / 2;
    logMessage("%s: reject_margin=%lf, reject_radius=%d\n", "alignmentWorker::getCorners", margin, radius);
    const bool useMask = maskImage && maskImage->levelCnt != 0;
    const uint8_t *maskLevel = useMask ? maskImage->levels[level].ucData : nullptr;
    const int cw = w / Nx, ch = h / Ny;
    alignCorner_t *list = nullptr;
    int kept = 0;
    for (int i = 0; i < Nx; ++i)
        for (int k = 0; k < Ny; ++k) {
            const int offX = cw * i, offY = ch * k;
            const int csx = i == Nx - 1 ? w - offX : cw;
            const int csy = k == Ny - 1 ? h - offY : ch;
            int cn = 0, threshold = 0;
            chunkCorner_t *chunkList = detectCornersInChunk(lv.ucData, w, offX, offY, csx, csy, &cn, &threshold);
            if (cn != 0 && !chunkList) {
                std::free(list);
                return false;
            }
            if (cn > 0) {
                // Makes room for all corners of the chunk before any is rejected, so the writes
                // below need no further check.
                auto *grown =
                    static_cast<alignCorner_t *>(std::realloc(list, size_t(kept + cn) * sizeof(alignCorner_t)));
                if (!grown) {
                    logMessage("%s: memory allocation failed, base_corners_n=%d, cn=%d\n",
                               "alignmentWorker::getCorners", kept, cn);
                    std::free(chunkList);
                    std::free(list);
                    return false;
                }
                list = grown;
            }
            int rejected = 0;
            for (int n = 0; n < cn; ++n) {
                const int x = chunkList[n].x + offX;
                const int y = chunkList[n].y + offY;
                if (x < w * margin || x > w - w * margin || y < h * margin || y > h - h * margin) {
                    ++rejected;
                    continue;
                }
                if (maskLevel && maskLevel[int64_t(y) * w + x] != 0) {
                    ++rejected;
                    continue;
                }
                const int X = x * mult, Y = y * mult;
                const double ddx = double(W / 2 - X), ddy = double(H / 2 - Y);
                const int distance = int(std::sqrt(ddx * ddx + ddy * ddy));
                if (distance > radius) {
                    logMessage("%dx%d --- %d, %d, %d\n", i + 1, k + 1, X, Y, distance);
                    ++rejected;
                    continue;
                }
                list[kept++] = {X, Y, threshold};
            }
            std::free(chunkList);
            logMessage("Chunk_%dx%d (offx:%d, offy%d, csx:%d, csy:%d): n=%d (rejected=%d), threshold=%d\n", i + 1,
                       k + 1, offX, offY, csx, csy, cn, rejected, threshold);
        }
    if (kept == 0) {
        std::free(list);
        list = nullptr;
    }
    *corners = list;
    *count = kept;
    return true;
}

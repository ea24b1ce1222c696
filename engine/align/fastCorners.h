#pragma once

#include <cstdint>

/// A corner of one chunk: column and row relative to the chunk's top-left pixel.
struct chunkCorner_t {
    int32_t x;
    int32_t y;
};

/// The 16 pixels of the radius-3 circle as pointer differences for the row stride, starting
/// below the centre and running counter-clockwise in image coordinates.
void segmentTestCircle(int stride, int offsets[16]);

/// FAST-9 test: at least 9 contiguous circle pixels (wrapping around) all brighter than
/// centre + threshold or all darker than centre - threshold.
bool segmentTestPasses(const uint8_t *pixel, const int offsets[16], int threshold);

/// The candidates of a chunk in raster order (columns 3..width-4, rows 3..height-4), malloc'ed
/// (null when none); *count their number. A failed allocation gives null with *count -1.
chunkCorner_t *detectSegmentTestCorners(const uint8_t *chunk, int width, int height, int stride, int threshold,
                                        int *count);

/// The largest threshold at which the pixel still passes, found by bisection from threshold to 255.
int segmentTestScore(const uint8_t *pixel, const int offsets[16], int threshold);

/// Drops every candidate that has an 8-neighbour candidate of equal or higher score; the
/// survivors in raster order, malloc'ed (null when there are no candidates); *count their number.
/// A failed allocation gives null with *count -1.
chunkCorner_t *suppressNonMaximalCorners(const chunkCorner_t *candidates, const int *scores, int candidateCount,
                                         int *count);

/// Corners of one chunk with a threshold that starts at 135 and is lowered until more than 20
/// survive or 15 is reached; *threshold receives the last threshold used. The chunk's first
/// pixel lies at level + startY * stride + startX. Result malloc'ed, null when none; a failed
/// allocation gives null with *count -1.
chunkCorner_t *detectCornersInChunk(const uint8_t *level, int stride, int startX, int startY, int width, int height,
                                    int *count, int *threshold);

#pragma once

#include "engine/align/alignTypes.h"
#include "engine/image/pyramid.h"

class alignmentWorker;

/// Band record of tile extraction.
struct _extractTile_threadParams_t {
    int from;      ///< first tile of the band
    int to;        ///< one past the last tile
    pyramid photo; ///< descriptor copy; the pixel buffers are shared
    alignTile_t *tiles;
    int tileHalf;
    const alignCorner_t *corners;
    int current; ///< tile being worked on
    int ox;
    int oy;
};

/// Band record of tile matching.
struct _matchTile_threadParams_t {
    int from;
    int to;
    pyramid base; ///< descriptor copy; the pixel buffers are shared
    int startLevel;
    int current; ///< tile being matched
    alignTile_t *tiles;
    int tileHalf;
    const alignCorner_t *corners;
    int radius; ///< search radius on the start level
    int ox;
    int oy;
};

/// Whole-photo translation by a coarse-to-fine search of the mean squared difference, from level
/// levels - 1 down to level 1 (level 0 for shift-only). (ox, oy) added to a photo point gives the
/// base point. False, with (0, 0), when levels is too small, a level had nothing to score or a
/// break was requested. Reads the worker's method and reverse-retry flag.
/// Whether the mean of n differences (given as their sum and sum of squares) lies more than three
/// standard errors below zero, the error counted over `independent` samples (fewer than n where
/// neighbouring differences are correlated). n must be at least 2.
bool meanClearlyBelowZero(double sum, double sumSq, int64_t n, double independent);

bool roughShift(alignmentWorker *worker, pyramid *photo, pyramid *base, pyramid *mask, int levels, int *ox, int *oy);

/// Cuts the photo patches of every tile at its corner moved back by the rough shift, at three
/// resolutions, and marks tiles near the border or too dark or bright invalid.
void extractTiles(alignmentWorker *worker, pyramid *photo, alignTile_t *tiles, int tileHalf,
                  const alignCorner_t *corners, int count, int ox, int oy);

/// Searches the base pyramid coarse to fine for every valid tile's patch; writes dx, dy and
/// clears valid where the match cannot be trusted.
void matchTiles(alignmentWorker *worker, pyramid *base, int cornerLevels, alignTile_t *tiles, int tileHalf,
                const alignCorner_t *corners, int count, int ox, int oy);

void extractTile_thread(_extractTile_threadParams_t params);
void matchTile_thread(_matchTile_threadParams_t params);
/// Matches the tile params.current.
void matchTile(_matchTile_threadParams_t &params);

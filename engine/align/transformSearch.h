#pragma once

#include "engine/align/alignTypes.h"

#include <cstdint>

class alignmentWorker;

/// A dense row-major matrix; data holds rows * cols doubles, zero-filled on creation.
struct denseMatrix_t {
    int rows = 0;
    int cols = 0;
    double *data = nullptr;
};

/// Allocates a zero-filled rows x cols matrix; data stays null when memory is short.
denseMatrix_t makeMatrix(int rows, int cols);
/// Frees data when it is not null.
void freeMatrix(denseMatrix_t *matrix);
/// dst (n x n, n = dst's rows) receives the inverse of src by Gauss-Jordan elimination without
/// row exchanges; pivots smaller than 1e-6 in magnitude are floored to +-1e-6.
void invertMatrix(denseMatrix_t *dst, const denseMatrix_t *src);

/// The transform T of the model (0 shift, 1 shift & rotation, 2 affine, 3 perspective) with
/// T(base point k) ~ photo point k, from the first 1, 2, 3 or 4 point pairs. Coinciding points
/// and unknown models give the identity. Never fails; a singular set may give huge coefficients.
void transformFromPins(int model, const float photoPts[4][2], const float basePts[4][2], double out[8]);

/// The transform applied to a base point.
void applyAlignTransform(const alignTransform_t &t, double x, double y, double *px, double *py);

/// One photo's search task.
struct _findTransform_threadParams_t {
    int model;   ///< always 3
    int method;  ///< the worker's method, carried along
    int minSide; ///< smaller side of the project's image
    int idx;     ///< photo index
    int base;
    int toAlign;
    alignTile_t *tiles;
    const alignCorner_t *corners;
    int count;
    float (*basePins)[2];  ///< four output pairs
    float (*photoPins)[2]; ///< four output pairs
    alignTransform_t *transform;
};

/// Robust search for the transform of every selected photo (not base; toAlign or every photo),
/// one task per photo on the global pool; pairOk is true for every photo index of the project
/// except the selected photos whose search failed.
void findTransform(alignmentWorker *worker, int method, int base, int toAlign, alignTile_t *tiles[200],
                   const alignCorner_t *corners, int count, bool pairOk[200]);

/// Searches one photo's transform from random four-corner samples; writes the transform
/// (identity on failure) and, whenever they improve, the four pin pairs.
bool findTransform_thread(_findTransform_threadParams_t params);

/// Least-squares perspective fit over the tiles (at their sub-pixel offsets) that the transform
/// maps within margin of their match, repeated while more tiles agree. The sampled search fits
/// only four pins at a time, which extrapolates their error to the frame's edges. t stays when
/// fewer than 12 tiles agree or the fit wins none; true when t was replaced.
bool refineTransform(const alignTile_t *tiles, const alignCorner_t *corners, int count, double margin,
                     alignTransform_t *t);

/// Makes the search's random draws reproducible: every photo's task then seeds its generators
/// from the seed and the photo index, independent of the thread it runs on. For tests only.
void setTransformSearchSeed(uint64_t seed);
/// Returns to the secure per-thread seeding of normal runs.
void clearTransformSearchSeed();

#pragma once

#include "engine/hdr/antiGhost.h"

#include <QList>

#include <cstdint>

class processingProject;
struct imageInfo_t;

// Automatic ghost detection at preview size: a score per pixel of how much the photos disagree
// beyond their exposure difference, a threshold by strength and photo count, and the assignment of
// every connected ghost region to one photo.

/// One band of the detection, passed by value.
struct _ghostDetectVarianceFull_threadParams_t {
    int first; ///< first pixel index (y x previewWidth + x)
    int end;   ///< one past the last
    processingProject *project;
};

/// Deepest recursion reached by floodFill since callers last reset it to 0.
extern int floodFillMaxDepth;

/// Writes the ghost score 0..255 (255 from a pair deviation of 0.2) of every pixel of the band into
/// the project's ghost mask.
void ghostDetectVarianceFull_thread(_ghostDetectVarianceFull_threadParams_t record);

/// Scan-line fill of the four-connected area of oldValue around (x, y) with newValue (which must
/// differ); each filled row segment is appended to spans when given. Beyond a nesting depth of 2000
/// a branch is left unfilled, so a large area may need several fills.
void floodFill(uint8_t *buffer, int width, int height, int x, int y, int newValue, int oldValue, int depth,
               ghostSpanList_t *spans);

/// Score threshold c (fraction of 255) of a Strength 0..9 for a project of photoCount photos.
double ghostThreshold(int strength, int photoCount);

/// List index of the base photo of a batch task's ghost-removal base setting (1 the mid photo, 2
/// the nearest brighter, 3 the nearest darker; ties to the first in list order), -1 for any other
/// setting or when none fits.
int batchGhostBase(const QList<imageInfo_t *> &photos, int midIndex, int baseSetting);

/// Whether the project's ghost mask holds anything: strokes drawn or regions found.
bool ghostMaskHasContent(const processingProject *project);

/// Counts of an automatic mask run.
struct ghostDetectionResult_t {
    int regions = 0;     ///< regions given to their best exposed photo (0 with a base photo)
    int ghostPixels = 0; ///< pixels that ended up with a photo code
};

/// The whole automatic mask: detection on threads bands, filtering at threshold c, assignment to
/// the base photo (list index, -1 none) or per region to the best exposed photo, whose anti-ghost
/// smoothness is smoothness. Replaces the project's ghost mask. Does nothing without a project or a
/// ghost mask of the preview size.
ghostDetectionResult_t makeAutomaticGhostMask(processingProject *project, int strength, int smoothness, int baseIndex,
                                              int threads);

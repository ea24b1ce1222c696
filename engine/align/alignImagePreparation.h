#pragma once

#include <cstdint>

class alignmentWorker;
struct pyramid;

/// Turns a photo's 16-bit RGB image into the 8-bit gray alignment pyramid out (level 0 of the
/// pyramid's size, every level rebuilt, no pixel 0). The first width x height samples of rgb16
/// receive the 16-bit gray image.
/// Base call (idx == ref): maxEvDiff is the largest EV distance of any photo from the base; the
/// gain that lifts a dark base is written to *gainOut and the base's median to *baseMedian.
/// Photo call: the gray image is first histogram-matched to the base photo (the worker's tables),
/// then scaled to the base median and taken through gainIn; gainOut is null and *baseMedian is read.
/// False only when the histogram match fails.
bool prepareAlignImage(alignmentWorker *worker, int idx, int ref, double maxEvDiff, double gainIn, double *gainOut,
                       uint16_t *rgb16, pyramid *out, double *baseMedian);

/// The 8-bit level-0 value of a base gray value (0..65535) under gain.
uint8_t alignBaseValue(int gray, double gain);

/// The 8-bit level-0 value of a matched photo gray value: its extreme 5 % ranges clipped, the rest
/// brought from the photo's median to the base's and through the base gain.
uint8_t alignPhotoValue(int gray, double baseMedian, double median, double gain);

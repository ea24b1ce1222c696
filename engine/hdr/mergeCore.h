#pragma once

#include "engine/hdr/responseCurve.h"

#include <cstdint>
#include <vector>

class processingProject;
struct runContext_t;

// The band function of the merge: one chunk of pixels of the used photos becomes float RGB.

/// Merge methods (hdrMethod).
enum : int32_t { hdrMethodTrueHdr = 0, hdrMethodSmartMerge = 1, hdrMethodStack = 2 };

/// One chunk of the merge; zero-filled when made, one per thread.
struct _HDRgeneration_threadParams_t {
    processingProject *project;
    double exposureShift;                           ///< natural-log shift subtracted from every photo's exposure
    int32_t method;                                 ///< hdrMethod
    int32_t rejectBrightest;                        ///< photos rejected per pixel on the bright side, 0..3
    int32_t rejectDarkest;                          ///< photos rejected per pixel on the dark side, 0..3
    int32_t selectivity;                            ///< trueHdrSelectivity 0..3
    bool deghost;                                   ///< ghost removal on
    bool repair;                                    ///< ghost removal repairs clipped photos
    double smartMergeOffset;                        ///< (5 - Smart Merge strength) x 0.1
    int64_t firstPixel;                             ///< index of the chunk's first pixel in the image
    int64_t pixelCount;                             ///< pixels of the chunk
    int32_t width;                                  ///< image width, pixels
    bool useHistogramMatch;                         ///< apply histMatch in ghost regions
    const uint16_t *input[maxMergePhotos];          ///< per list index: the chunk's first RGB sample, or null
    const uint16_t *smartMergeMask[maxMergePhotos]; ///< per list index: the chunk's first mask value, or null
    const uint8_t *antiGhostMask[maxMergePhotos];   ///< per list index: the chunk's first anti-ghost byte, or null
    /// Per list index: three 4,096-entry histogram-match tables (R, G, B one after another), or null.
    const double *histMatch[maxMergePhotos];
    float *output; ///< the whole image's float RGB; the chunk writes from firstPixel on
    /// Smart Merge's weight by mask value of each used photo in list order (hdrTableSize each), as
    /// smartMergeWeightTables makes them, or null: each call then makes its own.
    const double *smartMergeTables;
    /// The run whose cancel stops the chunk between runs of pixels, or null.
    const runContext_t *run;
};

/// Merges the chunk's pixels into output; *minimum and *maximum receive its smallest and largest
/// stored sample (9e9 and 0 when nothing was stored). Stops early when the run is cancelled.
void HDRgeneration_thread(_HDRgeneration_threadParams_t *record, double *minimum, double *maximum);

/// Smart Merge's weight by mask value, offset and clamped to 0..1, of each used photo of the
/// project in list order (up to maxMergePhotos list entries), hdrTableSize entries each; empty when
/// a used photo has no weight table yet.
std::vector<double> smartMergeWeightTables(const processingProject *project, double smartMergeOffset);

/// Chunk size and pass count of a merge of pixels on threads with photoCount photos in the list:
/// chunks of pixels / (threads x passes), at least 1 pixel, with passes grown until one pass maps
/// fewer than 8,388,608 pixels x photos.
void planMergePasses(int64_t pixels, int threads, int photoCount, int64_t *chunk, int *passes);

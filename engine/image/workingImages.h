#pragma once

#include "engine/image/pyramid.h"

#include <cstdint>
#include <vector>

/// The images a job works on after the merge: the tone-mapped result, the tone mapping's planes,
/// the detail layer, the ghost mask, the layers' masks and the display buffers. Owns every buffer
/// it holds; reset() is the one place that frees them all, and the destructor calls it.
class workingImages
{
  public:
    workingImages();
    ~workingImages();
    workingImages(const workingImages &) = delete;
    workingImages &operator=(const workingImages &) = delete;

    /// A new job: every pyramid released, the display buffers and the layers' pictures freed, the
    /// result no longer post-processed.
    void reset();
    /// Frees the display buffers and the layers' pictures, then makes the two display buffers anew
    /// as 8-bit RGB of the size of the image's last counted level (the smallest one displayed).
    /// False when the image has no level or a buffer cannot be made.
    bool allocatePreviewBuffers(const pyramid &displayed);

    pyramid resultImage; ///< 16-bit RGB
    /// 16-bit one-channel planes of the tone mapping; the tone-mapping code names each by its use.
    pyramid tmPlanes[5];
    pyramid detailLayer; ///< 16-bit signed, one channel
    pyramid ghostMask;   ///< 8-bit, one level at preview size
    pyramid layerMasks[10];
    uint8_t *previewBuffer = nullptr; ///< 8-bit RGB of the smallest display level
    uint8_t *previewBuffer2 = nullptr;
    /// 8-bit RGB of each upper layer at the preview level, as its last preview pass left it: the
    /// navigator shows them through their masks over layer 0's picture.
    std::vector<uint8_t> layerPreviews[10];
    /// The filters page rendered every layer at full size into resultImage and filtered it.
    bool resultPostProcessed = false;

  private:
    void freePreviewBuffers();
};

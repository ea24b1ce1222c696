/*
 * Takes and gives back the image memory of one job. Construction puts each pyramid into its
 * initial state, and reset() releases them together with the display buffers, both between jobs
 * and from the destructor. The display buffers are made separately, once the displayed pyramid has
 * its levels.
 */
#include "engine/image/workingImages.h"

#include <cstdlib>

workingImages::workingImages()
{
    resultImage.init();
    for (pyramid &plane : tmPlanes)
        plane.init();
    detailLayer.init();
    ghostMask.init();
    for (pyramid &mask : layerMasks)
        mask.init();
}

workingImages::~workingImages()
{
    reset();
}

void workingImages::reset()
{
    resultPostProcessed = false;
    for (pyramid &plane : tmPlanes)
        plane.release();
    detailLayer.release();
    resultImage.release();
    ghostMask.release();
    freePreviewBuffers();
    for (pyramid &mask : layerMasks)
        mask.release();
}

bool workingImages::allocatePreviewBuffers(const pyramid &displayed)
{
    freePreviewBuffers();
    if (displayed.levelCnt < 1)
        return false;
    const pyramidLevel_t &last = displayed.levels[displayed.levelCnt - 1];
    // Widened before multiplying, so the product is not formed in int: a 1000 x 700 level takes
    // 2,100,000 bytes.
    const size_t bytes = size_t(last.width) * size_t(last.height) * 3;
    previewBuffer = static_cast<uint8_t *>(std::malloc(bytes));
    previewBuffer2 = static_cast<uint8_t *>(std::malloc(bytes));
    // If one allocation fails, the other block stays owned here until the next
    // freePreviewBuffers().
    return previewBuffer && previewBuffer2;
}

void workingImages::freePreviewBuffers()
{
    std::free(previewBuffer);
    std::free(previewBuffer2);
    previewBuffer = previewBuffer2 = nullptr;
    // swap, not clear: a new job gives the memory back rather than keeping its capacity.
    for (std::vector<uint8_t> &picture : layerPreviews)
        std::vector<uint8_t>().swap(picture);
}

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
    std::free(previewBuffer);
    std::free(previewBuffer2);
    previewBuffer = previewBuffer2 = nullptr;
    // swap, not clear: a new job gives the memory back rather than keeping its capacity.
    for (std::vector<uint8_t> &picture : layerPreviews)
        std::vector<uint8_t>().swap(picture);
    for (pyramid &mask : layerMasks)
        mask.release();
}

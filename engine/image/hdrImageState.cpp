/*
 * Gives the merged image's record its fixed identity once, at construction; reset() frees only the
 * contents, and the destructor relies on it too.
 */
#include "engine/image/hdrImageState.h"

#include <QImage>

#include <cstdlib>

namespace
{
constexpr int32_t hdrRecordId = 0xFFFF;
}

hdrImageState::hdrImageState()
{
    hdrImage.init();
    hdrInfo.id = hdrRecordId;
    hdrInfo.isHdr = true;
    hdrInfo.isGeneratedHdr = true;
}

hdrImageState::~hdrImageState()
{
    reset();
}

void hdrImageState::reset()
{
    hdrInfo.preview.reset();
    hdrInfo.ghostMask.reset();
    hdrInfo.thumbnail = QImage();

    hdrImage.release();
}

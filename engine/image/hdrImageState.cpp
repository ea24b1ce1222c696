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
    std::free(hdrInfo.preview);
    std::free(hdrInfo.ghostMask);
    delete hdrInfo.thumbnail;
    hdrInfo.preview = nullptr;
    hdrInfo.ghostMask = nullptr;
    hdrInfo.thumbnail = nullptr;

    hdrImage.release();
}

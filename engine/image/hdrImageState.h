#pragma once

#include "engine/image/imageInfo.h"
#include "engine/image/pyramid.h"

#include <QMutex>

/// The merged float image of the job and what describes it: its record (id 0xFFFF), whether one
/// was made and what it holds. Owns the image and the record's preview, ghost mask and thumbnail;
/// reset() is the one place that starts it afresh.
class hdrImageState
{
  public:
    hdrImageState();
    ~hdrImageState();
    hdrImageState(const hdrImageState &) = delete;
    hdrImageState &operator=(const hdrImageState &) = delete;

    /// A new job: no image, the record's preview, ghost mask and thumbnail freed, no flags. The
    /// record's id and kind stay.
    void reset();

    pyramid hdrImage;    ///< float RGB; also the loaders' scratch
    imageInfo_t hdrInfo; ///< the HDR image's record, id 0xFFFF
    QMutex projectMutex; ///< use of hdrImage as scratch by the loaders
};

/*
 * Turns fatal libjpeg errors into longjmps.
 */
#include "engine/image/jpegErrors.h"

void jumpOnJpegError(j_common_ptr info)
{
    // Valid only while base stays the first member.
    auto *manager = reinterpret_cast<jpegErrorManager_t *>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

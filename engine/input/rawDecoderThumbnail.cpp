/*
 * Turns the thumbnail embedded in a RAW file into a QImage: one LibRaw processor opens the file,
 * unpacks it and extracts the thumbnail, and the owning pointer recycles it on every return.
 */
#include "engine/input/rawDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/input/rawDecoderShared.h"

#include <QImage>

// Kept apart from the decoder, so that a program that only decodes pixels links without the
// toolkit's image classes.
namespace rawDecoder
{

bool thumbnail(const QString &path, QImage &image, int number)
{
    const char *name = "imageLoader::getThumbFromRAW_LIBRAW";
    rawDecoderPtr raw(new LibRaw(0));
    // Numbers are one-based and LibRaw counts from zero, so 3 selects index 2; 0 and 1 keep its
    // default. The choice has to stand before the file is opened.
    if (number > 1)
        RAW_SHOT_SELECT(raw.get()) = static_cast<unsigned>(number - 1);
    int result = openRawByName(raw.get(), path);
    if (result != LIBRAW_SUCCESS) {
        logMessage("%s: Cannot open file: %s\n", name, libraw_strerror(result));
        return false;
    }
    result = raw->unpack();
    if (result != LIBRAW_SUCCESS) {
        logMessage("%s: Cannot unpack: %s\n", name, libraw_strerror(result));
        return false;
    }
    result = raw->unpack_thumb();
    if (result != LIBRAW_SUCCESS) {
        logMessage("%s: Cannot unpack thumb: %s\n", name, libraw_strerror(result));
        return false;
    }
    int error = 0;
    libraw_processed_image_t *thumb = raw->dcraw_make_mem_thumb(&error);
    bool loaded = false;
    if (thumb) {
        if (thumb->data_size >= 1)
            loaded = image.loadFromData(thumb->data, static_cast<int>(thumb->data_size));
        // LibRaw allocates this block apart from the processor, so recycling would not free it.
        LibRaw::dcraw_clear_mem(thumb);
    }
    return loaded;
}

} // namespace rawDecoder

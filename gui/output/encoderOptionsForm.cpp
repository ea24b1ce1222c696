/*
 * Reads the output panels' controls into one encoder record, starting from the record's defaults
 * and overwriting only what an existing panel offers.
 */
#include "gui/output/encoderOptionsForm.h"

#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/slider.h"

#include <QComboBox>

resultEncoderOptions_t encoderOptionsOf(const saveOptsTiff *tiff, const saveOptsJpeg *jpeg)
{
    resultEncoderOptions_t o;
    if (tiff) {
        o.tiffCompression = tiff->compression->currentIndex();
        // The settings count depths from 1, so list position 0 (8 bit) is passed as 1 and position
        // 1 (16 bit) as 2.
        o.tiffBits = bitsPerChannelFromStored(tiff->bitDepth->currentIndex() + 1);
    }
    if (jpeg) {
        o.jpegQuality = int(jpeg->jpegQuality->value());
        o.jpeg2000Quality = int(jpeg->jpeg2000Quality->value());
        o.jpegXlQuality = int(jpeg->jpegXlQuality->value());
        o.heicQuality = int(jpeg->heicQuality->value());
        o.jpeg2000Bits = bitsPerChannelFromStored(jpeg->jpeg2000BitDepth->currentIndex() + 1);
        o.jpegXlBits = bitsPerChannelFromStored(jpeg->jpegXlBitDepth->currentIndex() + 1);
        // The HEIC list carries the depth itself as data; anything other than 10 becomes 8.
        o.heicBits = jpeg->heicBitDepth->currentData().toInt() == 10 ? 10 : 8;
    }
    return o;
}

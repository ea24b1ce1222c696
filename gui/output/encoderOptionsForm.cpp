#include "gui/output/encoderOptionsForm.h"

#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/slider.h"

#include <QComboBox>
#include <algorithm>

namespace
{
void selectIndex(QComboBox *combo, int index)
{
    combo->setCurrentIndex(std::clamp(index, 0, std::max(0, combo->count() - 1)));
}
} // namespace

resultEncoderOptions_t encoderOptionsOf(const saveOptsTiff *tiff, const saveOptsJpeg *jpeg)
{
    resultEncoderOptions_t o;
    if (tiff) {
        o.tiffCompression = tiff->compression->currentIndex();
        o.tiffBitDepth = tiff->bitDepth->currentIndex() + 1;
    }
    if (jpeg) {
        o.jpegQuality = int(jpeg->jpegQuality->value());
        o.jpeg2000Quality = int(jpeg->jpeg2000Quality->value());
        o.jpegXlQuality = int(jpeg->jpegXlQuality->value());
        o.heicQuality = int(jpeg->heicQuality->value());
        o.jpeg2000BitDepth = jpeg->jpeg2000BitDepth->currentIndex() + 1;
        o.jpegXlBitDepth = jpeg->jpegXlBitDepth->currentIndex() + 1;
        o.heicBitDepth = jpeg->heicBitDepth->currentData().toInt();
    }
    return o;
}

void showEncoderOptions(const resultEncoderOptions_t &options, saveOptsTiff *tiff, saveOptsJpeg *jpeg)
{
    if (tiff) {
        selectIndex(tiff->compression, options.tiffCompression);
        selectIndex(tiff->bitDepth, options.tiffBitDepth - 1);
    }
    if (jpeg) {
        jpeg->jpegQuality->setValue(options.jpegQuality);
        jpeg->jpeg2000Quality->setValue(options.jpeg2000Quality);
        jpeg->jpegXlQuality->setValue(options.jpegXlQuality);
        jpeg->heicQuality->setValue(options.heicQuality);
        selectIndex(jpeg->heicBitDepth, jpeg->heicBitDepth->findData(options.heicBitDepth));
        selectIndex(jpeg->jpeg2000BitDepth, options.jpeg2000BitDepth - 1);
        selectIndex(jpeg->jpegXlBitDepth, options.jpegXlBitDepth - 1);
    }
}

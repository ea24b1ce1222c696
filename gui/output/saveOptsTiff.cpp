/*
 * Builds the TIFF panel and loads it from the settings store. The colour space group and the
 * arrangement of the lower groups come from the helpers shared with the JPEG panel. Values go back
 * to the store only through the owner.
 */
#include "gui/output/saveOptsTiff.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

saveOptsTiff::saveOptsTiff(bool showDescription, bool compact, QWidget *parent) : QWidget(parent)
{
    const int g = int(20 * uiScale());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *first = new QHBoxLayout;
    first->addWidget(new QLabel(tr("Compression") + ":", this));
    compression = new QComboBox(this);
    // The position in this list is what gets stored and what the encoder options take, so the
    // order must not change.
    compression->addItems({tr("Uncompressed"), "LZW", "Deflate (ZIP)"});
    compression->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    first->addWidget(compression);
    first->addSpacing(g);
    first->addWidget(new QLabel(tr("Bit depth") + ":", this));
    bitDepth = new QComboBox(this);
    bitDepth->addItems({"8 bit", "16 bit"});
    bitDepth->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    first->addWidget(bitDepth);
    first->addStretch();
    layout->addLayout(first);
    layout->addSpacing(g);
    exif = new exifOpts(showDescription);
    layout->addWidget(exif);
    resize = new resizeResult(compact);
    // Hidden explicitly, so it does not appear with the panel; an owner that wants resizing has to
    // show it.
    resize->hide();
    colorSpaceBox = buildColorSpaceBox(this, convertTo, currentColorSpace);
    placeResizeAndColorSpace(layout, resize, colorSpaceBox, compact);

    if (settingsStore) {
        const savingResultSettings_t &s = settingsStore->savingResult;
        // The stored depth counts from 1, so 2 selects "16 bit" at position 1.
        bitDepth->setCurrentIndex(s.tiffBitDepth - 1);
        compression->setCurrentIndex(s.tiffCompression);
        exif->setChecked(s.transferExif);
    }
}

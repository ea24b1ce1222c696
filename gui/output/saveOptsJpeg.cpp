/*
 * Builds one panel with the controls of four formats side by side and loads them from the settings
 * store. The owner shows the slider and bit depth row of the chosen format and hides the rest. Two
 * helpers, for the colour space group and for the placing of the lower groups, are also used by
 * the TIFF panel. The panel only reads the store; saving the choices is up to its owner.
 */
#include "gui/output/saveOptsJpeg.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/ui/slider.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{

/// A row of owner's holding a new combo box after spacing: the box is made in the row, as a widget
/// that changes parent is restyled throughout.
QWidget *comboRow(QWidget *owner, QComboBox *&combo, int spacing)
{
    // The spacing belongs to the row, so hiding the row removes the gap together with the combo
    // box.
    auto *row = new QWidget(owner);
    row->setProperty("transparent", true);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(spacing);
    combo = new QComboBox(row);
    layout->addWidget(combo);
    return row;
}

// The maximum is 100 for each format; the lowest quality offered and the default value differ and
// come from the caller.
slider *qualitySlider(QWidget *owner, double minimum, double fallback)
{
    return new slider(owner, QObject::tr("Quality"), sliderDefaultButton | sliderEditable, 0, minimum, 100, fallback, 0,
                      1);
}

} // namespace

QGroupBox *buildColorSpaceBox(QWidget *owner, QComboBox *&convertTo, QLabel *&currentColorSpace)
{
    auto *box = new QGroupBox(QObject::tr("Output color space"), owner);
    auto *row = new QHBoxLayout(box);
    row->addWidget(new QLabel(QObject::tr("Convert to") + ":", box));
    convertTo = new QComboBox(box);
    // The order is fixed by the stored setting, which is a position in this list: 0 leaves the
    // colours alone, 1 is sRGB.
    convertTo->addItems({QObject::tr("Leave as it is"), "sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo"});
    row->addWidget(convertTo);
    row->addSpacing(int(15 * uiScale()));
    currentColorSpace = new QLabel(box);
    currentColorSpace->setEnabled(false);
    currentColorSpace->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    row->addWidget(currentColorSpace);
    row->addStretch();
    if (settingsStore) {
        convertTo->setCurrentIndex(settingsStore->savingResult.convertTo);
        // With colour management turned off the group stays visible but cannot be used.
        box->setEnabled(settingsStore->colorManagement.enabled);
    }
    return box;
}

void placeResizeAndColorSpace(QVBoxLayout *layout, QWidget *resize, QWidget *colorSpaceBox, bool compact)
{
    // The nested row is handed to the outer layout, which takes ownership of it.
    if (compact) {
        auto *row = new QHBoxLayout;
        row->addWidget(resize);
        row->addWidget(colorSpaceBox);
        layout->addLayout(row);
    } else {
        layout->addWidget(resize);
        layout->addWidget(colorSpaceBox);
    }
}

saveOptsJpeg::saveOptsJpeg(bool showDescription, bool compact, QWidget *parent) : QWidget(parent)
{
    const int g = int(20 * uiScale());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    jpegQuality = qualitySlider(this, 80, 100);
    jpeg2000Quality = qualitySlider(this, 90, 100);
    jpegXlQuality = qualitySlider(this, 80, 100);
    heicQuality = qualitySlider(this, 70, 90);

    jpegBitDepthRow = comboRow(this, jpegBitDepth, g);
    heicBitDepthRow = comboRow(this, heicBitDepth, g);
    jpeg2000BitDepthRow = comboRow(this, jpeg2000BitDepth, g);
    jpegXlBitDepthRow = comboRow(this, jpegXlBitDepth, g);
    jpegBitDepth->addItem("8 bit");
    // JPEG offers a single depth, so the box only informs.
    jpegBitDepth->setEnabled(false);
    // The entry carries its depth as data, and readers use that data rather than the position,
    // unlike the two lists below.
    heicBitDepth->addItem("8 bit", 8);
    jpeg2000BitDepth->addItems({"8 bit", "16 bit"});
    jpeg2000BitDepth->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    jpegXlBitDepth->addItems({"8 bit", "16 bit"});
    jpegXlBitDepth->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto *first = new QHBoxLayout;
    // All eight share one line, which works because the owner leaves only one format's pair
    // visible.
    for (QWidget *w :
         std::initializer_list<QWidget *>{jpegQuality, jpeg2000Quality, jpegXlQuality, heicQuality, jpegBitDepthRow,
                                          heicBitDepthRow, jpeg2000BitDepthRow, jpegXlBitDepthRow})
        first->addWidget(w);
    layout->addLayout(first);
    layout->addSpacing(g);
    // Created without a parent; adding it to the panel's layout makes it a child of the panel. The
    // same goes for the resize group.
    exif = new exifOpts(showDescription);
    layout->addWidget(exif);
    resize = new resizeResult(compact);
    colorSpaceBox = buildColorSpaceBox(this, convertTo, currentColorSpace);
    placeResizeAndColorSpace(layout, resize, colorSpaceBox, compact);

    // Without a store the controls keep the defaults they were built with.
    if (settingsStore) {
        const savingResultSettings_t &s = settingsStore->savingResult;
        jpegQuality->setValue(s.jpegQuality);
        jpeg2000Quality->setValue(s.jpeg2000Quality);
        jpegXlQuality->setValue(s.jpegXlQuality);
        heicQuality->setValue(s.heicQuality);
        const int heicIndex = heicBitDepth->findData(s.heicBitDepth);
        // A stored depth that the list does not offer falls back to the first entry: a stored 10
        // is not found here and shows "8 bit".
        heicBitDepth->setCurrentIndex(heicIndex >= 0 ? heicIndex : 0);
        // Stored depths count from 1: 1 selects "8 bit" at position 0, 2 selects "16 bit" at
        // position 1.
        jpeg2000BitDepth->setCurrentIndex(s.jpeg2000BitDepth - 1);
        jpegXlBitDepth->setCurrentIndex(s.jpegXlBitDepth - 1);
        exif->setChecked(s.transferExif);
    }
}

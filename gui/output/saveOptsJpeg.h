#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class exifOpts;
class resizeResult;
class slider;

/// The "Output color space" group shared by both output panels: builds box, combo and label into
/// the given members and returns the group.
QGroupBox *buildColorSpaceBox(QWidget *owner, QComboBox *&convertTo, QLabel *&currentColorSpace);

/// Puts the resize and colour-space groups below the panel's rows, side by side when compact.
void placeResizeAndColorSpace(QVBoxLayout *layout, QWidget *resize, QWidget *colorSpaceBox, bool compact);

/// Options of a JPEG, JPEG 2000, JPEG XL or HEIC output; its owner shows the controls of its format.
class saveOptsJpeg : public QWidget
{
    Q_OBJECT
  public:
    saveOptsJpeg(bool showDescription, bool compact, QWidget *parent = nullptr);

    slider *jpegQuality = nullptr;
    slider *jpeg2000Quality = nullptr;
    slider *jpegXlQuality = nullptr;
    slider *heicQuality = nullptr;
    QComboBox *jpegBitDepth = nullptr;
    QWidget *jpegBitDepthRow = nullptr;
    QComboBox *heicBitDepth = nullptr;
    QWidget *heicBitDepthRow = nullptr;
    QComboBox *jpeg2000BitDepth = nullptr;
    QComboBox *jpegXlBitDepth = nullptr;
    QWidget *jpeg2000BitDepthRow = nullptr;
    QWidget *jpegXlBitDepthRow = nullptr;
    QComboBox *convertTo = nullptr;
    QLabel *currentColorSpace = nullptr;
    QGroupBox *colorSpaceBox = nullptr;
    resizeResult *resize = nullptr;
    exifOpts *exif = nullptr;
};

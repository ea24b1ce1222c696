#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class exifOpts;
class resizeResult;

/// Options of a TIFF output: compression, bit depth, metadata, resize and colour space.
class saveOptsTiff : public QWidget
{
    Q_OBJECT
  public:
    saveOptsTiff(bool showDescription, bool compact, QWidget *parent = nullptr);

    QComboBox *compression = nullptr;
    resizeResult *resize = nullptr;
    QComboBox *bitDepth = nullptr;
    QComboBox *convertTo = nullptr;
    QLabel *currentColorSpace = nullptr;
    QGroupBox *colorSpaceBox = nullptr;
    exifOpts *exif = nullptr;
};

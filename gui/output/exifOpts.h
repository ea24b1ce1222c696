#pragma once

#include <QGroupBox>

class QCheckBox;
class QSpinBox;
class QTextEdit;

/// The checkable "Transfer EXIF" group: description, geolocation, MakerNotes and dots per inch.
class exifOpts : public QGroupBox
{
    Q_OBJECT
  public:
    explicit exifOpts(bool showDescription);

    QTextEdit *description = nullptr;
    QCheckBox *keepGps = nullptr;
    QCheckBox *keepMakerNotes = nullptr;
    QSpinBox *dpi = nullptr;
};

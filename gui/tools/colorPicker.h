#pragma once

#include "gui/ui/styledDialog.h"

#include <QColor>

class QLabel;
class colorSample;
class hsvEditor;
class slider;

/// The modal "Select color" dialog: a saturation/value square with a hue strip, red, green and blue
/// sliders, and a preview comparing the new colour (left) with the one the dialog was opened with.
/// The owner runs exec() and reads currentColor() when it returned non-zero.
class colorPicker : public styledDialog
{
    Q_OBJECT
  public:
    colorPicker(QWidget *parent, const QColor &color);

    /// The chosen colour: the square's hue, saturation and value, opaque.
    QColor currentColor() const;

    hsvEditor *editor = nullptr;
    slider *redSlider = nullptr, *greenSlider = nullptr, *blueSlider = nullptr;
    QLabel *initialLabels[3] = {}; ///< the initial colour's red, green and blue, unchanged
    QColor initialColor;
    colorSample *preview = nullptr;
    QPushButton *okButton = nullptr, *cancelButton = nullptr;

  signals:
    /// After every change made in the square or the strip.
    void changed(QColor color);

  private slots:
    void colorChanged();
    void sliderChanged();
};

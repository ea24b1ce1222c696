#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class clickableLabel;
class myQSlider;

/// Construction flags of `slider`.
enum sliderFlag { sliderDefaultButton = 2, sliderEditable = 4, sliderNoValueText = 8 };

/// The control for a numeric parameter: optional caption, the program's slider, the value text,
/// optional in-place editor, reset-to-default button and zoom button. `valueChangedLive` comes
/// with every movement, `valueChanged` when the user has finished a change (and from setValue).
class slider : public QWidget
{
    Q_OBJECT
  public:
    /// The fourth argument is not read (callers pass 0). `zoomFactor` > 1 adds a zoom button that
    /// narrows the range around the value; `sliderProperty` names a bool property of the inner
    /// slider (a colour ramp: "Hue", "Balance", "Tint", "Temperature").
    slider(QWidget *parent, const QString &caption, int flags, int, double minValue, double maxValue,
           double defaultValue, int decimals, double step, const QString &sliderProperty = QString(),
           int zoomFactor = 1);
    ~slider() override;

    double value() const;
    /// Sets the value as the program does (loading settings): one valueChanged(false), no live signal.
    void setValue(double x);
    /// Re-ranges the slider; the zoom keeps working on the constructed range.
    void setRange(double a, double b);
    /// The value as text: fixed notation with `decimals` digits in the locale's number form.
    QString valueText(double v) const;

    int multiplier = 1;
    int zoomLevel = 1;
    double minValue = 0;
    double maxValue = 1;
    int zoomFactor = 1;
    int decimals = 0;
    double step = 1;
    int flags = 0;
    double defaultValue = 0;
    double editStartValue = 0;
    QLabel *captionLabel = nullptr;
    myQSlider *innerSlider = nullptr;
    QDoubleSpinBox *spinBox = nullptr;
    clickableLabel *editableLabel = nullptr;
    QLabel *valueLabel = nullptr;
    QPushButton *defaultButton = nullptr;
    QPushButton *zoomButton = nullptr;

  signals:
    void valueChanged(bool def = false);
    void valueChangedLive();

  private slots:
    void updateSpinBoxValue(int v);
    void updateSliderPosition(double d);
    void setDefault();
    void setZoomed(bool useVal = false, double v = 0);
    void setDefaultDblClick();
    void enterEditMode();
    void exitEditMode();
    void exitEditModeWithEmit();

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void setValueTexts(double v);
};

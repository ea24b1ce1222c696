#pragma once

#include <QImage>
#include <QWidget>

/// The saturation/value square of the colour picker: saturation grows to the right, value upwards,
/// at the hue of the strip beside it. The point follows a press and a drag.
class svEditor : public QWidget
{
    Q_OBJECT
  public:
    explicit svEditor(QWidget *parent = nullptr);

    double hue = -1;       ///< 0..1, -1 achromatic (as QColor::hueF() reports it)
    double saturation = 0; ///< 0..1
    double value = 0;      ///< 0..1
    QImage image;
    bool hovered = false;
    bool dragging = false;

    /// The hue of the square's marker pen: opposite the square's hue, red's opposite for greys.
    static double markerHue(double hue);

  public slots:
    void setHue(double _hue);
    void setSaturationAndValue(double _saturation, double _value);

  signals:
    /// The user moved the point.
    void changed();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void followPointer(const QPoint &position);
};

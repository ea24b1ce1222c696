#pragma once

#include <QImage>
#include <QWidget>

/// The hue strip of the colour picker: hue 0 at the top, 1 at the bottom, a triangle marker at the
/// left edge.
class hEditor : public QWidget
{
    Q_OBJECT
  public:
    explicit hEditor(QWidget *parent = nullptr);

    double hue = -1; ///< 0..1, -1 achromatic (the marker then sits at the top)
    QImage image;
    bool hovered = false;
    bool dragging = false;

    /// The marker's height in logical pixels.
    int markerY() const;

  public slots:
    void setHue(double _hue);

  signals:
    /// The user moved the hue.
    void changed();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void followPointer(int y);
};

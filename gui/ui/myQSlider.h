#pragma once

#include <QSlider>
#include <QTimer>
#include <memory>

/// Horizontal slider drawn by the program: click-jump, right click on the handle for the default,
/// double click for the default, wheel only while focused, optional colour ramp.
/// Bool dynamic properties "Hue", "Balance", "Tint" or "Temperature" select a ramp.
class myQSlider : public QSlider
{
    Q_OBJECT
  public:
    myQSlider();

    /// Recomputes the colour ramp for the current width and tick range.
    void recomputeRamp();
    /// Left end of the handle in pixels for the current value.
    int handleLeft() const;

    QTimer timer;
    double uiScale = 1.0;
    int handleWidth = 21; ///< pixels: style sheet handle width + its two 1-pixel borders
    std::unique_ptr<QColor[]> rampColours;
    int rampSize = 0;

  signals:
    void defaultRequest();
    void defaultRequestDblClick();
    void sliderMoved(); ///< a click-jump moved the handle

  public slots:
    void startTimer();
    void timerTimeout();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    const char *rampProperty() const;
    int positionAt(int x) const;
    bool ownDrag = false; ///< the style did not see the jumped handle under the press
};

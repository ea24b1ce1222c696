#pragma once

#include "engine/core/rgblDouble.h"

#include <QWidget>

#include <cstdint>

class QImage;

/// Histogram picture of the levels editor: colour or luminance bars, linear or logarithmic, with a
/// cumulative curve, a grey ramp showing the levels mapping and two handles for the black and white
/// points. In display-only mode just the histogram.
class histogramToolArea : public QWidget
{
    Q_OBJECT
  public:
    histogramToolArea(bool displayOnly, double uiScale);
    ~histogramToolArea() override;
    histogramToolArea(const histogramToolArea &) = delete;
    histogramToolArea &operator=(const histogramToolArea &) = delete;

    /// Stores and clamps a point; afterwards 0 <= black <= white - 1e-5 and 1e-5 <= white <= 1.
    void setBlackPoint(double x, bool redraw);
    void setWhitePoint(double x, bool redraw);
    /// Keeps the four pointers (luminance, red, green, blue; owned by the caller) and redraws.
    void setSourceHistograms(const void *luminance, const void *red, const void *green, const void *blue, int count,
                             bool doubleBins);
    /// Source bins to per-column values, shared scale, and the cumulative curve.
    void computeHistogram();
    /// Draws the picture.
    void renderHistogram();

    /// The value drawn for a column value in the current vertical scale.
    double scaled(double v) const;

    bool displayOnly = false;
    rgblDouble_t sample;
    bool needsRebuild = true;
    double uiScale = 1.0;
    const void *sourceHistograms[4] = {nullptr, nullptr, nullptr, nullptr};
    int binCount = 0;
    bool binsAreDouble = false;
    double *columns[4] = {nullptr, nullptr, nullptr, nullptr};
    double *cumulative = nullptr;
    int logScale = 1;
    int colorMode = 1;
    QImage *image = nullptr;
    int imageWidth = 0, imageHeight = 0;
    int areaWidth = 0, areaHeight = 0;
    int histHeightPx = 0, stripHeightPx = 0, handleHeightPx = 0;
    int histHeight = 0, stripHeight = 0, handleSize = 0;
    int hoverHandle = -1, dragHandle = -1;
    double whitePoint = 1, blackPoint = 0;

  signals:
    void pointsMoved();
    void pointsMovedLive();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void freeColumns();
    void rebuild();
    void clampPoints();
};

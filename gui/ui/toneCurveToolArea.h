#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/tonemap/curveModel.h"

#include <QCursor>
#include <QImage>
#include <QPen>
#include <QWidget>

#include <cstdint>
#include <memory>

/// The plot of one tone curve (channel L, R, G or B): knots to add, drag, remove and move with the
/// keys over a histogram backdrop, with the other channels' curves drawn on the L plot.
class toneCurveToolArea : public QWidget
{
    Q_OBJECT
  public:
    explicit toneCurveToolArea(int channel);

    /// The curve sampled at n evenly spaced inputs; stateless, callable from any thread.
    static void interpolateCurve(double *out, int n, const curveKnots_t &knots, int mode)
    {
        ::interpolateCurve(out, n, knots, mode);
    }
    /// The 65,536-entry 16-bit table of a curve; stateless, callable from any thread.
    static void curveToLut16(uint16_t *out16, const curveKnots_t &knots, int mode)
    {
        ::curveToLut16(out16, knots, mode);
    }

    /// Knots (0, 0), (1, 1), spline mode, not modified; nothing redrawn, nothing sent.
    void reset();
    /// Sorts the knots (indices follow their knots) and re-samples the curve.
    void updateCurve(bool realloc);
    /// Rebins the histogram source into the backdrop bars.
    void updateHistogram();
    /// Paints everything but the sample marker into the cached image.
    void renderImage();
    /// Geometry, image and bar buffer for a new size; then histogram and curve.
    void resizeBuffers(int width, int height);

    /// Keys that select the next and the previous knot.
    static bool isNextKey(int key) { return key == Qt::Key_Plus; }
    static bool isPreviousKey(int key) { return key == Qt::Key_Minus; }

    toneCurveToolArea *siblings[4] = {nullptr, nullptr, nullptr, nullptr};
    rgblDouble_t sample;
    bool resized = true;
    bool knotAdded = false;
    bool knotRemoved = false;
    int channel = 0;
    int mode = curveModeSpline;
    QImage image;
    std::unique_ptr<int[]> histogramBars;
    const uint32_t *histogramSource = nullptr;
    int histogramBins = 0;
    std::unique_ptr<double[]> curveSamples;
    int deviceWidth = 0, deviceHeight = 0;
    int deviceMarginX = 0, deviceMarginY = 0;
    int deviceInnerWidth = 0, deviceInnerHeight = 0;
    int areaWidth = 0, areaHeight = 0;
    int marginX = 0, marginY = 0;
    int innerWidth = 0, innerHeight = 0;
    QPen gridPen;
    curveKnots_t knots;
    int hoverIndex = -1;
    int dragIndex = -1;
    double whitePoint = 1.0;
    double blackPoint = 0.0;
    bool modified = false;
    QCursor crossCursor;
    int selectedIndex = 0;

    /// Samples in curveSamples (innerWidth + 1 once allocated).
    int sampleCount = 0;

    /// Pixel of a knot in logical coordinates.
    QPoint knotPixel(const QPointF &knot) const;

  signals:
    void curveChanged();
    void curveChangedLive();
    void changed(int reason);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void computeGeometry(int width, int height);
    int knotAt(const QPoint &pos) const;
    void refresh();
};

/// Reason codes of toneCurveToolArea::changed and toneCurveTool::changed.
enum toneCurveChange_t {
    curveKnotAdded = 0,
    curveKnotRemoved = 1,
    curveKnotMoved = 2,
    curveModeSwitched = 3,
    curveReset = 4,
    curveAllReset = 5,
    curvePresetApplied = 6
};

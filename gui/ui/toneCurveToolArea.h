#pragma once

#include "engine/tonemap/curveModel.h"
#include "gui/ui/curveEditorArea.h"

#include <QPen>

#include <cstdint>

/// The plot of one tone curve (channel L, R, G or B): knots to add, drag, remove and move with the
/// keys over a histogram backdrop, with the other channels' curves drawn on the L plot.
class toneCurveToolArea : public curveEditorArea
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
    void updateCurve(bool realloc) override;
    /// Rebins the histogram source into the backdrop bars.
    void updateHistogram();
    /// Paints everything but the sample marker into the cached image.
    void renderImage() override;
    /// Geometry, image and bar buffer for a new size; then histogram and curve.
    void resizeBuffers(int width, int height);

    toneCurveToolArea *siblings[4] = {nullptr, nullptr, nullptr, nullptr};
    bool knotAdded = false;
    bool knotRemoved = false;
    int channel = 0;
    int mode = curveModeSpline;
    std::unique_ptr<int[]> histogramBars;
    const uint32_t *histogramSource = nullptr;
    int histogramBins = 0;
    int deviceMarginX = 0, deviceMarginY = 0;
    int deviceInnerWidth = 0, deviceInnerHeight = 0;
    int marginX = 0, marginY = 0;
    int innerWidth = 0, innerHeight = 0;
    QPen gridPen;
    curveKnots_t knots;
    double whitePoint = 1.0;
    double blackPoint = 0.0;
    bool modified = false;

    /// Pixel of a knot in logical coordinates.
    QPoint knotPixel(const QPointF &knot) const;

  protected:
    int handleCount() const override { return knots.size(); }
    QPoint handlePixel(int i) const override { return knotPixel(knots[i]); }
    void nudgeHandle(int i, double dx, double dy) override;
    bool keyboardHandle() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void computeGeometry(int width, int height);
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

#pragma once

#include "engine/core/selKneePoints.h"
#include "gui/ui/curveEditorArea.h"

/// The strip of a selective curve: a hue rainbow or brightness ramp with knees to add, drag, remove
/// and move with the keys, and the evaluated curve over it.
class selectiveCurveToolArea : public curveEditorArea
{
    Q_OBJECT
  public:
    explicit selectiveCurveToolArea(int mode);

    /// Sorts the knees (indices follow their knees) and re-samples the curve.
    void updateCurve(bool realloc) override;
    /// Paints backdrop, knees and curve into the cached image.
    void renderImage() override;
    /// Pixel of a knee in logical coordinates.
    QPoint kneePixel(const selKneePoints_t &knee) const;
    /// Height the strip keeps for a width.
    int heightForWidth(int width) const override;

    double valueCut = 0;
    bool kneeAddedOrRemoved = false;
    int mode = 0;
    double currentSigma = 1.0;
    selKneePointList_t knees;

    /// Row at which a curve value d (-1..1) is drawn.
    double curveRow(double d) const;

  signals:
    void selectedKneePointChanged(int newIdx, selKneePoints_t k);

  protected:
    int handleCount() const override { return knees.size(); }
    QPoint handlePixel(int i) const override { return kneePixel(knees[i]); }
    void nudgeHandle(int i, double dx, double dy) override;
    bool keyboardHandle() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void takeSizes();
    void mapPointer(const QPoint &pos, double &position, double &value) const;
};

/// Reason codes of selectiveCurveToolArea::changed and selectiveCurveTool::changed.
enum selectiveCurveChange_t { kneeAdded = 0, kneeRemoved = 1, kneeMoved = 2, kneeWidthSet = 3, kneesReset = 4 };

Q_DECLARE_METATYPE(selKneePoints_t)

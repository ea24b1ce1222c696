#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/core/selKneePoints.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <memory>

/// The strip of a selective curve: a hue rainbow or brightness ramp with knees to add, drag, remove
/// and move with the keys, and the evaluated curve over it.
class selectiveCurveToolArea : public QWidget
{
    Q_OBJECT
  public:
    explicit selectiveCurveToolArea(int mode);

    /// Sorts the knees (indices follow their knees) and re-samples the curve.
    void updateCurve(bool realloc);
    /// Paints backdrop, knees and curve into the cached image.
    void renderImage();
    /// Pixel of a knee in logical coordinates.
    QPoint kneePixel(const selKneePoints_t &knee) const;
    /// Height the strip keeps for a width.
    int heightForWidth(int width) const override;

    double valueCut = 0;
    bool resized = true;
    bool kneeAddedOrRemoved = false;
    rgblDouble_t sample;
    int mode = 0;
    QImage image;
    std::unique_ptr<double[]> curveSamples;
    double currentSigma = 1.0;
    int deviceWidth = 0, deviceHeight = 0;
    int areaWidth = 0, areaHeight = 0;
    selKneePointList_t knees;
    int hoverIndex = -1;
    int dragIndex = -1;
    int selectedIndex = -1;
    QCursor crossCursor;

    /// Samples in curveSamples (areaWidth + 1 once allocated).
    int sampleCount = 0;
    /// Row at which a curve value d (-1..1) is drawn.
    double curveRow(double d) const;

  signals:
    void curveChanged();
    void curveChangedLive();
    void selectedKneePointChanged(int newIdx, selKneePoints_t k);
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
    void takeSizes();
    int kneeAt(const QPoint &pos) const;
    void mapPointer(const QPoint &pos, double &position, double &value) const;
    void refresh();
};

/// Reason codes of selectiveCurveToolArea::changed and selectiveCurveTool::changed.
enum selectiveCurveChange_t { kneeAdded = 0, kneeRemoved = 1, kneeMoved = 2, kneeWidthSet = 3, kneesReset = 4 };

Q_DECLARE_METATYPE(selKneePoints_t)

#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/view/brushStamp.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <cstdint>
#include <vector>

class processingProject;
struct screenCaches_t;

/// One of the 32 mask brush styles.
struct brushStyle_t {
    int32_t size = 0; ///< brush radius in view device pixels
    double hardness = 0.0;
    double softness = 0.0;
    bool squareShape = false;
};

/// The 32 styles, 8 rows of 4 sizes (56, 40, 22, 8 device pixels at the pixel ratio); hardness and
/// softness by row, square-ish shapes in rows 4 to 7.
std::vector<brushStyle_t> maskBrushStyles(double pixelRatio);

/// The mask strength of the layers panel's "Opacity" slider (1..10).
double maskStrengthForSlider(int value);

/// The similarity exponent of the layers panel's "Threshold" slider (1..9).
int32_t similarityExponentForSlider(int value);

/// How much a pixel's HDR colour resembles the sampled colour, 0..1 (1 for the same colour),
/// sharper with a larger exponent. Colours too far apart weigh 0.
double maskColourWeight(const rgblDouble_t &sample, float pr, float pg, float pb, int32_t exponent);

/// Paints (or erases) the dabs of one pointer segment into an 8-bit mask of width x height. With
/// rgb (float RGB of the same size) each pixel's effect is weighted by its similarity to sample.
/// Does nothing for a null mask or stamp, an empty buffer or a strength not above 0.
void paintMaskSegment(uint8_t *mask, const float *rgb, int32_t width, int32_t height, QPoint previous, QPoint current,
                      const brushStamp_t &stamp, double strength, const rgblDouble_t &sample, bool erase,
                      int32_t exponent);

/// Fills a whole mask: plain sets every byte to 255 (0 when erasing); otherwise each pixel moves
/// toward 255 x its similarity to sample (erasing lowers it by that much). The weighted fill does
/// nothing without rgb.
void fillMask(uint8_t *mask, const float *rgb, int32_t width, int32_t height, const rgblDouble_t &sample, bool erase,
              bool plain, int32_t exponent);

/// The view's gradient state; points in full-resolution image pixels.
struct maskGradient_t {
    int32_t handle = 0; ///< dragged: 0 none, 1 start, 2 end, 3 midpoint, 4 sample point, 5 inner point
    QPointF start;      ///< A: the centre of a radial gradient, the full side of a linear one
    QPointF end;        ///< B: the zero side
    QPointF midpoint;   ///< where the value is 0.5
    QPointF samplePoint;
    QPointF innerPoint;       ///< radial inner-radius handle
    double position = -1.0;   ///< -1 no gradient, else 0.1..0.9
    double innerRatio = 0.25; ///< 0.05..0.95
};

/// Recomputes the midpoint and inner point after a handle moved (and the position or inner ratio
/// when their own handle is dragged).
void updateGradientGeometry(maskGradient_t &gradient, bool radial);

/// Adds a linear or radial gradient from A (full) to B (zero) to a mask: destination = min(255,
/// source + 255 x value); source pixels at 255 stay 255. Element (x, y) of the buffers stands at
/// point (originX + x, originY + y) of the plane A and B are given in. intelligent weights the
/// value by the similarity of rgb (required then) to sample. source may equal destination.
void drawGradientValues(uint8_t *destination, const uint8_t *source, const float *rgb, int32_t width, int32_t height,
                        double originX, double originY, QPointF B, QPointF A, double position,
                        const rgblDouble_t &sample, bool radial, bool inversed, double innerRatio, bool intelligent,
                        int32_t exponent);

/// The layer-mask tools' pixel state: styles, the current brush and its two stamps, the tool
/// settings the layers panel writes, and the fills and gradients on the project's masks.
class layerMaskPainter
{
  public:
    layerMaskPainter(processingProject *project, double pixelRatio);
    ~layerMaskPainter();
    layerMaskPainter(const layerMaskPainter &) = delete;
    layerMaskPainter &operator=(const layerMaskPainter &) = delete;

    /// Takes style index (ignored when out of range) with a strength and rebuilds the stamps at
    /// stampZoom and the brush and eraser cursors.
    void setStyle(int index, double newStrength);
    /// stampImage for full-resolution pixels at the zoom, stampScreen in view pixels.
    void rebuildStamps(double zoom);
    /// The brush ring cursor of the current brush, with the eraser badge when eraser.
    QCursor makeCursor(bool eraser) const;
    /// The gradient tool's cursor for a device pixel ratio: a cross with the gradient picture.
    static QCursor makeGradientCursor(double ratio);
    /// The style picker's icon of a style: its stamp in white at the painter's strength.
    QIcon makeBrushStyleIcon(int index) const;
    /// Fills the current layer's full-resolution mask (nothing for layer 0).
    void bucketFill(const rgblDouble_t &sample, bool erase, bool plain);
    /// Adds the gradient to the current layer's mask. With the view's screen caches: the view-size
    /// mask from the backup slot, A and B mapped with the view's origin and zoom; without (null):
    /// the full-resolution mask in place. Nothing for layer 0 or missing buffers.
    void drawMaskGradient(screenCaches_t *screen, QPointF B, QPointF A, double position, const rgblDouble_t &sample,
                          bool radial, bool inversed, double innerRatio, int32_t viewOriginX, int32_t viewOriginY,
                          double zoom);

    QCursor brushCursor, eraserCursor, gradientCursor;
    QCursor fillCursor, fillEraseCursor; ///< the fill tool's, set by the view
    QPixmap eraserPixmap;
    double renderRatio = 1.0, deviceRatio = 1.0;
    std::vector<brushStyle_t> styles;
    brushStyle_t brush;
    brushStamp_t stampImage;
    brushStamp_t stampScreen;
    processingProject *project = nullptr;
    bool intelligent = false;
    int32_t displayMode = 0; ///< 0 none, 1 red, 2 green, 3 blue, 4 grey
    int32_t tool = 1;        ///< 0 fill, 1 brush, 2 eraser, 3 gradient
    double stampZoom = 1.0;
    double strength = 1.0;
    int32_t similarityExponent = 6;
};

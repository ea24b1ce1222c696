#pragma once

#include "engine/view/brushStamp.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

class processingProject;

namespace HEALING
{
/// One band of stamp columns of one dab.
struct _drawPattern_threadParams_t {
    int32_t startColumn = 0, endColumn = 0; ///< stamp columns, end exclusive
    uint8_t *mask = nullptr;                ///< marks touched target pixels with 255, or null
    uint16_t *planes[5] = {};               ///< the five 16-bit tone-mapping planes of the level (each may be null)
    float *rgb = nullptr;                   ///< float RGB of the level
    int16_t *detail = nullptr;              ///< detail layer of the level, or null
    int32_t width = 0, height = 0;          ///< of the level
    int32_t targetX = 0, targetY = 0, sourceX = 0, sourceY = 0;
    uint8_t fixed = 0;
    brushStamp_t stamp;
    double opacity = 0.0; ///< effective opacity
    uint8_t clone = 1;
    int32_t apply = 1; ///< 0 in the healing brush's measuring pass
    /// Per stamp column sums of the measuring pass (3 source, 3 target, 1 weight per column),
    /// added in column order afterwards so that the gains do not depend on the band split.
    double *columnSums = nullptr;
    double gain[3] = {1.0, 1.0, 1.0};
    // Where source pixels are read: the level itself, or a copy of the source square taken before
    // the dab when source and target overlap (pixel (x, y) of the level at (x - sourceLeft,
    // y - sourceTop) of a buffer sourceStride pixels wide).
    const float *sourceRgb = nullptr;
    const uint16_t *sourcePlanes[5] = {};
    const int16_t *sourceDetail = nullptr;
    int32_t sourceStride = 0, sourceLeft = 0, sourceTop = 0;
};
} // namespace HEALING

/// Applies one dab to one band of stamp columns.
void drawPattern(HEALING::_drawPattern_threadParams_t *band);

/// Runs drawPattern for each of count consecutive records whose start column is below its end.
void drawPatternBands(HEALING::_drawPattern_threadParams_t *bands, int count);

/// Dab positions of one pointer segment: along the major axis (x on ties) from the endpoint with
/// the smaller major coordinate, every step pixels up to the other end; the minor coordinate
/// follows the line, truncated. Coincident points give one dab.
std::vector<QPoint> segmentDabs(QPoint previous, QPoint current, int32_t step);

/// The healing brush's opacity after its response curve: min(1, (0.1 + 0.9 x opacity)^3).
double healingEffectiveOpacity(double opacity);

/// Applies the dabs of one pointer segment to one level of the seven healed buffers. brushType 0
/// clones, 1 heals (source scaled per channel to the target's weighted mean). Points and offset
/// (target minus source) are level pixels. Pixels whose source or target is outside the level
/// stay as they are.
void paintHealingSegment(uint8_t *mask, int32_t brushType, uint16_t *planes[5], float *rgb, int16_t *detail,
                         int32_t width, int32_t height, QPoint offset, QPoint previous, QPoint current,
                         const brushStamp_t &stamp, double opacity, bool fixed);

/// The ring picture of the brush cursors for a ring z logical pixels wide on a (z + 8)-pixel square:
/// a white and a dotted black pass, with an inner ring (circle of innerSize across, or a rounded
/// square of that side) and a centre cross above z = 20. square: the outer ring is a rounded square.
QImage brushRingImage(int32_t z, double deviceRatio, double innerSize, bool square, double cornerRadius,
                      double innerCornerRadius);

/// The ring picture with a badge in its lower right quarter, hot spot in the centre.
QCursor ringCursorWithBadge(const QImage &ring, const QPixmap &badge, double deviceRatio);

/// The pixel state of the view's healing and clone brush: settings, zoom-dependent stamps, the
/// stroke mask of the displayed level and the painted area. The widget half (cursors, panel,
/// mouse) drives it.
class healingToolPainter
{
  public:
    explicit healingToolPainter(processingProject *project);
    ~healingToolPainter();
    healingToolPainter(const healingToolPainter &) = delete;
    healingToolPainter &operator=(const healingToolPainter &) = delete;

    /// Takes the panel's settings; a changed alignment forgets the chosen source. Rebuilds the
    /// stamps for the last zoom.
    void setBrush(int32_t brushType, int32_t alignment, int32_t size, double smoothness, double opacity);
    /// Rebuilds the three cursors and the source marker from size and smoothness: renderRatio is the
    /// view's drawing pixel ratio, deviceRatio the screen's.
    void updateCursor(double renderRatio, double deviceRatio);
    /// Rebuilds stampFull and stampLevel for a view zoom (view pixels per full-resolution pixel).
    void setZoom(double zoom);
    /// The level the view shows at the zoom of the last setZoom.
    int32_t levelForZoom() const;
    /// Zeroes the painted mask inside paintedRect and empties it.
    void clearStroke();
    /// Healing mode on: a zero-filled painted mask of hdrImage's size, no source. False when the
    /// mask cannot be allocated (healing mode then paints nothing).
    bool enterHealingMode();
    /// Healing mode off: no source, the mask freed.
    void leaveHealingMode();
    /// Forgets the source point and the offset.
    void resetSource();
    /// Paints one segment of a stroke (full-resolution points) at level 0 and at the displayed
    /// level, marks the displayed level in paintedMask and paintedRect, and returns the changed
    /// full-resolution box (clipped to the image; empty when nothing could be painted).
    QRect paintSegment(QPoint previous, QPoint current);

    QCursor brushCursor, sourceCursor, noSourceCursor;
    QPixmap sourceMarker; ///< the ring at half opacity, drawn centred on currentPoint - offset
    QPixmap denyPixmap, stampPixmap;
    double renderRatio = 1.0, deviceRatio = 1.0; ///< of the last updateCursor
    QPoint currentPoint;
    QPoint offset;
    QPoint source{-1, -1};
    bool offsetValid = false;
    bool sourceSet = false;
    brushStamp_t stampFull;
    brushStamp_t stampLevel;
    uint8_t *paintedMask = nullptr;
    processingProject *project = nullptr;
    int32_t brushType = 0; ///< 0 clone, 1 healing
    int32_t alignment = 0; ///< 0 not aligned, 1 aligned, 2 fixed
    int32_t size = 50;     ///< brush radius in view device pixels
    double smoothness = 0.5;
    double opacity = 1.0;
    QRect paintedRect; ///< painted pixels of the displayed level; empty is (0, 0) to (-1, -1)
    int32_t paintedStride = 0;
    double zoom = 1.0; ///< the zoom of the last setZoom
};

/*
 * Draws the preview pyramid into the canvas at the current zoom and turns mouse input into
 * panning, cursor positions and eyedropper samples. render() describes the view once and hands it
 * to renderBandsOf with drawThread, which picks a pyramid level and fills the pixels through
 * drawBand; the sample square is painted on top afterwards. A left press with the eyedropper on
 * stores the sample point and then emits acquireSample, so a listener reads the point from this
 * object.
 */
#include "gui/input/rawLoadArea.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace
{

// One sample of a level as 8 bits, by the pyramid's pixel type.
inline uint8_t to8(const pyramidLevel_t &level, int pixelType, int64_t index, double value, bool useValue)
{
    // With useValue the already blended value is converted and index is ignored. Without it the
    // sample is read from the level's buffer, so index must lie inside that buffer.
    switch (pixelType) {
    case 2:
        // Keeps the high byte: 65535 gives 255 and 511 gives 1.
        return uint8_t((useValue ? int(value) : int(level.usData[index])) >> 8);
    case 4: {
        const int v = useValue ? int(value) : int(level.sData[index]);
        return uint8_t(std::clamp(v / 256, 0, 255));
    }
    case 1:
        // A stored byte passes unchanged; a blended value is clamped first, as one outside 0 to
        // 255 would wrap in the cast.
        return useValue ? uint8_t(std::clamp(int(value), 0, 255)) : level.ucData[index];
    case 8: {
        const double v = (useValue ? value : double(level.fData[index])) * 510.0;
        return uint8_t(std::clamp(v, 0.0, 255.0));
    }
    default:
        return 0;
    }
}

inline double sampleAt(const pyramidLevel_t &level, int pixelType, int64_t index)
{
    // Widened to double, which holds each of these sample types exactly, so drawThread can blend
    // them with one formula.
    switch (pixelType) {
    case 2:
        return level.usData[index];
    case 4:
        return level.sData[index];
    case 1:
        return level.ucData[index];
    case 8:
        return level.fData[index];
    default:
        return 0;
    }
}

} // namespace

rawLoadArea::rawLoadArea(rawLoadWorkspace *owner) : zoomPanArea(owner)
{
    const bool hiDpi = settingsStore && settingsStore->screenPixelRatio > 1.0;
    QPixmap cursor(hiDpi ? QStringLiteral(":/resources/cursors-new/eyedropper@2x.png")
                         : QStringLiteral(":/resources/cursors-new/eyedropper.png"));
    if (hiDpi)
        cursor.setDevicePixelRatio(2.0);
    // If the picture cannot be loaded a plain cross stands in. Otherwise the point that picks is
    // at (1, 19) in the picture.
    eyedropperCursor = cursor.isNull() ? QCursor(Qt::CrossCursor) : QCursor(cursor, 1, 19);
}

rawLoadArea::~rawLoadArea() = default;

void rawLoadArea::drawThread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    int f = 1;
    bool smooth = p.smooth;
    // A preview level is read as soon as it has a buffer.
    const int level = displayLevel(img, p.scale, &f, &smooth, false);
    const pyramidLevel_t &lv = img.levels[level];
    const int ch = std::max(1, img.channels);
    drawBand(p, img.levels[0].width, img.levels[0].height, lv.ucData != nullptr,
             [&](int, int, double X, double Y, uint8_t *px) {
                 // X and Y are positions in the full-size level; dividing by f moves them to the
                 // chosen one. With f = 4, X = 10 becomes 2.5: nearest sampling takes column 3,
                 // the blend takes columns 2 and 3 at half weight each.
                 const double lx = X / f, ly = Y / f;
                 uint8_t rgb[3] = {0, 0, 0};
                 if (!smooth || lv.width < 2 || lv.height < 2) {
                     const int x = std::min(int(lx + 0.5), lv.width - 1);
                     const int y = std::min(int(ly + 0.5), lv.height - 1);
                     // Counts samples, not bytes. The widening to 64 bits comes before the
                     // multiplication, so a large level cannot overflow int.
                     const int64_t index = (int64_t(y) * lv.width + x) * ch;
                     // A level with fewer than three channels repeats its last one, so a single
                     // channel shows as grey.
                     for (int c = 0; c < 3; ++c)
                         rgb[c] = to8(lv, img.pixelType, index + std::min(c, ch - 1), 0, false);
                 } else {
                     // The cell starts at the second last column or row at the latest, so its
                     // right and lower neighbours exist. In a level 100 wide, lx = 99 gives x = 98
                     // and fx = 1, which is column 99 itself.
                     const int x = std::min(int(lx), lv.width - 2);
                     const int y = std::min(int(ly), lv.height - 2);
                     const double fx = lx - x, fy = ly - y;
                     const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
                     const int64_t i00 = (int64_t(y) * lv.width + x) * ch, i10 = i00 + ch;
                     const int64_t i01 = i00 + int64_t(lv.width) * ch, i11 = i01 + ch;
                     const bool integer = img.pixelType != 8;
                     for (int c = 0; c < 3; ++c) {
                         const int o = std::min(c, ch - 1);
                         double v;
                         if (integer) {
                             // Each weighted term is cut to an integer before it is added, so the
                             // result can differ a little from the exact blend: four samples of 1
                             // at equal weights give 0.
                             int s = int(w00 * sampleAt(lv, img.pixelType, i00 + o));
                             s += int(w10 * sampleAt(lv, img.pixelType, i10 + o));
                             s += int(w01 * sampleAt(lv, img.pixelType, i01 + o));
                             s += int(w11 * sampleAt(lv, img.pixelType, i11 + o));
                             v = s;
                         } else {
                             v = w00 * sampleAt(lv, 8, i00 + o) + w10 * sampleAt(lv, 8, i10 + o) +
                                 w01 * sampleAt(lv, 8, i01 + o) + w11 * sampleAt(lv, 8, i11 + o);
                         }
                         rgb[c] = to8(lv, img.pixelType, 0, v, true);
                     }
                 }
                 // The canvas pixel takes blue first, then green, then red.
                 px[0] = rgb[2];
                 px[1] = rgb[1];
                 px[2] = rgb[0];
                 return true;
             });
}

void rawLoadArea::render(bool fast)
{
    if (!canvasReady())
        return;
    const int W = canvas.width(), H = canvas.height();
    _drawThreadParams_t band;
    static_cast<band_t &>(band) = bandOver(QRect(0, 0, W, H), !(fast && !liveAntiAliasing));
    // The drawing origin truncates the half-size sums; the pointer and the sample square round down.
    band.left = int(W / 2 - scale * originX - scrollX);
    band.top = int(H / 2 - scale * originY - scrollY);
    band.image = &image;
    renderBandsOf(band, drawThread);

    // Painted after the bands, which would otherwise cover it. A negative position means that
    // nothing was picked yet.
    if (eyedropperEnabled && showSampleArea && sampleX >= 0 && sampleY >= 0) {
        const double r = zoomPanWorkspace::interfaceRatio();
        const int x = int((sampleX * scale + originLeft() + 0.5) / r);
        const int y = int((sampleY * scale + originTop() + 0.5) / r);
        // With the initial sampleSize of 40 and a scale of 0.5, e is 10: a black rectangle of size
        // 21 around the point and a white one just outside it, so the mark shows on light and dark
        // pictures.
        const int e = int(scale * (sampleSize / 2) + 0.5);
        QPainter painter(&canvas);
        painter.setPen(Qt::black);
        painter.drawRect(x - e, y - e, 2 * e + 1, 2 * e + 1);
        painter.setPen(Qt::white);
        painter.drawRect(x - e - 1, y - e - 1, 2 * e + 3, 2 * e + 3);
    }
}

void rawLoadArea::mouseMoveEvent(QMouseEvent *event)
{
    // The cursor position is updated outside the image too; there only the pointer shape falls
    // back to the arrow.
    if (imageShown) {
        const QPoint at = imagePointAt(event->pos());
        cursorX = at.x();
        cursorY = at.y();
        if (!insideImage(at))
            setCursor(Qt::ArrowCursor);
        else if (eyedropperEnabled)
            setCursor(eyedropperCursor);
        else
            setCursor(panning ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    }
    if (panning)
        panTo(QPointF(event->pos()) * zoomPanWorkspace::interfaceRatio());
}

void rawLoadArea::mousePressEvent(QMouseEvent *event)
{
    if (!imageShown)
        return;
    const QPoint at = imagePointAt(event->pos());
    if (eyedropperEnabled && event->button() == Qt::LeftButton) {
        if (insideImage(at)) {
            sampleX = at.x();
            sampleY = at.y();
            emit acquireSample();
        }
        // With the eyedropper on, a left press is used up even outside the image, so it never
        // starts a pan. The right and middle buttons still do.
        return;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
        event->button() == Qt::MiddleButton) {
        // Event positions are in interface pixels, the scroll offsets in device pixels;
        // mouseMoveEvent applies the same ratio, or the image would jump when the drag begins.
        const double r = zoomPanWorkspace::interfaceRatio();
        startPan(QPoint(int(event->pos().x() * r), int(event->pos().y() * r)), scrollX, scrollY);
        setCursor(Qt::ClosedHandCursor);
    }
}

void rawLoadArea::mouseReleaseEvent(QMouseEvent *)
{
    if (panning) {
        panning = false;
        setCursor(Qt::ArrowCursor);
    }
    // Sent after the end of a pan as well as after a plain click.
    emit clicked();
}

void rawLoadArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint at = imagePointAt(event->pos());
    // A double click outside the image leaves the cursor position as it was.
    if (imageShown && insideImage(at)) {
        cursorX = at.x();
        cursorY = at.y();
        emit dblClick(at.x(), at.y());
    }
}

void rawLoadArea::trackPointer(QPointF position)
{
    zoomPanArea::trackPointer(position.toPoint());
}

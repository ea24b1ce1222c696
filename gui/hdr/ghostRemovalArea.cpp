/*
 * Shows the image with the ghost mask's overlay mixed in and turns mouse input into changes of
 * that mask. A render picks the target rectangle and hands bands to drawThread, which samples the
 * image and overlay levels. Mouse events first bring the modifier keys and image position up to
 * date, then pan, paint a brush stroke or flood fill the project's mask bytes, and report by
 * signals. This code changes the mask only; it does not rebuild the overlay itself. The stroke
 * start, the modifier flags and the mouse-inside flag are shared between the handlers, the cursors
 * and the drawing.
 */
#include "gui/hdr/ghostRemovalArea.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/ghostDetection.h"
#include "engine/image/processingProject.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/ghostRemovalWorkspace.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// One sample of a level at 8-bit scale, mixed with the overlay pixel at the same place when on.
inline double sampleAt(const pyramid &img, const pyramidLevel_t &lv, const pyramidLevel_t *ov, int x, int y, int c)
{
    const int64_t i = int64_t(y) * lv.width + x;
    const int ch = img.channels;
    // The 16-bit sample is divided as an integer, so 65535 becomes 255 and the low byte is dropped
    // before any blending.
    double v = img.pixelType == 1 ? double(lv.ucData[i * ch + c]) : double(lv.usData[i * ch + c] / 256);
    if (ov) {
        const uint8_t *o = ov->ucData + i * 4;
        // Dividing by 510 rather than 255 caps the overlay at half strength: with alpha 255, an
        // overlay value of 200 over an image value of 100 gives 150.
        const double a = o[3] / 510.0;
        v = o[c] * a + v * (1.0 - a);
    }
    return v;
}

QCursor loadCursor(const QString &base, int hotX, int hotY, Qt::CursorShape fallback)
{
    const bool hiDpi = settingsStore && settingsStore->screenPixelRatio > 1.0;
    QPixmap pixmap(hiDpi ? base + "@2x.png" : base + ".png");
    // A missing resource leaves a null pixmap, and the system shape takes its place.
    if (pixmap.isNull())
        return QCursor(fallback);
    if (hiDpi)
        pixmap.setDevicePixelRatio(2.0);
    return QCursor(pixmap, hotX, hotY);
}

// The eraser mark of the brush cursor: the resource image, or a drawn one where it is missing.
QImage eraserMarkImage()
{
    QImage mark(QStringLiteral(":/resources/eraserModifier.png"));
    if (!mark.isNull())
        return mark;
    mark = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 225), 3));
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(QRectF(3, 9, 26, 14), 3, 3);
    painter.setPen(QPen(QColor(200, 40, 40, 255), 4));
    painter.drawLine(QPointF(10, 16), QPointF(22, 16));
    return mark;
}

} // namespace

ghostRemovalArea::ghostRemovalArea(ghostRemovalWorkspace *owner) : zoomPanArea(owner)
{
    overlay.init();
    setFocusPolicy(Qt::WheelFocus);
    const double screenRatio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    bucketCursorShape = bucketCursor(screenRatio, false);
    crossCursor = loadCursor(QStringLiteral(":/resources/cursors-new/cross"), 15, 15, Qt::CrossCursor);
    eyedropperCursor = loadCursor(QStringLiteral(":/resources/cursors-new/eyedropper"), 1, 19, Qt::PointingHandCursor);
    eraserMark = eraserMarkImage();
    // A plain cross stands in until rebuildBrushCursor has a positive scale to draw the ring with.
    brushCursor = QCursor(Qt::CrossCursor);
}

ghostRemovalArea::~ghostRemovalArea() = default;

// The scroll offsets are taken after rounding down the centred origin.
int ghostRemovalArea::originLeft() const
{
    // With a width of 801, originX 100, scale 1.5 and scrollX 10, the centred origin 250.5 goes
    // down to 250 and the result is 240.
    return int(std::floor(deviceWidth / 2.0 - originX * scale)) - scrollX;
}

int ghostRemovalArea::originTop() const
{
    return int(std::floor(deviceHeight / 2.0 - originY * scale)) - scrollY;
}

QRect ghostRemovalArea::canvasRectOf(const QRect &imageRect) const
{
    const int left = originLeft(), top = originTop();
    // Rounds outwards so partly covered canvas pixels are included. QRect::right() is the last
    // column inside, hence the + 1. At scale 1.5 and left 0, image columns 3 to 4 span 4.5 to 7.5
    // and give 4 to 8.
    const int x1 = int(std::floor(imageRect.left() * scale)) + left;
    const int y1 = int(std::floor(imageRect.top() * scale)) + top;
    const int x2 = int(std::ceil((imageRect.right() + 1) * scale)) + left;
    const int y2 = int(std::ceil((imageRect.bottom() + 1) * scale)) + top;
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

uint8_t *ghostRemovalArea::ghostMaskBytes() const
{
    return project ? project->images.ghostMask.levels[0].ucData : nullptr;
}

// Draws one band. The level comes from displayLevel, which gets u and bilinear by pointer and may
// change both; the level 0 coordinates X and Y are then divided by u to reach that level.
void ghostRemovalArea::drawThread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    if (img.pixelType != 1 && img.pixelType != 2) {
        logMessage("%s_%d: Not supported image data type.\n", "drawThread", __LINE__);
        return;
    }
    int u = 1;
    bool bilinear = p.smooth;
    const int level = displayLevel(img, p.scale, &u, &bilinear);
    const pyramidLevel_t &lv = img.levels[level];
    const pyramidLevel_t *ov = nullptr;
    // sampleAt uses one pixel index for both pictures, so an overlay level of another size is left
    // out rather than read at the wrong place.
    if (p.overlayOn && p.overlay && level < p.overlay->levelCnt && p.overlay->levels[level].ucData &&
        p.overlay->levels[level].width == lv.width && p.overlay->levels[level].height == lv.height)
        ov = &p.overlay->levels[level];
    // Kept at 1 or more so the clamps below never get an upper bound under their lower one.
    const int lw = std::max(1, lv.width), lh = std::max(1, lv.height);
    drawBand(p, img.levels[0].width, img.levels[0].height, lv.ucData != nullptr,
             [&](int, int, double X, double Y, uint8_t *px) {
                 const double lx = X / u, ly = Y / u;
                 double rgb[3];
                 if (!bilinear) {
                     // Nearest sample: a position of 2.6 takes column 3.
                     const int x = std::clamp(int(lx + 0.5), 0, lw - 1);
                     const int y = std::clamp(int(ly + 0.5), 0, lh - 1);
                     for (int c = 0; c < 3; ++c)
                         rgb[c] = sampleAt(img, lv, ov, x, y, c);
                 } else {
                     const int x0 = std::clamp(int(lx), 0, lw - 1), y0 = std::clamp(int(ly), 0, lh - 1);
                     // On the last column or row the second neighbour falls onto the first, so
                     // nothing past the edge is read. The four weights add up to 1: fx 0.25 and fy
                     // 0.5 give 0.375, 0.125, 0.375 and 0.125.
                     const int x1 = std::min(x0 + 1, lw - 1), y1 = std::min(y0 + 1, lh - 1);
                     const double fx = std::clamp(lx - x0, 0.0, 1.0), fy = std::clamp(ly - y0, 0.0, 1.0);
                     for (int c = 0; c < 3; ++c)
                         rgb[c] = (1 - fx) * (1 - fy) * sampleAt(img, lv, ov, x0, y0, c) +
                                  fx * (1 - fy) * sampleAt(img, lv, ov, x1, y0, c) +
                                  (1 - fx) * fy * sampleAt(img, lv, ov, x0, y1, c) +
                                  fx * fy * sampleAt(img, lv, ov, x1, y1, c);
                 }
                 // The canvas takes the channels in the reverse order of the image.
                 px[0] = uint8_t(std::clamp(int(rgb[2]), 0, 255));
                 px[1] = uint8_t(std::clamp(int(rgb[1]), 0, 255));
                 px[2] = uint8_t(std::clamp(int(rgb[0]), 0, 255));
                 return true;
             });
}

void ghostRemovalArea::render(bool fast, QRect region)
{
    if (!canvasReady())
        return;
    if (!image.levels[0].ucData || !overlay.levels[0].ucData)
        return;
    const QRect whole(0, 0, deviceWidth, deviceHeight);
    // A null or invalid region means the whole canvas; any other is cut to the canvas, and nothing
    // is drawn if no part is left.
    const bool isWhole = region.isNull() || !region.isValid();
    const QRect target = isWhole ? whole : region.intersected(whole);
    // Only a whole render chooses the smoothing. A partial one reuses the last choice, so a
    // repainted patch matches the picture around it.
    if (isWhole)
        bilinear = liveAntiAliasing || !fast;
    if (target.isEmpty())
        return;
    _drawThreadParams_t band;
    // Fills just the band_t part of the parameters; the fields added by _drawThreadParams_t are
    // set one by one below.
    static_cast<band_t &>(band) = bandOver(target, bilinear);
    band.checkerPhase = 0;
    band.displayTransform = displayTransformOf(project);
    band.project = project;
    band.image = &image;
    band.overlay = &overlay;
    band.overlayOn = overlayForced || mouseInside;
    renderBandsOf(band, drawThread);
}

void ghostRemovalArea::rebuildBrushCursor()
{
    if (scale <= 0)
        return;
    const double r = zoomPanWorkspace::interfaceRatio();
    const double screenRatio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    // The ring follows the brush's size on screen but stays at least 5 wide: radius 10 at scale
    // 0.5 and ratio 1 gives 10. The extra 20 leaves a margin of 10 on each side.
    const int d = std::max(5, int(brushRadius * 2 * scale / r));
    const int b = d + 20;
    QImage picture(int(b * screenRatio), int(b * screenRatio), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(screenRatio);
    picture.fill(Qt::transparent);
    {
        // The block ends the painter before the picture is turned into a pixmap.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const QPointF centre(b / 2.0, b / 2.0);
        // A solid white ring under a dotted black one stays visible on both light and dark parts
        // of the image.
        painter.setPen(QPen(QColor(255, 255, 255, 225), 2));
        painter.drawEllipse(centre, d / 2.0, d / 2.0);
        QPen dotted(QColor(0, 0, 0, 225), 2);
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawEllipse(centre, d / 2.0, d / 2.0);
        if (ctrlHeld || paintValue == 0) {
            const int size = screenRatio > 1.0 ? 12 : 16;
            // Centres the mark on the lower right corner of the ring's bounding square. With d 40,
            // b 60 and size 16 it starts at 42 and ends inside the picture.
            const int at = b / 2 - size / 2 + d / 2;
            painter.drawImage(QRect(at, at, size, size), eraserMark);
        }
    }
    brushCursor = QCursor(QPixmap::fromImage(picture), b / 2, b / 2);
    // The new ring is shown at once only where chooseCursor would pick the brush too; otherwise it
    // waits for the next choice.
    if (tool == 1 && inImage && !panning && !busy && !altHeld)
        setCursor(brushCursor);
}

// Paints discs along the line from the last stroke point to x, y and returns the bounds of what
// was touched, cut to the mask. The result is a null rectangle when nothing was painted.
QRect ghostRemovalArea::paintStroke(int x, int y, int r, uint8_t *mask, uint8_t value)
{
    // -1 in strokeX means no stroke has begun: the point is only remembered and no disc is
    // painted.
    if (strokeX == -1) {
        strokeX = x;
        strokeY = y;
        return QRect();
    }
    if (!project || !mask)
        return QRect();
    const int w = project->images.ghostMask.levels[0].width, h = project->images.ghostMask.levels[0].height;
    r = std::max(0, r);
    // The half width of each disc row is kept between calls and worked out again only when the
    // radius changes. Radius 5 needs 11 entries, and the row 3 away from the centre gets 4.
    if (int(halfWidths.size()) != 2 * r + 1) {
        halfWidths.resize(size_t(2 * r + 1));
        for (int i = -r; i <= r; ++i)
            halfWidths[size_t(i + r)] = int(std::floor(std::sqrt(double(r) * r - double(i) * i)));
    }
    QRect changed;
    auto disc = [&](int cx, int cy) {
        const int x1 = std::max(0, cx - r), x2 = std::min(w - 1, cx + r);
        const int y1 = std::max(0, cy - r), y2 = std::min(h - 1, cy + r);
        if (x1 > x2 || y1 > y2)
            return;
        for (int yy = y1; yy <= y2; ++yy) {
            const int t = halfWidths[size_t(yy - cy + r)];
            const int a = std::max(0, cx - t), e = std::min(w - 1, cx + t);
            // Near a corner a row of the disc can lie wholly outside the mask even though its
            // bounding box does not.
            if (a <= e)
                std::fill(mask + int64_t(yy) * w + a, mask + int64_t(yy) * w + e + 1, value);
        }
        changed = changed.united(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    };
    const int dx = x - strokeX, dy = y - strokeY;
    // Steps along the longer axis, so neighbouring discs are at most one pixel apart on either
    // axis. From 0,0 to 2,4 the centres are at x 0, 1, 1, 2, 2.
    if (std::abs(dy) >= std::abs(dx)) {
        const int step = dy >= 0 ? 1 : -1;
        for (int yy = strokeY;; yy += step) {
            // In this branch dy is 0 only when dx is 0 too, a single point; the test avoids
            // dividing by zero.
            const double xx = dy == 0 ? strokeX : strokeX + double(yy - strokeY) * dx / dy;
            disc(int(xx + 0.5), yy);
            if (yy == y)
                break;
        }
    } else {
        const int step = dx >= 0 ? 1 : -1;
        for (int xx = strokeX;; xx += step) {
            const double yy = strokeY + double(xx - strokeX) * dy / dx;
            disc(xx, int(yy + 0.5));
            if (xx == x)
                break;
        }
    }
    // The end becomes the start of the next piece, which joins separate mouse moves into one line.
    strokeX = x;
    strokeY = y;
    return changed;
}

void ghostRemovalArea::updateModifiers(Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Set before the brush cursor is rebuilt, because that tests altHeld. Only Ctrl calls for new
    // pictures, since it switches the eraser look; Alt just selects another cursor.
    altHeld = modifiers & Qt::AltModifier;
    if (ctrl != ctrlHeld) {
        ctrlHeld = ctrl;
        bucketCursorShape = bucketCursor(settingsStore ? settingsStore->screenPixelRatio : 1.0, ctrlHeld);
        rebuildBrushCursor();
    }
}

void ghostRemovalArea::chooseCursor()
{
    // The order is the priority: panning or busy wins over the eyedropper, and the eyedropper over
    // the tool's own cursor.
    if (!inImage)
        setCursor(Qt::ArrowCursor);
    else if (panning || busy)
        setCursor(Qt::ClosedHandCursor);
    else if ((tool == 1 || tool == 2) && altHeld)
        setCursor(eyedropperCursor);
    else if (tool == 2)
        setCursor(bucketCursorShape);
    else if (tool == 1)
        setCursor(brushCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void ghostRemovalArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && imageShown) {
        const bool alt = event->modifiers() & Qt::AltModifier;
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        // With Alt the click reports its position through maskChanged and paints nothing,
        // whichever tool is chosen.
        if (alt) {
            const QPoint at = imagePointAt(event->localPos());
            cursorX = at.x();
            cursorY = at.y();
            inImage = at.x() >= 0 && at.y() >= 0 && at.x() < imageWidth() && at.y() < imageHeight();
            emit maskChanged(cursorX, cursorY, inImage);
        } else if (tool != 0 && !busy && !panning) {
            const QPoint at = imagePointAt(event->localPos());
            uint8_t *mask = ghostMaskBytes();
            const uint8_t value = ctrl ? 0 : paintValue;
            if (tool == 1 && mask) {
                // Putting the stroke start on the pressed point makes paintStroke lay down one
                // disc, so a click without a move still leaves a dot.
                strokeX = at.x();
                strokeY = at.y();
                const QRect changed = paintStroke(at.x(), at.y(), brushRadius, mask, value);
                painting = true;
                if (changed.isValid())
                    emit painted(changed);
            } else if (tool == 2 && mask) {
                const int w = project->images.ghostMask.levels[0].width, h = project->images.ghostMask.levels[0].height;
                if (at.x() >= 0 && at.y() >= 0 && at.x() < w && at.y() < h) {
                    const uint8_t old = mask[int64_t(at.y()) * w + at.x()];
                    // The bucket works only on pixels already marked: it gives their area another
                    // value, or clears it with Ctrl. A click on a 0 pixel does nothing.
                    if (old != 0) {
                        // An area that already has the value needs no fill, but both signals are
                        // still sent.
                        if (old != value) {
                            floodFillMaxDepth = 0;
                            floodFill(mask, w, h, at.x(), at.y(), value, old, 0, nullptr);
                            if (floodFillMaxDepth > 1000)
                                logMessage("floodFill max_depth=%d\n", floodFillMaxDepth);
                        }
                        emit paintingFinished();
                        // The extent of the fill is not tracked here, so an empty rectangle is
                        // sent.
                        emit painted(QRect());
                    }
                }
            }
        }
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        // Panning works in device pixels, so the event position is multiplied by the interface
        // ratio, as in mouseMoveEvent.
        const double r = zoomPanWorkspace::interfaceRatio();
        startPan(QPoint(int(event->localPos().x() * r), int(event->localPos().y() * r)), scrollX, scrollY);
        setCursor(Qt::ClosedHandCursor);
    }
    updateModifiers(event->modifiers());
    chooseCursor();
}

void ghostRemovalArea::mouseMoveEvent(QMouseEvent *event)
{
    // Comes first because the paint value below depends on ctrlHeld; pressing Ctrl in mid-stroke
    // thus switches to erasing.
    updateModifiers(event->modifiers());
    const QPoint at = imagePointAt(event->localPos());
    cursorX = at.x();
    cursorY = at.y();
    inImage = imageShown && at.x() >= 0 && at.y() >= 0 && at.x() < imageWidth() && at.y() < imageHeight();
    if (panning) {
        panTo(event->localPos() * zoomPanWorkspace::interfaceRatio());
    } else if (painting && tool == 1) {
        const uint8_t value = ctrlHeld ? 0 : paintValue;
        // The position is not clamped to the image, so a stroke that leaves it keeps its direction
        // while paintStroke cuts off the outside part.
        const QRect changed = paintStroke(cursorX, cursorY, brushRadius, ghostMaskBytes(), value);
        if (changed.isValid())
            emit painted(changed);
    }
    emit mouseMoved(cursorX, cursorY, inImage);
    chooseCursor();
}

void ghostRemovalArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (panning) {
        // Cleared before the event is passed on, so the move handler refreshes the position and
        // cursor without panning again.
        panning = false;
        mouseMoveEvent(event);
    } else if (painting) {
        painting = false;
        // Ends the stroke, so the next one is not joined to it by a line.
        strokeX = strokeY = -1;
        emit paintingFinished();
    }
    emit clicked();
}

void ghostRemovalArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton)
        return;
    const QPoint at = imagePointAt(event->localPos());
    if (imageShown && at.x() >= 0 && at.y() >= 0 && at.x() < imageWidth() && at.y() < imageHeight()) {
        cursorX = at.x();
        cursorY = at.y();
        emit dblClick(cursorX, cursorY);
    }
}

void ghostRemovalArea::enterEvent(QEvent *event)
{
    // The flag must change before the render, which reads it to decide whether the overlay is
    // shown.
    mouseInside = true;
    render(false);
    update();
    QWidget::enterEvent(event);
}

void ghostRemovalArea::leaveEvent(QEvent *event)
{
    mouseInside = false;
    // Draws the image without the overlay, unless overlayForced keeps it on.
    render(false);
    update();
    QWidget::leaveEvent(event);
}

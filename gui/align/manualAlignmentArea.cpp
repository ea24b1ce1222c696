/*
 * Draws one view of a manual alignment and turns mouse and key input over it into pin moves, mask
 * strokes and pans. A full render first runs the bands through manualAlignmentDraw_thread, then
 * copies canvas into displayImage and paints the pins and labels there, so moving a pin needs only
 * the second stage. Pointer positions arrive in logical pixels and are taken to level-0 image
 * pixels through the interface ratio, originLeft, originTop and scale. The handlers share the
 * hovered, dragged, grabbed and centred pin indices, where -1 means none.
 */
#include "gui/align/manualAlignmentArea.h"

#include "engine/align/manualPins.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/align/manualAlignmentWorkspace.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

// Bilinear or nearest sample of a 16-bit RGB level at a level point; the floor is clamped to
// the last-but-one column and row so the border is still sampled.
inline void sampleRgb(const pyramidLevel_t &lv, double x, double y, bool smooth, int out[3])
{
    const int w = lv.width, h = lv.height;
    // Blending needs two columns and two rows, so a level one pixel wide or high takes the nearest
    // sample even when smooth is asked for.
    if (!smooth || w < 2 || h < 2) {
        const int xi = std::clamp(int(x + 0.5), 0, std::max(0, w - 1));
        const int yi = std::clamp(int(y + 0.5), 0, std::max(0, h - 1));
        const uint16_t *p = lv.usData + (int64_t(yi) * w + xi) * 3;
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        return;
    }
    // Stopping at w - 2 keeps the right and lower neighbours inside the buffer. The clamped
    // fraction then reaches the last column: with w = 100 and x = 99, x0 is 98 and fx is 1.
    const int x0 = std::clamp(int(std::floor(x)), 0, w - 2), y0 = std::clamp(int(std::floor(y)), 0, h - 2);
    const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    // The row offset is computed in 64 bits so that large levels do not overflow int; the factor 3
    // steps over interleaved RGB.
    const uint16_t *p00 = lv.usData + (int64_t(y0) * w + x0) * 3;
    const uint16_t *p10 = p00 + 3, *p01 = p00 + int64_t(w) * 3, *p11 = p01 + 3;
    for (int c = 0; c < 3; ++c) {
        // The sum is cut to an integer after each term, so it can end below the exact blend: four
        // samples of 1 at fx = fy = 0.5 give 0.
        int v = int((1 - fx) * (1 - fy) * p00[c]);
        v = int(v + fx * (1 - fy) * p10[c]);
        v = int(v + (1 - fx) * fy * p01[c]);
        v = int(v + fx * fy * p11[c]);
        out[c] = v;
    }
}

inline int tableAt(const int *table, int v)
{
    // A null table acts as the identity. A real one must hold 65536 entries, as the clamp lets
    // indices 0 to 65535 through.
    return table ? table[std::clamp(v, 0, 65535)] : std::clamp(v, 0, 65535);
}

QCursor cursorFrom(const QString &path, int hotX, int hotY, Qt::CursorShape fallback)
{
    // A picture that cannot be loaded yields a null pixmap, and the stock cursor shape is used
    // instead.
    QPixmap pixmap(path);
    return pixmap.isNull() ? QCursor(fallback) : QCursor(pixmap, hotX, hotY);
}

} // namespace

manualAlignmentArea::manualAlignmentArea(manualAlignmentWorkspace *owner, processingProject *project, int kind)
    : zoomPanArea(owner), project(project), kind(kind)
{
    maskImage.init();
    secondImage.init();
    // Strong focus lets the view take the keyboard by click or Tab, which keyPressEvent relies on
    // when no pin is grabbed.
    setFocusPolicy(Qt::StrongFocus);
    k = uiScale();
    const double cursorRatio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    emptyCursor = cursorFrom(QStringLiteral(":/resources/cursors-new/empty.png"), 0, 0, Qt::BlankCursor);
    crossCursor = cursorFrom(cursorRatio > 1 ? QStringLiteral(":/resources/cursors-new/cross-black@2x.png")
                                             : QStringLiteral(":/resources/cursors-new/cross-black.png"),
                             15, 15, Qt::CrossCursor);
    eraserIcon = QPixmap(QStringLiteral(":/resources/eraserModifier.png"));
    // The preview draws no overlay, so it goes without the keyboard hint; render tests the icon
    // for null.
    if (kind != 2) {
        keyboardIcon = tintedIcon(QStringLiteral(":/resources/keyboard.png"), QColor(128, 128, 128), 0)
                           .pixmap(QSize(64, 41))
                           .toImage();
        // With this ratio set, the painter draws the icon at its pixel size divided by the ratio,
        // which is how render sizes the box behind it.
        keyboardIcon.setDevicePixelRatio(zoomPanWorkspace::interfaceRatio());
    }
    for (auto &c : pinColors)
        c = Qt::red;
}

manualAlignmentArea::~manualAlignmentArea() = default;

int manualAlignmentArea::originLeft() const
{
    const int ox = centredPin >= 0 ? 0 : scrollX;
    // The image point originX lands in the middle of the viewport, shifted by the scroll offset.
    // With deviceWidth 800, scale 0.5, originX 1000 and no scroll, the left edge is 400 - 500 =
    // -100. Flooring rounds the same way on both sides of zero.
    return int(std::floor(deviceWidth / 2.0 - scale * originX - ox));
}

int manualAlignmentArea::originTop() const
{
    const int oy = centredPin >= 0 ? 0 : scrollY;
    return int(std::floor(deviceHeight / 2.0 - scale * originY - oy));
}

void manualAlignmentArea::manualAlignmentDraw_thread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    // Anything but three-channel data of this pixel type, with its level 0 loaded, is drawn as if
    // there were no image.
    const bool hasImage = img.levelCnt > 0 && img.levels[0].usData && img.pixelType == 2 && img.channels == 3;
    int f = 1;
    bool smooth = p.smooth;
    // displayLevel picks the pyramid level for this scale and may change both f and smooth, so the
    // code below uses the local smooth and not p.smooth.
    const int level = hasImage ? displayLevel(img, p.scale, &f, &smooth) : 0;
    const int imageWidth = hasImage ? img.levels[0].width : 0, imageHeight = hasImage ? img.levels[0].height : 0;
    const pyramidLevel_t *lv = hasImage ? &img.levels[level] : nullptr;
    const pyramidLevel_t *mask = nullptr;
    // The mask is read with the photo's own level coordinates, so it is used only where both
    // levels have the same size.
    if (p.kind != 2 && p.maskImage && level < p.maskImage->levelCnt && p.maskImage->levels[level].ucData && lv &&
        p.maskImage->levels[level].width == lv->width && p.maskImage->levels[level].height == lv->height)
        mask = &p.maskImage->levels[level];
    const pyramidLevel_t *second = nullptr;
    if (p.kind == 2 && p.secondImage && level < p.secondImage->levelCnt && p.secondImage->levels[level].usData)
        second = &p.secondImage->levels[level];
    const int *const *t = p.tables;
    // Tables 0 to 2 serve the base photo and 3 to 5 the photo to align. Views of kind 0 and 1 use
    // one set; the preview uses both.
    const int *own[3] = {t[p.kind == 1 ? 3 : 0], t[p.kind == 1 ? 4 : 1], t[p.kind == 1 ? 5 : 2]};
    // There is one transform per pyramid level, and the index is capped at the last of the 16
    // entries.
    const alignTransform_t &T = p.transforms[std::min(level, 15)];
    // Without an image every pixel lies outside it, so lv is set wherever a pixel is sampled.
    drawBand(p, imageWidth, imageHeight, true, [&](int x, int y, double X0, double Y0, uint8_t *px) {
        // p.scale * f is the on-screen size of one pixel of the chosen level: at scale 0.25 with f
        // = 4, one screen pixel steps exactly one level pixel.
        const double lx = (x - p.left) / (p.scale * f), ly = (y - p.top) / (p.scale * f);
        int b[3];
        sampleRgb(*lv, lx, ly, smooth, b);
        int out[3];
        if (p.kind != 2) {
            for (int c = 0; c < 3; ++c)
                out[c] = tableAt(own[c], b[c]) >> 8;
            if (mask) {
                // Without smoothing this rounds as sampleRgb does, so the tint lies on the same
                // pixel as the colour.
                const int xi = std::clamp(int(smooth ? lx : lx + 0.5), 0, lv->width - 1);
                const int yi = std::clamp(int(smooth ? ly : ly + 0.5), 0, lv->height - 1);
                // Only the exact value 255 counts as masked. The tint keeps a quarter of the photo
                // and adds magenta: white becomes 254, 63, 254.
                if (mask->ucData[int64_t(yi) * mask->width + xi] == 255) {
                    out[0] = out[0] / 4 + 191;
                    out[1] = out[1] / 4;
                    out[2] = out[2] / 4 + 191;
                }
            }
        } else {
            double qx = lx, qy = ly;
            // Model 0 uses only the shift, model 3 adds the perspective divide, and other values
            // use the affine part alone.
            if (p.model == 0) {
                qx = lx + T.c;
                qy = ly + T.f;
            } else {
                qx = T.a * lx + T.b * ly + T.c;
                qy = T.d * lx + T.e * ly + T.f;
                if (p.model == 3) {
                    // A divisor of zero gives an infinite or NaN position, which the isfinite test
                    // below turns into a black sample.
                    const double w = T.g * lx + T.h * ly + 1;
                    qx /= w;
                    qy /= w;
                }
            }
            // Points that fall outside the second photo keep these zeros, which still pass through
            // its tables.
            int q[3] = {0, 0, 0};
            if (second && std::isfinite(qx) && std::isfinite(qy)) {
                const int sw = second->width, sh = second->height;
                const double fx = std::floor(qx), fy = std::floor(qy);
                // Blending needs all four neighbours inside the photo. Positions in the last
                // column or row fall to the branch below, which takes the pixel at the floored
                // position.
                if (smooth && fx >= 0 && fy >= 0 && fx <= sw - 2 && fy <= sh - 2) {
                    const int x0 = int(fx), y0 = int(fy);
                    const double ax = qx - x0, ay = qy - y0;
                    const uint16_t *p00 = second->usData + (int64_t(y0) * sw + x0) * 3;
                    const uint16_t *p10 = p00 + 3, *p01 = p00 + int64_t(sw) * 3, *p11 = p01 + 3;
                    for (int c = 0; c < 3; ++c)
                        q[c] = int((1 - ax) * (1 - ay) * p00[c] + ax * (1 - ay) * p10[c] + (1 - ax) * ay * p01[c] +
                                   ax * ay * p11[c]);
                } else if (fx >= 0 && fy >= 0 && fx < sw && fy < sh) {
                    const uint16_t *s0 = second->usData + (int64_t(fy) * sw + int64_t(fx)) * 3;
                    q[0] = s0[0], q[1] = s0[1], q[2] = s0[2];
                }
            }
            for (int c = 0; c < 3; ++c) {
                const int tb = tableAt(t[c], b[c]), tp = tableAt(t[3 + c], q[c]);
                switch (p.previewMode) {
                case 0:
                    // One shift both averages and reduces to 8 bits: two values of 65535 give
                    // 131070 >> 9 = 255.
                    out[c] = (tb + tp) >> 9;
                    break;
                case 1:
                    // Equal pixels come out black, so what stays bright is where the two photos
                    // differ.
                    out[c] = std::abs(tb - tp) >> 8;
                    break;
                case 2:
                    out[c] = tp >> 8;
                    break;
                default:
                    out[c] = tb >> 8;
                    break;
                }
            }
            // Outside the crop the pixel turns reddish: grey 100 becomes 228, 50, 50. The right
            // and lower limits have one pixel of slack, so with cropX2 = 500 a position of 501
            // still counts as inside.
            if (X0 < p.cropX1 || X0 - 1 > p.cropX2 || Y0 < p.cropY1 || Y0 - 1 > p.cropY2) {
                out[0] = std::min(out[0] + 128, 255);
                out[1] /= 2;
                out[2] /= 2;
            }
        }
        // The bytes are stored blue first, while out holds red first.
        px[0] = uint8_t(std::clamp(out[2], 0, 255));
        px[1] = uint8_t(std::clamp(out[1], 0, 255));
        px[2] = uint8_t(std::clamp(out[0], 0, 255));
        return true;
    });
}

void manualAlignmentArea::render(bool fast, bool doRender, QRect region)
{
    if (!canvasReady() || displayImage.isNull())
        return;
    const QRect whole(0, 0, deviceWidth, deviceHeight);
    const QRect clip = region.isNull() ? whole : region.intersected(whole);
    if (clip.isEmpty())
        return;
    // A partial render keeps the sampling of the last whole one, so that a patch matches the
    // pixels around it.
    if (region.isNull())
        smooth = liveAntiAliasing || !fast;
    if (doRender) {
        _drawThreadParams_t band;
        // Only the band_t part is assigned here; each remaining member must be filled in below,
        // including any added to the struct later.
        static_cast<band_t &>(band) = bandOver(clip, smooth);
        band.displayTransform = displayTransformOf(project);
        band.project = project;
        band.maskImage = &maskImage;
        band.image = &image;
        band.secondImage = &secondImage;
        // Just the six pointers are copied, so the tables must stay alive while the bands are
        // drawn.
        std::copy(tables, tables + 6, band.tables);
        band.kind = kind;
        band.previewMode = previewMode;
        band.model = model;
        band.cropX1 = cropX1;
        band.cropY1 = cropY1;
        band.cropX2 = cropX2;
        band.cropY2 = cropY2;
        std::copy(transforms, transforms + 16, band.transforms);
        renderBandsOf(band, manualAlignmentDraw_thread);
    }
    const double r = zoomPanWorkspace::interfaceRatio();
    QPainter painter(&displayImage);
    // The painter works in logical pixels but clip is in device pixels: at ratio 2 a clip starting
    // at 100 starts at 50 here.
    const QRectF logicalClip(clip.left() / r, clip.top() / r, clip.width() / r, clip.height() / r);
    painter.setClipRect(logicalClip);
    // Copying the canvas wipes the old overlay within the clip, which is why a pin can be moved
    // without rendering the photo again.
    painter.drawImage(0, 0, canvas);
    if (kind == 2 || !imageShown)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (grabbedPin >= 0 && !keyboardIcon.isNull()) {
        painter.fillRect(QRectF(5 * k, 5 * k, 20 * k + keyboardIcon.width() / r, 20 * k + keyboardIcon.height() / r),
                         QColor(0, 0, 0, 200));
        painter.drawImage(QPointF(15 * k, 15 * k), keyboardIcon);
    }
    if (autoContrastLabel) {
        QFont font(QStringLiteral("Segoe UI"));
        font.setBold(true);
        font.setPixelSize(std::max(1, int(13 * k)));
        painter.setFont(font);
        const QString text = tr("Auto contrast");
        const QSize size = QFontMetrics(font).size(0, text);
        const double boxW = size.width() + 10 * k, boxH = size.height() + 10 * k;
        const double left = widgetPointOf(QPointF(imageWidth() / 2.0, 0)).x() - boxW / 2;
        painter.fillRect(QRectF(left, 5 * k, boxW, boxH), QColor(255, 255, 255, 90));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 5 * k, width(), boxH), Qt::AlignCenter, text);
    }
    for (int i = 0; i < std::min(pinCount, 4); ++i) {
        const QPointF at = widgetPointOf(pins[i]);
        const bool big = i == hoveredPin || i == grabbedPin;
        const double radius = big ? 19 : 15;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        // The black ring is two units wider than the coloured one drawn over it, which leaves a
        // dark edge of one unit on both sides.
        painter.setPen(QPen(Qt::black, i == grabbedPin ? 7 : 5));
        painter.drawEllipse(at, radius, radius);
        painter.setPen(QPen(pinColors[i], i == grabbedPin ? 5 : 3));
        painter.drawEllipse(at, radius, radius);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Xor with white inverts what lies beneath, so the cross hair shows on dark and bright
        // areas. The gap in its middle leaves the pinned spot visible.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1));
        const QPoint c = at.toPoint();
        painter.drawLine(c + QPoint(-9, 0), c + QPoint(-2, 0));
        painter.drawLine(c + QPoint(2, 0), c + QPoint(9, 0));
        painter.drawLine(c + QPoint(0, -9), c + QPoint(0, -2));
        painter.drawLine(c + QPoint(0, 2), c + QPoint(0, 9));
        // The next pin's rings need normal painting again.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

QPointF manualAlignmentArea::widgetPointOf(QPointF p) const
{
    const double r = zoomPanWorkspace::interfaceRatio();
    // The point is first cut to a whole image pixel and the result to a whole logical pixel: x =
    // 5.7 at scale 2, left 10 and ratio 1 gives int(20.5) = 20.
    return QPointF(int((scale * int(p.x()) + originLeft() + 0.5) / r),
                   int((scale * int(p.y()) + originTop() + 0.5) / r));
}

bool manualAlignmentArea::imagePointAt(int x, int y, int *X, int *Y) const
{
    if (!imageShown)
        return false;
    const double r = zoomPanWorkspace::interfaceRatio();
    *X = int((r * x - originLeft()) / scale + 0.5);
    *Y = int((r * y - originTop()) / scale + 0.5);
    // X and Y are set even when this is false because the point is outside; they are left
    // untouched only while the image is hidden.
    return *X >= 0 && *Y >= 0 && *X < imageWidth() && *Y < imageHeight();
}

int manualAlignmentArea::paintLevel() const
{
    // Six levels give 3, two give 1, and a mask without levels gives 0, so callers must still
    // check that the level exists.
    return std::min(std::max(maskImage.levelCnt - 1, 0), 3);
}

void manualAlignmentArea::canvasMade()
{
    // Size and pixel ratio must match the canvas, so that drawing it at 0, 0 maps pixel to pixel.
    displayImage = QImage(deviceWidth, deviceHeight, QImage::Format_RGB32);
    displayImage.setDevicePixelRatio(canvas.devicePixelRatio());
    render(false, true);
}

int manualAlignmentArea::pinAt(const QPointF &position) const
{
    if (kind == 2)
        return -1;
    for (int i = 0; i < std::min(pinCount, 4); ++i) {
        const QPointF at = widgetPointOf(pins[i]);
        // The hit area is a square reaching 14 logical pixels each way; where pins overlap, the
        // lowest index wins.
        if (std::abs(position.x() - at.x()) <= 14 && std::abs(position.y() - at.y()) <= 14)
            return i;
    }
    return -1;
}

void manualAlignmentArea::updatePointer(const QPointF &position)
{
    int X = 0, Y = 0;
    pointerInside = imagePointAt(int(position.x()), int(position.y()), &X, &Y);
    if (imageShown) {
        cursorX = X;
        cursorY = Y;
    }
}

void manualAlignmentArea::moveCentreToPin()
{
    if (centredPin < 0)
        return;
    // Only whole pixels are kept, so the view centre can differ from the pin by a fraction of a
    // pixel.
    originX = int(pins[centredPin].x());
    originY = int(pins[centredPin].y());
}

void manualAlignmentArea::paintAtPointer(const QPointF &position, bool first)
{
    if (maskImage.levelCnt <= 0)
        return;
    const int l = paintLevel();
    pyramidLevel_t &level = maskImage.levels[l];
    if (!level.ucData)
        return;
    const double r = zoomPanWorkspace::interfaceRatio();
    const int X = int((r * position.x() - originLeft()) / scale + 0.5),
              Y = int((r * position.y() - originTop()) / scale + 0.5);
    // Each level halves the size, so at level 3 image column 100 becomes mask column 12.
    const int x = std::min(int(X / double(1 << l)), level.width), y = std::min(int(Y / double(1 << l)), level.height);
    // The first touch starts the stroke at its own position, so it is not joined to the end of the
    // previous one.
    if (first) {
        lastStrokeX = x;
        lastStrokeY = y;
    }
    // Ctrl writes 0 and so erases; otherwise 255 is written, the value the renderer tints.
    const QRect changed = paintMaskStroke(level.ucData, level.width, level.height, x, y, brushRadius,
                                          ctrlHeld ? 0 : 255, &lastStrokeX, &lastStrokeY, halfWidths);
    // The mask changes here but nothing is rendered; listeners learn the touched rectangle from
    // the signal.
    if (!changed.isEmpty())
        emit painted(changed);
}

void manualAlignmentArea::endGrab()
{
    // The centre must move before grabbedPin is reset, and the full render below then shows the
    // photo at its new origin.
    if (grabbedPin == centredPin && centredPin >= 0)
        moveCentreToPin();
    releaseKeyboard();
    releaseMouse();
    hoveredPin = grabbedPin = -1;
    render(false, true);
    update();
}

void manualAlignmentArea::mousePressEvent(QMouseEvent *event)
{
    if (!imageShown)
        return;
    const QPointF pos = event->localPos();
    if (paintingMode) {
        if (event->button() == Qt::LeftButton) {
            // Set before the first dab so that it already erases. The comparison is exact: Ctrl
            // together with Shift does not count.
            ctrlHeld = event->modifiers() == Qt::ControlModifier;
            painting = true;
            paintAtPointer(pos, true);
        } else if (event->button() == Qt::RightButton) {
            if (workspace)
                static_cast<manualAlignmentWorkspace *>(workspace)->setPaintingModeEnabled(false);
            // With painting false, the same right click goes on into the block below, where it can
            // grab a pin or start a pan.
            painting = false;
            emit paintingFinished();
        }
    }
    if (!painting && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
                      event->button() == Qt::MiddleButton)) {
        // The middle button ignores pins and so pans even when pressed on one.
        const int hit = event->button() == Qt::MiddleButton ? -1 : pinAt(pos);
        bool pan = false;
        if (event->button() == Qt::LeftButton && hit >= 0) {
            draggedPin = lastClickedPin = hit;
            render(false, false);
            update();
        } else if (event->button() == Qt::RightButton && hit >= 0) {
            grabbedPin = hit;
            // While the pin is grabbed, keys and mouse events come here wherever the pointer is,
            // until endGrab releases both.
            grabKeyboard();
            grabMouse();
            render(false, false);
            update();
            emit pinGrabbed(hit);
        } else {
            if (event->button() == Qt::RightButton && grabbedPin >= 0) {
                endGrab();
                emit pinGrabbed(-1);
            }
            pan = !paintingMode || event->button() != Qt::LeftButton;
        }
        if (pan) {
            const double r = zoomPanWorkspace::interfaceRatio();
            // A centred pin makes originLeft and originTop ignore the scroll offsets, so the pan
            // starts from 0.
            startPan(QPoint(int(pos.x() * r), int(pos.y() * r)), centredPin >= 0 ? 0 : scrollX,
                     centredPin >= 0 ? 0 : scrollY);
        }
    }
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    if (ctrl != ctrlHeld) {
        ctrlHeld = ctrl;
        makeBrushCursor();
    }
    updatePointer(pos);
    updateCursor();
}

void manualAlignmentArea::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->localPos();
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    if (ctrl != ctrlHeld) {
        ctrlHeld = ctrl;
        makeBrushCursor();
    }
    updatePointer(pos);
    const int candidate = imageShown ? pinAt(pos) : -1;
    const double r = zoomPanWorkspace::interfaceRatio();
    // With a centred pin the view cannot be panned, but pins can still be hovered and dragged
    // through the branches below.
    if (panning && centredPin < 0) {
        panTo(pos * r);
    } else if (!paintingMode) {
        if (draggedPin >= 0) {
            // The fraction is kept, unlike in imagePointAt. The inner max keeps the clamp range
            // valid for an image of width 0.
            const double x =
                std::clamp((r * pos.x() - originLeft()) / scale, 0.0, double(std::max(0, imageWidth() - 1)));
            const double y =
                std::clamp((r * pos.y() - originTop()) / scale, 0.0, double(std::max(0, imageHeight() - 1)));
            pins[draggedPin] = QPointF(x, y);
            emit pinMoved(draggedPin, pins[draggedPin]);
            // Only the overlay is redrawn; if the dragged pin is the centred one, the photo
            // follows on release.
            render(false, false);
            update();
        } else if (candidate != hoveredPin) {
            hoveredPin = candidate;
            render(false, false);
            update();
        }
    } else if (painting) {
        paintAtPointer(pos, false);
    }
    // Panning may have shifted the image under the pointer, so the position is worked out again
    // before the cursor is chosen.
    updatePointer(pos);
    updateCursor();
}

void manualAlignmentArea::mouseReleaseEvent(QMouseEvent *)
{
    panning = false;
    if (painting) {
        painting = false;
        emit paintingFinished();
    }
    if (draggedPin >= 0) {
        const bool centred = draggedPin == centredPin;
        if (centred) {
            moveCentreToPin();
            // Cleared before the pointer is moved, so that a move event caused by the jump cannot
            // drag the pin. The pointer goes to the widget's middle because the pin now lies
            // there.
            draggedPin = -1;
            QCursor::setPos(mapToGlobal(QPoint(width() / 2, height() / 2)));
        }
        draggedPin = -1;
        render(false, centredPin >= 0);
        update();
    }
    // Sent after each release, including one that ends a drag, pan or stroke.
    emit clicked();
    updateCursor();
}

void manualAlignmentArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    int X = 0, Y = 0;
    if (imagePointAt(int(event->localPos().x()), int(event->localPos().y()), &X, &Y))
        emit dblClick(X, Y);
}

void manualAlignmentArea::trackPointer(QPointF position)
{
    updatePointer(position);
}

void manualAlignmentArea::wheelEvent(QWheelEvent *event)
{
    zoomPanArea::wheelEvent(event);
    updateCursor();
}

void manualAlignmentArea::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The page keys report a wheel step and are tested first, so they also work while a pin is
    // grabbed.
    if (key == Qt::Key_PageUp) {
        emit wheelChanged(1, QPoint(0, 0), 2);
        return;
    }
    if (key == Qt::Key_PageDown) {
        emit wheelChanged(-1, QPoint(0, 0), 2);
        return;
    }
    if (grabbedPin >= 0) {
        if (key == Qt::Key_Space || key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            endGrab();
        } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
            // One press moves the pin by one device pixel on screen: at scale 0.25 that is 4 image
            // pixels, or 40 with Shift.
            const double step = ((event->modifiers() & Qt::ShiftModifier) ? 10.0 : 1.0) / scale;
            QPointF &pin = pins[grabbedPin];
            if (key == Qt::Key_Left || key == Qt::Key_Right)
                pin.setX(std::clamp(pin.x() + (key == Qt::Key_Left ? -step : step), 0.0,
                                    double(std::max(0, imageWidth() - 1))));
            else
                pin.setY(std::clamp(pin.y() + (key == Qt::Key_Up ? -step : step), 0.0,
                                    double(std::max(0, imageHeight() - 1))));
            emit pinMoved(grabbedPin, pin);
            if (centredPin >= 0) {
                moveCentreToPin();
                render(false, true);
            } else {
                render(false, false);
            }
            update();
        }
        // Every other key is swallowed while a pin is grabbed.
        return;
    }
    if (paintingMode)
        setCursor(brushCursor);
    QWidget::keyPressEvent(event);
}

void manualAlignmentArea::leaveEvent(QEvent *event)
{
    // A pin being dragged keeps its highlight when the pointer leaves the view.
    if (draggedPin < 0 && hoveredPin >= 0) {
        hoveredPin = -1;
        render(false, false);
    }
    QWidget::leaveEvent(event);
}

void manualAlignmentArea::updateCursor()
{
    // The order is the priority: painting hides the pin cursors, and a drag outranks hovering.
    // This must run after the pointer, hover and drag state has been updated.
    if (!pointerInside)
        setCursor(Qt::ArrowCursor);
    else if (paintingMode)
        setCursor(brushCursor);
    else if (draggedPin >= 0)
        setCursor(emptyCursor);
    else if (hoveredPin >= 0)
        setCursor(crossCursor);
    else if (panning && centredPin < 0)
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void manualAlignmentArea::makeBrushCursor()
{
    if (scale == 0)
        return;
    const double r = zoomPanWorkspace::interfaceRatio();
    const double cursorRatio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    const int l = paintLevel();
    // The radius counts mask pixels, each covering 1 << l image pixels: radius 4 at scale 0.5,
    // ratio 1 and level 3 gives a circle of 32. The cursor must be rebuilt when the radius, scale
    // or mask level changes.
    const int d = std::max(5, int(brushRadius * 2 * scale / r * (1 << l)));
    const int side = d + 8;
    QImage picture(int(side * cursorRatio), int(side * cursorRatio), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(cursorRatio);
    // A new QImage has undefined contents, so it must be cleared before drawing.
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is turned into a pixmap.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(side / 2, side / 2);
        // A solid white ring under a dotted black one stays visible on both dark and bright
        // photos.
        painter.setPen(QPen(QColor(255, 255, 255, 225), 2));
        painter.drawEllipse(centre, d / 2, d / 2);
        QPen dotted(QColor(0, 0, 0, 225), 1);
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawEllipse(centre, d / 2, d / 2);
        if (ctrlHeld && !eraserIcon.isNull()) {
            const int from = side / 2 + 3, to = side / 2 + 14 + (cursorRatio <= 1 ? 4 : 0);
            painter.drawPixmap(QRect(from, from, to - from, to - from), eraserIcon);
        }
    }
    // The hot spot is the circle's centre, so strokes land in the middle of the ring.
    brushCursor = QCursor(QPixmap::fromImage(picture), side / 2, side / 2);
}

#include "gui/input/rawLoadArea.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// One sample of a level as 8 bits, by the pyramid's pixel type.
inline uint8_t to8(const pyramidLevel_t &level, int pixelType, int64_t index, double value, bool useValue)
{
    switch (pixelType) {
    case 2:
        return uint8_t((useValue ? int(value) : int(level.usData[index])) >> 8);
    case 4: {
        const int v = useValue ? int(value) : int(level.sData[index]);
        return uint8_t(std::clamp(v / 256, 0, 255));
    }
    case 1:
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

rawLoadArea::rawLoadArea(rawLoadWorkspace *owner) : QWidget(owner), workspace(owner)
{
    image.init();
    setMouseTracking(true);
    liveAntiAliasing = settingsStore ? settingsStore->performance.liveAntiAliasing : false;
    const bool hiDpi = settingsStore && settingsStore->screenPixelRatio > 1.0;
    QPixmap cursor(hiDpi ? QStringLiteral(":/resources/cursors-new/eyedropper@2x.png")
                         : QStringLiteral(":/resources/cursors-new/eyedropper.png"));
    if (hiDpi)
        cursor.setDevicePixelRatio(2.0);
    eyedropperCursor = cursor.isNull() ? QCursor(Qt::CrossCursor) : QCursor(cursor, 1, 19);
}

rawLoadArea::~rawLoadArea() = default;

double rawLoadArea::ratio() const
{
    return zoomPanWorkspace::interfaceRatio();
}

int rawLoadArea::imageXAt(int x) const
{
    const double origin = std::floor(bufferWidth * 0.5 - centreX * scale - offsetX);
    return int((ratio() * x - origin) / scale + 0.5);
}

int rawLoadArea::imageYAt(int y) const
{
    const double origin = std::floor(bufferHeight * 0.5 - centreY * scale - offsetY);
    return int((ratio() * y - origin) / scale + 0.5);
}

bool rawLoadArea::insideImage(int ix, int iy) const
{
    return ix >= 0 && iy >= 0 && ix < image.levels[0].width && iy < image.levels[0].height;
}

void rawLoadArea::drawThread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    const int imageWidth = img.levels[0].width, imageHeight = img.levels[0].height;
    int level = 0, f = 1;
    const int e = std::max(1, int(1.0 / p.scale));
    while (e / f >= 2 && level + 1 < 16 && level + 1 < img.levelCnt && img.levels[level + 1].ucData) {
        ++level;
        f *= 2;
    }
    bool smooth = p.smooth;
    if (img.levelCnt > 1 && !img.levels[1].ucData && p.scale < 1.0)
        smooth = false;
    const pyramidLevel_t &lv = img.levels[level];
    const int ch = std::max(1, img.channels);
    const int originX = int(p.width / 2 - p.scale * p.centreX - p.offsetX);
    const int originY = int(p.height / 2 - p.scale * p.centreY - p.offsetY);
    const int square = p.pixelRatio > 1.0 ? 32 : 16;
    for (int j = p.firstRow; j < p.endRow; ++j) {
        uint8_t *row = p.bits + int64_t(j) * p.width * 4;
        const double Y = (j - originY) / p.scale;
        for (int k = 0; k < p.width; ++k) {
            uint8_t *px = row + k * 4;
            px[3] = 255;
            const double X = (k - originX) / p.scale;
            if (X < 0 || Y < 0 || X >= imageWidth || Y >= imageHeight || !lv.ucData) {
                const uint8_t g = p.background[((j / square) + 1 - ((k / square) % 2)) % 2];
                px[0] = px[1] = px[2] = g;
                continue;
            }
            if (!p.showImage) {
                px[0] = px[1] = px[2] = p.background[2];
                continue;
            }
            const double lx = X / f, ly = Y / f;
            uint8_t rgb[3] = {0, 0, 0};
            if (!smooth || lv.width < 2 || lv.height < 2) {
                const int x = std::min(int(lx + 0.5), lv.width - 1);
                const int y = std::min(int(ly + 0.5), lv.height - 1);
                const int64_t index = (int64_t(y) * lv.width + x) * ch;
                for (int c = 0; c < 3; ++c)
                    rgb[c] = to8(lv, img.pixelType, index + std::min(c, ch - 1), 0, false);
            } else {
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
            px[0] = rgb[2];
            px[1] = rgb[1];
            px[2] = rgb[0];
        }
    }
}

void rawLoadArea::render(bool fast)
{
    if (buffer.isNull() || width() != logicalWidth || height() != logicalHeight)
        return;
    const int W = buffer.width(), H = buffer.height();
    _drawThreadParams_t band;
    band.image = &image;
    band.showImage = showImage;
    band.bits = buffer.bits();
    band.width = W;
    band.height = H;
    band.centreX = centreX;
    band.centreY = centreY;
    band.offsetX = offsetX;
    band.offsetY = offsetY;
    band.scale = scale;
    std::copy(background, background + 3, band.background);
    band.smooth = !(fast && !liveAntiAliasing);
    band.pixelRatio = ratio();
    zoomPanWorkspace::renderBands(0, H, W, [&band](int first, int end) {
        _drawThreadParams_t b = band;
        b.firstRow = first;
        b.endRow = end;
        drawThread(b);
    });

    if (eyedropperEnabled && showSampleArea && sampleX >= 0 && sampleY >= 0) {
        const double r = ratio();
        const int x = int((sampleX * scale + std::floor(W * 0.5 - centreX * scale - offsetX) + 0.5) / r);
        const int y = int((sampleY * scale + std::floor(H * 0.5 - centreY * scale - offsetY) + 0.5) / r);
        const int e = int(scale * (sampleSize / 2) + 0.5);
        QPainter painter(&buffer);
        painter.setPen(Qt::black);
        painter.drawRect(x - e, y - e, 2 * e + 1, 2 * e + 1);
        painter.setPen(Qt::white);
        painter.drawRect(x - e - 1, y - e - 1, 2 * e + 3, 2 * e + 3);
    }
}

void rawLoadArea::paintEvent(QPaintEvent *)
{
    if (rebuildBuffer) {
        const double r = ratio();
        logicalWidth = width();
        logicalHeight = height();
        bufferWidth = std::max(1, int(width() * r));
        bufferHeight = std::max(1, int(height() * r));
        buffer = QImage(bufferWidth, bufferHeight, QImage::Format_RGB32);
        buffer.setDevicePixelRatio(r);
        render(true);
        rebuildBuffer = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
}

void rawLoadArea::resizeEvent(QResizeEvent *event)
{
    rebuildBuffer = true;
    QWidget::resizeEvent(event);
}

void rawLoadArea::mouseMoveEvent(QMouseEvent *event)
{
    if (showImage) {
        cursorImageX = imageXAt(event->pos().x());
        cursorImageY = imageYAt(event->pos().y());
        cursorInside = insideImage(cursorImageX, cursorImageY);
        if (!cursorInside)
            setCursor(Qt::ArrowCursor);
        else if (eyedropperEnabled)
            setCursor(eyedropperCursor);
        else
            setCursor(dragging ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    }
    if (dragging) {
        const double r = ratio();
        emit offsetsChanged(int(dragStartOffsetX + dragStartX - event->pos().x() * r),
                            int(dragStartOffsetY + dragStartY - event->pos().y() * r));
    }
}

void rawLoadArea::mousePressEvent(QMouseEvent *event)
{
    if (!showImage)
        return;
    const int ix = imageXAt(event->pos().x()), iy = imageYAt(event->pos().y());
    if (eyedropperEnabled && event->button() == Qt::LeftButton) {
        if (insideImage(ix, iy)) {
            sampleX = ix;
            sampleY = iy;
            emit acquireSample();
        }
        return;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
        event->button() == Qt::MiddleButton) {
        const double r = ratio();
        dragging = true;
        dragStartX = int(event->pos().x() * r);
        dragStartY = int(event->pos().y() * r);
        dragStartOffsetX = offsetX;
        dragStartOffsetY = offsetY;
        setCursor(Qt::ClosedHandCursor);
    }
}

void rawLoadArea::mouseReleaseEvent(QMouseEvent *)
{
    if (dragging) {
        dragging = false;
        setCursor(Qt::ArrowCursor);
    }
    emit clicked();
}

void rawLoadArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int ix = imageXAt(event->pos().x()), iy = imageYAt(event->pos().y());
    if (showImage && insideImage(ix, iy)) {
        cursorImageX = ix;
        cursorImageY = iy;
        emit dblClick(ix, iy);
    }
}

void rawLoadArea::wheelEvent(QWheelEvent *event)
{
    workspace->zoomAtCursor = true;
    const QPoint pos = event->position().toPoint();
    if (showImage) {
        cursorImageX = imageXAt(pos.x());
        cursorImageY = imageYAt(pos.y());
    }
    int direction = 0, orientation = 2;
    if (zoomPanWorkspace::wheelGesture(event, &direction, &orientation))
        emit wheelChanged(direction, pos, orientation);
}

/*
 * Keeps the view state of a zoomable picture and converts between widget, canvas and image
 * coordinates. A resize only marks the canvas stale; the next paint makes it anew and has it
 * rendered through canvasMade. Panning and the wheel do not change scale or scroll offsets here:
 * they emit signals asking for the change. The origin functions place the image on the canvas, and
 * imagePointAt inverts that mapping.
 */
#include "gui/ui/zoomPanArea.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

zoomPanArea::zoomPanArea(zoomPanWorkspace *owner) : QWidget(owner), workspace(owner)
{
    image.init();
    // Move events then arrive even while no button is pressed.
    setMouseTracking(true);
    liveAntiAliasing = settingsStore ? settingsStore->performance.liveAntiAliasing : false;
}

zoomPanArea::~zoomPanArea() = default;

void *zoomPanArea::displayTransformOf(processingProject *project)
{
    if (project && settingsStore && settingsStore->colorManagement.enabled)
        return project->colour.toDisplayBgra8();
    return nullptr;
}

void zoomPanArea::toDisplay(void *transform, uint8_t *pixels, int count)
{
    cmsDoTransform(transform, pixels, pixels, cmsUInt32Number(count));
}

void zoomPanArea::bandsOver(int top, int bottom, int columns, const std::function<void(int, int)> &draw)
{
    // Forwarding from here lets the header's template work with zoomPanWorkspace merely declared
    // there.
    zoomPanWorkspace::renderBands(top, bottom, columns, draw);
}

int zoomPanArea::displayLevel(const pyramid &img, double s, int *factor, bool *smooth, bool needValid)
{
    auto built = [&img, needValid](int level) {
        return level < img.levelCnt && img.levels[level].ucData && (!needValid || img.levels[level].valid);
    };
    int f = 1, level = 0;
    const int limit = std::max(1, s > 0 ? int(std::floor(1.0 / s)) : 1);
    // Each step halves the resolution and stops at the first level not built. At scale 0.15 the
    // limit is floor(6.67) = 6: the factor goes to 2, then 4, and 6 / 4 = 1 ends the loop at level
    // 2.
    while (limit / f >= 2 && level + 1 < img.levelCnt && built(level + 1)) {
        f *= 2;
        ++level;
    }
    if (factor)
        *factor = f;
    if (smooth && img.levelCnt > 1 && !built(1) && s < 1)
        *smooth = false;
    return level;
}

int zoomPanArea::originLeft() const
{
    // With a canvas 800 wide, scale 2, originX 100 and scrollX 50, the left edge lies at 400 - 200
    // - 50 = 150.
    return int(std::floor(deviceWidth / 2.0 - scale * originX - scrollX));
}

int zoomPanArea::originTop() const
{
    return int(std::floor(deviceHeight / 2.0 - scale * originY - scrollY));
}

QPoint zoomPanArea::imagePointAt(QPointF position) const
{
    const double r = zoomPanWorkspace::interfaceRatio();
    return QPoint(int((r * position.x() - originLeft()) / scale + 0.5),
                  int((r * position.y() - originTop()) / scale + 0.5));
}

bool zoomPanArea::insideImage(QPoint p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < imageWidth() && p.y() < imageHeight();
}

bool zoomPanArea::canvasReady() const
{
    // False between a resize and the paint that follows it, while the canvas still has the old
    // size.
    return !canvas.isNull() && width() == logicalWidth && height() == logicalHeight;
}

zoomPanArea::band_t zoomPanArea::bandOver(const QRect &target, bool smooth)
{
    band_t b;
    b.bits = canvas.bits();
    b.width = deviceWidth;
    b.height = deviceHeight;
    b.firstColumn = target.left();
    // QRect::right is the last column inside the rectangle, while the band's end is exclusive.
    b.columnEnd = target.right() + 1;
    b.firstRow = target.top();
    b.rowEnd = target.bottom() + 1;
    b.left = originLeft();
    b.top = originTop();
    b.scale = scale;
    std::copy(background, background + 3, b.background);
    b.checkerCell = zoomPanWorkspace::interfaceRatio() > 1 ? 32 : 16;
    b.imageShown = imageShown;
    b.smooth = smooth;
    return b;
}

void zoomPanArea::startPan(QPoint devicePosition, int fromScrollX, int fromScrollY)
{
    panStart = devicePosition;
    panScrollX = fromScrollX;
    panScrollY = fromScrollY;
    panning = true;
}

void zoomPanArea::panTo(QPointF device)
{
    // Measured from the press, not from the last move, so rounding does not add up. Pressed at x
    // 300 with offset 50 and moved to 280, it asks for 50 + 300 - 280 = 70, which shifts the image
    // 20 pixels left.
    emit offsetsChanged(int(panScrollX + panStart.x() - device.x()), int(panScrollY + panStart.y() - device.y()));
}

void zoomPanArea::trackPointer(QPointF position)
{
    if (!imageShown)
        return;
    const QPoint at = imagePointAt(position);
    cursorX = at.x();
    cursorY = at.y();
}

void zoomPanArea::canvasMade()
{
    render(true);
}

void zoomPanArea::paintEvent(QPaintEvent *)
{
    if (canvasStale) {
        const double r = zoomPanWorkspace::interfaceRatio();
        logicalWidth = width();
        logicalHeight = height();
        // At least one pixel each way, since a QImage of zero size would be null.
        deviceWidth = std::max(1, int(logicalWidth * r));
        deviceHeight = std::max(1, int(logicalHeight * r));
        canvas = QImage(deviceWidth, deviceHeight, QImage::Format_RGB32);
        canvas.setDevicePixelRatio(r);
        canvas.fill(QColor(background[2], background[2], background[2]));
        // Comes after the sizes and the canvas are set, because the rendering depends on them.
        canvasMade();
        canvasStale = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, shownImage());
}

void zoomPanArea::resizeEvent(QResizeEvent *event)
{
    canvasStale = true;
    QWidget::resizeEvent(event);
}

void zoomPanArea::wheelEvent(QWheelEvent *event)
{
    if (workspace)
        workspace->zoomAtCursor = true;
    // The image point is stored before the signal goes out, so a directly connected receiver zooms
    // at the present pointer position.
    trackPointer(event->position());
    int direction = 0, orientation = 2;
    if (zoomPanWorkspace::wheelGesture(event, &direction, &orientation))
        emit wheelChanged(direction, event->position().toPoint(), orientation);
}

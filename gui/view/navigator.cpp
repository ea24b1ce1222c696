/*
 * Draws a thumbnail of the whole image with a frame around the visible part, and turns mouse input
 * on it into new view rectangles. viewRect is kept in image pixels; setRect derives the drawn
 * frame from it through scale(), so the widget must have its size before the frame is computed.
 * Mouse and wheel handlers move viewRect and emit it, then restart the hide timer where the option
 * permits. updatePlacement is where visibility is settled, from the enabled flag, the options, the
 * running timer and what triggered the showing.
 */
#include "gui/view/navigator.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace
{
// With 0 the timer never shows the navigator, with 2 a zoom may show it too, and with other values
// only triggers that are not zooms do; 2 also stands in when there are no settings.
int showNavigatorOption()
{
    return settingsStore ? settingsStore->misc.showNavigator : 2;
}

bool alwaysVisibleOption()
{
    return settingsStore && settingsStore->misc.navigatorAlwaysVisible;
}

bool zoomWithCtrlOption()
{
    return settingsStore && settingsStore->misc.zoomWithCtrl;
}

// Margin base, maximum height and maximum width for the interface scale in force.
void geometryBase(double &marginBase, double &maxHeight, double &maxWidth)
{
    // Cases 1, 3 and 4 are 0.9, 1.1 and 1.2 times the default's 12, 160 and 220. Case 0 follows
    // the screen's DPI and matches the default at 96.
    switch (scaleModeInForce()) {
    case 0: {
        const double dpi = logicalDpiInForce();
        marginBase = dpi * 0.125;
        maxHeight = dpi * 5.0 / 3.0;
        maxWidth = dpi * 2.2916666666666665;
        return;
    }
    case 1:
        marginBase = 10.8;
        maxHeight = 144;
        maxWidth = 198;
        return;
    case 3:
        marginBase = 13.2;
        maxHeight = 176;
        maxWidth = 242;
        return;
    case 4:
        marginBase = 14.4;
        maxHeight = 192;
        maxWidth = 264;
        return;
    default:
        marginBase = 12;
        maxHeight = 160;
        maxWidth = 220;
        return;
    }
}
} // namespace

navigator::navigator(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setTimerType(Qt::PreciseTimer);
    connect(hideTimer, &QTimer::timeout, this, &navigator::hideOnTimer);
    hide();
}

navigator::~navigator() = default;

int navigator::margin()
{
    double m, h, w;
    geometryBase(m, h, w);
    return std::max(4, int(m));
}

int navigator::maximumThumbnailWidth()
{
    double m, h, w;
    geometryBase(m, h, w);
    return int(w);
}

int navigator::maximumThumbnailHeight()
{
    double m, h, w;
    geometryBase(m, h, w);
    return int(h);
}

int navigator::navigatorFrameWidth()
{
    if (scaleModeInForce() != 0)
        return 1;
    // Rounds to the nearest whole pixel, so 144 DPI gives int(1.5 + 0.5) = 2, and never drops
    // below 1.
    return std::max(1, int(logicalDpiInForce() / 96.0 + 0.5));
}

QRect navigator::innerRect() const
{
    const int fw = navigatorFrameWidth();
    return rect().adjusted(2 * fw, 2 * fw, -2 * fw, -2 * fw);
}

double navigator::scale() const
{
    if (sourceWidth <= 0)
        return 1.0;
    return double(innerRect().width()) / sourceWidth;
}

void navigator::setRect(QRect r)
{
    // Stored even without a thumbnail, so that setImage can place the frame later.
    viewRect = r;
    if (thumbnail.isNull())
        return;
    const QRect inner = innerRect();
    const double s = scale();
    // With an inner width of 200 and a source width of 4000 the scale is 0.05, so a view 2000 wide
    // starting at 1000 gives a frame 100 wide, 50 from the inner left edge. The clip is one pixel
    // short because drawRect strokes one pixel past the width and height.
    frameRect = QRectF(inner.left() + s * r.left(), inner.top() + s * r.top(), s * r.width(), s * r.height())
                    .intersected(QRectF(inner.left(), inner.top(), inner.width() - 1, inner.height() - 1));
    const int fw = navigatorFrameWidth();
    innerFrameRect =
        QRectF(frameRect.left() + fw, frameRect.top() + fw, frameRect.width() - 2 * fw, frameRect.height() - 2 * fw);
    update();
}

void navigator::setImage(const uint8_t *bytes, int w, int h, int source)
{
    sourceWidth = source;
    if (!bytes || w <= 0 || h <= 0 || source <= 0) {
        thumbnail = QImage();
        dragging = false;
        hideTimer->stop();
        hide();
        return;
    }
    if (thumbnail.size() != QSize(w, h))
        thumbnail = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        // The input rows are packed at 3 bytes per pixel without padding, while QImage has its own
        // row stride, hence scanLine for each row.
        const uint8_t *in = bytes + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    // Sizing comes first because setRect scales by the widget's inner width.
    placeInParent();
    setRect(viewRect);
    updatePlacement();
    update();
}

bool navigator::placeInParent()
{
    QWidget *view = parentWidget();
    if (!view || thumbnail.isNull())
        return false;
    const int m = margin(), fw = navigatorFrameWidth();
    const int availableWidth = view->width() - 2 * (m + 2 * fw);
    const int availableHeight = view->height() - 2 * (m + 2 * fw);
    if (availableWidth <= 0 || availableHeight <= 0)
        return false;
    // In an 800 x 600 parent with margin 12 and frame width 1, a 220 x 147 thumbnail under the 220
    // x 160 limit keeps its size; the widget becomes 224 x 151 and moves to (564, 437).
    const QSize fitted =
        thumbnail.size().scaled(std::min(maximumThumbnailWidth(), availableWidth),
                                std::min(maximumThumbnailHeight(), availableHeight), Qt::KeepAspectRatio);
    // Adds back the 2 * fw that innerRect takes off each side, so the inner area is exactly the
    // fitted size.
    resize(fitted.width() + 4 * fw, fitted.height() + 4 * fw);
    move(view->width() - width() - m, view->height() - height() - m);
    return true;
}

void navigator::updatePlacement()
{
    const int option = showNavigatorOption();
    const bool timerVisible = hideTimer->isActive() && option != 0 && !(zoomTriggered && option != 2);
    const bool wanted = enabled && (alwaysVisibleOption() || timerVisible);
    // Runs before the null check so that the callback can supply the first thumbnail. A callback
    // that calls setImage re-enters this method, so it must not ask for another image on the
    // nested call, or the two would recurse without end.
    if (wanted && thumbnailWanted)
        thumbnailWanted();
    if (wanted && !thumbnail.isNull()) {
        if (placeInParent())
            setRect(viewRect);
        show();
        raise();
    } else {
        hide();
    }
}

bool navigator::eventFilter(QObject *object, QEvent *event)
{
    if (object == parentWidget() && event->type() == QEvent::Resize && !thumbnail.isNull()) {
        placeInParent();
        // Needed even when the navigator's own size stays the same, since a mere move brings no
        // resizeEvent. Returning false lets the parent handle its resize as usual.
        setRect(viewRect);
    }
    return false;
}

void navigator::paintEvent(QPaintEvent *)
{
    if (thumbnail.isNull())
        return;
    const int fw = navigatorFrameWidth();
    QPainter painter(this);
    // The two fills leave a black and then a white border, each fw wide, around the thumbnail.
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect().adjusted(fw, fw, -fw, -fw), Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect inner = innerRect();
    painter.drawImage(inner, thumbnail);
    if (frameRect.width() > 0 && frameRect.height() > 0) {
        painter.setClipRect(inner);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, fw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(frameRect);
        if (innerFrameRect.width() > 0 && innerFrameRect.height() > 0) {
            painter.setPen(QPen(Qt::black, fw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawRect(innerFrameRect);
        }
    }
}

void navigator::resizeEvent(QResizeEvent *)
{
    setRect(viewRect);
}

void navigator::centreViewRectAt(int cx, int cy)
{
    // QRect's right() is left() + width() - 1, so w is one less than the width and rebuilding from
    // corner points keeps the size. A view 100 wide centred at 200 gives w = 99 and spans 151 to
    // 250. frameRect stays as it was until setRect runs.
    const int w = viewRect.right() - viewRect.left(), h = viewRect.bottom() - viewRect.top();
    const int x1 = cx - w / 2, y1 = cy - h / 2;
    viewRect = QRect(QPoint(x1, y1), QPoint(x1 + w, y1 + h));
}

void navigator::restartHideTimer()
{
    hideTimer->start(mainWorkspace::navigatorHideDelay());
}

void navigator::mousePressEvent(QMouseEvent *event)
{
    const double s = scale();
    if (thumbnail.isNull() || event->button() != Qt::LeftButton || !(s > 0.0))
        return;
    const QPoint p = event->pos();
    if (frameRect.contains(p)) {
        const QRect inner = innerRect();
        // Keeps the distance from the pointer to the view's centre, so that grabbing the frame
        // off-centre does not make it jump: centre 2000 and pointer at 1900 give 100, which
        // mouseMoveEvent adds back. Outside the frame the offset is zero and the view centres on
        // the pointer.
        grabOffsetX = (viewRect.left() + viewRect.right()) / 2 - int((p.x() - inner.left()) / s);
        grabOffsetY = (viewRect.top() + viewRect.bottom()) / 2 - int((p.y() - inner.top()) / s);
    } else {
        grabOffsetX = grabOffsetY = 0;
    }
    dragging = true;
    mouseMoveEvent(event);
}

void navigator::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    const double s = scale();
    // Mouse tracking also delivers moves without a button, which only change the cursor. The scale
    // test guards the divisions below.
    if (!dragging || thumbnail.isNull() || !(s > 0.0))
        return;
    const QRect inner = innerRect();
    const QPoint p = event->pos();
    centreViewRectAt(int((p.x() - inner.left()) / s + grabOffsetX), int((p.y() - inner.top()) / s + grabOffsetY));
    emit viewportSet(viewRect);
    if (showNavigatorOption() != 0) {
        // A drag does not count as a zoom, so it keeps the navigator up under any option but 0.
        zoomTriggered = false;
        restartHideTimer();
        updatePlacement();
    }
}

void navigator::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void navigator::wheelEvent(QWheelEvent *event)
{
    const double s = scale();
    if (thumbnail.isNull() || !(s > 0.0))
        return;
    // The modifiers must be exactly Ctrl; otherwise the ignored event passes on to the parent
    // widget.
    if (zoomWithCtrlOption() && QApplication::keyboardModifiers() != Qt::ControlModifier) {
        event->ignore();
        return;
    }
    const QRect inner = innerRect();
    const QPointF p = event->position();
    centreViewRectAt(int((p.x() - inner.left()) / s), int((p.y() - inner.top()) / s));
    emit wheelMoved(viewRect, *event);
    if (showNavigatorOption() == 2) {
        zoomTriggered = true;
        restartHideTimer();
        updatePlacement();
    }
}

void navigator::hideOnTimer()
{
    // The single-shot timer is already inactive here, so updatePlacement would hide the navigator
    // unless it is always visible. Restarting it first keeps the navigator up while a button is
    // held or the pointer is over it.
    if (isVisible() && (QApplication::mouseButtons() != Qt::NoButton || rect().contains(mapFromGlobal(QCursor::pos()))))
        restartHideTimer();
    updatePlacement();
}

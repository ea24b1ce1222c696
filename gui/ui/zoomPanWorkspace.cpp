/*
 * Keeps a zoomable view, its two scroll bars and its scale in step. The bars' values are the
 * scroll position, and centerX and centerY hold that position as doubles so that it carries over a
 * scale change. Scrolling, dragging in the area and rescaling end in redrawFast, which copies the
 * bars into the view, renders fast and arms the timer for the full render. Where both bars are set
 * together their signals are blocked, since scrollChanged would otherwise overwrite the centre
 * half-way. attachArea has to run before the first event or call that touches the view.
 */
#include "gui/ui/zoomPanWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/pyramid.h"
#include "gui/ui/spinner.h"
#include "gui/ui/zoomPanArea.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

// Four dark entries followed by four light ones. applyBackground and toggleBackgroundColor wrap
// the index with a literal 8, so a change of length has to be made there too.
const int zoomPanWorkspace::backgroundColors[8] = {0x403028, 0x402828, 0x201510, 0x201010,
                                                   0xc0a0a8, 0xc0a8a8, 0xf0d0d8, 0xf0d8d8};

// Builds the parts that need no area. The view and the spinner stay null until attachArea, which
// also puts these widgets into a layout.
zoomPanWorkspace::zoomPanWorkspace(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    redrawTimer.setSingleShot(true);
    redrawTimer.setInterval(200);
    horizontalBar = new QScrollBar(Qt::Horizontal, this);
    verticalBar = new QScrollBar(Qt::Vertical, this);
    horizontalBar->setTracking(true);
    verticalBar->setTracking(true);
    horizontalBar->setRange(0, 0);
    verticalBar->setRange(0, 0);
    backgroundButton = new QPushButton(this);
    backgroundButton->setFlat(true);
    backgroundButton->setIcon(QIcon(QStringLiteral(":/resources/toggle_bg.png")));
    // A click on the switch must not take the keyboard focus away from the widget that has it.
    backgroundButton->setFocusPolicy(Qt::NoFocus);
    backgroundButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    backgroundButton->setMaximumSize(14, 14);
    backgroundButton->setStyleSheet(QStringLiteral("QPushButton { margin: 1px; border-radius: 0px; }"));

    connect(backgroundButton, &QPushButton::clicked, this, &zoomPanWorkspace::toggleBackgroundColor);
    connect(horizontalBar, &QScrollBar::valueChanged, this, &zoomPanWorkspace::scrollChanged);
    connect(verticalBar, &QScrollBar::valueChanged, this, &zoomPanWorkspace::scrollChanged);
    connect(&redrawTimer, &QTimer::timeout, this, &zoomPanWorkspace::redrawOnTimer);
}

zoomPanWorkspace::~zoomPanWorkspace() = default;

void zoomPanWorkspace::attachArea(zoomPanArea *area)
{
    view = area;
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(view, 0, 0);
    grid->addWidget(horizontalBar, 1, 0);
    grid->addWidget(verticalBar, 0, 1);
    grid->addWidget(backgroundButton, 1, 1);
    // The spinner is a child of the area, so its position is counted from the area's corner and
    // not from this container's.
    busySpinner = new spinner(view);
    busySpinner->hide();
    applyBackground();
    connect(view, &zoomPanArea::offsetsChanged, this, &zoomPanWorkspace::setScrollBars);
    // Qt runs connections in the order they were made: listeners of the forwarded signal see the
    // gesture before wheelScroll moves a bar.
    connect(view, &zoomPanArea::wheelChanged, this, &zoomPanWorkspace::wheelChanged);
    connect(view, &zoomPanArea::wheelChanged, this, &zoomPanWorkspace::wheelScroll);
    connect(view, &zoomPanArea::dblClick, this, &zoomPanWorkspace::zoomInOut);
    connect(view, &zoomPanArea::clicked, this, &zoomPanWorkspace::clicked);
}

void zoomPanWorkspace::setImageShown(bool shown)
{
    view->imageShown = shown;
    view->render(true);
    view->update();
    // The bars may have been clamped to a new range, so the centre is read back from them.
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

void zoomPanWorkspace::clearImage()
{
    view->image.init();
    // Image and origin are reset before the ranges are computed, because updateScrollRanges
    // derives both ends from them. With width 0 and origin 0 the low end is not below the high end
    // and the range collapses to 0.
    view->originX = view->originY = 0;
    updateScrollRanges();
    setImageShown(false);
}

void zoomPanWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    // This is the counterpart of zoomWidget::incDecZoom: with the option off, or without settings,
    // the wheel is left to zooming.
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int step = dir > 0 ? 1 : -1;
    QScrollBar *bar = orientation == 2 ? verticalBar : horizontalBar;
    const double extent = (orientation == 2 ? view->height() : view->width()) + wheelExtentExtra;
    const double s = view->scale > 0 ? view->scale : 1.0;
    const double range = verticalBar->maximum() - verticalBar->minimum();
    // A positive direction moves towards smaller values, and the step shrinks as the scale grows.
    // With a range of 1000, scale 1 and an extent of 800 one notch is 1000 * 0.05 * 800 * 0.001 =
    // 40. The bar clamps the result, and its signal leads through scrollChanged to the redraw.
    bar->setValue(int(bar->value() - range * step * 0.05 / s * extent * 0.001));
}

double zoomPanWorkspace::interfaceRatio()
{
    return settingsStore ? settingsStore->devicePixelRatio : 1.0;
}

void zoomPanWorkspace::renderBands(int top, int bottom, int columns, const std::function<void(int, int)> &draw)
{
    const int rows = bottom - top;
    // An empty or inverted region never reaches draw.
    if (rows <= 0 || columns <= 0)
        return;
    // Small areas are drawn on the calling thread: handing bands over would cost more than it saves.
    const int n = int64_t(columns) * rows > 65535 ? workerThreadCount(threadRule_t::interactive) : 1;
    // The bands count from row 0, so top is added back before draw sees them. draw has to cope
    // with running on several threads at once, each with its own rows.
    parallelBands(rows, n, [&draw, top](int, int64_t first, int64_t end) { draw(top + int(first), top + int(end)); });
}

bool zoomPanWorkspace::wheelGesture(const QWheelEvent *event, int *direction, int *orientation)
{
    // The vertical delta wins when both are present. Without a delta the orientation has been
    // written but the direction keeps the caller's value.
    int delta = event->angleDelta().y();
    *orientation = 2;
    if (delta == 0) {
        delta = event->angleDelta().x();
        *orientation = 1;
    }
    if (delta == 0)
        return false;
    *direction = delta > 0 ? 4 : -4;
    return true;
}

void zoomPanWorkspace::applyBackground()
{
    int index = settingsStore ? settingsStore->misc.backgroundColor : 2;
    // Brings stored values outside 0 to 7 back into the table, negative ones included: -1 becomes
    // 7 and 9 becomes 1. The corrected index is stored again.
    index = ((index % 8) + 8) % 8;
    if (settingsStore)
        settingsStore->misc.backgroundColor = index;
    const int colour = backgroundColors[index];
    // The lowest byte goes first: entry 2, 0x201510, gives 0x10, 0x15 and 0x20.
    view->background[0] = uint8_t(colour & 0xff);
    view->background[1] = uint8_t((colour >> 8) & 0xff);
    view->background[2] = uint8_t((colour >> 16) & 0xff);
}

void zoomPanWorkspace::redrawFast()
{
    view->scrollX = horizontalBar->value();
    view->scrollY = verticalBar->value();
    view->render(true);
    view->update();
    // Starting a running timer restarts it, so a burst of scroll steps ends in one full render.
    // With live anti-aliasing no second pass is requested.
    if (!view->liveAntiAliasing)
        redrawTimer.start();
}

void zoomPanWorkspace::updateScrollRanges()
{
    const double r = interfaceRatio();
    const double W = view->width() * r, H = view->height() * r;
    const double s = view->scale;
    const int imageWidth = view->image.levels[0].width, imageHeight = view->image.levels[0].height;
    const int originX = view->originX, originY = view->originY;
    {
        // setRange can clamp a bar's value and would then call scrollChanged in the middle of the
        // update.
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        // The bar value 0 puts the origin in the middle of the area. For an area 800 wide and an
        // image 2000 wide with origin 1000 at scale 1, lo is -599 and hi is 599, widened by 20 to
        // -619 and 619. At scale 0.25 they are 150 and -150: the image fits and there is nothing
        // to scroll.
        const int lo = int(W / 2 - originX * s + 0.5);
        const int hi = -int(W / 2 - (imageWidth - originX) * s + 0.5);
        if (lo < hi)
            horizontalBar->setRange(lo - 20, hi + 20);
        else
            horizontalBar->setRange(0, 0);
        const int loY = int(H / 2 - originY * s + 0.5);
        const int hiY = -int(H / 2 - (imageHeight - originY) * s + 0.5);
        if (loY < hiY)
            verticalBar->setRange(loY - 20, hiY + 20);
        else
            verticalBar->setRange(0, 0);
        if (pageStepFollowsRange) {
            // At least 1, because a bar with an empty range would otherwise get a page step of 0.
            horizontalBar->setPageStep(std::max(1, (horizontalBar->maximum() - horizontalBar->minimum()) / 10));
            verticalBar->setPageStep(std::max(1, (verticalBar->maximum() - verticalBar->minimum()) / 10));
        }
    }
    if (horizontalBar->maximum() == 0 && verticalBar->maximum() == 0)
        centerX = centerY = 0;
    if (!view->canvasStale) {
        // redrawFast arms the timer again where a full render is still wanted.
        redrawTimer.stop();
        redrawFast();
    }
}

void zoomPanWorkspace::rescale(double s)
{
    view->scale = s;
    {
        // The ranges of the new scale first, so that the centre is not clipped to the old ones.
        const bool stale = view->canvasStale;
        // Marking the canvas stale keeps this first pass from redrawing with the new scale and the
        // old position. The previous flag is put back, so a canvas that really was stale stays so.
        view->canvasStale = true;
        updateScrollRanges();
        view->canvasStale = stale;
    }
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(int(centerX));
        verticalBar->setValue(int(centerY));
    }
    view->scrollX = horizontalBar->value();
    view->scrollY = verticalBar->value();
    // The second pass finds the ranges already right and serves to redraw, now with bars and scale
    // matching.
    updateScrollRanges();
}

void zoomPanWorkspace::setScale(double s)
{
    const double old = view->scale;
    // The old scale is a divisor below, and a zero or negative new scale would turn the ranges
    // around.
    if (s <= 0 || old <= 0)
        return;
    if (zoomAtCursor) {
        // A point d image pixels from the origin moves by (s - old) * d on screen, and the centre
        // follows by the same amount. Going from 1 to 1.5 with the cursor 300 pixels right of the
        // origin adds 150.
        centerX += (s - old) * (view->cursorX - view->originX);
        centerY += (s - old) * (view->cursorY - view->originY);
        zoomAtCursor = false;
    } else {
        // The point in the middle of the area stays there: a centre of 200 at scale 1 becomes 400
        // at scale 2.
        centerX = s * centerX / old;
        centerY = s * centerY / old;
    }
    rescale(s);
}

void zoomPanWorkspace::zoomInOut(int x, int y)
{
    if (!zoom)
        return;
    // The double click toggles: from the fit step to 100 %, from other steps back to fit.
    if (zoom->isFit()) {
        setUpdatesEnabled(false);
        // The double-clicked image point stays in place.
        const double old = view->scale;
        centerX += (view->originX - x) * (old - 1);
        centerY += (view->originY - y) * (old - 1);
        zoomAtCursor = false;
        rescale(1.0);
        // The scale is already 1 here, so a setScale(1.0) that follows from the widget's signal
        // multiplies the centre by 1 and keeps the position just set.
        zoom->set100();
        setUpdatesEnabled(true);
    } else {
        zoom->setFit();
    }
}

void zoomPanWorkspace::scrollChanged(int value)
{
    // While the canvas is stale the bars do not describe what is shown, so neither centre nor
    // picture follows them.
    if (view->canvasStale)
        return;
    redrawTimer.stop();
    // INT_MAX asks for a redraw that leaves the kept centre alone.
    if (value != INT_MAX) {
        centerX = horizontalBar->value();
        centerY = verticalBar->value();
    }
    redrawFast();
}

void zoomPanWorkspace::setScrollBars(int ox, int oy)
{
    redrawTimer.stop();
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(ox);
        verticalBar->setValue(oy);
    }
    // The requested offsets may lie outside the ranges, so the centre takes what the bars
    // accepted.
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
    redrawFast();
}

void zoomPanWorkspace::redrawOnTimer()
{
    view->render(false);
    view->update();
}

void zoomPanWorkspace::toggleBackgroundColor()
{
    if (settingsStore)
        settingsStore->misc.backgroundColor = (settingsStore->misc.backgroundColor + 1) % 8;
    applyBackground();
    view->render(true);
    view->update();
}

void zoomPanWorkspace::paintEvent(QPaintEvent *event)
{
    // A change made in another view is followed.
    const uint8_t before[3] = {view->background[0], view->background[1], view->background[2]};
    // The colour index lives in the shared settings, so each paint reads it again and renders if
    // the bytes differ.
    applyBackground();
    if (!std::equal(before, before + 3, view->background)) {
        view->render(true);
        view->update();
    }
    QWidget::paintEvent(event);
}

double zoomPanWorkspace::fitPercent() const
{
    const double r = interfaceRatio();
    const int w = view->image.levels[0].width, h = view->image.levels[0].height;
    if (w <= 0 || h <= 0)
        return 100;
    // The 10 extra image pixels leave a narrow margin. A view 800 by 600 with an image 1590 by 990
    // gives 50 and 60, and the smaller one, 50, fits both ways.
    return std::min(view->width() * r * 100 / (w + 10), view->height() * r * 100 / (h + 10));
}

void zoomPanWorkspace::showBusyIndicator()
{
    busySpinner->show();
    busySpinner->raise();
    // The position is computed once per call, which is why resizeEvent calls this again while the
    // spinner is visible.
    busySpinner->move((view->width() - busySpinner->width()) / 2, (view->height() - busySpinner->height()) / 2);
}

void zoomPanWorkspace::hideBusyIndicator()
{
    busySpinner->hide();
}

void zoomPanWorkspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollRanges();
    view->scrollX = view->scrollY = 0;
    // The fit step depends on the area's size and is refreshed here. The slider itself is not
    // moved.
    if (zoom)
        zoom->setFitScale(fitPercent());
    if (busySpinner->isVisible())
        showBusyIndicator();
}

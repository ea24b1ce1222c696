/*
 * Shows the image and its ghost mask in a drawing area whose scroll value is the offset of the
 * view centre from the image origin, in screen pixels. Scrolling and zooming end in redrawFast,
 * which draws a quick version at once and leaves the full-quality one to the timer. The centres
 * keep the fractional position that the integer scroll bars would lose, and the zoom code works on
 * them. While the area's canvas is stale, range updates and scroll changes draw nothing, which the
 * zoom code uses to hold back drawing until its values are set.
 */
#include "hdr/ghostRemovalWorkspace.h"

#include "core/programOptionsSettings.h"
#include "hdr/ghostRemovalArea.h"
#include "ui/spinner.h"
#include "ui/zoomWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

const int ghostRemovalWorkspace::backgroundColors[8] = {0x403028, 0x402828, 0x201510, 0x201010,
                                                        0xc0a0a8, 0xc0a8a8, 0xf0d0d8, 0xf0d8d8};

ghostRemovalWorkspace::ghostRemovalWorkspace(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    redrawTimer.setSingleShot(true);
    redrawTimer.setInterval(200);
    area = new ghostRemovalArea(this);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    horizontalBar = new QScrollBar(Qt::Horizontal, this);
    verticalBar = new QScrollBar(Qt::Vertical, this);
    horizontalBar->setTracking(true);
    verticalBar->setTracking(true);
    horizontalBar->setRange(0, 0);
    verticalBar->setRange(0, 0);
    backgroundButton = new QPushButton(this);
    backgroundButton->setFlat(true);
    backgroundButton->setIcon(QIcon(QStringLiteral(":/resources/toggle_bg.png")));
    backgroundButton->setFocusPolicy(Qt::NoFocus);
    backgroundButton->setMaximumSize(14, 14);
    backgroundButton->setStyleSheet(QStringLiteral("QPushButton { margin: 1px; border-radius: 0px; }"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(area, 0, 0);
    grid->addWidget(horizontalBar, 1, 0);
    grid->addWidget(verticalBar, 0, 1);
    grid->addWidget(backgroundButton, 1, 1);
    // A child of the area rather than a layout item, so resizeEvent has to centre it by hand.
    busySpinner = new spinner(area);
    busySpinner->hide();
    applyBackground();

    connect(backgroundButton, &QPushButton::clicked, this, &ghostRemovalWorkspace::toggleBackgroundColor);
    connect(horizontalBar, &QScrollBar::valueChanged, this, &ghostRemovalWorkspace::scrollChanged);
    connect(verticalBar, &QScrollBar::valueChanged, this, &ghostRemovalWorkspace::scrollChanged);
    connect(area, &ghostRemovalArea::offsetsChanged, this, &ghostRemovalWorkspace::setScrollBars);
    // Wheel and painting events go two ways: out as this widget's own signals, and to the slots
    // here that scroll or schedule the redraw.
    connect(area, &ghostRemovalArea::wheelChanged, this, &ghostRemovalWorkspace::wheelChanged);
    connect(area, &ghostRemovalArea::wheelChanged, this, &ghostRemovalWorkspace::wheelScroll);
    connect(area, &ghostRemovalArea::mouseMoved, this, &ghostRemovalWorkspace::mouseMoved);
    connect(area, &ghostRemovalArea::maskChanged, this, &ghostRemovalWorkspace::maskChanged);
    connect(area, &ghostRemovalArea::clicked, this, &ghostRemovalWorkspace::clicked);
    connect(area, &ghostRemovalArea::painted, this, &ghostRemovalWorkspace::painted);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinished);
    connect(area, &ghostRemovalArea::dblClick, this, &ghostRemovalWorkspace::zoomInOut);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinishedSlot);
    connect(&redrawTimer, &QTimer::timeout, this, &ghostRemovalWorkspace::redrawOnTimer);
}

ghostRemovalWorkspace::~ghostRemovalWorkspace() = default;

// Brings the stored index into 0..7 and writes it back, so that it cannot point past the table: -1
// becomes (-1 + 8) % 8 = 7. Without a settings store, index 2 is used. Nothing is drawn here; the
// callers render afterwards where it is needed.
void ghostRemovalWorkspace::applyBackground()
{
    int index = settingsStore ? settingsStore->misc.backgroundColor : 2;
    index = ((index % 8) + 8) % 8;
    if (settingsStore)
        settingsStore->misc.backgroundColor = index;
    const int colour = backgroundColors[index];
    // Colour 0x201510 gives 0x10, 0x15 and 0x20 for the entries 0, 1 and 2.
    area->background[0] = uint8_t(colour & 0xff);
    area->background[1] = uint8_t((colour >> 8) & 0xff);
    area->background[2] = uint8_t((colour >> 16) & 0xff);
}

// Starting the timer again restarts its 200 ms, so a continuous drag gets quick renders and the
// full-quality pass waits for a pause.
void ghostRemovalWorkspace::redrawFast()
{
    area->scrollX = horizontalBar->value();
    area->scrollY = verticalBar->value();
    area->render(true);
    area->update();
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

void ghostRemovalWorkspace::setScale(double s)
{
    const double old = area->scale;
    if (s <= 0 || old <= 0)
        return;
    // An image point x lies at (x - origin) * scale - centre from the middle of the view. To hold
    // the point under the mouse still, the centre must grow by (s - old) * (x - origin): 300
    // pixels right of the origin, going from scale 1 to 2 adds 300. Without the flag the centre is
    // scaled in proportion, which holds the middle of the view. The flag serves one call.
    if (zoomAtCursor) {
        centerX += (s - old) * (area->mouseX - area->originX);
        centerY += (s - old) * (area->mouseY - area->originY);
        zoomAtCursor = false;
    } else {
        centerX = s * centerX / old;
        centerY = s * centerY / old;
    }
    area->scale = s;
    {
        // The ranges of the new scale first, so that the centres are not clipped to the old ones.
        const bool stale = area->canvasStale;
        // Marking the canvas stale keeps this first call from drawing at the old scroll position;
        // the second call below draws once everything is set.
        area->canvasStale = true;
        updateScrollRanges();
        area->canvasStale = stale;
    }
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(int(centerX));
        verticalBar->setValue(int(centerY));
    }
    // Copied here as well as in redrawFast, because no redraw follows if the canvas was stale to
    // begin with.
    area->scrollX = horizontalBar->value();
    area->scrollY = verticalBar->value();
    updateScrollRanges();
    area->rebuildBrushCursor();
}

void ghostRemovalWorkspace::updateScrollRanges()
{
    const double r = area->interfaceRatio();
    const double W = area->width() * r, H = area->height() * r;
    const double s = area->scale;
    const int imageWidth = area->imageWidth(), imageHeight = area->imageHeight();
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        // At lo the left image edge meets the left edge of the view, at hi the right edges meet;
        // the range adds 20 pixels beyond both. For W = 800, an image 4000 wide, origin 2000 and
        // scale 0.5, lo is int(-599.5) = -599 and hi is 599, so the bar runs from -619 to 619. If
        // the image is no wider than the view, lo is not below hi and the bar is pinned at 0.
        const int lo = int(W / 2 - area->originX * s + 0.5);
        const int hi = -int(W / 2 - (imageWidth - area->originX) * s + 0.5);
        if (lo < hi)
            horizontalBar->setRange(lo - 20, hi + 20);
        else
            horizontalBar->setRange(0, 0);
        const int loY = int(H / 2 - area->originY * s + 0.5);
        const int hiY = -int(H / 2 - (imageHeight - area->originY) * s + 0.5);
        if (loY < hiY)
            verticalBar->setRange(loY - 20, hiY + 20);
        else
            verticalBar->setRange(0, 0);
    }
    // With both bars pinned, a leftover centre would otherwise be carried into the next zoom.
    if (horizontalBar->maximum() == 0 && verticalBar->maximum() == 0)
        centerX = centerY = 0;
    if (!area->canvasStale) {
        redrawTimer.stop();
        redrawFast();
    }
}

void ghostRemovalWorkspace::scrollChanged(int value)
{
    if (area->canvasStale)
        return;
    redrawTimer.stop();
    area->scrollX = horizontalBar->value();
    area->scrollY = verticalBar->value();
    // INT_MAX asks for a redraw that leaves the centres and their fractions alone; other values
    // replace them with the bar positions.
    if (value != INT_MAX) {
        centerX = horizontalBar->value();
        centerY = verticalBar->value();
    }
    redrawFast();
}

// Signals are blocked so that moving two bars costs one redraw instead of up to three. The centres
// are read back from the bars because those clip ox and oy to their ranges.
void ghostRemovalWorkspace::setScrollBars(int ox, int oy)
{
    redrawTimer.stop();
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(ox);
        verticalBar->setValue(oy);
    }
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
    redrawFast();
}

void ghostRemovalWorkspace::redrawOnTimer()
{
    area->render(false);
    area->update();
}

void ghostRemovalWorkspace::paintingFinishedSlot()
{
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

void ghostRemovalWorkspace::toggleBackgroundColor()
{
    if (settingsStore)
        settingsStore->misc.backgroundColor = (settingsStore->misc.backgroundColor + 1) % 8;
    applyBackground();
    area->render(true);
    area->update();
}

// Picks up a background index changed elsewhere in the settings. The comparison keeps an ordinary
// repaint from rendering the area again.
void ghostRemovalWorkspace::paintEvent(QPaintEvent *event)
{
    const uint8_t before[3] = {area->background[0], area->background[1], area->background[2]};
    applyBackground();
    if (!std::equal(before, before + 3, area->background)) {
        area->render(true);
        area->update();
    }
    QWidget::paintEvent(event);
}

void ghostRemovalWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int step = dir > 0 ? 1 : -1;
    QScrollBar *bar = orientation == 2 ? verticalBar : horizontalBar;
    const double extent = orientation == 2 ? area->height() + 1 : area->width() + 1;
    const double s = area->scale > 0 ? area->scale : 1.0;
    const double range = verticalBar->maximum() - verticalBar->minimum();
    // With a range of 1000, an extent of 800 and scale 1, a step is 1000 * 0.05 * 800 * 0.001 =
    // 40, backwards for a positive dir. Setting the value fires scrollChanged, which redraws.
    bar->setValue(int(bar->value() - range * step * 0.05 / s * extent * 0.001));
}

void ghostRemovalWorkspace::zoomInOut(int x, int y)
{
    if (!zoom)
        return;
    if (zoom->isFit()) {
        setUpdatesEnabled(false);
        // Same rule as the cursor case of setScale with a new scale of 1: (originX - x) * (scale -
        // 1) equals (1 - scale) * (x - originX), so the double-clicked point stays in place.
        centerX += (area->originX - x) * (area->scale - 1);
        centerY += (area->originY - y) * (area->scale - 1);
        area->scale = 1;
        {
            const bool stale = area->canvasStale;
            area->canvasStale = true;
            updateScrollRanges();
            area->canvasStale = stale;
        }
        {
            QSignalBlocker bh(horizontalBar), bv(verticalBar);
            horizontalBar->setValue(int(centerX));
            verticalBar->setValue(int(centerY));
        }
        area->scrollX = horizontalBar->value();
        area->scrollY = verticalBar->value();
        updateScrollRanges();
        zoom->set100();
        setUpdatesEnabled(true);
    } else {
        zoom->setFit();
    }
}

void ghostRemovalWorkspace::setImagePresent(bool present)
{
    area->imagePresent = present;
    area->render(true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

void ghostRemovalWorkspace::clearImage()
{
    area->image.init();
    area->originX = area->originY = 0;
    // The ranges depend on image size and origin, so both are reset first.
    updateScrollRanges();
    setImagePresent(false);
}

double ghostRemovalWorkspace::fitPercent() const
{
    const double r = area->interfaceRatio();
    const int w = area->imageWidth(), h = area->imageHeight();
    if (w <= 0 || h <= 0)
        return 100;
    // The 10 pixels added to each dimension leave a thin border: an 800 x 600 area at ratio 1 and
    // a 3990 x 2990 image give 20. The smaller ratio wins so that both directions fit.
    return std::min(area->width() * r * 100 / (w + 10), area->height() * r * 100 / (h + 10));
}

void ghostRemovalWorkspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollRanges();
    area->scrollX = area->scrollY = 0;
    if (zoom)
        zoom->setFitScale(fitPercent());
    if (busySpinner->isVisible())
        busySpinner->move((area->width() - busySpinner->width()) / 2, (area->height() - busySpinner->height()) / 2);
}

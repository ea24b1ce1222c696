/*
 * Scrolls and zooms the picture drawn by a rawLoadArea. The scroll bars hold the integer offsets
 * that get copied into the area before it renders, while viewOffsetX and viewOffsetY keep the same
 * position as doubles so zooming does not build up rounding error. Scrolling, dragging and zooming
 * end in render(true), followed, unless liveAntiAliasing is on, by render(false) once redrawTimer
 * expires. While the area's rebuildBuffer flag is set, scroll ranges are still computed but these
 * redraws are skipped. Offsets are in device pixels, so widget sizes are multiplied by the pixel
 * ratio first.
 */
#include "input/rawLoadWorkspace.h"

#include "core/programOptionsSettings.h"
#include "input/rawLoadArea.h"
#include "ui/spinner.h"
#include "ui/zoomWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

const uint32_t rawLoadWorkspace::backgroundColours[8] = {0x403028, 0x402828, 0x201510, 0x201010,
                                                         0xC0A0A8, 0xC0A8A8, 0xF0D0D8, 0xF0D8D8};

namespace
{

// Falls back to 1.0 while there is no settings store, so sizes then count as plain widget pixels.
double effectiveRatio()
{
    return settingsStore ? settingsStore->devicePixelRatio : 1.0;
}

} // namespace

rawLoadWorkspace::rawLoadWorkspace(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Single shot, and restarted by each movement, so a run of scroll steps ends in one
    // render(false) 200 ms after the last of them.
    redrawTimer.setSingleShot(true);
    redrawTimer.setInterval(200);
    area = new rawLoadArea(this);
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
    backgroundButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    backgroundButton->setMaximumSize(14, 14);
    backgroundButton->setStyleSheet(QStringLiteral("QPushButton {\t\t\t\t\t\t\t\t\t\tmargin: 1px;\t\t\t\t\t\t\t\t\t\t"
                                                   "border-radius: 0px;\t\t\t\t\t\t\t\t\t}"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(area, 0, 0);
    grid->addWidget(verticalBar, 0, 1);
    grid->addWidget(horizontalBar, 1, 0);
    grid->addWidget(backgroundButton, 1, 1);
    // A child of the area rather than of the workspace, so its position is in the area's
    // coordinates.
    busySpinner = new spinner(area);
    busySpinner->hide();
    applyBackground();

    connect(backgroundButton, &QPushButton::clicked, this, &rawLoadWorkspace::toggleBackgroundColor);
    connect(horizontalBar, &QScrollBar::valueChanged, this, &rawLoadWorkspace::scrollChanged);
    connect(verticalBar, &QScrollBar::valueChanged, this, &rawLoadWorkspace::scrollChanged);
    connect(area, &rawLoadArea::offsetsChanged, this, &rawLoadWorkspace::setScrollBars);
    // The wheel signal is both passed on to the owner and handled here; wheelScroll decides from
    // the settings and the Ctrl key whether it scrolls.
    connect(area, &rawLoadArea::wheelChanged, this, &rawLoadWorkspace::wheelChanged);
    connect(area, &rawLoadArea::wheelChanged, this, &rawLoadWorkspace::wheelScroll);
    connect(area, &rawLoadArea::dblClick, this, &rawLoadWorkspace::zoomInOut);
    connect(&redrawTimer, &QTimer::timeout, this, &rawLoadWorkspace::redrawOnTimer);
    connect(area, &rawLoadArea::clicked, this, &rawLoadWorkspace::clicked);
    connect(area, &rawLoadArea::acquireSample, this, &rawLoadWorkspace::acquireSample);
}

rawLoadWorkspace::~rawLoadWorkspace() = default;

void rawLoadWorkspace::applyBackground()
{
    int index = settingsStore ? settingsStore->misc.backgroundColor : 2;
    // Wraps any stored number into 0..7, negatives included: -1 gives (-1 + 8) % 8 = 7. The
    // wrapped value is written back to the store.
    index = ((index % 8) + 8) % 8;
    if (settingsStore)
        settingsStore->misc.backgroundColor = index;
    // Low byte: first checker grey, middle byte: second checker grey, high byte: the empty grey.
    const uint32_t colour = backgroundColours[index];
    area->background[0] = uint8_t(colour & 0xFF);
    area->background[1] = uint8_t((colour >> 8) & 0xFF);
    area->background[2] = uint8_t((colour >> 16) & 0xFF);
}

// Without a settings store nothing remembers the step, so applyBackground picks entry 2 again.
void rawLoadWorkspace::toggleBackgroundColor()
{
    if (settingsStore)
        settingsStore->misc.backgroundColor = (settingsStore->misc.backgroundColor + 1) % 8;
    applyBackground();
    area->render(true);
    area->update();
}

void rawLoadWorkspace::paintEvent(QPaintEvent *event)
{
    // Picks up a background setting changed elsewhere. The comparison matters: rendering without
    // it would make each paint of the workspace redraw the area too.
    const uint8_t before[3] = {area->background[0], area->background[1], area->background[2]};
    applyBackground();
    if (!std::equal(before, before + 3, area->background)) {
        area->render(true);
        area->update();
    }
    QWidget::paintEvent(event);
}

// The image and centre are reset before updateScrollBars because the ranges are computed from
// them; the view offsets are read back from the bars last.
void rawLoadWorkspace::resetView()
{
    area->image.init();
    area->centreX = 0;
    area->centreY = 0;
    area->sampleX = -1;
    area->sampleY = -1;
    area->sampleSize = 40;
    area->showImage = false;
    updateScrollBars();
    area->render(true);
    area->update();
    viewOffsetX = horizontalBar->value();
    viewOffsetY = verticalBar->value();
}

void rawLoadWorkspace::setImageShown(bool shown)
{
    area->showImage = shown;
    area->render(true);
    area->update();
    viewOffsetX = horizontalBar->value();
    viewOffsetY = verticalBar->value();
}

// Computes how far the view may move from the image centre, with 20 pixels to spare at each end.
// For an 800 pixel area, ratio 1, scale 1 and a 1000 pixel image centred at 500, a is -99 and b is
// 99, so the range is -119..119. At scale 0.5 a is 150 and b is -150: the image fits and the range
// collapses to 0..0.
void rawLoadWorkspace::updateScrollBars()
{
    redrawTimer.stop();
    const double r = effectiveRatio();
    const double s = area->scale;
    const int imageWidth = area->image.levels[0].width, imageHeight = area->image.levels[0].height;
    {
        // setRange can clamp the value and emit valueChanged; unblocked, that would run
        // scrollChanged and overwrite the view offsets in the middle of a zoom.
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        const int a = int(area->width() * r * 0.5 - area->centreX * s + 0.5);
        const int b = -int(area->width() * r * 0.5 - (imageWidth - area->centreX) * s + 0.5);
        if (a < b)
            horizontalBar->setRange(a - 20, b + 20);
        else
            horizontalBar->setRange(0, 0);
        horizontalBar->setPageStep(std::max(1, (horizontalBar->maximum() - horizontalBar->minimum()) / 10));
        const int c = int(area->height() * r * 0.5 - area->centreY * s + 0.5);
        const int d = -int(area->height() * r * 0.5 - (imageHeight - area->centreY) * s + 0.5);
        if (c < d)
            verticalBar->setRange(c - 20, d + 20);
        else
            verticalBar->setRange(0, 0);
        verticalBar->setPageStep(std::max(1, (verticalBar->maximum() - verticalBar->minimum()) / 10));
    }
    if (horizontalBar->maximum() == 0 && verticalBar->maximum() == 0) {
        viewOffsetX = 0;
        viewOffsetY = 0;
    }
    if (!area->rebuildBuffer) {
        area->offsetX = horizontalBar->value();
        area->offsetY = verticalBar->value();
        area->render(true);
        area->update();
        if (!area->liveAntiAliasing)
            redrawTimer.start();
    }
}

void rawLoadWorkspace::zoomTo(double a)
{
    const double c = area->scale;
    if (c <= 0 || a <= 0)
        return;
    // To hold the image point under the cursor still, the offset grows by the scale change times
    // its distance from the centre: from 0.5 to 1.0, a point 200 pixels right of the centre adds
    // 100. The flag serves one zoom only.
    if (zoomAtPoint) {
        viewOffsetX += (a - c) * (area->cursorImageX - area->centreX);
        viewOffsetY += (a - c) * (area->cursorImageY - area->centreY);
        zoomAtPoint = false;
    } else {
        // Scaling the offset by the same ratio keeps the middle of the view in place: 100 at scale
        // 0.5 becomes 200 at 1.0.
        viewOffsetX *= a / c;
        viewOffsetY *= a / c;
    }
    area->scale = a;
    // The ranges must match the new scale before the values are set, or setValue would clamp to
    // the old limits. The second call below renders with the final offsets.
    updateScrollBars();
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(int(viewOffsetX));
        verticalBar->setValue(int(viewOffsetY));
    }
    area->offsetX = horizontalBar->value();
    area->offsetY = verticalBar->value();
    updateScrollBars();
}

// Zooms about the middle of the view unless zoomAtPoint was set beforehand.
void rawLoadWorkspace::setScale(double s)
{
    zoomTo(s);
}

void rawLoadWorkspace::enableEyedropper(bool en, bool showArea)
{
    area->eyedropperEnabled = en;
    area->showSampleArea = showArea;
    if (!en)
        area->setCursor(Qt::ArrowCursor);
    area->render(false);
    area->update();
}

// Passes the bars' values, already clamped to their ranges, to the area. INT_MAX as the value
// leaves the view offsets untouched.
void rawLoadWorkspace::afterOffsets(int value)
{
    area->offsetX = horizontalBar->value();
    area->offsetY = verticalBar->value();
    if (value != INT_MAX) {
        viewOffsetX = horizontalBar->value();
        viewOffsetY = verticalBar->value();
    }
    area->render(true);
    area->update();
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

void rawLoadWorkspace::scrollChanged(int value)
{
    if (area->rebuildBuffer)
        return;
    redrawTimer.stop();
    afterOffsets(value);
}

// Answers offsets reported by the area. The bars are blocked so that moving both leads to one
// redraw through afterOffsets, not one per bar.
void rawLoadWorkspace::setScrollBars(int ox, int oy)
{
    redrawTimer.stop();
    {
        QSignalBlocker bh(horizontalBar), bv(verticalBar);
        horizontalBar->setValue(ox);
        verticalBar->setValue(oy);
    }
    if (area->rebuildBuffer)
        return;
    afterOffsets(0);
}

void rawLoadWorkspace::redrawOnTimer()
{
    area->render(false);
    area->update();
}

// Scrolls only when zoomWithCtrl is on and Ctrl is not the modifier held. A step is 5% of the
// range, divided by the scale and multiplied by the widget's extent in thousands: range 2000,
// scale 1 and width 1000 move the bar by 100. A positive direction lowers the value, and setValue
// triggers the redraw through scrollChanged.
void rawLoadWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (!(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int d = dir > 0 ? 1 : (dir < 0 ? -1 : 0);
    QScrollBar *bar = orientation == 1 ? horizontalBar : verticalBar;
    const double extent = orientation == 1 ? width() : height();
    const double s = area->scale > 0 ? area->scale : 1.0;
    bar->setValue(int(bar->value() - d * (bar->maximum() - bar->minimum()) * 0.05 / s * extent * 0.001));
}

void rawLoadWorkspace::zoomInOut(int, int)
{
    if (!zoomControl)
        return;
    if (zoomControl->isFit()) {
        // Painting is held back until the scale and the zoom control agree. zoomTo runs first so
        // that it uses the cursor position; a later setScale(1.0) would then multiply the offsets
        // by 1.
        setUpdatesEnabled(false);
        zoomAtPoint = true;
        zoomTo(1.0);
        zoomControl->set100();
        setUpdatesEnabled(true);
    } else {
        zoomControl->setFit();
    }
}

int rawLoadWorkspace::fitPercent() const
{
    const double r = effectiveRatio();
    const int w = area->image.levels[0].width, h = area->image.levels[0].height;
    if (w <= 0 || h <= 0)
        return 100;
    // The tighter side decides, with 10 image pixels added as a margin and the result rounded
    // down. An 800 x 600 area at ratio 1 and a 1590 x 990 image give 50 and 60, so 50.
    return std::min(int(area->width() * r * 100 / (w + 10)), int(area->height() * r * 100 / (h + 10)));
}

void rawLoadWorkspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Set before updateScrollBars so that this call only recomputes the ranges and neither renders
    // nor starts the timer.
    area->rebuildBuffer = true;
    updateScrollBars();
    area->offsetX = 0;
    area->offsetY = 0;
    if (zoomControl)
        zoomControl->setFitScale(fitPercent());
    // Showing the spinner again recentres it in the resized area.
    if (busySpinner->isVisible())
        showBusyIndicator();
}

void rawLoadWorkspace::showBusyIndicator()
{
    busySpinner->show();
    busySpinner->raise();
    busySpinner->move((area->width() - busySpinner->width()) / 2, (area->height() - busySpinner->height()) / 2);
}

void rawLoadWorkspace::hideBusyIndicator()
{
    busySpinner->hide();
}

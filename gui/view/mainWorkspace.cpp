/*
 * Joins the image area, two scroll bars, a background button, a navigator overlay and a spinner
 * into one view, and turns zooming, scrolling, resizing and cropping into redraws. A view change
 * marks the screen caches unfilled under displayMutex, copies the bar values into the image area's
 * offsets, then goes through redrawAfterViewChange and finishViewChange. The redraw is either a
 * full one at once, or a fast one with a full one following when redrawTimer fires. scrollX and
 * scrollY remember the scroll position between zoom steps. The bars are set with their signals
 * blocked wherever the code drives them itself, because scrollChanged would otherwise start a
 * second redraw.
 */
#include "gui/view/mainWorkspace.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/view/healingPaint.h"
#include "engine/view/maskPaint.h"
#include "gui/core/skin.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/spinner.h"
#include "gui/ui/zoomWidget.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/navigator.h"

#include <QApplication>
#include <QGridLayout>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// Each entry packs three greys that applyBackgroundColor takes apart, from the low byte up:
// checkerGreyA, checkerGreyB, backgroundGrey. The count of 8 is repeated in the wrap-around
// arithmetic there and in toggleBackgroundColor, so the table and those places must change
// together.
const int32_t backgroundTriples[8] = {0x403028, 0x402828, 0x201510, 0x201010, 0xc0a0a8, 0xc0a8a8, 0xf0d0d8, 0xf0d8d8};

int showNavigatorOption()
{
    // Without settings 2 applies. 0 keeps scrolling from starting the navigator's hide timer, and
    // only 2 lets a zoom start it.
    return settingsStore ? settingsStore->misc.showNavigator : 2;
}

// Fractions of the guide lines: the golden section for type 2, thirds otherwise.
double guideFraction(int type)
{
    // 0.38197 is 1 - 0.61803, the shorter part of the golden section.
    return type == 2 ? 0.3819660112501051 : 1.0 / 3.0;
}
} // namespace

// startHint and splitViewMode are initialised through imageArea. Members are initialised in the
// order of their declaration, so imageArea has to be declared before both.
mainWorkspace::mainWorkspace(processingProject *project, QWidget *parent)
    : QWidget(parent), imageArea(new mainImageArea(project, this)), project(project), startHint(imageArea->viewEmpty),
      splitViewMode(imageArea->splitViewMode)
{
    // Qt needs these types registered by name before a queued connection can carry them as
    // arguments.
    qRegisterMetaType<rgblDouble_t>("rgblDouble_t");
    qRegisterMetaType<cropRect>("cropRect");
    qRegisterMetaType<transformParams_t>("transformParams_t");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    hScrollBar = new QScrollBar(Qt::Horizontal);
    vScrollBar = new QScrollBar(Qt::Vertical);
    hScrollBar->setTracking(true);
    vScrollBar->setTracking(true);
    backgroundButton = new QPushButton(QString());
    backgroundButton->setIcon(QIcon(QStringLiteral(":/resources/toggle_bg.png")));
    backgroundButton->setFlat(true);
    // A click on the button leaves the keyboard focus where it was.
    backgroundButton->setFocusPolicy(Qt::NoFocus);
    backgroundButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    backgroundButton->setMaximumSize(14, 14);
    backgroundButton->setStyleSheet(QStringLiteral("QPushButton { margin: 1px; border-radius: 0px; }"));
    // The bars and the button were created without a parent; adding them to this layout makes them
    // children of the workspace, which then deletes them.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(imageArea, 0, 0);
    grid->addWidget(vScrollBar, 0, 1);
    grid->addWidget(hScrollBar, 1, 0);
    grid->addWidget(backgroundButton, 1, 1);

    navigatorWidget = new navigator(imageArea);
    // The thumbnail is built on demand: refreshNavigator just marks it stale, and the work is done
    // here when the navigator asks for it.
    navigatorWidget->thumbnailWanted = [this] {
        if (navigatorThumbnailStale)
            makeNavigatorThumbnail();
    };
    navigatorOverlay = navigatorWidget;
    // As an event filter the navigator sees the image area's events before the image area handles
    // them.
    imageArea->installEventFilter(navigatorWidget);
    navigatorWidget->hide();

    for (int32_t triple : backgroundTriples)
        backgroundColors.append(triple);
    // Reads backgroundColors, so the list has to be filled first.
    applyBackgroundColor();
    imageArea->liveAntiAliasing = settingsStore && settingsStore->performance.liveAntiAliasing;

    // Starting a running single-shot timer restarts it, so a quick series of view changes ends in
    // one full redraw, 450 ms after the last of them.
    redrawTimer = new QTimer(this);
    redrawTimer->setSingleShot(true);
    redrawTimer->setInterval(450);

    connect(this, &mainWorkspace::viewportChanged, navigatorWidget, &navigator::setRect);
    connect(navigatorWidget, &navigator::viewportSet, this, [this](QRect r) { setViewport(r); });
    connect(navigatorWidget, &navigator::wheelMoved, this, &mainWorkspace::wheelMoved);
    connect(imageArea, &mainImageArea::clickedEmpty, this, &mainWorkspace::clickedEmpty);
    connect(imageArea, &mainImageArea::cropApplied, this, &mainWorkspace::cropApplied);
    connect(imageArea, &mainImageArea::cropAreaChanged, this, &mainWorkspace::cropAreaChanged);
    connect(imageArea, &mainImageArea::cropAbandoned, this, &mainWorkspace::cropAbandoned);
    connect(imageArea, &mainImageArea::sampleTaken, this, &mainWorkspace::sampleTaken);
    connect(imageArea, &mainImageArea::centerMoved, this, &mainWorkspace::centerMoved);
    connect(imageArea, &mainImageArea::sampleAbandoned, this, &mainWorkspace::sampleAbandoned);
    connect(imageArea, &mainImageArea::mouseMoved, this, &mainWorkspace::mouseMoved);
    connect(imageArea, &mainImageArea::maskPaintingFinished, this, &mainWorkspace::maskPaintingFinished);
    connect(imageArea, &mainImageArea::healPaintingFinished, this, &mainWorkspace::healPaintingFinished);
    connect(imageArea, &mainImageArea::healingStrokeStarted, this, &mainWorkspace::healingStrokeStarted);
    // wheelChanged is connected twice: it is passed on as a signal here, and further down it also
    // drives wheelScroll.
    connect(imageArea, &mainImageArea::wheelChanged, this, &mainWorkspace::wheelChanged);
    connect(imageArea, &mainImageArea::imagesDropped, this, &mainWorkspace::imagesDropped);
    connect(imageArea, &mainImageArea::cropAngleChanged, this, &mainWorkspace::cropAngleChangedSlot);
    connect(imageArea, &mainImageArea::distortionValueChanged, this, &mainWorkspace::distortionValueChangedSlot);
    connect(imageArea, &mainImageArea::centerMovedApply, this, &mainWorkspace::centerMovedSlot);
    connect(imageArea, &mainImageArea::perspectiveValueChanged, this, &mainWorkspace::perspectiveValueChangedSlot);
    connect(imageArea, &mainImageArea::dblClick, this, &mainWorkspace::zoomInOut);
    connect(this, &mainWorkspace::wheelMoved, this, &mainWorkspace::moveWheel);
    connect(backgroundButton, &QPushButton::clicked, this, &mainWorkspace::toggleBackgroundColor);
    connect(hScrollBar, &QScrollBar::valueChanged, this, &mainWorkspace::scrollChanged);
    connect(vScrollBar, &QScrollBar::valueChanged, this, &mainWorkspace::scrollChanged);
    // With this as the context object, sender() inside setScrollBars is imageArea. That is how
    // setScrollBars tells a move made in the image from one made in the navigator.
    connect(imageArea, &mainImageArea::offsetsChanged, this, [this](int ox, int oy) { setScrollBars(ox, oy); });
    connect(imageArea, &mainImageArea::wheelChanged, this, &mainWorkspace::wheelScroll);
    // redrawOnTimer compares sender() with redrawTimer, which works because the call comes
    // straight from the timer's signal with this as the context object.
    connect(
        redrawTimer, &QTimer::timeout, this, [this] { redrawOnTimer(); }, Qt::DirectConnection);
    // Picks the overload of start() without arguments, which keeps the 450 ms interval.
    connect(imageArea, &mainImageArea::requestTimerStart, redrawTimer, qOverload<>(&QTimer::start));

    // A photo small enough to be shown at 100 % never changes the zoom: without kernels for the
    // starting zoom its hover readout and eyedroppers would sample nothing.
    buildSampleKernels();
    // Runs through updateViewport and refreshView, which use the bars, the timer and the
    // navigator, so it has to come after all of these are created.
    clearImage();
    busySpinner = new spinner(this);
    busySpinner->hide();
}

mainWorkspace::~mainWorkspace() = default;

// Delay in milliseconds before the navigator's hide timer fires: options of 0 or less give 200, 1
// gives 700, anything higher 1500. Without settings option 1 applies.
int mainWorkspace::navigatorHideDelay()
{
    const int option = settingsStore ? settingsStore->misc.navigatorHideDelay : 1;
    if (option <= 0)
        return 200;
    return option == 1 ? 700 : 1500;
}

void mainWorkspace::applyBackgroundColor()
{
    int index = settingsStore ? settingsStore->misc.backgroundColor : 2;
    // Brings any stored index into 0 to 7, negative ones too, since % keeps the sign in C++: -1
    // gives (-1 + 8) % 8 = 7, and 9 gives 1. The corrected index is written back to the settings.
    index = ((index % 8) + 8) % 8;
    if (settingsStore)
        settingsStore->misc.backgroundColor = index;
    // For example 0x201510 gives checkerGreyA 0x10 = 16, checkerGreyB 0x15 = 21 and backgroundGrey
    // 0x20 = 32.
    const int32_t triple = backgroundColors.value(index);
    imageArea->checkerGreyA = uint8_t(triple & 0xff);
    imageArea->checkerGreyB = uint8_t((triple >> 8) & 0xff);
    imageArea->backgroundGrey = uint8_t((triple >> 16) & 0xff);
}

// The lock covers the render alone. repaint() paints before it returns, so the inner scope has to
// end first or painting would run with displayMutex held. Callers must not hold the mutex either.
void mainWorkspace::renderAndRepaint(bool fast, bool refillCaches)
{
    {
        QMutexLocker lock(&displayMutex);
        imageArea->render(fast, refillCaches, 0, false);
    }
    imageArea->repaint();
}

bool mainWorkspace::liveWhileZooming() const
{
    return settingsStore && settingsStore->performance.liveToneMappingWhileZoomingAndPanning;
}

// Tells whether a live redraw is followed by another one from the timer. Both the resample setting
// and live tone mapping have to ask for it; without settings the answer is no.
bool mainWorkspace::resampleFollowUp() const
{
    return settingsStore && settingsStore->performance.resample > 1 && settingsStore->performance.liveToneMapping;
}

// The pyramid and its centre have to be in place before refreshNavigator, which measures the
// visible part on them. The centre is a whole pixel: a width of 4001 gives 2000.
void mainWorkspace::setImage(const pyramid &image, const QString &name)
{
    imageName = name;
    imageArea->imageCaption = name;
    imageArea->imagePyramid = image;
    imageArea->imageCenterX = image.levels[0].width / 2;
    imageArea->imageCenterY = image.levels[0].height / 2;
    refreshNavigator();
    // An image with pixels is shown from now on; without this only the hand-offs that end a
    // preparation would ever mark it, and every other image would stay a flat grey box.
    if (!image.levels[0].ucData)
        refreshView(false);
    else
        imageArea->imageShown = true;
    // Comes after imageShown is settled, because the navigator is enabled only for a shown image
    // and finishViewChange checks that again.
    updateViewport();
}

// The pyramid is emptied before updateViewport so that the ranges collapse. With no image and a
// view 800 wide, scrollMinX is 400 and scrollMaxX -400; the minimum is not below the maximum, so
// the bar gets the range 0 to 0.
void mainWorkspace::clearImage()
{
    resultThumbnail.clear();
    imageArea->imagePyramid.init();
    imageArea->imageCenterX = imageArea->imageCenterY = 0;
    updateViewport();
    refreshView(false);
    navigatorWidget->setImage(nullptr, 0, 0, 0);
}

void mainWorkspace::refreshView(bool imageShown)
{
    imageArea->cursorInImage = false;
    {
        QMutexLocker lock(&displayMutex);
        imageArea->render(true, false, 0, false);
    }
    imageArea->imageShown = imageShown;
    imageArea->repaint();
    updateNavigatorVisibility();
    // The scroll memory is taken from the bars again, so the next zoom starts from the position
    // they really have.
    scrollX = hScrollBar->value();
    scrollY = vScrollBar->value();
}

// The spinner is a child of the workspace but is centred on the image area. The coordinates agree
// because the image area sits in the first grid cell and the layout has no margins. resizeEvent
// calls this again to keep it centred.
void mainWorkspace::showSpinner()
{
    busySpinner->show();
    busySpinner->raise();
    busySpinner->move((imageArea->width() - busySpinner->width()) / 2,
                      (imageArea->height() - busySpinner->height()) / 2);
}

void mainWorkspace::refreshCropArea()
{
    if (!imageArea->cropMode)
        return;
    imageArea->fitCropArea(false);
    renderAndRepaint(false);
}

// Updates the levels of the HDR image, the tone mapping planes and the detail layer together, so
// that none of them lags behind the others after healing. It leaves paintingDirty alone; the
// callers clear it right afterwards.
void mainWorkspace::updateHealedLevels()
{
    if (!project)
        return;
    project->hdr.hdrImage.updateLevels(0, false, -1, QRect(0, 0, -1, -1));
    for (pyramid &plane : project->images.tmPlanes)
        plane.updateLevels(0, false, -1, QRect(0, 0, -1, -1));
    project->images.detailLayer.updateLevels(0, false, -1, QRect(0, 0, -1, -1));
}

// The levels are updated only if something was painted, but the stroke is cleared in either case.
// finishViewChange does the same on a view change, though just in healing mode.
void mainWorkspace::commitPainting()
{
    if (imageArea->paintingDirty) {
        updateHealedLevels();
        imageArea->paintingDirty = false;
    }
    imageArea->healingPainter->clearStroke();
}

// The visible part in pixels of level 0, with inclusive corners. With left = -300, zoom 0.5, a
// view 800 wide, pixel ratio 1 and an image 2000 wide, x1 = int(0.5 + 600) = 600, xe = int(1099 /
// 0.5 + 0.5) = 2198 and x2 = min(2198, 1999) - 1 = 1998. Without an image x2 is at most -2 while
// x1 is at least 0, so the rectangle is invalid.
QRect mainWorkspace::viewportRect() const
{
    const double pr = imageArea->pixelRatio(), zoom = imageArea->zoom;
    const int W0 = imageArea->imagePyramid.levels[0].width, H0 = imageArea->imagePyramid.levels[0].height;
    const double left = imageArea->originX(), top = imageArea->originY();
    const int x1 = std::max(0, int(0.5 - left / zoom)), y1 = std::max(0, int(0.5 - top / zoom));
    const int xe = int((pr * (imageArea->width() - 1) - left) / zoom + 0.5);
    const int ye = int((pr * (imageArea->height() - 1) - top) / zoom + 0.5);
    const int x2 = std::min(xe, W0 - 1) - 1, y2 = std::min(ye, H0 - 1) - 1;
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// May stay unset: zoomInOut and resizeEvent check for null.
void mainWorkspace::setZoomControl(zoomWidget *control)
{
    zoomControl = control;
}

// Offset 0 puts the image centre in the middle of the view; offsets count device pixels. A view
// 800 wide on an image 2000 wide at zoom 1 gives the limits -599 and 599, widened by 20 to -619
// and 619. At zoom 0.25 they are 150 and -150: the image fits, so the range becomes 0 to 0.
void mainWorkspace::updateScrollRanges()
{
    mainImageArea *v = imageArea;
    const double pr = v->pixelRatio(), zoom = v->zoom;
    const double W = v->width() * pr, H = v->height() * pr;
    const int W0 = v->imagePyramid.levels[0].width, H0 = v->imagePyramid.levels[0].height;
    v->scrollMinX = int(W / 2 - v->imageCenterX * zoom + 0.5);
    v->scrollMaxX = -int(W / 2 - (W0 - v->imageCenterX) * zoom + 0.5);
    v->scrollMinY = int(H / 2 - v->imageCenterY * zoom + 0.5);
    v->scrollMaxY = -int(H / 2 - (H0 - v->imageCenterY) * zoom + 0.5);
    // setRange can clamp the value and emit valueChanged. scrollChanged would then lock
    // displayMutex, which setScale already holds while it calls this method.
    const QSignalBlocker blockH(hScrollBar), blockV(vScrollBar);
    if (v->scrollMinX < v->scrollMaxX)
        hScrollBar->setRange(v->scrollMinX - 20, v->scrollMaxX + 20);
    else
        hScrollBar->setRange(0, 0);
    if (v->scrollMinY < v->scrollMaxY)
        vScrollBar->setRange(v->scrollMinY - 20, v->scrollMaxY + 20);
    else
        vScrollBar->setRange(0, 0);
    hScrollBar->setPageStep((hScrollBar->maximum() - hScrollBar->minimum()) / 10);
    vScrollBar->setPageStep((vScrollBar->maximum() - vScrollBar->minimum()) / 10);
}

void mainWorkspace::updateViewport()
{
    // Between beginViewChanges and endViewChanges the request is just noted, so several changes
    // cost a single update.
    if (viewChangeDepth > 0) {
        viewChangeWaits = true;
        return;
    }
    mainImageArea *v = imageArea;
    redrawTimer->stop();
    updateScrollRanges();
    if (hScrollBar->maximum() == 0 && vScrollBar->maximum() == 0)
        scrollX = scrollY = 0;
    // While sizeChanged is set, the ranges are brought up to date but offsets, caches and picture
    // stay as they are.
    if (v->sizeChanged)
        return;
    {
        QMutexLocker lock(&displayMutex);
        // The cached screen content belongs to the old view, so its flags are cleared before the
        // redraw below. The lock keeps this apart from a render in progress.
        if (project)
            imageArea->screenCaches.screenCachesFilled = imageArea->screenCaches.screenCachesToneMapped = false;
    }
    redrawTimer->stop();
    v->offsetX = hScrollBar->value();
    v->offsetY = vScrollBar->value();
    redrawAfterViewChange();
    finishViewChange();
}

// Calls may nest. Only updateViewport waits for the end; scrollChanged and setScrollBars still
// redraw at once.
void mainWorkspace::beginViewChanges()
{
    ++viewChangeDepth;
}

void mainWorkspace::endViewChanges()
{
    // Just the outermost end triggers the update, and only if one was asked for: two begins, three
    // updateViewport calls and two ends give one update. A surplus end is ignored, as the depth
    // never drops below 0.
    if (viewChangeDepth > 0 && --viewChangeDepth == 0 && viewChangeWaits) {
        viewChangeWaits = false;
        updateViewport();
    }
}

// With live tone mapping the full redraw happens now, and the timer adds another only if
// resampling wants it. Otherwise a fast render answers at once and the timer brings the full one.
// Offsets and cache flags must be set before this call.
void mainWorkspace::redrawAfterViewChange()
{
    if (liveWhileZooming()) {
        redrawOnTimer(false);
        if (resampleFollowUp())
            redrawTimer->start();
    } else {
        renderAndRepaint(true);
        redrawTimer->start();
    }
}

// Last step of a view change, once the offsets are final. In healing mode pending painting goes
// into the levels and the stroke is dropped. The viewport signal also moves the navigator's frame.
void mainWorkspace::finishViewChange()
{
    updateNavigatorVisibility();
    if (imageArea->healingMode && imageArea->paintingDirty) {
        updateHealedLevels();
        imageArea->paintingDirty = false;
    }
    if (imageArea->healingMode)
        imageArea->healingPainter->clearStroke();
    if (!suppressViewportSignal)
        emit viewportChanged(viewportRect());
}

void mainWorkspace::redrawOnTimer(bool forceDisableResample)
{
    redrawTimer->stop();
    // Only the timer ends a geometry change. When setParams calls this method directly, the flag
    // it has just set must survive the redraw.
    if (sender() == redrawTimer)
        imageArea->geometryChanged = false;
    {
        QMutexLocker lock(&displayMutex);
        if (toneMappingView && project && project->standing.tmPrepared()) {
            // This render refills the screen caches, which the enabled layers are then tone mapped
            // into in order from 0 to 9. The render without a refill after the block draws the
            // result; refilling there would discard the tone mapping.
            imageArea->render(false, true, 0, false);
            for (int k = 0; k < 10; ++k)
                if (project->tm.layerEnabled[k])
                    doToneMapping(project, &imageArea->screenCaches, nullptr, &project->tm.layerSettings[k], nullptr,
                                  true, forceDisableResample);
        }
        // The refill brought back the stored mask: a gradient still being drawn goes over it again.
        if (imageArea->maskPainter->tool == 3) {
            // The argument is ignored. The call copies the current layer's refilled mask into
            // screenMaskBackup, so it has to come before updateGradientMask.
            currentLayerChangedSlot(0);
            imageArea->updateGradientMask();
        }
        imageArea->render(false, false, 0, false);
    }
    imageArea->repaint();
}

void mainWorkspace::setScale(double s)
{
    mainImageArea *v = imageArea;
    redrawTimer->stop();
    // The old zoom is needed for the offsets below and for the test at the end, after v->zoom has
    // been overwritten.
    const double z = v->zoom;
    {
        QMutexLocker lock(&displayMutex);
        if (keepCursorPoint) {
            // Keeps the image point under the pointer in place. A point lies (x - centre) * zoom -
            // offset from the middle of the view, so the offset must grow by the zoom difference
            // times that distance: from 0.5 to 1.0 with the pointer 300 image pixels right of the
            // centre, by 150. The request holds for one zoom.
            scrollX += (s - z) * (v->cursorImageX - v->imageCenterX);
            scrollY += (s - z) * (v->cursorImageY - v->imageCenterY);
            keepCursorPoint = false;
        } else if (z > 0.0) {
            // Without a pointer position the middle of the view stays put, so the offset scales
            // with the zoom: 200 at 0.5 becomes 400 at 1.0.
            scrollX = s * scrollX / z;
            scrollY = s * scrollY / z;
        }
        // The bars get the new zoom's ranges first: the old ones would clamp the new offsets (from
        // fit, where there is no range at all, a zoom could not keep the point under the pointer).
        v->zoom = s;
        updateScrollRanges();
        // Unblocked, each setValue would run scrollChanged, which locks displayMutex again and
        // overwrites scrollX and scrollY.
        const QSignalBlocker blockH(hScrollBar), blockV(vScrollBar);
        hScrollBar->setValue(int(scrollX));
        vScrollBar->setValue(int(scrollY));
        v->offsetX = hScrollBar->value();
        v->offsetY = vScrollBar->value();
        if (project)
            imageArea->screenCaches.screenCachesFilled = imageArea->screenCaches.screenCachesToneMapped = false;
    }
    // Has to stay outside the locked scope, because it takes displayMutex itself.
    updateViewport();
    if (v->layersMode || v->healingMode)
        v->brushesNeedRebuild = true;

    buildSampleKernels();

    // A call with the same zoom does not bring up the navigator. The frame is set here as well,
    // since updateViewport may have been deferred or have returned early.
    if (s != z) {
        updateNavigatorVisibility();
        if (v->imageShown)
            navigatorWidget->setRect(viewportRect());
        if (showNavigatorOption() == 2) {
            navigatorWidget->zoomTriggered = true;
            navigatorWidget->hideTimer->start(navigatorHideDelay());
            navigatorWidget->updatePlacement();
        }
    }
}

// Builds Gaussian weights row by row, with 1 in the middle and no normalising. The large kernel
// follows the zoom, so setScale rebuilds it; the small one is always 5 x 5 with a variance of 1.
void mainWorkspace::buildSampleKernels()
{
    mainImageArea *v = imageArea;
    // At zoom 1 the radius is 7 and the kernel 15 x 15; from about 3.6 on it stays at 25, which
    // gives 51 x 51. The lower limit of 2 also protects the next step: with radius 1, int(0.36)
    // would be 0 and the exponent would divide by zero.
    v->sampleRadius = std::clamp(int(v->zoom * 7), 2, 25);
    const int r = v->sampleRadius, w = 2 * r + 1;
    // Twice the variance, negated, for a standard deviation of about 0.6 r: radius 7 gives
    // int(17.64) = 17, so d = -34 and a corner weight of exp(98 / -34), about 0.06.
    const double d = -2.0 * int(r * r * 0.36);
    v->sampleKernel.assign(size_t(w) * w, 0.0);
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            v->sampleKernel[size_t((j + r) * w + (i + r))] = std::exp((i * i + j * j) / d);
    v->smallKernel.assign(25, 0.0);
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            v->smallKernel[size_t((j + 2) * 5 + (i + 2))] = std::exp(-0.5 * i * i - 0.5 * j * j);
}

void mainWorkspace::updateNavigatorVisibility()
{
    mainImageArea *v = imageArea;
    const double pr = v->pixelRatio(), zoom = v->zoom;
    const int W = int(v->width() * pr), H = int(v->height() * pr);
    const int W0 = v->imagePyramid.levels[0].width, H0 = v->imagePyramid.levels[0].height;
    const double left = std::floor(W / 2 - v->imageCenterX * zoom - v->offsetX);
    const double top = std::floor(H / 2 - v->imageCenterY * zoom - v->offsetY);
    // The navigator is useful when some edge of the image lies outside the view. The small
    // tolerance keeps rounding in zoom * W0 from counting as an overhang.
    const bool notFitting = left < 0 || top < 0 || left + zoom * W0 > W + 0.000001 || top + zoom * H0 > H + 0.000001;
    const bool always = settingsStore && settingsStore->misc.navigatorAlwaysVisible;
    navigatorWidget->enabled = v->imageShown && W0 > 0 && H0 > 0 && (always || notFitting);
    // A disabled navigator has nothing left to hide, so a pending hide is cancelled.
    if (!navigatorWidget->enabled)
        navigatorWidget->hideTimer->stop();
    navigatorWidget->updatePlacement();
}

// Restarts the hide timer with each scroll, so the delay counts from the last one. zoomTriggered
// is cleared to mark this as a scroll, where setScale sets it.
void mainWorkspace::showNavigatorForScroll()
{
    updateNavigatorVisibility();
    if (!imageArea->imageShown)
        return;
    navigatorWidget->setRect(viewportRect());
    if (showNavigatorOption() != 0) {
        navigatorWidget->zoomTriggered = false;
        navigatorWidget->hideTimer->start(navigatorHideDelay());
        navigatorWidget->updatePlacement();
    }
}

// Handles both bars and reads both values, whichever one moved. It returns at once while
// sizeChanged is set, so range changes during a resize do not redraw.
void mainWorkspace::scrollChanged(int value)
{
    if (imageArea->sizeChanged)
        return;
    {
        QMutexLocker lock(&displayMutex);
        if (project)
            imageArea->screenCaches.screenCachesFilled = imageArea->screenCaches.screenCachesToneMapped = false;
    }
    redrawTimer->stop();
    imageArea->offsetX = hScrollBar->value();
    imageArea->offsetY = vScrollBar->value();
    // INT_MAX asks for a redraw that leaves the scroll memory and the navigator alone.
    if (value != INT_MAX) {
        scrollX = hScrollBar->value();
        scrollY = vScrollBar->value();
        showNavigatorForScroll();
    }
    redrawAfterViewChange();
    finishViewChange();
}

// Moves the view from code, for drags in the image or the navigator. Only a move from the image
// area starts the navigator's hide timer.
void mainWorkspace::setScrollBars(int ox, int oy, bool)
{
    if (sender() == imageArea)
        showNavigatorForScroll();
    {
        QMutexLocker lock(&displayMutex);
        if (project)
            imageArea->screenCaches.screenCachesFilled = imageArea->screenCaches.screenCachesToneMapped = false;
    }
    redrawTimer->stop();
    {
        // Unblocked, the two calls would redraw twice, the first time with just the horizontal
        // offset applied.
        const QSignalBlocker blockH(hScrollBar), blockV(vScrollBar);
        hScrollBar->setValue(ox);
        vScrollBar->setValue(oy);
    }
    // Read back instead of using ox and oy, because the bars clamp to their ranges: with a maximum
    // of 619, a request for 700 ends as 619 in the offset and in the scroll memory.
    imageArea->offsetX = hScrollBar->value();
    imageArea->offsetY = vScrollBar->value();
    scrollX = hScrollBar->value();
    scrollY = vScrollBar->value();
    redrawAfterViewChange();
    finishViewChange();
}

// Turns the rectangle's centre, in image pixels, into an offset from the image centre: x = 1500
// with the image centre at 1000 and zoom 0.5 gives 250.
void mainWorkspace::setViewport(QRect viewRect, bool)
{
    const QPoint c = viewRect.center();
    const int ox = int((c.x() - imageArea->imageCenterX) * imageArea->zoom);
    const int oy = int((c.y() - imageArea->imageCenterY) * imageArea->zoom);
    setScrollBars(ox, oy);
}

// The view is moved to the navigator's position first, then the image area handles the wheel
// there. Updates are off in between, so the intermediate position is not shown; the final
// repaint() paints both steps as one.
void mainWorkspace::moveWheel(QRect viewRect, QWheelEvent e)
{
    setUpdatesEnabled(false);
    setViewport(viewRect);
    imageArea->moveWheel(viewRect, e);
    setUpdatesEnabled(true);
    repaint();
}

void mainWorkspace::setNavigatorAlwaysVisible(bool en)
{
    if (settingsStore)
        settingsStore->misc.navigatorAlwaysVisible = en;
    refreshNavigator();
}

// Marks the thumbnail stale without building it, which keeps this cheap enough to call for each
// new image.
void mainWorkspace::refreshNavigator()
{
    navigatorThumbnailStale = true;
    updateNavigatorVisibility();
    navigatorWidget->setRect(viewportRect());
}

void mainWorkspace::makeNavigatorThumbnail()
{
    navigatorThumbnailStale = false;
    const pyramid &image = imageArea->imagePyramid;
    // The tone mapped result is preferred while it is what the view shows. Its buffer must hold
    // three bytes per pixel for the stated size; a shorter one falls through to the image itself.
    // The product is taken in 64 bits so that it cannot overflow an int.
    if (toneMappingView && !imageArea->showSourcePhoto && !resultThumbnail.isEmpty() &&
        resultThumbnail.size() >= qint64(resultThumbnailWidth) * resultThumbnailHeight * 3) {
        navigatorWidget->setImage(reinterpret_cast<const uint8_t *>(resultThumbnail.constData()), resultThumbnailWidth,
                                  resultThumbnailHeight, resultImageWidth);
    } else if (image.levelCnt >= 1 && image.channels >= 1 && image.levels[0].width > 0 && image.levels[0].height > 0 &&
               image.levels[0].ucData) {
        // Takes the last level that has pixels, looking at no more than 16, and level 0 if no
        // other qualifies.
        int level = 0;
        for (int L = 1; L < std::min(image.levelCnt, 16); ++L)
            if (image.levels[L].valid && image.levels[L].ucData && image.levels[L].width > 0 &&
                image.levels[L].height > 0)
                level = L;
        const pyramidLevel_t &lv = image.levels[level];
        // Fits the level into 440 x 320: 1500 x 1000 becomes 440 x 293. A very flat image such as
        // 20000 x 20 would get a height of 0, hence the minimum of 1 below.
        const QSize fitted = QSize(lv.width, lv.height).scaled(440, 320, Qt::KeepAspectRatio);
        const int tw = std::max(1, fitted.width()), th = std::max(1, fitted.height());
        std::vector<uint8_t> bytes(size_t(tw) * th * 3);
        const int ch = image.channels;
        for (int i = 0; i < th; ++i) {
            // Nearest neighbour sampling: thumbnail row 146 of 293 reads source row 498 of 1000.
            // The 64-bit product avoids overflow, and the result stays below lv.height because i
            // is below th.
            const int row = int(int64_t(i) * lv.height / th);
            for (int j = 0; j < tw; ++j) {
                const int col = int(int64_t(j) * lv.width / tw);
                const int64_t at = (int64_t(row) * lv.width + col) * ch;
                for (int k = 0; k < 3; ++k) {
                    // Missing channels repeat the last one: one channel gives grey, two give 0, 1,
                    // 1. Of four channels the fourth is ignored.
                    const int64_t s = at + std::min(k, ch - 1);
                    double v = 0;
                    // Brings each pixel type to the range of a byte, so 65535 >> 8 gives 255 and a
                    // float of 1.0 gives 255. Values outside are clipped when stored.
                    switch (image.pixelType) {
                    case 1:
                        v = lv.ucData[s];
                        break;
                    case 2:
                        v = lv.usData[s] >> 8;
                        break;
                    case 4:
                        v = lv.sData[s] / 256.0;
                        break;
                    default:
                        v = lv.fData[s] * 255.0;
                        break;
                    }
                    // NaN falls to 0 as well.
                    bytes[(size_t(i) * tw + j) * 3 + k] = v > 0.0 ? uint8_t(std::min(255.0, v)) : 0;
                }
            }
        }
        // The conversion runs in place on 8-bit RGB, and its last argument counts pixels, not
        // bytes.
        if (project && settingsStore && settingsStore->colorManagement.enabled && project->colour.toDisplayRgb8())
            cmsDoTransform(project->colour.toDisplayRgb8(), bytes.data(), bytes.data(), cmsUInt32Number(tw * th));
        navigatorWidget->setImage(bytes.data(), tw, th, image.levels[0].width);
    } else {
        navigatorWidget->setImage(nullptr, 0, 0, 0);
    }
    // The frame of the visible part is measured on the thumbnail.
    navigatorWidget->setRect(viewportRect());
}

void mainWorkspace::resetCropSettings()
{
    mainImageArea *v = imageArea;
    v->guideX = v->guideY = v->guideStartX = v->guideStartY = guideFraction(v->guideType);
    v->centerX = v->centerY = v->appliedCenterX = v->appliedCenterY = 0.5;
}

void mainWorkspace::applyCropping()
{
    emit cropApplied(imageArea->cropArea);
}

void mainWorkspace::redraw(bool getViewPort)
{
    {
        QMutexLocker lock(&displayMutex);
        // The caches are refilled only if the caller asks and the tone mapped view is on.
        imageArea->render(false, getViewPort && toneMappingView, 0, false);
    }
    imageArea->repaint();
}

void mainWorkspace::setCropSize(int width, int height)
{
    setCropSize(width, height, true);
}

// Centres the crop on the project without clamping: with a project 3000 wide, width 1000 gives
// 1000 to 2000 and width 4000 gives -500 to 3500. A negative size puts x2 left of x1, while
// c.width stays positive. In crop mode with live auto crop, fitCropArea then works on the result.
void mainWorkspace::setCropSize(int width, int height, bool redraw)
{
    const int Wp = project ? project->width : 0, Hp = project ? project->height : 0;
    cropRect &c = imageArea->cropArea;
    c.x1 = Wp / 2 - width / 2;
    c.x2 = c.x1 + width;
    c.y1 = Hp / 2 - height / 2;
    c.y2 = c.y1 + height;
    c.width = std::abs(width);
    c.height = std::abs(height);
    if (imageArea->cropMode && imageArea->liveAutoCrop)
        imageArea->fitCropArea(true);
    if (redraw)
        renderAndRepaint(false);
}

void mainWorkspace::setGuidelines(int type)
{
    setGuidelines(type, true);
}

void mainWorkspace::setGuidelines(int type, bool redraw)
{
    mainImageArea *v = imageArea;
    v->guideType = type;
    v->guideX = v->guideY = v->guideStartX = v->guideStartY = guideFraction(type);
    if (redraw)
        renderAndRepaint(true);
}

void mainWorkspace::setParams(transformParams_t tp)
{
    setParams(tp, true);
}

void mainWorkspace::setParams(transformParams_t tp, bool redraw)
{
    mainImageArea *v = imageArea;
    // Compared before the fields are overwritten. Angle, scale and centre do not count as a change
    // here.
    const bool changed = tp.distortionX != v->distortionX || tp.distortionY != v->distortionY ||
                         tp.distortionFactorX != v->distortionFactorX || tp.distortionFactorY != v->distortionFactorY ||
                         tp.perspectiveX != v->perspectiveX || tp.perspectiveY != v->perspectiveY;
    v->angle = tp.angle;
    v->distortionX = tp.distortionX;
    v->distortionY = tp.distortionY;
    v->distortionFactorX = tp.distortionFactorX;
    v->distortionFactorY = tp.distortionFactorY;
    v->scale = tp.scale;
    v->perspectiveX = tp.perspectiveX;
    v->perspectiveY = tp.perspectiveY;
    v->centerX = v->appliedCenterX = tp.centerX;
    v->centerY = v->appliedCenterY = tp.centerY;
    if (v->cropMode && v->liveAutoCrop)
        v->fitCropArea(false);
    // Without a redraw geometryChanged keeps its old value, although the parameters are already
    // stored.
    if (!redraw)
        return;
    v->geometryChanged = changed;
    if (liveWhileZooming()) {
        redrawOnTimer(false);
        if (resampleFollowUp())
            redrawTimer->start();
    } else {
        // The second argument refills the screen caches, since their content was made with the old
        // geometry.
        renderAndRepaint(true, true);
        redrawTimer->start();
    }
}

void mainWorkspace::setLiveAutoCrop(bool checked)
{
    imageArea->liveAutoCrop = checked;
    if (checked && imageArea->cropMode) {
        imageArea->fitCropArea(false);
        renderAndRepaint(false);
    }
}

// Fits the crop on request, whatever liveAutoCrop says.
void mainWorkspace::autoSelectCropArea()
{
    if (imageArea->cropMode) {
        imageArea->fitCropArea(false);
        renderAndRepaint(false);
    }
}

// Shared by the slots for changes made in the image area, which has its new values already. refit
// has two effects: it refits a live crop, and it refills the caches in the fast path.
void mainWorkspace::geometryRedraw(bool refit)
{
    if (refit && imageArea->cropMode && imageArea->liveAutoCrop)
        imageArea->fitCropArea(false);
    if (liveWhileZooming()) {
        redrawOnTimer(false);
        if (resampleFollowUp())
            redrawTimer->start();
    } else {
        renderAndRepaint(true, refit);
        redrawTimer->start();
    }
}

void mainWorkspace::cropAngleChangedSlot(double angle)
{
    geometryRedraw(true);
    // The picture follows in either case, but only angles in the half-open range are reported.
    // -180 is left out because it is the same rotation as 180.
    if (angle > -180.0 && angle <= 180.0)
        emit cropAngleChanged(angle);
}

void mainWorkspace::distortionValueChangedSlot(double valueX, double valueY)
{
    geometryRedraw(true);
    // Both values must lie within -1 to 1; otherwise, or with a NaN, the redraw has happened but
    // nothing is reported.
    if (std::abs(valueX) <= 1.0 && std::abs(valueY) <= 1.0)
        emit distortionValueChanged(valueX, valueY);
}

void mainWorkspace::perspectiveValueChangedSlot(double valueX, double valueY)
{
    geometryRedraw(true);
    if (std::abs(valueX) <= 1.0 && std::abs(valueY) <= 1.0)
        emit perspectiveValueChanged(valueX, valueY);
}

void mainWorkspace::centerMovedSlot()
{
    geometryRedraw(true);
}

void mainWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    // Scrolls only if zooming is reserved for Ctrl and Ctrl is not the sole modifier held. The
    // comparison is exact, so Ctrl with Shift still scrolls.
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl) ||
        QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int m = dir > 0 ? 1 : -1;
    const double zoom = imageArea->zoom;
    QScrollBar *bar = orientation == Qt::Vertical ? vScrollBar : hScrollBar;
    const int extent = orientation == Qt::Vertical ? height() : width();
    // Only the direction of the wheel counts. With a range of -619 to 619, zoom 1 and a view 800
    // wide the step is 1238 * 0.05 * 0.8, about 49.5, so 0 becomes -49. Dividing by the zoom
    // offsets the growth of the range. The bar's signal is not blocked, so scrollChanged does the
    // redraw.
    bar->setValue(int(bar->value() - m * (bar->maximum() - bar->minimum()) * 0.05 / zoom * extent * 0.001));
}

// The flag is inverted: true hides the masks, false shows them again. A render is needed only in
// layers mode with a display mode that is switched on.
void mainWorkspace::showLayerMasks(bool disable)
{
    imageArea->hideLayerMasks = disable;
    if (imageArea->layersMode && imageArea->maskPainter->displayMode > 0) {
        {
            QMutexLocker lock(&displayMutex);
            imageArea->render(false, false, 0, false);
        }
        repaint();
        if (imageArea->maskPainter->tool == 3)
            imageArea->updateGradientMask();
    }
}

void mainWorkspace::currentLayerChangedSlot(int)
{
    if (!project)
        return;
    const int layer = project->tm.currentLayer;
    // Layer 0 has no mask to copy here. Both buffers must exist and the cache must have the size
    // of the current canvas, because memcpy copies canvasWidth * canvasHeight bytes, one per
    // pixel, and would overrun buffers of another size.
    if (layer >= 1 && layer < 10 && imageArea->screenCaches.screenLayerMask[layer] &&
        imageArea->screenCaches.screenMaskBackup &&
        imageArea->screenCaches.screenCacheWidth == imageArea->canvasWidth &&
        imageArea->screenCaches.screenCacheHeight == imageArea->canvasHeight)
        std::memcpy(imageArea->screenCaches.screenMaskBackup, imageArea->screenCaches.screenLayerMask[layer],
                    size_t(imageArea->canvasWidth) * size_t(imageArea->canvasHeight));
}

void mainWorkspace::toggleBackgroundColor()
{
    const int index = ((settingsStore ? settingsStore->misc.backgroundColor : 2) + 1) % 8;
    if (settingsStore)
        settingsStore->misc.backgroundColor = index;
    applyBackgroundColor();
    renderAndRepaint(true);
}

// Switches between fit and 100 %. Going to 100 % keeps the point under the pointer, so
// keepCursorPoint must be set before setScale, and updates stay off until the zoom control agrees
// with the new scale.
void mainWorkspace::zoomInOut(int, int)
{
    if (!zoomControl)
        return;
    if (zoomControl->isFit()) {
        setUpdatesEnabled(false);
        keepCursorPoint = true;
        setScale(1.0);
        {
            // The slider follows without asking for the scale a second time.
            const QSignalBlocker block(zoomControl);
            zoomControl->zoomSlider->setValue(zoomControl->step100);
            zoomControl->updateZoom(zoomControl->zoomSlider->value());
        }
        setUpdatesEnabled(true);
    } else {
        // Here the zoom control's signals are not blocked and setScale is not called: the way back
        // to fit is left to whatever listens to the control.
        zoomControl->zoomSlider->setValue(zoomControl->fitStep);
        zoomControl->updateZoom(zoomControl->zoomSlider->value());
    }
}

// The scale in percent at which the whole image fits, with 10 pixels added to each side length as
// a margin. A view of 800 x 600 at pixel ratio 1 and an image of 1990 x 990 give min(40, 60) = 40.
// Without an image or a view size it is 100.
double mainWorkspace::fitPercent(int w, int h) const
{
    const int vw = imageArea->width(), vh = imageArea->height();
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0)
        return 100.0;
    const double pr = imageArea->pixelRatio();
    return std::min(vw * pr * 100 / (w + 10), vh * pr * 100 / (h + 10));
}

void mainWorkspace::resizeEvent(QResizeEvent *)
{
    updateViewport();
    imageArea->offsetX = imageArea->offsetY = 0;
    const int W0 = imageArea->imagePyramid.levels[0].width, H0 = imageArea->imagePyramid.levels[0].height;
    // Rounded down, so that the fitted image does not become larger than the view.
    if (zoomControl)
        zoomControl->setFitScale(int(fitPercent(W0, H0)));
    if (busySpinner && busySpinner->isVisible())
        showSpinner();
    // Read from the bars only now, because a new fit scale can change zoom and ranges on the way.
    // The redraw below also covers the case where updateViewport returned early.
    imageArea->offsetX = hScrollBar->value();
    imageArea->offsetY = vScrollBar->value();
    redrawAfterViewChange();
    finishViewChange();
}

void mainWorkspace::paintEvent(QPaintEvent *)
{
    // Taken from the settings on each paint, so a colour index changed elsewhere reaches the image
    // area. Nothing is drawn here.
    applyBackgroundColor();
}

void mainWorkspace::enterEvent(QEvent *)
{
    // Back from the side panels: the masks show again.
    showLayerMasks(false);
}

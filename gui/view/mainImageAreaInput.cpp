// The tool input of the image view: what the mouse does in each tool, the brush and gradient
// protocols of the painters, and the tool marks drawn over the canvas.
#include "gui/view/mainImageArea.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/image/cropSearch.h"
#include "engine/image/processingProject.h"
#include "engine/image/transformParams.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/view/healingPaint.h"
#include "engine/view/maskPaint.h"
#include "engine/view/viewRendering.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// At a logical width of 1000 and a split of 0.5, presses from x = 493 to x = 507 grab the divider.
constexpr int dividerReach = 7; // logical pixels either side of the divider that grab it

// The crop handles are numbered in reading order around the rectangle: 1 to 3 along the top, 4
// left, 5 right, 6 to 8 along the bottom. A corner therefore sits in two of the sets
// cropDragMove() tests, and h = 0, no handle, matches none of them.
bool handleIn(int h, const std::initializer_list<int> &set)
{
    return std::find(set.begin(), set.end(), h) != set.end();
}

// Falls back to 1.0 when there is no primary screen, so callers can divide by the result.
double screenDeviceRatio()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
} // namespace

// Split modes 1 and 2 have a vertical divider. splitX is a fraction of the logical width, so x
// must be in logical pixels too, not scaled by pixelRatio().
bool mainImageArea::nearVerticalDivider(double x) const
{
    return (splitViewMode == 1 || splitViewMode == 2) && std::abs(x - logicalWidth * splitX) <= dividerReach;
}

// The counterpart for split modes 3 and 4, whose divider is horizontal and stored as a fraction of
// the logical height.
bool mainImageArea::nearHorizontalDivider(double y) const
{
    return (splitViewMode == 3 || splitViewMode == 4) && std::abs(y - logicalHeight * splitY) <= dividerReach;
}

// Tests the stored cursor position, so imagePointAt() must have refreshed cursorImageX and
// cursorImageY for the current event first. The edges count as inside.
bool mainImageArea::isInCropRect() const
{
    return cursorImageX >= cropArea.x1 && cursorImageX <= cropArea.x2 && cursorImageY >= cropArea.y1 &&
           cursorImageY <= cropArea.y2;
}

// Takes device pixels, that is, logical coordinates already multiplied by pixelRatio(). The handle
// is placed by mapping the crop rectangle to the canvas and going guideX and guideY of the way
// across it.
bool mainImageArea::guideHandleHit(int a, int b) const
{
    // Guide types 0 and 3 offer no handle, and a running rotate, distortion or perspective drag
    // keeps it from being hit.
    if (guideType == 0 || guideType == 3 || rotateLineDrag || distortionDrag || perspectiveDrag || geometryChanged)
        return false;
    // An empty or inverted rectangle has no area to place a handle in.
    if (cropArea.x2 <= cropArea.x1 || cropArea.y2 <= cropArea.y1)
        return false;
    const double xl = originX() + zoom * cropArea.x1, xr = originX() + zoom * cropArea.x2;
    const double yt = originY() + zoom * cropArea.y1, yb = originY() + zoom * cropArea.y2;
    QPointF p(xl + guideX * (xr - xl), yt + guideY * (yb - yt));
    // Type 4 is grabbed on the curve itself, at 90 percent of the path, instead of at the guide
    // fraction. The spiral branch in toolMove() uses the same 0.9, and the two must stay equal or
    // the curve would be grabbed in one place and dragged from another.
    if (guideType == 4)
        p = makeGuidesPath(4, guideX, guideY, QRectF(xl, yt, xr - xl, yb - yt), false).pointAtPercent(0.9);
    // The reach is 6 logical pixels; at a pixel ratio of 2 that is 12 device pixels, matching the
    // units of a and b.
    const double t = 6 * pixelRatio();
    return std::abs(a - int(p.x() + 0.5)) <= t && std::abs(b - int(p.y() + 0.5)) <= t;
}

// The lock covers the rendering alone and is released before repaint(), which runs the paint
// handler at once. Holding it longer would deadlock if that handler takes the same non-recursive
// mutex.
void mainImageArea::renderAndRepaint(bool fast, bool refillCaches, int layerId)
{
    {
        QMutexLocker lock(&displayMutex);
        render(fast, refillCaches, layerId, false);
    }
    repaint();
}

// Hands the current geometry settings to findCropRect(), which adjusts a local rectangle in place;
// the result then becomes cropArea and is announced. With fromCurrent the search starts from the
// present crop, otherwise from the whole image.
void mainImageArea::fitCropArea(bool fromCurrent, const cropRect *reference)
{
    if (!project)
        return;
    transformParams_t params;
    params.angle = angle;
    params.distortionX = distortionX;
    params.distortionY = distortionY;
    params.distortionFactorX = distortionFactorX;
    params.distortionFactorY = distortionFactorY;
    params.scale = scale;
    params.perspectiveX = perspectiveX;
    params.perspectiveY = perspectiveY;
    // The applied centre is the one a centre drag updates live, while centerX and centerY keep the
    // value from before the drag until release.
    params.centerX = appliedCenterX;
    params.centerY = appliedCenterY;
    cropRect rect = cropArea;
    if (!fromCurrent) {
        rect.x1 = 0;
        rect.x2 = project->width;
        rect.y1 = 0;
        rect.y2 = project->height;
        rect.width = std::abs(project->width);
        rect.height = std::abs(project->height);
    }
    findCropRect(project, &params, &rect, fixedAspect, reference);
    cropArea = rect;
    emit cropAreaChanged(cropArea);
}

// Keeps a copy of a layer's screen mask, one byte per canvas pixel, so that updateGradientMask()
// can put it back when a gradient is dropped. A negative layer means the current one.
void mainImageArea::saveLayerMaskCopy(int layer)
{
    if (!project)
        return;
    if (layer < 0)
        layer = project->tm.currentLayer;
    // Layer indexes 1 to 9 can have a mask here; any other index, or a buffer that is not
    // allocated, makes the call do nothing.
    if (layer < 1 || layer > 9 || !screenCaches.screenLayerMask[layer] || !screenCaches.screenMaskBackup)
        return;
    std::memcpy(screenCaches.screenMaskBackup, screenCaches.screenLayerMask[layer], size_t(canvasWidth) * canvasHeight);
}

// Packs the gradient members into a maskGradient_t, lets the free function of the same name work
// out the dependent values and copies those back. The leading :: is needed because this member
// hides the free function.
void mainImageArea::updateGradientGeometry()
{
    maskGradient_t g;
    g.handle = gradientHandle;
    g.start = gradientStart;
    g.end = gradientEnd;
    g.midpoint = gradientMidpoint;
    g.samplePoint = gradientSamplePoint;
    g.innerPoint = gradientInnerPoint;
    g.position = gradientPosition;
    g.innerRatio = gradientInnerRatio;
    ::updateGradientGeometry(g, gradientModeBox->currentIndex() % 2 == 1);
    // Just the midpoint, inner point, position and inner ratio are taken back. Start, end and
    // sample point remain as the drag or press set them.
    gradientMidpoint = g.midpoint;
    gradientInnerPoint = g.innerPoint;
    gradientPosition = g.position;
    gradientInnerRatio = g.innerRatio;
}

// Redraws the gradient preview in the screen caches. The project's full-size mask is not written
// until finishGradient() applies it.
void mainImageArea::updateGradientMask()
{
    if (!project)
        return;
    const int layer = project->tm.currentLayer;
    // A negative position means there is no gradient, so the preview is undone by copying the
    // backup over the screen mask.
    if (gradientPosition < 0) {
        if (layer >= 1 && layer <= 9 && screenCaches.screenLayerMask[layer] && screenCaches.screenMaskBackup)
            std::memcpy(screenCaches.screenLayerMask[layer], screenCaches.screenMaskBackup,
                        size_t(canvasWidth) * canvasHeight);
        return;
    }
    // The mode index carries two choices: odd values are radial, and values above 1 set the second
    // flag. Index 3, for example, sets both, while index 2 sets the second one alone.
    const int mode = gradientModeBox->currentIndex();
    maskPainter->drawMaskGradient(&screenCaches, gradientEnd, gradientStart, gradientPosition, gradientSample,
                                  mode % 2 == 1, mode > 1, gradientInnerRatio, originX(), originY(), zoom);
}

// Ends the pending gradient, either writing it into the mask or dropping it. Both ways clear the
// gradient state, refill the screen caches, renew the mask backup and refresh the tool panels;
// maskPaintingFinished() is emitted just for an applied one.
void mainImageArea::finishGradient(bool apply, int layerId)
{
    // Applying needs mask painting to be active, whereas dropping a gradient must also work after
    // the tool has been left.
    if (apply && !isMaskPaintingActive())
        return;
    if (!project)
        return;
    if (layerId == -1)
        layerId = project->tm.currentLayer;
    // With no gradient pending there is nothing to write or undo, so refreshing the panels is
    // enough.
    if (!layersMode || gradientPosition < 0) {
        updateToolPanels(true);
        return;
    }
    logMessage("Finish mask gradient, layerId = %d (apply=%d)\n", layerId, int(apply));
    if (apply) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int mode = gradientModeBox->currentIndex();
        // Passing no screen caches separates this call from the preview in updateGradientMask();
        // the other arguments are the same, so what is applied matches what was shown.
        maskPainter->drawMaskGradient(nullptr, gradientEnd, gradientStart, gradientPosition, gradientSample,
                                      mode % 2 == 1, mode > 1, gradientInnerRatio, originX(), originY(), zoom);
        // The mask pyramid has to be brought up to date from level 0 before the render below
        // refills the screen from it.
        if (layerId >= 1 && layerId <= 9 && project->images.layerMasks[layerId].levelCnt > 0)
            project->images.layerMasks[layerId].updateLevels(0);
        QApplication::restoreOverrideCursor();
    }
    // The state is cleared before rendering and before updateToolPanels(), so that both see no
    // gradient any more.
    gradientHandle = 0;
    gradientPosition = -1;
    {
        QMutexLocker lock(&displayMutex);
        // The first call refills the caches for this layer, the second draws again without
        // refilling. Both run under one lock so no other holder of the mutex sees the state
        // between them.
        render(false, true, layerId, false);
        render(false, false, 0, false);
    }
    repaint();
    // Must come after the refill, since it copies the screen mask as it now stands; taken earlier,
    // the backup would miss an applied gradient.
    saveLayerMaskCopy(layerId);
    updateToolPanels(true);
    if (apply)
        emit maskPaintingFinished();
}

void mainImageArea::finishGradient(bool apply)
{
    finishGradient(apply, -1);
}

// Applies the gradient to the current layer, which is what -1 selects.
void mainImageArea::finishGradient()
{
    finishGradient(true, -1);
}

// The ratios and the zoom are stored before setBrush() is called, so that anything it derives from
// them uses the current view instead of the previous one.
void mainImageArea::setHealingBrush(int brushType, int alignment, int size, double smoothness, double opacity)
{
    healingPainter->renderRatio = pixelRatio();
    healingPainter->deviceRatio = screenDeviceRatio();
    healingPainter->zoom = zoom;
    healingPainter->setBrush(brushType, alignment, size, smoothness, opacity);
    renderAndRepaint(false);
}

// Picks the cursor by going down a list of states in which the first match wins: panning, the
// dividers, colour sampling, healing, cropping, mask painting. It takes logical coordinates and
// converts them to device pixels for the handle tests.
void mainImageArea::updateCursorShape(Qt::KeyboardModifiers modifiers, double x, double y)
{
    const double pr = pixelRatio();
    const int a = int(x * pr), b = int(y * pr);
    const bool ctrl = modifiers & Qt::ControlModifier, alt = modifiers & Qt::AltModifier;
    if (panning || spaceHeld) {
        setCursor(Qt::OpenHandCursor);
    } else if (dividerDrag == 1 || (dividerDrag == 0 && nearVerticalDivider(x))) {
        // The divider that is being dragged keeps its cursor when the pointer leaves its reach,
        // and hovering counts just while no divider is held.
        setCursor(Qt::SplitHCursor);
    } else if (dividerDrag == 2 || (dividerDrag == 0 && nearHorizontalDivider(y))) {
        setCursor(Qt::SplitVCursor);
    } else if (cursorInImage && sampleMode != 0) {
        setCursor(eyedropperCursor);
    } else if (healingMode) {
        // Ctrl or Alt announces that a click will pick the healing source. Without them the cursor
        // tells whether a source has been set yet.
        if (ctrl || alt)
            setCursor(cursorInImage ? healingPainter->sourceCursor : QCursor(Qt::ArrowCursor));
        else
            setCursor(healingPainter->sourceSet ? healingPainter->brushCursor : healingPainter->noSourceCursor);
    } else if (cropMode) {
        const bool dragging = isDragging();
        // A modifier counts while no drag is running, so pressing Shift, Ctrl or Alt in the middle
        // of a crop drag does not switch the cursor to another operation.
        if (rotateLineDrag || ((modifiers & Qt::ShiftModifier) && !dragging)) {
            setCursor(rotateCursor);
        } else if (distortionDrag || (ctrl && !dragging)) {
            setCursor(distortionCursor);
        } else if (perspectiveDrag || (alt && !dragging)) {
            setCursor(perspectiveCursor);
        } else if (guideDrag) {
            setCursor(Qt::SizeAllCursor);
        } else if (centerDrag) {
            setCursor(Qt::BlankCursor);
        } else {
            // A held handle takes precedence over the hit test, which keeps the resize cursor when
            // the pointer moves off the handle. Drawing a new rectangle forces 0 so that its own
            // corners are not taken for handles.
            const int h = cropHandleDrag != 0 ? cropHandleDrag : (cropNewDrag ? 0 : cropHandleAt(a, b));
            // Opposite handles share a cursor: 1 and 8 lie on one diagonal, 3 and 6 on the other.
            if (h == 1 || h == 8)
                setCursor(Qt::SizeFDiagCursor);
            else if (h == 2 || h == 7)
                setCursor(Qt::SizeVerCursor);
            else if (h == 3 || h == 6)
                setCursor(Qt::SizeBDiagCursor);
            else if (h == 4 || h == 5)
                setCursor(Qt::SizeHorCursor);
            else if (guideHandleHit(a, b))
                setCursor(Qt::SizeAllCursor);
            else if (centerHandleHit(a, b))
                setCursor(centerMoveCursor);
            else if (cropNewDrag || !isInCropRect())
                setCursor(cropCursor);
            else
                setCursor(cropMoveCursor);
        }
    } else if (isMaskPaintingActive()) {
        // Tool 1 is the brush, 2 the eraser, 3 the gradient, and any other value is the fill.
        switch (maskPainter->tool) {
        case 3:
            setCursor(gradientHandle != 0 || gradientHandleAt(a, b) != 0 ? QCursor(Qt::OpenHandCursor)
                                                                         : maskPainter->gradientCursor);
            break;
        case 2:
            setCursor(maskPainter->eraserCursor);
            break;
        case 1:
            // Ctrl turns the brush into an eraser, as it does for the stroke itself in toolMove().
            setCursor(ctrl ? maskPainter->eraserCursor : maskPainter->brushCursor);
            break;
        default:
            if (cursorInImage)
                setCursor(ctrl ? maskPainter->fillEraseCursor : maskPainter->fillCursor);
            else
                setCursor(Qt::ArrowCursor);
            break;
        }
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

// Decides what a press starts, in a fixed order: divider, colour sample, crop drags with a
// modifier, panning, then the active tool. A stage that takes the press returns, so later stages
// can rely on the earlier ones not applying.
void mainImageArea::mousePressEvent(QMouseEvent *event)
{
    // While the rotation line is being drawn, a second button press is ignored so that it cannot
    // restart another operation halfway.
    if (!imageShown || rotateLineDrag)
        return;
    const double x = event->localPos().x(), y = event->localPos().y();
    // Every stage below reads these members, directly or through isInCropRect(), so they are
    // refreshed before any decision.
    cursorInImage = imagePointAt(x, y, cursorImageX, cursorImageY);
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const double pr = pixelRatio();
    const int Wp = project ? project->width : 0, Hp = project ? project->height : 0;

    // Holding the space bar means panning, which therefore goes ahead of the dividers.
    if (!spaceHeld) {
        if (nearVerticalDivider(x)) {
            dividerDrag = 1;
            return;
        }
        if (nearHorizontalDivider(y)) {
            dividerDrag = 2;
            return;
        }
    }

    if (sampleMode != 0 && !spaceHeld) {
        // The left button samples source 1 and the other buttons source 0, unless the mode fixes
        // it: mode 3 uses 0, and modes 4 to 6 use 2.
        int source = button == Qt::LeftButton ? 1 : 0;
        if (sampleMode == 3)
            source = 0;
        else if (sampleMode >= 4 && sampleMode <= 6)
            source = 2;
        // Sampling ends after one colour is taken. A click outside the image is swallowed but
        // leaves the mode on, so the user can try again.
        if (cursorInImage) {
            emit sampleTaken(sampleMode, source, sampleColor(false, int(x), int(y), source));
            sampleMode = 0;
        }
        return;
    }

    if (cropMode && cursorInImage && !panning && !spaceHeld && button == Qt::LeftButton) {
        if (modifiers & Qt::ShiftModifier) {
            rotateLineDrag = true;
            // Both ends start at the press point, giving a line of zero length until the pointer
            // moves.
            rotateLine[0] = rotateLine[1] = event->localPos().toPoint();
            setCursor(rotateCursor);
            renderAndRepaint(false);
            return;
        }
        if (modifiers & Qt::ControlModifier) {
            distortionDrag = true;
            // The pointer position and the value at the start are both kept, because toolMove()
            // computes from the total distance instead of adding up small steps, which would
            // gather clamping and rounding errors.
            dragStartX = cursorImageX;
            dragStartY = cursorImageY;
            distortionStartX = distortionX;
            distortionStartY = distortionY;
            return;
        }
        if (modifiers & Qt::AltModifier) {
            perspectiveDrag = true;
            dragStartX = cursorImageX;
            dragStartY = cursorImageY;
            perspectiveStartX = perspectiveX;
            perspectiveStartY = perspectiveY;
            return;
        }
    }

    // The pan origin is held in device pixels, the unit in which offsetsChanged() is emitted.
    panStartX = int(x * pr);
    panStartY = int(y * pr);
    panStartOffsetX = offsetX;
    panStartOffsetY = offsetY;
    // The right and middle buttons pan in any tool; the left button pans when no tool claims it or
    // when space is held.
    const bool toolClaimsLeft = cropMode || isMaskPaintingActive() || healingMode;
    if (spaceHeld || button != Qt::LeftButton || !toolClaimsLeft) {
        panning = true;
        setCursor(Qt::OpenHandCursor);
        return;
    }

    const int a = int(x * pr), b = int(y * pr);
    if (cropMode) {
        // One press grabs one thing: the guide first, then a crop handle, then the centre, and
        // failing these the rectangle itself.
        guideDrag = guideHandleHit(a, b);
        cropHandleDrag = guideDrag ? 0 : cropHandleAt(a, b);
        centerDrag = cropHandleDrag == 0 && !guideDrag && centerHandleHit(a, b);
        if (cropHandleDrag == 0 && !guideDrag && !centerDrag) {
            if (isInCropRect()) {
                cropMoveDrag = true;
                // The size is fixed here because cropDragMove() rebuilds the right and bottom
                // edges from it while the rectangle is moved.
                cropArea.width = cropArea.x2 - cropArea.x1;
                cropArea.height = cropArea.y2 - cropArea.y1;
                // For a move, cropGrab is the distance from the top left corner to the pointer.
                cropGrabX = cursorImageX - cropArea.x1;
                cropGrabY = cursorImageY - cropArea.y1;
            } else {
                // For a new rectangle, cropGrab is instead the fixed corner, clamped to the image
                // so that a drag may begin outside it.
                cropGrabX = std::clamp(cursorImageX, 0, std::max(0, Wp));
                cropGrabY = std::clamp(cursorImageY, 0, std::max(0, Hp));
                cropArea.x1 = cropArea.x2 = cropGrabX;
                cropArea.y1 = cropArea.y2 = cropGrabY;
                cropArea.width = cropArea.height = 0;
                cropNewDrag = true;
            }
        }
        if (guideDrag || centerDrag) {
            dragStartX = cursorImageX;
            dragStartY = cursorImageY;
        }
    }

    // The fill must start inside the image, while brush, eraser and gradient may also begin beyond
    // its edge.
    if (isMaskPaintingActive() && project && (cursorInImage || maskPainter->tool != 0)) {
        // Stamps depend on the zoom and are rebuilt at the first press that needs them, not at
        // each zoom step.
        if (brushesNeedRebuild) {
            maskPainter->rebuildStamps(zoom);
            brushesNeedRebuild = false;
        }
        const QPoint pointer(cursorImageX, cursorImageY);
        const auto clampToImage = [Wp, Hp](QPointF p) {
            return QPointF(std::clamp(p.x(), 0.0, double(std::max(0, Wp - 1))),
                           std::clamp(p.y(), 0.0, double(std::max(0, Hp - 1))));
        };
        // Colours are read from the screen caches, so the image point is converted to cache
        // coordinates first.
        const auto sampleAt = [this](QPointF p) {
            int cx = 0, cy = 0;
            cachePointAt(int(p.x()), int(p.y()), cx, cy);
            return sampleColor(true, cx, cy, 0);
        };
        if (maskPainter->tool == 3) {
            bool fresh = false;
            // Handles can be hit just when a gradient exists; a negative position means there are
            // none to grab.
            if (gradientHandle == 0 && gradientPosition >= 0)
                gradientHandle = gradientHandleAt(a, b);
            if (gradientHandle == 0) {
                // A press that hits no handle begins a new gradient. The points collapse onto the
                // pointer and handle 2, the end point, is held, so the drag pulls the gradient out
                // from its start.
                gradientStart = gradientEnd = gradientMidpoint = gradientSamplePoint = gradientInnerPoint = pointer;
                gradientPosition = 0.5;
                gradientInnerRatio = 0.25;
                gradientHandle = 2;
                gradientSamplePoint = clampToImage(gradientSamplePoint);
                fresh = true;
                {
                    QMutexLocker lock(&displayMutex);
                    // The caches are refilled before the mask is copied, so the backup starts from
                    // refilled data and not from a preview drawn earlier.
                    render(false, true, project->tm.currentLayer, false);
                }
                saveLayerMaskCopy(-1);
            } else {
                // Handles count from 1 and the array from 0: 1 start, 2 end, 3 midpoint, 4 sample
                // point, 5 inner point. toolMove() repeats this order and must agree with it.
                QPointF *points[5] = {&gradientStart, &gradientEnd, &gradientMidpoint, &gradientSamplePoint,
                                      &gradientInnerPoint};
                *points[gradientHandle - 1] = pointer;
                // The sample point is kept inside the image because a colour is read there; the
                // other points may lie outside.
                if (gradientHandle == 4)
                    gradientSamplePoint = clampToImage(gradientSamplePoint);
            }
            updateGradientGeometry();
            // The reference colour changes just when its point does, so dragging the other handles
            // does not disturb it.
            if (fresh || gradientHandle == 4)
                gradientSample = sampleAt(gradientSamplePoint);
            updateToolPanels(true);
        } else {
            const QPointF sample = clampToImage(pointer);
            maskSamplePoint = sample.toPoint();
            // The colour under the press serves as the reference for the whole stroke or fill and
            // is not sampled again along the way.
            gradientSample = sampleAt(sample);
            // The last position is tracked in both image and cache coordinates, because a stroke
            // is painted into the full-size mask and the screen mask separately.
            maskLastImagePoint = pointer;
            int cx = 0, cy = 0;
            cachePointAt(pointer.x(), pointer.y(), cx, cy);
            maskLastCachePoint = QPoint(cx, cy);
            if (maskPainter->tool == 1 || maskPainter->tool == 2) {
                maskStrokeActive = true;
                // Makes the toolMove() call at the end paint one dab although the pointer has not
                // moved; without it a plain click would leave no mark.
                maskFirstDab = true;
            } else {
                // The fill is carried out on release, with the modifiers held at that moment.
                fillPending = true;
            }
        }
    }

    if (healingMode && project) {
        if (brushesNeedRebuild) {
            healingPainter->setZoom(zoom);
            brushesNeedRebuild = false;
        }
        const QPoint pointer(cursorImageX, cursorImageY);
        // Masking leaves the four real modifiers, so flags such as the keypad one do not spoil the
        // exact comparisons below.
        const Qt::KeyboardModifiers held =
            modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Ctrl alone or Alt alone picks a source, which happens on release, so no stroke starts
        // then. A combination such as Shift with Ctrl still paints.
        if (healingPainter->sourceSet && held != Qt::ControlModifier && held != Qt::AltModifier) {
            healingPainter->offset = pointer - healingPainter->source;
            healingPainter->offsetValid = true;
            healingStrokeActive = true;
            healFirstDab = true;
            paintingDirty = true;
            healingStrokeRect = QRect();
            healLastImagePoint = pointer;
            int cx = 0, cy = 0;
            cachePointAt(pointer.x(), pointer.y(), cx, cy);
            healLastCachePoint = QPoint(cx, cy);
            // Emitted before toolMove() paints the first dab, so directly connected receivers run
            // while the image is still unchanged by this stroke.
            emit healingStrokeStarted();
        }
        healingPainter->currentPoint = pointer;
    }

    // The press is also treated as a move to the same point, which paints the first dab and sets
    // the cursor without repeating that code here.
    toolMove(event->localPos(), modifiers);
}

void mainImageArea::mouseMoveEvent(QMouseEvent *event)
{
    toolMove(event->localPos(), event->modifiers());
}

// Carries out whatever the press started, and also follows plain hovering. The rotation line,
// dividers, panning, healing and cropping each return when done, so the mask code at the end runs
// when none of them applies.
void mainImageArea::toolMove(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    const double x = pos.x(), y = pos.y();
    cursorInImage = imagePointAt(x, y, cursorImageX, cursorImageY);
    updateCursorShape(modifiers, x, y);
    if (rotateLineDrag) {
        rotateLine[1] = pos.toPoint();
        repaint();
        return;
    }
    // With no drag or tool in the way, the position is noted for the hover timer. A timer already
    // running is not restarted, so steady movement does not keep postponing it.
    if (!panning && !cropMode && !maskStrokeActive && gradientHandle == 0 && !healingMode) {
        hoverX = int(x);
        hoverY = int(y);
        if (!moveTimer->isActive())
            moveTimer->start();
    }
    if (dividerDrag != 0) {
        // The limits keep the divider on the canvas where it can be grabbed again: at a width of
        // 1000 it stops at 20 and 980.
        if (dividerDrag == 1 && logicalWidth > 0)
            splitX = std::clamp(x / logicalWidth, 0.02, 0.98);
        else if (dividerDrag == 2 && logicalHeight > 0)
            splitY = std::clamp(y / logicalHeight, 0.02, 0.98);
        renderAndRepaint(true);
        return;
    }
    if (panning) {
        const double pr = pixelRatio();
        // The image follows the pointer: with a start offset of 100 and a press at 300, moving to
        // 250 gives 150. The new offset is announced here, not stored.
        emit offsetsChanged(int(panStartOffsetX + panStartX - x * pr), int(panStartOffsetY + panStartY - y * pr));
        return;
    }
    if (!project)
        return;
    const QPoint pointer(cursorImageX, cursorImageY);

    if (healingMode && healingPainter->offsetValid && healingPainter->sourceSet) {
        healingToolPainter &hp = *healingPainter;
        // With alignment 1 the source travels with the pointer at a constant offset, even between
        // strokes, so the next press finds the same offset again.
        if (hp.alignment == 1) {
            hp.source = pointer - hp.offset;
            hp.currentPoint = pointer;
        }
        if (healingStrokeActive) {
            // With alignment 2 the source stays put and the offset is recomputed at each move, so
            // the pointer maps to the same source point throughout the stroke.
            if (hp.alignment == 2)
                hp.offset = pointer - hp.source;
            hp.currentPoint = pointer;
            int cx = 0, cy = 0;
            cachePointAt(pointer.x(), pointer.y(), cx, cy);
            const double moved = std::hypot(double(cx - healLastCachePoint.x()), double(cy - healLastCachePoint.y()));
            // Segments are painted once the pointer has gone more than a sixth of the stamp width
            // in cache pixels, such as 10 for a stamp 60 wide. The last points are updated just
            // then, so small moves add up instead of being lost.
            if (moved > hp.stampLevel.width / 6 || healFirstDab || hp.alignment == 2) {
                const QRect box = hp.paintSegment(healLastImagePoint, pointer);
                if (!box.isEmpty())
                    healingStrokeRect = healingStrokeRect.isNull() ? box : healingStrokeRect.united(box);
                healLastImagePoint = pointer;
                healLastCachePoint = QPoint(cx, cy);
                healFirstDab = false;
                bool rendered;
                {
                    QMutexLocker lock(&displayMutex);
                    rendered = render(true, true, 0, true);
                    // When the caches hold tone-mapped pixels, the enabled layers among the ten
                    // are mapped again before the final draw, or the new dab would not show.
                    if (rendered && screenCaches.screenCachesToneMapped) {
                        for (int k = 0; k < 10; ++k)
                            if (project->tm.layerEnabled[k])
                                doToneMapping(project, &screenCaches, nullptr, &project->tm.layerSettings[k], nullptr,
                                              true, false);
                        render(true, false, 0, false);
                    }
                }
                if (rendered && screenCaches.screenCachesToneMapped) {
                    // The stroke buffer is cleared once the dab has been rendered through the
                    // caches. On the other paths it is kept, because the later redraw may still
                    // need it.
                    hp.clearStroke();
                    repaint();
                } else if (workspace) {
                    workspace->redrawOnTimer(false);
                } else {
                    repaint();
                }
            }
        } else if (hp.alignment == 1) {
            // Hovering with alignment 1 moves the source, so the view is redrawn to let the source
            // marker follow.
            renderAndRepaint(true);
        }
        return;
    }

    if (cropMode) {
        const int W0 = imagePyramid.levels[0].width, H0 = imagePyramid.levels[0].height;
        if (cropNewDrag || cropMoveDrag || cropHandleDrag != 0) {
            cropDragMove();
        } else if (distortionDrag && W0 > 0 && H0 > 0) {
            // Half of the dragged share of the image counts: 200 pixels on a width of 1000 add
            // 0.1. Starting from 0, the limit of 0.25 is reached at half the width.
            distortionX = std::clamp(distortionStartX + 0.5 * (pointer.x() - dragStartX) / W0, -0.25, 0.25);
            distortionY = std::clamp(distortionStartY + 0.5 * (pointer.y() - dragStartY) / H0, -0.25, 0.25);
            emit distortionValueChanged(distortionX, distortionY);
        } else if (perspectiveDrag && W0 > 0 && H0 > 0) {
            // The axes are crossed on purpose of the mapping: vertical movement drives
            // perspectiveX and horizontal movement perspectiveY, each scaled by the size it moves
            // along.
            perspectiveX = std::clamp(perspectiveStartX + 0.5 * (pointer.y() - dragStartY) / H0, -0.25, 0.25);
            perspectiveY = std::clamp(perspectiveStartY + 0.5 * (pointer.x() - dragStartX) / W0, -0.25, 0.25);
            emit perspectiveValueChanged(perspectiveX, perspectiveY);
        } else if (guideDrag) {
            const int w = cropArea.x2 - cropArea.x1, h = cropArea.y2 - cropArea.y1;
            if (w > 0 && h > 0) {
                // The guide is a fraction of the crop rectangle, so 50 pixels in a crop 200 wide
                // add 0.25.
                guideX = std::clamp(guideStartX + double(pointer.x() - dragStartX) / w, 0.0, 1.0);
                guideY = std::clamp(guideStartY + double(pointer.y() - dragStartY) / h, 0.0, 1.0);
                if (guideType == 4) {
                    // The spiral turns toward the quadrant it is dragged into.
                    const QRectF frame(cropArea.x1, cropArea.y1, w, h);
                    const QPointF c = frame.center();
                    const QPointF p0 = makeGuidesPath(4, 0, 0, frame, false).pointAtPercent(0.9);
                    const QPointF p = makeGuidesPath(4, guideStartX, guideStartY, frame, false).pointAtPercent(0.9) +
                                      QPointF(pointer.x() - dragStartX, pointer.y() - dragStartY);
                    // The point on the curve is compared with where it lies for guide values of 0.
                    // On the other side of the centre the value becomes 0.75, on the same side
                    // 0.25, so for this type the numbers name a quadrant and not a position.
                    guideX = ((p.x() < c.x()) != (p0.x() < c.x())) ? 0.75 : 0.25;
                    guideY = ((p.y() < c.y()) != (p0.y() < c.y())) ? 0.75 : 0.25;
                }
            }
            renderAndRepaint(false);
        } else if (centerDrag && W0 > 0 && H0 > 0) {
            // The drag changes the applied centre and leaves centerX and centerY as its base until
            // release.
            appliedCenterX = centerX + double(pointer.x() - dragStartX) / W0;
            appliedCenterY = centerY + double(pointer.y() - dragStartY) / H0;
            emit centerMoved(appliedCenterX, appliedCenterY);
            emit centerMovedApply();
        }
        return;
    }

    if (!isMaskPaintingActive())
        return;
    const int layer = project->tm.currentLayer;
    if (maskStrokeActive) {
        int cx = 0, cy = 0;
        cachePointAt(pointer.x(), pointer.y(), cx, cy);
        const double moved = std::hypot(double(cx - maskLastCachePoint.x()), double(cy - maskLastCachePoint.y()));
        if (moved > maskPainter->stampScreen.width / 6 || maskFirstDab) {
            const bool erase = maskPainter->tool == 2 || (modifiers & Qt::ControlModifier);
            // Alt switches the colour weighting off for as long as it is held, even in the middle
            // of a stroke.
            const bool weighted = maskPainter->intelligent && !(modifiers & Qt::AltModifier);
            if (layer >= 1 && layer <= 9) {
                if (project->images.layerMasks[layer].levelCnt > 0) {
                    const pyramidLevel_t &m = project->images.layerMasks[layer].levels[0];
                    // Weighted painting looks up the image colour for each mask pixel by position,
                    // so the HDR image must have exactly the size of the mask.
                    const bool hdrMatches = project->hdr.hdrImage.levelCnt > 0 &&
                                            project->hdr.hdrImage.levels[0].width == m.width &&
                                            project->hdr.hdrImage.levels[0].height == m.height;
                    const float *rgb = weighted && hdrMatches ? project->hdr.hdrImage.levels[0].fData : nullptr;
                    if (!weighted || rgb)
                        paintMaskSegment(m.ucData, rgb, m.width, m.height, maskLastImagePoint, pointer,
                                         maskPainter->stampImage, maskPainter->strength, gradientSample, erase,
                                         maskPainter->similarityExponent);
                }
                // The screen mask gets the same segment with its own stamp and cache coordinates,
                // so the stroke shows without refilling the caches from the full-size mask.
                if (screenCaches.screenLayerMask[layer] && (!weighted || screenCaches.screenHdr))
                    paintMaskSegment(screenCaches.screenLayerMask[layer], weighted ? screenCaches.screenHdr : nullptr,
                                     screenCaches.visibleWidth, screenCaches.visibleHeight, maskLastCachePoint,
                                     QPoint(cx, cy), maskPainter->stampScreen, maskPainter->strength, gradientSample,
                                     erase, maskPainter->similarityExponent);
            }
            // Moved on just after a segment is painted, so the next one begins where this one
            // ended and leaves no gap.
            maskLastImagePoint = pointer;
            maskLastCachePoint = QPoint(cx, cy);
            renderAndRepaint(true);
            maskFirstDab = false;
        }
        return;
    }
    if (gradientHandle >= 1 && gradientHandle <= 5) {
        QPointF *points[5] = {&gradientStart, &gradientEnd, &gradientMidpoint, &gradientSamplePoint,
                              &gradientInnerPoint};
        *points[gradientHandle - 1] = pointer;
        updateGradientGeometry();
        if (gradientHandle == 4) {
            // The sample point is clamped before its colour is read, as on the press.
            const int Wp = project->width, Hp = project->height;
            gradientSamplePoint = QPointF(std::clamp(gradientSamplePoint.x(), 0.0, double(std::max(0, Wp - 1))),
                                          std::clamp(gradientSamplePoint.y(), 0.0, double(std::max(0, Hp - 1))));
            int cx = 0, cy = 0;
            cachePointAt(int(gradientSamplePoint.x()), int(gradientSamplePoint.y()), cx, cy);
            gradientSample = sampleColor(true, cx, cy, 0);
        }
        // The preview must be redrawn into the screen mask before the fast render, which does
        // refill no caches unless told to and so shows what is in them.
        updateGradientMask();
        renderAndRepaint(true);
    }
}

// Rebuilds the crop rectangle for a new, moved or resized crop, clips it to the image and then
// applies the fixed aspect ratio. The caller must have checked project and refreshed the cursor
// position.
void mainImageArea::cropDragMove()
{
    const int Wp = project->width, Hp = project->height;
    const int px = cursorImageX, py = cursorImageY;
    // Kept so that a move with automatic fitting can hand the rectangle from before this step to
    // findCropRect().
    const cropRect before = cropArea;
    cropRect &c = cropArea;
    const int h = cropHandleDrag;
    if (cropNewDrag) {
        c.x1 = std::min(cropGrabX, px);
        c.x2 = std::max(cropGrabX, px);
        c.y1 = std::min(cropGrabY, py);
        c.y2 = std::max(cropGrabY, py);
    } else if (cropMoveDrag) {
        c.x1 = px - cropGrabX;
        c.y1 = py - cropGrabY;
        c.x2 = c.x1 + c.width;
        c.y2 = c.y1 + c.height;
        // A moved rectangle is pushed back with its size intact. With an image width of 1000 and a
        // crop width of 300, a left edge of 800 would put the right one at 1100, so they become
        // 700 and 1000.
        if (c.x1 < 0) {
            c.x1 = 0;
            c.x2 = c.width;
        }
        if (c.y1 < 0) {
            c.y1 = 0;
            c.y2 = c.height;
        }
        if (c.x2 >= Wp) {
            c.x2 = Wp;
            c.x1 = Wp - c.width;
        }
        if (c.y2 >= Hp) {
            c.y2 = Hp;
            c.y1 = Hp - c.height;
        }
    } else {
        // A dragged edge stops at the opposite one, so the rectangle can shrink to nothing but
        // does not turn inside out. Corner handles pass two of these tests, side handles one.
        if (handleIn(h, {3, 5, 8}))
            c.x2 = std::max(c.x1, px);
        if (handleIn(h, {1, 4, 6}))
            c.x1 = std::min(px, c.x2);
        if (handleIn(h, {6, 7, 8}))
            c.y2 = std::max(c.y1, py);
        if (handleIn(h, {1, 2, 3}))
            c.y1 = std::min(py, c.y2);
    }
    const auto order = [&c] {
        if (c.x2 < c.x1)
            std::swap(c.x1, c.x2);
        if (c.y2 < c.y1)
            std::swap(c.y1, c.y2);
    };
    order();
    c.x1 = std::max(c.x1, 0);
    c.y1 = std::max(c.y1, 0);
    c.x2 = std::min(c.x2, Wp);
    c.y2 = std::min(c.y2, Hp);
    c.width = c.x2 - c.x1;
    c.height = c.y2 - c.y1;
    const double a = fixedAspect;
    if (a > 0 && !cropMoveDrag) {
        // The aspect is width over height: a width of 300 at 1.5 gives a height of 200. Adding 0.5
        // rounds to the nearest pixel.
        const int hgt = int((c.x2 - c.x1) / a + 0.5);
        // The edge opposite the handle stays fixed: top handles measure up from the bottom edge,
        // bottom handles down from the top edge. A pointer beyond the fixed edge gives a height of
        // zero.
        if (handleIn(h, {1, 2, 3}))
            c.y1 = py < c.y2 ? c.y2 - hgt : c.y2;
        else if (handleIn(h, {6, 7, 8}))
            c.y2 = py > c.y1 ? c.y1 + hgt : c.y1;
        else if (cropNewDrag) {
            if (py > c.y1)
                c.y2 = c.y1 + hgt;
            else
                c.y1 = c.y2 - hgt;
        }
        order();
        // Where the height meets the image edge the width gives way, keeping the ratio.
        const auto rederive = [&](int width) {
            if (px > c.x1)
                c.x2 = c.x1 + width;
            else
                c.x1 = c.x2 - width;
        };
        c.x1 = std::max(c.x1, 0);
        if (c.y1 < 0) {
            c.y1 = 0;
            // With the top cut to 0 the height equals y2, so a y2 of 100 at an aspect of 1.5 gives
            // a width of 150.
            rederive(int(a * c.y2 + 0.5));
        }
        c.x2 = std::min(c.x2, Wp);
        if (c.y2 > Hp) {
            c.y2 = Hp;
            rederive(int(a * (Hp - c.y1) + 0.5));
        }
        c.width = c.x2 - c.x1;
        c.height = c.y2 - c.y1;
    }
    // fitCropArea() emits cropAreaChanged() itself, so the signal is sent here just on the other
    // path and receivers get it once per move.
    if (liveAutoCrop)
        fitCropArea(true, cropMoveDrag ? &before : nullptr);
    else
        emit cropAreaChanged(cropArea);
    renderAndRepaint(false);
}

// Finishes whatever was in progress by turning live values into the new base values, clearing the
// flags and redrawing. The blocks are independent tests, so leftover states are cleaned up as
// well.
void mainImageArea::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Remembered because the flag is cleared next, while the healing block has to know that this
    // release ended a pan and must not pick a source.
    const bool wasPanning = panning;
    dividerDrag = 0;
    if (panning) {
        panning = false;
        setCursor(Qt::ArrowCursor);
    }
    if (cropNewDrag || cropMoveDrag || cropHandleDrag != 0) {
        cropNewDrag = cropMoveDrag = false;
        cropHandleDrag = 0;
        renderAndRepaint(false);
    }
    if (guideDrag) {
        guideDrag = false;
        // The next guide drag starts from where this one ended.
        guideStartX = guideX;
        guideStartY = guideY;
        renderAndRepaint(false);
    }
    if (centerDrag) {
        centerDrag = false;
        centerX = appliedCenterX;
        centerY = appliedCenterY;
        emit centerMovedApply();
    }
    if (rotateLineDrag && button == Qt::LeftButton) {
        rotateLineDrag = false;
        if (cropMode && imageShown) {
            const QPointF d = event->localPos() - QPointF(rotateLine[0]);
            // A line shorter than 3 logical pixels has no dependable direction and is taken as a
            // click; 9 is that length squared.
            if (d.x() * d.x() + d.y() * d.y() >= 9) {
                double turn = std::atan2(d.y(), d.x()) * 57.29577951308232;
                // A line has no forward end, so 170 degrees is the same as -10. The second step
                // brings the result within 45 degrees, so a line at 80 also gives -10 and is
                // levelled to the vertical, the nearer axis.
                if (turn > 90)
                    turn -= 180;
                else if (turn < -90)
                    turn += 180;
                if (turn > 45)
                    turn -= 90;
                else if (turn < -45)
                    turn += 90;
                angle += turn;
                // Keeps the total above -180 and up to 180, so repeated corrections do not build
                // up.
                while (angle > 180)
                    angle -= 360;
                while (angle <= -180)
                    angle += 360;
                emit cropAngleChanged(angle);
            }
        }
        renderAndRepaint(false);
    }
    if (distortionDrag) {
        distortionDrag = false;
        // The value -10 lies outside the range of -0.25 to 0.25 that dragging can produce, so a
        // receiver can tell the end of the drag from a new value.
        emit distortionValueChanged(-10, -10);
    }
    if (perspectiveDrag) {
        perspectiveDrag = false;
        emit perspectiveValueChanged(-10, -10);
    }
    if (maskStrokeActive || fillPending) {
        // The fill is dropped if mask painting was left between press and release.
        if (fillPending && isMaskPaintingActive())
            maskPainter->bucketFill(gradientSample, modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier);
        maskStrokeActive = maskFirstDab = fillPending = false;
        if (project) {
            const int layer = project->tm.currentLayer;
            // The stroke changed level 0 alone, so the pyramid is updated before the caches are
            // refilled from it.
            if (layer >= 1 && layer <= 9 && project->images.layerMasks[layer].levelCnt > 0)
                project->images.layerMasks[layer].updateLevels(0);
            {
                QMutexLocker lock(&displayMutex);
                render(false, true, layer, false);
                render(true, false, 0, false);
            }
            repaint();
        }
        emit maskPaintingFinished();
    }
    if (gradientHandle != 0) {
        updateGradientGeometry();
        gradientHandle = 0;
        const QPointF d = gradientEnd - gradientStart;
        // A gradient shorter than one image pixel has no usable direction and is removed. The
        // position must be set before updateGradientMask() runs, as that is what makes it restore
        // the backup.
        if (std::hypot(d.x(), d.y()) < 1.0)
            gradientPosition = -1;
        updateToolPanels(true);
        updateGradientMask();
        renderAndRepaint(true);
    }
    if (healingMode) {
        healingToolPainter &hp = *healingPainter;
        const QPoint pointer(cursorImageX, cursorImageY);
        const Qt::KeyboardModifiers held =
            modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // A left release with Ctrl alone or Alt alone sets the source under the pointer. The old
        // offset no longer fits it and is marked invalid; for alignment 1 it stays so until the
        // next press.
        if (button == Qt::LeftButton && cursorInImage && !wasPanning &&
            (held == Qt::ControlModifier || held == Qt::AltModifier)) {
            hp.source = pointer;
            hp.offset = QPoint(0, 0);
            hp.offsetValid = false;
            hp.sourceSet = pointer.x() >= 0;
        }
        // Without alignment 1 the source stays fixed, and the offset is renewed so that the
        // current point minus the offset, where the marker is drawn, is again the source.
        if (hp.alignment != 1) {
            hp.offset = pointer - hp.source;
            hp.offsetValid = true;
            hp.currentPoint = pointer;
        } else if (hp.offsetValid) {
            hp.source = pointer - hp.offset;
        }
        renderAndRepaint(true);
        // The stroke is cleared after the render, so that this last picture can still include it.
        hp.clearStroke();
        if (healingStrokeActive)
            emit healPaintingFinished(healingStrokeRect);
        healingStrokeActive = healFirstDab = false;
    }
    if (project && screenCaches.visibleWidth == 0)
        emit clickedEmpty();
}

void mainImageArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    cursorInImage = imagePointAt(event->localPos().x(), event->localPos().y(), cursorImageX, cursorImageY);
    if (cropMode) {
        // A double click inside the rectangle applies the crop if it measures at least 32 by 32
        // pixels; a smaller one, or a click outside, abandons it.
        if (isInCropRect() && cropArea.x2 - cropArea.x1 >= 32 && cropArea.y2 - cropArea.y1 >= 32)
            emit cropApplied(cropArea);
        else
            emit cropAbandoned();
        return;
    }
    if (!cursorInImage)
        return;
    // In the paint tools a double click is simply two quick dabs and must not set off the double
    // click action.
    if (event->button() == Qt::LeftButton && (isMaskPaintingActive() || healingMode))
        return;
    emit dblClick(cursorImageX, cursorImageY);
}

// Draws the healing source marker and the marks of the mask tools with a painter working in
// logical pixels.
void mainImageArea::paintToolOverlays(QPainter &painter)
{
    if (!project)
        return;
    const double r = pixelRatio();
    const auto toLogical = [&](QPointF p) {
        // Goes from image to device pixels by origin and zoom, then to logical pixels by the pixel
        // ratio, dropping fractions so that marks sit on whole positions.
        return QPointF(int(int(originX() + zoom * p.x()) / r), int(int(originY() + zoom * p.y()) / r));
    };
    if (healingMode && healingPainter->sourceSet && showToneMapped && !healingPainter->sourceMarker.isNull()) {
        const QPointF p = toLogical(healingPainter->currentPoint - healingPainter->offset);
        const QPixmap &marker = healingPainter->sourceMarker;
        const double dpr = screenDeviceRatio();
        // The pixmap size is in device pixels, so half of it is divided by the screen ratio to
        // centre the marker: one 32 wide at a ratio of 2 moves by 8.
        painter.drawPixmap(QPointF(int(p.x() - (marker.width() / 2) / dpr), int(p.y() - (marker.height() / 2) / dpr)),
                           marker);
    }
    if (!(layersMode && maskLayerSelected && isMaskPaintingActive() && showToneMapped))
        return;
    // The marks follow the painting's own image-to-cache mapping, shifted to the canvas.
    const auto toCanvas = [&](QPointF p) {
        int cx = 0, cy = 0;
        cachePointAt(int(std::floor(p.x())), int(std::floor(p.y())), cx, cy);
        // Cache coordinates begin at the image's visible corner, so a positive origin, the margin
        // beside a small image, is added to reach the canvas.
        return QPointF(int((cx + std::max(originX(), 0)) / r), int((cy + std::max(originY(), 0)) / r));
    };
    const double s = uiScale;
    const auto sampleCross = [&](QPointF at) {
        QPainterPath cross;
        // Four narrow triangles point at the sampled spot and stop 3 units short of it, leaving
        // the pixel itself visible.
        for (int k = 0; k < 4; ++k) {
            QTransform turn;
            turn.rotate(90 * k);
            cross.addPolygon(turn.map(QPolygonF(
                {QPointF(-3 * s, -14 * s), QPointF(0, -3 * s), QPointF(3 * s, -14 * s), QPointF(-3 * s, -14 * s)})));
        }
        QTransform place;
        // Qt applies the last transform first, so the cross is turned by 45 degrees about its own
        // centre and then moved into place.
        place.translate(at.x(), at.y());
        place.rotate(45);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, 1.3));
        painter.setBrush(Qt::white);
        painter.drawPath(place.map(cross));
        painter.restore();
    };
    if (maskStrokeActive && maskPainter->intelligent)
        sampleCross(toCanvas(maskSamplePoint));
    if (maskPainter->tool != 3 || gradientPosition < 0)
        return;
    const bool radial = gradientModeBox->currentIndex() % 2 == 1;
    const QPointF A = toCanvas(gradientStart), B = toCanvas(gradientEnd), M = toCanvas(gradientMidpoint);
    const QPointF S = toCanvas(gradientSamplePoint), I = toCanvas(gradientInnerPoint);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The outer circle passes through the end point, and the inner one is scaled by the ratio: a
    // radius of 200 at 0.25 gives 50.
    const double rho = std::hypot(B.x() - A.x(), B.y() - A.y());
    QPainterPath lines;
    lines.moveTo(A);
    lines.lineTo(B);
    if (radial) {
        lines.addEllipse(A, rho, rho);
        lines.addEllipse(A, rho * gradientInnerRatio, rho * gradientInnerRatio);
    }
    // White dots over a solid black line keep the outline readable on both dark and bright parts
    // of the image.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawPath(lines);
    painter.setPen(QPen(Qt::white, 2, Qt::DotLine));
    painter.drawPath(lines);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(A, 7, 7);
    painter.drawEllipse(B, 7, 7);
    painter.drawEllipse(M, 5, 5);
    if (radial)
        painter.drawRect(QRectF(I.x() - 5, I.y() - 5, 10, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The black dot tells the start from the end, which is otherwise drawn the same.
    painter.drawEllipse(A, 2, 2);
    painter.restore();
    // The sampled colour matters for weighted painting alone, so its mark is left out otherwise.
    if (maskPainter->intelligent)
        sampleCross(S);
}

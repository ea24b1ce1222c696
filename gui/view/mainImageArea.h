#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/image/pyramid.h"
#include "engine/view/cropRect.h"
#include "engine/view/screenCaches.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QGroupBox;
class QPushButton;
class healingToolPainter;
class layerMaskPainter;
class mainWorkspace;
class processingProject;

/// The widget in the middle of the main window that shows the current image at any zoom from a
/// project pyramid. The container (mainWorkspace) keeps its zoom and scroll state here; the main
/// window and the tool panels switch its modes by writing the plain fields below, then render
/// under displayMutex and repaint. The mouse handlers are the entry points of the tool input:
/// navigation (wheel, double click, panning, hover sample), the before/after divider, colour
/// sampling, the crop tool with straightening, distortion and perspective drags, the healing brush
/// and the layer-mask tools (mainImageAreaInput.cpp).
class mainImageArea : public QWidget
{
    Q_OBJECT

  public:
    /// Created without a parent: the container's layout adopts it.
    mainImageArea(processingProject *project, mainWorkspace *workspace);
    ~mainImageArea() override;

    /// Composes the view into displayImage. The caller holds displayMutex. fast: nearest sampling
    /// unless liveAntiAliasing; refillCaches: sample the pyramids into the project's screen caches;
    /// layerId: 1..9 while that layer's mask is painted; strokeOnly: the healing stroke's fast path.
    /// False (nothing done) without project or canvas, with a resize pending, or while tone mapping
    /// is busy.
    bool render(bool fast, bool refillCaches, int layerId, bool strokeOnly);

    /// The layers page lets the current adjustment layer's mask be painted.
    bool isMaskPaintingActive() const;
    /// Shows or hides the floating gradient panel and the mask options for the mask painter's tool.
    void updateToolPanels(bool show);
    /// A drag of the tool input is in progress (gates the modifier-key cursors).
    bool isDragging() const;
    /// Crop handle 1..8 at canvas point (a, b), 0 none.
    int cropHandleAt(int a, int b) const;
    /// Gradient handle 1..5 at canvas point (a, b), 0 none.
    int gradientHandleAt(int a, int b) const;
    /// The distortion centre marker is at canvas point (a, b).
    bool centerHandleHit(int a, int b) const;
    /// The movable guide point (thirds, golden section, spiral) is at canvas point (a, b).
    bool guideHandleHit(int a, int b) const;
    /// (cursorImageX, cursorImageY) lies inside the crop rectangle, edges included.
    bool isInCropRect() const;
    /// Fits the crop rectangle to the corrected geometry: the largest valid rectangle inside the
    /// current one (fromCurrent) or the whole image; with reference, the valid position of the
    /// reference's size nearest to the current rectangle. Emits cropAreaChanged.
    void fitCropArea(bool fromCurrent, const cropRect *reference = nullptr);
    /// Copies a layer's screen mask (-1: the current layer's) into the gradient tool's backup.
    void saveLayerMaskCopy(int layer = -1);
    /// Recomputes the gradient's midpoint and inner point after a handle moved.
    void updateGradientGeometry();
    /// Draws the gradient preview into the current layer's screen mask, or restores that mask from
    /// the backup when there is no gradient.
    void updateGradientMask();
    /// Takes the healing panel's settings, rebuilds the brush cursors and stamps, and redraws.
    void setHealingBrush(int brushType, int alignment, int size, double smoothness, double opacity);

    /// Level-0 image point under the widget point (x, y) in logical pixels; unless force, false
    /// without writing while no image is shown. True when the point lies inside the image.
    bool imagePointAt(double x, double y, int &imageX, int &imageY, bool force = false) const;
    /// Screen-cache pixel of a level-0 image point; true when it lies inside the caches.
    bool cachePointAt(int imageX, int imageY, int &cacheX, int &cacheY) const;
    /// The colour around a widget point (or a cache point with cachePoint) from a source: 0 the
    /// float screen cache, 1 the tone-mapped screen cache, 2 the 16-bit result, 3 the HDR image.
    /// All zeros outside the image, without a kernel, or without tone-mapped caches for 0 and 1.
    rgblDouble_t sampleColor(bool cachePoint, int x, int y, int source) const;

    /// Canvas column and row of the image's top-left corner (device pixels).
    int32_t originX() const;
    int32_t originY() const;
    /// The device pixel ratio the view draws at.
    double pixelRatio() const;

    processingProject *project = nullptr;
    mainWorkspace *workspace = nullptr;
    /// The visible part of the image at device resolution; nothing is allocated until the first
    /// paint sizes the caches.
    screenCaches_t screenCaches;
    double zoom = 1.0;
    int32_t imageCenterX = 0, imageCenterY = 0;
    int32_t scrollMinX = 0, scrollMaxX = 0, scrollMinY = 0, scrollMaxY = 0;
    pyramid imagePyramid; ///< non-owning copy of the shown pyramid's descriptor
    uint8_t checkerGreyA = 0, checkerGreyB = 0, backgroundGrey = 0;
    bool imageShown = false;
    int32_t offsetX = 0, offsetY = 0;
    bool liveAntiAliasing = false;
    cropRect cropArea; ///< the crop rectangle (a member named like its type would hide the type)
    bool cropMode = false, liveAutoCrop = false, healingMode = false, layersMode = false;
    bool maskLayerSelected = false;
    int32_t guideType = 0; ///< 0 none, 1 thirds, 2 golden section, 3 diagonals, 4 golden spiral
    double guideStartX = 1.0 / 3.0, guideStartY = 1.0 / 3.0, guideX = 1.0 / 3.0, guideY = 1.0 / 3.0;
    double centerX = 0.5, centerY = 0.5, appliedCenterX = 0.5, appliedCenterY = 0.5;
    double angle = 0.0; ///< degrees
    // Neutral until the crop panel sends its values.
    double distortionFactorX = 0.0, distortionFactorY = 0.0, scale = 1.0;
    double distortionX = 0.0, distortionY = 0.0, perspectiveX = 0.0, perspectiveY = 0.0;
    int32_t sampleMode = 0; ///< colour-sample mode of the panels, 0 none
    bool viewEmpty = true;  ///< show how to begin; cleared when photos are added
    layerMaskPainter *maskPainter = nullptr;
    healingToolPainter *healingPainter = nullptr;
    QPushButton *applyGradientButton = nullptr;
    QGroupBox *gradientBox = nullptr;
    QComboBox *gradientModeBox = nullptr;
    bool brushesNeedRebuild = true;
    std::vector<double> sampleKernel; ///< (2 sampleRadius + 1)^2 weights; empty: no sampling
    int32_t sampleRadius = 0;
    std::vector<double> smallKernel; ///< 5 x 5 weights
    QCursor savedCursor;
    bool spaceHeld = false;
    double uiScale = 1.0;
    QTimer *moveTimer = nullptr; ///< hover sample, 100 ms single shot
    int32_t hoverX = 0, hoverY = 0;
    bool showToneMapped = false;
    bool showSourcePhoto = false;
    int32_t splitViewMode = 0; ///< 0 none, 1..4 which side shows the processed picture
    QImage *displayImage = nullptr;
    QCursor crossCursor, rotateCursor, distortionCursor, perspectiveCursor, cropCursor, cropMoveCursor,
        centerMoveCursor, eyedropperCursor;
    bool rotateLineDrag = false, perspectiveDrag = false, distortionDrag = false, maskStrokeActive = false;
    int32_t gradientHandle = 0;
    QPointF gradientStart, gradientEnd, gradientMidpoint, gradientSamplePoint, gradientInnerPoint;
    double gradientPosition = -1.0; ///< -1: no gradient
    double gradientInnerRatio = 0.25;
    rgblDouble_t gradientSample{0, 0, 0, 0};
    bool paintingDirty = false;
    bool healingStrokeActive = false;
    QRect healingStrokeRect;
    QPoint maskSamplePoint;
    QPoint rotateLine[2];
    bool panning = false, cropMoveDrag = false, guideDrag = false, centerDrag = false;
    int32_t cropHandleDrag = 0;
    int32_t cursorImageX = 0, cursorImageY = 0;
    bool cursorInImage = false;
    bool markUnder = false, markOver = false;
    int32_t canvasWidth = 0, canvasHeight = 0;
    int32_t logicalWidth = 0, logicalHeight = 0;
    double fixedAspect = 0.0; ///< crop aspect ratio, 0 free
    bool geometryChanged = false;
    bool hideLayerMasks = false;
    bool sizeChanged = true;
    double splitX = 0.5, splitY = 0.5;
    QString imageCaption; ///< the name shown beside "Before" in split view
    // The layers panel as the mask tools see it: set by the main window (the panel, not owned) and
    // by the panel (its mask-painting options folded or not).
    QWidget *layersPanel = nullptr;
    bool layersPanelUnfolded = true;
    /// The layers panel's floating brush options (style and opacity), shown for Brush and Eraser.
    QWidget *maskOptionsBox = nullptr;
    // Panning state of the navigation input.
    int32_t panStartX = 0, panStartY = 0, panStartOffsetX = 0, panStartOffsetY = 0;
    // Drags of the tool input.
    int32_t dividerDrag = 0; ///< 0 none, 1 the vertical divider, 2 the horizontal one
    bool cropNewDrag = false;
    int32_t cropGrabX = 0, cropGrabY = 0; ///< fixed corner of a new rectangle, or the grab offset of a move
    int32_t dragStartX = 0, dragStartY = 0;
    double distortionStartX = 0, distortionStartY = 0, perspectiveStartX = 0, perspectiveStartY = 0;
    bool maskFirstDab = false, fillPending = false;
    QPoint maskLastImagePoint, maskLastCachePoint;
    bool healFirstDab = false;
    QPoint healLastImagePoint, healLastCachePoint;

  signals:
    void clickedEmpty();
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void imagesDropped(QStringList list);
    void cropApplied(cropRect rect);
    void cropAreaChanged(cropRect rect);
    void cropAbandoned();
    void sampleAbandoned();
    void mouseMoved(bool inImg, rgblDouble_t v, rgblDouble_t vHdr);
    void sampleTaken(int mode, int src, rgblDouble_t sampleValue);
    void cropAngleChanged(double angle);
    void distortionValueChanged(double valueX, double valueY);
    void centerMoved(double x, double y);
    void centerMovedApply();
    void perspectiveValueChanged(double valueX, double valueY);
    void dblClick(int x, int y);
    void requestTimerStart();
    void maskPaintingFinished();
    void healPaintingFinished(QRect rect);
    /// The first healing stroke since the panel's undo was last cleared: its buttons come alive.
    void healingStrokeStarted();

  public slots:
    /// A wheel event that arrived at the navigator, handled as if it arrived here.
    void moveWheel(QRect viewRect, QWheelEvent e);
    /// Ends the gradient tool: with apply the gradient goes into the layer's mask.
    void finishGradient(bool apply, int layerId);
    void finishGradient(bool apply);
    void finishGradient();

  private slots:
    void moveOnTimer();
    void redrawGradient();

  protected:
    // Entry points of the tool input.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    /// Called after every render with the painter on the canvas, in logical coordinates, once the
    /// view's own overlays are drawn: the tool input draws its marks here.
    virtual void paintToolOverlays(QPainter &painter);

  private:
    void buildCursors();
    /// The tool input's share of a pointer move (also the last step of a press).
    void toolMove(QPointF pos, Qt::KeyboardModifiers modifiers);
    void updateCursorShape(Qt::KeyboardModifiers modifiers, double x, double y);
    void cropDragMove();
    void renderAndRepaint(bool fast, bool refillCaches = false, int layerId = 0);
    bool nearVerticalDivider(double x) const;
    bool nearHorizontalDivider(double y) const;
    void paintOverlays(int32_t cropX1, int32_t cropX2, int32_t cropY1, int32_t cropY2, int32_t zoomedWidth,
                       bool showCropGrid);
    bool layersPanelOpen() const;
};

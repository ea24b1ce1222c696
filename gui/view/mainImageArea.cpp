/*
 * Shows the main picture and turns input into signals and tool changes. paintEvent owns the
 * size-dependent buffers: when sizeChanged is set it reallocates displayImage and the screen
 * caches, renders and then copies the image to the widget. render passes the view state to
 * renderViewPixels and lets paintOverlays draw on top. An image point p lies at origin + zoom * p
 * in canvas pixels, and dividing by pixelRatio gives widget units. displayMutex covers
 * displayImage, and while toneMappingBusy is set nothing is rendered or reallocated.
 */
#include "gui/view/mainImageArea.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/view/healingPaint.h"
#include "engine/view/maskPaint.h"
#include "engine/view/screenCaches.h"
#include "engine/view/viewRendering.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

#include <algorithm>
#include <cmath>

namespace
{
// The ratio of the primary screen, used for cursor pictures. The canvas uses pixelRatio(), which
// comes from the settings and can differ.
double screenRatio()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QCursor fileCursor(const char *plain, const char *doubled, QPoint hotPlain, QPoint hotDoubled)
{
    // The hot spot is chosen together with the picture, because the two sizes may place it
    // differently, as the crop cursors do with 9 and 10.
    const bool hi = screenRatio() > 1.0;
    QPixmap picture(QString::fromLatin1(hi ? doubled : plain));
    // A picture that cannot be loaded gives the plain arrow instead of an invisible cursor.
    if (picture.isNull())
        return QCursor(Qt::ArrowCursor);
    const QPoint hot = hi ? hotDoubled : hotPlain;
    return QCursor(picture, hot.x(), hot.y());
}

// The text scale of the overlays: the start-up scale mode, else the view's own scale.
double textScale(double viewScale)
{
    switch (scaleModeInForce()) {
    case 1:
        return 0.9;
    case 2:
        return 1.0;
    case 3:
        return 1.1;
    case 4:
        return 1.2;
    default:
        return viewScale;
    }
}

// The white line covers the middle of the wider black one and leaves a black edge on both sides,
// visible on light and dark pictures: widths 3 and 1 leave 1 on each side.
void strokeBlackThenWhite(QPainter &painter, const QPainterPath &path, double blackWidth, double whiteWidth,
                          Qt::PenCapStyle cap = Qt::SquareCap, Qt::PenJoinStyle join = Qt::BevelJoin)
{
    painter.strokePath(path, QPen(Qt::black, blackWidth, Qt::SolidLine, cap, join));
    painter.strokePath(path, QPen(Qt::white, whiteWidth, Qt::SolidLine, cap, join));
}
} // namespace

mainImageArea::mainImageArea(processingProject *project, mainWorkspace *workspace)
    : QWidget(nullptr), project(project), workspace(workspace)
{
    imagePyramid.init();
    savedCursor = QCursor(Qt::ArrowCursor);
    uiScale = ::uiScale();
    // A rectangle with negative width and height is empty for Qt, so no stroke area is recorded
    // yet.
    healingStrokeRect = QRect(0, 0, -1, -1);

    // Without tracking Qt sends move events only while a button is pressed, and hovering would go
    // unnoticed.
    setMouseTracking(true);

    // The two painters have no Qt parent, so the destructor deletes them.
    maskPainter = new layerMaskPainter(project, pixelRatio());
    healingPainter = new healingToolPainter(project);
    healingPainter->brushType = 0;
    healingPainter->size = 50;
    healingPainter->smoothness = 0.5;
    healingPainter->opacity = 1.0;
    healingPainter->paintedRect = QRect(0, 0, -1, -1);
    healingPainter->updateCursor(pixelRatio(), screenRatio());
    maskPainter->fillCursor = bucketCursor(screenRatio(), false);
    maskPainter->fillEraseCursor = bucketCursor(screenRatio(), true);

    gradientBox = new QGroupBox(this);
    gradientBox->hide();
    // A child without a cursor of its own would show the tool cursor of this area.
    gradientBox->setCursor(Qt::ArrowCursor);
    gradientBox->setStyleSheet(QStringLiteral("QGroupBox { margin-top: 0px; }"));
    gradientBox->move(int(10 * uiScale), int(10 * uiScale));
    auto *opacity = new QGraphicsOpacityEffect(gradientBox);
    opacity->setOpacity(0.95);
    gradientBox->setGraphicsEffect(opacity);
    auto *boxLayout = new QVBoxLayout(gradientBox);
    boxLayout->setContentsMargins(int(8 * uiScale), int(8 * uiScale), int(8 * uiScale), int(8 * uiScale));
    boxLayout->setSpacing(int(4 * uiScale));
    auto *modeRow = new QHBoxLayout;
    auto *modeLabel = new QLabel(tr("Mode:"));
    gradientModeBox = new QComboBox;
    // The order carries meaning: odd indices are radial for gradientHandleAt, and an entry and its
    // inversed form lie two apart, which the Backspace key relies on.
    gradientModeBox->addItems({tr("Linear"), tr("Radial"), tr("Linear (inversed)"), tr("Radial (inversed)")});
    gradientModeBox->setFocusPolicy(Qt::NoFocus);
    modeLabel->setBuddy(gradientModeBox);
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(gradientModeBox);
    boxLayout->addLayout(modeRow);
    applyGradientButton = new QPushButton(tr("Apply gradient"));
    applyGradientButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    applyGradientButton->setFocusPolicy(Qt::NoFocus);
    applyGradientButton->setEnabled(false);
    boxLayout->addWidget(applyGradientButton);
    gradientBox->adjustSize();

    // finishGradient is overloaded. The empty qOverload picks the form without arguments, while
    // the key handler calls the one with two.
    connect(applyGradientButton, &QPushButton::clicked, this, qOverload<>(&mainImageArea::finishGradient));
    connect(gradientModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &mainImageArea::redrawGradient);
    moveTimer = new QTimer(this);
    moveTimer->setSingleShot(true);
    moveTimer->setInterval(100);
    connect(moveTimer, &QTimer::timeout, this, &mainImageArea::moveOnTimer, Qt::DirectConnection);

    buildCursors();
    // Qt delivers the drag and drop events below only to a widget that accepts drops.
    setAcceptDrops(true);
    // The key handlers need the focus, which the area gets by click, Tab or wheel.
    setFocusPolicy(Qt::StrongFocus);
    // Leaves the first allocation of the canvas to the first paint, when the real size is known.
    sizeChanged = true;
}

mainImageArea::~mainImageArea()
{
    // The project may already be gone: the main window deletes it before its child widgets. The
    // screen caches go with their record.
    delete displayImage;
    delete maskPainter;
    delete healingPainter;
}

void mainImageArea::buildCursors()
{
    crossCursor = fileCursor(":/resources/cursors-new/cross.png", ":/resources/cursors-new/cross@2x.png",
                             QPoint(15, 15), QPoint(15, 15));
    eyedropperCursor = fileCursor(":/resources/cursors-new/eyedropper.png", ":/resources/cursors-new/eyedropper@2x.png",
                                  QPoint(1, 19), QPoint(1, 19));
    cropCursor = fileCursor(":/resources/cursors-new/crop.png", ":/resources/cursors-new/crop@2x.png", QPoint(9, 9),
                            QPoint(10, 10));
    cropMoveCursor = fileCursor(":/resources/cursors-new/crop-move.png", ":/resources/cursors-new/crop-move@2x.png",
                                QPoint(9, 9), QPoint(10, 10));
    centerMoveCursor = fileCursor(":/resources/cursors-new/center-move.png",
                                  ":/resources/cursors-new/center-move@2x.png", QPoint(9, 9), QPoint(10, 10));

    const double ratio = screenRatio();
    auto drawn = [ratio](int side, const std::function<void(QPainter &)> &body) {
        // The picture has side * ratio device pixels, but the painter works in logical units, so
        // the shapes below keep their coordinates at any ratio.
        QImage picture(int(side * ratio), int(side * ratio), QImage::Format_ARGB32);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen cross(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        cross.setCosmetic(true);
        painter.setPen(cross);
        painter.setBrush(Qt::white);
        // Four arms around an open centre at (10, 10), which is also the hot spot set at the end.
        // The tool's own picture is drawn below and to the right of it.
        for (const QRectF &r : {QRectF(0, 9, 8, 2), QRectF(12, 9, 8, 2), QRectF(9, 0, 2, 8), QRectF(9, 12, 2, 8)})
            painter.drawRect(r);
        body(painter);
        // The cursor is 90 % opaque.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // DestinationIn multiplies what is already there by the source's alpha, 230 / 255 or about
        // 0.9, and ignores the source's colour.
        painter.fillRect(QRectF(0, 0, side - 1, side - 1), QColor(0, 0, 0, 230));
        // Painting has to be finished before the image is converted to a pixmap.
        painter.end();
        return QCursor(QPixmap::fromImage(picture), 10, 10);
    };
    auto strokeTwice = [ratio](QPainter &painter, const QPainterPath &path) {
        painter.setBrush(Qt::NoBrush);
        // The extra 2 / ratio logical units are two device pixels, so the black edge is one device
        // pixel wide on each side of the white line whatever the ratio.
        painter.strokePath(path, QPen(Qt::black, 2.0 / ratio + 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(path, QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    rotateCursor = drawn(32, [](QPainter &painter) {
        // A small spirit level.
        painter.drawPolygon(QPolygonF({QPointF(9, 24), QPointF(17, 24), QPointF(17, 26), QPointF(22, 26),
                                       QPointF(22, 24), QPointF(31, 24), QPointF(31, 30), QPointF(9, 30)}));
        painter.drawRect(QRectF(17, 24.5, 5, 1.5));
        painter.drawLine(QPointF(18.5, 24.5), QPointF(18.5, 26));
        painter.drawLine(QPointF(20.5, 26), QPointF(20.5, 24.5));
        painter.drawEllipse(QRectF(11, 25, 3.5, 4));
        painter.drawLine(QPointF(12.75, 25.5), QPointF(12.75, 28.5));
    });
    distortionCursor = drawn(40, [&strokeTwice](QPainter &painter) {
        // A barrel-distorted grid.
        QPainterPath grid;
        // Five curves each way around (25, 28.5). For j = 2 the ends lie at x = 31.65 with half
        // length 6.65, so the outer curves meet in the corners. The control point at 37.35 makes
        // the curve bulge to 34.5, which is 9.5 from the centre, as far as the straight middle
        // line reaches.
        for (int j = -2; j <= 2; ++j) {
            const double a = 25 + 3.325 * j, m = 9.5 - 0.7125 * j * j;
            grid.moveTo(a, 28.5 - m);
            grid.quadTo(25 + 6.175 * j, 28.5, a, 28.5 + m);
            grid.moveTo(25 - m, 28.5 + 3.325 * j);
            grid.quadTo(25, 28.5 + 6.175 * j, 25 + m, 28.5 + 3.325 * j);
        }
        strokeTwice(painter, grid);
    });
    perspectiveCursor = drawn(40, [&strokeTwice](QPainter &painter) {
        const QPointF c[4] = {QPointF(15, 20), QPointF(35, 23), QPointF(35, 35), QPointF(15, 38)};
        QPainterPath outline;
        outline.addPolygon(QPolygonF({c[0], c[1], c[2], c[3], c[0]}));
        // Joins opposite sides at one and two thirds of their lengths. The lines converge with the
        // sides, which gives the look of perspective.
        for (int k = 1; k <= 2; ++k) {
            const double t = k / 3.0;
            outline.moveTo(c[0] + (c[1] - c[0]) * t);
            outline.lineTo(c[3] + (c[2] - c[3]) * t);
            outline.moveTo(c[0] + (c[3] - c[0]) * t);
            outline.lineTo(c[1] + (c[2] - c[1]) * t);
        }
        strokeTwice(painter, outline);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        for (const QPointF &corner : c)
            painter.drawRect(QRectF(corner.x() - 1.5, corner.y() - 1.5, 3, 3));
    });
}

double mainImageArea::pixelRatio() const
{
    // The result is positive even without settings or with a zero in them, so callers can divide
    // by it.
    return settingsStore && settingsStore->devicePixelRatio > 0.0 ? settingsStore->devicePixelRatio : 1.0;
}

int32_t mainImageArea::originX() const
{
    // The canvas position of the image's left edge. It is worked out anew from the view state on
    // each call, so it follows a change of zoom or offset at once.
    return viewOriginX(canvasWidth, imageCenterX, zoom, offsetX);
}

int32_t mainImageArea::originY() const
{
    return viewOriginY(canvasHeight, imageCenterY, zoom, offsetY);
}

bool mainImageArea::layersPanelOpen() const
{
    // A folded panel counts as closed although its widget is visible.
    return layersPanel && layersPanel->isVisible() && layersPanelUnfolded;
}

bool mainImageArea::isMaskPaintingActive() const
{
    return layersMode && maskLayerSelected && layersPanelOpen();
}

void mainImageArea::updateToolPanels(bool show)
{
    // Layer 0 gets no mask tool boxes. Passing show as false hides them whatever the tool.
    const bool active = project && layersMode && project->tm.currentLayer != 0 && layersPanelOpen() && show;
    gradientBox->setVisible(maskPainter->tool == 3 && active);
    if (maskOptionsBox)
        maskOptionsBox->setVisible((maskPainter->tool == 1 || maskPainter->tool == 2) && active);
    // A negative gradientPosition means that no gradient has been drawn, so there is nothing to
    // apply.
    applyGradientButton->setEnabled(gradientPosition >= 0);
}

bool mainImageArea::isDragging() const
{
    // keyPressEvent asks this before it swaps the cursor, so a modifier pressed during a drag
    // leaves the drag's cursor alone.
    return rotateLineDrag || distortionDrag || perspectiveDrag || cropHandleDrag != 0 || cropMoveDrag ||
           maskStrokeActive || gradientHandle != 0 || panning || guideDrag || centerDrag;
}

// Takes canvas pixels and returns 1 to 8 row by row, 1 to 3 along the top, 4 and 5 at the sides, 6
// to 8 along the bottom, or 0 for a miss. cursorImageX and cursorImageY have to be up to date,
// since they settle overlaps.
int mainImageArea::cropHandleAt(int a, int b) const
{
    const double r = pixelRatio(), t = 6 * r;
    const double L = originX() + zoom * cropArea.x1, R = originX() + zoom * cropArea.x2;
    const double T = originY() + zoom * cropArea.y1, B = originY() + zoom * cropArea.y2;
    const double MX = (L + R) / 2, MY = (T + B) / 2;
    // Index 0 is a filler so that the handle numbers serve as indices.
    const double hx[9] = {0, L, MX, R, L, R, L, MX, R};
    const double hy[9] = {0, T, T, T, MY, MY, B, B, B};
    bool hit[9] = {};
    for (int h = 1; h <= 8; ++h) {
        const bool midpoint = h == 2 || h == 4 || h == 5 || h == 7;
        // With a fixed aspect there are no side handles, and paintOverlays draws none either.
        if (midpoint && fixedAspect != 0.0)
            continue;
        hit[h] = std::abs(a - hx[h]) <= t && std::abs(b - hy[h]) <= t;
    }
    // In a very small crop opposite handles overlap. The half of the image under the cursor then
    // decides, choosing the handle that faces the larger free side: at x = 100 in an image 1000
    // wide, 5 is taken over 4.
    const int halfW = (project ? project->width : imagePyramid.levels[0].width) / 2;
    const int halfH = (project ? project->height : imagePyramid.levels[0].height) / 2;
    if (hit[4] && hit[5])
        return cursorImageX < halfW ? 5 : 4;
    if (hit[6] && hit[8])
        return cursorImageX < halfW ? 8 : 6;
    if (hit[1] && hit[3])
        return cursorImageX < halfW ? 3 : 1;
    if (hit[2] && hit[7])
        return cursorImageY < halfH ? 7 : 2;
    if (hit[1] && hit[6])
        return cursorImageY < halfH ? 6 : 1;
    if (hit[3] && hit[8])
        return cursorImageY < halfH ? 8 : 3;
    for (int h = 1; h <= 8; ++h)
        if (hit[h])
            return h;
    return 0;
}

// Returns 1 for the start, 2 for the end, 3 for the midpoint, 4 for the sample point, 5 for the
// inner point and 0 for none. Where points overlap, the higher number wins because it is tested
// first.
int mainImageArea::gradientHandleAt(int a, int b) const
{
    if (gradientPosition < 0)
        return 0;
    const double t = 8 * pixelRatio();
    const auto at = [&](const QPointF &p) {
        return std::abs(a - (originX() + zoom * p.x())) <= t && std::abs(b - (originY() + zoom * p.y())) <= t;
    };
    // The odd entries of the mode box are the radial ones, and just these have an inner point.
    const bool radial = gradientModeBox->currentIndex() % 2 == 1;
    if (radial && at(gradientInnerPoint))
        return 5;
    if (maskPainter->intelligent && at(gradientSamplePoint))
        return 4;
    if (at(gradientMidpoint))
        return 3;
    if (at(gradientEnd))
        return 2;
    if (at(gradientStart))
        return 1;
    return 0;
}

bool mainImageArea::centerHandleHit(int a, int b) const
{
    const double r = pixelRatio();
    // appliedCenterX and appliedCenterY are fractions of the image size, so 0.5 is the middle. The
    // hit area is a square of 10 logical pixels each way.
    const int cx = int(originX() + zoom * imagePyramid.levels[0].width * appliedCenterX);
    const int cy = int(originY() + zoom * imagePyramid.levels[0].height * appliedCenterY);
    return std::abs(a - cx) <= 10 * r && std::abs(b - cy) <= 10 * r;
}

bool mainImageArea::imagePointAt(double x, double y, int &imageX, int &imageY, bool force) const
{
    // A hidden image leaves the outputs untouched unless force is set. Past this line they are
    // written even when the point lies outside the image and the result is false.
    if (!force && !imageShown)
        return false;
    const double pr = pixelRatio();
    // The inverse of origin + zoom * p. With ratio 2, x = 100, an origin of 50 and zoom 0.5 this
    // is (200 - 50) / 0.5 = 300.
    imageX = int((pr * x - originX()) / zoom + 0.5);
    imageY = int((pr * y - originY()) / zoom + 0.5);
    return imageX >= 0 && imageX < imagePyramid.levels[0].width && imageY >= 0 &&
           imageY < imagePyramid.levels[0].height;
}

bool mainImageArea::cachePointAt(int imageX, int imageY, int &cacheX, int &cacheY) const
{
    if (!project)
        return false;
    // Offsets beyond the scroll range are pulled back the way the bars clamp them.
    const auto pull = [](int offset, int lo, int hi) {
        if (lo >= hi)
            return offset;
        if (offset < lo)
            return lo;
        if (offset > hi)
            return offset - (offset - hi) / 2;
        return offset;
    };
    const int ox = pull(offsetX, scrollMinX, scrollMaxX), oy = pull(offsetY, scrollMinY, scrollMaxY);
    const int vw = screenCaches.visibleWidth, vh = screenCaches.visibleHeight;
    cacheX = int(zoom * imageX + std::floor(vw / 2 - imageCenterX * zoom - ox) + 0.5);
    cacheY = int(zoom * imageY + std::floor(vh / 2 - imageCenterY * zoom - oy) + 0.5);
    // cacheX and cacheY are filled in either way. The result tells whether they may be used as
    // indices.
    return cacheX >= 0 && cacheX < vw && cacheY >= 0 && cacheY < vh;
}

// Averages the pixels around a point with sampleKernel as weights. Source 0 reads the HDR screen
// cache, 1 the 16-bit screen cache, 2 the result image and 3 the HDR image. With cachePoint set, x
// and y are cache pixels for sources 0 and 1, otherwise widget units. A point that cannot be
// sampled gives zeros.
rgblDouble_t mainImageArea::sampleColor(bool cachePoint, int x, int y, int source) const
{
    rgblDouble_t out{0, 0, 0, 0};
    const double pr = pixelRatio();
    if (!project)
        return out;
    if (!cachePoint && (x < 0 || y < 0 || x * pr >= canvasWidth || y * pr >= canvasHeight))
        return out;
    if (sampleKernel.empty())
        return out;
    // The screen caches hold valid colours only after tone mapping. Until then the answer is
    // black, not stale data.
    if ((source == 0 || source == 1) && !screenCaches.screenCachesToneMapped)
        return out;
    // The kernel is a square of 2r + 1 a side, so sampleRadius and sampleKernel have to change
    // together: radius 2 needs 25 weights.
    const int r = sampleRadius, w = 2 * r + 1;
    double sum[3] = {}, weight = 0.0;
    // The caches start at the first visible image pixel. With a canvas 1000 wide, an image centre
    // of 400 and zoom 1 the image begins at 100, which is subtracted below. At zoom 2 it begins
    // left of the canvas and the shift is 0.
    const int u = std::max(0, int(canvasWidth / 2 - imageCenterX * zoom - offsetX));
    const int v = std::max(0, int(canvasHeight / 2 - imageCenterY * zoom - offsetY));
    const int W0 = imagePyramid.levels[0].width, H0 = imagePyramid.levels[0].height;
    int baseX = 0, baseY = 0;
    if (source == 2 || source == 3) {
        if (!imageShown)
            return out;
        baseX = int((pr * x - originX()) / zoom + 0.5);
        baseY = int((pr * y - originY()) / zoom + 0.5);
        if (baseX < 0 || baseX >= W0 || baseY < 0 || baseY >= H0)
            return out;
    }
    for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
            const double k = sampleKernel[size_t((j + r) * w + (i + r))];
            if (source == 0 || source == 1) {
                const int cx = cachePoint ? x + i : int(pr * x + i) - u;
                const int cy = cachePoint ? y + j : int(pr * y + j) - v;
                // Neighbours outside the cache are skipped together with their weight, so they do
                // not darken the average.
                if (cx < 0 || cy < 0 || cx >= screenCaches.visibleWidth || cy >= screenCaches.visibleHeight)
                    continue;
                // The product is formed in 64 bits so that a large cache cannot overflow it.
                const int64_t off = (int64_t(cy) * screenCaches.visibleWidth + cx) * 3;
                if (source == 0) {
                    if (!screenCaches.screenHdr)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += k * screenCaches.screenHdr[off + c];
                } else {
                    if (!screenCaches.screenCache[0])
                        continue;
                    // 16-bit values are scaled to 0 to 1. The float sources are taken as they are.
                    for (int c = 0; c < 3; ++c)
                        sum[c] += k * screenCaches.screenCache[0][off + c] / 65535.0;
                }
                weight += k;
            } else {
                const int px = baseX + i, py = baseY + j;
                if (px < 0 || py < 0 || px >= project->width || py >= project->height)
                    continue;
                const pyramid &image = source == 2 ? project->images.resultImage : project->hdr.hdrImage;
                const pyramidLevel_t &lv = image.levels[0];
                // An image without data, smaller than the project's size or with fewer than three
                // channels adds nothing.
                if (!lv.ucData || px >= lv.width || py >= lv.height || image.channels < 3)
                    continue;
                const int64_t off = (int64_t(py) * lv.width + px) * image.channels;
                for (int c = 0; c < 3; ++c)
                    sum[c] += k * (source == 2 ? lv.usData[off + c] / 65535.0 : double(lv.fData[off + c]));
                weight += k;
            }
        }
    }
    // Dividing by the weight really used keeps the brightness right at the borders, where part of
    // the kernel was skipped. If no pixel counted, the result stays black.
    if (weight > 0.0) {
        out.r = sum[0] / weight;
        out.g = sum[1] / weight;
        out.b = sum[2] / weight;
        // The three weights add up to 1, so a grey pixel keeps its value as luminance.
        out.l = 0.3086 * out.r + 0.6094 * out.g + 0.082 * out.b;
    }
    return out;
}

// Renders the current view into displayImage and returns whether something was painted. It takes
// no lock itself: paintEvent and keyPressEvent hold displayMutex around the call.
bool mainImageArea::render(bool fast, bool refillCaches, int layerId, bool strokeOnly)
{
    // A widget size that differs from the logical size means that a resize is pending. The old
    // canvas must not be drawn into then, and paintEvent will replace it.
    if (!project || !displayImage || width() != logicalWidth || height() != logicalHeight || toneMappingBusy.load())
        return false;
    viewRenderInput_t in;
    in.canvasWidth = canvasWidth;
    in.canvasHeight = canvasHeight;
    // The RGBA64 format stores four 16-bit channels per pixel, which is what allows this view of
    // the bits.
    in.canvas = reinterpret_cast<uint16_t *>(displayImage->bits());
    in.pixelRatio = pixelRatio();
    in.zoom = zoom;
    in.imageCenterX = imageCenterX;
    in.imageCenterY = imageCenterY;
    in.offsetX = offsetX;
    in.offsetY = offsetY;
    in.checkerGreyA = checkerGreyA;
    in.checkerGreyB = checkerGreyB;
    in.backgroundGrey = backgroundGrey;
    in.imageShown = imageShown;
    in.liveAntiAliasing = liveAntiAliasing;
    in.showToneMapped = showToneMapped;
    in.showSourcePhoto = showSourcePhoto;
    in.splitViewMode = splitViewMode;
    in.splitX = splitX;
    in.splitY = splitY;
    in.layersMode = layersMode;
    in.hideLayerMasks = hideLayerMasks;
    in.maskDisplayMode = maskPainter->displayMode;
    in.markUnder = markUnder;
    in.markOver = markOver;
    in.cropMode = cropMode;
    in.rotateLineDrag = rotateLineDrag;
    in.cropX1 = cropArea.x1;
    in.cropX2 = cropArea.x2;
    in.cropY1 = cropArea.y1;
    in.cropY2 = cropArea.y2;
    in.angle = angle;
    in.distortionX = distortionX;
    in.distortionY = distortionY;
    in.distortionFactorX = distortionFactorX;
    in.distortionFactorY = distortionFactorY;
    in.scale = scale;
    in.perspectiveX = perspectiveX;
    in.perspectiveY = perspectiveY;
    in.appliedCenterX = appliedCenterX;
    in.appliedCenterY = appliedCenterY;
    in.healingMode = healingMode;
    in.paintedMask = healingPainter->paintedMask;
    const viewRenderResult_t done =
        renderViewPixels(project, &screenCaches, &imagePyramid, in, fast, refillCaches, layerId, strokeOnly);
    if (!done.painted)
        return false;
    // The renderer's answer decides here, not the argument. After a stroke-only pass the overlays
    // are not painted again.
    if (done.strokeOnly)
        return true;
    // The finer grid helps to judge straight lines while the geometry is being changed. It is left
    // out while the rotation line is drawn.
    const bool showCropGrid = !rotateLineDrag && (distortionDrag || perspectiveDrag || geometryChanged);
    paintOverlays(done.cropX1, done.cropX2, done.cropY1, done.cropY2, done.zoomedWidth, showCropGrid);
    return true;
}

void mainImageArea::paintOverlays(int32_t cropX1, int32_t cropX2, int32_t cropY1, int32_t cropY2, int32_t zoomedWidth,
                                  bool showCropGrid)
{
    // The canvas has its device pixel ratio set, so the painter uses logical units. The crop edges
    // arrive in canvas pixels and are divided by r before use.
    const double r = pixelRatio(), s = textScale(uiScale);
    QPainter painter(displayImage);

    if (splitViewMode != 0 && showToneMapped) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        QFont labelFont(QStringLiteral("Segoe UI"));
        labelFont.setPixelSize(int(15 * s));
        labelFont.setBold(true);
        QFont captionFont(QStringLiteral("Segoe UI"));
        captionFont.setPixelSize(int(11 * s));
        const QString before = tr("Before"), after = tr("After");
        const QFontMetrics lm(labelFont), cm(captionFont);
        // Modes 1 and 2 split with a vertical line, 3 and 4 with a horizontal one. The odd modes
        // put the earlier state first, on the left or at the top.
        const bool odd = splitViewMode % 2 == 1;
        const int adv1 = lm.horizontalAdvance(odd ? before : after), adv2 = lm.horizontalAdvance(odd ? after : before);
        const int h1 = lm.height(), adv3 = cm.horizontalAdvance(imageCaption), h2 = cm.height();
        const auto box = [&](int x1, int y1, int x2, int y2, const QString &text, const QFont &font) {
            // Both corners belong to the box, hence the added 1.
            const QRectF area(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
            painter.fillRect(area, QColor(255, 255, 255, 90));
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(area, Qt::AlignCenter, text);
        };
        const QString first = odd ? before : after, second = odd ? after : before;
        QPainterPath line;
        if (splitViewMode <= 2) {
            const int x = int(logicalWidth * splitX);
            line.moveTo(x, 0);
            line.lineTo(x, logicalHeight);
            painter.strokePath(line, QPen(Qt::white, 5));
            painter.strokePath(line, QPen(Qt::black, 3));
            // The boxes keep 17 pixels from the line and are 10 wider than the text. For a label
            // 100 wide and the line at 400 the left box runs from 273 to 383.
            box(x - adv1 - 27, 17, x - 17, h1 + 21, first, labelFont);
            box(x + 17, 17, x + adv2 + 27, h1 + 21, second, labelFont);
            // The caption belongs to the earlier state and goes under its label, on the left in
            // mode 1 and on the right in mode 2.
            if (splitViewMode == 1)
                box(x - adv3 - 27, h1 + 24, x - 17, h1 + 28 + h2, imageCaption, captionFont);
            else
                box(x + 17, h1 + 24, x + adv3 + 27, h1 + 28 + h2, imageCaption, captionFont);
        } else {
            const int y = int(logicalHeight * splitY);
            line.moveTo(0, y);
            line.lineTo(logicalWidth, y);
            painter.strokePath(line, QPen(Qt::white, 5));
            painter.strokePath(line, QPen(Qt::black, 3));
            box(17, y - h1 - 27, adv1 + 27, y - 23, first, labelFont);
            box(17, y + 17, adv2 + 27, y + h1 + 21, second, labelFont);
            if (splitViewMode == 3)
                box(17, y - h2 - h1 - 34, adv3 + 27, y - h1 - 30, imageCaption, captionFont);
            else
                box(17, y + h1 + 24, adv3 + 27, y + h1 + h2 + 28, imageCaption, captionFont);
        }
    }

    if (cropMode && !rotateLineDrag) {
        const int x1 = int(cropX1 / r), y1 = int(cropY1 / r), x2 = int(cropX2 / r), y2 = int(cropY2 / r);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        QPainterPath handles;
        // With the winding rule handles that overlap in a small crop stay filled. The default
        // odd-even rule would leave holes where two squares cross.
        handles.setFillRule(Qt::WindingFill);
        const auto handle = [&handles](double px, double py) { handles.addRect(QRectF(px - 3, py - 3, 6, 6)); };
        handle(x1, y1);
        handle(x2, y1);
        handle(x1, y2);
        handle(x2, y2);
        // The same condition as in cropHandleAt, so that each handle shown can be grabbed.
        if (fixedAspect == 0.0) {
            const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
            handle(mx, y1);
            handle(mx, y2);
            handle(x1, my);
            handle(x2, my);
        }
        const QRectF frame(x1, y1, x2 - x1, y2 - y1);
        if ((guideType != 0 || showCropGrid) && x2 > x1 && y2 > y1) {
            // Clip and antialiasing are restored afterwards, because the handles reach 3 pixels
            // beyond the frame and would be cut off.
            painter.save();
            painter.setClipRect(frame);
            const QPainterPath guides = makeGuidesPath(guideType, guideX, guideY, frame, showCropGrid);
            painter.setRenderHint(QPainter::Antialiasing, true);
            strokeBlackThenWhite(painter, guides, 3, 1);
            painter.restore();
        }
        if ((guideType == 1 || guideType == 2 || guideType == 4) && !showCropGrid && x2 > x1 && y2 > y1) {
            // The guide's own handle sits at the fractions guideX and guideY of the frame. For
            // type 4 it moves to the point at 90 % of the guide's path.
            QPointF p(x1 + guideX * frame.width(), y1 + guideY * frame.height());
            if (guideType == 4)
                p = makeGuidesPath(4, guideX, guideY, frame, false).pointAtPercent(0.9);
            handles.addRect(QRectF(int(p.x() + 0.5) - 3, int(p.y() + 0.5) - 3, 6, 6));
        }
        QPainterPath framePath;
        framePath.addRect(frame);
        strokeBlackThenWhite(painter, framePath, 3, 1);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        // The handles are collected first and drawn last, so that they lie above the frame and the
        // guides.
        painter.drawPath(handles);

        const int mx = int(int(int(originX()) / r) + int(zoomedWidth / r) * appliedCenterX + 0.5);
        // The caller supplies the zoomed width only, so the height is computed here.
        const int zoomedHeight = int(imagePyramid.levels[0].height * zoom);
        const int my = int(int(int(originY()) / r) + int(zoomedHeight / r) * appliedCenterY + 0.5);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        QPainterPath circle;
        circle.addEllipse(QPointF(mx, my), 15, 15);
        strokeBlackThenWhite(painter, circle, 5, 3, Qt::FlatCap, Qt::MiterJoin);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // XOR with white inverts what lies beneath, so the small cross stands out from light and
        // dark areas. The arms run from 2 to 9 pixels and leave the centre point free.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(mx - 9, my, mx - 2, my);
        painter.drawLine(mx + 2, my, mx + 9, my);
        painter.drawLine(mx, my - 9, mx, my - 2);
        painter.drawLine(mx, my + 2, mx, my + 9);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Back to normal blending, or the tool overlays that follow would be drawn inverted as
        // well.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    paintToolOverlays(painter);

    if (viewEmpty) {
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const int cx = logicalWidth / 2, cy = logicalHeight / 2;
        // The hint takes its colour from the checkerboard: a grey below 128 gives white text, a
        // lighter one black. Low alpha values keep it faint.
        const int g = checkerGreyB, v = g < 128 ? 255 : 0;
        painter.fillRect(QRectF(cx - 170, cy - 50, 340, 100), QColor(255 - g, 255 - g, 255 - g, 12));
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(int(14 * s));
        painter.setFont(font);
        painter.setPen(QColor(v, v, v, 60));
        painter.drawText(QRectF(cx - 150, 0, 300, logicalHeight), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("To begin, drag and drop image files here, or click to open photo load dialog"));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(v, v, v, 30), 2));
        painter.drawRect(QRectF(cx - 170, cy - 50, 340, 100));
    }
}

void mainImageArea::paintEvent(QPaintEvent *)
{
    // Read once, so that the whole paint acts on the same answer.
    const bool busy = toneMappingBusy.load();
    QPainter painter(this);
    QMutexLocker lock(&displayMutex);
    // While tone mapping is running the resize stays pending and the old picture is drawn.
    // sizeChanged remains set for a later paint.
    if (sizeChanged && !busy) {
        const double r = pixelRatio();
        // The flags are cleared before the caches are replaced, because the old contents do not
        // match the new size.
        if (project)
            screenCaches.screenCachesFilled = screenCaches.screenCachesToneMapped = false;
        // These have to be set before render is called, which refuses to work while they differ
        // from the widget's size.
        logicalWidth = width();
        logicalHeight = height();
        canvasWidth = int(logicalWidth * r);
        canvasHeight = int(logicalHeight * r);
        delete displayImage;
        displayImage = nullptr;
        if (canvasWidth > 0 && canvasHeight > 0) {
            displayImage = new QImage(canvasWidth, canvasHeight, QImage::Format_RGBA64);
            if (displayImage->isNull()) {
                // Out of memory: the view stays blank until the next resize.
                logMessage("%s: failed to allocate memory\n", "mainImageArea::paintEvent");
                delete displayImage;
                displayImage = nullptr;
            } else {
                displayImage->setDevicePixelRatio(r);
                displayImage->fill(Qt::black);
            }
        }
        if (project)
            allocateScreenCaches(&screenCaches, project->tm.layerEnabled, canvasWidth, canvasHeight);
        bool wantTimer = false;
        if (showToneMapped && project && project->standing.tmPrepared()) {
            // Refills the new caches at full quality. What follows depends on their contents.
            render(false, true, 0, false);
            // The new caches start with an empty gradient base: it takes the refilled mask, and a
            // gradient still being drawn goes over it again, as after any other view change.
            if (maskPainter->tool == 3) {
                saveLayerMaskCopy(-1);
                updateGradientMask();
            }
            if (settingsStore && settingsStore->performance.liveToneMappingWhileZoomingAndPanning) {
                for (int k = 0; k < 10; ++k)
                    if (project->tm.layerEnabled[k])
                        doToneMapping(project, &screenCaches, nullptr, &project->tm.layerSettings[k], nullptr, true,
                                      false);
                // Shows the tone-mapped result. The caches are not refilled here, as that would
                // discard what the loop has just computed.
                render(false, false, 0, false);
                wantTimer = settingsStore->performance.resample > 1;
            } else {
                // The caches were refilled but not tone-mapped for this size, so they are marked
                // as unusable until the work requested through the timer is done.
                screenCaches.screenCachesFilled = screenCaches.screenCachesToneMapped = false;
                wantTimer = true;
            }
        } else {
            render(false, false, 0, false);
        }
        sizeChanged = false;
        // displayMutex is still held at this point, so a directly connected slot runs inside the
        // lock.
        if (wantTimer)
            emit requestTimerStart();
    }
    if (displayImage)
        painter.drawImage(QPointF(0, 0), *displayImage);
    // What follows touches neither the canvas nor the caches, so the lock can end here.
    lock.unlock();
    // The rotation line is drawn on the widget and not into displayImage, so moving it takes a
    // repaint but no new render.
    if (cropMode && rotateLineDrag) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath line;
        line.moveTo(rotateLine[0]);
        line.lineTo(rotateLine[1]);
        strokeBlackThenWhite(painter, line, 3, 1);
    }
}

void mainImageArea::resizeEvent(QResizeEvent *)
{
    // Only marks the change. Several resizes before the next paint therefore cost one
    // reallocation.
    sizeChanged = true;
}

void mainImageArea::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The blank cursor serves as the mark for nothing saved, which keyReleaseEvent tests before
    // restoring.
    savedCursor = QCursor(Qt::BlankCursor);
    // The page keys act as a vertical wheel with a step of 1, where wheelEvent sends 4, so they
    // zoom more finely.
    if (key == Qt::Key_PageUp)
        emit wheelChanged(1, QPoint(0, 0), Qt::Vertical);
    else if (key == Qt::Key_PageDown)
        emit wheelChanged(-1, QPoint(0, 0), Qt::Vertical);
    if (!isDragging()) {
        if (key == Qt::Key_Shift && cropMode) {
            savedCursor = cursor();
            setCursor(rotateCursor);
        } else if (key == Qt::Key_Control && cropMode) {
            savedCursor = cursor();
            setCursor(distortionCursor);
        } else if (key == Qt::Key_Alt && cropMode) {
            savedCursor = cursor();
            setCursor(perspectiveCursor);
        }
    }
    if ((key == Qt::Key_Control || key == Qt::Key_Alt) && (healingMode || isMaskPaintingActive())) {
        // The event's modifiers may not yet include the key being pressed, so it is added by hand.
        const Qt::KeyboardModifiers held =
            event->modifiers() | (key == Qt::Key_Control ? Qt::ControlModifier : Qt::AltModifier);
        const QPointF at = mapFromGlobal(QCursor::pos());
        updateCursorShape(held, at.x(), at.y());
    }
    if (key == Qt::Key_Space) {
        spaceHeld = true;
        setCursor(Qt::OpenHandCursor);
    }
    if (cropMode) {
        if (key == Qt::Key_Escape)
            emit cropAbandoned();
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            emit cropApplied(cropArea);
    }
    if (sampleMode != 0 && key == Qt::Key_Escape)
        emit sampleAbandoned();
    if (layersMode && maskLayerSelected && layersPanelOpen() && maskPainter->tool == 3) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            finishGradient(true, -1);
        } else if (key == Qt::Key_Escape) {
            // Abandoning a gradient changes the picture, so it is rendered again here.
            finishGradient(false, -1);
            {
                // The lock ends with this block because repaint calls paintEvent at once, and that
                // takes the same mutex.
                QMutexLocker lock(&displayMutex);
                render(true, false, 0, false);
            }
            repaint();
        } else if (key == Qt::Key_Backspace) {
            // Switches between a mode and its inversed form: 0 and 2 change places, as do 1 and 3.
            // The box's signal then runs redrawGradient.
            gradientModeBox->setCurrentIndex((gradientModeBox->currentIndex() + 2) % 4);
        }
    }
}

void mainImageArea::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Space)
        spaceHeld = false;
    if ((key == Qt::Key_Control || key == Qt::Key_Alt) && (healingMode || isMaskPaintingActive())) {
        // The reverse of the key press: the released key is taken out of the modifiers before the
        // cursor is chosen.
        const Qt::KeyboardModifiers held =
            event->modifiers() & ~(key == Qt::Key_Control ? Qt::ControlModifier : Qt::AltModifier);
        const QPointF at = mapFromGlobal(QCursor::pos());
        updateCursorShape(held, at.x(), at.y());
        return;
    }
    // Restores the cursor that crop mode replaced, provided one was saved at the last key press.
    if ((key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt) &&
        savedCursor.shape() != Qt::BlankCursor)
        setCursor(savedCursor);
}

void mainImageArea::enterEvent(QEvent *) {}

void mainImageArea::leaveEvent(QEvent *)
{
    // A hover timer still running reads this flag as well, so its late report also says that the
    // cursor is outside.
    cursorInImage = false;
    emit mouseMoved(false, rgblDouble_t{0, 0, 0, 0}, rgblDouble_t{0, 0, 0, 0});
}

void mainImageArea::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return;
    // One item that is not an existing local file refuses the whole drag. Folders and web
    // addresses count as such.
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
    }
    event->acceptProposedAction();
}

void mainImageArea::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void mainImageArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void mainImageArea::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && data->hasUrls()) {
        QStringList list;
        int n = 0;
        for (const QUrl &url : data->urls()) {
            const QString path = url.toLocalFile();
            list.append(path);
            logMessage("Drag&drop: path_%d=%s\n", ++n, path.toLocal8Bit().constData());
        }
        // The paths keep the order of the drop and go out together in one signal.
        emit imagesDropped(list);
    }
    event->acceptProposedAction();
}

void mainImageArea::moveOnTimer()
{
    rgblDouble_t sample{0, 0, 0, 0};
    // The tone-mapped view is sampled from the screen cache, so the value matches what is shown.
    // Otherwise pixel type 8 leads to the HDR image, read as floats, and other types to the 16-bit
    // result image.
    if (cursorInImage && isEnabled())
        sample = sampleColor(false, hoverX, hoverY, showToneMapped ? 1 : (imagePyramid.pixelType == 8 ? 3 : 2));
    emit mouseMoved(cursorInImage, sample, rgblDouble_t{0, 0, 0, 0});
}

void mainImageArea::redrawGradient()
{
    // Without a gradient a change of mode has nothing to redraw and merely takes effect for the
    // next one.
    if (gradientPosition < 0)
        return;
    // The radial modes place the midpoint and the inner point differently.
    updateGradientGeometry();
    updateGradientMask();
    renderAndRepaint(true);
}

// Handles a wheel event that another object passes on. The event is a copy that lives until this
// call returns.
void mainImageArea::moveWheel(QRect viewRect, QWheelEvent e)
{
    Q_UNUSED(viewRect)
    wheelEvent(&e);
}

void mainImageArea::wheelEvent(QWheelEvent *event)
{
    // Drops the pending hover report, whose position belongs to the view before the wheel step.
    moveTimer->stop();
    if (workspace)
        workspace->keepCursorPoint = true;
    const QPointF at = event->position();
    // The image point is stored before the signal goes out, so that listeners which zoom find the
    // point under the cursor. A point outside the image is stored too.
    imagePointAt(at.x(), at.y(), cursorImageX, cursorImageY);
    const QPoint delta = event->angleDelta();
    int d = delta.y(), orientation = Qt::Vertical;
    // A wheel that moves only sideways reports the horizontal orientation, which
    // zoomWidget::incDecZoom ignores.
    if (d == 0) {
        d = delta.x();
        orientation = Qt::Horizontal;
    }
    // Reduces the delta to its sign: 120 gives 480 / 120 = 4 and -15 gives -60 / 15 = -4, so a
    // fine and a coarse wheel step the same per event.
    if (d != 0)
        emit wheelChanged(4 * d / std::abs(d), at.toPoint(), orientation);
}

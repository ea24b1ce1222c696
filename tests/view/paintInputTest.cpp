#include "tests/support/testSupport.h"
#include "tests/view/workspaceFixture.h"

#include "engine/view/healingPaint.h"
#include "engine/view/maskPaint.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <vector>

namespace
{
class paintInput : public workspaceFixture
{
  protected:
    void TearDown() override
    {
        delete panel;
        panel = nullptr;
        workspaceFixture::TearDown();
    }
    QPointF at(double x, double y) const
    {
        const double r = view->pixelRatio();
        return QPointF((view->originX() + view->zoom * x) / r, (view->originY() + view->zoom * y) / r);
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, view->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, modifiers);
        QApplication::sendEvent(view, &e);
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }

    // A float HDR image of w x h with a colour texture, shown in the view at the zoom.
    void showHdr(int w, int h, double zoomValue)
    {
        makeWorkspace(500, 400);
        view = space->imageArea;
        pyramid &hdr = project->hdr.hdrImage;
        hdr.release();
        ASSERT_TRUE(hdr.makePyramid(w, h, 4, 8, 3));
        float *p = hdr.levels[0].fData;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float *q = p + (int64_t(y) * w + x) * 3;
                q[0] = float(x) / w;
                q[1] = float(y) / h;
                q[2] = float((x * 7 + y * 13) % 100) / 100.0f;
            }
        hdr.updateLevels(0);
        project->width = w;
        project->height = h;
        space->setImage(hdr, QStringLiteral("hdr"));
        view->viewEmpty = false;
        space->refreshView(true);
        space->setScale(zoomValue);
        settle();
    }

    // Mask painting on layer 1 over the coordinate image at zoom 1.
    void maskSetup()
    {
        makeWorkspace(500, 400);
        view = space->imageArea;
        makeCoordinateImage(200, 150);
        ASSERT_TRUE(project->images.layerMasks[1].makePyramid(200, 150, 4, 1, 1));
        project->tm.layerEnabled[0] = project->tm.layerEnabled[1] = true;
        project->tm.currentLayer = 1;
        showImage();
        space->setScale(1.0);
        panel = new QWidget;
        panel->show();
        view->layersPanel = panel;
        view->layersMode = true;
        view->maskLayerSelected = true;
        view->showToneMapped = true; // the layers page shows the tone-mapped picture
        // New caches with the layer's screen mask, filled from its (empty) mask.
        view->sizeChanged = true;
        view->repaint();
        settle();
        {
            QMutexLocker lock(&displayMutex);
            view->render(false, true, 1, false);
        }
        ASSERT_TRUE(view->isMaskPaintingActive());
        ASSERT_NE(view->screenCaches.screenLayerMask[1], nullptr);
    }
    std::vector<uint8_t> fullMask() const
    {
        const pyramidLevel_t &m = project->images.layerMasks[1].levels[0];
        return std::vector<uint8_t>(m.ucData, m.ucData + size_t(m.width) * m.height);
    }
    uint8_t screenMaskAt(int imageX, int imageY) const
    {
        int cx = 0, cy = 0;
        EXPECT_TRUE(view->cachePointAt(imageX, imageY, cx, cy));
        return view->screenCaches.screenLayerMask[1][size_t(cy) * view->screenCaches.visibleWidth + cx];
    }

    mainImageArea *view = nullptr;
    QWidget *panel = nullptr;
};

// Saves the grab in the test's folder (and in $LUMETRA_KEEP_PICTURES when set) and reads it back.
QImage savedGrab(QWidget *widget, const QString &folder, const QString &name)
{
    const QPixmap grab = widget->grab();
    const QString path = folder + "/" + name;
    EXPECT_TRUE(grab.save(path));
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        grab.save(QString::fromLocal8Bit(keep) + "/" + name);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

std::vector<float> levelCopy(const pyramid &p, int level)
{
    const pyramidLevel_t &lv = p.levels[level];
    return std::vector<float>(lv.fData, lv.fData + size_t(lv.width) * lv.height * 3);
}

float pixel(const std::vector<float> &data, int width, int x, int y, int c)
{
    return data[(size_t(y) * width + x) * 3 + c];
}

// The textbook linear gradient with the midpoint at half way: 255 s^2 (3 - 2 s), s the fraction
// of the way from B (zero) to A (full).
uint8_t linearGradientValue(double x, double ax, double bx)
{
    const double o = std::clamp((x - bx) / (ax - bx), 0.0, 1.0);
    return uint8_t(std::min(255.0, o * o * (3 - 2 * o) * 255));
}
} // namespace

// Ctrl-click chooses the source; a stroke copies the source at full resolution and on the shown
// level, and the finished signal covers the stroke padded by the brush radius.
TEST_F(paintInput, healingStrokeEditsLevelZeroAndTheShownLevel)
{
    showHdr(1200, 900, 0.4);
    view->healingMode = true;
    ASSERT_TRUE(view->healingPainter->enterHealingMode());
    view->setHealingBrush(0, 0, 10, 0.5, 1.0);
    healingToolPainter &hp = *view->healingPainter;
    ASSERT_EQ(hp.levelForZoom(), 1);
    ASSERT_EQ(hp.stampFull.radius, 25); // trunc(10 / 0.4 + 0.5)
    const std::vector<float> before0 = levelCopy(project->hdr.hdrImage, 0),
                             before1 = levelCopy(project->hdr.hdrImage, 1);
    const int w1 = project->hdr.hdrImage.levels[1].width;
    QSignalSpy finished(view, &mainImageArea::healPaintingFinished);

    // Without a source a stroke paints nothing.
    mouse(QEvent::MouseButtonPress, at(700, 400));
    mouse(QEvent::MouseMove, at(760, 400));
    mouse(QEvent::MouseButtonRelease, at(760, 400));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(levelCopy(project->hdr.hdrImage, 0) == before0);

    mouse(QEvent::MouseButtonPress, at(300, 300), Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, at(300, 300), Qt::ControlModifier);
    EXPECT_TRUE(hp.sourceSet);
    EXPECT_EQ(hp.source, QPoint(300, 300));
    EXPECT_EQ(finished.count(), 0);

    mouse(QEvent::MouseButtonPress, at(700, 400));
    EXPECT_EQ(hp.offset, QPoint(400, 100));
    mouse(QEvent::MouseMove, at(760, 400));
    mouse(QEvent::MouseButtonRelease, at(760, 400));
    ASSERT_EQ(finished.count(), 1);
    // Both painted segments, each padded by the full-resolution radius (one more on the low side).
    EXPECT_EQ(finished.first().at(0).toRect(), QRect(QPoint(700 - 26, 400 - 26), QPoint(760 + 25, 400 + 25)));

    const std::vector<float> after0 = levelCopy(project->hdr.hdrImage, 0), after1 = levelCopy(project->hdr.hdrImage, 1);
    for (int x : {700, 715, 730, 760})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pixel(after0, 1200, x, 400, c), pixel(before0, 1200, x - 400, 300, c)) << x;
    for (int x : {350, 365, 380})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pixel(after1, w1, x, 200, c), pixel(before1, w1, x - 200, 150, c)) << x;
    // Away from the stroke nothing changed, on either level.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pixel(after0, 1200, 700, 600, c), pixel(before0, 1200, 700, 600, c));
        EXPECT_EQ(pixel(after0, 1200, 640, 400, c), pixel(before0, 1200, 640, 400, c));
        EXPECT_EQ(pixel(after1, w1, 350, 300, c), pixel(before1, w1, 350, 300, c));
    }
    EXPECT_FALSE(view->healingStrokeActive);
    EXPECT_TRUE(hp.paintedRect.isEmpty());
    view->healingMode = false;
    hp.leaveHealingMode();
}

// A click of the brush is one dab on the full-resolution mask and on the screen mask, and one
// finished signal.
TEST_F(paintInput, maskClickIsOneDabOnBothMasks)
{
    maskSetup();
    layerMaskPainter &mp = *view->maskPainter;
    mp.tool = 1;
    QSignalSpy finished(view, &mainImageArea::maskPaintingFinished);
    mouse(QEvent::MouseButtonPress, at(100, 75));
    EXPECT_TRUE(view->maskStrokeActive);
    const brushStamp_t &full = mp.stampImage, &screen = mp.stampScreen;
    ASSERT_GT(full.radius, 3);
    // One dab at strength 1 on an empty mask leaves exactly the stamp's bytes.
    const std::vector<uint8_t> mask = fullMask();
    int mismatches = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const int sx = x - 100 + full.radius, sy = y - 75 + full.radius;
            const uint8_t expected =
                sx >= 0 && sy >= 0 && sx < full.width && sy < full.width ? full.data[sy * full.width + sx] : 0;
            mismatches += mask[size_t(y) * 200 + x] != expected;
        }
    EXPECT_EQ(mismatches, 0);
    int cx = 0, cy = 0;
    ASSERT_TRUE(view->cachePointAt(100, 75, cx, cy));
    mismatches = 0;
    for (int dy = -screen.radius; dy <= screen.radius; ++dy)
        for (int dx = -screen.radius; dx <= screen.radius; ++dx)
            mismatches +=
                view->screenCaches.screenLayerMask[1][size_t(cy + dy) * view->screenCaches.visibleWidth + cx + dx] !=
                screen.data[(dy + screen.radius) * screen.width + dx + screen.radius];
    EXPECT_EQ(mismatches, 0);
    mouse(QEvent::MouseButtonRelease, at(100, 75));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(fullMask() == mask);
    EXPECT_FALSE(view->maskStrokeActive);

    // The eraser takes it away again where the stamp is full.
    mp.tool = 2;
    mouse(QEvent::MouseButtonPress, at(100, 75));
    mouse(QEvent::MouseButtonRelease, at(100, 75));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(fullMask()[size_t(75) * 200 + 100], 0);
}

// The gradient shows on the screen mask only; Enter writes it into the layer's mask, Esc drops it.
TEST_F(paintInput, gradientPreviewsUntilEnterAndEscDiscards)
{
    maskSetup();
    layerMaskPainter &mp = *view->maskPainter;
    mp.tool = 3;
    QSignalSpy finished(view, &mainImageArea::maskPaintingFinished);
    const std::vector<uint8_t> empty = fullMask();

    mouse(QEvent::MouseButtonPress, at(20, 75));
    mouse(QEvent::MouseMove, at(180, 75));
    mouse(QEvent::MouseButtonRelease, at(180, 75));
    EXPECT_EQ(view->gradientPosition, 0.5);
    EXPECT_EQ(view->gradientMidpoint, QPointF(100, 75));
    EXPECT_TRUE(fullMask() == empty);
    EXPECT_EQ(finished.count(), 0);
    for (int x : {20, 60, 100, 140, 180})
        EXPECT_NEAR(screenMaskAt(x, 75), linearGradientValue(x, 20, 180), 1) << x;

    key(Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_LT(view->gradientPosition, 0);
    const std::vector<uint8_t> applied = fullMask();
    for (int y : {0, 75, 149})
        for (int x : {0, 20, 60, 100, 140, 180, 199})
            EXPECT_NEAR(applied[size_t(y) * 200 + x], linearGradientValue(x, 20, 180), 1) << x << "," << y;

    // A second gradient, dropped with Esc: neither mask keeps it.
    mouse(QEvent::MouseButtonPress, at(100, 10));
    mouse(QEvent::MouseMove, at(100, 140));
    mouse(QEvent::MouseButtonRelease, at(100, 140));
    EXPECT_NE(screenMaskAt(180, 10), applied[size_t(10) * 200 + 180]);
    key(Qt::Key_Escape);
    EXPECT_LT(view->gradientPosition, 0);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(fullMask() == applied);
    for (int x : {20, 100, 180})
        EXPECT_EQ(screenMaskAt(x, 10), applied[size_t(10) * 200 + x]) << x;

    // A click without a drag makes no gradient.
    mouse(QEvent::MouseButtonPress, at(50, 50));
    mouse(QEvent::MouseButtonRelease, at(50, 50));
    EXPECT_LT(view->gradientPosition, 0);
}

// A linear gradient turned radial with the mode box: its handles move to where the radial
// gradient has them (the midpoint three eighths of the way back from the end, the inner point at
// a quarter of the radius), not where the linear one had them.
TEST_F(paintInput, modeChangeMovesTheGradientHandles)
{
    maskSetup();
    view->maskPainter->tool = 3;
    view->gradientModeBox->setCurrentIndex(0);
    mouse(QEvent::MouseButtonPress, at(20, 75));
    mouse(QEvent::MouseMove, at(180, 75));
    mouse(QEvent::MouseButtonRelease, at(180, 75));
    ASSERT_EQ(view->gradientMidpoint, QPointF(100, 75));

    view->gradientModeBox->setCurrentIndex(1);
    const QImage shown = view->grab().toImage();
    // A point inside a handle (3 pixels above its centre, clear of the gradient's line) is white;
    // the picture under the handles is nearly black.
    const auto handleAt = [&](double x, double y) {
        const QPointF p = at(x, y);
        return shown.pixelColor(int(p.x()), int(p.y()) - 3).lightness() > 200;
    };
    EXPECT_TRUE(handleAt(180 - 0.375 * 160, 75)) << "the midpoint handle";
    EXPECT_FALSE(handleAt(100, 75)) << "not where the linear midpoint was";
    EXPECT_TRUE(handleAt(20 + 0.25 * 160, 75)) << "the inner point's square";
}

// Pictures to look at: the crop frame with its grid and handles, and a radial gradient with its
// handles over the mask preview.
TEST_F(paintInput, cropGridAndGradientScreenshots)
{
    maskSetup();
    const QString folder = scratchDir();
    view->cropMode = true;
    view->layersMode = false;
    view->showToneMapped = false;
    view->guideType = 1;
    view->geometryChanged = true; // the fine grid of a changed geometry
    view->cropArea = cropRect{20, 180, 15, 135, 160, 120};
    {
        QMutexLocker lock(&displayMutex);
        view->render(false, false, 0, false);
    }
    const QImage crop = savedGrab(view, folder, "crop-grid.png");
    // The frame's white line runs along the rectangle's left edge.
    const QPointF left = at(20, 75);
    const QColor edge = crop.pixelColor(int(left.x()), int(left.y()));
    EXPECT_GT(edge.lightness(), 200);
    // The corner handle is white inside a black outline.
    const QPointF corner = at(180, 135);
    EXPECT_GT(crop.pixelColor(int(corner.x()), int(corner.y())).lightness(), 200);

    view->cropMode = false;
    view->geometryChanged = false;
    view->layersMode = true;
    view->showToneMapped = true;
    view->gradientModeBox->setCurrentIndex(1);
    view->maskPainter->tool = 3;
    mouse(QEvent::MouseButtonPress, at(100, 75));
    mouse(QEvent::MouseMove, at(160, 75));
    mouse(QEvent::MouseButtonRelease, at(160, 75));
    ASSERT_GE(view->gradientPosition, 0);
    {
        QMutexLocker lock(&displayMutex);
        view->render(false, false, 0, false);
    }
    const QImage gradient = savedGrab(view, folder, "gradient.png");
    const QPointF centre = at(100, 75), end = at(160, 75);
    // The start handle: white ring with a black centre dot; the end handle white.
    EXPECT_LT(gradient.pixelColor(int(centre.x()), int(centre.y())).lightness(), 60);
    EXPECT_GT(gradient.pixelColor(int(centre.x()) + 4, int(centre.y())).lightness(), 200);
    EXPECT_GT(gradient.pixelColor(int(end.x()), int(end.y())).lightness(), 200);
}

// The ghost-mask view: where the canvas and the mouse meet the image, brush strokes across mouse
// jumps, the bucket, Ctrl as eraser and the overlay while the mouse is over the view.
#include "gui/hdr/ghostRemovalArea.h"
#include "gui/hdr/ghostRemovalWorkspace.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace
{

class ghostRemovalViewTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        makeProject();
        picture.init();
        overlay.init();
        project->previewWidth = width;
        project->previewHeight = height;
        ASSERT_TRUE(project->images.ghostMask.makePyramid(width, height, 1, 1, 1));
        // The picture tells its own coordinates: red = x, green = y.
        ASSERT_TRUE(picture.makePyramid(width, height, 1, 1, 3));
        ASSERT_TRUE(overlay.makePyramid(width, height, 1, 1, 4));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t *p = picture.levels[0].ucData + (int64_t(y) * width + x) * 3;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 7;
            }
        view.reset(new ghostRemovalWorkspace(nullptr));
        view->resize(360, 260);
        view->project = project.get();
        area()->project = project.get();
        area()->image = picture;
        area()->overlay = overlay;
        area()->originX = width / 2;
        area()->originY = height / 2;
        area()->liveAntiAliasing = true;
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->updateScrollRanges();
        view->setImagePresent(true);
        area()->repaint();
    }
    void TearDown() override
    {
        view.reset();
        picture.release();
        overlay.release();
        hdrDialogFixture::TearDown();
    }
    ghostRemovalArea *area() const { return view->area; }
    uint8_t *mask() const { return project->images.ghostMask.levels[0].ucData; }
    int count(uint8_t value) const { return int(std::count(mask(), mask() + width * height, value)); }

    // Image pixel under a logical widget position, written out from the view's geometry.
    QPoint expectedPixel(QPoint pos) const
    {
        const ghostRemovalArea *a = area();
        const double left = std::floor(a->deviceWidth / 2.0 - a->originX * a->scale) - a->scrollX;
        const double top = std::floor(a->deviceHeight / 2.0 - a->originY * a->scale) - a->scrollY;
        return QPoint(int((pos.x() - left) / a->scale + 0.5), int((pos.y() - top) / a->scale + 0.5));
    }
    // The widget position at which the image pixel (x, y) lies at scale 1.
    QPoint widgetPosOf(int x, int y) const
    {
        const ghostRemovalArea *a = area();
        const int left = int(std::floor(a->deviceWidth / 2.0 - a->originX * a->scale)) - a->scrollX;
        const int top = int(std::floor(a->deviceHeight / 2.0 - a->originY * a->scale)) - a->scrollY;
        return QPoint(int(x * a->scale) + left, int(y * a->scale) + top);
    }

    static constexpr int width = 120, height = 90;
    pyramid picture{}, overlay{};
    std::unique_ptr<ghostRemovalWorkspace> view;
};

// A mouse move delivered to the widget (the test library's move does not reach it offscreen).
void moveTo(QWidget *widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Pixels whose centre lies within r of the segment a-b (a plain distance test).
bool nearSegment(QPointF p, QPointF a, QPointF b, double r)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 > 0 ? ((p - a).x() * d.x() + (p - a).y() * d.y()) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * d - p;
    return std::sqrt(q.x() * q.x() + q.y() * q.y()) <= r;
}

} // namespace

TEST_F(ghostRemovalViewTest, CanvasAndMouseMapToTheImageByTheSameFormula)
{
    struct viewCase_t {
        double scale;
        int scrollX, scrollY;
    };
    const viewCase_t cases[] = {{1.0, 0, 0}, {2.0, 0, 0}, {2.0, 37, -21}, {0.5, 0, 0}, {3.0, -50, 40}};
    for (const viewCase_t &c : cases) {
        area()->scale = c.scale;
        area()->scrollX = c.scrollX;
        area()->scrollY = c.scrollY;
        area()->liveAntiAliasing = false;
        area()->render(true);
        // Every canvas pixel that shows the image shows the pixel the formula names.
        int checked = 0;
        for (int cy = 0; cy < area()->deviceHeight; cy += 7)
            for (int cx = 0; cx < area()->deviceWidth; cx += 5) {
                const QPoint expected = expectedPixel(QPoint(cx, cy));
                const double left = std::floor(area()->deviceWidth / 2.0 - area()->originX * c.scale) - c.scrollX;
                const double top = std::floor(area()->deviceHeight / 2.0 - area()->originY * c.scale) - c.scrollY;
                const double X = (cx - left) / c.scale, Y = (cy - top) / c.scale;
                if (X < 0 || Y < 0 || X >= width || Y >= height || expected.x() >= width || expected.y() >= height)
                    continue;
                const QRgb shown = area()->canvas.pixel(cx, cy);
                ASSERT_EQ(qRed(shown), expected.x()) << c.scale << " at " << cx << "," << cy;
                ASSERT_EQ(qGreen(shown), expected.y()) << c.scale << " at " << cx << "," << cy;
                ++checked;
            }
        EXPECT_GT(checked, 50) << c.scale;
        // The full-quality render interpolates: red follows the image x itself.
        area()->render(false);
        for (int cx = 0; cx < area()->deviceWidth; cx += 5) {
            const int cy = area()->deviceHeight / 2;
            const double left = std::floor(area()->deviceWidth / 2.0 - area()->originX * c.scale) - c.scrollX;
            const double X = (cx - left) / c.scale;
            if (X < 0 || X >= width - 1 || c.scale < 1)
                continue;
            ASSERT_EQ(qRed(area()->canvas.pixel(cx, cy)), int(X)) << c.scale << " at " << cx;
        }
        // A mouse position maps to the same pixel.
        const QPoint pos(173, 121);
        EXPECT_EQ(area()->imagePointAt(pos), expectedPixel(pos)) << c.scale;
    }
}

TEST_F(ghostRemovalViewTest, BrushStrokeIsContinuousAcrossMouseJumps)
{
    area()->tool = 1;
    area()->paintValue = 3;
    const int r = 4;
    area()->brushRadius = r;
    QSignalSpy painted(view.get(), &ghostRemovalWorkspace::painted);
    QSignalSpy finished(view.get(), &ghostRemovalWorkspace::paintingFinished);

    // The press alone paints one disc: the half-widths floor(sqrt(r^2 - i^2)).
    const QPoint a(20, 30), b(75, 52), c(60, 80);
    QTest::mousePress(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(a.x(), a.y()));
    int disc = 0;
    for (int i = -r; i <= r; ++i)
        disc += 2 * int(std::floor(std::sqrt(double(r * r - i * i)))) + 1;
    EXPECT_EQ(count(3), disc);
    ASSERT_EQ(painted.count(), 1);
    EXPECT_EQ(painted[0][0].toRect(), QRect(a.x() - r, a.y() - r, 2 * r + 1, 2 * r + 1));

    // Two jumps of many pixels in single moves: a band without holes along both segments.
    moveTo(area(), widgetPosOf(b.x(), b.y()));
    moveTo(area(), widgetPosOf(c.x(), c.y()));
    QTest::mouseRelease(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(c.x(), c.y()));
    EXPECT_EQ(finished.count(), 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QPointF p(x, y);
            const bool inside = nearSegment(p, a, b, r - 1) || nearSegment(p, b, c, r - 1);
            const bool outside = !nearSegment(p, a, b, r + 1) && !nearSegment(p, b, c, r + 1);
            const uint8_t v = mask()[y * width + x];
            if (inside) {
                ASSERT_EQ(v, 3) << x << "," << y;
            }
            if (outside) {
                ASSERT_EQ(v, 0) << x << "," << y;
            }
        }
    // The reported rectangles cover every painted pixel.
    QRect reported;
    for (const QList<QVariant> &signal : painted)
        reported = reported.united(signal[0].toRect());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (mask()[y * width + x]) {
                ASSERT_TRUE(reported.contains(x, y)) << x << "," << y;
            }

    // A stroke off the edge is clipped to the mask.
    QTest::mousePress(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(118, 88));
    moveTo(area(), widgetPosOf(width + 30, height + 30));
    QTest::mouseRelease(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(width + 30, height + 30));
    EXPECT_EQ(mask()[(height - 1) * width + width - 1], 3);
}

TEST_F(ghostRemovalViewTest, BucketFillsOnlyPaintedRegionsAndCtrlErases)
{
    area()->tool = 2;
    area()->paintValue = 9;
    // Two regions of value 5 that touch only at a corner, and one of value 9.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            mask()[y * width + x] = 5;
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 30; ++x)
            mask()[y * width + x] = 5;
    for (int y = 50; y < 60; ++y)
        for (int x = 50; x < 60; ++x)
            mask()[y * width + x] = 9;
    const std::vector<uint8_t> before(mask(), mask() + width * height);
    QSignalSpy painted(view.get(), &ghostRemovalWorkspace::painted);
    QSignalSpy finished(view.get(), &ghostRemovalWorkspace::paintingFinished);

    // On an empty pixel: nothing at all.
    QTest::mouseClick(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(80, 20));
    EXPECT_EQ(std::vector<uint8_t>(mask(), mask() + width * height), before);
    EXPECT_EQ(painted.count(), 0);
    EXPECT_EQ(finished.count(), 0);

    // On a region that already holds the value: the two signals, no change.
    QTest::mouseClick(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(55, 55));
    EXPECT_EQ(std::vector<uint8_t>(mask(), mask() + width * height), before);
    EXPECT_EQ(painted.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(painted[0][0].toRect().isNull());

    // A fill takes the four-connected region only, not the one touching at a corner.
    QTest::mouseClick(area(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(12, 12));
    EXPECT_EQ(count(9), 200);
    EXPECT_EQ(count(5), 100);
    EXPECT_EQ(mask()[25 * width + 25], 5);

    // Ctrl turns the bucket into an eraser.
    QTest::mouseClick(area(), Qt::LeftButton, Qt::ControlModifier, widgetPosOf(25, 25));
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(count(9), 200);

    // And the brush too.
    area()->tool = 1;
    area()->brushRadius = 2;
    QTest::mousePress(area(), Qt::LeftButton, Qt::ControlModifier, widgetPosOf(55, 55));
    QTest::mouseRelease(area(), Qt::LeftButton, Qt::ControlModifier, widgetPosOf(55, 55));
    EXPECT_EQ(count(9), 200 - 13);
}

TEST_F(ghostRemovalViewTest, CtrlPutsTheEraserMarkOnTheBrushCursorUntilReleased)
{
    area()->tool = 1;
    area()->paintValue = 4;
    area()->brushRadius = 10;
    area()->rebuildBrushCursor();
    const QImage plain = area()->brushCursor.pixmap().toImage();
    ASSERT_FALSE(plain.isNull());
    // The mark sits in the lower right quarter, below and right of the ring's centre.
    auto markPixels = [](const QImage &image) {
        int n = 0;
        for (int y = image.height() / 2 + 4; y < image.height(); ++y)
            for (int x = image.width() / 2 + 4; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 200;
        return n;
    };
    const int plainMark = markPixels(plain);

    moveTo(area(), widgetPosOf(40, 40), Qt::NoButton);
    EXPECT_EQ(area()->cursor().shape(), Qt::BitmapCursor);
    moveTo(area(), widgetPosOf(41, 40), Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(area()->ctrlHeld);
    const QImage erasing = area()->brushCursor.pixmap().toImage();
    EXPECT_GT(markPixels(erasing), plainMark + 20);

    moveTo(area(), widgetPosOf(42, 40), Qt::NoButton);
    EXPECT_FALSE(area()->ctrlHeld);
    EXPECT_EQ(markPixels(area()->brushCursor.pixmap().toImage()), plainMark);

    // The eraser item (value 0) shows the mark without Ctrl.
    area()->paintValue = 0;
    area()->rebuildBrushCursor();
    EXPECT_GT(markPixels(area()->brushCursor.pixmap().toImage()), plainMark + 20);
}

TEST_F(ghostRemovalViewTest, MaskColoursShowOnlyWhileTheMouseIsOverTheView)
{
    // A half-opaque red overlay pixel: value = 255 x a / 510 + sample x (1 - a / 510).
    const int x = 60, y = 45;
    uint8_t *o = overlay.levels[0].ucData + (int64_t(y) * width + x) * 4;
    o[0] = 255;
    o[3] = 255;
    area()->scale = 1;
    area()->scrollX = area()->scrollY = 0;
    const QPoint at = widgetPosOf(x, y);
    area()->mouseInside = false;
    area()->overlayForced = false;
    area()->render(false);
    EXPECT_EQ(qRed(area()->canvas.pixel(at)), x);
    area()->mouseInside = true;
    area()->render(false);
    EXPECT_EQ(qRed(area()->canvas.pixel(at)), int(255 * 0.5 + x * 0.5));
    EXPECT_EQ(qGreen(area()->canvas.pixel(at)), int(y * 0.5));
    area()->mouseInside = false;
    area()->overlayForced = true;
    area()->render(false);
    EXPECT_EQ(qRed(area()->canvas.pixel(at)), int(255 * 0.5 + x * 0.5));
}

TEST_F(ghostRemovalViewTest, PanningMovesTheBarsAndTheArea)
{
    area()->scale = 4;
    view->updateScrollRanges();
    ASSERT_LT(view->horizontalBar->minimum(), view->horizontalBar->maximum());
    QTest::mousePress(area(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
    moveTo(area(), QPoint(170, 130), Qt::RightButton);
    QTest::mouseRelease(area(), Qt::RightButton, Qt::NoModifier, QPoint(170, 130));
    EXPECT_EQ(view->horizontalBar->value(), 30);
    EXPECT_EQ(view->verticalBar->value(), 20);
    EXPECT_EQ(area()->scrollX, 30);
    EXPECT_EQ(area()->scrollY, 20);
    EXPECT_FALSE(area()->panning);
}

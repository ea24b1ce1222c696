#include "gui/ui/myQSlider.h"
#include "tests/ui/mouseSupport.h"
#include "tests/view/workspaceFixture.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>

using workspace = workspaceFixture;

namespace
{
// The events of a real double click (QTest's leaves the button marked as held).
void doubleClick(QWidget *widget, QPoint at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    sendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
} // namespace

// A 2000 x 1500 image at 100 % in a small view: the bars scroll 20 device pixels beyond each
// image edge, and viewportRect names the pixels the canvas really shows.
TEST_F(workspace, largeImageScrollsTwentyPixelsPastEachEdgeAndViewportMatchesCanvas)
{
    makeWorkspace(500, 400);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(1.0);
    mainImageArea *view = space->imageArea;
    const int w = view->width(), h = view->height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);

    // The image overhangs the view by (2000 - w) columns: half on each side, plus 20 of margin
    // (the half overhang is rounded toward zero, which may take a pixel off each end).
    EXPECT_NEAR(space->hScrollBar->maximum() - space->hScrollBar->minimum(), 2000 - w + 40, 2);
    EXPECT_NEAR(space->vScrollBar->maximum() - space->vScrollBar->minimum(), 1500 - h + 40, 2);
    EXPECT_NEAR(space->hScrollBar->minimum(), -space->hScrollBar->maximum(), 1);

    struct place_t {
        const char *name;
        int ox, oy;
    };
    const place_t places[] = {{"centre", 0, 0}, {"moved", 137, -91}, {"far right and down", 5000, 5000}};
    for (const place_t &p : places) {
        SCOPED_TRACE(p.name);
        QMetaObject::invokeMethod(space.get(), "setScrollBars", Q_ARG(int, p.ox), Q_ARG(int, p.oy), Q_ARG(bool, true));
        renderNow(true);
        const QRect seen = space->viewportRect();
        // Column 0 shows image column x1; the last image column shown is x2 + 1 (the rectangle
        // stops one short of it).
        EXPECT_EQ(canvasAt(0, h / 2).red(), seen.left());
        EXPECT_EQ(canvasAt(w / 2, 0).green(), seen.top());
        int lastColumn = w - 1;
        while (lastColumn > 0 && canvasAt(lastColumn, h / 2).alpha() != 65535)
            --lastColumn;
        EXPECT_EQ(canvasAt(lastColumn, h / 2).red(), seen.right() + 1);
        if (p.ox > 1000) {
            // Clamped to the end of the range: about 20 columns of background beyond the image edge.
            EXPECT_EQ(canvasAt(lastColumn, h / 2).red(), 1999);
            EXPECT_GE(w - 1 - lastColumn, 19);
            EXPECT_LE(w - 1 - lastColumn, 20);
            EXPECT_EQ(space->hScrollBar->value(), space->hScrollBar->maximum());
        }
    }
}

// An image smaller than the view stays centred: no scroll range, and offset requests clamp to 0.
TEST_F(workspace, smallImageHasNoScrollRangeAndStaysCentred)
{
    makeWorkspace(500, 400);
    makeCoordinateImage(120, 90, 2);
    showImage();
    space->setScale(1.0);
    EXPECT_EQ(space->hScrollBar->minimum(), 0);
    EXPECT_EQ(space->hScrollBar->maximum(), 0);
    EXPECT_EQ(space->vScrollBar->maximum(), 0);
    QMetaObject::invokeMethod(space.get(), "setScrollBars", Q_ARG(int, 300), Q_ARG(int, -300), Q_ARG(bool, true));
    EXPECT_EQ(space->imageArea->offsetX, 0);
    EXPECT_EQ(space->imageArea->offsetY, 0);
    renderNow(true);
    const int w = space->imageArea->width(), h = space->imageArea->height();
    // The image's first column sits at floor(w / 2 - 60).
    const int left = int(std::floor(w / 2.0 - 60));
    EXPECT_NE(canvasAt(left - 1, h / 2).alpha(), 65535);
    EXPECT_EQ(canvasAt(left, h / 2).alpha(), 65535);
    EXPECT_EQ(canvasAt(left, h / 2).red(), 0);
    EXPECT_EQ(canvasAt(left + 119, h / 2).red(), 119);
    EXPECT_FALSE(space->navigatorWidget->enabled) << "a fitting image needs no navigator";
}

// No image at all: empty ranges, fit 100 %, no navigator.
TEST_F(workspace, withoutImageRangesAreEmptyAndFitIsHundred)
{
    makeWorkspace(500, 400);
    space->resize(520, 410);
    settle();
    EXPECT_EQ(space->hScrollBar->maximum(), 0);
    EXPECT_EQ(space->vScrollBar->maximum(), 0);
    EXPECT_DOUBLE_EQ(zoom->fitScale, 100.0);
    EXPECT_FALSE(space->navigatorWidget->isVisible());
    EXPECT_EQ(space->viewportRect().left(), 0);
}

// A double click toggles between fit and 100 %; going to 100 % keeps the clicked image point
// under the pointer.
TEST_F(workspace, doubleClickTogglesFitAndHundredKeepingThePoint)
{
    makeWorkspace(500, 400);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->resize(501, 400); // the fit step follows the view's size
    settle();
    zoom->setFit();
    settle();
    const double fitZoom = zoom->zoomSteps[zoom->fitStep] / 100.0;
    ASSERT_TRUE(zoom->isFit());
    EXPECT_DOUBLE_EQ(space->imageArea->zoom, fitZoom);
    // The whole image fits at the fit step.
    EXPECT_LE(2000 * fitZoom, space->imageArea->width());

    const QPoint click(space->imageArea->width() / 2 + 60, space->imageArea->height() / 2 - 40);
    int beforeX = 0, beforeY = 0;
    ASSERT_TRUE(space->imageArea->imagePointAt(click.x(), click.y(), beforeX, beforeY));
    doubleClick(space->imageArea, click);
    settle();
    EXPECT_DOUBLE_EQ(space->imageArea->zoom, 1.0);
    EXPECT_EQ(zoom->zoomSlider->value(), zoom->step100);
    renderNow(true);
    // The canvas pixel under the pointer shows the same image point (within the rounding of one
    // fit-zoom pixel).
    EXPECT_NEAR(canvasAt(click.x(), click.y()).red(), beforeX, 1.0 / fitZoom + 1);
    EXPECT_NEAR(canvasAt(click.x(), click.y()).green(), beforeY, 1.0 / fitZoom + 1);

    doubleClick(space->imageArea, click);
    settle();
    EXPECT_TRUE(zoom->isFit());
    EXPECT_DOUBLE_EQ(space->imageArea->zoom, fitZoom);
}

// The stored background index is reduced modulo 8 and written back; the button cycles through the
// eight schemes, and the canvas's checkerboard shows the chosen greys.
TEST_F(workspace, backgroundColourIndexIsRewrittenAndCycles)
{
    struct scheme_t {
        int a, b, background;
    };
    const scheme_t schemes[8] = {{40, 48, 64},    {40, 40, 64},    {16, 21, 32},    {16, 16, 32},
                                 {168, 160, 192}, {168, 168, 192}, {216, 208, 240}, {216, 216, 240}};
    store->misc.backgroundColor = 9;
    makeWorkspace(300, 200);
    EXPECT_EQ(store->misc.backgroundColor, 1);
    mainImageArea *view = space->imageArea;
    EXPECT_EQ(view->checkerGreyA, schemes[1].a);
    EXPECT_EQ(view->checkerGreyB, schemes[1].b);
    EXPECT_EQ(view->backgroundGrey, schemes[1].background);
    for (int step = 0; step < 8; ++step) {
        const int expected = (2 + step) % 8;
        SCOPED_TRACE(expected);
        space->backgroundButton->click();
        EXPECT_EQ(store->misc.backgroundColor, expected);
        EXPECT_EQ(view->checkerGreyA, schemes[expected].a);
        EXPECT_EQ(view->checkerGreyB, schemes[expected].b);
        EXPECT_EQ(view->backgroundGrey, schemes[expected].background);
        // Without an image the top-left square is checkerGreyB, its right neighbour checkerGreyA.
        EXPECT_EQ(canvasAt(0, 0).red(), schemes[expected].b * 257);
        EXPECT_EQ(canvasAt(16, 0).red(), schemes[expected].a * 257);
    }
}

// The hover sampling kernel follows the zoom: radius int(7 zoom) within 2..25 and a Gaussian of
// variance int(0.36 r^2), not normalised.
TEST_F(workspace, samplingKernelRadiusFollowsZoom)
{
    makeWorkspace(300, 200);
    struct case_t {
        double zoom;
        int radius, variance;
    };
    const case_t cases[] = {{0.2, 2, 1}, {0.05, 2, 1}, {1.0, 7, 17}, {2.0, 14, 70}, {4.0, 25, 225}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.zoom);
        space->setScale(c.zoom);
        mainImageArea *view = space->imageArea;
        ASSERT_EQ(view->sampleRadius, c.radius);
        const int w = 2 * c.radius + 1;
        ASSERT_EQ(view->sampleKernel.size(), size_t(w * w));
        const auto at = [&](int i, int j) { return view->sampleKernel[size_t((j + c.radius) * w + i + c.radius)]; };
        EXPECT_DOUBLE_EQ(at(0, 0), 1.0);
        EXPECT_NEAR(at(1, 0), std::exp(-1.0 / (2.0 * c.variance)), 1e-12);
        EXPECT_NEAR(at(-c.radius, c.radius), std::exp(-2.0 * c.radius * c.radius / (2.0 * c.variance)), 1e-12);
        ASSERT_EQ(view->smallKernel.size(), 25u);
        EXPECT_NEAR(view->smallKernel[size_t(2 * 5 + 4)], std::exp(-2.0), 1e-12);
    }
}

// The view's straightening angle reaches the main window only inside (-180, 180]; the end-of-drag
// pair (-10, -10) of distortion and perspective redraws without being passed on.
TEST_F(workspace, geometrySignalsPassOnlyValidValues)
{
    makeWorkspace(300, 200);
    QSignalSpy angles(space.get(), &mainWorkspace::cropAngleChanged);
    QSignalSpy distortions(space.get(), &mainWorkspace::distortionValueChanged);
    QSignalSpy perspectives(space.get(), &mainWorkspace::perspectiveValueChanged);
    struct angle_t {
        double angle;
        bool passed;
    };
    for (const angle_t &a :
         {angle_t{180, true}, angle_t{-180, false}, angle_t{-179.5, true}, angle_t{0, true}, angle_t{180.01, false}}) {
        SCOPED_TRACE(a.angle);
        angles.clear();
        emit space->imageArea->cropAngleChanged(a.angle);
        ASSERT_EQ(angles.count(), a.passed ? 1 : 0);
        if (a.passed) {
            EXPECT_DOUBLE_EQ(angles.at(0).at(0).toDouble(), a.angle);
        }
    }
    struct pair_t {
        double x, y;
        bool passed;
    };
    for (const pair_t &p :
         {pair_t{-10, -10, false}, pair_t{0.25, -0.25, true}, pair_t{1, -1, true}, pair_t{1.01, 0, false}}) {
        SCOPED_TRACE(p.x);
        distortions.clear();
        perspectives.clear();
        emit space->imageArea->distortionValueChanged(p.x, p.y);
        emit space->imageArea->perspectiveValueChanged(p.x, p.y);
        EXPECT_EQ(distortions.count(), p.passed ? 1 : 0);
        EXPECT_EQ(perspectives.count(), p.passed ? 1 : 0);
    }
}

// Guide fractions: the golden section for type 2, thirds for every other type.
TEST_F(workspace, guidelinesSetGoldenSectionOrThirds)
{
    makeWorkspace(300, 200);
    for (int type = 0; type <= 4; ++type) {
        SCOPED_TRACE(type);
        space->setGuidelines(type, false);
        const double expected = type == 2 ? 0.3819660112501051 : 1.0 / 3.0;
        EXPECT_EQ(space->imageArea->guideType, type);
        EXPECT_DOUBLE_EQ(space->imageArea->guideX, expected);
        EXPECT_DOUBLE_EQ(space->imageArea->guideY, expected);
        EXPECT_DOUBLE_EQ(space->imageArea->guideStartX, expected);
        EXPECT_DOUBLE_EQ(space->imageArea->guideStartY, expected);
    }
}

// Scrolling shows a fast (nearest) picture at once and the full-quality (bilinear) one from the
// 450 ms timer, which every further scroll restarts.
TEST_F(workspace, scrollRendersFastThenFullAfterTheTimer)
{
    makeWorkspace(500, 400);
    // Stripes of 0 and 60000 one pixel wide: at zoom 0.75 bilinear sampling blends them, nearest
    // sampling never does.
    image.release();
    ASSERT_TRUE(image.makePyramid(2000, 1500, 1, 2, 3));
    for (int64_t i = 0; i < int64_t(2000) * 1500; ++i)
        for (int c = 0; c < 3; ++c)
            image.levels[0].usData[i * 3 + c] = (i % 2000) % 2 ? 60000 : 0;
    project->width = 2000;
    project->height = 1500;
    showImage();
    space->setScale(0.75);
    const auto blended = [this] {
        const int y = space->imageArea->canvasHeight / 2;
        for (int x = 0; x < space->imageArea->canvasWidth; ++x) {
            const QRgba64 p = canvasAt(x, y);
            if (p.alpha() == 65535 && p.red() != 0 && p.red() != 60000)
                return true;
        }
        return false;
    };
    // The settled picture: the redraw timer has fired and nothing armed it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !space->redrawTimer->isActive(); }, 30000));
    settle();
    ASSERT_TRUE(blended()) << "the settled picture is the full-quality one";

    QSignalSpy fired(space->redrawTimer, &QTimer::timeout);
    QMetaObject::invokeMethod(space.get(), "setScrollBars", Q_ARG(int, 40), Q_ARG(int, 10), Q_ARG(bool, true));
    EXPECT_FALSE(blended()) << "the first picture after a scroll is the fast one";
    EXPECT_TRUE(space->redrawTimer->isActive());
    EXPECT_EQ(space->redrawTimer->interval(), 450);
    // The first scroll's timer has run part of its time (or all of it, on a slow turn of the loop)
    // when the second scroll comes: the timer then starts over with its whole interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return space->redrawTimer->remainingTime() < 300; }, 30000));
    QMetaObject::invokeMethod(space.get(), "setScrollBars", Q_ARG(int, 80), Q_ARG(int, 10), Q_ARG(bool, true));
    EXPECT_FALSE(blended());
    EXPECT_GT(space->redrawTimer->remainingTime(), 300) << "the second scroll restarted the timer";
    const int firedBefore = fired.count();
    // The full-quality picture comes from the timer, once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !space->redrawTimer->isActive(); }, 30000));
    EXPECT_EQ(fired.count(), firedBefore + 1);
    EXPECT_TRUE(blended());
}

// Page Up and Page Down step the zoom by one like a wheel notch at (0, 0), vertical.
TEST_F(workspace, pageKeysStepTheZoom)
{
    makeWorkspace(300, 200);
    QSignalSpy wheel(space.get(), &mainWorkspace::wheelChanged);
    const int start = zoom->zoomSlider->value();
    QTest::keyClick(space->imageArea, Qt::Key_PageUp);
    QTest::keyClick(space->imageArea, Qt::Key_PageUp);
    QTest::keyClick(space->imageArea, Qt::Key_PageDown);
    ASSERT_EQ(wheel.count(), 3);
    const int directions[3] = {1, 1, -1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wheel.at(i).at(0).toInt(), directions[i]);
        EXPECT_EQ(wheel.at(i).at(1).toPoint(), QPoint(0, 0));
        EXPECT_EQ(wheel.at(i).at(2).toInt(), int(Qt::Vertical));
    }
    EXPECT_EQ(zoom->zoomSlider->value(), start + 1);
}

// A wheel notch over the view emits +4 or -4 whatever the size of the delta.
TEST_F(workspace, wheelNotchesStepByFour)
{
    makeWorkspace(300, 200);
    QSignalSpy wheel(space.get(), &mainWorkspace::wheelChanged);
    const QPoint at(100, 80);
    for (int delta : {120, 15, -360}) {
        QWheelEvent e(QPointF(at), QPointF(space->imageArea->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(space->imageArea, &e);
    }
    ASSERT_EQ(wheel.count(), 3);
    EXPECT_EQ(wheel.at(0).at(0).toInt(), 4);
    EXPECT_EQ(wheel.at(1).at(0).toInt(), 4);
    EXPECT_EQ(wheel.at(2).at(0).toInt(), -4);
    EXPECT_EQ(wheel.at(0).at(1).toPoint(), at);
}

// Dragging with the left button while no tool claims it pans: the image follows the pointer, the
// scroll bars follow the image and the navigator shows.
TEST_F(workspace, leftDragWithoutToolPans)
{
    store->misc.showNavigator = 1;
    makeWorkspace(500, 400);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(1.0);
    mainImageArea *view = space->imageArea;
    const QPoint from(200, 150), to(170, 130);
    renderNow(true);
    const QRgba64 before = canvasAt(from.x(), from.y());
    const int barX = space->hScrollBar->value(), barY = space->vScrollBar->value();
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->panning);
    sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->panning);
    EXPECT_EQ(space->hScrollBar->value(), barX + 30);
    EXPECT_EQ(space->vScrollBar->value(), barY + 20);
    renderNow(true);
    EXPECT_EQ(canvasAt(to.x(), to.y()).red(), before.red()) << "the grabbed image point stays under the pointer";
    EXPECT_EQ(canvasAt(to.x(), to.y()).green(), before.green());
    EXPECT_TRUE(space->navigatorWidget->isVisible()) << "panning shows the navigator";
}

// With the wheel set to zoom only with Ctrl, a plain notch scrolls the picture instead: by a
// twentieth of the bar's range, scaled by the workspace's extent in thousands of pixels and by
// the inverse zoom; a sideways notch moves the horizontal bar likewise.
TEST_F(workspace, wheelScrollsWhenZoomNeedsCtrl)
{
    store->misc.zoomWithCtrl = true;
    zoomWidget::setZoomWithCtrl(true);
    makeWorkspace(500, 400);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(2.0);
    mainImageArea *view = space->imageArea;
    const QPoint at(view->width() / 2, view->height() / 2);
    struct notch_t {
        const char *name;
        QPoint delta;
        QScrollBar *bar;
        int extent;
    };
    const notch_t notches[] = {{"down", QPoint(0, -120), space->vScrollBar, space->height()},
                               {"up twice as far", QPoint(0, 240), space->vScrollBar, space->height()},
                               {"sideways", QPoint(-120, 0), space->hScrollBar, space->width()}};
    for (const notch_t &n : notches) {
        SCOPED_TRACE(n.name);
        const int before = n.bar->value();
        const int shownBefore =
            n.bar == space->vScrollBar ? canvasAt(at.x(), at.y()).green() : canvasAt(at.x(), at.y()).red();
        const int m = (n.delta.y() != 0 ? n.delta.y() : n.delta.x()) > 0 ? 1 : -1;
        const int expected = int(before - m * (n.bar->maximum() - n.bar->minimum()) * 0.05 / 2.0 * n.extent * 0.001);
        QWheelEvent e(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), n.delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
        EXPECT_EQ(n.bar->value(), expected);
        EXPECT_DOUBLE_EQ(view->zoom, 2.0) << "no zoom without Ctrl";
        renderNow(true);
        const int shown =
            n.bar == space->vScrollBar ? canvasAt(at.x(), at.y()).green() : canvasAt(at.x(), at.y()).red();
        // Two canvas pixels per image pixel: the picture moved by half the bar's step.
        EXPECT_NEAR(shown - shownBefore, (expected - before) / 2.0, 1.0);
    }
}

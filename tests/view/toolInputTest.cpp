/*
 * Exercises the image view's mouse tools by sending it synthetic Qt events and checking the
 * signals and state that result. A test first builds a workspace with a 200 x 150 picture at zoom
 * 1, then converts image points to widget positions and plays presses, moves and releases on them.
 * Events are delivered synchronously, so a QSignalSpy or a field of the view can be read right
 * after a gesture, without waiting. Tests also set tool modes, the crop rectangle and the divider
 * position directly on the view, so that setup has to come before the gesture that depends on it.
 */
#include "tests/support/testSupport.h"
#include "tests/view/workspaceFixture.h"

#include "engine/view/healingPaint.h"
#include "engine/view/maskPaint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

namespace
{
// Fixture that owns the event helpers. They go through the view pointer, so viewAtZoomOne() has to
// run before at(), mouse() or setCrop(); the pointer is null until then.
class toolInput : public workspaceFixture
{
  protected:
    // A view over a w x h coordinate image at zoom 1.
    mainImageArea *viewAtZoomOne(int w = 200, int h = 150)
    {
        makeWorkspace(500, 400);
        makeCoordinateImage(w, h);
        showImage();
        space->setScale(1.0);
        settle();
        view = space->imageArea;
        return view;
    }
    // The widget position that shows level-0 image point (x, y).
    QPointF at(double x, double y) const
    {
        // Origin and zoom are in device pixels while Qt mouse positions are logical, hence the
        // division by the pixel ratio. At zoom 1 and ratio 2, moving 10 image pixels moves the
        // result by 5.
        const double r = view->pixelRatio();
        return QPointF((view->originX() + view->zoom * x) / r, (view->originY() + view->zoom * y) / r);
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Follows Qt's convention: buttons() is the state after the event, so a release reports
        // none held, and a move carries its button here while button() stays NoButton. Passing
        // Qt::NoButton with a move therefore gives a plain hover.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, view->mapToGlobal(pos.toPoint()), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, modifiers);
        // sendEvent() runs the handler before it returns and takes no ownership, so the event can
        // live on the stack.
        QApplication::sendEvent(view, &e);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        // A single move jumps straight to the end point, so the expected results must not depend
        // on intermediate positions.
        mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, modifiers);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers);
        QApplication::sendEvent(view, &release);
    }
    void setCrop(int x1, int x2, int y1, int y2)
    {
        // Writes the fields directly, past any clamping the view does while dragging; callers must
        // pass ordered coordinates. Width and height are stored separately and have to be kept
        // equal to the differences.
        view->cropArea.x1 = x1;
        view->cropArea.x2 = x2;
        view->cropArea.y1 = y1;
        view->cropArea.y2 = y2;
        view->cropArea.width = x2 - x1;
        view->cropArea.height = y2 - y1;
    }
    mainImageArea *view = nullptr;
};

// Expected rectangle in the order x1, x2, y1, y2, both x values first, not the usual corner pairs.
// The second bound is exclusive: {50, 150, 30, 100} is 100 x 70 pixels.
struct rect_t {
    int x1, x2, y1, y2;
};

// Also checks the stored width and height, which would otherwise be free to drift from the four
// edges.
void expectRect(const cropRect &r, const rect_t &e)
{
    EXPECT_EQ(r.x1, e.x1);
    EXPECT_EQ(r.x2, e.x2);
    EXPECT_EQ(r.y1, e.y1);
    EXPECT_EQ(r.y2, e.y2);
    EXPECT_EQ(r.width, e.x2 - e.x1);
    EXPECT_EQ(r.height, e.y2 - e.y1);
}
} // namespace

// Drawing, moving and the handles of the crop rectangle on a 200 x 150 image at zoom 1.
TEST_F(toolInput, cropRectangleDragsKeepOrderAndStopAtEdges)
{
    viewAtZoomOne();
    view->cropMode = true;
    QSignalSpy changed(view, &mainImageArea::cropAreaChanged);
    struct case_t {
        const char *what;
        rect_t start;
        // Width divided by height; 0 leaves the shape free.
        double aspect;
        QPointF from, to;
        // A move shifts both edges together: dragging {50, 150, 30, 100} by (-80, -20) would put
        // x1 at -30, so it stops at 0 and x2 at 100, while y becomes 10 to 80. In the aspect 2
        // case the width of 180 would need a height of 90, but only 50 rows remain below y1 = 100,
        // so the width shrinks to 100 and x2 is 110.
        rect_t expected;
    } const cases[] = {
        {"new, right to left and bottom to top", {0, 0, 0, 0}, 0, {150, 100}, {50, 30}, {50, 150, 30, 100}},
        {"handle 4 past the right edge stops at x2", {50, 150, 30, 100}, 0, {50, 65}, {190, 65}, {150, 150, 30, 100}},
        {"corner 8 beyond the image stops at the border",
         {50, 150, 30, 100},
         0,
         {150, 100},
         {260, 220},
         {50, 200, 30, 150}},
        {"corner 1 beyond the top-left stops at 0", {50, 150, 30, 100}, 0, {50, 30}, {-40, -30}, {0, 150, 0, 100}},
        {"moving past the left edge keeps the size", {50, 150, 30, 100}, 0, {100, 60}, {20, 40}, {0, 100, 10, 80}},
        {"moving past the bottom-right keeps the size",
         {50, 150, 30, 100},
         0,
         {100, 60},
         {190, 140},
         {100, 200, 80, 150}},
        {"aspect 1.5, handle 8 downward", {20, 110, 20, 50}, 1.5, {110, 50}, {110, 120}, {20, 110, 20, 80}},
        {"aspect 1.5, new rectangle upward", {0, 0, 0, 0}, 1.5, {130, 120}, {70, 60}, {70, 130, 80, 120}},
        {"aspect 2, height meets the bottom, width gives way",
         {10, 50, 100, 120},
         2.0,
         {50, 120},
         {190, 149},
         {10, 110, 100, 150}},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        setCrop(c.start.x1, c.start.x2, c.start.y1, c.start.y2);
        view->fixedAspect = c.aspect;
        // Drops signals of the previous case, so the last one recorded belongs to this drag.
        changed.clear();
        drag(at(c.from.x(), c.from.y()), at(c.to.x(), c.to.y()));
        expectRect(view->cropArea, c.expected);
        ASSERT_FALSE(changed.isEmpty());
        expectRect(changed.last().at(0).value<cropRect>(), c.expected);
        // The release must end whichever kind of drag was running, or the next case would start in
        // the middle of a gesture.
        EXPECT_FALSE(view->cropNewDrag || view->cropMoveDrag || view->cropHandleDrag != 0);
    }
    // With a ratio the height follows the width: int(width / 1.5 + 0.5).
    EXPECT_EQ(cases[6].expected.y2 - cases[6].expected.y1, int((110 - 20) / 1.5 + 0.5));
}

// A double click applies the rectangle only from 32 x 32 pixels on and only inside it.
TEST_F(toolInput, doubleClickAppliesOnlyLargeEnoughRectangles)
{
    viewAtZoomOne();
    view->cropMode = true;
    QSignalSpy applied(view, &mainImageArea::cropApplied);
    QSignalSpy abandoned(view, &mainImageArea::cropAbandoned);
    // Both sides must reach 32, so 31 x 100 and 100 x 31 fail alike. A refused double click is not
    // ignored: it abandons the crop.
    struct {
        rect_t rect;
        QPointF click;
        bool applies;
    } const cases[] = {
        {{10, 41, 10, 110}, {20, 50}, false},   // 31 x 100
        {{10, 42, 10, 110}, {20, 50}, true},    // 32 x 100
        {{10, 110, 10, 41}, {20, 20}, false},   // 100 x 31
        {{10, 110, 10, 110}, {150, 50}, false}, // outside
    };
    for (const auto &c : cases) {
        setCrop(c.rect.x1, c.rect.x2, c.rect.y1, c.rect.y2);
        applied.clear();
        abandoned.clear();
        // Only the double click is sent, with no press before it, so no drag can alter the
        // rectangle first.
        mouse(QEvent::MouseButtonDblClick, at(c.click.x(), c.click.y()));
        EXPECT_EQ(applied.count(), c.applies ? 1 : 0);
        EXPECT_EQ(abandoned.count(), c.applies ? 0 : 1);
        if (c.applies)
            expectRect(applied.first().at(0).value<cropRect>(), c.rect);
    }
}

// A straightening line turns the picture by its deviation from the nearest axis.
TEST_F(toolInput, straighteningLineAddsItsDeviation)
{
    viewAtZoomOne();
    view->cropMode = true;
    setCrop(0, 200, 0, 150);
    QSignalSpy turned(view, &mainImageArea::cropAngleChanged);
    struct {
        // The deviation is the signed distance to the nearest multiple of 90 degrees: 60 gives
        // -30, 170 gives -10 and -100 gives -10. It is added to the start angle and wrapped to
        // within 180 degrees, so 170 + 30 becomes -160. The line of length 2.9 is too short: the
        // angle stays at 5 and nothing is emitted.
        double start, lineDegrees, length, expected;
        bool emits;
    } const cases[] = {
        {0, 30, 80, 30, true},     {0, 60, 80, -30, true},     {0, 170, 80, -10, true}, {0, -100, 80, -10, true},
        {170, 30, 80, -160, true}, {-170, -30, 80, 160, true}, {5, 30, 2.9, 5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lineDegrees);
        view->angle = c.start;
        turned.clear();
        const QPointF from = at(100, 75);
        const double t = c.lineDegrees / 57.29577951308232;
        // The offset is added in widget pixels, not image pixels, so the length is what the
        // pointer travels. Widget y grows downward, so a positive angle slopes down to the right.
        const QPointF to = from + QPointF(c.length * std::cos(t), c.length * std::sin(t));
        // Shift selects the line; the crop covers the whole picture, so the same press without it
        // would fall inside the rectangle.
        drag(from, to, Qt::ShiftModifier);
        EXPECT_FALSE(view->rotateLineDrag);
        ASSERT_EQ(turned.count(), c.emits ? 1 : 0);
        EXPECT_NEAR(view->angle, c.expected, 1e-9);
        if (c.emits)
            EXPECT_NEAR(turned.first().at(0).toDouble(), c.expected, 1e-9);
    }
}

// Distortion and perspective drags are capped at 0.25 and end with the (-10, -10) pair.
TEST_F(toolInput, distortionAndPerspectiveDragsAreCappedAndSignalTheirEnd)
{
    viewAtZoomOne();
    view->cropMode = true;
    setCrop(0, 200, 0, 150);
    QSignalSpy distortion(view, &mainImageArea::distortionValueChanged);
    QSignalSpy perspective(view, &mainImageArea::perspectiveValueChanged);

    const QPointF from = at(40, 40);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(view->distortionDrag);
    // The value is half the travel as a fraction of the image size: 0.5 x 100 / 200 = 0.25,
    // exactly the cap.
    mouse(QEvent::MouseMove, at(40 + 100, 40), Qt::LeftButton, Qt::ControlModifier); // half the width
    EXPECT_DOUBLE_EQ(view->distortionX, 0.25);
    EXPECT_DOUBLE_EQ(view->distortionY, 0.0);
    // 150 pixels would give 0.375 and is cut to 0.25, while y is computed separately: 0.5 x 30 /
    // 150 = 0.1. Both are measured from the press point, not from the previous move.
    mouse(QEvent::MouseMove, at(190, 40 + 30), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->distortionX, 0.25); // capped
    EXPECT_DOUBLE_EQ(view->distortionY, 0.5 * 30 / 150);
    mouse(QEvent::MouseButtonRelease, at(190, 70), Qt::LeftButton, Qt::ControlModifier);
    // Two moves and the end pair; the press reports nothing and the release sends no further value
    // of its own.
    ASSERT_EQ(distortion.count(), 3);
    EXPECT_EQ(distortion.at(0).at(0).toDouble(), 0.25);
    EXPECT_EQ(distortion.last().at(0).toDouble(), -10.0);
    EXPECT_EQ(distortion.last().at(1).toDouble(), -10.0);
    EXPECT_FALSE(view->distortionDrag);

    // Perspective: the vertical movement drives X, the horizontal one Y.
    mouse(QEvent::MouseButtonPress, at(100, 10), Qt::LeftButton, Qt::AltModifier);
    mouse(QEvent::MouseMove, at(80, 145), Qt::LeftButton, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(view->perspectiveX, 0.25); // 0.5 x 135 / 150 = 0.45, capped
    // The sign follows the direction: 20 pixels to the left give -0.05.
    EXPECT_DOUBLE_EQ(view->perspectiveY, 0.5 * -20 / 200);
    mouse(QEvent::MouseButtonRelease, at(80, 145), Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(perspective.count(), 2);
    EXPECT_EQ(perspective.last().at(0).toDouble(), -10.0);
    EXPECT_EQ(perspective.last().at(1).toDouble(), -10.0);
}

// The divider is grabbed within 7 logical pixels and stays within 2 % of the edges.
TEST_F(toolInput, dividerHitZoneAndLimits)
{
    viewAtZoomOne();
    view->splitViewMode = 1;
    view->splitX = 0.5;
    const double middle = view->logicalWidth * 0.5;
    struct {
        double x;
        // 0 for no drag, 1 for the vertical divider and 2 for the horizontal one. The zone
        // includes its limit: 7 pixels away still grabs, 8 does not.
        int drag;
    } const presses[] = {{middle - 7, 1}, {middle - 8, 0}, {middle + 7, 1}, {middle + 8, 0}};
    for (const auto &p : presses) {
        mouse(QEvent::MouseButtonPress, QPointF(p.x, 100), Qt::RightButton);
        EXPECT_EQ(view->dividerDrag, p.drag) << p.x - middle;
        mouse(QEvent::MouseButtonRelease, QPointF(p.x, 100), Qt::RightButton);
        EXPECT_EQ(view->dividerDrag, 0);
    }
    mouse(QEvent::MouseButtonPress, QPointF(middle, 100));
    // The position becomes a fraction of the logical width, then is clamped: 5 pixels lie below 2
    // % in a view wider than 250 pixels.
    mouse(QEvent::MouseMove, QPointF(5, 100));
    EXPECT_DOUBLE_EQ(view->splitX, 0.02);
    mouse(QEvent::MouseMove, QPointF(view->logicalWidth - 1, 100));
    EXPECT_DOUBLE_EQ(view->splitX, 0.98);
    // Between the limits the divider follows the pointer exactly, even after it was held at an
    // edge.
    mouse(QEvent::MouseMove, QPointF(view->logicalWidth * 0.25, 100));
    EXPECT_DOUBLE_EQ(view->splitX, 0.25);
    mouse(QEvent::MouseButtonRelease, QPointF(view->logicalWidth * 0.25, 100));

    // The horizontal divider of modes 3 and 4.
    view->splitViewMode = 3;
    view->splitY = 0.5;
    // 6.5 pixels is inside the same 7-pixel zone, now measured vertically.
    mouse(QEvent::MouseButtonPress, QPointF(50, view->logicalHeight * 0.5 + 6.5));
    EXPECT_EQ(view->dividerDrag, 2);
    mouse(QEvent::MouseMove, QPointF(50, 0));
    EXPECT_DOUBLE_EQ(view->splitY, 0.02);
    mouse(QEvent::MouseButtonRelease, QPointF(50, 0));
}

// Every wheel notch is a step of 4 whatever the delta's size; a sideways wheel is horizontal.
TEST_F(toolInput, wheelStepsAreFour)
{
    viewAtZoomOne();
    QSignalSpy wheel(view, &mainImageArea::wheelChanged);
    struct {
        // A non-zero vertical delta decides, however small: {50, -1} is a vertical step of -4. The
        // horizontal delta counts only when the vertical one is 0.
        QPoint delta;
        int direction, orientation;
    } const cases[] = {
        {{0, 120}, 4, Qt::Vertical},  {{0, -15}, -4, Qt::Vertical},  {{0, 960}, 4, Qt::Vertical},
        {{30, 0}, 4, Qt::Horizontal}, {{-1, 0}, -4, Qt::Horizontal}, {{50, -1}, -4, Qt::Vertical},
    };
    for (const auto &c : cases) {
        wheel.clear();
        // The pixel delta is left empty, so the step can come only from the angle delta.
        QWheelEvent e(QPointF(100, 80), view->mapToGlobal(QPoint(100, 80)), QPoint(), c.delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
        ASSERT_EQ(wheel.count(), 1);
        EXPECT_EQ(wheel.first().at(0).toInt(), c.direction);
        EXPECT_EQ(wheel.first().at(1).toPoint(), QPoint(100, 80));
        EXPECT_EQ(wheel.first().at(2).toInt(), c.orientation);
    }
    wheel.clear();
    // With both deltas 0 there is no direction to report, so no signal may be sent.
    QWheelEvent none(QPointF(100, 80), view->mapToGlobal(QPoint(100, 80)), QPoint(), QPoint(0, 0), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &none);
    EXPECT_EQ(wheel.count(), 0);
}

// A sampling press reports the colour under the pointer from the source of its mode, once.
TEST_F(toolInput, samplingPressReportsTheResultColourOnce)
{
    viewAtZoomOne();
    // The 16-bit result image: the coordinate picture itself.
    project->images.resultImage.release();
    ASSERT_TRUE(project->images.resultImage.makePyramid(200, 150, 1, 2, 3));
    // Three 16-bit channels per pixel, hence the factor 3 * 2; the two level-0 buffers must have
    // the same size and layout.
    std::memcpy(project->images.resultImage.levels[0].usData, image.levels[0].usData, size_t(200) * 150 * 3 * 2);
    // A single weight of 1 with radius 0 reads exactly one pixel, so the result can be compared
    // with that pixel's value.
    view->sampleKernel.assign(1, 1.0);
    view->sampleRadius = 0;
    QSignalSpy taken(view, &mainImageArea::sampleTaken);
    view->sampleMode = 5;
    mouse(QEvent::MouseButtonPress, at(300, 40)); // beside the image: ignored
    EXPECT_EQ(taken.count(), 0);
    // A press that misses the picture keeps the mode armed, so the next press can still take the
    // sample.
    EXPECT_EQ(view->sampleMode, 5);
    mouse(QEvent::MouseButtonPress, at(120, 40));
    ASSERT_EQ(taken.count(), 1);
    EXPECT_EQ(taken.first().at(0).toInt(), 5);
    EXPECT_EQ(taken.first().at(1).toInt(), 2);
    const rgblDouble_t v = taken.first().at(2).value<rgblDouble_t>();
    // In the coordinate picture red holds x, green holds y and blue is 1000 here, so the colour
    // proves which pixel was read.
    EXPECT_DOUBLE_EQ(v.r, 120 / 65535.0);
    EXPECT_DOUBLE_EQ(v.g, 40 / 65535.0);
    EXPECT_DOUBLE_EQ(v.b, 1000 / 65535.0);
    // The weights add up to 1, so a neutral colour keeps its value as lightness.
    EXPECT_DOUBLE_EQ(v.l, 0.3086 * v.r + 0.6094 * v.g + 0.082 * v.b);
    // Taking the sample resets the mode, which is what limits it to one report.
    EXPECT_EQ(view->sampleMode, 0);
    project->images.resultImage.release();
}

// The pointer's shape tells what a press would do.
TEST_F(toolInput, cursorShapesFollowTheTool)
{
    viewAtZoomOne();
    view->cropMode = true;
    setCrop(50, 150, 30, 120);
    struct {
        const char *what;
        // Edge handles sit at the middle of a side: for y from 30 to 120 the right one is at (150,
        // 75). With a fixed ratio that same point no longer shows a resize shape.
        QPointF image;
        Qt::KeyboardModifiers modifiers;
        double aspect;
        Qt::CursorShape shape;
    } const cases[] = {
        {"corner 1", {50, 30}, Qt::NoModifier, 0, Qt::SizeFDiagCursor},
        {"corner 3", {150, 30}, Qt::NoModifier, 0, Qt::SizeBDiagCursor},
        {"top edge", {100, 30}, Qt::NoModifier, 0, Qt::SizeVerCursor},
        {"right edge", {150, 75}, Qt::NoModifier, 0, Qt::SizeHorCursor},
        {"edge midpoints are no handles with a ratio", {150, 75}, Qt::NoModifier, 1.5, Qt::BitmapCursor},
        {"Shift straightens", {10, 10}, Qt::ShiftModifier, 0, Qt::BitmapCursor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view->fixedAspect = c.aspect;
        // A move with no button held only updates the cursor and starts no drag.
        mouse(QEvent::MouseMove, at(c.image.x(), c.image.y()), Qt::NoButton, c.modifiers);
        EXPECT_EQ(view->cursor().shape(), c.shape);
    }
    view->fixedAspect = 0;
    mouse(QEvent::MouseMove, at(10, 10), Qt::NoButton, Qt::ShiftModifier);
    // Cursors made from pixmaps all report BitmapCursor, so the shape cannot tell them apart;
    // copies of one pixmap share a cache key, which can.
    EXPECT_EQ(view->cursor().pixmap().cacheKey(), view->rotateCursor.pixmap().cacheKey());
    mouse(QEvent::MouseMove, at(10, 10), Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(view->cursor().pixmap().cacheKey(), view->distortionCursor.pixmap().cacheKey());

    // The divider outside the crop tool.
    view->cropMode = false;
    view->splitViewMode = 2;
    view->splitX = 0.5;
    // 3 pixels off the divider is inside its grab zone, 30 is outside, so the cursor announces the
    // same zone that a press uses.
    mouse(QEvent::MouseMove, QPointF(view->logicalWidth * 0.5 + 3, 50), Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::SplitHCursor);
    mouse(QEvent::MouseMove, QPointF(view->logicalWidth * 0.5 + 30, 50), Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// Choosing the crop area automatically keeps every pixel of a turned picture inside the source.
TEST_F(toolInput, autoSelectedCropAreaAvoidsTheBlackCorners)
{
    viewAtZoomOne();
    view->cropMode = true;
    QSignalSpy changed(view, &mainImageArea::cropAreaChanged);
    transformParams_t tp;
    tp.angle = 8;
    space->setParams(tp, false);
    space->autoSelectCropArea();
    ASSERT_EQ(changed.count(), 1);
    const cropRect r = changed.first().at(0).value<cropRect>();
    EXPECT_GT(r.x1, 0);
    EXPECT_GT(r.y1, 0);
    EXPECT_LT(r.x2, 200);
    EXPECT_LT(r.y2, 150);
    // Its corners map inside the 200 x 150 source (turned about the centre (100, 75)).
    const double t = 8 * M_PI / 180;
    // Four corners are enough: a turned rectangle is still convex, so if they lie in the source,
    // so does everything between them. The second bounds are exclusive, hence the last pixel is x2
    // - 1.
    for (int x : {r.x1, r.x2 - 1})
        for (int y : {r.y1, r.y2 - 1}) {
            const double dx = x - 100, dy = y - 75;
            const double sx = 100 + std::cos(t) * dx - std::sin(t) * dy, sy = 75 + std::cos(t) * dy + std::sin(t) * dx;
            // The limits are 199 and 149 rather than 200 and 150, so the next pixel to the right
            // and below also exists in the source.
            EXPECT_TRUE(sx >= 0 && sx < 199 && sy >= 0 && sy < 149) << x << "," << y;
        }
    // The view must hold the same rectangle it announced.
    EXPECT_EQ(view->cropArea.x1, r.x1);
    EXPECT_EQ(view->cropArea.y2, r.y2);
}

/*
 * Opens the manual alignment workspace on a small synthetic image pair and checks what its drawing
 * area computes, paints and reports. The fixture fills two pyramids before each test; open() then
 * creates a view, hands it display tables and images, and refreshes it. From there the tests set
 * zoom, pins, transforms or brush directly on the area, send input events or call render(), and
 * read back coordinates, canvas pixels, signals or mask samples. The view works on data owned by
 * the fixture, so it must be destroyed before that data.
 */
#include "gui/align/manualAlignmentArea.h"
#include "gui/align/manualAlignmentWorkspace.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace
{

class manualAlignmentViewTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        makeProject();
        store->colorManagement.enabled = false;
        for (pyramid *p : {&image, &second}) {
            p->init();
            ASSERT_TRUE(p->makePyramid(400, 300, 5, 2, 3));
        }
        // A diagonal ramp with a bright square; the second image is the first moved by (6, 3).
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                for (int c = 0; c < 3; ++c) {
                    // In the first image the modulo keeps the ramp below 50000, under the square's
                    // 60000. The second image evaluates the pattern at (x - 6, y - 3), so its
                    // square covers columns 156 to 255 and rows 103 to 202.
                    auto value = [&](int X, int Y) {
                        const bool square = X >= 150 && X < 250 && Y >= 100 && Y < 200;
                        return uint16_t(square ? 60000 : (X * 90 + Y * 60 + c * 4000) % 50000);
                    };
                    image.levels[0].usData[(y * 400 + x) * 3 + c] = value(x, y);
                    second.levels[0].usData[(y * 400 + x) * 3 + c] = value(x - 6, y - 3);
                }
        image.updateLevels(0, false, -1);
        second.updateLevels(0, false, -1);
        for (int j = 0; j < 65536; ++j)
            identity[j] = j;
    }
    void TearDown() override
    {
        // The view goes first: it holds pointers into identity and project and was given both
        // pyramids, so it must not outlive the releases below.
        view.reset();
        image.release();
        second.release();
        hdrDialogFixture::TearDown();
    }

    // Replaces the current view and keeps ownership of the new one. Failures are reported with
    // EXPECT because ASSERT needs a function returning void.
    manualAlignmentWorkspace *open(int kind, QSize size = QSize(220, 170))
    {
        view.reset(new manualAlignmentWorkspace(nullptr, project.get(), kind));
        // Set before show(), which can already trigger painting. All six entries share one buffer.
        for (int i = 0; i < 6; ++i)
            view->area->tables[i] = identity.data();
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setImage(image);
        if (kind == 2)
            view->area->secondImage = second;
        view->refreshView(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return view.get();
    }
    manualAlignmentArea *area() const { return view->area; }

    pyramid image, second;
    std::vector<int> identity = std::vector<int>(65536);
    std::unique_ptr<manualAlignmentWorkspace> view;
};

TEST_F(manualAlignmentViewTest, PointsMapToTheWidgetAndBack)
{
    open(1);
    for (double s : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        view->setScale(s);
        for (const QPoint p : {QPoint(200, 150), QPoint(180, 140), QPoint(215, 160)}) {
            const QPointF w = area()->widgetPointOf(p);
            int X = -1, Y = -1;
            if (!area()->rect().contains(w.toPoint()))
                continue;
            ASSERT_TRUE(area()->imagePointAt(int(w.x()), int(w.y()), &X, &Y)) << "zoom " << s;
            // Truncating w to whole widget pixels loses up to one of them, and each covers 1/s
            // image pixels: the allowed error is 4 at zoom 0.25 and 1 from zoom 1 upwards.
            EXPECT_LE(std::abs(X - p.x()), int(std::ceil(1 / s))) << "zoom " << s;
            EXPECT_LE(std::abs(Y - p.y()), int(std::ceil(1 / s))) << "zoom " << s;
        }
    }
    area()->imageShown = false;
    int X = 0, Y = 0;
    EXPECT_FALSE(area()->imagePointAt(110, 85, &X, &Y)) << "a hidden image has no points";
}

TEST_F(manualAlignmentViewTest, TheLevelReadIsTheCoarsestStillAsFineAsTheZoom)
{
    struct case_t {
        double s;
        int level, factor;
    };
    // The factor is the largest power of two not above 1/s: zoom 0.3 gives 3.33, hence factor 2 at
    // level 1, and 0.1 gives 10, hence 8 at level 3. Zoom 0.01 would allow 64, but the pyramid
    // ends at level 4 with factor 16.
    const case_t cases[] = {{1.0, 0, 1},  {2.0, 0, 1}, {0.5, 1, 2},  {0.3, 1, 2},
                            {0.25, 2, 4}, {0.1, 3, 8}, {0.01, 4, 16}};
    for (const case_t &c : cases) {
        int f = 0;
        EXPECT_EQ(manualAlignmentArea::displayLevel(image, c.s, &f), c.level) << "zoom " << c.s;
        EXPECT_EQ(f, c.factor) << "zoom " << c.s;
    }
    // Zoom 0.1 would read level 3, which is still valid here; the answer is nevertheless 0, so the
    // search must stop at the first invalid level.
    image.levels[1].valid = false;
    int f = 0;
    EXPECT_EQ(manualAlignmentArea::displayLevel(image, 0.1, &f), 0) << "a level not yet built is not read";
}

TEST_F(manualAlignmentViewTest, ScrollRangesReachTwentyPixelsBeyondTheImage)
{
    open(0);
    struct case_t {
        double s;
        bool fits;
    };
    for (const case_t c : {case_t{2.0, false}, case_t{1.0, false}, case_t{0.25, true}}) {
        view->setScale(c.s);
        QCoreApplication::sendPostedEvents();
        view->updateScrollRanges();
        const double W = area()->width(), H = area()->height();
        // The shared scroll container rounds these half-pixel values toward zero (as the other
        // zoomable views of the program do), not down.
        const int left = int(W * 0.5 - 200 * c.s + 0.5);
        // For a width of 220 at zoom 1, left is int(-89.5) = -89 and right is 89, so the bar runs
        // from -109 to 109; rounding down would give -90 and 90.
        const int right = -int(W * 0.5 - (400 - 200) * c.s + 0.5);
        const int top = int(H * 0.5 - 150 * c.s + 0.5);
        const int bottom = -int(H * 0.5 - (300 - 150) * c.s + 0.5);
        if (c.fits) {
            EXPECT_EQ(view->horizontalBar->minimum(), 0);
            EXPECT_EQ(view->horizontalBar->maximum(), 0);
            EXPECT_EQ(view->verticalBar->maximum(), 0);
        } else {
            EXPECT_EQ(view->horizontalBar->minimum(), left - 20) << "zoom " << c.s;
            EXPECT_EQ(view->horizontalBar->maximum(), right + 20) << "zoom " << c.s;
            EXPECT_EQ(view->verticalBar->minimum(), top - 20) << "zoom " << c.s;
            EXPECT_EQ(view->verticalBar->maximum(), bottom + 20) << "zoom " << c.s;
        }
    }
}

TEST_F(manualAlignmentViewTest, AnOutOfRangeBackgroundIsReducedAndWrittenBack)
{
    // Has to be set before open(), because opening the view is what reduces the index, stores the
    // 2 back and picks the background values.
    store->misc.backgroundColor = 10;
    open(0);
    EXPECT_EQ(store->misc.backgroundColor, 2);
    EXPECT_EQ(area()->background[0], 0x10);
    EXPECT_EQ(area()->background[1], 0x15);
    EXPECT_EQ(area()->background[2], 0x20);
}

TEST_F(manualAlignmentViewTest, PreviewBandsGiveTheSameBytesForOneAndEightThreads)
{
    open(2, QSize(420, 320)); // above 65,535 pixels: several bands
    for (int model : {0, 3}) {
        area()->model = model;
        // Every level gets the same shift, so it is in place whichever level the zoom selects.
        for (alignTransform_t &t : area()->transforms) {
            t = alignTransform_t();
            t.c = 6;
            t.f = 3;
            t.g = model == 3 ? 1e-5 : 0;
        }
        area()->cropX1 = 10;
        area()->cropY1 = 5;
        area()->cropX2 = 380;
        area()->cropY2 = 290;
        QImage pictures[2];
        int i = 0;
        for (int threads : {1, 8}) {
            store->performance.coreCount = threads;
            area()->render(false, true);
            pictures[i++] = area()->canvas.copy();
        }
        EXPECT_EQ(pictures[0], pictures[1]) << "model " << model;
    }
    // In Difference mode the pair under its own shift is black inside the crop.
    area()->model = 0;
    area()->previewMode = 1;
    for (alignTransform_t &t : area()->transforms) {
        t = alignTransform_t();
        t.c = -6;
        t.f = -3;
    }
    view->setScale(1.0);
    area()->render(false, true);
    // The probe lies inside the crop and inside the bright square of both images, where each holds
    // 60000, so the difference is 0 in every channel.
    const QPointF centre = area()->widgetPointOf(QPointF(200, 150));
    const QRgb at = area()->canvas.pixel(centre.toPoint());
    EXPECT_EQ(qRed(at) + qGreen(at) + qBlue(at), 0) << "the pair coincides under the transform";
}

TEST_F(manualAlignmentViewTest, DraggingAPinClampsItToTheImageAndEmits)
{
    open(1);
    view->setScale(1.0);
    area()->pins[0] = QPointF(50, 37);
    area()->pins[1] = QPointF(50, 37); // overlapping: the lower index wins
    area()->pins[2] = QPointF(350, 37);
    area()->pins[3] = QPointF(350, 262);
    view->centreOnPin(0);
    QSignalSpy moved(view.get(), &manualAlignmentWorkspace::pinMoved);
    const QPoint from = area()->widgetPointOf(area()->pins[0]).toPoint();
    QTest::mousePress(area(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(area()->draggedPin, 0);
    const QPoint to = from - QPoint(100, 60); // 100 image pixels left of column 0
    // Built by hand so that the event reports the left button as held while no button changes.
    QMouseEvent move(QEvent::MouseMove, to, area()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area(), &move);
    QTest::mouseRelease(area(), Qt::LeftButton, Qt::NoModifier, from - QPoint(100, 60));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 0);
    // At zoom 1 the drag would carry the pin from (50, 37) to (-50, -23); both coordinates are
    // clamped to 0.
    const QPointF pos = moved.last().at(1).toPointF();
    EXPECT_EQ(pos.x(), 0.0);
    EXPECT_EQ(pos.y(), 0.0);
    EXPECT_EQ(area()->pins[1], QPointF(50, 37)) << "the other pin stays";
}

TEST_F(manualAlignmentViewTest, KeyboardNudgesScaleWithTheZoom)
{
    struct case_t {
        double s;
        Qt::KeyboardModifiers modifiers;
        int key;
        QPointF step;
    };
    // One key press moves the pin by one widget pixel, or ten with Shift, which is 1/s or 10/s
    // image pixels: 10/4 = 2.5 at zoom 4 and 10/0.5 = 20 at zoom 0.5.
    const case_t cases[] = {
        {4.0, Qt::NoModifier, Qt::Key_Right, {0.25, 0}},
        {4.0, Qt::ShiftModifier, Qt::Key_Right, {2.5, 0}},
        {1.0, Qt::NoModifier, Qt::Key_Up, {0, -1}},
        {0.5, Qt::ShiftModifier, Qt::Key_Left, {-20, 0}},
    };
    open(0);
    for (const case_t &c : cases) {
        view->setScale(c.s);
        area()->pins[0] = QPointF(200, 150);
        view->centreOnPin(0);
        const QPoint at = area()->widgetPointOf(area()->pins[0]).toPoint();
        QSignalSpy grabbed(view.get(), &manualAlignmentWorkspace::pinGrabbed);
        // A right click grabs the pin without a drag: it stays grabbed after the release, and the
        // arrow keys move it until Escape lets go.
        QTest::mousePress(area(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(area(), Qt::RightButton, Qt::NoModifier, at);
        ASSERT_EQ(area()->grabbedPin, 0) << "zoom " << c.s;
        ASSERT_EQ(grabbed.size(), 1);
        QSignalSpy moved(view.get(), &manualAlignmentWorkspace::pinMoved);
        QTest::keyClick(area(), Qt::Key(c.key), c.modifiers);
        ASSERT_EQ(moved.size(), 1);
        const QPointF got = moved.last().at(1).toPointF() - QPointF(200, 150);
        EXPECT_NEAR(got.x(), c.step.x(), 1e-9) << "zoom " << c.s;
        EXPECT_NEAR(got.y(), c.step.y(), 1e-9) << "zoom " << c.s;
        QTest::keyClick(area(), Qt::Key_Escape);
        EXPECT_EQ(area()->grabbedPin, -1);
    }
}

TEST_F(manualAlignmentViewTest, PaintingModeStrokesTheMaskLevel)
{
    pyramid mask;
    mask.init();
    ASSERT_TRUE(mask.makePyramid(400, 300, 5, 1, 1));
    open(1);
    view->setScale(1.0);
    // The strokes are later read through mask, so this relies on the assigned pyramid sharing its
    // sample memory.
    area()->maskImage = mask;
    // The radius counts pixels of the painted level: 2 at level 3 is 16 image pixels.
    area()->brushRadius = 2;
    view->setPaintingModeEnabled(true);
    QSignalSpy painted(view.get(), &manualAlignmentWorkspace::painted);
    const QPoint at = area()->widgetPointOf(QPointF(200, 152)).toPoint();
    QTest::mouseClick(area(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_FALSE(painted.isEmpty());
    // Level 3 (the painted one): the point (200, 152) is (25, 19), a disc of radius 2 around it.
    const pyramidLevel_t &l3 = mask.levels[3];
    int count = 0;
    for (int i = 0; i < l3.width * l3.height; ++i)
        count += l3.ucData[i] == 255;
    // A disc of radius 2 has rows of 1, 3, 5, 3 and 1 pixels.
    EXPECT_EQ(count, 13);
    EXPECT_EQ(l3.ucData[19 * l3.width + 25], 255);
    // Ctrl alone erases.
    QTest::mouseClick(area(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(l3.ucData[19 * l3.width + 25], 0);
    mask.release();
}

} // namespace

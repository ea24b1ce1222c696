#include "tests/view/workspaceFixture.h"

#include <QSignalSpy>
#include <QTimer>

#include "tests/ui/mouseSupport.h"

using navigatorPlacement = workspaceFixture;

namespace
{
// The size a w x h thumbnail takes inside a box, aspect kept (as QSize::scaled does it).
QSize fitted(QSize picture, int boxW, int boxH)
{
    const double k = std::min(double(boxW) / picture.width(), double(boxH) / picture.height());
    const QSize byWidth(boxW, int(picture.height() * double(boxW) / picture.width()));
    return k == double(boxW) / picture.width() ? byWidth
                                               : QSize(int(picture.width() * double(boxH) / picture.height()), boxH);
}
} // namespace

// The navigator sits in the view's bottom-right corner with the scale's margin, its thumbnail
// limited to the scale's maximum size, with a frame of 1 pixel (twice around the picture).
TEST_F(navigatorPlacement, marginAndSizeLimitsFollowTheInterfaceScale)
{
    struct scale_t {
        int mode, margin, maxW, maxH;
    };
    const scale_t scales[] = {{2, 12, 220, 160}, {1, 10, 198, 144}, {3, 13, 242, 176}, {4, 14, 264, 192}};
    for (const scale_t &sc : scales) {
        SCOPED_TRACE(sc.mode);
        setSkinOptions(skinDark, sc.mode);
        EXPECT_EQ(navigator::margin(), sc.margin);
        EXPECT_EQ(navigator::maximumThumbnailWidth(), sc.maxW);
        EXPECT_EQ(navigator::maximumThumbnailHeight(), sc.maxH);
        EXPECT_EQ(navigator::navigatorFrameWidth(), 1);
    }
    // The system-defined scale at 144 DPI: margin 18, 240 x 330 at most, frame 2.
    setSkinOptions(skinDark, 0);
    setScreenMetrics(144, 1, false);
    EXPECT_EQ(navigator::margin(), 18);
    EXPECT_EQ(navigator::maximumThumbnailHeight(), 240);
    EXPECT_EQ(navigator::maximumThumbnailWidth(), 330);
    EXPECT_EQ(navigator::navigatorFrameWidth(), 2);
    setScreenMetrics(96, 1, false);
    setSkinOptions(skinDark, 2);

    store->misc.navigatorAlwaysVisible = true;
    makeWorkspace(900, 700);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(1.0);
    navigator *nav = space->navigatorWidget;
    ASSERT_TRUE(nav->isVisible());
    ASSERT_FALSE(nav->thumbnail.isNull());
    // The thumbnail picture is the smallest level, at most 440 x 320.
    EXPECT_LE(nav->thumbnail.width(), 440);
    EXPECT_LE(nav->thumbnail.height(), 320);
    const QSize picture = fitted(nav->thumbnail.size(), 220, 160);
    EXPECT_EQ(nav->size(), picture + QSize(4, 4));
    EXPECT_EQ(nav->height(), 164);
    const QWidget *view = space->imageArea;
    EXPECT_EQ(nav->geometry().right(), view->width() - 12 - 1);
    EXPECT_EQ(nav->geometry().bottom(), view->height() - 12 - 1);
}

// A parent too small for the navigator leaves its size and place alone but still shows it.
TEST_F(navigatorPlacement, tooSmallParentKeepsSizeAndPlace)
{
    QWidget parent;
    parent.resize(400, 300);
    navigator nav(&parent);
    parent.installEventFilter(&nav);
    parent.show();
    std::vector<uint8_t> picture(size_t(300) * 200 * 3, 128);
    nav.enabled = true;
    store->misc.navigatorAlwaysVisible = true;
    nav.setImage(picture.data(), 300, 200, 3000);
    ASSERT_TRUE(nav.isVisible());
    // 300 x 200 into 220 x 160 keeps the aspect: 220 x 146, plus the frame.
    EXPECT_EQ(nav.size(), QSize(224, 150));
    EXPECT_EQ(nav.pos(), QPoint(400 - 224 - 12, 300 - 150 - 12));
    const QRect before = nav.geometry();
    parent.resize(27, 300); // 27 < 2 (12 + 2)
    settle();
    EXPECT_EQ(nav.geometry(), before);
    nav.updatePlacement();
    EXPECT_EQ(nav.geometry(), before);
    EXPECT_TRUE(nav.isVisible());
    parent.resize(400, 300);
    settle();
    EXPECT_EQ(nav.geometry(), before);
}

// The frame shows the visible part of the image; a press outside it centres the view on the
// pressed image point at once, a drag inside keeps the grabbed point under the pointer.
TEST_F(navigatorPlacement, pressOutsideTheFrameCentresTheView)
{
    store->misc.navigatorAlwaysVisible = true;
    makeWorkspace(600, 500);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(1.0);
    navigator *nav = space->navigatorWidget;
    ASSERT_TRUE(nav->isVisible());
    const QRect inner = nav->innerRect();
    const double s = nav->scale();
    EXPECT_DOUBLE_EQ(s, double(inner.width()) / 2000);
    // The frame stands where the visible rectangle is, scaled into the thumbnail.
    const QRect seen = space->viewportRect();
    EXPECT_NEAR(nav->frameRect.left(), inner.left() + s * seen.left(), 1e-9);
    EXPECT_NEAR(nav->frameRect.width(), s * seen.width(), 1e-9);

    QSignalSpy set(nav, &navigator::viewportSet);
    const QPoint press(inner.left() + inner.width() / 4, inner.top() + inner.height() / 4);
    ASSERT_FALSE(nav->frameRect.contains(press));
    sendMouse(nav, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(set.count(), 1) << "the press is handled as a move at once";
    const int pressedX = int((press.x() - inner.left()) / s), pressedY = int((press.y() - inner.top()) / s);
    const QRect centred = set.at(0).at(0).toRect();
    EXPECT_NEAR(centred.center().x(), pressedX, 1);
    EXPECT_NEAR(centred.center().y(), pressedY, 1);
    EXPECT_EQ(centred.size(), seen.size());
    // The view followed: its visible rectangle is now centred there too (unless clamped).
    const QRect now = space->viewportRect();
    EXPECT_NEAR(now.center().x(), pressedX, 2);
    EXPECT_NEAR(now.center().y(), pressedY, 2);
    sendMouse(nav, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(nav->dragging);

    // Grabbing the frame off-centre and moving by d thumbnail pixels moves the view by d / s.
    const QPoint grab = (nav->frameRect.topLeft() + QPointF(3, 3)).toPoint();
    const QRect start = space->viewportRect();
    sendMouse(nav, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    EXPECT_NEAR(space->viewportRect().center().x(), start.center().x(), 1 / s + 1) << "grabbing does not jump";
    sendMouse(nav, QEvent::MouseMove, grab + QPoint(10, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(space->viewportRect().center().x(), start.center().x() + 10 / s, 1 / s + 2);
    EXPECT_NEAR(space->viewportRect().center().y(), start.center().y() + 5 / s, 1 / s + 2);
    sendMouse(nav, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
}

// Without an image the navigator has no thumbnail: it paints nothing, ignores the mouse and only
// remembers the rectangle.
TEST_F(navigatorPlacement, withoutThumbnailEverythingIsIgnored)
{
    makeWorkspace(400, 300);
    navigator *nav = space->navigatorWidget;
    EXPECT_TRUE(nav->thumbnail.isNull());
    QSignalSpy set(nav, &navigator::viewportSet);
    nav->setRect(QRect(10, 20, 30, 40));
    EXPECT_EQ(nav->viewRect, QRect(10, 20, 30, 40));
    EXPECT_TRUE(nav->frameRect.isEmpty());
    sendMouse(nav, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(nav->dragging);
    EXPECT_EQ(set.count(), 0);
    nav->enabled = true;
    nav->updatePlacement();
    EXPECT_FALSE(nav->isVisible());
}

// With "show while panning" (1) a scroll shows the navigator and it hides after the delay; a zoom
// does not show it. With 2 a zoom shows it too.
TEST_F(navigatorPlacement, showsOnScrollAndHidesAfterTheDelay)
{
    store->misc.showNavigator = 1;
    store->misc.navigatorHideDelay = 0; // 200 ms
    makeWorkspace(500, 400);
    makeCoordinateImage(2000, 1500);
    showImage();
    space->setScale(1.0);
    navigator *nav = space->navigatorWidget;
    EXPECT_TRUE(nav->enabled) << "the image does not fit";
    EXPECT_FALSE(nav->isVisible());
    space->setScale(0.5);
    EXPECT_FALSE(nav->isVisible()) << "zooming does not show it with option 1";
    space->hScrollBar->setValue(space->hScrollBar->value() + 30);
    EXPECT_TRUE(nav->isVisible());
    EXPECT_EQ(nav->hideTimer->interval(), 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !nav->isVisible(); }, 30000));
    EXPECT_FALSE(nav->hideTimer->isActive());

    store->misc.showNavigator = 2;
    space->setScale(1.0);
    EXPECT_TRUE(nav->isVisible()) << "zooming shows it with option 2";
}

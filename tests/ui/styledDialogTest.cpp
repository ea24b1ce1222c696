/*
 * Checks the frameless dialog that draws its own title bar and border, and the plain functions
 * that compute its geometry. The dialog tests send mouse events to the dialog itself: a press on
 * the title bar or the grip sets a state, moves act on it, and a release ends it. Maximizing swaps
 * the geometry for the screen's available area and keeps the normal rectangle for the way back.
 * Scale and screen metrics have to be set before a dialog is built, while the functions are tested
 * with fixed rectangles and need no window.
 */
#include "gui/ui/styledDialog.h"

#include "engine/platform/windowFrame.h"
#include "gui/ui/windowTitleBar.h"
#include "tests/ui/mouseSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using styledDialogTest = uiTest;

namespace
{

// The smallest dialog that can be built on styledDialog. Only the maximize button and the size
// grip can be chosen, as the tests depend on these two.
struct plainDialog : styledDialog {
    explicit plainDialog(bool maximizeButton = true, bool grip = true)
        : styledDialog(nullptr, true, maximizeButton, false, grip, true)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Contents"));
    }
};

} // namespace

TEST_F(styledDialogTest, TitleBarHeightPerScale)
{
    // The compensation 96 / DPI follows the screen's pixel ratio, not the ratio the store draws
    // with (1.0 while high DPI is off for the run).
    struct row {
        int mode;
        double dpi, ratio, screenRatio;
        bool noHighDpi;
        int height;
    };
    // The base height is 22, times the mode's factor and cut to an integer: 22 x 0.9 = 19.8 gives
    // 19 and 22 x 1.2 = 26.4 gives 26. In mode 0 at 144 DPI the factor 1.5 gives 33, unless a
    // screen ratio of 1.5 brings in 96 / 144 and leads back to 22.
    const row rows[] = {
        {2, 96, 1, 1, false, 22},    {1, 96, 1, 1, false, 19},      {4, 96, 1, 1, true, 26},
        {4, 96, 2, 2, true, 26},     {0, 144, 1.5, 1.5, false, 22}, {0, 144, 1, 1, false, 33},
        {0, 144, 1, 1.5, false, 22}, {0, 144, 1.5, 1, false, 33},
    };
    for (const row &r : rows) {
        setSkinOptions(skinDark, r.mode);
        setScreenMetrics(r.dpi, r.ratio, r.noHighDpi, r.screenRatio);
        // Built anew for each row, after the settings, so that it starts out with that row's
        // metrics.
        plainDialog dialog;
        EXPECT_EQ(dialog.titleBar->height(), r.height) << "mode " << r.mode << " dpi " << r.dpi;
        // The top margin equals the title bar's height, so the dialog's own layout starts below
        // the bar; the other sides leave 2 pixels for the border.
        EXPECT_EQ(dialog.contentsMargins(), QMargins(2, r.height, 2, 2));
    }
}

TEST_F(styledDialogTest, FrameProperties)
{
    plainDialog dialog;
    EXPECT_TRUE(dialog.property("windowFrame").toBool());
    EXPECT_TRUE(dialog.titleBar->property("windowTitle").toBool());
    EXPECT_EQ(dialog.titleLabel->text(), "Lumetra 3.20");
    EXPECT_TRUE(dialog.pbMinimize->property("windowTitleButton").toBool());
    dialog.setTitle("Options");
    // setTitle sets the window's title too, which the system shows, for example, in a task list.
    EXPECT_EQ(dialog.windowTitle(), "Options");
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(styledDialogTest, RestoreRectangleFromAvailableArea)
{
    plainDialog dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    const QRect area = dialog.availableGeometry();
    // The fallback when there is no usable normal rectangle: 5 pixels in from the corner, with 70
    // % of each side cut to an integer.
    const QRect seventy(area.left() + 5, area.top() + 5, int(0.7 * area.width()), int(0.7 * area.height()));

    dialog.toggleSize();
    EXPECT_TRUE(dialog.maximized);
    EXPECT_EQ(dialog.geometry(), area);
    // A maximized dialog has square corners, so the property is off and the mask is removed.
    // Restoring turns the rounding on again.
    EXPECT_EQ(dialog.property("roundedWindow").toBool(), false);
    EXPECT_TRUE(dialog.mask().isEmpty());
    dialog.toggleSize();
    EXPECT_FALSE(dialog.maximized);
    EXPECT_EQ(dialog.geometry(), QRect(100, 100, 300, 200));
    EXPECT_TRUE(dialog.property("roundedWindow").toBool());

    // Maximizing the maximized dialog makes the area its normal geometry: restore gives 70 %.
    dialog.setMaximized(true);
    // This second call finds the dialog already filling the area and stores that as the normal
    // rectangle. Restoring to it would change nothing visible, hence the 70 % rule.
    dialog.setMaximized(true);
    dialog.toggleSize();
    EXPECT_EQ(dialog.geometry(), seventy);
}

// A display of 96.08 dots per inch (a 1600-pixel screen said to be 423 mm wide) scales by 1.0008:
// the logical area comes out a pixel smaller than the rectangle a full-screen window keeps. Such a
// window still fills the area and restores to 70 % of it.
TEST(restoredGeometry, aRectangleThatFillsTheAreaToWithinAPixelRestoresTo70Percent)
{
    // 70 % of 1599 is 1119.3 and of 999 is 699.3, which gives the 1119 x 699 below.
    const QRect area(0, 0, 1599, 999);
    const QRect seventy(5, 5, 1119, 699);
    // Each edge may fall short of the area by one pixel and still count as filling it: the
    // rectangle at 1,1 ends at 1598 of 1599. Two pixels short, on the right or on the left, make
    // it an ordinary window that is restored unchanged.
    const struct {
        QRect normal, restored;
    } cases[] = {{area, seventy},
                 {QRect(0, 0, 1600, 1000), seventy},
                 {QRect(-8, -8, 1616, 1016), seventy},
                 {QRect(1, 1, 1597, 997), seventy},
                 {QRect(0, 0, 1597, 999), QRect(0, 0, 1597, 999)},
                 {QRect(2, 0, 1597, 999), QRect(2, 0, 1597, 999)},
                 {QRect(40, 30, 1200, 750), QRect(40, 30, 1200, 750)}};
    for (const auto &c : cases)
        EXPECT_EQ(restoredGeometry(c.normal, area), c.restored)
            << c.normal.x() << "," << c.normal.y() << " " << c.normal.width() << "x" << c.normal.height();
}

TEST_F(styledDialogTest, TitleDragStartsAfterThreePixels)
{
    plainDialog dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    // y = 22 is below the drag area.
    sendMouse(&dialog, QEvent::MouseButtonPress, {50, 22}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.dragging);
    sendMouse(&dialog, QEvent::MouseButtonRelease, {50, 22}, Qt::LeftButton, Qt::NoButton);

    sendMouse(&dialog, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(dialog.dragging);
    sendMouse(&dialog, QEvent::MouseMove, {51, 11}, Qt::NoButton, Qt::LeftButton);
    // One pixel each way is still under the threshold, so a slightly shaky click does not move the
    // dialog.
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));
    // The local position is left empty, since the drag goes by the global one. The press was at
    // global 150,110, so 160,130 is a shift of 10,20, measured from the press and not from the
    // last move.
    QMouseEvent move(QEvent::MouseMove, QPoint(), QPoint(160, 130), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    EXPECT_EQ(dialog.pos(), QPoint(110, 120));
}

TEST_F(styledDialogTest, DragOutOfMaximizedScalesGrabPoint)
{
    plainDialog dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    dialog.toggleSize();
    const QRect area = dialog.geometry();
    // Near the right end on purpose: a point this far along the wide title bar would usually lie
    // outside the restored 300 pixels.
    const QPoint grab(area.width() - 100, 10);
    sendMouse(&dialog, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // 20 pixels each way, well past the drag threshold.
    const QPoint cursor = dialog.mapToGlobal(grab) + QPoint(20, 20);
    QMouseEvent move(QEvent::MouseMove, QPoint(), cursor, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    EXPECT_FALSE(dialog.maximized);
    // Keeps the cursor at the same share of the width: in an area 800 wide the grab at 700 becomes
    // 700 x 300 / 800 = 262. The height within the bar is not scaled and stays 10.
    const int scaledX = grab.x() * 300 / area.width();
    EXPECT_EQ(dialog.geometry(), QRect(cursor - QPoint(scaledX, 10), QSize(300, 200)));
}

TEST_F(styledDialogTest, DoubleClickNeedsMaximizeButton)
{
    plainDialog without(false);
    without.show();
    sendMouse(&without, QEvent::MouseButtonDblClick, {40, 10}, Qt::LeftButton, Qt::LeftButton);
    // Without a maximize button the user could not easily get back, so the double click does
    // nothing.
    EXPECT_FALSE(without.maximized);
    plainDialog with(true);
    with.show();
    sendMouse(&with, QEvent::MouseButtonDblClick, {40, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(with.maximized);
}

TEST(windowFrameTest, HitTestTable)
{
    // The right and bottom limits are exclusive: 299 and 199 are the last pixels inside, while 300
    // and 200 already miss the window.
    const QRect window(100, 100, 200, 100); // [100, 300) x [100, 200)
    struct row {
        QPoint point;
        bool widthFree, heightFree;
        int code;
    };
    // At ratio 1.0 the border is 5 pixels wide: on the left 100 to 104 hit and 105 does not, on
    // the right 295 is the first to hit. Corners count only where both directions can be resized.
    const row rows[] = {
        {{100, 100}, true, true, hitTopLeft},
        {{299, 100}, true, true, hitTopRight},
        {{150, 104}, true, true, hitTop},
        {{100, 199}, true, true, hitBottomLeft},
        {{299, 199}, true, true, hitBottomRight},
        {{150, 195}, true, true, hitBottom},
        {{104, 150}, true, true, hitLeft},
        {{295, 150}, true, true, hitRight},
        {{150, 150}, true, true, hitNone},
        {{105, 150}, true, true, hitNone},
        {{300, 150}, true, true, hitNone},
        {{150, 200}, true, true, hitNone},
        // Fixed width: only the top and bottom answer, corners included.
        {{100, 100}, false, true, hitTop},
        {{100, 150}, false, true, hitNone},
        {{299, 199}, false, true, hitBottom},
        // Fixed height: only the sides.
        {{100, 100}, true, false, hitLeft},
        {{150, 100}, true, false, hitNone},
        // Both fixed: nothing.
        {{100, 100}, false, false, hitNone},
    };
    for (const row &r : rows)
        EXPECT_EQ(frameHitTest(window, r.point, 1.0, r.widthFree, r.heightFree), r.code)
            << r.point.x() << "," << r.point.y();
    // At pixel ratio 1.5 the border is 8 pixels (7.5 rounded half up).
    EXPECT_EQ(frameBorderWidth(1.5), 8);
    // 5 x 0.05 would round to 0, but the border never gets thinner than one pixel, so it can still
    // be grabbed.
    EXPECT_EQ(frameBorderWidth(0.05), 1);
    // With 8 pixels the left border covers 100 to 107.
    EXPECT_EQ(frameHitTest(window, {107, 150}, 1.5, true, true), hitLeft);
    EXPECT_EQ(frameHitTest(window, {108, 150}, 1.5, true, true), hitNone);
    EXPECT_EQ(edgesForHitTest(hitTopLeft), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_FALSE(setWindowCornerPreference(0, true));
}

TEST_F(styledDialogTest, WindowMaskFallback)
{
    // Half the shorter side, but at most 8: 10 / 2 = 5 and 16 / 2 = 8, while the half of 300 is
    // capped. A small window thus never gets arcs that overlap.
    EXPECT_EQ(windowMaskRadius(10, 40), 5);
    EXPECT_EQ(windowMaskRadius(16, 16), 8);
    EXPECT_EQ(windowMaskRadius(400, 300), 8);
    const QRegion mask = roundedWindowMask(100, 60);
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    // With radius 8 the arc ends here, so pixel 8 along the top and the left edge is the first
    // that must be inside.
    EXPECT_TRUE(mask.contains(QPoint(8, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 8)));
    EXPECT_TRUE(mask.contains(QPoint(50, 30)));
    EXPECT_FALSE(mask.contains(QPoint(99, 59)));

    plainDialog dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    // The window manager call is unsupported here, so the mask gives the corners.
    EXPECT_EQ(dialog.mask(), roundedWindowMask(300, 200));
}

TEST_F(styledDialogTest, FitToScreenBoundsAndCentres)
{
    plainDialog dialog;
    dialog.setMinimumSize(200, 150);
    const QRect area = dialog.referenceAvailableGeometry();
    QRect huge(area.left() - 50, area.top(), area.width() * 2, area.height() * 2);
    fitToScreen(&dialog, huge);
    // The rectangle is passed by reference and corrected in place: too large in both directions,
    // it shrinks to exactly the area.
    EXPECT_EQ(huge, area);
    // Starts beyond the right edge and is smaller than the dialog's minimum, so it is first
    // enlarged to 200 x 150 and then centred in the area.
    QRect small(area.right() + 100, area.top(), 50, 50);
    fitToScreen(&dialog, small);
    EXPECT_EQ(small.size(), QSize(200, 150));
    EXPECT_EQ(small.topLeft(), QPoint(area.left() + (area.width() - 200) / 2, area.top() + (area.height() - 150) / 2));
    // Built from two corners with the second above and left of the first, which makes the width 5
    // - 10 + 1 = -4. Such a rectangle leaves the dialog where it is.
    QRect invalid(QPoint(10, 10), QPoint(5, 5));
    const QRect before = dialog.geometry();
    fitToScreen(&dialog, invalid);
    EXPECT_EQ(dialog.geometry(), before);
}

TEST_F(styledDialogTest, SizeGripResizesUntilRelease)
{
    plainDialog dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    ASSERT_TRUE(dialog.sizeGripLabel);
    const QPoint grip = dialog.sizeGripLabel->geometry().center();
    EXPECT_GT(grip.x(), 280);
    // The press goes to the dialog and not to the label, so the grip is recognized by its
    // position.
    sendMouse(&dialog, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(dialog.resizing);
    // The new size is the cursor's distance from the dialog's top left corner: 500 - 100 = 400 and
    // 400 - 100 = 300.
    QMouseEvent move(QEvent::MouseMove, QPoint(), QPoint(500, 400), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    sendMouse(&dialog, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(dialog.resizing);
    // The title bar spans the new width; the grip sits 2 pixels in from the corner.
    EXPECT_EQ(dialog.titleBar->width(), 400);
    // QRect::bottomRight names the last pixel inside, which is 399 for a width of 400; two pixels
    // further in is 397.
    EXPECT_EQ(dialog.sizeGripLabel->geometry().bottomRight(), QPoint(400 - 3, 300 - 3));
}

/*
 * Tests the zoom control, the busy spinner, the scroll area, the combo box and the guard that
 * holds back painting. State such as step tables and dot colours is read directly from the object,
 * while behaviour is provoked with sent events and counted with signal spies. Widgets are shown
 * first where the result depends on it: for handle positions, scroll bars, the spinner's advance
 * and real painting.
 */
#include "gui/ui/myQComboBox.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/paintOnce.h"
#include "gui/ui/spinner.h"
#include "gui/ui/zoomWidget.h"
#include "tests/ui/mouseSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using smallControlsTest = uiTest;

TEST_F(smallControlsTest, ZoomStepsAndStart)
{
    zoomWidget zoom(" Zoom", false);
    ASSERT_EQ(zoom.zoomSteps.size(), 125);
    EXPECT_EQ(zoom.zoomSteps[49], 50);
    EXPECT_EQ(zoom.zoomSteps[50], 52);
    EXPECT_EQ(zoom.zoomSteps[124], 400);
    // Up to 50 % entry i holds i + 1 percent. From there the steps are wider: entry 50 is 52 %,
    // and entry 74 is 100 %.
    EXPECT_EQ(zoom.step100, 74);
    EXPECT_EQ(zoom.zoomSlider->value(), 74);
    // Entry 4 is 5 %, the lowest zoom the slider can reach.
    EXPECT_EQ(zoom.zoomSlider->minimum(), 4);
    EXPECT_EQ(zoom.percentLabel->text(), "100%");
    EXPECT_TRUE(zoom.isFit());
}

TEST_F(smallControlsTest, FitScaleRule)
{
    zoomWidget zoom("", false);
    struct row {
        double percent;
        int step;
    };
    for (const row &r : {row{37, 36}, row{37.5, 37}, row{100, 74}, row{450, 74}, row{1, 74}, row{400, 124}}) {
        // Back to 100 before each row, so that no row can pass on the step left by the one before.
        zoom.setFitScale(100);
        zoom.setFitScale(r.percent);
        // 37 is entry 36 exactly; 37.5 goes up to 38 % at entry 37. 450 and 1 lie outside the 5 to
        // 400 % range and end on entry 74, the step for 100 %.
        EXPECT_EQ(zoom.fitStep, r.step) << r.percent;
    }
    zoom.setFitScale(37);
    QSignalSpy changed(&zoom, &zoomWidget::zoomChanged);
    zoom.setFit();
    ASSERT_EQ(changed.count(), 1);
    // The signal carries a factor, not a percentage: 37 / 100 = 0.37.
    EXPECT_DOUBLE_EQ(changed.first().first().toDouble(), 0.37);
    EXPECT_EQ(zoom.percentLabel->text(), "37%");
    zoom.setFit(); // already announced
    EXPECT_EQ(changed.count(), 1);
    zoom.set100();
    EXPECT_EQ(zoom.percentLabel->text(), "100%");
}

TEST_F(smallControlsTest, WheelZoom)
{
    zoomWidget zoom("", false);
    // Sideways wheel movement must not zoom.
    zoom.incDecZoom(1, QPoint(), Qt::Horizontal);
    EXPECT_EQ(zoom.percentLabel->text(), "100%");
    zoom.incDecZoom(1, QPoint(), Qt::Vertical);
    EXPECT_EQ(zoom.percentLabel->text(), "104%");
    // A static setting shared by every zoomWidget, so it is switched off again right after use.
    zoomWidget::setZoomWithCtrl(true);
    zoom.incDecZoom(1, QPoint(), Qt::Vertical); // Ctrl is not held
    zoomWidget::setZoomWithCtrl(false);
    EXPECT_EQ(zoom.percentLabel->text(), "104%");
    // 200 steps down are more than the 125 entries, which shows that zooming out stops at the
    // minimum.
    for (int i = 0; i < 200; ++i)
        zoom.decZoom();
    EXPECT_EQ(zoom.percentLabel->text(), "5%");
}

TEST_F(smallControlsTest, RightClickOnZoomHandleSelects100)
{
    zoomWidget zoom("", false);
    zoom.resize(300, 30);
    zoom.show();
    zoom.incZoom();
    zoom.incZoom();
    myQSlider *inner = zoom.zoomSlider;
    // Taken after the two steps up, since they have moved the handle.
    const QPoint handle(inner->handleLeft() + inner->handleWidth / 2, inner->height() / 2);
    sendMouse(inner, QEvent::MouseButtonPress, handle, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(zoom.percentLabel->text(), "100%");
}

TEST_F(smallControlsTest, SpinnerShading)
{
    QWidget parent;
    spinner busy(&parent);
    EXPECT_EQ(busy.size(), QSize(80, 80));
    // Expected alpha values: dots 0 to 5 are black and dots 6 to 11 white, each group growing more
    // opaque.
    const int black[] = {29, 60, 89, 119, 148, 179}, white[] = {0, 28, 58, 88, 117, 147};
    for (int d = 0; d < 6; ++d) {
        EXPECT_EQ(busy.dotColour(d), QColor(0, 0, 0, black[d])) << d;
        EXPECT_EQ(busy.dotColour(d + 6), QColor(255, 255, 255, white[d])) << d + 6;
    }
    // Hidden spinners do not advance.
    busy.timerSlot();
    EXPECT_EQ(busy.currentDot, 0);
    // A child counts as visible only when its parent is shown too, so both calls are needed before
    // the spinner advances.
    parent.show();
    busy.show();
    busy.timerSlot();
    EXPECT_EQ(busy.currentDot, 1);
    // The shading moves on with currentDot: dot 1 takes over the 29 of dot 0, dot 7 the 0 of dot
    // 6, and dot 0 wraps round to the 147 of dot 11.
    EXPECT_EQ(busy.dotColour(1), QColor(0, 0, 0, 29));
    EXPECT_EQ(busy.dotColour(0), QColor(255, 255, 255, 147));
    EXPECT_EQ(busy.dotColour(7), QColor(255, 255, 255, 0));
}

TEST_F(smallControlsTest, ScrollAreaKeys)
{
    myScrollArea area;
    QSignalSpy letter(&area, &myScrollArea::letter), up(&area, &myScrollArea::keyUp),
        right(&area, &myScrollArea::keyRight);
    auto press = [&](int key, const QString &text, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&area, &event);
        // Tells whether the area used the key; an unaccepted key goes on to the parent.
        return event.isAccepted();
    };
    EXPECT_TRUE(press(Qt::Key_K, "K", Qt::ShiftModifier));
    ASSERT_EQ(letter.count(), 1);
    // Shift does not matter: the letter is reported in lower case.
    EXPECT_EQ(letter.first().first().value<QChar>(), QChar('k'));
    // With Ctrl the text of K is a control character and not a letter, so the key is left for
    // others. Digits are refused as well.
    EXPECT_FALSE(press(Qt::Key_K, "\x0b", Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_5, "5", Qt::NoModifier));
    EXPECT_EQ(letter.count(), 1);
    EXPECT_TRUE(press(Qt::Key_Up, "", Qt::NoModifier));
    EXPECT_TRUE(press(Qt::Key_Right, "", Qt::NoModifier));
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(right.count(), 1);

    // Letters win over menu shortcuts while someone listens.
    QKeyEvent overrideK(QEvent::ShortcutOverride, Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_TRUE(QApplication::sendEvent(&area, &overrideK));
    EXPECT_TRUE(overrideK.isAccepted());
    myScrollArea unconnected;
    QKeyEvent overrideL(QEvent::ShortcutOverride, Qt::Key_L, Qt::NoModifier, "l");
    // Qt creates events as accepted. Clearing the flag first means that it can be set afterwards
    // only by the area itself.
    overrideL.ignore();
    QApplication::sendEvent(&unconnected, &overrideL);
    EXPECT_FALSE(overrideL.isAccepted());

    QSignalSpy clicked(&area, &myScrollArea::clicked);
    // A scroll area receives its mouse events through the viewport. Of the two releases only the
    // left one counts as a click.
    sendMouse(area.viewport(), QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
    sendMouse(area.viewport(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(smallControlsTest, ScrollAreaThinScrollBarGap)
{
    myScrollArea area;
    auto *content = new QLabel("x");
    content->setMinimumSize(100, 1000);
    // The area takes ownership of the label, so it is not deleted here.
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.setThinScrollBars();
    // Content 1000 high in a 200 high area needs a vertical bar, which puts the gap on the right.
    // Wide content below moves it to the bottom.
    EXPECT_EQ(area.gapMargins(), QMargins(0, 0, 3, 0));
    content->setMinimumSize(1000, 100);
    content->resize(1000, 100);
    QCoreApplication::sendPostedEvents();
    // One pixel of difference is enough to get a resize event, which an unchanged size would not
    // give.
    area.resize(201, 200);
    QTRY_COMPARE_WITH_TIMEOUT(area.gapMargins(), QMargins(0, 0, 0, 3), 30000);
}

TEST_F(smallControlsTest, ComboBoxCheckedLookAndReturn)
{
    myQComboBox box;
    box.addItems({"-", "+1", "+2"});
    box.checkedStyle = true;
    QObject::connect(&box, qOverload<int>(&QComboBox::currentIndexChanged), &box,
                     &myQComboBox::currentIndexChangedSlot);
    // Any entry but the first gives the checked look; going back to index 0 takes it away.
    box.setCheckedIndex(2);
    EXPECT_TRUE(box.property("checked").toBool());
    box.setCheckedIndex(0);
    EXPECT_FALSE(box.property("checked").toBool());
    QSignalSpy ret(&box, &myQComboBox::returnKeyPressed);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(ret.count(), 1);
}

namespace
{
// Paints nothing and counts the paint events that really arrive, which is how the test sees
// whether a hold works.
struct paintCounter : QWidget {
    using QWidget::QWidget;
    int paints = 0;
    void paintEvent(QPaintEvent *) override { ++paints; }
};
} // namespace

// A run of changes under a hold paints nothing, however often they ask for it; the window is painted
// again when the outermost hold ends. A hidden window, or one already held, is left to its owner.
TEST_F(smallControlsTest, PaintOnceHoldsTheWindowUntilTheOutermostHoldEnds)
{
    QWidget window;
    window.resize(200, 100);
    auto *view = new paintCounter(&window);
    view->resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->paints > 0; }, 30000)) << "the window was never painted";
    // Lets paint requests still waiting run out, so that the count taken next is a stable base.
    QCoreApplication::processEvents();
    const int before = view->paints;
    ASSERT_GT(before, 0) << "the window was never painted";
    {
        const paintOnce outer(&window);
        // Qt passes disabled updates down to child widgets, so the hold on the window can be seen
        // on the view.
        EXPECT_FALSE(view->updatesEnabled());
        {
            const paintOnce inner(&window);
            view->repaint();
        }
        EXPECT_FALSE(view->updatesEnabled()) << "the inner hold gave the window back";
        view->repaint();
        view->update();
        // repaint would act at once but update only queues a request, so the queue has to run
        // before the count proves anything.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->paints, before);
    }
    EXPECT_TRUE(view->updatesEnabled());
    // Painting after the hold comes through the event loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->paints > before; }, 30000));

    QWidget hidden;
    {
        const paintOnce hold(&hidden);
        EXPECT_TRUE(hidden.updatesEnabled());
    }
    // A null window is allowed: building and ending the hold must simply do nothing harmful.
    const paintOnce none(nullptr);
}

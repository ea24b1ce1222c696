/*
 * Drives the slider control as a user would, with mouse, key and wheel events sent to its inner
 * slider, label, edit box and buttons, and counts the signals that come out. Two signals matter:
 * the live one follows the value while it is being changed, and the committed one marks a finished
 * change. Sent events are handled before the call returns, so most counts are checked at once;
 * only the delayed live update and the double-click reset need the event loop to run. Values are
 * held as integer ticks, the value times a power of ten set by the decimals.
 */
#include "gui/ui/slider.h"
#include "engine/image/whiteBalance.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myQSlider.h"
#include "tests/ui/mouseSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <algorithm>
#include <utility>

namespace
{

// Puts the program's style sheet on the whole application, because the tests measure handles and
// buttons whose geometry the sheet can change. The application outlives each test, so TearDown
// takes the sheet off again before the base class cleans up.
class sliderTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        qApp->setStyleSheet(skinnedStyleSheet());
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        uiTest::TearDown();
    }
};

// A shown slider of known width, with spies on both value signals.
struct shownSlider {
    // Must stay declared before the spies: members are built in this order, and the spies connect
    // to the control in their initializers. They are also destroyed before it.
    slider control;
    QSignalSpy live, committed;
    shownSlider(double lo, double hi, double def, int decimals = 0, double step = 1)
        : control(nullptr, "Amount", sliderDefaultButton | sliderEditable, 0, lo, hi, def, decimals, step),
          live(&control, &slider::valueChangedLive), committed(&control, SIGNAL(valueChanged(bool)))
    {
        // A fixed size keeps the relation between pixels and ticks the same from run to run.
        control.resize(360, 30);
        control.show();
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
    myQSlider *inner() { return control.innerSlider; }
    // Reads the handle's present position in the inner slider's coordinates, so it has to be
    // called again after the value has changed.
    QPoint handleCentre() { return {inner()->handleLeft() + inner()->handleWidth / 2, inner()->height() / 2}; }
    // Forgets signals from the preparation, such as the commit that setValue makes, so that later
    // counts start at zero.
    void clear()
    {
        live.clear();
        committed.clear();
    }
};

} // namespace

TEST_F(sliderTest, DragEmitsLiveThenCommitsOnRelease)
{
    shownSlider s(0, 100, 50);
    // Pressing on the handle itself starts a drag without a jump.
    QPoint at = s.handleCentre();
    sendMouse(s.inner(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) {
        at += QPoint(6, 0);
        // A move names no button as its cause, but the left button has to appear among those held
        // down or it is no drag.
        sendMouse(s.inner(), QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    EXPECT_GT(s.live.count(), 0);
    EXPECT_EQ(s.committed.count(), 0);
    EXPECT_GT(s.control.value(), 50);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.committed.count(), 1);
    // Once more 250 ms after the last move.
    const int liveBefore = s.live.count();
    // The delayed update arrives only while the event loop runs, which this macro does until the
    // count matches. It is a live signal, so the commit count stays at 1.
    QTRY_COMPARE(s.live.count(), liveBefore + 1);
    EXPECT_EQ(s.committed.count(), 1);
}

TEST_F(sliderTest, ClickJumpCommitsOnReleaseWithManyTicks)
{
    shownSlider s(0, 100, 50);
    const QPoint far(s.inner()->width() - 5, s.inner()->height() / 2);
    sendMouse(s.inner(), QEvent::MouseButtonPress, far, Qt::LeftButton, Qt::LeftButton);
    // A press away from the handle moves it at once to the value under the cursor, here the right
    // end.
    EXPECT_EQ(s.control.value(), 100);
    EXPECT_GE(s.live.count(), 1);
    // With 100 ticks the press only reports live and the commit waits for the release. The 20-tick
    // slider in the next test commits on the press already.
    EXPECT_EQ(s.committed.count(), 0);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.committed.count(), 1);
}

TEST_F(sliderTest, ClickJumpCommitsAtOnceWithFewTicks)
{
    shownSlider s(0, 20, 10);
    const QPoint left(2, s.inner()->height() / 2);
    sendMouse(s.inner(), QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.control.value(), 0);
    EXPECT_EQ(s.committed.count(), 1);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, left, Qt::LeftButton, Qt::NoButton);
    // The release commits again even though the value has not changed since the press.
    EXPECT_EQ(s.committed.count(), 2);
}

TEST_F(sliderTest, ClickWithinOneTickDoesNotMove)
{
    shownSlider s(0, 100, 50);
    // The handle's left edge can travel only this far, so ticks are spread over this width and not
    // over the whole slider.
    const int w = s.inner()->width() - s.inner()->handleWidth;
    // The pixel that maps to tick 51.
    int x = 0;
    // Integer division as in a pixel-to-tick mapping: with w = 200, x = 101 gives 50 and x = 102
    // gives 51, so the loop stops at the first pixel of tick 51.
    while ((100 * x) / w < 51)
        ++x;
    // Half a handle is added because the position under the cursor stands for the handle's centre.
    const QPoint at(x + s.inner()->handleWidth / 2, s.inner()->height() / 2);
    sendMouse(s.inner(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.control.value(), 50);
}

TEST_F(sliderTest, SetValueCommitsOnceWithoutLive)
{
    shownSlider s(0, 100, 50);
    // A value set by the program counts as finished: one commit and no live signal, with handle
    // and label brought along.
    s.control.setValue(70);
    EXPECT_EQ(s.committed.count(), 1);
    EXPECT_EQ(s.live.count(), 0);
    EXPECT_EQ(s.inner()->value(), 70);
    EXPECT_EQ(s.control.editableLabel->text(), "70");
}

TEST_F(sliderTest, RightClickOnHandleRestoresDefault)
{
    shownSlider s(0, 100, 50);
    s.control.setValue(20);
    s.clear();
    // Missing the handle does nothing.
    sendMouse(s.inner(), QEvent::MouseButtonPress, {s.inner()->width() - 3, 5}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(s.committed.count(), 0);
    EXPECT_EQ(s.control.value(), 20);
    // The handle has moved to 20, so its centre is read afresh. The press alone resets, without a
    // release.
    sendMouse(s.inner(), QEvent::MouseButtonPress, s.handleCentre(), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(s.control.value(), 50);
    EXPECT_EQ(s.committed.count(), 1);
    EXPECT_EQ(s.live.count(), 0);
}

TEST_F(sliderTest, EditModeEscapeAndEnter)
{
    shownSlider s(0, 100, 50);
    // A click on the value label swaps it for the edit box and the default button.
    QTest::mouseClick(s.control.editableLabel, Qt::LeftButton);
    ASSERT_TRUE(s.control.spinBox->isVisible());
    EXPECT_TRUE(s.control.defaultButton->isVisible());
    EXPECT_FALSE(s.control.editableLabel->isVisible());

    s.control.spinBox->setValue(70); // typing applies live
    EXPECT_EQ(s.live.count(), 1);
    EXPECT_EQ(s.inner()->value(), 70);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&s.control, &escape);
    EXPECT_FALSE(s.control.spinBox->isVisible());
    EXPECT_EQ(s.committed.count(), 0);
    // Escape only closes the edit box. The 70 already applied live stays, and no commit is sent
    // for it.
    EXPECT_EQ(s.control.value(), 70);

    // Enter commits only a changed value.
    QTest::mouseClick(s.control.editableLabel, Qt::LeftButton);
    // The 70 was never committed, yet Enter sends nothing: a change is judged against the value at
    // the start of this edit, not against the last committed one.
    QTest::keyClick(s.control.spinBox, Qt::Key_Return);
    EXPECT_EQ(s.committed.count(), 0);
    QTest::mouseClick(s.control.editableLabel, Qt::LeftButton);
    s.control.spinBox->setValue(40);
    QTest::keyClick(s.control.spinBox, Qt::Key_Return);
    EXPECT_EQ(s.committed.count(), 1);
    EXPECT_FALSE(s.control.spinBox->isVisible());
}

TEST_F(sliderTest, EditBoxStepsWithItsArrowButtons)
{
    // Under the program's style sheet the edit box keeps up and down buttons that step the value,
    // and its text field still shows the widest value.
    shownSlider s(0, 100, 50, 1, 0.5);
    QTest::mouseClick(s.control.editableLabel, Qt::LeftButton);
    QDoubleSpinBox *box = s.control.spinBox;
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    // The box's own initStyleOption is protected, so the fields that the style needs for placing
    // the buttons are filled in by hand.
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.buttonSymbols = box->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = box->hasFrame();
    const QRect up = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box);
    const QRect down = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, box);
    const QRect field = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, box);
    // Fatal, because a button without width has no centre to click on below.
    ASSERT_GT(up.width(), 0);
    ASSERT_GT(down.width(), 0);
    // The upper limit of 100 with one decimal gives the widest text.
    EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance("100.0"));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, up.center());
    EXPECT_DOUBLE_EQ(box->value(), 50.5);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, down.center());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, down.center());
    // One step up and two down from 50 by 0.5 give 49.5. With one decimal the tick is ten times
    // that, 495.
    EXPECT_DOUBLE_EQ(box->value(), 49.5);
    EXPECT_EQ(s.inner()->value(), 495);
}

TEST_F(sliderTest, WheelNeedsFocus)
{
    shownSlider s(0, 100, 50);
    auto wheel = [&] {
        // An angle delta of 120 is one notch of an ordinary mouse wheel.
        QWheelEvent event(QPointF(10, 5), s.inner()->mapToGlobal(QPoint(10, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.inner(), &event);
        return event.isAccepted();
    };
    // Without focus the event is left unaccepted, so a parent such as a scroll area can still use
    // it.
    EXPECT_FALSE(wheel());
    EXPECT_EQ(s.control.value(), 50);
    s.inner()->setFocus();
    s.control.activateWindow();
    // A widget has focus only while its window is active, which not every platform grants, so the
    // rest is skipped there.
    if (!s.inner()->hasFocus())
        GTEST_SKIP() << "the offscreen platform gave no keyboard focus";
    wheel();
    EXPECT_NE(s.control.value(), 50);
    EXPECT_GE(s.live.count(), 1);
    // Turning the wheel reports live only and commits nothing at this point.
    EXPECT_EQ(s.committed.count(), 0);
}

TEST_F(sliderTest, ValueMapping)
{
    // 0.29 x 100 is just below 29 in double precision: the handle stands at tick 28.
    slider a(nullptr, "", 6, 0, 0, 1, 0.29, 2, 0.01);
    EXPECT_EQ(a.multiplier, 100);
    EXPECT_EQ(a.innerSlider->value(), 28);
    // The exact 0.29 is kept apart from the handle's tick; reading it back from tick 28 would give
    // 0.28.
    EXPECT_DOUBLE_EQ(a.value(), 0.29);
    EXPECT_EQ(a.editableLabel->text(), QLocale().toString(0.29, 'f', 2));
    // An empty caption creates no label at all, so the pointer has to be checked before use.
    EXPECT_EQ(a.captionLabel, nullptr);

    slider b(nullptr, "Caption", 0, 0, -1, 1, 0, 2, 0.01);
    ASSERT_TRUE(b.captionLabel);
    EXPECT_TRUE(b.valueLabel);
    // Moving the inner slider directly updates the outer control as well: -100 / 100 = -1.0.
    b.innerSlider->setValue(-100);
    EXPECT_DOUBLE_EQ(b.value(), -1.0);
    EXPECT_EQ(b.valueLabel->text(), QLocale().toString(-1.0, 'f', 2));

    // A tick halfway between two steps snaps to the upper one.
    slider c(nullptr, "", 0, 0, 0, 1, 0, 2, 0.02);
    // Tick 3 stands for 0.03, midway between the steps 0.02 and 0.04.
    c.innerSlider->setValue(3);
    EXPECT_DOUBLE_EQ(c.value(), 0.04);

    slider d(nullptr, "", 0, 0, 0, 10, 0, 3, 0.001);
    // A step of 0.001 times the multiplier 1000 is one tick.
    EXPECT_EQ(d.innerSlider->singleStep(), 1);
    slider e(nullptr, "", 0, 0, 0, 10, 0, 0, 1);
    EXPECT_EQ(e.multiplier, 1);
}

TEST_F(sliderTest, ValueTextFollowsLocale)
{
    // Keeps the present default locale, which is shared by the whole process and has to be put
    // back at the end. The check in between is not fatal, so the restoring line is always reached.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    slider s(nullptr, "", 0, 0, 0, 5000, 1234.5, 1, 0.1);
    EXPECT_EQ(s.valueLabel->text(), "1.234,5");
    QLocale::setDefault(saved);
}

TEST_F(sliderTest, ZoomWindow)
{
    slider s(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10);
    ASSERT_TRUE(s.zoomButton);
    s.resize(300, 30);
    s.show();
    s.setValue(1.95);
    // Created after setValue(1.95), so that its commit is not counted.
    QSignalSpy live(&s, &slider::valueChangedLive), committed(&s, SIGNAL(valueChanged(bool)));
    const QColor before = s.innerSlider->rampColours[150];
    s.zoomButton->click();
    EXPECT_EQ(s.zoomLevel, 10);
    // The range 0 to 2 has 2000 ticks, and a tenth of it is a window of 200. Centred on 1950 it
    // would reach 2050, so it is shifted down to 1800 to 2000.
    EXPECT_EQ(s.innerSlider->minimum(), 1800);
    EXPECT_EQ(s.innerSlider->maximum(), 2000);
    EXPECT_DOUBLE_EQ(s.spinBox->minimum(), 1.8);
    EXPECT_DOUBLE_EQ(s.spinBox->maximum(), 2.0);
    EXPECT_NE(s.innerSlider->rampColours[150], before); // the ramp follows the window
    // setValue re-centres the window on the new value.
    s.setValue(1.0);
    EXPECT_EQ(s.innerSlider->minimum(), 900);
    EXPECT_EQ(s.innerSlider->maximum(), 1100);
    // Drops the commit from setValue(1.0). The live spy is left alone, because nothing so far may
    // have sent a live signal.
    committed.clear();
    s.zoomButton->click();
    EXPECT_EQ(s.zoomLevel, 1);
    EXPECT_EQ(s.innerSlider->minimum(), 0);
    EXPECT_EQ(s.innerSlider->maximum(), 2000);
    EXPECT_EQ(live.count(), 0);
    EXPECT_EQ(committed.count(), 0);

    // setRange leaves the zoom working on the constructed range.
    s.setRange(0.5, 1.5);
    s.zoomButton->click();
    // The window is still 200 ticks, a tenth of the original 2000. A tenth of the new range would
    // be 100 ticks, from 950 to 1050.
    EXPECT_EQ(s.innerSlider->minimum(), 900);
    EXPECT_EQ(s.innerSlider->maximum(), 1100);
}

TEST_F(sliderTest, DoubleClickRestoresDefault)
{
    shownSlider s(0, 100, 50);
    s.control.setValue(10);
    s.clear();
    sendMouse(s.inner(), QEvent::MouseButtonDblClick, s.handleCentre(), Qt::LeftButton, Qt::LeftButton);
    // The event returns at once: the reset comes later through the event loop, which keeps running.
    EXPECT_EQ(s.control.value(), 10);
    EXPECT_EQ(s.committed.count(), 0);
    ASSERT_TRUE(s.committed.wait(5000));
    EXPECT_EQ(s.control.value(), 50);
    EXPECT_EQ(s.committed.count(), 1);
    EXPECT_EQ(s.live.count(), 0);
}

TEST_F(sliderTest, DoubleClickAfterADragEndsOnTheDefault)
{
    // A real double click: the first click drags the handle a little, which arms the slider's
    // delayed live update; the reset must come after that update, not be overwritten by it.
    shownSlider s(0, 100, 50);
    s.control.setValue(10);
    s.clear();
    // One list for both signals, because two separate spies could count them but not show which
    // came first.
    QVector<std::pair<QString, double>> order;
    QObject::connect(&s.control, &slider::valueChangedLive, [&] { order.append({"live", s.control.value()}); });
    QObject::connect(&s.control, &slider::valueChanged, [&] { order.append({"commit", s.control.value()}); });
    QPoint at = s.handleCentre();
    sendMouse(s.inner(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    at += QPoint(12, 0);
    sendMouse(s.inner(), QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const double dragged = s.control.value();
    ASSERT_GT(dragged, 10);
    // Qt delivers a double click as press, release, double click, release, and this event takes
    // the place of the second press.
    sendMouse(s.inner(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(s.inner(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QTRY_COMPARE(s.control.value(), 50.0);
    // The drag's delayed live update came before the reset, which has the last word.
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.last(), std::make_pair(QString("commit"), 50.0));
    const auto delayedLive = std::find(order.begin(), order.end(), std::make_pair(QString("live"), dragged));
    EXPECT_NE(delayedLive, order.end());
    // The drag commits its own value, so only commits of 50 are counted: the last release must not
    // add a second one.
    EXPECT_EQ(std::count(order.begin(), order.end(), std::make_pair(QString("commit"), 50.0)), 1);
}

TEST_F(sliderTest, TemperatureRampShowsTheWhiteBalanceGains)
{
    slider s(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10);
    s.resize(300, 30);
    s.show();
    myQSlider *inner = s.innerSlider;
    ASSERT_GT(inner->rampSize, 10);
    const int i = inner->rampSize / 4;
    // Turns a place on the ramp into a tick and then a value. With 200 colours and ticks 0 to
    // 2000, i = 50 gives tick 500, or 0.5.
    const double t = (inner->minimum() + double(i) / inner->rampSize * (inner->maximum() - inner->minimum())) * 0.001;
    double gains[3];
    temperatureTintToMultipliers(t, 1.0, gains);
    const double top = std::max({gains[0], gains[1], gains[2]});
    const QColor colour = inner->rampColours[i];
    // Either skin brightness: the colour is the gains scaled so the largest is 178.5 or 127.5.
    const double k = colour.red() == int(gains[0] * 178.5 / top) ? 178.5 / top : 127.5 / top;
    EXPECT_EQ(colour.red(), int(gains[0] * k));
    EXPECT_EQ(colour.green(), int(gains[1] * k));
    EXPECT_EQ(colour.blue(), int(gains[2] * k));
}

/*
 * Checks the side panel's building blocks: tool box, lock and fold buttons, dock title bar and tab
 * widget. The tests click or send events to real widgets and compare sizes, dynamic properties,
 * signals, animation state and grabbed pixels. Sizes depend on the global skin options, so tests
 * of scaled sizes call setSkinOptions before they construct the widget. Tests that need real
 * painting or a laid-out dock first wait until the window is exposed.
 */
#include "gui/ui/dockTitleBar.h"
#include "gui/ui/foldButton.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/toolBox.h"
#include "tests/ui/mouseSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

using panelTest = uiTest;

TEST_F(panelTest, ToolBoxSizesPerScale)
{
    struct row {
        int mode;
        int header, side, spacer;
    };
    // Taking mode 2 as the base, the rows fit factors of 0.9 and 1.2 with the fraction dropped: a
    // side of 24 gives 21.6, so 21, in mode 1, and 28.8, so 28, in mode 4.
    for (const row &r : {row{2, 20, 24, 10}, row{1, 18, 21, 9}, row{4, 24, 28, 12}}) {
        setSkinOptions(skinDark, r.mode);
        toolBox box("Colours", true, true, false);
        EXPECT_EQ(box.titleButton->height(), r.header);
        EXPECT_EQ(box.titleButton->minimumHeight(), r.header);
        EXPECT_EQ(box.lockButton->minimumWidth(), r.side);
        EXPECT_EQ(box.visibilityButton->maximumWidth(), r.side);
        EXPECT_EQ(box.bottomSpacer->minimumHeight(), r.spacer);
    }
}

TEST_F(panelTest, HeaderProperties)
{
    struct row {
        bool visibility, lock, more;
        const char *property;
    };
    // The header's property tells the style sheet which corners are taken by side buttons; a lone
    // "more" button counts as a lock button there, and all three together use the name for two.
    const row rows[] = {
        {false, false, false, "toolHeader"},
        {true, false, false, "toolHeaderWithVisibility"},
        {false, true, false, "toolHeaderWithLock"},
        {false, false, true, "toolHeaderWithLock"},
        {true, true, true, "toolHeaderWithVisibilityAndLock"},
    };
    for (const row &r : rows) {
        toolBox box("Panel", r.visibility, r.lock, r.more);
        EXPECT_TRUE(box.titleButton->property(r.property).toBool()) << r.property;
        // A side button that the constructor flags leave out can be null, so its property is read
        // only when it exists.
        if (box.visibilityButton)
            EXPECT_TRUE(box.visibilityButton->property("toolHeaderVisibility").toBool());
        if (box.moreOptionsButton)
            EXPECT_TRUE(box.moreOptionsButton->property("toolHeaderLock").toBool());
    }
}

TEST_F(panelTest, TitleAsksOwnerAndOpeningBlursIn)
{
    toolBox box("Sharpen", false, false, false);
    box.show();
    QSignalSpy toggled(&box, &toolBox::toggled);
    QTest::mouseClick(box.titleButton, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.first().at(0).value<toolBox *>(), &box);
    EXPECT_TRUE(toggled.first().at(1).toBool());
    // The test has not called setOpened yet, so this state comes from the click alone.
    EXPECT_TRUE(box.opened);
    EXPECT_TRUE(box.titleButton->isChecked());

    box.setOpened(false);
    EXPECT_FALSE(box.contentWidget->isVisible());
    EXPECT_FALSE(box.titleButton->isChecked());
    box.setOpened(true);
    // Opening starts the content at blur radius 50; the last line of this test expects 0 once the
    // animation has stopped.
    EXPECT_EQ(box.openAnimation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(box.openAnimation->startValue().toDouble(), 50.0);
    // Part way through, whatever the machine's pace: the animation's clock is set there.
    box.openAnimation->pause();
    box.openAnimation->setCurrentTime(box.openAnimation->duration() / 2);
    box.openAnimation->resume();
    // Half the duration has now passed. A restart by the second setOpened(true) would put the
    // clock back to 0, below this value.
    const int elapsed = box.openAnimation->currentTime();
    ASSERT_GT(elapsed, 0);
    box.setOpened(true); // runs on instead of restarting
    EXPECT_EQ(box.openAnimation->state(), QAbstractAnimation::Running);
    EXPECT_GE(box.openAnimation->currentTime(), elapsed);
    // The 30 seconds are a ceiling, not a wait: the macro returns as soon as the state matches.
    QTRY_COMPARE_WITH_TIMEOUT(box.openAnimation->state(), QAbstractAnimation::Stopped, 30000);
    EXPECT_EQ(box.blurEffect->blurRadius(), 0.0);
}

TEST_F(panelTest, SideButtonSignals)
{
    toolBox box("Vignette", true, true, true);
    QSignalSpy visibility(&box, &toolBox::visibilityToggled), enabled(&box, &toolBox::lockEnabled),
        disabled(&box, &toolBox::lockDisabled), advanced(&box, &toolBox::advancedToggled);
    box.visibilityButton->click();
    EXPECT_EQ(visibility.count(), 1);
    EXPECT_FALSE(box.visibilityButton->isChecked());
    // Announces the lock only while it is on: nothing is emitted here, but the same call after the
    // click below raises the count from 1 to 2.
    box.conditionalLockEnabled();
    EXPECT_EQ(enabled.count(), 0);
    box.lockButton->click();
    EXPECT_EQ(enabled.count(), 1);
    box.conditionalLockEnabled();
    EXPECT_EQ(enabled.count(), 2);
    box.lockButton->click();
    EXPECT_EQ(disabled.count(), 1);
    box.setAdvanced(false); // same state still announces
    EXPECT_EQ(advanced.count(), 1);
}

TEST_F(panelTest, SeparatorLineColours)
{
    toolBox box("Colours", true, true, false);
    box.resize(200, 40);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QImage image = box.lockButton->grab().toImage();
    // Column 0 of the lock button holds the separator line; row 5 is one sample of it.
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(0x4e, 0x4e, 0x4e));
    box.lockButton->setEnabled(false);
    image = box.lockButton->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(0x40, 0x40, 0x40));
    // Set directly, so no real pointer is needed. The button is still disabled, and hovering must
    // change the line's colour even then.
    box.lockButton->hovered = true;
    image = box.lockButton->grab().toImage();
    EXPECT_NE(QColor(image.pixel(0, 5)), QColor(0x40, 0x40, 0x40));
}

TEST_F(panelTest, LockAndFoldButtons)
{
    setSkinOptions(skinDark, 2);
    EXPECT_EQ(myLockButton(20).maximumWidth(), 24);
    setSkinOptions(skinDark, 3);
    myLockButton lock(20);
    EXPECT_EQ(lock.minimumWidth(), 26);
    QSignalSpy toggled(&lock, &myLockButton::toggled);
    lock.click();
    EXPECT_TRUE(lock.locked);
    // The setter emits toggled just as the click does, which makes two signals in all.
    lock.setLocked(false);
    EXPECT_FALSE(lock.locked);
    EXPECT_EQ(toggled.count(), 2);

    foldButton normal(false), inverted(true);
    // A label may hold its own copy of a pixmap, so the pointers can differ. Copies share their
    // cache key until one is changed, so the key shows which picture is up.
    EXPECT_EQ(normal.pixmap()->cacheKey(), normal.pixmap1.cacheKey());
    EXPECT_EQ(inverted.pixmap()->cacheKey(), inverted.pixmap2.cacheKey());
    normal.toggle();
    EXPECT_TRUE(normal.folded);
    EXPECT_EQ(normal.pixmap()->cacheKey(), normal.pixmap2.cacheKey());
    QSignalSpy clicked(&normal, &foldButton::clicked);
    // The fold button reports a right click too, not just a left one.
    QTest::mouseClick(&normal, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(panelTest, DockBarHeightsAndPinToggle)
{
    for (auto [mode, height] : {std::pair{2, 14}, std::pair{4, 16}}) {
        setSkinOptions(skinDark, mode);
        myDockWidget dock("Tools", 1);
        auto *bar = new dockTitleBar(&dock);
        dock.setTitleBarWidget(bar);
        EXPECT_EQ(bar->sizeHint(), QSize(50, height));
        // The bar was built before this flag was set, so its hint has to follow the dock's current
        // features: 50 x 14 turns into 14 x 50.
        dock.setFeatures(dock.features() | QDockWidget::DockWidgetVerticalTitleBar);
        EXPECT_EQ(bar->minimumSizeHint(), QSize(height, 50));
    }

    QMainWindow window;
    auto *dock = new myDockWidget("Processing", 0);
    auto *bar = new dockTitleBar(dock);
    dock->setTitleBarWidget(bar);
    dock->setWidget(new QLabel("panel"));
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(dock->isFloating());
    // A release on the grip does nothing; on the picture at the right end it floats the dock.
    sendMouse(bar, QEvent::MouseButtonRelease, {5, 3}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(dock->isFloating());
    // Only a release is sent, without a press, and its place alone decides: 3 pixels from the
    // right end is on the picture, while x = 5 was on the grip.
    sendMouse(bar, QEvent::MouseButtonRelease, {bar->width() - 3, 3}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(dock->isFloating());

    dock->close();
    // The flag follows both ways: close() sets it and a later show() clears it.
    EXPECT_TRUE(dock->closed);
    dock->show();
    EXPECT_FALSE(dock->closed);
}

TEST_F(panelTest, TabWidgetSignals)
{
    myQTabWidget tabs;
    QSignalSpy resized(&tabs, &myQTabWidget::resized), hover(&tabs, &myQTabWidget::mouseHover),
        option(&tabs, &myQTabWidget::optionSelected);
    tabs.resize(200, 100);
    tabs.show();
    // Qt holds back the resize event of a hidden widget until it is shown, so the signal is
    // awaited instead of read right after resize().
    QTRY_VERIFY(resized.count() >= 1);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&tabs, &enter);
    QApplication::sendEvent(&tabs, &leave);
    ASSERT_EQ(hover.count(), 2);
    EXPECT_TRUE(hover[0][0].toBool());
    EXPECT_FALSE(hover[1][0].toBool());
    tabs.showOpts();
    EXPECT_EQ(option.first().first().toInt(), 0);
}

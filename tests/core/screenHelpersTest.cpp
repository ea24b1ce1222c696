/*
 * Checks the helpers that find a widget's screen and bring saved window rectangles back into view.
 * The first test asks Qt for the real screens and so needs a running application; the second is
 * plain arithmetic on a fixed area.
 */
#include "gui/core/screenHelpers.h"
#include "tests/support/testSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TEST(screenHelpers, highDpiAndScreenIndex)
{
    EXPECT_TRUE(anyHighDpiRatio({1.0, 1.5}));
    EXPECT_TRUE(anyHighDpiRatio({1.5, 1.0}));
    EXPECT_FALSE(anyHighDpiRatio({1.0, 1.0}));
    EXPECT_FALSE(anyHighDpiRatio({}));

    const int primary = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    EXPECT_EQ(screenIndexOfWidget(nullptr), primary);
    QWidget away;
    // Far off the screens the widget matches none of them, and the answer is the primary one, as
    // for a null pointer.
    away.setGeometry(-100000, -100000, 10, 10);
    EXPECT_EQ(screenIndexOfWidget(&away), primary);
    QWidget inside;
    inside.setGeometry(QGuiApplication::primaryScreen()->geometry().center().x(), 10, 10, 10);
    EXPECT_EQ(screenIndexOfWidget(&inside), primary);
}

TEST(screenHelpers, savedRectanglesComeBackOnTheScreen)
{
    // The area starts at y = 30, so a 300 x 400 rectangle is centred at x = (1600 - 300) / 2 = 650
    // and y = 30 + (970 - 400) / 2 = 315.
    const QRect area(0, 30, 1600, 970);
    const struct {
        const char *name;
        QRect saved;
        QSize minimum;
        QRect expected;
    } cases[] = {
        {"inside stays", QRect(100, 100, 300, 400), QSize(0, 0), QRect(100, 100, 300, 400)},
        {"far off screen is centred", QRect(90000, -90000, 300, 400), QSize(0, 0), QRect(650, 315, 300, 400)},
        {"reaching over the edge is centred", QRect(1500, 100, 300, 400), QSize(0, 0), QRect(650, 315, 300, 400)},
        {"above the area (under a panel) is centred", QRect(100, 0, 300, 400), QSize(0, 0), QRect(650, 315, 300, 400)},
        {"larger than the area shrinks to it", QRect(-50, -50, 5000, 5000), QSize(0, 0), area},
        {"minimum size wins", QRect(200, 200, 10, 10), QSize(100, 50), QRect(200, 200, 100, 50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rectOnScreen(c.saved, area, c.minimum), c.expected) << c.name;
}

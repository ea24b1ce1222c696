#include "core/screenHelpers.h"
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
    away.setGeometry(-100000, -100000, 10, 10);
    EXPECT_EQ(screenIndexOfWidget(&away), primary);
    QWidget inside;
    inside.setGeometry(QGuiApplication::primaryScreen()->geometry().center().x(), 10, 10, 10);
    EXPECT_EQ(screenIndexOfWidget(&inside), primary);
}

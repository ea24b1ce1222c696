#include "gui/core/splash.h"
#include "gui/core/skin.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <future>

namespace
{
// Drives the fade by hand: the fade timer exists but the test never runs the event loop.
void step(splash &window, int count)
{
    for (int i = 0; i < count; ++i)
        QMetaObject::invokeMethod(&window, "hidingStep", Qt::DirectConnection);
}

// The toolkit keeps a window's opacity in 1/255 steps.
constexpr double opacityStep = 1.0 / 255.0;
} // namespace

TEST(splash, opacityFollowsTheTicks)
{
    EXPECT_DOUBLE_EQ(splash::opacityAtTick(0), 1.0);
    EXPECT_DOUBLE_EQ(splash::opacityAtTick(60), 1.0);
    EXPECT_NEAR(splash::opacityAtTick(61), 0.975, 1e-6);
    EXPECT_NEAR(splash::opacityAtTick(80), 0.5, 1e-6);
    EXPECT_NEAR(splash::opacityAtTick(100), 0.0, 1e-6);
}

TEST(splash, fadeWaitsSixtyTicksAndFinishesOnceAtTickHundred)
{
    splash window(0, false);
    QSignalSpy finished(&window, &splash::finished);
    window.start();
    EXPECT_TRUE(window.isVisible());
    window.startHiding();
    ASSERT_NE(window.fadeTimer, nullptr);
    EXPECT_EQ(window.fadeTimer->interval(), 20);
    EXPECT_TRUE(window.fadeTimer->isActive());
    step(window, 59);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    step(window, 2);
    EXPECT_NEAR(window.windowOpacity(), 0.975, opacityStep);
    step(window, 38);
    EXPECT_EQ(finished.count(), 0);
    step(window, 1);
    EXPECT_EQ(window.tick, 100);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<QWidget *>(), &window);
    EXPECT_FALSE(window.fadeTimer->isActive());
    EXPECT_NEAR(window.windowOpacity(), 0.0, opacityStep);
}

TEST(splash, clickStartsTheFadeAtOnceAndStartHidingThenDoesNothing)
{
    splash window(0, true);
    window.start();
    QTest::mouseClick(&window, Qt::LeftButton);
    EXPECT_TRUE(window.hiding);
    EXPECT_EQ(window.tick, 60);
    QTimer *timer = window.fadeTimer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 3);
    step(window, 1);
    EXPECT_NEAR(window.windowOpacity(), 0.975, opacityStep);
    window.startHiding();
    QTest::mouseClick(&window, Qt::LeftButton);
    EXPECT_EQ(window.fadeTimer, timer);
    EXPECT_EQ(window.tick, 61);
}

TEST(splash, pictureForThePixelRatio)
{
    const QPixmap plain = splashPicture(1.0, 1.0);
    EXPECT_EQ(plain.devicePixelRatio(), 1.0);
    EXPECT_EQ(plain.size(), QSize(520, 330));
    const QPixmap big = splashPicture(1.5, 1.0);
    EXPECT_EQ(big.devicePixelRatio(), 2.0);
    EXPECT_EQ(big.size(), QSize(1040, 660));
    // Rounded corners: the corner pixel is transparent, the middle opaque.
    const QImage image = plain.toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(260, 165)), 255);
    // The start-up reads the product image on another thread: the picture is the same.
    for (const double ratio : {1.0, 1.5}) {
        std::future<QImage> read = std::async(std::launch::async, splashImage, ratio);
        EXPECT_EQ(splashPicture(read.get(), 1.0).toImage(), splashPicture(ratio, 1.0).toImage()) << ratio;
    }
}

// Keeps a picture of the splash as shown; LUMETRA_SCREENSHOT_DIR names a folder to keep it in.
TEST(splash, grabOfTheShownSplash)
{
    splash window(0, false);
    window.start();
    const QPixmap shot = window.grab();
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(520, 330));
    QString folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = scratchDir();
    EXPECT_TRUE(shot.save(QDir(folder).filePath("splash-grab.png")));
}

#include "tests/view/workspaceFixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>

// These tests move the real pointer of an X server: they run under Xvfb.
class pointer : public workspaceFixture
{
  protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run), platform is "
                         << QGuiApplication::platformName().toStdString();
        workspaceFixture::SetUp();
    }

    /// Warps the pointer to a point of a widget and waits until the server's motion event has
    /// reached the widget there; false when it never came.
    static bool warpTo(QWidget *widget, QPoint at)
    {
        struct moveWatch_t : QObject {
            QPoint target;
            bool arrived = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent *>(event)->pos() == target)
                    arrived = true;
                return false;
            }
        } watch;
        watch.target = at;
        widget->installEventFilter(&watch);
        QCursor::setPos(widget->mapToGlobal(at));
        const bool arrived = QTest::qWaitFor([&] { return watch.arrived; }, 30000);
        widget->removeEventFilter(&watch);
        return arrived;
    }

    mainWorkspace *shownWorkspace()
    {
        mainWorkspace *w = makeWorkspace(640, 480);
        w->move(20, 20);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
};

// Hovering over the image reports the colour under the pointer 100 ms after the last move; leaving
// the image reports no sample.
TEST_F(pointer, hoverReportsTheColourUnderThePointer)
{
    shownWorkspace();
    makeCoordinateImage(400, 300, 2);
    // The 16-bit result the hover sample reads: one flat colour.
    ASSERT_TRUE(project->images.resultImage.makePyramid(400, 300, 1, 2, 3));
    const uint16_t colour[3] = {30000, 20000, 10000};
    for (int64_t i = 0; i < int64_t(400) * 300; ++i)
        for (int c = 0; c < 3; ++c)
            project->images.resultImage.levels[0].usData[i * 3 + c] = colour[c];
    showImage();
    space->setScale(1.0);
    mainImageArea *view = space->imageArea;
    QSignalSpy moved(space.get(), &mainWorkspace::mouseMoved);

    ASSERT_TRUE(warpTo(view, QPoint(5, 5))); // outside the centred image
    ASSERT_TRUE(warpTo(view, QPoint(view->width() / 2 + 13, view->height() / 2 - 7)));
    ASSERT_TRUE(moved.wait(30000)) << "no hover report";
    const QList<QVariant> last = moved.takeLast();
    EXPECT_TRUE(last.at(0).toBool());
    const rgblDouble_t v = last.at(1).value<rgblDouble_t>();
    EXPECT_NEAR(v.r, 30000 / 65535.0, 1e-9);
    EXPECT_NEAR(v.g, 20000 / 65535.0, 1e-9);
    EXPECT_NEAR(v.b, 10000 / 65535.0, 1e-9);
    EXPECT_NEAR(v.l, 0.3086 * v.r + 0.6094 * v.g + 0.082 * v.b, 1e-12);
    EXPECT_EQ(last.at(2).value<rgblDouble_t>().r, 0.0) << "the second sample is always zero";

    moved.clear();
    ASSERT_TRUE(warpTo(view, QPoint(3, view->height() - 3))); // off the image, still in the view
    ASSERT_TRUE(moved.wait(30000));
    EXPECT_FALSE(moved.last().at(0).toBool());
    EXPECT_EQ(moved.last().at(1).value<rgblDouble_t>().r, 0.0);
}

// The navigator does not hide while the pointer rests on it; once the pointer leaves, it hides
// after the delay.
TEST_F(pointer, navigatorStaysWhileThePointerIsOverIt)
{
    store->misc.showNavigator = 1;
    store->misc.navigatorHideDelay = 0; // 200 ms
    shownWorkspace();
    makeCoordinateImage(2000, 1500, 4);
    showImage();
    space->setScale(1.0);
    navigator *nav = space->navigatorWidget;
    space->hScrollBar->setValue(space->hScrollBar->value() + 20);
    ASSERT_TRUE(nav->isVisible());
    ASSERT_TRUE(warpTo(nav, nav->rect().center()));
    // The hide timer fires with the pointer on the navigator: it stays.
    QSignalSpy fired(nav->hideTimer, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(30000)) << "the hide timer did not run";
    EXPECT_TRUE(nav->isVisible()) << "the pointer holds it";
    ASSERT_TRUE(warpTo(space->imageArea, QPoint(10, 10)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !nav->isVisible(); }, 30000));
}

// What stays as it was while the window changes around it: the preset chosen before a merge is
// still the chosen one when the first preview shows, and the 3D LUT browser opened below the picture
// stays open while the healing brush, the crop tool and the layers come and go, refusing its tiles
// only while the healing brush is on.
#include "tests/mainwindow/windowStory.h"

#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/windowTitleBar.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace
{
class interfaceStateStory : public windowStory
{
  protected:
    bool browserShown() const { return window->lutSelector->isVisible() && window->lutSelector->browserVisible; }
    bool browserUsable() const
    {
        return window->lutSelector->isEnabled() && window->lutSelector->body->isEnabled() &&
               window->lutSelector->foldedBar->isEnabled();
    }
};
} // namespace

TEST_F(interfaceStateStory, theLutBrowserStaysOpenWhileTheUserWorks)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());

    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browserShown() && pictureAtRest() && !window->lutThumbs.worker; }));
    EXPECT_TRUE(browserUsable());

    // The healing brush: the browser stays, its tiles and buttons wait.
    chooseFromMenu(window->mainMenuBar, window->healingModeAction);
    ASSERT_TRUE(waitUntil([&] { return window->healingMode && pictureAtRest(); }));
    EXPECT_TRUE(browserShown()) << "the healing brush does not close the browser";
    EXPECT_FALSE(window->lutSelector->body->isEnabled()) << "no look is chosen while healing";
    EXPECT_FALSE(window->lutSelector->foldedBar->isEnabled());
    EXPECT_FALSE(window->lutSelector->hideButton->isEnabled());

    chooseFromMenu(window->mainMenuBar, window->healingModeAction);
    ASSERT_TRUE(waitUntil([&] { return !window->healingMode && pictureAtRest(); }));
    EXPECT_TRUE(browserShown());
    EXPECT_TRUE(browserUsable());

    // A visit to the crop tool and back.
    chooseFromMenu(window->mainMenuBar, window->cropModeAction);
    ASSERT_TRUE(waitUntil([&] { return window->cropMode && pictureAtRest(); }));
    chooseFromMenu(window->mainMenuBar, window->cropModeAction);
    ASSERT_TRUE(waitUntil([&] { return !window->cropMode && pictureAtRest(); }));
    EXPECT_TRUE(browserShown()) << "the crop tool does not close the browser";
    EXPECT_TRUE(browserUsable());

    // The layers on and off again.
    chooseFromMenu(window->mainMenuBar, window->layersModeAction);
    ASSERT_TRUE(waitUntil([&] { return window->layersModeAction->isChecked() && pictureAtRest(); }));
    EXPECT_TRUE(browserShown()) << "turning the layers on does not close the browser";
    chooseFromMenu(window->mainMenuBar, window->layersModeAction);
    ASSERT_TRUE(waitUntil([&] { return !window->layersModeAction->isChecked() && pictureAtRest(); }));
    EXPECT_TRUE(browserShown());
    EXPECT_TRUE(browserUsable());

    // Full screen puts it away with the docks; back from full screen it is there again.
    chooseFromMenu(window->mainMenuBar, window->fullScreenAction);
    ASSERT_TRUE(waitUntil([&] { return window->fullScreenAction->isChecked() && pictureAtRest(); }));
    EXPECT_FALSE(window->lutSelector->isVisible());
    // The menu bar stays in full screen.
    chooseFromMenu(window->mainMenuBar, window->fullScreenAction);
    ASSERT_TRUE(waitUntil([&] { return !window->fullScreenAction->isChecked() && pictureAtRest(); }));
    EXPECT_TRUE(browserShown());

    // Its own Hide button closes it, and it stays closed.
    QTest::mouseClick(window->lutSelector->hideButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->lutSelector->isVisible(); }));
    chooseFromMenu(window->mainMenuBar, window->layersModeAction);
    ASSERT_TRUE(waitUntil([&] { return window->layersModeAction->isChecked() && pictureAtRest(); }));
    EXPECT_FALSE(window->lutSelector->isVisible());
}

TEST_F(interfaceStateStory, theChosenPresetStaysChosenThroughTheFirstPreview)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    const auto chosenTiles = [&] {
        QList<int> ids;
        for (presetItem *tile : window->presetItems)
            if (tile->property("imageItemSelected").toBool())
                ids << tile->id;
        return ids;
    };
    const QList<int> before = chosenTiles();
    ASSERT_EQ(before.size(), 1) << "a new job starts from one preset";
    const QString name = window->currentPresetName;
    ASSERT_FALSE(name.isEmpty());

    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    EXPECT_EQ(chosenTiles(), before) << "the preview shows that preset's settings";
    EXPECT_EQ(window->currentPresetName, name) << "result names keep the preset's name";
}

// The window comes back at the geometry it stored, to the pixel; maximised and restored (by its
// button or by dragging its title out of the maximised state) a window that filled the screen
// takes 70 % of it, 5 pixels in from the corner, so that it never restores looking maximised.
TEST_F(interfaceStateStory, theWindowComesBackAtItsStoredGeometryAndRestoresFromFullSizeTo70Percent)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QRect seventy(area.x() + 5, area.y() + 5, int(0.7 * area.width()), int(0.7 * area.height()));
    const QRect smaller(area.x() + 40, area.y() + 30, area.width() * 3 / 4, area.height() * 3 / 4);
    const struct {
        const char *name;
        QRect stored, restored;
        bool dragOut; ///< leave the maximised state by dragging the title instead of the button
    } cases[] = {{"full size, button", area, seventy, false},
                 // As a display of 96.08 dots per inch rounds the screen a pixel smaller than the
                 // window that filled it.
                 {"a pixel past the area, button", area.adjusted(0, 0, 1, 1), seventy, false},
                 {"full size, dragged", area, seventy, true},
                 {"smaller, button", smaller, smaller, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect &g = c.stored;
        ASSERT_TRUE(startProgram(
            {"WindowMaximized=false",
             QString("WindowGeometry=@Rect(%1 %2 %3 %4)").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())}));
        EXPECT_EQ(window->geometry(), g) << "the window is placed where it was stored";
        QTest::mouseClick(window->titleBar->maximizeButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window->maximized && window->geometry() == area; }, 10000));
        if (c.dragOut) {
            const QPoint grip(window->width() / 3, 10);
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
            const QPoint to = grip + QPoint(0, 100);
            QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(window, &move);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
            ASSERT_TRUE(waitUntil([&] { return !window->maximized && window->size() == c.restored.size(); }, 10000))
                << window->width() << "x" << window->height();
        } else {
            QTest::mouseClick(window->titleBar->maximizeButton, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !window->maximized && window->geometry() == c.restored; }, 10000))
                << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
        }
        stopProgram();
    }
}

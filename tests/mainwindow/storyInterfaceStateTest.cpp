// What stays as it was while the window changes around it: the preset chosen before a merge is
// still the chosen one when the first preview shows, and the 3D LUT browser opened below the picture
// stays open while the healing brush, the crop tool and the layers come and go, refusing its tiles
// only while the healing brush is on.
#include "tests/mainwindow/windowStory.h"

#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/ui/presetItem.h"

#include <QPushButton>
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

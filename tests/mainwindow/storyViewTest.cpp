// A photographer on a small screen: the picture seen whole, its overview in the corner, a dialog
// opened over it, and a saved job opened again.
#include "tests/mainwindow/windowStory.h"

#include "core/processGlobals.h"
#include "image/processingProject.h"
#include "mainwindow/historyItem.h"
#include "options/programOptions.h"
#include "tools/filterPanel.h"
#include "tools/gaussianBlurGroup.h"
#include "ui/myQSlider.h"
#include "ui/myQTabWidget.h"
#include "ui/slider.h"
#include "ui/zoomWidget.h"
#include "view/mainImageArea.h"
#include "view/mainWorkspace.h"
#include "view/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

class viewStory : public windowStory
{
  protected:
    mainWindow *startSmall(QStringList settings = {})
    {
        settings << "Misc/AutoCheckUpdates=false"
                 << "Misc/UpdateHost="
                 << "WindowMaximized=false"
                 << "WindowGeometry=@Rect(0 0 1280 720)";
        return startProgram(settings);
    }
    QImage navigatorPicture() const { return window->workspace->navigatorWidget->grab().toImage(); }
};

TEST_F(viewStory, theOverviewFollowsTheFilters)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall({"Misc/NavigatorAlwaysVisible=true"}));
    answerMessageBoxes(); // "Yes" to rendering at full size
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    navigator *overview = window->workspace->navigatorWidget;

    QTabBar *tabs = window->processingTabs->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_TRUE(waitUntil([&] { return window->project->resultPostProcessed && !window->postProcess.worker; }));
    ASSERT_TRUE(waitUntil([&] { return overview->isVisible(); }, 10000)) << "the overview is always shown";
    idle(500);
    const QImage unfiltered = navigatorPicture();
    keepPicture(unfiltered, "story view 1 overview before the blur");

    // The strongest blur, applied: the overview shows the blurred picture.
    gaussianBlurGroup *blur = window->gaussianBlurPanel;
    if (!blur->opened)
        QTest::mouseClick(blur->titleButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return blur->opened; }, 5000));
    dragSlider(blur->opacitySlider->innerSlider, 400);
    dragSlider(blur->sigmaSlider->innerSlider, 400);
    QTest::mouseClick(blur->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->postProcess.worker && window->processingTabs->isEnabled(); }));
    idle(500);
    const QImage blurred = navigatorPicture();
    keepPicture(blurred, "story view 2 overview after the blur");
    EXPECT_GT(meanDifference(unfiltered, blurred), 0.2) << "the overview follows the filter";
    // What it shows is the filtered picture, small: closer to it than to the picture before.
    const QImage shownSmall =
        grabView().copy(imageRectInView()).scaled(blurred.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(blurred, shownSmall), meanDifference(unfiltered, shownSmall));

    // Undo: the overview is the picture before the blur again.
    QTest::mouseClick(blur->undoButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->processingTabs->isEnabled(); }));
    idle(500);
    EXPECT_LT(meanDifference(unfiltered, navigatorPicture()), 0.2);
}

TEST_F(viewStory, aPictureSeenWholeKeepsItsViewBehindADialog)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QTest::mouseClick(window->zoomControl->buttonFit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    const QRect shown = imageRectInView();
    const QRect view = window->workspace->imageArea->rect();
    keepPicture(window->grab().toImage(), "story view 3 fit");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(view.contains(shown)) << "seen whole";
    EXPECT_FALSE(window->workspace->navigatorWidget->enabled) << "no overview over a picture seen whole";
    EXPECT_TRUE(waitUntil([&] { return !window->workspace->navigatorWidget->isVisible(); }, 5000));

    const double zoom = window->workspace->imageArea->zoom;
    const QImage before = grabView();
    double zoomDuring = 0;
    QImage during;
    bool seen = false;
    whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *dialog = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                  // The view redraws on its timer after any change: its picture is taken after that.
                  QTest::qWait(1000);
                  zoomDuring = window->workspace->imageArea->zoom;
                  during = grabView();
                  seen = true;
                  dialog->reject();
              });
    chooseFromMenu(window->mainMenuBar, window->optionsAction);
    ASSERT_TRUE(waitUntil([&] { return seen; }));
    EXPECT_DOUBLE_EQ(zoomDuring, zoom);
    EXPECT_LT(meanDifference(before, during), 0.5) << "the picture behind the dialog stays as it was";
}

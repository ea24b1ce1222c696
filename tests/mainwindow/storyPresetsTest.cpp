// A photographer at the preset grid: each tile's picture is the bracket as that preset renders it,
// and the user groups made in their dialog show in its list at once.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "gui/mainwindow/setupUserGroups.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/presetThumbnailItem.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

class storyPresets : public windowStory
{
};

TEST_F(storyPresets, thumbnailsShowThePresetsPicturesAndNewGroupsShowInTheirList)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QTabBar *tabs = window->toolsTabs->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return !window->presetThumbs.worker; })) << "the thumbnail job ends";

    const pyramidLevel_t &smallest = window->project->hdr.hdrImage.levels[window->project->hdr.hdrImage.levelCnt - 1];
    int compared = 0;
    for (presetItem *tile : window->presetItems) {
        ASSERT_TRUE(tile->hasThumbnail && !tile->shownImage.isNull()) << tile->nameLabel->text().toStdString();
        const QImage thumbnail = tile->shownImage.convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(thumbnail.size(), QSize(smallest.width, smallest.height)) << "rendered on the smallest level";
        if (tile->id == lastUsedPresetId)
            continue; // the same file as "default" at the first start
        // Chosen, the preset steers the picture; its full render, made small, is what the tile shows.
        window->presetScroll->ensureWidgetVisible(tile);
        QTest::mouseClick(tile->thumbnailLabel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
        ASSERT_EQ(window->project->tm.layerSettings[0].presetId, tile->id);
        const QImage reference = fullRenderOfView(thumbnail.size(), false);
        keepPicture(thumbnail, "story presets " + tile->nameLabel->text());
        EXPECT_LT(meanDifference(thumbnail, reference), 6.0) << tile->nameLabel->text().toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 3);

    // Two groups made in their dialog (from the Presets menu) show in its list at once, in order.
    QStringList shown;
    QImage listPicture;
    whenReady([] { return qobject_cast<setupUserGroups *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *dialog = qobject_cast<setupUserGroups *>(QApplication::activeModalWidget());
                  for (const char *name : {"Interiors", "Dusk"}) {
                      QTest::mouseClick(dialog->nameEdit, Qt::LeftButton);
                      QTest::keyClicks(dialog->nameEdit, name);
                      QTest::mouseClick(dialog->createButton, Qt::LeftButton);
                  }
                  // What the list shows, row by row from its top, once the view has laid out both rows.
                  QListView *list = dialog->groupList;
                  EXPECT_TRUE(waitUntil(
                      [list] {
                          const int rows = list->model()->rowCount(list->rootIndex());
                          for (int r = 0; r < rows; ++r)
                              if (list->visualRect(list->model()->index(r, 0, list->rootIndex())).isEmpty())
                                  return false;
                          return rows >= 2;
                      },
                      30000));
                  handlePostedEvents();
                  for (int y = 2; y < list->viewport()->height(); ++y) {
                      const QModelIndex row = list->indexAt(QPoint(4, y));
                      if (row.isValid() && (shown.isEmpty() || shown.last() != row.data().toString()))
                          shown << row.data().toString();
                  }
                  listPicture = list->grab().toImage();
                  dialog->accept();
              });
    chooseFromMenu(window->mainMenuBar, window->userGroupsAction);
    keepPicture(listPicture, "story presets groups list");
    EXPECT_EQ(shown, QStringList({"Dusk", "Interiors"}));
    EXPECT_TRUE(QDir(root + "/user/presets/Interiors").exists());
    EXPECT_EQ(window->presetGroupCombo->count(), 3) << "Not grouped, Dusk, Interiors";
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
}

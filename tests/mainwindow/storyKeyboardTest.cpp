// A photographer works from the keyboard: a letter and the arrows walk the preset grid, Ctrl+Z and
// Ctrl+Shift+Z step through the history, the arrows walk the photo rows (the chosen one drawn as
// chosen) and Backspace removes photos until a new project begins.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/presetItem.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace
{
/// The shown name of the selected preset tile, "-" when none is.
QString selectedTile(const mainWindow *w)
{
    for (const presetItem *tile : w->presetItems)
        if (tile->property("imageItemSelected").toBool())
            return tile->nameLabel->text();
    return "-";
}

/// The row draws itself chosen: the green band at its left edge.
bool drawnChosen(imageItem *row)
{
    const QImage picture = row->grab().toImage();
    const QColor band = picture.pixelColor(2, picture.height() / 2);
    return band.green() > band.red() + 40 && band.green() > band.blue() + 30;
}
} // namespace

class storyKeyboard : public windowStory
{
  protected:
    void press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, key, modifiers);
        ASSERT_TRUE(settle());
    }
};

TEST_F(storyKeyboard, lettersArrowsUndoAndBackspace)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
    QTabBar *tools = window->toolsTabs->tabBar();
    QTest::mouseClick(tools, Qt::LeftButton, {}, tools->tabRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return !window->presetThumbs.worker; }));
    const QList<presetItem *> tiles = window->presetItems;
    ASSERT_GE(tiles.size(), 5);
    const QString first = selectedTile(window);
    ASSERT_EQ(first, tiles[0]->nameLabel->text()) << "the first preview keeps the new job's preset chosen";

    // The first letters of "default", "last used" and "neutral" change nothing: those three are skipped.
    for (int i = 0; i < 3; ++i) {
        const QChar letter = tiles[i]->nameLabel->text().at(0).toUpper();
        ASSERT_NO_FATAL_FAILURE(press(window->presetScroll, Qt::Key(letter.unicode())));
        EXPECT_EQ(selectedTile(window), first) << "letter " << QString(letter).toStdString();
    }
    // The last tile's letter chooses the first tile from the fourth on with that letter.
    const QString last = tiles.last()->nameLabel->text();
    QString expected;
    for (int i = 3; i < tiles.size() && expected.isEmpty(); ++i)
        if (tiles[i]->nameLabel->text().startsWith(last.at(0), Qt::CaseInsensitive))
            expected = tiles[i]->nameLabel->text();
    ASSERT_NO_FATAL_FAILURE(press(window->presetScroll, Qt::Key(last.at(0).toUpper().unicode())));
    ASSERT_EQ(selectedTile(window), expected);
    const int at = tiles.indexOf(window->presetTile(window->project->tm.layerSettings[0].presetId));
    ASSERT_GE(at, 3);
    ASSERT_NO_FATAL_FAILURE(press(window->presetScroll, Qt::Key_Up));
    EXPECT_EQ(selectedTile(window), tiles[at - 1]->nameLabel->text());
    ASSERT_NO_FATAL_FAILURE(press(window->presetScroll, Qt::Key_Down));
    EXPECT_EQ(selectedTile(window), expected);

    // Ctrl+Z goes one history row up, Ctrl+Shift+Z down again; on the last row it stays.
    QListWidget *history = window->historyList;
    const int newest = history->count() - 1;
    ASSERT_EQ(history->currentRow(), newest);
    ASSERT_NO_FATAL_FAILURE(press(window, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(history->currentRow(), newest - 1);
    ASSERT_NO_FATAL_FAILURE(press(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(history->currentRow(), newest);
    ASSERT_NO_FATAL_FAILURE(press(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(history->currentRow(), newest);

    // On the photos page the arrows walk the rows; the chosen row is drawn chosen.
    QTabBar *steps = window->processingTabs->tabBar();
    QTest::mouseClick(steps, Qt::LeftButton, {}, steps->tabRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return window->processingTabs->currentIndex() == 0 && pictureAtRest(); }));
    QList<imageItem *> rows;
    for (int i = 0; i < window->photoListLayout->count(); ++i)
        if (auto *row = qobject_cast<imageItem *>(window->photoListLayout->itemAt(i)->widget()))
            if (row != window->resultItem)
                rows << row;
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, 5));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    for (int step = 1; step < 3; ++step) {
        ASSERT_NO_FATAL_FAILURE(press(window->photoScroll, Qt::Key_Down));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i]->property("imageItemSelected").toBool(), i == step) << "row " << i;
            EXPECT_EQ(drawnChosen(rows[i]), i == step) << "row " << i << " after " << step << " Down";
        }
    }
    keepPicture(window->grab().toImage(), "story keyboard photo rows");

    // Backspace removes the chosen photo after asking; the last one gone, a new project begins and
    // offers to open its photos.
    bool openOffered = false;
    whenReady([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  openOffered = true;
                  qobject_cast<QFileDialog *>(QApplication::activeModalWidget())->reject();
              });
    const int chosen = window->project->getImageInfoIdx(uint32_t(rows[2]->id));
    ASSERT_GE(chosen, 0);
    const QString chosenName = QFileInfo(window->project->photos[chosen]->path).fileName();
    for (int left = 2; left >= 0; --left) {
        boxTexts.clear();
        // Without a window manager a closed box hands the activation back to no one.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
        ASSERT_NO_FATAL_FAILURE(press(window, Qt::Key_Backspace));
        ASSERT_TRUE(waitUntil([&] { return int(window->project->photos.size()) == left; }, 20000)) << left;
        ASSERT_EQ(boxTexts.size(), 1) << boxTexts.join(" | ").toStdString();
        EXPECT_TRUE(boxTexts.first().startsWith("Are you sure you want to remove <b>"))
            << boxTexts.first().toStdString();
        if (left == 2)
            EXPECT_EQ(boxTexts.first(), "Are you sure you want to remove <b>" + chosenName + "</b> from the sequence?");
    }
    EXPECT_TRUE(openOffered);
    EXPECT_TRUE(window->project->photos.isEmpty());
    EXPECT_FALSE(window->project->standing.tmPrepared()) << "a new project";
    EXPECT_FALSE(window->removeImagesAction->isEnabled());
}

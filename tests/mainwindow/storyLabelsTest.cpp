// What the window's words tell a newcomer. A photographer whose files have long names reads them in
// the window: a name too long for the photo list, for a LUT tile or for a history row ends in "…"
// where it is cut (short names stay whole), each history row names its layer, and the captions
// beside the controls read as the window always wrote them: step tabs, bold names of the three fixed
// presets, the clip boxes' tips. On an empty window "New..." is the way in, as the README says.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/tools/layersTool.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/presetItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace
{
const QString ellipsis = QString(QChar(0x2026));

/// A shown name against the whole one: whole when it fits, else cut at the right to the room with
/// "…" after the part kept, as the toolkit's own eliding of that width gives it.
void expectShownWithin(const QString &shown, const QString &whole, const QFontMetrics &metrics, int room, bool long_)
{
    const std::string what = whole.toStdString() + " shown as " + shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), room) << what;
    if (!long_) {
        EXPECT_EQ(shown, whole) << what;
        return;
    }
    ASSERT_TRUE(shown.endsWith(ellipsis)) << what;
    const QString kept = shown.chopped(1);
    EXPECT_GE(kept.size(), 4) << what;
    EXPECT_TRUE(whole.startsWith(kept)) << what << ": cut at the end only";
    EXPECT_EQ(shown, metrics.elidedText(whole, Qt::ElideRight, room)) << what;
}

class labelsStory : public windowStory
{
  protected:
    void chooseTab(myQTabWidget *tabs, int index)
    {
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_TRUE(waitUntil([&] { return tabs->currentIndex() == index && pictureAtRest(); }, 30000));
        ASSERT_TRUE(settle());
    }
    lutItem *lutTile(const QString &file) const
    {
        for (lutItem *item : window->lutSelector->items)
            if (item->path == file)
                return item;
        return nullptr;
    }
    historyItem *historyRow(int i) const
    {
        return static_cast<historyItem *>(window->historyList->itemWidget(window->historyList->item(i)));
    }
    /// What a history row's label shows, as plain text (its non-breaking spaces as plain ones).
    static QString shownText(const QLabel *label)
    {
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    /// The laid-out width of a rich-text label's text in its own font.
    static double shownWidth(const QLabel *label)
    {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        document.setHtml(label->text());
        return document.idealWidth();
    }
};
} // namespace

TEST_F(labelsStory, longNamesEndInAnEllipsisAndHistoryRowsNameTheirLayer)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    for (const char *lut : {"obs_grayscale_3D32.cube", "kdenlive_teal_orange_3D16.cube"})
        if (!QFile::exists(samplePath(QString("luts/") + lut)))
            GTEST_SKIP() << "sample LUT missing: " << lut;

    // The bracket under names as a camera or a catalogue writes them, one short, two long.
    struct photo_t {
        QString name;
        bool long_;
    };
    const QList<photo_t> photos = {{"IMG_2600.jpg", false},
                                   {"frobisher_window_canon_5d2_bracket_middle_exposure.jpg", true},
                                   {"frobisher_window_canon_5d2_bracket_brightest_exposure_of_three.jpg", true}};
    ASSERT_TRUE(QDir(root).mkpath("photos"));
    QStringList copies;
    for (int i = 0; i < photos.size(); ++i) {
        copies << root + "/photos/" + photos[i].name;
        ASSERT_TRUE(QFile::copy(bracket[i], copies.last()));
    }
    // LUTs in the import folder, one with a name longer than a tile.
    struct lut_t {
        QString sample, name;
        bool long_;
    };
    const QList<lut_t> luts = {
        {"obs_grayscale_3D32.cube", "obs_grayscale_3D32.cube", false},
        {"kdenlive_teal_orange_3D16.cube", "kdenlive_teal_orange_3D16_film_look_for_evening_interiors.cube", true}};
    const QString imports = root + "/user/3dLUT-imports";
    ASSERT_TRUE(QDir().mkpath(imports));
    for (const lut_t &lut : luts)
        ASSERT_TRUE(QFile::copy(samplePath("luts/" + lut.sample), imports + "/" + lut.name));
    // A preset of the user's own.
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMETRA_SOURCE_DIR) + "/resources/presets/soft.lmsx",
                            root + "/user/presets/My evening look.lmsx"));

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();

    // Before any photo the step tabs name only their number, the chosen one also its step.
    EXPECT_EQ(window->processingTabs->tabText(0), "   1: Generate HDR   ");
    EXPECT_EQ(window->processingTabs->tabText(1), "   2   ");
    EXPECT_EQ(window->processingTabs->tabText(2), "   3   ");

    ASSERT_NO_FATAL_FAILURE(generateFromBracket(copies));
    EXPECT_EQ(window->processingTabs->tabText(0), "   1   ");
    EXPECT_EQ(window->processingTabs->tabText(1), "   2: Tone mapping   ");

    // The photo list: each name fits the room its check box leaves, the whole path in the tooltip;
    // a narrower or wider dock cuts the long names again at its own width.
    ASSERT_NO_FATAL_FAILURE(chooseTab(window->processingTabs, 0));
    QList<int> rooms;
    const auto checkPhotoList = [&](const QString &picture) {
        keepPicture(window->photosPage->grab().toImage(), picture);
        int rows = 0;
        for (imageItem *row : window->photoItems) {
            if (!row->includeBox)
                continue;
            QCheckBox *box = row->includeBox;
            ASSERT_TRUE(box->isVisible());
            const QString whole = QFileInfo(box->toolTip()).fileName();
            auto spec = std::find_if(photos.begin(), photos.end(), [&](const photo_t &p) { return p.name == whole; });
            ASSERT_NE(spec, photos.end()) << box->toolTip().toStdString();
            QStyleOptionButton option;
            option.initFrom(box);
            const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
            ASSERT_GT(room, 40);
            rooms << room;
            expectShownWithin(box->text(), whole, box->fontMetrics(), room, spec->long_);
            EXPECT_EQ(box->toolTip(), root + "/photos/" + whole);
            ++rows;
        }
        EXPECT_EQ(rows, 3);
    };
    ASSERT_NO_FATAL_FAILURE(checkPhotoList("story labels 1 photo list"));
    const int dockWidth = window->processingDock->width();
    window->resizeDocks({window->processingDock}, {dockWidth > 400 ? dockWidth - 90 : dockWidth + 90}, Qt::Horizontal);
    ASSERT_TRUE(waitUntil([&] { return std::abs(window->processingDock->width() - dockWidth) > 40; }, 30000));
    ASSERT_TRUE(settle());
    ASSERT_NO_FATAL_FAILURE(checkPhotoList("story labels 1 photo list resized"));
    ASSERT_EQ(rooms.size(), 6);
    EXPECT_NE(rooms[0], rooms[3]) << "the check boxes follow the dock";
    // The exposure bias beside the exposure time, ISO and F-number tells what it is in its tip.
    ASSERT_FALSE(window->photoItems.isEmpty());
    const QList<QLabel *> exifLabels = window->photoItems.first()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(exifLabels.begin(), exifLabels.end(),
                            [](QLabel *l) { return l->property("exifLabel").toBool() && l->toolTip() == "AEB EV"; }));

    ASSERT_NO_FATAL_FAILURE(chooseTab(window->processingTabs, 1));

    // The clip-percentage boxes say what they clip in their tips.
    EXPECT_TRUE(window->histogramPanel->levelsEditor->blackClipBox->toolTip().contains(
        "percentage of the darkest pixels to be clipped to black"));
    EXPECT_TRUE(window->histogramPanel->levelsEditor->whiteClipBox->toolTip().contains(
        "percentage of the brightest pixels to be clipped to white"));

    // The LUT tiles: the long name ends in "…" within its tile, centred, not cut at both ends.
    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return window->lutSelector->isVisible() && lutTile(luts[1].name) && pictureAtRest() &&
               !window->lutThumbs.worker;
    }));
    handlePostedEvents();
    keepPicture(window->lutSelector->grab().toImage(), "story labels 2 lut tiles");
    for (const lut_t &lut : luts) {
        lutItem *tile = lutTile(lut.name);
        ASSERT_NE(tile, nullptr) << lut.name.toStdString();
        ASSERT_TRUE(tile->nameLabel->isVisible()) << lut.name.toStdString();
        expectShownWithin(tile->nameLabel->text(), QFileInfo(lut.name).completeBaseName(),
                          tile->nameLabel->fontMetrics(), tile->nameLabel->contentsRect().width(), lut.long_);
    }

    // The long LUT on the base image, then on a new layer 1.
    QTest::mouseClick(lutTile(luts[1].name), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->project->tm.layerSettings[0].lutPath == luts[1].name; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return window->layers->isVisible(); }, 10000)) << "Ctrl+L shows the layers panel";
    QTest::mouseClick(window->layers->addButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->project->tm.currentLayer == 1 && pictureAtRest(); }));
    QTest::mouseClick(lutTile(luts[1].name), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->project->tm.layerSettings[1].lutPath == luts[1].name; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));

    // The history: the LUT row of each layer carries that layer's mark, and the long rows end in "…"
    // within the row.
    ASSERT_NO_FATAL_FAILURE(chooseTab(window->toolsTabs, 1));
    keepPicture(window->historyList->grab().toImage(), "story labels 3 history");
    struct row_t {
        int layer;
        QString mark;
    };
    const QList<row_t> lutRows = {{0, " 3d LUT"}, {1, " L1: 3d LUT"}};
    for (const row_t &expected : lutRows) {
        historyItem *found = nullptr;
        for (int i = 0; i < window->historyList->count(); ++i)
            if (historyRow(i)->layer == expected.layer && historyRow(i)->text().contains(luts[1].name))
                found = historyRow(i);
        ASSERT_NE(found, nullptr) << "layer " << expected.layer;
        ASSERT_TRUE(found->label->isVisible());
        const QString shown = shownText(found->label);
        EXPECT_TRUE(shown.startsWith(expected.mark + ":")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
        EXPECT_LE(shownWidth(found->label), found->label->contentsRect().width()) << shown.toStdString();
        EXPECT_FALSE(shown.contains(luts[1].name)) << "the whole name does not fit a row";
    }
    // Rows of layer 1 all carry its mark; the base image's rows none.
    for (int i = 0; i < window->historyList->count(); ++i) {
        const QString shown = shownText(historyRow(i)->label);
        EXPECT_EQ(shown.startsWith(" L1:"), historyRow(i)->layer == 1) << shown.toStdString();
    }

    // The names of the three fixed presets are bold, the others plain; the user's own italic.
    ASSERT_NO_FATAL_FAILURE(chooseTab(window->toolsTabs, 0));
    QStringList bold;
    bool userItalic = false;
    for (presetItem *tile : window->presetItems) {
        if (tile->nameLabel->fontInfo().bold())
            bold << tile->nameLabel->text();
        if (!tile->builtIn)
            userItalic = tile->nameLabel->fontInfo().italic() && !tile->nameLabel->fontInfo().bold();
    }
    bold.sort();
    EXPECT_EQ(bold, QStringList({"default", "last used", "neutral"}));
    EXPECT_TRUE(userItalic);
}

TEST_F(labelsStory, anEmptyWindowTakesPhotosThroughNewThenOffersAdd)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"OpenSaveDialogs/Native=false"}));
    answerMessageBoxes();

    // A fresh start: "New..." is the way in, in the File menu and on the photos page; "Add" waits.
    EXPECT_TRUE(window->newAction->isEnabled());
    EXPECT_EQ(window->newAction->text(), "New...");
    EXPECT_TRUE(window->newButton->isEnabled());
    EXPECT_FALSE(window->addImagesAction->isEnabled());
    EXPECT_FALSE(window->addButton->isEnabled());

    // The photos page's "New" button opens its menu, which starts with "Browse...".
    QStringList buttonMenu;
    whenReady([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
              [&] {
                  auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                  for (QAction *action : menu->actions())
                      if (!action->isSeparator())
                          buttonMenu << action->text();
                  menu->close();
              });
    QTest::mouseClick(window->newButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !buttonMenu.isEmpty() && !QApplication::activePopupWidget(); }, 10000));
    EXPECT_EQ(buttonMenu.first(), "Browse...");

    // File > "New...": its file dialog takes the three photos, which load.
    bool asked = false;
    whenReady([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                  asked = true;
                  dialog->setDirectory(QFileInfo(bracket.first()).absolutePath());
                  QStringList quoted;
                  for (const QString &photo : bracket)
                      quoted << "\"" + QFileInfo(photo).fileName() + "\"";
                  auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
                  ASSERT_NE(edit, nullptr);
                  edit->setText(quoted.join(' '));
                  QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
              });
    generateHDR *generate = window->generateHdrDialog;
    whenReady([generate] { return generate->isVisible(); }, [generate] { generate->reject(); });
    chooseFromMenu(window->mainMenuBar, window->newAction);
    ASSERT_TRUE(waitUntil([&] { return asked; }, 20000)) << "File > New... asks for the photos";
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.size() == 3 && !generate->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return window->addImagesAction->isEnabled(); }, 10000));
    EXPECT_TRUE(window->addButton->isEnabled()) << "with photos loaded, Add adds more";
    EXPECT_EQ(window->addImagesAction->text(), "Add...");
}

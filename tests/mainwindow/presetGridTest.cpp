/*
 * Checks the window's preset tiles against the preset files they stand for, where each subfolder
 * of the presets folder is a user group. A test writes its files first and then builds the window,
 * which makes a tile for each file it finds. It then drives the window or the group dialog and
 * compares the tiles, the files on disk and the recorded message texts. Message boxes are answered
 * from the fixture's answer value, so it has to be set before the call that asks.
 */
#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "gui/mainwindow/setupUserGroups.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/tonemap/tmTestSupport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

namespace
{
class presetGrid : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        good = readFile(shippedDefault());
        answerMessageBoxes();
    }
    // The stop flag is cleared before the base class tears down, so a stop raised during one test
    // is not left standing for whatever runs next.
    void TearDown() override
    {
        stopBackgroundWork = false;
        mainWindowFixture::TearDown();
    }

    QString presets() const { return userFolder + "/presets"; }

    // Returns the first tile with this label, or null. Names can be doubled when files are placed
    // by hand, so tests with two presets called a look the tile up by its path instead.
    presetItem *tileNamed(mainWindow *w, const QString &name)
    {
        for (presetItem *tile : w->presetItems)
            if (tile->nameLabel->text() == name)
                return tile;
        return nullptr;
    }

    // The last-used tile is marked as built in, so it does not add to this count: 511 preset files
    // give 511 even though that tile is in the list as well.
    int userTiles(mainWindow *w)
    {
        int n = 0;
        for (presetItem *tile : w->presetItems)
            n += tile->builtIn ? 0 : 1;
        return n;
    }

    /// An HDR image with its tone-mapping planes, so that thumbnails can be rendered.
    void giveImage(mainWindow *w)
    {
        giveHdrImage(w, 160, 120);
        w->project->standing.toneMappingPrepared(true);
    }

    // qWaitFor keeps the event loop running, so results posted by the worker are delivered while
    // this waits, for up to two minutes. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void waitForThumbnailJob(mainWindow *w)
    {
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->presetThumbs.worker; }, 120000));
    }

    QByteArray good;
};
} // namespace

// The number is searched over all groups together: user_1 lies at the top and user_2 in g, so the
// first free name is user_3 although the top folder has no user_2.
TEST_F(presetGrid, newPresetsTakeTheNextFreeNameAcrossGroupsAndTheirGroupFromTheFilter)
{
    writeFile(presets() + "/user_1.lmsx", good);
    writeFile(presets() + "/g/user_2.lmsx", good);
    mainWindow *w = makeWindow();
    w->addNewPresetSlot();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    presetItem *made = tileNamed(w, "user_3");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(readFile(presets() + "/user_3.lmsx").isEmpty(), false);
    EXPECT_EQ(made->id, 2) << "one above the highest user id (g/user_2 is at position 1)";
    EXPECT_TRUE(made->group.isEmpty());
    // Selection is kept as a dynamic property on the tile, so it is read by name here.
    EXPECT_TRUE(made->property("imageItemSelected").toBool());
    EXPECT_EQ(w->currentPresetName, "user_3");
    EXPECT_TRUE(made->nameEditor->isVisibleTo(made)) << "the rename editor opens";

    // Made while the user filter shows group g: written into g.
    w->userPresetsButton->setChecked(true);
    w->presetGroupCombo->setCurrentIndex(w->presetGroupCombo->findText("g"));
    w->addNewPresetSlot();
    presetItem *grouped = tileNamed(w, "user_4");
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(grouped->group, "g");
    EXPECT_EQ(grouped->path, presets() + "/g/user_4.lmsx");
    EXPECT_TRUE(QFileInfo::exists(grouped->path));

    // Made while the built-in filter is checked: the filter switches to the user presets.
    w->builtInPresetsButton->setChecked(true);
    w->addNewPresetSlot();
    EXPECT_TRUE(w->userPresetsButton->isChecked());
    // Entry 0 is "Not grouped", so the group g chosen earlier no longer applies after the switch.
    EXPECT_EQ(w->presetGroupCombo->currentIndex(), 0);
    EXPECT_NE(tileNamed(w, "user_5"), nullptr);
}

// Starts one below the limit so that both sides of it are seen: the 512th preset is still made
// without a message, and the next request is refused and leaves tiles and files as they were.
TEST_F(presetGrid, atMost512UserPresetsAndTheLastUsedDoesNotCount)
{
    for (int n = 1; n <= 511; ++n)
        writeFile(presets() + QString("/user_%1.lmsx").arg(n), good);
    mainWindow *w = makeWindow();
    // 0xF000 is the fixed id of the last-used tile. It must exist here, or the counts below would
    // not show that it is left out of the limit.
    ASSERT_NE(w->presetTile(0xF000), nullptr);
    ASSERT_EQ(userTiles(w), 511);
    w->addNewPresetSlot();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(presets() + "/user_512.lmsx"));
    EXPECT_EQ(userTiles(w), 512);
    w->addNewPresetSlot();
    EXPECT_EQ(messages, QStringList{"Too many user presets."});
    EXPECT_EQ(userTiles(w), 512);
    EXPECT_EQ(QDir(presets()).entryList(QStringList{"*.lmsx"}, QDir::Files).size(), 513) << "512 and ___last";
}

TEST_F(presetGrid, renameAndMoveClashesAreRefusedWithTheirMessages)
{
    writeFile(presets() + "/a.lmsx", good);
    writeFile(presets() + "/g/b.lmsx", good);
    writeFile(presets() + "/h/a.lmsx", good);
    // Both "a" files exist only by hand: the program keeps names unique, so the move must refuse.
    mainWindow *w = makeWindow();
    // Two tiles carry the label a, so only the path tells the top one from the one in h.
    presetItem *a = nullptr;
    for (presetItem *tile : w->presetItems)
        if (tile->path == presets() + "/a.lmsx")
            a = tile;
    ASSERT_NE(a, nullptr);

    // An empty message means the rename ends silently, as for a preset given its own name. The
    // name b is refused although that file lies in group g, because names are unique across
    // groups, and the message gives the path of the file in the way.
    struct rename_t {
        QString name;
        QString message;
    } renames[] = {
        {"b", "File already exists: " + QDir::toNativeSeparators(presets() + "/g/b.lmsx") + "."},
        {"..", "Failed to rename the preset."},
        {"x/y", "Failed to rename the preset."},
        {"", "Failed to rename the preset."},
        {"a", ""},
    };
    for (const rename_t &r : renames) {
        messages.clear();
        w->presetItemRename(a->id, r.name);
        // Joining an empty list gives an empty string, so one comparison covers both the refused
        // names and the silent case.
        EXPECT_EQ(messages.join("|"), r.message) << r.name.toStdString();
        EXPECT_EQ(a->nameLabel->text(), "a");
        EXPECT_EQ(a->path, presets() + "/a.lmsx");
        EXPECT_EQ(readFile(presets() + "/a.lmsx"), good);
    }
    messages.clear();
    w->presetItemRename(a->id, "c");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(a->nameLabel->text(), "c");
    EXPECT_EQ(a->path, presets() + "/c.lmsx");
    EXPECT_TRUE(QFileInfo::exists(presets() + "/c.lmsx"));
    EXPECT_FALSE(QFileInfo::exists(presets() + "/a.lmsx"));

    // Moves: into the own group nothing happens; into a group holding the same name it fails.
    writeFile(presets() + "/h/c.lmsx", "taken");
    // The argument is the tile id, the character U+00CD as separator, and the group name. Nothing
    // after the separator means the top folder, where this preset already is.
    w->moveToUserGroup(QString::number(a->id) + QChar(0x00CD));
    EXPECT_TRUE(messages.isEmpty());
    w->moveToUserGroup(QString::number(a->id) + QChar(0x00CD) + "h");
    EXPECT_EQ(messages, QStringList{"Operation failed."});
    // The file in the way holds text that differs from the preset, so overwriting it would show
    // here.
    EXPECT_EQ(readFile(presets() + "/h/c.lmsx"), "taken");
    EXPECT_EQ(a->path, presets() + "/c.lmsx");
    messages.clear();
    w->moveToUserGroup(QString::number(a->id) + QChar(0x00CD) + "g");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(a->group, "g");
    EXPECT_EQ(a->path, presets() + "/g/c.lmsx");
    EXPECT_EQ(a->thumbnailLabel->toolTip(), "g");
    EXPECT_EQ(readFile(a->path), good);
    w->moveToUserGroup(QString::number(0xF000) + QChar(0x00CD) + "g");
    EXPECT_EQ(messages, QStringList{"Operation failed."}) << "the last-used tile cannot move";
}

TEST_F(presetGrid, removingTheSelectedPresetDeletesFileAndTileAndClearsTheName)
{
    writeFile(presets() + "/a.lmsx", good);
    mainWindow *w = makeWindow();
    presetItem *a = tileNamed(w, "a");
    ASSERT_NE(a, nullptr);
    // The id is copied because the tile is gone after the confirmed removal and must not be read
    // through the pointer any more.
    const int id = a->id;
    w->presetItemChanged(id, true);
    EXPECT_EQ(w->currentPresetName, "a");
    // Answering No must leave both the file and the tile; the same call with Yes then removes
    // them.
    answer = mbNo;
    w->presetItemRemove(id);
    EXPECT_TRUE(QFileInfo::exists(presets() + "/a.lmsx"));
    EXPECT_NE(w->presetTile(id), nullptr);
    answer = mbYes;
    w->presetItemRemove(id);
    EXPECT_FALSE(QFileInfo::exists(presets() + "/a.lmsx"));
    EXPECT_EQ(w->presetTile(id), nullptr);
    EXPECT_TRUE(w->currentPresetName.isEmpty());
    w->presetItemChanged(-2, true);
    // Layer 0 ends up with -100 as its preset id, not with the -2 that was passed in.
    EXPECT_EQ(w->project->tm.layerSettings[0].presetId, -100);
}

// The answer decides what happens to the group: Cancel changes nothing, No removes the folder but
// moves its presets to the top. There g/a.lmsx meets an existing a.lmsx and becomes a_1.lmsx,
// while b.lmsx keeps its name. The extra line break in the top file makes the two a files
// distinguishable by content.
TEST_F(presetGrid, deletingAGroupAndKeepingItsPresetsLosesNoFile)
{
    // Two files named a (made by hand): the tile of the top one must stay where it is.
    const QByteArray top = good + "\n";
    writeFile(presets() + "/a.lmsx", top);
    writeFile(presets() + "/g/a.lmsx", good);
    writeFile(presets() + "/g/b.lmsx", good);
    mainWindow *w = makeWindow();
    presetItem *topTile = nullptr;
    for (presetItem *tile : w->presetItems)
        if (tile->path == presets() + "/a.lmsx")
            topTile = tile;
    ASSERT_NE(topTile, nullptr);
    setupUserGroups dialog(w);
    ASSERT_EQ(dialog.groupModel->rowCount(), 1);
    // removeGroup works on the list's selection, so the row has to be selected before the call.
    dialog.groupList->selectionModel()->select(dialog.groupModel->index(0, 0), QItemSelectionModel::Select);

    answer = mbCancel;
    // The slot is called by name through the meta-object. Dialog and test share a thread, so it
    // has finished, message box included, when the call returns.
    QMetaObject::invokeMethod(&dialog, "removeGroup");
    EXPECT_EQ(messages, QStringList{"Do you want to delete presets belonging to the group?"});
    EXPECT_TRUE(QFileInfo::exists(presets() + "/g/b.lmsx"));
    EXPECT_EQ(dialog.groupModel->rowCount(), 1);

    answer = mbNo;
    QMetaObject::invokeMethod(&dialog, "removeGroup");
    EXPECT_FALSE(QFileInfo::exists(presets() + "/g"));
    EXPECT_EQ(readFile(presets() + "/a.lmsx"), top);
    EXPECT_EQ(readFile(presets() + "/a_1.lmsx"), good);
    EXPECT_EQ(topTile->path, presets() + "/a.lmsx");
    EXPECT_EQ(topTile->nameLabel->text(), "a");
    EXPECT_EQ(readFile(presets() + "/b.lmsx"), good);
    EXPECT_EQ(dialog.groupModel->rowCount(), 0);
    presetItem *moved = tileNamed(w, "a_1");
    ASSERT_NE(moved, nullptr) << "the tile follows its file under the new name";
    EXPECT_EQ(moved->path, presets() + "/a_1.lmsx");
    EXPECT_TRUE(moved->group.isEmpty());
    ASSERT_NE(tileNamed(w, "b"), nullptr);
    EXPECT_TRUE(tileNamed(w, "b")->group.isEmpty());
}

TEST_F(presetGrid, groupRenameAndDeletionWithPresets)
{
    writeFile(presets() + "/g/a.lmsx", good);
    QDir().mkpath(presets() + "/taken");
    mainWindow *w = makeWindow();
    setupUserGroups dialog(w);
    // The empty folder counts as a group too, which gives two rows: g and taken.
    ASSERT_EQ(dialog.groupModel->rowCount(), 2);
    // value(0) gives null for an empty result, so a missing group fails at the ASSERT below
    // instead of reading past the list.
    QStandardItem *g = dialog.groupModel->findItems("g").value(0);
    ASSERT_NE(g, nullptr);
    for (const QString &bad : {QString("taken"), QString(".."), QString("x/y")}) {
        messages.clear();
        // Changing the item's text is how an edit in the list reaches the dialog. A refused name
        // is set back to g, and that second change must not raise another message, hence exactly
        // one.
        g->setText(bad);
        EXPECT_EQ(messages.size(), 1) << bad.toStdString();
        EXPECT_EQ(g->text(), "g");
        EXPECT_TRUE(QFileInfo::exists(presets() + "/g/a.lmsx"));
    }
    g->setText("renamed");
    EXPECT_EQ(tileNamed(w, "a")->group, "renamed");
    EXPECT_EQ(tileNamed(w, "a")->path, presets() + "/renamed/a.lmsx");
    EXPECT_TRUE(QFileInfo::exists(presets() + "/renamed/a.lmsx"));

    // These names would not give a single folder directly below presets: empty and "." mean the
    // presets folder itself, ".." its parent, and a slash or backslash separates path parts.
    for (const QString &bad : {QString(), QString("."), QString(".."), QString("a/b"), QString("a\\b")}) {
        messages.clear();
        dialog.nameEdit->setText(bad);
        QMetaObject::invokeMethod(&dialog, "addGroup");
        EXPECT_EQ(messages, QStringList{"Bad group name."}) << bad.toStdString();
    }
    messages.clear();
    // The name is well formed but its folder exists, so the failure comes with a different message
    // from the one for bad names.
    dialog.nameEdit->setText("taken");
    QMetaObject::invokeMethod(&dialog, "addGroup");
    EXPECT_EQ(messages, QStringList{"Operation failed."});

    // The item pointer stays valid through the rename, and asking for its index again avoids
    // relying on its row.
    dialog.groupList->selectionModel()->select(dialog.groupModel->indexFromItem(g), QItemSelectionModel::Select);
    // With Yes the presets go together with the group, so the tile disappears as well as the
    // folder.
    answer = mbYes;
    QMetaObject::invokeMethod(&dialog, "removeGroup");
    EXPECT_FALSE(QFileInfo::exists(presets() + "/renamed"));
    EXPECT_EQ(tileNamed(w, "a"), nullptr);
}

// Each round takes three tiles away by three routes: round 0 removes p00, p01 and p30, round 1
// p02, p03 and p31, round 2 p04, p05 and p32. The padded numbers keep the names at two digits.
TEST_F(presetGrid, deletingTilesDuringAThumbnailJobIsClean)
{
    for (int n = 0; n < 40; ++n)
        writeFile(presets() + QString("/p%1.lmsx").arg(n, 2, 10, QChar('0')), good);
    mainWindow *w = makeWindow();
    giveImage(w);
    for (int round = 0; round < 3; ++round) {
        w->invalidatePresets();
        ASSERT_NE(w->presetThumbs.worker, nullptr);
        // Tiles go while the job runs: by the group dialog's request and by removal.
        w->presetGroupChanged(QString("p%1.lmsx").arg(round * 2, 2, 10, QChar('0')), "..", QString());
        w->presetItemRemove(tileNamed(w, QString("p%1").arg(round * 2 + 1, 2, 10, QChar('0')))->id);
        // Tiles released with deleteLater are destroyed at this point, while the job is still
        // going, instead of at some later turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A tile deleted outright and a new sort while the job runs: the job works from its own
        // copy and the images of gone tiles are dropped.
        presetItem *gone = tileNamed(w, QString("p%1").arg(30 + round));
        // The tile leaves the list before it is deleted, because the filtering below walks the
        // list and would otherwise meet a dangling pointer.
        w->presetItems.removeOne(gone);
        delete gone;
        w->filterPresets(-1);
        // What the job has sent back so far lands between the rounds.
        QCoreApplication::processEvents();
    }
    waitForThumbnailJob(w);
    // 40 presets less three in each of three rounds leaves 31.
    EXPECT_EQ(userTiles(w), 31);
    for (presetItem *tile : w->presetItems)
        EXPECT_TRUE(tile->hasThumbnail) << tile->nameLabel->text().toStdString();
    const QSize size = presetThumbSize(w->project);
    EXPECT_EQ(w->presetItems.first()->thumbnailWidth, size.width());
    EXPECT_EQ(w->presetItems.first()->thumbnailHeight, size.height());

    // Without a finished preparation every tile gets a placeholder of the thumbnail size, also while
    // the planes of an earlier preparation are still there (photos added since).
    w->project->standing.toneMappingPrepared(true);
    // The order matters: preparing first and then reporting changed photos leaves the mask and
    // contrast planes marked as present while the preparation as a whole is out of date.
    w->project->standing.photosChanged();
    ASSERT_TRUE(w->project->standing.maskPrepared() && w->project->standing.localContrastPrepared());
    w->invalidatePresets();
    // No worker is started in this state, so the placeholders are already in place when the call
    // returns and nothing has to be waited for.
    EXPECT_EQ(w->presetThumbs.worker, nullptr);
    for (presetItem *tile : w->presetItems)
        EXPECT_FALSE(tile->hasThumbnail);
}

TEST_F(presetGrid, filterShowsGroupsAndIsStoredAtClosing)
{
    writeFile(presets() + "/a.lmsx", good);
    writeFile(presets() + "/G2/b.lmsx", good);
    writeFile(presets() + "/g1/c.lmsx", good);
    // The stored settings are filled in before the window is built, since it takes its filter from
    // them. Option 2 stands for the user presets, the same value that is expected after closing
    // with that button chosen.
    store->misc.presetFilterOption = 2;
    store->misc.presetFilterUserGroup = "g1";
    store->misc.presetThumbSize = 200;
    mainWindow *w = makeWindow();
    w->toolsTabs->setEnabled(true); // as once a picture is tone-mapped
    // Groups sorted ignoring case after "Not grouped"; the stored group is chosen exactly.
    QStringList entries;
    for (int i = 0; i < w->presetGroupCombo->count(); ++i)
        entries << w->presetGroupCombo->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Not grouped", "g1", "G2"}));
    EXPECT_EQ(w->presetGroupCombo->currentText(), "g1");
    // Collects names in the order of the tile list. isHidden reports only whether the tile itself
    // was hidden, so the result does not depend on the window being on screen.
    auto shown = [&] {
        QStringList names;
        for (presetItem *tile : w->presetItems)
            if (!tile->isHidden())
                names << tile->nameLabel->text();
        return names;
    };
    EXPECT_EQ(shown(), QStringList{"c"});
    w->presetGroupCombo->setCurrentIndex(0);
    EXPECT_EQ(shown(), QStringList{"a"}) << "ungrouped user presets, never the last used";
    w->allPresetsButton->click();
    EXPECT_EQ(shown(), (QStringList{"last used", "a", "b", "c"}));
    w->builtInPresetsButton->click();
    EXPECT_EQ(shown(), QStringList{"last used"});
    // The group choice applies to user presets alone, so the box is hidden under the built-in
    // filter. isVisibleTo asks whether it would show if the window did.
    EXPECT_FALSE(w->presetGroupCombo->isVisibleTo(w));

    w->userPresetsButton->click();
    // Entry 2 is G2 in the order checked above. Closing must store the group by its name with its
    // case kept, not by its position.
    w->presetGroupCombo->setCurrentIndex(2);
    w->close();
    EXPECT_EQ(store->misc.presetFilterOption, 2);
    EXPECT_EQ(store->misc.presetFilterUserGroup, "G2");
    EXPECT_EQ(store->misc.presetThumbSize, 200);
}

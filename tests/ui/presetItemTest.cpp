/*
 * Checks the preset tile: its menus for each kind of preset, forwarded signals, rename rules,
 * group menu, default preset and painted look. A small owner window plays the main window, with a
 * group selector and a slot that records move requests. A rename takes two steps: the tile reports
 * the new name through itemRenamed, and its label and path change only when setName is called,
 * which the test does in the main window's place. Actions are mostly triggered directly on the
 * thumbnail label's menus, so no menu has to be opened for them.
 */
#include "gui/ui/presetItem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKeys.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/userIcon.h"
#include "tests/ui/tileTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace
{

/// Stands in for the main window: the user-group selector and the slot the group menu calls.
class ownerWindow : public QWidget
{
    Q_OBJECT
  public:
    ownerWindow()
    {
        auto *layout = new QVBoxLayout(this);
        selector = new QComboBox(this);
        // The tile cannot know this class, which lives in an unnamed namespace. The object name
        // lets code that has just a QWidget find the selector.
        selector->setObjectName("userGroupSelector");
        selector->addItems({"Not grouped", "Landscapes", "Portraits"});
        outside = new QPushButton("outside", this);
        layout->addWidget(selector);
        layout->addWidget(outside);
    }
    QComboBox *selector;
    QPushButton *outside;
    QStringList requests;

  public slots:
    // A slot, so that it can be called by name through Qt's meta-object system. Requests are
    // stored as they arrive, since the tests compare the raw text.
    void moveToUserGroup(QString text) { requests << text; }
};

// Separators become "-", so one list comparison fixes the entries, their order and their grouping.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

// The event is sent without a press before it and handled before the call returns. The position
// lies 5 pixels inside the widget, and the held buttons are empty, as on a real release.
void releaseAt(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Here the left button is both the cause and held down, as in a real press. sendEvent also runs
// event filters, so a press on one widget can be noticed by another.
void pressOn(QWidget *widget)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), widget->mapToGlobal(QPoint(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class presetItemTest : public tileTest
{
  protected:
    void SetUp() override
    {
        tileTest::SetUp();
        QDir().mkpath(scratchDir() + "/presets");
        // Kept as an absolute path because the tests compare it with tool tips, tile paths and
        // stored settings as plain text.
        presetFolder = QDir(scratchDir() + "/presets").absolutePath();
    }
    QString presetFolder;
    // RenameRules puts a stack-allocated tile into this window's layout, which makes the tile its
    // child. The tile must be destroyed first, as happens when the test body ends, or the window
    // would try to delete it.
    ownerWindow owner;
};

} // namespace

TEST_F(presetItemTest, MenusByKind)
{
    // The id and the built-in flag choose the menu: this user preset gets the full one, while the
    // tiles below, all flagged true, get a single entry.
    presetItem user(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    EXPECT_EQ(menuTexts(user.thumbnailLabel->menu),
              QStringList({"Rename", "Replace", "-", "Remove", "-", "Move to group...", "-", "Set as default"}));
    EXPECT_EQ(user.thumbnailLabel->moveAction->menu(), user.thumbnailLabel->groupMenu);

    presetItem defaultTile(&owner, defaultPresetId, true, presetFolder + "/default.lmsx", "default");
    EXPECT_EQ(menuTexts(defaultTile.thumbnailLabel->menu), QStringList({"Reset default"}));
    EXPECT_EQ(defaultTile.thumbnailLabel->toolTip(), presetFolder + "/default.lmsx");

    presetItem lastUsed(&owner, lastUsedPresetId, true, presetFolder + "/___last.lmsx", "last used");
    ASSERT_EQ(menuTexts(lastUsed.thumbnailLabel->menu), QStringList({"Set as default"}));
    // The entry is there but disabled: the last used settings cannot be made the default, unlike
    // the built-in preset below.
    EXPECT_FALSE(lastUsed.thumbnailLabel->defaultAction->isEnabled());

    presetItem builtIn(&owner, 3, true, presetFolder + "/Vivid.lmsx", "Vivid");
    ASSERT_EQ(menuTexts(builtIn.thumbnailLabel->menu), QStringList({"Set as default"}));
    EXPECT_TRUE(builtIn.thumbnailLabel->defaultAction->isEnabled());
    EXPECT_TRUE(builtIn.isHidden()) << "the main window shows the tiles its filter passes";
}

TEST_F(presetItemTest, SignalsForwarded)
{
    presetItem user(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    QSignalSpy removed(&user, &presetItem::removeItem), replaced(&user, &presetItem::itemReplaced),
        selected(&user, &presetItem::itemSelected);
    // The actions belong to the thumbnail label, the spied signals to the tile. Each must arrive
    // once and carry the tile's id, 12.
    user.thumbnailLabel->removeAction->trigger();
    user.thumbnailLabel->replaceAction->trigger();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toInt(), 12);
    ASSERT_EQ(replaced.count(), 1);
    EXPECT_EQ(replaced[0][0].toInt(), 12);

    // A left release selects; any other button pops the thumbnail's menu up.
    user.show();
    releaseAt(&user, Qt::LeftButton);
    EXPECT_EQ(selected.count(), 1);
    releaseAt(&user, Qt::RightButton);
    // releaseAt has returned while the menu is still open, so it must be shown without an event
    // loop of its own; a blocking menu would stop the test here.
    EXPECT_TRUE(user.thumbnailLabel->menu->isVisible());
    user.thumbnailLabel->menu->hide();
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(presetItemTest, RenameRules)
{
    owner.show();
    presetItem user(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    // The tile joins the window that holds the "outside" button, so the press below lands in the
    // same window but not in the editor.
    owner.layout()->addWidget(&user);
    user.show();
    owner.activateWindow();
    // Keyboard focus and the visibility checks below need a shown and active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    QSignalSpy renamed(&user, &presetItem::itemRenamed);

    // Empty text: the shown name comes back, nothing is reported.
    user.enterRenameMode();
    EXPECT_TRUE(user.nameEditor->isVisible());
    EXPECT_FALSE(user.nameLabel->isVisible());
    EXPECT_EQ(user.nameEditor->selectedText(), "Mine");
    user.nameEditor->clear();
    // Emitted by hand to end the edit without depending on the keyboard focus.
    emit user.nameEditor->editingFinished();
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(user.nameEditor->text(), "Mine");
    EXPECT_FALSE(user.nameEditor->isVisible());

    // A click outside the editor commits; the label waits for the main window's setName.
    user.enterRenameMode();
    user.nameEditor->setText("Evening");
    pressOn(owner.outside);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][0].toInt(), 12);
    EXPECT_EQ(renamed[0][1].toString(), "Evening");
    // The tile has only asked for the new name. The label keeps "Mine" until setName is called, so
    // a rename that fails elsewhere leaves the tile as it was.
    EXPECT_EQ(user.nameLabel->text(), "Mine");
    EXPECT_FALSE(user.nameEditor->isVisible());

    // Once rename mode ended, further clicks change nothing.
    pressOn(owner.outside);
    EXPECT_EQ(renamed.count(), 1);

    // A click while a pop-up menu is open does not end rename mode.
    user.enterRenameMode();
    user.nameEditor->setText("Night");
    user.thumbnailLabel->menu->popup(owner.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(user.thumbnailLabel->menu));
    EXPECT_EQ(renamed.count(), 1) << "opening the menu keeps rename mode";
    // Makes sure the next press really happens while a pop-up is open; otherwise the check after
    // it would prove nothing.
    ASSERT_EQ(QApplication::activePopupWidget(), user.thumbnailLabel->menu);
    pressOn(owner.outside);
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_TRUE(user.nameEditor->isVisible());
    user.thumbnailLabel->menu->hide();

    // Return while the tile has the keyboard commits.
    QTest::keyClick(&user, Qt::Key_Return);
    ASSERT_EQ(renamed.count(), 2);
    EXPECT_EQ(renamed[1][1].toString(), "Night");

    // Plays the main window's part after the report: path, label and editor now change together,
    // and the folder and the .lmsx suffix are kept.
    EXPECT_TRUE(user.setName("Night"));
    EXPECT_EQ(user.path, presetFolder + "/Night.lmsx");
    EXPECT_EQ(user.nameLabel->text(), "Night");
    EXPECT_EQ(user.nameEditor->text(), "Night");
}

TEST_F(presetItemTest, NameThatLeavesItsFolderIsRefused)
{
    presetItem user(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    user.show();
    QSignalSpy renamed(&user, &presetItem::itemRenamed);
    // Besides names that climb out of the folder or into another, the list has the backslash and
    // colon, which have a meaning in Windows paths, the device name "con", and a trailing dot,
    // which Windows drops.
    const char *names[] = {"../x", "..", "sub/x", "..\\x", "/etc/x", "a:b", "con", "x."};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        messages.clear();
        user.enterRenameMode();
        user.nameEditor->setText(name);
        // The editor refuses the name with one message and puts the old one back. The count stays
        // at 0 through the whole loop, as the spy is shared by all the names.
        emit user.nameEditor->editingFinished();
        EXPECT_EQ(renamed.count(), 0);
        EXPECT_EQ(user.nameEditor->text(), "Mine");
        EXPECT_EQ(user.nameLabel->text(), "Mine");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].type, int(mbError));
        EXPECT_EQ(messages[0].text, "Failed to rename the preset.");
        // setName checks the name again by itself, so a caller that skips the editor cannot move
        // the path out of the folder either.
        EXPECT_FALSE(user.setName(name));
        EXPECT_EQ(user.path, presetFolder + "/Mine.lmsx");
    }
    user.enterRenameMode();
    // Spaces, digits and parentheses are allowed, so the check does not refuse too much.
    user.nameEditor->setText("Mine 2 (warm)");
    emit user.nameEditor->editingFinished();
    EXPECT_EQ(renamed.count(), 1);
}

TEST_F(presetItemTest, GroupMenu)
{
    presetItem loose(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    QMenu *groups = loose.thumbnailLabel->groupMenu;
    // The menu is filled when it is about to open, so the signal alone is enough to build it. Its
    // group names are those of the owner's selector.
    emit groups->aboutToShow();
    ASSERT_EQ(menuTexts(groups), QStringList({"Not grouped", "-", "Landscapes", "Portraits"}));
    // The entry for the group the tile is already in is disabled: "Not grouped" here, "Landscapes"
    // for the tile below.
    EXPECT_FALSE(groups->actions()[0]->isEnabled());
    EXPECT_TRUE(groups->actions()[2]->isEnabled());
    groups->actions()[2]->trigger();
    ASSERT_EQ(owner.requests.size(), 1);
    // A request is a single string: the id, the character U+00CD and the group name. The receiver
    // has to split it there; "Not grouped" sends nothing after the separator, as the last check
    // shows.
    EXPECT_EQ(owner.requests[0], QString("12") + QChar(0x00CD) + "Landscapes");

    presetItem grouped(&owner, 12, false, presetFolder + "/Landscapes/Mine.lmsx", "Mine");
    grouped.group = "Landscapes";
    emit grouped.thumbnailLabel->groupMenu->aboutToShow();
    emit grouped.thumbnailLabel->groupMenu->aboutToShow(); // refilled, not appended
    const QList<QAction *> actions = grouped.thumbnailLabel->groupMenu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->trigger();
    ASSERT_EQ(owner.requests.size(), 2);
    EXPECT_EQ(owner.requests[1], QString("12") + QChar(0x00CD));
}

TEST_F(presetItemTest, DefaultActionsWriteTheStore)
{
    // The default actions write through this global pointer, so the test puts a store of its own
    // there and the program's settings stay untouched.
    programOptionsSettings *saved = settingsStore;
    auto store = std::make_unique<programOptionsSettings>();
    settingsStore = store.get();
    presetItem user(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    QSignalSpy regenerate(&user, &presetItem::defaultRegenerateNeeded);
    user.thumbnailLabel->defaultAction->trigger();
    EXPECT_EQ(store->misc.defaultToneMappingSettings, presetFolder + "/Mine.lmsx");
    ASSERT_EQ(regenerate.count(), 1);
    EXPECT_EQ(regenerate[0][0].toInt(), 12);

    presetItem defaultTile(&owner, defaultPresetId, true, presetFolder + "/Mine.lmsx", "default");
    QSignalSpy reset(&defaultTile, &presetItem::defaultRegenerateNeeded);
    // On the default tile the same action resets. It writes the path of the built-in default, not
    // the tile's own path, and reports -1 instead of a preset id.
    defaultTile.thumbnailLabel->defaultAction->trigger();
    EXPECT_EQ(store->misc.defaultToneMappingSettings,
              QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx");
    ASSERT_EQ(reset.count(), 1);
    EXPECT_EQ(reset[0][0].toInt(), -1);
    settingsStore = saved;
}

TEST_F(presetItemTest, ThumbnailFit)
{
    presetItem tile(&owner, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    // Applies the style sheet's font first; without it the height read next could belong to
    // another font and the width below would be off.
    tile.nameLabel->ensurePolished();
    const int fh = tile.nameLabel->fontMetrics().height();
    // The tile gives its thumbnail the width less 10 and less one line of text, so this leaves
    // exactly 150. The 200 x 100 image then becomes 150 x 75, and the 100 x 200 one 75 x 150.
    tile.setFixedWidth(150 + 10 + fh); // 150 available
    QImage wide(200, 100, QImage::Format_RGB32), tall(100, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    tall.fill(Qt::blue);

    tile.setThumbnail(&wide, 0, 0);
    EXPECT_TRUE(tile.hasThumbnail);
    EXPECT_EQ(tile.thumbnailLabel->minimumSize(), QSize(150, 75));
    EXPECT_EQ(tile.nameLabel->minimumWidth(), 150);
    EXPECT_EQ(tile.nameLabel->maximumWidth(), 150);
    EXPECT_EQ(tile.nameEditor->maximumWidth(), 150);

    tile.setThumbnail(&tall, 0, 0);
    EXPECT_EQ(tile.thumbnailLabel->minimumSize(), QSize(75, 150));
    // The name keeps the full 150 even though the picture above it is just 75 wide.
    EXPECT_EQ(tile.nameLabel->maximumWidth(), 150);

    // No image and no size: the label keeps its size and shows an empty pixmap.
    tile.setThumbnail(nullptr, 0, 0);
    EXPECT_FALSE(tile.hasThumbnail);
    EXPECT_EQ(tile.thumbnailLabel->minimumSize(), QSize(75, 150));
    owner.show();
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Paints at once, so the tile is drawn without a picture before the pixmap is checked.
    tile.repaint();
    EXPECT_TRUE(tile.thumbnailLabel->pixmap() == nullptr || tile.thumbnailLabel->pixmap()->isNull());

    // A placeholder size still fits the label.
    tile.setThumbnail(nullptr, 148, 111);
    // Small sizes are enlarged and the fraction is dropped: 111 * 150 / 148 = 112.5, stored as
    // 112.
    EXPECT_EQ(tile.thumbnailLabel->minimumSize(), QSize(150, 112));
}

TEST_F(presetItemTest, PicturesSelectedAndNot)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 200));
    presetItem plain(nullptr, 12, false, presetFolder + "/Mine.lmsx", "Mine");
    presetItem selected(nullptr, 3, true, presetFolder + "/Vivid.lmsx", "Vivid");
    for (presetItem *tile : {&plain, &selected}) {
        tile->setFixedSize(200, 190);
        tile->setThumbnail(&picture, 0, 0);
    }
    selected.setProperty("imageItemSelected", true);
    // Called directly so that the tile reacts to the new property without a change of size. The
    // null event works only as long as the handler does not read it.
    selected.resizeEvent(nullptr);
    selected.style()->unpolish(&selected);
    selected.style()->polish(&selected);

    const QImage a = grabTile(&plain, "presetTile.png");
    const QImage b = grabTile(&selected, "presetTileSelected.png");
    EXPECT_EQ(countPixels(a, a.rect(), isBandGreen), 0);
    // The selection band is on the right edge here. For a 200 x 190 picture the strip is 5 x 180 =
    // 900 pixels, starting at x = 194, and more than 675 must be green; the left strip must have
    // none.
    const QRect right(b.width() - 6, 5, 5, b.height() - 10), left(1, 5, 5, b.height() - 10);
    EXPECT_GT(countPixels(b, right, isBandGreen), right.width() * right.height() * 3 / 4);
    EXPECT_EQ(countPixels(b, left, isBandGreen), 0);
    // The thumbnail shows the picture's blue, the name shows under it.
    const QRect thumb(selected.thumbnailLabel->geometry());
    EXPECT_GT(countPixels(b, thumb, [](QColor c) { return c.blue() > 150 && c.red() < 80; }),
              thumb.width() * thumb.height() * 9 / 10);
    EXPECT_GT(selected.nameLabel->geometry().top(), thumb.bottom());
    // The user badge sits on the left of the name of a user tile only.
    EXPECT_EQ(plain.nameLabel->findChildren<userIcon *>().size(), 1);
    EXPECT_EQ(selected.nameLabel->findChildren<userIcon *>().size(), 0);
    userIcon *badge = plain.nameLabel->findChild<userIcon *>();
    // The badge is a child of the name label, so its corner is mapped to the tile, whose
    // coordinates the grabbed picture uses.
    const QRect badgeRect(badge->mapTo(&plain, QPoint(0, 0)), badge->size());
    EXPECT_GT(countPixels(a, badgeRect, [](QColor c) { return c.lightness() > 90; }), 3) << "badge drawn";
}

#include "presetItemTest.moc"

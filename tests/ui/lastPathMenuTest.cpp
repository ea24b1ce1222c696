/*
 * Drives a recent-paths menu through its actions, signals and dialogs, and checks both the menu
 * and the list behind it. The menu gets a pointer to the caller's list, so triggering an entry
 * changes the very list the test still holds, and that list has to outlive the menu. Entries are
 * filled in by populate() or by showing the menu, turned into plain strings by describe() and
 * compared in order. Paths lead to real files in a scratch folder, because a missing file gets no
 * file entry.
 */
#include "gui/ui/lastPathMenu.h"
#include "engine/core/recentPaths.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/ui/editorTestSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace
{

// Expected entry texts are built from the same folder string that touch() uses, so they can be
// compared with the menu's texts character by character.
class lastPathMenuTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        folder = scratchDir();
    }
    /// Creates an empty file in the scratch folder and returns its path.
    QString touch(const QString &name)
    {
        const QString path = folder + "/" + name;
        // The name may hold subfolders, as in "d3/p3.jpg". Opening a file does not create
        // directories, so the parent has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    /// Entries by kind: "browse", "clear", "header:<text>", "file:<text>", "folder:<text>".
    static QStringList describe(LastPathMenu &menu)
    {
        QStringList out;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator())
                continue;
            // The two fixed actions are recognised by pointer before the enabled state is looked
            // at; otherwise a disabled clear action would be described as a header.
            if (action == menu.browseAction)
                out << "browse";
            else if (action == menu.clearAction)
                out << (action->isEnabled() ? "clear" : "clear(disabled)");
            else if (!action->isEnabled())
                out << "header:" + action->text();
            else
                out << (action->property("folder").toBool() ? "folder:" : "file:") + action->text();
        }
        return out;
    }
    QString folder;
};

} // namespace

TEST_F(lastPathMenuTest, SectionsAndLimits)
{
    recentPathList_t list;
    // Prepending puts the last file made, d24/p24.jpg, at the front, so it has to be the first
    // entry of both sections.
    for (int i = 0; i < 25; ++i)
        list.prepend({touch(QString("d%1/p%1.jpg").arg(i))}); // 25 files in 25 folders
    LastPathMenu menu(nullptr, &list, true);
    menu.populate();
    const QStringList entries = describe(menu);
    EXPECT_EQ(entries.filter("file:").size(), 10);
    EXPECT_EQ(entries.filter("folder:").size(), 10);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{"browse", "clear", "header:Last files"}));
    EXPECT_EQ(entries[3], "file:" + folder + "/d24/p24.jpg");
    // Index 13 follows from the limit of ten: browse, clear and the first header take 0 to 2, the
    // files 3 to 12, and the folders start at 14.
    EXPECT_EQ(entries[13], "header:Last folders");
    EXPECT_EQ(entries[14], "folder:" + folder + "/d24");

    // Missing files and filtered groups are skipped without counting; they stay in the list.
    list = {{folder + "/gone.jpg"}, {touch("a.tif")}, {touch("b.jpg")}};
    menu.entryFilter = [](const QStringList &group) { return group.first().endsWith(".tif"); };
    menu.populate();
    EXPECT_EQ(describe(menu).filter("file:"), QStringList{"file:" + folder + "/a.tif"});
    // Both existing files lie in the same folder, which is listed once. The folder would show even
    // if only the filtered b.jpg were left to supply it.
    EXPECT_EQ(describe(menu).filter("folder:"), QStringList{"folder:" + folder}) << "folders are not filtered";
    EXPECT_EQ(list.size(), 3);

    // A bracket group reads "%1 ... (%2 %3)".
    list = {{touch("s/1.tif"), touch("s/2.tif"), touch("s/3.tif")}};
    // The filter from above accepts single groups by suffix; it is removed so that only the
    // grouping decides the text. The three paths form one group and give one entry, named after
    // the first path.
    menu.entryFilter = nullptr;
    menu.populate();
    EXPECT_EQ(describe(menu).filter("file:"), QStringList{"file:" + folder + "/s/1.tif ... (3 files)"});

    // Without the files section, and with an empty list.
    LastPathMenu foldersOnly(nullptr, &list, false);
    foldersOnly.populate();
    EXPECT_EQ(describe(foldersOnly),
              (QStringList{"browse", "clear", "header:Last folders", "folder:" + folder + "/s"}));
    recentPathList_t empty;
    LastPathMenu none(nullptr, &empty, true);
    none.populate();
    EXPECT_EQ(describe(none), (QStringList{"browse", "clear(disabled)"}));
    // A stored ";" reads as two empty paths: no file and no folder entries come of them.
    recentPathList_t blanks = parseRecentPaths(";");
    LastPathMenu blank(nullptr, &blanks, true);
    blank.populate();
    EXPECT_EQ(describe(blank), (QStringList{"browse", "clear", "header:Last files", "header:Last folders"}));
    EXPECT_EQ(none.browseAction->text(), "Browse...");
}

TEST_F(lastPathMenuTest, AmpersandsInPathsShowAsWritten)
{
    recentPathList_t list{{touch("Tom & Jerry/x.jpg")}};
    LastPathMenu menu(nullptr, &list, true);
    menu.populate();
    const QStringList files = describe(menu).filter("file:");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first(), "file:" + folder + "/Tom && Jerry/x.jpg") << "a single & would be a mnemonic";
    QSignalSpy spy(&menu, &LastPathMenu::pathSelected);
    for (QAction *action : menu.actions())
        if (action->text().startsWith("file:") || action->data().toStringList().value(0).endsWith("x.jpg"))
            action->trigger();
    ASSERT_GE(spy.count(), 1);
    // The signal carries the path with its single ampersand, so the doubling is confined to the
    // displayed text and never reaches the receiver.
    EXPECT_EQ(spy.first().first().toStringList(), QStringList{folder + "/Tom & Jerry/x.jpg"});
}

TEST_F(lastPathMenuTest, TriggeringEntries)
{
    const QString older = touch("old.jpg");
    const QString newer = touch("new.jpg");
    // The doubled slash is deliberate: the entry is looked up below by its cleaned text, and the
    // stored path must be clean after the trigger.
    recentPathList_t list{{newer}, {folder + "//old.jpg"}};
    LastPathMenu menu(nullptr, &list, true);
    menu.populate();
    QSignalSpy selected(&menu, &LastPathMenu::pathSelected);

    // Searches the current actions at each call. Triggering a file entry rebuilds the menu, so an
    // action found earlier must not be used again afterwards.
    auto entryFor = [&](const QString &text) -> QAction * {
        for (QAction *action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    // A file entry moves its group to the front (cleaned), rebuilds and reports the group.
    QAction *oldEntry = entryFor(older);
    ASSERT_NE(oldEntry, nullptr);
    oldEntry->trigger();
    ASSERT_EQ(selected.count(), 1);
    // Taking the signal out leaves the spy empty, so the next takeFirst() can only return what the
    // next trigger reports.
    EXPECT_EQ(selected.takeFirst().first().toStringList(), QStringList{older});
    EXPECT_EQ(list, (recentPathList_t{{older}, {newer}}));
    EXPECT_EQ(describe(menu).filter("file:").first(), "file:" + older);

    // A folder entry reports the folder and leaves the list; Browse reports an empty list.
    entryFor(folder)->trigger();
    EXPECT_EQ(selected.takeFirst().first().toStringList(), QStringList{folder});
    EXPECT_EQ(list.size(), 2);
    menu.browseAction->trigger();
    EXPECT_TRUE(selected.takeFirst().first().toStringList().isEmpty());

    // "Clear List" asks first: No keeps the list, Yes empties it and reports.
    QSignalSpy cleared(&menu, &LastPathMenu::listCleared);
    // Must be called before the trigger. The dialog is modal and holds up trigger() until it
    // closes, so the zero timer is queued first and fires inside the dialog's own event loop,
    // where it clicks the button.
    auto answer = [](int button) {
        QTimer::singleShot(0, [button] {
            auto *box = qobject_cast<styledMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text, "Do you really want to clear the list of the last paths?");
            (button == mbYes ? box->pbYes : box->pbNo)->click();
        });
    };
    answer(mbNo);
    menu.clearAction->trigger();
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(cleared.count(), 0);
    answer(mbYes);
    menu.clearAction->trigger();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(describe(menu), (QStringList{"browse", "clear(disabled)"}));
}

TEST_F(lastPathMenuTest, RightClickMenus)
{
    const QString photo = touch("r/photo.jpg");
    recentPathList_t list{{photo}, {touch("r/other.jpg")}};
    LastPathMenu menu(nullptr, &list, true);
    // There is no populate() call here: the entries looked up below must be present once the menu
    // has been shown.
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    // Returns the texts of the context menu opened by a right press on the entry, after choosing `pick`.
    auto contextOn = [&](const QString &entryText, const QString &pick) {
        QAction *entry = nullptr;
        for (QAction *action : menu.actions())
            if (action->text() == entryText)
                entry = action;
        EXPECT_NE(entry, nullptr) << entryText.toStdString();
        QStringList texts;
        if (!entry)
            return texts;
        // The context menu is read once it is up, however long a busy machine takes to show it.
        QTimer watch;
        // The right press returns only after the context menu has closed, so the menu has to be
        // read and operated from this timer while the press is still being handled. Capturing
        // locals by reference works because the timer is destroyed when the function returns.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *context = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!context)
                return;
            // Stopping first keeps a later tick from collecting the texts a second time while the
            // chosen action runs.
            watch.stop();
            for (QAction *action : context->actions())
                if (!action->isSeparator())
                    texts << action->text();
            for (QAction *action : context->actions())
                if (action->text() == pick)
                    action->trigger();
            // Closing the context menu lets the pending mouse press return, and with it the
            // function.
            context->close();
        });
        watch.start(20);
        const QPoint at = menu.actionGeometry(entry).center();
        sendMouse(&menu, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        return texts;
    };
    EXPECT_EQ(contextOn(folder + "/r", "Copy"), QStringList{"Copy"}) << "a folder entry offers only Copy";
    EXPECT_EQ(QApplication::clipboard()->text(), folder + "/r");
    EXPECT_EQ(contextOn(photo, "Remove Item"), (QStringList{"Copy", "Remove Item"}));
    // Removing the entry drops its group from the list itself. The folder r stays reachable
    // through other.jpg.
    EXPECT_EQ(list, (recentPathList_t{{folder + "/r/other.jpg"}}));
    // Work queued by the removal gets its turn here, before the still open menu is read again.
    QApplication::processEvents();
    EXPECT_TRUE(describe(menu).filter("file:" + photo).isEmpty()) << "the entry left the open menu";
    menu.close();
}

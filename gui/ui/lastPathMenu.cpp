/*
 * Fills a pop-up menu from a list of path groups just before it opens and turns the user's choice
 * into one signal. populate() drops the old actions and adds Browse, Clear List, the file entries
 * and the folder entries, storing each entry's paths in its QAction data. A right press reads that
 * data back to offer a small context menu. The list belongs to the caller and is edited in place,
 * so its other users see the changes.
 */
#include "gui/ui/lastPathMenu.h"

#include "engine/core/filePaths.h"
#include "engine/core/recentPaths.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>

namespace
{

/// Menu texts treat "&" as a mnemonic marker; a path shows it as it is.
QString entryText(const QString &path)
{
    QString text = path;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

LastPathMenu::LastPathMenu(QWidget *parent, recentPathList_t *list, bool showFiles)
    : QMenu(parent), recentList(list), showFiles(showFiles), filesTitle(tr("Last files"))
{
    setProperty("popup", true);
    connect(this, &QMenu::aboutToShow, this, &LastPathMenu::populate);
}

void LastPathMenu::removeEntries()
{
    // An entry may be the one whose trigger is being handled: delete it once control returns.
    const QList<QAction *> old = actions();
    // The copy in old keeps the loop valid while removeAction() shrinks the menu's own list. Only
    // actions parented to this menu are deleted; one added from elsewhere is merely taken out.
    for (QAction *action : old) {
        removeAction(action);
        if (action->parent() == this)
            action->deleteLater();
    }
    browseAction = nullptr;
    clearAction = nullptr;
}

void LastPathMenu::populate()
{
    removeEntries();
    browseAction = addAction(tr("Browse") + "...");
    connect(browseAction, &QAction::triggered, this, [this] { emit pathSelected(QStringList()); });
    addSeparator();
    clearAction = addAction(tr("Clear List"));
    clearAction->setEnabled(false);
    connect(clearAction, &QAction::triggered, this, &LastPathMenu::askClearList);
    addSeparator();
    if (!recentList || recentList->isEmpty())
        return;

    if (showFiles) {
        addAction(filesTitle)->setEnabled(false);
        int shown = 0;
        for (const QStringList &stored : qAsConst(*recentList)) {
            if (shown >= maxFileEntries)
                break;
            // Only the first path of a group is checked for being an existing file. Groups skipped
            // here or by the filter do not count towards maxFileEntries, since shown grows only
            // once an entry is added.
            const QStringList group = cleanPathList(stored);
            if (group.isEmpty() || !QFileInfo(group.first()).isFile())
                continue;
            if (entryFilter && !entryFilter(group))
                continue;
            const QString text =
                group.size() == 1
                    ? group.first()
                    : QStringLiteral("%1 ... (%2 %3)").arg(group.first()).arg(group.size()).arg(tr("files"));
            QAction *entry = addAction(entryText(text));
            entry->setData(group);
            connect(entry, &QAction::triggered, this, [this, group] { fileEntryTriggered(group); });
            ++shown;
        }
        clearAction->setEnabled(true);
    }

    // Folders are taken from every group with a first path, even one the file section left out.
    // Two groups whose first paths lie in the same folder give one entry, at the position of the
    // earlier group.
    QStringList folders;
    for (const QStringList &group : qAsConst(*recentList)) {
        // An empty path (a stored text with ";" and nothing between) names no folder, not the
        // working folder of the program.
        if (group.isEmpty() || group.first().isEmpty())
            continue;
        const QString folder = QDir::cleanPath(dirOfPath(group.first()));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    addAction(tr("Last folders"))->setEnabled(false);
    for (int i = 0; i < folders.size() && i < maxFolderEntries; ++i) {
        const QStringList one{folders[i]};
        QAction *entry = addAction(entryText(folders[i]));
        entry->setData(one);
        entry->setProperty("folder", true);
        connect(entry, &QAction::triggered, this, [this, one] { emit pathSelected(one); });
    }
    clearAction->setEnabled(true);
}

void LastPathMenu::fileEntryTriggered(const QStringList &group)
{
    if (recentList)
        addRecentPath(*recentList, group);
    // Rebuilding removes the entry being triggered, but its deletion is deferred, so group, which
    // lives in that entry's connection, is still valid for the signal.
    populate();
    emit pathSelected(group);
}

void LastPathMenu::clearList()
{
    if (recentList)
        recentList->clear();
    emit listCleared();
}

void LastPathMenu::askClearList()
{
    styledMessageBox box(this, mbInformation, tr("Do you really want to clear the list of the last paths?"),
                         mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    clearList();
    populate();
}

void LastPathMenu::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        QAction *entry = actionAt(event->pos());
        // Browse, Clear List, the section titles and the separators carry no data, so a right
        // press on them goes to QMenu as usual.
        if (entry && !entry->data().toStringList().isEmpty()) {
            showEntryMenu(entry, event->globalPos());
            event->accept();
            return;
        }
    }
    QMenu::mousePressEvent(event);
}

void LastPathMenu::showEntryMenu(QAction *entry, const QPoint &globalPos)
{
    const QStringList paths = entry->data().toStringList();
    // A folder entry may stand for several groups, so it can be copied but not removed.
    const bool fileEntry = !entry->property("folder").toBool();
    // exec() below runs its own event loop, so the entry may be deleted before Remove Item is
    // handled; the guard then reads null.
    QPointer<QAction> guardedEntry(entry);

    auto *context = new QMenu(this);
    context->setProperty("popup", true);
    context->setAttribute(Qt::WA_DeleteOnClose);
    connect(context->addAction(tr("Copy")), &QAction::triggered, this,
            [paths] { QApplication::clipboard()->setText(paths.join(QLatin1Char('\n'))); });
    if (fileEntry) {
        context->addSeparator();
        connect(context->addAction(tr("Remove Item")), &QAction::triggered, this, [this, paths, guardedEntry] {
            if (recentList) {
                const int at = recentList->indexOf(paths);
                if (at >= 0)
                    recentList->removeAt(at);
            }
            if (guardedEntry) {
                removeAction(guardedEntry);
                guardedEntry->deleteLater();
            }
        });
    }
    context->exec(globalPos);
}

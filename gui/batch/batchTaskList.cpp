// Editing the batch window's task list: clearing, removing, moving, duplicating, splitting,
// combining and calibration frames. Every change stops the thumbnail worker first, so that its
// thread never reads a tile that is changing, and starts a new one afterwards.
#include "gui/batch/batch.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/listContainer.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/styledMessageBox.h"

#include <QFileDialog>
#include <QSlider>

namespace
{
/// The most photos one task can hold.
constexpr int maxTaskPhotos = 200;
} // namespace

// The position in taskItems, or -1 for an unknown id. The search goes by id because a position
// changes with every insertion, removal and move, while ids come from the rising nextTaskId and
// stay with their tile.
int batch::indexOfTask(int id) const
{
    for (int i = 0; i < taskItems.size(); ++i)
        if (taskItems.at(i)->id == id)
            return i;
    return -1;
}

// Null for an unknown id, so a caller must test the result before using it.
batchTaskItem *batch::taskById(int id) const
{
    const int i = indexOfTask(id);
    return i < 0 ? nullptr : taskItems.at(i);
}

// Blocks until the user answers; anything but Yes counts as a refusal.
bool batch::confirm(const QString &question)
{
    styledMessageBox box(mainWindowWidget, mbConfirmation, question, mbYes | mbNo);
    return box.exec() == mbYes;
}

// Puts the new tile at the same place in taskItems and taskContainer, which have to stay in the
// same order. It leaves the thumbnail worker alone: the caller stops it before and starts it again
// after.
batchTaskItem *batch::insertNewTask(int index, const QList<batchTaskItemCore_t> &cores, const QString &name)
{
    auto *item = new batchTaskItem(this, nextTaskId++, cores, QString(), name, thumbSizeSlider->value());
    applySettings(item);
    // With three tasks, an index of 7 becomes 3 (append) and -1 becomes 0. Both insertions below
    // use the clamped value.
    index = std::max(0, std::min(index, int(taskItems.size())));
    taskItems.insert(index, item);
    taskContainer->insertItem(index, item);
    connectTaskItem(item);
    listContainer::setItemSelected(item, true);
    return item;
}

// Qt::UniqueConnection makes a second call for the same tile harmless: a repeated connection is
// refused, so one menu click can't run an operation twice.
void batch::connectTaskItem(batchTaskItem *item)
{
    // selectAll is overloaded; qOverload<>() picks the one without arguments, to match the signal.
    connect(item, &batchTaskItem::selectAllRequested, taskContainer, qOverload<>(&listContainer::selectAll),
            Qt::UniqueConnection);
    connect(item, &batchTaskItem::duplicateItem, this, &batch::duplicateThis, Qt::UniqueConnection);
    connect(item, &batchTaskItem::splitItem, this, &batch::splitThis, Qt::UniqueConnection);
    connect(item, &batchTaskItem::moveRequest, this, &batch::move, Qt::UniqueConnection);
    connect(item, &batchTaskItem::removeSelectedRequested, this, &batch::removeSelected, Qt::UniqueConnection);
    connect(item, &batchTaskItem::combineSelectedRequested, this, &batch::combineSelected, Qt::UniqueConnection);
    connect(item, &batchTaskItem::assignDarkFrameRequested, this, &batch::assignDarkFrame, Qt::UniqueConnection);
    connect(item, &batchTaskItem::assignFlatFrameRequested, this, &batch::assignFlatFrame, Qt::UniqueConnection);
}

// The tile leaves both lists before it is deleted, so neither keeps a dangling pointer. The
// thumbnail worker must already be stopped.
void batch::removeTask(batchTaskItem *item)
{
    taskItems.removeAll(item);
    taskContainer->takeItem(item);
    delete item;
}

// With loadList true the question is skipped. The worker isn't started again, as no tile is left
// that needs thumbnails.
void batch::clearList(bool loadList)
{
    if (!loadList && !confirm(tr("Do you really want to delete all tasks?")))
        return;
    stopThumbnailWorker();
    while (!taskItems.isEmpty())
        removeTask(taskItems.first());
    setControlsEnabled(true);
}

void batch::clearList()
{
    clearList(false);
}

// The question comes before the worker is stopped, so a No leaves the thumbnails loading
// undisturbed.
void batch::removeSelected()
{
    if (!confirm(tr("Do you really want to remove the selected tasks?")))
        return;
    stopThumbnailWorker();
    for (batchTaskItem *item : taskContainer->selectedItems())
        removeTask(item);
    startThumbnailWorker();
    setControlsEnabled(true);
}

// The index counts places in the list without the moved tile. Moving A to 3 in A B C D first
// leaves B C D, then gives B C D A, which is why n - 1 means the bottom. Callers pass 0 to n - 1.
void batch::moveTask(batchTaskItem *item, int index)
{
    taskItems.removeAll(item);
    taskItems.insert(std::max(0, std::min(index, int(taskItems.size()))), item);
    taskContainer->takeItem(item);
    taskContainer->insertItem(index, item);
}

// Modes: 1 to the top, 2 to the bottom, 3 one up, 4 one down. A tile already at the edge it would
// move towards stays where it is.
void batch::move(int id, int mode)
{
    stopThumbnailWorker();
    const QList<batchTaskItem *> items = taskContainer->items;
    int i = -1;
    for (int k = 0; k < items.size(); ++k)
        if (items.at(k)->id == id)
            i = k;
    // Even for an unknown id the worker has been stopped, so it must be started again before
    // leaving.
    if (i < 0) {
        startThumbnailWorker();
        setControlsEnabled(true);
        return;
    }
    batchTaskItem *item = items.at(i);
    const int n = items.size();
    if (mode == 1 && i != 0)
        moveTask(item, 0);
    else if (mode == 2 && i < n - 1)
        moveTask(item, n - 1);
    else if (mode == 3 && i != 0)
        moveTask(item, i - 1);
    else if (mode == 4 && i < n - 1)
        moveTask(item, i + 1);
    startThumbnailWorker();
    setControlsEnabled(true);
    taskScrollArea->ensureWidgetVisible(item, 0, 100);
}

// The modes are those of move(). The loop walks a copy of the list taken before the first move, so
// the reordering can't make it skip a tile or visit one twice.
void batch::moveSelected(int mode)
{
    stopThumbnailWorker();
    const QList<batchTaskItem *> items = taskContainer->items;
    const int n = items.size();
    batchTaskItem *last = nullptr;
    // One-step moves start from the edge they head for, so the positions in the copy still hold
    // for the tiles to come. Moving A and B down in A B C D takes B first (A C B D), then A (C A B
    // D).
    const bool forward = mode == 1 || mode == 3;
    for (int k = 0; k < n; ++k) {
        const int i = forward ? k : n - 1 - k;
        batchTaskItem *item = items.at(i);
        if (!item->isSelected())
            continue;
        last = item;
        if (mode == 1 && i > 0)
            moveTask(item, 0);
        else if (mode == 3 && i > 0)
            moveTask(item, i - 1);
        else if (mode == 2 && i < n - 1)
            moveTask(item, n - 1);
        else if (mode == 4 && i < n - 1)
            moveTask(item, i + 1);
    }
    startThumbnailWorker();
    setControlsEnabled(true);
    if (last)
        taskScrollArea->ensureWidgetVisible(last, 0, 100);
}

void batch::moveTop()
{
    moveSelected(1);
}

void batch::moveBottom()
{
    moveSelected(2);
}

void batch::moveUp()
{
    moveSelected(3);
}

void batch::moveDown()
{
    moveSelected(4);
}

// Steps from the first selected tile to the one above, staying on the top tile at the edge. No
// tile changes place, so the thumbnail worker keeps running.
void batch::switchTaskUp()
{
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    if (selected.isEmpty())
        return;
    const int i = taskContainer->items.indexOf(selected.first());
    taskContainer->selectItem(taskContainer->items.at(std::max(0, i - 1))->id);
    const QList<batchTaskItem *> now = taskContainer->selectedItems();
    if (!now.isEmpty())
        taskScrollArea->ensureWidgetVisible(now.first(), 50, 50);
}

// The counterpart of switchTaskUp: it steps from the last selected tile and stops at n - 1.
void batch::switchTaskDown()
{
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    if (selected.isEmpty())
        return;
    const int n = taskContainer->items.size();
    const int i = taskContainer->items.indexOf(selected.last());
    taskContainer->selectItem(taskContainer->items.at(std::min(n - 1, i + 1))->id);
    const QList<batchTaskItem *> now = taskContainer->selectedItems();
    if (!now.isEmpty())
        taskScrollArea->ensureWidgetVisible(now.last(), 50, 50);
}

// The copy takes the original's index and so lands just above it. Only the photo list is handed
// over: the name is left to the default, and the settings come from applySettings.
void batch::duplicateThis(int id)
{
    stopThumbnailWorker();
    const int i = taskContainer->items.indexOf(taskById(id));
    if (i >= 0)
        insertNewTask(i, taskContainer->items.at(i)->coreList);
    startThumbnailWorker();
    setControlsEnabled(true);
}

/// One task per photo where the task stood, in reverse photo order (each insertion pushes the earlier
/// ones down), then the task itself goes.
static void splitAt(batch *window, batchTaskItem *item)
{
    const QList<batchTaskItemCore_t> cores = item->coreList;
    const int position = window->taskItems.indexOf(item);
    for (const batchTaskItemCore_t &core : cores)
        window->insertNewTask(position, {core});
    // Removed by pointer, not by position: a task at 2 split into three photos has been pushed
    // down to 5 by now.
    window->taskItems.removeAll(item);
    window->taskContainer->takeItem(item);
    delete item;
}

// A task with one photo is left alone, as splitting would only replace it with another of the same
// photo.
void batch::splitThis(int id)
{
    stopThumbnailWorker();
    batchTaskItem *item = taskById(id);
    if (item && item->coreList.size() != 1) {
        splitAt(this, item);
        setControlsEnabled(true);
    }
    startThumbnailWorker();
}

void batch::splitSelected()
{
    stopThumbnailWorker();
    // A copy, because splitAt inserts into and removes from the container's list while the loop
    // runs.
    const QList<batchTaskItem *> items = taskContainer->items;
    for (batchTaskItem *item : items)
        if (item->isSelected() && item->coreList.size() != 1)
            splitAt(this, item);
    startThumbnailWorker();
    setControlsEnabled(true);
}

void batch::combineSelected()
{
    stopThumbnailWorker();
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    if (selected.size() >= 2) {
        // Read before the removal below, while the first tile still has a position.
        const int position = taskContainer->items.indexOf(selected.first());
        QList<batchTaskItemCore_t> joined;
        QStringList paths;
        for (batchTaskItem *item : selected)
            for (const batchTaskItemCore_t &core : item->coreList) {
                joined.append(core);
                paths.append(core.path);
            }
        QList<batchTaskItemCore_t> checked;
        // Both checks come before any tile is removed, so a refused combination leaves the
        // selected tasks as they were. A total of 200 photos passes, 201 does not.
        if (!checkTaskPhotos(paths, checked)) {
            // The check has told the user why.
        } else if (joined.size() > maxTaskPhotos) {
            styledMessageBox box(mainWindowWidget, mbError, tr("Too many images!"), mbOk);
            box.exec();
        } else {
            for (batchTaskItem *item : selected)
                removeTask(item);
            // insertNewTask gives a tile the current nextTaskId and then raises it, so the value
            // read beforehand is the id of the next tile made, by which the combined task is
            // selected.
            const int id = nextTaskId;
            addTasksFinishedSingle(joined, position);
            taskContainer->selectItem(id);
            setControlsEnabled(true);
        }
    }
    startThumbnailWorker();
}

// The first selected tile that accepts calibration and has photos decides the dialog's start
// folder and filter; the chosen file then goes to the whole selection.
void batch::assignFrame(bool dark)
{
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    QString folder;
    int kind = -1;
    for (batchTaskItem *item : selected)
        if (item->acceptsCalibration && !item->coreList.isEmpty()) {
            folder = dirOfPath(item->coreList.first().path);
            kind = inputFileKind(item->coreList.first().path, false);
            break;
        }
    // Kind 5 offers TIFF and FITS only. Other kinds, and the -1 left when no tile qualified, get
    // the long list with the raw formats.
    const QString filter =
        kind == 5 ? " (*.tif *.tiff *.fit *.fts *.fits)"
                  : " (*.tif *.tiff *.fit *.fts *.fits *.pgm *.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf "
                    "*.gpr *.dng *.pef *.arw *.dcr *.kdc *.srf *.sr2 *.raf *.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw)";
    const QString caption = dark ? tr("Set dark frame for selected") : tr("Set flat frame for selected");
    QString path;
    // A hook, when set, stands in for the dialog; value(0) gives an empty path if it returns no
    // file.
    if (fileDialogHook()) {
        path = fileDialogHook()(true, folder).value(0);
    } else {
        path = QFileDialog::getOpenFileName(nullptr, caption, folder, filter, nullptr,
                                            QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
    }
    // A cancelled dialog gives an empty path, which is handed on like any other. Tiles without RAW
    // or FITS photos need no test here, since the setters ignore the call on them.
    for (batchTaskItem *item : selected) {
        if (dark)
            item->setDarkFrame(path);
        else
            item->setFlatFrame(path);
    }
}

void batch::assignDarkFrame()
{
    assignFrame(true);
}

void batch::assignFlatFrame()
{
    assignFrame(false);
}

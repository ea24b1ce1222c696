// The edit history: one row per settings edit with a full copy of its layer's record, and with
// "Misc/LayerMaskUndo" the layer masks in compressed undo files of the session folder.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QSignalBlocker>
#include <QTimer>

namespace
{
/// How often held edit rows look whether their panels have written their changes.
constexpr int heldRowRetryMs = 20;

// The cast is unchecked: it holds because doAddToHistory sets a historyItem on each item it adds.
// The index must lie between 0 and count() - 1.
historyItem *rowAt(QListWidget *list, int index)
{
    return static_cast<historyItem *>(list->itemWidget(list->item(index)));
}

// Writing in doAddToHistory and reading in applyHistory share this name, so both must keep to it.
// Layer 2, number 3 gives "layerUndo_2_3", joined to sessionPath without adding a separator.
QString maskUndoPath(const processingProject *project, int layer, int number)
{
    return project->sessionPath + QString::asprintf("layerUndo_%d_%d", layer, number);
}

bool maskUndoOn()
{
    return settingsStore && settingsStore->misc.layerMaskUndo;
}

// takeItem hands the item over to the caller, hence the second delete. Later rows move up by one,
// so a loop that removes rows must run downwards or stay at the same index.
void removeRow(QListWidget *list, int index)
{
    QListWidgetItem *item = list->item(index);
    delete list->itemWidget(item);
    delete list->takeItem(index);
}
} // namespace

// A row also waits when others are already held, even if the panels have finished by then, so that
// the rows enter the list in the order of the edits.
void mainWindow::doAddToHistory(QString text)
{
    // The row copies the layer's record, into which a panel writes a change made during a
    // tone-mapping pass only once the pass has ended: until then the row waits.
    if (!heldHistoryRows.isEmpty() || panelChangesHeld()) {
        // The layer is noted now, because the user may have switched layers by the time the row is
        // added. The settings are copied only then.
        heldHistoryRows.append({text, project ? project->tm.currentLayer : 0});
        // Only the first held row starts the timer; later ones are added by the same retry.
        if (heldHistoryRows.size() == 1)
            QTimer::singleShot(heldRowRetryMs, this, [this] { addHeldHistoryRows(); });
        return;
    }
    doAddToHistory(text, -1, false, false);
}

bool mainWindow::panelChangesHeld() const
{
    return panelChangeDeferral::waitingAnywhere() > 0 || (toneCurvePanel && toneCurvePanel->curveChangeWaiting());
}

// Looks again every heldRowRetryMs until the panels have written their changes, then adds all held
// rows in order of arrival.
void mainWindow::addHeldHistoryRows()
{
    // clearHistory may have dropped the held rows while the timer was running.
    if (heldHistoryRows.isEmpty())
        return;
    if (panelChangesHeld()) {
        QTimer::singleShot(heldRowRetryMs, this, [this] { addHeldHistoryRows(); });
        return;
    }
    const QList<heldHistoryRow_t> rows = heldHistoryRows;
    heldHistoryRows.clear();
    for (const heldHistoryRow_t &row : rows)
        doAddToHistory(row.text, row.layer, false, false);
}

// Appends a row and makes it the current one, after dropping the rows it replaces. The record must
// be up to date before the row is built, since the row keeps what the record holds at that moment.
void mainWindow::doAddToHistory(QString text, int layer, bool startingPoint, bool layerMask)
{
    if (!historyList || !project)
        return;
    // Callers pass -1 for the current layer; any other value outside 0 to 9 would index past the
    // layer arrays.
    if (layer < 0 || layer > 9)
        layer = project->tm.currentLayer;
    // A selection change restores the row it lands on, so without the blocker adding a row would
    // start a restore.
    const QSignalBlocker block(historyList);
    tmSettings_t &record = project->tm.layerSettings[layer];
    // The panels show the current layer; a starting row is written for a record that was just set
    // from elsewhere (a project, a new layer), which the panels may not show yet.
    if (layer == project->tm.currentLayer && !startingPoint)
        syncCurvesToSettings(&record);

    for (int i = historyList->count() - 1; i >= 0; --i)
        if (rowAt(historyList, i)->label->text().isEmpty())
            removeRow(historyList, i);
    // A new edit after an undo discards the rows that could have been redone. With rows 0 to 3 and
    // row 1 current, rows 3 and 2 go and the new row becomes row 2. Starting rows stay, as
    // applyHistory may need them for their layers. With no current row nothing is dropped.
    const int current = historyList->currentRow();
    for (int i = historyList->count() - 1; i > current && current >= 0; --i)
        if (!rowAt(historyList, i)->startingPoint)
            removeRow(historyList, i);

    auto *row = new historyItem(text, layer, startingPoint, record);
    if (maskUndoOn()) {
        // The counter and the file belong to the row's own layer, which need not be the current one.
        if (layerMask)
            ++project->tm.layerUndoCount[layer];
        // Every row notes the mask state it belongs to, not just the mask edits. From a count of
        // 0, a mask edit gets 1 and writes file 1; a slider edit after it also notes 1 and writes
        // no file.
        row->maskUndoIndex = project->tm.layerUndoCount[layer];
        if (layerMask)
            project->images.layerMasks[layer].dumpRawData_b1(maskUndoPath(project, layer, row->maskUndoIndex));
    }
    // Rows of the upper layers are disabled while layers are off, and skipDisabledHistoryItems
    // passes over them.
    row->setEnabled(project->tm.layersEnabled || layer == 0);
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(0, int(18 * uiScale)));
    historyList->addItem(item);
    historyList->setItemWidget(item, row);
    historyList->setCurrentRow(historyList->count() - 1);

    const int now = historyList->currentRow();
    for (int i = 0; i < historyList->count(); ++i)
        rowAt(historyList, i)->setState(i > now ? 1 : (i == now ? 0 : -1));
    updateUndoRedoActions(uiEnabled);
}

// Goes straight to the full form, past the queue of held rows, so the mask is written as it is
// now. Without a project that call returns at once.
void mainWindow::addMaskUndoStep()
{
    const int layer = project ? project->tm.currentLayer : 0;
    doAddToHistory(tr("Layer #%1 mask modified").arg(layer), layer, false, true);
}

// A layer of -1 clears everything and writes new starting rows; another value removes only that
// layer's rows. When a surviving row takes over the selection, its state is applied at the end.
void mainWindow::clearHistory(int layer)
{
    if (!historyList || !project)
        return;
    logMessage("clearHistory layer=%d\n", layer);
    // Held rows go too, or the timer would bring them into the cleared list.
    for (int i = int(heldHistoryRows.size()) - 1; i >= 0; --i)
        if (layer == -1 || heldHistoryRows[i].layer == layer)
            heldHistoryRows.removeAt(i);
    bool restore = false;
    {
        const QSignalBlocker block(historyList);
        const int current = historyList->currentRow();
        bool currentRemoved = false;
        historyItem *survivor = nullptr;
        for (int i = 0; i < historyList->count();) {
            historyItem *row = rowAt(historyList, i);
            if (layer == -1 || row->layer == layer) {
                if (i == current)
                    currentRemoved = true;
                removeRow(historyList, i);
                continue;
            }
            // The first surviving row after the removed current one takes its place.
            if (currentRemoved && !survivor)
                survivor = row;
            ++i;
        }
        if (layer == -1) {
            // Counters first: the start rows must not point at undo files of the old history.
            for (int32_t &count : project->tm.layerUndoCount)
                count = 0;
            // Each call sets its own blocker, which on leaving returns to the blocked state set
            // here, so the list stays silent throughout.
            for (int i = 0; i < 10; ++i)
                if (i == 0 || project->tm.layerEnabled[i])
                    doAddToHistory("START", i, true, false);
        } else if (layer >= 0 && layer < 10) {
            project->tm.layerUndoCount[layer] = 0;
        }
        if (survivor) {
            // The removals have shifted the indexes, so the survivor is found again by its
            // pointer.
            for (int i = 0; i < historyList->count(); ++i)
                if (rowAt(historyList, i) == survivor)
                    historyList->setCurrentRow(i);
            restore = true;
        } else if (historyList->count() > 0) {
            // This only moves the selection; no settings are restored.
            historyList->setCurrentRow(historyList->count() - 1);
        }
    }
    if (restore)
        applyHistory();
    logMessage("clearHistory_%d done\n", layer);
}

// Searches only downwards. If no later row is enabled, the selection stays where it is.
void mainWindow::skipDisabledHistoryItems()
{
    if (!historyList)
        return;
    const int current = historyList->currentRow();
    // A row's own state counts: the whole list is disabled while tone mapping is not ready.
    if (current < 0 || rowAt(historyList, current)->isEnabledTo(historyList))
        return;
    // The selection change restores the row, as a click on it would.
    for (int i = current + 1; i < historyList->count(); ++i)
        if (rowAt(historyList, i)->isEnabledTo(historyList)) {
            historyList->setCurrentRow(i);
            return;
        }
}

// Brings all layers to the state of the current row: first one row is picked per layer, then
// masks, then the other layers' settings, and last the current row's layer, which is tone mapped.
void mainWindow::applyHistory()
{
    if (!historyList || !project)
        return;
    {
        // This very call restores the row it lands on.
        const QSignalBlocker block(historyList);
        skipDisabledHistoryItems();
    }
    const int current = historyList->currentRow();
    if (current < 0)
        return;
    for (int i = 0; i < historyList->count(); ++i)
        rowAt(historyList, i)->setState(i > current ? 1 : (i == current ? 0 : -1));

    // Each layer's row: the nearest at or before the current one, else its first after it.
    historyItem *rows[10] = {};
    // The first row met going back wins. With starting rows for layers 0 and 2, then an edit of
    // each, and the layer 0 edit current, layer 2 gets its starting row and not its later edit.
    for (int i = current; i >= 0; --i) {
        historyItem *row = rowAt(historyList, i);
        if (row->layer >= 0 && row->layer < 10 && !rows[row->layer])
            rows[row->layer] = row;
    }
    for (int i = current + 1; i < historyList->count(); ++i) {
        historyItem *row = rowAt(historyList, i);
        if (row->layer >= 0 && row->layer < 10 && !rows[row->layer])
            rows[row->layer] = row;
    }

    // Both calls must be undone on every way out, including the early return below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    const int currentLayer = rowAt(historyList, current)->layer;

    if (maskUndoOn()) {
        for (int i = 0; i < 10; ++i) {
            // layerUndoCount tells which mask state is in memory, so a mask that already matches
            // its row is not read again.
            if (!project->tm.layerEnabled[i] || !rows[i] || rows[i]->maskUndoIndex == project->tm.layerUndoCount[i])
                continue;
            pyramid &mask = project->images.layerMasks[i];
            const int number = rows[i]->maskUndoIndex;
            // Number 0 is the state before the first mask edit, for which no file exists: the mask
            // is cleared instead.
            if (number > 0) {
                if (!mask.readRawData_b1(maskUndoPath(project, i, number))) {
                    // Painting and cursor come back before the box opens. The return leaves all
                    // settings records untouched, and this layer's count still names its former
                    // mask state.
                    setUpdatesEnabled(true);
                    QApplication::restoreOverrideCursor();
                    styledMessageBox box(this, mbError, tr("Failed to restore layer mask."), mbOk);
                    box.exec();
                    return;
                }
                mask.updateLevels(0, project->panoramaMode);
            } else {
                mask.clear();
            }
            if (workspace) {
                QMutexLocker lock(&displayMutex);
                workspace->imageArea->render(false, true, i, false);
            }
            if (layers)
                layers->updateThumbnails(true);
            // The count follows the mask back: after a return from 3 to 1, the next mask edit
            // takes number 2 again.
            project->tm.layerUndoCount[i] = number;
        }
    }

    // The copy comes after itemChanged, so the row's values stand whatever that call writes into
    // the record. rows[i] must not be null; both callers check it.
    auto restore = [this, &rows](int i) {
        if (layers)
            layers->itemChanged(i, true, true);
        copyToneMappingSettings(&project->tm.layerSettings[i], &rows[i]->settings);
    };
    // The current row's layer is left out here and done last, so that the panels end up showing
    // it. Layer 0 counts as present without its enabled flag.
    for (int i = 0; i < 10; ++i) {
        if (i == currentLayer || !rows[i] || !(i == 0 || project->tm.layerEnabled[i]))
            continue;
        restore(i);
        applySettingsToPanels(this, &project->tm.layerSettings[i], true);
    }
    if (rows[currentLayer] && (currentLayer == 0 || project->tm.layerEnabled[currentLayer])) {
        restore(currentLayer);
        tmSettings_t &record = project->tm.layerSettings[currentLayer];
        // With automatic clipping the row's stored points are replaced by the full range, 0 to 1,
        // before the panels read the record.
        if (record.autoClipping) {
            record.whitePointValue = 1;
            record.blackPointValue = 0;
        }
        for (toolBox *panel : {static_cast<toolBox *>(colorSaturationPanel), static_cast<toolBox *>(colorAdjustPanel),
                               static_cast<toolBox *>(vignettePanel)}) {
            if (panel)
                panel->switchEffectOn();
        }
        applySettingsToPanels(this, &record, true);
        doToneMapping(nullptr);
        if (histogramPanel) {
            {
                // The update runs silently; the points are then reported once, by the explicit
                // signal below.
                const QSignalBlocker block(histogramPanel);
                histogramPanel->update(false);
            }
            if (histogramPanel->levelsEditor && histogramPanel->levelsEditor->area)
                emit histogramPanel->histogramPointsMovedWithData(histogramPanel->levelsEditor->area->blackPoint,
                                                                  histogramPanel->levelsEditor->area->whitePoint);
        }
        presetItemChanged(record.presetId, true);
    }

    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    updateUndoRedoActions(uiEnabled);
    for (toolBox *panel : {static_cast<toolBox *>(colorSaturationPanel), static_cast<toolBox *>(colorAdjustPanel),
                           static_cast<toolBox *>(vignettePanel)})
        if (panel && panel->lockButton && panel->lockButton->isChecked()) {
            // One locked panel is enough: the call names no panel, so a second would only repeat
            // it.
            invalidatePresets(true, false);
            break;
        }
}

// The preset grid of the main window: tiles from the preset folders, their order, filter and
// layout, selection, the preset operations and the thumbnail job.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKeys.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/setupUserGroups.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/scrollWhenLaidOut.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace
{
// The bytes live only as long as the returned QByteArray. The callers take constData() inside the
// logMessage() call itself, where the temporary lasts until the call is over; a pointer kept
// beyond that statement would dangle.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

void errorBox(QWidget *parent, const QString &text)
{
    styledMessageBox box(parent, mbError, text, mbOk);
    box.exec();
}

// Blocks in a modal box and returns true for Yes alone, so any other way of leaving the box counts
// as a refusal.
bool confirmBox(QWidget *parent, const QString &text)
{
    styledMessageBox box(parent, mbConfirmation, text, mbYes | mbNo);
    return box.exec() == mbYes;
}

// Gathers the three values that presetLessThan() orders by, so the comparison needs no access to
// the widget itself.
presetSortKey_t sortKey(const presetItem *tile)
{
    return presetSortKey_t{tile->id, tile->builtIn, tile->path};
}
} // namespace

// Linear search by id that returns the first match, or nullptr when no tile has the id. Callers
// rely on the null result, for instance when a thumbnail arrives for a tile that is already gone.
presetItem *mainWindow::presetTile(int id) const
{
    for (presetItem *tile : presetItems)
        if (tile->id == id)
            return tile;
    return nullptr;
}

// Has to run exactly once per tile, both for those loaded at the start and for those added later;
// a second run would make each signal act twice. The two lambdas pass only the id, which leaves
// the further parameter of presetItemChanged() and presetItemReplace() at its default.
void mainWindow::connectPresetTile(presetItem *tile)
{
    connect(tile, &presetItem::defaultRegenerateNeeded, this, &mainWindow::regenerateDefaultPresetThumb);
    connect(tile, &presetItem::itemSelected, this, [this](int tileId) { presetItemChanged(tileId); });
    connect(tile, &presetItem::removeItem, this, &mainWindow::presetItemRemove);
    connect(tile, &presetItem::itemRenamed, this, &mainWindow::presetItemRename);
    connect(tile, &presetItem::itemReplaced, this, [this](int tileId) { presetItemReplace(tileId); });
}

// Fills the grid in two passes, built-in folder first and user folder second, then restores the
// stored filter and group. It is meant to run once: another run would append the tiles again and
// double the connections made at the end.
void mainWindow::loadPresetTiles()
{
    // Both scans get the address of this one string, so whatever they leave in it is what goes
    // back into the settings after the second pass.
    QString defaultPath = settingsStore->misc.defaultToneMappingSettings;
    for (int pass = 0; pass < 2; ++pass) {
        const bool builtIn = pass == 0;
        const QList<presetEntry_t> entries =
            scanPresetFolder(builtIn, builtIn ? builtInPresetFolder() : userPresetFolder(), &defaultPath);
        for (const presetEntry_t &entry : entries) {
            // Made in the grid's widget: a tile that changes parent is restyled throughout.
            auto *tile =
                new presetItem(this, entry.id, entry.builtIn, entry.path, entry.name, presetGrid->parentWidget());
            tile->settings = entry.settings;
            if (!entry.builtIn)
                tile->setUserGroup(entry.group);
            presetItems.append(tile);
            connectPresetTile(tile);
        }
    }
    settingsStore->misc.defaultToneMappingSettings = defaultPath;

    refreshPresetGroups();
    const int option = settingsStore->misc.presetFilterOption;
    // button() returns null for an id the group doesn't know, so a stored option without a button
    // leaves the checked one as it is.
    if (QAbstractButton *button = presetFilterGroup->button(option))
        button->setChecked(true);
    if (option == 2) {
        const QString group = settingsStore->misc.presetFilterUserGroup;
        // A stored group that no longer exists gives -1, which becomes 0, the "Not grouped" entry.
        // On an empty combo box, setting index 0 changes nothing and the index stays -1.
        int found = group.isEmpty() ? -1 : presetGroupCombo->findText(group, Qt::MatchExactly | Qt::MatchCaseSensitive);
        presetGroupCombo->setCurrentIndex(std::max(0, found));
    }
    logMessage("Preset loading completed\n\n");
    // Connected only now, so that restoring the button and the group above doesn't filter the grid
    // on every step; the single call at the end does it once.
    connect(presetGroupCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &mainWindow::filterPresets);
    connect(presetFilterGroup, &QButtonGroup::idClicked, this, &mainWindow::filterPresets);
    connect(presetThumbSizeSlider, &QSlider::valueChanged, this, &mainWindow::leftTabResized);
    connect(addPresetButton, &QPushButton::clicked, this, &mainWindow::addNewPresetSlot);
    filterPresets(presetFilterGroup->checkedId());
}

// Writes the state that loadPresetTiles() reads back. No checked button (-1) is stored as option
// 0. Group index 0 or -1 is stored as an empty name, which loading turns into index 0 again, so
// the translated "Not grouped" text never reaches the settings.
void mainWindow::storePresetGridState()
{
    if (!settingsStore)
        return;
    settingsStore->misc.presetFilterOption = std::max(0, presetFilterGroup->checkedId());
    settingsStore->misc.presetFilterUserGroup =
        presetGroupCombo->currentIndex() >= 1 ? presetGroupCombo->currentText() : QString();
    settingsStore->misc.presetThumbSize = presetThumbSizeSlider->value();
}

// Rebuilds the group list without emitting currentIndexChanged, so the caller has to filter the
// grid itself. The earlier choice is not kept: a refilled combo box stands at index 0.
void mainWindow::refreshPresetGroups()
{
    const QSignalBlocker blocker(presetGroupCombo);
    presetGroupCombo->clear();
    const QStringList groups = presetGroupNames(userPresetFolder());
    for (int i = 0; i < groups.size(); ++i) {
        // "Not grouped" is added only ahead of a real group. The box therefore holds either
        // nothing or at least two entries, and an index above 0 always means a named group.
        if (i == 0)
            presetGroupCombo->addItem(tr("Not grouped"));
        presetGroupCombo->addItem(groups.at(i), groups.at(i));
    }
}

// Places the tiles first and fits their width afterwards. leftTabResized() may find another column
// count and then place them a second time through filterPresets1().
void mainWindow::filterPresets(int option)
{
    filterPresets1(option);
    leftTabResized();
}

// Sorts the tiles, shows those that pass the filter and puts them into the grid row by row. It
// sorts presetItems itself, so the list order is the display order from then on, hidden tiles
// included.
void mainWindow::filterPresets1(int option)
{
    // The argument counts only when the button group sent it. The group combo box is connected to
    // the same slot and delivers its own index: picking entry 3 arrives here as option 3 and has
    // to be replaced by the checked button's id, 2.
    if (option == -1 || sender() != presetFilterGroup)
        option = presetFilterGroup->checkedId();
    setUpdatesEnabled(false);
    presetGroupCombo->setVisible(option == 2 && presetGroupCombo->count() > 0);
    presetScroll->ensureVisible(0, 0, 50, 50);
    // All tiles leave the layout because any of them may get another cell. removeWidget() only
    // takes a tile out of the layout; the widget lives on under its parent.
    for (presetItem *tile : presetItems)
        presetGrid->removeWidget(tile);
    std::stable_sort(presetItems.begin(), presetItems.end(),
                     [](const presetItem *a, const presetItem *b) { return presetLessThan(sortKey(a), sortKey(b)); });
    const int groupIndex = presetGroupCombo->currentIndex();
    const QString groupText = presetGroupCombo->currentText();
    // At least one column, since the cell is found by dividing by this number.
    const int columns = std::max(1, presetColumns);
    // Counts the shown tiles only, so hidden ones leave no gaps. With 3 columns, the fifth shown
    // tile has k = 4 and lands in row 1, column 1.
    int k = 0;
    presetItem *selected = nullptr;
    for (presetItem *tile : presetItems) {
        // Option 0 shows everything and option 1 only the built-in presets. Any other option shows
        // user presets alone: those of the chosen group, or those without a group when the combo
        // box stands at 0 or is empty.
        bool shown;
        if (tile->builtIn)
            shown = option == 0 || option == 1;
        else if (option == 0)
            shown = true;
        else if (option == 1)
            shown = false;
        else
            shown = groupIndex > 0 ? tile->group == groupText : tile->group.isEmpty();
        if (shown) {
            presetGrid->addWidget(tile, k / columns, k % columns);
            tile->show();
            ++k;
            if (!selected && tile->property("imageItemSelected").toBool())
                selected = tile;
        } else {
            tile->hide();
        }
    }
    setUpdatesEnabled(true);
    if (selected)
        presetScroll->ensureWidgetVisible(selected, 0, 50);
}

// Derives the column count and the tile width from the width of the tabs and the size slider.
// While the tabs are hidden nothing is computed and the last column count stays.
void mainWindow::leftTabResized()
{
    if (!toolsTabs || !toolsTabs->isVisible())
        return;
    const double s = uiScale;
    const int W = toolsTabs->width();
    const int T = presetThumbSizeSlider->value();
    double allowance = 30.0;
    const QScreen *screen = toolsTabs->screen();
    const double ratio = toolsTabs->devicePixelRatioF();
    // With scaling in effect the space set aside follows the screen's DPI: 2880 / 96 gives the
    // same 30 as the default, 144 DPI gives 20.
    if (!(QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling) || ratio == 1.0) && screen)
        allowance = 2880.0 / screen->logicalDotsPerInch();
    int n = 1;
    // Ends at the first column count whose tiles would not fit at slider size, so the tiles shrink
    // to at most T * s. With W = 400, T = 100, s = 1 and an allowance of 30, the limits 135, 240
    // and 345 are passed and 450 is not: n = 4, and the width is (400 - 20 - 30) / 4, cut to 87.
    while (W > (T + 5) * s * n + s * allowance)
        ++n;
    setUpdatesEnabled(false);
    const int width = int((W - 5 * s * n - s * allowance) / n);
    // The first pass sets the widths and ends there if the column count is unchanged. Otherwise
    // the tiles are placed anew and get their widths again in the second pass, which then finds
    // the counts equal. It calls filterPresets1() because filterPresets() would come back here.
    for (int pass = 0; pass < 2; ++pass) {
        for (presetItem *tile : presetItems) {
            tile->setUpdatesEnabled(false);
            tile->setFixedWidth(std::max(1, width));
            tile->setUpdatesEnabled(true);
        }
        if (n == presetColumns)
            break;
        presetColumns = n;
        filterPresets1(-1);
    }
    presetThumbSizeSlider->setVisible(W > 400 * s);
    setUpdatesEnabled(true);
}

// Marks the tile with this id as selected and, unless dontLoad is set, loads its settings. An id
// of -1 stands for the default tile and -2 for no tile at all, which is how a changed setting
// clears the selection. dontLoad serves callers whose current settings already are those of the
// tile.
void mainWindow::presetItemChanged(int id, bool dontLoad)
{
    const int layer = project->tm.currentLayer;
    if (layer == 0)
        currentPresetName.clear();
    presetItem *chosen = nullptr;
    for (presetItem *tile : presetItems) {
        const bool selected = id == -1 ? tile->isDefault : (id == tile->id && id != -2);
        if (selected && !chosen) {
            chosen = tile;
            // The name was cleared above and is filled in only for layer 0, so choosing a preset
            // on an upper layer leaves it alone. The last-used file counts as no named preset, and
            // the name stays empty for it.
            if (QFileInfo(tile->path).fileName() != lastUsedPresetFileName && layer == 0)
                currentPresetName = tile->nameLabel->text();
        }
        tile->setProperty("imageItemSelected", selected);
        tile->resizeEvent(nullptr);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; taking the
        // style off and putting it on again makes the new selection state visible.
        tile->style()->unpolish(tile);
        tile->style()->polish(tile);
    }
    tmSettings_t &record = project->tm.layerSettings[layer];
    if (!chosen) {
        // No tile matched, as with id -2: the layer is marked as having no preset, and its
        // settings stay untouched.
        record.presetId = -100;
        return;
    }
    record.presetId = id;
    if (dontLoad)
        return;
    loadSettingsSlot(chosen->path, true, QString());
    // Only a deliberate choice of a preset goes into the history. The default tile (0xEFFF, or
    // whichever has isDefault) and the last-used settings (0xF000) are left out. The preset whose
    // file is called "none" is listed as "neutral".
    if (id != 0xEFFF && id != 0xF000 && !chosen->isDefault) {
        const QString base = QFileInfo(chosen->path).completeBaseName();
        doAddToHistory(tr("Preset") + ": " + (base == "none" ? tr("neutral") : base));
    }
}

void mainWindow::syncCurvesToSettings(tmSettings_t *record)
{
    // The curve editors keep their knots themselves and hand the record only the sampled tables;
    // a record that is copied, or pushed back into the panels, needs the knots too.
    if (!record)
        return;
    if (toneCurvePanel && toneCurvePanel->curveEditor)
        for (int i = 0; i < 4; ++i) {
            const toneCurveToolArea *area = toneCurvePanel->curveEditor->areas[i];
            if (!area)
                continue;
            curveChannel_t &curve = record->curve[i];
            curve.points = area->knots;
            curve.type = area->mode;
            // The editor records whether its curve was modified, the record whether it is the
            // identity, hence the negation.
            curve.identity = !area->modified;
        }
    if (colorSaturationPanel) {
        // The order has to match selectiveEditors: index 0 goes to the hue list, index 1 to the
        // brightness list. A missing editor leaves the record's own list in place.
        selKneePointList_t *lists[2] = {&record->hueSelectivePoints, &record->brightnessSelectivePoints};
        for (int i = 0; i < 2; ++i)
            if (const selectiveCurveTool *editor = colorSaturationPanel->selectiveEditors[i])
                *lists[i] = editor->area->knees;
    }
}

// Thumbnails

presetThumbLocks_t mainWindow::presetThumbLocks() const
{
    // Collects what a thumbnail takes from the current state instead of the preset. A panel or
    // lock button that doesn't exist counts as unlocked. The settings always come from layer 0,
    // whichever layer is being edited.
    presetThumbLocks_t locks;
    auto locked = [](const toolBox *panel) { return panel && panel->lockButton && panel->lockButton->isChecked(); };
    locks.saturation = locked(colorSaturationPanel);
    locks.colorAdjust = locked(colorAdjustPanel);
    locks.vignette = locked(vignettePanel);
    locks.lut = locked(lutPanel);
    locks.layer0 = project->tm.layerSettings[0];
    return locks;
}

// Read here on the GUI thread, because widgets must not be touched from the worker's thread. Tiles
// hidden by the filter get a job too; the visible flag tells the two kinds apart.
QList<presetThumbJob_t> mainWindow::presetThumbJobs() const
{
    QList<presetThumbJob_t> jobs;
    for (const presetItem *tile : presetItems) {
        presetThumbJob_t job;
        job.id = tile->id;
        job.visible = tile->isVisible();
        job.settings = tile->settings;
        jobs.append(job);
    }
    return jobs;
}

// Asks the job to stop and then waits for it. Callers that want the job to go on afterwards have
// to look at presetThumbs.worker before calling this, as it is cleared when the job finishes.
void mainWindow::stopPresetThumbs()
{
    // Only this job is asked to stop: a render or a merge running meanwhile goes on.
    if (presetThumbs.worker)
        presetThumbs.worker->requestStop();
    waitForWorkerToEnd(presetThumbs.worker, presetThumbs.thread, 50);
}

// Renews the thumbnails of all tiles: in a worker thread if pictures are wanted and tone mapping
// is prepared, otherwise by taking the old pictures away. Any job still running is ended first, so
// two never run side by side. With onlyIfMissing it does nothing more once every tile has a
// picture, which also holds for an empty grid.
void mainWindow::invalidatePresets(bool getThumbs, bool onlyIfMissing)
{
    stopPresetThumbs();
    logMessage("invalidatePresets\n");
    if (onlyIfMissing &&
        std::all_of(presetItems.begin(), presetItems.end(), [](const presetItem *tile) { return tile->hasThumbnail; }))
        return;
    // presetThumbLocks() reads the layer 0 record further down, so the knots held by the curve
    // editors have to be in it by then.
    syncCurvesToSettings(&project->tm.layerSettings[0]);
    // Planes left from an earlier merge (photos added or removed since) would show the old picture.
    if (getThumbs && project->standing.tmPrepared() && !stopBackgroundWork) {
        // All connections are made before the thread starts, so no result can be missed. The
        // worker lives in its own thread and the window in the GUI thread, which makes the
        // finished signals queued calls: the tiles are touched only on the GUI thread.
        presetThumbs.thread = new QThread;
        presetThumbs.worker = new presetThumbWorker(project, presetThumbJobs(), presetThumbLocks());
        presetThumbWorker *worker = presetThumbs.worker;
        QThread *thread = presetThumbs.thread;
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, qOverload<>(&presetThumbWorker::generateThumbs));
        startWorkerThread(worker, this, &mainWindow::generatePresetThumbsFinished);
        connect(worker, &presetThumbWorker::finishedSingle, this, &mainWindow::generatePresetThumbsFinishedSingle);
        thread->start(QThread::InheritPriority);
        return;
    }
    // No job is started: each tile gets a null image together with the size a thumbnail would
    // have, so the grid keeps its proportions.
    const QSize size = presetThumbSize(project);
    setUpdatesEnabled(false);
    for (presetItem *tile : presetItems)
        tile->setThumbnail(nullptr, size.width(), size.height());
    setUpdatesEnabled(true);
    logMessage("invalidatePresets - done (not thd), %dx%d\n", size.width(), size.height());
}

// The member is cleared first, because a non-null presetThumbs.worker is what the other methods
// take as a running job. A QObject that belongs to another thread must not be deleted directly, so
// such a worker is left to deleteLater().
void mainWindow::generatePresetThumbsFinished()
{
    presetThumbWorker *worker = presetThumbs.worker;
    presetThumbs.worker = nullptr;
    if (worker) {
        if (worker->thread() == QThread::currentThread())
            delete worker;
        else
            worker->deleteLater();
    }
    logMessage("invalidatePresets - done (thd)\n");
}

void mainWindow::generatePresetThumbsFinishedSingle(int id, QImage image)
{
    // The tile may have been removed since the job started.
    if (presetItem *tile = presetTile(id))
        tile->setThumbnail(&image, image.width(), image.height());
}

// Renders one tile right away on the GUI thread; -1 means the default tile. The worker is a local
// object that never changes threads, so its signal is a direct call and the tile has its picture
// before this returns. job.visible is set whatever the filter currently hides.
void mainWindow::regeneratePresetThumb(int id)
{
    presetItem *tile = presetTile(id == -1 ? 0xEFFF : id);
    if (!tile)
        return;
    QList<presetThumbJob_t> jobs;
    presetThumbJob_t job;
    job.id = tile->id;
    job.visible = true;
    job.settings = tile->settings;
    jobs.append(job);
    presetThumbWorker worker(project, jobs, presetThumbLocks());
    connect(&worker, &presetThumbWorker::finishedSingle, this, &mainWindow::generatePresetThumbsFinishedSingle);
    worker.generateThumbs(job.id);
}

// Operations

void mainWindow::addNewPresetSlot()
{
    logMessage("Adding new user preset\n");
    // Noted before the job is stopped, so that it can be started again at the end with the new
    // tile among its jobs.
    const bool jobWasRunning = presetThumbs.worker != nullptr;
    stopPresetThumbs();
    int userCount = 0, highest = 0;
    for (const presetItem *tile : presetItems)
        if (!tile->builtIn) {
            ++userCount;
            // New ids go one above the highest user id and gaps are not filled: after 1 and 4
            // comes 5, and the first user preset gets 1.
            highest = std::max(highest, tile->id);
        }
    if (userCount >= userPresetLimit) {
        errorBox(this, tr("Too many user presets."));
        return;
    }
    const int id = highest + 1;
    const QString userFolder = userPresetFolder();
    QDir().mkpath(userFolder);
    QStringList names = userPresetBaseNames(userFolder);
    const QString name = newUserPresetName(names);
    QString group;
    // Index 0 is "Not grouped", so only a higher one names a group. A group is a subfolder: with
    // "Portraits" chosen the file goes to userFolder/Portraits/, otherwise directly into the user
    // folder.
    if (userPresetsButton->isChecked() && presetGroupCombo->currentIndex() > 0)
        group = presetGroupCombo->currentText();
    const QString folder = group.isEmpty() ? userFolder + "/" : userFolder + "/" + group + "/";
    const QString path = folder + name + ".lmsx";
    tmSettings_t &record = project->tm.layerSettings[project->tm.currentLayer];
    // The file is written before any tile exists, so a failed write leaves the grid as it was.
    if (!saveSettingsFile(path, record)) {
        errorBox(this, tr("Cannot write file: %1. You may not have the required permissions.")
                           .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
        return;
    }
    // The folder is listed again after the write. If neither listing found a name, although a file
    // was just written, the folder cannot be read.
    names.append(userPresetBaseNames(userFolder));
    if (names.isEmpty()) {
        errorBox(this, tr("Unable to access: '%1'.").arg(userFolder) + "<br><br>" +
                           tr("Lumetra may not have the rights to access the folder. You should either grant the "
                              "rights in your Operating System's security settings or change the location of the "
                              "User Folder in the Lumetra's Options."));
        return;
    }
    auto *tile = new presetItem(this, id, false, path, name, presetGrid->parentWidget());
    // The knots must be in the record before it is copied into the tile, or the tile would hold
    // only the sampled tables.
    syncCurvesToSettings(&record);
    tile->settings = record;
    tile->setUserGroup(group);
    presetItems.append(tile);
    connectPresetTile(tile);
    presetItemChanged(id, true);
    regeneratePresetThumb(id);
    toolsTabs->setCurrentIndex(0);
    // Under the built-in filter the new tile would be hidden, so the view changes to the ungrouped
    // user presets, where it belongs. setChecked() doesn't emit idClicked, which is why
    // filterPresets() is still called below.
    if (builtInPresetsButton->isChecked()) {
        userPresetsButton->setChecked(true);
        presetGroupCombo->setCurrentIndex(0);
    }
    filterPresets(-1);
    // The tile has a cell in the grid only after filterPresets(), so scrolling to it and opening
    // its name for editing come last.
    presetScroll->ensureWidgetVisible(tile, 0, 50);
    tile->enterRenameMode();
    if (jobWasRunning)
        invalidatePresets();
}

// Renames the file first and lets the tile follow only on success. On a name clash or a failure
// the tile gets its old name back, since the editor already shows the new one. Built-in presets
// are never renamed.
void mainWindow::presetItemRename(int id, QString newName)
{
    presetItem *tile = presetTile(id);
    if (!tile || tile->builtIn)
        return;
    const QString oldName = QFileInfo(tile->path).completeBaseName();
    QString newPath, clash;
    switch (renameUserPreset(userPresetFolder(), tile->path, newName, &newPath, &clash)) {
    case presetFileUnchanged:
        return;
    case presetFileExists:
        errorBox(this,
                 tr("File already exists: %1.").arg(QDir::toNativeSeparators(QFileInfo(clash).absoluteFilePath())));
        tile->setName(oldName);
        return;
    case presetFileDone:
        tile->setName(newName);
        if (tile->property("imageItemSelected").toBool() && project->tm.currentLayer == 0)
            currentPresetName = tile->nameLabel->text();
        filterPresets(-1);
        ensureVisibleWhenLaidOut(presetScroll, tile, 0, 0);
        return;
    default:
        errorBox(this, tr("Failed to rename the preset."));
        tile->setName(oldName);
        return;
    }
}

// Overwrites the preset's file with the settings of the current layer. For the last-used settings
// (0xF000) this happens silently, without a question and without an error box. The tile takes over
// the settings only after the file has been written.
void mainWindow::presetItemReplace(int id, bool switchToPreset)
{
    presetItem *tile = presetTile(id);
    if (!tile)
        return;
    const bool lastUsed = id == 0xF000;
    if (!lastUsed && !confirmBox(this, tr("Do you really want to replace the selected preset with current settings?") +
                                           "<br><br>" + QFileInfo(tile->path).completeBaseName()))
        return;
    logMessage("Replacing user preset: %s\n", utf8(tile->path).constData());
    tmSettings_t &record = project->tm.layerSettings[project->tm.currentLayer];
    if (!saveSettingsFile(tile->path, record)) {
        if (!lastUsed)
            errorBox(this, tr("Cannot save settings.") + "<br><br>" + tile->path);
        return;
    }
    syncCurvesToSettings(&record);
    tile->settings = record;
    regeneratePresetThumb(id);
    if (switchToPreset) {
        presetItemChanged(id, true);
        presetScroll->ensureWidgetVisible(tile, 50, 50);
    }
}

// The tile goes only after its file has been deleted; a refused question or a failed deletion
// changes nothing in the grid.
void mainWindow::presetItemRemove(int id)
{
    presetItem *tile = presetTile(id);
    if (!tile || tile->builtIn)
        return;
    if (!confirmBox(this, tr("Do you really want to remove the selected preset?") + "<br><br>" +
                              QFileInfo(tile->path).completeBaseName()))
        return;
    logMessage("Removing user preset: %s\n", utf8(tile->path).constData());
    if (!QFile::remove(tile->path))
        return;
    const bool jobWasRunning = presetThumbs.worker != nullptr;
    stopPresetThumbs();
    if (tile->property("imageItemSelected").toBool() && project->tm.currentLayer == 0)
        currentPresetName.clear();
    const int index = presetItems.indexOf(tile);
    presetItems.removeAt(index);
    presetGrid->removeWidget(tile);
    tile->hide();
    // This slot is reached through a signal of the tile itself, so deleting the tile at once would
    // destroy the sender in the middle of its own call.
    tile->deleteLater();
    filterPresets(-1);
    // Keeps the view near the removed tile by scrolling to the one before it in the list: after
    // removing index 5, index 4 is shown. Removing the first tile has no such neighbour.
    if (index > 0)
        presetScroll->ensureWidgetVisible(presetItems.at(index - 1), 0, 50);
    if (jobWasRunning)
        invalidatePresets();
}

// Makes the settings of another preset, or the built-in default file for -1, the content of the
// default tile. They are loaded first, because the tile then copies them from the current layer's
// record; after that the tile is marked as selected without loading them again.
void mainWindow::regenerateDefaultPresetThumb(int fromId)
{
    if (fromId == -1)
        loadSettingsSlot(builtInDefaultSettingsFile(), true, QString());
    else
        presetItemChanged(fromId, false);
    presetItem *from = fromId == -1 ? nullptr : presetTile(fromId);
    const QString path = from ? from->path : builtInDefaultSettingsFile();
    presetItem *defaultTile = presetTile(0xEFFF);
    if (!defaultTile)
        return;
    tmSettings_t &record = project->tm.layerSettings[project->tm.currentLayer];
    syncCurvesToSettings(&record);
    defaultTile->settings = record;
    defaultTile->path = path;
    defaultTile->thumbnailLabel->setToolTip(path);
    regeneratePresetThumb(0xEFFF);
    presetItemChanged(0xEFFF, true);
    presetScroll->ensureWidgetVisible(defaultTile, 50, 50);
}

void mainWindow::moveToUserGroup(QString groupName)
{
    // The text is the tile's id, the character U+00CD and the group name. Splitting at its first
    // occurrence leaves a group name that contains the character whole. Without it, the id is -1
    // and the group empty. An empty group stands for the ungrouped presets.
    const int split = groupName.indexOf(QChar(0x00CD));
    const int id = split < 0 ? -1 : groupName.left(split).toInt();
    const QString group = split < 0 ? QString() : groupName.mid(split + 1);
    logMessage("%s: id=%d, name=%s\n", "mainWindow::moveToUserGroup", id, utf8(group).constData());
    presetItem *tile = nullptr;
    for (presetItem *candidate : presetItems)
        if (!candidate->builtIn && candidate->id == id)
            tile = candidate;
    if (tile && tile->group == group)
        return;
    QString newPath;
    // The file is moved first; the tile takes its new group and path only when that worked, so the
    // two cannot drift apart.
    if (tile && moveUserPreset(userPresetFolder(), tile->path, group, &newPath) == presetFileDone) {
        tile->setUserGroup(group);
        tile->path = newPath;
        filterPresets(-1);
        return;
    }
    logMessage("Operation failed\n");
    errorBox(this, tr("Operation failed."));
}

// Brings one user tile in line with a change made to its file. The tile is found by file name and,
// if oldGroup is given, by group as well, since two groups may hold files of the same name. A new
// group of ".." takes the tile out of the grid. The grid is not laid out again here;
// showSetupUserGroups() does that after its dialog.
void mainWindow::presetGroupChanged(const QString &fileName, const QString &newGroup, const QString &newPath,
                                    const QString *oldGroup)
{
    for (int i = 0; i < presetItems.size(); ++i) {
        presetItem *tile = presetItems.at(i);
        if (tile->builtIn || QFileInfo(tile->path).fileName() != fileName || (oldGroup && tile->group != *oldGroup))
            continue;
        if (newGroup == "..") {
            const bool jobWasRunning = presetThumbs.worker != nullptr;
            stopPresetThumbs();
            presetItems.removeAt(i);
            presetGrid->removeWidget(tile);
            tile->hide();
            tile->deleteLater();
            if (jobWasRunning)
                invalidatePresets();
        } else {
            tile->setUserGroup(newGroup);
            tile->path = newPath;
            // A kept preset may have moved under a free name.
            const QString base = QFileInfo(newPath).completeBaseName();
            if (tile->nameLabel->text() != base)
                tile->setName(base);
        }
        // Only the first match is handled. Leaving at once also matters because the list may just
        // have lost an entry.
        return;
    }
}

void mainWindow::showSetupUserGroups()
{
    // The folder is created before the dialog works with it.
    QDir().mkpath(userPresetFolder());
    {
        setupUserGroups dialog(this);
        dialog.exec();
    }
    // Refilling the combo box emits nothing and resets it to its first entry, so the grid is
    // filtered explicitly.
    refreshPresetGroups();
    filterPresets(-1);
}

void mainWindow::goToUserPresetFiles()
{
    // Created on demand, so the file manager has a folder to open even before the first preset is
    // saved.
    QDir().mkpath(userPresetFolder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(userPresetFolder()));
}

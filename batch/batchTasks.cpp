// Tasks entering and leaving the batch window: made by hand, created from a folder or dropped
// files, renamed in bulk, saved to and read from task lists; the log, the enabling of the controls
// and the preset list.
#include "batch/batch.h"

#include "batch/addTasksWorker.h"
#include "batch/batchPresetGroupItem.h"
#include "batch/batchTaskItem.h"
#include "batch/listContainer.h"
#include "batch/presetPaths.h"
#include "batch/taskCreator.h"
#include "batch/taskListFile.h"
#include "batch/taskNaming.h"
#include "batch/taskRenamer.h"
#include "core/filePaths.h"
#include "core/fileSystem.h"
#include "core/programOptionsSettings.h"
#include "core/screenHelpers.h"
#include "hdr/genHDR_options.h"
#include "image/processingProject.h"
#include "input/imageLoader.h"
#include "output/saveOptsJpeg.h"
#include "output/saveOptsTiff.h"
#include "ui/myScrollArea.h"
#include "ui/pathEdit.h"
#include "ui/recentPaths.h"
#include "ui/styledMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>

// Returns a reference to one function-local static, so a function assigned through it takes the
// place of the file dialogs in addCustomTask, saveList and loadList. While it is empty, they open
// Qt's own dialogs. The bool is true for opening and false for saving.
std::function<QStringList(bool open, const QString &startFolder)> &batch::fileDialogHook()
{
    static std::function<QStringList(bool, const QString &)> hook;
    return hook;
}

batch::~batch()
{
    // Stopped here because the members are still alive in this body and are destroyed only after
    // it.
    stopThumbnailWorker();
}

void batch::appendLog(const QString &html)
{
    // The line is kept even when there is no view to show it.
    logLines.append(html);
    if (logView)
        logView->append(html);
}

QList<batchTask_t> batch::tasks() const
{
    QList<batchTask_t> list;
    for (batchTaskItem *item : taskItems)
        list.append(item->task());
    return list;
}

taskGroupingHooks_t batch::groupingHooks()
{
    taskGroupingHooks_t hooks;
    // The hook below captures this pointer by value, so it keeps using the daemon the project had
    // at this call, or null without a project.
    exiftoolDaemon *daemon = project ? project->exiftool : nullptr;
    hooks.kindOf = [](const QString &path) { return int(inputFileKind(path, false)); };
    hooks.readMetadata = [daemon](const QString &path, photoMetadata_t &metadata) {
        imageLoader loader(daemon);
        return loader.getExifWithExiftool(path, metadata, false);
    };
    hooks.subImages = [](const QString &path) {
        imageLoader loader;
        return loader.rawSubImages(path);
    };
    // Repaints and timers still run when this hook is called, but clicks and keys are held back,
    // so they cannot start another action in the middle of the grouping.
    hooks.processEvents = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    return hooks;
}

// Replaces records only when the check succeeds. On failure it shows the error in a box and leaves
// them as they were. Without a settings store the allowed size difference is 0.
bool batch::checkTaskPhotos(const QStringList &paths, QList<batchTaskItemCore_t> &records)
{
    const customTaskCheck_t check =
        checkCustomTaskFiles(paths, settingsStore ? settingsStore->misc.allowedSizeDifference : 0, groupingHooks());
    if (!check.ok) {
        styledMessageBox box(mainWindowWidget, mbError, check.error, mbOk);
        box.exec();
        return false;
    }
    records = check.records;
    return true;
}

// An empty forcedFnList makes the user pick the files, and a cancelled dialog ends the call
// without a change. With addTask false the photos are only checked, error box included: no task is
// added, and neither the folder nor the files are remembered.
void batch::addCustomTask(QStringList forcedFnList, bool addTask)
{
    QStringList paths = forcedFnList;
    if (paths.isEmpty()) {
        const QString folder = settingsStore ? settingsStore->batch.createTaskLastDir : QString();
        if (fileDialogHook())
            paths = fileDialogHook()(true, folder);
        else
            paths = QFileDialog::getOpenFileNames(
                nullptr, tr("Add task"), folder, QString(), nullptr,
                QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
        if (paths.isEmpty())
            return;
    }
    QList<batchTaskItemCore_t> records;
    if (!checkTaskPhotos(paths, records) || !addTask)
        return;
    if (settingsStore) {
        settingsStore->batch.createTaskLastDir = dirOfPath(paths.first());
        addRecentPath(settingsStore->batch.taskLastPaths, paths);
    }
    // The thumbnail worker is stopped before the task list grows and started again afterwards, the
    // same order createList keeps.
    stopThumbnailWorker();
    addTasksFinishedSingle(records, taskItems.size());
    startThumbnailWorker();
    setControlsEnabled(true);
}

void batch::addCustomTask()
{
    addCustomTask(QStringList(), true);
}

// Builds one task from the records, gives it the panel's current settings and enters it at the
// same index in taskItems and in the container, so that the two stay in step. The item is
// connected before taskListUpdated announces it.
void batch::addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList, int index)
{
    // Must come before the constructor call below, which advances nextTaskId: this way the prefix
    // is made from the same number the task gets as its id.
    const QString prefix = creator->ordinalPrefix->isChecked() ? taskOrdinalPrefix(nextTaskId) : QString();
    auto *item = new batchTaskItem(this, nextTaskId++, coreList, prefix, QString(), thumbSizeSlider->value());
    applySettings(item);
    // Clamps the index to the list: with three tasks, 7 becomes 3 (append) and -1 becomes 0.
    index = std::max(0, std::min(index, int(taskItems.size())));
    taskItems.insert(index, item);
    taskContainer->insertItem(index, item);
    connectTaskItem(item);
    emit taskListUpdated(item);
}

void batch::addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList)
{
    addTasksFinishedSingle(coreList, taskItems.size());
}

// Shows the creator dialog, then lets a worker group the files into tasks. A non-empty fileList
// means dropped files: the folder row and the filter are hidden and the filter is set to its first
// entry. Otherwise dir, if given, fills the folder field and that folder is scanned after the
// dialog is accepted.
void batch::createList(QString dir, QStringList fileList)
{
    const bool dropped = !fileList.isEmpty();
    creator->folderRow->setVisible(!dropped);
    creator->filterGroup->setVisible(!dropped);
    if (dropped)
        creator->filterCombo->setCurrentIndex(0);
    else if (!dir.isEmpty())
        creator->folderEdit->setPath(dir, false, true);
    if (creator->exec() != QDialog::Accepted || creator->mode() == groupingNone)
        return;
    const auto kindOf = [](const QString &path) { return int(inputFileKind(path, false)); };
    QStringList files = fileList;
    if (!dropped) {
        const QString folder = creator->folderEdit->validatedPath(false);
        if (folder.isEmpty())
            return;
        if (settingsStore)
            addRecentPath(settingsStore->batch.taskLastPaths, {folder});
        files = scanTaskFolder(folder, creator->includeSubfolders->isChecked());
    }
    // Dropped files pass through here too, with the first filter entry chosen above.
    files = filterTaskFiles(files, creator->filterCombo->currentData().toInt(), kindOf);
    taskGroupingOptions_t options;
    options.mode = creator->mode();
    options.fixedCount = creator->fixedCount->value();
    options.minCount = creator->minCount->value();
    options.maxCount = creator->maxCount->value();
    options.maxSecDiff = creator->maxSecDiff->value();
    options.aebOnly = creator->aebOnly->isChecked();
    options.allowedSizeDifference = settingsStore ? settingsStore->misc.allowedSizeDifference : 0;
    options.generateThumbnails = generateThumbnailsCheck->isChecked();

    stopThumbnailWorker();
    // The worker lives on this function's stack. tasksWorker points to it only for the length of
    // the run, so that breakAddTasks can reach it.
    addTasksWorker worker(project, files, creator->includeSubfolders->isChecked() && !dropped, options);
    tasksWorker = &worker;
    // The signal carries no index, so the one-argument overload is chosen, which appends each
    // finished task to the end of the list.
    connect(&worker, &addTasksWorker::finishedSingle, this,
            qOverload<QList<batchTaskItemCore_t> &>(&batch::addTasksFinishedSingle));
    addBreakButton->show();
    setControlsEnabled(false);
    worker.createTasks();
    addBreakButton->hide();
    // Has to be cleared before the controls are enabled again, since the close button stays off
    // while this pointer is set. It would also dangle once the worker goes out of scope.
    tasksWorker = nullptr;
    setControlsEnabled(true);
    startThumbnailWorker();
}

void batch::createList()
{
    createList(QString(), QStringList());
}

void batch::createListIfEmpty()
{
    if (taskItems.isEmpty())
        createList();
}

// Only raises a flag on the worker that createList is running. Without a run the pointer is null
// and nothing happens.
void batch::breakAddTasks()
{
    if (tasksWorker)
        tasksWorker->breakFlag = true;
}

// A single folder is offered as the folder to scan. Anything else, even several folders, goes on
// as a file list, and an empty drop is ignored.
void batch::dropped(QStringList list)
{
    if (list.size() == 1 && QFileInfo(list.first()).isDir())
        createList(list.first(), QStringList());
    else if (!list.isEmpty())
        createList(QString(), list);
}

void batch::renameTasks()
{
    // Read before the dialog opens, and used again below if the user chooses to rename the
    // selected tasks only.
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    // Fewer than two selected tasks preselect renaming all of them, but the user can still switch.
    if (selected.size() < 2)
        renamer->allRadio->setChecked(true);
    else
        renamer->selectedRadio->setChecked(true);
    QString pattern = settingsStore ? settingsStore->batch.renameTasksNamePattern : QString();
    if (pattern.isEmpty())
        pattern = defaultRenameTemplate;
    renamer->nameEdit->setText(pattern);
    renamer->setDefault();
    if (renamer->exec() != QDialog::Accepted)
        return;
    const QList<batchTaskItem *> targets = renamer->selectedRadio->isChecked() ? selected : taskContainer->items;
    const int start = renamer->startNumber->value();
    // Worked out once from the first number and the count, so that each name in the run is given
    // the same width.
    const int width = renameOrdinalWidth(start, targets.size());
    const QString nameTemplate = renamer->nameEdit->text();
    if (settingsStore)
        settingsStore->batch.renameTasksNamePattern = nameTemplate;
    for (int j = 0; j < targets.size(); ++j) {
        batchTaskItem *item = targets.at(j);
        // Numbers follow the position among the targets: a start of 5 with three tasks gives 5, 6
        // and 7. expandName works on the template first, and applyRenameCodes gets its result. If
        // the outcome is not a valid file name, the task keeps its old name and its number is left
        // out, not handed to the next task.
        const QString name = applyRenameCodes(item->expandName(nameTemplate), item->name(), start + j, width);
        if (isValidFileName(name))
            item->setName(name);
    }
}

void batch::saveList(QString startPath)
{
    QString path;
    // value(0) turns an empty answer of the hook into an empty path, which counts as cancelled
    // just below.
    if (fileDialogHook())
        path = fileDialogHook()(false, startPath).value(0);
    else
        path = QFileDialog::getSaveFileName(nullptr, tr("Save"), startPath, tr("Lumetra batch list") + " (*.lmtx)",
                                            nullptr,
                                            QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
    if (path.isEmpty())
        return;
    // Reassigned so that the write and the recent-paths entry use the same name.
    path = taskListFileName(path);
    taskListOptions_t options;
    options.toneMappingFormat = formatCombo->currentData().toInt();
    options.projectFormat = projectCombo->currentData().toInt();
    options.hdrFormat = hdrCombo->currentData().toInt();
    // Stays empty unless saving to a custom folder is chosen.
    options.saveToDirectory = saveToCustomRadio->isChecked() ? outputFolderEdit->validatedPath(false) : QString();
    options.savePolicy = renameRadio->isChecked() ? 1 : 0;
    options.skipExisting = skipExistingCheck->isChecked();
    QString error;
    if (!writeTaskList(path, options, tasks(), &error)) {
        styledMessageBox box(mainWindowWidget, mbError, error, mbOk);
        box.exec();
        return;
    }
    if (settingsStore)
        addRecentPath(settingsStore->batch.taskLastPaths, {path});
}

void batch::saveList()
{
    saveList(QString());
}

// Reads fn directly if it is an existing file, and otherwise opens the dialog with fn as its
// starting place. The present tasks are replaced only once the new list has been read.
void batch::loadList(QString fn)
{
    if (fn.isEmpty() || !QFileInfo(fn).isFile()) {
        if (fileDialogHook())
            fn = fileDialogHook()(true, fn).value(0);
        else
            fn = QFileDialog::getOpenFileName(
                nullptr, tr("Load"), fn, tr("Lumetra batch list") + " (*.lmtx)", nullptr,
                QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
        if (fn.isEmpty())
            return;
    }
    taskListContent_t content;
    QString error;
    if (readTaskList(fn, currentPresetFolders(), content, &error) != taskListRead) {
        styledMessageBox box(mainWindowWidget, mbError, error, mbOk);
        box.exec();
        return;
    }
    // Comes after the successful read, so that a cancelled dialog or an unreadable file leaves the
    // old tasks in place.
    clearList(true);
    // Ids keep growing across lists, so a thumbnail still on its way for a task of the old list can
    // never reach a task of the new one.
    for (const batchTask_t &task : content.tasks) {
        auto *item =
            new batchTaskItem(this, nextTaskId++, task.coreList, QString(), task.name, thumbSizeSlider->value());
        // Settings come from the list, so applySettings is not called here as it is for a newly
        // made task. It would overwrite them with the panel's values.
        item->settings = task.settings;
        item->setDarkFrame(task.darkFrame);
        item->setFlatFrame(task.flatFrame);
        taskItems.append(item);
        taskContainer->insertItem(taskItems.size() - 1, item);
        connectTaskItem(item);
    }
    if (settingsStore)
        addRecentPath(settingsStore->batch.taskLastPaths, {fn});
    // The loaded tasks are already in the list when these warnings appear. An empty text means
    // there is nothing to report and shows no box.
    for (const QString &text :
         {notLoadedTasksMessage(content.notLoaded, content.taskCount), missingPresetsMessage(content.missingPresets)})
        if (!text.isEmpty()) {
            styledMessageBox box(mainWindowWidget, mbWarning, text, mbOk);
            box.exec();
        }
    startThumbnailWorker();
    setControlsEnabled(true);
}

// Works out the state of the controls afresh from the task list, the selection and the selected
// tasks' settings, so it has to be called after a change to any of these. createList passes false
// while its worker runs.
void batch::setControlsEnabled(bool en)
{
    int photos = 0;
    for (batchTaskItem *item : taskItems)
        photos += item->coreList.size();
    const int n = taskItems.size();
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    const int s = selected.size();
    QVector<const batchTaskItemSettings_t *> settingsOfSelected;
    for (batchTaskItem *item : selected)
        settingsOfSelected.append(&item->settings);
    const bool same = tasksHaveSameSettings(settingsOfSelected);
    // With three tasks selected whose settings differ, s is 3 and same is false: the notice and
    // the apply button appear and the option groups below are locked. If the three agree, the
    // notice stays hidden and the groups can be edited.
    const bool differ = en && s > 1 && !same;
    if (differ)
        multiSelectionLabel->setText(settingsDifferText.arg(s).arg(selected.first()->name().toHtmlEscaped()));
    multiSelectionLabel->setVisible(differ);
    applyMultiButton->setVisible(differ);
    for (QWidget *w : std::initializer_list<QWidget *>{generateThumbnailsCheck, taskListGroup, loadButton,
                                                       autoCreateButton, addTaskButton, taskScrollArea, taskContainer})
        w->setEnabled(en);
    // Does not depend on en. Alignment counts only while its box is visible, and isVisible is also
    // false as long as the window itself is hidden.
    autoCropCheck->setEnabled(lensCorrectionCheck->isChecked() ||
                              (alignmentCheck->isChecked() && alignmentCheck->isVisible()));
    saveButton->setEnabled(en && n > 0);
    shutdownCheck->setEnabled(en && n > 0);
    skipExistingCheck->setEnabled(en && n > 0);
    runAllButton->setEnabled(en && n > 0);
    runSelectedButton->setEnabled(en && s > 0);
    // A single selected task can be edited whatever the comparison says; several only if their
    // settings agree.
    const bool editable = en && s > 0 && (s == 1 || same);
    hdrOptions->setEnabled(editable);
    preprocessingGroup->setEnabled(editable);
    toneMappingGroup->setEnabled(editable);
    closeButton->setEnabled(en && !tasksWorker && !jobRunning);
    taskCountLabel->setVisible(n > 0);
    taskCountLabel->setText(tr("Number of tasks: <b>%1</b>, number of photos: <b>%2</b>").arg(n).arg(photos));
}

void batch::taskSelectionChanged()
{
    // Showing the selected task's settings in the panel is the task settings editing's part, which
    // connects here; until then the selection only changes what may be run and edited.
    setControlsEnabled(true);
}

void batch::applySettings(batchTaskItem *item)
{
    // The settings panel's values for a new task. The full copy of every control (HDR options, local
    // contrast) belongs to the task settings editing; these are the ones this window already shows.
    batchTaskItemSettings_t &s = item->settings;
    s.AutoLensCorrection = lensCorrectionCheck->isChecked();
    s.AutoLensCorrectionMode = lensModeCombo->currentData().toInt();
    s.AutoAlign = alignmentCheck->isChecked();
    s.AutoCrop = autoCropCheck->isChecked();
    s.Defringe = defringeCheck->isChecked();
    s.ForceDisableAutoClip = forceNoClipCheck->isChecked();
    QStringList presets;
    for (int row = 0; row < presetModel->rowCount(); ++row)
        if (presetModel->item(row, 0)->checkState() == Qt::Checked)
            presets.append(presetModel->item(row, 0)->data(Qt::UserRole).toString());
    // A custom settings file goes before any ticked presets and gives UsePreset 0. Otherwise the
    // number of ticked rows decides: two or more give 2 and a series, one gives 1 and its name,
    // none gives 1 and "default *". Only the field of the chosen kind is written.
    if (customRadio->isChecked()) {
        s.UsePreset = 0;
        s.SettingsFn = settingsFileEdit->validatedPath(false);
    } else if (presets.size() > 1) {
        s.UsePreset = 2;
        s.PresetSeries = presets;
    } else {
        s.UsePreset = 1;
        s.PresetName = presets.value(0, "default *");
    }
}

// Copies the panel's values to each selected task. When the signal came from the uncheck button,
// the ticks are removed first, so that the tasks receive the emptied preset choice.
void batch::applySettings()
{
    if (sender() == uncheckAllButton) {
        // Without the block each unticked row would run TMpresetSeriesChanged, which applies the
        // settings to the selected tasks again. The earlier state is put back afterwards instead
        // of plain false, so an outer block survives.
        const bool blocked = presetModel->blockSignals(true);
        for (int row = 0; row < presetModel->rowCount(); ++row)
            presetModel->item(row, 0)->setCheckState(Qt::Unchecked);
        presetModel->blockSignals(blocked);
        updatePresetCount();
    }
    for (batchTaskItem *item : taskContainer->selectedItems())
        applySettings(item);
}

void batch::applyMulti()
{
    applySettings();
    // Compares the selected tasks again after the copy, which hides the notice and unlocks the
    // option groups once their settings agree.
    setControlsEnabled(true);
}

void batch::tmOptToggled()
{
    const bool presets = presetsRadio->isChecked();
    presetTree->setEnabled(presets);
    uncheckAllButton->setEnabled(presets);
    settingsFileEdit->setEnabled(!presets);
}

void batch::saveToOptToggled()
{
    outputFolderEdit->setEnabled(saveToCustomRadio->isChecked());
}

void batch::formatChange(int opt)
{
    // opt is a row of the combo box, and the format is the number stored with that row. Format 1
    // shows the TIFF options, 0, 3, 5 and 6 show the JPEG options, and other numbers hide both.
    const int f = formatCombo->itemData(opt).toInt();
    tiffOptions->setVisible(f == 1);
    jpegOptions->setVisible(f == 0 || f == 3 || f == 5 || f == 6);
}

void batch::outputChange()
{
    // Which "Do not save" items stay selectable is the batch runner's rule; it connects here.
}

void batch::scrollToTask(batchTaskItem *item)
{
    // Compares the pointer only, without following it, so a task that has left the list is
    // ignored.
    if (taskItems.contains(item))
        taskScrollArea->ensureWidgetVisible(item, 0, 100);
}

void batch::fillPresetList()
{
    // Filling the model changes its items, and each change would otherwise run
    // TMpresetSeriesChanged and write settings to the selected tasks. The connection is made again
    // at the end, after sorting.
    disconnect(presetModel, &QStandardItemModel::itemChanged, this, &batch::TMpresetSeriesChanged);
    // With sorting on, rows could move while they are being filled in.
    presetTree->setSortingEnabled(false);
    fillPresetModel(presetModel, batchPresetEntries(currentPresetFolders()), batchPresetRowHeight(uiScale));
    presetTree->setSortingEnabled(true);
    presetTree->sortByColumn(1, Qt::AscendingOrder);
    connect(presetModel, &QStandardItemModel::itemChanged, this, &batch::TMpresetSeriesChanged);
}

// Carries a tick over to the other selected rows when the changed row is one of them. With rows 2,
// 4 and 5 selected, ticking 4 also ticks 2 and 5, while ticking row 7 changes row 7 alone. Changes
// in column 1 are ignored.
void batch::TMpresetSeriesChanged(QStandardItem *item)
{
    if (item->column() == 1)
        return;
    // Setting the other rows' ticks below would otherwise call this slot again for each of them.
    const bool blocked = presetModel->blockSignals(true);
    const QModelIndexList rows = presetTree->selectionModel()->selectedRows(0);
    bool inSelection = false;
    for (const QModelIndex &index : rows)
        if (index.row() == item->row())
            inSelection = true;
    if (inSelection)
        for (const QModelIndex &index : rows)
            presetModel->item(index.row(), 0)->setCheckState(item->checkState());
    presetModel->blockSignals(blocked);
    updatePresetCount();
    applySettings();
}

void batch::updatePresetCount()
{
    int checked = 0;
    for (int row = 0; row < presetModel->rowCount(); ++row)
        if (presetModel->item(row, 0)->checkState() == Qt::Checked)
            ++checked;
    presetsRadio->setText(tr("Presets (%1 selected)").arg(checked) + ":");
    // Callers change ticks while the model's signals are blocked, so the view is not told of them
    // and has to be repainted here.
    presetTree->viewport()->update();
}

void batch::showEvent(QShowEvent *event)
{
    // The rest of what a show restores from the settings store, and what a close writes back, is the
    // batch window's show-and-close handling, which builds on this.
    if (!event->spontaneous()) {
        // Spontaneous show events come from the window system, for example when a minimized window
        // is restored. They skip this block, so the presets, page and size stay as the user left
        // them.
        fillPresetList();
        if (taskItems.isEmpty()) {
            // With no tasks in the list a starting preset is ticked, found by the name stored in
            // the row's user data. With tasks present, no tick is set here.
            const QString row =
                settingsStore && settingsStore->misc.useLastPresetAsDefault ? "last used *" : "default *";
            for (int r = 0; r < presetModel->rowCount(); ++r)
                if (presetModel->item(r, 0)->data(Qt::UserRole).toString() == row)
                    presetModel->item(r, 0)->setCheckState(Qt::Checked);
        }
        updatePresetCount();
        pages->setCurrentIndex(0);
        const bool thumbs = !settingsStore || settingsStore->batch.generateThumbnails;
        generateThumbnailsCheck->setChecked(thumbs);
        thumbSizeSlider->setValue(settingsStore ? settingsStore->batch.thumbnailSize : 60);
        thumbSizeSlider->setVisible(thumbs);
        setControlsEnabled(true);
        const QRect screen = availableGeometryOf(mainWindowWidget ? mainWindowWidget : this);
        // Aims at 85 % of the screen, raises that to the size hint and limits it to the screen
        // last. On a screen 1000 pixels high, a hint of 900 gives 900, and a hint of 1200 gives
        // 1000.
        if (screen.isValid())
            resize(std::min(screen.width(), std::max(sizeHint().width(), int(0.85 * screen.width()))),
                   std::min(screen.height(), std::max(sizeHint().height(), int(0.85 * screen.height()))));
    }
    // A show by the program starts the worker only if there are tasks, whereas a spontaneous one
    // starts it in either case.
    if (event->spontaneous() || !taskItems.isEmpty())
        startThumbnailWorker();
    styledDialog::showEvent(event);
    autoCreateButton->setFocus();
}

void batch::closeEvent(QCloseEvent *event)
{
    stopThumbnailWorker();
    // Stored here so that the next showEvent can set the slider to the same size.
    if (settingsStore)
        settingsStore->batch.thumbnailSize = thumbSizeSlider->value();
    styledDialog::closeEvent(event);
}

// Tasks entering and leaving the batch window: made by hand, created from a folder or dropped
// files, renamed in bulk, saved to and read from task lists; the log, the enabling of the controls
// and the preset list.
#include "gui/batch/batch.h"

#include "engine/batch/addTasksWorker.h"
#include "engine/batch/presetPaths.h"
#include "engine/batch/taskListFile.h"
#include "engine/batch/taskNaming.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/workerWiring.h"
#include "engine/image/processingProject.h"
#include "engine/input/imageLoader.h"
#include "engine/platform/userFolders.h"
#include "gui/batch/batchPresetGroupItem.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/batch/taskRenamer.h"
#include "gui/core/screenHelpers.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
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

#include <memory>
#include <vector>

// Replaces the native file dialogs once a function is stored in the returned reference. The first
// argument is true for opening and false for saving. An empty list counts as a cancelled dialog,
// and where one path is wanted the first entry is taken.
std::function<QStringList(bool open, const QString &startFolder)> &batch::fileDialogHook()
{
    // Made on the first call and shared by all windows. It starts empty, and an empty
    // std::function tests false, so the callers show the real dialogs until one is set.
    static std::function<QStringList(bool, const QString &)> hook;
    return hook;
}

batch::~batch()
{
    // A task creation still running reports to this window: it is cut short and has ended before
    // the window goes.
    if (tasksWorker && tasksThread) {
        tasksWorker->breakFlag = true;
        waitForWorkerToEnd(tasksWorker, tasksThread, 50);
    }
    stopThumbnailWorker();
}

// The line is kept in logLines even while there is no logView, so text logged before the view
// exists is not lost.
void batch::appendLog(const QString &html)
{
    logLines.append(html);
    if (logView)
        logView->append(html);
}

// Gathers the tasks in the order of taskItems, which is the order saveList writes them in.
QList<batchTask_t> batch::tasks() const
{
    QList<batchTask_t> list;
    for (batchTaskItem *item : taskItems)
        list.append(item->task());
    return list;
}

// Bundles the file access that checking and loading photos need, so that the grouping code calls
// plain functions and knows nothing of this window.
taskGroupingHooks_t batch::groupingHooks()
{
    taskGroupingHooks_t hooks;
    // Read once and captured by value: the hook keeps this pointer even if the project changes
    // later, so the hooks are built anew for each use. Without a project the loader is given a
    // null daemon.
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
    // Lets the window repaint during a long check. User input is left out, because a click handled
    // here could start another action in the middle of this one.
    hooks.keepResponsive = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    return hooks;
}

// Runs the photos through the custom task check and shows its message when they are refused. The
// records are assigned only on success, so after a false return the caller's list is as it was.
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

namespace
{
/// The filters of the "Add task" dialog, the first of them every kind the program reads.
QString addTaskFilters()
{
    return batch::tr("All supported formats") +
           " (*.jpg *.jpeg *.heic *.heif *.hevc *.hif *.avif *avifs *.jfif *.j2k *.jp2 *.jxl *.tif *.tiff *.exr *.hdr "
           "*.bmp *.png *.fit *.fits *.fts *.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf *.gpr *.dng *.pef "
           "*.arw *.dcr *.kdc *.srf *.sr2 *.raf *.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw);;JPEG (*.jpg *.jpeg "
           "*.jfif);;HEIC (*.heic *.heif *.hevc *.hif);;AVIF (*.avif *.avifs);;JPEG XL (*.jxl);;JPEG 2000 (*.jp2 "
           "*.j2k);;TIFF 8/16/32-bit (*.tif *.tiff);;PNG (*.png);;BMP (*.bmp);;OpenEXR (*.exr);;Radiance RGBE "
           "(*.hdr);;FITS (*.fts *.fit *.fits);;Canon RAW (*.crw *.cr2 *.cr3);;Nikon RAW (*.nef *.nrw);;Fuji RAW "
           "(*.raf);;Olympus RAW (*.orf);;Sony RAW (*.srf *.sr2 *.arw);;Samsung RAW (*.srw);;Pentax RAW "
           "(*.pef);;Minolta RAW (*.mrw *.mdc);;Kodak RAW (*.dcr *.dcs *.kdc);;Leica RAW (*.raw *.dng);;Sigma RAW "
           "(*.x3f);;Hasselblad RAW (*.3fr);;Epson RAW (*.erf);;Panasonic RAW (*.raw *.rw2 *.rwl);;GoPro "
           "RAW(*.gpr);;Adobe Digital Negative (*.dng);;All files (*.*)";
}

/// Where a dialog of task photos or task lists opens when its own start is gone: the examples of
/// the default user folder, when they are there.
QString examplesFolder()
{
    const QString examples = defaultUserFolder() + "/examples";
    return dirExists(examples) ? examples : QString();
}
} // namespace

// Adds one task made of the given photos. An empty list, or a list holding just one folder, opens
// the file dialog first, and what is picked there is added whatever addTask says. Given files with
// addTask false are only checked: the user sees the error, if there is one, and no task is made.
void batch::addCustomTask(QStringList forcedFnList, bool addTask)
{
    QStringList paths = forcedFnList;
    const bool fromDialog = paths.isEmpty() || (paths.size() == 1 && QFileInfo(paths.first()).isDir());
    if (fromDialog) {
        QString folder = paths.value(0);
        // The recent paths are shared by photos, folders and task lists, so the newest one may be
        // a file and is reduced to its folder below.
        if (folder.isEmpty() && settingsStore)
            folder = firstRecentPath(settingsStore->batch.taskLastPaths);
        if (!folder.isEmpty())
            folder = dirOfPath(folder);
        if (!dirExists(folder))
            folder = examplesFolder();
        QString selectedFilter = settingsStore ? settingsStore->batch.createTaskLastFilter : QString();
        if (fileDialogHook())
            paths = fileDialogHook()(true, folder);
        else
            paths = QFileDialog::getOpenFileNames(
                nullptr, tr("Add task"), folder, addTaskFilters(), &selectedFilter,
                QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
        if (paths.isEmpty())
            return;
        // The folder and the filter are remembered before the photos are checked, so the choice is
        // kept even when the check refuses them. The recent paths below take only photos that
        // passed.
        if (settingsStore) {
            settingsStore->batch.createTaskLastFilter = selectedFilter;
            settingsStore->batch.createTaskLastDir = dirOfPath(paths.first());
        }
    }
    QList<batchTaskItemCore_t> records;
    // The check stands first in the condition on purpose: its error message must appear even when
    // nothing is going to be added.
    if (!checkTaskPhotos(paths, records) || !(fromDialog || addTask))
        return;
    if (settingsStore) {
        settingsStore->batch.createTaskLastDir = dirOfPath(paths.first());
        addRecentPath(settingsStore->batch.taskLastPaths, paths);
    }
    // The thumbnail worker is halted while the list of tiles changes and started again once the
    // new tile is in place.
    stopThumbnailWorker();
    // Taken before the call because addTasksFinishedSingle increases nextTaskId, and the new tile
    // has to be selected by the id it was given.
    const int id = nextTaskId;
    addTasksFinishedSingle(records, taskItems.size());
    startThumbnailWorker();
    taskContainer->selectItem(id);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    setControlsEnabled(true);
}

void batch::addCustomTask()
{
    addCustomTask(QStringList(), true);
}

// Builds one tile, gives it the settings the window shows now and puts it at the same index in
// taskItems and in the container. The two lists must keep the same order, since positions in one
// are used for the other.
void batch::addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList, int index)
{
    // The prefix is made before the id is increased, so both use the same number: with nextTaskId
    // at 4 the prefix is made from 4, the tile gets id 4 and the next one will get 5.
    const QString prefix = creator->ordinalPrefix->isChecked() ? taskOrdinalPrefix(nextTaskId) : QString();
    auto *item = new batchTaskItem(this, nextTaskId++, coreList, prefix, QString(), thumbSizeSlider->value());
    // Passing the tile writes to it alone, selected or not, and leaves the controls disabled if a
    // running job has disabled them.
    applySettings(item);
    // An index out of range is moved to the nearest end: with three tasks, 7 becomes 3, which
    // appends, and -1 becomes 0.
    index = std::max(0, std::min(index, int(taskItems.size())));
    taskItems.insert(index, item);
    taskContainer->insertItem(index, item);
    connectTaskItem(item);
    // The bar counts photos and not tasks, to match the maximum createList sets: a task of three
    // photos moves it by three.
    addProgress->setValue(addProgress->value() + int(coreList.size()));
    emit taskListUpdated(item);
}

// Appends the task. The calls queued by createList arrive here, so the tasks of one run stand
// together at the end of the list.
void batch::addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList)
{
    addTasksFinishedSingle(coreList, taskItems.size());
}

// Sets up the creation dialog for dropped files, for a given folder or for a folder the user
// types, then hands the files to a worker thread. It returns as soon as that thread is started;
// the tiles arrive through addTasksFinishedSingle, and addTasksFinished brings the window back to
// normal.
void batch::createList(QString dir, QStringList fileList)
{
    const bool dropped = !fileList.isEmpty();
    creator->folderRow->setVisible(!dropped);
    creator->filterGroup->setVisible(!dropped);
    if (dropped) {
        // The filter group is hidden for dropped files but its combo is still read below. Going
        // back to the first item keeps a choice left from an earlier run, which the user cannot
        // see now, from being applied.
        creator->filterCombo->setCurrentIndex(0);
    } else if (!dir.isEmpty()) {
        // A dropped folder is the folder of this run; the field only shows it.
        creator->folderEdit->setEnabled(false);
        creator->folderEdit->setPath(dir, false, true);
    } else {
        creator->folderEdit->setEnabled(true);
        if (settingsStore && dirExists(settingsStore->batch.createTaskLastDir)) {
            creator->folderEdit->setPath(settingsStore->batch.createTaskLastDir, false, true);
            creator->folderEdit->defaultFolder = settingsStore->batch.createTaskLastDir;
        }
        creator->folderEdit->validatePath(false, true);
    }
    // An accepted dialog without a grouping mode is treated like a cancelled one.
    if (creator->exec() != QDialog::Accepted || creator->mode() == groupingNone)
        return;
    const auto kindOf = [](const QString &path) { return int(inputFileKind(path, false)); };
    QStringList files = fileList;
    QString folder;
    if (!dropped) {
        folder = creator->folderEdit->validatedPath(false);
        if (folder.isEmpty()) {
            styledMessageBox box(this, mbError, tr("The directory doesn't exist!"), mbOk);
            box.exec();
            return;
        }
        if (settingsStore) {
            settingsStore->batch.createTaskLastDir = folder;
            addRecentPath(settingsStore->batch.taskLastPaths, {folder});
        }
        // The photos' own folder is the first guess for a folder of the results too.
        if (saveToInputRadio->isChecked()) {
            outputFolderEdit->setPath(folder, true, true);
            outputFolderEdit->defaultFolder = folder;
        }
    }
    logMessage("Creating task list, ldr=%d, fixed=%d, auto=%d, %s...\n", int(creator->singleRadio->isChecked()),
               int(creator->fixedRadio->isChecked()), int(creator->automaticRadio->isChecked()),
               folder.toLocal8Bit().constData());
    if (!dropped)
        files = scanTaskFolder(folder, creator->includeSubfolders->isChecked());
    const int filter = creator->filterCombo->currentData().toInt();
    logMessage("filterFormat = %d\n", filter);
    files = filterTaskFiles(files, filter, kindOf);
    // Nothing needs undoing on this return: the thread, the progress bar, the cursor and the
    // disabled controls all come further down.
    if (files.isEmpty()) {
        styledMessageBox box(this, mbError, tr("No valid files found."), mbOk);
        box.exec();
        return;
    }
    // The choices are copied into plain values here, since widgets may be read only in the
    // window's thread and the worker runs in another.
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
    // Marks where this run begins, so that addTasksFinished can select just its tasks: if
    // nextTaskId is 5 and three tasks are made, they have the ids 5, 6 and 7.
    firstNewTaskId = nextTaskId;
    // The grouping reads the photos' metadata on a thread of its own: the window repaints and takes
    // a click on Break meanwhile, and the tasks arrive one by one.
    auto *worker = new addTasksWorker(project, files, creator->includeSubfolders->isChecked() && !dropped, options);
    // Thread and worker are kept in members so that breakAddTasks and the destructor can reach
    // them. While tasksWorker is set, setControlsEnabled also keeps the close button disabled.
    tasksThread = new QThread;
    tasksWorker = worker;
    worker->moveToThread(tasksThread);
    connect(tasksThread, &QThread::started, worker, &addTasksWorker::createTasks);
    // The worker reuses its list after each task: the window's thread gets a copy.
    connect(
        worker, &addTasksWorker::finishedSingle, worker,
        [this](QList<batchTaskItemCore_t> &core) {
            // The direct connection runs this in the worker's thread, so the copy is complete
            // before the signal returns and the worker goes on with its list. The queued call then
            // builds the tile in the window's thread, the only one where widgets may be created.
            // Qt drops calls still queued for a window that is destroyed.
            QMetaObject::invokeMethod(
                this, [this, copy = core]() mutable { addTasksFinishedSingle(copy); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    startWorkerThread(worker, this, &batch::addTasksFinished);
    // One step for each photo left after filtering, as addTasksFinishedSingle advances the bar by
    // the photos of each task.
    addProgress->setMaximum(int(files.size()));
    addProgress->setValue(0);
    addProgress->show();
    addBreakButton->show();
    setControlsEnabled(false);
    // Qt keeps override cursors on a stack, so this call needs exactly one restoreOverrideCursor,
    // which is in addTasksFinished.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Started last, when the connections, the range of the bar and the disabled controls are ready
    // for the first task.
    tasksThread->start(QThread::InheritPriority);
}

void batch::addTasksFinished()
{
    // The tasks of this run are the selection, and the list shows the first of them: the scroll is
    // queued behind the layout of the new tiles.
    taskContainer->selectAll(firstNewTaskId);
    const int selected = taskContainer->selectedItems().size();
    // The tasks of the run were appended, so the first of them lies as many places before the end
    // as there are selected tiles: with ten tasks and three selected it is at index 7.
    if (selected > 0)
        emit taskListUpdated(taskItems.at(taskItems.size() - selected));
    startThumbnailWorker();
    // The worker is dealt with before setControlsEnabled is called, because that method looks at
    // tasksWorker to decide about the close button.
    deleteWorker(tasksWorker);
    tasksThread = nullptr;
    setControlsEnabled(true);
    addProgress->hide();
    addBreakButton->hide();
    QApplication::restoreOverrideCursor();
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

// Only raises the flag and returns at once. Tiles that have already arrived stay in the list, and
// putting the window back in order is left to addTasksFinished.
void batch::breakAddTasks()
{
    if (tasksWorker)
        tasksWorker->breakFlag = true;
}

// A folder or a task list is recognised only when it is dropped alone. Several paths together go
// to createList as they are, where the kind filter decides which of them are used.
void batch::dropped(QStringList list)
{
    if (list.size() == 1 && QFileInfo(list.first()).isDir())
        createList(list.first(), QStringList());
    else if (list.size() == 1 && QFileInfo(list.first()).suffix() == QLatin1String("lmtx"))
        loadList(list.first());
    else if (!list.isEmpty())
        createList(QString(), list);
}

// Renames the selected tasks or all of them from one template. The size of the selection only
// presets the choice in the dialog: with fewer than two tasks selected it starts at all, and the
// user can still change it.
void batch::renameTasks()
{
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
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
    // If the user chooses the selected tasks while none is selected, the list is empty and the
    // loop below does nothing.
    const QList<batchTaskItem *> targets = renamer->selectedRadio->isChecked() ? selected : taskContainer->items;
    const int start = renamer->startNumber->value();
    // Worked out once from the start number and the number of tasks, so that every name of the run
    // gets the same width for its number.
    const int width = renameOrdinalWidth(start, targets.size());
    const QString nameTemplate = renamer->nameEdit->text();
    if (settingsStore)
        settingsStore->batch.renameTasksNamePattern = nameTemplate;
    for (int j = 0; j < targets.size(); ++j) {
        batchTaskItem *item = targets.at(j);
        // The tile expands the template first, then the rename codes are filled in from its old
        // name and its number. With a start of 5, the third task has j at 2 and gets 7.
        const QString name = applyRenameCodes(item->expandName(nameTemplate), item->name(), start + j, width);
        // A task whose new name is not a valid file name keeps the old one, but its number is used
        // up: if the second of three fails, the others still have the first and the third number.
        if (isValidFileName(name))
            item->setName(name);
    }
}

namespace
{
/// The folder a task-list dialog opens in: the given path or the newest recent list, reduced to
/// its folder; "" when that folder does not exist.
QString taskListStartFolder(const QString &given)
{
    // Without a settings store there are no recent paths, so the given path is taken even when it
    // is empty, and the next test then returns an empty folder.
    const QString path =
        !given.isEmpty() || !settingsStore ? given : firstRecentPath(settingsStore->batch.taskLastPaths);
    if (path.isEmpty())
        return QString();
    const QString folder = dirOfPath(path);
    return dirExists(folder) ? folder : QString();
}

QString taskListFilter()
{
    return batch::tr("Lumetra task list") + " (*.lmtx)";
}

/// The item of the combo whose data is the value; the first item when none has it.
void selectDataOrFirst(QComboBox *combo, int value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The data of the combo's items in their order. applyTaskListOptions passes these lists along so
// that a format read from a file can be compared with what the combos really offer.
QList<int> itemData(const QComboBox *combo)
{
    QList<int> data;
    for (int i = 0; i < combo->count(); ++i)
        data.append(combo->itemData(i).toInt());
    return data;
}
} // namespace

// Writes the options of the window and all tasks, selected or not, to a list file. The options are
// read straight from the controls, and applyTaskListOptions is the counterpart that puts them
// back, so a new option has to be added in both.
void batch::saveList(QString startPath)
{
    const QString startFolder = taskListStartFolder(startPath);
    QString path;
    if (fileDialogHook())
        path = fileDialogHook()(false, startFolder).value(0);
    else
        path = QFileDialog::getSaveFileName(nullptr, tr("Save task list"), startFolder, taskListFilter(), nullptr,
                                            QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
    if (path.isEmpty())
        return;
    path = taskListFileName(path);
    // The folder is remembered even if the writing below fails, whereas the recent paths get the
    // file only after it was written.
    if (settingsStore)
        settingsStore->batch.createTaskLastDir = dirOfPath(path);
    taskListOptions_t options;
    options.toneMappingFormat = formatCombo->currentData().toInt();
    options.projectFormat = projectCombo->currentData().toInt();
    options.hdrFormat = hdrCombo->currentData().toInt();
    // The field as it stands: saving a list must not offer to create a folder.
    const QString folderText = outputFolderEdit->lineEdit->text().trimmed();
    // An empty folder in the file stands for saving next to the photos. It is also stored when the
    // custom folder is chosen but its field is blank.
    options.saveToDirectory =
        saveToCustomRadio->isChecked() && !folderText.isEmpty() ? nativeAbsolutePath(folderText) : QString();
    // 1 stands for renaming and 0 for overwriting. When a list is read, any value other than 0
    // selects renaming.
    options.savePolicy = renameRadio->isChecked() ? 1 : 0;
    options.skipExisting = skipExistingCheck->isChecked();
    options.rawColorSpace = rawColorSpaceCombo->currentData().toInt();
    // The white balance is stored as a position in its combo, while the formats and colour spaces
    // are stored as item data. Inserting or reordering items there would change what existing
    // lists mean.
    options.rawWhiteBalance = rawWhiteBalanceCombo->currentIndex();
    options.rawNoiseFiltering = rawNoiseGroup->isChecked();
    options.rawNoiseFilteringWavelet = int(waveletSlider->value());
    options.rawNoiseFilteringMedian = int(medianSlider->value());
    options.rawOther = rawOtherGroup->isChecked();
    options.rawRecoverHighlights = recoverHighlightsCheck->isChecked();
    options.rawAutoBrighten = autoBrightnessCheck->isChecked();
    options.rawBrightness = float(brightnessSlider->value());
    options.rawContrast = float(contrastSlider->value());
    options.hdrColorSpace = hdrColorSpaceCombo->currentData().toInt();
    QString error;
    if (!writeTaskList(path, options, tasks(), &error)) {
        styledMessageBox box(this, mbError, error, mbOk);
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

// Puts the options of a task list into the window's controls. The file may hold values this window
// does not offer, so the code checks ranges or falls back to a first item, and does not rely on
// the numbers.
void batch::applyTaskListOptions(const taskListOptions_t &o)
{
    int tm = 0, projectFormat = 0, hdr = -1;
    // The three output combos change together or not at all: when the function returns false they
    // keep what they show. In the HDR combo a negative value means that no HDR file is saved.
    if (taskListOutputFormats(o, itemData(formatCombo), itemData(projectCombo), itemData(hdrCombo), tm, projectFormat,
                              hdr)) {
        formatCombo->setCurrentIndex(formatCombo->findData(tm));
        projectCombo->setCurrentIndex(projectCombo->findData(projectFormat));
        hdrCombo->setCurrentIndex(hdrCombo->findData(hdr));
    }
    // A list may name a folder that does not exist on this computer; the results then go to the
    // folder of the photos.
    if (!o.saveToDirectory.isEmpty() && dirExists(o.saveToDirectory)) {
        outputFolderEdit->setPath(o.saveToDirectory, false, false);
        saveToCustomRadio->setChecked(true);
    } else {
        saveToInputRadio->setChecked(true);
    }
    // A radio button that is already checked emits nothing when it is checked again, so the state
    // of the folder field is brought in line with a direct call.
    saveToOptToggled();
    if (o.savePolicy != 0)
        renameRadio->setChecked(true);
    else
        overwriteRadio->setChecked(true);
    skipExistingCheck->setChecked(o.skipExisting);
    selectDataOrFirst(rawColorSpaceCombo, o.rawColorSpace);
    // A position the list does not have (the file comes from outside) shows the first item rather
    // than an empty box.
    const int whiteBalance = o.rawWhiteBalance;
    rawWhiteBalanceCombo->setCurrentIndex(
        whiteBalance >= 0 && whiteBalance < rawWhiteBalanceCombo->count() ? whiteBalance : 0);
    rawNoiseGroup->setChecked(o.rawNoiseFiltering);
    waveletSlider->setValue(o.rawNoiseFilteringWavelet);
    medianSlider->setValue(o.rawNoiseFilteringMedian);
    rawOtherGroup->setChecked(o.rawOther);
    recoverHighlightsCheck->setChecked(o.rawRecoverHighlights);
    autoBrightnessCheck->setChecked(o.rawAutoBrighten);
    brightnessSlider->setValue(double(o.rawBrightness));
    contrastSlider->setValue(double(o.rawContrast));
    selectDataOrFirst(hdrColorSpaceCombo, o.hdrColorSpace);
}

// Replaces the current tasks with those of a list file. An empty name or a folder opens the dialog
// first. Reading comes before clearing, so a file that is refused costs the user none of the
// present tasks.
void batch::loadList(QString fn)
{
    if (fn.isEmpty() || QFileInfo(fn).isDir()) {
        QString startFolder = taskListStartFolder(fn);
        if (startFolder.isEmpty())
            startFolder = examplesFolder();
        if (fileDialogHook())
            fn = fileDialogHook()(true, startFolder).value(0);
        else
            fn = QFileDialog::getOpenFileName(
                nullptr, tr("Load task list"), startFolder, taskListFilter(), nullptr,
                QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
        if (fn.isEmpty())
            return;
    }
    if (settingsStore)
        settingsStore->batch.createTaskLastDir = dirOfPath(fn);
    taskListContent_t content;
    QString error;
    // Every check that refuses a list runs before the current list is touched.
    if (readTaskList(fn, currentPresetFolders(), content, &error) != taskListRead) {
        styledMessageBox box(this, mbError, error, mbOk);
        box.exec();
        return;
    }
    if (settingsStore)
        addRecentPath(settingsStore->batch.taskLastPaths, {fn});

    stopThumbnailWorker();
    clearList(true);
    // The ids start again from 0, and with firstNewTaskId also at 0 the call of selectAll below
    // covers the whole loaded list.
    nextTaskId = 0;
    firstNewTaskId = 0;
    setControlsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (content.hasOptions)
        applyTaskListOptions(content.options);

    // Here the bar counts tasks, one step for each, unlike in createList, where it counts photos.
    addProgress->setMaximum(content.taskCount);
    addProgress->setValue(0);
    addProgress->show();
    for (batchTask_t &task : content.tasks) {
        addTasksFinishedSingleLoaded(task.photoPaths(), task.name, task.settings, task.darkFrame, task.flatFrame);
        addProgress->setValue(addProgress->value() + 1);
        // Shows each tile as it is made. User input stays excluded, so that no click can change a
        // list that is only half loaded.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // For such a list the HDR format is taken from the program's settings. If the combo has no
    // item for that value, its choice is left alone.
    if (content.oldListSavesHdr) {
        const int index = hdrCombo->findData(settingsStore ? settingsStore->savingResult.hdrFormat : 0);
        if (index >= 0)
            hdrCombo->setCurrentIndex(index);
    }
    taskContainer->selectAll(firstNewTaskId);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int selected = taskContainer->selectedItems().size();
    if (selected > 0)
        emit taskListUpdated(taskItems.at(taskItems.size() - selected));
    addProgress->hide();
    setControlsEnabled(true);
    QApplication::restoreOverrideCursor();

    // The messages come after the cursor is restored and the controls are enabled, so the boxes do
    // not open under a wait cursor.
    const QString missingPresets = missingPresetsMessage(content.missingPresets);
    if (!missingPresets.isEmpty()) {
        styledMessageBox box(this, mbWarning, missingPresets, mbOk);
        box.exec();
    }
    const QString notLoaded = notLoadedTasksMessage(content.notLoaded, content.taskCount);
    if (!notLoaded.isEmpty()) {
        styledMessageBox box(this, mbError, notLoaded, mbOk);
        box.exec();
    }
    // The boxes above block until they are closed, so the thumbnails start only after the user has
    // answered them.
    startThumbnailWorker();
}

// Appends one task read from a list. Unlike addTasksFinishedSingle it takes name and settings from
// the file, adds no ordinal prefix and does not look at the settings controls, except for the
// check box for thumbnails and the size of the tiles.
void batch::addTasksFinishedSingleLoaded(QStringList fnList, QString name, batchTaskItemSettings_t &settings,
                                         QString darkFrame, QString flatFrame)
{
    QMutexLocker lock(&insertMutex);
    // Painting is held back until the tile is complete and connected; the matching call below must
    // run on every way out of this method.
    setUpdatesEnabled(false);
    const taskGroupingHooks_t hooks = groupingHooks();
    QList<batchTaskItemCore_t> records;
    for (const QString &path : fnList) {
        batchTaskItemCore_t core;
        core.path = path;
        // Only RAW files are asked for sub-images, by their path without the sub-image part. The
        // count is at least 1, so a file that reports 0 still counts as one photo, and one that
        // reports 2 is treated as a bracket by taskSelectionChanged.
        if (hooks.kindOf(path) == kindRaw)
            core.subImageCount = std::max(1, hooks.subImages(splitSubImagePath(path)));
        // The tile's tooltip needs the metadata, and only tiles with thumbnails show one.
        if (generateThumbnailsCheck->isChecked())
            hooks.readMetadata(path, core.metadata);
        records.append(core);
    }
    auto *item = new batchTaskItem(this, nextTaskId, records, QString(), name, thumbSizeSlider->value());
    item->settings = settings;
    if (!darkFrame.isEmpty())
        item->setDarkFrame(darkFrame);
    if (!flatFrame.isEmpty())
        item->setFlatFrame(flatFrame);
    taskItems.append(item);
    taskContainer->insertItem(taskItems.size() - 1, item);
    connectTaskItem(item);
    ++nextTaskId;
    setUpdatesEnabled(true);
    // Unlocked before events are processed, so that no event handler runs while this thread holds
    // the mutex.
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Works out the state of all controls from the tasks, the selection and en. False locks the window
// during a job. True does not enable everything: each control still has its own conditions, so
// this is called again whenever the selection or the settings change.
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
    const bool differ = en && s > 1 && !same;
    // The name goes into a label that shows rich text, so it is escaped; a task called a<b would
    // otherwise be read as markup.
    if (differ)
        multiSelectionLabel->setText(settingsDifferText.arg(s).arg(selected.first()->name().toHtmlEscaped()));
    multiSelectionLabel->setVisible(differ);
    applyMultiButton->setVisible(differ);
    for (QWidget *w : std::initializer_list<QWidget *>{loadRawGroup, loadHdrGroup, destinationGroup, optionsTabs,
                                                       generateThumbnailsCheck, taskListGroup, loadButton,
                                                       autoCreateButton, addTaskButton, taskScrollArea, taskContainer})
        w->setEnabled(en);
    // Cropping only trims what a correction or an alignment leaves at the borders.
    autoCropCheck->setEnabled(lensCorrectionCheck->isChecked() ||
                              (alignmentCheck->isChecked() && alignmentCheck->isVisibleTo(this)));
    taskHintLabel->setEnabled(en && n > 0);
    saveButton->setEnabled(en && n > 0);
    shutdownCheck->setEnabled(en && n > 0);
    skipExistingCheck->setEnabled(en && n > 0);
    runAllButton->setEnabled(en && n > 0);
    runSelectedButton->setEnabled(en && s > 0);
    // applySettings writes every control to every selected task. Editing is therefore open only
    // for a single task or for tasks with equal settings; with mixed ones, a change of one value
    // would overwrite all the other differences too.
    const bool editable = en && s > 0 && (s == 1 || same);
    hdrOptions->setEnabled(editable);
    preprocessingGroup->setEnabled(editable);
    toneMappingGroup->setEnabled(editable);
    // Even when the rest is enabled, the window cannot be closed with this button while tasks are
    // being added or a run is in progress.
    closeButton->setEnabled(en && !tasksWorker && !jobRunning);
    taskCountLabel->setVisible(n > 0);
    taskCountLabel->setText(tr("Number of tasks: <b>%1</b>, number of photos: <b>%2</b>").arg(n).arg(photos));
}

namespace
{
/// The combo's item for a stored index; an index the combo does not have shows fallback instead of
/// leaving the combo without a current item (task lists and the registry come from outside).
void setIndexOrDefault(QComboBox *combo, int index, int fallback)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : fallback);
}

/// The settings-file field's text as an absolute native path, "" for an empty field.
QString absoluteFieldPath(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(trimmed).absoluteFilePath());
}
} // namespace

// Shows the settings of the first selected task and adapts the panel to the kind of photos
// selected. The signals are blocked only inside the inner block; the counts and enabled states are
// refreshed after it, from the values then shown.
void batch::taskSelectionChanged()
{
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    {
        // Showing a task must not write it back into the selection, nor raise the lens warning.
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        for (QObject *o : std::initializer_list<QObject *>{
                 presetModel, settingsFileEdit, hdrOptions, presetsRadio, customRadio, defringeCheck,
                 lensCorrectionCheck, lensModeCombo, alignmentCheck, autoCropCheck, forceNoClipCheck,
                 localContrastOptions->haloCheck, localContrastOptions->strengthSlider,
                 localContrastOptions->softnessSlider})
            quiet.push_back(std::make_unique<QSignalBlocker>(o));

        // With nothing selected the controls keep their values, which the next new task will take
        // over; only the layout goes back to that for several photos.
        if (selected.isEmpty()) {
            hdrOptions->singlePhotoMode = false;
            hdrOptions->methodChanged(hdrOptions->methodCombo->currentIndex());
            alignmentCheck->show();
            autoCropCheck->show();
        } else {
            const batchTaskItemSettings_t &t = selected.first()->settings;
            autoCropCheck->setChecked(t.AutoCrop);
            alignmentCheck->setChecked(t.AutoAlign);
            lensCorrectionCheck->setChecked(t.AutoLensCorrection);
            // Set directly, because the signal of the check box that would lead to
            // autoLensCorrectionToggled is blocked here.
            lensModeCombo->setEnabled(t.AutoLensCorrection);
            const int lensIndex = lensModeCombo->findData(t.AutoLensCorrectionMode);
            // A mode the combo does not have shows the item whose data is 5.
            lensModeCombo->setCurrentIndex(lensIndex >= 0 ? lensIndex : lensModeCombo->findData(5));
            defringeCheck->setChecked(t.Defringe);
            hdrOptions->panorama360->setChecked(t.PanoramaMode);
            // Only 0, 1 and 2 are valid methods; a stored 3 or -1 shows method 0.
            hdrOptions->methodCombo->setCurrentIndex(t.HdrMethod >= 0 && t.HdrMethod <= 2 ? t.HdrMethod : 0);
            setIndexOrDefault(hdrOptions->selectivity->selectivityCombo, t.TrueHDRselectivity, 0);
            hdrOptions->selectivity->rejectBrightest->setValue(t.Selectivity_HighReject);
            hdrOptions->selectivity->rejectDarkest->setValue(t.Selectivity_LowReject);
            hdrOptions->smartMergeOptions->strength->setValue(t.SmartMergeStrength);
            hdrOptions->ghostGroup->setChecked(t.Deghost);
            hdrOptions->ghostStrength->setValue(t.DeghostStrength);
            hdrOptions->ghostSmoothness->setValue(t.DeghostSmoothness);
            hdrOptions->ghostRepair->setChecked(t.DeghostRepairOverUnder);
            setIndexOrDefault(hdrOptions->basePhoto, t.DeghostBase, 0);
            const int evIndex = t.ManualEVoption >= 0 && t.ManualEVoption < hdrOptions->evSelection->stepCombo->count()
                                    ? t.ManualEVoption
                                    : 0;
            hdrOptions->evSelection->setEvSelectionState(evIndex, t.EVAEB, t.EVauto, false);
            hdrOptions->denoise->setChecked(t.Denoise);
            hdrOptions->denoise->strength->setValue(t.DenoiseStrength);
            hdrOptions->denoise->softness->setValue(t.DenoiseSoftness);
            hdrOptions->denoise->colors->setValue(t.DenoiseColors);
            presetsRadio->setChecked(t.UsePreset != 0);
            customRadio->setChecked(t.UsePreset == 0);
            // A settings file that no longer exists is shown as an empty field.
            settingsFileEdit->setPath(QFileInfo::exists(t.SettingsFn) ? t.SettingsFn : QString(), true, true);
            for (int row = 0; row < presetModel->rowCount(); ++row) {
                QStandardItem *item = presetModel->item(row, 0);
                const QString name = item->data(Qt::UserRole).toString();
                // With UsePreset at 1 the single name decides. Otherwise each preset contained in
                // the series is checked, and an empty series leaves all boxes clear.
                const bool checked = t.UsePreset == 1 ? name == t.PresetName : t.PresetSeries.contains(name);
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            }
            forceNoClipCheck->setChecked(t.ForceDisableAutoClip);
            localContrastOptions->haloCheck->setChecked(t.LocalContrastOptions_HaloReduction != 0);
            localContrastOptions->strengthSlider->setValue(t.LocalContrastOptions_DenoiseStrength);
            localContrastOptions->softnessSlider->setValue(t.LocalContrastOptions_DenoiseSoftness);
            hdrOptions->deghostToggled();

            bool bracket = false, nonHdr = false;
            for (batchTaskItem *item : selected) {
                if (item->coreList.isEmpty())
                    continue;
                // One task with several photos, or with one file holding several images, is enough
                // to show the options for brackets, so the search can stop there.
                if (item->coreList.size() > 1 || item->coreList.first().subImageCount > 1) {
                    bracket = true;
                    break;
                }
                // By the name: a selection change opens no file, and a listed photo may be gone.
                const int kind = inputFileKind(item->coreList.first().path, true);
                // A single photo of kind 6 or 7 does not ask for the defringe, lens and crop
                // controls. They are hidden only if no selected task needs them: one photo of
                // another kind, or one bracket, brings them back.
                if (kind != 6 && kind != 7)
                    nonHdr = true;
            }
            nonHdr = nonHdr || bracket;
            hdrOptions->singlePhotoMode = !bracket;
            // Called after singlePhotoMode is set, so that the panel is updated with the new mode
            // and not with that of the previous selection.
            hdrOptions->methodChanged(hdrOptions->methodCombo->currentIndex());
            // Hiding has an effect beyond the layout: setControlsEnabled ignores a hidden
            // alignment check when it decides about cropping, even if the box is still checked.
            alignmentCheck->setVisible(bracket);
            defringeCheck->setVisible(nonHdr);
            lensCorrectionCheck->setVisible(nonHdr);
            lensModeCombo->setVisible(nonHdr);
            autoCropCheck->setVisible(nonHdr);
        }
    }
    updatePresetCount();
    tmOptToggled();
    setControlsEnabled(true);
}

// Copies the controls into the settings of tasks: into the given tile only, or with null into each
// selected one. All fields are written each time, so the controls must show the state of the tasks
// before this is called for the selection.
void batch::applySettings(batchTaskItem *item)
{
    // sender() names the button only while a signal of it is being handled. The model is blocked
    // so that clearing many rows does not call TMpresetSeriesChanged, and with it this method, for
    // each row.
    if (!item && sender() == uncheckAllButton) {
        const QSignalBlocker blocked(presetModel);
        for (int row = 0; row < presetModel->rowCount(); ++row)
            presetModel->item(row, 0)->setCheckState(Qt::Unchecked);
    }
    updatePresetCount();
    QStringList presets;
    for (int row = 0; row < presetModel->rowCount(); ++row)
        if (presetModel->item(row, 0)->checkState() == Qt::Checked)
            presets.append(presetModel->item(row, 0)->data(Qt::UserRole).toString());

    QList<batchTaskItem *> targets;
    if (item)
        targets.append(item);
    else
        for (batchTaskItem *task : taskItems)
            if (task->isSelected())
                targets.append(task);
    for (batchTaskItem *target : targets) {
        batchTaskItemSettings_t &t = target->settings;
        t.AutoCrop = autoCropCheck->isChecked();
        t.AutoAlign = alignmentCheck->isChecked();
        t.AutoLensCorrection = lensCorrectionCheck->isChecked();
        t.AutoLensCorrectionMode = lensModeCombo->currentData().toInt();
        t.Defringe = defringeCheck->isChecked();
        t.PanoramaMode = hdrOptions->panorama360->isChecked();
        t.HdrMethod = hdrOptions->methodCombo->currentIndex();
        t.TrueHDRselectivity = hdrOptions->selectivity->selectivityCombo->currentIndex();
        t.Selectivity_HighReject = hdrOptions->selectivity->rejectBrightest->value();
        t.Selectivity_LowReject = hdrOptions->selectivity->rejectDarkest->value();
        t.SmartMergeStrength = int(hdrOptions->smartMergeOptions->strength->value());
        t.Deghost = hdrOptions->ghostGroup->isChecked();
        t.DeghostStrength = int(hdrOptions->ghostStrength->value());
        t.DeghostSmoothness = int(hdrOptions->ghostSmoothness->value());
        t.DeghostRepairOverUnder = hdrOptions->ghostRepair->isChecked();
        t.DeghostBase = hdrOptions->basePhoto->currentIndex();
        t.ManualEVoption = hdrOptions->evSelection->stepCombo->currentIndex();
        t.EVAEB = hdrOptions->evSelection->aebButton->isChecked();
        t.EVauto = hdrOptions->evSelection->autoButton->isChecked();
        t.Denoise = hdrOptions->denoise->isChecked();
        t.DenoiseStrength = int(hdrOptions->denoise->strength->value());
        t.DenoiseSoftness = int(hdrOptions->denoise->softness->value());
        t.DenoiseColors = int(hdrOptions->denoise->colors->value());
        // 0 stands for the custom settings file, 1 for exactly one checked preset and 2 for any
        // other number: three checked presets give 2, and so does none, with an empty series.
        t.UsePreset = customRadio->isChecked() ? 0 : presets.size() == 1 ? 1 : 2;
        t.SettingsFn = absoluteFieldPath(settingsFileEdit->lineEdit->text());
        // value(0) returns an empty name when no preset is checked, where first() would fail on
        // the empty list.
        t.PresetName = presets.value(0);
        t.PresetSeries = presets;
        t.ForceDisableAutoClip = forceNoClipCheck->isChecked();
        t.LocalContrastOptions_HaloReduction = localContrastOptions->haloCheck->isChecked() ? 1 : 0;
        t.LocalContrastOptions_DenoiseStrength = localContrastOptions->strengthSlider->value();
        t.LocalContrastOptions_DenoiseSoftness = localContrastOptions->softnessSlider->value();
    }
    // A new task arrives while a task-adding job keeps the window disabled; only a user's change
    // re-enables it.
    if (!item)
        setControlsEnabled(true);
}

void batch::applySettings()
{
    applySettings(nullptr);
}

// Gives the whole selection the settings shown, those of its first task. The tasks are equal after
// that, so setControlsEnabled hides the notice and opens the option groups again.
void batch::applyMulti()
{
    applySettings(nullptr);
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

void batch::userLogoSlot(int state)
{
    logoCombo->setEnabled(state != 0);
}

void batch::autoLensCorrectionToggled(bool state)
{
    lensModeCombo->setEnabled(state);
    if (state) {
        // The check box's tool tip is the warning's text.
        styledMessageBox box(this, mbWarning, "{3097498F-89DF-4191-8798-0C568FE5BB76}", lensCorrectionCheck->toolTip(),
                             mbOk, false);
        box.exec();
    }
}

// Takes the position of the chosen item and shows the options that belong to its format. The
// position is turned into the item's data first, since the tests below compare format numbers.
void batch::formatChange(int opt)
{
    const int f = formatCombo->itemData(opt).toInt();
    tiffOptions->setVisible(f == 1);
    tiffOptions->resize->setVisible(f == 1);
    jpegOptions->setVisible(f == 0 || f == 3 || f == 5 || f == 6);
    // Four formats share one panel, and each has its own quality control and bit depth row in it.
    // For format 3 the panel is visible but only the second pair of this table is; a new format in
    // the panel needs a line here and in the condition above.
    const struct {
        int format;
        QWidget *quality, *bitDepthRow;
    } rows[] = {{0, jpegOptions->jpegQuality, jpegOptions->jpegBitDepthRow},
                {3, jpegOptions->jpeg2000Quality, jpegOptions->jpeg2000BitDepthRow},
                {6, jpegOptions->jpegXlQuality, jpegOptions->jpegXlBitDepthRow},
                {5, jpegOptions->heicQuality, jpegOptions->heicBitDepthRow}};
    for (const auto &row : rows) {
        row.quality->setVisible(f == row.format);
        row.bitDepthRow->setVisible(f == row.format);
    }
    jpegOptions->resize->setVisible(f != int(outputFormat_t::none));
    userLogoGroup->setVisible(f != int(outputFormat_t::none));
    outputPanelsGroup->setVisible(f != int(outputFormat_t::none));
    // The main format may have been switched to or from none, which changes whether the other two
    // combos may be set to save nothing.
    outputChange();
}

void batch::outputChange()
{
    // A run must write something: the last output left cannot be switched to "Do not save".
    const int f = formatCombo->currentData().toInt(), p = projectCombo->currentData().toInt(),
              h = hdrCombo->currentData().toInt();
    // Works only on a combo with a standard item model, since that is where a single item can be
    // disabled; another model or an empty combo is left as it is.
    const auto enableFirstItem = [](QComboBox *combo, bool enabled) {
        if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
            if (QStandardItem *first = model->item(0))
                first->setEnabled(enabled);
    };
    // Each combo may be switched off only while one of the other two still writes something. With
    // no main format, project 0 and an HDR format of 2, the first items of the first two stay
    // enabled and that of the HDR combo is disabled.
    enableFirstItem(formatCombo, p != 0 || h >= 0);
    enableFirstItem(projectCombo, !(f == int(outputFormat_t::none) && h < 0));
    enableFirstItem(hdrCombo, f != int(outputFormat_t::none) || p != 0);
}

// The pointer is only compared with the list and not followed before that, so a null pointer or a
// task that has been removed is ignored.
void batch::scrollToTask(batchTaskItem *item)
{
    if (taskItems.contains(item))
        taskScrollArea->ensureWidgetVisible(item, 0, 100);
}

void batch::fillPresetList()
{
    // Each item put into the model emits itemChanged or could do so, and the slot would write a
    // half-filled list of presets into the selected tasks. The connection is made again at the
    // end, just once, so the slot does not run twice for each change.
    disconnect(presetModel, &QStandardItemModel::itemChanged, this, &batch::TMpresetSeriesChanged);
    // With sorting on, rows could move while they are being filled in.
    presetTree->setSortingEnabled(false);
    fillPresetModel(presetModel, batchPresetEntries(currentPresetFolders()), batchPresetRowHeight(uiScale));
    presetTree->setSortingEnabled(true);
    presetTree->sortByColumn(1, Qt::AscendingOrder);
    connect(presetModel, &QStandardItemModel::itemChanged, this, &batch::TMpresetSeriesChanged);
}

// Answers a change of a preset's check box. If the row is one of several highlighted ones, they
// all take its state; a box outside the highlighted rows changes alone. The result is then written
// to the selected tasks.
void batch::TMpresetSeriesChanged(QStandardItem *item)
{
    // The check boxes are in column 0, so a change in column 1 has no effect on the choice of
    // presets.
    if (item->column() == 1)
        return;
    // setCheckState below emits itemChanged again, which would call this slot for each row it
    // changes. The earlier state is kept and restored, so a block set by a caller stays in force.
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
    // Callers change check states while the model's signals are blocked, so the view is not told
    // about it and has to be repainted from here.
    presetTree->viewport()->update();
}

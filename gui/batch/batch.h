#pragma once

#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/batch/taskGrouping.h"
#include "engine/output/resultNaming.h"
#include "engine/platform/sleepInhibitor.h"
#include "engine/platform/taskbarProgress.h"
#include "gui/ui/styledDialog.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class batchPresetDelegate;
struct taskListOptions_t;
class batchTaskItem;
class batchTaskRoad;
class genHDR_options;
class getThumbsWorker;
class addTasksWorker;
class lcOptions;
class listContainer;
class myScrollArea;
class pathEdit;
class processingProject;
class saveOptsJpeg;
class slider;
class saveOptsTiff;
class taskCreator;
class taskRenamer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QImage;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTextEdit;
class QThread;
class QTimer;
class QTreeView;

/// The batch processor's window: the task tiles, the settings panel of the selected tasks, the log
/// and the run buttons, and the "Batch processing options" dialog of a run's outputs.
class batch : public styledDialog
{
    Q_OBJECT
  public:
    batch(QWidget *parent, processingProject *project);
    ~batch() override;

    QWidget *mainWindowWidget = nullptr;
    processingProject *project = nullptr;
    double uiScale = 1.0;
    QList<batchTaskItem *> taskItems;
    int nextTaskId = 0;
    int firstNewTaskId = 0; ///< the first id of the tasks that the last creation or list load added
    QMutex insertMutex;     ///< held while one tile is built and inserted
    QString settingsDifferText;
    QElapsedTimer elapsedTimer;
    QTimer *elapsedTick = nullptr;
    getThumbsWorker *thumbsWorker = nullptr; ///< touched on the GUI thread only
    QPointer<QThread> thumbsThread;
    std::atomic<uint8_t> stopThumbs{0};
    addTasksWorker *tasksWorker = nullptr; ///< the task creation running, with its thread
    QThread *tasksThread = nullptr;
    bool jobRunning = false;
    bool jobBreak = false;  ///< start no further task (a task on the road is stopped too)
    bool jobFailed = false; ///< the stop came from an error, not from the user
    /// The running batch's choices and task; each task's road takes a copy.
    batchRunOptions_t runOptions;
    /// The run's output choices, with the running task's destination and base name.
    batchResultTask_t runOutput;
    std::unique_ptr<taskbarProgress> taskbar; ///< made when the first run starts
    sleepInhibitor keepAwake;                 ///< held while a run is in progress
    /// Lines of the batch log, as they were shown.
    QStringList logLines;
    /// The tasks of the running batch, in order, and how many have been started.
    QList<batchTaskItem *> runQueue;
    int runIndex = 0;
    QString runFolder;        ///< the run's destination folder as the options dialog named it
    qint64 taskStartTime = 0; ///< when the running task started, on elapsedTimer
    /// The running task, run by the engine on a thread of its own.
    QPointer<batchTaskRoad> taskRoad;
    /// The break question is open: the run takes no step of its own until it is answered.
    bool breakQuestionOpen = false;
    /// What the run was about to do when the open break question stopped it (a task's end or the
    /// next task's start); done once the question is closed.
    std::function<void()> afterBreakQuestion;

    // Window.
    QTabWidget *pages = nullptr;
    QLabel *taskCountLabel = nullptr;
    QCheckBox *shutdownCheck = nullptr, *skipExistingCheck = nullptr;
    QPushButton *runAllButton = nullptr, *runSelectedButton = nullptr, *closeButton = nullptr;
    // Tasks page, left column.
    QGroupBox *preprocessingGroup = nullptr;
    QCheckBox *lensCorrectionCheck = nullptr, *alignmentCheck = nullptr, *autoCropCheck = nullptr,
              *defringeCheck = nullptr;
    QComboBox *lensModeCombo = nullptr;
    genHDR_options *hdrOptions = nullptr;
    QGroupBox *toneMappingGroup = nullptr;
    QRadioButton *presetsRadio = nullptr, *customRadio = nullptr;
    QPushButton *uncheckAllButton = nullptr;
    QStandardItemModel *presetModel = nullptr;
    QTreeView *presetTree = nullptr;
    batchPresetDelegate *presetDelegate = nullptr;
    pathEdit *settingsFileEdit = nullptr;
    QCheckBox *forceNoClipCheck = nullptr;
    lcOptions *localContrastOptions = nullptr;
    QTabWidget *smallScreenTabs = nullptr; ///< null on screens taller than 800 x scale
    QLabel *multiSelectionLabel = nullptr;
    QPushButton *applyMultiButton = nullptr;
    // Tasks page, right column.
    QGroupBox *taskListGroup = nullptr;
    QCheckBox *generateThumbnailsCheck = nullptr;
    QSlider *thumbSizeSlider = nullptr;
    QPushButton *saveButton = nullptr, *loadButton = nullptr, *addTaskButton = nullptr, *autoCreateButton = nullptr;
    QLabel *taskHintLabel = nullptr;
    myScrollArea *taskScrollArea = nullptr;
    listContainer *taskContainer = nullptr;
    QProgressBar *addProgress = nullptr;
    QPushButton *addBreakButton = nullptr;
    // Log page.
    QTextEdit *logView = nullptr;
    QProgressBar *runProgress = nullptr;
    QLabel *elapsedLabel = nullptr;
    QPushButton *logBreakButton = nullptr;
    // Options dialog.
    styledDialog *optionsDialog = nullptr;
    QTabWidget *optionsTabs = nullptr;
    QGroupBox *destinationGroup = nullptr;
    QGroupBox *outputPanelsGroup = nullptr; ///< holds the format panels and the logo group
    QRadioButton *saveToInputRadio = nullptr, *saveToCustomRadio = nullptr;
    pathEdit *outputFolderEdit = nullptr;
    QComboBox *formatCombo = nullptr, *projectCombo = nullptr, *hdrCombo = nullptr, *logoCombo = nullptr;
    QRadioButton *overwriteRadio = nullptr, *renameRadio = nullptr;
    saveOptsTiff *tiffOptions = nullptr;
    saveOptsJpeg *jpegOptions = nullptr;
    QGroupBox *userLogoGroup = nullptr;
    QPushButton *startProcessingButton = nullptr, *optionsCancelButton = nullptr;
    // Import options of a run.
    QCheckBox *autoRotateCheck = nullptr;
    QGroupBox *loadRawGroup = nullptr, *rawNoiseGroup = nullptr, *rawOtherGroup = nullptr, *loadHdrGroup = nullptr;
    QComboBox *rawWhiteBalanceCombo = nullptr, *rawColorSpaceCombo = nullptr, *hdrColorSpaceCombo = nullptr;
    QLabel *rawColorSpaceLabel = nullptr, *hdrColorSpaceLabel = nullptr;
    slider *waveletSlider = nullptr, *medianSlider = nullptr, *brightnessSlider = nullptr, *contrastSlider = nullptr;
    QCheckBox *autoBrightnessCheck = nullptr, *recoverHighlightsCheck = nullptr;

    taskCreator *creator = nullptr;
    taskRenamer *renamer = nullptr;

    /// Replaces the file dialogs of the task list (tests): open (true) or save (false), the folder
    /// to start in; returns the chosen paths, empty for a cancel.
    static std::function<QStringList(bool open, const QString &startFolder)> &fileDialogHook();

    /// Replaces the screen's available height in pixels when the window is built (tests).
    static std::function<int()> &availableHeightHook();
    /// The HDR options and tone-mapping groups become two tabs on screens this low (pixels).
    static bool useSmallScreenTabs(int availableHeight, double scale);

    void appendLog(const QString &html);
    /// One line of the batch log in the colour of its level: 0 task header, 1 information,
    /// 2 success, 3 warning, 4 error (any other level as 1). The text is HTML: escape names first.
    void appendLog(int level, const QString &text);
    /// Starts a run of the tasks in this order, after the options dialog; false when none starts
    /// (no task, the dialog or the shutdown question not accepted). The run goes on task by task
    /// as each one ends; jobRunning falls when it has ended.
    bool runTasks(const QList<batchTaskItem *> &tasks);
    /// Replaces the free-space query of the scratch-pad and destination folders, in MiB (tests).
    static std::function<double(const QString &folder)> &diskFreeHook();
    /// The position of the task with this id in taskItems, -1 when there is none.
    int indexOfTask(int id) const;
    batchTaskItem *taskById(int id) const;
    /// Makes a tile of these photos and puts it at index (see the list editing).
    batchTaskItem *insertNewTask(int index, const QList<batchTaskItemCore_t> &cores, const QString &name = QString());
    void connectTaskItem(batchTaskItem *item);
    void startThumbnailWorker();
    void stopThumbnailWorker();
    /// The rows of the preset list rebuilt from the preset folders.
    void fillPresetList();
    /// The task list as the file stores it.
    QList<batchTask_t> tasks() const;

  signals:
    void taskListUpdated(batchTaskItem *item);
    /// The window was closed: the main window goes back to its own tone-mapping settings, which the
    /// batch runner replaced task by task.
    void batchClosed();
    /// The thumbnail job has ended and its worker and thread are forgotten; stopThumbnailWorker
    /// waits for it.
    void thumbnailJobEnded();

  public slots:
    /// A duration given in milliseconds (whatever the name says) as "hh:mm:ss".
    QString formatTime(int sec);
    void updateElapsedTime(bool init);
    void updateElapsedTime();
    void adjustOptionsSize();

  private slots:
    void generateThumbnailsSlot();
    void thumbSizeChange();
    void generateThumbsFinished();
    void generateThumbsFinishedSingle(int tid, int iid, int taskId, QImage *thumb, bool success);
    void thumbTaken(int taskId);

    void formatChange(int opt);
    void outputChange();
    void tmOptToggled();
    void saveToOptToggled();
    void userLogoSlot(int state);
    void autoLensCorrectionToggled(bool state);
    void taskSelectionChanged();
    void applySettings();
    void applyMulti();
    void startProcessing();
    void runAll();
    void runSelected();
    void breakBatchJob();
    void scrollToTask(batchTaskItem *item);
    void createListIfEmpty();
    void breakAddTasks();
    void TMpresetSeriesChanged(QStandardItem *item);

  public slots:
    void setControlsEnabled(bool en);
    void applySettings(batchTaskItem *item);
    void updatePresetCount();

    void saveList(QString startPath);
    void saveList();
    void loadList(QString fn);

    void clearList(bool loadList);
    void clearList();
    void duplicateThis(int id);
    void splitThis(int id);
    void switchTaskUp();
    void switchTaskDown();
    void combineSelected();
    void splitSelected();
    void removeSelected();
    void moveTask(batchTaskItem *item, int index);
    void move(int id, int mode);
    void moveSelected(int mode);
    void moveTop();
    void moveBottom();
    void moveUp();
    void moveDown();
    void assignDarkFrame();
    void assignFlatFrame();

    void createList(QString dir, QStringList fileList);
    void createList();
    void addCustomTask(QStringList forcedFnList, bool addTask);
    void addCustomTask();
    void addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList);
    /// The end of a task creation: selects its tasks and gives the window back.
    void addTasksFinished();
    void addTasksFinishedSingle(QList<batchTaskItemCore_t> &coreList, int index);
    /// A task read from a task list: its own name, settings and frames, not the panel's.
    void addTasksFinishedSingleLoaded(QStringList fnList, QString name, batchTaskItemSettings_t &settings,
                                      QString darkFrame, QString flatFrame);
    void dropped(QStringList list);
    void renameTasks();

    /// Escape and the dialog's own rejection close the window as "Close" does, so a running job
    /// keeps it open and a close always stores the options.
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    /// The next task of the running batch, or the end of the run after the last.
    void startNextTask();
    /// The running task has ended: its success line, the separator, then the next task.
    void endTask(bool success);
    /// True when the break question is open: `step` is then kept for its answer.
    bool deferWhileBreakIsAsked(std::function<void()> step);
    /// After the last task or a break: the closing lines, the window given back.
    void finishRun();
    void buildTasksPage(QWidget *page);
    void buildOptionsDialog();
    void buildImportPage(QWidget *page);
    void removeTask(batchTaskItem *item);
    void assignFrame(bool dark);
    /// The window-level options of a task list put into the controls.
    void applyTaskListOptions(const taskListOptions_t &options);
    /// True for a Yes to the question.
    bool confirm(const QString &question);
    /// The checks of photos meant as one task, their failure told to the user; records on success.
    bool checkTaskPhotos(const QStringList &paths, QList<batchTaskItemCore_t> &records);
    taskGroupingHooks_t groupingHooks();
    bool closing = false; ///< inside closeEvent, where the dialog's rejection hides the window
};

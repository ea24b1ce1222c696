/*
 * Declares the main window, which gathers the state of the job, one slot for each kind of long
 * job, and pointers to the widgets, dialogs and commands. The members are public, so other parts
 * of the program can read and change them directly. Most pointers start null and are valid only
 * after the step that creates their object, so code that can run early has to test them. Commands
 * and answers arrive through the slots, while closeEvent and resizeEvent handle what the window
 * system reports.
 */
#pragma once

#include "mainwindow/imageLoadContext.h"
#include "mainwindow/myProgressBar.h"
#include "mainwindow/standIns.h"
#include "mainwindow/workerSlot.h"
#include "tonemap/lutGroup.h"
#include "tonemap/lutSelectTool.h"
#include "ui/dialogMessage.h"

#include <QEventLoop>
#include <QIcon>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Forward declarations are enough because the class holds only pointers to these types. A source
// file that calls their methods must include the full headers.
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTemporaryFile;
class QTimer;
class QToolBar;
class QVBoxLayout;
class myDockWidget;
class myQTabWidget;
class myScrollArea;
class processingProject;
class statusMessage;
class statusMessageList;
class windowTitleBar;
class zoomWidget;
// The worker types serve only as template arguments of workerSlot_t, so the slot must not need
// their full definition when this header is compiled.
class saveResultWorker;
class loadProjectWorker;
class saveProjectWorker;
class savePreprocessedWorker;
class toneMappingPreprocessWorker;
class toneMappingPreviewWorker;
class presetThumbWorker;
class postProcessWorker;
class transformWorker;
class lutThumbWorker;

/// The interface scale of the main window's own widgets, from the settings store: the scale option
/// in force and the dots per inch recorded at start-up (1.0 without a settings store).
double interfaceScale();

/// The program's single top-level window and the owner of the whole job.
class mainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    // Passes no parent, which makes this a top-level window.
    mainWindow();
    // Members held by value are destroyed first, and the child widgets only afterwards by the
    // QWidget base. A child's destructor must therefore not reach back into members of this class.
    ~mainWindow() override;

    // Frame and title
    windowTitleBar *titleBar = nullptr; ///< icon, title and the three buttons; first row of the menu widget
    // Hides the QMainWindow function of the same name, so a call to that function needs the
    // QMainWindow:: prefix.
    QWidget *menuWidget = nullptr;      ///< the title bar above the menu bar
    // Switched by toggleSize, and cleared by resizeEvent when the geometry no longer equals the
    // available area of the screen.
    bool maximized = false;             ///< the window fills the available area of its screen
    // Cleared at the end of every resizeEvent, so it excuses one resize and not a whole series.
    bool maximizing = false;            ///< set with maximized; lets the next resize pass unchecked
    QRect restoreRect;                  ///< geometry to return to from the maximised state
    QPoint dragOffset;
    QPoint dragStartPos;
    bool dragging = false, dragMoved = false;
    // Copied once in the constructor from the global function of the same name. The member hides
    // that function inside the class, so methods must write ::uiScale() to call it.
    double uiScale = 1.0;

    // Job, start-up and general state
    processingProject *project = nullptr;
    // A nested event loop goes on delivering events, so slots of this window can be entered while
    // the code waiting in exec() is still on the stack.
    QEventLoop batchLoop;
    int batchResult = -1;
    // A constructor has no return value, so the failure is kept here and the creator has to test
    // it before using the window.
    bool startupFailed = false; ///< an essential construction step failed
    QString startupError;       ///< the message for that case
    QStringList languageNames, languageCodes;
    // Three fixed entries, so valid indices run from 0 to 2.
    QString processingTabNames[3];
    QString titleFilePath;
    bool resultUnmodified = false;
    bool uiEnabled = true;
    bool healingMode = false, cropMode = false;
    bool preparingToneMapping = false;
    int photoCount = 0;
    int presetColumns = 1;
    // QTemporaryFile removes its file from disk when the object is destroyed, so the object has to
    // live as long as the undo data is needed.
    QTemporaryFile *postProcessUndoFile = nullptr;
    QString currentPresetName;
    /// Files handed over by the shell while the program runs, in arrival order.
    QStringList filesToOpen;

    // Long jobs, one slot per kind
    workerSlot_t<saveResultWorker> savePhoto;
    // Widgets may be touched only from the GUI thread, so a worker running on another thread has
    // to report back through queued signals instead of using the window's members.
    workerSlot_t<loadProjectWorker> loadProject;
    workerSlot_t<saveProjectWorker> saveProject;
    workerSlot_t<savePreprocessedWorker> savePreprocessed;
    workerSlot_t<toneMappingPreprocessWorker> toneMapping;
    workerSlot_t<toneMappingPreviewWorker> toneMappingPreview;
    workerSlot_t<presetThumbWorker> presetThumbs;
    workerSlot_t<postProcessWorker> postProcess;
    // The :: is needed because the member has the same name as its worker class. Inside this class
    // the plain name means the member.
    workerSlot_t<::transformWorker> transformWorker;
    workerSlot_t<lutThumbWorker> lutThumbs;
    // Its destructor releases the image buffers without waiting for the loader threads, so these
    // must have ended before the window is destroyed. Other code changes its lists only while
    // holding loadPhoto.mutex.
    imageLoadContext loadPhoto;

    // Tools and view
    healingTool *healing = nullptr;
    cropTool *crop = nullptr;
    layersTool *layers = nullptr;
    lutSelectTool *lutSelector = nullptr;
    statusMessageList *statusMessages = nullptr;
    mainWorkspace *workspace = nullptr;
    navigator *navigatorOverlay = nullptr;

    // Docks, tabs and pages
    myDockWidget *processingDock = nullptr; ///< right dock, object name "rightTabDock"
    myDockWidget *toolsDock = nullptr;      ///< left dock, object name "leftTabDock"
    myQTabWidget *processingTabs = nullptr;
    myQTabWidget *toolsTabs = nullptr;
    QWidget *photosPage = nullptr, *toneMappingPage = nullptr, *filtersPage = nullptr;
    QWidget *presetsPage = nullptr, *historyPage = nullptr;
    QScrollArea *toneMappingScroll = nullptr, *filtersScroll = nullptr;
    QWidget *toneMappingPanels = nullptr, *filterPanels = nullptr;

    // Presets page
    myScrollArea *presetScroll = nullptr;
    QGridLayout *presetGrid = nullptr;
    // A new built-in tile must go in before the first user tile; appending it would break the
    // order.
    QList<presetItem *> presetItems; ///< built-in tiles first, then user tiles
    QButtonGroup *presetFilterGroup = nullptr;
    QPushButton *allPresetsButton = nullptr, *builtInPresetsButton = nullptr, *userPresetsButton = nullptr;
    QComboBox *presetGroupCombo = nullptr;
    QSlider *presetThumbSizeSlider = nullptr;
    QPushButton *addPresetButton = nullptr;

    // History page
    QListWidget *historyList = nullptr;
    QPushButton *clearHistoryButton = nullptr;

    // Photos page
    QPushButton *newButton = nullptr, *addButton = nullptr, *removeButton = nullptr;
    LastPathMenu *newRecentMenu = nullptr, *addRecentMenu = nullptr;
    QPushButton *generateButton = nullptr;
    QStringList generateButtonTexts;
    myScrollArea *photoScroll = nullptr;
    QVBoxLayout *photoListLayout = nullptr;
    // The list holds plain pointers, so taking an entry out does not delete the object. Whoever
    // removes a photo has to do that as well.
    QList<imageItem *> photoItems;
    imageItem *resultItem = nullptr;
    EVselection *evSelection = nullptr;

    // Panels
    toneCurveGroup *toneCurvePanel = nullptr;
    histogramGroup *histogramPanel = nullptr;
    tonemappingGroup *toneMappingPanel = nullptr;
    colorSaturationGroup *colorSaturationPanel = nullptr;
    colorAdjustGroup *colorAdjustPanel = nullptr;
    vignetteGroup *vignettePanel = nullptr;
    lutGroup *lutPanel = nullptr;
    gaussianBlurGroup *gaussianBlurPanel = nullptr;
    sharpenGroup *sharpenPanel = nullptr;
    medianFilterGroup *medianFilterPanel = nullptr;
    bilateralFilterGroup *bilateralFilterPanel = nullptr;
    sampleTargetBalanceGroup *sampleTargetBalancePanel = nullptr;

    // Dialogs, created once
    generateHDR *generateHdrDialog = nullptr;
    // Objects that are created once keep their state between openings, so the code that shows a
    // dialog has to refresh whatever depends on the current project.
    checkUpdates *updateChecker = nullptr;
    batch *batchWindow = nullptr;
    programOptions *optionsDialog = nullptr;
    about *aboutDialog = nullptr;
    license *licenseDialog = nullptr;
    qtLicense *qtLicenseDialog = nullptr;

    // Actions
    QAction *newAction = nullptr, *newFromRecentAction = nullptr, *addImagesAction = nullptr;
    QAction *removeImagesAction = nullptr, *closeProjectAction = nullptr, *generateHdrAction = nullptr;
    QAction *loadProjectAction = nullptr, *saveProjectAction = nullptr, *saveAction = nullptr;
    QAction *saveAsAction = nullptr, *externalEditorAction = nullptr, *savePreprocessedAction = nullptr;
    QAction *batchAction = nullptr, *masterFrameRawAction = nullptr, *masterFrameFitsAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *undoAction = nullptr, *redoAction = nullptr, *layersModeAction = nullptr;
    QAction *showNavigatorAction = nullptr, *actualSizeAction = nullptr, *fitAction = nullptr;
    QAction *zoomOutAction = nullptr, *zoomInAction = nullptr, *maximizeWorkspaceAction = nullptr;
    QAction *fullScreenAction = nullptr, *resetLayoutAction = nullptr, *showBeforeAction = nullptr;
    QAction *showResultAction = nullptr, *splitViewAction = nullptr;
    QAction *rotateLeftAction = nullptr, *rotateRightAction = nullptr, *rotate180Action = nullptr;
    QAction *flipHorizontalAction = nullptr, *flipVerticalAction = nullptr;
    QAction *cropModeAction = nullptr, *healingModeAction = nullptr;
    QAction *loadSettingsAction = nullptr, *saveSettingsAction = nullptr, *defaultSettingsAction = nullptr;
    QAction *addPresetAction = nullptr, *userGroupsAction = nullptr, *revealPresetsAction = nullptr;
    QAction *optionsAction = nullptr, *showOptionsOnLoadAction = nullptr;
    QAction *helpAction = nullptr, *aboutAction = nullptr, *checkUpdatesAction = nullptr;
    // A QActionGroup is exclusive by default: checking one of its checkable actions unchecks the
    // one checked before.
    QActionGroup *splitModeGroup = nullptr, *beforeGroup = nullptr, *languageGroup = nullptr;
    QMenu *splitModeMenu = nullptr, *beforeMenu = nullptr, *externalEditorMenu = nullptr;
    LastPathMenu *newFromRecentMenu = nullptr, *addImagesRecentMenu = nullptr, *loadProjectRecentMenu = nullptr;
    LastPathMenu *saveProjectRecentMenu = nullptr, *saveAsRecentMenu = nullptr;
    // Null in normal operation, so test the pointer before use.
    QPushButton *pluginQuickSaveButton = nullptr; ///< plug-in mode only
    QString pluginQuickSaveTip;

    // Menus, tool bars and status bar
    QMenuBar *mainMenuBar = nullptr;
    QMenu *fileMenu = nullptr, *masterFrameMenu = nullptr, *historyMenu = nullptr, *viewMenu = nullptr;
    QMenu *imageMenu = nullptr, *transformMenu = nullptr, *presetsMenu = nullptr, *layersMenu = nullptr;
    QMenu *settingsMenu = nullptr, *languageMenu = nullptr, *colorSettingsMenu = nullptr;
    QMenu *photoSpaceMenu = nullptr, *monitorProfileMenu = nullptr, *intentMenu = nullptr, *helpMenu = nullptr;
    QToolBar *fileToolBar = nullptr, *viewToolBar = nullptr, *settingsToolBar = nullptr, *miscToolBar = nullptr;
    // Also null outside plug-in mode; code that updates all tool bars has to skip it then.
    QToolBar *pluginToolBar = nullptr; ///< plug-in mode only
    // A QTimer fires only while its thread's event loop runs, so progress stands still if the GUI
    // thread blocks to wait for a worker.
    QTimer *progressTimer = nullptr;
    myProgressBar *progressBar = nullptr;
    QPushButton *breakButton = nullptr;
    zoomWidget *zoomControl = nullptr;
    QPushButton *photoSpaceButton = nullptr, *monitorProfileButton = nullptr;
    QLabel *sampleLabel = nullptr, *photosCaption = nullptr, *photoCountLabel = nullptr;
    QLabel *dimensionsCaption = nullptr, *imageSizeLabel = nullptr, *panoramaIndicator = nullptr;
    statusMessage *statusMessageRow = nullptr;

    void createStatusBar();
    // The action pointers are null until they are created, so whatever places them in menus or
    // tool bars has to run after this.
    void createActions();
    void createMenus();
    void createToolBars();
    /// Fills the external-editor menu from the settings and decides whether the action carries it.
    void updateExternalEditorMenu();
    void updateImageInfoLabels();
    /// The colour-management commands and their menus.
    void createColorManagementActions();
    void updateColorManagementLabels();
    /// Enables, checks and relabels the commands for what the user may do now.
    void updateUiState(bool enable);

  signals:
    // Qt does not keep a signal for receivers connected later, so the connection must exist before
    // this is emitted.
    void loadOnStartup();

  public slots:
    // Frame
    void toggleSize();
    void toggleFullScreen();
    void toggleFullScreen2();
    // Accepts null, in which case only the log lines are written.
    void splashFinished(QWidget *splashWidget);
    // Only queues the name at the end of filesToOpen; nothing is opened here. A reader that wants
    // arrival order takes names from the front.
    void addFileToOpen(QString fname);
    // Writes a log line and nothing else: it stops no job and saves nothing.
    void handleQuit();

    // Menus, tool bars and status bar
    void splitViewModeChange();
    void showColorSpaceMenu();
    void toggleShowMessages();
    // Takes the message by value, so a queued call owns its copy and the sender's message may be
    // gone by the time it runs.
    void appendStatusMessage(dialogMessage_t msg);
    void notifyAboutExiftoolError();

    // Commands and answers that their own parts of the program fill in
    void loadOnStartupSlot();
    // The code that moc generates calls every slot, so each one declared here needs a definition
    // somewhere in the program, even an empty one, or linking fails.
    void newProject();
    void newProjectFromRecent();
    // Overloads the slot above, so a connection by member pointer has to pick one of the two with
    // qOverload.
    void newProjectFromRecent(QStringList path);
    void addImages();
    void addImagesFromRecent(QStringList path);
    void addDroppedImages(QStringList files);
    void removeImages();
    void closeProject();
    void showGenerateHDR();
    void loadProjectSlot();
    void loadProjectFromRecent(QStringList path);
    void saveProjectSlot();
    void saveProjectFromRecent(QStringList path);
    void saveResultSlot();
    void saveResultAsSlot();
    void saveResultAsFromRecent(QStringList path);
    // The default does not apply when a signal supplies an argument. Connected by member pointer
    // to triggered(bool), this would get 0 or 1 as editorIndex, so a lambda is needed to keep -1.
    void exportToExternalEditorSlot(int editorIndex = -1);
    void savePreprocessedSlot();
    void showBatch();
    void showMakeMasterCalibFrameRaw();
    void showMakeMasterCalibFrameFit();
    void undo();
    void redo();
    void toggleLayersMode();
    void resetWindowLayout();
    void showBeforeSlot();
    void showResultSlot();
    void transformImageSlot();
    void toggleCropMode();
    void toggleHealingMode();
    // A connection by member pointer cannot use the defaults, so a menu command has to call this
    // through a lambda.
    void loadSettingsSlot(QString inFn = QString(), bool preset = false, QString startPath = QString());
    void saveSettingsSlot(QString startPath = QString());
    void defaultSettingsSlot();
    void addNewPresetSlot();
    void showSetupUserGroups();
    void goToUserPresetFiles();
    void showProgramOptions();
    void showOptionsOnLoadSlot();
    void openWebHelp();
    void languageChanged();
    void enableLogging();
    void pluginQuickExitSlot();
    void updateProgress();
    void requestBreak();
    void leftTabOption(int option);
    void leftTabResized();
    void leftTabChanged(int index);
    void rightTabChanged(int index);
    void applyAndToggleHealingMode();
    void applyCropping();
    // Overloaded like newProjectFromRecent, so connections have to name the version they want.
    void applyCropping(cropRect area);
    void cancelCropping();
    void autoSelectCropArea();
    void setCropAngle(double angle);
    void setDistortionValue(double x, double y);
    void setCropCenter(double x, double y);
    void setPerspectiveValue(double x, double y);
    // A queued connection also needs rgblDouble_t to be known to Qt's meta-type system; the
    // constructor registers only dialogMessage_t.
    void sampleTakenSlot(int x, int y, rgblDouble_t value);
    // As with exportToExternalEditorSlot, a clicked(bool) or triggered(bool) signal connected by
    // member pointer would replace the default mode with its checked flag.
    void toggleSampleMode(int mode = 0);
    void regenerateLayersThumbs();
    void addMaskUndoStep();
    void addHealUndoStep(QRect area);
    void regenerateDefaultPresetThumb(int id);
    void presetItemChanged(int id, bool dontLoad = false);
    void presetItemRemove(int id);
    void presetItemRename(int id, QString name);
    void presetItemReplace(int id);
    void filterPresets(int option);
    void applyHistory();
    // The default -2 reaches the slot only from a call without an argument; a button's
    // clicked(bool) connected by member pointer would pass 0 or 1 as the layer.
    void clearHistory(int layer = -2);
    void doAddToHistory(QString text);
    void removeLastFromHistory();
    void imageItemChanged(int id);
    void EVmanualSelectSlot(int id);
    void EVsetFromExifSlot();
    void EVsetFromExifAEBslot();
    void EVautoSlot();
    void setToneMappingControlsEnabled();
    void rightTab_2_groupToggle(toolBox *panel, bool open);
    void rightTab_3_groupToggle(toolBox *panel, bool open);
    void toneMappingOptionsToggled();
    void doToneMappingVisibility(QObject *panel);
    void invalidatePresets();
    void doToneMapping(QObject *panel);
    void setMarkOverUnder(bool over, bool under);
    void showSampleValues(bool valid, rgblDouble_t hdr, rgblDouble_t result);
    void applyPostProcessing();
    void undoPostProcessing();
    void switchPresetUp();
    void switchPresetDown();
    void goToPreset(QChar letter);
    void switchUp();
    void switchDown();
    void refreshPresetGroups();

  protected:
    // Accepts the event without asking and then quits, so a question that may keep the window open
    // has to come before the accept.
    void closeEvent(QCloseEvent *event) override;
    // Also reached through toggleSize, since maximising resizes the window, possibly after that
    // call has returned. The maximizing flag tells the two kinds of resize apart.
    void resizeEvent(QResizeEvent *event) override;

  private:
    void logDiagnostics();
    void buildPresetsPage();
    void loadPresetTiles();
    void buildHistoryPage();
    void buildProcessingTabs();
    void buildDocks();
    void buildPhotosPage();
    void buildToneMappingPage();
    void buildFiltersPage();
    void connectViewAndProject();
    void loadStartingSettings();
    void connectScrollKeys();
    void createBrushShortcuts();
    void readPanelStates();
    void newProjectInConstructor();
};

/// The one main window of the process; null before it is created and after it is deleted.
extern mainWindow *mainWindowInstance;

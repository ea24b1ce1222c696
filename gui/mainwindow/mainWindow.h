#pragma once

#include "engine/core/dialogMessage.h"
#include "engine/core/rgblDouble.h"
#include "engine/core/runContext.h"
#include "engine/core/settingsRecentPaths.h"
#include "engine/core/workerWiring.h"
#include "engine/hdr/exposureValues.h"
#include "engine/image/projectFileFormat.h"
#include "engine/image/transformParams.h"
#include "engine/output/resultNaming.h"
#include "engine/output/resultSaveSettings.h"
#include "engine/road/roadReporter.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "engine/tonemap/tmSettings.h"
#include "engine/view/cropRect.h"
#include "gui/batch/batch.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/imageLoadContext.h"
#include "gui/mainwindow/myProgressBar.h"
#include "gui/mainwindow/uiStateRules.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tools/bilateralFilterGroup.h"
#include "gui/tools/colorAdjustGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/tools/cropTool.h"
#include "gui/tools/gaussianBlurGroup.h"
#include "gui/tools/healingTool.h"
#include "gui/tools/layersTool.h"
#include "gui/tools/medianFilterGroup.h"
#include "gui/tools/sampleTargetBalanceGroup.h"
#include "gui/tools/sharpenGroup.h"
#include "gui/tools/vignetteGroup.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/toolBox.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "gui/view/navigator.h"

#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QActionGroup;
class about;
class checkUpdates;
class license;
class programOptions;
class qtLicense;
class QMouseEvent;
class QShowEvent;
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
class processingRoad;
class roadCancelToken;
class roadStepWorker;
class automaticRun;
class windowRoadReporter;
enum class roadState_t;
class loadProjectWorker;
class saveProjectWorker;
class savePreprocessedWorker;
class toneMappingPreprocessWorker;
class toneMappingPreviewWorker;
class presetThumbWorker;
class postProcessWorker;
struct postProcessValues_t;
struct screenCaches_t;
class transformWorker;
class lutThumbWorker;
class toneCurveGroup;
class histogramGroup;
class tonemappingGroup;
class saveResult;

/// What a preview render that code asks for does with the tile chosen in the preset grid.
enum class presetTile_t {
    deselect, ///< the settings changed: they are no longer the chosen preset's
    keep,     ///< the settings are still the preset's (a preset applied, a layer shown, hidden or
              ///< reordered, a healing stroke, a LUT only shown again)
};

/// The interface scale of the main window's own widgets, from the settings store: the scale option
/// in force and the dots per inch recorded at start-up (1.0 without a settings store).
double interfaceScale();

/// The program's single top-level window and the owner of the whole job.
class mainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    mainWindow();
    ~mainWindow() override;
    /// The destructor's own work, done once: the jobs still running end, the healing tool's undo
    /// files and the project (its ExifTool process and session folder) go. The end of an unattended
    /// run calls it and leaves the widgets to the end of the process.
    void releaseJobsAndProject();

    // Frame and title
    windowTitleBar *titleBar = nullptr; ///< icon, title and the three buttons; first row of the menu widget
    QWidget *menuWidget = nullptr;      ///< the title bar above the menu bar
    bool maximized = false;             ///< the window fills the available area of its screen
    bool maximizing = false;            ///< set with maximized; lets the next resize pass unchecked
    QRect restoreRect;                  ///< geometry to return to from the maximised state
    QPoint dragOffset;
    QPoint dragStartPos;
    bool dragging = false, dragMoved = false;
    double uiScale = 1.0;
    QLabel *titleFileLabel = nullptr; ///< the saved result's path beside the title
    /// Rebuilds the title texts: product and version (and the plug-in marker), and the path of the
    /// file the result was saved to, with " *" while the result has changed since.
    void updateWindowTitle(QString filePath);

    // Job, start-up and general state
    processingProject *project = nullptr;
    bool startupFailed = false; ///< an essential construction step failed
    QString startupError;       ///< the message for that case
    QStringList languageNames, languageCodes;
    QString processingTabNames[3];
    QString titleFilePath;
    bool resultUnmodified = false;
    bool jobsAndProjectReleased = false; ///< releaseJobsAndProject has run
    bool uiEnabled = true;
    bool healingMode = false, cropMode = false;
    /// Whether the HDR image carried edits when healing mode was entered: a cancelled session gives
    /// that back.
    bool hdrEditedBeforeHealing = false;
    bool preparingToneMapping = false;
    int photoCount = 0;
    int presetColumns = 1;
    QTemporaryFile *postProcessUndoFile = nullptr;
    /// The undo copy of the filter job now running; it replaces postProcessUndoFile only when the
    /// job succeeds, so a failed filter leaves the previous one undoable.
    QTemporaryFile *pendingUndoFile = nullptr;
    filterPanel *runningFilterPanel = nullptr;
    QString currentPresetName;
    /// Files handed over by the shell while the program runs, in arrival order.
    QStringList filesToOpen;
    QTimer *fileOpenTimer = nullptr; ///< collects filesToOpen; null while no collection runs

    // Long jobs, one slot per kind
    /// The save step of the window's road.
    workerSlot_t<roadStepWorker> savePhoto;
    workerSlot_t<loadProjectWorker> loadProject;
    workerSlot_t<saveProjectWorker> saveProject;
    workerSlot_t<savePreprocessedWorker> savePreprocessed;
    /// The tone-mapping preparation: the road's step (a roadStepWorker), or the rebuild of the
    /// local-contrast planes after an option changed (a toneMappingPreprocessWorker).
    workerSlot_t<QObject> toneMapping;
    workerSlot_t<toneMappingPreviewWorker> toneMappingPreview;
    workerSlot_t<presetThumbWorker> presetThumbs;
    workerSlot_t<postProcessWorker> postProcess;
    workerSlot_t<::transformWorker> transformWorker;
    workerSlot_t<lutThumbWorker> lutThumbs;
    imageLoadContext loadPhoto;

    // Tools and view
    healingTool *healing = nullptr;
    cropTool *crop = nullptr;
    layersTool *layers = nullptr;
    lutSelectTool *lutSelector = nullptr;
    statusMessageList *statusMessages = nullptr;
    mainWorkspace *workspace = nullptr;
    /// The view's screen caches, which the screen pass fills; null before the view exists.
    screenCaches_t *viewScreenCaches() const;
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
    QList<presetItem *> presetItems; ///< built-in tiles first, then user tiles
    QButtonGroup *presetFilterGroup = nullptr;
    QPushButton *allPresetsButton = nullptr, *builtInPresetsButton = nullptr, *userPresetsButton = nullptr;
    QComboBox *presetGroupCombo = nullptr;
    QSlider *presetThumbSizeSlider = nullptr;
    QPushButton *addPresetButton = nullptr;

    // History page
    QListWidget *historyList = nullptr;
    QPushButton *clearHistoryButton = nullptr;
    /// An edit's row whose panel still holds its change back (made during a tone-mapping pass).
    struct heldHistoryRow_t {
        QString text;
        int layer = 0;
    };
    /// Rows added once their panels have written the change into the layer record, so that each
    /// row copies the values its text names.
    QList<heldHistoryRow_t> heldHistoryRows;
    /// A panel holds back a change that is not yet in its layer's record.
    bool panelChangesHeld() const;
    /// The held rows, in order, once no panel holds a change back; else looks again shortly.
    void addHeldHistoryRows();

    // Photos page
    QPushButton *newButton = nullptr, *addButton = nullptr, *removeButton = nullptr;
    LastPathMenu *newRecentMenu = nullptr, *addRecentMenu = nullptr;
    QPushButton *generateButton = nullptr;
    QStringList generateButtonTexts;
    myScrollArea *photoScroll = nullptr;
    QVBoxLayout *photoListLayout = nullptr;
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
    checkUpdates *updateChecker = nullptr;
    batch *batchWindow = nullptr;            ///< made when first opened (batchWindowMade): most runs never show it
    programOptions *optionsDialog = nullptr; ///< made when first opened
    about *aboutDialog = nullptr;            ///< made when first opened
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
    QActionGroup *splitModeGroup = nullptr, *beforeGroup = nullptr, *languageGroup = nullptr;
    QMenu *splitModeMenu = nullptr, *beforeMenu = nullptr, *externalEditorMenu = nullptr;
    LastPathMenu *newFromRecentMenu = nullptr, *addImagesRecentMenu = nullptr, *loadProjectRecentMenu = nullptr;
    LastPathMenu *saveProjectRecentMenu = nullptr, *saveAsRecentMenu = nullptr;
    QPushButton *pluginQuickSaveButton = nullptr; ///< plug-in mode only
    QString pluginQuickSaveTip;

    // Menus, tool bars and status bar
    QMenuBar *mainMenuBar = nullptr;
    QMenu *fileMenu = nullptr, *masterFrameMenu = nullptr, *historyMenu = nullptr, *viewMenu = nullptr;
    QMenu *imageMenu = nullptr, *transformMenu = nullptr, *presetsMenu = nullptr, *layersMenu = nullptr;
    QMenu *settingsMenu = nullptr, *languageMenu = nullptr, *colorSettingsMenu = nullptr;
    QMenu *photoSpaceMenu = nullptr, *monitorProfileMenu = nullptr, *intentMenu = nullptr, *helpMenu = nullptr;
    QToolBar *fileToolBar = nullptr, *viewToolBar = nullptr, *settingsToolBar = nullptr, *miscToolBar = nullptr;
    QToolBar *pluginToolBar = nullptr; ///< plug-in mode only
    QTimer *progressTimer = nullptr;
    myProgressBar *progressBar = nullptr;
    QPushButton *breakButton = nullptr;
    zoomWidget *zoomControl = nullptr;
    QPushButton *photoSpaceButton = nullptr, *monitorProfileButton = nullptr;
    QLabel *sampleLabel = nullptr, *photosCaption = nullptr, *photoCountLabel = nullptr;
    QLabel *dimensionsCaption = nullptr, *imageSizeLabel = nullptr, *panoramaIndicator = nullptr;
    statusMessage *statusMessageRow = nullptr;

    void createStatusBar();
    void createActions();
    void createMenus();
    void createToolBars();
    /// Fills the external-editor menu from the settings and decides whether the action carries it.
    void updateExternalEditorMenu();
    void updateImageInfoLabels();
    /// The colour-management commands and their menus.
    void createColorManagementActions();
    /// Checks and labels the colour-management entries from the stored choices.
    void updateColorManagementLabels();
    /// The status bar's two colour-space buttons name the profiles in force.
    void updateColorProfileTips();
    QAction *colorManagementAction = nullptr;
    QActionGroup *photoSpaceGroup = nullptr, *monitorProfileGroup = nullptr, *intentGroup = nullptr;
    QList<QAction *> photoSpaceActions, monitorProfileActions, intentActions; ///< codes in each one's data()
    QAction *systemProfileAction = nullptr, *fileProfileAction = nullptr;
    /// Where "From file" starts when no monitor profile was chosen yet.
    QString monitorProfileFolder() const;

    // Closing
    /// Copies the tool and preset controls' choices into the settings store.
    void storeControlSettings();
    /// Writes the window and dock layout and the panels' open states to the registry key.
    void storeWindowLayout();
    /// Logs the job slots' worker pointers, around the wait for them at closing.
    void logWorkers();
    /// Waits until every job has ended and its finishing slot has run; the passes say after how
    /// many 100 ms rounds a photo loader's and the filter job's threads are asked to stop. The
    /// project saver and loader are waited for only with projectJobs.
    void waitForAllJobs(int loaderInterruptPass, int filterInterruptPass, bool projectJobs);
    bool anyJobRunning() const;
    /// Enables, checks and relabels the commands for what the user may do now.
    void updateUiState(bool enable);
    // HDR generation hand-off
    /// Connects the Generate HDR dialog's notices to the window.
    void connectGenerateHdrDialog();
    /// The dialog dropped the HDR result: photo rows, thumbnails, labels and the view go back to the
    /// photos, the reference photo shown.
    void hdrInvalidatedSlot();
    /// The noise values an HDR step used (strength as the local-contrast slider shows it, 0..1;
    /// softness 0..1; both 0 without noise filtering) become the local-contrast options.
    void takeHdrNoiseValues(double strength, double softness);
    /// The project holds a merged HDR image or an enhanced photo that tone mapping can start from.
    bool toneMappingSourcePresent() const;

    // Tone-mapping settings files and the panels they fill
    /// Reads a settings file (or a project file's base layer, suffix ".lmpx") into the current layer
    /// and brings it to the panels; returns the settings file result, *error says why on failure.
    int loadSettingsIntoPanels(const QString &path, bool preset, QString *error = nullptr);
    /// Panel mode of a settings file load: the record to the panels, a preview, and the histogram
    /// panel brought up to date.
    void applyLoadedSettings(tmSettings_t *target, bool preset);
    /// Replaces the settings file dialogs (save, title, starting folder, filter -> chosen path or "").
    static std::function<QString(bool save, const QString &title, const QString &startFolder, const QString &filter)>
        settingsFileDialogHook;
    // Saving results, exports to editors and prepared photos
    QString presetNameAtLastSave;   ///< current preset name when the result was last saved
    QString currentLutName;         ///< name of the LUT in use, for the "%U" of the output name
    QString lutNameAtLastSave;      ///< current LUT name when the result was last saved
    QString lastDescription;        ///< description of the last save
    QString lastPreprocessedFolder; ///< folder of the last prepared-photo export in this run
    /// Saves the result: decides name and folder, runs or takes the save dialog, starts the worker.
    void saveResultSlot(bool showSaveAs, saveResult *sr = nullptr, bool ee = false, QString forceFn = QString(),
                        bool appClose = false, bool forceDefaultFn = false, QString path = QString());
    /// What the window does once the road's save step has ended: its title, the plug-in's question,
    /// the end of an automatic run.
    void saveResultFinished(bool saved);
    void savePreprocessedFinished();
    /// The default description of the result's metadata.
    QString resultDescriptionText();
    // Interface state, photos, loaders, photo list and exposure values
    /// The facts the interface state is computed from, with the given enabled state.
    uiState_t currentUiState(bool enable) const;
    /// The widgets and actions a row of the interface rule table names (empty when absent).
    QList<QObject *> uiTargets(const char *item);
    void updateUndoRedoActions(bool enable);
    /// The title bar's maximise button offers to restore while the window is maximised.
    void updateMaximizeButtonIcon();
    /// The first stroke since entering healing mode (or since its last reset) makes Undo, Reset and
    /// Apply of the healing panel usable, and the window's Undo with them.
    void healingStrokeStarted();
    /// Opens or closes a processing-page panel; the panels of exclusive close without animation.
    void togglePanel(toolBox *panel, bool open, QScrollArea *scroll, const QList<toolBox *> &exclusive);
    /// Adds photos: asks for files when fnList is empty; lpmx describes photos embedded in a project.
    /// True when loading (or a project load) started.
    bool addImages(QStringList fnList, QList<lmpx_imageData_t> lpmx = {}, QStringList startPath = {});
    void addImageItem(imageInfo_t *photo);
    // The window's answers to the road's load (windowLoadReporter), on the window's thread.
    /// Tells the probe's remarks and refusal as the window tells them; true.
    bool tellProbe(const photoProbe_t &probe);
    /// The RAW and FITS load-option dialogs of the probed photos.
    roadLoadOptions_t askLoadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits);
    /// The decoding arguments the dialogs give a photo; false without the dialogs.
    bool takeDecodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration);
    /// A photo is in the project: its row, its noise values, the labels.
    void showLoadedPhoto(imageInfo_t *photo, const loadedPhoto_t &outcome);
    /// A photo did not load: the view may still name it.
    void noteFailedPhoto(const imageInfo_t *photo);
    void warnAboutLoadedPhoto(const QString &file, const QString &text);
    void tellLoadFailure(int status, const QString &file, const QString &cause);
    int askBox(int type, const QString &text, const QString &id, int buttons);
    /// Runs a step of the add's road on its thread; loadStepFinished hears it end.
    void runLoadStep(roadStep_t step);
    void loadStepFinished(bool ok);
    /// The add has ended: the reports, the view of the new photos and the next step.
    void completeLoad();
    /// The window goes away during an add: the road is told to stop and the window answers no more.
    void stopLoad();
    /// The EV choice shows evAssignment: the selector's source and its warning.
    void showExposureValues();
    /// Why a named input could not be read, in the words of an unattended run's last line: a missing
    /// file, a folder, an empty file, a file of no known format, or the probe's own message.
    static QString unreadableInputCause(const QString &path, const QString &probeMessage = QString());
    void refreshImageItems(bool recomputeEv);
    /// Ghost-mask undo steps name photos that changed: the mask and its steps are dropped.
    void clearGhostMaskUndo();
    void imageItemChanged(int id, bool dontShow, bool force);
    bool removeImageItem(uint id);
    void applyEvSource(int source, double step);
    int showBox(int type, const QString &text, const QString &id = QString());
    /// A line of the batch log, in the colour given ("#rrggbb"): what the window is told while a
    /// batch runs.
    void batchLog(const QString &color, const QString &text);
    /// The batch window, made on first use.
    batch *batchWindowMade();
    evAssignment_t evAssignment;     ///< outcome of the last exposure-value assignment
    bool rawSubImagesLoaded = false; ///< the photos are sub-images of one RAW file
    bool showSourcePhoto = false;    ///< the view shows a source photo rather than the result
    bool evAutoFixed = false;
    QString projectToLoad;   ///< a project file named among added files
    int exifCompletions = 0; ///< photos completed through ExifTool
    /// Loaders of a wave from the third on that may get a buffer of their own (negative: as memory
    /// allows); the add's road takes it.
    int loaderBufferLimit = -1;
    // Tool modes of the view and the edit history
    int sampleMode = 0; ///< eyedropper armed: 1 black, 2 white point, 3 white balance, 4..6 target samples
    /// Starts a geometry transform job of the project in its own thread.
    void startTransform(uint8_t mode, cropRect rect, transformParams_t params);
    /// The transform mode a crop with these panel values needs: transformCropGeometry when the geometry
    /// changes, else transformCrop.
    static int cropTransformMode(double angle, double scale, double distortionX, double distortionY,
                                 double perspectiveX, double perspectiveY);
    /// The status-bar read-out of a colour under the pointer.
    static QString sampleReadout(bool inImage, rgblDouble_t rgb);
    /// Releases every eyedropper button except the one of keepMode (0: all).
    void releaseEyedroppers(int keepMode);
    /// Renders the view under the display mutex and repaints it; with refillCaches the screen caches
    /// are sampled afresh from the shown pyramid (the tone-mapped picture then needs a new pass).
    void renderViewNow(bool refillCaches = true);
    /// Stops the thumbnail, LUT, transform and preview jobs before the project's images change size.
    void stopBackgroundJobs();

    // Preview tone mapping and the filters page
    /// What the running preview was asked for; read by its finishing step.
    struct previewRequest_t {
        bool noPresetReset = false;       ///< a preset or a visibility switch: the preset tiles keep their choice
        bool updateHistogramPanel = true; ///< the request did not come from the histogram panel
        bool navigatorThumbnail = false;  ///< the navigator's picture is taken from the preview buffer
        QObject *trueSender = nullptr;
        int layer = -1; ///< 0..9, -1 every existing layer
        int currentLayer = 0;
    };
    /// Requests made while a preview ran, merged into the one render that follows it.
    struct droppedPreview_t {
        bool pending = false;
        bool noPresetReset = true;
        bool fromHistogram = true;
        bool withoutSender = false; ///< one of them came from code: all layers on the GUI thread
        QPointer<QObject> trueSender;
    };
    previewRequest_t previewRequest;
    droppedPreview_t droppedPreview;
    int previewCount = 0;          ///< previews started since the window opened
    int previousProcessingTab = 0; ///< the processing page shown before the current one
    /// The filter panels' values now, for a filter job.
    postProcessValues_t filterValues() const;
    /// Starts a preview or, while one runs, remembers the request for the render that follows it.
    void startPreview(QObject *trueSender, presetTile_t tile, bool fromHistogram);

  public slots:
    /// Renders every layer's preview again after a change that code made, not a panel.
    void doToneMapping(presetTile_t tile = presetTile_t::deselect);
    void doToneMappingFinished();
    void prepareForPostProcessingFinished();
    void postProcessingFinished();
    void refreshToolImages();
    /// A clone or healing stroke reaches the navigator's thumbnail, which is drawn from the lowest
    /// pyramid level of the HDR image.
    void followHealingStrokeInOverview();
    /// The navigator's picture of the result: layer 0's preview, with the shown upper layers over it
    /// through their masks while layers are on.
    void refreshNavigatorPicture();
    /// A mask stroke changes how the upper layers cover layer 0: the navigator's picture follows.
    void followMaskStrokeInOverview();

  public:
    // Project files: starting anew, saving the job into a project file and loading one back
    QString currentProjectPath;  ///< the project file last loaded or saved; the next save proposes it
    FILE *projectFile = nullptr; ///< the project file being loaded, open until its load has ended
    /// The checked header of the project being loaded, always brought to version 5.
    std::unique_ptr<project_header_ver_5_t> projectHeader;
    /// The names of layers 1..9 as a project file stores them (index 0 unused).
    QString projectLayerNames[10];
    /// Replaces the project file dialogs (save, title, proposal or folder, filter -> path or "").
    static std::function<QString(bool save, const QString &title, const QString &proposal, const QString &filter)>
        projectFileDialogHook;
    /// Replaces the free-space measure (MiB) of the scratch-pad volume.
    static std::function<double(const QString &folder)> scratchFreeSpaceHook;
    /// The option values a project file keeps, read from the dialogs and panels on the GUI thread.
    projectJobOptions_t projectOptionsFromControls() const;
    /// Hands the options of a loaded header back to the HDR generation dialog and the panels.
    void applyProjectOptions(const project_header_ver_5_t &header);
    /// The base layer's settings of a project file; loadSettingsFile's result, or -1 without them.
    int loadTMSettingsFromProject(const QString &fileName, bool preset, tmSettings_t *target);

  signals:
    void loadOnStartup();

  public slots:
    // Frame
    void toggleSize();
    void toggleFullScreen(bool fullScreen);
    void toggleFullScreen();
    void toggleFullScreen2();
    void setupColorManagement();
    void splashFinished(QWidget *splashWidget);
    void addFileToOpen(QString fname);
    void addFileToOpen_timeout();
    void handleQuit();

    // Menus, tool bars and status bar
    void splitViewModeChange();
    void showColorSpaceMenu();
    void toggleShowMessages();
    void appendStatusMessage(dialogMessage_t msg);
    void notifyAboutExiftoolError();

    // Commands and answers that their own parts of the program fill in
    void loadOnStartupSlot();
    void newProject();
    void newProject(bool justClose, bool inConstructor, QStringList startPath);
    void newProjectFromRecent();
    void newProjectFromRecent(QStringList path);
    void addImages();
    void startProgress(uint64_t max, bool useBreak);
    void finishProgress();
    void setEV();
    void evChanged();
    void imageItemStateChanged(int id, int state);
    void updateThumbnails();
    void addImagesFromRecent(QStringList path);
    void addDroppedImages(QStringList files);
    void removeImages();
    void closeProject();
    void showGenerateHDR();
    void showGenerateHDR(bool loading);
    void loadProjectSlot();
    /// With header set only reads, checks and upgrades the header of fn into it.
    void loadProjectSlot(QString fn, project_header_ver_5_t *header, QString path);
    void loadProjectFromRecent(QStringList path);
    void loadProjectFinished();
    void saveProjectSlot();
    void saveProjectSlot(QString fn, QString path);
    void saveProjectFromRecent(QStringList path);
    void saveProjectFinished();
    void saveResultSlot();
    void saveResultAsSlot();
    void saveResultAsFromRecent(QStringList path);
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
    /// Checks and shows the first photo entry of the "before" group (the result entry is passed
    /// over); nothing without photo entries.
    void showBefore_EV0();
    void showResultSlot();

  private:
    /// Sets the before/after state of the window and of its view together.
    void setShowSourcePhoto(bool on);

  public slots:
    void transformImageSlot();
    void toggleCropMode();
    void toggleHealingMode();
    void toggleHealingMode(bool regeneratePresetsOnDisable, bool apply = false, bool showMessage = true);
    void loadSettingsSlot(QString inFn = QString(), bool preset = false, QString startPath = QString());
    void saveSettingsSlot(QString startPath = QString());
    void defaultSettingsSlot();
    void addNewPresetSlot();
    void showSetupUserGroups();
    void goToUserPresetFiles();
    void showProgramOptions();
    /// Runs the program options (on page tab unless -1); true when they were accepted.
    bool showProgramOptions(int tab);
    void showOptionsOnLoadSlot();
    void openWebHelp();
    void languageChanged();
    void enableLogging();
    /// Shows the program's licence text.
    void showLicenseWindow();
    /// Shows the toolkit's licence text.
    void showQtLicenseWindow();
    void pluginQuickExitSlot();
    void updateProgress();
    void requestBreak();
    void leftTabOption(int option);
    void leftTabResized();
    void leftTabChanged(int index);
    void rightTabChanged(int index);
    void applyAndToggleHealingMode();
    void applyCropping();
    void applyCropping(cropRect area);
    void cancelCropping();
    void autoSelectCropArea();
    void setCropAngle(double angle);
    void setDistortionValue(double x, double y);
    void setCropCenter(double x, double y);
    void setPerspectiveValue(double x, double y);
    void sampleTakenSlot(int mode, int extra, rgblDouble_t value);
    void toggleSampleMode(int mode = 0);
    void regenerateLayersThumbs();
    void addMaskUndoStep();
    void addHealUndoStep(QRect area);
    void regenerateDefaultPresetThumb(int id);
    void presetItemChanged(int id, bool dontLoad = false);
    void presetItemRemove(int id);
    void presetItemRename(int id, QString name);
    void presetItemReplace(int id, bool switchToPreset = true);
    void filterPresets(int option);
    void applyHistory();
    void clearHistory(int layer = -1);
    void doAddToHistory(QString text);
    void doAddToHistory(QString text, int layer, bool startingPoint = false, bool layerMask = false);
    void skipDisabledHistoryItems();
    void transformImageFinished();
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
    void invalidatePresets(bool getThumbs = true, bool onlyIfMissing = false);
    void doToneMapping(QObject *panel);
    void setMarkOverUnder(bool under, bool over);
    void showSampleValues(bool valid, rgblDouble_t hdr, rgblDouble_t result);
    void applyPostProcessing();
    void undoPostProcessing();
    void switchPresetUp();
    void switchPresetDown();
    void goToPreset(QChar letter);
    void switchUp();
    void switchDown();
    void refreshPresetGroups();
    /// The local-contrast preparation rerun by the options box has finished.
    void toneMappingPrepareOnOptionsChangeFinished();

    // From the HDR image to the first preview
    void hdrGenerated();
    void toneMappingPrepare();
    void toneMappingPrepareOnOptionsChange(bool justMicro);

  private slots:
    void toneMappingPrepareFinished(bool prepared);

  public:
    // The road of the window's run. The Generate HDR dialog's road goes on here once its job ended;
    // a loaded HDR image or project gets a road that takes it as loaded. The window runs the road's
    // tone-mapping preparation and save steps on threads and answers its reporter.
    std::shared_ptr<processingRoad> currentRoad;
    std::shared_ptr<windowRoadReporter> currentRoadReporter;
    std::shared_ptr<roadCancelToken> currentRoadCancel;
    /// Makes the window's road: adopted handed on to the window, or a new one over the project.
    void ownRoad(std::shared_ptr<processingRoad> adopted);
    /// Lets go of the window's road; a step still running on it asks the window nothing more.
    void dropRoad();
    /// The bar shows the road's running step, as its reporter hears it, rather than the program's
    /// counter; until the bar is started again.
    bool barShowsRoad = false;
    /// Runs step of road on a thread of its own (kept in thread); finished gets the step's outcome
    /// on the window's thread.
    roadStepWorker *startRoadStep(const std::shared_ptr<processingRoad> &road, roadStep_t step, QThread *&thread,
                                  void (mainWindow::*finished)(bool));
    /// The automatic run ("--auto") on the command line's photos: the engine's run (automaticRun) on
    /// the window's road, on a thread of its own. The window shows its progress and, at its end,
    /// the picture, and closes; the run decides every step. False when it could not start (its
    /// cause is told).
    bool startAutomaticRun();
    workerSlot_t<roadStepWorker> automaticJob;
    std::shared_ptr<automaticRun> automatic;
    /// The finishing slot of the automatic run.
    void automaticRunFinished(bool ok);
    /// Takes the road of a finished Generate HDR job as the window's, or drops the window's road
    /// when handed none (a new image came in another way).
    void takeRoad(std::shared_ptr<processingRoad> handed);
    /// The window's road once it has come to least, made anew over the project as it stands when
    /// there is none, its run was stopped, or it has not come so far.
    std::shared_ptr<processingRoad> roadAt(roadState_t least);
    /// The window's answers to the road's notices, questions and failures (on the window's thread).
    int answerRoadNotice(roadStep_t step, const roadNotice_t &notice);
    int askRoadQuestion(int type, const QString &text, const QString &id, int buttons);
    void roadFailed(int status, const QString &file, const QString &cause);
    /// The running save: the file it writes, whether it closes the window when done, whether its
    /// busy state ended for a box already, whether its failure was told.
    resultSaveSettings_t saveRunning;
    bool saveClosesWindow = false;
    bool saveBusyEnded = false;
    bool saveFailureTold = false;

    /// HDR file path proposed to the Generate HDR dialog; made once from the naming pattern.
    QString hdrSavePath;
    /// The photos hdrSavePath was named after.
    QStringList hdrSavePathSources;
    /// Counts progress refreshes; every fourth one lets pending events run.
    int progressCallCounter = 0;
    /// The progress of the window's job outside a road (windowJobRun), started by startProgress.
    runProgress_t jobProgress;
    /// The cancel and progress handed to a job the window runs outside a road (the tone-mapping
    /// preparation, the preview render): the window's Break and its closing cancel it; its
    /// progress counts out of what startProgress set, and the window's bar shows it.
    runContext_t windowJobRun() { return runContext_t{&jobCancels.back(), &jobProgress}; }
    /// Whether the window's running job was cancelled.
    bool windowJobCancelled() const { return jobCancels.back().cancelled(); }
    /// Cancels every run the window has going: its own job and the Generate HDR dialog's; each
    /// stops at its next band, line or photo. Closing the window and starting a new project.
    void cancelRuns();
    /// Renders the view under the display lock and repaints it; toneMapped refills the screen
    /// caches for the tone-mapped view when the workspace shows it.
    void renderViewAndRepaint(bool toneMapped);

  private:
    /// The window's job tokens: the last is in force; a cancelled one is followed by a fresh one
    /// when the job ends, and stays for a worker that may still read it until the window goes.
    std::deque<roadCancelToken> jobCancels = std::deque<roadCancelToken>(1);
    /// A cancelled job's token is spent: the next job gets a fresh one.
    void renewJobCancel();

  public:
  public slots:

    // Preset grid: files, thumbnails and groups
    void filterPresets1(int option);
    void regeneratePresetThumb(int id);
    void generatePresetThumbsFinished();
    void generatePresetThumbsFinishedSingle(int id, QImage image);
    void moveToUserGroup(QString groupName);

  public:
    /// The tile of that id, null when none.
    presetItem *presetTile(int id) const;
    /// A group operation moved (newGroup a group or empty, newPath the file) or deleted (newGroup
    /// "..") the user preset file of that name; with oldGroup given only a tile of that group matches,
    /// so a file name found in two folders cannot re-point the wrong tile.
    void presetGroupChanged(const QString &fileName, const QString &newGroup, const QString &newPath,
                            const QString *oldGroup = nullptr);
    /// Copies the curve editors' state into a record before it is copied into a tile.
    void syncCurvesToSettings(tmSettings_t *record);
    /// Asks the preset thumbnail job alone to stop and waits for its end.
    void stopPresetThumbs();
    /// The checked filter, the chosen group and the thumbnail size into the settings store.
    void storePresetGridState();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void logDiagnostics();
    void buildPresetsPage();
    void loadPresetTiles();
    void connectPresetTile(presetItem *tile);
    QList<presetThumbJob_t> presetThumbJobs() const;
    presetThumbLocks_t presetThumbLocks() const;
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
    /// The registry key of each panel's open state, with the panel.
    QList<QPair<const char *, toolBox *>> panelStateKeys() const;
    void newProjectInConstructor();
};

/// Pushes a layer record into every tone-mapping and colour panel and rebuilds its tables. force
/// (a layer selected, a history entry applied) overrides the locks of the colour, vignette and LUT
/// panels; without it (a settings file or preset) locked panels keep their values.
void applySettingsToPanels(mainWindow *window, tmSettings_t *settings, bool force);

/// History text of a settings load: byName when the caller named the file (presets, start-up),
/// otherwise the user chose it; empty when the load adds no entry.
QString settingsLoadHistoryText(bool byName, const QString &path, const QString &defaultPath);

/// The one main window of the process; null before it is created and after it is deleted.
extern mainWindow *mainWindowInstance;

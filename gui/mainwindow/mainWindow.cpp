/*
 * Builds the main window in one long constructor and completes start-up once the splash screen has
 * gone. The constructor makes the project first and hands it to the dialogs, tools and panels,
 * then fills the central column, the two docks and their tab pages, and last loads the starting
 * settings and panel states. The build functions rely on that order, because they wire up widgets
 * and actions that earlier steps have made. After that, control runs through signals: panels,
 * tools and the view report to slots of the window, mostly to rerun tone mapping or add to the
 * history. A failure during construction does not stop it but is left in startupFailed and
 * startupError.
 */
#include "gui/mainwindow/mainWindow.h"
#include "engine/tonemap/presetLibrary.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/version.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/lensfunDb.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/core/startup.h"
#include "gui/core/tintedIcon.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/mainwindow/statusMessageList.h"
#include "gui/options/about.h"
#include "gui/options/checkUpdates.h"
#include "gui/options/license.h"
#include "gui/options/programOptions.h"
#include "gui/options/qtLicense.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/dockTitleBar.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledCloseButton.h"
#include "gui/ui/styledDialog.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/windowTitleBar.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

#include <lcms2.h>
#include <libraw/libraw.h>

#include <algorithm>

mainWindow *mainWindowInstance = nullptr;

// Gives 1.0 while there is no settings store, so it can be called before the settings are read.
// The constructor takes the value once into uiScale and the page builders use that member, so one
// window is laid out with one scale.
double interfaceScale()
{
    if (!settingsStore)
        return 1.0;
    return uiScaleFor(settingsStore->userInterface.activeScale, settingsStore->logicalDpi);
}

namespace
{
// The bytes must outlive the pointer taken from them. In the log calls below, constData() is used
// within the same full expression, and the temporary lives until that expression ends; a pointer
// stored for a later statement would dangle.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Fills the empty page with a scroll area and puts a new, still empty widget inside it. That
// widget comes back through the column reference and the scroll area as the return value; the
// caller then gives the column its layout and panels. Qt's parent chain from the page owns both.
QScrollArea *makePanelScroll(QWidget *page, QWidget *&column)
{
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The bar keeps its place even when everything fits, so the panels do not change width each
    // time one is opened or closed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the column follow the width of the scroll area; without it the column would stay at its
    // own preferred size.
    scroll->setWidgetResizable(true);
    column = new QWidget(scroll);
    scroll->setWidget(column);
    pageLayout->addWidget(scroll);
    return scroll;
}
} // namespace

mainWindow::mainWindow() : QMainWindow(nullptr)
{
    // Registered under its name so that the type can be carried by queued signals, whose arguments
    // Qt has to copy and store until they are delivered.
    qRegisterMetaType<dialogMessage_t>("dialogMessage_t");
    // 1. members
    uiScale = interfaceScale();
    const double s = uiScale;

    // 2. window set-up
    setAnimated(false);
    setWindowIcon(QIcon(":/resources/Lumetra_icon.ico"));
    // With no system frame there are no system buttons either: the title bar made below supplies
    // close, minimize and maximize.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setProperty("windowFrame", true);
    dragging = false;
    setContentsMargins(0, 0, 0, 0);
    // Sizes in this code are written for scale 1.0, multiplied by the scale and cut to whole
    // pixels. At 1.5 the minimum becomes 1350 by 855.
    setMinimumSize(int(900 * s), int(570 * s));
    // From here on the window's filter sees the events of the program's other GUI objects too,
    // including those sent while the rest of this constructor runs. The filter must therefore cope
    // with members that are not set up yet.
    qApp->installEventFilter(this);

    // 3. the menu widget with the title bar
    menuWidget = new QWidget(this);
    auto *menuLayout = new QVBoxLayout(menuWidget);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(0);
    const QPixmap icon = titleBarIcon();
    titleBar = new windowTitleBar(menuWidget, styledDialog::titleBarHeight(), &icon, true, true);
    titleBar->titleLabel->setProperty("windowTitleMain", true);
    titleFileLabel = new QLabel(titleBar);
    titleFileLabel->setProperty("windowTitleFn", true);
    titleFileLabel->setFocusPolicy(Qt::NoFocus);
    // A file name is never markup, whatever characters it holds.
    titleFileLabel->setTextFormat(Qt::PlainText);
    // The cast is unchecked and holds only as long as windowTitleBar uses a box layout;
    // insertWidget needs that type.
    auto *barLayout = static_cast<QBoxLayout *>(titleBar->layout());
    // Places the file name directly after the program title: if the title label sits at index 1,
    // the new label goes to 2 and the buttons behind it move along.
    barLayout->insertWidget(barLayout->indexOf(titleBar->titleLabel) + 1, titleFileLabel);
    connect(titleBar->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(titleBar->minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(titleBar->maximizeButton, &QPushButton::clicked, this, &mainWindow::toggleSize);
    menuLayout->addWidget(titleBar);
    // This widget takes the place of QMainWindow's own menu bar, which lets the title bar sit
    // above the menus. The menu bar itself joins the layout later, after createMenus.
    setMenuWidget(menuWidget);
    updateWindowTitle(QString());

    // 4. diagnostics
    logDiagnostics();

    // 5. state
    resultUnmodified = false;
    uiEnabled = true;
    healingMode = cropMode = false;
    startupFailed = false;
    photoCount = 0;
    preparingToneMapping = false;
    postProcessUndoFile = nullptr;

    // 6. the job model
    setProjectWindow(this);
    // Made before the dialogs, tools and panels because they take the pointer in their
    // constructors.
    project = new processingProject();
    // A failed project is only recorded here. The window is still built to the end, with the same
    // pointer handed on, so the project object must remain usable as an argument even when it is
    // not valid.
    if (!project->isValid()) {
        logMessage("Failed to create project!\n");
        startupError = "Failed to create project";
        startupFailed = true;
    }
    // Photos named on the command line have their metadata read while the window is built. The
    // reads wait for the start-up watchdog's lock, whose timer needs the event loop: the steps
    // below let it go as soon as ExifTool has answered its version.
    if (project->isValid())
        project->readMetadataAheadOf(startupParams.inputPhotos);
    // Called between the longer build steps, since no event loop is running yet to do this work.
    // The project may have no ExifTool object, hence the test on each call.
    auto endExiftoolWatchdog = [this] {
        if (project->exiftool)
            project->exiftool->endWatchdogIfAnswered();
    };
    // The numbered marks from 1 to 14 show in the log how far the constructor got, should it stop
    // part-way.
    logMessage("1\n");

    // 7. dialogs
    generateHdrDialog = new generateHDR(this, project);
    connectGenerateHdrDialog();
    logMessage("2\n");
    updateChecker = new checkUpdates(this);
    logMessage("3\n");
    logMessage("4\n");
    logMessage("5\n");
    logMessage("6\n");
    licenseDialog = new license(this);
    logMessage("7\n");
    qtLicenseDialog = new qtLicense(this);
    logMessage("8\n");

    // 8. versions
    logMessage("QT version: %s / %s\n", qVersion(), QT_VERSION_STR);
    logMessage("LCMS version: %d\n", cmsGetEncodedCMMversion());
    logMessage("LIBRAW version: %s\n", libraw_version());
    // The lens database may be absent, in which case the log shows a question mark.
    logMessage("Lensfun DB version: %s\n",
               project->lensDatabase() ? utf8(project->lensDatabase()->version).constData() : "?");

    // 9. languages (names are not translated)
    const char *languages[][2] = {
        {"Český", "cz"},
        {"Deutsch", "de"},
        {"Eλληνικά", "gr"},
        {"English", "en"},
        {"Español", "es"},
        {"Français", "fr"},
        {"Italiano", "it"},
        {"Magyar", "hu"},
        {"Nederlands", "nl"},
        {"Norsk Bokmål", "no"},
        {"Polski", "pl"},
        {"Português", "pt"},
        {"Português Brasileiro", "br"},
        {"Română", "ro"},
        {"Slovenský", "sk"},
        {"Svenska", "sv"},
        {"Türkçe", "tr"},
    };
    // The two lists run in step: index 0 is Český and cz, index 3 is English and en. An index
    // found in one list is valid for the other only while both are filled together, as here. The
    // names hold characters outside ASCII, so they are read as UTF-8.
    for (const auto &language : languages) {
        languageNames.append(QString::fromUtf8(language[0]));
        languageCodes.append(QString::fromUtf8(language[1]));
    }

    // 10. central widget, tools and view
    auto *central = new QWidget(this);
    central->setObjectName("centralWidget");
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);
    // The tools are made in the column that holds them: a widget tree that changes parent is
    // restyled throughout under the program's style sheet.
    healing = new healingTool(project, central);
    logMessage("9\n");
    crop = new cropTool(project, central);
    logMessage("10\n");
    layers = new layersTool(project, this, central);
    logMessage("11\n");
    statusMessages = new statusMessageList(central);
    logMessage("12\n");
    lutSelector = new lutSelectTool(project, this, central);
    logMessage("13\n");
    workspace = new mainWorkspace(project, central);
    logMessage("14\n");
    // The docks and their tab widgets exist before the pages are built into them, for the same
    // reason as the tools above; the docks are set up and placed later.
    processingDock = new myDockWidget(tr("Processing"), 0, this);
    // The explicit hide keeps the still empty dock off the screen. buildDocks later places it in
    // the window without showing it.
    processingDock->hide();
    processingTabs = new myQTabWidget();
    processingDock->setWidget(processingTabs);
    toolsDock = new myDockWidget(tr("Tools"), 1, this);
    toolsDock->hide();
    toolsTabs = new myQTabWidget();
    toolsDock->setWidget(toolsTabs);

    // 11. first connections, the layers tool
    connect(lutSelector, &lutSelectTool::mouseHover, workspace, &mainWorkspace::showLayerMasks);
    connect(processingTabs, &myQTabWidget::mouseHover, workspace, &mainWorkspace::showLayerMasks);
    connect(toolsTabs, &myQTabWidget::mouseHover, workspace, &mainWorkspace::showLayerMasks);
    connect(toolsTabs, &myQTabWidget::optionSelected, this, &mainWindow::leftTabOption);
    connect(layers, &layersTool::currentLayerChanged, workspace, &mainWorkspace::currentLayerChangedSlot);
    connect(toolsTabs, &myQTabWidget::resized, this, &mainWindow::leftTabResized);
    // The view and the layers tool need each other, but the tool is made before the view, so they
    // are joined here: the view gets a pointer to the tool, then the tool builds its options box
    // on the view's image area.
    workspace->imageArea->layersPanel = layers;
    layers->createOptionsBox(workspace->imageArea);
    layers->fillBrushStyleTable();
    layers->maskColorToggle(false);
    layers->paintModeToggle();
    processingTabs->setObjectName("mainTab");
    workspace->setMinimumWidth(int(300 * s));
    // The hint is left out when photos from the command line are about to be loaded.
    if (!startupParams.inputPhotos.isEmpty())
        workspace->startHint = false;

    // 12. tools hidden; the central column
    statusMessages->hide();
    healing->hide();
    crop->hide();
    layers->hide();
    lutSelector->hide();
    // The order of these calls is the order from top to bottom. A hidden widget takes no room in a
    // box layout, so the view has the whole column until one of the tools is shown.
    centralLayout->addWidget(layers);
    centralLayout->addWidget(healing);
    centralLayout->addWidget(crop);
    centralLayout->addWidget(workspace);
    centralLayout->addWidget(lutSelector);
    centralLayout->addWidget(statusMessages);

    // 13. tools with the view and the window
    connect(healing, &healingTool::applyHealing, this, &mainWindow::applyAndToggleHealingMode);
    // toggleHealingMode is overloaded, and qOverload names the form wanted; a plain member pointer
    // would not compile. The same holds for the other qOverload connections below.
    connect(healing, &healingTool::cancelHealing, this, qOverload<>(&mainWindow::toggleHealingMode));
    connect(healing, &healingTool::refreshToneMapping, this, [this] { doToneMapping(); });
    // The lambda captures the window, not the flag, so uiEnabled is read when the signal arrives
    // and not when the connection is made.
    connect(healing, &healingTool::undoStateChanged, this, [this] { updateUndoRedoActions(uiEnabled); });
    // The box runs its own event loop and returns when it is closed, so the healing tool's call
    // that emitted the signal waits for the user's answer.
    connect(healing, &healingTool::undoFailed, this, [this](const QString &text) {
        styledMessageBox box(this, mbError, text, mbOk);
        box.exec();
    });
    // Both tools were made before the view existed, so they get their pointer to its image area
    // only now.
    healing->view = crop->view = workspace->imageArea;
    connect(crop, &cropTool::applyCropping, this, qOverload<>(&mainWindow::applyCropping));
    connect(crop, &cropTool::cancelCropping, this, &mainWindow::cancelCropping);
    connect(crop, &cropTool::autoSelectArea, this, &mainWindow::autoSelectCropArea);
    connect(crop, &cropTool::sizeChanged, workspace, qOverload<int, int>(&mainWorkspace::setCropSize));
    connect(crop, &cropTool::paramsChanged, workspace, qOverload<transformParams_t>(&mainWorkspace::setParams));
    connect(crop, &cropTool::guidelinesChanged, workspace, qOverload<int>(&mainWorkspace::setGuidelines));
    connect(crop, &cropTool::liveAutoCropToggled, workspace, &mainWorkspace::setLiveAutoCrop);
    connect(crop, &cropTool::resetCropSettings, workspace, &mainWorkspace::resetCropSettings);
    // Crop values travel in both directions. Changes in the crop tool go straight to the view
    // through the connections above, while angle, distortion, centre and perspective changes that
    // start in the view come back through slots of the window.
    connect(workspace, &mainWorkspace::cropAngleChanged, this, &mainWindow::setCropAngle);
    connect(workspace, &mainWorkspace::distortionValueChanged, this, &mainWindow::setDistortionValue);
    connect(workspace, &mainWorkspace::centerMoved, this, &mainWindow::setCropCenter);
    connect(workspace, &mainWorkspace::perspectiveValueChanged, this, &mainWindow::setPerspectiveValue);
    connect(workspace, &mainWorkspace::clickedEmpty, this, qOverload<>(&mainWindow::addImages));
    connect(workspace, &mainWorkspace::cropAreaChanged, crop, &cropTool::setCropArea);
    connect(workspace, &mainWorkspace::cropApplied, this, qOverload<cropRect>(&mainWindow::applyCropping));
    connect(workspace, &mainWorkspace::cropAbandoned, this, &mainWindow::cancelCropping);
    connect(workspace, &mainWorkspace::sampleTaken, this, &mainWindow::sampleTakenSlot);
    connect(workspace, &mainWorkspace::sampleAbandoned, this, [this] { toggleSampleMode(); });
    // The layer thumbnails are refreshed before the undo step is taken.
    connect(workspace, &mainWorkspace::maskPaintingFinished, this, &mainWindow::regenerateLayersThumbs);
    // Slots of one signal run in the order in which they were connected. Moving these lines
    // therefore changes the order of the work done when a mask stroke ends: thumbnails, undo step,
    // overview.
    connect(workspace, &mainWorkspace::maskPaintingFinished, this, &mainWindow::addMaskUndoStep);
    connect(workspace, &mainWorkspace::maskPaintingFinished, this, &mainWindow::followMaskStrokeInOverview);
    connect(workspace, &mainWorkspace::healPaintingFinished, this, &mainWindow::addHealUndoStep);
    connect(workspace, &mainWorkspace::healingStrokeStarted, this, &mainWindow::healingStrokeStarted);

    // 14. status bar, actions, menus, tool bars
    createStatusBar();
    // removeImagesAction and generateHdrAction must exist before buildPhotosPage, which connects
    // its buttons to them.
    createActions();
    createMenus();
    createToolBars();
    // Goes below the title bar, in the widget already given to setMenuWidget.
    menuLayout->addWidget(mainMenuBar);
    endExiftoolWatchdog();

    // 15 to 18. tools dock content: presets
    presetsPage = new QWidget();
    historyPage = new QWidget();
    // Connected before the tabs are added, and QTabWidget reports a change of the current tab when
    // it receives its first one. leftTabChanged therefore already runs at the first addTab, while
    // both pages are still empty, and must not count on their contents.
    connect(toolsTabs, &QTabWidget::currentChanged, this, &mainWindow::leftTabChanged);
    toolsTabs->setMinimumHeight(int(400 * s));
    toolsTabs->setMinimumWidth(int(220 * s));
    toolsTabs->addTab(presetsPage, tr("Presets"));
    toolsTabs->addTab(historyPage, tr("History"));
    presetColumns = 1;
    buildPresetsPage();
    loadPresetTiles();
    endExiftoolWatchdog();

    // 19. history
    buildHistoryPage();

    // 20. processing pages
    navigatorOverlay = workspace->navigatorOverlay;
    buildProcessingTabs();

    // 21. docks
    buildDocks();

    // 22 to 24. pages
    buildPhotosPage();
    buildToneMappingPage();
    buildFiltersPage();

    // 25. view, status bar and project
    workspace->setZoomControl(zoomControl);
    connectViewAndProject();
    endExiftoolWatchdog();
    // Called by hand because the tabs were added before this slot was connected, so their first
    // change of tab went unheard. By now the three pages are built and the slot can use their
    // contents.
    rightTabChanged(0);

    // 26. starting settings
    loadStartingSettings();

    // 27. files named on the command line are opened once the event loop runs
    connect(this, &mainWindow::loadOnStartup, this, &mainWindow::loadOnStartupSlot, Qt::QueuedConnection);
    // The emission happens inside the constructor, but through the queued connection the slot runs
    // only after the window is complete.
    if (!startupParams.inputPhotos.isEmpty())
        emit loadOnStartup();
    clearHistory(-1);

    // 28 to 32.
    connectScrollKeys();
    maximized = maximizing = false;
    updateMaximizeButtonIcon();
    restoreRect = QRect(0, 0, 0, 0);
    createBrushShortcuts();
    newProjectInConstructor();
    // Comes after the tone mapping page is built, because it opens or closes panels of that page.
    readPanelStates();
}

// Writes the surroundings of this run to the log. It is called before the project is made, so it
// may use only the scale, the settings store and Qt itself. A missing primary screen or settings
// store is allowed and leaves a dash or an empty text in its place.
void mainWindow::logDiagnostics()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        logMessage("Physical DPI: %.1f, logical DPI: %.1f, device pixel ratio: %.2f\n", primary->physicalDotsPerInch(),
                   primary->logicalDotsPerInch(), primary->devicePixelRatio());
    logMessage("Scale: %.3f, pixel ratio: %.2f, skin: %d\n", uiScale, storePixelRatio(), skinInForce());
    const QList<QScreen *> screens = QGuiApplication::screens();
    logMessage("Screens: %d, primary: %s\n", int(screens.size()), primary ? utf8(primary->name()).constData() : "-");
    for (QScreen *screen : screens) {
        // The available area leaves out space taken by task bars and the like. Qt gives both in
        // device-independent pixels: a screen 3840 pixels wide with a pixel ratio of 2.00 is
        // logged as 1920 wide.
        const QRect g = screen->geometry(), a = screen->availableGeometry();
        logMessage("Screen: %dx%d, available %dx%d, at %d,%d, pixel ratio %.2f\n", g.width(), g.height(), a.width(),
                   a.height(), g.x(), g.y(), screen->devicePixelRatio());
    }
    logMessage("User folder: %s\n", settingsStore ? utf8(settingsStore->userFolder).constData() : "");
    logMessage("Application folder: %s\n", utf8(QCoreApplication::applicationDirPath()).constData());
    logMessage("Home folder: %s\n", utf8(QDir::homePath()).constData());
    logMessage("Temporary folder: %s\n", utf8(QDir::tempPath()).constData());
    logMessage("Scratch-pad folder: %s\n",
               settingsStore ? utf8(settingsStore->scratchpad.pathCurrent).constData() : "");
    logMessage("Library paths: %s\n", utf8(QCoreApplication::libraryPaths().join(", ")).constData());
    QStringList formats;
    // The list depends on the image plug-ins Qt finds on the library paths logged above, so the
    // two lines together help to explain why a format cannot be opened.
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats.append(QString::fromLatin1(format));
    logMessage("Image formats: %s\n", utf8(formats.join(", ")).constData());
}

// Lays out the filter buttons, the add button and the group selector above a scrolling grid.
// presetsPage must exist and settingsStore must not be null. The grid is left empty here; the
// constructor calls loadPresetTiles straight afterwards.
void mainWindow::buildPresetsPage()
{
    const double s = uiScale;
    auto *layout = new QVBoxLayout(presetsPage);
    layout->setContentsMargins(int(7 * s), int(7 * s), int(7 * s), int(7 * s));
    auto *firstRow = new QHBoxLayout();
    allPresetsButton = new QPushButton(presetsPage);
    allPresetsButton->setIcon(grayTintedIcon(":/resources/home_plus_user.png"));
    allPresetsButton->setToolTip(tr("All presets"));
    builtInPresetsButton = new QPushButton(presetsPage);
    builtInPresetsButton->setIcon(grayTintedIcon(":/resources/home.png"));
    builtInPresetsButton->setToolTip(tr("Built-in presets"));
    userPresetsButton = new QPushButton(presetsPage);
    userPresetsButton->setIcon(grayTintedIcon(":/resources/user.png"));
    userPresetsButton->setToolTip(tr("User presets"));
    presetThumbSizeSlider = new QSlider(Qt::Horizontal, presetsPage);
    // The range has to be set before the value. A new slider runs from 0 to 99, so a stored 200
    // would be cut to 99 and then lifted to 148 by the range. In this order 200 is kept, and only
    // values outside 148 to 300 are moved to the nearer end.
    presetThumbSizeSlider->setRange(148, 300);
    presetThumbSizeSlider->setValue(settingsStore->misc.presetThumbSize);
    presetThumbSizeSlider->hide();
    presetThumbSizeSlider->setMaximumWidth(int(200 * s));
    presetThumbSizeSlider->setFixedHeight(int(20 * s));
    addPresetButton = new QPushButton(presetsPage);
    addPresetButton->setIcon(grayTintedIcon(":/resources/plus.png"));
    addPresetButton->setToolTip(tr("Create preset from current settings"));
    presetGroupCombo = new QComboBox(presetsPage);
    presetGroupCombo->setObjectName("userGroupSelector");

    // The buttons take the preferred height of the group selector, so the two rows match.
    const int height = presetGroupCombo->sizeHint().height();
    presetFilterGroup = new QButtonGroup(presetsPage);
    // One of the three filters is checked at a time, and clicking the checked one does not clear
    // it.
    presetFilterGroup->setExclusive(true);
    // The ids follow the order in the braces: 0 for all presets, 1 for the built-in ones, 2 for
    // the user's. Reordering the buttons changes what an id stands for.
    int id = 0;
    for (QPushButton *button : {allPresetsButton, builtInPresetsButton, userPresetsButton}) {
        button->setCheckable(true);
        // Adding 0.5 rounds to the nearest pixel instead of cutting: at scale 1.1 the width is
        // 52.8, which gives 53 and not 52.
        button->setFixedSize(int(48 * s + 0.5), height);
        presetFilterGroup->addButton(button, id++);
    }
    allPresetsButton->setChecked(true);
    // The picture for all presets is drawn at double width and the same height, for instance 32 by
    // 16 where the other buttons use 16 by 16. Left at the normal size it would be shrunk to fit.
    const QSize builtInIcon = builtInPresetsButton->iconSize();
    allPresetsButton->setIconSize(QSize(builtInIcon.width() * 2, builtInIcon.height()));
    addPresetButton->setFixedSize(int(24 * s + 0.5), height);
    // Clicking one of these controls leaves the keyboard focus where it was, so the arrow keys go
    // on working in a preset list that had it.
    for (QWidget *control : std::initializer_list<QWidget *>{allPresetsButton, builtInPresetsButton, userPresetsButton,
                                                             presetThumbSizeSlider, addPresetButton, presetGroupCombo})
        control->setFocusPolicy(Qt::NoFocus);

    firstRow->addWidget(allPresetsButton);
    firstRow->addWidget(builtInPresetsButton);
    firstRow->addWidget(userPresetsButton);
    firstRow->addStretch();
    firstRow->addWidget(presetThumbSizeSlider);
    firstRow->addStretch();
    firstRow->addWidget(addPresetButton);
    layout->addLayout(firstRow);
    auto *secondRow = new QHBoxLayout();
    secondRow->addWidget(presetGroupCombo);
    layout->addLayout(secondRow);

    presetScroll = new myScrollArea();
    presetScroll->setFrameShape(QFrame::NoFrame);
    presetScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    presetScroll->setWidgetResizable(true);
    auto *content = new QWidget(presetScroll);
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QHBoxLayout();
    // The stretches added after the grid, one to its right and one below it, take up the spare
    // room. Tiles so keep their own size in the top left corner instead of spreading over the
    // whole area.
    presetGrid = new QGridLayout();
    presetGrid->setContentsMargins(0, 0, 0, 0);
    presetGrid->setSpacing(int(3 * s));
    inner->addLayout(presetGrid);
    inner->addStretch();
    outer->addLayout(inner);
    outer->addStretch();
    presetScroll->setWidget(content);
    layout->addWidget(presetScroll);
}

// Builds the list of history steps and its Clear button. Selecting an entry is what applies it;
// there is no separate button for that.
void mainWindow::buildHistoryPage()
{
    const double s = uiScale;
    auto *layout = new QVBoxLayout(historyPage);
    layout->setContentsMargins(int(7 * s), int(7 * s), int(7 * s), int(7 * s));
    historyPage->setMaximumWidth(int(500 * s));
    historyList = new QListWidget(historyPage);
    // The list's preferred width is ignored, so a long entry cannot widen the dock. The vertical
    // policy is kept as it was.
    historyList->setSizePolicy(QSizePolicy::Ignored, historyList->sizePolicy().verticalPolicy());
    layout->addWidget(historyList);
    auto *row = new QHBoxLayout();
    row->addStretch();
    clearHistoryButton = new QPushButton(tr("Clear"), historyPage);
    row->addWidget(clearHistoryButton);
    layout->addLayout(row);
    // This signal also comes when code changes the selection, not just on a click. Code that
    // selects an entry without wanting it applied has to block the list's signals.
    connect(historyList, &QListWidget::itemSelectionChanged, this, &mainWindow::applyHistory);
    // The lambda drops the bool that clicked carries. clearHistory accepts a number, and a direct
    // connection could hand it that bool as one.
    connect(clearHistoryButton, &QPushButton::clicked, this, [this] { clearHistory(); });
}

// Makes the three empty pages that the later build functions fill, and adds them as tabs. The slot
// for tab changes is connected last, so adding the tabs does not call rightTabChanged while the
// pages have no contents.
void mainWindow::buildProcessingTabs()
{
    const double s = uiScale;
    photosPage = new QWidget();
    toneMappingPage = new QWidget();
    filtersPage = new QWidget();
    processingTabs->setMinimumHeight(int(400 * s));
    // Below scale 1.0 the tabs get slightly more room in proportion: at 0.75 the minimum is 236
    // pixels, where 305 would give 228.
    processingTabs->setMinimumWidth(s >= 1.0 ? int(305 * s) : int(315 * s));
    processingTabs->setMaximumWidth(int(450 * s));
    processingTabNames[0] = tr("Generate HDR");
    processingTabNames[1] = tr("Tone mapping");
    processingTabNames[2] = tr("Postprocessing");
    QWidget *pages[3] = {photosPage, toneMappingPage, filtersPage};
    // The names are stored plain and get their number only on the tab, so the first tab reads "1:
    // Generate HDR" with spaces around it for padding.
    for (int i = 0; i < 3; ++i)
        processingTabs->addTab(pages[i], QString("   %1: %2   ").arg(i + 1).arg(processingTabNames[i]));
    processingTabs->adjustSize();
    connect(processingTabs, &QTabWidget::currentChanged, this, &mainWindow::rightTabChanged);
}

void mainWindow::buildDocks()
{
    // QMainWindow saves and restores dock positions by object name, so renaming a dock would make
    // a saved layout miss it. The names speak of right and left, but either dock may be moved to
    // the other side.
    processingDock->setObjectName("rightTabDock");
    processingDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                QDockWidget::DockWidgetFloatable);
    processingDock->setTitleBarWidget(new dockTitleBar(this));
    processingDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, processingDock);

    toolsDock->setObjectName("leftTabDock");
    // Unlike the processing dock, this one has no close feature: it can be moved and floated only.
    toolsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    toolsDock->setTitleBarWidget(new dockTitleBar(this));
    toolsDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, toolsDock);
    // Floating or showing the dock can change the room for the presets as well, so these signals
    // lead to the slot that also handles a resize of the tabs.
    connect(toolsDock, &QDockWidget::topLevelChanged, this, &mainWindow::leftTabResized);
    connect(toolsDock, &QDockWidget::visibilityChanged, this, &mainWindow::leftTabResized);
}

// Builds the photo list with its buttons and the exposure selection below it. It needs the
// settings store for the recent paths, the project for the result entry, and the remove and
// generate actions for the buttons.
void mainWindow::buildPhotosPage()
{
    const double s = uiScale;
    auto *layout = new QVBoxLayout(photosPage);
    layout->setContentsMargins(int(7 * s), int(7 * s), int(7 * s), int(7 * s));
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    newButton = new QPushButton(grayTintedIcon(":/resources/new.png"), tr("New"), photosPage);
    addButton = new QPushButton(grayTintedIcon(":/resources/add.png"), tr("Add"), photosPage);
    removeButton = new QPushButton(grayTintedIcon(":/resources/remove.png"), tr("Remove"), photosPage);
    row->addWidget(newButton);
    row->addWidget(addButton);
    row->addWidget(removeButton);
    layout->addLayout(row);
    // Both menus are given the same stored paths, so New and Add offer the same recent places.
    newRecentMenu = new LastPathMenu(this, &settingsStore->openSaveDialogs.openPhotoLast, true);
    addRecentMenu = new LastPathMenu(this, &settingsStore->openSaveDialogs.openPhotoLast, true);
    // A push button with a menu opens that menu when pressed. New and Add therefore act through
    // pathSelected, while Remove is connected by its click.
    newButton->setMenu(newRecentMenu);
    addButton->setMenu(addRecentMenu);

    generateButtonTexts = QStringList{tr("Generate HDR"), tr("LDR enhancement")};
    generateButton =
        new QPushButton(grayTintedIcon(":/resources/generateHDR.png"), generateButtonTexts.at(0), photosPage);
    generateButton->setStyleSheet("QWidget { font: bold; }");
    auto *generateRow = new QHBoxLayout();
    generateRow->addWidget(generateButton);
    layout->addLayout(generateRow);

    photoScroll = new myScrollArea();
    photoScroll->setFrameShape(QFrame::NoFrame);
    photoScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    photoScroll->setThinScrollBars();
    photoScroll->setWidgetResizable(true);
    auto *content = new QWidget(photoScroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    photoListLayout = new QVBoxLayout();
    photoListLayout->setContentsMargins(0, 0, 0, 0);
    photoListLayout->setSpacing(int(3 * s));
    contentLayout->addLayout(photoListLayout);
    // The entry for the result is not tied to a loaded photo: it is given the address of the
    // project's own hdrInfo, so the project must outlive it. It has no parent here and gets one
    // when the layout takes it in. It stays hidden at first.
    resultItem = new imageItem(0, &project->hdr.hdrInfo, 0);
    resultItem->hide();
    photoListLayout->addWidget(resultItem);
    // The stretch keeps the entries at the top. An entry appended after it would end up at the
    // bottom, so new ones must be inserted before it.
    photoListLayout->addStretch();
    photoScroll->setWidget(content);
    layout->addWidget(photoScroll);
    evSelection = new EVselection();
    layout->addWidget(evSelection);

    connect(newRecentMenu, &LastPathMenu::pathSelected, this,
            qOverload<QStringList>(&mainWindow::newProjectFromRecent));
    connect(addRecentMenu, &LastPathMenu::pathSelected, this, &mainWindow::addImagesFromRecent);
    // The click is passed on as the action's signal and does not go through trigger(), so a
    // disabled action does not hold it back. The button's own enabled state has to be kept in step
    // with the action's. The same goes for the generate button.
    connect(removeButton, &QPushButton::clicked, removeImagesAction, &QAction::triggered);
    connect(generateButton, &QPushButton::clicked, generateHdrAction, &QAction::triggered);
    connect(resultItem, &imageItem::itemSelected, this, qOverload<int>(&mainWindow::imageItemChanged));
    // The action is captured by value and is also the connection's context object, so the
    // connection ends when the action is destroyed.
    connect(resultItem, &imageItem::hdrParamsChangedClicked, generateHdrAction,
            [action = generateHdrAction] { emit action->triggered(); });
    connect(evSelection, &EVselection::EVmanualSelect, this, &mainWindow::EVmanualSelectSlot);
    connect(evSelection, &EVselection::EVsetFromExif, this, &mainWindow::EVsetFromExifSlot);
    connect(evSelection, &EVselection::EVsetFromExifAEB, this, &mainWindow::EVsetFromExifAEBslot);
    connect(evSelection, &EVselection::EVauto, this, &mainWindow::EVautoSlot);
}

// Builds the seven panels of the tone mapping page and joins them to the window. lutSelector and
// the view must exist already: the first is passed to the LUT panel and the second supplies the
// values under the mouse. The connections come in groups by purpose, so a new panel needs a look
// at each group.
void mainWindow::buildToneMappingPage()
{
    const double s = uiScale;
    toneMappingScroll = makePanelScroll(toneMappingPage, toneMappingPanels);
    auto *column = new QVBoxLayout(toneMappingPanels);
    const int m = int(7 * s);
    column->setContentsMargins(m, m, m, m);
    toneCurvePanel = new toneCurveGroup(project, tr("Tone curve"), toneMappingPanels);
    histogramPanel = new histogramGroup(project, tr("Histogram, black && white point"), toneMappingPanels);
    toneMappingPanel = new tonemappingGroup(this, project, tr("Tone mapping"), toneMappingPanels);
    colorSaturationPanel = new colorSaturationGroup(project, tr("Color saturation"), toneMappingPanels);
    colorAdjustPanel = new colorAdjustGroup(project, tr("Color adjustment"), toneMappingPanels);
    vignettePanel = new vignetteGroup(project, tr("Vignette"), toneMappingPanels);
    lutPanel = new lutGroup(this, project, "3d LUT", lutSelector, toneMappingPanels);
    // The order here is the order on the page. The LUT panel is not in the array and is added and
    // connected by itself, so a change inside these loops has to be repeated for it.
    toolBox *const panels[] = {toneCurvePanel,       histogramPanel,   toneMappingPanel,
                               colorSaturationPanel, colorAdjustPanel, vignettePanel};
    for (toolBox *panel : panels)
        column->addWidget(panel);
    column->addWidget(lutPanel);
    column->addStretch();

    connect(toneMappingPanel->thirdSlider, &slider::valueChanged, this, &mainWindow::setToneMappingControlsEnabled);
    connect(toneMappingPanel->thirdSlider, &slider::valueChangedLive, this, &mainWindow::setToneMappingControlsEnabled);
    for (toolBox *panel : panels)
        connect(panel, &toolBox::toggled, this, &mainWindow::rightTab_2_groupToggle);
    connect(lutPanel, &toolBox::toggled, this, &mainWindow::rightTab_2_groupToggle);
    connect(toneMappingPanel, &toolBox::advancedToggled, this, &mainWindow::toneMappingOptionsToggled);
    // Only these four panels rerun the tone mapping when their visibility is toggled and
    // invalidate the presets when a lock is set or released. The tone curve, histogram and tone
    // mapping panels have none of these connections.
    toolBox *const lockable[] = {colorSaturationPanel, colorAdjustPanel, vignettePanel, lutPanel};
    for (toolBox *panel : lockable)
        connect(panel, &toolBox::visibilityToggled, this, &mainWindow::doToneMappingVisibility);
    for (toolBox *panel : lockable) {
        connect(panel, &toolBox::lockEnabled, this, [this] { invalidatePresets(); });
        connect(panel, &toolBox::lockDisabled, this, [this] { invalidatePresets(); });
    }
    // Panels use the form of doToneMapping that takes an object, whereas the healing tool above
    // calls it with no argument.
    connect(toneCurvePanel, &toneCurveGroup::curvesModified, this, qOverload<QObject *>(&mainWindow::doToneMapping));
    connect(histogramPanel, &histogramGroup::histogramPointsMoved, this,
            qOverload<QObject *>(&mainWindow::doToneMapping));
    // The moved points also go directly to the curve editor, without a detour through the window,
    // so that both editors work with the same points.
    connect(histogramPanel, &histogramGroup::histogramPointsMovedWithData, toneCurvePanel->curveEditor,
            &toneCurveTool::setWBpoints);
    connect(histogramPanel, &histogramGroup::toggleMarkOverUnder, this, &mainWindow::setMarkOverUnder);
    // toggleSampleMode is shared: the levels editor, the colour adjustment panel and the
    // sample/target balance filter start from here, and the view's sampleAbandoned calls it too.
    // The slot must therefore work for each of them.
    connect(histogramPanel->levelsEditor, &histogramTool::sampleModeChanged, this, &mainWindow::toggleSampleMode);
    connect(toneMappingPanel, &tonemappingGroup::paramsChanged, this, qOverload<QObject *>(&mainWindow::doToneMapping));
    connect(colorSaturationPanel, &colorSaturationGroup::paramsChanged, this,
            qOverload<QObject *>(&mainWindow::doToneMapping));
    connect(colorAdjustPanel, &colorAdjustGroup::paramsChanged, this, qOverload<QObject *>(&mainWindow::doToneMapping));
    connect(colorAdjustPanel, &colorAdjustGroup::sampleModeChanged, this, &mainWindow::toggleSampleMode);
    connect(vignettePanel, &vignetteGroup::paramsChanged, this, qOverload<QObject *>(&mainWindow::doToneMapping));
    connect(lutPanel, &lutGroup::paramsChanged, this, qOverload<QObject *>(&mainWindow::doToneMapping));
    // The seven panels can all add to the history. Five of them can also take the last entry back;
    // the tone curve and histogram panels are not connected for that.
    connect(toneCurvePanel, &toneCurveGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(histogramPanel, &histogramGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(toneMappingPanel, &tonemappingGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(lutPanel, &lutGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(toneMappingPanel, &tonemappingGroup::removeLastFromHistory, this, &mainWindow::removeLastFromHistory);
    connect(lutPanel, &lutGroup::removeLastFromHistory, this, &mainWindow::removeLastFromHistory);
    connect(colorSaturationPanel, &colorSaturationGroup::newToHistory, this,
            qOverload<QString>(&mainWindow::doAddToHistory));
    connect(colorAdjustPanel, &colorAdjustGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(vignettePanel, &vignetteGroup::newToHistory, this, qOverload<QString>(&mainWindow::doAddToHistory));
    connect(colorSaturationPanel, &colorSaturationGroup::removeLastFromHistory, this,
            &mainWindow::removeLastFromHistory);
    connect(colorAdjustPanel, &colorAdjustGroup::removeLastFromHistory, this, &mainWindow::removeLastFromHistory);
    connect(vignettePanel, &vignetteGroup::removeLastFromHistory, this, &mainWindow::removeLastFromHistory);
    // The editors' sample marks move before the status bar's readout.
    connect(workspace, &mainWorkspace::mouseMoved, toneCurvePanel->curveEditor,
            [editor = toneCurvePanel->curveEditor](bool valid, rgblDouble_t hdr, rgblDouble_t) {
                // The editor gets only the first of the two colours. The second is dropped here,
                // since the editor's marks do not use it.
                editor->setSampleValue(valid, hdr);
            });
    connect(workspace, &mainWorkspace::mouseMoved, histogramPanel->levelsEditor,
            [editor = histogramPanel->levelsEditor](bool valid, rgblDouble_t hdr, rgblDouble_t) {
                editor->setSampleValue(valid, hdr);
            });
    // The pointer is captured by value, so each connection keeps its own editor. A reference to
    // the loop variable would dangle once the loop is done.
    for (selectiveCurveTool *editor : colorSaturationPanel->selectiveEditors)
        connect(workspace, &mainWorkspace::mouseMoved, editor,
                [editor](bool valid, rgblDouble_t hdr, rgblDouble_t) { editor->setSampleValue(valid, hdr); });
    connect(workspace, &mainWorkspace::mouseMoved, this, &mainWindow::showSampleValues);

    // Active halo reduction forces the advanced options open. The change is made in the settings
    // store itself, not in a copy, so the options remain marked as visible afterwards.
    if (settingsStore->localContrastOptions.haloReduction)
        settingsStore->localContrastOptions.visible = true;
    toneMappingPanel->setAdvanced(settingsStore->localContrastOptions.visible);
}

// Builds the five post-processing filters. They share one slot for applying and one for undoing,
// and, unlike the tone mapping panels, they have no connection that reruns the tone mapping: a
// filter acts when its apply signal comes.
void mainWindow::buildFiltersPage()
{
    const double s = uiScale;
    filtersScroll = makePanelScroll(filtersPage, filterPanels);
    auto *column = new QVBoxLayout(filterPanels);
    const int m = int(7 * s);
    column->setContentsMargins(m, m, m, m);
    gaussianBlurPanel = new gaussianBlurGroup(project, tr("Gaussian blur"), filterPanels);
    sharpenPanel = new sharpenGroup(project, tr("Unsharp mask"), filterPanels);
    medianFilterPanel = new medianFilterGroup(project, tr("Median filter"), filterPanels);
    bilateralFilterPanel = new bilateralFilterGroup(project, tr("Bilateral filter"), filterPanels);
    sampleTargetBalancePanel = new sampleTargetBalanceGroup(project, tr("Sample/target balance"), filterPanels);
    filterPanel *const panels[] = {gaussianBlurPanel, sharpenPanel, medianFilterPanel, bilateralFilterPanel,
                                   sampleTargetBalancePanel};
    for (filterPanel *panel : panels)
        column->addWidget(panel);
    column->addStretch();
    filterPanels->adjustSize();
    for (filterPanel *panel : panels)
        connect(panel, &filterPanel::apply, this, &mainWindow::applyPostProcessing);
    for (filterPanel *panel : panels)
        connect(panel, &filterPanel::undo, this, &mainWindow::undoPostProcessing);
    for (filterPanel *panel : panels)
        connect(panel, &toolBox::toggled, this, &mainWindow::rightTab_3_groupToggle);
    connect(sampleTargetBalancePanel, &sampleTargetBalanceGroup::sampleModeChanged, this,
            &mainWindow::toggleSampleMode);
    // The panel needs both directions of the display conversion, to display RGB and back, and
    // takes them from the project so that it follows the same colour management.
    sampleTargetBalancePanel->setColorTransforms(project->colour.toDisplayRgb8Slot(),
                                                 project->colour.fromDisplayRgb8Slot());
}

// Joins the view, the zoom control and the project. The histogram panel must be built by now, as
// its levels editor is one of the receivers.
void mainWindow::connectViewAndProject()
{
    // The view does not zoom by itself when the wheel turns. It reports the wheel to the zoom
    // control, which works out the new value and sends it back through zoomChanged, so the control
    // and the picture cannot show different zooms.
    connect(workspace, &mainWorkspace::wheelChanged, zoomControl, &zoomWidget::incDecZoom);
    connect(zoomControl, &zoomWidget::zoomChanged, workspace, &mainWorkspace::setScale);
    connect(workspace, &mainWorkspace::imagesDropped, this, &mainWindow::addDroppedImages);
    connect(breakButton, &QPushButton::clicked, this, &mainWindow::requestBreak);
    connect(project, &processingProject::disableAutoClipping, histogramPanel->levelsEditor,
            [editor = histogramPanel->levelsEditor] { editor->lockClicked(); });
    if (project->exiftool)
        connect(project->exiftool, &exiftoolDaemon::showError, this, &mainWindow::notifyAboutExiftoolError);
}

// Finds the settings to start with: the last used preset if the user asked for it, otherwise the
// default file. The panels must be built first, because a loaded file is applied through them. If
// neither can be loaded, the start-up is marked as failed.
void mainWindow::loadStartingSettings()
{
    checkDefaultSettingsPath(settingsStore->misc.defaultToneMappingSettings);
    // Copied only after checkDefaultSettingsPath has had the stored path, so that a correction
    // made there is used below.
    const QString defaultPath = settingsStore->misc.defaultToneMappingSettings;
    tmSettings_t *target = &project->tm.workSettings;
    // The applying form: the panels take the values and write them, with their tables, into layer 0.
    const applyLoadedSettings_t apply = [this](tmSettings_t *loaded, bool preset) {
        applyLoadedSettings(loaded, preset);
    };
    bool loaded = false;
    if (settingsStore->misc.useLastPresetAsDefault) {
        // A last used preset that cannot be loaded is not an error: loaded stays false and the
        // default file gets its turn.
        if (loadSettingsFile(lastUsedPresetPath(), false, target, false, apply) == settingsFileLoaded) {
            presetItemChanged(0xF000, true);
            loaded = true;
        }
    }
    // The test of loaded comes first, so the default file is not read when the preset has already
    // been applied; reading it would overwrite the preset's values.
    if (!loaded && loadSettingsFile(defaultPath, false, target, false, apply) == settingsFileLoaded) {
        presetItemChanged(-1, true);
        loaded = true;
    }
    if (!loaded) {
        logMessage("%s: Failed to load default tone mapping settings.\n", "mainWindow::mainWindow");
        // If the project failed too, this text replaces the earlier one, and the log still holds
        // both messages.
        startupError = "Failed to load default tone mapping settings - bad installation";
        startupFailed = true;
    }
}

// Connects the arrow keys of the preset and photo lists. Both lists are walked as one sequence, so
// left does the same as up and right the same as down, even where presets stand in several
// columns. Jumping by letter exists for the presets only.
void mainWindow::connectScrollKeys()
{
    connect(presetScroll, &myScrollArea::keyUp, this, &mainWindow::switchPresetUp);
    connect(presetScroll, &myScrollArea::keyLeft, this, &mainWindow::switchPresetUp);
    connect(presetScroll, &myScrollArea::keyDown, this, &mainWindow::switchPresetDown);
    connect(presetScroll, &myScrollArea::keyRight, this, &mainWindow::switchPresetDown);
    connect(presetScroll, &myScrollArea::letter, this, &mainWindow::goToPreset);
    connect(photoScroll, &myScrollArea::keyUp, this, &mainWindow::switchUp);
    connect(photoScroll, &myScrollArea::keyLeft, this, &mainWindow::switchUp);
    connect(photoScroll, &myScrollArea::keyDown, this, &mainWindow::switchDown);
    connect(photoScroll, &myScrollArea::keyRight, this, &mainWindow::switchDown);
}

void mainWindow::createBrushShortcuts()
{
    using slot_t = void (layersTool::*)();
    // Several keys may lead to one slot: on many keyboards plus is typed as Shift and the equals
    // key, so both are listed. One key must not appear twice, here or in another shortcut active
    // in this window: Qt then treats it as ambiguous and does not emit activated.
    const std::pair<const char *, slot_t> keys[] = {
        {"]", &layersTool::incBrushSize},
        {"[", &layersTool::decBrushSize},
        {"=", &layersTool::incBrushSize},
        {"+", &layersTool::incBrushSize},
        {"-", &layersTool::decBrushSize},
        {"Shift+[", &layersTool::incBrushStyle},
        {"Shift+]", &layersTool::decBrushStyle},
        {"H", &layersTool::setBucket},
        {"B", &layersTool::setBrush},
        {"E", &layersTool::setEraser},
        {"G", &layersTool::setGradient},
    };
    for (const auto &[key, slot] : keys) {
        // The portable form reads the key names the same way in whatever language the program
        // runs.
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText), this);
        // Keys typed in another window (the batch window, a dialog) are that window's own.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, layers, slot);
    }
}

// Pairs each tone mapping panel with the registry name of its open or closed state. The names are
// stored on the user's machine: after a rename the old value is no longer found. The pointers are
// set only once buildToneMappingPage has run. The filter panels are not part of the list.
QList<QPair<const char *, toolBox *>> mainWindow::panelStateKeys() const
{
    return {{"ToolBox/ToneCurve", toneCurvePanel},
            {"ToolBox/Histogram", histogramPanel},
            {"ToolBox/ToneMapping", toneMappingPanel},
            {"ToolBox/ColorSaturation", colorSaturationPanel},
            {"ToolBox/ColorAdjust", colorAdjustPanel},
            {"ToolBox/Vignette", vignettePanel},
            {"ToolBox/3dLUT", lutPanel}};
}

void mainWindow::readPanelStates()
{
    auto key = openRegistryKey();
    // A panel without a stored value is opened, so on a first run the seven panels all stand open.
    for (const auto &[name, panel] : panelStateKeys())
        panel->setOpened(key->value(name, true).toBool());
}

// Does what has to wait until the main window is up: removes the splash, looks for updates, shows
// warnings and brings up the tool bars. The splash may be null. The boxes block in turn, so the
// steps after a box wait until the user has closed it.
void mainWindow::splashFinished(QWidget *splashWidget)
{
    logMessage("splashFinished 1\n");
    if (splashWidget) {
        // The boxes below run their own event loops, so the deletion waits for them: without a
        // compositor the faded splash would stay drawn, and with one it would still catch the
        // clicks meant for a box beneath it.
        splashWidget->hide();
        splashWidget->deleteLater();
    }
    logMessage("splashFinished 2\n");
    // An automatic run does not check for updates.
    if (!startupParams.autoProcess && settingsStore && settingsStore->misc.autoCheckUpdates && updateChecker)
        updateChecker->doCheck(false);
    const int machineThreads = idealThreadCount();
    // No warning appears when the setting equals or exceeds what the machine offers, for example
    // 16 set on a machine with 16 threads.
    if (settingsStore && settingsStore->performance.coreCount < machineThreads) {
        // The number shown is held between 1 and 64: a setting of 4 on 16 threads is shown as 4
        // out of 16, a setting of 0 as 1, and 100 on a machine with 128 threads as 64.
        const int used =
            std::clamp(std::min(settingsStore->performance.coreCount, std::min(machineThreads, 64)), 1, 64);
        showBox(mbWarning,
                tr("The program is running with decreased performance, using %1 out of %2 CPU cores. If it's not "
                   "intended please go to the Program Options and change the performance settings.")
                    .arg(used)
                    .arg(machineThreads),
                "{4BBB30B3-C14D-4220-9E80-67EC46005982}");
    }
    // Set after the first boxes. Code that runs from their event loops still finds the start-up
    // unfinished.
    startupComplete = true;
    if (settingsStore && settingsStore->showQtAbout)
        QMessageBox::aboutQt(this, QString());
    // The tool bars are shown only now, after the boxes above. One that was not made is passed
    // over.
    for (QToolBar *bar : {fileToolBar, viewToolBar, settingsToolBar, miscToolBar})
        if (bar)
            bar->show();
    // Visible only when the program was started as a plug-in; otherwise it is hidden explicitly.
    if (pluginToolBar)
        pluginToolBar->setVisible(startupParams.plugin);
    // Without a usable user folder the program goes on and only warns. The path is shown with the
    // system's own separators, so on Windows C:/Users reads C:\Users.
    if (settingsStore && !settingsStore->userFolderReady)
        showBox(mbWarning,
                tr("Lumetra has no permissions to access the User Data folder: '%1'. Please allow either the access "
                   "in the security preferences of your Operating System, or change the User Data location in "
                   "Lumetra's options. Lumetra requires full access rights to some User folder in order to store "
                   "there user presets, 3dLUT imports, etc.")
                    .arg(QDir::toNativeSeparators(settingsStore->userFolder)));
}

// Leaves only a mark in the log; nothing is saved or closed here.
void mainWindow::handleQuit()
{
    logMessage("QUIT\n");
}

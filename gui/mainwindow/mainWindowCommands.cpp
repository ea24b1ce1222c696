// The main window's commands: the actions, the menu bar, the tool bars and the status bar.

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/platform/platformNames.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/mainwindow/statusMessageList.h"
#include "gui/options/about.h"
#include "gui/options/checkUpdates.h"
#include "gui/options/license.h"
#include "gui/options/programOptions.h"
#include "gui/options/qtLicense.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace
{
// Callers pass the bare file name and the resource prefix is added here, so "new.png" becomes
// ":/resources/new.png". Every icon made through this helper gets the same grey tint.
QIcon resourceIcon(const char *name)
{
    return grayTintedIcon(QString(":/resources/") + name);
}

// The title may be empty for menus that only hang on an action. The chosen property is set to true
// as a dynamic property, so a menu carries either "menu" or "popup", not both. The parent owns the
// menu through Qt's object tree, so callers don't delete it.
QMenu *makeMenu(const QString &title, QWidget *parent, const char *property = "menu")
{
    auto *menu = new QMenu(title, parent);
    menu->setProperty(property, true);
    return menu;
}
} // namespace

// Has to run before createActions(), which connects the zoom actions to zoomControl, and before
// createMenus(), which connects the two colour buttons made here. With those pointers still unset,
// the connections could not be made.
void mainWindow::createStatusBar()
{
    // The scale is kept in the member for later use, and the pixel sizes below are multiplied by
    // it. At a scale of 1.5 a colour button is 36 pixels wide and the bar int(37.5) = 37 pixels
    // high.
    uiScale = interfaceScale();
    const double s = uiScale;

    progressTimer = new QTimer(this);
    // Once started, the timer calls updateProgress() about four times a second. It is only
    // prepared here, not started.
    progressTimer->setInterval(250);
    connect(progressTimer, &QTimer::timeout, this, &mainWindow::updateProgress);

    progressBar = new myProgressBar();
    progressBar->setMaximum(100);
    progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    progressBar->setMinimumWidth(int(50 * s));
    // Hidden explicitly before it joins the status bar: addWidget() leaves such a widget hidden,
    // whereas one never hidden would appear with the bar.
    progressBar->hide();

    breakButton = new QPushButton(tr("Break"));
    // Without a focus policy, a click on the button leaves the keyboard focus where the user was
    // working.
    breakButton->setFocusPolicy(Qt::NoFocus);
    breakButton->hide();

    zoomControl = new zoomWidget(" " + tr("Zoom"), false);

    auto *colorSpaceBox = new QWidget();
    auto *colorSpaceLayout = new QHBoxLayout(colorSpaceBox);
    colorSpaceLayout->setContentsMargins(0, 0, 0, 0);
    colorSpaceLayout->setSpacing(1);
    photoSpaceButton = new QPushButton(resourceIcon("cm_photo.png"), QString(), colorSpaceBox);
    monitorProfileButton = new QPushButton(resourceIcon("cm_monitor.png"), QString(), colorSpaceBox);
    for (QPushButton *button : {photoSpaceButton, monitorProfileButton}) {
        button->setIconSize(QSize(int(14 * s), int(14 * s)));
        button->setFixedWidth(qRound(24 * s));
        button->setFocusPolicy(Qt::NoFocus);
        colorSpaceLayout->addWidget(button);
    }

    sampleLabel = new QLabel("[R:000%, G:000%, B:000%]");
    photosCaption = new QLabel(tr("Photos") + ":");
    photoCountLabel = new QLabel("0");
    dimensionsCaption = new QLabel(tr("Dimensions") + ":");
    imageSizeLabel = new QLabel("0x0");

    panoramaIndicator = new QLabel();
    // The side is cut to whole pixels, so a scale of 1 gives 15. The pixmap and the label use the
    // same value, which keeps the icon from being stretched noticeably.
    const int panoramaSide = int(15.6 * s);
    panoramaIndicator->setPixmap(resourceIcon("panorama.png").pixmap(panoramaSide, panoramaSide));
    panoramaIndicator->setFixedSize(panoramaSide, panoramaSide);
    panoramaIndicator->setScaledContents(true);
    panoramaIndicator->setEnabled(false);
    panoramaIndicator->hide();
    panoramaIndicator->setToolTip(tr("Panorama mode"));

    // The loop variable is a reference to the pointer, so the new labels land in the array itself.
    // They have no parent until the status bar adopts them below, so each one must also appear in
    // the order list or it would leak.
    QLabel *spacers[7];
    for (QLabel *&spacer : spacers)
        spacer = new QLabel("  ");

    statusMessageRow = new statusMessage(false, dialogMessage_t(), true);
    statusMessageRow->setMinimumWidth(int(120 * s));
    connect(statusMessageRow, &statusMessage::clicked, this, &mainWindow::toggleShowMessages);

    QStatusBar *bar = statusBar();
    bar->setFixedHeight(int(25 * s));
    // The array order is the order from left to right on the bar. Adding a widget also gives it
    // its parent, which is how the parentless widgets made above get an owner.
    QWidget *const order[] = {zoomControl,    spacers[0],    colorSpaceBox,     spacers[1], sampleLabel,
                              spacers[2],     photosCaption, photoCountLabel,   spacers[3], dimensionsCaption,
                              imageSizeLabel, spacers[4],    panoramaIndicator, spacers[5], statusMessageRow,
                              spacers[6],     progressBar,   breakButton};
    for (QWidget *widget : order)
        bar->addWidget(widget, 0);
}

// Creates the actions that createMenus() and createToolBars() later place, so it must run before
// both. It needs zoomControl from createStatusBar(), and also workspace and updateChecker, as
// connection targets. One action object serves menu, tool bar and shortcut alike, so its check
// mark and enabled state agree everywhere.
void mainWindow::createActions()
{
    const QString dots = "...";
    // The slot parameter takes no arguments, which selects the matching overload of slots such as
    // newProject and drops the checked flag that triggered() carries. A null icon leaves the
    // action without one. A null slot means the caller connects the action itself, because the
    // receiver is another object, the signal is another one or arguments are involved.
    auto make = [this](const QString &text, const char *icon, void (mainWindow::*slot)()) {
        auto *action = new QAction(text, this);
        if (icon)
            action->setIcon(resourceIcon(icon));
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Hangs a menu of recent paths on the action: in a menu the entry opens it as a submenu, on a
    // tool bar the button gets a drop-down. The menu receives the address of the list inside the
    // settings store, not a copy of it.
    auto recentMenu = [this](QAction *action, recentPathList_t *list, bool files) {
        auto *menu = new LastPathMenu(this, list, files);
        action->setMenu(menu);
        return menu;
    };
    openSaveDialogsSettings_t &recent = settingsStore->openSaveDialogs;

    // File commands
    newAction = make(tr("New") + dots, "new.png", &mainWindow::newProject);
    newAction->setShortcut(QKeySequence("Ctrl+N"));
    newFromRecentAction = make(tr("New from recent") + dots, "new.png", qOverload<>(&mainWindow::newProjectFromRecent));
    addImagesAction = make(tr("Add") + dots, "add.png", qOverload<>(&mainWindow::addImages));
    removeImagesAction = make(tr("Remove"), "remove.png", &mainWindow::removeImages);
    removeImagesAction->setShortcut(QKeySequence("Backspace"));
    closeProjectAction = make(tr("Close"), nullptr, &mainWindow::closeProject);
    closeProjectAction->setShortcut(QKeySequence("Ctrl+W"));
    generateHdrAction = make(tr("Generate HDR") + dots, "generateHDR.png", &mainWindow::showGenerateHDR);
    generateHdrAction->setShortcut(QKeySequence("Ctrl+G"));
    loadProjectAction = make(tr("Load project") + dots, nullptr, &mainWindow::loadProjectSlot);
    saveProjectAction = make(tr("Save project") + dots, nullptr, &mainWindow::saveProjectSlot);
    saveAction = make(tr("Save"), "save.png", &mainWindow::saveResultSlot);
    saveAction->setShortcut(QKeySequence("Ctrl+S"));
    saveAsAction = make(tr("Save as") + dots, "saveas.png", &mainWindow::saveResultAsSlot);
    saveAsAction->setShortcut(QKeySequence("Ctrl+Shift+S"));
    externalEditorAction = make(tr("Open in external editor"), "extedit.png", nullptr);
    // The lambda calls the slot without an index. Connected directly, the checked flag of
    // triggered() could arrive as the editor index that updateExternalEditorMenu() passes for its
    // entries.
    connect(externalEditorAction, &QAction::triggered, this, [this] { exportToExternalEditorSlot(); });
    externalEditorAction->setShortcut(QKeySequence("Ctrl+E"));
    savePreprocessedAction =
        make(tr("Save preprocessed input photos") + dots, nullptr, &mainWindow::savePreprocessedSlot);
    batchAction = make(tr("Batch processing") + dots, "batch.png", &mainWindow::showBatch);
    batchAction->setShortcut(QKeySequence("Ctrl+B"));
    masterFrameRawAction = make("RAW...", nullptr, &mainWindow::showMakeMasterCalibFrameRaw);
    masterFrameFitsAction = make("FITS...", nullptr, &mainWindow::showMakeMasterCalibFrameFit);
    exitAction = make(tr("Exit"), nullptr, nullptr);
    exitAction->setShortcut(QKeySequence("Ctrl+Q"));
    // On macOS this role moves the entry to the application menu, where users expect Quit.
    exitAction->setMenuRole(QAction::QuitRole);
    // Exit closes the window instead of quitting the application outright, so it takes the same
    // close event as the window's own close button.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    // This menu and the one for adding photos work on the same openPhotoLast list, so a path
    // stored in it is on offer in both places.
    newFromRecentMenu = recentMenu(newFromRecentAction, &recent.openPhotoLast, true);
    connect(newFromRecentMenu, &LastPathMenu::pathSelected, this,
            qOverload<QStringList>(&mainWindow::newProjectFromRecent));
    addImagesRecentMenu = recentMenu(addImagesAction, &recent.openPhotoLast, true);
    connect(addImagesRecentMenu, &LastPathMenu::pathSelected, this, &mainWindow::addImagesFromRecent);
    loadProjectRecentMenu = recentMenu(loadProjectAction, &recent.openProjectLast, true);
    connect(loadProjectRecentMenu, &LastPathMenu::pathSelected, this, &mainWindow::loadProjectFromRecent);
    saveProjectRecentMenu = recentMenu(saveProjectAction, &recent.saveProjectLast, false);
    connect(saveProjectRecentMenu, &LastPathMenu::pathSelected, this, &mainWindow::saveProjectFromRecent);
    saveAsRecentMenu = recentMenu(saveAsAction, &recent.savePhotoLast, false);
    connect(saveAsRecentMenu, &LastPathMenu::pathSelected, this, &mainWindow::saveResultAsFromRecent);
    // Starts empty and unattached. updateExternalEditorMenu() fills it and hangs it on the action
    // only when there are at least two editors to choose from.
    externalEditorMenu = makeMenu(QString(), this, "popup");

    // History and layers
    undoAction = make(tr("Undo"), "undo.png", &mainWindow::undo);
    // The standard key sequence can stand for several shortcuts on one platform, hence
    // setShortcuts() with the whole list and not a single key.
    undoAction->setShortcuts(QKeySequence::Undo);
    redoAction = make(tr("Redo"), "redo.png", &mainWindow::redo);
    redoAction->setShortcuts(QKeySequence::Redo);
    layersModeAction = make(tr("Enable layers"), "layers.png", &mainWindow::toggleLayersMode);
    layersModeAction->setShortcut(QKeySequence("Ctrl+L"));
    layersModeAction->setCheckable(true);

    // Plug-in command
    if (startupParams.plugin) {
        // The button exists only when the program was started as a plug-in. createToolBars() tests
        // this pointer to decide whether to build the plug-in bar, and that bar then becomes the
        // button's owner.
        pluginQuickSaveButton = new QPushButton(tr("Quick save and return to Lightroom"));
        pluginQuickSaveButton->setStyleSheet("QWidget { font: bold; }");
        pluginQuickSaveTip =
            tr("Save the current result with the last used file format and options, under the default file name, in "
               "the input's source folder. Then, close Lumetra and import the result into Lightroom. If you want to "
               "define the file path and the format, please click 'Save as'.");
        // The html tags make Qt treat the tip as rich text, which wraps; a plain tip of this
        // length would stretch over one long line.
        pluginQuickSaveButton->setToolTip("<html>" + pluginQuickSaveTip + "</html>");
        connect(pluginQuickSaveButton, &QPushButton::clicked, this, &mainWindow::pluginQuickExitSlot);
    }

    // View
    showNavigatorAction = make(tr("Show navigator"), nullptr, nullptr);
    showNavigatorAction->setShortcut(QKeySequence("Ctrl+Shift+J"));
    showNavigatorAction->setCheckable(true);
    showNavigatorAction->setChecked(settingsStore->misc.navigatorAlwaysVisible);
    // Connected after the stored state was set, so the start-up value does not call into the
    // workspace. The signal is toggled() and not triggered(), so a change made by code reaches the
    // workspace as well as a click.
    connect(showNavigatorAction, &QAction::toggled, workspace, &mainWorkspace::setNavigatorAlwaysVisible);
    actualSizeAction = make(tr("Actual size"), "zoom_100.png", nullptr);
    actualSizeAction->setShortcut(QKeySequence("Z"));
    connect(actualSizeAction, &QAction::triggered, zoomControl, &zoomWidget::set100);
    fitAction = make(tr("Fit to workspace"), "zoom_fit.png", nullptr);
    fitAction->setShortcut(QKeySequence("X"));
    connect(fitAction, &QAction::triggered, zoomControl, &zoomWidget::setFit);
    zoomOutAction = make(tr("Zoom out"), "zoom_out.png", nullptr);
    // Page Down is added to the platform's own zoom keys instead of replacing them.
    zoomOutAction->setShortcuts(QKeySequence::keyBindings(QKeySequence::ZoomOut) << QKeySequence(Qt::Key_PageDown));
    connect(zoomOutAction, &QAction::triggered, zoomControl, &zoomWidget::decZoom);
    zoomInAction = make(tr("Zoom in"), "zoom_in.png", nullptr);
    // On keyboards where plus shares a key with the equals sign, Ctrl and plus needs Shift; the
    // extra Ctrl+= works without it.
    zoomInAction->setShortcuts(QKeySequence::keyBindings(QKeySequence::ZoomIn)
                               << QKeySequence("Ctrl+=") << QKeySequence(Qt::Key_PageUp));
    connect(zoomInAction, &QAction::triggered, zoomControl, &zoomWidget::incZoom);
    maximizeWorkspaceAction = make(tr("Maximize workspace"), nullptr, &mainWindow::toggleFullScreen);
    maximizeWorkspaceAction->setShortcut(QKeySequence("F11"));
    maximizeWorkspaceAction->setCheckable(true);
    fullScreenAction = make(tr("Full screen"), nullptr, &mainWindow::toggleFullScreen2);
    fullScreenAction->setShortcut(QKeySequence("F"));
    fullScreenAction->setCheckable(true);
    resetLayoutAction = make(tr("Reset window layout"), nullptr, &mainWindow::resetWindowLayout);
    showBeforeAction = make(tr("Photo before processing"), "before.png", &mainWindow::showBeforeSlot);
    showBeforeAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Left));
    showBeforeAction->setCheckable(true);
    showResultAction = make(tr("Result"), "result.png", &mainWindow::showResultSlot);
    showResultAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Right));
    splitViewAction = make(tr("Before/after split view"), "split.png", &mainWindow::splitViewModeChange);
    splitViewAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Up));
    splitViewAction->setCheckable(true);

    splitModeGroup = new QActionGroup(this);
    splitModeGroup->setExclusive(true);
    splitModeMenu = makeMenu(QString(), this, "popup");
    // The position in this array is the split mode number: 0 is disabled and 1 to 4 are the
    // layouts. splitViewModeChange() writes that position to the workspace and to the settings, so
    // reordering the texts would change the meaning of stored values.
    const QString splitModes[] = {tr("Disabled"), tr("Horizontal, result on the right"),
                                  tr("Horizontal, result on the left"), tr("Vertical, result in the bottom"),
                                  tr("Vertical, result in the top")};
    for (const QString &text : splitModes) {
        auto *mode = new QAction(text, this);
        mode->setCheckable(true);
        splitModeGroup->addAction(mode);
        splitModeMenu->addAction(mode);
    }
    // Checked while the modes are still unconnected, so building the group does not run
    // splitViewModeChange() and switch the view.
    splitModeGroup->actions().at(0)->setChecked(true);
    // Connected after joining the group, so the mode unchecked by the group reports first.
    for (QAction *mode : splitModeGroup->actions())
        connect(mode, &QAction::changed, this, &mainWindow::splitViewModeChange);
    splitViewAction->setMenu(splitModeMenu);

    beforeMenu = makeMenu(QString(), this, "popup");
    beforeGroup = new QActionGroup(this);
    beforeGroup->setExclusive(true);
    showBeforeAction->setMenu(beforeMenu);

    // Image
    rotateLeftAction = make(tr("Rotate 90 CCW (left)"), "rotate90ccw.png", &mainWindow::transformImageSlot);
    rotateLeftAction->setShortcut(QKeySequence("Ctrl+["));
    rotateRightAction = make(tr("Rotate 90 CW (right)"), "rotate90cw.png", &mainWindow::transformImageSlot);
    rotateRightAction->setShortcut(QKeySequence("Ctrl+]"));
    rotate180Action = make(tr("Rotate 180"), "rotate180.png", &mainWindow::transformImageSlot);
    flipHorizontalAction = make(tr("Horizontal flip"), "flip_horizontal.png", &mainWindow::transformImageSlot);
    flipVerticalAction = make(tr("Vertical flip"), "flip_vertical.png", &mainWindow::transformImageSlot);
    cropModeAction =
        make(tr("Cropping, rotation, distortion and perspective"), "crop.png", &mainWindow::toggleCropMode);
    cropModeAction->setShortcut(QKeySequence("Ctrl+T"));
    cropModeAction->setCheckable(true);
    healingModeAction = make(tr("Clone/healing tool"), "heal.png", &mainWindow::toggleHealingMode);
    healingModeAction->setShortcut(QKeySequence("Ctrl+J"));
    healingModeAction->setCheckable(true);

    // Presets
    loadSettingsAction = make(tr("Load tone mapping settings") + dots, nullptr, nullptr);
    connect(loadSettingsAction, &QAction::triggered, this, [this] { loadSettingsSlot(); });
    // Loading and saving tone mapping settings share one list of recent paths; the menus differ
    // only in the last flag.
    auto *loadSettingsMenu = recentMenu(loadSettingsAction, &recent.openSaveSettingsLast, true);
    // The signal delivers a list, but one settings file is loaded at a time, so only the first
    // path counts. An empty list is passed on as an empty path, where first() would be invalid.
    connect(loadSettingsMenu, &LastPathMenu::pathSelected, this, [this](QStringList path) {
        loadSettingsSlot(QString(), false, path.isEmpty() ? QString() : path.first());
    });
    saveSettingsAction = make(tr("Save tone mapping settings") + dots, nullptr, nullptr);
    connect(saveSettingsAction, &QAction::triggered, this, [this] { saveSettingsSlot(); });
    auto *saveSettingsMenu = recentMenu(saveSettingsAction, &recent.openSaveSettingsLast, false);
    connect(saveSettingsMenu, &LastPathMenu::pathSelected, this,
            [this](QStringList path) { saveSettingsSlot(path.isEmpty() ? QString() : path.first()); });
    defaultSettingsAction = make(tr("Default settings"), "default.png", &mainWindow::defaultSettingsSlot);
    defaultSettingsAction->setShortcut(QKeySequence("Ctrl+D"));
    // On macOS Qt guesses a role from the text and would move an entry that speaks of settings or
    // options to the application menu. NoRole keeps it where createMenus() puts it; the other
    // entries with this role have the same reason.
    defaultSettingsAction->setMenuRole(QAction::NoRole);
    addPresetAction = make(tr("Create preset from current settings"), "plus.png", &mainWindow::addNewPresetSlot);
    addPresetAction->setShortcut(QKeySequence("Ctrl+P"));
    userGroupsAction = make(tr("Setup user preset groups") + dots, nullptr, &mainWindow::showSetupUserGroups);
    userGroupsAction->setMenuRole(QAction::NoRole);
    revealPresetsAction = make(tr("Reveal user preset files in %1").arg(fileManagerName()) + dots, nullptr,
                               &mainWindow::goToUserPresetFiles);
    revealPresetsAction->setMenuRole(QAction::NoRole);

    // Has to come before updateColorManagementLabels() at the end of this method, which uses the
    // actions and groups made here, and before createMenus(), which places the finished colour
    // menu.
    createColorManagementActions();

    // Settings
    optionsAction = make(tr("Program options") + dots, "options2.png", &mainWindow::showProgramOptions);
    optionsAction->setShortcuts(QKeySequence::Preferences);
    optionsAction->setMenuRole(QAction::NoRole);
    showOptionsOnLoadAction = make(tr("Show options when loading photos"), nullptr, &mainWindow::showOptionsOnLoadSlot);
    showOptionsOnLoadAction->setCheckable(true);
    // setChecked() does not emit triggered(), so showing the stored state does not run the slot
    // that make() has already connected.
    showOptionsOnLoadAction->setChecked(settingsStore->optionsOnLoad.enabled);

    // Languages
    languageGroup = new QActionGroup(this);
    languageGroup->setExclusive(true);
    // The names and codes are parallel lists: entry i of one belongs to entry i of the other, and
    // there must be a code for each name.
    for (int i = 0; i < languageNames.size(); ++i) {
        auto *language = new QAction(languageNames.at(i), this);
        // The code travels with the action as a property, so the language can be identified
        // without relying on the displayed name.
        language->setProperty("langCode", languageCodes.at(i));
        language->setCheckable(true);
        languageGroup->addAction(language);
        // Marks the language in force. A stored code that matches no entry leaves the whole group
        // unchecked. As only triggered() is connected, this does not count as a language change.
        language->setChecked(languageCodes.at(i) == settingsStore->misc.language);
        connect(language, &QAction::triggered, this, &mainWindow::languageChanged);
    }

    // Help
    helpAction = make(tr("Online documentation") + dots, "book.png", &mainWindow::openWebHelp);
    aboutAction = make(tr("About") + dots, "about.png", nullptr);
    aboutAction->setMenuRole(QAction::AboutRole);
    connect(aboutAction, &QAction::triggered, this, [this] {
        // The dialog is built on first use and then kept, so later calls only show it again.
        // show() returns at once and does not block the main window.
        if (!aboutDialog)
            aboutDialog = new about(this, project);
        aboutDialog->show();
    });
    checkUpdatesAction = make(tr("Check for updates") + dots, nullptr, nullptr);
    // The action's checked flag must not reach doCheck: a check from the menu is always forced.
    connect(checkUpdatesAction, &QAction::triggered, updateChecker, [this]() { updateChecker->doCheck(true); });

    // A bare shortcut without an action, so it appears in no menu. The application context lets it
    // work while another window of the program is active, too.
    auto *logging = new QShortcut(QKeySequence("Ctrl+Shift+F1"), this);
    logging->setContext(Qt::ApplicationShortcut);
    connect(logging, &QShortcut::activated, this, &mainWindow::enableLogging);

    // Puts the stored colour choices into the new entries. It only sets check marks and texts,
    // which do not emit triggered(), so setupColorManagement() is not run by it.
    updateColorManagementLabels();
}

// Serves two senders. The split view action toggles between disabled and the last layout by
// checking an entry of the group; that entry's changed() signal then calls this method again, and
// the nested call does the real work. With layout 2 stored and the view unsplit, a click checks
// entry 2, entry 0 reports its unchecking and is ignored, and entry 2 sets the workspace to 2.
void mainWindow::splitViewModeChange()
{
    const QList<QAction *> modes = splitModeGroup->actions();
    if (sender() == splitViewAction) {
        // Entry 0 being checked means the view is not split, so the stored layout is restored. The
        // bounds keep the index on a real layout: a stored 0 becomes 1 and a stored 9 becomes 4.
        if (modes.at(0)->isChecked())
            modes.at(qBound(1, settingsStore->misc.splitViewMode, 4))->setChecked(true);
        else
            modes.at(0)->setChecked(true);
        // The checked mode's changed() brings its own call here.
        splitViewAction->setChecked(workspace->splitViewMode != 0);
        return;
    }
    // The cast gives null when the caller is no action, and indexOf() then returns -1. Such a call
    // passes the next test and ends in the branch that turns the split off.
    const int k = modes.indexOf(qobject_cast<QAction *>(sender()));
    // A mode's changed() also fires when it is unchecked: only the checked one counts.
    if (k >= 0 && !modes.at(k)->isChecked())
        return;
    // Only a real layout is written to the settings. Choosing "Disabled" leaves the stored number
    // alone, which is what lets the split view action bring back the last layout.
    if (k >= 1) {
        workspace->splitViewMode = k;
        settingsStore->misc.splitViewMode = k;
    } else {
        workspace->splitViewMode = 0;
    }
    // The action flips its own check mark when clicked and knows nothing of a choice made in the
    // mode menu, so the mark is set from the mode actually in force.
    splitViewAction->setChecked(workspace->splitViewMode != 0);
    showResultSlot();
}

// Only arranges actions that already exist, so createActions() must have run, and the layers
// object with its actions must be there. The colour buttons from createStatusBar() are connected
// here too, since the menus they open are ready by now.
void mainWindow::createMenus()
{
    mainMenuBar = new QMenuBar(this);
    // Each top-level menu is owned by the menu bar. The submenus further down take the menu they
    // sit in as parent instead.
    auto addMenu = [this](const QString &title) {
        QMenu *menu = makeMenu(title, mainMenuBar);
        mainMenuBar->addMenu(menu);
        return menu;
    };

    fileMenu = addMenu(tr("File"));
    fileMenu->addActions({newAction, newFromRecentAction, addImagesAction, removeImagesAction, closeProjectAction});
    fileMenu->addSeparator();
    fileMenu->addActions({loadProjectAction, saveProjectAction});
    fileMenu->addSeparator();
    fileMenu->addAction(generateHdrAction);
    fileMenu->addSeparator();
    fileMenu->addActions({saveAction, saveAsAction, externalEditorAction, savePreprocessedAction});
    fileMenu->addSeparator();
    masterFrameMenu = makeMenu(tr("Make master calibration frame"), fileMenu);
    masterFrameMenu->addActions({masterFrameRawAction, masterFrameFitsAction});
    fileMenu->addMenu(masterFrameMenu);
    fileMenu->addSeparator();
    fileMenu->addAction(batchAction);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);

    historyMenu = addMenu(tr("History"));
    historyMenu->addActions({undoAction, redoAction});

    viewMenu = addMenu(tr("View"));
    viewMenu->addAction(splitViewAction);
    viewMenu->addSeparator();
    viewMenu->addActions({showBeforeAction, showResultAction});
    viewMenu->addSeparator();
    viewMenu->addActions({actualSizeAction, fitAction, zoomOutAction, zoomInAction});
    viewMenu->addSeparator();
    viewMenu->addActions({resetLayoutAction, maximizeWorkspaceAction, fullScreenAction});
    viewMenu->addSeparator();
    viewMenu->addAction(showNavigatorAction);

    imageMenu = addMenu(tr("Image"));
    transformMenu = makeMenu(tr("Transform"), imageMenu);
    transformMenu->addActions({rotateLeftAction, rotateRightAction, rotate180Action});
    transformMenu->addSeparator();
    transformMenu->addActions({flipHorizontalAction, flipVerticalAction});
    imageMenu->addMenu(transformMenu);
    imageMenu->addActions({cropModeAction, healingModeAction});

    presetsMenu = addMenu(tr("Presets"));
    presetsMenu->addActions({loadSettingsAction, saveSettingsAction, addPresetAction});
    presetsMenu->addSeparator();
    presetsMenu->addActions({userGroupsAction, revealPresetsAction});
    presetsMenu->addSeparator();
    presetsMenu->addAction(defaultSettingsAction);

    layersMenu = addMenu(tr("Layers"));
    layersMenu->addAction(layersModeAction);
    layersMenu->addSeparator();
    // The list of layer actions may hold null entries; they are skipped, since there is nothing to
    // add for them.
    for (QAction *layer : layers->layerActions)
        if (layer)
            layersMenu->addAction(layer);

    settingsMenu = addMenu(tr("Settings"));
    languageMenu = makeMenu(tr("Language"), settingsMenu, "popup");
    languageMenu->setIcon(resourceIcon("language.png"));
    languageMenu->addActions(languageGroup->actions());
    settingsMenu->addMenu(languageMenu);
    settingsMenu->addAction(optionsAction);
    settingsMenu->addSeparator();
    settingsMenu->addAction(showOptionsOnLoadAction);
    // createColorManagementActions() made this menu without a title, and as a submenu it needs one
    // for its entry to be readable.
    colorSettingsMenu->setTitle(tr("Color settings"));
    // addMenu() returns the entry that opens the submenu, and the role belongs to that entry.
    // Without it, the word "settings" could send the entry to the application menu on macOS.
    settingsMenu->addMenu(colorSettingsMenu)->setMenuRole(QAction::NoRole);

    helpMenu = addMenu(tr("Help"));
    helpMenu->addActions({helpAction, aboutAction, checkUpdatesAction});

    // Both buttons share one slot, which finds out from sender() which menu to open.
    connect(photoSpaceButton, &QPushButton::clicked, this, &mainWindow::showColorSpaceMenu);
    connect(monitorProfileButton, &QPushButton::clicked, this, &mainWindow::showColorSpaceMenu);
}

// Runs after createActions(), whose actions it places. The external editor menu is updated in the
// middle of the method because its button only exists once the action has been added to the file
// bar.
void mainWindow::createToolBars()
{
    // The object name is what QMainWindow uses to recognise a bar when it saves and restores the
    // layout. It is therefore fixed and untranslated, unlike the title; renaming it would lose the
    // bar's saved place.
    auto makeBar = [this](const QString &title, const char *name) {
        QToolBar *bar = addToolBar(title);
        bar->setObjectName(name);
        return bar;
    };
    fileToolBar = makeBar(tr("File"), "fileToolBar");
    fileToolBar->addActions({newFromRecentAction, addImagesAction, removeImagesAction});
    fileToolBar->addSeparator();
    fileToolBar->addAction(generateHdrAction);
    fileToolBar->addSeparator();
    fileToolBar->addActions({saveAction, saveAsAction, externalEditorAction});
    // Comes after the external editor action joined the bar: before that, widgetForAction() would
    // find no button and the popup mode would stay unset.
    updateExternalEditorMenu();
    fileToolBar->addSeparator();
    fileToolBar->addActions({cropModeAction, healingModeAction});
    fileToolBar->addSeparator();
    fileToolBar->addAction(batchAction);

    viewToolBar = makeBar(tr("View"), "viewToolBar");
    viewToolBar->addActions({splitViewAction, showBeforeAction, showResultAction});

    settingsToolBar = makeBar(tr("Tone mapping settings"), "settingsToolBar");
    settingsToolBar->addActions({undoAction, redoAction});

    miscToolBar = makeBar(tr("Miscellaneous"), "miscToolBar");
    miscToolBar->addAction(layersModeAction);

    if (pluginQuickSaveButton) {
        pluginToolBar = makeBar("Plug-in", "pluginToolBar");
        // Hidden explicitly, so the bar does not appear together with the window.
        pluginToolBar->hide();
        // A fixed, transparent gap of 10 pixels in front of the button; the bar takes ownership of
        // both widgets.
        auto *spacer = new QWidget();
        spacer->setFixedWidth(10);
        spacer->setStyleSheet("QWidget {background-color: transparent}");
        pluginToolBar->addWidget(spacer);
        pluginToolBar->addWidget(pluginQuickSaveButton);
    }
}

// Rebuilds the list of enabled editors from the settings and decides whether the button acts
// directly or opens a menu. It can be repeated after the editors change, but needs the menu from
// createActions() and the file bar from createToolBars().
void mainWindow::updateExternalEditorMenu()
{
    // The entries were created by the menu itself, so clear() deletes them, and their connections
    // go with them.
    externalEditorMenu->clear();
    int entries = 0;
    for (int index = 0; index < int(settingsStore->externalEditors.size()); ++index) {
        // Disabled editors are skipped without renumbering. If the second of three is disabled,
        // the entries still carry the indices 0 and 2, which are positions in the settings list.
        if (!settingsStore->externalEditors[size_t(index)].enabled)
            continue;
        QString name = settingsStore->externalEditorName(index);
        // A single ampersand in a menu text marks a shortcut letter and disappears. Doubled, it is
        // shown: "B&W" has to be passed as "B&&W".
        name.replace("&", "&&");
        QAction *entry = externalEditorMenu->addAction(name);
        // The index is captured by value, so each entry keeps its own number after the loop has
        // moved on.
        connect(entry, &QAction::triggered, this, [this, index] { exportToExternalEditorSlot(index); });
        ++entries;
    }
    // Null when the bar has no button for the action; the menu is then still set, and only the
    // button's styling is skipped.
    auto *button = qobject_cast<QToolButton *>(fileToolBar->widgetForAction(externalEditorAction));
    // With one enabled editor or none there is nothing to choose, so the menu is detached and a
    // click triggers the action itself, which exports without an index.
    if (entries < 2) {
        externalEditorAction->setMenu(nullptr);
        if (button) {
            button->setPopupMode(QToolButton::DelayedPopup);
            button->setStyleSheet(QString());
        }
    } else {
        externalEditorAction->setMenu(externalEditorMenu);
        if (button) {
            // With several editors a click opens the menu at once and does not trigger the action.
            // The style below removes the arrow that Qt would draw on the button.
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
        }
    }
}

// Opens the very menus that also sit in the colour settings, so a choice made here runs
// setupColorManagement() just the same. The offset is a fixed 30 pixels from the button's left
// edge: at scale 1, with a 24 pixel button, the menu starts 6 pixels to its right. popup() returns
// without waiting for a choice.
void mainWindow::showColorSpaceMenu()
{
    if (sender() == photoSpaceButton)
        photoSpaceMenu->popup(photoSpaceButton->mapToGlobal(QPoint(30, 0)));
    else if (sender() == monitorProfileButton)
        monitorProfileMenu->popup(monitorProfileButton->mapToGlobal(QPoint(30, 0)));
}

void mainWindow::toggleShowMessages()
{
    // isHidden() tells whether the list itself was hidden, not whether it can be seen right now,
    // so the toggle stays right even while a parent window is not visible.
    statusMessages->setVisible(statusMessages->isHidden());
}

// Reads the project without a check, so one must exist when this is called.
void mainWindow::updateImageInfoLabels()
{
    photoCountLabel->setText(QString("%1").arg(project->photos.size()));
    // The width is converted to double before multiplying, so a huge panorama cannot overflow an
    // integer product. A photo of 6000 by 4000 gives "6000x4000 [24.0 MPix]".
    imageSizeLabel->setText(QString("%1x%2 [%3 MPix]")
                                .arg(project->width)
                                .arg(project->height)
                                .arg(double(project->width) * project->height * 0.000001, 0, 'f', 1));
}

// The row in the status bar shows just the latest message, while the list that
// toggleShowMessages() opens receives each one. The row is made visible in case it was hidden.
void mainWindow::appendStatusMessage(dialogMessage_t msg)
{
    statusMessageRow->setMessage(msg);
    statusMessageRow->setVisible(true);
    statusMessages->appendMessage(msg);
}

// Chooses the channel by who can see it: an automatic run gets only the log line, a running batch
// gets a line in its own log, and otherwise a dialog is shown. The log line is written first, so
// it exists in all three cases.
void mainWindow::notifyAboutExiftoolError()
{
    logMessage("notifyAboutExiftoolError\n");
    // A dialog would hold up an automatic run until someone closed it.
    if (startupParams.autoProcess)
        return;
    const QString notice = tr("Exiftool failed to initialize. EXIF transfer and color space extraction are disabled!");
    // While a batch runs no one looks at the main window: the run's log tells it.
    if (batchRunning.load()) {
        batchWindowMade()->appendLog(applySkin("<font color=#b0b060>" + notice + "</font>"));
        return;
    }
    // The box is a temporary: exec() blocks until the user answers, and the box is destroyed at
    // the end of the statement. Its result is not used, as OK is the only button.
    styledMessageBox(this, mbWarning, "{4AD4A9CF-AE0A-4A9D-B1C1-448C4D526B0F}",
                     notice + "<br><br><i>" +
                         tr("Most probably the error is caused by problems with Exifool itself. Please go to Program "
                            "Options / Miscellaneous and try to clear Exiftool's files in order to reset it. You may "
                            "also try to change the Lumetra's temp files location (scratchpad in Program Options) to a "
                            "custom path, other than standard TEMP location - Exiftool uses that path as well.") +
                         "</i>",
                     mbOk, false)
        .exec();
}

// The interface state of the main window: the facts of the job are gathered once and every command,
// page and panel follows its row of the rule table (gui/mainwindow/uiStateRules.cpp).

#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/view/maskPaint.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/mainwindow/statusMessageList.h"
#include "gui/mainwindow/uiStateRules.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/paintOnce.h"
#include "gui/ui/scrollWhenLaidOut.h"
#include "gui/ui/toolBox.h"
#include "gui/ui/windowTitleBar.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

#include <string>

namespace
{
/// Sets one aspect of a widget, an action or an action group.
void applyAspect(QObject *target, uiAspect_t aspect, bool value)
{
    // The three casts are tried in turn, and a target of another type is ignored. The last else of
    // the action and widget branches means the checked aspect, which has an effect on a widget
    // only if it is a button.
    if (auto *action = qobject_cast<QAction *>(target)) {
        if (aspect == uiAspect_t::enabled)
            action->setEnabled(value);
        else if (aspect == uiAspect_t::visible)
            action->setVisible(value);
        else
            action->setChecked(value);
    } else if (auto *widget = qobject_cast<QWidget *>(target)) {
        if (aspect == uiAspect_t::enabled)
            widget->setEnabled(value);
        else if (aspect == uiAspect_t::visible)
            widget->setVisible(value);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setChecked(value);
    } else if (auto *group = qobject_cast<QActionGroup *>(target)) {
        // A group passes both settings on to its actions. It has no checked state of its own, so
        // that aspect is left out.
        if (aspect == uiAspect_t::enabled)
            group->setEnabled(value);
        else if (aspect == uiAspect_t::visible)
            group->setVisible(value);
    }
}
} // namespace

// Takes a snapshot of the facts the rules depend on and changes nothing. Missing widgets and
// settings fall back to a default, but project must exist, which updateUiState() checks first.
uiState_t mainWindow::currentUiState(bool enable) const
{
    uiState_t s;
    s.enabled = enable;
    s.photoRows = photoItems.size();
    s.usedPhotos = photoCount;
    s.tab = processingTabs ? processingTabs->currentIndex() : 0;
    s.toneMapped = project->standing.tmPrepared();
    s.layers = project->tm.layersEnabled;
    s.currentLayer = project->tm.currentLayer;
    s.healing = healingMode;
    s.crop = cropMode;
    const imageInfo_t *first = project->photos.isEmpty() ? nullptr : project->photos.first();
    // The first photo stands for the whole set here; without photos this is false.
    s.hdrInput = first && first->isHdr;
    // All three must hold: there is a photo, the project came from a project file, and that file
    // does not embed its inputs.
    s.noPixels = first && project->loadedFromProjectFile && !first->lmpx.inputsEmbedded;
    s.newOpensFiles = settingsStore ? settingsStore->newProject.showFileOpen : true;
    const bool gotoCrop = generateHdrDialog && generateHdrDialog->gotoCropRequested;
    // Has to stay in step with the check in toggleCropMode(). If this one were stricter,
    // updateUiState() would end a crop mode that had just been entered.
    s.cropAllowed = s.tab == 1 || gotoCrop || (project->lensCorrectionMode == 0 && !project->standing.alignedByHand());
    s.fullScreen = fullScreenAction && fullScreenAction->isChecked();
    s.maximizedWorkspace = maximizeWorkspaceAction && maximizeWorkspaceAction->isChecked();
    s.colorManaged = settingsStore && settingsStore->colorManagement.enabled;
    s.hasTitlePath = !titleFilePath.isEmpty();
    // One of the three is enough: a transform, an alignment by hand or a lens correction.
    s.preprocessedChanged =
        project->transformed || project->standing.alignedByHand() || project->lensCorrectionMode != 0;
    s.showSourcePhoto = showSourcePhoto;
    s.pluginMode = startupParams.plugin;
    s.exifEvAvailable = evAssignment.exifEvAvailable;
    s.exifAebAvailable = evAssignment.exifAebAvailable;
    s.toolsDockClosed = toolsDock && toolsDock->closed;
    s.lutBrowserVisible = lutSelector && lutSelector->browserVisible;
    return s;
}

// Returns a list because one name can stand for several objects, such as all layer actions. Null
// members are left out, so callers need no check of their own.
QList<QObject *> mainWindow::uiTargets(const char *item)
{
    // The rule table names items by their member names; an item the window does not have (yet) is
    // simply skipped.
    const std::string name(item);
    QList<QObject *> out;
    auto add = [&out](QObject *o) {
        if (o)
            out.append(o);
    };
// #member turns the member's name into the text it is compared with. Renaming a member therefore
// means renaming it in the rule table too; otherwise its rules silently find no target.
#define UI_ITEM(member)                                                                                                \
    if (name == #member) {                                                                                             \
        add(member);                                                                                                   \
        return out;                                                                                                    \
    }
    UI_ITEM(toolsTabs)
    UI_ITEM(processingTabs)
    UI_ITEM(processingDock)
    UI_ITEM(toneMappingPage)
    UI_ITEM(filtersPage)
    UI_ITEM(showOptionsOnLoadAction)
    UI_ITEM(newButton)
    UI_ITEM(addButton)
    UI_ITEM(removeButton)
    UI_ITEM(generateButton)
    UI_ITEM(evSelection)
    UI_ITEM(newAction)
    UI_ITEM(newFromRecentAction)
    UI_ITEM(newFromRecentMenu)
    UI_ITEM(addImagesAction)
    UI_ITEM(addImagesRecentMenu)
    UI_ITEM(removeImagesAction)
    UI_ITEM(closeProjectAction)
    UI_ITEM(generateHdrAction)
    UI_ITEM(saveAction)
    UI_ITEM(saveAsAction)
    UI_ITEM(saveAsRecentMenu)
    UI_ITEM(externalEditorAction)
    UI_ITEM(pluginQuickSaveButton)
    UI_ITEM(savePreprocessedAction)
    UI_ITEM(batchAction)
    UI_ITEM(exitAction)
    UI_ITEM(masterFrameMenu)
    UI_ITEM(masterFrameRawAction)
    UI_ITEM(masterFrameFitsAction)
    UI_ITEM(loadProjectAction)
    UI_ITEM(loadProjectRecentMenu)
    UI_ITEM(saveProjectAction)
    UI_ITEM(saveProjectRecentMenu)
    UI_ITEM(workspace)
    UI_ITEM(optionsAction)
    UI_ITEM(languageMenu)
    UI_ITEM(languageGroup)
    UI_ITEM(helpAction)
    UI_ITEM(aboutAction)
    UI_ITEM(checkUpdatesAction)
    UI_ITEM(showNavigatorAction)
    UI_ITEM(actualSizeAction)
    UI_ITEM(fitAction)
    UI_ITEM(zoomInAction)
    UI_ITEM(zoomOutAction)
    UI_ITEM(beforeMenu)
    UI_ITEM(showBeforeAction)
    UI_ITEM(showResultAction)
    UI_ITEM(splitViewAction)
    UI_ITEM(splitModeMenu)
    UI_ITEM(maximizeWorkspaceAction)
    UI_ITEM(fullScreenAction)
    UI_ITEM(resetLayoutAction)
    UI_ITEM(transformMenu)
    UI_ITEM(rotateLeftAction)
    UI_ITEM(rotateRightAction)
    UI_ITEM(rotate180Action)
    UI_ITEM(flipHorizontalAction)
    UI_ITEM(flipVerticalAction)
    UI_ITEM(cropModeAction)
    UI_ITEM(healingModeAction)
    UI_ITEM(healing)
    UI_ITEM(loadSettingsAction)
    UI_ITEM(saveSettingsAction)
    UI_ITEM(defaultSettingsAction)
    UI_ITEM(addPresetAction)
    UI_ITEM(userGroupsAction)
    UI_ITEM(revealPresetsAction)
    UI_ITEM(colorSettingsMenu)
    UI_ITEM(colorManagementAction)
    UI_ITEM(photoSpaceMenu)
    UI_ITEM(monitorProfileMenu)
    UI_ITEM(intentMenu)
    UI_ITEM(photoSpaceButton)
    UI_ITEM(monitorProfileButton)
    UI_ITEM(toneMappingPanel)
    UI_ITEM(zoomControl)
    UI_ITEM(dimensionsCaption)
    UI_ITEM(imageSizeLabel)
    UI_ITEM(photosCaption)
    UI_ITEM(photoCountLabel)
    UI_ITEM(sampleLabel)
    UI_ITEM(layers)
    UI_ITEM(layersModeAction)
    UI_ITEM(crop)
    UI_ITEM(lutSelector)
#undef UI_ITEM
    if (name == "evSelection.exifButton" && evSelection)
        add(evSelection->exifButton);
    else if (name == "evSelection.aebButton" && evSelection)
        add(evSelection->aebButton);
    else if (name == "layerActions" && layers) {
        for (QAction *a : layers->layerActions)
            add(a);
    } else if (name == "lutSelector.content" && lutSelector) {
        // The body and the folded bar follow the same rule, whichever of the two is in use.
        add(lutSelector->body);
        add(lutSelector->foldedBar);
    } else if (name == "vignettePanel.content" && vignettePanel)
        for (QWidget *w : {vignettePanel->contentWidget, static_cast<QWidget *>(vignettePanel->visibilityButton),
                           static_cast<QWidget *>(vignettePanel->lockButton),
                           static_cast<QWidget *>(vignettePanel->moreOptionsButton)})
            add(w);
    // A name that matched nothing leaves the list empty, and the loop in updateUiState() then has
    // nothing to do for that rule.
    return out;
}

// Takes the snapshot, ends a crop that is no longer allowed, sets the layout, runs the rule table
// and finally updates the view and the texts. A job passes false when it starts and true when it
// ends, as the transform does.
void mainWindow::updateUiState(bool enable)
{
    if (!project)
        return;
    // Inside a longer change that holds the window's updates (hdrGenerated) they stay held.
    const paintOnce hold(this);
    // Remembered for callers that refresh a part later, such as healingStrokeStarted().
    uiEnabled = enable;
    uiState_t s = currentUiState(enable);

    // Crop mode ends when it is no longer allowed.
    if (cropMode && !s.cropAllowed) {
        // Done by hand and not through toggleCropMode(), which ends with a call to this method and
        // would also start a render.
        cropMode = false;
        if (crop)
            crop->hide();
        if (cropModeAction)
            cropModeAction->setChecked(false);
        if (workspace && workspace->imageArea) {
            mainImageArea *view = workspace->imageArea;
            view->cropMode = false;
            view->rotateLineDrag = false;
            view->cropArea = cropRect();
        }
        // The snapshot was taken while crop mode was still on, so it is corrected before the rules
        // read it.
        s.crop = false;
    }

    if (statusMessageRow && statusMessages) {
        const bool hasText = !statusMessageRow->text.isEmpty();
        if (!hasText)
            statusMessages->hide();
        statusMessageRow->setVisible(hasText);
    }

    if (workspace) {
        // While a job holds the interface disabled, this is false on page 1 as well.
        const bool toneMapped = s.tab == 1 && enable;
        const bool changed = workspace->toneMappingView != toneMapped;
        workspace->toneMappingView = toneMapped;
        // The view composes from the tone-mapped caches only while it holds the same flag.
        if (workspace->imageArea)
            workspace->imageArea->showToneMapped = toneMapped;
        // The navigator is refreshed only when the flag flips, and after both the workspace and
        // the view have the new value.
        if (changed)
            workspace->refreshNavigator();
    }

    // Full-screen layout.
    const bool full = s.maximizedWorkspace || s.fullScreen;
    // Either kind of full screen hides the title bar, the tool bars and the status bar. The casts
    // give the list one common element type.
    for (QWidget *w : {static_cast<QWidget *>(titleBar), static_cast<QWidget *>(fileToolBar),
                       static_cast<QWidget *>(viewToolBar), static_cast<QWidget *>(settingsToolBar),
                       static_cast<QWidget *>(miscToolBar), static_cast<QWidget *>(statusBar())})
        if (w)
            w->setVisible(!full);
    // Only the full-screen bit is changed, so a window that was maximized before is still
    // maximized after leaving full screen.
    setWindowState(full ? (windowState() | Qt::WindowFullScreen) : (windowState() & ~Qt::WindowFullScreen));
    if (pluginToolBar)
        pluginToolBar->setVisible(!full && s.pluginMode);

    if (toolsDock) {
        // The dock belongs to page 1 and can be closed by the user only there. It shows once tone
        // mapping is prepared, unless it was closed or full screen is on; a maximized workspace
        // alone does not hide it.
        if (s.tab == 1) {
            toolsDock->setFeatures(toolsDock->features() | QDockWidget::DockWidgetClosable);
            toolsDock->setVisible(s.toneMapped && !s.toolsDockClosed && !s.fullScreen);
        } else {
            toolsDock->setFeatures(toolsDock->features() & ~QDockWidget::DockWidgetClosable);
            toolsDock->hide();
        }
    }

    bool undoDone = false;
    // The rules run in table order, and all of them see the same snapshot, so one rule's effect on
    // a widget does not change the next rule's answer.
    for (const uiRule_t &rule : uiStateRules()) {
        // Undo and redo follow the status bar and come before the layers.
        if (!undoDone && std::string(rule.item) == "layers") {
            updateUndoRedoActions(enable);
            // The flag keeps this to one call, even if the table holds several rules for layers.
            undoDone = true;
        }
        const bool value = rule.rule(s);
        for (QObject *target : uiTargets(rule.item))
            applyAspect(target, rule.aspect, value);
    }

    if (workspace && workspace->imageArea) {
        mainImageArea *view = workspace->imageArea;
        view->layersMode = s.layers;
        // Layer 0 does not count as a mask layer, so the flag needs layer 1 or higher, page 1 and
        // an enabled interface.
        view->maskLayerSelected = enable && s.currentLayer >= 1 && s.tab == 1;
        // The mask brush is sized in view pixels: a zoom change since the last stroke resizes it.
        layerMaskPainter *painter = view->maskPainter;
        // This method runs often, so the stamps are rebuilt only if the zoom differs from the one
        // they were made for or no stamp image exists yet.
        if (s.layers && painter && (painter->stampZoom != view->zoom || !painter->stampImage.data))
            painter->rebuildStamps(view->zoom);
        view->updateToolPanels(true);
    }

    // Texts that follow the state.
    const QString dots = QStringLiteral("...");
    if (newAction)
        newAction->setText(tr("New") + (s.newOpensFiles ? dots : QString()));
    if (newFromRecentAction)
        newFromRecentAction->setText(tr("New from recent") + (s.newOpensFiles ? dots : QString()));
    // The button and the menu action share one text chosen from the state; the action adds the
    // dots.
    const QString generateText = generateButtonTexts.value(generateTextIndex(s));
    if (generateButton)
        generateButton->setText(generateText);
    if (generateHdrAction)
        generateHdrAction->setText(generateText + dots);
    if (layersModeAction)
        layersModeAction->setText(s.layers ? tr("Disable layers") : tr("Enable layers"));
    if (zoomControl && zoomControl->zoomSlider)
        zoomControl->zoomSlider->setMinimum(s.layers ? 9 : 1);

    // Runs after the rules, because it reads the enabled state they gave the save action. It is
    // skipped while the interface is disabled: Save is then off for the moment, and Ctrl+S would
    // move to Save as.
    if (enable && saveAction && saveAsAction) {
        if (saveAction->isEnabled()) {
            saveAction->setShortcut(QKeySequence("Ctrl+S"));
            saveAsAction->setShortcut(QKeySequence("Ctrl+Shift+S"));
        } else {
            // Save gives up Ctrl+S before Save as takes it. Two active actions with the same
            // shortcut are ambiguous in Qt, and neither would be triggered.
            saveAction->setShortcut(QKeySequence());
            saveAsAction->setShortcut(QKeySequence("Ctrl+S"));
        }
    }
}

void mainWindow::updateUndoRedoActions(bool enable)
{
    if (!undoAction || !redoAction)
        return;
    const bool photos = !photoItems.isEmpty();
    const int tab = processingTabs ? processingTabs->currentIndex() : 0;
    // Common condition for both actions: page 1, photos in the list and tone mapping prepared. The
    // project is tested before it is used, since this method can also be called on its own.
    const bool base = enable && tab == 1 && photos && project && project->standing.tmPrepared();
    const int row = historyList ? historyList->currentRow() : -1;
    const int rows = historyList ? historyList->count() : 0;
    const bool healingUndo = healing && healing->undoButton && healing->undoButton->isEnabled();
    // Undo needs a row above the current one, redo a row below it: with five rows, row 4 allows
    // undo only and row 0 redo only. Without a list, row -1 and count 0 turn both off. In healing
    // mode undo follows the healing panel's button and redo is off.
    undoAction->setEnabled(base && (healingMode ? healingUndo : row > 0));
    redoAction->setEnabled(base && !healingMode && row < rows - 1);
}

void mainWindow::updateMaximizeButtonIcon()
{
    if (titleBar)
        titleBar->showMaximized(maximized);
}

// The open argument is the state the panel had before the call, so setOpened(!open) flips it.
void mainWindow::togglePanel(toolBox *panel, bool open, QScrollArea *scroll, const QList<toolBox *> &exclusive)
{
    // Painting is held so that closing the other panels and switching this one appear as a single
    // change.
    setUpdatesEnabled(false);
    // On the Postprocessing page one filter panel at most is open: the others close at once.
    for (toolBox *other : exclusive) {
        // The panel itself may be in the list; it is passed over here because its new state is set
        // below.
        if (other == panel || !other)
            continue;
        // The flag, the content, the spacer and the title button describe one state and have to
        // change together, or the next click would start from a wrong one.
        other->opened = false;
        other->setUpdatesEnabled(false);
        other->contentWidget->hide();
        other->bottomSpacer->hide();
        other->titleButton->setChecked(false);
        other->setUpdatesEnabled(true);
    }
    panel->setOpened(!open);
    setUpdatesEnabled(true);
    // A panel just opened has its new height only after the layout has run, so the scrolling is
    // left until then.
    ensureVisibleWhenLaidOut(scroll, panel, 0, 50);
}

void mainWindow::rightTab_2_groupToggle(toolBox *panel, bool open)
{
    // The empty list means that panels on this page open and close independently of each other.
    togglePanel(panel, open, toneMappingScroll, {});
}

void mainWindow::rightTab_3_groupToggle(toolBox *panel, bool open)
{
    // These five exclude one another. A further filter panel has to be added here to take part in
    // that rule.
    togglePanel(panel, open, filtersScroll,
                {gaussianBlurPanel, sharpenPanel, medianFilterPanel, bilateralFilterPanel, sampleTargetBalancePanel});
}

// The window's small commands: start-up files, photo removal, the batch window, history stepping,
// layout reset, options, language and logging, the progress bar and Break, the tools dock, preset
// and photo navigation by keyboard, and the program options hand-off.
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/version.h"
#include "engine/image/processingProject.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/platform/registrySettings.h"
#include "engine/road/automaticRun.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/processingRoad.h"
#include "engine/road/unattendedReporter.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/align/manualAlignmentArea.h"
#include "gui/hdr/ghostRemovalArea.h"
#include "gui/input/rawLoadArea.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/windowLoadReporter.h"
#include "gui/mainwindow/windowRoadReporter.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/scrollWhenLaidOut.h"
#include "gui/ui/styledMessageBox.h"

#include "gui/options/about.h"
#include "gui/options/checkUpdates.h"
#include "gui/options/license.h"
#include "gui/options/programOptions.h"
#include "gui/options/qtLicense.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace
{
// The text is only marked for translation here and translated at each use by tr(pluginRefusal),
// since a translation made during static initialisation would come before any translator is
// installed. The context string must stay equal to the class name, or tr would not find the entry.
const char *const pluginRefusal =
    QT_TRANSLATE_NOOP("mainWindow", "This function is unavailable when working in plug-in mode.");
} // namespace

// Handles the command line's input in a fixed order: a run the engine can do alone is handed over
// whole, then the settings file goes into the panels, then a project or the photos are loaded.
// Settings come before photos, and each step that ends an unattended run also returns, so nothing
// later starts on top of a failed one.
void mainWindow::loadOnStartupSlot()
{
    // Cuts every connection of this signal to the window, so the start-up work is done once even
    // if the signal is emitted again.
    disconnect(this, &mainWindow::loadOnStartup, this, nullptr);
    const QStringList files = startupParams.inputPhotos;
    logMessage("loadOnStartupSlot: %d file(s)\n", int(files.size()));
    // An automatic run on photos, an HDR image or a project file is the engine's from its input to
    // the saved picture: the window only watches it.
    if (startupParams.autoProcess && project && unattendedRoadTakes(files)) {
        // The engine reads settings and photos itself, so the steps below must not run as well.
        startAutomaticRun();
        return;
    }
    const QString &settingsPath = startupParams.settings;
    if (unattendedRun()) {
        unattendedReporter reporter;
        // An unattended run has its settings file judged before anything is loaded, with the
        // reporter there to receive the cause. An interactive start skips this check.
        if (!automaticRun::settingsFileUsable(unattendedRequestFromCommandLine(startupParams), &reporter))
            return;
    }
    // In an interactive start, a path that is empty or not a file is passed over, and the photos
    // are still loaded.
    if (!settingsPath.isEmpty() && QFileInfo(settingsPath).isFile() && project) {
        QString error;
        // A failed load is only logged in an interactive start. In an unattended run it ends the
        // run, because the pictures would otherwise be made with settings nobody asked for.
        if (loadSettingsIntoPanels(settingsPath, true, &error) != settingsFileLoaded) {
            logMessage("loadOnStartupSlot: %s: %s\n", qUtf8Printable(settingsPath), qUtf8Printable(error));
            if (unattendedRun()) {
                endUnattendedRun(exitInputUnreadable, settingsPath, unreadableSettingsCause(error));
                return;
            }
        }
        presetItemChanged(-2, true);
    }
    // An automatic run asks nothing: an HDR image among the files is taken in as the command line says.
    if (startupParams.autoProcess && project)
        project->hdrLoad =
            hdrLoadSettingsFromCommandLine(startupParams, settingsStore ? settingsStore->loadHdr : loadHdrSettings_t());
    // A start with settings but no files is complete here, with the settings already in the
    // panels.
    if (files.isEmpty())
        return;
    // The first file alone decides the route: with a.lmpx followed by b.jpg the project is opened
    // and b.jpg is not loaded.
    if (fileSuffix(files.first()).toLower() == "lmpx") {
        loadProjectSlot(files.first(), nullptr, QString());
        return;
    }
    // A negative kind stops the start before anything is added. Only the first file is tested
    // here; the rest go to addImages as they are.
    if (inputFileKind(files.first(), false) < 0) {
        endUnattendedRun(exitInputUnreadable, files.first(), unreadableInputCause(files.first()));
        return;
    }
    const bool added = addImages(files);
    // Every refusal on the way has ended an unattended run with its own cause; this one only
    // catches a road that stopped without saying why.
    if (!added && unattendedExitStatus() == exitResultWritten)
        endUnattendedRun(exitInputUnreadable, files.first(), tr("the photos were not loaded"));
    // A plug-in session without its photos ends here, whereas a standalone window stays open.
    if (!added && startupParams.plugin) {
        showBox(mbError, tr("Photos not loaded, Lumetra will exit."));
        close();
    }
}

// Removes the selected photo after a confirmation and then brings the dependent parts into line:
// photo rows, presets, current photo and interface state. When the last photo goes, a new project
// takes the place of the empty one.
void mainWindow::removeImages()
{
    if (startupParams.plugin) {
        showBox(mbWarning, tr(pluginRefusal));
        return;
    }
    imageItem *selected = nullptr;
    // The result row can be selected as well but is not an input photo, so it is left out. Should
    // several rows carry the flag, the last one counts.
    for (imageItem *row : photoItems)
        if (row && row != resultItem && row->property("imageItemSelected").toBool())
            selected = row;
    // The row's id is translated into an index of the project's photos. No selection and an id the
    // project does not know both give a negative index and the same message.
    const int idx = selected ? project->getImageInfoIdx(uint32_t(selected->id)) : -1;
    if (idx < 0) {
        showBox(mbError, tr("Choose an image to be removed."));
        return;
    }
    styledMessageBox ask(this, mbConfirmation,
                         tr("Are you sure you want to remove <b>%1</b> from the sequence?")
                             .arg(fileNameOfPath(project->photos[idx]->path)),
                         mbYes | mbNo);
    if (ask.exec() != mbYes)
        return;
    removeImageItem(uint(selected->id));
    refreshImageItems(false);
    invalidatePresets(false, false);
    // The removed photo may have been the current one, so the first remaining photo is made
    // current before the exposure values are set.
    if (!project->photos.isEmpty()) {
        imageItemChanged(project->photos.first()->id);
        setEV();
    } else {
        newProject(false, false, {});
    }
    updateUiState(true);
}

// Opens the batch window once the current project has been given up. The question is asked only
// when the project holds photos, and answering no leaves everything as it was.
void mainWindow::showBatch()
{
    if (startupParams.plugin) {
        showBox(mbWarning, tr(pluginRefusal));
        return;
    }
    // A command that arrives before the window has finished starting is dropped without a message.
    if (!startupComplete)
        return;
    if (project && !project->photos.isEmpty()) {
        styledMessageBox ask(this, mbConfirmation, tr("Close current project?"), mbYes | mbNo);
        if (ask.exec() != mbYes)
            return;
    }
    if (lutSelector)
        lutSelector->setBrowserVisible(false);
    newProject(true, false, {});
    // Modal over the main window: nothing of the window is touched while a batch runs.
    if (batchWindowMade()) {
        // Modality has to be set before show: Qt does not apply a change to a window that is
        // already visible.
        batchWindow->setWindowModality(Qt::ApplicationModal);
        batchWindow->show();
        // The keyboard belongs to the batch window at once: its list shortcuts need the focus.
        batchWindow->raise();
        batchWindow->activateWindow();
    }
}

void mainWindow::undo()
{
    if (healingMode) {
        // Healing strokes are undone from the healing panel's own records, not from the history.
        if (healing)
            healing->undoAndRefresh();
        return;
    }
    // Undo only moves the current row of the history list up by one. The test stops at row 0 and
    // also covers the -1 of a list without a current row.
    if (historyList && historyList->currentRow() > 0)
        historyList->setCurrentRow(historyList->currentRow() - 1);
}

void mainWindow::redo()
{
    // Redo does nothing while healing mode is on; unlike undo, it has no healing counterpart here.
    if (healingMode || !historyList)
        return;
    // With five entries, row 3 moves to row 4 and row 4 stays. An empty list has row -1 and count
    // 0, so the test fails there too.
    if (historyList->currentRow() < historyList->count() - 1)
        historyList->setCurrentRow(historyList->currentRow() + 1);
}

// Puts toolbars, docks and panels back at once, and overwrites the stored geometry of the dialogs
// and the stored open state of the panels.
void mainWindow::resetWindowLayout()
{
    // While the workspace is maximized, the toolbars are neither moved nor shown.
    const bool maximizedWorkspace = maximizeWorkspaceAction && maximizeWorkspaceAction->isChecked();
    if (!maximizedWorkspace) {
        QList<QToolBar *> bars{fileToolBar, viewToolBar, settingsToolBar, miscToolBar};
        if (pluginToolBar)
            bars << pluginToolBar;
        // All bars are taken out before the first one is put back, so they return to the default
        // area in the order of the list, wherever they had been dragged.
        for (QToolBar *bar : bars)
            if (bar)
                removeToolBar(bar);
        for (QToolBar *bar : bars)
            if (bar)
                addToolBar(bar);
        // removeToolBar also hides a bar, and adding it back does not show it again, so an
        // explicit show is needed.
        for (QToolBar *bar : {fileToolBar, viewToolBar, settingsToolBar, miscToolBar})
            if (bar)
                bar->show();
    }
    for (myDockWidget *dock : {processingDock, toolsDock})
        if (dock)
            dock->closed = false;
    if (processingDock)
        processingDock->show();
    updateUiState(true);
    for (myDockWidget *dock : {processingDock, toolsDock})
        if (dock)
            dock->setFloating(false);
    // The call is a toggle, so it is made only when the window is not maximized yet.
    if (!maximized)
        toggleSize();

    auto key = openRegistryKey();
    for (const char *dialog :
         {"GenerateHDR/LensCorrection", "GenerateHDR/GhostRemoval", "Alignment", "LoadRAW", "Batch"}) {
        // The keys are overwritten, not removed: the next read finds an empty rectangle and a
        // cleared maximized flag.
        key->setValue(QString(dialog) + "/WindowGeometry", QRect(0, 0, 0, 0));
        key->setValue(QString(dialog) + "/WindowMaximized", false);
    }
    // The open state is stored for every listed panel, even for one that has no widget at the
    // moment; those that exist are opened right away.
    for (const auto &[name, panel] : panelStateKeys()) {
        key->setValue(name, true);
        if (panel)
            panel->setOpened(true);
    }
}

void mainWindow::showProgramOptions()
{
    // A tab of -1 leaves the dialog on the page it is on.
    showProgramOptions(-1);
}

// Returns true only when the dialog was accepted and its options have been handed to the open
// views and panels. A missing dialog, a cancel and a request to close the program all give false.
bool mainWindow::showProgramOptions(int tab)
{
    // The dialog is built on first use and then kept. Building it needs a project; without one,
    // and with no earlier dialog, there is nothing to show.
    if (!optionsDialog && project)
        optionsDialog = new programOptions(this, project);
    if (!optionsDialog)
        return false;
    if (tab != -1)
        optionsDialog->showPage(tab);
    const int result = optionsDialog->exec();
    // Result 100 asks for the main window to be closed, so nothing is handed on to its views.
    if (result == 100) {
        close();
        return false;
    }
    if (result == 0)
        return false;

    if (workspace)
        workspace->refreshNavigator();
    // Without a settings store the flag falls back to off, and that value still goes to every view
    // below.
    const bool antiAliasing = settingsStore && settingsStore->performance.liveAntiAliasing;
    if (workspace && workspace->imageArea)
        workspace->imageArea->liveAntiAliasing = antiAliasing;
    // The load-option previews and the generation dialog's views live as long as the window and
    // took the flag when they were built.
    for (rawLoadArea *area : findChildren<rawLoadArea *>())
        area->liveAntiAliasing = antiAliasing;
    for (lensCorrectionArea *area : findChildren<lensCorrectionArea *>())
        area->liveAntiAliasing = antiAliasing;
    for (manualAlignmentArea *area : findChildren<manualAlignmentArea *>())
        area->liveAntiAliasing = antiAliasing;
    for (ghostRemovalArea *area : findChildren<ghostRemovalArea *>())
        area->liveAntiAliasing = antiAliasing;

    // Live updates follow "Performance/LiveToneMapping": every panel is cut first and wired again,
    // so that accepting the options repeatedly never doubles a connection.
    for (const bool on : {false, true}) {
        if (toneCurvePanel)
            toneCurvePanel->connectSignals(on);
        if (histogramPanel)
            histogramPanel->connectSignals(on);
        if (toneMappingPanel)
            toneMappingPanel->connectSignals(on);
        if (colorSaturationPanel)
            colorSaturationPanel->connectSignals(on);
        if (colorAdjustPanel)
            colorAdjustPanel->connectSignals(on);
        if (vignettePanel)
            vignettePanel->connectSignals(on);
        if (lutPanel)
            lutPanel->connectSignals(on);
    }

    updateExternalEditorMenu();
    updateUiState(true);
    return true;
}

void mainWindow::showOptionsOnLoadSlot()
{
    if (settingsStore && showOptionsOnLoadAction)
        settingsStore->optionsOnLoad.enabled = showOptionsOnLoadAction->isChecked();
}

void mainWindow::openWebHelp()
{
    QDesktopServices::openUrl(QUrl(QString("https://lumetra.app/documentation/?v=%1").arg(LUMETRA_VERSION)));
}

void mainWindow::languageChanged()
{
    if (!languageGroup || !settingsStore)
        return;
    const QList<QAction *> actions = languageGroup->actions();
    // Action i stands for languageCodes[i], so the menu and the code list must keep the same
    // order. The loop ends with the shorter of the two.
    for (int i = 0; i < actions.size() && i < languageCodes.size(); ++i)
        if (actions[i]->isChecked()) {
            // Only the setting changes now; the running interface keeps its language until the
            // restart.
            settingsStore->misc.language = languageCodes[i];
            break;
        }
    const char *english = "The language change will be applied after the program is restarted.";
    QString text = english;
    // tr returns its source text when there is no translation. The message is then shown once in
    // English; otherwise the translation follows the English text.
    const QString translated = tr(english);
    if (translated != text)
        text += "<br><br>" + translated;
    showBox(mbInformation, text);
}

void mainWindow::enableLogging()
{
    auto key = openRegistryKey();
    const int previous = key->value("LogToFile", 1).toInt();
    Q_UNUSED(previous)
    key->setValue("LogToFile", 2);
    // The key is released before the message is shown, so it is not held open while the box is up.
    key.reset();
    showBox(mbInformation,
            "Logging mode will be enabled when Lumetra is restarted! You'll also have a possibility to disable it.");
}

void mainWindow::showLicenseWindow()
{
    if (licenseDialog)
        licenseDialog->exec();
}

void mainWindow::showQtLicenseWindow()
{
    if (qtLicenseDialog)
        qtLicenseDialog->exec();
}

// Takes the percentage from one of three sources: the window's road if the bar belongs to it, else
// the load of photos being added, else the job counters. It has to be called repeatedly by the
// running work, because it also keeps the window painted.
void mainWindow::updateProgress()
{
    uint64_t percent = 0;
    if (barShowsRoad) {
        // The reporter gives a fraction, so 0.374 shows as 37. Without a reporter the bar stands
        // at 0.
        percent = currentRoadReporter ? uint64_t(std::lround(currentRoadReporter->progressHeard() * 100.0)) : 0;
    } else if (loadPhoto.photosLoading && loadPhoto.reporter) {
        // An add shows the progress of its road's load.
        percent = uint64_t(std::lround(loadPhoto.reporter->progressHeard() * 100.0));
    } else {
        // The job's loops count into its own progress, the work outside any run into the
        // program's counter, both out of the maximum startProgress set.
        const uint64_t maximum = uint64_t(std::max<int64_t>(1, progressMaximum.load()));
        // A negative counter would turn into a huge number once unsigned, so it is raised to 0
        // first. The maximum above is kept at 1 or more because it is the divisor below.
        const uint64_t counter = uint64_t(std::max<int64_t>(0, progressCounter.load()));
        // The two shares add up: a counter of 30 out of 120 gives 25, a job fraction of 0.5 gives
        // 50, and the bar shows 75.
        percent = counter * 100 / maximum + uint64_t(jobProgress.fraction() * 100.0);
    }
    // The sum of both shares can pass 100, hence the cap.
    percent = std::min<uint64_t>(100, percent);
    if (progressBar)
        progressBar->setValue(int(percent));
    // Events are handled on every fourth call only, to keep the cost low. User input is left out,
    // so a click cannot start another command in the middle of the work; Qt keeps it queued for
    // later.
    if (progressCallCounter % 4 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++progressCallCounter;
}

// Asks the running work to stop and returns at once; the work ends when it next looks at its
// cancel object. The list of job cancels must not be empty, since its last entry is used without a
// test.
void mainWindow::requestBreak()
{
    logMessage("%s\n", "mainWindow::requestBreak");
    jobCancels.back().cancel();
    // The window's road stops with the rest; the next step of the window makes a new one.
    if (currentRoadCancel)
        currentRoadCancel->cancel();
    // Shows that the request was taken and prevents a second one. Nothing here enables the button
    // again.
    if (breakButton)
        breakButton->setEnabled(false);
}

// A cancel that has been used stays used, so new work needs a fresh one. It is appended instead of
// replacing the old entry, which stays cancelled in the list. With an unused last entry nothing is
// added.
void mainWindow::renewJobCancel()
{
    if (jobCancels.back().cancelled())
        jobCancels.emplace_back();
}

// Stops the same work as requestBreak and also the generation dialog's job, but leaves the Break
// button alone.
void mainWindow::cancelRuns()
{
    jobCancels.back().cancel();
    if (currentRoadCancel)
        currentRoadCancel->cancel();
    if (generateHdrDialog)
        generateHdrDialog->cancelJob();
}

void mainWindow::leftTabOption(int option)
{
    Q_UNUSED(option)
    if (!toolsDock)
        return;
    // Switches the dock between its narrowest and widest size. With a minimum of 300, a width of
    // 340 shrinks to 300, while 320 grows to the maximum: the ten percent margin lets a dock
    // slightly above its minimum still count as narrow.
    if (toolsDock->width() >= 1.1 * toolsDock->minimumWidth())
        resizeDocks({static_cast<QDockWidget *>(toolsDock)}, {toolsDock->minimumWidth()}, Qt::Horizontal);
    else
        resizeDocks({static_cast<QDockWidget *>(toolsDock)}, {toolsDock->maximumWidth()}, Qt::Horizontal);
}

// When the first tools tab comes to the front, makes sure that the selected preset can be seen,
// dropping the filter if it hides that tile.
void mainWindow::leftTabChanged(int index)
{
    Q_UNUSED(index)
    if (!toolsTabs || toolsTabs->currentIndex() != 0)
        return;
    presetItem *selected = nullptr;
    for (presetItem *tile : presetItems)
        if (tile->property("imageItemSelected").toBool())
            selected = tile;
    if (!selected)
        return;
    const int filter = presetFilterGroup ? presetFilterGroup->checkedId() : 0;
    // Filter 1 excludes presets that are not built in, and filter 2 excludes the built-in ones. If
    // the selected tile is among those excluded, the filter goes back to 0, with the button
    // checked first so that it agrees with the list.
    if ((filter == 1 && !selected->builtIn) || (filter == 2 && selected->builtIn)) {
        if (allPresetsButton)
            allPresetsButton->setChecked(true);
        filterPresets(0);
        return;
    }
    ensureVisibleWhenLaidOut(presetScroll, selected, 0, 50);
}

void mainWindow::setCropCenter(double x, double y)
{
    // Only the two numbers are stored; nothing is redrawn here, and without a crop tool the call
    // has no effect.
    if (crop) {
        crop->centerX = x;
        crop->centerY = y;
    }
}

void mainWindow::removeLastFromHistory()
{
    // Rows still being held back are the newest entries, so the last of them is dropped and the
    // visible list stays as it is.
    if (!heldHistoryRows.isEmpty()) {
        heldHistoryRows.removeLast();
        return;
    }
    // The row's own label: the list item only carries the row widget, its text is never shown.
    if (historyList && historyList->count() > 0)
        if (auto *row =
                static_cast<historyItem *>(historyList->itemWidget(historyList->item(historyList->count() - 1))))
            row->clearText();
}

// Selects the first shown preset whose name begins with the letter, in either case. The search
// starts from the same place each time, so pressing the letter again gives the same tile and does
// not move on to the next match.
void mainWindow::goToPreset(QChar letter)
{
    const QString wanted = QString(letter).toLower();
    // The first three tiles are not part of the search.
    for (int i = 3; i < presetItems.size(); ++i) {
        presetItem *tile = presetItems[i];
        if (tile->isHidden() || !tile->nameLabel)
            continue;
        if (!tile->nameLabel->text().toLower().startsWith(wanted))
            continue;
        if (presetScroll)
            presetScroll->verticalScrollBar()->setValue(tile->y());
        presetItemChanged(tile->id, false);
        return;
    }
}

namespace
{
/// The tile beside the selected one in display order (step -1 above, +1 below) that is shown.
presetItem *visiblePresetNeighbour(const QList<presetItem *> &tiles, int step)
{
    int at = -1;
    for (int i = 0; i < tiles.size(); ++i)
        if (tiles[i]->property("imageItemSelected").toBool())
            at = i;
    // Without a selected tile there is no starting point, so the keys do nothing.
    if (at < 0)
        return nullptr;
    // Hidden tiles are stepped over, and the ends do not wrap: with C selected after a hidden B
    // and a shown A, step -1 gives A, and another step from A gives null. The step must not be 0,
    // or the loop would never leave a hidden tile.
    for (int i = at + step; i >= 0 && i < tiles.size(); i += step)
        if (!tiles[i]->isHidden())
            return tiles[i];
    return nullptr;
}
} // namespace

void mainWindow::switchPresetUp()
{
    // The key acts only with the second processing tab and the first tools tab in front, and only
    // once tone mapping is prepared, because choosing a preset works on that prepared state.
    if (!processingTabs || processingTabs->currentIndex() != 1 || !toolsTabs || toolsTabs->currentIndex() != 0 ||
        !project->standing.tmPrepared())
        return;
    if (presetItem *tile = visiblePresetNeighbour(presetItems, -1)) {
        if (presetScroll)
            presetScroll->ensureWidgetVisible(tile);
        presetItemChanged(tile->id, false);
    }
}

void mainWindow::switchPresetDown()
{
    // Same conditions as in switchPresetUp; below the last shown tile nothing happens.
    if (!processingTabs || processingTabs->currentIndex() != 1 || !toolsTabs || toolsTabs->currentIndex() != 0 ||
        !project->standing.tmPrepared())
        return;
    if (presetItem *tile = visiblePresetNeighbour(presetItems, 1)) {
        if (presetScroll)
            presetScroll->ensureWidgetVisible(tile);
        presetItemChanged(tile->id, false);
    }
}

namespace
{
/// The photo rows from top to bottom as the list shows them.
QList<imageItem *> rowsInListOrder(QVBoxLayout *layout)
{
    // The order comes from the layout because that is what the user sees. Spacers have no widget
    // and other widgets fail the cast, so both drop out; a null layout gives an empty list.
    QList<imageItem *> rows;
    for (int i = 0; layout && i < layout->count(); ++i)
        if (auto *row = qobject_cast<imageItem *>(layout->itemAt(i)->widget()))
            rows << row;
    return rows;
}

void switchPhotoRow(mainWindow *w, int step)
{
    // The photo keys work only while the first processing tab is in front.
    if (!w->processingTabs || w->processingTabs->currentIndex() != 0)
        return;
    const QList<imageItem *> rows = rowsInListOrder(w->photoListLayout);
    int at = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->property("imageItemSelected").toBool())
            at = i;
    const int next = at + step;
    // A missing selection needs its own test: with at = -1 and step 1, next would be 0 and look
    // valid. Unlike the preset keys, a hidden neighbour ends the move and is not skipped.
    if (at < 0 || next < 0 || next >= rows.size() || rows[next]->isHidden())
        return;
    if (w->photoScroll)
        w->photoScroll->ensureWidgetVisible(rows[next]);
    w->imageItemChanged(rows[next]->id);
}
} // namespace

void mainWindow::switchUp()
{
    switchPhotoRow(this, -1);
}

void mainWindow::switchDown()
{
    switchPhotoRow(this, 1);
}

void mainWindow::toneMappingOptionsToggled()
{
    if (!toneMappingPanel || !toneMappingPanel->options || !toneMappingPanel->moreOptionsButton)
        return;
    // The button's checked state decides the visibility, and the options are stored afterwards,
    // with the panel already in its new state.
    toneMappingPanel->options->setVisible(toneMappingPanel->moreOptionsButton->isChecked());
    toneMappingPanel->options->storeToOptions();
}

void mainWindow::addHealUndoStep(QRect area)
{
    // The stroke painted the HDR image itself: no merge of the photos gives it back.
    project->standing.hdrImageEdited();
    // The image counts as edited even without a healing panel; only the undo record depends on
    // one.
    if (healing)
        healing->addUndoStep(area);
    followHealingStrokeInOverview();
}

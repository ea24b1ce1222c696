// The tone-mapping settings commands of the main window (load, save, default) and the one way a
// whole layer record reaches the panels.

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/image/processingProject.h"
#include "engine/image/whiteBalance.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <vector>

// When this function is set, it answers both settings dialogs in place of the Qt ones.
// askForSettingsFile returns its result unchanged, so an empty string counts as a cancelled
// dialog.
std::function<QString(bool save, const QString &title, const QString &startFolder, const QString &filter)>
    mainWindow::settingsFileDialogHook;

namespace
{
/// Starting folder of both settings dialogs.
QString settingsDialogFolder(const QString &startPath)
{
    // A path given by the caller wins; the recent list is asked only when there is none.
    QString start =
        startPath.isEmpty() ? firstRecentPath(settingsStore->openSaveDialogs.openSaveSettingsLast) : startPath;
    if (!start.isEmpty())
        start = dirOfPath(start);
    // A remembered folder may have been deleted or sit on a drive that is no longer there. The
    // presets folder then takes over, as it does when nothing was remembered, and is itself
    // returned without a check.
    if (start.isEmpty() || !QDir(start).exists())
        start = settingsStore->userFolder + "/presets";
    return start;
}

// Returns the chosen path, or an empty string when the user cancels. The parent and the stored
// dialog options reach only the Qt dialogs; the hook is not given them.
QString askForSettingsFile(QWidget *parent, bool save, const QString &title, const QString &folder,
                           const QString &filter)
{
    if (mainWindow::settingsFileDialogHook)
        return mainWindow::settingsFileDialogHook(save, title, folder, filter);
    const auto options = QFileDialog::Options(settingsStore->fileDialogOptions);
    return save ? QFileDialog::getSaveFileName(parent, title, folder, filter, nullptr, options)
                : QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr, options);
}

bool panelLocked(const toolBox *panel)
{
    // A panel without a lock button counts as unlocked.
    return panel->lockButton && panel->lockButton->isChecked();
}

/// Blocks the signals of a set of objects and restores each one's previous state on release.
class signalBlockList
{
  public:
    // Null is skipped, so optional widgets can be passed without a test. blockSignals returns the
    // state before the call, and that is what gets stored for release.
    void add(QObject *object)
    {
        if (object)
            blocked.emplace_back(object, object->blockSignals(true));
    }
    void release()
    {
        // Restoring runs backwards so that an object added twice ends in its first state. Its
        // entries would be (x, false) and (x, true): backwards sets true, then false, while
        // forwards would leave it blocked for good.
        for (auto it = blocked.rbegin(); it != blocked.rend(); ++it)
            it->first->blockSignals(it->second);
        // Emptying the list makes a second release do nothing. applySettingsToPanels releases
        // early, and the destructor calls this again at the end of the function.
        blocked.clear();
    }
    ~signalBlockList() { release(); }

  private:
    // The pointers are plain and not owned, so each object must outlive its entry here.
    std::vector<std::pair<QObject *, bool>> blocked;
};
} // namespace

// Brings a record to the panels in two phases: first the controls take its values with signals
// blocked, then the panels' update calls write the controls and their tables back. The order
// matters, since an update before its controls are set would store the previous values. With
// force, panel locks are ignored. The record itself is changed too: lutPath may be replaced, and
// ready is set at the end.
void applySettingsToPanels(mainWindow *w, tmSettings_t *settings, bool force)
{
    tonemappingGroup *tm = w->toneMappingPanel;
    toneCurveGroup *curves = w->toneCurvePanel;
    histogramGroup *levels = w->histogramPanel;
    toneCurveTool *curveEditor = curves->curveEditor;
    histogramTool *levelsEditor = levels->levelsEditor;

    // 1. Nothing a panel sends while the record is pushed in may reach the window.
    signalBlockList blocks;
    // Blocking a widget does not block its children in Qt, so the sliders, areas and editors
    // inside these panels need entries of their own below.
    for (QObject *panel : std::initializer_list<QObject *>{curves, levels, tm, w->colorSaturationPanel,
                                                           w->colorAdjustPanel, w->vignettePanel, w->lutPanel})
        blocks.add(panel);
    for (slider *control : tm->sliders)
        blocks.add(control);
    blocks.add(curveEditor);
    for (toneCurveToolArea *area : curveEditor->areas)
        blocks.add(area);
    blocks.add(levelsEditor);
    blocks.add(levelsEditor->area);
    blocks.add(levelsEditor->blackClipBox);
    blocks.add(levelsEditor->whiteClipBox);
    blocks.add(w->colorSaturationPanel->saturationSlider);
    for (selectiveCurveTool *editor : w->colorSaturationPanel->selectiveEditors)
        blocks.add(editor);
    for (slider *control :
         {w->colorAdjustPanel->temperatureSlider, w->colorAdjustPanel->tintSlider, w->colorAdjustPanel->hueSlider,
          w->colorAdjustPanel->balanceSlider, w->vignettePanel->amountSlider, w->vignettePanel->smoothnessSlider,
          w->vignettePanel->sizeSlider, w->vignettePanel->roundnessSlider})
        blocks.add(control);
    blocks.add(w->layers);
    if (w->lutPanel)
        blocks.add(w->lutPanel->opacitySlider);
    blocks.add(w->lutSelector);

    // 2. Tone curves.
    for (int i = 0; i < 4; ++i) {
        toneCurveToolArea *area = curveEditor->areas[i];
        const curveChannel_t &curve = settings->curve[i];
        // An identity curve resets its area whatever type and points the record holds.
        if (curve.identity) {
            area->reset();
            curveEditor->splineButton->setChecked(true);
        } else {
            // Type and points are judged separately. A record with an unknown type, say 5, leaves
            // the area in its present mode and can still deliver valid points; invalid points
            // leave the present knots in place.
            if ((curve.type == 0 || curve.type == 1) && area->mode != curve.type) {
                area->mode = curve.type;
                area->modified = true;
            }
            if (isValidCurve(curve.points)) {
                area->knots = curve.points;
                area->modified = true;
            }
        }
        area->updateCurve(false);
        area->renderImage();
        area->update();
    }

    // 3. Tone-mapping sliders.
    const double tmValues[tonemappingGroup::rowCount] = {
        settings->compression,      settings->gamma,         settings->lcStrength,  settings->lcCompensation,
        settings->lcHighlights,     settings->lcShadows,     settings->lcBlackness, settings->lcRange,
        settings->maskOpHighlights, settings->maskOpShadows, settings->lcMicro,     settings->lcDetails,
        settings->sharpness};
    // Values meet sliders by position alone, from compression in row 0 to sharpness in row 12, so
    // the array above has to follow the panel's row order. If rowCount grew without a new entry
    // there, the extra row would silently get 0.
    for (int row = 0; row < tonemappingGroup::rowCount; ++row)
        tm->sliders[row]->setValue(tmValues[row]);

    // 4 to 6. Colour panels take the record's values unless locked (a selected layer or a history
    // entry always passes).
    colorSaturationGroup *saturation = w->colorSaturationPanel;
    // A locked panel keeps its controls here, and its update call in steps 11 to 13 still runs, so
    // its own values end up in the current record instead of the loaded ones.
    if (!panelLocked(saturation) || force) {
        saturation->saturationSlider->setValue(settings->saturation);
        const selKneePointList_t *lists[2] = {&settings->hueSelectivePoints, &settings->brightnessSelectivePoints};
        for (int i = 0; i < 2; ++i) {
            selectiveCurveTool *editor = saturation->selectiveEditors[i];
            // Editor 0 takes the hue points and editor 1 the brightness points. A list is checked
            // against the mode its editor is in; one that does not fit leaves the editor's points
            // as they are.
            if (editor->mode >= 0 && editor->mode <= 2 && isValidKneePointList(*lists[i], editor->mode))
                editor->setKneePointList(*lists[i]);
        }
    }
    colorAdjustGroup *adjust = w->colorAdjustPanel;
    if (!panelLocked(adjust) || force) {
        adjust->temperatureSlider->setValue(settings->temperature);
        adjust->tintSlider->setValue(settings->tint);
        adjust->hueSlider->setValue(settings->hue);
        adjust->balanceSlider->setValue(settings->balance);
    }
    vignetteGroup *vignette = w->vignettePanel;
    if (!panelLocked(vignette) || force) {
        vignette->amountSlider->setValue(settings->vignetteAmount);
        vignette->smoothnessSlider->setValue(settings->vignetteSmoothness);
        vignette->sizeSlider->setValue(settings->vignetteSize);
        vignette->roundnessSlider->setValue(settings->vignetteRoundness);
    }

    // 7. A locked LUT panel keeps the LUT in use; otherwise the record's LUT is shown.
    if (w->lutPanel && panelLocked(w->lutPanel) && !force) {
        // Here the record follows the panel: the path just loaded is overwritten, while the
        // opacity slider and the selector stay untouched.
        settings->lutPath = settings->loadedLutPath;
    } else if (w->lutPanel) {
        w->lutPanel->opacitySlider->setValue(settings->lutOpacity);
        // The index is -1 for a record without a LUT and -2 for one that names a path.
        if (w->lutSelector)
            w->lutSelector->selectLut(settings->lutPath.isEmpty() ? -1 : -2, settings->lutPath, false);
    }

    // 8. Curve tables and output tables; the mode buttons follow the current tab's curve.
    curves->getCurveData(0, true);
    // currentIndex is -1 when no tab is current, which must not index the areas. The buttons are
    // set only now because the loop in step 2 checks the spline button for an identity curve on
    // any of the four channels, not just the one on show.
    const int tab = std::max(0, curveEditor->tabs->currentIndex());
    (curveEditor->areas[tab]->mode == curveModeLinear ? curveEditor->linearButton : curveEditor->splineButton)
        ->setChecked(true);

    // 9. Clip percentages and the automatic-clipping lock, re-applied without toggling.
    if (levelsEditor->blackClipBox) {
        // The two clip boxes are expected to exist together: the test of the black one stands for
        // both.
        levelsEditor->blackClipBox->setValue(settings->blackClipPercent);
        levelsEditor->whiteClipBox->setValue(settings->whiteClipPercent);
    }
    levelsEditor->locked = settings->autoClipping;
    levelsEditor->lockClicked(true, true);

    // 10. The tone-mapping sliders go back into the current record with every table they feed.
    tm->update(true);

    // 11 to 13. The colour panels write their controls, with the tables they feed, into the current
    // record; the vignette goes into every layer in use.
    saturation->update(true);
    adjust->update(true);
    vignette->update(true);

    // 14. The record's LUT into its block (emptied when the record has none).
    if (w->lutPanel)
        w->lutPanel->update(true, true);

    // 15 to 17. The row shows the opacity the record brings; set quietly, since the row's own
    // signal would store it again and add a history entry of its own.
    blocks.release();
    // The layer number is bounded to 0 to 9 before it indexes the rows. A record outside that
    // range, or one whose row has not been built, leaves the displayed opacity alone.
    if (w->layers && settings->layer >= 0 && settings->layer < 10 && w->layers->rows[settings->layer] &&
        w->layers->rows[settings->layer]->opacitySlider) {
        slider *opacity = w->layers->rows[settings->layer]->opacitySlider;
        // The row's slider was never in the block list, which held only the layers tool itself, so
        // it needs its own blocker.
        const QSignalBlocker block(opacity);
        opacity->setValue(settings->opacity);
    }
    tm->updateLocalContrastRowsEnabled();
    settings->ready = true;
}

// Runs as the loader's callback from loadSettingsIntoPanels. Locks are respected here, since force
// is false. The panels come first because the tone mapping started next has to work from the
// finished record.
void mainWindow::applyLoadedSettings(tmSettings_t *target, bool preset)
{
    applySettingsToPanels(this, target, false);
    // A preset's render keeps its tile selected; any other load deselects it afterwards.
    doToneMapping(preset ? presetTile_t::keep : presetTile_t::deselect);
    {
        // The panel's own signals are held back during its update, and the one notification is
        // then sent by hand with the final black and white points. The inner scope must end before
        // that emit, or the blocker would swallow it.
        const QSignalBlocker block(histogramPanel);
        histogramPanel->update(true);
    }
    emit histogramPanel->histogramPointsMovedWithData(histogramPanel->levelsEditor->area->blackPoint,
                                                      histogramPanel->levelsEditor->area->whitePoint);
}

// Loads into the record of whichever layer is current at the call. Panels and rendering are
// reached only through the callback given to the loader. Nothing is shown to the user here: the
// result code and the error text go back to the caller, which decides between a message box, a log
// line and ending an unattended run.
int mainWindow::loadSettingsIntoPanels(const QString &path, bool preset, QString *error)
{
    tmSettings_t *target = &project->tm.layerSettings[project->tm.currentLayer];
    auto apply = [this](tmSettings_t *loaded, bool isPreset) { applyLoadedSettings(loaded, isPreset); };
    return loadToneMappingSettings(path, project->sessionPath, preset, target, apply, error);
}

// Chooses the text of the history entry; an empty result means that no entry is added. The default
// file is tested first, so it is named as such however it was opened. For another file such as
// warm.lmsx, the result is "Settings: warm.lmsx" when byName is false, and empty when it is true,
// unless it is the last-used preset.
QString settingsLoadHistoryText(bool byName, const QString &path, const QString &defaultPath)
{
    // Both paths are made absolute and cleaned, so /a/../b/x.lmsx equals /b/x.lmsx. The comparison
    // is case-sensitive and does not resolve symbolic links.
    auto same = [](const QString &a, const QString &b) {
        return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    };
    if (!defaultPath.isEmpty() && same(path, defaultPath))
        return mainWindow::tr("Default settings");
    if (!byName)
        return mainWindow::tr("Settings") + ": " + QFileInfo(path).fileName();
    if (QFileInfo(path).fileName() == lastUsedPresetFileName)
        return mainWindow::tr("Preset") + ": " + mainWindow::tr("last used");
    return QString();
}

// The file is found in three steps: inFn if given, then startPath if it names an existing file,
// and otherwise a dialog. A startPath that is a folder or does not exist only influences where
// that dialog opens.
void mainWindow::loadSettingsSlot(QString inFn, bool preset, QString startPath)
{
    QString path;
    if (!inFn.isEmpty()) {
        path = inFn;
    } else if (!startPath.isEmpty() && !QFileInfo(startPath).isDir() && QFileInfo::exists(startPath)) {
        path = startPath;
    } else {
        path = askForSettingsFile(this, false, tr("Load tone mapping settings"), settingsDialogFolder(startPath),
                                  tr("Lumetra settings and projects") + " (*.lmsx; *.lmpx)");
        if (path.isEmpty())
            return;
        // Only a file picked in the dialog is remembered, so loading presets or the defaults does
        // not move the dialog's next starting folder.
        addRecentPath(settingsStore->openSaveDialogs.openSaveSettingsLast, QStringList{path});
    }

    QString error;
    const int result = loadSettingsIntoPanels(path, preset, &error);
    if (result == settingsFileRefused)
        styledMessageBox(this, mbError, tr("Error! Wrong version of the settings file."), mbOk).exec();
    else if (result != settingsFileLoaded)
        styledMessageBox(this, mbError,
                         tr("Error while loading the settings file.") + "<br><br>" + QDir::toNativeSeparators(path),
                         mbOk)
            .exec();
    if (result != settingsFileLoaded)
        logMessage("loadSettingsSlot: %s: %s\n", qUtf8Printable(path), qUtf8Printable(error));

    // The flag tells whether inFn was used; a file taken from startPath is therefore worded like
    // one picked in the dialog.
    const QString text = settingsLoadHistoryText(!inFn.isEmpty(), path, settingsStore->misc.defaultToneMappingSettings);
    if (!text.isEmpty())
        doAddToHistory(text);

    // The element type is spelled out because the three panels are of different classes, from
    // which no common list type could be deduced.
    for (toolBox *panel : std::initializer_list<toolBox *>{colorSaturationPanel, colorAdjustPanel, vignettePanel})
        if (panel)
            panel->switchEffectOn();
}

// Saves the current layer's record only; the other layers are not part of the file.
void mainWindow::saveSettingsSlot(QString startPath)
{
    QString path = askForSettingsFile(this, true, tr("Save tone mapping settings"), settingsDialogFolder(startPath),
                                      tr("Lumetra settings") + " (*.lmsx)");
    if (path.isEmpty())
        return;
    // The suffix is added unless it is already there in any case: look.v2 becomes look.v2.lmsx,
    // while LOOK.LMSX stays as typed.
    if (QFileInfo(path).suffix().toLower() != "lmsx")
        path += ".lmsx";
    addRecentPath(settingsStore->openSaveDialogs.openSaveSettingsLast, QStringList{path});
    if (!saveSettingsFile(path, project->tm.layerSettings[project->tm.currentLayer]))
        styledMessageBox(this, mbError,
                         tr("Cannot write file: %1. You may not have the required permissions.").arg(path), mbOk)
            .exec();
}

void mainWindow::defaultSettingsSlot()
{
    checkDefaultSettingsPath(settingsStore->misc.defaultToneMappingSettings);
    // The path is passed as inFn and equals the stored default, so the history entry reads
    // "Default settings". With an empty setting, loadSettingsSlot would open its dialog instead.
    loadSettingsSlot(settingsStore->misc.defaultToneMappingSettings, false, QString());
    presetItemChanged(-1, true);
}

void mainWindow::setToneMappingControlsEnabled()
{
    // The same refresh that applySettingsToPanels makes near its end.
    toneMappingPanel->updateLocalContrastRowsEnabled();
}

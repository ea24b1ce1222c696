/*
 * Keeps the current layer's LUT path, LUT data and opacity in step with the panel's slider and LUT
 * row. A choice enters through lutSelected, which writes lutPath and, unless told to stay silent,
 * makes the row emit lutChanged. That signal runs updateFrom, which loads the file and asks for a
 * render, and then storeHistoryFrom, which words the history entry. The two share
 * lastLoadKeptLayer, so the load has to run before the history step.
 */
#include "gui/tonemap/lutGroup.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/lutLibrary.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Null without a project, so callers must test the result. A currentLayer outside 0 to 9 falls
// back to layer 0: 12 or -1 both give layerSettings[0].
tmSettings_t *currentRecord(processingProject *project)
{
    if (!project)
        return nullptr;
    const int layer = project->tm.currentLayer >= 0 && project->tm.currentLayer <= 9 ? project->tm.currentLayer : 0;
    return &project->tm.layerSettings[layer];
}

} // namespace

// The browser may be null: the row then works alone and every use of tool is guarded. Signals are
// connected last because connectSignals needs both the slider and the row.
lutGroup::lutGroup(mainWindow *window, processingProject *project, QString title, lutSelectTool *tool, QWidget *parent)
    : toolBox(title, true, true, false, parent), project(project), window(window), tool(tool)
{
    const double s = ::uiScale();
    auto *column = new QVBoxLayout(contentWidget);
    column->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    opacityLabel = new QLabel(tr("Opacity"), contentWidget);
    opacitySlider = new slider(contentWidget, QString(), 6, 0, 0.0, 1.0, 1.0, 2, 0.01, "Opacity", 1);
    grid->addWidget(opacityLabel, 0, 0);
    grid->addWidget(opacitySlider, 0, 1);
    column->addLayout(grid);
    column->addSpacing(int(5 * s));
    selectedLutRow = new selectedLut(tool);
    column->addWidget(selectedLutRow);
    if (lockButton)
        lockButton->setToolTip("<html>" + tr("When locked, the 3d LUT settings are not loaded from presets.") +
                               "</html>");
    // The choice is passed on with noEmit false, so it goes on to load the file. Code that only
    // wants to move the browser's selection has to block the browser's signals first.
    if (tool)
        QObject::connect(tool, &lutSelectTool::itemChanged, this,
                         [this](int id, QString path) { lutSelected(id, path, false); });
    connectSignals(true);
}

// Call it with true only when the connections are off: lambda connections cannot be made unique,
// so a second call would run every update and history step twice.
void lutGroup::connectSignals(bool on)
{
    if (!on) {
        // Only this panel's own connections: a disconnect from every receiver would also cut the
        // toolkit's watch on the slider's end, and the style sheet cache would keep a dead widget.
        disconnect(opacitySlider, nullptr, this, nullptr);
        disconnect(selectedLutRow, &selectedLut::lutChanged, this, nullptr);
        return;
    }
    // Qt runs slots in the order they were connected. updateFrom has to stay ahead of
    // storeHistoryFrom, which reads the lastLoadKeptLayer and lutPath that the load leaves behind.
    connect(opacitySlider, &slider::valueChanged, this, &toolBox::conditionalLockEnabled);
    connect(selectedLutRow, &selectedLut::lutChanged, this, &toolBox::conditionalLockEnabled);
    connect(opacitySlider, &slider::valueChanged, this, [this] { updateFrom(opacitySlider, false, true); });
    connect(selectedLutRow, &selectedLut::lutChanged, this, [this] { updateFrom(selectedLutRow, false, true); });
    connect(opacitySlider, &slider::valueChanged, this, [this](bool def) { storeHistoryFrom(opacitySlider, def); });
    connect(selectedLutRow, &selectedLut::lutChanged, this, [this] { storeHistoryFrom(selectedLutRow, false); });
    // Live changes update the picture without a history entry. The option is read only here, so a
    // change to it takes effect when the signals are connected again.
    if (settingsStore && settingsStore->performance.liveToneMapping)
        connect(opacitySlider, &slider::valueChangedLive, this, [this] { updateFrom(opacitySlider, false, true); });
}

// Only -1 means "no LUT"; both a tile's id and -2 (known by path alone) enable the controls.
// lutPath is written before lutChanged goes out, since updateFrom reads the path from the record
// and not from the signal.
void lutGroup::lutSelected(int id, QString shortPath, bool noEmit)
{
    logMessage("%s - %s, noEmit=%d\n", "lutGroup::lutSelected", shortPath.toLocal8Bit().constData(), noEmit ? 1 : 0);
    if (tmSettings_t *record = currentRecord(project))
        record->lutPath = shortPath;
    const bool enabled = id != -1;
    selectedLutRow->clearButton->setEnabled(enabled);
    if (tool) {
        tool->clearButton->setEnabled(enabled);
        tool->barClearButton->setEnabled(enabled);
    }
    opacityLabel->setEnabled(enabled);
    opacitySlider->setEnabled(enabled);
    if (!noEmit)
        emit selectedLutRow->lutChanged();
}

// sender() is null when this is called directly and not through a signal. Without init such a call
// writes the opacity and asks for a render, but loads no file.
void lutGroup::update(bool init, bool allowTryAgain)
{
    updateFrom(sender(), init, allowTryAgain);
}

void lutGroup::updateFrom(QObject *source, bool init, bool allowTryAgain)
{
    // While a tone mapping runs the record is left alone. A user's change is handed to deferred
    // with its source, so that it can be replayed through updateFrom; an init call is dropped.
    if (toneMappingBusy) {
        if (!init)
            deferred.defer(source);
        return;
    }
    tmSettings_t *record = currentRecord(project);
    if (!record)
        return;
    record->lutOpacity = opacitySlider->value();
    // Moving the slider skips this block, so a change of opacity does not read the LUT file again.
    if (source == selectedLutRow || init) {
        const QString importFolder = lutImportFolder();
        // The LUT on the picture before this choice: a file that cannot be read leaves it there.
        const QString previous = record->loadedLutPath;
        lutFault_t fault = lutFaultNone;
        const bool ok = load3DLUT(record, nullptr, QString(), importFolder, &fault);
        bool failed = false;
        // An empty lutPath is the cleared state and is not reported as an error.
        if (!ok && !record->lutPath.isEmpty()) {
            const QString target = importFolder + "/" + record->lutPath;
            // A preset's path is outside input: only a path that stays inside the import folder is
            // fetched from the built-in folder.
            if (record->lutPath.contains("Lumetra samples") && allowTryAgain &&
                isSafeLutRelativePath(record->lutPath)) {
                // The samples folder's name is swapped for the name used beside the program: a
                // file Film/a.cube in the samples folder is looked for as built-in
                // presets/3dLUT/Film/a.cube.
                QString relative = record->lutPath;
                relative.replace("Lumetra samples", "3dLUT");
                const QString sourcePath = QCoreApplication::applicationDirPath() + "/built-in presets/" + relative;
                // QFile::copy does not create folders, so the target's parent has to exist first.
                QDir().mkpath(QFileInfo(target).absolutePath());
                if (QFile::copy(sourcePath, target)) {
                    // The second pass does everything that follows, signals included, so this one
                    // returns at once. With allowTryAgain false it cannot fetch again, which
                    // limits the recursion to one level.
                    updateFrom(source, init, false);
                    return;
                }
                reportLoadError(target, lutFaultAccess);
            } else {
                reportLoadError(target, fault);
            }
            failed = true;
            // The last readable LUT is put back. If it has the same path as the one that just
            // failed, a reload is pointless and is skipped.
            if (!previous.isEmpty() && previous != record->lutPath) {
                record->lutPath = previous;
                load3DLUT(record, nullptr, QString(), importFolder);
            }
        }
        // Nothing changed on the layer: no render and no history entry follow.
        lastLoadKeptLayer = failed && record->loadedLutPath == previous;
        // On the pass after a fetch the preset's LUT file has only just arrived, so its thumbnail
        // is made again.
        if (ok && !allowTryAgain && window)
            window->regeneratePresetThumb(record->presetId);
        const QString loaded = record->loadedLutPath;
        const QString title = record->lutTitle;
        selectedLutRow->showLut(loaded, title);
        logMessage("%s: e:%d, s:%s\n", "lutGroup::update", loaded.isEmpty() ? 1 : 0, loaded.toLocal8Bit().constData());
        // The path that was really loaded goes back into lutPath and the controls. noEmit has to
        // be true here: lutChanged would call updateFrom again without end.
        lutSelected(loaded.isEmpty() ? -1 : -2, loaded, true);
        if (tool) {
            tool->barNameLabel->setText(loaded.isEmpty() ? QString("-") : loaded + ", " + title);
            if (failed) {
                // selectLut emits itemChanged, which would come back as a new choice; the blocker
                // lets the tile selection follow the layer silently.
                const QSignalBlocker block(tool);
                tool->selectLut(loaded.isEmpty() ? -1 : -2, loaded, false);
            }
        }
        if (lastLoadKeptLayer)
            return;
    }
    switchEffectOn();
    // With init the panel only takes over settings that are already there, so no render is
    // requested.
    if (!init)
        emit paramsChanged(source);
}

void lutGroup::storeHistory(bool def)
{
    storeHistoryFrom(sender(), def);
}

void lutGroup::storeHistoryFrom(QObject *source, bool def)
{
    // The flag is used up by one skipped entry, so the next choice is recorded again.
    if (source == selectedLutRow && lastLoadKeptLayer) {
        lastLoadKeptLayer = false;
        return;
    }
    // With def set the last entry is removed first, so the new one takes its place and does not
    // add a step.
    if (def)
        emit removeLastFromHistory();
    QString text;
    if (source == opacitySlider) {
        text = "<font size='2'>" + tr("3d LUT") + "</font>, " + tr("Opacity") + ": " +
               QString::number(opacitySlider->value(), 'f', 2);
    } else if (source == selectedLutRow) {
        // An empty path is recorded as "Clear". An opacity of 0.5 is written with two decimals, as
        // 0.50.
        const tmSettings_t *record = currentRecord(project);
        const QString path = record ? record->lutPath : QString();
        text = "<font size='2'>" + tr("3d LUT") + "</font>: " + (path.isEmpty() ? tr("Clear") : path);
    }
    emit newToHistory(text);
}

// Every fault other than format and memory gets the text about access rights, which is also the
// parameter's default. exec() holds the caller until the message is closed.
void lutGroup::reportLoadError(QString path, lutFault_t fault)
{
    QString cause;
    if (fault == lutFaultFormat)
        cause = tr("The file is not a 3d LUT in the .cube format that Lumetra can read, or it is damaged.");
    else if (fault == lutFaultMemory)
        cause = tr("Not enough memory!");
    else
        cause = tr("Lumetra may not have the rights to access the folder. You should either grant the rights in "
                   "your Operating System's security settings or change the location of the User Folder in the "
                   "Lumetra's Options.");
    const QString text =
        tr("Error while loading the 3d LUT file %1. %2").arg(QDir::toNativeSeparators(path), "<br><br>" + cause);
    styledMessageBox box(window, mbError, text, mbOk);
    box.exec();
}

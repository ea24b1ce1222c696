// Slots and steps of the main window that belong to work not written yet: photo adding and loading,
// projects, presets, history, tool modes, the pipeline and the options hand-off. Each only notes in
// the debug log that it was reached, so that the wiring can be followed; each is replaced here, in
// place, when its work is written.

#include "core/debugLog.h"
#include "mainwindow/mainWindow.h"

#include <QMenu>

namespace
{
void reached(const char *slot)
{
    logMessage("%s: not available yet\n", slot);
}
} // namespace

void mainWindow::newProject()
{
    reached("newProject");
}

void mainWindow::newProject(bool justClose, bool inConstructor, QStringList startPath)
{
    Q_UNUSED(justClose)
    Q_UNUSED(inConstructor)
    Q_UNUSED(startPath)
    reached("newProject");
}

void mainWindow::newProjectFromRecent()
{
    reached("newProjectFromRecent");
}

void mainWindow::newProjectFromRecent(QStringList path)
{
    Q_UNUSED(path)
    reached("newProjectFromRecent");
}

void mainWindow::closeProject()
{
    reached("closeProject");
}

void mainWindow::loadProjectSlot()
{
    reached("loadProjectSlot");
}

void mainWindow::loadProjectFromRecent(QStringList path)
{
    Q_UNUSED(path)
    reached("loadProjectFromRecent");
}

void mainWindow::saveProjectSlot()
{
    reached("saveProjectSlot");
}

void mainWindow::saveProjectFromRecent(QStringList path)
{
    Q_UNUSED(path)
    reached("saveProjectFromRecent");
}

void mainWindow::toggleLayersMode()
{
    reached("toggleLayersMode");
}

void mainWindow::transformImageSlot()
{
    reached("transformImageSlot");
}

void mainWindow::toggleCropMode()
{
    reached("toggleCropMode");
}

void mainWindow::toggleHealingMode()
{
    reached("toggleHealingMode");
}

void mainWindow::rightTabChanged(int index)
{
    Q_UNUSED(index)
    reached("rightTabChanged");
}

void mainWindow::applyAndToggleHealingMode()
{
    reached("applyAndToggleHealingMode");
}

void mainWindow::applyCropping()
{
    reached("applyCropping");
}

void mainWindow::applyCropping(cropRect area)
{
    Q_UNUSED(area)
    reached("applyCropping");
}

void mainWindow::cancelCropping()
{
    reached("cancelCropping");
}

void mainWindow::autoSelectCropArea()
{
    reached("autoSelectCropArea");
}

void mainWindow::setCropAngle(double angle)
{
    Q_UNUSED(angle)
    reached("setCropAngle");
}

void mainWindow::setDistortionValue(double x, double y)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    reached("setDistortionValue");
}

void mainWindow::setPerspectiveValue(double x, double y)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    reached("setPerspectiveValue");
}

void mainWindow::sampleTakenSlot(int x, int y, rgblDouble_t value)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    Q_UNUSED(value)
    reached("sampleTakenSlot");
}

void mainWindow::toggleSampleMode(int mode)
{
    Q_UNUSED(mode)
    reached("toggleSampleMode");
}

void mainWindow::regenerateLayersThumbs()
{
    reached("regenerateLayersThumbs");
}

void mainWindow::addMaskUndoStep()
{
    reached("addMaskUndoStep");
}

void mainWindow::applyHistory()
{
    reached("applyHistory");
}

void mainWindow::clearHistory(int layer)
{
    Q_UNUSED(layer)
    reached("clearHistory");
}

void mainWindow::doAddToHistory(QString text)
{
    Q_UNUSED(text)
    reached("doAddToHistory");
}

void mainWindow::doToneMappingVisibility(QObject *panel)
{
    Q_UNUSED(panel)
    reached("doToneMappingVisibility");
}

void mainWindow::doToneMapping(QObject *panel)
{
    Q_UNUSED(panel)
    reached("doToneMapping");
}

void mainWindow::setMarkOverUnder(bool over, bool under)
{
    Q_UNUSED(over)
    Q_UNUSED(under)
    reached("setMarkOverUnder");
}

void mainWindow::showSampleValues(bool valid, rgblDouble_t hdr, rgblDouble_t result)
{
    Q_UNUSED(valid)
    Q_UNUSED(hdr)
    Q_UNUSED(result)
    reached("showSampleValues");
}

void mainWindow::applyPostProcessing()
{
    reached("applyPostProcessing");
}

void mainWindow::undoPostProcessing()
{
    reached("undoPostProcessing");
}

void mainWindow::newProjectInConstructor()
{
    reached("newProjectInConstructor");
}

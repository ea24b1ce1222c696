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

void mainWindow::loadOnStartupSlot()
{
    reached("loadOnStartupSlot");
}

void mainWindow::removeImages()
{
    reached("removeImages");
}

void mainWindow::showBatch()
{
    reached("showBatch");
}

void mainWindow::undo()
{
    reached("undo");
}

void mainWindow::redo()
{
    reached("redo");
}

void mainWindow::resetWindowLayout()
{
    reached("resetWindowLayout");
}

void mainWindow::showProgramOptions()
{
    reached("showProgramOptions");
}

void mainWindow::showOptionsOnLoadSlot()
{
    reached("showOptionsOnLoadSlot");
}

void mainWindow::openWebHelp()
{
    reached("openWebHelp");
}

void mainWindow::languageChanged()
{
    reached("languageChanged");
}

void mainWindow::enableLogging()
{
    reached("enableLogging");
}

void mainWindow::updateProgress()
{
    reached("updateProgress");
}

void mainWindow::requestBreak()
{
    reached("requestBreak");
}

void mainWindow::leftTabOption(int option)
{
    Q_UNUSED(option)
    reached("leftTabOption");
}

void mainWindow::leftTabChanged(int index)
{
    Q_UNUSED(index)
    reached("leftTabChanged");
}

void mainWindow::setCropCenter(double x, double y)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    reached("setCropCenter");
}

void mainWindow::addHealUndoStep(QRect area)
{
    Q_UNUSED(area)
    reached("addHealUndoStep");
}

void mainWindow::removeLastFromHistory()
{
    reached("removeLastFromHistory");
}

void mainWindow::toneMappingOptionsToggled()
{
    reached("toneMappingOptionsToggled");
}

void mainWindow::switchPresetUp()
{
    reached("switchPresetUp");
}

void mainWindow::switchPresetDown()
{
    reached("switchPresetDown");
}

void mainWindow::goToPreset(QChar letter)
{
    Q_UNUSED(letter)
    reached("goToPreset");
}

void mainWindow::switchUp()
{
    reached("switchUp");
}

void mainWindow::switchDown()
{
    reached("switchDown");
}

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

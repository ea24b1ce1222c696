/*
 * Installs the stop-signal handlers before anything else runs, then returns the program's result
 * as the exit status.
 */
#include "engine/platform/stopSignal.h"
#include "gui/core/startup.h"

int main(int argc, char *argv[])
{
    installStopSignalHandlers();
    return runLumetra(argc, argv);
}

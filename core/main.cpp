/*
 * Reads the command line in two passes, one before and one after the application object is
 * created, and logs the outcome of both. The second pass leaves its values in the shared
 * startupParams, from which logStartupParams prints them, so the parse has to come first. No event
 * loop is entered.
 */
#include "core/commandLine.h"
#include "core/debugLog.h"
#include "core/processGlobals.h"
#include "core/myApplication.h"

#include <QDateTime>

namespace
{
// Writes the raw arguments and then the parsed values, so a misread option can be found by
// comparing the two. Each converted string is a temporary that lives until its logMessage call
// returns, so the pointer passed stays valid.
void logStartupParams(int argc, char **argv)
{
    logMessage("\n");
    for (int i = 1; i < argc; ++i)
        logMessage("argv[%d] = %s\n", i, argv[i]);
    logMessage("\n");
    const startupParams_t &p = startupParams;
    for (const QString &photo : p.inputPhotos)
        logMessage("PARAMS: inputPhoto='%s'\n", photo.toLocal8Bit().constData());
    logMessage("PARAMS: no_tonemapping=%d\n", p.no_tonemapping);
    logMessage("PARAMS: autoProcess=%d\n", p.autoProcess);
    logMessage("PARAMS: plugin=%d\n", p.plugin);
    logMessage("PARAMS: pluginSrcDir=%s\n", p.pluginSrcDir.toLocal8Bit().constData());
    logMessage("PARAMS: outputFn=%s\n", p.outputFn.toLocal8Bit().constData());
    logMessage("PARAMS: outputHdrFn=%s\n", p.outputHdrFn.toLocal8Bit().constData());
    logMessage("PARAMS: outputDir=%s\n", p.outputDir.toLocal8Bit().constData());
    logMessage("PARAMS: settings=%s\n", p.settings.toLocal8Bit().constData());
    logMessage("PARAMS: smartMerge=%d\n", p.smartMerge);
    logMessage("PARAMS: stack=%d\n", p.stack);
    logMessage("PARAMS: autoAlign=%d\n", p.autoAlign);
    logMessage("PARAMS: defringe=%d\n", p.defringe);
    logMessage("PARAMS: autoLensCorrection=%d\n", p.autoLensCorrection);
    logMessage("PARAMS: autoDeghost=%d\n", p.autoDeghost);
    logMessage("PARAMS: noiseFilter=%d (%d, %d)\n", p.noiseFilter, p.noiseFilterStrength, p.noiseFilterSoftness);
    logMessage("PARAMS: panoramaMode=%d\n", p.panoramaMode);
    logMessage("PARAMS: outputColorSpace=%d\n", p.outputColorSpace);
    logMessage("PARAMS: outputFormat=%d (bit depth: %d)\n", int(p.outputFormat), p.bitDepth);
    logMessage("\n");
}
} // namespace

// For now the program only comes up, reads its command line, writes the head of its log and ends;
// the main window arrives with its own subsystem.
int main(int argc, char *argv[])
{
    progressCounter = 0;
    progressMaximum = 1;
    const startupSwitches_t switches = readStartupSwitches(argc, argv);

    // Both flags are lowered before the application object exists; startupComplete rises only
    // after the parameters are parsed and logged.
    startupFilesQueued = false;
    startupComplete = false;
    myApplication app(argc, argv);
    myApplication::setStyle("Fusion");
    myApplication::setApplicationName("Lumetra");
    myApplication::setApplicationVersion("3.20");

    logMessage("Starting: %s %s, ", "Lumetra", "3.20");
    logMessage("Build: 11.2026 (Nov 12 2026, 17:05:23)\n");
    logMessage("Log timestamp: %s\n",
               QDateTime::currentDateTime().toString("yyyy.MM.dd HH:mm:ss").toLocal8Bit().constData());
    logMessage("ARG_0 = %s\n", argv[0]);
    // The list leaves out the program name, so its entry 0 is logged as ARG_1.
    for (int i = 0; i < switches.lowerArguments.size(); ++i)
        logMessage("ARG_%d = %s\n", i + 1, switches.lowerArguments.at(i).toLocal8Bit().constData());

    parseCommandLine(argc, argv);
    // Qt's messages go to this handler only from here until the null below restores Qt's default
    // one.
    qInstallMessageHandler(messageHandler);
    logStartupParams(argc, argv);

    startupComplete = true;
    qInstallMessageHandler(nullptr);
    return 0;
}

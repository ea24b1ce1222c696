#pragma once

// The settings a benchmark runs with: the registry file and the scratch folder lie in a temporary
// folder of the run, so no benchmark reads or changes the user's settings.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/platform/registrySettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>

/// The toolkit's messages in a benchmark: its debug and info lines (a loader's trace of each strip
/// it reads) are dropped, so that they do not bury the figures; warnings and worse still reach
/// standard error, since a benchmark must not hide a fault.
inline void benchMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        std::abort();
}

/// Starts a benchmark's run: `folder` becomes the registry of this process and of the processes it
/// starts, with the debug log off whatever the user's own settings say (a user who switched the log
/// on, or a test run that was stopped before it switched it back, would otherwise have every
/// decoder's trace lines in the benchmark's output, and in the output file of a decoding program
/// that writes to standard output); the toolkit's debug lines are dropped; standard output goes
/// out line by line, so that each figure shows as it is measured also into a file or a pipe.
inline void beginBenchRun(const QString &folder)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setRegistryFolder(folder);
    openRegistryKey()->setValue("LogToFile", 1);
    qputenv("LUMETRA_SETTINGS_DIR", QFile::encodeName(folder));
    resetDebugLog();
    qInstallMessageHandler(benchMessageHandler);
}

/// A registry of the run's own in a temporary folder, with the debug log off (see
/// beginBenchRun), for benchmarks that need no settings record.
class benchRegistry_t
{
  public:
    explicit benchRegistry_t(const QString &folderTemplate = QDir::tempPath() + "/lumetra-bench-XXXXXX")
        : folder(folderTemplate)
    {
        beginBenchRun(folder.path());
    }
    QTemporaryDir folder;
};

class benchSettings_t
{
  public:
    explicit benchSettings_t(const QString &folderTemplate = QDir::tempPath() + "/lumetra-bench-XXXXXX")
        : scratch(folderTemplate)
    {
        // The registry folder first: the store reads its values when it is made.
        beginBenchRun(scratch.path());
        owned.reset(new programOptionsSettings());
        settingsStore = owned.get();
        owned->scratchpad.pathCurrent = scratch.path();
    }
    ~benchSettings_t() { settingsStore = nullptr; }
    benchSettings_t(const benchSettings_t &) = delete;
    benchSettings_t &operator=(const benchSettings_t &) = delete;

    QTemporaryDir scratch;
    programOptionsSettings &store() { return *owned; }

  private:
    std::unique_ptr<programOptionsSettings> owned;
};

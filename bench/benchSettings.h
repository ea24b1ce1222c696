#pragma once

// The settings a benchmark runs with: the registry file and the scratch folder lie in a temporary
// folder of the run, so no benchmark reads or changes the user's settings.

#include "core/processGlobals.h"
#include "core/programOptionsSettings.h"
#include "platform/registrySettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

class benchSettings_t
{
  public:
    explicit benchSettings_t(const QString &folderTemplate = QDir::tempPath() + "/lumetra-bench-XXXXXX")
        : scratch(folderTemplate)
    {
        // The registry folder first: the store reads its values when it is made.
        setRegistryFolder(scratch.path());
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

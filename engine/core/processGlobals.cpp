#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"

std::atomic<int64_t> progressCounter{0};
std::atomic<int64_t> progressMaximum{0};
std::atomic<bool> stopBackgroundWork{false};
std::atomic<bool> toneMappingBusy{false};
std::atomic<bool> batchRunning{false};

// Defined here rather than with its class, so that code which only reads the thread limits (a
// decoder, a small tool) links without the settings class and everything its meta-object pulls in.
programOptionsSettings *settingsStore = nullptr;

QMutex toneMappingMutex;
QMutex tempFileMutex;
QMutex displayMutex;

void resetProcessGlobals()
{
    progressCounter = 0;
    progressMaximum = 0;
    stopBackgroundWork = false;
    toneMappingBusy = false;
}

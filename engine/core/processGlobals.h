#pragma once

#include <QMutex>
#include <atomic>
#include <cstdint>

// Process-wide progress, break flags and locks shared by every long job. Bands advance the
// progress atomically; the active window's timer turns it into a percentage.

/// Units of work done so far by the running job (bands add to it atomically).
extern std::atomic<int64_t> progressCounter;
/// Units of work of the running job; 0 when no job reports progress.
extern std::atomic<int64_t> progressMaximum;
/// Set by the main window's Break; long loops poll it between bands or lines.
extern std::atomic<bool> breakRequested;
/// Set by the HDR generation's Break; polled by generation, alignment and denoising.
extern std::atomic<bool> hdrBreakRequested;
/// Stops the thumbnail and other background workers.
extern std::atomic<bool> stopBackgroundWork;
/// Set while tone mapping runs; panels return at once while it is set.
extern std::atomic<bool> toneMappingBusy;
/// Set while the batch processor runs a task list.
extern std::atomic<bool> batchRunning;

/// Serialises preview and full tone mapping and result saving.
extern QMutex toneMappingMutex;
/// Serialises the creation of session temporary files.
extern QMutex tempFileMutex;
/// Held around every render of the main view.
extern QMutex displayMutex;

/// Sets a busy flag (such as toneMappingBusy) for its own lifetime and clears it on every path out
/// of the scope.
class busyFlagGuard_t
{
  public:
    explicit busyFlagGuard_t(std::atomic<bool> &flag) : flag(flag) { flag = true; }
    ~busyFlagGuard_t() { flag = false; }
    busyFlagGuard_t(const busyFlagGuard_t &) = delete;
    busyFlagGuard_t &operator=(const busyFlagGuard_t &) = delete;

  private:
    std::atomic<bool> &flag;
};

/// Resets the progress counters and break flags (start-up, and before a new job).
void resetProcessGlobals();

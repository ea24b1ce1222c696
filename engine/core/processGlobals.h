#pragma once

#include <QMutex>
#include <atomic>
#include <cstdint>

// Process-wide progress, flags and locks shared by the jobs outside a run. A run's steps poll the
// run's own cancel and count its own progress (engine/core/runContext.h).

/// Units of work done so far by a job outside a run: the photo loaders, the project files, the
/// tools, the window's own workers and any loop handed no run's progress (bands add to it
/// atomically); the main window's and the tools' timers turn it into a percentage.
extern std::atomic<int64_t> progressCounter;
/// Units of work of that job; 0 when no job reports progress.
extern std::atomic<int64_t> progressMaximum;
/// Stops the thumbnail and other background workers, which belong to no run.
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

/// Resets the progress counters and the flags (start-up, and before a new job).
void resetProcessGlobals();

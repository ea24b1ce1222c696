/*
 * Defines the process-wide atomics through which jobs and their workers share progress and stop
 * requests.
 */
#include "core/jobProgress.h"

std::atomic<int64_t> progressCounter{0};
std::atomic<int64_t> progressMaximum{1};
std::atomic<bool> breakRequested{false};
std::atomic<bool> hdrBreakRequested{false};
std::atomic<bool> stopBackgroundWork{false};
std::atomic<bool> toneMappingBusy{false};

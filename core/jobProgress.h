#pragma once

#include <atomic>
#include <cstdint>

/// Step counter of the running job; band workers and block readers add to it atomically.
extern std::atomic<int64_t> progressCounter;

/// Step total of the running job (at least 1 while a job runs).
extern std::atomic<int64_t> progressMaximum;

/// Break of the running job (the main window's Break button).
extern std::atomic<bool> breakRequested;
/// Break of HDR generation; polled by generation, alignment and denoising.
extern std::atomic<bool> hdrBreakRequested;
/// Stops the thumbnail workers.
extern std::atomic<bool> stopBackgroundWork;
/// Set while a tone mapping runs; panels return at once meanwhile.
extern std::atomic<bool> toneMappingBusy;

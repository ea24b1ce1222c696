#pragma once

#include <atomic>
#include <cstdint>

/// Step counter of the running job; band workers and block readers add to it atomically.
extern std::atomic<int64_t> progressCounter;

/// Step total of the running job (at least 1 while a job runs).
extern std::atomic<int64_t> progressMaximum;

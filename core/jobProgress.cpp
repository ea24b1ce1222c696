#include "core/jobProgress.h"

std::atomic<int64_t> progressCounter{0};
std::atomic<int64_t> progressMaximum{1};

#pragma once

#include <cstdint>

/// The memory a run of this process can have, in bytes: the machine's physical memory, or less
/// where the process's control group is given less. 0 when it cannot be learned.
uint64_t physicalMemoryBytes();

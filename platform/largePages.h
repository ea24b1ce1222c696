#pragma once

#include <cstddef>

/// Asks the system to back a buffer of fresh memory with large pages where it can. On a virtual
/// machine each first touch of a small page is costly, and big pixel buffers are filled whole.
/// Only a hint: when it is refused, nothing changes.
void adviseLargePages(void *buffer, size_t bytes);

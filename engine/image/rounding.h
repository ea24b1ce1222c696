#pragma once

#include <cstdint>

/// Nearest integer with halves rounded up (floor(x + 0.5)) for x in the 32-bit range.
int32_t roundInt(double x);

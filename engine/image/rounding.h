#pragma once

#include <cstdint>

/// Nearest integer with halves rounded up (floor(x + 0.5)) for x in the 32-bit range.
int32_t roundInt(double x);

/// A number as a control of the given range and decimals shows it: clamped into low..high and
/// rounded to the control's last decimal, so that a value from a store or a task decodes as the same
/// value shown and accepted.
double onControlSteps(double value, double low, double high, int decimals);

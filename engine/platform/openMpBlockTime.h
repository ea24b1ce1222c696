#pragma once

// The Windows build's OpenMP runtime lets idle team threads spin for a "block time" before they
// sleep, and the program sets it to 0 before each parallel region. GCC's runtime has no such call;
// the launcher sets OMP_WAIT_POLICY=PASSIVE instead, which has the same effect for the whole run.

/// Sets how long idle OpenMP threads spin, in milliseconds; does nothing with GCC's runtime.
void setOpenMpBlockTime(int milliseconds);

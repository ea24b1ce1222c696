#pragma once

// The Windows build initialises COM once for the process (multithreaded apartment) because its
// image decoders rely on it. Nothing here needs COM, so both calls do nothing.

/// Initialises the process's COM apartment; always succeeds here.
bool initializeComApartment();

/// Releases what initializeComApartment set up; nothing here.
void uninitializeComApartment();

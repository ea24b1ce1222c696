#pragma once

#include <functional>

/// Number of threads for band-parallel and OpenMP pixel work, 1..64: the machine's ideal thread count
/// capped at 64 and at "Performance/CoreCountBatch" in batch mode, else "Performance/CoreCount".
/// Callable from any thread (reads the settings store only).
int workerThreadCount(bool batchMode);

/// workerThreadCount for the run in progress: the batch limit while the batch processor runs.
int workerThreadCount();

/// The machine's ideal thread count (the toolkit's, unless a test replaced it).
int idealThreadCount();

/// Replaces the source of the machine's ideal thread count (tests); an empty function restores the toolkit's.
void setIdealThreadCountFunction(std::function<int()> function);

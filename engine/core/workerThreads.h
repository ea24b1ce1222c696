#pragma once

#include <functional>

/// Which stored core count caps a run's pixel work: a batch task's work keeps to its own, so that
/// the machine stays usable while a long batch runs.
enum class threadRule_t {
    interactive, ///< "Performance/CoreCount": the window's runs and the unattended ones
    batch,       ///< "Performance/CoreCountBatch": a batch task's run
};

/// Number of threads for band-parallel and OpenMP pixel work, 1..64: the machine's ideal thread count
/// capped at 64 and at the stored core count the rule names. Callable from any thread (reads the
/// settings store only).
int workerThreadCount(threadRule_t rule);

/// workerThreadCount for the run in progress: the batch limit while the batch processor runs.
int workerThreadCount();

/// The machine's ideal thread count (the toolkit's, unless a test replaced it).
int idealThreadCount();

/// Replaces the source of the machine's ideal thread count (tests); an empty function restores the toolkit's.
void setIdealThreadCountFunction(std::function<int()> function);

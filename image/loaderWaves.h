#pragma once

#include <cstdint>

// Photos are decoded by waves of loader threads, each photo in a thread of its own; a wave starts
// only when the previous one has fully finished.

/// Most loaders a wave may hold.
constexpr int maxLoadersPerWave = 200;

/// Loaders of the next wave for pending photos of a width x height project with threadCount worker
/// threads: threadCount, or half of it above 40 megapixels so that a wave's buffers fit in memory;
/// then at least 1, at most threadCount and maxLoadersPerWave, and no more than pending (0 when
/// nothing is pending).
int loaderWaveSize(int pending, int threadCount, int64_t width, int64_t height);

/// Threads each of the waveSize loaders may use inside its decoder: threadCount / waveSize, at least 1.
int loaderThreadsEach(int threadCount, int waveSize);

#pragma once

#include "engine/image/pyramid.h"

#include <cstdint>
#include <vector>

/// Deterministic pseudo-random samples (fixed seed per call) for generated test images.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed);

/// Fills level 0 of a made pyramid with deterministic values that suit its pixel type
/// (floats in 0..1, integers over their whole range).
void fillLevel0(pyramid &p, uint32_t seed);

/// Bytes of level i of a pyramid.
int64_t levelBytes(const pyramid &p, int i);

/// Runs body once with 1 pixel thread and once with 8; restores the default afterwards.
template <class Body> void withThreads(int threads, Body body);

#include "engine/image/parallelPixels.h"
template <class Body> void withThreads(int threads, Body body)
{
    setPixelThreadCount(threads);
    body();
    setPixelThreadCount(0);
}

#pragma once

#include "engine/core/workerThreads.h"

/// What differs between the runs a project serves (one in the window, an unattended one, a batch
/// task) for the work that is handed the project rather than the road's settings: the pixel loops
/// of tone mapping, the view and the tools, and the project's own probing. Set where the run
/// starts: the batch runner gives each task its own; the window and an unattended run keep the
/// default.
struct projectRun_t {
    /// The stored core count that caps the pixel work.
    threadRule_t threads = threadRule_t::interactive;
    /// Messages of the project's own operations (probing, colour profiles) only go into
    /// lastMessage, for the run's log to take, instead of a box that no one would answer.
    bool quietMessages = false;
    /// The noise filter of the local-contrast preparation, strength and softness 0..1. A merge's
    /// noise filter (or an HDR image's loader) sets it to match what it filtered, and the window
    /// gives it the values of its local-contrast options before each preparation; a run that names
    /// its own (a batch task) keeps it whatever the merge filtered.
    bool ownLocalContrastNoise = false;
    double localContrastNoiseStrength = 0.2;
    double localContrastNoiseSoftness = 0.2;
    /// The local contrast's "Halo reduction" as the run names it (a batch task's, which its project
    /// file records).
    bool haloReduction = false;
};

#pragma once

#include "engine/core/processGlobals.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

/// The stop request of one run, owned by whoever started the run and polled by its steps' loops
/// between their bands, lines or runs of pixels. Stopping one run leaves every other job alone.
class roadCancelToken
{
  public:
    void cancel() { requested = true; }
    bool cancelled() const { return requested.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> requested{false};
};

/// How far one run has come, counted in the units its loops add from any thread, out of a
/// maximum set by whoever shows it. Each rise of the whole percentage is told to the listener, in
/// order and never lower, until start() counts again from 0.
class runProgress_t
{
  public:
    /// Counts from 0 of maximum units (at least 1).
    void start(int64_t maximum)
    {
        std::lock_guard<std::mutex> lock(telling);
        done.store(0);
        total.store(maximum > 0 ? maximum : 1);
        told = 0;
        toldPercent.store(0);
        if (listener)
            listener(0.0);
    }
    void advance(int64_t units)
    {
        const int64_t reached = done.fetch_add(units, std::memory_order_relaxed) + units;
        const int64_t max = total.load(std::memory_order_relaxed);
        if (!listener || max <= 0)
            return;
        const int percent = int(std::min<int64_t>(100, std::max<int64_t>(0, reached) * 100 / max));
        if (percent <= toldPercent.load(std::memory_order_relaxed))
            return;
        std::lock_guard<std::mutex> lock(telling);
        if (percent <= told)
            return;
        told = percent;
        toldPercent.store(percent, std::memory_order_relaxed);
        listener(percent / 100.0);
    }
    /// The count is complete: the listener hears 1 unless it heard it already.
    void finish()
    {
        done.store(std::max(done.load(), total.load()));
        std::lock_guard<std::mutex> lock(telling);
        if (told >= 100 || !listener)
            return;
        told = 100;
        toldPercent.store(100, std::memory_order_relaxed);
        listener(1.0);
    }
    /// The share of the maximum counted so far, 0..1.
    double fraction() const
    {
        const int64_t max = total.load();
        return max > 0 ? std::min(1.0, double(std::max<int64_t>(0, done.load())) / double(max)) : 0.0;
    }
    /// Who hears each new percentage (called on the thread of the loop that reached it); set before
    /// the run's loops start.
    void listen(std::function<void(double)> heard)
    {
        std::lock_guard<std::mutex> lock(telling);
        listener = std::move(heard);
    }

  private:
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<int> toldPercent{-1};
    std::mutex telling;
    int told = -1;
    std::function<void(double)> listener;
};

/// What a run hands the loops of its steps: its stop request and its progress, which it always
/// counts into, never into a counter of the whole program. A context with neither belongs to no
/// run: a job nobody stops (the tools, a dialog's own worker, a loop called without a context)
/// counts into the process-wide progressCounter that the window's and the tools' bars read.
struct runContext_t {
    roadCancelToken *cancel = nullptr;
    runProgress_t *progress = nullptr;

    bool cancelled() const { return cancel && cancel->cancelled(); }
    void advance(int64_t units) const
    {
        if (progress)
            progress->advance(units);
        else if (!cancel)
            progressCounter.fetch_add(units, std::memory_order_relaxed);
    }
};

/// The same for a loop handed its run by pointer (null: a job outside any run, which counts into
/// the process-wide progressCounter).
inline bool runCancelled(const runContext_t *run)
{
    return run && run->cancelled();
}

inline void advanceRun(const runContext_t *run, int64_t units)
{
    if (run)
        run->advance(units);
    else
        progressCounter.fetch_add(units, std::memory_order_relaxed);
}

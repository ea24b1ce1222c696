#pragma once

#include <atomic>

/// The stop request of one run of the road, owned by whoever started the run and polled by its
/// steps between their parts. Stopping one run leaves every other job alone: the process-wide
/// break flags stop only the work they always stopped.
class roadCancelToken
{
  public:
    void cancel() { requested = true; }
    bool cancelled() const { return requested.load(); }

  private:
    std::atomic<bool> requested{false};
};

#pragma once

#include <QString>

/// Keeps the computer from sleeping or idling away while long unattended work runs: a "block"
/// inhibitor of systemd-logind (sleep and idle) held as long as the object holds it. Without a
/// system bus or logind nothing is held; the work goes on all the same.
class sleepInhibitor
{
  public:
    sleepInhibitor() = default;
    ~sleepInhibitor();
    sleepInhibitor(const sleepInhibitor &) = delete;
    sleepInhibitor &operator=(const sleepInhibitor &) = delete;

    /// Asks logind for the inhibitor; why is the reason its listing shows. True when one is held.
    bool acquire(const QString &why);
    /// Gives the inhibitor back (nothing when none is held).
    void release();
    bool held() const { return fd >= 0; }
    /// Why the last acquire failed, for the debug log.
    QString lastError;

  private:
    int fd = -1;
};

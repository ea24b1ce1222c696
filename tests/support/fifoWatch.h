#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

/// A FIFO of the test's own that tells whether anything opened it for reading. A thread keeps
/// trying to open its writing end, which succeeds only while a reader holds it open (or waits in
/// its open), and closes it again at once: a reader that would wait for a writer for ever is let
/// go with an empty file, and the test can fail instead of hanging.
class fifoWatch
{
  public:
    explicit fifoWatch(const QString &path);
    ~fifoWatch();
    fifoWatch(const fifoWatch &) = delete;
    fifoWatch &operator=(const fifoWatch &) = delete;

    /// False when the FIFO could not be made (why() says why).
    bool ready() const { return made; }
    QString why() const { return reason; }
    /// How many times a reader had it open.
    int readers() const { return opened.load(); }

  private:
    QString path;
    bool made = false;
    QString reason;
    std::atomic<int> opened{0};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};

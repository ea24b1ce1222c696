#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>

// The one way tests wait: for a state or an event, never for a fixed time. The time limits are
// generous bounds for a hung run, not expectations; a loaded machine only makes a wait longer.
// Header only: the fixtures the benchmarks share use it too.

/// Runs the calling thread's event loop, deferred deletions included, until `done` holds or `ms`
/// pass; true when `done` holds. The loop wakes for every event the thread receives and at least
/// every few milliseconds besides, for a state another thread changes without posting an event.
inline bool waitUntil(const std::function<bool()> &done, int ms = 240000)
{
    const QDeadlineTimer deadline(ms);
    QTimer poll;
    poll.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside the application's own loop the toolkit leaves deferred deletions queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

/// As waitUntil, without running any event: for a state another thread sets while an event of this
/// thread (a timer, a posted call) must not run yet.
inline bool waitUntilWithoutEvents(const std::function<bool()> &done, int ms = 240000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QThread::usleep(200);
    }
    return true;
}

/// Handles every event posted to the calling thread before this call (and the deferred deletions
/// they leave): a marker is posted behind them and the event loop runs until it comes through. A
/// check that something did not happen follows this: a queued call, a finished job's relay or a
/// zero-time timer posted before the marker has run by then. False when the marker never came.
inline bool handleEventsPostedSoFar()
{
    bool reached = false;
    QObject marker;
    // Posted events of one priority are handled in the order they were posted.
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return waitUntil([&reached] { return reached; });
}

/// A thread of this process named `name` (a QThread's objectName, or its class name when it has
/// none) is asleep: blocked on a lock, a condition or an empty event queue. The way to know that a
/// job has come as far as it can while the test holds what it waits for. Reads the kernel's record
/// of the process's threads (Linux).
inline bool threadSleeps(const QByteArray &name)
{
    // The kernel keeps the first 15 bytes of a thread's name.
    const QByteArray wanted = name.left(15);
    const QDir tasks("/proc/self/task");
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != wanted)
            continue;
        QFile stat(tasks.filePath(task + "/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last
        // ')'. "S" is a sleep the thread chose: a futex, a poll, a condition.
        const QByteArray record = stat.readAll();
        const int close = record.lastIndexOf(')');
        if (close >= 0 && close + 2 < record.size() && record.at(close + 2) == 'S')
            return true;
    }
    return false;
}

#pragma once

#include "engine/core/workerWiring.h"
#include "tests/support/eventWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>

#include <functional>

// Test harnesses run a worker's job the way the program does (engine/core/workerWiring.h): a QThread of
// its own with its own event loop, the worker moved to it, the thread's started() invoking the job
// slot, and the worker's finished signal reaching the owner's finishing slot through the
// program's startWorkerThread. The finishing slot ends with deleteWorker, whose deletion quits the
// thread. A job that breaks this road (its thread ending before the finished signal reached the
// owner, say) then fails the test instead of passing unnoticed.

/// Starts `job` of `worker` on a new thread, wired to `finishingSlot` of `owner` (which lives on
/// the calling thread); returns the started thread, which deletes itself once finished. The thread
/// bears the worker's class name, by which threadSleeps (tests/support/eventWait.h) finds it.
template <class Worker, class JobSlot, class Owner, class... Args>
QThread *startJobAsTheProgramDoes(Worker *worker, JobSlot job, Owner *owner, void (Owner::*finishingSlot)(Args...))
{
    auto *thread = new QThread;
    thread->setObjectName(QString::fromLatin1(worker->metaObject()->className()));
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, job);
    startWorkerThread(worker, owner, finishingSlot);
    thread->start(QThread::InheritPriority);
    return thread;
}

/// Runs the calling thread's events until `done` holds, every job thread has ended, or `ms` pass.
/// True when `done` holds. A thread that ends before `done` holds means a finished signal that
/// never reached its owner: waiting longer would not help.
inline bool runJobsUntil(const std::function<bool()> &done, const QList<QPointer<QThread>> &threads, int ms = 300000)
{
    const auto anyRunning = [&threads] {
        for (const QPointer<QThread> &thread : threads)
            if (thread && !thread->isFinished())
                return true;
        return false;
    };
    if (waitUntil([&] { return done() || !anyRunning(); }, ms) && !done()) {
        // One last turn: a finishing call posted just before the thread ended.
        handleEventsPostedSoFar();
    }
    return done();
}

/// Waits for the job threads to end (their workers are deleted by the finishing slots) and lets
/// them delete themselves, as the program's event loop would.
inline void endJobThreads(const QList<QPointer<QThread>> &threads)
{
    for (const QPointer<QThread> &thread : threads)
        while (thread && !thread->wait(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Runs `job` of a worker the caller owns (on the stack or in a smart pointer) as the program runs
/// it, for a worker whose finished signal has no arguments: a thread of its own, started()
/// invoking the job, finished reaching a finishing slot on this thread through startWorkerThread.
/// Where the program's finishing slot would delete the worker, this one hands it back to the
/// caller's thread (moved back from inside its own thread, which then ends), so that the caller
/// reads its results and deletes it as before. Returns how often the finishing slot ran (1 when
/// the job ended as it should, 0 when its finished signal never reached the owner).
template <class Worker, class JobSlot> int runJobAsTheProgramDoes(Worker *worker, JobSlot job, int ms = 300000)
{
    struct owner_t : QObject {
        Worker *worker = nullptr;
        int calls = 0;
        void jobFinished()
        {
            ++calls;
            QThread *home = QThread::currentThread();
            Worker *w = worker;
            QMetaObject::invokeMethod(
                w,
                [w, home] {
                    w->moveToThread(home);
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        }
    } owner;
    owner.worker = worker;
    const QList<QPointer<QThread>> threads{startJobAsTheProgramDoes(worker, job, &owner, &owner_t::jobFinished)};
    runJobsUntil([&] { return owner.calls > 0; }, threads, ms);
    if (owner.calls == 0) {
        // The thread ended without the finished signal: the worker stays in it; take it back.
        for (const QPointer<QThread> &thread : threads)
            if (thread)
                thread->wait();
    }
    endJobThreads(threads);
    // The wiring's connections must not outlive this run: the owner's destruction would delete the
    // caller's worker, and a later finished signal would find the owner gone and delete it too.
    QObject::disconnect(&owner, &QObject::destroyed, worker, nullptr);
    QObject::disconnect(worker, &Worker::finished, worker, nullptr);
    return owner.calls;
}

#pragma once

#include "engine/platform/vectorState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <tuple>
#include <type_traits>
#include <utility>

// Every long job runs in a worker object (a QObject without parent) that lives in a QThread of its
// own. One wiring rule makes the job body run off the GUI thread, the finishing slot run on the
// owner's thread after the job slot has returned, and worker and thread destroy themselves in the
// right order even when the owner goes away first. Dialogs that own a job (manual alignment, the
// LUT browser) use the same helper with themselves as owner.
//
// A starter does, in this order:
//     job.thread = new QThread;            // no parent
//     job.worker = new someWorker(...);    // no parent, input fields filled
//     job.worker->moveToThread(job.thread);
//     QObject::connect(job.thread, SIGNAL(started()), job.worker, SLOT(doIt()));
//     startWorkerThread(job.worker, this, &owner::doItFinished);
//     job.thread->start(QThread::InheritPriority);
// and the finishing slot ends with deleteWorker(job.worker).

/// The worker and thread of one kind of job. worker is null while no job of that kind runs; thread is
/// only remembered for waiting and interruption: the thread deletes itself, so take a QPointer to it
/// before use.
template <class Worker> struct workerSlot_t {
    Worker *worker = nullptr;
    QThread *thread = nullptr;
};

/// Carries a worker's finished signal (with its arguments, if any) to the owner's finishing slot.
/// Runs in the worker's thread, after the job slot has returned (queued, the worker as context).
template <class Owner, class... Args> struct finishRelay {
    QPointer<Owner> ownerRef;
    Owner *owner;
    QObject *worker;
    void (Owner::*finishingSlot)(Args...);
    /// Receives the posted call: the application object when the owner lives in the GUI thread, so
    /// that an owner deleted right after the test below is never used as a receiver.
    QObject *context;

    void operator()(Args... values) const
    {
        if (ownerRef.isNull()) {
            // Nobody waits for the result any more; the worker's destruction quits its thread.
            worker->deleteLater();
            return;
        }
        // The weak reference is tested again on the owner's thread: the owner may die in between,
        // and then its destruction has already scheduled the worker's deletion.
        QPointer<Owner> guard = ownerRef;
        Owner *target = owner;
        auto slot = finishingSlot;
        std::tuple<std::decay_t<Args>...> arguments(values...);
        QTimer::singleShot(0, context, [guard, target, slot, arguments]() {
            if (!guard.isNull())
                std::apply([&](const auto &...a) { (target->*slot)(a...); }, arguments);
        });
    }
};

/// Makes the four connections of the wiring for a worker that has been moved to its thread (or, for
/// a job run synchronously, left where it was): the worker's finished signal reaches the owner's
/// finishing slot through finishRelay; the owner's destruction deletes the worker later; the worker's
/// destruction quits its thread; the finished thread deletes itself. Creates and starts nothing.
/// The finishing slot takes the signal's arguments in the same order (none for a plain finished()).
template <class Worker, class Owner, class... Args>
void startWorkerThread(Worker *worker, Owner *owner, void (Owner::*finishingSlot)(Args...))
{
    static_assert(std::is_base_of<QObject, Owner>::value, "the owner of a job is a QObject");
    QObject *context = owner;
    if (QCoreApplication::instance() && owner->thread() == QCoreApplication::instance()->thread())
        context = QCoreApplication::instance();
    finishRelay<Owner, Args...> relay{QPointer<Owner>(owner), owner, worker, finishingSlot, context};
    QObject::connect(worker, &Worker::finished, worker, relay, Qt::QueuedConnection);
    QObject::connect(owner, &QObject::destroyed, worker, &QObject::deleteLater);
    // The thread started next begins with this thread's vector state (engine/platform/vectorState.h).
    clearUpperVectorState();
    QThread *thread = worker->thread();
    // A worker that was never moved lives in the starter's thread, which must not be told to quit.
    if (thread && thread != QThread::currentThread() && thread != owner->thread()) {
        QObject::connect(worker, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

/// The last step of every finishing slot: a worker living in the calling thread (never moved, or its
/// thread already gone) is deleted at once, any other is deleted later in its own thread, whose event
/// loop still runs. The pointer becomes null.
template <class Worker> void deleteWorker(Worker *&worker)
{
    if (!worker)
        return;
    if (worker->thread() == QThread::currentThread() || worker->thread() == nullptr)
        delete worker;
    else
        worker->deleteLater();
    worker = nullptr;
}

/// Waits at shut-down for a job to end: runs the calling thread's events except user input until
/// `worker` is null (its finishing slot clears it), so that queued finishing slots and timers still
/// run but nothing new starts; asks the thread to stop once interruptPass x 100 ms have passed; then
/// waits for the thread itself. A finishing slot that starts the next step of the job on a new
/// worker and thread is waited for as well: both references are read anew after every wake-up.
/// There is no time limit: a job that never ends keeps the caller.
template <class Worker> void waitForWorkerToEnd(Worker *const &worker, QThread *const &thread, int interruptPass)
{
    if (!worker || !thread)
        return;
    // A finished thread deletes itself: hold it through a guarded pointer.
    QPointer<QThread> first(thread);
    QPointer<QThread> current;
    QEventLoop loop;
    QTimer::singleShot(interruptPass * 100, &loop, [first] {
        if (first)
            first->requestInterruption();
    });
    QMetaObject::Connection ended;
    while (worker) {
        if (!thread)
            return; // nothing left to wait on, as when called without a thread
        // The finishing slot clears the pointer and deletes the worker, whose destruction ends its
        // thread: the thread's end comes after the pointer was cleared. (The worker's own type may
        // be incomplete here, its thread's is not.)
        if (thread != current) {
            QObject::disconnect(ended);
            current = thread;
            ended = QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QObject::disconnect(ended);
    // The threads have announced their end; only their last steps remain.
    for (const QPointer<QThread> &ending : {first, current})
        if (ending && ending != QThread::currentThread())
            ending->wait();
}

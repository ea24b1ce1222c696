#pragma once

#include "engine/platform/vectorState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

// The global thread pool passes work to its threads and back under the toolkit's own mutexes and
// semaphores, which the ThreadSanitizer build (LUMETRA_TSAN) cannot see: to it, whatever a pool
// thread reads that the caller wrote, or the caller reads afterwards that a pool thread wrote, is a
// race. The hand-overs the pool guarantees are marked for it here; elsewhere the marks are empty.
#ifdef LUMETRA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void handOverRelease(void *token)
{
    __tsan_release(token);
}
inline void handOverAcquire(void *token)
{
    __tsan_acquire(token);
}
#else
inline void handOverRelease(void *) {}
inline void handOverAcquire(void *) {}
#endif

/// QtConcurrent::blockingMap with its hand-overs marked: each call sees what was written before, and
/// the caller sees what every call wrote.
template <typename Sequence, typename Function> void blockingMapInPool(Sequence &sequence, Function function)
{
    char token = 0;
    handOverRelease(&token);
    clearUpperVectorState(); // a pool thread made now starts with this thread's state
    QtConcurrent::blockingMap(sequence, [&token, &function](typename Sequence::value_type &item) {
        handOverAcquire(&token);
        clearUpperVectorState();
        function(item);
        handOverRelease(&token);
    });
    handOverAcquire(&token);
}

/// One mark for the start of every task of runInPool: a task reads nothing of its own before it has
/// taken it, not even its captures, which the caller wrote.
inline char poolStartToken;

/// For tasks given to the pool by other means than runInPool: marked before each is handed over,
/// taken as the first thing the task does.
inline void markPoolStart()
{
    handOverRelease(&poolStartToken);
}
inline void takePoolStart()
{
    handOverAcquire(&poolStartToken);
}

/// QtConcurrent::run of `function` with its hand-overs marked: the task sees what the caller wrote
/// before, and waitFromPool with the same `token` (an address of the caller's, one per batch of
/// tasks) sees what the task wrote.
template <typename Function> QFuture<void> runInPool(const void *token, Function function)
{
    markPoolStart();
    clearUpperVectorState(); // a pool thread made now starts with this thread's state
    return QtConcurrent::run([token, function]() {
        takePoolStart();
        clearUpperVectorState();
        function();
        handOverRelease(const_cast<void *>(token));
    });
}

/// Waits for a task of runInPool.
inline void waitFromPool(const void *token, QFuture<void> &future)
{
    future.waitForFinished();
    handOverAcquire(const_cast<void *>(token));
}

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

/// The answers a worker thread asks of an object that lives on the GUI thread (a window or a
/// dialog): the question runs there while the asking thread waits. Once detached (the object goes
/// away), questions get their fallback; one being answered is waited for.
template <class Target> class threadAnswers
{
  public:
    /// Made on the target's thread.
    explicit threadAnswers(Target *target) : link(std::make_shared<link_t>()), targetThread(QThread::currentThread())
    {
        link->target = target;
    }

    /// The target goes away: later questions get their fallback. False when an answer is running.
    bool detach()
    {
        std::lock_guard<std::mutex> locked(link->lock);
        link->target = nullptr;
        link->changed.notify_all();
        return !link->answering;
    }

    /// Runs answer(target) on the target's thread and waits for it; fallback when there is no target.
    template <class Result, class Answer> Result ask(Answer answer, Result fallback)
    {
        if (QThread::currentThread() == targetThread) {
            Target *target = nullptr;
            {
                std::lock_guard<std::mutex> locked(link->lock);
                target = link->target;
            }
            return target ? answer(target) : fallback;
        }
        struct pending_t {
            Result result;
            bool done = false;
        };
        auto pending = std::make_shared<pending_t>(pending_t{fallback});
        {
            std::lock_guard<std::mutex> locked(link->lock);
            if (!link->target)
                return fallback;
        }
        // The answer runs on the target's thread only while this thread still waits for it, so what
        // it reads of this thread's stack is still there; a target that let go meanwhile gets no
        // question.
        const std::shared_ptr<link_t> shared = link;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared, pending, &answer] {
                Target *target = nullptr;
                {
                    std::lock_guard<std::mutex> locked(shared->lock);
                    if (!shared->target || pending->done)
                        return;
                    target = shared->target;
                    shared->answering = true;
                }
                const Result result = answer(target);
                std::lock_guard<std::mutex> locked(shared->lock);
                pending->result = result;
                pending->done = true;
                shared->answering = false;
                shared->changed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> locked(link->lock);
        link->changed.wait(locked, [&] { return pending->done || (!link->target && !link->answering); });
        // Given up on: an answer that did not start yet never will.
        pending->done = true;
        return pending->result;
    }

  private:
    /// Shared with the answers on their way to the target's thread, which may outlive this.
    struct link_t {
        std::mutex lock;
        std::condition_variable changed;
        Target *target = nullptr; ///< null once detached
        bool answering = false;   ///< the target's thread is in an answer
    };
    std::shared_ptr<link_t> link;
    QThread *targetThread = nullptr;
};

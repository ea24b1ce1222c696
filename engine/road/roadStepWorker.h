#pragma once

#include "engine/core/workerWiring.h"
#include "engine/road/roadReporter.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class processingRoad;

/// Runs one step of a road on the thread it was moved to and tells how it ended, so that a window
/// stays responsive while the step works. Started with startRoadWorker below; it keeps the road
/// alive until it is gone itself, so that an owner that goes away during the step leaves it nothing
/// dangling.
class roadStepWorker : public QObject
{
    Q_OBJECT
  public:
    roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step);
    /// The whole load step, probe and decode, of these photos.
    roadStepWorker(std::shared_ptr<processingRoad> road, const QStringList &files);
    /// A run of several steps on the road, in the order job takes them (an automatic run from the
    /// photos to the saved picture); step is the last one it may come to. job returns whether the
    /// run came to its end.
    roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step, std::function<bool()> job);

    const roadStep_t step;
    /// Whether the step had work to do when it was started (a passed-over step still runs, to move
    /// the road on).
    const bool runs;
    /// The photos of the load step; empty for any other step.
    const QStringList files;

    /// Waits, on another thread, until the step has returned; for an owner that goes away while it
    /// runs and must not leave it working on what the owner hands on. Only for a started step.
    void waitUntilDone();

  public slots:
    void doIt();

  signals:
    /// The step ended: done (or passed over), or failed or cancelled.
    void finished(bool ok);

  private:
    std::shared_ptr<processingRoad> road;
    std::function<bool()> job;
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
};

/// Starts worker on a thread of its own with the program's worker wiring (engine/core/workerWiring.h):
/// its finished(bool) reaches owner's finishing slot on the owner's thread, which ends with
/// deleteWorker. thread receives the new thread (it deletes itself once the worker is gone).
/// Returns worker.
template <class Owner>
roadStepWorker *startRoadWorker(roadStepWorker *worker, QThread *&thread, Owner *owner, void (Owner::*finished)(bool))
{
    thread = new QThread;
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &roadStepWorker::doIt);
    startWorkerThread(worker, owner, finished);
    thread->start(QThread::InheritPriority);
    return worker;
}

#pragma once

#include "engine/road/roadReporter.h"

#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

class processingRoad;

/// Runs one step of a road on the thread it was moved to and tells how it ended, so that a window
/// stays responsive while the step works. Started with the program's worker wiring
/// (engine/core/workerWiring.h); it keeps the road alive until it is gone itself, so that an owner
/// that goes away during the step leaves it nothing dangling.
class roadStepWorker : public QObject
{
    Q_OBJECT
  public:
    roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step);
    /// The whole load step, probe and decode, of these photos.
    roadStepWorker(std::shared_ptr<processingRoad> road, const QStringList &files);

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
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
};

#pragma once

#include "engine/road/batchTaskRun.h"
#include "gui/batch/batchReporter.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>

class batch;
class processingProject;

/// One batch task started from the batch window: the engine's run of the task on a thread of its
/// own, its lines in the window's log. The window decides nothing of what the task does next; it
/// only hears when the task has ended, and holds it while it asks whether to stop the run.
class batchTaskRoad : public QObject
{
    Q_OBJECT
  public:
    batchTaskRoad(batch *window, const batchTaskJob_t &job);
    /// Stops a task still running and waits for its thread: the project it works on goes with this
    /// object.
    ~batchTaskRoad() override;
    batchTaskRoad(const batchTaskRoad &) = delete;
    batchTaskRoad &operator=(const batchTaskRoad &) = delete;

    /// Starts the task; false when it cannot start (no project could be made), finished is then
    /// not emitted.
    bool start();
    bool cancelled() const { return task.cancelled(); }
    /// The task's own project, which lives as long as this object.
    processingProject *taskProject() const { return task.taskProject(); }
    /// While held, a step that ends starts no next one; released, the task goes on.
    void hold(bool on) { task.hold(on); }

  signals:
    /// The task has ended: all its outputs written, or not.
    void finished(bool ok);

  private:
    batchReporter reporter;
    batchTaskRun task;
    QPointer<QThread> thread; ///< deletes itself once done
};

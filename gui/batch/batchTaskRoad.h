#pragma once

#include "engine/batch/batchRunOptions.h"
#include "engine/core/runContext.h"
#include "engine/output/resultNaming.h"
#include "engine/road/roadSettings.h"
#include "gui/batch/batchReporter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <memory>

class batch;
class processingProject;
class processingRoad;
class roadStepWorker;
class saveProjectWorker;

/// What one batch task does on the road, as the runner settled it before the task starts.
struct batchTaskJob_t {
    QStringList photos;
    /// The merge as the task asks for it; the save choices are the run's, the names each output's.
    roadSettings_t settings;
    /// The run's choices with the task, its destination and HDR output; the task's project reads
    /// them through its run record.
    batchRunOptions_t run;
    /// The task's destination, base name, formats and save choices.
    batchResultTask_t output;
    /// The settings file of each tone-mapped output, in order, and the name suffix of each.
    QStringList settingsFiles;
    QStringList suffixes;
};

/// One batch task run on the road: a project of its own, one processingRoad built from the task's
/// settings, each step on a thread of its own started when the one before it has finished, and
/// every output (one per preset of a series) prepared, rendered and saved again on the same merge.
/// What happens goes to the batch window's log; the main window takes no part.
class batchTaskRoad : public QObject
{
    Q_OBJECT
  public:
    batchTaskRoad(batch *window, const batchTaskJob_t &job);
    /// Waits for a step still running: the project it works on goes with this object.
    ~batchTaskRoad() override;
    batchTaskRoad(const batchTaskRoad &) = delete;
    batchTaskRoad &operator=(const batchTaskRoad &) = delete;

    /// Starts the task; false when it cannot start (no project could be made), finished is then
    /// not emitted.
    bool start();
    bool cancelled() const { return token.cancelled(); }
    /// The task's own project, which lives as long as this object: what it loaded and merged can be
    /// looked at once the task has ended.
    processingProject *taskProject() const { return project.get(); }
    /// While held, a step that ends starts no next one; released, the task goes on (or ends, when
    /// cancelled meanwhile). The batch window holds the task while it asks whether to stop it, so
    /// that the question is answered before the task can end.
    void hold(bool on);

  signals:
    /// The task has ended: all its outputs written, or not.
    void finished(bool ok);

  private:
    void startStep(roadStep_t step);
    void stepFinished(bool ok);
    /// What follows a step that ended so.
    void goOnAfter(roadStep_t step, bool ok);
    /// The task's choice of exposure values for its photos once they are loaded, and the log's
    /// warnings of them.
    void takeTaskExposures();
    /// The HDR image is made: its file checked, then the first output.
    void merged();
    /// The next output's settings, then the project file with the first of them, then its render;
    /// the end after the last one.
    void startOutput();
    /// The output's names and save choices, then its preparation, render and save.
    void renderOutput();
    /// Writes the task's project file on a thread of its own, then goes on with the output.
    bool startProjectSave(const QString &path, const freshNames_t &freeNames);
    void projectSaved();
    void end(bool ok);
    QString text(const char *words) const;

    batch *window;
    batchTaskJob_t job;
    batchReporter reporter;
    roadCancelToken token;
    std::unique_ptr<processingProject> project;
    std::shared_ptr<processingRoad> road;
    roadStepWorker *worker = nullptr;
    QThread *workerThread = nullptr;
    saveProjectWorker *projectWorker = nullptr;
    QPointer<QThread> projectThread; ///< deletes itself once done
    /// The exposure values' source the photos took, as the project file records it.
    int evSource = 0;
    int output = 0;     ///< the output being made
    QString resultPath; ///< its file
    bool ended = false;
    bool held = false;
    /// A step ended while held: which, and how.
    bool waiting = false;
    roadStep_t waitingStep = roadStep_t::load;
    bool waitingOk = false;
};

#pragma once

#include "engine/batch/batchRunOptions.h"
#include "engine/core/runContext.h"
#include "engine/output/resultNaming.h"
#include "engine/road/roadReporter.h"
#include "engine/road/roadSettings.h"

#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

class batchTaskReporter;
class processingProject;
class processingRoad;
class programOptionsSettings;
struct batchTaskItemSettings_t;

/// What one batch task does, as the runner settled it before the task starts.
struct batchTaskJob_t {
    QStringList photos;
    /// The merge as the task asks for it, with the task's HDR file; the save choices are the run's,
    /// the names each output's.
    roadSettings_t settings;
    /// The run's choices with the task and its destination; the task's project reads its thread
    /// budget and local-contrast noise from them.
    batchRunOptions_t run;
    /// The task's destination, base name, formats and save choices.
    batchResultTask_t output;
    /// The settings file of each tone-mapped output, in order, and the name suffix of each.
    QStringList settingsFiles;
    QStringList suffixes;
};

/// The run's choices that every output of a batch takes (formats, replacing, colour space, resize,
/// logo, tags and resolution) with the encoders' options, into the record of the batch output.
void takeRunOutputChoices(const batchRunOptions_t &run, const resultEncoderOptions_t &encoder, batchResultTask_t &out);

/// The job of a task whose destination the runner settled in run (the task, its folder and base
/// name) and output: the task's merge over the stored choices (store may be null: the defaults),
/// its HDR file, and one output per settings file (a preset series once per preset).
batchTaskJob_t batchTaskJobOf(const batchTaskItemSettings_t &task, const QStringList &photos,
                              const batchRunOptions_t &run, const batchResultTask_t &output,
                              const programOptionsSettings *store);

/// One batch task from its photos to its files, without a window: a project of its own, the road
/// built from the task's settings (the load with the task's choices and frames, the exposure values
/// as the load chose them, the merge with the task's HDR file), then for each output its settings
/// file, preparation, render and save, and the project file with the first. What happens goes to
/// the reporter as lines of the batch log. The batch window runs it on a thread of its own; a
/// bench runs it where it stands.
class batchTaskRun
{
  public:
    /// The reporter must outlive the run.
    batchTaskRun(const batchTaskJob_t &job, batchTaskReporter *reporter);
    ~batchTaskRun();
    batchTaskRun(const batchTaskRun &) = delete;
    batchTaskRun &operator=(const batchTaskRun &) = delete;

    /// Makes the task's project and road, on the thread that owns the run; false when no project
    /// could be made (nothing runs then).
    bool makeProject();
    /// The whole task, on the calling thread: true when every output was written. Makes the
    /// project first when makeProject was not called.
    bool run();
    /// Stops the task at the next band, line or photo of its step; from any thread.
    void cancel();
    bool cancelled() const { return token.cancelled(); }
    /// While held, a step that ends starts no next one; released, the task goes on (or ends, when
    /// cancelled meanwhile). From any thread: the batch window holds the task while it asks whether
    /// to stop it, so that the question is answered before the task can end.
    void hold(bool on);
    /// The task's own project, which lives as long as this object: what it loaded and merged can be
    /// looked at once the task has ended.
    processingProject *taskProject() const { return project.get(); }

  private:
    bool runTask();
    /// Waits while held; false when the task was cancelled.
    bool goOn();
    /// Runs one step of the road after the line the log tells of it.
    bool runStep(roadStep_t step);
    /// The photos taken and their exposure values, as the log of a task lists them.
    void tellLoaded();
    /// The HDR image is made: its file checked and told.
    bool merged();
    /// One output: its settings, the project file with the first, then its render and save.
    bool makeOutput(int output);
    void loadOutputSettings(int output);
    bool saveProject(const QString &path, const freshNames_t &freeNames);
    QString text(const char *words) const;

    batchTaskJob_t job;
    batchTaskReporter *reporter;
    roadCancelToken token;
    std::unique_ptr<processingProject> project;
    std::unique_ptr<processingRoad> road;
    /// The exposure values' source the photos took, as the project file records it.
    int evSource = 0;
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool held = false;
};

#pragma once

#include "engine/image/projectRun.h"

class processingProject;
struct batchRunOptions_t;

/// The batch run that drives the main window while the batch runner works, null otherwise. The
/// window's steps and dialogs read the running task's choices from it and ask nothing; the engine
/// learns what the task asks through the project's run record, which setWindowBatchRun fills.
batchRunOptions_t *windowBatchRun();

/// Whether a batch run drives the main window.
bool batchDrivesWindow();

/// Hands the main window to a batch run (null: back to the user) and gives the project the run's
/// record: a batch task's thread rule, quiet messages, the task's local-contrast noise filter and
/// HDR file; the window's own record without a run. Called at the start of the run, again once
/// each task is chosen, and at its end.
void setWindowBatchRun(batchRunOptions_t *run, processingProject *project);

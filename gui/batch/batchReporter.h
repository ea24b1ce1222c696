#pragma once

#include "engine/road/batchTaskReporter.h"

#include <QPointer>

class batch;

/// The reporter of a batch task run from the batch window: the task's lines go to the window's
/// log, in the order they were told, on the window's thread.
class batchReporter : public batchTaskReporter
{
  public:
    /// Made on the batch window's thread.
    explicit batchReporter(batch *window);

    /// One log line of the level (see batch::appendLog), from any thread.
    void line(int level, const QString &html) override;

  private:
    QPointer<batch> window;
};

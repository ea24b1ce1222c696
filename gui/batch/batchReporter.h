#pragma once

#include "engine/road/roadReporter.h"

#include <QPointer>

class batch;

/// The reporter of a batch task's road: what the road meets becomes lines of the batch window's log
/// in the colours of their levels, as a task run through the window wrote them; questions take the
/// answer that lets the task go on, as no one is there to give another. Called on the road's thread;
/// the lines reach the log on the window's thread in the order they were told.
class batchReporter : public roadReporter
{
  public:
    /// Made on the batch window's thread.
    explicit batchReporter(batch *window);

    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;

    /// One log line of the level (see batch::appendLog), from any thread.
    void line(int level, const QString &html);

  private:
    QPointer<batch> window;
};

#pragma once

#include "engine/road/roadReporter.h"

/// The reporter of a run with no one at the screen ("--auto", "--plugin"): questions take the
/// affirmative answer, the one that lets the run go on, and go to the log; warnings and the cause
/// of a failed run reach whoever started the run on standard error, and a failure keeps its exit
/// status for the process's end.
class unattendedReporter : public roadReporter
{
  public:
    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    /// A result saved without its tags or profile: one warning naming the file and the cause.
    int notice(roadStep_t step, const roadNotice_t &notice) override;
};

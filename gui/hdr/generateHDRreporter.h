#pragma once

#include "gui/core/threadAnswers.h"

#include "engine/road/roadReporter.h"

#include <QMutex>
#include <QVector>

#include <atomic>

class generateHDR;

/// The reporter of a job the Generate HDR dialog runs on the road: the road's thread asks, the
/// dialog answers on its own thread with its boxes and the end of an unattended run, as it always
/// answered, while the road's thread waits; an unattended job is answered without a person. Once the dialog has let go
/// of the reporter (detach), questions take their default answers, and a question already waiting gets its default at
/// once.
class generateHDRreporter : public roadReporter
{
  public:
    /// Made on the dialog's thread.
    explicit generateHDRreporter(generateHDR *dialog);

    struct heard_t {
        roadStep_t step;
        bool ok;
        bool skipped;
    };
    /// The steps the job's road ended so far, in their order.
    QVector<heard_t> steps() const;

    /// The dialog goes away: no question reaches it any more. Called on the dialog's thread. False
    /// when the dialog is answering a question right now (its step still waits for that answer).
    bool detach();

    /// How far the job's progress span has come, 0..1, as the road last told it.
    double progressHeard() const { return heardProgress.load(); }

    /// Both tell the dialog, on its thread, while the road waits.
    void stepStarted(roadStep_t step) override;
    void stepFinished(roadStep_t step, bool ok, bool skipped) override;
    /// Called on the thread of the loop that reached it: kept for the dialog's timer.
    void progress(roadStep_t step, double fraction) override;
    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;
    roadGhostMask_t ghostMask(roadSettings_t *settings) override;

  private:
    threadAnswers<generateHDR> answers;
    mutable QMutex lock;
    QVector<heard_t> heard;
    std::atomic<double> heardProgress{0.0};
};

#pragma once

#include "engine/road/roadReporter.h"

#include <QMutex>
#include <QPointer>
#include <QVector>

class generateHDR;

/// The reporter of a job the Generate HDR dialog runs on the road: the road's thread asks, the
/// dialog answers on its own thread (a blocking queued call) with its boxes, batch lines and the
/// end of an unattended run, as it always answered; a batch or unattended job is answered without
/// a person. Once the dialog is gone, questions take their default answers.
class generateHDRreporter : public roadReporter
{
  public:
    explicit generateHDRreporter(generateHDR *dialog);

    struct heard_t {
        roadStep_t step;
        bool ok;
        bool skipped;
    };
    /// The steps the job's road ended so far, in their order.
    QVector<heard_t> steps() const;

    void stepFinished(roadStep_t step, bool ok, bool skipped) override;
    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;
    roadGhostMask_t ghostMask(roadSettings_t *settings) override;

  private:
    /// Runs the answer on the dialog's thread and waits for it; fallback when there is no dialog.
    template <class Result, class Answer> Result onDialogThread(Answer answer, Result fallback);

    QPointer<generateHDR> dialog;
    mutable QMutex lock;
    QVector<heard_t> heard;
};

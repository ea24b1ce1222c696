#include "gui/hdr/generateHDRreporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/hdr/generateHDR.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

generateHDRreporter::generateHDRreporter(generateHDR *dialog)
    : link(std::make_shared<link_t>()), dialogThread(QThread::currentThread())
{
    link->dialog = dialog;
}

bool generateHDRreporter::detach()
{
    std::lock_guard<std::mutex> locked(link->lock);
    link->dialog = nullptr;
    link->changed.notify_all();
    return !link->answering;
}

template <class Result, class Answer> Result generateHDRreporter::onDialogThread(Answer answer, Result fallback)
{
    if (QThread::currentThread() == dialogThread) {
        generateHDR *target = nullptr;
        {
            std::lock_guard<std::mutex> locked(link->lock);
            target = link->dialog;
        }
        return target ? answer(target) : fallback;
    }
    struct pending_t {
        Result result;
        bool done = false;
    };
    auto pending = std::make_shared<pending_t>(pending_t{fallback});
    {
        std::lock_guard<std::mutex> locked(link->lock);
        if (!link->dialog)
            return fallback;
    }
    // The answer runs on the dialog's thread only while this thread still waits for it, so what it
    // reads of this thread's stack is still there; a dialog that let go meanwhile gets no question.
    const std::shared_ptr<link_t> shared = link;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, pending, &answer] {
            generateHDR *target = nullptr;
            {
                std::lock_guard<std::mutex> locked(shared->lock);
                if (!shared->dialog || pending->done)
                    return;
                target = shared->dialog;
                shared->answering = true;
            }
            const Result result = answer(target);
            std::lock_guard<std::mutex> locked(shared->lock);
            pending->result = result;
            pending->done = true;
            shared->answering = false;
            shared->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> locked(link->lock);
    link->changed.wait(locked, [&] { return pending->done || (!link->dialog && !link->answering); });
    // Given up on: an answer that did not start yet never will.
    pending->done = true;
    return pending->result;
}

QVector<generateHDRreporter::heard_t> generateHDRreporter::steps() const
{
    QMutexLocker locked(&lock);
    return heard;
}

void generateHDRreporter::progress(roadStep_t step, double fraction)
{
    (void)step;
    heardProgress.store(fraction);
}

void generateHDRreporter::stepFinished(roadStep_t step, bool ok, bool skipped)
{
    QMutexLocker locked(&lock);
    heard.append({step, ok, skipped});
}

void generateHDRreporter::logLine(const QString &line)
{
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void generateHDRreporter::warning(const QString &file, const QString &text)
{
    logMessage("%s: %s\n", file.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void generateHDRreporter::failure(int status, const QString &file, const QString &cause)
{
    // The steps the dialog runs tell their failures by notices; this is only the log's.
    logMessage("road failure %d %s: %s\n", status, file.toLocal8Bit().constData(), cause.toLocal8Bit().constData());
}

int generateHDRreporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    return onDialogThread([&](generateHDR *d) { return d->askBox(type, text, id, buttons); },
                          affirmativeButton(buttons));
}

int generateHDRreporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    return onDialogThread([&](generateHDR *d) { return d->answerNotice(step, notice); }, int(mbCancel));
}

roadGhostMask_t generateHDRreporter::ghostMask(roadSettings_t *settings)
{
    return onDialogThread([&](generateHDR *d) { return d->makeGhostMask(settings); }, roadGhostMask_t::refused);
}

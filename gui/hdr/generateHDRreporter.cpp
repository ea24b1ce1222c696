/*
 * Carries the road's calls over to the Generate HDR dialog through threadAnswers, with a fallback
 * value for each question the dialog does not answer. Finished steps are also kept in a list under
 * a mutex and the progress fraction in an atomic, so both can be read without asking the dialog.
 * Log lines, warnings and failures go to the log alone.
 */
#include "gui/hdr/generateHDRreporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/hdr/generateHDR.h"

#include <QMutexLocker>

generateHDRreporter::generateHDRreporter(generateHDR *dialog) : answers(dialog) {}

bool generateHDRreporter::detach()
{
    return answers.detach();
}

QVector<generateHDRreporter::heard_t> generateHDRreporter::steps() const
{
    QMutexLocker locked(&lock);
    return heard;
}

void generateHDRreporter::progress(roadStep_t step, double fraction)
{
    (void)step;
    // Only stored, without a question to the dialog, so the reporting loop is not held up.
    heardProgress.store(fraction);
}

void generateHDRreporter::stepStarted(roadStep_t step)
{
    answers.ask(
        [&](generateHDR *d) {
            d->stepBegins(step);
            return true;
        },
        false);
}

void generateHDRreporter::stepFinished(roadStep_t step, bool ok, bool skipped)
{
    {
        // The inner block frees the lock before the wait below; otherwise a dialog that calls
        // steps() from stepEnded would deadlock. Appending first means that list already holds
        // this step.
        QMutexLocker locked(&lock);
        heard.append({step, ok, skipped});
    }
    answers.ask(
        [&](generateHDR *d) {
            d->stepEnded(step, ok, skipped);
            return true;
        },
        false);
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
    return answers.ask([&](generateHDR *d) { return d->askBox(type, text, id, buttons); }, affirmativeButton(buttons));
}

int generateHDRreporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    // Without a dialog the notice counts as cancelled.
    return answers.ask([&](generateHDR *d) { return d->answerNotice(step, notice); }, int(mbCancel));
}

roadGhostMask_t generateHDRreporter::ghostMask(roadSettings_t *settings)
{
    return answers.ask([&](generateHDR *d) { return d->makeGhostMask(settings); }, roadGhostMask_t::refused);
}

#include "gui/batch/batchReporter.h"

#include "engine/batch/batchTexts.h"
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/unattendedRun.h"
#include "engine/image/colorManagement.h"
#include "gui/batch/batch.h"

#include <QCoreApplication>
#include <QThread>

namespace
{
/// The texts of the merge steps, worded as the Generate HDR dialog words them in a batch log.
QString hdrText(const char *text)
{
    return QCoreApplication::translate("generateHDR", text);
}
} // namespace

batchReporter::batchReporter(batch *window) : window(window) {}

void batchReporter::line(int level, const QString &html)
{
    QPointer<batch> target = window;
    if (!target)
        return;
    // From the road's thread the line is posted, so that it comes after those posted before it and
    // before what the window's thread writes once the step has ended.
    if (QThread::currentThread() == target->thread()) {
        target->appendLog(level, html);
        return;
    }
    QMetaObject::invokeMethod(
        target.data(),
        [target, level, html] {
            if (target)
                target->appendLog(level, html);
        },
        Qt::QueuedConnection);
}

void batchReporter::logLine(const QString &text)
{
    logMessage("%s\n", text.toLocal8Bit().constData());
}

void batchReporter::warning(const QString &file, const QString &text)
{
    line(3, (file.isEmpty() ? QString() : nativeAbsolutePath(file).toHtmlEscaped() + ": ") + text);
}

void batchReporter::failure(int status, const QString &file, const QString &cause)
{
    (void)status;
    logMessage("Batch task failed: %s: %s\n", file.toLocal8Bit().constData(), cause.toLocal8Bit().constData());
    line(4, (file.isEmpty() ? QString() : nativeAbsolutePath(file).toHtmlEscaped() + ": ") + cause.toHtmlEscaped());
}

int batchReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    logMessage("Batch task, message not shown: %s\n", text.toLocal8Bit().constData());
    // The forced input profile is the user's standing choice: a batch log never told it per task.
    if (id == QLatin1String(forcedInputProfileId))
        return affirmativeButton(buttons);
    const int level = type == mbError ? 4 : type == mbWarning ? 3 : 1;
    line(level, QString(text).replace("<br><br>", "<br>"));
    return affirmativeButton(buttons);
}

int batchReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    (void)step;
    const QString words = QString(notice.text).replace("<br>", " ");
    switch (notice.kind) {
    case roadNoticeKind_t::lensFailed:
        logMessage("Lens correction failed\n");
        line(3, "- " + words);
        return mbOk;
    case roadNoticeKind_t::lensRemark:
        line(1, "- " + words);
        return mbOk;
    case roadNoticeKind_t::lensWarning:
        line(3, "- " + words);
        return mbOk;
    case roadNoticeKind_t::alignFailed:
        line(4, words);
        return mbOk;
    case roadNoticeKind_t::alignDoubtful:
        logMessage("Alignment might have failed.\n");
        line(3, words);
        return mbOk;
    case roadNoticeKind_t::prepareFailed:
        logMessage("HDR generation failed (at prepare stage)\n");
        if (!words.isEmpty())
            line(4, "- " + words);
        return mbOk;
    case roadNoticeKind_t::mergeFailed:
        logMessage("HDR generation failed\n");
        line(4, "- " + (words.isEmpty() ? hdrText("HDR generation failed") : words));
        return mbOk;
    case roadNoticeKind_t::hdrFileWritten:
        line(1, batchPathLogText(hdrText("Saved as"), notice.file));
        return mbOk;
    case roadNoticeKind_t::hdrFileFailed:
        line(4, hdrText("Cannot write file: %1. You may not have the required permissions.")
                        .arg(notice.file.toHtmlEscaped()) +
                    " " + hdrText("The unicode characters in path or file name may also be the problem."));
        return mbCancel;
    }
    return roadNoticeUnanswered;
}

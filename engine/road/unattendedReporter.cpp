/*
 * Stands in for a user: messages go to the log or the unattended-run functions, and questions are
 * answered from the buttons offered.
 */
#include "engine/road/unattendedReporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"

void unattendedReporter::logLine(const QString &line)
{
    // The text is an argument to a fixed format, so a percent sign in a file name is not read as a
    // conversion.
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void unattendedReporter::warning(const QString &file, const QString &text)
{
    warnUnattendedRun(file, text);
}

void unattendedReporter::failure(int status, const QString &file, const QString &cause)
{
    endUnattendedRun(status, file, cause);
}

int unattendedReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    (void)id;
    logMessage("Unattended run, message not shown: %s\n", text.toLocal8Bit().constData());
    reportUnattendedMessage(type, text);
    return affirmativeButton(buttons);
}

int unattendedReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    (void)step;
    // Other kinds go back unanswered, before anything is logged.
    if (notice.kind != roadNoticeKind_t::metadataFailed)
        return roadNoticeUnanswered;
    logMessage("Unattended run, message not shown: %s\n", notice.text.toLocal8Bit().constData());
    warnUnattendedRun(notice.file, notice.cause);
    return mbOk;
}

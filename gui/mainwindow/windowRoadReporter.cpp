/*
 * Connects a running road to the main window: failures, questions and notices go through
 * answers.ask, which returns the given fallback once the window is detached. A warning is turned
 * into a question with a single OK button, while log lines and progress bypass the window.
 */
#include "gui/mainwindow/windowRoadReporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/mainwindow/mainWindow.h"

windowRoadReporter::windowRoadReporter(mainWindow *window) : answers(window) {}

void windowRoadReporter::detach()
{
    answers.detach();
}

void windowRoadReporter::logLine(const QString &line)
{
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void windowRoadReporter::warning(const QString &file, const QString &text)
{
    // The file name leads the text when there is one: "a.jpg" and "no EXIF" give "a.jpg: no EXIF".
    const QString shown = file.isEmpty() ? text : file + ": " + text;
    ask(mbWarning, shown, QString(), mbOk);
}

void windowRoadReporter::failure(int status, const QString &file, const QString &cause)
{
    answers.ask(
        [&](mainWindow *w) {
            w->roadFailed(status, file, cause);
            return true;
        },
        false);
}

int windowRoadReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    return answers.ask([&](mainWindow *w) { return w->askRoadQuestion(type, text, id, buttons); },
                       affirmativeButton(buttons));
}

int windowRoadReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    // This fallback leaves the decision on the notice to the road itself.
    return answers.ask([&](mainWindow *w) { return w->answerRoadNotice(step, notice); }, roadNoticeUnanswered);
}

void windowRoadReporter::progress(roadStep_t step, double fraction)
{
    (void)step;
    heardProgress.store(fraction);
}

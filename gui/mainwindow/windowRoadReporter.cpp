#include "gui/mainwindow/windowRoadReporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/mainwindow/mainWindow.h"

#include <QMetaObject>
#include <QThread>

windowRoadReporter::windowRoadReporter(mainWindow *window) : window(window) {}

template <class Answer> int windowRoadReporter::onWindowThread(Answer answer, int fallback)
{
    mainWindow *target = window.data();
    if (!target)
        return fallback;
    if (QThread::currentThread() == target->thread())
        return answer(target);
    // A window that goes away meanwhile drops the call, which then lets the step go on with the
    // fallback.
    int result = fallback;
    QPointer<mainWindow> guard = window;
    QMetaObject::invokeMethod(
        target,
        [&result, &answer, guard] {
            if (guard)
                result = answer(guard.data());
        },
        Qt::BlockingQueuedConnection);
    return result;
}

void windowRoadReporter::logLine(const QString &line)
{
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void windowRoadReporter::warning(const QString &file, const QString &text)
{
    const QString shown = file.isEmpty() ? text : file + ": " + text;
    ask(mbWarning, shown, QString(), mbOk);
}

void windowRoadReporter::failure(int status, const QString &file, const QString &cause)
{
    onWindowThread(
        [&](mainWindow *w) {
            w->roadFailed(status, file, cause);
            return 0;
        },
        0);
}

int windowRoadReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    return onWindowThread([&](mainWindow *w) { return w->askRoadQuestion(type, text, id, buttons); },
                          affirmativeButton(buttons));
}

int windowRoadReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    return onWindowThread([&](mainWindow *w) { return w->answerRoadNotice(step, notice); }, roadNoticeUnanswered);
}

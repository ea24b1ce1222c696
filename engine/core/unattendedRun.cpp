#include "engine/core/unattendedRun.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/ui/dialogMessage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWindow>

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<int> keptStatus{exitResultWritten};

void printLine(const QString &line)
{
    const QByteArray text = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    logMessage("%s\n", text.constData());
}
} // namespace

bool unattendedRun()
{
    return startupParams.autoProcess || startupParams.plugin;
}

void endUnattendedRun(int status, const QString &file, const QString &cause)
{
    if (!unattendedRun())
        return;
    printLine(file.isEmpty() ? QStringLiteral("lumetra: %1").arg(cause)
                             : QStringLiteral("lumetra: %1: %2").arg(file, cause));
    int expected = exitResultWritten;
    if (status == exitResultWritten || !keptStatus.compare_exchange_strong(expected, status))
        return;
    // Ended from the event loop: the caller may be deep inside a load or a save that must unwind
    // first. The windows close as at a normal end (the main window waits for its jobs and answers
    // a plug-in host), then every event loop, nested ones of open dialogs included, is left.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                for (QWindow *window : QGuiApplication::topLevelWindows())
                    if (window->isVisible())
                        window->close();
                if (auto *app = QCoreApplication::instance())
                    app->exit(keptStatus.load());
            },
            Qt::QueuedConnection);
}

void warnUnattendedRun(const QString &file, const QString &text)
{
    if (!unattendedRun())
        return;
    printLine(file.isEmpty() ? QStringLiteral("lumetra: warning: %1").arg(text)
                             : QStringLiteral("lumetra: warning: %1: %2").arg(file, text));
}

void reportUnattendedMessage(int type, const QString &text)
{
    if (!unattendedRun() || type != 2)
        return;
    // A box's text may be rich text: the terminal gets what the box would have shown.
    warnUnattendedRun(
        QString(),
        (Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text).simplified());
}

int affirmativeButton(int buttons)
{
    for (int flag : {mbYes, mbOk, mbNo, mbCancel})
        if (buttons & flag)
            return flag;
    return 0;
}

int unattendedExitStatus()
{
    return keptStatus.load();
}

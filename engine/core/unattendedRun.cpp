#include "engine/core/unattendedRun.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/platform/fileNameCodec.h"
#include "engine/platform/standardError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTextCodec>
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
    // One line per problem, whatever a file's name holds.
    const QByteArray text = escapeControlCharacters(line).toLocal8Bit();
    platformWriteOwnErrorLine(text);
    logMessage("%s\n", text.constData());
}
} // namespace

bool unattendedRun()
{
    return commandLineUnattended();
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

QString plainCause(QString text)
{
    text.replace(QLatin1String("<br>"), QLatin1String(" "));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text = text.simplified();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString unreadableInputCause(const QString &path, const QString &probeMessage)
{
    // The main window has always worded these causes: their translations stay under its name.
    const auto tr = [](const char *text) { return QCoreApplication::translate("unattendedRun", text); };
    // A sub-image of a RAW file is named "<file> #<n>"; a plain name is taken as it was given.
    const QFileInfo info(path.contains(QLatin1String(" #")) ? splitSubImagePath(path) : path);
    // The file may well be there: it is its name that cannot be handed to the system.
    if (!fileNameHeldByToolkit(info.filePath()))
        return tr("the name holds bytes that are no text in the system's character set (%1), and a file of such "
                  "a name cannot be opened")
            .arg(QString::fromLatin1(QTextCodec::codecForLocale()->name()));
    if (!info.exists())
        return tr("no such file");
    if (info.isDir())
        return tr("a folder, not a photo");
    if (!isRegularFile(info.filePath()))
        return tr("not a regular file (a FIFO, a device or a socket)");
    if (!info.isReadable())
        return tr("the file cannot be opened for reading");
    if (info.size() == 0)
        return tr("the file is empty");
    if (!probeMessage.isEmpty())
        return plainCause(probeMessage);
    if (inputFileKind(path, false) == kindUnknown)
        return tr("not an image of a format Lumetra reads");
    return tr("the image header cannot be read (damaged, or not an image of its kind)");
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

QString escapeControlCharacters(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= fileNameByteFirst && u <= fileNameByteLast) {
            // A byte of a file name that is no text, as the name holds it.
            escaped += QStringLiteral("\\x%1").arg(u - 0xDC00, 2, 16, QLatin1Char('0'));
        } else if (c.category() != QChar::Other_Control) {
            escaped += c;
        } else if (u == '\n') {
            escaped += QLatin1String("\\n");
        } else if (u == '\r') {
            escaped += QLatin1String("\\r");
        } else if (u == '\t') {
            escaped += QLatin1String("\\t");
        } else {
            escaped += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

void keepStandardErrorForOwnLines()
{
    if (!unattendedRun())
        return;
    // Library text is kept for whoever reads the log; with logging off it goes where the
    // toolkit's own messages go.
    platformSeparateStandardError([](const QByteArray &line) { logMessage("### Library: %s\n", line.constData()); });
}

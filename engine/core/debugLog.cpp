/*
 * Routes diagnostic text by a mode taken from the settings. The first call that finds a nonzero
 * mode keeps it in logMode, and mode 2 also fixes the folder and empties the file. Each message is
 * then formatted into one shared buffer under logMutex and goes to standard output and the file,
 * which is opened and closed per message. Qt's own messages join the same path through the
 * handler.
 */
#include "engine/core/debugLog.h"

#include "engine/core/fileSystem.h"
#include "engine/core/version.h"
#include "engine/platform/registrySettings.h"
#include "engine/platform/userFolders.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
// Read from any thread: the mode is atomic and the first read with logging on sets up the file once.
std::atomic<int> logMode{0};
QMutex logMutex;
QString logFolder;
char messageBuffer[2048];

// Takes no lock itself: logFolder is shared, so callers hold logMutex.
QString logFilePath()
{
    return logFolder + "/" LUMETRA_FILE_PREFIX "_debug_log.txt";
}

int currentLogMode()
{
    int mode = logMode.load(std::memory_order_acquire);
    if (mode != 0)
        return mode;
    QMutexLocker lock(&logMutex);
    // Another thread may have finished the setup while this one waited for the lock; without the
    // second look the file would be emptied again and lose its first lines.
    mode = logMode.load(std::memory_order_relaxed);
    if (mode != 0)
        return mode;
    // Quietly: the report of an unusable settings file is written to this log.
    auto settings = openRegistryKeyQuietly();
    mode = settings->value("LogToFile", 1).toInt();
    if (mode == 2) {
        logFolder = settings->value("Installer/UserFolder", defaultUserFolder()).toString();
        if (FILE *f = openFileW(logFilePath(), "w"))
            std::fclose(f);
    }
    // A stored 0 is read again at the next call.
    if (mode != 0)
        logMode.store(mode, std::memory_order_release);
    return mode;
}
} // namespace

int logMessage(const char *format, ...)
{
    // Must come before the lock below: this call takes logMutex itself, and the mutex is not
    // recursive.
    const int mode = currentLogMode();
    if (mode != 2)
        return mode;

    QMutexLocker lock(&logMutex);
    va_list args;
    va_start(args, format);
    std::vsnprintf(messageBuffer, 2047, format, args);
    va_end(args);
    std::fputs(messageBuffer, stdout);
    std::fflush(stdout);
    if (FILE *f = openFileW(logFilePath(), "a")) {
        std::fputs(messageBuffer, f);
        std::fclose(f);
    }
    return 2;
}

void toggleLogToFile(bool forceOn)
{
    auto settings = openRegistryKey();
    const int stored = settings->value("LogToFile", 1).toInt();
    // A missing setting counts as 1 and so turns into 2. A mode already held in logMode stays in
    // force.
    settings->setValue("LogToFile", (forceOn || stored != 2) ? 2 : 1);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context);
    // Passed on as an argument, not as the format, so a percent sign in a message prints as it
    // stands.
    const QByteArray text = message.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
        logMessage("### Debug: %s\n", text.constData());
        return;
    case QtInfoMsg:
        logMessage("### Info: %s\n", text.constData());
        return;
    case QtWarningMsg:
        logMessage("### Warning: %s\n", text.constData());
        return;
    case QtCriticalMsg:
        logMessage("### Critical: %s\n", text.constData());
        return;
    case QtFatalMsg:
        logMessage("### Fatal: %s\n", text.constData());
        std::abort();
    }
}

QString debugLogFilePath()
{
    QMutexLocker lock(&logMutex);
    return logFolder.isEmpty() ? QString() : logFilePath();
}

void resetDebugLog()
{
    QMutexLocker lock(&logMutex);
    logMode.store(0, std::memory_order_release);
    logFolder.clear();
}

#pragma once

#include <QString>
#include <QtGlobal>

/// Writes one printf-style diagnostic line to standard output and the debug log file,
/// only when the setting "LogToFile" is 2. Returns the logging mode (2 when written).
/// The setting is read once per run (a stored 0 at every call); the first message with logging on
/// empties the file. Each message is cut to 2046 characters. Any thread may call it.
int logMessage(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/// Switches "LogToFile" for the next start: 2 when forceOn or it is not 2 now, else 1.
void toggleLogToFile(bool forceOn);

/// The toolkit's message handler: every message goes to the debug log as "### Warning: ..." and
/// the like; a fatal message aborts the process after it was logged.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

/// Full path of the debug log file (empty until logging was found on).
QString debugLogFilePath();

/// Forgets the logging mode read so far, so that the next message reads the setting again and
/// empties the file again. For tests, which need several "runs" in one process.
void resetDebugLog();

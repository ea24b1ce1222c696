/*
 * Builds and recognises the names of session folders, reads the time back from them, and sends
 * temporary file writes through a replaceable function.
 */
#include "image/sessionFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>

const char *const sessionFolderPrefix = "~lumetratmp";

namespace
{
QMutex writeFunctionMutex;
tempFileWriteFunction_t writeFunction;

} // namespace

QString sessionFolderTemplate(const QString &scratchpad, const QDateTime &now)
{
    return scratchpad + "/" + sessionFolderPrefix + now.toString("yyyyMMddhhmmss_zzz") + "_XXXXXX";
}

bool isSessionFolderName(const QString &name)
{
    return name.startsWith(QLatin1String(sessionFolderPrefix), Qt::CaseSensitive) && !name.contains('/') &&
           !name.contains('\\') && !name.contains(':') && !name.contains(QLatin1String(".."));
}

QDateTime sessionFolderTime(const QString &name)
{
    // The prefix has 11 characters, the date and time 14; milliseconds are ignored. Text that does
    // not parse gives an invalid time.
    QDateTime time = QDateTime::fromString(name.mid(11, 14), "yyyyMMddhhmmss");
    time.setTimeSpec(Qt::LocalTime);
    return time;
}

int64_t tempFileChunkSize(int64_t size)
{
    int64_t chunk = size + 1;
    int64_t k = 1;
    // Divides into more parts until one is below the limit: with a limit of 100, size 250 gives
    // 251, 126, then 84.
    while (chunk >= tempFileWriteLimit) {
        ++k;
        chunk = size / k + 1;
    }
    return chunk;
}

void setTempFileWriteFunction(tempFileWriteFunction_t function)
{
    QMutexLocker lock(&writeFunctionMutex);
    writeFunction = std::move(function);
}

int64_t tempFileWrite(QIODevice *device, const char *data, int64_t count)
{
    tempFileWriteFunction_t function;
    {
        // Copied under the lock but called outside it, so a slow write does not hold the mutex.
        QMutexLocker lock(&writeFunctionMutex);
        function = writeFunction;
    }
    if (function)
        return function(device, data, count);
    return device->write(data, count);
}

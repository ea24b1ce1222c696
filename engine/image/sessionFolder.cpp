/*
 * Names and judges session folders, and carries the raw input and output of their temporary files.
 * Writes pass through a replaceable function or a small per-thread buffer; reads use positioned
 * calls. A failure is noted per thread with the room left at that moment, and
 * scratchWriteFailure() turns such a record into a message.
 */
#include "engine/image/sessionFolder.h"

#include "engine/platform/processOwner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <sys/statvfs.h>
#include <unistd.h>

const char *const sessionFolderPrefix = "~lumetratmp";
const char *const sessionOwnerFileName = "owner.pid";

namespace
{
// Guards writeFunction, which threads copy while another may replace it.
QMutex writeFunctionMutex;
tempFileWriteFunction_t writeFunction;
// One record per thread: a writer thread's failure reaches another thread only when it is handed
// over through the second noteTempFileFailure().
thread_local tempFileFailure_t threadFailure;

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
    // The prefix is 11 characters long, so the 14 digits of date and time start at index 11; the
    // milliseconds after them are ignored.
    QDateTime time = QDateTime::fromString(name.mid(11, 14), "yyyyMMddhhmmss");
    time.setTimeSpec(Qt::LocalTime);
    return time;
}

int sessionCleanupAge(const QByteArray &stamp)
{
    if (stamp.trimmed().isEmpty())
        return sessionMaxAgeHours;
    switch (ownerStampState(stamp)) {
    case ownerRunning:
        return -1;
    case ownerGone:
        return 0;
    case ownerUnknown:
        break;
    }
    // A damaged stamp names no run to wait for: kept as it is, the folder would stay for ever.
    return sessionMaxAgeHours;
}

void noteTempFileFailure(int error, int descriptor)
{
    tempFileFailure_t failure;
    failure.error = error;
    struct statvfs volume;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. When the query
    // fails, bytesFree stays at -1, unknown.
    if (descriptor >= 0 && fstatvfs(descriptor, &volume) == 0)
        failure.bytesFree = int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
    threadFailure = failure;
}

void noteTempFileFailure(const tempFileFailure_t &failure)
{
    threadFailure = failure;
}

tempFileFailure_t lastTempFileFailure()
{
    return threadFailure;
}

QString scratchWriteFailure(const QString &sessionPath, int64_t bytes, const tempFileFailure_t &failure)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("processingProject", text); };
    QString session = sessionPath;
    // With a trailing slash, absolutePath() would give the session folder itself instead of the
    // scratch folder holding it.
    while (session.endsWith('/'))
        session.chop(1);
    const QString folder = QDir::toNativeSeparators(QFileInfo(session).absolutePath());
    const QStorageInfo volume(session.isEmpty() ? folder : session);
    const auto mb = [](qint64 n) { return QString::number(double(n) / 1048576.0, 'f', 1); };
    const bool noRoom = failure.error == ENOSPC || failure.error == EDQUOT;
    // The volume's present room decides only when no error number was given; an error such as
    // EACCES leads to the second message even on a nearly full volume.
    if (noRoom || (failure.error == 0 && volume.isValid() && volume.bytesAvailable() < bytes)) {
        const qint64 free = failure.bytesFree >= 0 ? failure.bytesFree : volume.bytesAvailable();
        return tr("The scratch folder %1 is full (%2 MB free, %3 MB needed for a photo). Free some space there, "
                  "or choose another scratch folder in the Program Options.")
            .arg(folder, mb(std::max<qint64>(free, 0)), mb(bytes));
    }
    return tr("The scratch folder %1 cannot be written. Choose another scratch folder in the Program Options.")
        .arg(folder);
}

int64_t tempFileChunkSize(int64_t size)
{
    // The added 1 makes k chunks cover size despite the truncating division. For 40,000,000 bytes,
    // k = 2 gives 20,000,001, still too big; k = 3 gives 13,333,334, so the last chunk is
    // 13,333,332.
    int64_t chunk = size + 1;
    int64_t k = 1;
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
        // The function is copied under the lock and called outside it, so that slow writes on
        // several threads do not wait for each other.
        QMutexLocker lock(&writeFunctionMutex);
        function = writeFunction;
    }
    if (function)
        return function(device, data, count);
    // Big writes go through a small buffer of the thread's own. On a virtual machine the system's
    // first access to each page of a big image, to copy it into the file, costs about as much as a
    // first touch by the program; copying through the same few pages pays that only once.
    constexpr int64_t piece = 65536;
    if (count <= piece)
        return device->write(data, count);
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) char[piece]);
    // Without memory for the buffer the data is written directly: slower perhaps, but not a
    // failure.
    if (!buffer)
        return device->write(data, count);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(piece, count - done);
        std::memcpy(buffer.get(), data + done, size_t(n));
        const int64_t got = device->write(buffer.get(), n);
        // An error after some pieces returns the bytes already written, so callers must compare
        // the result with count; a negative result means that nothing was written.
        if (got < 0)
            return done > 0 ? done : got;
        done += got;
        // A short write ends the loop, since going on would leave a gap in the data.
        if (got < n)
            break;
    }
    return done;
}

bool readTempFileAt(QFile *file, int64_t offset, void *buffer, int64_t bytes)
{
    const int descriptor = file->handle();
    char *to = static_cast<char *>(buffer);
    while (bytes > 0) {
        // pread may deliver less than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t got = ::pread(descriptor, to, size_t(bytes), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before all bytes were read; the buffer may then be partly
        // filled.
        if (got <= 0)
            return false;
        to += got;
        offset += got;
        bytes -= got;
    }
    return true;
}

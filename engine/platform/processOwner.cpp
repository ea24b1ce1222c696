#include "engine/platform/processOwner.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <signal.h>
#include <unistd.h>

namespace
{

/// Field 22 of /proc/<pid>/stat (the start time); empty when the process is gone or the file unreadable.
QByteArray startTimeOf(int64_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces and parentheses itself: fields follow the last ')'.
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return QByteArray();
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // After the name come the state (field 3) and on; field 22 is the 20th of these.
    return fields.size() > 19 ? fields[19] : QByteArray();
}

} // namespace

bool processAlive(int64_t pid)
{
    if (pid < 1 || pid > int64_t(INT32_MAX))
        return false;
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QByteArray ownerStamp()
{
    const int64_t pid = int64_t(getpid());
    return QByteArray::number(qlonglong(pid)) + ' ' + startTimeOf(pid);
}

ownerState_t ownerStampState(const QByteArray &stamp)
{
    const QList<QByteArray> parts = stamp.trimmed().split(' ');
    const auto digits = [](const QByteArray &text) {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (parts.size() > 2 || !digits(parts[0]) || (parts.size() == 2 && !digits(parts[1])))
        return ownerUnknown;
    bool ok = false;
    const int64_t pid = parts[0].toLongLong(&ok);
    if (!ok || pid < 1 || pid > int64_t(INT32_MAX))
        return ownerUnknown;
    if (!processAlive(pid))
        return ownerGone;
    const QByteArray started = startTimeOf(pid);
    // Without a recorded or readable start time only the id can be compared.
    return parts.size() < 2 || started.isEmpty() || started == parts[1] ? ownerRunning : ownerGone;
}

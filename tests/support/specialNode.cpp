/*
 * Makes a device node for a test and records what stands at a path, so that two records taken
 * before and after a run can be compared. nodeState() fills the fields that nodeState_t compares
 * and describe() turns into words.
 */
#include "tests/support/specialNode.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

bool makeNullDeviceNode(const QString &path, QString *why)
{
    // The process's umask is taken off the 0666.
    if (mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return true;
    if (why)
        *why = QString("mknod %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

nodeState_t nodeState(const QString &path)
{
    nodeState_t state;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Any failure of lstat, not just a missing path, comes back as the default state, described as
    // "nothing".
    if (lstat(name.constData(), &st) != 0)
        return state;
    state.exists = true;
    state.mode = st.st_mode;
    state.inode = st.st_ino;
    // For other kinds device stays 0, so it has no part in a comparison.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        state.device = st.st_rdev;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        // readlink writes no terminating zero, hence the explicit length.
        const ssize_t length = readlink(name.constData(), target, sizeof target);
        if (length > 0)
            state.link = QFile::decodeName(QByteArray(target, int(length)));
    }
    return state;
}

QString nodeState_t::describe() const
{
    if (!exists)
        return "nothing";
    if (S_ISLNK(mode))
        return "link to " + link;
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISCHR(mode))
        return QString("character device %1,%2").arg(major(device)).arg(minor(device));
    if (S_ISBLK(mode))
        return "block device";
    if (S_ISSOCK(mode))
        return "socket";
    if (S_ISDIR(mode))
        return "folder";
    return "regular file";
}

/*
 * Holds a folder read-only for a test by one of two routes, picked by who runs it. For root,
 * readOnlyFolder asks its mountGuard for a bind mount; for others it takes the write bits off.
 * Each destructor undoes just what its own object recorded as done, in point or chmodded, so a
 * half-finished set-up is also taken back.
 */
#include "tests/support/readOnlyFolder.h"

#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
// A mount outside the test's own folders would change the machine for everyone else.
bool insideScratch(const QString &where)
{
    // canonicalFilePath() resolves links and is empty for a missing path, so such a folder is
    // refused. The added "/" also shuts out the root itself and a sibling whose name merely begins
    // alike.
    const QString root = QFileInfo(scratchRoot()).canonicalFilePath();
    const QString folder = QFileInfo(where).canonicalFilePath();
    return !root.isEmpty() && folder.startsWith(root + "/");
}
} // namespace

mountGuard::~mountGuard()
{
    // A mount still in use refuses a plain umount; the lazy one detaches it at once.
    if (!point.isEmpty() && !runCommand("umount", {point}))
        runCommand("umount", {"-l", point});
}

bool mountGuard::mountTmpfs(const QString &where, const QString &size)
{
    return mountWith(where, {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", where});
}

bool mountGuard::mountReadOnly(const QString &where)
{
    if (!mountWith(where, {"--bind", where, where}))
        return false;
    // A bind mount takes on "ro" in a second step. If that step fails, point is already set and
    // the destructor still removes the bind.
    return runCommand("mount", {"-o", "remount,ro,bind", where}, &why);
}

bool mountGuard::mountWith(const QString &where, const QStringList &arguments)
{
    if (!point.isEmpty()) {
        why = "the guard already holds a mount";
        return false;
    }
    if (!insideScratch(where)) {
        why = "not a folder below the test's scratch folder: " + QFile::encodeName(where);
        return false;
    }
    if (!runCommand("mount", arguments, &why))
        return false;
    point = where;
    return true;
}

readOnlyFolder::readOnlyFolder(const QString &folder) : folder(folder)
{
    if (runningAsRoot()) {
        made = mount.mountReadOnly(folder);
        if (!made)
            reason = "running as root, whom a folder's permissions do not stop, and a read-only bind mount is not "
                     "permitted here: " +
                     mount.why.trimmed().toStdString();
        return;
    }
    previous = QFile::permissions(folder);
    // Read and execute stay, so the folder can still be listed and entered.
    chmodded = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    made = chmodded;
    if (!made)
        reason = "the folder's write permission cannot be taken away: " + folder.toStdString();
}

readOnlyFolder::~readOnlyFolder()
{
    if (chmodded)
        QFile::setPermissions(folder, previous);
}

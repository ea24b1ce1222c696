/*
 * Removes folder trees, recognises links and replaces files in one step, using POSIX calls.
 * Removal walks the tree through open directory descriptors and stops at the first failure, so a
 * false result can leave a tree partly emptied. The atomic write fills a temporary file beside the
 * target and renames it over the target only once the data is flushed and closed without error.
 */
#include "platform/fileSystemOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Every child is opened relative to its parent's descriptor with O_NOFOLLOW, so a link swapped in
// between the listing and the open is never entered.
bool deleteDirectoryContents(int folderFd, int depth, int maxDepth)
{
    // The starting folder has depth 0, so maxDepth 2 allows two levels of subfolders below it; a
    // folder at depth 3 makes the whole removal fail.
    if (depth > maxDepth)
        return false;
    struct stat st;
    if (fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;

    // closedir() also closes the descriptor given to fdopendir(), so the listing gets a duplicate;
    // folderFd stays open for the calls below and is closed by the caller.
    const int listFd = dup(folderFd);
    if (listFd < 0)
        return false;
    DIR *dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    bool ok = true;
    errno = 0;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat child;
        if (fstatat(folderFd, name, &child, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(child.st_mode)) {
            const int childFd = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                ok = false;
                break;
            }
            ok = deleteDirectoryContents(childFd, depth + 1, maxDepth);
            close(childFd);
            if (!ok || unlinkat(folderFd, name, AT_REMOVEDIR) != 0) {
                ok = false;
                break;
            }
        } else if (unlinkat(folderFd, name, 0) != 0) {
            // Files and links alike: a link is removed as a link, its target is never touched.
            ok = false;
            break;
        }
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so whatever the calls above left in it must be cleared.
        errno = 0;
    }
    if (ok && errno != 0)
        ok = false;
    closedir(dir);
    return ok;
}

} // namespace

bool platformRemoveDirectoryTree(const QString &parentFolder, const QString &name, bool deleteFolder, int maxDepth)
{
    // The name must be a single path component; a slash or ".." would lead the removal outside
    // parentFolder.
    if (parentFolder.isEmpty() || name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return false;
    const QByteArray parentPath = QFile::encodeName(parentFolder);
    const QByteArray childName = QFile::encodeName(name);
    const int parentFd = open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    bool ok = false;
    const int folderFd = openat(parentFd, childName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd >= 0) {
        ok = deleteDirectoryContents(folderFd, 0, maxDepth);
        close(folderFd);
        // With deleteFolder false the folder is emptied but kept.
        if (ok && deleteFolder)
            ok = unlinkat(parentFd, childName.constData(), AT_REMOVEDIR) == 0;
    }
    close(parentFd);
    return ok;
}

bool platformIsReparsePoint(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    // lstat() examines the link itself, so a link whose target is gone still counts.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode);
}

bool platformReplaceFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    // rename() replaces an existing target in one step, but fails when the two paths are on
    // different file systems.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

bool platformWriteFileAtomically(const QString &target, const QByteArray &data)
{
    if (target.isEmpty())
        return false;
    const QFileInfo info(target);
    // Created with 0666 under the user's umask, as any new file; a replaced file keeps its own
    // permission bits. (mkstemp would make every file private, 0600.)
    const QByteArray targetName = QFile::encodeName(info.absoluteFilePath());
    struct stat existing;
    const bool replacing = stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".tmp-" +
                                     QString::number(QRandomGenerator::global()->generate64(), 36));
        fd = open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a name already taken is worth another random try; any other error, such as a
        // missing folder, would just repeat.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The mask drops the file type: a mode of 0100644 becomes 0644.
    bool ok = !replacing || fchmod(fd, existing.st_mode & 07777) == 0;
    qint64 done = 0;
    while (ok && done < data.size()) {
        // A write may take only part of the data: if 4096 of 10000 bytes go out, the next round
        // starts at offset 4096 with 5904 left.
        const ssize_t n = write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = std::rename(tempName.constData(), targetName.constData()) == 0;
    if (!ok)
        unlink(tempName.constData());
    return ok;
}

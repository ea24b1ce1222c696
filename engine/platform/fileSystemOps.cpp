#include "engine/platform/fileSystemOps.h"
#include "engine/platform/stagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <climits>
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
bool deleteDirectoryContents(int folderFd, int depth, int maxDepth, const char *keep = nullptr)
{
    if (depth > maxDepth)
        return false;
    struct stat st;
    if (fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;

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
        if (keep && S_ISREG(child.st_mode) && std::strcmp(name, keep) == 0) {
            errno = 0;
            continue;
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
        errno = 0;
    }
    if (ok && errno != 0)
        ok = false;
    closedir(dir);
    return ok;
}

} // namespace

bool platformRemoveDirectoryTree(const QString &parentFolder, const QString &name, bool deleteFolder, int maxDepth,
                                 const QString &keepFile)
{
    if (parentFolder.isEmpty() || name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return false;
    const QByteArray parentPath = QFile::encodeName(parentFolder);
    const QByteArray childName = QFile::encodeName(name);
    const int parentFd = open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    bool ok = false;
    const QByteArray keep = deleteFolder ? QByteArray() : QFile::encodeName(keepFile);
    const int folderFd = openat(parentFd, childName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd >= 0) {
        ok = deleteDirectoryContents(folderFd, 0, maxDepth, keep.isEmpty() ? nullptr : keep.constData());
        close(folderFd);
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
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode);
}

bool platformLinkFile(const QString &target, const QString &link)
{
    if (target.isEmpty() || link.isEmpty())
        return false;
    return symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool platformReplaceFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

bool platformPlaceFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty()) {
        errno = EINVAL;
        return false;
    }
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the flag: a second name made with link() is refused just as well when
    // the name is taken; the temporary name is then dropped.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (link(from.constData(), to.constData()) != 0)
        return false;
    unlink(from.constData());
    return true;
}

bool platformSameFile(const QString &first, const QString &second)
{
    struct stat a, b;
    return !first.isEmpty() && !second.isEmpty() && stat(QFile::encodeName(first).constData(), &a) == 0 &&
           stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool platformReplaceableTarget(const QString &path, QString &destination)
{
    if (path.isEmpty())
        return false;
    // As many links as the system itself follows in one lookup before it gives up with ELOOP.
    constexpr int linkLimit = 40;
    // Never cleaned: ".." after a linked folder does not lead where the text suggests.
    QString current = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + "/" + path;
    for (int hop = 0; hop <= linkLimit; ++hop) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st;
        if (lstat(name.constData(), &st) != 0) {
            // Nothing there (or a folder on the way that cannot be searched): the write itself
            // finds out whether a new file can be made, and says why not.
            destination = current;
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            destination = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode))
            return false;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = readlink(name.constData(), link.data(), size_t(link.size()));
        if (length <= 0 || length >= link.size())
            return false;
        link.truncate(int(length));
        const QString next = QFile::decodeName(link);
        // A relative link is taken from the folder that holds it, as the system does.
        current = QDir::isAbsolutePath(next) ? next : current.left(current.lastIndexOf('/') + 1) + next;
    }
    return false;
}

bool platformWriteFileAtomically(const QString &target, const QByteArray &data)
{
    stagedFile file(target);
    if (!file.create() || !file.stream())
        return false;
    if (!data.isEmpty() && std::fwrite(data.constData(), 1, size_t(data.size()), file.stream()) != size_t(data.size()))
        return false;
    return file.commit();
}

bool platformIsRegularFile(const QString &path, readFileFailure_t *failure, qint64 *size)
{
    auto fail = [failure](readFileFailure_t why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (path.isEmpty())
        return fail(readFileMissing);
    struct stat named;
    if (stat(QFile::encodeName(path).constData(), &named) != 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? readFileMissing : readFileError);
    if (!S_ISREG(named.st_mode))
        return fail(readFileNotRegular);
    if (size)
        *size = qint64(named.st_size);
    return true;
}

bool platformReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data, readFileFailure_t *failure)
{
    data.clear();
    auto fail = [&data, failure](readFileFailure_t why) {
        data.clear();
        if (failure)
            *failure = why;
        return false;
    };
    // The kind is asked before the open.
    readFileFailure_t kind = readFileError;
    qint64 size = 0;
    if (!platformIsRegularFile(path, &kind, &size))
        return fail(kind);
    if (size > maxBytes)
        return fail(readFileTooLarge);
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting should a FIFO have been swapped in since the stat.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT ? readFileMissing : readFileError);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return fail(readFileNotRegular);
    }
    // The limit holds for what is read, not for the size the file reported: it may be growing.
    const qint64 chunk = 65536;
    bool ok = true;
    readFileFailure_t why = readFileError;
    data.reserve(int(std::min<qint64>(std::max<qint64>(opened.st_size, 0), maxBytes) + 1));
    for (;;) {
        const qint64 room = maxBytes + 1 - data.size();
        const qint64 want = std::min(chunk, room);
        const int before = data.size();
        data.resize(before + int(want));
        const ssize_t got = read(fd, data.data() + before, size_t(want));
        if (got < 0 && errno == EINTR) {
            data.resize(before);
            continue;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        data.resize(before + int(got));
        if (data.size() > maxBytes) {
            ok = false;
            why = readFileTooLarge;
            break;
        }
        if (got == 0)
            break;
    }
    close(fd);
    return ok ? true : fail(why);
}

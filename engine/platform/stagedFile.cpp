#include "engine/platform/stagedFile.h"

#include "engine/core/fileSystem.h"
#include "engine/platform/fileSystemOps.h"
#include "engine/platform/processOwner.h"
#include "engine/platform/stopSignal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

/// The process id of a temporary name's rest "<pid>-<random>"; -1 when the rest has another form.
int64_t ownerOfRest(const char *rest)
{
    int64_t pid = 0;
    const char *p = rest;
    for (; *p >= '0' && *p <= '9'; ++p) {
        pid = pid * 10 + (*p - '0');
        if (pid > int64_t(INT32_MAX))
            return -1;
    }
    if (p == rest || *p != '-' || p[1] == '\0')
        return -1;
    // ExifTool writes tags into a copy beside the file, named with this ending, and renames it over
    // the file: a save killed during that step leaves the copy.
    static const char exiftoolCopy[] = "_exiftool_tmp";
    const char *end = p + std::strlen(p);
    const size_t copyLength = sizeof exiftoolCopy - 1;
    if (size_t(end - p) > copyLength + 1 && std::strcmp(end - copyLength, exiftoolCopy) == 0)
        end -= copyLength;
    for (++p; p < end; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z')))
            return -1;
    return pid;
}

/// The folder part of an absolute path, taken from the text alone: a path that goes through a
/// linked folder is not cleaned into another one.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool causeIsKnown(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EIO:
    case EFBIG:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

} // namespace

stagedFile::stagedFile(const QString &target) : target(target) {}

stagedFile::~stagedFile()
{
    if (!committed)
        discard();
}

QString stagedFile::temporaryPrefix(const QString &targetFileName)
{
    return "." + targetFileName + ".tmp-";
}

int stagedFile::removeStaleTemporaries(const QString &folder, const QString &targetFileName)
{
    if (targetFileName.isEmpty() || targetFileName.contains('/'))
        return 0;
    const int folderFd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    const int listFd = dup(folderFd);
    DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        close(folderFd);
        return 0;
    }
    const QByteArray prefix = QFile::encodeName(temporaryPrefix(targetFileName));
    const int64_t self = int64_t(getpid());
    int removed = 0;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const int64_t owner = ownerOfRest(name + prefix.size());
        if (owner < 1 || owner == self || processAlive(owner))
            continue;
        struct stat st;
        if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // unlinkat never follows a link, should one be swapped in after the check.
        if (unlinkat(folderFd, name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    close(folderFd);
    return removed;
}

void stagedFile::placeUnderFreeName(const freshNames_t &names)
{
    freshName = true;
    series = names;
}

bool stagedFile::create()
{
    if (target.isEmpty() || descriptor >= 0 || committed)
        return false;
    if (freshName) {
        // Nothing is replaced, so no link is followed: a link of that name only takes the name.
        destination = QDir::isAbsolutePath(target) ? target : QDir::currentPath() + "/" + target;
    } else if (!replaceableTarget(target, destination)) {
        refuseNotRegular(target);
        return false;
    }
    const QByteArray targetName = QFile::encodeName(destination);
    // A replaced file keeps its own permission bits; a new one gets 0666 under the user's umask, as
    // any writer would give it (mkstemp would make every file private).
    struct stat existing;
    keepMode = !freshName && stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    mode = keepMode ? mode_t(existing.st_mode & 07777) : 0;
    const QString folder = folderOf(destination);
    const QString fileName = destination.mid(destination.lastIndexOf('/') + 1);
    // Leftovers of a killed save of this target would otherwise stay for ever.
    removeStaleTemporaries(folder, fileName);
    // A hidden name in the same folder, so that the final rename never crosses volumes and a
    // leftover of a killed process never carries the target's name.
    const QString prefix = folder + "/" + temporaryPrefix(fileName) + QString::number(qint64(getpid())) + "-";
    QByteArray name;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        const QString candidate = prefix + QString::number(QRandomGenerator::global()->generate64(), 36);
        name = QFile::encodeName(candidate);
        // Known to a stop before it exists, so that a stop never leaves it behind.
        addStopLeftover(candidate, false);
        descriptor = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0) {
            const int error = errno;
            removeStopLeftover(candidate);
            if (error != EEXIST) {
                noteFailure(error);
                return false;
            }
        }
    }
    if (descriptor < 0) {
        noteFailure(EEXIST);
        return false;
    }
    tempPath = QFile::decodeName(name);
    if (keepMode && fchmod(descriptor, mode) != 0) {
        noteFailure(errno);
        discard();
        return false;
    }
    return true;
}

FILE *stagedFile::stream()
{
    if (!file && descriptor >= 0)
        file = fdopen(descriptor, "wb");
    return file;
}

bool stagedFile::write(const void *data, size_t size)
{
    FILE *out = stream();
    if (!out) {
        noteFailure(EBADF);
        return false;
    }
    if (size > 0 && std::fwrite(data, 1, size, out) != size) {
        noteFailure(errno);
        return false;
    }
    return true;
}

bool stagedFile::writeWhole(const QString &target, const QByteArray &data)
{
    stagedFile file(target);
    return file.create() && file.write(data.constData(), size_t(data.size())) && file.commit();
}

bool stagedFile::copyOnto(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    stagedFile file(target);
    if (!file.create())
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!file.write(buffer, size_t(got)))
            return false;
    }
    return file.commit();
}

bool stagedFile::commit()
{
    if (descriptor < 0 || committed)
        return false;
    bool ok = true;
    const auto failed = [&](int error) {
        noteFailure(error);
        ok = false;
    };
    if (file && fflush(file) != 0)
        failed(errno);
    // Through the name: libraries that reopened the file, and the metadata tool that may have
    // replaced it, wrote to whatever file now carries the temporary name.
    if (ok) {
        const int named = open(QFile::encodeName(tempPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (named < 0) {
            failed(errno);
        } else {
            if (fsync(named) != 0)
                failed(errno);
            else if (keepMode && fchmod(named, mode) != 0)
                failed(errno);
            close(named);
        }
    }
    if (file) {
        if (fclose(file) != 0 && ok)
            failed(errno);
        file = nullptr;
    } else if (close(descriptor) != 0 && ok) {
        failed(errno);
    }
    descriptor = -1;
    if (freshName) {
        // The check and the move are one step: a name taken meanwhile, by another run that chose it
        // too, passes the file on to the next name of the series.
        int number = series.next;
        while (ok && !platformPlaceFile(tempPath, destination)) {
            if (errno != EEXIST || !series.isSet() || number >= series.next + 1000000) {
                failed(errno);
                break;
            }
            destination = series.name(number++);
        }
        if (ok)
            target = destination;
    } else {
        // A node swapped in for the file while it was written is no more replaced than one found at create().
        QString still;
        if (ok && (!replaceableTarget(destination, still) || still != destination)) {
            refuseNotRegular(destination);
            ok = false;
        }
        if (ok && !platformReplaceFile(tempPath, destination))
            failed(errno);
    }
    if (!ok) {
        discard();
        return false;
    }
    // The folder entry reaches the disk too (MOVEFILE_WRITE_THROUGH); the target is replaced either way.
    const int folder = open(QFile::encodeName(folderOf(destination)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    removeStopLeftover(tempPath);
    tempPath.clear();
    committed = true;
    return true;
}

void stagedFile::discard()
{
    if (file) {
        fclose(file);
        file = nullptr;
        descriptor = -1;
    } else if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (!tempPath.isEmpty()) {
        unlink(QFile::encodeName(tempPath).constData());
        removeStopLeftover(tempPath);
        tempPath.clear();
    }
}

int stagedFile::diagnosed(int error) const
{
    if (causeIsKnown(error))
        return error;
    // Writers that do not keep errno (or report only "write failed") leave the cause to the
    // folder's state, read while the cut-short temporary file still fills the volume.
    const QByteArray folder =
        QFile::encodeName(destination.isEmpty() ? QFileInfo(target).absolutePath() : folderOf(destination));
    struct statvfs volume;
    if (statvfs(folder.constData(), &volume) == 0) {
        if (volume.f_flag & ST_RDONLY)
            return EROFS;
        if (volume.f_bavail == 0 || (volume.f_files > 0 && volume.f_favail == 0))
            return ENOSPC;
    } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) {
        return errno;
    }
    if (access(folder.constData(), W_OK) != 0)
        return errno;
    return error != 0 ? error : EIO;
}

void stagedFile::noteFailure(int error)
{
    if (failureCode == 0)
        failureCode = diagnosed(error);
}

QString stagedFile::failureText() const
{
    if (notRegular)
        return notRegularFileCause();
    return failureCode != 0 ? QString::fromLocal8Bit(std::strerror(failureCode)) : QString();
}

void stagedFile::refuseNotRegular(const QString &path)
{
    if (failureCode != 0)
        return;
    // A folder has the system's own word; a FIFO, a device or a socket has none that fits.
    notRegular = !QFileInfo(path).isDir();
    failureCode = notRegular ? EPERM : EISDIR;
}

#include "platform/stagedFile.h"

#include "platform/fileSystemOps.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

stagedFile::stagedFile(const QString &target) : target(target) {}

stagedFile::~stagedFile()
{
    if (!committed)
        discard();
}

bool stagedFile::create()
{
    if (target.isEmpty() || descriptor >= 0 || committed)
        return false;
    const QFileInfo info(target);
    const QByteArray targetName = QFile::encodeName(info.absoluteFilePath());
    // A replaced file keeps its own permission bits; a new one gets 0666 under the user's umask, as
    // any writer would give it (mkstemp would make every file private).
    struct stat existing;
    const bool replacing = stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A hidden name in the same folder, so that the final rename never crosses volumes and a
    // leftover of a killed process never carries the target's name.
    QByteArray name;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        name = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".tmp-" +
                                 QString::number(QRandomGenerator::global()->generate64(), 36));
        descriptor = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return false;
    }
    if (descriptor < 0)
        return false;
    tempPath = QFile::decodeName(name);
    if (replacing && fchmod(descriptor, existing.st_mode & 07777) != 0) {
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

bool stagedFile::commit()
{
    if (descriptor < 0 || committed)
        return false;
    bool ok = true;
    if (file && fflush(file) != 0)
        ok = false;
    // Libraries that reopened the file by name wrote through their own descriptor; fsync on ours
    // still reaches the same file's data.
    if (ok && fsync(descriptor) != 0)
        ok = false;
    if (file) {
        if (fclose(file) != 0)
            ok = false;
        file = nullptr;
    } else if (close(descriptor) != 0) {
        ok = false;
    }
    descriptor = -1;
    if (ok)
        ok = platformReplaceFile(tempPath, QFileInfo(target).absoluteFilePath());
    if (!ok) {
        discard();
        return false;
    }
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
        tempPath.clear();
    }
}

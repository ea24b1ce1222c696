#include "output/stagedFile.h"

#include "platform/fileSystemOps.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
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
    // A hidden name in the same folder, so that the final rename never crosses volumes and a
    // leftover of a killed process never carries the target's name.
    QByteArray name = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".tmp-XXXXXX");
    descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return false;
    tempPath = QFile::decodeName(name);
    // mkstemp makes the file private; a result file gets the usual permissions of a new file.
    static const mode_t creationMask = [] {
        const mode_t mask = umask(022);
        umask(mask);
        return mask;
    }();
    fchmod(descriptor, 0666 & ~creationMask);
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

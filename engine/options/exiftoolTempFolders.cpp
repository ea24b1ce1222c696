#include "engine/options/exiftoolTempFolders.h"

#include <QDir>
#include <QFileInfo>

bool isRemovableExiftoolTempFolder(const QString &path, const QString &scratchpadFolder)
{
    if (path.isEmpty() || scratchpadFolder.isEmpty())
        return false;
    const QFileInfo entry(path);
    if (entry.isSymLink() || !entry.isDir() || !entry.fileName().startsWith(QLatin1String("par-")))
        return false;
    // The parent is compared with links resolved on both sides, so that a scratch pad reached
    // through a link still matches, but an entry elsewhere never does.
    const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    const QString scratch = QFileInfo(scratchpadFolder).canonicalFilePath();
    return !parent.isEmpty() && parent == scratch;
}

#include "engine/platform/userFolders.h"

#include "engine/core/version.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
/// The product's folder name below an XDG base; the base is built from the home folder when the
/// toolkit names none.
QString productFolderIn(QStandardPaths::StandardLocation location, const char *homeFallback)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath() + homeFallback;
    return QDir::toNativeSeparators(QDir::cleanPath(base + "/" LUMETRA_FOLDER_NAME));
}
} // namespace

QString defaultUserFolder()
{
    return productFolderIn(QStandardPaths::GenericDataLocation, "/.local/share");
}

QString fallbackScratchFolder()
{
    return productFolderIn(QStandardPaths::GenericCacheLocation, "/.cache");
}

QString defaultPhotoFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString home = QDir::homePath();
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return QDir::toNativeSeparators(QDir::cleanPath(pictures));
    return QDir::toNativeSeparators(QDir::cleanPath(home));
}

#include "engine/platform/registrySettings.h"

#include "engine/core/version.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace
{
QMutex folderMutex;
QString folderOverride;

QString defaultFolder()
{
    const QByteArray env = qgetenv("LUMETRA_SETTINGS_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // Without an application object the toolkit cannot name the application's folder,
    // so build it from the generic configuration folder.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/Lumetra";
}
} // namespace

QString registryFilePath()
{
    QMutexLocker lock(&folderMutex);
    const QString folder = folderOverride.isEmpty() ? defaultFolder() : folderOverride;
    return folder + "/" LUMETRA_FOLDER_NAME ".ini";
}

void setRegistryFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

std::unique_ptr<QSettings> openRegistryKey()
{
    auto settings = std::make_unique<QSettings>(registryFilePath(), QSettings::IniFormat);
    return settings;
}

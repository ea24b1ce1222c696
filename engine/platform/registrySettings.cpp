#include "engine/platform/registrySettings.h"

#include "engine/core/debugLog.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/version.h"
#include "engine/platform/fileSystemOps.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace
{
QMutex folderMutex;
QString folderOverride;
QMutex reportMutex;
QString loggedFile; ///< the unusable settings file last named in the log
QString warnedFile; ///< and on standard error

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

std::unique_ptr<QSettings> openRegistryKeyQuietly()
{
    const QString path = registryFilePath();
    QString destination;
    if (platformReplaceableTarget(path, destination))
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The toolkit would wait for ever opening a FIFO to read it, and renames its new file onto the
    // node (through a link, onto what the link names). Below a node that is no folder no file can
    // be read, made or locked: the toolkit only finds that out and keeps the values in memory. A
    // folder refuses both by itself.
    const QFileInfo info(path);
    return std::make_unique<QSettings>(info.isDir() ? path : path + "/" + info.fileName(), QSettings::IniFormat);
}

std::unique_ptr<QSettings> openRegistryKey()
{
    reportUnusableRegistryFile();
    return openRegistryKeyQuietly();
}

void reportUnusableRegistryFile()
{
    const QString path = registryFilePath();
    QString destination;
    if (platformReplaceableTarget(path, destination))
        return;
    // Once for each settings file, though every reader and writer of the key meets it. The store
    // reads the settings before the command line says whether the run is unattended: the line on
    // standard error waits for the first call after that.
    bool log = false, warn = false;
    {
        QMutexLocker lock(&reportMutex);
        log = loggedFile != path;
        loggedFile = path;
        warn = unattendedRun() && warnedFile != path;
        if (warn)
            warnedFile = path;
    }
    if (log)
        logMessage("Settings file '%s' is not a regular file: not read, not written; the defaults are used\n",
                   path.toUtf8().constData());
    if (warn)
        warnUnattendedRun(path, QStringLiteral("the settings file is not a regular file: not read, not written"));
}

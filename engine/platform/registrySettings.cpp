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

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
QMutex folderMutex;
QString folderOverride;
QMutex reportMutex;
QString loggedFile; ///< the unusable settings file last named in the log
QString warnedFile; ///< and on standard error
QString unkeptFile; ///< the settings file last reported as not written

/// The settings folder when it is something other than a folder (a regular file named as the
/// folder, or a path through one); empty when it is a folder or not there yet.
QString folderThatIsNone(const QString &iniPath)
{
    const QString folder = QFileInfo(iniPath).absolutePath();
    struct stat st;
    const QByteArray name = QFile::encodeName(folder);
    if (stat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? QString() : folder;
    return errno == ENOTDIR ? folder : QString();
}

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
    const QString notFolder = folderThatIsNone(path);
    if (notFolder.isEmpty() && platformReplaceableTarget(path, destination))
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
    if (!notFolder.isEmpty()) {
        // The toolkit finds no file below it and says nothing: the run would go on its defaults
        // and keep nothing, unknown to whoever named the folder.
        if (log)
            logMessage("Settings folder '%s' is not a folder: not read, not written; the defaults are used\n",
                       notFolder.toUtf8().constData());
        if (warn)
            warnUnattendedRun(notFolder, QStringLiteral("the settings folder is not a folder: not read, not written"));
        return;
    }
    if (log)
        logMessage("Settings file '%s' is not a regular file: not read, not written; the defaults are used\n",
                   path.toUtf8().constData());
    if (warn)
        warnUnattendedRun(path, QStringLiteral("the settings file is not a regular file: not read, not written"));
}

bool registryKeyKept(QSettings &key, QString *cause)
{
    key.sync();
    if (key.status() != QSettings::AccessError)
        return true;
    // The toolkit keeps no error number: the folder and the file tell why.
    const QString path = key.fileName();
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QString why = QStringLiteral("not written");
    if (access(folder.constData(), W_OK) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (info.exists() && access(QFile::encodeName(path).constData(), W_OK) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    if (cause)
        *cause = why;
    bool first = false;
    {
        QMutexLocker lock(&reportMutex);
        first = unkeptFile != path;
        unkeptFile = path;
    }
    if (first) {
        logMessage("Settings file '%s' cannot be written (%s): the changes are lost\n", path.toUtf8().constData(),
                   why.toUtf8().constData());
        warnUnattendedRun(path,
                          QStringLiteral("the settings file cannot be written (%1): the changes are lost").arg(why));
    }
    return false;
}

#include "engine/core/pluginCallback.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString pluginCallbackPath(const QString &pluginFolder)
{
    const QString name = QStringLiteral(LUMETRA_FILE_PREFIX "_pluginCallback");
    return pluginFolder.isEmpty() ? name : pluginFolder + "/" + name;
}

QByteArray pluginCallbackContent(const QString &savedPath)
{
    if (savedPath.isEmpty() || !QFileInfo(savedPath).isFile())
        return QByteArrayLiteral("\"\"");
    return '"' + QDir::toNativeSeparators(QFileInfo(savedPath).absoluteFilePath()).toUtf8() + '"';
}

bool writePluginCallbackFile(const QString &pluginFolder, const QString &savedPath, QByteArray *written)
{
    const QByteArray content = pluginCallbackContent(savedPath);
    if (written)
        *written = content;
    // The host's folder may hold anything under that name: only a regular file is written.
    QString destination;
    if (!replaceableTarget(pluginCallbackPath(pluginFolder), destination))
        return false;
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(content) == content.size();
    file.close();
    return ok && file.error() == QFile::NoError;
}

void answerPluginHost(const QString &pluginFolder, const QString &savedPath)
{
    logMessage("Saving %s... ", pluginCallbackPath(pluginFolder).toUtf8().constData());
    QByteArray written;
    if (!writePluginCallbackFile(pluginFolder, savedPath, &written))
        logMessage(" failed\n");
    else if (written == "\"\"")
        logMessage(" ok (but result image not saved)\n");
    else
        logMessage(" ok\npath=%s\n", written.constData());
}

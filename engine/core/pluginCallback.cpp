/*
 * Hands a plug-in host the path of the picture to import by way of a small file holding one quoted
 * path. answerPluginHost drives the work: one helper names the file, another builds its bytes, and
 * the writer returns both those bytes and a cause of failure. The outcome goes to the log, and a
 * failed write also ends the run with an error code.
 */
#include "engine/core/pluginCallback.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/version.h"

#include <QCoreApplication>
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
    // A folder or a vanished file counts as no result. A relative path is resolved against the
    // current working folder, so "out.jpg" in /tmp becomes "/tmp/out.jpg" with the quotes around
    // it.
    if (savedPath.isEmpty() || !QFileInfo(savedPath).isFile())
        return QByteArrayLiteral("\"\"");
    return '"' + QDir::toNativeSeparators(QFileInfo(savedPath).absoluteFilePath()).toUtf8() + '"';
}

bool writePluginCallbackFile(const QString &pluginFolder, const QString &savedPath, QByteArray *written, QString *cause)
{
    const QByteArray content = pluginCallbackContent(savedPath);
    // Filled in before anything can fail, so the caller has the content even when false is
    // returned.
    if (written)
        *written = content;
    const auto fail = [cause](const QString &why) {
        if (cause)
            *cause = why;
        return false;
    };
    // The host's folder may hold anything under that name: only a regular file is written.
    QString destination;
    if (!replaceableTarget(pluginCallbackPath(pluginFolder), destination))
        return fail(notRegularFileCause());
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    const bool ok = file.write(content) == content.size();
    // Buffered bytes may reach the disk only on closing, so the error state has to be read after
    // this call; a matching byte count alone does not prove the write.
    file.close();
    if (!ok || file.error() != QFile::NoError)
        return fail(file.errorString());
    return true;
}

void answerPluginHost(const QString &pluginFolder, const QString &savedPath)
{
    const QString path = pluginCallbackPath(pluginFolder);
    logMessage("Saving %s... ", path.toUtf8().constData());
    QByteArray written;
    QString cause;
    if (!writePluginCallbackFile(pluginFolder, savedPath, &written, &cause)) {
        logMessage(" failed\n");
        // The host learns the result's path from this file alone: a run that cannot write it
        // has not handed its result over.
        endUnattendedRun(exitSaveFailed, path,
                         QCoreApplication::translate("pluginCallback", "the plug-in callback file cannot be "
                                                                       "written: %1")
                             .arg(cause));
    } else if (written == "\"\"") {
        // Two bare quotes mean the callback file itself was written, but there is nothing to
        // import.
        logMessage(" ok (but result image not saved)\n");
    } else {
        logMessage(" ok\npath=%s\n", written.constData());
    }
}

/*
 * Builds the argument list for an external editor from a parameter pattern and launches the
 * program with it. The launch is detached, so the result tells whether the editor started, not how
 * it ended.
 */
#include "engine/output/externalEditorLaunch.h"

#include "engine/core/debugLog.h"

#include <QFileInfo>
#include <QProcess>

QStringList externalEditorArguments(const QString &pattern, const QString &resultPath)
{
    const QString path = QFileInfo(resultPath).absoluteFilePath();
    QStringList arguments = QProcess::splitCommand(pattern);
    for (QString &argument : arguments)
        argument.replace("%R", path);
    return arguments;
}

bool startExternalEditor(const QString &program, const QString &pattern, const QString &resultPath)
{
    // A blank program name counts as no editor and fails before anything is logged or started.
    if (program.trimmed().isEmpty())
        return false;
    const QStringList arguments = externalEditorArguments(pattern, resultPath);
    logMessage("* fn = '%s'\n", QFileInfo(resultPath).absoluteFilePath().toLocal8Bit().constData());
    return QProcess::startDetached(program, arguments);
}

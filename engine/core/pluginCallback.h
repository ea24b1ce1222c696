#pragma once

#include <QByteArray>
#include <QString>

/// Path of the file that tells the plug-in host which picture to import: in the plug-in folder
/// given on the command line, else the bare name in the current working folder.
QString pluginCallbackPath(const QString &pluginFolder);

/// The callback file's bytes, with no line end: the saved result's absolute path in quotes when it
/// names an existing file, else two quotes (nothing to import).
QByteArray pluginCallbackContent(const QString &savedPath);

/// Creates or truncates the callback file with that content; false when it cannot be written, with
/// the reason in *cause. *written receives the content.
bool writePluginCallbackFile(const QString &pluginFolder, const QString &savedPath, QByteArray *written,
                             QString *cause = nullptr);

/// Answers the plug-in host as a plug-in run ends, whichever way it ended: writes the callback file
/// for savedPath (empty when no result was saved) and logs where it went and what it holds. A file
/// that cannot be written ends the run with exitSaveFailed and a line naming it and the reason.
void answerPluginHost(const QString &pluginFolder, const QString &savedPath);

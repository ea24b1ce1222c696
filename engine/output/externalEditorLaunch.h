#pragma once

#include <QString>
#include <QStringList>

/// The arguments an external editor is started with: its parameter text split as a command line
/// splits (blanks separate, double quotes group) and every "%R" inside an argument replaced by the
/// result's absolute path, so the path stays one argument whatever characters it holds.
QStringList externalEditorArguments(const QString &pattern, const QString &resultPath);

/// Starts the editor program with those arguments, detached and without a shell; false when the
/// program could not be started.
bool startExternalEditor(const QString &program, const QString &pattern, const QString &resultPath);

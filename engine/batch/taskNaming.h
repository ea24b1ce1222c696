#pragma once

#include "engine/batch/batchTask.h"

#include <QList>
#include <QString>

/// The photo whose exposure (time / aperture² × ISO / (100 ln 2)) is nearest the task's mean,
/// the later one on ties; the last photo when a value is not a number (metadata not read).
/// -1 for no photos.
int representativePhotoIndex(const QList<batchTaskItemCore_t> &coreList);

/// A task's expansion of a name template: the output-name codes over its photos, with the
/// representative photo for "%0", the text after "%L" kept and "%P", "%U" removed.
QString expandTaskName(const QString &nameTemplate, const QList<batchTaskItemCore_t> &coreList);

/// Digits of the renamer's padded ordinals for the numbers start .. start + count: 2 up to 99,
/// 3 up to 999, 4, 5, else 6.
int renameOrdinalWidth(int start, int count);

/// The renamer's codes on an expanded template: "%X" the current name, "%I" the ordinal, "%2I" ..
/// "%5I" the ordinal zero-filled to max(n, width), "%6I" to six digits.
QString applyRenameCodes(const QString &expanded, const QString &currentName, int ordinal, int width);

/// The renamer's template when none is stored.
constexpr const char *defaultRenameTemplate = "%3I_%C%L_Lumetra";

/// True when the template uses an ordinal ("%I", "%2I" .. "%6I"; case counts): only then does the
/// starting number matter.
bool renameTemplateHasOrdinal(const QString &nameTemplate);

/// The ordinal prefix of an automatically created task: "0012_" for id 12.
QString taskOrdinalPrefix(int id);

/// The name of a task whose derived name is not a valid file name: "task_7" for id 7.
QString fallbackTaskName(int id);

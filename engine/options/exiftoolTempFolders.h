#pragma once

#include <QString>

/// True when path names a real folder (not a link) whose name starts with "par-" and that lies
/// directly inside scratchpadFolder: the only kind of entry the clean-up of the old ExifTool's
/// unpack folders may delete.
bool isRemovableExiftoolTempFolder(const QString &path, const QString &scratchpadFolder);

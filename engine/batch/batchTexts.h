#pragma once

#include "engine/batch/batchTask.h"

#include <QList>
#include <QString>
#include <QStringList>

/// A duration in milliseconds as "hh:mm:ss", each part at least two digits; hours unbounded.
QString formatBatchTime(qint64 ms);

/// Free space given in MiB: "x.x GB" when MiB / 1024 is above 1.0, else "x.x MB".
QString diskSpaceText(double mib);

/// The log line "Available disk space - scratchpad: ..., destination: ...".
QString availableDiskSpaceText(double scratchpadMiB, double destinationMiB);

/// One batch log line: the text wrapped in the colour of its level (0 task header, 1 information,
/// 2 success, 3 warning, 4 error; any other level as 1). The text is HTML already: escape outside
/// text (names, paths) before it goes in.
QString batchLogHtml(int level, const QString &text);

/// The run log's line between tasks.
QString batchLogSeparator();

/// "New task #k/n: name", the name escaped.
QString batchTaskHeaderText(int k, int n, const QString &name);

/// label + ": " + the path, absolute with native separators and escaped ("Saved as: ...").
QString batchPathLogText(const QString &label, const QString &path);

/// "<ul><li>name</li>...</ul>" of the first ten names, escaped, with "<li>...</li>" for more.
QString taskNameHtmlList(const QStringList &names);

/// The photo file names of a task as the tile shows them: "a.jpg  |  b.nef (x3)".
QString taskFileNamesText(const QList<batchTaskItemCore_t> &coreList);

/// The rich-text tooltip of a photo's thumbnail, every text from the photo escaped; "" when its
/// metadata has no width (not read).
QString taskThumbTooltip(const batchTaskItemCore_t &core);

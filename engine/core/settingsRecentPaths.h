#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

/// Recently used path groups, newest first; a group is the set of paths chosen together.
using recentPathList_t = QVector<QStringList>;

/// Reads the stored text form: groups separated by ";", the paths of a group by ",".
/// Empty pieces are kept; an empty text is an empty list. There is no escaping.
recentPathList_t parseRecentPaths(const QString &text);

/// The stored text form of a list; a group whose joined text is empty leaves no trace
/// while nothing has been written before it.
QString joinRecentPaths(const recentPathList_t &list);

#pragma once

#include "engine/core/settingsRecentPaths.h"

/// Most groups addRecentPath keeps in a list.
constexpr int maxRecentGroups = 100;

/// A copy with QDir::cleanPath applied to every path.
QStringList cleanPathList(const QStringList &paths);

/// Puts the cleaned group at the front of the list; an equal group stored further back (compared path
/// by path, case-sensitive) is removed first, and a list longer than 100 groups loses its oldest one.
void addRecentPath(recentPathList_t &list, const QStringList &group);

/// First path of the first group; empty when the list or its first group is empty.
QString firstRecentPath(const recentPathList_t &list);

/// Copy of the first group; empty for a null list or an empty one.
QStringList firstRecentGroup(const recentPathList_t *list);

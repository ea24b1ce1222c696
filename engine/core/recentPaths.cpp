/*
 * Keeps a most-recent-first list of path groups. Groups are cleaned before they are compared and
 * stored, and the two readers look at the front group alone.
 */
#include "engine/core/recentPaths.h"

#include <QDir>

QStringList cleanPathList(const QStringList &paths)
{
    QStringList cleaned;
    cleaned.reserve(paths.size());
    for (const QString &path : paths)
        cleaned.append(QDir::cleanPath(path));
    return cleaned;
}

void addRecentPath(recentPathList_t &list, const QStringList &group)
{
    const QStringList cleaned = cleanPathList(group);
    // Stored groups are cleaned for the comparison too, so "a//b" put into the list by other means
    // still matches "a/b".
    for (int i = 0; i < list.size(); ++i) {
        if (cleanPathList(list[i]) == cleaned) {
            list.removeAt(i);
            break;
        }
    }
    list.prepend(cleaned);
    if (list.size() > maxRecentGroups)
        list.removeLast();
}

QString firstRecentPath(const recentPathList_t &list)
{
    if (list.isEmpty() || list.first().isEmpty())
        return QString();
    return list.first().first();
}

QStringList firstRecentGroup(const recentPathList_t *list)
{
    if (!list || list->isEmpty())
        return QStringList();
    return list->first();
}

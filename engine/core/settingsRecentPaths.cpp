/*
 * Turns recent path groups into one text and back, cutting at ";" first and then at "," within
 * each group.
 */
#include "engine/core/settingsRecentPaths.h"

recentPathList_t parseRecentPaths(const QString &text)
{
    recentPathList_t list;
    // Splitting an empty text would give one group holding one empty path.
    if (text.isEmpty())
        return list;
    const QStringList groups = text.split(';', Qt::KeepEmptyParts, Qt::CaseSensitive);
    list.reserve(groups.size());
    for (const QString &group : groups)
        list.append(group.split(',', Qt::KeepEmptyParts, Qt::CaseSensitive));
    return list;
}

QString joinRecentPaths(const recentPathList_t &list)
{
    QString text;
    for (const QStringList &group : list) {
        if (!text.isEmpty())
            text += ';';
        text += group.join(',');
    }
    return text;
}

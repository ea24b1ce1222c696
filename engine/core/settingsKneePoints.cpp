/*
 * Converts hue knee points to and from a single locale-independent text, with a default curve as
 * the fallback for malformed items.
 */
#include "engine/core/settingsKneePoints.h"

#include <QLocale>
#include <QStringList>

void defaultHueKneePoints(selKneePointList_t &list)
{
    // Positions are fractions of the hue circle, so 180 degrees becomes 0.5.
    for (const double degrees : {160.0, 180.0, 300.0, 330.0})
        list.append(selKneePoints_t{degrees / 360.0, 0.0, 1.0});
}

QString hueKneePointsToString(const selKneePointList_t &list)
{
    const QLocale c = QLocale::c();
    QStringList items;
    for (const selKneePoints_t &point : list)
        items.append(QStringLiteral("%1 %2 %3")
                         .arg(c.toString(point.position, 'g', 6), c.toString(point.value, 'g', 6),
                              c.toString(point.sigma, 'g', 6)));
    return items.join(';');
}

selKneePointList_t hueKneePointsFromString(const QString &text)
{
    const QLocale c = QLocale::c();
    selKneePointList_t list;
    // Keeping empty parts turns an empty text into one item with one field, which takes the
    // default branch below.
    for (const QString &item : text.split(';', Qt::KeepEmptyParts)) {
        const QStringList fields = item.split(' ', Qt::KeepEmptyParts);
        if (fields.size() != 3) {
            // Points already read stay in front, so "0.5 0 1;x" gives five points.
            defaultHueKneePoints(list);
            return list;
        }
        // A field that is not a number reads as 0; ranges are checked where the curve is used.
        list.append(selKneePoints_t{c.toDouble(fields[0]), c.toDouble(fields[1]), c.toDouble(fields[2])});
    }
    return list;
}

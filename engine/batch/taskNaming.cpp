/*
 * Builds the names of batch tasks from templates in two passes. The first fills in the codes that
 * depend on a task's photos, one of which is picked by exposure to stand for them all. The second
 * fills in the current name and the ordinal, padded to a width worked out from the numbering
 * range. Names made from an id alone need neither pass, and nothing here keeps state between
 * calls.
 */
#include "engine/batch/taskNaming.h"

#include "engine/core/outputName.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

int representativePhotoIndex(const QList<batchTaskItemCore_t> &coreList)
{
    const int n = coreList.size();
    if (n == 0)
        return -1;
    std::vector<double> values(size_t(n), 0.0);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const photoMetadata_t &m = coreList.at(i).metadata;
        // 0 / 0 for a record that was never read: not a number, so no photo wins below.
        values[size_t(i)] = m.exposure / (m.aperture * m.aperture) * m.isoSpeed * 0.014426950408889635;
        sum += values[size_t(i)];
    }
    const double mean = sum / n;
    int best = n - 1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const double distance = std::fabs(values[size_t(i)] - mean);
        // Equality lets a later photo take over on ties. One value that is not a number makes the
        // mean, and so every distance, not a number too; the comparison then fails each time and
        // best keeps its start value.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QString expandTaskName(const QString &nameTemplate, const QList<batchTaskItemCore_t> &coreList)
{
    QStringList paths;
    for (const batchTaskItemCore_t &core : coreList)
        paths.append(core.path);
    const int representative = representativePhotoIndex(coreList);
    const QString representativePath = representative < 0 ? QString() : coreList.at(representative).path;
    return expandOutputNameTemplate(paths, representativePath, nameTemplate, true, false);
}

int renameOrdinalWidth(int start, int count)
{
    // Summed in 64 bits so that it cannot overflow. Start 1 with count 98 gives 99 and two digits;
    // count 99 gives 100 and three.
    const qint64 last = qint64(start) + count;
    if (last <= 99)
        return 2;
    if (last <= 999)
        return 3;
    if (last <= 9999)
        return 4;
    if (last <= 99999)
        return 5;
    return 6;
}

QString applyRenameCodes(const QString &expanded, const QString &currentName, int ordinal, int width)
{
    QString name = expanded;
    name.replace(QLatin1String("%X"), currentName);
    name.replace(QLatin1String("%I"), QString::number(ordinal));
    for (int digits = 2; digits <= 6; ++digits) {
        // The width can only widen a code: with width 4, ordinal 7 turns "%2I" into "0007" and
        // "%5I" into "00007".
        const int fill = digits == 6 ? 6 : std::max(digits, width);
        name.replace(QLatin1Char('%') + QString::number(digits) + QLatin1Char('I'),
                     QStringLiteral("%1").arg(ordinal, fill, 10, QChar('0')));
    }
    return name;
}

bool renameTemplateHasOrdinal(const QString &nameTemplate)
{
    for (const char *code : {"%I", "%2I", "%3I", "%4I", "%5I", "%6I"})
        if (nameTemplate.contains(QLatin1String(code)))
            return true;
    return false;
}

QString taskOrdinalPrefix(int id)
{
    return QStringLiteral("%1_").arg(id, 4, 10, QChar('0'));
}

QString fallbackTaskName(int id)
{
    return QStringLiteral("task_%1").arg(id);
}

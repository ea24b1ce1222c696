/*
 * Builds an output name by filling the % placeholders of a pattern. The inputs' base names are
 * sorted and split into their common prefix and the differing rests, which are then put in along
 * with the suffix, preset name and count. The replacements run in a fixed order, and each one also
 * scans text inserted before it, so reordering them can change the result.
 */
#include "engine/core/outputName.h"

#include "engine/core/filePaths.h"

#include <algorithm>

QString expandOutputNameTemplate(const QStringList &inputs, const QString &presetName, const QString &pattern,
                                 bool keepAfterL, bool keepPU)
{
    // The calls to first() below need at least one input.
    if (inputs.isEmpty())
        return QString();

    QStringList names;
    names.reserve(inputs.size());
    for (const QString &input : inputs)
        names.append(baseNameOfPath(input));
    std::sort(names.begin(), names.end());

    const QString &first = names.first();
    // Starts at the full length, so a single input is all prefix and has no rest. IMG_10, IMG_11
    // and IMG_12 give the prefix "IMG_1" and the rests "0_1_2".
    int prefixLength = first.size();
    for (int i = 1; i < names.size(); ++i) {
        const QString &name = names.at(i);
        const int limit = std::min(first.size(), name.size());
        int shared = 0;
        while (shared < limit && first.at(shared) == name.at(shared))
            ++shared;
        prefixLength = std::min(prefixLength, shared);
    }
    const QString prefix = first.left(prefixLength);

    QString rests;
    if (prefix.isEmpty()) {
        rests = names.join('_');
    } else if (names.size() > 1) {
        for (int i = 0; i < names.size(); ++i) {
            const QString rest = names.at(i).mid(prefixLength);
            if (rest.isEmpty())
                continue;
            rests += (i == 0 ? rest : "_" + rest);
        }
    }

    QString result = pattern;
    if (!keepAfterL) {
        const int at = result.indexOf("%L");
        if (at >= 0)
            result.truncate(at + 2);
    }
    result.replace("%C", prefix);
    // Taken from the first input in the caller's order, while %1 uses the first name after
    // sorting.
    result.replace("%E", fileSuffix(inputs.first()));
    result.replace("%L", rests);
    if (!keepPU) {
        result.remove("%P");
        result.remove("%U");
    }
    result.replace("%F", names.join('_'));

    // Cut before %0, %1 and %N are filled in, so these can still lengthen the name.
    if (result.size() > 64 && inputs.size() > 1)
        result = result.left(64) + "_and_more";

    // Takes the underscore along, so that "%C_%0" without a preset does not end in "_".
    if (presetName.isEmpty())
        result.remove("_%0");
    result.replace("%0", presetName.isEmpty() ? QString() : baseNameOfPath(presetName));
    result.replace("%1", baseNameOfPath(first));
    // Pads to three digits: 7 gives "007", while 1200 stays "1200".
    result.replace("%N", QString("%1").arg(inputs.size(), 3, 10, QChar('0')));
    // A photo's name may hold control characters (a line feed, a tab): no file name should, and
    // a line feed would cut the name in two wherever it is passed on line by line.
    for (QChar &c : result)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    return result;
}

/*
 * Works out which files a batch task writes and whether they are already there. The task name
 * becomes a checked path stem, the chosen formats become a list of extensions, and
 * settleBatchOutputBase tests the two together until it has a stem to use. Presets of a series add
 * their own suffix between stem and extension.
 */
#include "engine/batch/batchOutputNames.h"

#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"

#include <QFileInfo>

namespace
{
// Extensions bring their own dot, so they are joined to the stem as text; a folder of that name
// counts as existing too.
bool anyExists(const QString &stem, const QStringList &extensions)
{
    for (const QString &extension : extensions)
        if (QFileInfo::exists(stem + extension))
            return true;
    return false;
}
} // namespace

bool batchOutputPath(const QString &folder, const QString &taskName, QString &path)
{
    // A name that fails the first check leaves path untouched.
    return isValidFileName(taskName) && safeChildPath(folder, taskName, path);
}

QString batchHdrExtension(int hdrFormat)
{
    switch (hdrFormat) {
    case 0:
        return QStringLiteral(".exr");
    case 1:
        return QStringLiteral(".hdr");
    case 2:
        return QStringLiteral(".hdr.tif");
    default:
        return QString();
    }
}

QStringList batchOutputExtensions(int batchFormat, int projectFormat, int hdrFormat)
{
    QStringList extensions;
    // A format code without an extension adds nothing, so the bare stem is not tested as a target.
    if (batchFormat != batchFormatNone && !outputFormatExtension(outputFormatFromCode(batchFormat)).isEmpty())
        extensions.append(outputFormatExtension(outputFormatFromCode(batchFormat)));
    if (projectFormat != 0)
        extensions.append(QStringLiteral(".lmpx"));
    if (hdrFormat >= 0 && !batchHdrExtension(hdrFormat).isEmpty())
        extensions.append(batchHdrExtension(hdrFormat));
    return extensions;
}

QString presetSuffixName(const QString &preset)
{
    QString name = preset;
    if (name.endsWith(QLatin1String(" *")))
        name.chop(2);
    // Separators become underscores so the suffix stays part of the file name: "People/Portrait *"
    // gives "People_Portrait".
    name.replace('\\', '_');
    name.replace('/', '_');
    return name;
}

QStringList effectivePresetSeries(const batchTaskItemSettings_t &settings)
{
    return settings.PresetSeries.isEmpty() ? QStringList{QStringLiteral("default *")} : settings.PresetSeries;
}

bool batchTargetExists(const QString &base, const QStringList &extensions, const batchTaskItemSettings_t &settings)
{
    if (anyExists(base, extensions))
        return true;
    // An empty series still tests base + "-default", the name its fallback preset gives.
    if (settings.UsePreset == 2)
        for (const QString &preset : effectivePresetSeries(settings))
            if (anyExists(base + "-" + presetSuffixName(preset), extensions))
                return true;
    return false;
}

batchOutputBase_t settleBatchOutputBase(const QString &checkedPath, const QStringList &extensions,
                                        const batchTaskItemSettings_t &settings, bool overwrite, bool skipExisting)
{
    batchOutputBase_t result;
    result.base = checkedPath;
    bool exists = batchTargetExists(checkedPath, extensions, settings);
    // Tested before overwrite, so skipping wins when both are on.
    if (skipExisting && exists) {
        result.skip = true;
        return result;
    }
    // Every candidate is built from checkedPath, so suffixes do not pile up: with "a" and "a_1"
    // taken the result is "a_2".
    for (int counter = 1; exists && !overwrite; ++counter) {
        result.base = checkedPath + QStringLiteral("_%1").arg(counter);
        exists = batchTargetExists(result.base, extensions, settings);
    }
    return result;
}

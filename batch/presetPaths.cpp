/*
 * Turns preset names into paths of .lmsx files. Names ending in " *" belong to the application's
 * built-in folder, except "last used *", which like the unmarked names lies in the user's presets
 * folder. getPresetPath gets its path from presetFilePath, which refuses names that
 * isSafePresetName rejects, and falls back to the default preset if no such file exists.
 */
#include "batch/presetPaths.h"

#include "core/fileSystem.h"
#include "core/programOptionsSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace
{
const QString builtInMark = QStringLiteral(" *");
} // namespace

presetFolders_t currentPresetFolders()
{
    presetFolders_t folders;
    if (settingsStore)
        folders.userFolder = settingsStore->userFolder;
    folders.applicationFolder = QCoreApplication::applicationDirPath();
    return folders;
}

bool isSafePresetName(const QString &name)
{
    if (name.endsWith(builtInMark))
        return isValidFileName(name.left(name.size() - builtInMark.size()));
    // The name is split at the first slash and both parts are checked: "a/b" as "a" and "b",
    // "a/b/c" as "a" and "b/c".
    const int slash = name.indexOf('/');
    if (slash < 0)
        return isValidFileName(name);
    return isValidFileName(name.left(slash)) && isValidFileName(name.mid(slash + 1));
}

QString presetFilePath(const QString &name, const presetFolders_t &folders)
{
    if (!isSafePresetName(name))
        return QString();
    if (name.endsWith(builtInMark)) {
        const QString base = name.left(name.size() - builtInMark.size());
        if (base == QLatin1String("last used"))
            return QStringLiteral("%1/%2.lmsx").arg(folders.userFolder + "/presets", QStringLiteral("___last"));
        return QStringLiteral("%1/%2.lmsx").arg(folders.applicationFolder + "/built-in presets", base);
    }
    return QStringLiteral("%1/%2.lmsx").arg(folders.userFolder + "/presets", name);
}

QString defaultPresetPath(const presetFolders_t &folders)
{
    return folders.applicationFolder + "/built-in presets" + "/default.lmsx";
}

QString getPresetPath(const QString &name, const presetFolders_t &folders)
{
    const QString own = presetFilePath(name, folders);
    if (!own.isEmpty() && QFileInfo(own).isFile())
        return own;
    // Returned without testing that this file exists.
    return defaultPresetPath(folders);
}

QString getPresetPath(const QString &name)
{
    return getPresetPath(name, currentPresetFolders());
}

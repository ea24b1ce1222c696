/*
 * Translates between preset names and .lmsx settings files. A trailing " *" sends a name to the
 * application's built-in folder, other names go to the user's presets, and "last used *" is the
 * one marked name kept with the user. Names pass isSafePresetName before they become a path, and
 * getPresetPath falls back to the default file when that path is empty or no file.
 * batchPresetEntries goes the other way, from files found to names.
 */
#include "engine/batch/presetPaths.h"

#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"

#include <QCoreApplication>
#include <QDir>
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
    // The mark is cut off before the check, and the rest must be a valid file name as a whole;
    // groups are accepted for unmarked names only.
    if (name.endsWith(builtInMark))
        return isValidFileName(name.left(name.size() - builtInMark.size()));
    const int slash = name.indexOf('/');
    if (slash < 0)
        return isValidFileName(name);
    // Splits at the first slash only, so "a/b/c" leaves "b/c" to be judged as a single file name.
    return isValidFileName(name.left(slash)) && isValidFileName(name.mid(slash + 1));
}

QString presetFilePath(const QString &name, const presetFolders_t &folders)
{
    if (!isSafePresetName(name))
        return QString();
    if (name.endsWith(builtInMark)) {
        const QString base = name.left(name.size() - builtInMark.size());
        // Must come before the built-in path, since this name carries the mark but its file is the
        // user's "___last.lmsx".
        if (base == QLatin1String("last used"))
            return QStringLiteral("%1/%2.lmsx").arg(folders.userFolder + "/presets", QStringLiteral("___last"));
        // Both parts go in with one arg call, so a "%2" within the folder path is not replaced.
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
    // isFile also turns down a folder that happens to bear the preset's name.
    if (!own.isEmpty() && QFileInfo(own).isFile())
        return own;
    return defaultPresetPath(folders);
}

QString getPresetPath(const QString &name)
{
    return getPresetPath(name, currentPresetFolders());
}

QList<batchPresetEntry_t> batchPresetEntries(const presetFolders_t &folders)
{
    QList<batchPresetEntry_t> entries;
    entries.append({"default *", "default", QString(), true});
    entries.append({"last used *", "last used", QString(), true});
    auto add = [&entries](const QStringList &files, bool builtIn) {
        for (const QString &file : files) {
            const QString base = baseNameOfPath(file);
            // Compares the base name, so a default file inside a group folder is left out too.
            if (base.compare("default", Qt::CaseInsensitive) == 0 || base.compare("___last", Qt::CaseInsensitive) == 0)
                continue;
            // Cuts the five characters of ".lmsx", so every listed file must end in it.
            // "People/Portrait.lmsx" gives the name "People/Portrait", the group "People" and the
            // display name "Portrait".
            const QString name = file.left(file.size() - 5);
            const int slash = name.indexOf('/');
            batchPresetEntry_t entry;
            entry.builtIn = builtIn;
            entry.group = slash > 0 ? name.left(slash) : QString();
            entry.name = builtIn ? name + " *" : name;
            entry.displayName = name.mid(name.lastIndexOf('/') + 1);
            entries.append(entry);
        }
    };
    QStringList builtIn, user;
    listPresetFiles(true, QDir(folders.applicationFolder + "/built-in presets"), builtIn);
    listPresetFiles(false, QDir(folders.userFolder + "/presets"), user);
    add(builtIn, true);
    add(user, false);
    return entries;
}

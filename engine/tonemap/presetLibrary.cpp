/*
 * Finds, names, orders and rearranges preset files on disk. scanPresetFolder turns a folder
 * listing into entries with ids and loaded settings, and presetLessThan orders such entries by id
 * and file name, not by the translated name shown. The file operations check names first, then
 * look for clashes, then touch the disk, and report the outcome as a presetFileResult_t. No state
 * is kept between calls: the taken names are listed from disk again whenever they are needed, and
 * the group operations tell the caller about each file through a callback.
 */
#include "engine/tonemap/presetLibrary.h"

#include "engine/batch/presetPaths.h"
#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKeys.h"
#include "engine/tonemap/settingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Must stay in lower case: presetLessThan compares it with file names turned to lower case.
const char *const lastUsedPresetFileName = "___last.lmsx";

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("presetLibrary", text);
}

QString baseNameOf(const QString &path)
{
    // Drops the folder and only the last suffix: "Night/a.b.lmsx" gives "a.b". Presets in
    // different groups can therefore share a base name.
    return QFileInfo(path).completeBaseName();
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

/// The base names of the user preset files with the entry each came from.
QStringList userPresetEntries(const QString &userFolder)
{
    QStringList entries;
    listPresetFiles(false, QDir(userFolder), entries);
    return entries;
}

/// A name for fileName that no user preset has yet: the name itself, else "base_N.lmsx".
QString freeUserPresetFileName(const QString &fileName, const QStringList &taken)
{
    const QString base = baseNameOf(fileName);
    if (!taken.contains(base))
        return fileName;
    // Ends because the taken list is finite. With "sky" and "sky_1" taken, "sky.lmsx" becomes
    // "sky_2.lmsx".
    for (int n = 1;; ++n) {
        const QString candidate = base + "_" + QString::number(n);
        if (!taken.contains(candidate))
            return candidate + ".lmsx";
    }
}
} // namespace

QString builtInPresetFolder()
{
    return QCoreApplication::applicationDirPath() + "/built-in presets";
}

QString userPresetFolder()
{
    return (settingsStore ? settingsStore->userFolder : QString()) + "/presets";
}

QString lastUsedPresetPath()
{
    return userPresetFolder() + "/" + lastUsedPresetFileName;
}

void checkDefaultSettingsPath(QString &path)
{
    // False for a directory as well as for a missing file, so both are replaced.
    if (!QFileInfo(path).isFile())
        path = builtInDefaultSettingsFile();
}

QList<presetEntry_t> scanPresetFolder(bool builtIn, const QString &folder, QString *defaultSettingsPath)
{
    QList<presetEntry_t> found;
    logMessage("Loading presets (%s)...\n", builtIn ? "built-in" : "user");
    QStringList entries;
    listPresetFiles(builtIn, QDir(folder), entries);
    if (!builtIn && !entries.contains(lastUsedPresetFileName)) {
        // Copied below: only a regular file, a FIFO or device would never end the copy.
        if (defaultSettingsPath)
            checkDefaultSettingsPath(*defaultSettingsPath);
        entries.append(lastUsedPresetFileName);
        if (defaultSettingsPath)
            QFile::copy(*defaultSettingsPath, folder + "/" + lastUsedPresetFileName);
    }
    for (int j = 0; j < entries.size(); ++j) {
        const QString &entry = entries.at(j);
        presetEntry_t e;
        e.builtIn = builtIn;
        e.path = folder + "/" + entry;
        e.name = baseNameOf(entry);
        // The id is the position in the listing, not in the result. If the second of three user
        // files cannot be read, the ids are 0 and 2; a built-in file at position 3 gets 0x8003.
        e.id = builtIn ? builtInPresetIdBase + j : j;
        const QString lower = e.name.toLower();
        // The fixed ids and shown names below replace the positional ones. The path of "none"
        // stays as it is, because the sort recognises that preset by its file name after the shown
        // name has been translated.
        if (builtIn && lower == "default") {
            e.id = 0xEFFF;
            e.name = tr("default");
            if (defaultSettingsPath)
                e.path = *defaultSettingsPath;
        } else if (builtIn && lower == "none") {
            e.name = tr("neutral");
        } else if (!builtIn && entry == lastUsedPresetFileName) {
            e.id = 0xF000;
            // Marked built-in although the file lies in the user folder, so the entry's flag does
            // not tell which folder was scanned.
            e.builtIn = true;
            e.name = tr("last used");
        }
        // Filled with defaults before the file is read into it, so every entry starts from the
        // same values.
        e.settings = defaultSettings();
        if (loadSettingsFile(e.path, true, &e.settings, true) != settingsFileLoaded)
            continue;
        // "Night/soft.lmsx" gives the group "Night"; a file at the top has no slash, indexOf
        // returns -1 and the group stays empty.
        const int slash = entry.indexOf('/');
        if (!builtIn && slash > 0)
            e.group = entry.left(slash);
        if (!builtIn)
            logMessage("Group: '%s'\n", e.group.toUtf8().constData());
        found.append(e);
    }
    logMessage("\n");
    return found;
}

bool presetLessThan(const presetSortKey_t &a, const presetSortKey_t &b)
{
    // Each rank tests b before a, so two keys of equal rank, or a key compared with itself, give
    // false as a sort requires. Swapping a pair of tests would break that.
    if (b.id == 0xEFFF)
        return false;
    if (a.id == 0xEFFF && a.builtIn)
        return true;
    const QString fa = fileNameOf(a.path), fb = fileNameOf(b.path);
    if (fb.toLower() == lastUsedPresetFileName)
        return false;
    if (fa.toLower() == lastUsedPresetFileName)
        return true;
    if (b.builtIn && baseNameOf(b.path).toLower() == "none")
        return false;
    if (a.builtIn && baseNameOf(a.path).toLower() == "none")
        return true;
    // Only file names count here: presets of the same name in two groups compare as equal, and
    // their mutual order is left to the sort used.
    return fa.compare(fb, Qt::CaseInsensitive) < 0;
}

QStringList userPresetBaseNames(const QString &userFolder)
{
    QStringList names;
    for (const QString &entry : userPresetEntries(userFolder))
        names.append(baseNameOf(entry));
    return names;
}

QString findUserPreset(const QString &userFolder, const QString &baseName)
{
    for (const QString &entry : userPresetEntries(userFolder))
        if (baseNameOf(entry) == baseName)
            return userFolder + "/" + entry;
    return QString();
}

QString newUserPresetName(const QStringList &takenBaseNames)
{
    // Gaps are filled first: with user_1 and user_3 taken the result is user_2.
    for (int n = 1; n < userPresetLimit; ++n) {
        const QString name = QString("user_%1").arg(n);
        if (!takenBaseNames.contains(name))
            return name;
    }
    return QString("user_%1").arg(userPresetLimit);
}

bool isSafePresetBaseName(const QString &name)
{
    // A group part or a built-in mark would make the name reach outside its own folder.
    return !name.contains('/') && !name.contains('\\') && !name.endsWith(" *") && isSafePresetName(name) &&
           isValidFileName(name + ".lmsx");
}

presetFileResult_t renameUserPreset(const QString &userFolder, const QString &path, const QString &newBaseName,
                                    QString *newPath, QString *clash)
{
    // The new name must pass before it is built into a path, since a slash in it would change the
    // target folder.
    if (!isSafePresetBaseName(newBaseName))
        return presetFileBadName;
    const QString target = QFileInfo(path).path() + "/" + newBaseName + ".lmsx";
    // Must come before the search for clashes, which would otherwise find the file itself and
    // report its own name as taken.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return presetFileUnchanged;
    // Searches all groups, not just the target folder, so that base names stay unique across
    // groups. A change of case alone, "sky" to "Sky", is no clash here.
    const QString existing = findUserPreset(userFolder, newBaseName);
    if (!existing.isEmpty()) {
        if (clash)
            *clash = existing;
        return presetFileExists;
    }
    // QFile::rename does not overwrite: if a file of that name has appeared meanwhile, it returns
    // false.
    if (!QFile::rename(path, target))
        return presetFileFailed;
    logMessage("Renaming user preset: %s, new name: %s\n", path.toUtf8().constData(), newBaseName.toUtf8().constData());
    if (newPath)
        *newPath = target;
    return presetFileDone;
}

presetFileResult_t moveUserPreset(const QString &userFolder, const QString &path, const QString &group,
                                  QString *newPath)
{
    if (!group.isEmpty() && !isSafePresetBaseName(group))
        return presetFileBadName;
    const QString folder = group.isEmpty() ? userFolder : userFolder + "/" + group;
    // The group is not created here; a missing folder ends the move before anything is touched.
    if (!QFileInfo(folder).isDir())
        return presetFileFailed;
    const QString target = folder + "/" + fileNameOf(path);
    logMessage("Moving preset: '%s' to '%s'\n", path.toUtf8().constData(), target.toUtf8().constData());
    if (QFileInfo::exists(target))
        return presetFileExists;
    if (!QFile::rename(path, target))
        return presetFileFailed;
    if (newPath)
        *newPath = target;
    return presetFileDone;
}

presetFileResult_t createPresetGroup(const QString &userFolder, const QString &name)
{
    if (!isSafePresetBaseName(name) || name.size() > 32)
        return presetFileBadName;
    // Creates the preset folder if needed, so the first group can be made before any preset
    // exists. mkdir fails for a name already there, so an existing group gives presetFileFailed.
    QDir().mkpath(userFolder);
    return QDir(userFolder).mkdir(name) ? presetFileDone : presetFileFailed;
}

presetFileResult_t removePresetGroup(const QString &userFolder, const QString &name, bool keepPresets,
                                     const presetGroupChange_t &onChange)
{
    if (!isSafePresetBaseName(name))
        return presetFileBadName;
    const QString folder = userFolder + "/" + name;
    // Listed once before any move, so the loop does not depend on a folder that changes under it.
    const QStringList files = QDir(folder).entryList(QStringList{"*.*"}, QDir::Files | QDir::Hidden);
    bool kept = true;
    for (const QString &file : files) {
        if (!keepPresets) {
            // Nothing is deleted yet at this point: the files go together with the folder after
            // the loop.
            if (onChange)
                onChange(file, "..", QString());
            continue;
        }
        // Listed again for each file, because earlier moves may have brought new names. Only one
        // occurrence of the file's own name is removed: if another preset is also called "sky",
        // that one stays in the list and this file becomes "sky_1.lmsx".
        QStringList taken = userPresetBaseNames(userFolder);
        taken.removeOne(baseNameOf(file)); // the file itself
        QString target = userFolder + "/" + freeUserPresetFileName(file, taken);
        // The top folder may hold other files (not presets) under that name: never overwrite.
        while (QFileInfo::exists(target)) {
            // Adding the refused name makes the next call choose another one, so the loop moves on
            // with each round.
            taken.append(baseNameOf(target));
            target = userFolder + "/" + freeUserPresetFileName(file, taken);
        }
        if (QFile::rename(folder + "/" + file, target)) {
            if (onChange)
                onChange(file, QString(), target);
        } else {
            // The remaining files are still moved; the failure only prevents the folder from being
            // deleted.
            kept = false;
        }
    }
    // Must return before removeDirectory, which would delete the presets that could not be moved.
    if (!kept) {
        logMessage("%s: files kept in '%s'\n", "removePresetGroup", folder.toUtf8().constData());
        return presetFileFailed;
    }
    removeDirectory(folder, false);
    // rmdir removes only an empty folder, so its result also shows whether the clearing before it
    // worked.
    return QDir(userFolder).rmdir(name) ? presetFileDone : presetFileFailed;
}

presetFileResult_t renamePresetGroup(const QString &userFolder, const QString &oldName, const QString &newName,
                                     const presetGroupChange_t &onChange)
{
    if (oldName == newName)
        return presetFileUnchanged;
    if (!isSafePresetBaseName(oldName) || !isSafePresetBaseName(newName) || newName.size() > 32)
        return presetFileBadName;
    const QString oldFolder = userFolder + "/" + oldName, newFolder = userFolder + "/" + newName;
    if (QFileInfo::exists(newFolder))
        return presetFileExists;
    // Read before the rename, as the old path is gone afterwards. The file names themselves do not
    // change, so the list remains valid for the callbacks.
    const QStringList files = QDir(oldFolder).entryList(QStringList{"*.*"}, QDir::Files | QDir::Hidden);
    if (!QDir(userFolder).rename(oldName, newName))
        return presetFileFailed;
    // The tiles follow only once the folder has moved, so a refused rename leaves them pointing
    // at files that still exist.
    if (onChange)
        for (const QString &file : files)
            onChange(file, newName, newFolder + "/" + file);
    return presetFileDone;
}

QStringList presetGroupNames(const QString &userFolder)
{
    QStringList names = QDir(userFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Cut after sorting, so the names last in the order are the ones dropped.
    if (names.size() > userPresetLimit)
        names.erase(names.begin() + userPresetLimit, names.end());
    return names;
}

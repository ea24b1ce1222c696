#pragma once

#include "engine/tonemap/tmSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The preset files behind the preset grid: folders, tile identities, order, names and the file
// operations of presets and user groups. Headless: the main window turns the results into tiles
// and message boxes.

/// Tile ids with a meaning of their own (user files take their list position, built-in ones 0x8000 + position).
constexpr int builtInPresetIdBase = 0x8000;
/// At most this many user presets exist (the last-used preset does not count).
constexpr int userPresetLimit = 512;
/// File name of the last-used preset in the user preset folder.
extern const char *const lastUsedPresetFileName;

/// The application folder's "/built-in presets".
QString builtInPresetFolder();
/// The user folder's "/presets".
QString userPresetFolder();
/// The last-used preset file in the user preset folder.
QString lastUsedPresetPath();
/// Replaces a stored default settings path whose file is gone by the one that ships with the
/// program, so that a run never starts from settings that cannot be read.
void checkDefaultSettingsPath(QString &path);

/// One preset file found by the scan, ready to become a tile.
struct presetEntry_t {
    int id = 0;
    bool builtIn = false;
    QString path;  ///< the file; the default tile's is the default settings file
    QString name;  ///< shown name
    QString group; ///< user group, empty when none
    tmSettings_t settings;
};

/// Scans one preset folder (built-in: top level only; user: with one level of groups). In the user
/// folder a missing "___last.lmsx" is made from the default settings file and appended to the list,
/// so the ids of the other files keep their list positions; a missing default settings file is
/// replaced by the built-in one in *defaultSettingsPath first. Files that cannot be read get no
/// entry and their ids stay unused.
QList<presetEntry_t> scanPresetFolder(bool builtIn, const QString &folder, QString *defaultSettingsPath);

/// What the grid order looks at of a tile.
struct presetSortKey_t {
    int id = 0;
    bool builtIn = false;
    QString path;
};

/// Grid order: the default tile, the last-used tile, the built-in "none" tile, then every other
/// preset by file name ignoring case. A strict weak order: the "none" rule moves only built-in
/// tiles forward, so a user preset of that name sorts by its file name like any other.
bool presetLessThan(const presetSortKey_t &a, const presetSortKey_t &b);

/// The base names (case kept) of every user preset file, groups included.
QStringList userPresetBaseNames(const QString &userFolder);

/// The user preset file (in any group) whose base name equals name case-sensitively; empty when none.
QString findUserPreset(const QString &userFolder, const QString &baseName);

/// "user_N" for the lowest N from 1 to 511 whose name is not taken, else "user_512".
QString newUserPresetName(const QStringList &takenBaseNames);

/// A name that may become a preset file or a group folder: not empty, not "." or "..", no "/" or
/// "\" and no other character a file name may not hold.
bool isSafePresetBaseName(const QString &name);

/// Outcome of a preset or group file operation.
enum presetFileResult_t {
    presetFileDone = 0,
    presetFileUnchanged, ///< nothing to do (same name, same group)
    presetFileBadName,   ///< refused name
    presetFileExists,    ///< the name is taken; *clash holds the file that has it
    presetFileFailed     ///< the file system refused
};

/// Renames a user preset file within its folder to newBaseName + ".lmsx". A base name that any
/// user preset already has is refused with presetFileExists.
presetFileResult_t renameUserPreset(const QString &userFolder, const QString &path, const QString &newBaseName,
                                    QString *newPath, QString *clash = nullptr);

/// Moves a user preset file into a group folder (empty group: the user preset folder) under its own
/// name, never overwriting. The group folder must exist.
presetFileResult_t moveUserPreset(const QString &userFolder, const QString &path, const QString &group,
                                  QString *newPath);

/// Creates a group folder.
presetFileResult_t createPresetGroup(const QString &userFolder, const QString &name);

/// What a group deletion tells the tiles: a file moved (newPath set) or deleted (newPath empty).
using presetGroupChange_t =
    std::function<void(const QString &fileName, const QString &newGroup, const QString &newPath)>;

/// Deletes a group folder. With keepPresets every file moves to the user preset folder, under a
/// free name ("name_N.lmsx") when its own is taken there, and onChange gets "" and the new path;
/// otherwise onChange gets ".." for every file. A file that cannot be moved leaves the folder in
/// place with that file in it (presetFileFailed) so no preset is lost.
presetFileResult_t removePresetGroup(const QString &userFolder, const QString &name, bool keepPresets,
                                     const presetGroupChange_t &onChange);

/// Renames a group folder; onChange gets every file's new group and path after the folder moved.
presetFileResult_t renamePresetGroup(const QString &userFolder, const QString &oldName, const QString &newName,
                                     const presetGroupChange_t &onChange);

/// The group folder names of the user preset folder: folders only, no hidden ones, sorted ignoring
/// case, at most 512.
QStringList presetGroupNames(const QString &userFolder);

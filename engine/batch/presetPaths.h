#pragma once

#include <QList>
#include <QString>

/// The two folders preset names resolve against.
struct presetFolders_t {
    QString userFolder;        ///< its "/presets" holds the user presets and "___last"
    QString applicationFolder; ///< its "/built-in presets" holds the built-in ones
};

/// The folders of this run: the settings store's user folder and the program's folder.
presetFolders_t currentPresetFolders();

/// A preset name that may be joined onto a presets folder: a built-in "name *", or a user "name"
/// or "group/name", every part a valid file name. Names from files are checked with it, since a
/// task list may come from anywhere.
bool isSafePresetName(const QString &name);

/// The preset's own settings file, or "" for a name that isSafePresetName refuses.
QString presetFilePath(const QString &name, const presetFolders_t &folders);

/// The built-in default settings file.
QString defaultPresetPath(const presetFolders_t &folders);

/// The preset's settings file when it exists as a file, else the built-in default.
QString getPresetPath(const QString &name, const presetFolders_t &folders);

/// getPresetPath with the folders of this run.
QString getPresetPath(const QString &name);

/// One row of the batch window's preset list.
struct batchPresetEntry_t {
    QString name;        ///< the preset name a task stores ("default *", "Portrait *", "People/Portrait")
    QString displayName; ///< the part after the last "/", without " *"
    QString group;       ///< the user group folder, "" for built-in rows and ungrouped user presets
    bool builtIn = false;
};

/// The rows of the preset list, unsorted: "default *", "last used *", the built-in presets, then the
/// user presets with their group folders; every file named default or ___last (in any case) is
/// left out, since the two fixed rows stand for them.
QList<batchPresetEntry_t> batchPresetEntries(const presetFolders_t &folders);

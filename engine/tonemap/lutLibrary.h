#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The import folder of 3D LUTs and what the browser and the import dialog do with it: listing,
// ordering and limiting the LUT files, the sub-folder and filter rules, the search history,
// folder-name rules, copying files in without overwriting and removing sub-folders.

/// At most this many LUT tiles are built.
constexpr int maxLutTiles = 1024;
/// The filter box keeps at most this many searches.
constexpr int maxLutSearches = 20;
/// Longest sub-folder name the import dialog creates.
constexpr int maxLutFolderNameLength = 48;

struct tmSettings_t;

/// The user folder's "/3dLUT-imports" ("" without a settings store).
QString lutImportFolder();

/// Switches a layer's LUT on or off and brings its block up to date with the layer's lutPath, read
/// from lutImportFolder(). Every road that renders a layer (the window's panels, an automatic run,
/// a batch task) readies the LUT through this. Returns true when the block holds the LUT.
bool readyLayerLut(tmSettings_t *layer, bool switchedOn);

/// Every ".cube" file of the import folder and of its first-level sub-folders as a relative path
/// ("name.cube" or "folder/name.cube"): listed in case-blind name order (a folder's files counted
/// where the folder stands), cut to the first maxLutTiles, then sorted by character code.
/// A missing folder gives an empty list.
QStringList listImportedLuts(const QString &importFolder);

/// The sub-folder part of a relative LUT path: the text before the last "/", or "." without one.
QString lutSubfolderOf(const QString &relativePath);

/// The sub-folders other than "." in the order of their first occurrence in the list.
QStringList lutSubfoldersOf(const QStringList &relativePaths);

/// True when a tile shows under the filter: the sub-folder choice is "All" (index 0) or equals the
/// tile's sub-folder, and the lower-cased path contains the lower-cased filter text.
bool lutTileVisible(const QString &relativePath, int subfolderIndex, const QString &subfolderText,
                    const QString &filterText);

/// The search history after a push of text: an entry exactly equal to it goes (only when the text
/// is there without regard to case), the text comes first, at most maxLutSearches entries stay.
QStringList pushLutSearch(const QStringList &history, const QString &text);

/// A sub-folder name the import dialog accepts: not empty, "." or not starting with ".", none of
/// ":", "/", "\", at most maxLutFolderNameLength characters.
bool isValidLutFolderName(const QString &name);

/// The import folder's sub-folders, sorted case-blind and then case-sensitively.
QStringList listLutSubfolders(const QString &importFolder);

/// The ".cube" file names (case-blind match) of a folder, sorted as listLutSubfolders; empty when the
/// folder is missing.
QStringList listLutFiles(const QString &folder);

/// The folder a sub-folder name stands for: the import folder itself for ".".
QString lutChosenFolder(const QString &importFolder, const QString &name);

/// Removes a sub-folder with its content. Refuses (false, nothing deleted) a name that is not a valid
/// folder name or that resolves to the import folder itself, such as ".". A missing folder is false.
bool removeLutSubfolder(const QString &importFolder, const QString &name);

/// One file that could not be imported.
struct lutCopyFailure_t {
    QString source;
    QString target;
};

/// Copies each file into the target folder under its own file name, creating the import folder
/// when missing. A file of that name already there is kept and the copy counts as failed.
QList<lutCopyFailure_t> importLutFiles(const QStringList &sources, const QString &importFolder,
                                       const QString &targetFolder);

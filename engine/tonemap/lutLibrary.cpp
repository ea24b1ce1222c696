/*
 * Turns the import folder on disk into lists of relative LUT paths, filters those lists and
 * changes the folder by copying files in and removing sub-folders. A path from listImportedLuts
 * can become a layer's lutPath, which readyLayerLut then loads from the same folder. In folder
 * names "." stands for the import folder itself, a convention that lutSubfolderOf,
 * isValidLutFolderName, lutChosenFolder and removeLutSubfolder must keep in step. Apart from the
 * layer and the settings store, the functions keep no state: each listing reads the disk anew.
 */
#include "engine/tonemap/lutLibrary.h"

#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/tmSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace
{

bool caseBlindLess(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

/// Names sorted case-blind, then case-sensitively (the second sort decides the final order; the
/// first only matters for names that compare equal by character code, which cannot happen).
void sortNames(QStringList &names)
{
    std::stable_sort(names.begin(), names.end(), caseBlindLess);
    std::sort(names.begin(), names.end());
}

QStringList cubeFilesIn(const QDir &dir)
{
    // QDir matches name filters without regard to case unless told otherwise, so "A.CUBE" is
    // listed too.
    QStringList names = dir.entryList({QStringLiteral("*.cube")}, QDir::Files | QDir::Hidden | QDir::System);
    std::stable_sort(names.begin(), names.end(), caseBlindLess);
    return names;
}

/// The same folder as written by a user or by the program: absolute and cleaned; links resolved
/// where the folder exists.
QString resolvedFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString lutImportFolder()
{
    return settingsStore ? settingsStore->userFolder + QStringLiteral("/3dLUT-imports") : QString();
}

bool readyLayerLut(tmSettings_t *layer, bool switchedOn)
{
    layer->lutEnabled = switchedOn;
    // The block is loaded even when the LUT is switched off, and the result speaks of the block,
    // not of the switch. The null argument selects the layer's own block, for which the name is
    // ignored.
    return load3DLUT(layer, nullptr, QString(), lutImportFolder());
}

QStringList listImportedLuts(const QString &importFolder)
{
    QStringList paths;
    const QDir dir(importFolder);
    // The empty test is needed besides exists(): a QDir made from an empty path means the current
    // directory.
    if (importFolder.isEmpty() || !dir.exists())
        return paths;
    // Files and folders in one case-blind order; a folder's files stand where the folder stands.
    QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.cube")},
                                              QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    // QDir::AllDirs lets folders through although they don't match "*.cube", so both kinds are
    // sorted together here.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return caseBlindLess(a.fileName(), b.fileName()); });
    for (const QFileInfo &entry : entries) {
        // Checked only between entries, so one folder can overshoot: 1,000 paths plus a folder of
        // 100 files make 1,100, which the loop below cuts to 1,024.
        if (paths.size() >= maxLutTiles)
            break;
        if (entry.isDir()) {
            const QString folder = entry.fileName();
            for (const QString &name : cubeFilesIn(QDir(entry.absoluteFilePath())))
                paths.append(folder + QLatin1Char('/') + name);
        } else if (entry.isFile()) {
            paths.append(entry.fileName());
        }
    }
    while (paths.size() > maxLutTiles)
        paths.removeLast();
    // Must follow the cut, since sorting first would change which files survive it. By character
    // code "B.cube" comes before "a.cube".
    std::sort(paths.begin(), paths.end());
    return paths;
}

QString lutSubfolderOf(const QString &relativePath)
{
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : relativePath.left(slash);
}

QStringList lutSubfoldersOf(const QStringList &relativePaths)
{
    QStringList folders;
    for (const QString &path : relativePaths) {
        const QString folder = lutSubfolderOf(path);
        if (folder != QLatin1String(".") && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

bool lutTileVisible(const QString &relativePath, int subfolderIndex, const QString &subfolderText,
                    const QString &filterText)
{
    // Index 0 alone means no restriction; the text is not looked at then, so a real folder may
    // carry the same name as that choice.
    if (subfolderIndex != 0 && lutSubfolderOf(relativePath) != subfolderText)
        return false;
    return relativePath.toLower().contains(filterText.toLower());
}

QStringList pushLutSearch(const QStringList &history, const QString &text)
{
    QStringList items = history;
    // Only an entry of identical spelling moves to the front. Pushing "film" onto "Film", "warm"
    // keeps both spellings: "film", "Film", "warm".
    if (items.contains(text, Qt::CaseInsensitive)) {
        const int exact = items.indexOf(text);
        if (exact >= 0)
            items.removeAt(exact);
    }
    items.prepend(text);
    while (items.size() > maxLutSearches)
        items.removeLast();
    return items;
}

bool isValidLutFolderName(const QString &name)
{
    if (name.isEmpty() || name.size() > maxLutFolderNameLength)
        return false;
    // Refuses ".." and hidden names while letting "." through, so callers that need a real
    // sub-folder must exclude "." themselves.
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String("."))
        return false;
    return !name.contains(QLatin1Char(':')) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QStringList listLutSubfolders(const QString &importFolder)
{
    if (importFolder.isEmpty())
        return {};
    // Hidden folders are left out here, whereas listImportedLuts asks for them as well.
    QStringList names = QDir(importFolder).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    sortNames(names);
    return names;
}

QStringList listLutFiles(const QString &folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = cubeFilesIn(dir);
    sortNames(names);
    return names;
}

QString lutChosenFolder(const QString &importFolder, const QString &name)
{
    // Joins without checking the name; removeLutSubfolder validates it before calling.
    return name == QLatin1String(".") ? importFolder : importFolder + QLatin1Char('/') + name;
}

bool removeLutSubfolder(const QString &importFolder, const QString &name)
{
    if (importFolder.isEmpty() || !isValidLutFolderName(name) || name == QLatin1String("."))
        return false;
    const QString folder = lutChosenFolder(importFolder, name);
    // Whatever the name, the import folder itself (and anything above it) is never the one removed.
    const QString resolved = resolvedFolder(folder);
    // Both sides are compared with links resolved, so a link that leads out of the import folder
    // is refused. The added "/" keeps a sibling such as "3dLUT-imports2" from passing as a
    // sub-folder.
    const QString root = resolvedFolder(importFolder);
    if (!QFileInfo(folder).isDir() || resolved == root || !resolved.startsWith(root + QLatin1Char('/')))
        return false;
    return removeDirectory(folder, true);
}

QList<lutCopyFailure_t> importLutFiles(const QStringList &sources, const QString &importFolder,
                                       const QString &targetFolder)
{
    QList<lutCopyFailure_t> failures;
    for (const QString &source : sources) {
        // Only the import folder is created, not a missing target sub-folder. The result of mkpath
        // is not tested because the copy then fails and is reported for that file.
        if (!importFolder.isEmpty() && !QFileInfo(importFolder).isDir())
            QDir().mkpath(importFolder);
        const QString target = targetFolder + QLatin1Char('/') + QFileInfo(source).fileName();
        // QFile::copy never replaces an existing file; a link of that name counts as existing too.
        const bool taken = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        // A failure doesn't stop the remaining files; an empty list means that every copy
        // succeeded.
        if (taken || !QFile::copy(source, target))
            failures.append({source, target});
    }
    return failures;
}

/*
 * Offers file operations in Qt types. Opening, tree removal, atomic replacement and guarded reads
 * are handed to the platform layer, while name rules, volume sizes, preset lists and free names
 * are worked out here. isValidFileName and safeChildPath share one set of name rules and differ in
 * the length allowed; the second also checks where the name lands on disk. Failures come back as
 * plain results, and for reads readFailureCause turns the platform's failure code into words.
 */
#include "engine/core/fileSystem.h"

#include "engine/core/debugLog.h"
#include "engine/platform/fileSystemOps.h"
#include "engine/platform/wideFile.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace
{
constexpr int removalDepthLimit = 64;
constexpr int presetListLimit = 512;

bool isReservedStem(const QString &name)
{
    // Windows reserves device names whatever extension follows, so the stem ends at the first dot:
    // "con.tar.gz" is tested as "CON". Trimming catches "nul .txt" as well.
    const int dot = name.indexOf('.');
    const QString stem = (dot < 0 ? name : name.left(dot)).trimmed().toUpper();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    if (stem.size() == 4 && (stem.startsWith("COM") || stem.startsWith("LPT"))) {
        const QChar last = stem.at(3);
        // Windows also counts the superscript digits one, two and three as port numbers. "COM0"
        // passes, and so does "COM10", whose stem has five characters.
        return (last >= '1' && last <= '9') || last == QChar(0x00B9) || last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}

bool passesFileNameRules(const QString &name, int maxLength)
{
    if (name.isEmpty() || name.size() > maxLength)
        return false;
    if (name == "." || name == "..")
        return false;
    // Windows drops trailing dots and blanks, so the file would end up under a different name than
    // the one asked for.
    if (name.endsWith('.') || name.endsWith(' '))
        return false;
    // Both separators are refused on every platform, so a name that passes has no folder part; the
    // colon also rules out drive letters and NTFS stream names.
    static const QString forbidden = QStringLiteral("/\\:<>\"|?*");
    for (const QChar c : name) {
        if (c.unicode() < 32 || forbidden.contains(c))
            return false;
    }
    return !isReservedStem(name);
}
} // namespace

FILE *openFileW(const QString &path, const char *mode)
{
    return platformOpenFile(path, mode);
}

FILE *openFileW(const QString &path, const QString &mode)
{
    return platformOpenFile(path, mode.toLatin1().constData());
}

bool removeDirectory(const QString &path, bool deleteFolder, const QString &keepFile)
{
    if (path.isEmpty())
        return false;
    // Cleaning removes a trailing separator, so "/a/b/" yields the name "b" and not an empty one.
    // A root has no name left and "a/.." cleans to ".", and both are refused below.
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo info(cleaned);
    const QString name = info.fileName();
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    return platformRemoveDirectoryTree(info.absolutePath(), name, deleteFolder, removalDepthLimit, keepFile);
}

double diskTotalMB(const QString &path)
{
    const QStorageInfo storage(path);
    const qint64 bytes = storage.isValid() ? storage.bytesTotal() : -1;
    // Divides as integers before the conversion: 1572864 bytes give 1.0, not 1.5.
    return bytes < 0 ? 0.0 : double(bytes / 1048576);
}

double diskFreeMB(const QString &path)
{
    const QStorageInfo storage(path);
    const qint64 bytes = storage.isValid() ? storage.bytesFree() : -1;
    return bytes < 0 ? 0.0 : double(bytes / 1048576);
}

bool isValidFileName(const QString &name)
{
    return passesFileNameRules(name, 128);
}

bool safeChildPath(const QString &folder, const QString &name, QString &outPath)
{
    if (folder.isEmpty() || !passesFileNameRules(name, 255))
        return false;
    const QFileInfo folderInfo(folder);
    // Resolves the links in the folder's own path, so that the comparisons below are between real
    // locations. The result is empty when the folder does not exist.
    const QString canonicalFolder = folderInfo.canonicalFilePath();
    if (canonicalFolder.isEmpty() || !QFileInfo(canonicalFolder).isDir())
        return false;
    const QString candidate = QDir(canonicalFolder).filePath(name);
    const QFileInfo candidateInfo(candidate);
    if (QFileInfo(candidateInfo.absolutePath()).canonicalFilePath() != canonicalFolder)
        return false;
    // A link is refused even when its target is missing, since exists() below would report such a
    // link as absent and skip the last check.
    if (candidateInfo.isSymLink() || platformIsReparsePoint(candidate) || candidateInfo.isDir())
        return false;
    // Only an existing file has a canonical path; a name still to be created has passed with the
    // checks above.
    if (candidateInfo.exists()) {
        const QString canonicalCandidate = candidateInfo.canonicalFilePath();
        if (QFileInfo(canonicalCandidate).absolutePath() != canonicalFolder)
            return false;
    }
    outPath = candidate;
    return true;
}

bool isDirWritable(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // Really creates a file, because permission flags alone do not show everything, such as a
    // volume mounted read-only.
    QTemporaryFile probe(QDir(path).filePath(".lumetra-write-test-XXXXXX"));
    probe.setAutoRemove(true);
    if (!probe.open())
        return false;
    // The write may only reach a buffer; the flush brings out an error such as a full disk.
    return probe.write(".", 1) == 1 && probe.flush();
}

void listPresetFiles(bool topOnly, const QDir &folder, QStringList &list)
{
    const QStringList filter{QStringLiteral("*.lmsx")};
    const QDir::SortFlags sorting = QDir::Name | QDir::IgnoreCase;
    if (topOnly) {
        // Replaces what the list held, whereas the other branch appends to it.
        list = folder.entryList(filter, QDir::Files, sorting);
    } else {
        // AllDirs exempts folders from the name filter; with plain Dirs, only subfolders
        // themselves named "*.lmsx" would be entered.
        const QFileInfoList entries =
            folder.entryInfoList(filter, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, sorting);
        for (const QFileInfo &entry : entries) {
            if (entry.isDir()) {
                const QStringList inner = QDir(entry.filePath()).entryList(filter, QDir::Files, sorting);
                for (const QString &file : inner)
                    list.append(entry.fileName() + "/" + file);
            } else {
                list.append(entry.fileName());
            }
        }
    }
    // The cut comes before the final sort, so the listing order, which ignores case, decides which
    // names remain.
    if (list.size() > presetListLimit)
        list.erase(list.begin() + presetListLimit, list.end());
    std::sort(list.begin(), list.end());
}

QString uniqueFileName(const QString &name, const QString &folder, const QString &separator)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    // The number goes after the whole name, suffix included: with separator "_", and "a" and "a_0"
    // taken, the result is "a_1".
    for (qint64 n = 0;; ++n) {
        const QString candidate = name + separator + QString::number(n);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString toFileNameChars(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        // Dots and path separators are replaced too, so "a.b" becomes "a_b". A character outside
        // the 16-bit range is two units and becomes "__".
        if (!(c.isLetterOrNumber() || c.isSpace() || c == '#' || c == '-' || c == '_'))
            c = '_';
    }
    return result;
}

bool replaceableTarget(const QString &target, QString &destination)
{
    if (platformReplaceableTarget(target, destination))
        return true;
    logMessage("%s: '%s' is %s: not written\n", "replaceableTarget", target.toUtf8().constData(),
               notRegularFileCause().toUtf8().constData());
    return false;
}

QString notRegularFileCause()
{
    return QStringLiteral("not a regular file");
}

bool replaceFileContents(const QString &target, const QByteArray &data)
{
    return platformWriteFileAtomically(target, data);
}

namespace
{
/// A refused read's cause, in words for a message.
QString readFailureCause(readFileFailure_t failure, qint64 maxBytes)
{
    switch (failure) {
    case readFileMissing:
        return QStringLiteral("no such file");
    case readFileNotRegular:
        return notRegularFileCause();
    case readFileTooLarge:
        // Uses the largest unit that divides the limit evenly: 16777216 reads "16 MiB", 2048 reads
        // "2 KiB" and 1536 stays "1536 bytes".
        return maxBytes % (1024 * 1024) == 0 ? QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024))
               : maxBytes % 1024 == 0        ? QStringLiteral("larger than %1 KiB").arg(maxBytes / 1024)
                                             : QStringLiteral("larger than %1 bytes").arg(maxBytes);
    case readFileError:
        break;
    }
    return QStringLiteral("read error");
}
} // namespace

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &data, QString *cause)
{
    // Preset so that the cause reads "read error" should the platform call fail without setting
    // one.
    readFileFailure_t failure = readFileError;
    if (platformReadRegularFile(path, maxBytes, data, &failure))
        return true;
    if (cause)
        *cause = readFailureCause(failure, maxBytes);
    return false;
}

bool isRegularFile(const QString &path, QString *cause)
{
    readFileFailure_t failure = readFileError;
    if (platformIsRegularFile(path, &failure))
        return true;
    // The 0 stands in for a size limit, which this test does not have; only the text for
    // readFileTooLarge uses it.
    if (cause)
        *cause = readFailureCause(failure, 0);
    return false;
}

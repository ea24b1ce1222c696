#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

/// Closes the stdio stream its owner holds.
struct fileCloser_t {
    void operator()(FILE *file) const { std::fclose(file); }
};

/// An open stdio stream that is closed on every path out of its scope.
using ownedFile_t = std::unique_ptr<FILE, fileCloser_t>;

/// Opens a stdio stream by a Unicode path; mode as fopen ("rb", "wb", "a"...). Null on failure.
FILE *openFileW(const QString &path, const char *mode);

/// openFileW with the mode as text.
FILE *openFileW(const QString &path, const QString &mode);

/// Deletes everything below the folder, and the folder itself when deleteFolder is set, never
/// following a symbolic link out of the tree (a link is removed as a link). A path that is itself a
/// link is refused. At most 64 folder levels below the folder are entered. False at the first
/// failure; what was deleted before stays deleted. When the folder stays, a regular file named
/// keepFile directly inside it stays too.
bool removeDirectory(const QString &path, bool deleteFolder, const QString &keepFile = QString());

/// Size of the volume holding the path, in MiB (integer part); 0 when there is no valid volume.
double diskTotalMB(const QString &path);

/// Free space (not quota-limited) of the volume holding the path, in MiB; 0 when there is none.
double diskFreeMB(const QString &path);

/// True when the name a user typed is usable as a file name: 1 to 128 UTF-16 units, not "." or
/// "..", no trailing "." or blank, no control or reserved character, no reserved device stem.
bool isValidFileName(const QString &name);

/// Joins a file name onto a folder so that the result cannot leave the folder: the name must pass
/// the file-name rules (255 units), must not name a link or a subfolder. Sets outPath on success only.
bool safeChildPath(const QString &folder, const QString &name, QString &outPath);

/// True when a file can be created, written and flushed in the folder. Leaves no file behind.
bool isDirWritable(const QString &path);

/// Lists the preset files ("*.lmsx") of a folder, and unless topOnly those of its direct
/// subfolders as "subfolder/name"; at most 512 names, sorted case-sensitively.
void listPresetFiles(bool topOnly, const QDir &folder, QStringList &list);

/// name when nothing of that name exists in the folder, else name + separator + n for the
/// smallest n (from 0) that is free there. The result holds no folder.
QString uniqueFileName(const QString &name, const QString &folder, const QString &separator);

/// The text with every unit that is not a letter, digit, white space, "#", "-" or "_" made "_".
QString toFileNameChars(const QString &text);

/// The one check of every write that replaces a file: where the write to target must land
/// (platformReplaceableTarget: target itself, or the regular file its symbolic links end at, so the
/// links stay). False, with a line in the log, when what is there is not a regular file (a FIFO, a
/// device, a socket, a folder, links without end): nothing may be written there.
bool replaceableTarget(const QString &target, QString &destination);

/// The cause a refused write names (replaceableTarget), in words for a message.
QString notRegularFileCause();

/// Writes data under a temporary name in the target's folder and replaces the target in one step;
/// through a symbolic link the file it names is replaced and the link stays. False, with nothing
/// written, when the target is not a regular file (replaceableTarget).
bool replaceFileContents(const QString &target, const QByteArray &data);

/// Reads the whole of a regular file of at most maxBytes (below 1 GiB) bytes. Everything a path
/// from a setting, a preset or the command line is read with: a name for a FIFO, a device or a
/// folder is refused without waiting, and the limit holds for the bytes actually read. On refusal
/// data is empty and *cause (when given) says why, in words for a message ("no such file", "not a
/// regular file", "larger than 16 MiB", "read error").
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &data, QString *cause = nullptr);

/// True when the path names a regular file (a link to one is followed), asked without opening it:
/// what a photo or any other input is checked with before a library opens it, so that a name for a
/// FIFO, a device or a folder is refused without waiting. *cause (when given) says why not, in the
/// words of readRegularFile ("no such file", "not a regular file", "read error").
bool isRegularFile(const QString &path, QString *cause = nullptr);

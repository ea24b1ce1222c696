#pragma once

#include <QByteArray>
#include <QString>

// Stand-ins for the Windows file interfaces the program relies on: handle-based folder deletion
// that opens links as links (CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT), the reparse-point
// attribute, and replacing a file in one step (MoveFileExW with MOVEFILE_REPLACE_EXISTING).

/// Deletes everything below parentFolder/name without following any symbolic link, and the folder
/// itself when deleteFolder is set. name must be a single path component. Links on the way to
/// parentFolder are followed; name itself must be a real folder (a link to a folder is refused).
/// At most maxDepth folder levels below the folder are entered. Returns false at the first failure;
/// entries deleted before it stay deleted. When the folder stays, a regular file named keepFile
/// directly inside it stays too.
bool platformRemoveDirectoryTree(const QString &parentFolder, const QString &name, bool deleteFolder, int maxDepth,
                                 const QString &keepFile = QString());

/// True when the path itself is a symbolic link (the reparse-point attribute); false when it does
/// not exist or cannot be queried.
bool platformIsReparsePoint(const QString &path);

/// Makes link a second name of the existing file target without copying it (a symbolic link);
/// false when link exists already or cannot be made.
bool platformLinkFile(const QString &target, const QString &link);

/// Moves source onto target, replacing target in one step. Both must lie on the same volume.
bool platformReplaceFile(const QString &source, const QString &target);

/// Moves source to target in one step only when nothing of that name exists (MoveFileExW without
/// MOVEFILE_REPLACE_EXISTING): false with errno EEXIST when the name is taken, by a file, a link or
/// anything else, also one that appeared a moment ago. Both must lie on the same volume.
bool platformPlaceFile(const QString &source, const QString &target);

/// True when both paths name one existing file, whatever the paths and links on the way (the same
/// volume and file number, as GetFileInformationByHandle reports them); false when either is missing.
bool platformSameFile(const QString &first, const QString &second);

/// Where a write that replaces path lands: path itself, or where the chain of symbolic links that
/// starts at path ends, so that a link stays a link and the file it names gets the new content.
/// True with destination set when that end is a regular file or nothing yet (a new file is made
/// there); false when it is anything else (a FIFO, a device, a socket, a folder) or the links never
/// end: renaming a file onto such a name would put a file in place of the node.
bool platformReplaceableTarget(const QString &path, QString &destination);

/// Writes data to a temporary file in the target's folder, flushes it to disk and renames it onto
/// the target, so that the target holds either its old or its complete new content.
bool platformWriteFileAtomically(const QString &target, const QByteArray &data);

/// Why platformReadRegularFile gave nothing.
enum readFileFailure_t { readFileMissing, readFileNotRegular, readFileTooLarge, readFileError };

/// True when the path names a regular file (a link to one is followed), asked of its directory
/// entry without opening it: opening a FIFO for reading waits for a writer, and opening some
/// devices has effects of its own. False with *failure (when given) set otherwise; *size (when
/// given) receives the size the entry reports.
bool platformIsRegularFile(const QString &path, readFileFailure_t *failure = nullptr, qint64 *size = nullptr);

/// Reads the whole of a regular file (a link to one is followed). Anything else (a folder, a FIFO,
/// a device, a socket) is refused without being opened for reading, so nothing can block or stream
/// without end; a file that holds, or grows while it is read to, more than maxBytes is refused.
/// False with *failure (when given) set on refusal; data is then empty.
bool platformReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data,
                             readFileFailure_t *failure = nullptr);

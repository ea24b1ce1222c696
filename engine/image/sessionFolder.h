#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

class QFile;
class QIODevice;

// The session folder of a run ("~lumetratmp" + start time + unique suffix in the scratch-pad folder)
// and the raw chunked writes and reads of its temporary files.

/// Prefix of every session folder name (compared case-sensitively).
extern const char *const sessionFolderPrefix;

/// File inside a session folder holding its run's owner stamp (engine/platform/processOwner.h), so a later
/// run removes the folder of a killed run at once and never the folder of a live second instance.
extern const char *const sessionOwnerFileName;

/// Oldest age in hours of another run's session folder that start-up keeps.
constexpr int sessionMaxAgeHours = 168;

/// Most bytes of an owner file read as its stamp; a longer file holds no stamp of the program's.
constexpr int sessionOwnerFileLimit = 64;

/// The maximum age in hours (processingProject::delSession) at which start-up removes another
/// run's session folder, from the text of its owner file (empty when there is none or it cannot be
/// read): 0 when its run has ended, sessionMaxAgeHours by the folder name's time when the stamp
/// names no run (none, or unreadable), -1 to keep the folder of a run still at work.
int sessionCleanupAge(const QByteArray &stamp);

/// Writes are cut into chunks below this many bytes.
constexpr int64_t tempFileWriteLimit = 16777216;
/// Reads are cut into chunks of at most this many bytes.
constexpr int64_t tempFileReadChunk = 4194304;

/// Template of a new session folder for QTemporaryDir: scratchpad + "/~lumetratmp" +
/// now as "yyyyMMddhhmmss_zzz" + "_XXXXXX".
QString sessionFolderTemplate(const QString &scratchpad, const QDateTime &now);

/// True when name may be handed to the folder removal: it starts with the prefix and holds no
/// "/", "\", ":" or "..".
bool isSessionFolderName(const QString &name);

/// Start time held in characters 12..25 of a session folder name; invalid when they are no time.
QDateTime sessionFolderTime(const QString &name);

/// Why the last temporary file of a thread could not be made, written or kept, taken when it failed:
/// once the failed file is removed its volume has room again, and the room alone no longer tells.
struct tempFileFailure_t {
    int error = 0;          ///< the system's error number (errno), 0 when the failure gave none
    int64_t bytesFree = -1; ///< room left on the file's volume at the failure, -1 unknown
};

/// Records a failure of this thread's temporary file: error is the errno of the failed call,
/// descriptor the file's (-1 when none is open, then the room is not taken).
void noteTempFileFailure(int error, int descriptor);
/// Records a failure taken on another thread (a writer thread's) as this thread's.
void noteTempFileFailure(const tempFileFailure_t &failure);
/// The failure last recorded on this thread; a new temporary file clears it.
tempFileFailure_t lastTempFileFailure();

/// Why a temporary file of bytes bytes could not be written into the session folder at
/// sessionPath, for the person: the scratch-pad folder that holds it is named as full when the
/// failure says the volume had no room (ENOSPC, EDQUOT), or, when it gave no error number, when the
/// volume has less room left than the file needs; else as one that cannot be written. The room
/// named is the one at the failure when it was taken.
QString scratchWriteFailure(const QString &sessionPath, int64_t bytes,
                            const tempFileFailure_t &failure = tempFileFailure_t());

/// Size of every chunk but the last of a write of size bytes: the first size / k + 1 below 16 MiB.
int64_t tempFileChunkSize(int64_t size);

/// Function that writes bytes to a temporary file and returns the count written (QIODevice::write).
using tempFileWriteFunction_t = std::function<int64_t(QIODevice *, const char *, int64_t)>;
/// Replaces the write function (tests count or fail writes); an empty function restores QIODevice::write.
void setTempFileWriteFunction(tempFileWriteFunction_t function);
/// Writes through the current write function.
int64_t tempFileWrite(QIODevice *device, const char *data, int64_t count);

/// Reads bytes bytes at offset of an open temporary file into buffer, without moving the file's
/// position, so that threads may read their own parts of one file at the same time. What the file
/// holds must be flushed. False on a read error or a short file.
bool readTempFileAt(QFile *file, int64_t offset, void *buffer, int64_t bytes);

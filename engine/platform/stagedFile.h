#pragma once

#include <QString>
#include <cstdio>
#include <sys/types.h>

/// A file written under a temporary name in its target's folder and moved onto the target in one
/// step once complete, so that the target holds either its earlier or its complete new content, even
/// when the process dies during the write (the stand-in for MoveFileExW's replace). A replaced file
/// keeps its permission bits; a new one gets 0666 under the umask. Without commit() the temporary
/// file is removed when the object goes.
///
/// Every writer of the program goes through here, so here is the check that nothing but a regular
/// file is ever replaced (replaceableTarget): a target that is a symbolic link has the file it
/// names replaced, in that file's folder, and stays a link; a FIFO, a device, a socket or a folder
/// (also at the end of links) is refused by create() with nothing written.
///
/// The temporary name is ".<target name>.tmp-<pid>-<random>": hidden, and recognisable by the next
/// save of the same target, which removes those of processes no longer running.
/// The names a file chosen as the first free one of a numbered series may take when, by the time it
/// is written, another file took its name: stem + "_" + number + extension for number = next,
/// next + 1, ... An empty stem stands for no series.
struct freshNames_t {
    QString stem;
    QString extension;
    int next = 0;
    bool isSet() const { return !stem.isEmpty(); }
    QString name(int number) const { return stem + QString("_%1").arg(number) + extension; }
};

class stagedFile
{
  public:
    explicit stagedFile(const QString &target);
    ~stagedFile();
    stagedFile(const stagedFile &) = delete;
    stagedFile &operator=(const stagedFile &) = delete;

    /// Removes the temporary files of this target that dead processes left in its folder, then
    /// creates this one; false (and nothing new on disk) when the folder cannot take it or the
    /// target is not a regular file.
    bool create();
    /// Makes the target a name chosen as free rather than a file to replace: commit() then never
    /// replaces anything (a file, a link, a node) that carries the name by then, but places the file
    /// under the first name of names that is still free, in the same step as it checks it, so that
    /// two runs that chose the same name both keep their file. targetPath() then names the file.
    /// Called before create().
    void placeUnderFreeName(const freshNames_t &names);
    /// The temporary file's path, for libraries that open files by name; empty before create().
    const QString &temporaryPath() const { return tempPath; }
    const QString &targetPath() const { return target; }
    /// A stdio stream on the temporary file ("wb"), owned by this object; null before create().
    FILE *stream();
    /// Appends size bytes through stream(); false (with the cause noted) when they do not all go.
    bool write(const void *data, size_t size);
    /// The temporary file's descriptor, owned by this object; -1 before create() and after commit().
    int fileDescriptor() const { return descriptor; }
    /// Flushes the data to disk, closes the file and moves it onto the target. The data is synced
    /// and the kept permission bits set through the temporary name, so a library or tool that
    /// rewrote the file under that name is covered too. False when any of that fails; the
    /// temporary file is then removed and the target left as it was.
    bool commit();
    /// Removes the temporary file now (also done by the destructor when not committed).
    void discard();

    /// Records why a write to the temporary file failed (an errno value, 0 when the writer could
    /// not tell); the first failure is kept. Call it before the file is discarded: an unknown cause
    /// is worked out from the folder's state (no space left, read-only, no permission).
    void noteFailure(int error);
    /// The errno value of the first failure (create, a noted write, commit); 0 when none. A target
    /// that is a folder gives EISDIR, one that is another node but a regular file EPERM.
    int failure() const { return failureCode; }
    /// The failure as the system words it ("No space left on device"), or "not a regular file" for
    /// a FIFO, a device or a socket; empty when none.
    QString failureText() const;

    /// Makes data the whole new content of target in one step: create(), write(), commit(). False,
    /// with the target as it was, when any of them fails.
    static bool writeWhole(const QString &target, const QByteArray &data);
    /// Makes a copy of source the new content of target in one step; false, with the target as it
    /// was, when source cannot be read or the copy cannot be written.
    static bool copyOnto(const QString &source, const QString &target);

    /// The temporary-name prefix of a target's file name: "." + name + ".tmp-".
    static QString temporaryPrefix(const QString &targetFileName);
    /// Removes from folder the files named temporaryPrefix(targetFileName) + "<pid>-<random>" whose
    /// process is gone. Only regular files are removed (a link of that name is left alone, its
    /// target never touched); the count removed is returned.
    static int removeStaleTemporaries(const QString &folder, const QString &targetFileName);

  private:
    int diagnosed(int error) const;
    void refuseNotRegular(const QString &path);

    QString target;
    QString destination; ///< where the target's links end: the file that is replaced
    QString tempPath;
    int descriptor = -1;
    FILE *file = nullptr;
    bool committed = false;
    bool keepMode = false;
    mode_t mode = 0;
    bool freshName = false;
    freshNames_t series;
    int failureCode = 0;
    bool notRegular = false;
};

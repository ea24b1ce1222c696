#pragma once

#include <QString>
#include <cstdio>

/// A file written under a temporary name in its target's folder and moved onto the target in one
/// step once complete, so that the target holds either its earlier or its complete new content, even
/// when the process dies during the write (the stand-in for MoveFileExW's replace). A replaced file
/// keeps its permission bits; a new one gets 0666 under the umask. Without commit() the temporary
/// file is removed when the object goes.
class stagedFile
{
  public:
    explicit stagedFile(const QString &target);
    ~stagedFile();
    stagedFile(const stagedFile &) = delete;
    stagedFile &operator=(const stagedFile &) = delete;

    /// Creates the temporary file; false (and nothing on disk) when the folder cannot take it.
    bool create();
    /// The temporary file's path, for libraries that open files by name; empty before create().
    const QString &temporaryPath() const { return tempPath; }
    /// A stdio stream on the temporary file ("wb"), owned by this object; null before create().
    FILE *stream();
    /// Flushes the data to disk, closes the file and moves it onto the target. False when any of
    /// that fails; the temporary file is then removed and the target left as it was.
    bool commit();
    /// Removes the temporary file now (also done by the destructor when not committed).
    void discard();

  private:
    QString target;
    QString tempPath;
    int descriptor = -1;
    FILE *file = nullptr;
    bool committed = false;
};

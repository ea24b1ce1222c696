#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

/// True when ExifTool would read part of path as a file-name format code ("%d", "%f", "%e", "%c"
/// and their variants) where an argument names a file by format (-tagsFromFile, -TAG<=, -o). Such
/// an argument has no escape for a plain "%" in the ExifTool versions in use, so any "%" counts.
bool exiftoolReadsFormatCodes(const QString &path);

/// A name under which ExifTool reaches a file literally in an argument that it reads as a format:
/// the absolute path itself when that holds no "%" and can travel as one argument line
/// (isSafeExiftoolArg), else a link of a neutral name to the file in a private folder made in the
/// first of the given folders whose path holds no "%". The link and its folder go with the object.
class exiftoolFileAlias
{
  public:
    /// forOutput: ExifTool makes the file (it must not exist yet); commit() then moves what it
    /// made onto path.
    exiftoolFileAlias(const QString &path, const QStringList &folders, bool forOutput = false);
    ~exiftoolFileAlias();
    exiftoolFileAlias(const exiftoolFileAlias &) = delete;
    exiftoolFileAlias &operator=(const exiftoolFileAlias &) = delete;

    /// The name to pass to ExifTool; empty when no alias could be made (logged).
    QString path() const { return alias; }
    /// For an output: puts the file ExifTool made under the alias onto the real path; false when
    /// ExifTool made none or the move failed.
    bool commit();

  private:
    QString original;
    QString alias;
    std::unique_ptr<QTemporaryDir> folder;
};

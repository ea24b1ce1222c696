#pragma once

#include <QString>
#include <QStringList>

/// Input kind of a file (a signed int, stored in records); decides which decoder reads it.
using inputFileKind_t = int;
enum : int {
    kindUnknown = -1,
    kindJpeg = 0,
    kindTiff = 1,
    kindBmp = 2,
    kindPng = 3,
    kindRaw = 4,
    kindFits = 5,
    kindRadiance = 6,
    kindOpenExr = 7,
    kindProjectPhoto = 8, ///< photo embedded in a project file (pseudo path ending in "-lmpx")
    kindJpeg2000 = 9,
    kindHeif = 10,
    kindPgm = 11, ///< recognised so that it can be refused
    kindAvif = 12,
    kindJpegXl = 13,
};

/// Result file format. The numbers are the codes the settings, the task lists and the save
/// dialogs store (4 is none of them); a stored code becomes a format through outputFormatFromCode.
enum class outputFormat_t : int {
    unknown = -1,
    jpeg = 0,
    tiff = 1,
    png = 2,
    jpeg2000 = 3,
    heic = 5,
    jpegXl = 6,
    none = 21, ///< a batch run's choice of no tone-mapped output
};

/// The format a stored code stands for; unknown for a code outside the table.
outputFormat_t outputFormatFromCode(int code);

/// Kind of the file: by content (the toolkit's image reader, for JPEG, TIFF, PNG, BMP) unless
/// byNameOnly, then by suffix. RAW suffixes and "-lmpx" pseudo paths are never opened.
inputFileKind_t inputFileKind(const QString &path, bool byNameOnly);

/// The lower-case suffixes of the camera RAW files the program reads.
const QStringList &rawFileSuffixes();

/// OpenJPEG decoding format from the suffix: 0 "j2k", 1 "jp2", 2 "jpt", -1 otherwise.
int jpeg2000CodestreamKind(const QString &path);

/// Extension with its leading "." of a result format, "" for unknown and none.
QString outputFormatExtension(outputFormat_t format);

/// Result format a file name asks for by its suffix, -1 when none.
outputFormat_t outputFormatFromFileName(const QString &path);

/// Folder of the path (the path itself when it is an existing folder): absolute, cleaned, native separators.
QString dirOfPath(const QString &path);

/// Text after the last separator.
QString fileNameOfPath(const QString &path);

/// File name without its last suffix (a.b.c gives a.b).
QString baseNameOfPath(const QString &path);

/// Suffix (text after the last "." of the file name) as written.
QString fileSuffix(const QString &path);

/// Absolute path with native separators; "" for "".
QString nativeAbsolutePath(const QString &path);

/// A file or folder of that name exists.
bool fileExists(const QString &path);

/// The path is not empty and names an existing folder.
bool dirExists(const QString &path);

/// Turns a sub-image pseudo path ("name.ext #N") back into the file's path; index gets N - 1
/// (0 for an ordinary path). index may be null.
QString splitSubImagePath(const QString &path, int *index = nullptr);

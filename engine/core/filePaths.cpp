/*
 * Decides what a file is and takes its path apart. Input kinds come from the content where the
 * toolkit can tell and otherwise from the suffix, while output formats come from a stored code or
 * a suffix alone. Suffix tests go through lowerSuffix, so case does not matter to them. The path
 * helpers build on one another, with splitSubImagePath at the top, and nothing is kept between
 * calls but constant tables.
 */
#include "engine/core/filePaths.h"

#include "engine/core/fileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

const QStringList &rawFileSuffixes()
{
    // Entries are lower case and without a dot, because they are compared with the result of
    // lowerSuffix.
    static const QStringList suffixes{"crw", "cr2", "cr3", "nef", "nrw", "raf", "orf", "srf", "sr2",
                                      "arw", "srw", "pef", "mrw", "mdc", "dcr", "dcs", "kdc", "raw",
                                      "dng", "x3f", "3fr", "erf", "rw2", "rwl", "gpr"};
    return suffixes;
}

namespace
{
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}
} // namespace

inputFileKind_t inputFileKind(const QString &path, bool byNameOnly)
{
    const QString suffix = lowerSuffix(path);
    // Tested first, and by its ending only: "photo.jpg-lmpx" has the suffix "jpg-lmpx", which must
    // reach neither the content probe nor the table.
    if (suffix.endsWith("-lmpx"))
        return kindProjectPhoto;
    // Only a regular file is looked into: opening a FIFO waits for a writer, a device may never end.
    if (!byNameOnly && !rawFileSuffixes().contains(suffix) && isRegularFile(path)) {
        // The toolkit takes a file that starts with these two bytes for a JPEG, and none of its
        // other readers claims such a file; asking it would first load all of its image plug-ins.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFF\xD8", 2))
            return kindJpeg;
        file.close();
        QImageReader reader(path, QByteArray());
        // Content wins over the name: PNG data in a file called "a.jpg" gives kindPng. A format
        // not listed below falls through to the suffix table, so the name decides after all.
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        if (format == "jpeg")
            return kindJpeg;
        if (format == "tiff")
            return kindTiff;
        if (format == "png")
            return kindPng;
        if (format == "bmp")
            return kindBmp;
    }
    static const struct {
        QStringList suffixes;
        inputFileKind_t kind;
    } table[] = {
        {{"jpg", "jpeg", "jfif"}, kindJpeg},
        {{"tif", "tiff"}, kindTiff},
        {{"heic", "heif", "hevc", "hif"}, kindHeif},
        {{"avif", "avifs"}, kindAvif},
        {{"jp2", "j2k"}, kindJpeg2000},
        {{"jxl"}, kindJpegXl},
        {{"bmp"}, kindBmp},
        {{"png"}, kindPng},
        {{"fit", "fts", "fits"}, kindFits},
        {{"hdr"}, kindRadiance},
        {{"exr"}, kindOpenExr},
        {{"pgm"}, kindPgm},
    };
    for (const auto &row : table) {
        if (row.suffixes.contains(suffix))
            return row.kind;
    }
    // These names skipped the probe above: several camera RAW formats are built on TIFF, so their
    // content could pass for kindTiff.
    if (rawFileSuffixes().contains(suffix))
        return kindRaw;
    return kindUnknown;
}

int jpeg2000CodestreamKind(const QString &path)
{
    const QString suffix = lowerSuffix(path);
    if (suffix == "j2k")
        return 0;
    if (suffix == "jp2")
        return 1;
    if (suffix == "jpt")
        return 2;
    return -1;
}

QString outputFormatExtension(outputFormat_t format)
{
    switch (format) {
    case outputFormat_t::jpeg:
        return ".jpg";
    case outputFormat_t::tiff:
        return ".tif";
    case outputFormat_t::png:
        return ".png";
    case outputFormat_t::jpeg2000:
        return ".jp2";
    case outputFormat_t::heic:
        return ".heic";
    case outputFormat_t::jpegXl:
        return ".jxl";
    default:
        return QString();
    }
}

outputFormat_t outputFormatFromCode(int code)
{
    // The enum's underlying type is fixed as int, so the cast is defined for every code, and the
    // case list does the filtering: 4 reaches default and gives unknown. A new format needs its
    // case here too, or its stored code is read back as unknown.
    switch (outputFormat_t(code)) {
    case outputFormat_t::jpeg:
    case outputFormat_t::tiff:
    case outputFormat_t::png:
    case outputFormat_t::jpeg2000:
    case outputFormat_t::heic:
    case outputFormat_t::jpegXl:
    case outputFormat_t::none:
        return outputFormat_t(code);
    default:
        return outputFormat_t::unknown;
    }
}

// Accepts fewer suffixes than inputFileKind does: "jfif" and "j2k" are read as input but give
// unknown here.
outputFormat_t outputFormatFromFileName(const QString &path)
{
    const QString suffix = lowerSuffix(path);
    if (suffix == "jpg" || suffix == "jpeg")
        return outputFormat_t::jpeg;
    if (suffix == "tif" || suffix == "tiff")
        return outputFormat_t::tiff;
    if (suffix == "jp2")
        return outputFormat_t::jpeg2000;
    if (suffix == "jxl")
        return outputFormat_t::jpegXl;
    if (suffix == "png")
        return outputFormat_t::png;
    if (suffix == "heic" || suffix == "heif")
        return outputFormat_t::heic;
    return outputFormat_t::unknown;
}

QString dirOfPath(const QString &path)
{
    const QFileInfo info(path);
    // Depends on what is on disk: for "/a/b" the result is "/a/b" when that is an existing folder,
    // but "/a" when b is a file or does not exist.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // The native conversion comes last because cleanPath returns "/" as separator.
    return nativeAbsolutePath(QDir::cleanPath(folder));
}

QString fileNameOfPath(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString baseNameOfPath(const QString &path)
{
    // Empty parts are kept so that the dots survive the join: "a..b" gives "a.". A name without a
    // dot comes back whole, and ".profile" gives an empty text.
    const QStringList parts = fileNameOfPath(path).split('.', Qt::KeepEmptyParts);
    if (parts.size() == 1)
        return parts.first();
    return parts.mid(0, parts.size() - 1).join('.');
}

QString fileSuffix(const QString &path)
{
    return QFileInfo(path).suffix();
}

QString nativeAbsolutePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool fileExists(const QString &path)
{
    // The test follows symbolic links, so a link whose target is gone counts as missing.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool dirExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString splitSubImagePath(const QString &path, int *index)
{
    if (index)
        *index = 0;
    const QString fileName = fileNameOfPath(path);
    const QString suffix = QFileInfo(path).suffix();
    const QString folder = dirOfPath(path);
    QString result = folder + "/" + fileName;
    // Only the suffix is searched, so "a #2.tif" is an ordinary path. For "img.tif #3" the suffix
    // is "tif #3", the parts are "tif" and "3", and the result is "img.tif" in its folder with
    // index 2.
    if (suffix.contains(" #")) {
        const QStringList parts = suffix.split(" #", Qt::KeepEmptyParts);
        // With more than one " #" in the suffix the path is left as it is and index stays 0.
        if (parts.size() == 2) {
            result = folder + "/" + baseNameOfPath(fileName) + "." + parts.at(0);
            if (index)
                *index = parts.at(1).toInt(nullptr, 10) - 1;
        }
    }
    return result;
}

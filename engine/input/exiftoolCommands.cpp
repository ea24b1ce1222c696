// The ExifTool commands of exiftoolDaemon: each builds one complete argument list and runs it
// through execute(). File names always go through exiftoolPath, so none can become an option, and
// those of arguments that ExifTool reads as a format through exiftoolFileAlias.
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolFileAlias.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/poolHandOver.h"
#include "engine/core/version.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

QString productComment(const char *what)
{
    return QString("%1 Lumetra " LUMETRA_VERSION ".").arg(what);
}

QString numberText(float v)
{
    return QString::asprintf("%g", double(v));
}

QString withoutTrailingTilde(const QString &path)
{
    return path.endsWith('~') ? path.left(path.size() - 1) : path;
}

// JPEG 2000 files carry no place for the profile that ExifTool could use, so ICC commands skip them.
bool isJpeg2000File(const QString &path)
{
    return inputFileKind(path, false) == kindJpeg2000;
}

void appendIdentityTags(QStringList &args)
{
    QString identity = escapeExiftoolValue(exiftoolIdentityText());
    args << "-Software=" + identity << "-CreatorTool=" + identity << "-HistorySoftwareAgent=" + identity;
    args << "-Orientation=Horizontal (normal)";
}

// The text after the first ": " of a reply line, at most maxChars characters; false without one.
bool replyValue(const QString &line, int maxChars, QString &value)
{
    int at = line.indexOf(": ");
    if (at < 0)
        return false;
    value = line.mid(at + 2).left(maxChars);
    return true;
}

// Folders for the links that stand for files whose names ExifTool would read as a format.
QStringList aliasFolders(const exiftoolSettings_t &settings)
{
    return {exiftoolTempFolder(settings.scratchPadPath), QDir::tempPath()};
}

bool replyNumber(const QString &line, double &number)
{
    QString text;
    if (!replyValue(line, 1 << 16, text))
        return false;
    return std::sscanf(text.toUtf8().constData(), "%lf", &number) == 1;
}

} // namespace

QStringList exiftoolWriteTagsArguments(const QString &outputPath, float exposureTime, float fNumber, int iso,
                                       float focalLength, const QString &dateText, const QString &make,
                                       const QString &model, bool aligned)
{
    QStringList args{"-overwrite_original", "-E"};
    appendIdentityTags(args);
    if (aligned) {
        QString comment = escapeExiftoolValue(productComment("Image aligned with"));
        args << "-comment=" + comment << "-description=" + comment;
    }
    args << "-ExposureTime=" + numberText(exposureTime) << "-Fnumber=" + numberText(fNumber);
    args << "-ISO=" + QString::number(iso);
    args << "-FocalLength=" + numberText(focalLength);
    args << "-DateTimeOriginal=" + escapeExiftoolValue(dateText) << "-Make=" + escapeExiftoolValue(make)
         << "-Model=" + escapeExiftoolValue(model); // ExifTool has no writable tag "CameraModelName"
    args << exiftoolPath(outputPath);
    return args;
}

bool exiftoolDaemon::writeTags(const QString &outputPath, float exposureTime, float fNumber, int iso, float focalLength,
                               const QString &dateText, const QString &make, const QString &model, bool aligned)
{
    return execute(QStringList{"-v0", "-ver"} + exiftoolWriteTagsArguments(outputPath, exposureTime, fNumber, iso,
                                                                           focalLength, dateText, make, model, aligned),
                   nullptr);
}

bool exiftoolDaemon::copyTags(const QString &outputPath, const QString &sourcePath, const QString &comment,
                              bool removeExposureTags, bool preprocessedComment, int dpi, bool keepGps,
                              bool keepMakerNotes, bool copyOnly, const QStringList &overrides)
{
    QString commentText = preprocessedComment ? productComment("Image preprocessed with") : comment;
    QString artist;
    bool hdrRemoveExpTime = false;
    {
        const std::lock_guard<std::mutex> hold(tagOptionsMutex);
        artist = settings.artist;
        hdrRemoveExpTime = settings.hdrRemoveExpTime;
    }
    const exiftoolFileAlias source(sourcePath, aliasFolders(settings));
    if (source.path().isEmpty())
        return false;
    QStringList args{"-v0", "-ver", "-overwrite_original", "-E", "-tagsfromfile", source.path(), "-all:all", "-m"};
    if (!keepMakerNotes)
        args << "-MakerNotes=";
    if (!copyOnly) {
        appendIdentityTags(args);
        if (hdrRemoveExpTime && removeExposureTags)
            args << "-ExposureTime="
                 << "-TargetExposureTime="
                 << "-ShutterSpeed="
                 << "-ShutterSpeedValue=";
        if (!commentText.isEmpty()) {
            QString escaped = escapeExiftoolValue(commentText);
            args << "-comment=" + escaped << "-description=" + escaped;
        }
        // XMP readers take the author from dc:creator before EXIF's Artist; the copied XMP (often
        // an empty creator left by the camera's software) must not contradict the Artist set here.
        // The creator is a list: the copied entries go first, else the Artist joins them.
        if (!artist.isEmpty())
            args << "-artist=" + escapeExiftoolValue(artist) << "-XMP-dc:Creator="
                 << "-XMP-dc:Creator=" + escapeExiftoolValue(artist);
        // The file is new: its modification time is now, not the source photo's capture time.
        args << "-ModifyDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        args << "-thumbnailimage=";
        if (!keepGps)
            args << "-gps:all="
                 << "-xmp:geotag=";
        args << "-AlreadyApplied=";
        if (dpi > 0)
            args << QString("-XResolution=%1").arg(dpi) << QString("-YResolution=%1").arg(dpi);
    }
    args << overrides;
    args << exiftoolPath(outputPath);
    QStringList reply;
    return execute(args, &reply) && exiftoolUpdatedFiles(reply) > 0;
}

void exiftoolDaemon::setTagOptions(const QString &artist, bool hdrRemoveExpTime)
{
    const std::lock_guard<std::mutex> hold(tagOptionsMutex);
    settings.artist = artist;
    settings.hdrRemoveExpTime = hdrRemoveExpTime;
}

void exiftoolDaemon::warmUpWriting(const QString &sourcePath, const QString &folder,
                                   const std::function<bool(const QString &path)> &writeScratchJpeg)
{
    if (warmUpStarted || !running || folder.isEmpty() || !writeScratchJpeg)
        return;
    warmUpStarted = true;
    const QString scratch = QDir(folder).filePath(QStringLiteral("~exiftoolWarmUp.jpg"));
    if (!writeScratchJpeg(scratch))
        return;
    warmUpTask = runInPool(&warmUpTask, [this, scratch, sourcePath] {
        // The photos' metadata read ahead goes first: a step waiting for one of those replies
        // would otherwise wait for the whole write.
        waitForReadAhead();
        copyTags(scratch, sourcePath, QString(), false, false, 0, true, true, false);
        QFile::remove(scratch);
    });
}

bool exiftoolDaemon::extractICC(const QString &photoPath, const QString &iccPath)
{
    if (!isSafeExiftoolArg(photoPath) || iccPath.contains(QChar(0)))
        return false;
    if (isJpeg2000File(withoutTrailingTilde(photoPath)))
        return true;
    // A stale profile must not survive a failed extraction: the caller then uses its default.
    if (QFile::exists(iccPath))
        QFile::remove(iccPath);
    exiftoolFileAlias output(iccPath, aliasFolders(settings), true);
    if (output.path().isEmpty())
        return false;
    QStringList args{"-v0", "-ver", "-icc_profile", "-b", "-w", "icc", exiftoolPath(photoPath), "-o", output.path()};
    // ExifTool finishes the command without a file when the photo holds no profile.
    return execute(args, nullptr) && output.commit() && QFile::exists(iccPath);
}

bool exiftoolDaemon::embedICC(const QString &outputPath, const QString &iccPath)
{
    if (isJpeg2000File(withoutTrailingTilde(outputPath)))
        return true;
    const exiftoolFileAlias profile(iccPath, aliasFolders(settings));
    if (profile.path().isEmpty())
        return false;
    // "-m" as in copyTags: the maker notes that copy brought from the photo may be ones ExifTool
    // cannot parse in this file (a Canon photo's in a TIFF), a minor error that would otherwise
    // refuse the whole write and leave the result without its profile.
    QStringList args{"-v0", "-ver", "-icc_profile<=" + profile.path(), exiftoolPath(outputPath), "-overwrite_original",
                     "-m"};
    QStringList reply;
    return execute(args, &reply) && exiftoolUpdatedFiles(reply) > 0;
}

QStringList exiftoolLensArguments(const QString &photoPath)
{
    return {"-lensId", "-lens", "-model", "-aperture", "-focalLength", exiftoolPath(photoPath)};
}

bool exiftoolDaemon::detectCameraAndLens(const QString &photoPath, QString &camera, QString &lens, double &focalLength,
                                         double &aperture)
{
    static const char *const where = "exiftoolDaemon::detectCameraAndLens";
    camera.clear();
    lens.clear();
    focalLength = 0;
    aperture = 0;
    QStringList reply;
    if (!execute(exiftoolLensArguments(photoPath), &reply))
        return false;

    QString lensId, lensName;
    for (const QString &line : reply) {
        if (line.contains("Camera Model Name")) {
            if (!replyValue(line, 63, camera)) {
                logMessage("%s: camera model name output is bad\n", where);
                return false;
            }
        } else if (line.contains("Lens ID")) {
            if (!replyValue(line, 63, lensId)) {
                logMessage("%s: lens id output is bad\n", where);
                return false;
            }
        } else if (line.contains("Lens")) {
            if (!replyValue(line, 63, lensName)) {
                logMessage("%s: lens output is bad\n", where);
                return false;
            }
        } else if (line.contains("Focal Length")) {
            if (!replyNumber(line, focalLength)) {
                logMessage("%s: focal length output is bad\n", where);
                return false;
            }
        } else if (line.contains("Aperture")) {
            if (!replyNumber(line, aperture)) {
                logMessage("%s: aperture output is bad\n", where);
                return false;
            }
        }
    }
    lens = lensId;
    if (lens.isEmpty() || lens.contains("unknown", Qt::CaseInsensitive))
        lens = lensName;
    logMessage("EXIF - camera: %s\n", camera.toUtf8().constData());
    logMessage("EXIF - lens: %s (ID: '%s', STR: '%s')\n", lens.toUtf8().constData(), lensId.toUtf8().constData(),
               lensName.toUtf8().constData());
    logMessage("EXIF - focal: %lf\n", focalLength);
    logMessage("EXIF - aperture: %lf\n", aperture);
    if (lens.isEmpty())
        lens = "Generic";
    return !camera.isEmpty();
}

int exiftoolUpdatedFiles(const QStringList &reply)
{
    // ExifTool ends a write with "N image files updated" on its output; errors (a missing source,
    // an unreadable profile, a damaged target) only reach its error stream, and "{ready}" comes anyway.
    static const QRegularExpression summary(QStringLiteral("^\\s*(\\d+) image files updated\\s*$"));
    for (const QString &line : reply) {
        const QRegularExpressionMatch m = summary.match(line);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return -1;
}

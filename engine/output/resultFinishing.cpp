/*
 * Takes a written picture through its last steps: tags copied from a source photo, a colour
 * profile embedded, then the staged file moved onto its target. finishResultFile works on a
 * temporary file and commits it last, whereas finishPreprocessedPhoto edits its target directly
 * and moves nothing. Both get the size and colour space values from resultExifOverrides and pass
 * them to copyTags along with the photo's metadata. ExifTool is asked to embed a profile only
 * after that copy has worked. warmUpMetadataWriting needs no result: it gives the daemon a photo's
 * metadata path and a writer for a tiny JPEG.
 */
#include "engine/output/resultFinishing.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/colorManagement.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultEncoders.h"
#include "engine/platform/stagedFile.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

QString resultProfilePath(int convertTo, const QString &inputProfilePath)
{
    switch (convertTo) {
    case 1:
        return colorProfileFolder() + "/sRGB.icm";
    case 2:
        return colorProfileFolder() + "/AdobeRGB1998.icc";
    case 3:
        return colorProfileFolder() + "/WideGamutRGB.icc";
    case 4:
        return colorProfileFolder() + "/ProPhotoRGB.icm";
    // Covers 0 and every other value outside 1 to 4. The returned path may be empty and is not
    // checked here, so finishResultFile tests the file itself.
    default:
        return inputProfilePath;
    }
}

QStringList resultExifOverrides(outputFormat_t format, int width, int height, const QString &embeddedProfilePath)
{
    QStringList tags;
    // A size of 0 means unknown, and then neither dimension is assigned. For a TIFF the values
    // stay empty, which ExifTool takes as deleting the tag, so the photo's own dimensions do not
    // remain.
    if (width > 0 && height > 0) {
        if (format == outputFormat_t::tiff)
            tags << "-ExifIFD:ExifImageWidth="
                 << "-ExifIFD:ExifImageHeight=";
        else
            tags << QString("-ExifIFD:ExifImageWidth=%1").arg(width)
                 << QString("-ExifIFD:ExifImageHeight=%1").arg(height);
    }
    if (!embeddedProfilePath.isEmpty()) {
        QString description;
        // A profile that cannot be loaded leaves the description empty, which gives Uncalibrated
        // below. The handle is owned here and must be closed once its text is read.
        if (cmsHPROFILE profile = loadIccProfile(embeddedProfilePath)) {
            description = profileDescription(profile, nullptr);
            cmsCloseProfile(profile);
        }
        const bool srgb = description.startsWith("sRGB", Qt::CaseInsensitive);
        tags << (srgb ? "-ExifIFD:ColorSpace=sRGB" : "-ExifIFD:ColorSpace=Uncalibrated");
    }
    return tags;
}

bool finishPreprocessedPhoto(exiftoolDaemon *daemon, const QString &target, const QString &metadataSource,
                             outputFormat_t format, int width, int height, int dpi, bool colorManagement,
                             const QString &profilePath, bool profileInFile)
{
    if (!daemon)
        return false;
    const QFileInfo info(profilePath);
    const bool usable = !profilePath.isEmpty() && info.isFile() && info.isReadable() && info.size() > 0;
    // HEIC drops out when its profile is missing, unreadable or empty. Other formats stay in even
    // then: their tags name no colour space, and unless profileInFile is set, the answer of
    // embedICC decides the return value.
    const bool embeds = colorManagement && (format != outputFormat_t::heic || usable);
    // The tags copied from the photo name its colour space and size; the exported file's own go after them.
    const QStringList overrides = resultExifOverrides(
        format, width, height, embeds && usable && format != outputFormat_t::jpeg2000 ? profilePath : QString());
    bool ok = daemon->copyTags(target, splitSubImagePath(metadataSource), QString(), false, true, dpi, true, true,
                               false, overrides);
    if (ok && embeds && !profileInFile)
        ok = daemon->embedICC(target, profilePath);
    return ok;
}

resultFinishOutcome_t finishResultFile(exiftoolDaemon *daemon, const resultFinishRequest_t &request)
{
    resultFinishOutcome_t outcome;
    if (!request.staged || request.staged->temporaryPath().isEmpty()) {
        outcome.cause = QStringLiteral("nothing was written");
        return outcome;
    }
    const QString temporary = request.staged->temporaryPath();
    logMessage("Exiftool...\n");
    // The profile step sits inside this branch too. Without transferExif both flags keep their
    // default of true and the file goes straight to the commit.
    if (request.transferExif) {
        const QString profile =
            request.colorManagement ? resultProfilePath(request.convertTo, request.inputProfilePath) : QString();
        const QFileInfo info(profile);
        const bool usable = !profile.isEmpty() && info.isFile() && info.isReadable() && info.size() > 0;
        // JPEG 2000 files never get a profile, so their tags name no colour space either.
        const bool embeds = usable && request.format != outputFormat_t::jpeg2000;
        const QStringList overrides =
            resultExifOverrides(request.format, request.width, request.height, embeds ? profile : QString());
        // Both flags start from the copy's result, and a missing daemon makes both false. The
        // profile step may later clear metadataOk alone, so tagsOk still tells that the tags went
        // in.
        outcome.tagsOk = outcome.metadataOk =
            daemon && daemon->copyTags(temporary, splitSubImagePath(request.metadataSource), request.description,
                                       request.severalPhotos, false, request.dpi, request.transferExifGps,
                                       request.transferExifMakerNotes, false, overrides);
        if (!outcome.tagsOk)
            outcome.metadataCause = daemon && daemon->running ? QStringLiteral("ExifTool wrote no tags into the file")
                                                              : QStringLiteral("ExifTool is not running");
        if (request.colorManagement) {
            // A HEIC result without a usable profile is left as it is; the other formats report it.
            const bool skip = request.format == outputFormat_t::heic && !usable;
            // metadataOk can be true here only if daemon was not null, which is why embedICC may
            // be called without another test. After a failed copy the step is skipped and the
            // copy's cause is kept.
            if (!skip && outcome.metadataOk) {
                outcome.metadataOk = usable && (request.profileInFile || daemon->embedICC(temporary, profile));
                if (!outcome.metadataOk)
                    outcome.metadataCause = usable ? QStringLiteral("ExifTool did not embed the colour profile")
                                                   : QStringLiteral("the colour profile file cannot be read");
            }
        }
    }
    // Must come after every ExifTool step, since those write to the temporary path. It runs
    // whatever metadataOk says, so lost tags never cost the picture.
    outcome.saved = request.staged->commit();
    if (!outcome.saved)
        outcome.cause = request.staged->failureText();
    outcome.fileName = outcome.saved ? request.staged->targetPath() : request.fileName;
    return outcome;
}

namespace
{
/// A small grey JPEG at path, by the result's own encoder: the toolkit's writer would first load
/// every image format plug-in, on the calling thread, for one small file.
bool writeWarmUpJpeg(const QString &path)
{
    // 16 x 16 pixels of three samples make 768 values. 0x8080 is 32896, and 32896 / 257 is exactly
    // 128, a middle grey in 8 bits. The encoder gets only a pointer, so the vector has to outlive
    // the call.
    const std::vector<uint16_t> gray(16 * 16 * 3, uint16_t(0x8080));
    resultEncoding_t encoding;
    encoding.pixels = gray.data();
    encoding.width = encoding.height = 16;
    encoding.path = path;
    return encodeJpegResult(encoding);
}
} // namespace

void warmUpMetadataWriting(processingProject *project)
{
    if (!project || !project->exiftool || project->photos.isEmpty())
        return;
    // The test for an empty list above keeps the upper bound at 0 or more, as std::clamp requires.
    // With 5 photos a midId of 7 becomes 4, and -1 becomes 0.
    const int reference = std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1);
    project->exiftool->warmUpWriting(project->metadataSourcePath(reference), project->sessionPath, writeWarmUpJpeg);
}

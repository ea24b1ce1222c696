// Probing a photo before it is loaded, and removing one: members of the project kept apart from
// its data model.

#include "engine/core/compressedData.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/colorManagement.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectFileFormat.h"
#include "engine/input/decoderFailure.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/imageLoader.h"
#include "engine/input/jpegDecoder.h"
#include "engine/input/jpegExif.h"
#include "engine/platform/systemMemory.h"
#include "engine/platform/wideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <cstdlib>

namespace
{

constexpr int maxPhotos = 200;
constexpr int minPhotoSide = 32;

// These ids go to showMessage beside the text, one for each kind of warning raised in this file.
const char *extensionWarningId = "{3E6CA595-9E94-4873-B9FD-6A531DA06B75}";
const char *allowanceWarningId = "{3ACE6FFD-4867-481A-9C3B-2C526F0D2C8D}";
const char *profileWarningId = "{81E49608-E7C2-4522-9E81-91BACFF92CDC}";

// The format names of the messages, by file kind; empty where a kind has none.
QString formatName(int kind)
{
    // Indexed by the numeric value of the file kind, so the rows must keep the order of that
    // enumeration. The null entry and any value outside the table give an empty name, and
    // loadPhotoPrepare then raises no warning about a mismatched extension.
    static const char *names[] = {"JPEG",    "TIFF",  "BMP",       "PNG",  "RAW", "FITS", "Radiance RGBE",
                                  "OpenEXR", nullptr, "JPEG 2000", "HEIC", "PGM", "AVIF", "JPEG XL"};
    if (kind < 0 || kind >= int(sizeof names / sizeof names[0]) || !names[kind])
        return QString();
    return QString::fromLatin1(names[kind]);
}

// A JPEG photo's profile is read here: ExifTool's round trip costs many times the read. A file
// whose sections make no whole profile is left to ExifTool, as every other format is.
bool writeJpegProfile(const QString &photoPath, const QString &iccPath, bool *none)
{
    // Returns true once the whole profile has been written and flushed to iccPath. On false the
    // caller looks at none: when it is set, the file has no profile and ExifTool is not asked;
    // when it is clear, ExifTool tries the same target path.
    const QByteArray profile = iccProfileFromJPEG(photoPath, none);
    if (profile.isEmpty())
        return false;
    QFile file(iccPath);
    // A short write or a failed flush counts as failure, as on a full disk. The partial file is
    // then removed, so that a truncated profile does not stay under the photo's profile name.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(profile) == profile.size() &&
        file.flush()) {
        logMessage("ICC profile of %s: %d bytes\n", photoPath.toUtf8().constData(), int(profile.size()));
        return true;
    }
    // Closed before the removal, because Windows does not delete a file that is still open.
    file.close();
    QFile::remove(iccPath);
    return false;
}

// The formats whose photos may differ in size within the allowance.
bool allowanceFormat(int kind)
{
    // Kinds left out, such as FITS and photos embedded in a project file, must match the project's
    // size exactly, whatever allowance is set.
    return kind == kindJpeg || kind == kindTiff || kind == kindBmp || kind == kindPng || kind == kindRaw ||
           kind == kindJpeg2000 || kind == kindHeif || kind == kindAvif || kind == kindJpegXl;
}

void showWarning(processingProject *project, const QString &text, const char *id)
{
    // The message component is optional. Without one the warning is not shown, and its text
    // remains in lastMessage, which the callers set first.
    if (projectComponents().showMessage)
        projectComponents().showMessage(2, text, QString::fromLatin1(id));
}

// Copies the EXIF carrier block of a photo embedded in a project file into the session folder.
bool writeExifCarrier(const lmpx_imageData_t &data, const QString &target)
{
    // The index picks an entry of the header's offset table, so its range is checked before the
    // table is read.
    const uint32_t index = data.index;
    if (index >= uint32_t(projectPhotoSlots))
        return false;
    const int64_t offset = data.header.exifOffset[index];
    // Offset 0 means that the project holds no such block for this photo. That is a success, and
    // the target file is not created.
    if (offset == 0)
        return true;
    FILE *file = platformOpenFile(data.projectPath, "rb");
    if (!file)
        return false;
    QByteArray block;
    const bool read = readLengthPrefixedBlock(file, offset, block);
    // Closed before the result is looked at, so that a failed read does not leave the project file
    // open.
    closeProjectFile(file);
    if (!read)
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = out.write(block) == block.size() && out.flush();
    out.close();
    if (!written)
        QFile::remove(target);
    return written;
}

} // namespace

// Returns 0 for an accepted photo, 3 for one accepted with a remark in lastMessage, 1 for a file
// that cannot be read and 2 for a refusal. The steps run in a fixed order: reset the record,
// detect the kind, read the size from the header, check it against the limits, then either size
// the project for the first photo or match a later one to it, and last check the colour profile.
int processingProject::loadPhotoPrepare(imageInfo_t *photo, int alreadyAccepted, int fileCount, bool hdrPresent,
                                        bool *allowanceShown, bool *extensionShown, int *imageCount, int subImage)
{
    Q_UNUSED(fileCount);
    const char *self = "processingProject::loadPhotoPrepare";
    const QByteArray pathText = photo->path.toUtf8();

    // The record may carry results of an earlier probe, so they are cleared first. The path, the
    // divisor, the rotation option and the embedded project data stay, since they are the input of
    // this probe.
    photo->bytesPerSample = 0;
    photo->used = true;
    closeTempFiles(photo);
    photo->thumbnail = QImage();
    photo->preview.reset();
    photo->ghostMask.reset();
    photo->weightTable.reset();
    photo->isRaw = photo->isFits = photo->isHdr = false;
    photo->evExif = photo->evExifAeb = photo->ev = photo->evl = photo->evlFix = photo->evDisplayed = photo->evAuto =
        0.0;
    photo->inputProfilePath.clear();
    exifInfoRelease(photo->exif);
    lastMessage.clear();
    takeDecoderFailure(); // a reason left from an earlier call is not this file's
    // This flag belongs to the project and not to the photo. It is cleared for each probe so that
    // chromaticities found in an earlier Radiance or OpenEXR header do not count for this file.
    colour.hdrHasChromaticities = false;
    logMessage("Getting image info: %s...\n", pathText.constData());

    int result = 0;
    // Refusals that go through here show an error box and leave the same text in lastMessage. The
    // paths that return 1 show no box and at most leave a message for the caller.
    auto refuse = [this](const QString &text) {
        lastMessage = text;
        showError(text);
        return 2;
    };

    // Photos accepted by the running probe are not in the list yet, so they are added to its size.
    // With 150 photos loaded and 49 accepted the sum is 199 and one more passes; at 200 it is
    // refused.
    if (photos.size() + alreadyAccepted >= maxPhotos)
        return refuse(tr("Too many images!"));

    const inputFileKind_t byName = inputFileKind(photo->path, true);
    // Every decoder opens its file as it pleases: a FIFO would keep it waiting for a writer, a
    // device would feed it without end. Such a name is refused before anything opens it.
    if (byName != kindProjectPhoto && QFileInfo::exists(photo->path) && !isRegularFile(photo->path)) {
        logMessage("%s: not a regular file: '%s'.\n", self, pathText.constData());
        lastMessage = tr("not a regular file");
        return 1;
    }
    // Asked after the check above, so that a FIFO or device is turned away before its content is
    // examined. This kind, and not the extension, chooses the header reader from here on.
    const inputFileKind_t kind = inputFileKind(photo->path, false);
    photo->kind = kind;
    // A wrong extension does not stop the photo: a PNG file named photo.jpg goes on as PNG and
    // ends with 3 unless a later step refuses it. The box appears once for as long as the caller
    // keeps the flag, while lastMessage is set for each such file.
    if (byName != kind && !formatName(kind).isEmpty()) {
        lastMessage = tr("The file extension of the '%1' file doesn't match the detected image format '%2'.")
                          .arg(QFileInfo(photo->path).fileName(), formatName(kind));
        result = 3;
        if (!run.quietMessages && !*extensionShown) {
            showWarning(this, lastMessage, extensionWarningId);
            *extensionShown = true;
        }
    }

    // A divisor of 0 or less would break the divisions and the logarithm below, so it counts as 1,
    // full resolution.
    const int divisor = std::max(1, photo->resizeDivisor);
    imageLoader loader(exiftool);
    int w = 0, h = 0;
    // The HDR options are asked for before the header of Radiance and OpenEXR files is read, and
    // after it for TIFF and JPEG XL, whose header tells whether the file holds float data.
    auto askHdrOptions = [this, photo, kind]() {
        // Without a component to ask, the answer is yes and the current options stand. When the
        // question is declined, the callers return 2 directly, without an error box.
        const projectComponents_t &components = projectComponents();
        return !components.askHdrOptions || components.askHdrOptions(this, kind, QFileInfo(photo->path).fileName());
    };
    switch (kind) {
    case kindJpeg: {
        // Read with the library the loader decodes with: the toolkit's reader would first load its
        // image plug-ins for a size that the same library gives.
        if (!readJpegSize(photo->path, &w, &h)) {
            logMessage("%s: Failed to get image info: '%s'.\n", self, pathText.constData());
            return 1;
        }
        photo->bytesPerSample = 1;
        break;
    }
    case kindBmp:
    case kindPng: {
        QImageReader reader(photo->path, kind == kindBmp ? "bmp" : "png");
        // A reader that accepts the signature may still find no size in a broken header.
        if (!reader.canRead() || !reader.size().isValid()) {
            logMessage("%s: Failed to get image info: '%s'.\n", self, pathText.constData());
            return 1;
        }
        const QSize size = reader.size();
        w = size.width();
        h = size.height();
        photo->bytesPerSample = 1;
        break;
    }
    case kindTiff:
    case kindJpegXl: {
        int bits = 0;
        const bool read = kind == kindTiff ? loader.getTIFFinfo(photo->path, &w, &h, &bits)
                                           : loader.getJPEGXLinfo(photo->path, &w, &h, &bits, nullptr);
        if (!read) {
            logMessage("%s: Failed to get %s image info: '%s'.\n", self, kind == kindTiff ? "TIFF" : "JPEG XL",
                       pathText.constData());
            lastMessage = takeDecoderFailure();
            return 1;
        }
        // For 32-bit files bytesPerSample stays at 1 and isHdr carries the real depth, so code
        // that needs the sample width must look at isHdr first, as the size check below does.
        photo->bytesPerSample = bits == 16 ? 2 : 1;
        if (bits == 32) {
            photo->isHdr = true;
            if (!askHdrOptions())
                return 2;
        }
        break;
    }
    case kindRaw: {
        int halfWidth = 0, halfHeight = 0;
        // The reader is told whether the photo is reduced, not by how much, and it may apply the
        // rotation. The size it returns is taken as it is and not divided again below. It also
        // fills in the EXIF, the colour multipliers and the number of sub-images.
        if (!loader.getRAWinfo_LIBRAW(photo->path, &w, &h, &halfWidth, &halfHeight, &photo->exif, photo->preMultipliers,
                                      photo->cameraMultipliers, divisor != 1, photo->autoRotate, imageCount,
                                      subImage)) {
            logMessage("%s: Failed to get RAW image info: '%s'.\n", self, pathText.constData());
            lastMessage = takeDecoderFailure();
            return 1;
        }
        logMessage("RAW: (%d x %d)\n", w, h);
        photo->rawHalfWidth = halfWidth;
        photo->rawHalfHeight = halfHeight;
        photo->isRaw = true;
        photo->bytesPerSample = 2;
        break;
    }
    case kindFits: {
        int offset = 0, channels = 0, bitpix = 0;
        if (!loader.getFITSinfo(photo->path, &w, &h, &offset, &channels, &bitpix, &photo->exif)) {
            logMessage("%s: Failed to get FITS image info: '%s'.\n", self, pathText.constData());
            lastMessage = takeDecoderFailure();
            return 1;
        }
        photo->isFits = true;
        // FITS data counts as two bytes per sample, whatever bitpix the header reports.
        photo->bytesPerSample = 2;
        break;
    }
    case kindRadiance:
    case kindOpenExr: {
        if (!askHdrOptions())
            return 2;
        const bool read =
            kind == kindRadiance
                ? loader.getRadianceRGBEinfo(photo->path, &w, &h, colour.hdrChromaticities,
                                             &colour.hdrHasChromaticities)
                : loader.getOpenEXRinfo(photo->path, &w, &h, colour.hdrChromaticities, &colour.hdrHasChromaticities);
        if (!read) {
            logMessage("%s: Failed to get %s image info: '%s'.\n", self,
                       kind == kindRadiance ? "Radiance RGBE" : "OpenEXR", pathText.constData());
            lastMessage = takeDecoderFailure();
            return 1;
        }
        photo->isHdr = true;
        break;
    }
    case kindProjectPhoto: {
        // Size and sample width come from the project file's own record, so no image header is
        // read. The EXIF block is copied out here because the profile step below reads the colour
        // profile from that copy.
        const lmpx_imageData_t &data = photo->lmpx;
        w = int(data.width);
        h = int(data.height);
        photo->bytesPerSample = int(data.bytesPerSample);
        if (!writeExifCarrier(data, exifCarrierPath(int(data.index)))) {
            logMessage("%s: Failed to load image: #%d '%s' from project '%s'.\n", self, int(data.index),
                       pathText.constData(), data.projectPath.toUtf8().constData());
            return 1;
        }
        break;
    }
    case kindJpeg2000: {
        // Each JPEG 2000 reduction level halves both sides, so the divisor is turned into a number
        // of levels and rounded down: 4 gives 2 levels, 8 gives 3, and 3 gives 1, which is half
        // size. The reader takes the reduction itself, so the size is not divided below.
        const unsigned reduction = unsigned(std::floor(std::log2(double(divisor))));
        int depth = 0;
        if (!loader.getJPEG2000info(photo->path, reduction, &w, &h, &depth)) {
            logMessage("%s: Failed to get JPEG 2000 image info: '%s'.\n", self, pathText.constData());
            return 1;
        }
        photo->bytesPerSample = depth == 16 ? 2 : 1;
        break;
    }
    case kindHeif:
    case kindAvif: {
        int bits = 0, subImages = 0;
        if (!loader.getNativelySupportedFormatInfo(photo->path, &w, &h, &bits, &subImages)) {
            logMessage("%s: Failed to get HEIC image info: '%s'.\n", self, pathText.constData());
            return 1;
        }
        photo->bytesPerSample = bits == 16 ? 2 : 1;
        break;
    }
    default:
        logMessage("%s: Unsupported image format: '%s'.\n", self, pathText.constData());
        return 1;
    }

    // A header may claim any size: one that the program cannot hold, or that the file is too short
    // to hold, is refused before the project is sized for it. The toolkit's formats are weighed at
    // the size the file claims, before the reduction at load.
    QString beyond;
    // The depth is passed in bits per sample: 32 for HDR, else 8 for one byte and 16 for two. The
    // lower bound of 1 keeps a record with a sample width of 0 from being weighed as having no
    // data.
    if (!imageLoader::sizeWithinLimits(kind, photo->path, w, h,
                                       photo->isHdr ? 32 : std::max(1, photo->bytesPerSample) * 8, &beyond)) {
        lastMessage = beyond;
        return 1;
    }
    // These three readers gave the full size, so the divisor is applied here, rounding down: 4001
    // x 3000 at divisor 2 becomes 2000 x 1500. The sizes of the other kinds are used as their
    // readers gave them.
    if (kind == kindJpeg || kind == kindBmp || kind == kindPng) {
        w /= divisor;
        h /= divisor;
    }

    // Measured after the reduction: a 100 x 60 JPEG passes at full size, but at divisor 2 it is 50
    // x 30 and is refused.
    if (w < minPhotoSide || h < minPhotoSide) {
        QString text = tr("The photo is too small (%1 x %2). The minimum required size is 128 x 128 pixels.");
        // Translations are found by the source wording, so the figure is exchanged after tr() and
        // before the arguments are filled in. This literal does not follow minPhotoSide and has to
        // be changed along with it.
        text.replace(QLatin1String("128 x 128"), QLatin1String("32 x 32"));
        return refuse(text.arg(w).arg(h));
    }

    // The photo's position in the whole sequence. Position 0 sets the project's size and reference
    // colour profile; later photos are compared with both.
    const int n = photos.size() + alreadyAccepted;
    if (n == 0) {
        // Memory is handed out on first touch: working images larger than the machine would be
        // granted, and the run would take the machine's memory and scratch space for minutes
        // before failing. They are weighed against the machine before anything is taken.
        const uint64_t needed = projectPyramidBytes(w, h, settingsStore ? settingsStore->devicePixelRatio : 1.0);
        const uint64_t machine = physicalMemoryBytes();
        // A machine size of 0 is taken as unknown and skips the check.
        if (machine > 0 && needed > machine) {
            logMessage("%s: %d x %d needs %llu MiB of working images, the machine has %llu MiB\n", self, w, h,
                       static_cast<unsigned long long>(needed >> 20), static_cast<unsigned long long>(machine >> 20));
            return refuse(tr("Not enough memory!"));
        }
        // Set before the pyramids are made, because those calls are given no size of their own.
        width = loadedWidth = transformedWidth = probedWidth = w;
        height = loadedHeight = transformedHeight = probedHeight = h;
        logMessage("Allocating memory for new project. Image size: %d x %d.\n", w, h);
        if (!makeProjectPyramids() || !makePreviewPyramid())
            return refuse(tr("Not enough memory!"));
    } else {
        // An HDR image stands alone: once one is present, any further photo is refused, and an HDR
        // photo is refused when it is not the first.
        if (hdrPresent)
            return refuse(tr("You can load only one HDR image."));
        if (photo->isHdr)
            return refuse(tr("Cannot load the HDR image right now."));
        // The project's size follows its current orientation, while w and h are those of the photo
        // as probed. In orientations 0 and 2 the sides are swapped back for the comparison: a
        // project of 3000 x 4000 is compared as 4000 x 3000.
        const bool quarterTurned = orientation == 0 || orientation == 2;
        const int refW = quarterTurned ? height : width;
        const int refH = quarterTurned ? width : height;
        // Without settings the allowance is 0, and sizes must be equal.
        const int allowance = settingsStore ? settingsStore->misc.allowedSizeDifference : 0;
        const bool sizeDiffers = w != refW || h != refH;
        if (allowance > 0 && divisor == 1 && allowanceFormat(kind)) {
            // Each side is checked by itself, with the limit rounded down. For a reference width
            // of 4000 and an allowance of 5, the limit is 200: a width of 3800 passes and 3799 is
            // refused.
            if (std::abs(w - refW) > refW * allowance / 100 || std::abs(h - refH) > refH * allowance / 100)
                return refuse(tr("The input photos must be of similar size. Allowed difference is %1%. You can change "
                                 "the allowance in the Program Options. The allowance is valid for full resolution "
                                 "photos of the following formats: %2.")
                                  .arg(allowance)
                                  .arg(QLatin1String("JPEG, JPEG2000, TIFF, PNG, BMP, RAW")));
            if (sizeDiffers) {
                const QString warning =
                    tr("Photos are not of the same size, but are within %1% allowance. Cropping will be applied.")
                        .arg(allowance);
                // The common size is the smaller of each side, so the loaded photos are cropped
                // when the new one is smaller in either direction. With a reference of 4000 x 3000
                // and a new photo of 3980 x 3010, the project becomes 3980 x 3000. A photo that is
                // larger leaves the project's size alone.
                if (w < refW || h < refH) {
                    const int newW = std::min(w, refW);
                    const int newH = std::min(h, refH);
                    logMessage("Cropping already loaded photos, size before (%d x %d), size after (%d x %d)...\n", refW,
                               refH, newW, newH);
                    const int projW = quarterTurned ? newH : newW;
                    const int projH = quarterTurned ? newW : newH;
                    // A failed crop leaves every loaded photo as it was; the new photo cannot join them.
                    if (!cropLoadedPhotos(width, height, projW, projH))
                        return refuse(tr("Cannot write temporary file (no write rights or not enough disk space)."));
                    width = loadedWidth = transformedWidth = projW;
                    height = loadedHeight = transformedHeight = projH;
                    // The probed size keeps the orientation of the photos as probed, unlike width
                    // and height, which were turned back to the project's orientation.
                    probedWidth = newW;
                    probedHeight = newH;
                    if (!resizeWorkPyramids(projW, projH))
                        return refuse(tr("Not enough memory!"));
                }
                lastMessage = warning;
                result = 3;
                if (!run.quietMessages && !*allowanceShown) {
                    showWarning(this, warning, allowanceWarningId);
                    *allowanceShown = true;
                }
            }
        } else if (sizeDiffers) {
            QString text = tr("Wrong image dimensions. All photos must be the same size.");
            if (allowanceFormat(kind))
                text += "\n\n" + tr("You can define the size difference allowance in the Program Options.") + " " +
                        tr("The allowance is valid only when the photos are loaded at full resolution.");
            return refuse(text);
        }
    }

    // The id is taken here but the counter moves on at the end, so a photo refused over its
    // profile uses up no id. The next probe then gets the same id and the same profile file name.
    photo->id = photos.nextPhotoId;
    if (settingsStore && settingsStore->colorManagement.enabled) {
        photo->inputProfilePath = sessionPath + QString("~profile%1.icc").arg(photo->id);
        // Kinds in neither group, such as PNG, BMP, RAW, FITS and JPEG XL, get the path but have
        // no profile extracted or compared here.
        const bool embedded = kind == kindJpeg || (kind == kindTiff && !photo->isHdr) || kind == kindProjectPhoto ||
                              kind == kindJpeg2000 || kind == kindHeif || kind == kindAvif;
        const bool hdrFile = (kind == kindTiff && photo->isHdr) || kind == kindRadiance || kind == kindOpenExr;
        if (embedded) {
            const QString source =
                kind == kindProjectPhoto ? exifCarrierPath(int(photo->lmpx.index)) : splitSubImagePath(photo->path);
            // A JPEG file read to its image data without a profile has none: ExifTool, asked anyway,
            // would keep the loading waiting for the same answer.
            bool none = false;
            // A JPEG is tried with the built-in reader first. ExifTool follows for the other
            // kinds, or when that reader failed without finding that there is no profile. Ending
            // up without a profile is not a refusal: the user is told that sRGB is assumed, and
            // the return value stays as it was.
            if (!(kind == kindJpeg && writeJpegProfile(source, photo->inputProfilePath, &none)) &&
                (none || !exiftool || !exiftool->extractICC(source, photo->inputProfilePath))) {
                // Nothing was written for this photo, but a refused one before it may have left a
                // file under the same id, which would be read as this photo's profile.
                if (none)
                    QFile::remove(photo->inputProfilePath);
                lastMessage = tr("Failed to get color profile embedded in") + ": " + QFileInfo(photo->path).fileName() +
                              ". " + tr("Assuming sRGB") + ".";
                if (!run.quietMessages)
                    showWarning(this, lastMessage, profileWarningId);
            }
            const int check = checkInputColorProfile(photo, n);
            if (check != 0)
                return check;
        } else if (hdrFile) {
            getPhotoColorProfile(photo, kind);
            const int check = checkInputColorProfile(photo, n);
            if (check != 0)
                return check;
        }
    }

    photos.nextPhotoId = photos.nextPhotoId + 1;
    logMessage("Image info taken successfully, id=%d\n", photo->id);
    return result;
}

// Returns 0 to go on or 2 to refuse. The profile at position 0 becomes the reference; later ones
// are compared by their description text, not by their content, so two profiles with the same
// description count as equal.
int processingProject::checkInputColorProfile(imageInfo_t *photo, int position)
{
    if (!settingsStore || !settingsStore->colorManagement.enabled)
        return 0;
    QString message;
    {
        // The lock covers the profile handling and the shared description. Its block ends before
        // the error is shown, so that an open message box does not hold up other threads waiting
        // for the colour data.
        QMutexLocker lock(&colour.mutex);
        cmsHPROFILE profile = nullptr;
        if (!loadInputProfile(photo->inputProfilePath, &profile)) {
            message = tr("Error while loading input color profile.");
        } else {
            const QString description = profileDescription(profile, nullptr);
            if (position == 0) {
                colour.inputProfileDescription = description;
                logMessage("Using color profile: %s\n", description.toUtf8().constData());
            } else if (description != colour.inputProfileDescription) {
                logMessage("Color profile of currently loaded photo is wrong: %s / %s\n",
                           description.toUtf8().constData(), colour.inputProfileDescription.toUtf8().constData());
                message = tr("Color profiles of all photos in the sequence must be the same.");
                if (QFile::exists(photo->inputProfilePath))
                    QFile::remove(photo->inputProfilePath);
            }
            cmsCloseProfile(profile);
        }
    }
    if (message.isEmpty())
        return 0;
    lastMessage = message;
    showError(message);
    return 2;
}

bool processingProject::removePhoto(uint32_t id)
{
    for (int i = 0; i < photos.size(); ++i) {
        imageInfo_t *photo = photos[i];
        if (uint32_t(photo->id) != id)
            continue;
        // Has to come first: remove() deletes the record, and with it the path of the profile
        // copy.
        removeInputProfileCopy(photo);
        photos.remove(photo); // the record's buffers and temporary files go with it
        return true;
    }
    logMessage("%s: Id = %d not found\n", "processingProject::removePhoto", int(id));
    return false;
}

/*
 * Writes the working image of each photo to a file of its own under a name that is still free. One
 * buffer is refilled for every photo and goes either through a QImage to PNG or to
 * encodeResultFile. fileNames and profilesInFiles grow together, so an index means the same photo
 * in both. Each way out of the run emits finished(), and success is set only when every photo was
 * written.
 */
#include "engine/output/savePreprocessedWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/output/resultEncoders.h"
#include "engine/output/resultNaming.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <algorithm>

namespace
{

/// The 16-bit photo as the toolkit's opaque 32-bit image (bytes blue, green, red, 0).
void to8BitImage(const uint16_t *pixels, int width, int height, QImage &image)
{
    // Each block writes only its own rows and shares just the progress counter. scanLine()
    // detaches a QImage that has copies, so the image must be unshared while the blocks run.
    parallelBlocks(height, 16, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint16_t *source = pixels + size_t(y) * size_t(width) * 3;
            uint8_t *row = image.scanLine(int(y));
            for (int x = 0; x < width; ++x, source += 3, row += 4) {
                row[0] = to8Bit(source[2]);
                row[1] = to8Bit(source[1]);
                row[2] = to8Bit(source[0]);
                row[3] = 0;
            }
            // Only half of the picture's pixels are counted here; the PNG branch adds the other
            // half after the file is written.
            progressCounter.fetch_add(width / 2);
        }
    });
}

} // namespace

QString freePreprocessedName(const QString &folder, const QString &prefix, const QString &base, const QString &suffix,
                             const QString &extension)
{
    const QString stem = folder + "/" + prefix + base + suffix;
    QString name = stem + extension;
    // exists() follows a link and is false when its target is gone, so links are tested separately
    // and count as taken. With a.jpg and a_1.jpg present the result is a_2.jpg.
    for (int k = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++k)
        name = stem + QString("_%1").arg(k) + extension;
    return name;
}

savePreprocessedWorker::savePreprocessedWorker(processingProject *project) : project(project) {}

void savePreprocessedWorker::doSavePreprocessed()
{
    success = false;
    fileNames.clear();
    profilesInFiles.clear();
    if (!project || project->photos.isEmpty()) {
        emit finished();
        return;
    }
    const int width = project->width, height = project->height;
    QString extension = outputFormatExtension(format);
    if (extension.isEmpty())
        extension = ".jpg";
    logMessage("Saving aligned photos...\n");

    // A buffer of its own: the project's result image may hold a filtered result the user still wants.
    pyramidOwner_t work;
    if (width < 1 || height < 1 || !work.p.makePyramid(width, height, 1, 2, 3)) {
        errorText = QCoreApplication::translate("savePreprocessedWorker", "Not enough memory!");
        emit finished();
        return;
    }
    uint16_t *pixels = work.p.levels[0].usData;
    // ExifTool cannot add a profile to a JPEG 2000 or JPEG XL file afterwards: their encoders write
    // the profile of the reference photo, whose colours the aligned photos share. A HEIC photo
    // carries its own photo's profile.
    auto profileOf = [](const imageInfo_t *photo) {
        // An unreadable profile, or one beyond the limit of 16 MiB, gives an empty array, and the
        // photo is then written without a profile.
        QByteArray profile;
        if (!readRegularFile(processingProject::keptColoursProfileFile(photo->inputProfilePath), 16 << 20, profile))
            profile.clear();
        return profile;
    };
    QByteArray referenceProfile;
    if (format == outputFormat_t::jpeg2000 || format == outputFormat_t::jpegXl) {
        const photoSet &photos = project->photos;
        // A midId outside the list falls back to the first photo, which exists because an empty
        // project was turned away above.
        const int reference = photos.midId >= 0 && photos.midId < photos.size() ? photos.midId : 0;
        referenceProfile = profileOf(photos[reference]);
    }

    int written = 0;
    for (imageInfo_t *photo : project->photos) {
        // The search runs again for each photo, so a second photo with the same base name sees the
        // file just written and takes the next number.
        const QString name = freePreprocessedName(folder, prefix, baseNameOfPath(photo->path), suffix, extension);
        logMessage("- %s\n", name.toLocal8Bit().constData());
        // Both lists get their entry before anything can fail, so a photo that is skipped still
        // keeps its place in them.
        fileNames << name;
        profilesInFiles << false;
        // A photo whose working image cannot be read gets no file: the buffer still holds another photo.
        if (!project->readFromTempFile(photo, 0, &work.p, 0)) {
            logMessage("  cannot read the photo's working image\n");
            if (errorText.isEmpty())
                errorText =
                    QCoreApplication::translate("savePreprocessedWorker", "Cannot read the working image of %1.")
                        .arg(QFileInfo(photo->path).fileName());
            continue;
        }
        bool ok = false;
        if (format == outputFormat_t::png) {
            QImage image(width, height, QImage::Format_RGB32);
            if (image.isNull()) {
                errorText = QCoreApplication::translate("savePreprocessedWorker", "Not enough memory!");
                emit finished();
                return;
            }
            to8BitImage(pixels, width, height, image);
            ok = QImageWriter(name, "png").write(image);
            // Removes what a failed write may have left, which would otherwise occupy the name.
            if (!ok)
                QFile::remove(name);
            progressCounter.fetch_add(int64_t(width) * height / 2);
        } else {
            resultEncoding_t encoding;
            encoding.pixels = pixels;
            encoding.width = width;
            encoding.height = height;
            encoding.path = name;
            encoding.dpi = dpi;
            // For JPEG and TIFF referenceProfile was never filled, so their entry in
            // profilesInFiles stays false.
            encoding.iccProfile = format == outputFormat_t::heic ? profileOf(photo) : referenceProfile;
            encoding.progressUnits = int64_t(width) * height;
            ok = encodeResultFile(format, encoder, encoding);
            profilesInFiles.last() = ok && !encoding.iccProfile.isEmpty();
            if (!ok && format == outputFormat_t::heic) {
                QFile::remove(name);
                if (errorText.isEmpty())
                    errorText = QCoreApplication::translate("savePreprocessedWorker", "HEIC encoding failed.");
            }
        }
        if (ok)
            ++written;
    }
    // A photo that was skipped or failed to encode does not stop the others, but makes the whole
    // run unsuccessful.
    success = written == project->photos.size();
    emit finished();
}

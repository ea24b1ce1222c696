#include "engine/output/saveResultWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/output/resultEncoders.h"
#include "engine/output/resultFinishing.h"
#include "engine/platform/largePages.h"
#include "engine/platform/openMpBlockTime.h"
#include "engine/platform/stagedFile.h"
#include "engine/tonemap/toneMappingRender.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageWriter>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <lcms2.h>
#include <unistd.h>

namespace
{

const char *const workerName = "saveResultWorker::doSaveResult";

saveResultWorker::fullRenderFunction_t &fullRender()
{
    static saveResultWorker::fullRenderFunction_t function = [](processingProject *project, const runContext_t *run) {
        toneMapAllLayers(project, run);
        // A cancelled render leaves bands unrendered: such a picture must not be saved as the result.
        return !(run && run->cancelled());
    };
    return function;
}

// The encoder's bytes go straight to the staged file, a few kilobytes at a time: a copy of the whole
// encoded file in memory would sit on top of the full-size picture at the save's highest point
// (about 13 MiB at 24 megapixels). A failed write keeps the system's cause in the staged file, which
// Qt's handlers would lose.
class stagedFileDevice : public QIODevice
{
  public:
    explicit stagedFileDevice(stagedFile &target) : target(target) {}
    bool failed = false;

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 left = size;
        while (left > 0) {
            const ssize_t n = ::write(target.fileDescriptor(), data, size_t(std::min<qint64>(left, 1 << 20)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (!failed)
                    target.noteFailure(n < 0 ? errno : 0);
                failed = true;
                return -1;
            }
            data += n;
            left -= n;
        }
        return size;
    }

  private:
    stagedFile &target;
};

saveResultWorker::imageAllocator_t &imageAllocator()
{
    static saveResultWorker::imageAllocator_t function;
    return function;
}

bool usesOwnEncoder(outputFormat_t format)
{
    return format == outputFormat_t::tiff || format == outputFormat_t::jpeg2000 || format == outputFormat_t::heic ||
           format == outputFormat_t::jpegXl;
}

} // namespace

uint16_t *resizeRgb16(const uint16_t *buffer, int width, int height, int newWidth, int newHeight)
{
    if (!buffer || width < 1 || height < 1 || newWidth < 1 || newHeight < 1)
        return nullptr;
    QImage image(width, height, QImage::Format_RGBX64);
    if (image.isNull())
        return nullptr;
    parallelBlocks(height, 64, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint16_t *source = buffer + size_t(y) * size_t(width) * 3;
            uint64_t *row = reinterpret_cast<uint64_t *>(image.scanLine(int(y)));
            for (int x = 0; x < width; ++x, source += 3)
                row[x] = uint64_t(source[0]) | uint64_t(source[1]) << 16 | uint64_t(source[2]) << 32 |
                         uint64_t(0xFFFF) << 48;
        }
    });
    const QImage scaled = image.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = QImage();
    if (scaled.isNull() || scaled.width() != newWidth || scaled.height() != newHeight)
        return nullptr;
    auto *result = static_cast<uint16_t *>(std::malloc(size_t(newWidth) * size_t(newHeight) * 6));
    if (!result)
        return nullptr;
    parallelBlocks(newHeight, 64, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint64_t *row = reinterpret_cast<const uint64_t *>(scaled.constScanLine(int(y)));
            uint16_t *target = result + size_t(y) * size_t(newWidth) * 3;
            for (int x = 0; x < newWidth; ++x, target += 3) {
                target[0] = uint16_t(row[x]);
                target[1] = uint16_t(row[x] >> 16);
                target[2] = uint16_t(row[x] >> 32);
            }
        }
    });
    return result;
}

void saveResultWorker::setFullRenderFunction(fullRenderFunction_t function)
{
    fullRender() = std::move(function);
}

saveResultWorker::fullRenderFunction_t saveResultWorker::fullRenderFunction()
{
    return fullRender();
}

void saveResultWorker::setImageAllocator(imageAllocator_t function)
{
    imageAllocator() = std::move(function);
}

saveResultWorker::saveResultWorker(processingProject *project, const resultSaveSettings_t &settings)
    : settings(settings), project(project)
{
}

resultFinishRequest_t saveResultWorker::finishRequest() const
{
    resultFinishRequest_t request;
    request.fileName = settings.fileName;
    request.staged = staged.get();
    request.format = settings.format;
    request.convertTo = settings.convertTo;
    request.transferExif = settings.transferExif;
    request.transferExifGps = settings.transferExifGps;
    request.transferExifMakerNotes = settings.transferExifMakerNotes;
    request.dpi = settings.dpi;
    request.width = writtenWidth;
    request.height = writtenHeight;
    request.profileInFile = profileInFile;
    request.description = settings.description;
    if (!project)
        return request;
    request.severalPhotos = project->photos.size() > 1;
    request.colorManagement = settingsStore && settingsStore->colorManagement.enabled && project->colour.ready();
    if (!project->photos.isEmpty()) {
        // The tags and the kept input profile come from the photo the merge took as its reference.
        const int mid = std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1);
        request.metadataSource =
            project->isProjectEmbeddedInput() ? project->exifCarrierPath(mid) : project->photos[mid]->path;
        request.inputProfilePath = processingProject::keptColoursProfileFile(project->photos[mid]->inputProfilePath);
    }
    return request;
}

saveResultWorker::~saveResultWorker() = default;

void saveResultWorker::doSaveResult()
{
    success = false;
    failureCause.clear();
    staged.reset();
    logMessage("Preparing to save...\n");
    // The full-size render and the encoding come on top of all the run holds, the largest moment of
    // a run: the heap's freed pages go back to the system first rather than add to that peak.
    releaseFreedHeapPages();
    if (!project) {
        emit finished();
        return;
    }
    pyramid &result = project->images.resultImage;
    picture_t picture;
    auto resultUsable = [&] {
        const pyramidLevel_t &level = result.levels[0];
        return level.usData && level.width > 0 && level.height > 0 && result.channels == 3 && result.pixelType == 2;
    };
    if (project->images.resultPostProcessed) {
        logMessage("Photo was post processed, no need to tone map whole image.\n");
        const size_t bytes = size_t(result.levels[0].width) * size_t(result.levels[0].height) * 6;
        picture.take(resultUsable() ? static_cast<uint16_t *>(std::malloc(bytes)) : nullptr, result.levels[0].width,
                     result.levels[0].height);
        if (!picture.pixels) {
            logMessage("%s: Unable to allocate memory\n", workerName);
            emit finished();
            return;
        }
        std::memcpy(picture.pixels, result.levels[0].usData, bytes);
    } else {
        logMessage("Tone mapping entire photo...\n");
        // The render takes the tone-mapping lock itself, so it runs before this worker takes it.
        const fullRenderFunction_t render = fullRender();
        const bool rendered = resultRendered || (render && render(project, &run));
        if (!rendered || !resultUsable()) {
            logMessage("%s: full-size tone mapping failed\n", workerName);
            emit finished();
            return;
        }
        picture.pixels = result.levels[0].usData;
        picture.width = result.levels[0].width;
        picture.height = result.levels[0].height;
    }
    {
        QMutexLocker lock(&toneMappingMutex);
        logMessage("Saving result to %s\n", settings.fileName.toUtf8().constData());
        success = saveResult(picture);
    }
    if (success) {
        writtenWidth = settings.resize ? settings.resizeWidth : picture.width;
        writtenHeight = settings.resize ? settings.resizeHeight : picture.height;
    }
    if (!success && staged) {
        failureCause = staged->failureText();
        staged.reset();
    }
    emit finished();
}

bool saveResultWorker::saveResult(picture_t &picture)
{
    uint16_t *buffer = picture.pixels;
    const int width = picture.width, height = picture.height;
    const int64_t jobPixels = int64_t(width) * height;
    setOpenMpBlockTime(0);

    const bool colourManaged = settingsStore ? settingsStore->colorManagement.enabled : true;
    if (colourManaged && project->colour.ready() && settings.convertTo >= 1 && settings.convertTo <= 4) {
        static const char *const names[4] = {"sRGB", "AdobeRGB", "WideGamut", "ProPhoto"};
        const cmsHTRANSFORM transforms[4] = {project->colour.toSrgb16(), project->colour.toAdobeRgb16(),
                                             project->colour.toWideGamutRgb16(), project->colour.toProPhotoRgb16()};
        const cmsHTRANSFORM transform = transforms[settings.convertTo - 1];
        logMessage("Converting to %s...\n", names[settings.convertTo - 1]);
        if (transform)
            parallelBlocks(height, 2, [&](int64_t begin, int64_t end) {
                for (int64_t y = begin; y < end; ++y) {
                    uint16_t *row = buffer + size_t(y) * size_t(width) * 3;
                    cmsDoTransform(transform, row, row, cmsUInt32Number(width));
                }
            });
    }

    if (settings.logoEnabled)
        project->prepareUserLogo(buffer, width, height, settings.logoLocation);

    // Created before the encoding, so a folder that cannot take the file fails at once with its cause.
    staged.reset(new stagedFile(settings.fileName));
    if (settings.freeNameChosen)
        staged->placeUnderFreeName(settings.freeNames);
    if (!staged->create()) {
        logMessage("%s: Cannot create a file beside '%s': %s\n", workerName, settings.fileName.toUtf8().constData(),
                   staged->failureText().toUtf8().constData());
        return false;
    }

    // A JPEG of the picture's own size is encoded on all the pixel threads; a resized one keeps
    // the toolkit's scaling.
    const bool ownJpeg = settings.format == outputFormat_t::jpeg && !settings.resize && !imageAllocator();
    if (usesOwnEncoder(settings.format) || ownJpeg) {
        if (settings.resize && (settings.resizeWidth != width || settings.resizeHeight != height)) {
            logMessage("Resizing result (%d x %d)...\n", settings.resizeWidth, settings.resizeHeight);
            uint16_t *resized = resizeRgb16(buffer, width, height, settings.resizeWidth, settings.resizeHeight);
            if (!resized) {
                logMessage("%s: Unable to resize image\n", workerName);
                return false;
            }
            picture.take(resized, settings.resizeWidth, settings.resizeHeight);
        }
        resultEncoding_t encoding;
        encoding.pixels = picture.pixels;
        encoding.width = picture.width;
        encoding.height = picture.height;
        encoding.path = staged->temporaryPath();
        encoding.dpi = settings.dpi;
        encoding.progressUnits = jobPixels;
        encoding.run = &run;
        // ExifTool cannot add a profile to a HEIC or JPEG XL file that has none: their encoders
        // write the profile the finishing step would embed.
        if ((settings.format == outputFormat_t::heic || settings.format == outputFormat_t::jpegXl) &&
            settings.transferExif) {
            const resultFinishRequest_t request = finishRequest();
            QByteArray profile;
            if (request.colorManagement &&
                readRegularFile(resultProfilePath(request.convertTo, request.inputProfilePath), 16 << 20, profile))
                encoding.iccProfile = profile;
        }
        const bool encoded = encodeResultFile(settings.format, settings.encoder, encoding);
        if (!encoded)
            staged->noteFailure(encoding.error);
        profileInFile = encoded && !encoding.iccProfile.isEmpty();
        return encoded;
    }
    if (settings.format != outputFormat_t::jpeg && settings.format != outputFormat_t::png) {
        logMessage("%s: unknown result format %d\n", workerName, int(settings.format));
        return false;
    }
    return writeQtImage(buffer, width, height);
}

bool saveResultWorker::writeQtImage(uint16_t *buffer, int width, int height)
{
    // The 8-bit picture takes the place of the 16-bit one it is made from, which is this save's own
    // (the full render's output or a copy): a second full-size picture would be the largest block of
    // the whole run. Pixel i's four bytes end before pixel i + 1's six begin, so one pass from the
    // first pixel to the last reads every sample before it is overwritten; a test's allocator gets
    // an image of its own.
    const imageAllocator_t &allocate = imageAllocator();
    QImage image =
        allocate ? allocate(width, height)
                 : QImage(reinterpret_cast<uchar *>(buffer), width, height, qsizetype(width) * 4, QImage::Format_RGB32);
    if (image.isNull() || image.width() != width || image.height() != height ||
        image.format() != QImage::Format_RGB32) {
        errorText = tr("Not enough memory!");
        return false;
    }
    auto convertRows = [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint16_t *source = buffer + size_t(y) * size_t(width) * 3;
            uint8_t *row = image.scanLine(int(y));
            for (int x = 0; x < width; ++x, source += 3, row += 4) {
                const uint16_t red = source[0], green = source[1], blue = source[2];
                // Byte order of an opaque 32-bit pixel in memory: blue, green, red, unused.
                row[0] = to8Bit(blue);
                row[1] = to8Bit(green);
                row[2] = to8Bit(red);
                row[3] = 0xFF; // opaque, as the format requires
            }
            run.advance(width / 2);
        }
    };
    if (allocate)
        parallelBlocks(height, 2, convertRows);
    else
        convertRows(0, height);
    if (settings.resize) {
        logMessage("Resizing JPEG (%d x %d)...\n", settings.resizeWidth, settings.resizeHeight);
        image =
            image.scaled(settings.resizeWidth, settings.resizeHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    bool written = false;
    if (!image.isNull()) {
        image.setDotsPerMeterX(int(settings.dpi * 39.37));
        image.setDotsPerMeterY(int(settings.dpi * 39.37));
        // A PNG is encoded in memory first, as libpng leaks when a write fails inside it; a JPEG
        // goes straight to the file.
        const bool png = settings.format == outputFormat_t::png;
        QByteArray bytes;
        QBuffer memory(&bytes);
        stagedFileDevice file(*staged);
        QIODevice &target = png ? static_cast<QIODevice &>(memory) : file;
        target.open(png ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Unbuffered);
        QImageWriter writer(&target, png ? "png" : "jpg");
        if (!png)
            writer.setQuality(jpegEncoderQuality(settings.encoder.jpegQuality));
        written = writer.write(image) && !file.failed;
        target.close();
        if (written && png) {
            file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            written = file.write(bytes) == bytes.size() && !file.failed;
            file.close();
        }
        if (!written && file.failed)
            logMessage("%s: Cannot write '%s': %s\n", workerName, settings.fileName.toUtf8().constData(),
                       staged->failureText().toUtf8().constData());
        else if (!written)
            logMessage("%s: Cannot encode '%s': %s\n", workerName, settings.fileName.toUtf8().constData(),
                       writer.errorString().toUtf8().constData());
    }
    image = QImage();
    run.advance(int64_t(project->width) * project->height / 2);
    return written;
}

#include "engine/image/loadPhotoWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/downscale.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectFileFormat.h"
#include "engine/image/remap.h"
#include "engine/image/sessionFolder.h"
#include "engine/image/tempFileStripWriter.h"
#include "engine/image/whiteBalance.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/decoderFailure.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/input/imageLoader.h"
#include "engine/input/jpegDecoder.h"
#include "engine/platform/largePages.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace
{

constexpr size_t histogramBytes = 32768;
constexpr size_t weightTableEntries = 65536;

// The turn that makes a photo of the EXIF orientation upright: -1 none, 0 a quarter
// counter-clockwise, 1 a half, 2 a quarter clockwise. Mirrored orientations are left as stored.
int turnForOrientation(int orientation)
{
    return orientation == 3 ? 1 : orientation == 6 ? 2 : orientation == 8 ? 0 : -1;
}

// A fresh page costs a fault and a cleared page at its first touch, which on a virtual machine is a
// large share of a decode into fresh memory. This thread takes those faults ahead of the decoder:
// it maps the pages of each buffer and then reads one byte of each page, since the machine's own
// mapping of a page is only made at the first access from the program. The buffers advance
// together, each in the order the decoder writes it (from the end after a half turn), so that the
// decoder finds its pages ready. Mapping or reading a page that already holds pixels leaves them as
// they are; the reads never change a byte, whatever the decoder writes at the same time.
struct prefaultThread_t {
    struct range_t {
        uintptr_t first = 0, end = 0; // whole pages
        bool fromEnd = false;
    };
    std::thread thread;
    std::atomic<bool> stop{false};

    static range_t pages(const void *buffer, size_t bytes, bool fromEnd)
    {
        constexpr uintptr_t page = 4096;
        range_t r;
        r.first = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
        r.end = std::max(r.first, (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1));
        r.fromEnd = fromEnd;
        return r;
    }

    void start(const std::vector<range_t> &ranges)
    {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        constexpr uintptr_t step = uintptr_t(1) << 20;
        static constexpr uintptr_t populatePiece = uintptr_t(64) << 10;
        uintptr_t longest = 0, total = 0;
        for (const range_t &r : ranges) {
            longest = std::max(longest, r.end - r.first);
            total += r.end - r.first;
        }
        // Below this a thread costs about what it saves.
        if (total < (uintptr_t(256) << 10))
            return;
        const uintptr_t steps = (longest + step - 1) / step;
        thread = std::thread([this, ranges, steps] {
            std::vector<uintptr_t> done(ranges.size(), 0);
            for (uintptr_t k = 1; k <= steps; ++k) {
                for (size_t i = 0; i < ranges.size(); ++i) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    const range_t &r = ranges[i];
                    const uintptr_t length = r.end - r.first;
                    const uintptr_t target = k == steps ? length : (length / steps * k) & ~uintptr_t(4095);
                    if (target <= done[i])
                        continue;
                    const uintptr_t n = target - done[i];
                    const uintptr_t at = r.fromEnd ? r.end - target : r.first + done[i];
                    // Piece by piece from the end after a half turn, in the decoder's order.
                    for (uintptr_t piece = 0; piece < n; piece += populatePiece) {
                        const uintptr_t m = std::min(populatePiece, n - piece);
                        const uintptr_t a = r.fromEnd ? at + n - piece - m : at + piece;
                        populatePages(reinterpret_cast<void *>(a), size_t(m));
                    }
                    done[i] = target;
                }
            }
        });
#else
        (void)ranges;
#endif
    }

    ~prefaultThread_t()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

const char *toolkitFormat(int kind)
{
    return kind == kindJpeg ? "jpg" : kind == kindPng ? "png" : "bmp";
}

// Why the toolkit's image of a file is one the loader does not copy: its pixel layout in words.
QString unsupportedLayoutText(int kind, const QImage &image)
{
    const QString name = kind == kindJpeg  ? QStringLiteral("JPEG")
                         : kind == kindPng ? QStringLiteral("PNG")
                                           : QStringLiteral("BMP");
    switch (image.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
        return loadPhotoWorker::tr("unsupported image format: %1 with 16 bits per channel").arg(name);
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return loadPhotoWorker::tr("unsupported image format: %1 with a colour palette").arg(name);
    default:
        return loadPhotoWorker::tr("unsupported image format: %1 with %2 bits per pixel").arg(name).arg(image.depth());
    }
}

} // namespace

loadPhotoWorker::loadPhotoWorker(QObject *parent) : QObject(parent)
{
    image.init();
}

void takeHdrLoadSettings(loadPhotoWorker &worker, const hdrLoadSettings_t &settings)
{
    worker.noiseFilter = settings.noiseFilter;
    worker.noiseStrength = settings.noiseFilterStrength;
    worker.noiseSoftness = settings.noiseFilterSoftness;
    worker.noiseColors = settings.noiseFilterColors;
    worker.panoramaMode = settings.panoramaMode;
}

int loadPhotoWorker::stripCount(int64_t width, int64_t height, bool grey)
{
    if (grey)
        return 1;
    return int(double(width) * double(height) * 3.3333333333333334e-8 + 1.0);
}

void loadPhotoWorker::readMetadataAhead()
{
    // ExifTool reads what the main thread will ask it once this photo has loaded while the pixels
    // decode, instead of one question after the other on the main thread afterwards.
    if (metadataReadAhead || !project || photo->kind == kindProjectPhoto)
        return;
    metadataReadAhead = true;
    readPhotoMetadataAhead(project->exiftool, splitSubImagePath(photo->path), photo->kind, photo->exif,
                           !photo->isHdr && project->readsLensesAhead());
}

int loadPhotoWorker::finish(int status, const QString &message)
{
    emit finished(status, message, workerId);
    return status;
}

// Reads a JPEG, PNG or BMP file through the toolkit in strips of rows, so that no single read
// holds a huge 32-bit image. At full size each strip is clipped out of the file; at a reduced
// size the reader scales while decoding and the whole image is read each time.
bool loadPhotoWorker::readWithToolkit(int w, int h, int divisor, uint16_t *out)
{
    const char *self = "loadPhotoWorker::loadPhoto";
    const QByteArray format = toolkitFormat(photo->kind);
    const QByteArray pathText = photo->path.toUtf8();
    bool grey = false;
    {
        QImageReader probe(photo->path, format);
        grey = probe.imageFormat() == QImage::Format_Grayscale8;
    }
    const int n = stripCount(w, h, grey);
    for (int m = 0; m < n; ++m) {
        if (run.cancelled())
            return false;
        const int stripRows = h / n;
        const int first = m * stripRows;
        const int rows = m == n - 1 ? h - first : stripRows;
        QImageReader reader(photo->path, format);
        const bool clipped = divisor == 1;
        if (clipped)
            reader.setClipRect(QRect(0, first, w, rows));
        else
            reader.setScaledSize(QSize(w, h));
        qDebug() << "canRead:" << reader.canRead();
        qDebug() << "error before read:" << reader.error();
        qDebug() << "errorString before read:" << reader.errorString();
        const QImage img = reader.read();
        qDebug() << "img.isNull:" << img.isNull();
        qDebug() << "error after read:" << reader.error();
        qDebug() << "errorString after read:" << reader.errorString();
        logMessage("img.format() = %d, %d/%d\n", int(img.format()), m, n);
        // A file changed since it was probed must not make the copy read outside the image.
        const int needRows = clipped ? rows : h;
        if (img.isNull() || img.width() < w || img.height() < needRows) {
            logMessage("%s: Failed to load image: '%s', div=%d.\n", self, pathText.constData(), n);
            return false;
        }
        const QImage::Format f = img.format();
        const bool rgb32 =
            f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
        if (!rgb32 && f != QImage::Format_RGB888 && f != QImage::Format_Grayscale8) {
            logMessage("%s: Failed to load image: '%s', div=%d, UNSUPPORTED IMAGE DATA FORMAT = %d.\n", self,
                       pathText.constData(), n, int(f));
            noteDecoderFailure(unsupportedLayoutText(photo->kind, img));
            return false;
        }
        for (int y = first; y < first + rows; ++y) {
            const uchar *line = img.constScanLine(clipped ? y - first : y);
            uint16_t *o = out + size_t(y) * size_t(w) * 3;
            if (rgb32) {
                for (int x = 0; x < w; ++x, line += 4, o += 3) {
                    o[0] = uint16_t(line[2] * 257);
                    o[1] = uint16_t(line[1] * 257);
                    o[2] = uint16_t(line[0] * 257);
                }
            } else if (f == QImage::Format_RGB888) {
                for (int x = 0; x < w; ++x, line += 3, o += 3) {
                    o[0] = uint16_t(line[0] * 257);
                    o[1] = uint16_t(line[1] * 257);
                    o[2] = uint16_t(line[2] * 257);
                }
            } else {
                for (int x = 0; x < w; ++x, o += 3)
                    o[0] = o[1] = o[2] = uint16_t(line[x] * 257);
            }
        }
        run.advance(rows);
    }
    return true;
}

int loadPhotoWorker::loadPhoto()
{
    const char *self = "loadPhotoWorker::loadPhoto";
    imageLoader loader(project ? project->exiftool : nullptr);
    loader.decodeFor(&run);
    QString warning;
    std::vector<uint8_t> icc;
    const QByteArray pathText = photo->path.toUtf8();
    logMessage("Loading: %s (id=%d)...\n", pathText.constData(), photo->id);
    logMessage("Format = %d\n", photo->kind);

    int w = width, h = height;
    const int kind = photo->kind;
    const int divisor = std::max(1, photo->resizeDivisor);
    uint16_t *out = image.levels[0].usData;
    pyramidLevel_t &hdrLevel = project->hdr.hdrImage.levels[0];
    float minimum = 0.0f, maximum = 1.0f;
    bool haveRange = false;

    // Every decoder writes w x h pixels into the caller's buffer (or hdrImage): check they fit.
    const bool outFits = out && image.levels[0].allocated >= int64_t(w) * h;
    const bool hdrFits = hdrLevel.fData && hdrLevel.allocated >= int64_t(w) * h;
    const bool decodesFloat = photo->isHdr;
    if (w <= 0 || h <= 0 || (decodesFloat ? !hdrFits : !outFits)) {
        logMessage("%s: bad buffer for '%s' (%d x %d)\n", self, pathText.constData(), w, h);
        return finish(1, tr("Not enough memory!"));
    }

    // A run stopped before this photo's turn leaves it undecoded.
    if (run.cancelled())
        return finish(2, QString());
    if (!decodesFloat)
        adviseLargePages(out, size_t(w) * size_t(h) * 6);

    bool decoded = true;
    bool turnedWhileDecoding = false;
    takeDecoderFailure(); // a reason left from an earlier call on this thread is not this photo's
    // A full-size JPEG's preview is made from each batch of rows the decoder finishes, while they are
    // in the cache, and its temporary file is written by a second thread while the decoder goes on
    // with the next rows (page-cache writes of fresh pages cost about as much as the decode).
    std::unique_ptr<uint16_t, decltype(&std::free)> streamedPreview(nullptr, &std::free);
    std::unique_ptr<tempFileStripWriter> stripWriter;
    prefaultThread_t prefault;
    std::function<void(int, int)> previewMaker;
    int finalFirst = 0, finalEnd = 0;         // output rows known final
    int64_t previewFirst = 0, previewEnd = 0; // preview rows made from them
    switch (kind) {
    case kindJpeg:
    case kindBmp:
    case kindPng:
        if (kind == kindJpeg) {
            // The orientation comes first, so that a full-size JPEG is turned as its rows are decoded.
            if (!loader.getExifFromJPEG(photo->path, &photo->exif))
                logMessage("%s: Failed to get JPEGs EXIF: '%s'.\n", self, pathText.constData());
            readMetadataAhead();
            if (divisor == 1) {
                const int turn = photo->autoRotate ? turnForOrientation(photo->exif.orientation) : -1;
                const bool quarter = turn == 0 || turn == 2;
                const int outW = quarter ? h : w, outH = quarter ? w : h;
                const int d = std::max(1, previewDivisor);
                const bool writesTemp = !(project->loadedFromProjectFile && !photo->lmpx.inputsEmbedded);
                const size_t previewBytes = size_t((outH - 1) / d + 1) * size_t((outW - 1) / d + 1) * 6;
                if (writesTemp)
                    streamedPreview.reset(static_cast<uint16_t *>(largePageAlignedMalloc(previewBytes)));
                if (streamedPreview) {
                    uint16_t *preview = streamedPreview.get();
                    // Final rows grow from one end, so the preview rows they complete are one range too.
                    auto previewRows = [&, preview, outW, outH, d](int first, int end) {
                        finalFirst = finalFirst == finalEnd ? first : std::min(finalFirst, first);
                        finalEnd = std::max(finalEnd, end);
                        const int64_t a = (int64_t(finalFirst) + d - 1) / d;
                        const int64_t b = finalEnd == outH ? (int64_t(outH) + d - 1) / d : finalEnd / d;
                        if (a >= b)
                            return;
                        if (previewFirst == previewEnd) {
                            downscaleRgb16Rows(d, outW, outH, out, preview, a, b);
                        } else {
                            downscaleRgb16Rows(d, outW, outH, out, preview, a, previewFirst);
                            downscaleRgb16Rows(d, outW, outH, out, preview, previewEnd, b);
                        }
                        previewFirst = previewFirst == previewEnd ? a : std::min(previewFirst, a);
                        previewEnd = std::max(previewEnd, b);
                    };
                    previewMaker = previewRows;
                    stripWriter.reset(
                        new tempFileStripWriter(project, reinterpret_cast<const char *>(out), int64_t(outW) * 6, outH));
                    if (!stripWriter->start())
                        stripWriter.reset();
                }
                std::vector<prefaultThread_t::range_t> fill{
                    prefaultThread_t::pages(out, size_t(w) * size_t(h) * 6, turn == 1)};
                if (streamedPreview)
                    fill.push_back(prefaultThread_t::pages(streamedPreview.get(), previewBytes, turn == 1));
                prefault.start(fill);
                tempFileStripWriter *writer = stripWriter.get();
                const jpegDecodeResult_t direct = decodeJpegRgb16(
                    photo->path, w, h, turn, out,
                    [&, writer](int first, int count) {
                        if (!writer)
                            return;
                        previewMaker(first, first + count);
                        writer->rowsFinal(first, first + count);
                    },
                    &damaged, &run);
                prefault.stop = true;
                if (direct == jpegUnsupported) {
                    stripWriter.reset();
                    streamedPreview.reset();
                } else {
                    decoded = direct == jpegDecoded;
                    turnedWhileDecoding = decoded && turn >= 0;
                    if (!decoded)
                        logMessage("%s: Failed to load image: '%s'.\n", self, pathText.constData());
                    break;
                }
            }
        }
        decoded = readWithToolkit(w, h, divisor, out);
        break;
    case kindTiff:
        decoded = loader.loadTIFF(photo->path, photo->isHdr ? nullptr : out, photo->isHdr ? hdrLevel.fData : nullptr,
                                  &minimum, &maximum, &photo->exif, w, h, false);
        haveRange = photo->isHdr;
        if (!decoded)
            logMessage("%s: Failed to load TIFF image: '%s'.\n", self, pathText.constData());
        break;
    case kindRaw: {
#ifdef _OPENMP
        if (rawThreads > 0)
            omp_set_num_threads(rawThreads);
#endif
        const photoDecodeOptions_t &o = decodeOptions;
        decoded = loader.loadRAW_LIBRAW(photo->rawArguments, w, h, w, h, nullptr, out, &warning, nullptr,
                                        o.rawBrightness, o.flatFrame, 0, o.darkFrame, 0, o.rawMirrorLeftRight,
                                        o.rawMirrorTopBottom, nullptr, rawThreads);
        if (!decoded)
            logMessage("%s: Failed to load RAW image: '%s'.\n", self, pathText.constData());
        break;
    }
    case kindFits: {
        const photoDecodeOptions_t &o = decodeOptions;
        double balance[3] = {1.0, 1.0, 1.0};
        temperatureTintToMultipliers(o.fitsTemperature, o.fitsTint, balance);
        bool grey = false;
        decoded = loader.loadFITS(photo->path, w, h, out, false, o.darkFrame, o.flatFrame, nullptr, &photo->exif,
                                  o.fitsBlack, o.fitsWhite, o.fitsGamma != 0.0 ? 1.0 / o.fitsGamma : 1.0, balance,
                                  &grey, o.fitsFlipHorizontal, o.fitsFlipVertical, nullptr);
        if (!decoded)
            logMessage("%s: Failed to load FITS image: '%s'.\n", self, pathText.constData());
        break;
    }
    case kindRadiance:
    case kindOpenExr:
        decoded = kind == kindRadiance ? loader.loadRadianceRGBE(photo->path, w, h, hdrLevel.fData, &minimum, &maximum)
                                       : loader.loadOpenEXR(photo->path, w, h, hdrLevel.fData, &minimum, &maximum);
        haveRange = true;
        if (!decoded)
            logMessage("%s: Failed to load %s image: '%s'.\n", self, kind == kindRadiance ? "Radiance RGBE" : "OpenEXR",
                       pathText.constData());
        break;
    case kindProjectPhoto: {
        const lmpx_imageData_t &data = photo->lmpx;
        if (data.index < uint32_t(projectPhotoSlots) && data.header.photoOffset[data.index] != 0) {
            // readEmbeddedPhoto logs its own failure line.
            decoded =
                uint32_t(w) == data.width && uint32_t(h) == data.height && readEmbeddedPhoto(data, out, true, nullptr);
            if (decoded && !loader.getExifFromJPEG(project->exifCarrierPath(int(data.index)), &photo->exif))
                logMessage("%s: Failed to get JPEGs EXIF: '%s'.\n", self, pathText.constData());
        }
        break;
    }
    case kindJpeg2000: {
        const unsigned reduction = unsigned(std::floor(std::log2(double(divisor))));
        decoded = loader.loadJPEG2000(photo->path, reduction, out, &icc, w, h);
        if (!decoded)
            logMessage("%s: Failed to load JPEG 2000 image: '%s'.\n", self, pathText.constData());
        break;
    }
    case kindHeif:
    case kindAvif:
        if (loader.loadNativelySupportedFormat(photo->path, w, h, out) != 0) {
            logMessage("%s: Failed to load native supported image: '%s'.\n", self, pathText.constData());
            finish(1,
                   kind == kindAvif ? tr("Failed to decode the AVIF image.") : tr("Failed to decode the HEIC image."));
            return 2;
        }
        break;
    case kindJpegXl:
        decoded = loader.loadJPEGXL(photo->path, w, h, photo->isHdr ? nullptr : out,
                                    photo->isHdr ? hdrLevel.fData : nullptr, &minimum, &maximum, &icc);
        haveRange = photo->isHdr;
        if (!decoded)
            logMessage("%s: Failed to load JPEG XL image: '%s'.\n", self, pathText.constData());
        break;
    default:
        break;
    }
    // The decoder's own reason goes with the failure, so the user learns why the file was refused.
    if (!decoded)
        return finish(2, takeDecoderFailure());
    // Nothing more is made of a photo whose run stopped while it decoded.
    if (run.cancelled())
        return finish(2, QString());
    readMetadataAhead();
    if (stripWriter)
        stripWriter->waitForRows();

    if (kind == kindRaw || kind == kindFits) {
        const photoDecodeOptions_t &o = decodeOptions;
        const exifInfo_t &exif = photo->exif;
        if (o.mismatchText && o.darkFrame && darkFrameDiffers(o.darkExposure, o.darkIso, exif.exposureTime, exif.iso))
            warning = o.mismatchText(0, photo->path, exif);
        if (o.mismatchText && o.flatFrame && flatFrameMismatch(o.flatFNumber, exif.fNumber))
            warning = o.mismatchText(1, photo->path, exif);
    }

    run.advance(2 * (int64_t(w) + h));

    if (!icc.empty() && !photo->inputProfilePath.isEmpty()) {
        QFile::remove(photo->inputProfilePath);
        QFile file(photo->inputProfilePath);
        const bool written =
            file.open(QIODevice::WriteOnly) &&
            file.write(reinterpret_cast<const char *>(icc.data()), qint64(icc.size())) == qint64(icc.size()) &&
            file.flush();
        if (!written) {
            // No profile file means the colour management takes the photo as sRGB: say so.
            logMessage("%s: cannot write the colour profile '%s': %s\n", self,
                       photo->inputProfilePath.toUtf8().constData(), file.errorString().toUtf8().constData());
            file.close();
            QFile::remove(photo->inputProfilePath);
            warning = tr("Failed to get color profile embedded in") + ": " + QFileInfo(photo->path).fileName() + ". " +
                      tr("Assuming sRGB") + ".";
        }
    }

    if ((kind == kindTiff || kind == kindJpegXl) && photo->isHdr)
        photo->autoRotate = false;

    if (photo->autoRotate && kind != kindRadiance && kind != kindOpenExr && kind != kindProjectPhoto) {
        orientationApplied = true;
        orientationCode = turnForOrientation(photo->exif.orientation);
        if (orientationCode >= 0 && turnedWhileDecoding) {
            if (orientationCode != 1)
                std::swap(w, h);
        } else if (orientationCode >= 0) {
            // The turn needs one more w x h image of scratch: the float hdrImage holds twice that.
            QMutexLocker lock(&project->hdr.projectMutex);
            const int64_t pixels = int64_t(w) * h;
            if (!hdrLevel.ucData || hdrLevel.allocated < pixels) {
                logMessage("%s: no scratch for the turn of '%s'\n", self, pathText.constData());
                return finish(1, tr("Not enough memory!"));
            }
            uint16_t *scratch = reinterpret_cast<uint16_t *>(hdrLevel.ucData + pixels * 6);
            const bool quarter = orientationCode != 1;
            const transformParams_t neutral;
            remapRgb16(orientationCode, quarter ? h : w, quarter ? w : h, w, h, 0, 0, 0.0, 1.0, &neutral, out, scratch);
            if (quarter)
                std::swap(w, h);
        }
    }

    loadedWidth = w;
    loadedHeight = h;

    const int divisorPreview = std::max(1, previewDivisor);
    const size_t previewPixels = size_t((h - 1) / divisorPreview + 1) * size_t((w - 1) / divisorPreview + 1);
    // The streamed preview is whole once every row went through the writer.
    const bool previewStreamed =
        stripWriter && previewFirst == 0 && previewEnd == (int64_t(h) - 1) / divisorPreview + 1;
    photo->preview.reset(previewStreamed ? streamedPreview.release()
                                         : static_cast<uint16_t *>(largePageAlignedMalloc(previewPixels * 6)));
    photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(previewPixels, 1)));
    bool histogramsOk = true;
    for (mallocBlock_t<double> &histogram : photo->histograms) {
        histogram.reset(static_cast<double *>(std::calloc(1, histogramBytes)));
        histogramsOk = histogramsOk && histogram;
    }
    if (!photo->preview || !photo->ghostMask || !histogramsOk) {
        logMessage("%s: failed to allocate memory\n", self);
        return finish(1, tr("Not enough memory!"));
    }

    if (!photo->isHdr) {
        if (!previewStreamed)
            downscaleRgb16(divisorPreview, w, h, out, photo->preview.get());
        const bool notEmbedded = project->loadedFromProjectFile && !photo->lmpx.inputsEmbedded;
        bool kept = true;
        if (stripWriter) {
            kept = stripWriter->finish(photo, 0);
        } else if (!notEmbedded) {
            pyramid view;
            view.init();
            view.makePyramid(w, h, 1, 2, 3, false, 0);
            setLevelViews(view.levels[0], out);
            kept = project->writeToTempFile(photo, 0, &view, int64_t(w) * h * 6);
        }
        // The photo itself was read: the person learns which folder to free or change, unless
        // the system could not lend the memory to keep the file (a refused map), as any other
        // allocation.
        if (!kept) {
            const tempFileFailure_t failure = lastTempFileFailure();
            if (failure.error == ENOMEM) {
                logMessage("%s: no memory to keep the working copy of '%s'\n", self, pathText.constData());
                return finish(1, tr("Not enough memory!"));
            }
            scratchFailed = true;
            return finish(1, scratchWriteFailure(project->sessionPath, int64_t(w) * h * 6, failure));
        }
    }

    run.advance(2 * (int64_t(w) + h));

    if (photo->isHdr) {
        if (!haveRange) {
            minimum = 0.0f;
            maximum = 1.0f;
        }
        if (writeHdrFile)
            writeHdrFile(minimum, maximum);
        if (!prepareHdrImage) {
            logMessage("%s: no preparation for an HDR image\n", self);
            return finish(1, QString());
        }
        // A filter the run's stop broke off left the image half filtered.
        if (!prepareHdrImage(*this, minimum, maximum))
            return finish(2, QString());
        downscaleHdrToRgb16(project->previewDivisor, project->width, project->height, hdrLevel.fData,
                            photo->preview.get());
        project->hdr.hdrImage.updateLevels(0, false, -1, QRect());
        project->panoramaMode = panoramaMode;
    }

    photo->weightTable.reset(static_cast<double *>(std::calloc(weightTableEntries, sizeof(double))));
    if (!photo->weightTable) {
        logMessage("%s: failed to allocate memory\n", self);
        return finish(1, tr("Not enough memory!"));
    }

    if (!warning.isEmpty()) {
        logMessage("Loaded successfully, id=%d, with warning: %s\n", photo->id, warning.toUtf8().constData());
        return finish(0, warning);
    }
    logMessage("Loaded successfully, id=%d\n", photo->id);
    return finish(0, QString());
}

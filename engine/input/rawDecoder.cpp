#include "engine/input/rawDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/input/decoderFailure.h"
#include "engine/input/decoderPixelLoops.h"
#include "engine/input/rawDecoderShared.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace
{

const char *const loadName = "imageLoader::loadRAW_LIBRAW";

QString tr(const char *text)
{
    return QCoreApplication::translate("imageLoader", text);
}

/// The value after an option, or an empty text when the list (without its path) ends.
QString nextValue(const QStringList &arguments, int &index, int last)
{
    if (index + 1 < last)
        return arguments[++index];
    return QString();
}

/// The leading base-10 integer of `text`, as C's atoi reads it ("52.5" gives 52); 0 without digits.
int intValue(const QString &text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), 2147483648LL);
    if (negative)
        value = -value;
    return int(std::max<long long>(std::min<long long>(value, 2147483647LL), -2147483647LL - 1));
}

float floatValue(const QString &text)
{
    return text.toFloat();
}

/// LibRaw with our own copy of the processed image: LibRaw copies it out on one thread, ours shares
/// the rows (and the first touch of a fresh output buffer) among the worker threads. Every
/// processor info and load create is one of these.
class rawProcessor : public LibRaw
{
  public:
    rawProcessor() : LibRaw(0) {}

    /// What copy_mem_image writes for 3 colours and 16-bit output, row stride = its width: the output
    /// curve it builds from the histogram, then the flipped image through that curve. Like that copy,
    /// it reads the image as width x height pixels, which a stretched image (non-square sensor pixels)
    /// is while its working size still names the size before the stretch. False, with nothing
    /// written, in a state this copy does not cover (a rotated Fuji layout, an output size other than
    /// the image's); LibRaw's copy is used then.
    bool copyRgb16(uint16_t *out, int threads);
};

bool rawProcessor::copyRgb16(uint16_t *out, int threads)
{
    const libraw_image_sizes_t &s = imgdata.sizes;
    const libraw_output_params_t &p = imgdata.params;
    if ((imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_PRE_INTERPOLATE || !imgdata.image ||
        imgdata.idata.colors != 3 || p.output_bps != 16 || libraw_internal_data.internal_output_params.fuji_width)
        return false;
    int outWidth = 0, outHeight = 0, colors = 0, bits = 0;
    get_mem_image_format(&outWidth, &outHeight, &colors, &bits);
    const bool swap = s.flip & 4;
    if (outWidth != (swap ? s.height : s.width) || outHeight != (swap ? s.width : s.height))
        return false;
    // The curve as LibRaw's copy builds it: white from the histogram unless a highlight mode
    // other than blending or the fixed brightness leaves it at the top.
    const auto histogram = libraw_internal_data.output_data.histogram;
    if (histogram) {
        const int share = s.width * s.height * p.auto_bright_thr;
        int white = 0x2000;
        if (!((p.highlight & ~2) || p.no_auto_bright)) {
            white = 0;
            for (int c = 0; c < imgdata.idata.colors; ++c) {
                int level = 0x2000, total = 0;
                while (--level > 32)
                    if ((total += histogram[c][level]) > share)
                        break;
                white = std::max(white, level);
            }
        }
        gamma_curve(p.gamm[0], p.gamm[1], 2, (white << 3) / p.bright);
    }
    // A thread per megapixel at most: a team's idle threads spin for a while after the loop, which
    // costs more than a small image's copy gains.
    const int pixels = s.width * s.height;
    const int useful = std::max(1, std::min(threads, pixels >> 20));
    curveProcessedToRgb16(imgdata.image, s.width, s.height, s.flip, imgdata.color.curve, out, useful);
    return true;
}

/// Applies the options of `arguments` (all but the last element) to LibRaw's parameters.
/// Returns false only for a "-K" name that does not fit LibRaw's buffer.
bool applyArguments(const QStringList &arguments, LibRaw *raw, std::vector<char> &darkFrameName, bool &rawMode)
{
    libraw_output_params_t &p = raw->imgdata.params;
    const int last = arguments.size() - 1;
    for (int i = 0; i < last; ++i) {
        const QString &a = arguments[i];
        if (a == "-6") {
            p.output_bps = 16;
        } else if (a == "-h") {
            p.half_size = 1;
        } else if (a == "-w") {
            p.use_camera_wb = 1;
        } else if (a == "-W") {
            p.no_auto_bright = 1;
        } else if (a == "-a") {
            p.use_auto_wb = 1;
        } else if (a == "-A") {
            int box[4];
            for (int &v : box)
                v = intValue(nextValue(arguments, i, last));
            // The sample square may start left of or above the image; LibRaw clips only the far
            // sides, so the near sides are clipped here.
            for (int axis = 0; axis < 2; ++axis) {
                if (box[axis] < 0) {
                    box[axis + 2] = std::max(0, box[axis + 2] + box[axis]);
                    box[axis] = 0;
                }
                box[axis + 2] = std::max(0, box[axis + 2]);
            }
            for (int k = 0; k < 4; ++k)
                p.greybox[k] = static_cast<unsigned>(box[k]);
            p.use_auto_wb = 1;
        } else if (a == "-r") {
            for (float &m : p.user_mul)
                m = floatValue(nextValue(arguments, i, last));
        } else if (a == "-b") {
            p.bright = floatValue(nextValue(arguments, i, last));
        } else if (a == "-n") {
            p.threshold = static_cast<float>(intValue(nextValue(arguments, i, last)));
        } else if (a == "-m") {
            p.med_passes = intValue(nextValue(arguments, i, last));
        } else if (a == "-o") {
            p.output_color = intValue(nextValue(arguments, i, last));
        } else if (a == "-q") {
            p.user_qual = intValue(nextValue(arguments, i, last));
        } else if (a == "-t") {
            p.user_flip = intValue(nextValue(arguments, i, last));
        } else if (a == "-H") {
            p.highlight = intValue(nextValue(arguments, i, last));
        } else if (a == "-s") {
            RAW_SHOT_SELECT(raw) = static_cast<unsigned>(intValue(nextValue(arguments, i, last)));
        } else if (a == "-g") {
            const float power = floatValue(nextValue(arguments, i, last));
            const float slope = floatValue(nextValue(arguments, i, last));
            p.gamm[0] = power != 0 ? 1.0 / power : 0.0;
            p.gamm[1] = slope;
        } else if (a == "-K") {
            const QByteArray name = nextValue(arguments, i, last).toLocal8Bit();
            if (name.size() >= 1024)
                return false;
            darkFrameName.assign(1024, '\0');
            std::memcpy(darkFrameName.data(), name.constData(), static_cast<size_t>(name.size()));
            p.dark_frame = darkFrameName.data();
        } else if (a == "-j") {
            p.use_fuji_rotate = 0;
        } else if (a == "-D") {
            p.gamm[0] = p.gamm[1] = 1;
            rawMode = true;
        }
    }
    return true;
}

struct warningEntry {
    unsigned bit;
    const char *text;
};

const warningEntry warningTable[] = {
    {0x4, "Bad camera white balance. "},
    {0x200, "Unable to open dark frame image. "},
    {0x400, "Bad dark frame image. "},
    {0x8, "No metadata. "},
    {0x10, "No JPEGlib. "},
    {0x20, "No embedded profile. "},
    {0x40, "No input profile. "},
    {0x80, "No output profile. "},
    {0x100, "Bad pixelmap. "},
    {0x1000, "Rawspeed problem. "},
    {0x2000, "Rawspeed unsupported. "},
    {0x8000, "Fallback to AHD. "},
    {0x40000, "Images reordered. "},
    {0x80000, "Stage2 applied. "},
    {0x100000, "Stage3 applied. "},
};

bool sameCacheParams(const libraw_output_params_t &a, const libraw_output_params_t &b)
{
    return a.use_camera_wb == b.use_camera_wb && a.use_camera_matrix == b.use_camera_matrix &&
           a.user_flip == b.user_flip && a.half_size == b.half_size && a.threshold == b.threshold;
}

/// The calibration frames' size must be the light photo's visible area, or the frames' rows
/// would be laid over the wrong sensor rows and read past the sensor data.
bool calibrationFrameFits(const libraw_image_sizes_t &s, int frameWidth, int frameHeight)
{
    return frameWidth > 0 && frameHeight > 0 && frameWidth == s.width && frameHeight == s.height &&
           int(s.left_margin) + frameWidth <= int(s.raw_width) && int(s.top_margin) + frameHeight <= int(s.raw_height);
}

rawSensorData_t sensorData(LibRaw *raw)
{
    const libraw_image_sizes_t &s = raw->imgdata.sizes;
    rawSensorData_t sensor;
    sensor.raw = raw->imgdata.rawdata.raw_image;
    sensor.rawWidth = s.raw_width;
    sensor.rawHeight = s.raw_height;
    sensor.topMargin = s.top_margin;
    sensor.leftMargin = s.left_margin;
    sensor.black = raw->imgdata.color.black;
    sensor.maximum = raw->imgdata.color.maximum;
    return sensor;
}

/// LibRaw reports damaged pixel data and carries on; the damage is logged and told to the user.
struct dataErrorState {
    const char *name = loadName;
    bool corrupted = false;
};

void dataError(void *data, const char *file, const int offset)
{
    auto *state = static_cast<dataErrorState *>(data);
    if (!state->corrupted)
        logMessage("%s: data corrupted at %d\n", state->name, offset);
    state->corrupted = true;
}

/// LibRaw's question between its stages: a nonzero answer ends the processing.
int stopWhenCancelled(void *data, enum LibRaw_progress, int, int)
{
    return runCancelled(static_cast<const runContext_t *>(data)) ? 1 : 0;
}

/// Puts a processor whose sizes info adjusted back into the state its opening left, so that
/// unpacking and processing go on exactly as after a fresh open: LibRaw refuses to unpack once
/// sizes were adjusted, and unpacking would take over the adjusted sizes, colours and internal
/// parameters. One more adjustment with the default parameters restores the internal parameters
/// from LibRaw's copy of them taken at opening; the public data is restored from the same copy.
/// A rotated (Fuji) sensor layout is not rewound: its adjustment changes internal data that has
/// no public copy.
bool rewindToOpened(LibRaw *raw, const libraw_output_params_t &defaults, unsigned shot, unsigned openedFlags)
{
    if (raw->imgdata.rawdata.ioparams.fuji_width)
        return false;
    raw->imgdata.params = defaults;
    RAW_SHOT_SELECT(raw) = shot;
    if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS)
        return false;
    raw->imgdata.params = defaults;
    RAW_SHOT_SELECT(raw) = shot;
    raw->imgdata.sizes = raw->imgdata.rawdata.sizes;
    raw->imgdata.idata = raw->imgdata.rawdata.iparams;
    raw->imgdata.color = raw->imgdata.rawdata.color;
    raw->imgdata.progress_flags = openedFlags;
    return true;
}

/// Moves what `from` holds into `to` (emptied first) and leaves `from` empty.
void moveOpened(rawOpenedFile_t &from, rawOpenedFile_t &to)
{
    to.clear();
    std::swap(to.decoder, from.decoder);
    to.defaultParams = from.defaultParams;
    to.progressFlags = from.progressFlags;
    to.shotSelect = from.shotSelect;
    to.path = from.path;
    to.fileSize = from.fileSize;
    to.lastModified = from.lastModified;
    from.clear();
}

} // namespace

void rawOpenedFile_t::clear()
{
    if (decoder) {
        decoder->recycle();
        delete decoder;
    }
    decoder = nullptr;
    path.clear();
    fileSize = 0;
    lastModified = QDateTime();
}

void rawPreviewCache_t::clear()
{
    if (image)
        LibRaw::dcraw_clear_mem(image);
    image = nullptr;
    if (decoder) {
        decoder->recycle();
        delete decoder;
    }
    decoder = nullptr;
    arguments.clear();
    path.clear();
    fileSize = 0;
    lastModified = QDateTime();
}

namespace rawDecoder
{

QString warningText(unsigned warnings)
{
    QString text;
    for (const warningEntry &entry : warningTable)
        if (warnings & entry.bit)
            text += entry.text;
    return text;
}

int subImages(const QString &path)
{
    rawDecoderPtr raw(new rawProcessor);
    if (openRawByName(raw.get(), path) != LIBRAW_SUCCESS || raw->adjust_sizes_info_only() != LIBRAW_SUCCESS)
        return 1;
    return static_cast<int>(raw->imgdata.idata.raw_count);
}

bool info(const QString &path, rawInfoRequest_t &request, rawShootingInfo_t &shooting, rawOpenedFile_t *keep)
{
    const char *name = "imageLoader::getRAWinfo_LIBRAW";
    if (keep)
        keep->clear();
    rawDecoderPtr raw(new rawProcessor);
    const libraw_output_params_t defaults = raw->imgdata.params;
    request.width = request.height = 0;
    logMessage("LibRAW: %s\n", path.toUtf8().constData());
    const unsigned shot = static_cast<unsigned>(std::max(0, request.subImageIndex));
    RAW_SHOT_SELECT(raw.get()) = shot;

    // Opened with the default parameters, as a kept file must be for the load; the orientation
    // only enters when the sizes are adjusted.
    int result = openRawByName(raw.get(), path);
    const unsigned openedFlags = raw->imgdata.progress_flags;
    if (!request.applyOrientation)
        raw->imgdata.params.user_flip = 0;
    if (result == LIBRAW_SUCCESS)
        result = raw->adjust_sizes_info_only();
    if (result != LIBRAW_SUCCESS) {
        logMessage("%s: Cannot decode: %s\n", name, libraw_strerror(result));
        noteDecoderFailure(tr("LibRAW failed: %1.").arg(QString::fromLatin1(libraw_strerror(result))));
        return false;
    }
    request.width = raw->imgdata.sizes.iwidth;
    request.height = raw->imgdata.sizes.iheight;
    if (request.width == 0 || request.height == 0)
        return false;

    if (request.wantHalfSize) {
        raw->imgdata.params.half_size = 1;
        result = raw->adjust_sizes_info_only();
        if (result != LIBRAW_SUCCESS) {
            logMessage("%s: Cannot decode: %s\n", name, libraw_strerror(result));
            noteDecoderFailure(tr("LibRAW failed: %1.").arg(QString::fromLatin1(libraw_strerror(result))));
            return false;
        }
        request.halfWidth = raw->imgdata.sizes.iwidth;
        request.halfHeight = raw->imgdata.sizes.iheight;
        logMessage("SH = %d x %d\n", request.halfWidth, request.halfHeight);
        if (request.useHalfSize) {
            request.width = request.halfWidth;
            request.height = request.halfHeight;
        }
    }

    const libraw_data_t &d = raw->imgdata;
    logMessage("raw->imgdata.idata.raw_count=%d\n", int(d.idata.raw_count));
    request.subImageCount = static_cast<int>(d.idata.raw_count);

    shooting.cameraMake = QString::fromLatin1(d.idata.make, int(strnlen(d.idata.make, 31)));
    shooting.cameraModel = QString::fromLatin1(d.idata.model, int(strnlen(d.idata.model, 39)));
    const time_t timestamp = d.other.timestamp;
    char timeText[64] = {};
    if (ctime_r(&timestamp, timeText))
        shooting.dateTime = QString::fromLatin1(timeText, int(strnlen(timeText, 31)));
    else
        shooting.dateTime.clear();
    shooting.focalLength = d.other.focal_len;
    shooting.iso = static_cast<int>(d.other.iso_speed);
    const float aperture = d.other.aperture;
    if (!(aperture > 0.00001f) || aperture > 100.0f) {
        logMessage("fNumber is bad: %f, setting: 1.0\n", aperture);
        shooting.fNumber = 1.0f;
    } else {
        shooting.fNumber = aperture;
    }
    shooting.exposureTime = d.other.shutter;
    if (d.other.shutter > 0 && d.other.shutter < 1) {
        shooting.exposureFractionSet = true;
        shooting.exposureNumerator = 1;
        shooting.exposureDenominator = static_cast<int>(1.0 / d.other.shutter + 0.5);
    }

    request.multipliersSet = false;
    if (d.idata.colors >= 3 && request.wantMultipliers) {
        for (int c = 0; c < 3; ++c) {
            request.daylightMultipliers[c] = d.color.pre_mul[c];
            request.cameraMultipliers[c] = d.color.cam_mul[c];
        }
        request.multipliersSet = true;
    }

    if (keep && rewindToOpened(raw.get(), defaults, shot, openedFlags)) {
        const QFileInfo file(path);
        keep->defaultParams = defaults;
        keep->progressFlags = openedFlags;
        keep->shotSelect = static_cast<int>(shot);
        keep->path = path;
        keep->fileSize = file.size();
        keep->lastModified = file.lastModified();
        keep->decoder = raw.release();
    }
    return true;
}

bool load(const QStringList &arguments, int width, int height, int frameWidth, int frameHeight, double **histograms,
          uint16_t *output, QString *message, uint8_t *preview, double brightness, const uint16_t *flatFrame,
          int flatBlack, const uint16_t *darkFrame, int darkBlack, bool mirrorLeftRight, bool mirrorTopBottom,
          rawPreviewCache_t *cache, int threads, rawOpenedFile_t *opened, const runContext_t *context)
{
    // Taken over at once, so that every return below releases what info kept.
    rawOpenedFile_t kept;
    if (opened)
        moveOpened(*opened, kept);

    QString ownMessage;
    if (!message)
        message = &ownMessage;
    message->clear();
    if (arguments.isEmpty()) {
        logMessage("%s: No file given\n", loadName);
        return false;
    }
    const QString path = arguments.last();

    // 1. The cache serves only the 8-bit preview of uncalibrated, non-raw decodes.
    rawPreviewCache_t *usedCache = cache;
    if (cache &&
        (output || !preview || flatFrame || darkFrame || arguments.contains("-K") || arguments.contains("-D"))) {
        cache->clear();
        usedCache = nullptr;
    }

    // 2. Decoder.
    LibRaw *raw = nullptr;
    bool keptOpen = false;
    if (usedCache && usedCache->decoder) {
        raw = usedCache->decoder;
        raw->imgdata.params = usedCache->defaultParams;
    } else if (!usedCache && kept.decoder) {
        raw = kept.decoder;
        kept.decoder = nullptr;
        raw->imgdata.params = kept.defaultParams;
        keptOpen = true;
    } else {
        if (usedCache)
            usedCache->clear();
        raw = new rawProcessor;
        if (usedCache) {
            usedCache->decoder = raw;
            usedCache->defaultParams = raw->imgdata.params;
        }
    }
    RAW_SHOT_SELECT(raw) = 0;
    dataErrorState dataErrors;
    raw->set_dataerror_handler(dataError, &dataErrors);
    // LibRaw asks between the stages of its processing whether to go on: a stopped run ends it.
    if (context)
        raw->set_progress_handler(stopWhenCancelled, const_cast<runContext_t *>(context));

    std::vector<char> darkFrameName;
    libraw_processed_image_t *image = nullptr;
    bool success = false;
    bool rawMode = false;

    // Everything below ends here, so that buffers and the decoder are released on every path.
    auto finish = [&](bool ok) {
        raw->imgdata.params.dark_frame = nullptr;
        raw->set_dataerror_handler(nullptr, nullptr);
        raw->set_progress_handler(nullptr, nullptr);
        if (!usedCache) {
            if (image)
                LibRaw::dcraw_clear_mem(image);
            raw->recycle();
            delete raw;
        } else if (ok) {
            usedCache->image = image;
            usedCache->usedParams = raw->imgdata.params;
            usedCache->shotSelect = static_cast<int>(RAW_SHOT_SELECT(raw));
            usedCache->arguments = arguments;
            const QFileInfo file(path);
            usedCache->path = path;
            usedCache->fileSize = file.size();
            usedCache->lastModified = file.lastModified();
            raw->free_image();
            raw->recycle_datastream();
        } else {
            if (image && image != usedCache->image)
                LibRaw::dcraw_clear_mem(image);
            usedCache->decoder = raw; // emptied with the rest, kept image included
            usedCache->clear();
        }
        return ok;
    };

    // 3. Arguments.
    if (!applyArguments(arguments, raw, darkFrameName, rawMode)) {
        logMessage("%s: Dark frame path too long\n", loadName);
        return finish(false);
    }

    // 4. Threads.
    const int maxThreads = workerThreadCount();
    if (threads < 1 || threads >= maxThreads)
        threads = maxThreads;

    // 5. Cache check.
    bool skipOpen = false;
    bool skipProcess = false;
    if (usedCache) {
        const QFileInfo file(path);
        const bool valid = usedCache->decoder && file.exists() && path == usedCache->path &&
                           file.size() == usedCache->fileSize && file.lastModified() == usedCache->lastModified &&
                           int(RAW_SHOT_SELECT(raw)) == usedCache->shotSelect &&
                           sameCacheParams(raw->imgdata.params, usedCache->usedParams);
        if (valid && arguments == usedCache->arguments && usedCache->image) {
            image = usedCache->image;
            usedCache->image = nullptr;
            skipOpen = skipProcess = true;
        } else {
            if (usedCache->image)
                LibRaw::dcraw_clear_mem(usedCache->image);
            usedCache->image = nullptr;
            if (valid) {
                raw->imgdata.process_warnings = usedCache->unpackWarnings;
                skipOpen = true;
            } else if (!usedCache->path.isEmpty()) {
                // Another file or unpack-relevant options: start again on the same decoder.
                const libraw_output_params_t params = raw->imgdata.params;
                raw->recycle();
                raw->imgdata.params = params;
                usedCache->path.clear();
            }
        }
    }

    // The file info kept serves when it is the same unchanged file opened for the same sub-image,
    // and no option that parsing reads is set: half size and the noise threshold make opening round
    // the sizes. Otherwise it is opened again on the same decoder.
    bool alreadyOpen = false;
    if (keptOpen) {
        const QFileInfo file(path);
        const libraw_output_params_t &p = raw->imgdata.params;
        const unsigned shot = RAW_SHOT_SELECT(raw);
        if (path == kept.path && file.exists() && file.size() == kept.fileSize &&
            file.lastModified() == kept.lastModified && int(shot) == kept.shotSelect && !p.half_size &&
            p.threshold == 0 && p.aber[0] == 1 && p.aber[2] == 1) {
            raw->imgdata.progress_flags = kept.progressFlags;
            alreadyOpen = true;
        } else {
            const libraw_output_params_t params = raw->imgdata.params;
            raw->recycle();
            raw->imgdata.params = params;
            RAW_SHOT_SELECT(raw) = shot;
        }
    }

    // 6. Open.
    if (!skipOpen && !alreadyOpen) {
        const int result = openRawByName(raw, path);
        if (result != LIBRAW_SUCCESS) {
            logMessage("%s: Cannot open file: %s\n", loadName, libraw_strerror(result));
            noteDecoderFailure(tr("LibRAW failed: %1.").arg(QString::fromLatin1(libraw_strerror(result))));
            return finish(false);
        }
    }

    // 10. Sub-image; checked before unpacking, which LibRaw would refuse with a vaguer text.
    const unsigned shot = RAW_SHOT_SELECT(raw);
    if (shot >= raw->imgdata.idata.raw_count) {
        logMessage("%s: shot_select=%d, but raw_count=%d\n", loadName, int(shot), int(raw->imgdata.idata.raw_count));
        return finish(false);
    }

    // 7, 8.
    if (histograms)
        for (int h = 0; h < 4; ++h)
            if (histograms[h])
                std::fill(histograms[h], histograms[h] + histogramBins, 0.0);

    // 9. Unpack.
    if (runCancelled(context))
        return finish(false);
    if (!skipOpen) {
        const int result = raw->unpack();
        if (result != LIBRAW_SUCCESS) {
            logMessage("%s: Cannot unpack: %s\n", loadName, libraw_strerror(result));
            *message = tr("LibRAW failed: %1.").arg(QString::fromLatin1(libraw_strerror(result))) + "<br><br>" +
                       tr("LibRAW is a library used to decode RAW images. It might not support your camera or a "
                          "particular RAW compression method (e.g., the Nikon High Efficiency format is not "
                          "supported).");
            noteDecoderFailure(*message);
            return finish(false);
        }
        if (usedCache) {
            usedCache->unpackWarnings = raw->imgdata.process_warnings;
            ++usedCache->fileOpens;
        }
    }

    const libraw_image_sizes_t &sizes = raw->imgdata.sizes;

    // 11. Raw mode: the visible sensor values without any processing.
    if (rawMode) {
        if ((raw->imgdata.idata.filters == 0 && raw->imgdata.idata.colors != 1) || !raw->imgdata.rawdata.raw_image) {
            logMessage("%s: Only Bayer-pattern RAW files supported, sorry....\n", loadName);
            *message = tr("Unsupported calibration frame raw format.");
            return finish(false);
        }
        const int visibleWidth = int(sizes.raw_width) - int(sizes.left_margin);
        const int visibleHeight = int(sizes.raw_height) - int(sizes.top_margin);
        if (width < 1 || height < 1 || visibleWidth < width || visibleHeight < height) {
            logMessage("%s: Bad image size (%d x %d) instead of (%d x %d)\n", loadName, visibleWidth, visibleHeight,
                       width, height);
            *message = tr("Wrong image size (%1 x %2) instead of (%3 x %4).")
                           .arg(visibleWidth)
                           .arg(visibleHeight)
                           .arg(width)
                           .arg(height);
            return finish(false);
        }
        if (!output) {
            logMessage("%s: No output buffer\n", loadName);
            return finish(false);
        }
        copyRawVisibleArea(sensorData(raw), width, height, output, threads);
    } else {
        if (!skipProcess) {
            // 12. Calibration on the sensor data.
            if (raw->imgdata.rawdata.raw_image && (flatFrame || darkFrame)) {
                if (!calibrationFrameFits(sizes, frameWidth, frameHeight)) {
                    logMessage("%s: Calibration frame size (%d x %d) does not match the image (%d x %d)\n", loadName,
                               frameWidth, frameHeight, int(sizes.width), int(sizes.height));
                    *message = tr("Failed to prepare the calibration frame!");
                    return finish(false);
                }
                const int black = static_cast<int>(raw->imgdata.color.black);
                if (flatBlack < 0)
                    flatBlack = black;
                if (darkBlack < 0)
                    darkBlack = black;
                int maxima[4] = {0, 0, 0, 0};
                if (flatFrame)
                    flatFrameMaxima(flatFrame, frameWidth, frameHeight, maxima);
                logMessage("raw black level: %d, max_flat: %d, flat_black: %d, dark_black: %d\n", black,
                           int(raw->imgdata.color.maximum), flatBlack, darkBlack);
                applyRawCalibration(sensorData(raw), frameWidth, frameHeight, {flatFrame, flatBlack}, maxima,
                                    {darkFrame, darkBlack}, threads);
            }

            // 13. Processing.
            if (runCancelled(context))
                return finish(false);
            int result = raw->dcraw_process();
            if (result != LIBRAW_SUCCESS) {
                logMessage("%s: Cannot process: %s\n", loadName, libraw_strerror(result));
                noteDecoderFailure(tr("LibRAW failed: %1.").arg(QString::fromLatin1(libraw_strerror(result))));
                return finish(false);
            }

            // 14. Direct copy for the common photo load.
            bool copied = false;
            if (output && brightness == 1.0 && !mirrorLeftRight && !mirrorTopBottom) {
                int w = 0, h = 0, colors = 0, bps = 0;
                raw->get_mem_image_format(&w, &h, &colors, &bps);
                if (w == width && h == height && colors == 3 && bps == 16) {
                    auto *processor = dynamic_cast<rawProcessor *>(raw);
                    result = processor && processor->copyRgb16(output, threads)
                                 ? LIBRAW_SUCCESS
                                 : raw->copy_mem_image(output, width * 6, 0);
                    if (result != LIBRAW_SUCCESS) {
                        logMessage("%s: Cannot export image: %s\n", loadName, libraw_strerror(result));
                        return finish(false);
                    }
                    copied = true;
                }
            }

            // 15. Processed image.
            if (!copied) {
                int error = 0;
                image = raw->dcraw_make_mem_image(&error);
                if (!image) {
                    logMessage("%s: Failed to decode image\n", loadName);
                    return finish(false);
                }
            }
        }
        if (image) {
            if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3) {
                logMessage("%s: Not supported\n", loadName);
                return finish(false);
            }
            // Only the expected size is taken: a smaller image would be read past its rows.
            if (image->width != width || image->height != height) {
                logMessage("%s: Bad image size (%d x %d / %d x %d) instead of (%d x %d)\n", loadName, int(image->width),
                           int(image->height), int(sizes.iwidth), int(sizes.iheight), width, height);
                *message = QString("Wrong image size (%1 x %2) instead of (%3 x %4).")
                               .arg(image->width)
                               .arg(image->height)
                               .arg(width)
                               .arg(height);
                return finish(false);
            }

            // 16. Conversion.
            processedImage_t source{image->data, image->width, image->height};
            conversionParams_t params;
            params.width = width;
            params.factor = brightness;
            params.mirrorColumns = mirrorLeftRight;
            params.mirrorRows = mirrorTopBottom;
            params.threads = threads;
            if (output) {
                if (image->bits == 8)
                    convertProcessed8To16(source, params, output);
                else if (image->bits == 16)
                    convertProcessed16To16(source, params, output);
            } else if (preview) {
                if (image->bits == 8)
                    convertProcessed8To8(source, params, preview, histograms);
                else if (image->bits == 16)
                    convertProcessed16To8(source, params, preview);
            }
        }
    }

    // 17. Warnings.
    const unsigned warnings = raw->imgdata.process_warnings;
    if ((warnings & ~0x30000u) || dataErrors.corrupted) {
        *message = warningText(warnings);
        if (dataErrors.corrupted)
            *message += "Data corrupted. ";
        if (!message->isEmpty())
            message->prepend("LibRAW Warnings: ");
    }
    success = true;
    return finish(success);
}

} // namespace rawDecoder

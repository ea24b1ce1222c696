/*
 * Reads the first image block of a FITS file and turns its 8, 16 or 32-bit integer or 32-bit float
 * samples into 16-bit output. probe() parses the header cards into size, format, data offset and
 * camera values, and read() calls it before touching the samples. read() works in two stages: it
 * first decodes, calibrates and flips into an interleaved 16-bit buffer of three samples a pixel,
 * then applies gamma, black and white points, white balance and histograms to a separate output. A
 * fitsPreviewCache_t can keep the first buffer between calls, so a change to the tone settings
 * alone skips the file work.
 */
#include "engine/input/fitsDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/input/calibrationFrames.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Frees the image with std::free because read() allocates it with std::calloc. The frame pointers
// and flip flags keep their old values; read() tests image first, so a released cache cannot
// match.
void fitsPreviewCache_t::release()
{
    std::free(image);
    image = nullptr;
    path.clear();
    fileSize = 0;
    lastModified = QDateTime();
    width = height = channels = 0;
}

namespace
{

const char *infoName = "imageLoader::getFITSinfo";

// Returns what follows the first '=', or the whole card when it has none, so the comment after '/'
// is still included.
QString valueText(const char *card)
{
    const char *eq = std::strchr(card, '=');
    return QString::fromLatin1(eq ? eq + 1 : card);
}

// Integer of the value text up to "/"; a text that is no integer gives 0.
int integerValue(const char *card)
{
    // A value text of " 16 / bits" is cut to " 16 ", trimmed and read as 16; "16.0" is no integer
    // and gives 0.
    QString text = valueText(card);
    const int slash = text.indexOf('/');
    if (slash >= 0)
        text.truncate(slash);
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Trims before the quotes go, so padding inside the quotes survives: "'abc  '" keeps its two
// trailing spaces.
QString withoutQuotes(QString text)
{
    return text.trimmed().remove('\'').remove('"');
}

// Removes the quotes, the comment after '/' and then the padding that stood inside the quotes: "
// 'abc  ' / site" becomes "abc".
QString nameText(const QString &text)
{
    QString t = withoutQuotes(text);
    const int slash = t.indexOf('/');
    if (slash >= 0)
        t.truncate(slash);
    return t.trimmed();
}

// dest needs room for maxChars + 1 bytes, because the terminating zero is written after the copied
// text.
void copyName(char *dest, size_t maxChars, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(int(maxChars));
    std::memcpy(dest, bytes.constData(), size_t(bytes.size()));
    dest[bytes.size()] = 0;
}

// Tests the bit pattern: an exponent field of all ones means infinity or NaN, whatever the sign
// and mantissa.
bool nonFinite(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

} // namespace

// Every output pointer may be null, and width and height are filled only when both are given. The
// outputs are written one after another once the header has passed its checks, so a failure while
// working out the data offset can leave bitpix and channels already set.
bool fitsDecoder::probe(const QString &path, int *width, int *height, int *dataOffset, int *channels, int *bitpix,
                        exifInfo_t *info)
{
    ownedFile_t file(openFileW(path, "rb"));
    if (!file)
        return false;

    // These defaults stand in for absent cards. NAXIS3 starts at 1, so a file with two axes counts
    // as one channel, while BITPIX, NAXIS1 and NAXIS2 start at 0 and so are refused if their cards
    // are missing.
    int bitpixValue = 0, gain = 1, naxis = 2, naxis1 = 0, naxis2 = 0, naxis3 = 1, snapshot = 1;
    double exptime = 1, focallen = 1, aptdia = 1;
    QString timeText, dateText, telescope, instrument;
    bool ended = false;
    char card[81];
    int cards = 0;
    while (!ended) {
        // Bounds the loop for a file that never supplies an END card.
        if (cards >= 25602) {
            logMessage("%s: Header seems to be incorrect.\n", infoName);
            return false;
        }
        card[0] = 0;
        // Takes up to 80 characters, one header card, and leaves the file position right behind
        // it. The offset calculation below relies on that position after END. The end of the file,
        // or a newline where a card should start, fails the probe.
        if (std::fscanf(file.get(), "%80[^\n]", card) != 1)
            return false;
        ++cards;
        // Keywords are matched with their padding to eight characters, which keeps "NAXIS   " from
        // matching a NAXIS1 card.
        if (std::strstr(card, "BITPIX  "))
            bitpixValue = integerValue(card);
        else if (std::strstr(card, "GAIN    "))
            gain = std::atoi(valueText(card).toLatin1().constData());
        else if (std::strstr(card, "NAXIS   "))
            naxis = integerValue(card);
        else if (std::strstr(card, "NAXIS1  "))
            naxis1 = integerValue(card);
        else if (std::strstr(card, "NAXIS2  "))
            naxis2 = integerValue(card);
        else if (std::strstr(card, "NAXIS3  "))
            naxis3 = integerValue(card);
        else if (std::strstr(card, "EXPTIME "))
            exptime = std::atof(valueText(card).toLatin1().constData());
        else if (std::strstr(card, "SNAPSHOT"))
            snapshot = std::atoi(valueText(card).toLatin1().constData());
        else if (std::strstr(card, "FOCALLEN"))
            focallen = std::atof(valueText(card).toLatin1().constData());
        else if (std::strstr(card, "APTDIA  "))
            aptdia = std::atof(valueText(card).toLatin1().constData());
        else if (std::strstr(card, "TIME-OBS"))
            timeText = valueText(card).left(15);
        else if (std::strstr(card, "DATE-OBS"))
            dateText = valueText(card).left(15);
        else if (std::strstr(card, "TELESCOP"))
            telescope = valueText(card).left(31);
        else if (std::strstr(card, "INSTRUME"))
            instrument = valueText(card).left(39);
        else if (std::strncmp(card, "END", 3) == 0)
            ended = true;
    }

    if (bitpixValue != 8 && bitpixValue != 16 && bitpixValue != 32 && bitpixValue != -32) {
        logMessage("%s: Wrong data format (%d).\n", infoName, bitpixValue);
        return false;
    }
    if (naxis == 0) {
        // Common in astronomy archives: an empty main block, the image in an extension.
        logMessage("%s: The main block of the file holds no image (NAXIS = 0).\n", infoName);
        return false;
    }
    if (naxis1 < 1 || naxis2 < 1 || (naxis3 != 1 && naxis3 != 3)) {
        logMessage("%s: Wrong number of channels (%d).\n", infoName, naxis3);
        return false;
    }
    if (naxis != 2 && naxis != 3) {
        logMessage("%s: Wrong number of axis (%d).\n", infoName, naxis);
        return false;
    }
    // The dataPtr logged here is the unpadded header length; the one logged further down is the
    // rounded offset where the samples begin.
    logMessage("FITS: naxis=%d, channels=%d, bitpix=%d, dataPtr=%d\n", naxis, naxis3, bitpixValue, cards * 80);
    if (bitpix)
        *bitpix = bitpixValue;
    if (channels)
        *channels = naxis3;

    if (dataOffset) {
        const long position = std::ftell(file.get());
        if (position < 0)
            return false;
        // The data begins at the next multiple of 2880 bytes. A header of 10 cards ends at 800 and
        // gives 2880, 36 cards end exactly at 2880 and stay there, and 37 cards end at 2960 and
        // give 5760.
        const uint64_t rounded = (uint64_t(position) + 2879) / 2880 * 2880;
        // The offset is handed out as an int and passed to fseek as a long, which has only 32 bits
        // on some platforms.
        if (rounded > 2147483647)
            return false;
        if (std::fseek(file.get(), long(rounded), SEEK_SET) != 0)
            return false;
        *dataOffset = int(rounded);
        logMessage("FITS: dataPtr=0x%x\n", unsigned(rounded));
    }
    if (width && height) {
        *width = naxis1;
        *height = naxis2;
    }
    if (info) {
        // The total time is divided by the number in SNAPSHOT: 300 with 10 snapshots gives 30. A
        // zero divisor here, or in the f-number below, leaves that field as it was.
        if (snapshot != 0)
            info->exposureTime = float(exptime / snapshot);
        info->iso = gain;
        if (aptdia != 0)
            info->fNumber = float(focallen / aptdia);
        info->focalLength = float(focallen);
        // Puts the date into the colon form: '2020-01-02' becomes 2020:01:02, and the time follows
        // after a space.
        const QString date = withoutQuotes(dateText).replace('-', ':');
        const QString time = withoutQuotes(timeText);
        copyName(info->dateTime, 31, date + ' ' + time);
        copyName(info->cameraMake, 31, nameText(telescope));
        copyName(info->cameraModel, 39, nameText(instrument));
    }
    return true;
}

// out16 must hold one sample a pixel with singleChannel and three otherwise. darkFrame and
// flatFrame hold three samples a pixel in the file's own orientation. histograms, when given,
// points to four entries, each null or 2048 doubles long. info is filled from the header, and
// white is measured down from full scale, so 0 means no cut at the top.
bool fitsDecoder::read(const QString &path, int width, int height, uint16_t *out16, bool singleChannel,
                       const uint16_t *darkFrame, const uint16_t *flatFrame, double *const *histograms,
                       exifInfo_t *info, double black, double white, double gammaExponent, const double *whiteBalance,
                       bool *outGrey, bool flipHorizontal, bool flipVertical, fitsPreviewCache_t *cache)
{
    if (!out16 || width < 1 || height < 1)
        return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Leaves room for three channels of four bytes each, so the byte counts computed from pixels
    // below cannot wrap.
    if (pixels > std::numeric_limits<uint64_t>::max() / 12)
        return false;
    if (!std::isfinite(black) || !std::isfinite(white) || !std::isfinite(gammaExponent) || gammaExponent < 0)
        return false;
    // Cleared before the file is opened, so a read that fails later reports false.
    if (outGrey)
        *outGrey = false;

    const QFileInfo fileInfo(path);
    // A cache hit skips probe(), which is what fills info, so a caller asking for info always goes
    // to the file. Single-channel reads neither use nor fill the cache.
    const bool cacheUsable = cache && !singleChannel && !info;
    uint16_t *decoded = nullptr; // owned unless it is the cache's image
    bool decodedOwned = false;
    int channels = 0;

    // The key covers whatever shapes the decoded buffer; gamma, black, white and white balance are
    // left out because they are applied afterwards. The frames are compared by address, not
    // content, so a caller that refills a frame in place must release the cache first. Size and
    // modification time catch a file that was replaced.
    if (cacheUsable && cache->image && cache->path == path && cache->width == width && cache->height == height &&
        cache->darkFrame == darkFrame && cache->flatFrame == flatFrame && cache->flipHorizontal == flipHorizontal &&
        cache->flipVertical == flipVertical && cache->fileSize == fileInfo.size() &&
        cache->lastModified == fileInfo.lastModified()) {
        decoded = cache->image;
        channels = cache->channels;
    } else {
        int fileWidth = 0, fileHeight = 0, dataOffset = 0, bitpix = 0;
        if (!probe(path, &fileWidth, &fileHeight, &dataOffset, &channels, &bitpix, info))
            return false;
        if (fileWidth != width || fileHeight != height)
            return false;
        // The single-channel output has room for one sample a pixel, so a colour file is refused.
        if (singleChannel && channels == 3)
            return false;
        // Refuses a bad balance before any samples are read. The same test after this branch
        // serves cache hits, which do not pass here.
        if (channels == 3 && whiteBalance &&
            !(std::isfinite(whiteBalance[0]) && std::isfinite(whiteBalance[1]) && std::isfinite(whiteBalance[2])))
            return false;

        // A file too short for the data its header announces fails before the big buffers exist.
        const uint64_t sampleBytes = uint64_t(std::abs(bitpix) / 8);
        const uint64_t dataBytes = pixels * uint64_t(channels) * sampleBytes;
        // The offset is compared first so that the unsigned subtraction cannot wrap.
        if (uint64_t(fileInfo.size()) < uint64_t(dataOffset) ||
            dataBytes > uint64_t(fileInfo.size()) - uint64_t(dataOffset))
            return false;

        ownedFile_t file(openFileW(path, "rb"));
        if (!file || std::fseek(file.get(), long(dataOffset), SEEK_SET) != 0)
            return false;
        std::vector<uint8_t> row;
        std::vector<float> floats;
        std::vector<int32_t> integers;
        try {
            row.resize(size_t(width) * 4);
            // The 32-bit formats are held in full because their scaling depends on the range of
            // the whole image, known only after the last sample. The 8 and 16-bit formats need
            // just the row buffer.
            if (bitpix == -32)
                floats.resize(size_t(pixels) * size_t(channels));
            if (bitpix == 32)
                integers.resize(size_t(pixels) * size_t(channels));
        } catch (const std::bad_alloc &) {
            logMessage("%s: failed to allocate memory\n", "fitsDecoder::read");
            return false;
        }
        // Three samples a pixel even for a grey file, which fills only the first of each triple.
        // It must come from the malloc family, since the cache frees it with std::free.
        decoded = static_cast<uint16_t *>(std::calloc(size_t(pixels) * 3, sizeof(uint16_t)));
        if (!decoded) {
            logMessage("%s: failed to allocate memory\n", "fitsDecoder::read");
            return false;
        }
        decodedOwned = true;
        // Valid only until the buffer is handed to the cache; each use lies in the decoding loops
        // before that.
        auto fail = [&] {
            std::free(decoded);
            return false;
        };

        if (histograms)
            for (int h = 0; h < 4; ++h)
                if (histograms[h])
                    std::memset(histograms[h], 0, 2048 * sizeof(double));
        // The frames hold three samples a pixel; only the file's channels take part.
        const double flatMean = flatFrame ? fitsFlatMean(flatFrame, size_t(pixels), channels, 3) : 0.0;

        const size_t rowBytes = size_t(width) * size_t(sampleBytes);
        float minimum = 0, maximum = 0, floor = 0;
        if (bitpix == -32) {
            minimum = std::numeric_limits<float>::max();
            maximum = -std::numeric_limits<float>::max();
            float *f = floats.data();
            // The file stores one whole channel plane after another, and the samples are kept here
            // in that same order.
            for (int c = 0; c < channels; ++c) {
                for (int r = 0; r < height; ++r) {
                    if (std::fread(row.data(), 1, rowBytes, file.get()) != rowBytes)
                        return fail();
                    for (int x = 0; x < width; ++x) {
                        const uint8_t *s = row.data() + size_t(x) * 4;
                        // FITS samples are big-endian, so the value is assembled byte by byte,
                        // independent of the host's byte order.
                        const uint32_t bits = uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
                        float v;
                        std::memcpy(&v, &bits, 4);
                        if (nonFinite(v))
                            return fail();
                        *f++ = v;
                        minimum = std::min(minimum, v);
                        maximum = std::max(maximum, v);
                    }
                }
            }
            // Black stays at 0 unless the data goes below it. Samples of 100..200 use floor 0, so
            // 100 maps to half scale; samples of -1..3 use floor -1, so 1 maps to half scale.
            floor = std::min(minimum, 0.0f);
        }
        // 32-bit integers keep their upper 16 bits (offset to unsigned), unless the data spans less
        // than 65536: that rule would leave such an image flat, or one step at most (X-ray counts
        // of 0..190 all become 32768), so the data's own minimum..maximum is stretched over 0..65535.
        int32_t lowest = 0, highest = 0;
        bool ownRange = false;
        if (bitpix == 32) {
            lowest = std::numeric_limits<int32_t>::max();
            highest = std::numeric_limits<int32_t>::min();
            int32_t *i = integers.data();
            for (int c = 0; c < channels; ++c) {
                for (int r = 0; r < height; ++r) {
                    if (std::fread(row.data(), 1, rowBytes, file.get()) != rowBytes)
                        return fail();
                    for (int x = 0; x < width; ++x) {
                        const uint8_t *s = row.data() + size_t(x) * 4;
                        const int32_t v =
                            int32_t(uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3]);
                        *i++ = v;
                        lowest = std::min(lowest, v);
                        highest = std::max(highest, v);
                    }
                }
            }
            // The difference is taken in 64 bits because it can exceed the int32_t range. A
            // constant image fails highest > lowest, which also keeps the stretch from dividing by
            // zero.
            ownRange = highest > lowest && int64_t(highest) - int64_t(lowest) < 65536;
        }

        const float *f = floats.data();
        const int32_t *integer = integers.data();
        for (int c = 0; c < channels; ++c) {
            for (int r = 0; r < height; ++r) {
                // Only 8 and 16-bit data is still unread at this point. The 32-bit formats come
                // from their arrays through running pointers, so this loop must visit channel, row
                // and column in the same order as the loops that filled them.
                if (bitpix != -32 && bitpix != 32 && std::fread(row.data(), 1, rowBytes, file.get()) != rowBytes)
                    return fail();
                const int rr = flipVertical ? height - 1 - r : r;
                for (int x = 0; x < width; ++x) {
                    const uint8_t *s = row.data() + size_t(x) * size_t(sampleBytes);
                    double n;
                    switch (bitpix) {
                    case 8:
                        n = s[0];
                        break;
                    case 16:
                        // Shifts signed samples to unsigned: -32768 becomes 0, 0 becomes 32768 and
                        // 32767 becomes 65535.
                        n = double(int16_t(uint16_t(s[0] << 8 | s[1]))) + 32768;
                        break;
                    case 32: {
                        // With a range of 0..190, a sample of 95 gives 95 * 65535 / 190 = 32767.5,
                        // cut to 32767. Under the upper-bits rule, 65536 gives 32769.
                        const int32_t v = *integer++;
                        n = ownRange
                                ? std::trunc(double(int64_t(v) - lowest) * 65535.0 / double(int64_t(highest) - lowest))
                                : double((int64_t(v) + 2147483648LL) / 65536);
                        break;
                    }
                    default: {
                        // Reached only for -32, as probe() lets no other format through. An image
                        // whose maximum equals floor, such as one of all zeros, becomes 0 instead
                        // of dividing by zero.
                        const float v = *f++;
                        double q = maximum > floor ? (double(v) - floor) / (double(maximum) - floor) : 0;
                        q = std::isnan(q) ? 0 : std::min(1.0, std::max(0.0, q));
                        n = std::trunc(q * 65535);
                        break;
                    }
                    }
                    // Indexes the calibration frames by the unflipped file position, so they match
                    // the sensor pixel whatever flips are asked for. A frame that is not given is
                    // passed as -1.
                    const uint64_t source = (uint64_t(r) * uint64_t(width) + uint64_t(x)) * 3 + uint64_t(c);
                    if (darkFrame || flatFrame)
                        n = std::trunc(calibrateFitsSample(n, darkFrame ? int(darkFrame[source]) : -1,
                                                           flatFrame ? int(flatFrame[source]) : -1, flatMean));
                    // Flips move only the destination: in a row of 4 pixels, x = 0 lands at 3.
                    const int xx = flipHorizontal ? width - 1 - x : x;
                    decoded[(uint64_t(xx) + uint64_t(width) * uint64_t(rr)) * 3 + uint64_t(c)] = uint16_t(n);
                }
            }
        }

        if (cacheUsable) {
            // Drops the previous image before the cache takes over the new buffer. From here the
            // cache owns it, and decodedOwned must be false so that the release at the end does
            // not free it.
            cache->release();
            cache->image = decoded;
            decodedOwned = false;
            cache->path = path;
            cache->width = width;
            cache->height = height;
            cache->channels = channels;
            cache->darkFrame = darkFrame;
            cache->flatFrame = flatFrame;
            cache->flipHorizontal = flipHorizontal;
            cache->flipVertical = flipVertical;
            cache->fileSize = fileInfo.size();
            cache->lastModified = fileInfo.lastModified();
        }
    }

    auto releaseDecoded = [&] {
        if (decodedOwned)
            std::free(decoded);
    };
    const bool useBalance = channels == 3 && whiteBalance;
    // After a cache hit this is the only check of the balance values. Grey images ignore
    // whiteBalance.
    if (useBalance &&
        !(std::isfinite(whiteBalance[0]) && std::isfinite(whiteBalance[1]) && std::isfinite(whiteBalance[2]))) {
        releaseDecoded();
        return false;
    }
    if (histograms)
        for (int h = 0; h < 4; ++h)
            if (histograms[h])
                std::memset(histograms[h], 0, 2048 * sizeof(double));

    // Width of the kept part of the scale: black 0.1 and white 0.1 leave 0.8. When the two points
    // meet or cross, the test in the loop makes the whole image 0 and range is not used.
    const double range = (1 - white) - black;
    for (int c = 0; c < channels; ++c) {
        for (uint64_t p = 0; p < pixels; ++p) {
            const double v = decoded[p * 3 + uint64_t(c)] / 65535.0;
            double y = 0;
            if (black < 1 - white) {
                // Gamma comes before the black and white points. With gamma 1 and both points at
                // 0.1, v = 0.5 gives 0.4 / 0.8 = 0.5.
                y = (std::pow(v, gammaExponent) - black) / range;
                y = std::isnan(y) ? 0 : std::min(1.0, std::max(0.0, y));
            }
            // The balance works on the already clipped value, so a blown sample with a factor of
            // 0.8 ends at 0.8 of full scale. A factor above 1 can leave the range again, hence the
            // second clip.
            if (useBalance)
                y *= whiteBalance[c];
            y = std::isnan(y) ? 0 : std::min(1.0, std::max(0.0, y));
            const uint16_t o = uint16_t(y * 65535);
            // Colour is written interleaved, and grey either as one sample a pixel or repeated
            // into all three.
            if (channels == 3)
                out16[p * 3 + uint64_t(c)] = o;
            else if (singleChannel)
                out16[p] = o;
            else
                out16[p * 3] = out16[p * 3 + 1] = out16[p * 3 + 2] = o;
        }
    }

    if (histograms) {
        // Entries 1 to 3 count the finished output, after gamma and balance, for red, green and
        // blue; a grey image gives all three the same counts.
        for (int h = 1; h < 4; ++h) {
            double *bins = histograms[h];
            if (!bins)
                continue;
            const int c = channels == 3 ? h - 1 : 0;
            for (uint64_t p = 0; p < pixels; ++p) {
                const uint16_t o = channels == 3 ? out16[p * 3 + uint64_t(c)] : singleChannel ? out16[p] : out16[p * 3];
                // Each bin spans 32 output values. A sample is spread as a triangle over its
                // neighbours, which smooths the curve: 3200 falls in bin 100 and adds 1 there, 7/8
                // to bins 99 and 101, and nothing at a distance of 8. Parts falling below bin 0 or
                // above 2046 are dropped, so bin 2047 stays 0.
                const int b = o >> 5;
                for (int k = -8; k <= 8; ++k)
                    if (b + k >= 0 && b + k <= 2046)
                        bins[b + k] += (8 - std::abs(k)) / 8.0;
            }
        }
        // Entry 0 is the mean of the other three and must be built after them. A null entry counts
        // as zero, and the divisor stays 3.
        if (histograms[0])
            for (int b = 0; b < 2048; ++b) {
                double sum = 0;
                for (int h = 1; h < 4; ++h)
                    if (histograms[h])
                        sum += histograms[h][b];
                histograms[0][b] = sum / 3;
            }
    }
    if (outGrey)
        *outGrey = channels == 1;
    releaseDecoded();
    return true;
}

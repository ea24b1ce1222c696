/*
 * Runs command-line codec tools and reads and writes the plain image files passed to and from
 * them. The PNM and PFM code parses and builds headers by hand, and in memory samples stay
 * interleaved with the top row first, whatever order the file uses. The pattern and the odd-origin
 * image are computed from pixel coordinates, so repeated runs start from the same input. Failures
 * come back as false, and no state is kept between calls.
 */
#include "tests/support/codecTestTools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <tiffio.h>

bool toolAvailable(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Both output streams share one channel, and nothing here reads it: only the exit decides the
    // result.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started. After five minutes the call gives up, and
    // the QProcess destructor then kills the program.
    if (!process.waitForFinished(300000))
        return false;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace
{

/// Next header token of a PNM file, skipping white space and comments.
QByteArray token(const QByteArray &data, int &position)
{
    // A comment is skipped up to its newline but not past it; the next turn takes that newline as
    // white space. Comments and blanks may thus alternate freely.
    while (position < data.size()) {
        const char c = data[position];
        if (c == '#') {
            while (position < data.size() && data[position] != '\n')
                ++position;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++position;
        } else {
            break;
        }
    }
    // At the end of the data the token is empty. toInt() turns that into 0, so a header cut before
    // its size ends in the size check of readPnm.
    const int start = position;
    while (position < data.size() && !QByteArray(" \n\r\t").contains(data[position]))
        ++position;
    return data.mid(start, position - start);
}

} // namespace

bool readPnm(const QString &path, pnmImage_t &image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    int position = 0;
    const QByteArray magic = token(data, position);
    image.width = token(data, position).toInt();
    image.height = token(data, position).toInt();
    // For P5 and P6 this is the largest sample value; for PFM it is a scale whose sign tells the
    // byte order, negative meaning little-endian.
    const QByteArray last = token(data, position);
    ++position; // the single white-space character before the samples
    if (image.width <= 0 || image.height <= 0)
        return false;
    // Widened before multiplying, so that the product is not computed in int.
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (magic == "PF" || magic == "Pf") {
        image.channels = magic == "PF" ? 3 : 1;
        image.maxval = 0;
        const bool littleEndian = last.toDouble() < 0;
        const size_t count = pixels * image.channels;
        // Too few sample bytes fail before anything is copied; extra bytes after the samples are
        // ignored.
        if (static_cast<size_t>(data.size() - position) < count * 4)
            return false;
        image.floats.resize(count);
        const size_t rowSamples = static_cast<size_t>(image.width) * image.channels;
        for (int y = 0; y < image.height; ++y) {
            // PFM stores the bottom row first.
            const char *row = data.constData() + position + (image.height - 1 - y) * rowSamples * 4;
            for (size_t i = 0; i < rowSamples; ++i) {
                unsigned char b[4];
                // Copied byte by byte because a row can start at any offset behind the text
                // header, with no alignment for float.
                std::memcpy(b, row + i * 4, 4);
                // Reversing all four bytes turns big-endian samples into little-endian ones, the
                // order the copy below expects of the host.
                if (!littleEndian)
                    std::swap(b[0], b[3]), std::swap(b[1], b[2]);
                std::memcpy(&image.floats[y * rowSamples + i], b, 4);
            }
        }
        return true;
    }
    if (magic != "P5" && magic != "P6")
        return false;
    image.channels = magic == "P6" ? 3 : 1;
    image.maxval = last.toInt();
    // The sample size follows from maxval alone: 255 still means one byte, 256 means two.
    const int bytes = image.maxval > 255 ? 2 : 1;
    const size_t count = pixels * image.channels;
    if (static_cast<size_t>(data.size() - position) < count * bytes)
        return false;
    image.samples.resize(count);
    // Read as unsigned, since a plain char above 127 could turn negative and spoil the shift.
    // Two-byte samples have the high byte first: 0x12, 0x34 gives 0x1234, or 4660.
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + position);
    for (size_t i = 0; i < count; ++i)
        image.samples[i] = bytes == 2 ? static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
    return true;
}

bool writePnm(const QString &path, int width, int height, int channels, int maxval,
              const std::vector<uint16_t> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data = QByteArray(channels == 3 ? "P6" : "P5") + "\n" + QByteArray::number(width) + " " +
                      QByteArray::number(height) + "\n" + QByteArray::number(maxval) + "\n";
    for (uint16_t v : samples) {
        // The high byte goes first, as readPnm expects; up to a maxval of 255 only the low byte is
        // written.
        if (maxval > 255)
            data.append(static_cast<char>(v >> 8));
        data.append(static_cast<char>(v & 0xff));
    }
    return file.write(data) == data.size();
}

bool writePfm(const QString &path, int width, int height, const std::vector<float> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The scale of -1.0 declares little-endian samples, which matches the floats being copied
    // below just as they lie in memory.
    QByteArray data = "PF\n" + QByteArray::number(width) + " " + QByteArray::number(height) + "\n-1.0\n";
    const size_t rowSamples = static_cast<size_t>(width) * 3;
    // Rows go out from the bottom up, the reverse of the order in `samples`, and readPnm turns
    // them back.
    for (int y = height - 1; y >= 0; --y)
        data.append(reinterpret_cast<const char *>(&samples[y * rowSamples]), static_cast<int>(rowSamples * 4));
    return file.write(data) == data.size();
}

bool truncatedCopy(const QString &source, const QString &target, qint64 bytes)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    // A source shorter than `bytes` is copied whole and still counts as success, since the check
    // compares only with what was read.
    const QByteArray data = in.read(bytes);
    return out.write(data) == data.size();
}

std::vector<uint16_t> patternRGB(int width, int height, int maxval)
{
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t *p = &samples[(static_cast<size_t>(y) * width + x) * 3];
            // Red rises from left to right and green from top to bottom, each reaching maxval at
            // the last pixel; width 5 and maxval 255 give 255 * 2 / 4 = 127 at x = 2. The lower
            // bound of 1 avoids dividing by zero when a side is one pixel.
            p[0] = static_cast<uint16_t>(static_cast<long>(maxval) * x / std::max(1, width - 1));
            p[1] = static_cast<uint16_t>(static_cast<long>(maxval) * y / std::max(1, height - 1));
            // Blue repeats along the diagonals in 17 steps from 0 to maxval: x + y = 20 is step 3,
            // so 255 * 3 / 16 = 47.
            p[2] = static_cast<uint16_t>(static_cast<long>(maxval) * ((x + y) % 17) / 16);
        }
    return samples;
}

bool makeOddOriginJpeg2000(const QString &dir, QString &j2k, QImage &halfSize)
{
    QImage source(101, 81, QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb((x * 5 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    const QString ppm = dir + "/origin.ppm", reference = dir + "/origin-half.ppm";
    j2k = dir + "/origin.j2k";
    // The tools run in order, each needing the file before it, and the first failure stops the
    // chain. "-d" sets the image origin, "-n" asks for three resolutions, and "-r 1" drops the
    // finest of them when decoding.
    if (!source.save(ppm, "PPM") || !runTool("opj_compress", {"-i", ppm, "-o", j2k, "-n", "3", "-d", "1,1"}) ||
        !runTool("opj_decompress", {"-i", j2k, "-o", reference, "-r", "1", "-quiet"}))
        return false;
    // Converting an image that failed to load gives a null image again, so the check below covers
    // that case too.
    halfSize = QImage(reference).convertToFormat(QImage::Format_RGB888);
    return !halfSize.isNull();
}

bool readFloatTiff(const QString &path, floatTiff_t &image)
{
    // Cleared first, so a file that cannot be opened leaves no values from an earlier call.
    image = floatTiff_t();
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return false;
    uint32_t width = 0, height = 0;
    // The format's defaults where a tag is absent: one sample of 1 bit, unsigned integers.
    uint16_t bits = 1, perPixel = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    // Checked before any row is read, because the buffer is sized for three floats per pixel; the
    // limit on the sides also keeps them within int.
    bool ok = bits == 32 && perPixel == 3 && format == SAMPLEFORMAT_IEEEFP && width > 0 && height > 0 &&
              width <= 65536 && height <= 65536;
    if (ok) {
        image.width = int(width);
        image.height = int(height);
        image.samples.resize(size_t(width) * height * 3);
        // The first row that fails ends the loop, and the partly filled image is cleared after the
        // file is closed.
        for (uint32_t y = 0; ok && y < height; ++y)
            ok = TIFFReadScanline(tiff, image.samples.data() + size_t(y) * width * 3, y) == 1;
    }
    TIFFClose(tiff);
    if (!ok)
        image = floatTiff_t();
    return ok;
}

/*
 * Prepares input files for the decoder tests and reads images with Python as an independent
 * reference. Python scripts hand their result back through a scratch file with a text line of
 * sizes followed by raw floats. The TIFF builder assembles a file in memory: data and entries are
 * added first, then finishDirectory() writes the directory and links it from the header. The code
 * packers produce streams of 9-bit codes in either bit order.
 */
#include "inputTestHelpers.h"

#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

QString writeScratchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchDir() + "/" + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// Placed before each reader script, giving it source, target and put(). Exit code 3 is reserved
// for a missing module. put() writes "width height channels" on one line and then the samples as
// float32, row by row; a two-dimensional array gets a single channel.
const char *const pythonReaderPrologue = R"(
import sys
try:
    import numpy
except ImportError as e:
    print(e, file=sys.stderr)
    sys.exit(3)
source, target = sys.argv[1], sys.argv[2]
def put(a):
    a = numpy.ascontiguousarray(a, dtype=numpy.float32)
    if a.ndim == 2:
        a = a[:, :, None]
    with open(target, 'wb') as f:
        f.write(b'%d %d %d\n' % (a.shape[1], a.shape[0], a.shape[2]))
        f.write(a.tobytes())
)";

// The environment variable is set before cv2 is imported, so OpenCV finds it when it loads. OpenCV
// delivers blue first; the slice 2::-1 takes channels 2, 1, 0, which gives RGB and drops a fourth
// channel.
const char *const openCvFloatReader = R"(
import os
os.environ['OPENCV_IO_ENABLE_OPENEXR'] = '1'
try:
    import cv2
except ImportError as e:
    print(e, file=sys.stderr)
    sys.exit(3)
a = cv2.imread(source, cv2.IMREAD_UNCHANGED)
if a is None or a.ndim != 3 or a.shape[2] < 3:
    sys.exit('OpenCV cannot read ' + source)
put(a[:, :, 2::-1])
)";

referenceImage_t readWithPython(const QString &script, const QString &imagePath)
{
    referenceImage_t image;
    const QString python = "/usr/bin/python3";
    if (!QFile::exists(python)) {
        image.error = "no " + python;
        image.missingTool = true;
        return image;
    }
    const QString target = scratchDir() + "/reference.f32";
    // A result left by an earlier call is removed, so it cannot be mistaken for this one's.
    QFile::remove(target);
    QProcess process;
    process.start(python, {"-c", QString(pythonReaderPrologue) + script, imagePath, target});
    // waitForFinished() also returns false if Python did not start or ran for more than two
    // minutes.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Lets the caller tell a missing Python module from a reader that could not handle the
        // image.
        image.missingTool = process.exitCode() == 3;
        image.error = "python3 reader failed: " + QString::fromUtf8(process.readAllStandardError()).trimmed();
        return image;
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        image.error = "python3 reader wrote nothing";
        return image;
    }
    const QList<QByteArray> size = file.readLine().trimmed().split(' ');
    if (size.size() == 3) {
        image.width = size[0].toInt();
        image.height = size[1].toInt();
        image.channels = size[2].toInt();
    }
    const QByteArray data = file.readAll();
    file.close();
    QFile::remove(target);
    // Sizes are multiplied as size_t to avoid int overflow. An image of 4 x 2 with 3 channels
    // needs 24 floats, so exactly 96 bytes must follow the size line; fewer or more are refused.
    const size_t count = size_t(image.width) * size_t(image.height) * size_t(image.channels);
    if (count == 0 || size_t(data.size()) != count * sizeof(float)) {
        image.error = "python3 reader wrote a short file";
        return image;
    }
    image.values.resize(count);
    // The bytes are copied as they are, which works because numpy wrote them in the byte order of
    // this same machine.
    std::memcpy(image.values.data(), data.constData(), data.size());
    return image;
}

QString freshFolder(const QString &name)
{
    QString folder = scratchDir() + "/" + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Writes the header with a zero where the first directory's offset belongs: at byte 4 in a classic
// file, at byte 8 in BigTIFF. finishDirectory() fills it in once the offset is known.
tiffBuilder::tiffBuilder(bool bigEndian, bool bigTiff) : big(bigEndian), bigT(bigTiff)
{
    data.append(bigEndian ? "MM" : "II");
    data.append(put(bigTiff ? 43 : 42, 2));
    if (bigTiff) {
        data.append(put(8, 2));
        data.append(put(0, 2));
        data.append(put(0, 8));
    } else {
        data.append(put(0, 4));
    }
}

// Encodes the low size bytes of value in the file's byte order: 0x0102 in 2 bytes gives 02 01 in
// little-endian and 01 02 in big-endian files. Higher bytes are dropped.
QByteArray tiffBuilder::put(uint64_t value, int size) const
{
    QByteArray out(size, 0);
    for (int i = 0; i < size; ++i) {
        const uint8_t b = uint8_t(value >> (8 * i));
        out[big ? size - 1 - i : i] = char(b);
    }
    return out;
}

uint64_t tiffBuilder::addData(const QByteArray &bytes)
{
    // TIFF wants offsets on even addresses, so an odd length is padded by one byte before the
    // offset is taken.
    if (data.size() % 2)
        data.append('\0');
    const uint64_t offset = uint64_t(data.size());
    data.append(bytes);
    return offset;
}

// The field is written unchanged, so it must already be in file byte order and exactly 4 bytes
// long, or 8 in BigTIFF. Nothing ties the count to it, which allows deliberately inconsistent
// entries.
void tiffBuilder::addRawEntry(uint16_t tag, uint16_t type, uint64_t count, const QByteArray &field)
{
    entries.push_back({tag, type, count, field});
}

void tiffBuilder::addEntry(uint16_t tag, uint16_t type, uint64_t count, const std::vector<uint64_t> &values)
{
    static const int sizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 0, 0, 0, 8, 8, 8};
    const int size = type < 19 ? sizes[type] : 1;
    QByteArray payload;
    for (uint64_t v : values) {
        // A rational travels as one 64-bit value with the numerator in the upper half: (72 << 32)
        // | 1 is written as 72, then 1.
        if (type == 5 || type == 10) {
            payload.append(put(v >> 32, 4));
            payload.append(put(v & 0xffffffffu, 4));
        } else if (type == 2 || type == 7 || type == 1) {
            payload.append(char(v));
        } else {
            payload.append(put(v, size));
        }
    }
    const int fieldSize = bigT ? 8 : 4;
    QByteArray field;
    // A payload that fits is stored in the entry itself, padded with zeros at the end; otherwise
    // the entry holds its offset. Three 2-byte values take 6 bytes, so they go outside in a
    // classic file but stay inside in BigTIFF.
    if (payload.size() <= fieldSize) {
        field = payload;
        field.append(QByteArray(fieldSize - payload.size(), 0));
    } else {
        field = put(addData(payload), fieldSize);
    }
    entries.push_back({tag, type, count, field});
}

// Entries are written in the order they were added, so callers must add them by ascending tag, as
// TIFF requires. The link is the offset of the next directory, and 0 ends the chain.
uint64_t tiffBuilder::finishDirectory(bool first, uint64_t link)
{
    QByteArray dir;
    dir.append(put(entries.size(), bigT ? 8 : 2));
    for (const entry_t &e : entries) {
        dir.append(put(e.tag, 2));
        dir.append(put(e.type, 2));
        dir.append(put(e.count, bigT ? 8 : 4));
        dir.append(e.field);
    }
    dir.append(put(link, bigT ? 8 : 4));
    const uint64_t offset = addData(dir);
    if (first) {
        const QByteArray p = put(offset, bigT ? 8 : 4);
        // The replacement is as long as the placeholder, so no offset handed out earlier moves.
        data.replace(bigT ? 8 : 4, p.size(), p);
    }
    entries.clear();
    return offset;
}

QByteArray tiffBuilder::image(bool bigEndian, bool bigTiff, uint32_t width, uint32_t height, uint16_t samples,
                              uint16_t bits, uint16_t compression, uint16_t predictor, uint32_t rowsPerStrip,
                              const std::vector<QByteArray> &strips)
{
    tiffBuilder b(bigEndian, bigTiff);
    std::vector<uint64_t> offsets, counts;
    // The strips go in before the entries, because the entries need their offsets and lengths.
    for (const QByteArray &s : strips) {
        offsets.push_back(b.addData(s));
        counts.push_back(uint64_t(s.size()));
    }
    b.addEntry(256, 4, 1, {width});
    b.addEntry(257, 4, 1, {height});
    b.addEntry(258, 3, 1, {bits});
    b.addEntry(259, 3, 1, {compression});
    b.addEntry(273, bigTiff ? 16 : 4, offsets.size(), offsets);
    b.addEntry(277, 3, 1, {samples});
    b.addEntry(278, 4, 1, {rowsPerStrip});
    b.addEntry(279, bigTiff ? 16 : 4, counts.size(), counts);
    // A predictor of 0 leaves the tag out altogether.
    if (predictor)
        b.addEntry(317, 3, 1, {predictor});
    b.finishDirectory(true);
    return b.bytes();
}

// Packs codes of 9 bits, so each must be below 512. The codes 256 and 257 give 00 03 02 with the
// lowest bit first and 80 40 40 with the highest bit first.
static QByteArray packCodes(const std::vector<int> &codes, bool lsbFirst)
{
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
    for (int code : codes) {
        if (lsbFirst) {
            acc |= uint32_t(code) << bits;
            bits += 9;
            while (bits >= 8) {
                out.append(char(acc & 0xff));
                acc >>= 8;
                bits -= 8;
            }
        } else {
            acc = (acc << 9) | uint32_t(code);
            bits += 9;
            while (bits >= 8) {
                out.append(char((acc >> (bits - 8)) & 0xff));
                bits -= 8;
            }
            acc &= (1u << bits) - 1;
        }
    }
    // The last incomplete byte is filled with zeros, above the code bits for lowest bit first and
    // below them otherwise. An empty list gives an empty array.
    if (bits > 0)
        out.append(char(lsbFirst ? (acc & 0xff) : ((acc << (8 - bits)) & 0xff)));
    return out;
}

QByteArray packCodesLsbFirst(const std::vector<int> &codes)
{
    return packCodes(codes, true);
}

QByteArray packCodesMsbFirst(const std::vector<int> &codes)
{
    return packCodes(codes, false);
}

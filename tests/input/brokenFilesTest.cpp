#include "engine/core/filePaths.h"
#include "engine/input/imageLoader.h"
#include "engine/input/tiffDecoder.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <vector>

// Broken files: truncations of every real sample at many lengths, and small hostile files made
// here (huge sizes and counts, offsets past the end, directory loops, zero sizes). Under the
// sanitizers each read must end with a clear false (or a sound result) and no fault.

namespace
{

// Probes and decodes a file by its suffix, with buffers for the probed size (refusing sizes a
// test should not allocate). Returns whether the decode succeeded.
bool readAny(const QString &path)
{
    imageLoader loader;
    const QString suffix = QFileInfo(path).suffix().toLower();
    int w = 0, h = 0, bits = 0;
    float lo, hi;
    if (suffix == "jpg") {
        exifInfo_t info{};
        const bool ok = loader.getExifFromJPEG(path, &info);
        exifInfoRelease(info);
        return ok;
    }
    if (suffix == "tif" || suffix == "tiff") {
        if (!loader.getTIFFinfo(path, &w, &h, &bits) || double(w) * h > 3e7)
            return false;
        std::vector<uint16_t> out16(size_t(w) * size_t(h) * 3);
        std::vector<float> outF(bits == 32 ? out16.size() : 0);
        exifInfo_t info{};
        const bool ok = loader.loadTIFF(path, out16.data(), outF.data(), &lo, &hi, &info, 0, 0, false);
        exifInfoRelease(info);
        return ok;
    }
    if (suffix == "fits") {
        if (!loader.getFITSinfo(path, &w, &h, nullptr, nullptr, nullptr, nullptr) || double(w) * h > 3e7)
            return false;
        std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
        return loader.loadFITS(path, w, h, out.data(), false, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, nullptr,
                               nullptr, false, false, nullptr);
    }
    if (suffix == "hdr" || suffix == "exr") {
        double c[8];
        bool has;
        const bool probed = suffix == "hdr" ? loader.getRadianceRGBEinfo(path, &w, &h, c, &has)
                                            : loader.getOpenEXRinfo(path, &w, &h, c, &has);
        if (!probed || double(w) * h > 3e7)
            return false;
        std::vector<float> out(size_t(w) * size_t(h) * 3);
        return suffix == "hdr" ? loader.loadRadianceRGBE(path, w, h, out.data(), &lo, &hi)
                               : loader.loadOpenEXR(path, w, h, out.data(), &lo, &hi);
    }
    return false;
}

} // namespace

TEST(brokenFiles, truncatedRealFiles)
{
    const QStringList samples{"exif/Canon_40D.jpg",           "exif/Nikon_D70.jpg",
                              "exif/Nikon_D1X_Reagan.tiff",   "fits/eso_midas_dss_test1_int16.fits",
                              "hdr/vips_sample_rle.hdr",      "hdr/banterle_Bottles_Small_flat.hdr",
                              "hdr/openexr_Desk_half_piz.exr"};
    for (const QString &sample : samples)
        REQUIRE_SAMPLE(sample);
    for (const QString &sample : samples) {
        QFile file(samplePath(sample));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sample.toStdString();
        const QByteArray whole = file.readAll();
        ASSERT_TRUE(readAny(samplePath(sample))) << sample.toStdString();
        const QString name = "cut." + QFileInfo(sample).suffix();
        for (int cut : {0, 1, 2, 7, 8, 9, 16, 100, 2000, 2881, whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            if (cut >= whole.size())
                continue;
            const bool ok = readAny(writeScratchFile(name, whole.left(cut)));
            // Image data cut short never decodes (a cut in a FITS file's final padding may);
            // a JPEG's EXIF walk fails when cut before its scan.
            if (sample.endsWith(".jpg") ? cut < 100 : cut <= whole.size() / 2) {
                EXPECT_FALSE(ok) << sample.toStdString() << " cut at " << cut;
            }
        }
    }
}

TEST(brokenFiles, corruptedBytesInRealFiles)
{
    // Deterministic byte damage spread over each file: a clear result either way, never a fault.
    const QStringList samples{"exif/Canon_40D.jpg", "exif/Nikon_D1X_Reagan.tiff", "fits/eso_midas_dss_test1_int16.fits",
                              "hdr/vips_sample_rle.hdr"};
    for (const QString &sample : samples)
        REQUIRE_SAMPLE(sample);
    for (const QString &sample : samples) {
        QFile file(samplePath(sample));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sample.toStdString();
        const QByteArray whole = file.readAll();
        uint32_t seed = 12345;
        for (int round = 0; round < 40; ++round) {
            QByteArray damaged = whole;
            for (int k = 0; k < 8; ++k) {
                seed = seed * 1664525u + 1013904223u;
                const int limit = std::min(damaged.size(), 4096);
                damaged[int(seed % uint32_t(limit))] = char(seed >> 24);
            }
            readAny(writeScratchFile("damaged." + QFileInfo(sample).suffix(), damaged));
        }
    }
}

TEST(brokenFiles, hostileTiffs)
{
    // A header claiming 40000 x 40000 with one tiny strip: refused before any allocation.
    const QByteArray bomb = tiffBuilder::image(false, false, 40000, 40000, 3, 16, 5, 0, 40000, {QByteArray(10, 0)});
    exifInfo_t info{};
    std::vector<uint16_t> out(16);
    auto decode = [&](const QByteArray &file) {
        const bool ok =
            tiffDecoder::decodeMemory(reinterpret_cast<const uint8_t *>(file.constData()), uint64_t(file.size()),
                                      out.data(), nullptr, nullptr, nullptr, &info, 1, 1, false);
        exifInfoRelease(info);
        return ok;
    };
    EXPECT_FALSE(decode(bomb));

    // Strip offset past the end, zero byte count, zero width, a huge strip count, an IFD that
    // links to itself and an EXIF pointer to its own directory.
    tiffBuilder past;
    past.addEntry(256, 4, 1, {4});
    past.addEntry(257, 4, 1, {1});
    past.addEntry(258, 3, 1, {8});
    past.addEntry(273, 4, 1, {0x7fff0000});
    past.addEntry(277, 3, 1, {1});
    past.addEntry(279, 4, 1, {4});
    past.finishDirectory(true);
    EXPECT_FALSE(decode(past.bytes()));
    EXPECT_FALSE(decode(tiffBuilder::image(false, false, 4, 1, 1, 8, 1, 0, 1, {QByteArray()})));
    EXPECT_FALSE(decode(tiffBuilder::image(false, false, 0, 1, 1, 8, 1, 0, 1, {QByteArray(4, 0)})));

    tiffBuilder many;
    many.addEntry(256, 4, 1, {1});
    many.addEntry(257, 4, 1, {65536});
    many.addEntry(258, 3, 1, {8});
    many.addEntry(278, 4, 1, {1});
    many.addEntry(273, 4, 65536, std::vector<uint64_t>(65536, 8));
    many.addEntry(279, 4, 65536, std::vector<uint64_t>(65536, 1));
    many.addEntry(277, 3, 1, {1});
    many.finishDirectory(true);
    EXPECT_TRUE(decode(many.bytes())); // every strip points at the header bytes: legal, just odd
    tiffBuilder loop;
    loop.addEntry(256, 4, 1, {1});
    loop.addEntry(34665, 4, 1, {8});
    loop.finishDirectory(true, 8);
    EXPECT_FALSE(decode(loop.bytes()));
}

TEST(brokenFiles, hostileHeadersOfOtherFormats)
{
    // FITS and Radiance headers that claim 40000 x 40000 but carry no data: the decoder table's
    // probe refuses the size a file of a few bytes cannot hold; the decoder fails on the missing
    // data (FITS before allocating its image).
    QByteArray fits;
    for (const char *c : {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 40000", "NAXIS2  = 40000", "END"})
        fits += QByteArray(c).leftJustified(80, ' ');
    fits = fits.leftJustified(2880, ' ');
    imageLoader loader;
    int w = 0, h = 0, bits = 0;
    const QString fitsPath = writeScratchFile("bomb.fits", fits);
    EXPECT_FALSE(imageLoader::decoderForKind(kindFits)->probe(fitsPath, &w, &h, &bits));
    std::vector<uint16_t> tiny(3);
    EXPECT_FALSE(loader.loadFITS(fitsPath, 40000, 40000, tiny.data(), false, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                 1, nullptr, nullptr, false, false, nullptr));

    const QString hdrPath = writeScratchFile("bomb.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40000 +X 40000\n");
    EXPECT_FALSE(imageLoader::decoderForKind(kindRadiance)->probe(hdrPath, &w, &h, &bits));
    EXPECT_FALSE(readAny(writeScratchFile("neg.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -5 +X 4\n")));
    EXPECT_FALSE(readAny(writeScratchFile("empty.exr", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.fits", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.hdr", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.tif", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.jpg", QByteArray())));
}

namespace
{

QByteArray bigEndian(uint64_t value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray littleEndian(uint64_t value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray exrAttribute(const char *name, const char *type, const QByteArray &value)
{
    return QByteArray(name) + '\0' + QByteArray(type) + '\0' + littleEndian(uint64_t(value.size()), 4) + value;
}

// An OpenEXR header (one half channel, DWAB blocks of 256 rows) with an offset table of zeros.
QByteArray exrHeader(int side)
{
    QByteArray channel = QByteArray("R", 2) + littleEndian(1, 4) + QByteArray(4, '\0') + littleEndian(1, 4) +
                         littleEndian(1, 4) + QByteArray(1, '\0');
    const QByteArray window = littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(uint64_t(side - 1), 4) +
                              littleEndian(uint64_t(side - 1), 4);
    QByteArray f = littleEndian(20000630, 4) + littleEndian(2, 4);
    f += exrAttribute("channels", "chlist", channel);
    f += exrAttribute("compression", "compression", QByteArray(1, char(9)));
    f += exrAttribute("dataWindow", "box2i", window);
    f += exrAttribute("displayWindow", "box2i", window);
    f += exrAttribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    f += exrAttribute("pixelAspectRatio", "float", littleEndian(0x3f800000, 4));
    f += exrAttribute("screenWindowCenter", "v2f", QByteArray(8, '\0'));
    f += exrAttribute("screenWindowWidth", "float", littleEndian(0x3f800000, 4));
    f += '\0';
    f += QByteArray((side + 255) / 256 * 8, '\0');
    return f;
}

// A JPEG 2000 codestream: SIZ of one 8-bit component, COD, QCD, one empty tile part, EOC.
QByteArray j2kHeader(int side)
{
    QByteArray f = bigEndian(0xff4f, 2);
    f += bigEndian(0xff51, 2) + bigEndian(41, 2) + bigEndian(0, 2);
    for (uint64_t v : {uint64_t(side), uint64_t(side), uint64_t(0), uint64_t(0), uint64_t(side), uint64_t(side),
                       uint64_t(0), uint64_t(0)})
        f += bigEndian(v, 4);
    f += bigEndian(1, 2) + bigEndian(7, 1) + bigEndian(1, 1) + bigEndian(1, 1);
    f += bigEndian(0xff52, 2) + bigEndian(12, 2) + bigEndian(0, 1) + bigEndian(0, 1) + bigEndian(1, 2) +
         bigEndian(0, 1) + bigEndian(5, 1) + bigEndian(4, 1) + bigEndian(4, 1) + bigEndian(0, 1) + bigEndian(1, 1);
    f += bigEndian(0xff5c, 2) + bigEndian(19, 2) + bigEndian(0x40, 1);
    for (int i = 0; i < 16; ++i)
        f += bigEndian(8 << 3, 1);
    f += bigEndian(0xff90, 2) + bigEndian(10, 2) + bigEndian(0, 2) + bigEndian(14, 4) + bigEndian(0, 1) +
         bigEndian(1, 1);
    f += bigEndian(0xff93, 2) + bigEndian(0xffd9, 2);
    return f;
}

// A tiny HEIF or AVIF picture made by libheif's encoder, its image size boxes then rewritten.
QByteArray heifWithClaimedSize(bool avif, int side)
{
    const QString dir = scratchDir();
    if (!runTool("convert", {"-size", "8x8", "xc:gray50", dir + "/g.png"}))
        return {};
    QStringList arguments{dir + "/g.png", "-o", dir + (avif ? "/g.avif" : "/g.heic")};
    if (avif)
        arguments.prepend("-A");
    if (!runTool("heif-enc", arguments))
        return {};
    QFile file(dir + (avif ? "/g.avif" : "/g.heic"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    for (int at = bytes.indexOf("ispe"); at >= 0; at = bytes.indexOf("ispe", at + 4))
        bytes.replace(at + 8, 8, bigEndian(uint64_t(side), 4) + bigEndian(uint64_t(side), 4));
    return bytes;
}

// A DNG of one 16-bit CFA strip whose header claims side x side pixels.
QByteArray dngHeader(int side)
{
    tiffBuilder t;
    const uint64_t strip = t.addData(QByteArray(64, '\0'));
    t.addEntry(254, 4, 1, {0});
    t.addEntry(256, 4, 1, {uint64_t(side)});
    t.addEntry(257, 4, 1, {uint64_t(side)});
    t.addEntry(258, 3, 1, {16});
    t.addEntry(259, 3, 1, {1});
    t.addEntry(262, 3, 1, {32803});
    t.addEntry(271, 2, 6, {'C', 'a', 'n', 'o', 'n', 0});
    t.addEntry(273, 4, 1, {strip});
    t.addEntry(277, 3, 1, {1});
    t.addEntry(278, 4, 1, {uint64_t(side)});
    t.addEntry(279, 4, 1, {uint64_t(side) * uint64_t(side) * 2});
    t.addEntry(33421, 3, 2, {2, 2});
    t.addEntry(33422, 1, 4, {0, 1, 1, 2});
    t.addEntry(50706, 1, 4, {1, 4, 0, 0});
    t.addEntry(50708, 2, 6, {'C', 'a', 'n', 'o', 'n', 0});
    t.finishDirectory(true);
    return t.bytes();
}

} // namespace

TEST(brokenFiles, oversizedHeadersAreRefusedWhereTheDecoderTableIsConsulted)
{
    // One tiny file per decoder whose header claims far more pixels than its bytes could hold.
    // Each format's own reader takes the header; the decoder table never passes the size on.
    // HEIF and AVIF claim 30000 x 30000, inside libheif's own limit, so that the table decides.
    REQUIRE_TOOL("heif-enc");
    REQUIRE_TOOL("convert");
    QByteArray fits;
    for (const char *c : {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 40000", "NAXIS2  = 40000", "END"})
        fits += QByteArray(c).leftJustified(80, ' ');
    QFile jxl(testDataPath("jxl_bomb_40000x40000.jxl"));
    ASSERT_TRUE(jxl.open(QIODevice::ReadOnly));
    const struct {
        int kind;
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {kindTiff, "bomb.tif", tiffBuilder::image(false, false, 40000, 40000, 3, 16, 5, 0, 40000, {QByteArray(10, 0)})},
        {kindRaw, "bomb.dng", dngHeader(40000)},
        {kindFits, "bomb.fits", fits.leftJustified(2880, ' ') + QByteArray(2880, 0)},
        {kindRadiance, "bomb.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40000 +X 40000\n" + QByteArray(64, 2)},
        {kindOpenExr, "bomb.exr", exrHeader(40000)},
        {kindJpeg2000, "bomb.j2k", j2kHeader(40000)},
        {kindHeif, "bomb.heic", heifWithClaimedSize(false, 30000)},
        {kindAvif, "bomb.avif", heifWithClaimedSize(true, 30000)},
        {kindJpegXl, "bomb.jxl", jxl.readAll()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.isEmpty());
        EXPECT_LT(row.bytes.size(), 6144);
        const QString path = writeScratchFile(row.name, row.bytes);
        const imageLoader::decoderEntry_t *entry = imageLoader::decoderForKind(row.kind);
        ASSERT_NE(entry, nullptr);
        int w = -1, h = -1, bits = -1;
        debugLogCapture log;
        EXPECT_FALSE(entry->probe(path, &w, &h, &bits));
        // Refused by the table's own check, which names the claimed size and the file's length.
        EXPECT_TRUE(log.text().contains(QString("cannot be held by a file of %1 bytes").arg(row.bytes.size())))
            << log.text().toStdString();
    }
}

namespace
{

// A BMP as Microsoft's BITMAPFILEHEADER and BITMAPINFOHEADER lay it out: bottom-up rows, the
// optional colour masks of BI_BITFIELDS and the palette before the pixel bytes given.
QByteArray bmpFile(int width, int height, int bits, quint32 compression, const QByteArray &palette,
                   const QByteArray &pixels, const QByteArray &masks = QByteArray())
{
    const quint32 offset = quint32(14 + 40 + masks.size() + palette.size());
    QByteArray file =
        "BM" + littleEndian(offset + quint32(pixels.size()), 4) + littleEndian(0, 4) + littleEndian(offset, 4);
    file += littleEndian(40, 4) + littleEndian(quint32(width), 4) + littleEndian(quint32(height), 4) +
            littleEndian(1, 2) + littleEndian(quint32(bits), 2) + littleEndian(compression, 4) +
            littleEndian(quint32(pixels.size()), 4) + littleEndian(2835, 4) + littleEndian(2835, 4) +
            littleEndian(quint32(palette.size() / 4), 4) + littleEndian(0, 4);
    return file + masks + palette + pixels;
}

// Rows of width pixels of `bytesPerPixel` bytes, each padded to 4 bytes, filled with a pattern.
QByteArray bmpRows(int width, int height, int bytesPerPixel)
{
    const int stride = (width * bytesPerPixel + 3) / 4 * 4;
    QByteArray rows(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * bytesPerPixel; ++x)
            rows[y * stride + x] = char((x * 7 + y * 13) & 0xff);
    return rows;
}

// What the photo probe does with a BMP: the size the toolkit's reader finds, then the length check.
bool bmpSizeAccepted(const QString &path, QString *reason)
{
    QImageReader reader(path, "bmp");
    const QSize size = reader.size();
    return size.isValid() && imageLoader::sizeWithinLimits(kindBmp, path, size.width(), size.height(), 8, reason);
}

} // namespace

TEST(brokenFiles, bmpsCutShortAreRefusedUnlessRunLengthPacked)
{
    // An uncompressed BMP holds every byte of its rows; the toolkit reads one cut short without a
    // word and leaves the missing rows (the top ones: rows run bottom-up) black.
    QByteArray palette;
    for (int i = 0; i < 256; ++i)
        palette += char(i) + QByteArray(1, char(255 - i)) + char(i / 2) + '\0'; // blue, green, red, 0
    const QByteArray masks = littleEndian(0x00ff0000, 4) + littleEndian(0x0000ff00, 4) + littleEndian(0x000000ff, 4);
    // Run-length packed, 64 x 64, each row one run of 64 pixels of palette index y and an end of
    // line, then the end of the bitmap: 258 bytes for 4096 pixels.
    QByteArray rle;
    for (int y = 0; y < 64; ++y)
        rle += QByteArray(1, char(64)) + char(y) + QByteArray(2, '\0');
    rle += QByteArray(1, '\0') + '\1';

    const struct {
        const char *name;
        QByteArray file;
    } bitmaps[] = {
        {"24-bit BI_RGB", bmpFile(33, 20, 24, 0, QByteArray(), bmpRows(33, 20, 3))},
        {"32-bit BI_BITFIELDS", bmpFile(40, 20, 32, 3, QByteArray(), bmpRows(40, 20, 4), masks)},
        {"8-bit palette BI_RGB", bmpFile(37, 32, 8, 0, palette, bmpRows(37, 32, 1))},
        {"8-bit BI_RLE8", bmpFile(64, 64, 8, 1, palette, rle)},
    };
    for (const auto &bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.name);
        const bool packed = QByteArray(bitmap.name).contains("RLE");
        const int whole = bitmap.file.size();
        QString reason;
        // Whole, each reads and passes, the packed one although it is far shorter than its pixels.
        const QString path = writeScratchFile("whole.bmp", bitmap.file);
        EXPECT_TRUE(bmpSizeAccepted(path, &reason)) << reason.toStdString();
        EXPECT_FALSE(QImage(path, "bmp").isNull());
        if (packed) {
            EXPECT_LT(whole, 64 * 64);
            // Row y (counted from the bottom) is palette colour y throughout.
            const QImage image(path, "bmp");
            ASSERT_EQ(image.size(), QSize(64, 64));
            for (int y = 0; y < 64; ++y)
                for (int x : {0, 31, 63})
                    EXPECT_EQ(image.pixel(x, 63 - y), qRgb(y / 2, 255 - y, y)) << x << "," << y;
            continue;
        }
        // Any cut of an uncompressed bitmap's pixels is refused with the reason the person reads.
        const int pixelsStart = int(quint8(bitmap.file[10])) | int(quint8(bitmap.file[11])) << 8;
        for (const int cut : {whole - 1, whole - 4, whole / 2, pixelsStart + 1}) {
            reason.clear();
            EXPECT_FALSE(bmpSizeAccepted(writeScratchFile("cut.bmp", bitmap.file.left(cut)), &reason)) << cut;
            EXPECT_TRUE(reason.contains("damaged or cut short")) << reason.toStdString();
            EXPECT_TRUE(reason.contains(QString::number(whole)) && reason.contains(QString::number(cut)))
                << reason.toStdString();
        }
    }

    // The issue's real photo, cut where a copy broke off.
    const QString sample = "formats/imageio_chelsea_24bit.bmp";
    REQUIRE_SAMPLE(sample);
    QFile file(samplePath(sample));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QString reason;
    EXPECT_TRUE(bmpSizeAccepted(samplePath(sample), &reason)) << reason.toStdString();
    EXPECT_FALSE(bmpSizeAccepted(writeScratchFile("chelsea_cut.bmp", bytes.left(40685)), &reason));
    EXPECT_TRUE(reason.contains("damaged or cut short")) << reason.toStdString();
}

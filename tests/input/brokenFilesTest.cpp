#include "input/imageLoader.h"
#include "input/tiffDecoder.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QFileInfo>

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
    // FITS and Radiance headers that claim 40000 x 40000 but carry no data: the probe reports the
    // size; the decoder fails on the missing data (FITS before allocating its image).
    QByteArray fits;
    for (const char *c : {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 40000", "NAXIS2  = 40000", "END"})
        fits += QByteArray(c).leftJustified(80, ' ');
    fits = fits.leftJustified(2880, ' ');
    imageLoader loader;
    int w = 0, h = 0;
    const QString fitsPath = writeScratchFile("bomb.fits", fits);
    ASSERT_TRUE(loader.getFITSinfo(fitsPath, &w, &h, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, 40000);
    std::vector<uint16_t> tiny(3);
    EXPECT_FALSE(loader.loadFITS(fitsPath, 40000, 40000, tiny.data(), false, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                 1, nullptr, nullptr, false, false, nullptr));

    const QString hdrPath = writeScratchFile("bomb.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40000 +X 40000\n");
    EXPECT_TRUE(loader.getRadianceRGBEinfo(hdrPath, &w, &h, nullptr, nullptr));
    EXPECT_EQ(h, 40000);
    EXPECT_FALSE(readAny(writeScratchFile("neg.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -5 +X 4\n")));
    EXPECT_FALSE(readAny(writeScratchFile("empty.exr", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.fits", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.hdr", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.tif", QByteArray())));
    EXPECT_FALSE(readAny(writeScratchFile("empty.jpg", QByteArray())));
}

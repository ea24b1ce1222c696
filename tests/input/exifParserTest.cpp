#include "engine/input/exifParser.h"
#include "engine/input/jpegExif.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

struct parsed_t {
    exifInfo_t info{};
    ~parsed_t() { exifInfoRelease(info); }
};

void parse(const QByteArray &bytes, exifInfo_t &info)
{
    parseTiffHeader(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()), &info, true);
}

} // namespace

TEST(exifParser, headerRefusals)
{
    parsed_t p;
    // 8-byte classic header whose first offset leaves no room for the entry count.
    parse(QByteArray("II\x2a\x00\x08\x00\x00\x00", 8), p.info);
    EXPECT_EQ(p.info.orientation, -1);
    // BigTIFF with an offset size other than 8.
    parse(QByteArray("II\x2b\x00\x04\x00\x00\x00\x10\0\0\0\0\0\0\0", 16), p.info);
    EXPECT_TRUE(p.info.bigTiff);
    EXPECT_EQ(p.info.orientation, -1);
    parse(QByteArray("XX\x2a\x00\x08\x00\x00\x00\0\0", 10), p.info);
    EXPECT_EQ(p.info.orientation, -1);
    parse(QByteArray("II\x2c\x00\x08\x00\x00\x00\0\0", 10), p.info);
    EXPECT_EQ(p.info.orientation, -1);
}

TEST(exifParser, valuesByteOrdersAndBigTiff)
{
    for (bool bigEndian : {false, true})
        for (bool bigTiff : {false, true}) {
            tiffBuilder t(bigEndian, bigTiff);
            QByteArray make("A very long maker name of more than thirty-one characters");
            std::vector<uint64_t> text(make.begin(), make.end());
            text.push_back(0);
            t.addEntry(271, 2, text.size(), text);
            t.addEntry(274, 3, 1, {6});
            t.addEntry(274, 3, 1, {3}); // the first Orientation wins
            t.addEntry(306, 2, 20, std::vector<uint64_t>(20, '1'));
            t.addEntry(33434, 5, 1, {(uint64_t(1) << 32) | 250});
            t.addEntry(33437, 5, 1, {(uint64_t(56) << 32) | 10});
            t.addEntry(34855, 3, 1, {4}); // old-style ISO code: 4 x 200
            t.addEntry(37386, 5, 1, {(uint64_t(10) << 32) | 1});
            t.addEntry(40962, 4, 1, {6000});
            t.addEntry(40963, 4, 1, {4000});
            t.addEntry(41486, 5, 1, {(uint64_t(1000) << 32) | 1});
            t.addEntry(41488, 3, 1, {4});
            t.finishDirectory(true);
            parsed_t p;
            parse(t.bytes(), p.info);
            SCOPED_TRACE(bigEndian ? "MM" : "II");
            EXPECT_EQ(p.info.bigTiff, bigTiff);
            EXPECT_EQ(p.info.bigEndian, bigEndian);
            EXPECT_EQ(std::strlen(p.info.cameraMake), 31u);
            EXPECT_EQ(p.info.orientation, 6);
            EXPECT_EQ(std::strlen(p.info.dateTime), 19u);
            EXPECT_FLOAT_EQ(p.info.exposureTime, 0.004f);
            EXPECT_EQ(p.info.exposureNumerator, 1u);
            EXPECT_EQ(p.info.exposureDenominator, 250u);
            EXPECT_FLOAT_EQ(p.info.fNumber, 5.6f);
            EXPECT_EQ(p.info.iso, 800);
            EXPECT_EQ(p.info.exifPixelDimension, 6000);
            EXPECT_FLOAT_EQ(p.info.ccdWidth, 6.0f);
            EXPECT_FLOAT_EQ(p.info.focalLength35mm, 60.5f);
            EXPECT_EQ(p.info.compression, 1u);
        }
}

TEST(exifParser, entryRules)
{
    tiffBuilder t;
    t.addEntry(34855, 3, 1, {0});
    t.addEntry(41493, 3, 1, {200});                     // ExposureIndex stands in for a missing ISO
    t.addEntry(33437, 5, 1, {(uint64_t(0) << 32) | 1}); // FNumber 0 is kept as 1.0 ...
    t.addEntry(37378, 5, 1, {(uint64_t(4) << 32) | 1}); // ... and blocks ApertureValue
    t.addEntry(34665, 13, 1, {8});                      // EXIF pointer of type IFD: refused, not followed
    t.addEntry(274, 3, 1, {9});                         // undefined rotation
    t.addEntry(41488, 3, 1, {2});
    t.addEntry(256, 4, 70000, {}); // too many components
    t.finishDirectory(true);
    parsed_t p;
    parse(t.bytes(), p.info);
    EXPECT_EQ(p.info.iso, 200);
    EXPECT_FLOAT_EQ(p.info.fNumber, 1.0f);
    EXPECT_EQ(p.info.orientation, 0);
    EXPECT_FLOAT_EQ(p.info.focalPlaneUnit, 25.4f);
    EXPECT_EQ(p.info.width, 0u);
}

TEST(exifParser, anEmptyTextNeverReplacesAFilledOne)
{
    // Make and Model stored twice, the later copy blank (a NUL, or no bytes at all), as some
    // phones write them; a later filled copy still wins.
    auto text = [](const char *s) {
        std::vector<uint64_t> v;
        for (const char *c = s; *c; ++c)
            v.push_back(uint8_t(*c));
        v.push_back(0);
        return v;
    };
    tiffBuilder t;
    t.addEntry(271, 2, 6, text("Canon"));
    t.addEntry(271, 2, 1, {0});
    t.addEntry(272, 2, 9, text("EOS 40D!"));
    t.addEntry(272, 2, 0, {});
    t.addEntry(306, 2, 1, {0});
    t.addEntry(306, 2, 20, text("2024:01:02 03:04:05"));
    t.finishDirectory(true);
    parsed_t p;
    parse(t.bytes(), p.info);
    EXPECT_STREQ(p.info.cameraMake, "Canon");
    EXPECT_STREQ(p.info.cameraModel, "EOS 40D!");
    EXPECT_STREQ(p.info.dateTime, "2024:01:02 03:04:05");
}

TEST(exifParser, subDirectoriesNestingAndSecondWidth)
{
    // Sub-directory chain: each EXIF pointer points at the next directory, six deep.
    tiffBuilder t;
    std::vector<uint64_t> offsets;
    uint64_t next = 0;
    for (int level = 6; level >= 1; --level) {
        t.addEntry(37386, 5, 1, {(uint64_t(level) << 32) | 1});
        if (next)
            t.addEntry(34665, 4, 1, {next});
        next = t.finishDirectory(false);
    }
    t.addEntry(256, 4, 1, {100});
    t.addEntry(34665, 4, 1, {next});
    t.addEntry(257, 4, 1, {50});
    t.finishDirectory(true);
    parsed_t p;
    parse(t.bytes(), p.info);
    // Levels 1..4 are read (nesting 1..4); the fifth is refused, so the last focal length is 4.
    EXPECT_FLOAT_EQ(p.info.focalLength, 4.0f);
    EXPECT_EQ(p.info.height, 50u);

    // A second ImageWidth ends only the sub-directory that holds it.
    tiffBuilder s;
    s.addEntry(256, 4, 1, {7});
    s.addEntry(37386, 5, 1, {(uint64_t(9) << 32) | 1});
    const uint64_t sub = s.finishDirectory(false);
    s.addEntry(256, 4, 1, {100});
    s.addEntry(34665, 4, 1, {sub});
    s.addEntry(257, 4, 1, {50});
    s.finishDirectory(true);
    parse(s.bytes(), p.info);
    EXPECT_EQ(p.info.width, 100u);
    EXPECT_EQ(p.info.height, 50u);
    EXPECT_FLOAT_EQ(p.info.focalLength, 0.0f);
}

TEST(exifParser, directoryLoopsAndBadPointersStayInside)
{
    // An EXIF pointer to its own directory loops only until the nesting limit.
    tiffBuilder t;
    t.addEntry(256, 4, 1, {10});
    t.addEntry(34665, 4, 1, {8});
    t.addEntry(33434, 4, 1, {99999999}); // value pointer past the end (LONG fits; keep it legal)
    const uint64_t dir = t.finishDirectory(true, 8);
    EXPECT_EQ(dir, 8u);
    parsed_t p;
    parse(t.bytes(), p.info);
    EXPECT_EQ(p.info.width, 10u);

    tiffBuilder u;
    QByteArray field = u.put(0x7fffff00, 4);
    u.addRawEntry(271, 2, 100, field);   // text pointer past the end
    u.addRawEntry(273, 4, 65536, field); // strip array pointer past the end
    u.addEntry(257, 4, 1, {5});
    u.finishDirectory(true, 0x7ffffff0); // link past the end
    parse(u.bytes(), p.info);
    EXPECT_EQ(p.info.height, 5u);
    EXPECT_EQ(p.info.cameraMake[0], 0);
    EXPECT_TRUE(p.info.stripOffsets.empty());
}

TEST(exifParser, realValues)
{
    exifInfo_t info{};
    const uint8_t rational[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    info.bigEndian = true;
    uint32_t n = 7, d = 7;
    EXPECT_EQ(exifGetReal(&info, rational, 5, &n, &d), 0.0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(d, 0u);
    const uint8_t negative[2] = {0xff, 0xfe};
    EXPECT_EQ(exifGetInteger(&info, negative, 8), -2);
    EXPECT_EQ(exifGetInteger(&info, negative, 3), 65534);
    EXPECT_EQ(exifGetInteger(&info, negative, 2), 0);
    EXPECT_EQ(exifTypeSize(13), 0u);
    EXPECT_EQ(exifTypeSize(16), 8u);
}

TEST(exifParser, directoriesLinkedManyTimesAreReadOnce)
{
    // Every entry of a directory links back at it: each link followed down to the nesting limit
    // took about N^5 entry reads (60 entries: 9 s, 100: hours). Each directory is read once now.
    tiffBuilder t;
    for (int k = 0; k < 60; ++k)
        t.addEntry(34665, 4, 1, {8});
    t.addEntry(257, 4, 1, {7});
    ASSERT_EQ(t.finishDirectory(true), 8u);
    QFile found(fuzzSeedPath("tiffFuzzer", "exif-ifd-loop.tiff"));
    ASSERT_TRUE(found.open(QIODevice::ReadOnly)) << found.fileName().toStdString();
    for (const QByteArray &bytes : {t.bytes(), found.readAll()}) {
        QElapsedTimer clock;
        clock.start();
        parsed_t p;
        parse(bytes, p.info);
        // Milliseconds in a sanitized build; the bound only tells a read from a hang.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(p.info.orientation, 0);
    }
    parsed_t p;
    parse(t.bytes(), p.info);
    EXPECT_EQ(p.info.height, 7u);

    // The same block as the EXIF of a camera JPEG, through the JPEG reader.
    QElapsedTimer clock;
    clock.start();
    exifInfo_t info{};
    getExifFromJPEG(fuzzSeedPath("jpegExifFuzzer", "exif-ifd-loop.jpg"), &info);
    exifInfoRelease(info);
    EXPECT_LT(clock.elapsed(), 5000);
}

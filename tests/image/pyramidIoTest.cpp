/*
 * Checks how a pyramid gets its level 0 to and from temp files, compressed mask files and QImage.
 * Most tests write a known level, read it into a second pyramid and compare the samples. The
 * others hand over short, damaged or unsuitable input and expect a refusal, for the mask files
 * with the target samples left alone. Temp files hold raw samples, while a mask file is a four
 * byte length followed by a compressed stream.
 */
#include "engine/image/pyramid.h"
#include "tests/image/imageTestSupport.h"
#include "tests/support/testSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace
{

// Copies level 0 as plain bytes whatever the sample type; this works because ucData, usData and
// fData are views of the same buffer.
QByteArray level0(const pyramid &p)
{
    return QByteArray(reinterpret_cast<const char *>(p.levels[0].ucData), int(p.level0Bytes()));
}

} // namespace

TEST(pyramidIoTest, RealPhotoRoundTripsThroughTempFile)
{
    const QString rel = "brackets/frobisher_window_canon_5d2/IMG_2600.jpg";
    REQUIRE_SAMPLE(rel);
    const QImage photo = QImage(samplePath(rel)).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(photo.isNull());

    for (int type : {2, 8}) {
        SCOPED_TRACE(type == 2 ? "16-bit RGB" : "float RGB");
        pyramidOwner_t source;
        ASSERT_TRUE(source.p.makePyramid(photo.width(), photo.height(), 3, type, 3));
        for (int y = 0; y < photo.height(); ++y) {
            // Rows are fetched one by one because QImage pads its lines to four bytes, while level
            // 0 is packed without gaps.
            const uchar *line = photo.constScanLine(y);
            for (int x = 0; x < photo.width() * 3; ++x) {
                const int64_t i = int64_t(y) * photo.width() * 3 + x;
                // 257 stretches 8 bits over the full 16-bit range: 255 * 257 = 65535.
                if (type == 2)
                    source.p.levels[0].usData[i] = uint16_t(line[x] * 257);
                else
                    source.p.levels[0].fData[i] = line[x] / 255.0f;
            }
        }
        QTemporaryFile file(scratchDir() + "/photoXXXXXX");
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(source.p.writeToTempFile(&file));
        // The pyramid has three levels, but the file holds level 0 alone.
        EXPECT_EQ(file.size(), source.p.level0Bytes());

        pyramidOwner_t back;
        ASSERT_TRUE(back.p.makePyramid(photo.width(), photo.height(), 3, type, 3));
        ASSERT_TRUE(back.p.readFromTempFile(&file));
        EXPECT_TRUE(level0(back.p) == level0(source.p));

        // One byte short: refused.
        ASSERT_TRUE(file.resize(file.size() - 1));
        pyramidOwner_t shortRead;
        ASSERT_TRUE(shortRead.p.makePyramid(photo.width(), photo.height(), 1, type, 3));
        EXPECT_FALSE(shortRead.p.readFromTempFile(&file));
    }
}

TEST(pyramidIoTest, RectangleRoundTripRestoresOnlyThatRectangle)
{
    pyramidOwner_t a, b;
    ASSERT_TRUE(a.p.makePyramid(64, 40, 1, 2, 3));
    ASSERT_TRUE(b.p.makePyramid(64, 40, 1, 2, 3));
    fillLevel0(a.p, 7);
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ASSERT_TRUE(a.p.writeToTempFile(&buffer, 10, 20, 30, 25));
    EXPECT_EQ(buffer.size(), 600); // 5 rows of 20 pixels x 6 bytes
    // The file holds the rectangle's rows packed from its start, so reading needs the same corners
    // as writing. The samples outside must still be the zeros makePyramid left there.
    ASSERT_TRUE(b.p.readFromTempFile(&buffer, 10, 20, 30, 25));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const int64_t i = (int64_t(y) * 64 + x) * 3 + c;
                const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
                ASSERT_EQ(b.p.levels[0].usData[i], inside ? a.p.levels[0].usData[i] : 0) << x << "," << y;
            }
    // In order: no columns, no rows, a left edge below 0, a right edge past 64 and a bottom edge
    // past 40.
    struct {
        int x1, y1, x2, y2;
    } refused[] = {{10, 20, 10, 25}, {10, 25, 30, 25}, {-1, 0, 5, 5}, {0, 0, 65, 5}, {0, 0, 5, 41}};
    for (const auto &r : refused) {
        EXPECT_FALSE(a.p.writeToTempFile(&buffer, r.x1, r.y1, r.x2, r.y2));
        EXPECT_FALSE(a.p.readFromTempFile(&buffer, r.x1, r.y1, r.x2, r.y2));
    }
    EXPECT_FALSE(a.p.readFromTempFile(nullptr));
}

TEST(pyramidIoTest, MaskBlockIntoMatchingAndMismatchingSizes)
{
    pyramidOwner_t mask;
    ASSERT_TRUE(mask.p.makePyramid(100, 50, 1, 1, 1));
    fillLevel0(mask.p, 3);
    const QString path = scratchDir() + "/mask.bin";
    mask.p.dumpRawData_b1(path);

    // What counts is the number of samples, not the shape: 50 x 100 is 5000 like the stored 100 x
    // 50, while 100 x 51 is 5100 and 99 x 50 is 4950.
    struct {
        int w, h;
        bool ok;
    } cases[] = {{100, 50, true}, {50, 100, true}, {100, 51, false}, {99, 50, false}};
    for (const auto &c : cases) {
        pyramidOwner_t into;
        ASSERT_TRUE(into.p.makePyramid(c.w, c.h, 1, 1, 1));
        std::memset(into.p.levels[0].ucData, 0x5A, size_t(c.w) * c.h);
        EXPECT_EQ(into.p.readRawData_b1(path), c.ok) << c.w << " x " << c.h;
        if (c.ok)
            EXPECT_EQ(std::memcmp(into.p.levels[0].ucData, mask.p.levels[0].ucData, 5000), 0);
        else
            for (int i = 0; i < c.w * c.h; ++i)
                ASSERT_EQ(into.p.levels[0].ucData[i], 0x5A); // unchanged
    }
}

TEST(pyramidIoTest, BrokenMaskBlocksAreRefused)
{
    pyramidOwner_t mask;
    ASSERT_TRUE(mask.p.makePyramid(100, 50, 1, 1, 1));
    fillLevel0(mask.p, 5);
    const QString good = scratchDir() + "/good.bin";
    mask.p.dumpRawData_b1(good);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 8);

    // compressBound gives the most bytes zlib can need for 5000 samples, so one byte more cannot
    // be the length of a real mask of this size.
    const uint32_t tooLong = uint32_t(compressBound(5000) + 1);
    QByteArray corrupt = bytes;
    // Starting at 6 keeps the length and the first two stream bytes, so the damage sits inside the
    // compressed data and has to be found while unpacking.
    for (int i = 6; i < corrupt.size(); i += 3)
        corrupt[i] = char(corrupt[i] ^ 0x55);
    struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"zero length", QByteArray(4, '\0')},
        {"length beyond compressBound", QByteArray(reinterpret_cast<const char *>(&tooLong), 4) + bytes.mid(4)},
        {"truncated", bytes.left(bytes.size() - 10)},
        {"corrupt stream", corrupt},
    };
    for (const auto &c : cases) {
        const QString path = scratchDir() + "/broken.bin";
        writeFile(path, c.content);
        pyramidOwner_t into;
        ASSERT_TRUE(into.p.makePyramid(100, 50, 1, 1, 1));
        std::memset(into.p.levels[0].ucData, 9, 5000);
        EXPECT_FALSE(into.p.readRawData_b1(path)) << c.name;
        EXPECT_EQ(into.p.levels[0].ucData[4999], 9) << c.name;
    }
    pyramidOwner_t into;
    ASSERT_TRUE(into.p.makePyramid(100, 50, 1, 1, 1));
    EXPECT_FALSE(into.p.readRawData_b1(scratchDir() + "/missing.bin"));
}

TEST(pyramidIoTest, MaskBlockOnlyForEightBitOneChannel)
{
    for (auto [type, channels] : {std::pair{2, 1}, std::pair{1, 3}}) {
        pyramidOwner_t p;
        ASSERT_TRUE(p.p.makePyramid(10, 10, 1, type, channels));
        const QString path = scratchDir() + QString("/never_%1_%2.bin").arg(type).arg(channels);
        p.p.dumpRawData_b1(path);
        // dumpRawData_b1 gives no result to test here, so the refusal shows in the file not being
        // there.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(p.p.readRawData_b1(path));
    }
}

TEST(pyramidIoTest, ReadFromImage)
{
    pyramidOwner_t mask;
    ASSERT_TRUE(mask.p.makePyramid(4, 3, 1, 1, 1));
    QImage opaque(4, 3, QImage::Format_RGB32);
    opaque.fill(qRgb(30, 60, 90));
    // The result is 0 for an image of the same size, 1 for one that had to be scaled and -1 for a
    // refusal. Sample value 60 differs from qGray, whose weights would give 54.
    EXPECT_EQ(mask.p.readFromImage(opaque), 0);
    EXPECT_EQ(mask.p.levels[0].ucData[0], 60);
    QImage clear(4, 3, QImage::Format_ARGB32);
    clear.fill(qRgba(200, 200, 200, 0));
    EXPECT_EQ(mask.p.readFromImage(clear), 0);
    // The colour is 200, but alpha 0 must turn the mask sample to 0.
    EXPECT_EQ(mask.p.levels[0].ucData[5], 0);
    QImage larger(8, 6, QImage::Format_RGB888);
    larger.fill(QColor(90, 90, 90));
    EXPECT_EQ(mask.p.readFromImage(larger), 1);
    EXPECT_EQ(mask.p.levels[0].ucData[11], 90);
    EXPECT_EQ(mask.p.readFromImage(QImage()), -1);

    pyramidOwner_t hdr;
    ASSERT_TRUE(hdr.p.makePyramid(4, 3, 1, 8, 1));
    EXPECT_EQ(hdr.p.readFromImage(opaque), -1);
}

TEST(pyramidIoTest, SaveToImageConvertsTo8Bit)
{
    pyramidOwner_t p;
    ASSERT_TRUE(p.p.makePyramid(3, 2, 1, 2, 1));
    for (int i = 0; i < 6; ++i)
        p.p.levels[0].usData[i] = 0x1234;
    const QString path = scratchDir() + "/gray.png";
    p.p.saveToImage(path);
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixel(2, 1), qRgb(0x12, 0x12, 0x12));

    pyramidOwner_t s;
    ASSERT_TRUE(s.p.makePyramid(1, 1, 1, 4, 3));
    s.p.levels[0].sData[0] = -300; // -300 / 256 = -1, low byte 0xFF
    s.p.levels[0].sData[1] = 0x4000;
    // 255 / 256 is 0: the high byte is taken without rounding up.
    s.p.levels[0].sData[2] = 255;
    const QString rgb = scratchDir() + "/rgb.png";
    s.p.saveToImage(rgb);
    EXPECT_EQ(QImage(rgb).pixel(0, 0), qRgb(0xFF, 0x40, 0));
}

TEST(pyramidIoTest, FailedWritesAreReported)
{
    pyramidOwner_t p;
    ASSERT_TRUE(p.p.makePyramid(16, 8, 1, 8, 3));
    QByteArray storage;
    QBuffer readOnly(&storage);
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_FALSE(p.p.writeToTempFile(&readOnly));
    // The rectangle itself is valid, so the read-only device is the reason for the refusal.
    EXPECT_FALSE(p.p.writeToTempFile(&readOnly, 0, 0, 4, 4));
    EXPECT_FALSE(p.p.writeToTempFile(nullptr));
}

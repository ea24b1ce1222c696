/*
 * Checks decodeJpegRgb16 and readJpegSize against Qt's image reader. For each file toolkitPixels
 * supplies the stored picture, turned derives the expected result for a rotation or a crop, and
 * the decoder's buffer must equal it sample for sample. A callback also watches the decoding
 * itself, to see that rows are announced in order and hold their final pixels at that moment.
 * Inputs that cannot be decoded must give the fitting result code and leave a prefilled buffer
 * untouched. Tests that depend on sample files or on ImageMagick are skipped when these are
 * absent.
 */
#include "engine/input/jpegDecoder.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The direct JPEG decoder against the toolkit's own reader (another code path over the same
// library), with the turns written out as plain index loops.
namespace
{

/// The file as the toolkit reads it, as stored (no orientation), 16-bit RGB of each byte x 257.
std::vector<uint16_t> toolkitPixels(const QString &path, int *w, int *h)
{
    QImageReader reader(path);
    // An applied orientation would swap width and height for a file tagged as lying on its side;
    // here the turns must come from turned alone.
    reader.setAutoTransform(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB888);
    *w = image.width();
    *h = image.height();
    std::vector<uint16_t> out(size_t(*w) * size_t(*h) * 3);
    // Multiplying by 257 repeats the byte, so 255 becomes 65535 and 0 stays 0. Rows are fetched
    // one by one because QImage pads them to a multiple of four bytes. An unreadable file gives
    // size 0 and an empty vector.
    for (int y = 0; y < *h; ++y)
        for (int i = 0; i < *w * 3; ++i)
            out[size_t(y) * size_t(*w) * 3 + size_t(i)] = uint16_t(image.constScanLine(y)[i] * 257);
    return out;
}

/// The top-left w x h of a source of width sw, turned: -1 none, 0 counter-clockwise, 1 half, 2 clockwise.
std::vector<uint16_t> turned(const std::vector<uint16_t> &src, int sw, int w, int h, int turn)
{
    const bool quarter = turn == 0 || turn == 2;
    // A quarter turn swaps the sides of the result.
    const int ow = quarter ? h : w, oh = quarter ? w : h;
    std::vector<uint16_t> out(size_t(ow) * size_t(oh) * 3);
    for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox) {
            // Each output pixel looks up its source. For a 3 x 2 picture turned clockwise, output
            // (0, 0) reads source (0, 1), the bottom left corner; turned counter-clockwise it
            // reads (2, 0), the top right one.
            int sx = ox, sy = oy;
            if (turn == 2) { // clockwise: the left column becomes the top row
                sx = oy;
                sy = h - 1 - ox;
            } else if (turn == 0) {
                sx = w - 1 - oy;
                sy = ox;
            } else if (turn == 1) {
                sx = w - 1 - ox;
                sy = h - 1 - oy;
            }
            // Source rows are stepped by the full width sw, not by the crop width w, so the crop
            // is cut out first and then turned.
            for (int c = 0; c < 3; ++c)
                out[(size_t(oy) * ow + ox) * 3 + c] = src[(size_t(sy) * sw + sx) * 3 + c];
        }
    return out;
}

QString writeToolkitJpeg(const QString &name, QImage::Format format, bool progressive)
{
    // Neither 173 nor 91 is a multiple of 8, so the right and bottom edges end in partly used JPEG
    // blocks.
    QImage image(173, 91, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           format == QImage::Format_Grayscale8 ? uint((x * 7 + y * 3) & 255)
                                                               : qRgb((x * 5) & 255, (y * 11) & 255, (x ^ y) & 255));
    const QString path = scratchDir() + "/" + name;
    QImageWriter writer(path, "jpg");
    // Lossy compression does no harm, because both readers are compared on the finished file and
    // never with this image.
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << name.toStdString();
    return path;
}

} // namespace

TEST(jpegDecoder, matchesToolkitReaderForEveryTurn)
{
    // Chroma layouts 4:2:2, 4:2:0 and 4:4:4, odd sizes, a camera file, grey and progressive files,
    // and a file cut inside its scan (the library fills the rest, as for the toolkit).
    QStringList files;
    for (const char *sample : {"exif/Canon_PowerShot_SX60HS_incamera_hdr_orient6.jpg", "exif/Fujifilm_FinePix_E500.jpg",
                               "exif/Konica_Minolta_DiMAGE_Z3.jpg", "brackets/ghost_hall_canon_t2i/IMG_0959.JPG",
                               "brackets/room_lamp_7exp_canon_t2i/stack_room_exp_0.jpg"}) {
        if (!QFile::exists(samplePath(sample)))
            GTEST_SKIP() << "sample file not present: " << samplePath(sample).toStdString();
        files << samplePath(sample);
    }
    files << writeToolkitJpeg("grey.jpg", QImage::Format_Grayscale8, false)
          << writeToolkitJpeg("progressive.jpg", QImage::Format_RGB32, true);
    QFile whole(files[3]);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Half of a camera file's bytes keeps the header but ends inside the picture data.
    files << writeScratchFile("cut.jpg", whole.read(whole.size() / 2));

    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        int w = 0, h = 0;
        const std::vector<uint16_t> stored = toolkitPixels(path, &w, &h);
        ASSERT_GT(w, 0);
        for (int turn = -1; turn <= 2; ++turn) {
            SCOPED_TRACE(turn);
            // The turn changes the shape but not the number of samples, so one size fits the four
            // turns. A decoded sample has two equal bytes, which 0xABCD has not, so an unwritten
            // sample cannot match by chance.
            std::vector<uint16_t> out(size_t(w) * size_t(h) * 3, 0xABCD);
            const std::vector<uint16_t> expected = turned(stored, w, w, h, turn);
            // Rows told final hold their final pixels then, each row is told once, in the stated order.
            const bool quarter = turn == 0 || turn == 2;
            const int ow = quarter ? h : w, oh = quarter ? w : h;
            const size_t rowSamples = size_t(ow) * 3;
            std::vector<int> told(size_t(oh), 0);
            // A half turn fills the picture from the bottom up, so its expected position starts at
            // the end and moves down.
            int next = turn == 1 ? oh : 0;
            bool inOrder = true, finalWhenTold = true;
            // Unturned rows must continue where the last call stopped. After a half turn each
            // block must end where the previous one began: with 100 rows, a call (92, 8) fits and
            // moves the mark to 92. A quarter turn must report the whole picture in one call,
            // since each output row needs a pixel from every source row.
            const auto rowsFinal = [&](int first, int count) {
                if (turn == -1)
                    inOrder = inOrder && first == next;
                else if (turn == 1)
                    inOrder = inOrder && first + count == next;
                else
                    inOrder = inOrder && first == 0 && count == oh;
                next = turn == 1 ? first : first + count;
                // The bounds keep a wrong report from indexing outside the two buffers.
                for (int y = first; y < first + count && y >= 0 && y < oh; ++y) {
                    ++told[size_t(y)];
                    // The comparison runs inside the callback, while decoding is still going on;
                    // checking afterwards could not show that a row was announced too early.
                    finalWhenTold =
                        finalWhenTold && std::equal(out.begin() + y * rowSamples, out.begin() + (y + 1) * rowSamples,
                                                    expected.begin() + y * rowSamples);
                }
            };
            ASSERT_EQ(decodeJpegRgb16(path, w, h, turn, out.data(), rowsFinal), jpegDecoded);
            ASSERT_EQ(out, expected);
            EXPECT_TRUE(inOrder);
            EXPECT_TRUE(finalWhenTold);
            // One count per row catches both rows announced twice and rows left out.
            EXPECT_EQ(told, std::vector<int>(size_t(oh), 1));
        }
        // A smaller size asked for gives the top-left corner and writes nothing past it.
        const int cw = w - 3, ch = h - 5;
        // The three extra samples are a guard behind the crop; they are cut off again before the
        // whole buffer is compared.
        std::vector<uint16_t> corner(size_t(cw) * size_t(ch) * 3 + 3, 0xABCD);
        // The row callback is left out here, so it is optional.
        ASSERT_EQ(decodeJpegRgb16(path, cw, ch, 2, corner.data()), jpegDecoded);
        EXPECT_EQ(corner.back(), 0xABCD);
        corner.resize(corner.size() - 3);
        ASSERT_EQ(corner, turned(stored, w, cw, ch, 2));
    }
}

TEST(jpegDecoder, refusesBrokenAndTooSmallFilesWithoutWriting)
{
    const QString sample = "exif/Canon_40D.jpg"; // 100 x 68
    REQUIRE_SAMPLE(sample);
    QFile source(samplePath(sample));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QByteArray notJpeg(4096, 'x');
    // The last two cases ask for one column or one row more than the file has, which must fail
    // rather than be padded.
    struct case_t {
        const char *name;
        QString path;
        int w, h;
    } cases[] = {
        {"missing", scratchDir() + "/no such file.jpg", 100, 68},
        {"not a JPEG", writeScratchFile("text.jpg", notJpeg), 100, 68},
        {"cut in its header", writeScratchFile("header.jpg", bytes.left(300)), 100, 68},
        {"empty", writeScratchFile("empty.jpg", QByteArray()), 100, 68},
        {"wider than the file", samplePath(sample), 101, 68},
        {"taller than the file", samplePath(sample), 100, 69},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> out(size_t(c.w) * size_t(c.h) * 3, 0xABCD);
        EXPECT_EQ(decodeJpegRgb16(c.path, c.w, c.h, -1, out.data()), jpegFailed);
        // The buffer must be unchanged as a whole, so sizes and headers have to be checked before
        // the first row is written.
        EXPECT_EQ(out, std::vector<uint16_t>(out.size(), 0xABCD));
    }
    // The real broken sample of the set decodes as the toolkit reads it, or fails cleanly.
    const QString broken = "exif/broken_invalid_image01551.jpg";
    if (QFile::exists(samplePath(broken))) {
        int w = 0, h = 0;
        const std::vector<uint16_t> reference = toolkitPixels(samplePath(broken), &w, &h);
        std::vector<uint16_t> out(size_t(std::max(1, w * h * 3)));
        const jpegDecodeResult_t r =
            decodeJpegRgb16(samplePath(broken), std::max(1, w), std::max(1, h), -1, out.data());
        // The pixels are judged only when Qt delivers a picture; then either a refusal or an exact
        // match is accepted.
        if (w > 0) {
            EXPECT_TRUE(r == jpegFailed || out == reference);
        }
    }
}

// A CMYK file is sound but of a kind this decoder hands over, so it has its own result, distinct
// from jpegFailed, and the buffer stays free for another reader.
TEST(jpegDecoder, leavesCmykFilesToTheToolkit)
{
    const QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    const QString ppm = scratchDir() + "/plain.ppm";
    QImage plain(40, 30, QImage::Format_RGB888);
    plain.fill(QColor(200, 80, 20));
    ASSERT_TRUE(plain.save(ppm));
    const QString cmyk = scratchDir() + "/cmyk.jpg";
    ASSERT_EQ(QProcess::execute(convert, {ppm, "-colorspace", "CMYK", cmyk}), 0);
    std::vector<uint16_t> out(40 * 30 * 3, 0xABCD);
    EXPECT_EQ(decodeJpegRgb16(cmyk, 40, 30, -1, out.data()), jpegUnsupported);
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), 0xABCD));
}

TEST(jpegDecoder, readsTheSizeTheToolkitReads)
{
    // Every JPEG of the samples (by content, whatever its name), then broken ones: the size the
    // toolkit's reader gives, and a refusal where it gives none.
    QStringList paths;
    QDirIterator it(samplePath(""), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // FF D8 is the JPEG start-of-image marker; the explicit length of 2 compares just these
        // bytes, whatever the file's suffix.
        if (file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFF\xD8", 2))
            paths << path;
    }
    if (paths.isEmpty())
        GTEST_SKIP() << "no JPEG among the samples in " << samplePath("").toStdString();
    QFile first(paths.first());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    // These inputs fail at different depths: no file, a cut header, a bare signature, a signature
    // followed by text, text alone and no bytes at all.
    paths << scratchDir() + "/no such file.jpg" << writeScratchFile("cut.jpg", bytes.left(300))
          << writeScratchFile("signature only.jpg", QByteArray("\xFF\xD8", 2))
          << writeScratchFile("signature then text.jpg", QByteArray("\xFF\xD8", 2) + QByteArray(4096, 'x'))
          << writeScratchFile("text.jpg", QByteArray(4096, 'x')) << writeScratchFile("empty.jpg", QByteArray());
    int readable = 0;
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Naming the format makes Qt try its JPEG reader first, also for samples whose suffix says
        // something else.
        QImageReader reader(path, "jpg");
        // A default QSize is invalid, so a file that Qt cannot read demands a refusal from
        // readJpegSize as well.
        const QSize expected = reader.canRead() ? reader.size() : QSize();
        int w = -1, h = -1;
        const bool read = readJpegSize(path, &w, &h);
        EXPECT_EQ(read, expected.isValid());
        if (read && expected.isValid()) {
            EXPECT_EQ(QSize(w, h), expected);
            ++readable;
        }
    }
    // Without this count the test would also pass if both readers refused every file.
    EXPECT_GT(readable, 0);
}

// The built program run with "--auto" on inputs a new user might hand it: each run must end on its
// own, with the exit status that tells the failures apart, one line on standard error naming the
// file and the cause, and nothing in the output folder unless the result was written.
#include "engine/tonemap/settingsFile.h"
#include "tests/support/codecTestTools.h"
#include "tests/support/fifoWatch.h"
#include "tests/support/programRun.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/testSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

const char *bracketDir = "brackets/frobisher_window_canon_5d2/";
const char *otherSize = "brackets/ghost_hall_canon_t2i/IMG_0959.JPG";
const char *radiance = "hdr/vips_sample_rle.hdr";
const char *openExr = "hdr/openexr_Desk_half_piz.exr";
const char *bmp = "formats/imageio_chelsea_24bit.bmp";
const char *png16 = "formats/vips_sample_16bit.png";

// A run of a sanitized build takes seconds alone but over a minute on a loaded machine (a phone's
// 8-megapixel photo through lens correction); only a run that waits for an answer comes near this.
constexpr int boundMs = 240000;

struct inputCase_t {
    const char *name;
    QStringList inputs;   ///< relative to the case's folder, or absolute
    int status;           ///< expected exit status
    QString named;        ///< the file the stderr line names ("" for none expected)
    QStringList cause;    ///< words of the cause, any of which the line holds
    bool warningExpected; ///< a "warning:" line as well (the run still succeeds)
};

QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// The PNG chunk check: CRC-32, reflected polynomial 0xEDB88320, bit by bit as the PNG book gives it.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return be32(quint32(data.size())) + typed + be32(crc32Of(typed));
}

// A valid PNG signature and IHDR (by the PNG book) claiming side x side RGB pixels, and a few bytes of
// data.
QByteArray hugePng(quint32 side)
{
    QByteArray header = be32(side) + be32(side);
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", QByteArray());
}

// A little-endian baseline TIFF (TIFF 6.0 layout) claiming side x side 8-bit RGB in one strip.
QByteArray hugeTiff(quint32 side)
{
    struct entry_t {
        quint16 tag, type;
        quint32 value;
    } entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},    {259, 3, 1}, {262, 3, 2},
                   {273, 4, 8},    {277, 3, 3},    {278, 4, side}, {279, 4, 16}};
    QByteArray tiff = QByteArray("II*\0", 4) + le32(8 + 16) + QByteArray(16, 0);
    tiff += le16(quint16(std::size(entries)));
    for (const entry_t &e : entries) {
        tiff += le16(e.tag) + le16(e.type) + le32(1);
        tiff += e.type == 3 ? le16(quint16(e.value)) + le16(0) : le32(e.value);
    }
    return tiff + le32(0);
}

// A Radiance header (Greg Ward's format description) claiming side x side pixels.
QByteArray hugeRadiance(quint32 side)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(side) + " +X " + QByteArray::number(side) +
           "\n" + QByteArray(16, 0);
}

// A PNG whose header claims side x side RGB pixels, padded with a comment chunk to `bytes`, so that
// its length could hold that many pixels as a compressed photo.
QByteArray paddedHugePng(quint32 side, int bytes)
{
    QByteArray png = hugePng(side);
    const int iend = png.size() - 12;
    const QByteArray comment = QByteArray("Comment") + '\0' + QByteArray(std::max(0, bytes - png.size() - 20), 'x');
    png.insert(iend, pngChunk("tEXt", comment));
    return png;
}

// A camera JPEG whose frame header (the first SOF0 or SOF2 segment, ITU T.81 B.2.2) is made to
// claim width x height.
QByteArray jpegClaiming(QByteArray jpeg, quint16 width, quint16 height)
{
    for (int i = 2; i + 9 < jpeg.size();) {
        if (quint8(jpeg[i]) != 0xFF)
            return QByteArray();
        const quint8 marker = quint8(jpeg[i + 1]);
        const int length = (quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
        i += 2 + length;
    }
    return QByteArray();
}

QStringList bracket()
{
    return samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
}

/// "lumetra --auto" on the inputs in `root`, writing into root/out; with an empty
/// `workingFolder` the run is given "--output_dir", else it starts in that folder without one and
/// what is left is read from there. Logging off, as a new user has it: the stderr line is the
/// only word of the run.
programSetup_t autoSetup(const QString &root, const QStringList &inputs, const QString &workingFolder = QString(),
                         const QByteArray &moreSettings = QByteArray(), const QStringList &switches = QStringList())
{
    programSetup_t setup;
    setup.root = root;
    setup.workingFolder = workingFolder;
    setup.listedFolder = workingFolder;
    setup.moreSettings = moreSettings;
    setup.boundMs = boundMs;
    setup.arguments = QStringList{"--auto"} + switches;
    if (workingFolder.isEmpty())
        setup.arguments << "--output_dir=" + root + "/out";
    setup.arguments += inputs;
    return setup;
}

programRun_t runAuto(const QString &root, const QStringList &inputs, const QString &workingFolder = QString(),
                     const QByteArray &moreSettings = QByteArray(), const QStringList &switches = QStringList())
{
    return runProgram(autoSetup(root, inputs, workingFolder, moreSettings, switches));
}

} // namespace

TEST(autoRun, everyInputEndsTheRunWithItsStatusCauseAndNothingLeft)
{
    const QString img0 = samplePath(QString(bracketDir) + "IMG_2600.jpg");
    const QString img1 = samplePath(QString(bracketDir) + "IMG_2601.jpg");
    const QString img2 = samplePath(QString(bracketDir) + "IMG_2602.jpg");
    for (const QString &s : {img0, img1, img2, samplePath(otherSize), samplePath(radiance), samplePath(openExr),
                             samplePath(bmp), samplePath(png16)})
        if (!QFile::exists(s))
            GTEST_SKIP() << "sample file not present: " << s.toStdString();

    const QString root = scratchDir();
    const QString inputs = root + "/inputs";
    QDir().mkpath(inputs + "/folder.jpg");
    writeFile(inputs + "/zero.jpg", QByteArray());
    writeFile(inputs + "/text.jpg", "These are notes about the trip, not a photo.\n");
    QByteArray noise(20000, 0);
    QRandomGenerator random(20261215); // the same bytes every run
    for (char &c : noise)
        c = char(random.bounded(256));
    noise[0] = 'R'; // not the two bytes that mark a JPEG
    writeFile(inputs + "/random.jpg", noise);
    writeFile(inputs + "/huge.tif", hugeTiff(100000));
    writeFile(inputs + "/huge.png", hugePng(100000));
    writeFile(inputs + "/huge.hdr", hugeRadiance(100000));
    // Sizes whose working images need over a hundred gigabytes, more than any machine the tests run
    // on, in files long enough to be believed: refused before a byte is decoded.
    writeFile(inputs + "/vast.png", paddedHugePng(65000, 20000));
    {
        QFile camera(img1);
        ASSERT_TRUE(camera.open(QIODevice::ReadOnly));
        const QByteArray vast = jpegClaiming(camera.readAll(), 65000, 65000);
        ASSERT_FALSE(vast.isEmpty());
        writeFile(inputs + "/vast.jpg", vast);
    }
    QFile original(img0);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray whole = original.readAll();
    writeFile(inputs + "/cut.jpg", whole.left(whole.size() / 2));
    writeFile(inputs + "/broken.lmpx", QByteArray("LMPX") + QByteArray(300, '\x5a'));
    // A BMP copy broken off after a tenth of its bytes: the rows it lacks are the top ones.
    QFile bitmap(samplePath(bmp));
    ASSERT_TRUE(bitmap.open(QIODevice::ReadOnly));
    writeFile(inputs + "/cut.bmp", bitmap.readAll().left(40685));
    if (HasFatalFailure())
        return;
    const QString in = inputs + "/";

    const std::vector<inputCase_t> cases = {
        {"zero-byte", {in + "zero.jpg"}, 2, "zero.jpg", {"empty"}, false},
        {"text", {in + "text.jpg"}, 2, "text.jpg", {"header", "format"}, false},
        {"random bytes", {in + "random.jpg"}, 2, "random.jpg", {"header", "format"}, false},
        {"missing", {in + "missing.jpg"}, 2, "missing.jpg", {"no such file"}, false},
        {"folder", {in + "folder.jpg"}, 2, "folder.jpg", {"folder"}, false},
        {"two sizes", {img0, samplePath(otherSize)}, 3, "IMG_0959.JPG", {"same size"}, false},
        {"huge TIFF", {in + "huge.tif"}, 2, "huge.tif", {"100000 x 100000"}, false},
        {"huge PNG", {in + "huge.png"}, 2, "huge.png", {"100000 x 100000"}, false},
        {"huge Radiance", {in + "huge.hdr"}, 2, "huge.hdr", {"100000 x 100000"}, false},
        {"PNG too large for the machine", {in + "vast.png"}, 2, "vast.png", {"Not enough memory!"}, false},
        {"JPEG too large for the machine", {in + "vast.jpg"}, 2, "vast.jpg", {"Not enough memory!"}, false},
        {"broken project", {in + "broken.lmpx"}, 2, "broken.lmpx", {"project"}, false},
        {"cut-short JPEG", {in + "cut.jpg"}, 0, "cut.jpg", {"cut short"}, true},
        {"cut-short BMP", {in + "cut.bmp"}, 2, "cut.bmp", {"damaged or cut short"}, false},
        {"16-bit PNG", {samplePath(png16)}, 2, "vips_sample_16bit.png", {"unsupported image format"}, false},
        {"BMP", {samplePath(bmp)}, 0, "", {}, false},
        {"bracket", {img0, img1, img2}, 0, "", {}, false},
        {"single JPEG", {img1}, 0, "", {}, false},
        {"Radiance", {samplePath(radiance)}, 0, "", {}, false},
        {"OpenEXR", {samplePath(openExr)}, 0, "", {}, false},
    };

    // Runs in a few threads: each program run has its own settings, home, temporary and output
    // folders.
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < cases.size(); ++i)
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), cases[i].inputs));
    const std::vector<programRun_t> outcomes = runPrograms(setups);

    for (size_t i = 0; i < cases.size(); ++i) {
        const inputCase_t &c = cases[i];
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(c.name);
        const QList<QByteArray> lines = programLines(o.err);
        const QString said = QString::fromLocal8Bit(lines.join(" | "));
        std::printf("%-16s status %2d  %6.1f s  left %d  %s\n", c.name, o.status, o.ms / 1000.0, int(o.left.size()),
                    qPrintable(said));
        if (!o.ended) {
            ADD_FAILURE() << "the run waited; stderr: " << o.err.constData();
            continue;
        }
        EXPECT_EQ(o.status, c.status) << o.err.constData();
        // Whichever way the run ended, its working folder went with it.
        EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
        if (c.status != 0) {
            // One line, "lumetra: <file>: <cause>", and nothing written.
            ASSERT_EQ(lines.size(), 1) << o.err.constData();
            EXPECT_TRUE(lines[0].startsWith("lumetra: ")) << said.toStdString();
            EXPECT_TRUE(said.contains(c.named)) << said.toStdString();
            bool causeNamed = false;
            for (const QString &word : c.cause)
                causeNamed = causeNamed || said.contains(word, Qt::CaseInsensitive);
            EXPECT_TRUE(causeNamed) << said.toStdString();
            EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
            continue;
        }
        if (c.warningExpected) {
            ASSERT_EQ(lines.size(), 1) << o.err.constData();
            EXPECT_TRUE(lines[0].startsWith("lumetra: warning: ")) << said.toStdString();
            EXPECT_TRUE(said.contains(c.named) && said.contains(c.cause.first())) << said.toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << said.toStdString();
        }
        // The result: one image of the input's size.
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        const QImage result(root + QString("/case%1/out/").arg(i) + o.left.first());
        EXPECT_FALSE(result.isNull()) << o.left.first().toStdString();
        if (c.inputs.first().endsWith(".jpg", Qt::CaseInsensitive))
            EXPECT_EQ(result.size(), QImage(img0).size());
    }
}

TEST(autoRun, heifFilesWhoseStreamsOutgrowTheirStatedSizeEndTheRunAtOnce)
{
    // Found by the HEIF fuzz target: 64 x 49 by its header and 12544 x 16384 by its coded stream; a
    // 192 x 48 image whose thumbnail decodes to 26368 x 26980. Each ends the run at once.
    const QString root = scratchDir();
    const QStringList files = {testDataPath("heif-grid-oom.heic"), testDataPath("heif-thumbnail-oom.heic")};
    std::vector<programSetup_t> setups;
    for (int i = 0; i < files.size(); ++i) {
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), {files[i]}));
        setups.back().debugLog = true;
    }
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (int i = 0; i < files.size(); ++i) {
        const programRun_t &o = outcomes[size_t(i)];
        SCOPED_TRACE(files[i].toStdString());
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 2) << o.err.constData();
        // The file has no colour profile: a warning may come first; the last line is the failure.
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_FALSE(lines.isEmpty());
        for (int k = 0; k + 1 < lines.size(); ++k)
            EXPECT_TRUE(lines[k].startsWith("lumetra: warning: ")) << lines[k].constData();
        const QString said = QString::fromLocal8Bit(lines.last());
        EXPECT_TRUE(said.contains(QFileInfo(files[i]).fileName()) && said.contains("decode")) << said.toStdString();
        EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
        // The grid is refused by the limit, not after gigabytes were decoded and found the wrong size.
        // (The other file's main image is small and found the wrong size; its thumbnail is not read
        // by an unattended run.)
        if (i == 0)
            EXPECT_TRUE(o.log.contains("Security limit exceeded")) << o.log.toStdString();
    }
}

TEST(autoRun, photosTurnedDifferentlyAreRefusedWhicheverLoadsFirst)
{
    // A photo turned by its EXIF Orientation (6: a quarter turn clockwise) beside upright ones was
    // merged across the others' columns into diagonal stripes, with status 0.
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    QStringList turned;
    for (const QString &photo : photos) {
        const QString copy = root + "/turned_" + QFileInfo(photo).fileName();
        ASSERT_TRUE(QFile::copy(photo, copy));
        ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", copy}));
        turned << copy;
    }
    const struct {
        const char *name;
        QStringList inputs;
        bool hide;
    } refused[] = {
        {"turned between upright ones", {photos[0], turned[1], photos[2]}, true},
        {"turned first", {turned[0], photos[1], photos[2]}, true},
        {"upright between turned ones", {turned[0], photos[1], turned[2]}, true},
        {"turned between upright ones, window", {photos[0], turned[1], photos[2]}, false},
        {"upright first, window", {photos[0], turned[1], turned[2]}, false},
    };
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(refused); ++i)
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), refused[i].inputs, QString(), QByteArray(),
                                   refused[i].hide ? QStringList{"--hide"} : QStringList()));
    // Photos all turned the same way merge into one turned picture.
    setups.push_back(autoSetup(root + "/allTurned", turned, QString(), QByteArray(), {"--hide"}));
    const std::vector<programRun_t> outcomes = runPrograms(setups);

    for (size_t i = 0; i < std::size(refused); ++i) {
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(refused[i].name);
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 3) << o.err.constData();
        // One line, naming whichever photo loaded after the first one turned another way.
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_EQ(lines.size(), 1) << o.err.constData();
        const QString said = QString::fromLocal8Bit(lines[0]);
        EXPECT_TRUE(said.startsWith("lumetra: ") && said.contains("All photos must have the same orientation"))
            << said.toStdString();
        bool named = false;
        for (const QString &input : refused[i].inputs)
            named = named || said.contains(input);
        EXPECT_TRUE(named) << said.toStdString();
        EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
    }
    const programRun_t &all = outcomes.back();
    ASSERT_TRUE(all.ended) << all.err.constData();
    EXPECT_EQ(all.status, 0) << all.err.constData();
    ASSERT_EQ(all.left.size(), 1) << all.left.join(", ").toStdString();
    const QImage result(root + "/allTurned/out/" + all.left.first());
    const QSize upright = QImage(photos[0]).size();
    EXPECT_EQ(result.size(), upright.transposed());
}

TEST(autoRun, exifDirectoriesLinkedBackAtThemselvesEndTheRunPromptly)
{
    // A directory whose 100 EXIF links all point back at itself took the directory reader hours;
    // alone in a TIFF, and as the EXIF block of a camera JPEG, which still gives its picture.
    const QString root = scratchDir();
    const QString tiff = fuzzSeedPath("tiffFuzzer", "exif-ifd-loop.tiff");
    const QString jpeg = fuzzSeedPath("jpegExifFuzzer", "exif-ifd-loop.jpg");
    std::vector<programSetup_t> setups = {autoSetup(root + "/tiff", {tiff}, QString(), QByteArray(), {"--hide"}),
                                          autoSetup(root + "/jpeg", {jpeg}, QString(), QByteArray(), {"--hide"})};
    for (programSetup_t &setup : setups)
        setup.boundMs = 120000;
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    const programRun_t &t = outcomes[0], &j = outcomes[1];
    ASSERT_TRUE(t.ended) << t.err.constData();
    EXPECT_EQ(t.status, 2) << t.err.constData();
    EXPECT_TRUE(t.err.contains("exif-ifd-loop.tiff")) << t.err.constData();
    EXPECT_TRUE(t.left.isEmpty()) << t.left.join(", ").toStdString();
    ASSERT_TRUE(j.ended) << j.err.constData();
    EXPECT_EQ(j.status, 0) << j.err.constData();
    ASSERT_EQ(j.left.size(), 1) << j.left.join(", ").toStdString();
    EXPECT_EQ(QImage(root + "/jpeg/out/" + j.left.first()).size(), QImage(jpeg).size());
}

TEST(autoRun, withoutAnOutputFolderTheResultGoesBesideThePhotos)
{
    // Photos named relative to the folder the program starts in, as a shell user types them.
    const QString root = scratchDir();
    const QString photos = root + "/photos";
    QDir().mkpath(photos);
    QStringList names;
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}) {
        const QString source = samplePath(QString(bracketDir) + name);
        if (!QFile::exists(source))
            GTEST_SKIP() << "sample file not present: " << source.toStdString();
        ASSERT_TRUE(QFile::copy(source, photos + "/" + name));
        names << name;
    }
    const programRun_t o = runAuto(root, names, photos);
    ASSERT_TRUE(o.ended) << o.err.constData();
    EXPECT_EQ(o.status, 0) << o.err.constData();
    QStringList results = o.left;
    for (const QString &name : names)
        results.removeAll(name);
    ASSERT_EQ(results.size(), 1) << o.left.join(", ").toStdString();
    EXPECT_TRUE(results.first().startsWith("IMG_2600")) << results.first().toStdString();
    EXPECT_EQ(QImage(photos + "/" + results.first()).size(), QImage(photos + "/IMG_2600.jpg").size());
}

TEST(autoRun, photosNamedWithFormatCodesOrLineBreaksGiveAResultWithTheirTags)
{
    const QStringList sources = bracket();
    REQUIRE_SAMPLE_FILES(sources);
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    // The camera as ExifTool reads it from the photo itself.
    const auto modelOf = [&](const QString &path) {
        QProcess tool;
        tool.start(exiftool, {"-s3", "-Model", path});
        tool.waitForFinished(30000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    const QString model = modelOf(sources.first());
    ASSERT_FALSE(model.isEmpty());

    const QString root = scratchDir();
    const QStringList prefixes = {"shot%f_", "shot%d%e_", "line\nbreak_", "tab\tand\rreturn_"};
    for (int i = 0; i < prefixes.size(); ++i) {
        SCOPED_TRACE(prefixes[i].toStdString());
        const QString folder = root + QString("/case%1").arg(i);
        QDir().mkpath(folder + "/photos");
        QStringList photos;
        for (int n = 0; n < sources.size(); ++n) {
            photos << folder + "/photos/" + prefixes[i] + QString::number(n) + ".jpg";
            ASSERT_TRUE(QFile::copy(sources[n], photos.last()));
        }
        const programRun_t o = runAuto(folder, photos);
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        EXPECT_TRUE(programLines(o.err).isEmpty()) << o.err.constData();
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        const QString result = o.left.first();
        for (const QChar c : result)
            EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7f)
                << "a control character in " << result.toStdString();
        EXPECT_EQ(modelOf(folder + "/out/" + result), model) << result.toStdString();
        if (i < 2) {
            // The description a first save gives: the program and the photos merged, by name.
            QProcess tool;
            tool.start(exiftool, {"-s3", "-Description", folder + "/out/" + result});
            tool.waitForFinished(30000);
            const QString expected = "HDR created and tone mapped with Lumetra 3.20: [1] " + prefixes[i] +
                                     "0.jpg, [2] " + prefixes[i] + "1.jpg, [3] " + prefixes[i] + "2.jpg";
            EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), expected);
        }
    }
}

TEST(autoRun, tmSettingsThatCannotBeReadEndTheRunAndOnesWrittenByTheProgramApply)
{
    const QString img = samplePath(QString(bracketDir) + "IMG_2601.jpg");
    if (!QFile::exists(img))
        GTEST_SKIP() << "sample file not present: " << img.toStdString();
    const QString root = scratchDir();
    const QString presets = root + "/presets";
    QDir().mkpath(presets);
    // The levels editor lets black and white come within 1e-5 of each other; a preset saved from
    // there is a threshold at mid grey.
    tmSettings_t threshold = defaultSettings();
    threshold.autoClipping = false;
    threshold.blackPointValue = 0.5 - 1e-5;
    threshold.whitePointValue = 0.5;
    ASSERT_TRUE(saveSettingsFile(presets + "/threshold.lmsx", threshold));
    writeFile(presets + "/broken.lmsx", "<Lumetrasettings SettingsFileVersion=\"4.6\"><GlobalOp Gamma=\"9\"/>");
    QFile::link("/dev/zero", presets + "/zero.lmsx");
    writeFile(presets + "/deep.lmsx", "<Lumetrasettings SettingsFileVersion=\"4.6\">" +
                                          QByteArray("<x>").repeated(50000) + QByteArray("</x>").repeated(50000) +
                                          "</Lumetrasettings>");
    // Real presets are a few kilobytes of some thirty elements: 30,000 empty ones would take a tree
    // far beyond any preset, and a file past the size cap is not read at all.
    writeFile(presets + "/many.lmsx", "<Lumetrasettings SettingsFileVersion=\"4.6\">" +
                                          QByteArray("<x/>").repeated(30000) + "</Lumetrasettings>");
    writeFile(presets + "/large.lmsx", "<Lumetrasettings SettingsFileVersion=\"4.6\"><!--" +
                                           QByteArray(1100 * 1024, 'c') + "--></Lumetrasettings>");
    if (HasFatalFailure())
        return;

    const struct {
        const char *name;
        QString preset;
        int status;
        QStringList cause;
    } cases[] = {
        {"written by the program", presets + "/threshold.lmsx", 0, {}},
        {"broken", presets + "/broken.lmsx", 2, {"XML", "Gamma"}},
        {"missing", presets + "/missing.lmsx", 2, {"no such file"}},
        {"a device", presets + "/zero.lmsx", 2, {"not a regular file"}},
        {"nested 50,000 deep", presets + "/deep.lmsx", 2, {"nested deeper"}},
        {"30,000 empty elements", presets + "/many.lmsx", 2, {"far larger than any such file"}},
        {"1.1 MiB", presets + "/large.lmsx", 2, {"larger than 1 MiB"}},
    };
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(cases); ++i)
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), {img}, QString(), QByteArray(),
                                   {"--tm_settings=" + cases[i].preset}));
    const std::vector<programRun_t> outcomes = runPrograms(setups);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, c.status) << o.err.constData();
        const QList<QByteArray> lines = programLines(o.err);
        const QString said = QString::fromLocal8Bit(lines.join(" | "));
        if (c.status != 0) {
            ASSERT_EQ(lines.size(), 1) << o.err.constData();
            EXPECT_TRUE(said.contains(QFileInfo(c.preset).fileName())) << said.toStdString();
            bool causeNamed = false;
            for (const QString &word : c.cause)
                causeNamed = causeNamed || said.contains(word, Qt::CaseInsensitive);
            EXPECT_TRUE(causeNamed) << said.toStdString();
            EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
            continue;
        }
        EXPECT_TRUE(lines.isEmpty()) << said.toStdString();
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        // Levels that close at mid grey leave next to no mid tones; the photo itself has plenty.
        auto midTones = [](const QImage &image) {
            qint64 mid = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int g = qGray(image.pixel(x, y));
                    mid += g > 40 && g < 215;
                }
            return double(mid) / (double(image.width()) * image.height());
        };
        const QImage result(root + QString("/case%1/out/").arg(i) + o.left.first());
        ASSERT_FALSE(result.isNull());
        EXPECT_GT(midTones(QImage(img)), 0.3);
        EXPECT_LT(midTones(result), 0.1);
    }
}

TEST(autoRun, settingsNamingAFifoNeitherStallNorAreRead)
{
    const QString img = samplePath(QString(bracketDir) + "IMG_2601.jpg");
    if (!QFile::exists(img))
        GTEST_SKIP() << "sample file not present: " << img.toStdString();
    const QString root = scratchDir();
    fifoWatch logo(root + "/logo.png");
    fifoWatch preset(root + "/default.lmsx");
    ASSERT_TRUE(logo.ready()) << logo.why().toStdString();
    ASSERT_TRUE(preset.ready()) << preset.why().toStdString();
    const QByteArray settings = "[UserLogo]\nEnabled=true\nPath=" + (root + "/logo.png").toUtf8() +
                                "\n[Misc]\nDefaultToneMappingSettings=" + (root + "/default.lmsx").toUtf8() + "\n";
    const programRun_t o = runAuto(root + "/run", {img}, QString(), settings);
    ASSERT_TRUE(o.ended) << o.err.constData();
    EXPECT_EQ(o.status, 0) << o.err.constData();
    EXPECT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
    EXPECT_EQ(logo.readers(), 0) << "the logo FIFO was opened for reading";
    EXPECT_EQ(preset.readers(), 0) << "the default settings FIFO was opened for reading";
}

// A phone's photo with automatic lens correction: the database holds neither the camera nor its
// lens, so no profile of another camera or lens may bend or crop it; the result keeps the photo's
// size.
TEST(autoRun, automaticLensCorrectionLeavesAnUnknownCameraAlone)
{
    const QString source = samplePath("formats/iphone11promax_IMG_5195.HEIC");
    if (!QFile::exists(source))
        GTEST_SKIP() << "sample file not present: " << source.toStdString();
    const QString root = scratchDir();
    const programRun_t o = runAuto(root, {source}, QString(), QByteArray(), {"--auto_lens", "--jpeg"});
    ASSERT_TRUE(o.ended) << o.err.constData();
    ASSERT_EQ(o.status, 0) << o.err.constData();
    ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
    const QImage result(root + "/out/" + o.left.first());
    ASSERT_FALSE(result.isNull()) << o.left.first().toStdString();
    // The photo is 2566 x 3313 (SOURCES.md), in either orientation.
    const QSize expected(2566, 3313);
    EXPECT_TRUE(result.size() == expected || result.size() == expected.transposed())
        << result.width() << "x" << result.height();
}

// A bracket whose camera the lens database knows but whose lens its EXIF does not name: the run
// merges the photos uncorrected and, with no one to ask whether to go on, says so on standard
// error, through the window's road and the one without a window alike.
TEST(autoRun, automaticLensCorrectionThatFindsNoLensSaysSoOnStandardError)
{
    const QStringList photos =
        samplePaths("brackets/handheld_venice_canon_t2i/", {"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const QList<QStringList> runs = {{"--auto_lens"}, {"--auto_lens", "--hide"}};
    std::vector<programSetup_t> setups;
    for (int i = 0; i < runs.size(); ++i)
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), photos, QString(), QByteArray(), runs[i]));
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (int i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].join(" ").toStdString());
        const programRun_t &o = outcomes[size_t(i)];
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_EQ(lines.size(), 1) << o.err.constData();
        const QString line = QString::fromLocal8Bit(lines.first());
        // The box's words, as the window would have shown them.
        EXPECT_EQ(line, "lumetra: warning: Lens correction: Camera and lens models cannot be determined. Please try "
                        "the manual lens correction and see the possible options.");
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        EXPECT_EQ(QImage(root + QString("/case%1/out/").arg(i) + o.left.first()).size(), QImage(photos[0]).size());
    }
}

// The options' Artist: an XMP reader (which takes dc:creator before EXIF's Artist) reads the same
// author as an EXIF reader, even where the photos' own XMP holds an empty creator; the result's
// modification date is when it was saved, not when the photos were taken. ExifTool is the
// reference reader.
TEST(autoRun, theArtistIsTheCreatorAndTheModifyDateIsTheSaveTime)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    const auto tagsOf = [&](const QString &path) {
        QByteArray json;
        runCommand(exiftool,
                   {"-j", "-G1", "-XMP-dc:Creator", "-IFD0:Artist", "-IFD0:ModifyDate", "-XMP-xmp:ModifyDate",
                    "-ExifIFD:DateTimeOriginal", path},
                   &json, false);
        const QJsonArray files = QJsonDocument::fromJson(json).array();
        return files.isEmpty() ? QJsonObject() : files.first().toObject();
    };
    // The photos' own XMP: a creator left empty, the capture time as modification time.
    const QJsonObject source = tagsOf(photos[1]);
    ASSERT_TRUE(source.contains("XMP-dc:Creator")) << QJsonDocument(source).toJson().constData();
    const QString captured = source["ExifIFD:DateTimeOriginal"].toString();
    ASSERT_FALSE(captured.isEmpty());

    const QString artist = "Jane Q. Public & Sons";
    const QString root = scratchDir();
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const programRun_t o = runAuto(root, photos, QString(), "[SavingResult]\nArtist=" + artist.toUtf8() + "\n");
    const QDateTime ended = QDateTime::currentDateTime().addSecs(1);
    ASSERT_TRUE(o.ended) << o.err.constData();
    ASSERT_EQ(o.status, 0) << o.err.constData();
    ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();

    const QJsonObject tags = tagsOf(root + "/out/" + o.left.first());
    EXPECT_EQ(tags["IFD0:Artist"].toString(), artist);
    EXPECT_EQ(tags["XMP-dc:Creator"].toString(), artist);
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"].toString(), captured);
    for (const char *key : {"IFD0:ModifyDate", "XMP-xmp:ModifyDate"}) {
        SCOPED_TRACE(key);
        const QString text = tags[key].toString();
        EXPECT_NE(text, captured);
        const QDateTime modified = QDateTime::fromString(text.left(19), "yyyy:MM:dd HH:mm:ss");
        ASSERT_TRUE(modified.isValid()) << text.toStdString();
        EXPECT_TRUE(modified >= started && modified <= ended)
            << text.toStdString() << " outside " << started.toString().toStdString() << " .. "
            << ended.toString().toStdString();
    }
}

// "--output_fn" and "--output_hdr_fn" with bare names beside "--output_dir": both files go into the
// output folder, none into the folder the program was started in; a name with a folder of its own
// is taken as given. Through the window's road and the one without a window.
TEST(autoRun, bareOutputNamesGoIntoTheOutputFolder)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    struct run_t {
        QStringList switches;
        QStringList inOutput; ///< files the output folder must hold
        QString elsewhere;    ///< a file below the starting folder, or ""
    };
    const std::vector<run_t> runs = {
        {{"--output_hdr_fn=x.exr"}, {"x.exr"}, ""},
        {{"--output_hdr_fn=x.exr", "--output_fn=named.png", "--hide"}, {"x.exr", "named.png"}, ""},
        {{"--output_hdr_fn=x.hdr", "--output_fn=named.jpg"}, {"x.hdr", "named.jpg"}, ""},
        {{"--output_hdr_fn=sub/y.exr", "--hide"}, {}, "sub/y.exr"},
    };
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < runs.size(); ++i) {
        const QString folder = root + QString("/case%1").arg(i);
        QDir().mkpath(folder + "/start/sub");
        setups.push_back(autoSetup(folder, photos, folder + "/start", QByteArray(),
                                   runs[i].switches + QStringList{"--output_dir=" + folder + "/out"}));
    }
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (size_t i = 0; i < runs.size(); ++i) {
        const run_t &r = runs[i];
        SCOPED_TRACE(r.switches.join(" ").toStdString());
        const programRun_t &o = outcomes[i];
        const QString folder = root + QString("/case%1").arg(i);
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        EXPECT_TRUE(programLines(o.err).isEmpty()) << o.err.constData();
        // Only the folder made for the case is in the starting folder.
        EXPECT_EQ(o.left, QStringList{"sub"});
        const QStringList written = QDir(folder + "/out").entryList(QDir::Files);
        for (const QString &name : r.inOutput)
            EXPECT_TRUE(written.contains(name)) << written.join(", ").toStdString();
        // The tone-mapped result always lands in the output folder, named or not.
        EXPECT_EQ(written.size(), r.inOutput.size() + (r.switches.join(" ").contains("--output_fn") ? 0 : 1))
            << written.join(", ").toStdString();
        if (!r.elsewhere.isEmpty()) {
            EXPECT_TRUE(QFile::exists(folder + "/start/" + r.elsewhere));
        } else {
            EXPECT_TRUE(QDir(folder + "/start/sub").isEmpty());
        }
        // The HDR files are what their names say: OpenEXR's and Radiance's own magic numbers.
        for (const QString &name : r.inOutput + QStringList{r.elsewhere}) {
            const QString path = name.startsWith("sub/") ? folder + "/start/" + name : folder + "/out/" + name;
            QFile file(path);
            if (name.endsWith(".exr")) {
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
                EXPECT_EQ(file.read(4), QByteArray("\x76\x2f\x31\x01", 4));
            } else if (name.endsWith(".hdr")) {
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
                EXPECT_TRUE(file.read(2) == "#?");
            } else if (name.endsWith(".png") || name.endsWith(".jpg")) {
                EXPECT_EQ(QImage(path).size(), QImage(photos[0]).size()) << path.toStdString();
            }
        }
    }
}

// "--output_fn" whose suffix names no result format (or that has none) asks for a JPEG: the file
// is written under the name as given, and its bytes are a JPEG's, through the road without a window
// and through the window alike.
TEST(autoRun, anOutputNameOfNoResultFormatIsAJpegUnderThatName)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const struct {
        QString name;
        bool hidden;
    } rows[] = {{"x.xyz", true}, {"x.hdr", false}, {"x", true}, {"y.HDR", true}, {"z.bmp", false}};
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QString folder = root + QString("/case%1").arg(i);
        QStringList switches{"--output_fn=" + folder + "/out/" + rows[i].name};
        if (rows[i].hidden)
            switches << "--hide";
        programSetup_t setup = autoSetup(folder, photos, QString(), QByteArray(), switches);
        setup.arguments.removeAll("--output_dir=" + folder + "/out");
        setups.push_back(setup);
    }
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(rows[i].name.toStdString() + (rows[i].hidden ? " hidden" : " with the window"));
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        EXPECT_EQ(o.left, QStringList{rows[i].name});
        QFile result(root + QString("/case%1/out/").arg(i) + rows[i].name);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        // A JPEG starts with its start-of-image marker and a marker segment; a PNG with its signature.
        EXPECT_EQ(result.read(3).toHex(), QByteArray("ffd8ff"));
        result.close();
        EXPECT_EQ(QImage(result.fileName(), "JPEG").size(), QImage(photos[0]).size());
    }
}

// A 16-bit TIFF of a Canon bracket: ExifTool warns about the maker notes it copies into a TIFF, and
// the result must still get the photo's tags and the profile of its colour space, as a JPEG does.
// So must a JPEG XL or HEIC result, to which ExifTool cannot add a profile: through the window and
// through the road without one, with no word of a failed transfer.
TEST(autoRun, tiffJpegXlAndHeicResultsGetThePhotosTagsAndTheirProfile)
{
    const QString venice = "brackets/handheld_venice_canon_t2i/";
    const QStringList photos = samplePaths(venice, {"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    // libjxl's own decoder gives the profile a JPEG XL file holds, which ExifTool cannot read there.
    const QString djxl = QStandardPaths::findExecutable("djxl");
    // The tags as the real ExifTool reads them, name -> value.
    const QStringList tags{"-ProfileDescription", "-Make", "-Model", "-FNumber", "-ISO", "-FocalLength"};
    const auto read = [&](const QString &path) {
        QProcess tool;
        tool.start(exiftool, QStringList{"-s"} + tags + QStringList{path});
        tool.waitForFinished(30000);
        QMap<QString, QString> values;
        for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
            const int at = line.indexOf(": ");
            if (at > 0)
                values[line.left(at).trimmed()] = line.mid(at + 2).trimmed();
        }
        return values;
    };
    // The camera's tags, the same in the three photos whichever one the result takes them from.
    QMap<QString, QString> camera = read(photos.first());
    camera.remove("ProfileDescription");
    ASSERT_EQ(camera.size(), 5) << QStringList(camera.keys()).join(", ").toStdString();
    for (const QString &photo : photos) {
        QMap<QString, QString> other = read(photo);
        other.remove("ProfileDescription");
        ASSERT_EQ(other, camera) << photo.toStdString();
    }
    // An unattended run converts to sRGB by default, its JPEG results tagged with the program's
    // sRGB profile: the other formats get the same.
    const QString srgb = read(LUMETRA_BINARY_DIR "/color profiles/sRGB.icm").value("ProfileDescription");
    ASSERT_FALSE(srgb.isEmpty());

    const struct {
        QString format;
        QString suffix;
        bool hidden;
    } rows[] = {{"--tiff16", ".tif", false},
                {"--jxl", ".jxl", false},
                {"--jxl", ".jxl", true},
                {"--heic", ".heic", false},
                {"--heic", ".heic", true}};
    const QString root = scratchDir();
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(rows); ++i)
        setups.push_back(
            autoSetup(root + QString("/case%1").arg(i), photos, QString(), QByteArray(),
                      rows[i].hidden ? QStringList{rows[i].format, "--hide"} : QStringList{rows[i].format}));
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(rows[i].format.toStdString() + (rows[i].hidden ? " hidden" : " with the window"));
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        EXPECT_FALSE(o.err.contains("EXIF transfer failed")) << o.err.constData();
        EXPECT_TRUE(programLines(o.err).isEmpty()) << o.err.constData();
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.left.first().endsWith(rows[i].suffix)) << o.left.first().toStdString();
        const QString picture = root + QString("/case%1/out/").arg(i) + o.left.first();
        const QMap<QString, QString> result = read(picture);
        for (auto it = camera.cbegin(); it != camera.cend(); ++it)
            EXPECT_EQ(result.value(it.key()), it.value()) << it.key().toStdString();
        if (rows[i].suffix != ".jxl") {
            EXPECT_EQ(result.value("ProfileDescription"), srgb);
        } else if (!djxl.isEmpty()) {
            const QString profile = root + QString("/case%1/profile.icc").arg(i);
            ASSERT_TRUE(
                runCommand(djxl, {picture, root + QString("/case%1/pixels.ppm").arg(i), "--orig_icc_out=" + profile}));
            EXPECT_EQ(read(profile).value("ProfileDescription"), srgb);
        }
    }
    if (djxl.isEmpty())
        GTEST_SKIP() << "djxl is not installed (libjxl-tools): the JPEG XL results' profile was not read";
}

// The bits per channel the command line asks for are the picture's, whatever the options hold for
// the other formats (here each of them the other depth), as outside readers see the file; a deep
// picture holds samples that no 8-bit one could.
TEST(autoRun, theCommandLinesBitsPerChannelAreThePicturesOwn)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    for (const char *tool : {"heif-info", "opj_dump", "opj_decompress", "jxlinfo", "djxl"})
        REQUIRE_TOOL(tool);
    const QByteArray otherDepths = "[SavingResult]\nTiffBitDepth=1\nJpeg2000BitDepth=1\nJpegXLBitDepth=1\n"
                                   "HeicBitDepth=8\n";
    const struct {
        QStringList switches;
        QString suffix;
        int bits;
    } rows[] = {{{"--heic_10"}, ".heic", 10},
                {{"--heic", "--b10"}, ".heic", 10},
                {{"--jp2_16"}, ".jp2", 16},
                {{"--jxl_16"}, ".jxl", 16}};
    const QString root = scratchDir();
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(rows); ++i)
        setups.push_back(autoSetup(root + QString("/case%1").arg(i), photos, QString(), otherDepths, rows[i].switches));
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(rows[i].switches.join(" ").toStdString());
        ASSERT_TRUE(o.ended) << o.err.constData();
        ASSERT_EQ(o.status, 0) << o.err.constData();
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        ASSERT_TRUE(o.left.first().endsWith(rows[i].suffix)) << o.left.first().toStdString();
        const QString picture = root + QString("/case%1/out/").arg(i) + o.left.first();
        const QString decoded = root + QString("/case%1/pixels.ppm").arg(i);
        QByteArray said;
        if (rows[i].suffix == ".heic") {
            ASSERT_TRUE(runCommand("heif-info", {"-d", picture}, &said));
            EXPECT_TRUE(said.contains(QString("bits_per_channel: %1,%1,%1").arg(rows[i].bits).toUtf8()))
                << said.constData();
            continue;
        }
        if (rows[i].suffix == ".jp2") {
            ASSERT_TRUE(runCommand("opj_dump", {"-i", picture}, &said));
            EXPECT_EQ(said.count(QString("prec=%1").arg(rows[i].bits).toUtf8()), 3) << said.constData();
            ASSERT_TRUE(runCommand("opj_decompress", {"-i", picture, "-o", decoded}));
        } else {
            ASSERT_TRUE(runCommand("jxlinfo", {picture}, &said));
            EXPECT_TRUE(said.contains(QString("%1-bit RGB").arg(rows[i].bits).toUtf8())) << said.constData();
            ASSERT_TRUE(runCommand("djxl", {picture, decoded}));
        }
        pnmImage_t image;
        ASSERT_TRUE(readPnm(decoded, image));
        EXPECT_EQ(image.maxval, 65535);
        const size_t deep =
            size_t(std::count_if(image.samples.begin(), image.samples.end(), [](uint16_t v) { return v % 257 != 0; }));
        EXPECT_GT(deep, image.samples.size() / 2) << "samples that an 8-bit picture cannot hold";
    }
}

// The scratch folder (TMPDIR here) on a 2 MB file system with half a megabyte left: each photo
// reads, but its 1.6 MB working copy cannot be written. The run ends as a write that failed and
// names the folder, not the photo.
TEST(autoRun, aFullScratchFolderIsNamedAsTheCause)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const QString scratch = root + "/tmp"; // the run's TMPDIR
    ASSERT_TRUE(QDir().mkpath(scratch));
    if (mount("tmpfs", scratch.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs the right to mount)";
    struct unmount_t {
        QByteArray path;
        ~unmount_t() { umount2(path.constData(), MNT_DETACH); }
    } unmountAtEnd{scratch.toLocal8Bit()};
    writeFile(scratch + "/filler", QByteArray(1500 * 1024, '\0'));
    if (HasFatalFailure())
        return;

    const programRun_t o = runAuto(root, photos);
    ASSERT_TRUE(o.ended) << o.err.constData();
    EXPECT_EQ(o.status, 4) << o.err.constData();
    // The start-up's warning of little free space may come first; one line ends the run.
    QList<QByteArray> lines = programLines(o.err);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QByteArray &line) { return line.startsWith("lumetra: warning: "); }),
                lines.end());
    ASSERT_EQ(lines.size(), 1) << o.err.constData();
    const QString said = QString::fromLocal8Bit(lines.first());
    EXPECT_TRUE(said.startsWith("lumetra: The scratch folder " + scratch + " is full (")) << said.toStdString();
    EXPECT_TRUE(said.contains("1.6 MB needed")) << said.toStdString();
    EXPECT_FALSE(said.contains("IMG_26")) << said.toStdString();
    EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
    EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
}

// The scratch folder (TMPDIR here, a small file system of the test's own) holds the photos'
// working copies but not what a later step writes beside them: the aligned copies, or the ghost
// removal's maps. The run ends as one whose working files could not be written (status 4), as
// when the copies of the load do not fit, and names the step.
TEST(autoRun, aScratchFolderThatFillsDuringAlignmentOrGhostRemovalEndsAsAFailedWrite)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    // Room left after the three 1.6 MB working copies of the load: less than one aligned copy, and
    // less than the three ghost maps (0.27 MB each).
    const qint64 copies = 3 * 640 * 426 * 6;
    const struct {
        const char *name;
        QStringList switches;
        qint64 spare;
        QString line;
    } cases[] = {
        {"alignment, hidden",
         {"--auto_align", "--hide"},
         copies + 800 * 1024,
         "lumetra: alignment: Cannot write temporary file (no write rights or not enough disk space)."},
        {"alignment, with the window",
         {"--auto_align"},
         copies + 800 * 1024,
         "lumetra: alignment: Cannot write temporary file (no write rights or not enough disk space)."},
        {"ghost removal, hidden",
         {"--auto_deghost", "--hide"},
         copies + 400 * 1024,
         "lumetra: HDR generation: The ghost removal masks could not be written."},
        {"ghost removal, with the window",
         {"--auto_deghost"},
         copies + 400 * 1024,
         "lumetra: HDR generation: The ghost removal masks could not be written."},
    };
    const QString base = scratchDir();
    std::vector<std::unique_ptr<mountGuard>> disks;
    std::vector<programSetup_t> setups;
    for (const auto &c : cases) {
        const QString root = base + QString("/case%1").arg(setups.size());
        const QString scratch = root + "/tmp"; // the run's TMPDIR
        ASSERT_TRUE(QDir().mkpath(scratch));
        disks.push_back(std::make_unique<mountGuard>());
        if (!disks.back()->mountTmpfs(scratch, "16m"))
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disks.back()->why.trimmed().constData();
        writeFile(scratch + "/filler", QByteArray(int(QStorageInfo(scratch).bytesAvailable() - c.spare), '\0'));
        if (HasFatalFailure())
            return;
        setups.push_back(autoSetup(root, photos, QString(), QByteArray(), c.switches));
    }
    const std::vector<programRun_t> runs = runPrograms(setups);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const programRun_t &o = runs[i];
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 4) << o.err.constData();
        QList<QByteArray> lines = programLines(o.err);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QByteArray &line) { return line.startsWith("lumetra: warning: "); }),
                    lines.end());
        ASSERT_EQ(lines.size(), 1) << o.err.constData();
        EXPECT_EQ(QString::fromLocal8Bit(lines.first()), cases[i].line);
        EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
    }
}

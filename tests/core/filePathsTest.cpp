/*
 * Checks how a path is turned into an input kind, an output format, a folder, a name or a
 * sub-image number. The kind test sets real files, written by two helpers into a scratch folder,
 * against names that promise something else, and asks for the kind once by content and once by
 * name. The other tests pair fixed inputs with expected results, so a changed table or suffix rule
 * shows up as a failing pair.
 */
#include "engine/core/filePaths.h"
#include "engine/output/tiffWriter.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QImage>

namespace
{
// Small images made by the toolkit at run time, saved in the given format under any name.
QString writeImage(const QString &name, const char *format)
{
    const QString path = QDir(scratchDir()).filePath(name);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // An ASSERT macro returns without a value and can't be used in a function with a result, so a
    // failed save is recorded here and the path is returned all the same.
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    return path;
}

QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(scratchDir()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The file is closed, and its buffer written out, when the local QFile goes out of scope here,
    // so the caller can read the bytes at once.
    return path;
}
} // namespace

TEST(inputFileKind, contentDecidesOverTheName)
{
    struct row {
        QString path;
        // Expected when the second argument is false; byName is expected when it is true. The PNG
        // saved as png-named.jpg gives 3 by content but 0 by name.
        int byContent;
        int byName;
    };
    // A TIFF written by the program's own writer under a PNG name: recognised by its content
    // through the toolkit's TIFF plug-in (Debian's qt5-image-formats-plugins).
    const QString tiffNamedPng = QDir(scratchDir()).filePath("tiff-named.png");
    const std::vector<uint16_t> grey = {1, 2, 3, 4};
    ASSERT_TRUE(writeTiff16(tiffNamedPng, 2, 2, 1, grey.data()));
    // Content does not win everywhere: a JPEG called .dng stays 4 in both columns, as its suffix
    // does for .gpr and .rw2. Where no file can be opened, the content column falls back to the
    // name, so missing.HEIF is 10 twice. A readable file with unknown bytes gets no such fallback:
    // garbage.webp is -1 in both.
    std::vector<row> rows = {
        {writeImage("png-named.jpg", "PNG"), 3, 0},
        {writeImage("jpeg-named.tif", "JPEG"), 0, 1},
        {writeImage("bmp-named.png", "BMP"), 2, 3},
        {writeImage("jpeg-as-raw.dng", "JPEG"), 4, 4},
        {writeImage("noSuffixPng", "PNG"), 3, -1},
        {writeBytes("noSuffixGarbage", QByteArray(64, 'x')), -1, -1},
        {writeBytes("garbage.webp", QByteArray(64, 'x')), -1, -1},
        {writeImage("grey.pgm", "PGM"), 11, 11},
        {QDir(scratchDir()).filePath("missing.HEIF"), 10, 10},
        {"/nowhere/IMG_0001.CR2-lmpx", 8, 8},
        {"/nowhere/IMG_0001.CR2-LMPX", 8, 8},
        {"/nowhere/a.jfif", 0, 0},
        {"/nowhere/a.hif", 10, 10},
        {"/nowhere/a.avifs", 12, 12},
        {"/nowhere/a.J2K", 9, 9},
        {"/nowhere/a.jxl", 13, 13},
        {"/nowhere/a.fts", 5, 5},
        {"/nowhere/a.hdr", 6, 6},
        {"/nowhere/a.exr", 7, 7},
        {"/nowhere/a.gpr", 4, 4},
        {"/nowhere/a.rw2", 4, 4},
        {"/nowhere/a.txt", -1, -1},
    };
    // The content gives 1, while the .png name gives 3.
    rows.push_back({tiffNamedPng, 1, 3});
    for (const row &r : rows) {
        EXPECT_EQ(inputFileKind(r.path, false), r.byContent) << r.path.toStdString();
        EXPECT_EQ(inputFileKind(r.path, true), r.byName) << r.path.toStdString();
    }
}

TEST(filePaths, codestreamKindAndOutputFormats)
{
    EXPECT_EQ(jpeg2000CodestreamKind("a.J2K"), 0);
    EXPECT_EQ(jpeg2000CodestreamKind("a.jp2"), 1);
    EXPECT_EQ(jpeg2000CodestreamKind("a.jpt"), 2);
    EXPECT_EQ(jpeg2000CodestreamKind("a.jpf"), -1);

    // The stored codes: 4 and anything outside the table is no format, and has no extension.
    const char *extensions[] = {".jpg", ".tif", ".png", ".jp2", "", ".heic", ".jxl", ""};
    // The code is the index into the table, so codes 4 and 7 must give an empty extension.
    for (int code = 0; code < 8; ++code)
        EXPECT_EQ(outputFormatExtension(outputFormatFromCode(code)), QString(extensions[code])) << code;
    EXPECT_EQ(outputFormatFromCode(4), outputFormat_t::unknown);
    EXPECT_EQ(outputFormatFromCode(-1), outputFormat_t::unknown);
    // Code 21 has a value of its own, apart from the unknown that 4 and -1 give.
    EXPECT_EQ(outputFormatFromCode(21), outputFormat_t::none);
    EXPECT_EQ(outputFormatExtension(outputFormat_t::none), QString());

    EXPECT_EQ(outputFormatFromFileName("x.JPEG"), outputFormat_t::jpeg);
    EXPECT_EQ(outputFormatFromFileName("x.tiff"), outputFormat_t::tiff);
    EXPECT_EQ(outputFormatFromFileName("x.png"), outputFormat_t::png);
    EXPECT_EQ(outputFormatFromFileName("x.jp2"), outputFormat_t::jpeg2000);
    EXPECT_EQ(outputFormatFromFileName("x.heif"), outputFormat_t::heic);
    EXPECT_EQ(outputFormatFromFileName("x.jxl"), outputFormat_t::jpegXl);
    EXPECT_EQ(outputFormatFromFileName("x.bmp"), outputFormat_t::unknown);
    EXPECT_EQ(outputFormatFromFileName("x"), outputFormat_t::unknown);
}

TEST(filePaths, namesAndFolders)
{
    // The last dot alone separates the suffix, so "archive.tar.gz" keeps ".tar", and ".hidden" is
    // all suffix with an empty base name.
    EXPECT_EQ(baseNameOfPath("/a/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(baseNameOfPath("plain"), "plain");
    EXPECT_EQ(baseNameOfPath("dot."), "dot");
    EXPECT_EQ(baseNameOfPath(".hidden"), "");
    EXPECT_EQ(fileNameOfPath("/a/b/c.JPG"), "c.JPG");
    EXPECT_EQ(fileSuffix("/a/b/c.JPG"), "JPG");

    const QString folder = scratchDir();
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(folder));
    EXPECT_EQ(dirOfPath(folder), native);
    // An existing folder is returned as it is, while for a file path the last part is dropped; the
    // "//./" is cleaned away and the file need not exist.
    EXPECT_EQ(dirOfPath(folder + "//./missing.tif"), native);
    EXPECT_EQ(nativeAbsolutePath(""), "");
    EXPECT_EQ(nativeAbsolutePath("rel"), QDir::toNativeSeparators(QDir::current().absoluteFilePath("rel")));
    EXPECT_FALSE(dirExists(""));
    EXPECT_TRUE(dirExists(folder));
    EXPECT_FALSE(fileExists(""));
    // A folder counts as existing here too, so a true result does not mean that the path can be
    // read as a file.
    EXPECT_TRUE(fileExists(folder));
}

TEST(filePaths, subImagePaths)
{
    const QString scratch = scratchDir();
    const QString folder = dirOfPath(scratch);
    struct row {
        QString name;
        QString path;
        int index;
    };
    // The number in the name counts from 1 and the index from 0, so "#3" gives 2. A suffix that is
    // no number is still cut off but gives -1. With two such suffixes, or a "#" inside the name
    // proper, the path stays whole and the index is 0.
    const row rows[] = {
        {"IMG_5.NEF #3", folder + "/IMG_5.NEF", 2},
        {"IMG_5.NEF #x", folder + "/IMG_5.NEF", -1},
        {"IMG_5.NEF #1 #2", folder + "/IMG_5.NEF #1 #2", 0},
        {"IMG #5.NEF", folder + "/IMG #5.NEF", 0},
        {"IMG_5.NEF", folder + "/IMG_5.NEF", 0},
    };
    for (const row &r : rows) {
        // No row expects 99, so an index that was never set fails the check.
        int index = 99;
        EXPECT_EQ(splitSubImagePath(scratch + "/" + r.name, &index), r.path) << r.name.toStdString();
        EXPECT_EQ(index, r.index) << r.name.toStdString();
    }
    EXPECT_EQ(splitSubImagePath(scratch + "/IMG_5.NEF #3"), folder + "/IMG_5.NEF");
}

#include "engine/input/jpegExif.h"
#include "engine/input/imageLoader.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Expected values as `exiftool -n` reports them for the same files (ExifTool 12.57):
// Orientation, ExposureTime, FNumber, ISO (or the rational ExposureIndex where ISO is absent), FocalLength,
// FocalLengthIn35mmFormat (0 when absent), and the focal-plane values FocalPlaneXResolution,
// FocalPlaneResolutionUnit and the larger ExifImageWidth/Height, from which the parser derives a
// 35 mm value when none is stored. That derivation uses the sensor width (36 mm); ExifTool uses
// the diagonal and the maker notes, so its FocalLength35efl differs and is not compared.
struct cameraCase_t {
    const char *file;
    int orientation;
    double exposure, fNumber;
    int iso;
    double focal, focal35;
    double planeResolution;
    int planeUnit;
    int pixelDimension;
    const char *make;
    const char *dateTime; // ModifyDate of IFD0, which comes before DateTimeOriginal
};

const cameraCase_t cameraCases[] = {
    {"Canon_40D.jpg", 1, 0.00625, 7.1, 100, 135, 0, 4438.356164, 2, 100, "Canon", "2008:07:31 10:38:11"},
    {"Nikon_D70.jpg", 1, 0.005, 9, 200, 100, 150, 0, 0, 100, "NIKON CORPORATION", "2008:07:31 10:03:44"},
    {"Fujifilm_FinePix_E500.jpg", 1, 0.0125, 2.9, 100, 4.7, 0, 4000, 3, 100, "FUJIFILM", "2008:07:31 16:49:10"},
    {"Olympus_C8080WZ.jpg", 1, 0.00625, 2.8, 50, 15.8, 0, 0, 0, 100, "OLYMPUS CORPORATION", "2008:07:31 13:03:47"},
    {"Pentax_K10D.jpg", 1, 0.005555555556, 11, 200, 90, 0, 0, 0, 100, "PENTAX Corporation", "2008:07:31 15:56:49"},
    {"Panasonic_DMC-FZ30.jpg", 1, 0.03333333333, 3.2, 100, 14.1, 82, 0, 0, 100, "Panasonic", "2008:07:31 16:39:24"},
    {"Sony_HDR-HC3.jpg", 1, 0.01666666667, 4, 0, 5.1, 0, 0, 0, 100, "SONY", "2008:07:31 17:20:21"},
    {"Kodak_CX7530.jpg", 1, 0.004, 4.6, 80, 16.8, 102, 0, 0, 100, "EASTMAN KODAK COMPANY", "2008:07:31 10:39:26"},
    {"Konica_Minolta_DiMAGE_Z3.jpg", 1, 0.025, 2.8, 200, 5.859375, 35, 0, 0, 100, "KONICA MINOLTA",
     "2008:07:31 16:45:37"},
    {"Samsung_Digimax_i50_MP3.jpg", 1, 0.1666666667, 3.5, 150, 6.6, 39, 0, 0, 100, "Samsung Techwin",
     "2008:07:31 19:03:37"},
    {"Canon_PowerShot_SX60HS_incamera_hdr_orient6.jpg", 6, 0.005, 5.6, 1000, 57.01900238, 0, 8427.983333, 2, 2048,
     "Canon", "2015:02:26 04:20:24"},
};

double unitMillimetres(int unit)
{
    return unit == 1 || unit == 2 ? 25.4 : unit == 3 ? 10 : unit == 4 ? 1 : unit == 5 ? 0.001 : 0;
}

} // namespace

TEST(jpegExif, cameraValuesMatchExiftool)
{
    for (const cameraCase_t &c : cameraCases) {
        SCOPED_TRACE(c.file);
        const QString path = samplePath(QString("exif/") + c.file);
        if (!QFile::exists(path))
            GTEST_SKIP() << "sample file not present: " << path.toStdString();
        exifInfo_t info{};
        imageLoader loader;
        ASSERT_TRUE(loader.getExifFromJPEG(path, &info));
        EXPECT_EQ(info.orientation, c.orientation);
        EXPECT_NEAR(info.exposureTime, c.exposure, c.exposure * 1e-5);
        EXPECT_NEAR(info.fNumber, c.fNumber, 1e-5);
        EXPECT_EQ(info.iso, c.iso);
        EXPECT_NEAR(info.focalLength, c.focal, 1e-4);
        double focal35 = c.focal35;
        if (focal35 == 0 && c.planeResolution > 0) {
            const double ccd = c.pixelDimension * unitMillimetres(c.planeUnit) / c.planeResolution;
            focal35 = c.focal / ccd * 36 + 0.5;
        }
        EXPECT_NEAR(info.focalLength35mm, focal35, focal35 * 1e-5 + 1e-6);
        // The stored text may end in blanks, which ExifTool trims.
        EXPECT_EQ(QString(info.cameraMake).trimmed(), QString(c.make));
        EXPECT_STREQ(info.dateTime, c.dateTime);
        exifInfoRelease(info);
    }
}

TEST(jpegExif, orientationSamples)
{
    const std::pair<const char *, int> cases[] = {
        {"orientation_3_rotate180.jpg", 3}, {"orientation_5_transpose.jpg", 5}, {"orientation_6_rotate90cw.jpg", 6}};
    for (const auto &c : cases) {
        REQUIRE_SAMPLE(QString("exif/") + c.first);
        exifInfo_t info{};
        EXPECT_TRUE(imageLoader().getExifFromJPEG(samplePath(QString("exif/") + c.first), &info));
        EXPECT_EQ(info.orientation, c.second) << c.first;
    }
}

TEST(jpegExif, brokenCameraFilesKeepWhatTheyCan)
{
    // Real files with broken maker notes or values: no fault, and the sound values are read.
    REQUIRE_SAMPLE("exif/broken_Nikon_D3100_makernote_typeerror.jpg");
    exifInfo_t info{};
    imageLoader loader;
    EXPECT_TRUE(loader.getExifFromJPEG(samplePath("exif/broken_Nikon_D3100_makernote_typeerror.jpg"), &info));
    EXPECT_EQ(info.iso, 800);
    EXPECT_NEAR(info.focalLength35mm, 127, 1e-4);
    exifInfoRelease(info);
    REQUIRE_SAMPLE("exif/broken_invalid_image01551.jpg");
    loader.getExifFromJPEG(samplePath("exif/broken_invalid_image01551.jpg"), &info);
    exifInfoRelease(info);
    // A phone photo with a zero-length text tag after its Make and Model: both survive, as
    // `exiftool -Make -Model` reports them.
    REQUIRE_SAMPLE("exif/broken_samsung_SM-G930F_zero_length_string.jpg");
    ASSERT_TRUE(loader.getExifFromJPEG(samplePath("exif/broken_samsung_SM-G930F_zero_length_string.jpg"), &info));
    EXPECT_STREQ(info.cameraMake, "samsung");
    EXPECT_STREQ(info.cameraModel, "SM-G930F");
    exifInfoRelease(info);
}

namespace
{

QByteArray section(uint8_t marker, const QByteArray &payload)
{
    QByteArray s;
    s.append(char(0xFF));
    s.append(char(marker));
    const int length = payload.size() + 2;
    s.append(char(length >> 8));
    s.append(char(length & 0xff));
    s.append(payload);
    return s;
}

QByteArray exifPayload(int orientation)
{
    tiffBuilder t;
    t.addEntry(274, 3, 1, {uint64_t(orientation)});
    t.finishDirectory(true);
    return QByteArray("Exif\0\0", 6) + t.bytes();
}

} // namespace

TEST(jpegExif, markerWalk)
{
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray sos = section(0xDA, QByteArray(4, 0));
    imageLoader loader;

    // No APP1: true, record unchanged.
    exifInfo_t info{};
    info.orientation = 42;
    EXPECT_TRUE(loader.getExifFromJPEG(writeScratchFile("noexif.jpg", soi + section(0xE0, "JFIF\0") + sos), &info));
    EXPECT_EQ(info.orientation, 42);

    // XMP before EXIF, fill bytes before a marker.
    const QByteArray file = soi + section(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>") + QByteArray(3, char(0xFF)) +
                            section(0xE1, exifPayload(8)) + sos;
    EXPECT_TRUE(loader.getExifFromJPEG(writeScratchFile("xmpfirst.jpg", file), &info));
    EXPECT_EQ(info.orientation, 8);

    // Ends inside the section list; a PNG under a JPEG name; an EXIF section too short for a header.
    EXPECT_FALSE(loader.getExifFromJPEG(writeScratchFile("cut.jpg", soi + section(0xE0, "JFIF\0").left(5)), &info));
    EXPECT_FALSE(loader.getExifFromJPEG(writeScratchFile("png.jpg", QByteArray("\x89PNG\r\n\x1a\n", 8)), &info));
    exifInfo_t shortExif{};
    EXPECT_TRUE(loader.getExifFromJPEG(
        writeScratchFile("short.jpg", soi + section(0xE1, QByteArray("Exif\0\0II", 8)) + sos), &shortExif));
    EXPECT_EQ(shortExif.orientation, -1);
    EXPECT_FALSE(loader.getExifFromJPEG(scratchDir() + "/does-not-exist.jpg", &info));
}

namespace
{
QByteArray iccSection(int sequence, int count, const QByteArray &data)
{
    return section(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + data);
}
} // namespace

// The profile's sections joined in the order of their numbers; a set that makes no whole profile
// gives nothing (ExifTool then decides, as for every other format). "None" is said only of a file
// read to its image data without a profile section, nor a Photoshop section that may hold one.
TEST(jpegExif, iccProfileSections)
{
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray sos = section(0xDA, QByteArray(4, 0)) + QByteArray("\x12\x34", 2);
    const QByteArray app1 = section(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
    const struct {
        const char *name;
        QByteArray file;
        QByteArray profile;
        bool none;
    } cases[] = {
        {"one", soi + app1 + iccSection(1, 1, "abc") + sos, "abc", false},
        {"inOrder", soi + iccSection(1, 2, "ab") + iccSection(2, 2, "cd") + sos, "abcd", false},
        {"reversed", soi + iccSection(2, 2, "cd") + app1 + iccSection(1, 2, "ab") + sos, "abcd", false},
        {"fillBytes", soi + QByteArray(3, char(0xFF)) + iccSection(1, 1, "abc") + sos, "abc", false},
        {"plain", soi + app1 + sos, "", true},
        {"afterScanIgnored", soi + sos + iccSection(1, 1, "abc"), "", true},
        {"otherApp2", soi + section(0xE2, "MPF\0\0\0\0\0\0\0\0\0\0\0\0") + sos, "", true},
        {"photoshop", soi + section(0xED, "Photoshop 3.0\0") + sos, "", false},
        {"missing", soi + iccSection(1, 2, "ab") + sos, "", false},
        {"twice", soi + iccSection(1, 2, "ab") + iccSection(1, 2, "ab") + sos, "", false},
        {"countsDisagree", soi + iccSection(1, 2, "ab") + iccSection(2, 3, "cd") + sos, "", false},
        {"numberZero", soi + iccSection(0, 1, "ab") + sos, "", false},
        {"cutShort", (soi + iccSection(1, 1, "abcdef")).left(20), "", false},
        {"cutBeforeScan", soi + app1, "", false},
        {"notJpeg", QByteArray("\x89PNG\r\n\x1a\n", 8) + iccSection(1, 1, "abc"), "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool none = !c.none;
        EXPECT_EQ(iccProfileFromJPEG(writeScratchFile(QString(c.name) + ".jpg", c.file), &none), c.profile);
        EXPECT_EQ(none, c.none);
    }
    bool none = true;
    EXPECT_TRUE(iccProfileFromJPEG(scratchDir() + "/does-not-exist.jpg", &none).isEmpty());
    EXPECT_FALSE(none);
}

// Real photos: the same bytes as ExifTool extracts (nothing where it finds no profile).
TEST(jpegExif, iccProfileMatchesExiftool)
{
    QStringList photos;
    for (const QString &folder : {QString("exif"), QString("brackets/frobisher_window_canon_5d2")})
        for (const QFileInfo &file : QDir(samplePath(folder)).entryInfoList({"*.jpg", "*.JPG"}, QDir::Files))
            photos << file.absoluteFilePath();
    if (photos.isEmpty())
        GTEST_SKIP() << "no sample photos in " << samplesDir().toStdString();
    int withProfile = 0, withoutProfile = 0;
    for (const QString &photo : photos) {
        SCOPED_TRACE(photo.toStdString());
        QByteArray expected;
        ASSERT_TRUE(runCommand("exiftool", {"-b", "-icc_profile", photo}, &expected, false));
        bool none = false;
        EXPECT_EQ(iccProfileFromJPEG(photo, &none), expected);
        if (none) {
            EXPECT_TRUE(expected.isEmpty()) << "said to have no profile";
        }
        withProfile += !expected.isEmpty();
        withoutProfile += none;
    }
    EXPECT_GT(withProfile, 0);
    EXPECT_GT(withoutProfile, 0);
}

// Completing a loaded photo's partial EXIF from ExifTool: which photos, the arguments, the reply.
#include "engine/input/exiftoolExifCompletion.h"

#include "engine/core/filePaths.h"
#include "engine/input/exiftoolDaemon.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Checks how a photo's missing EXIF values are filled in from ExifTool's printed replies. Four
// tests run without ExifTool: they cover the choice of photos, the argument list and the parsing
// of reply lines into an exifInfo_t. The tests in the Real group send the same requests through an
// exiftoolDaemon on sample files, and skip when the program is not installed. Throughout, a zero
// marks a value as missing, so the helper that builds a starting struct uses zeros to ask for
// completion and other numbers to check that known values survive.
exifInfo_t cameraExif(int iso, float fNumber, float seconds, float flash)
{
    exifInfo_t exif{};
    std::strcpy(exif.cameraMake, "Canon");
    std::strcpy(exif.dateTime, "2010:01:02 03:04:05");
    exif.iso = iso;
    exif.fNumber = fNumber;
    exif.exposureTime = seconds;
    exif.flashExposureComp = flash;
    return exif;
}

// ExifTool's own numeric reading of one tag (-n), as the independent reference.
QString exiftoolNumeric(const QString &path, const QString &tag)
{
    QProcess process;
    // -s3 prints the bare value without a tag name, so the output can be converted to a number
    // directly. The arguments go as a list, without a shell, so spaces in the path need no
    // quoting.
    process.start("exiftool", {"-n", "-s3", "-" + tag, "--", path});
    // A failed start or a run over 30 seconds gives an empty string, the same result as a tag the
    // photo does not have. Callers then expect the default value.
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(exiftoolExifCompletion, whichPhotosAreCompleted)
{
    // For JPEG, RAW and TIFF one zero among the exposure values is enough to ask ExifTool, and a
    // flash compensation of 0 counts as missing too. The JPEG row with an empty make shows that
    // zeros alone do not suffice. The rows marked "always" are completed even when nothing is
    // missing.
    const struct {
        const char *name;
        int kind;
        exifInfo_t exif;
        bool needed;
    } rows[] = {
        {"complete JPEG except flash compensation", kindJpeg, cameraExif(100, 8, 0.01f, 0), true},
        {"complete JPEG with flash compensation", kindJpeg, cameraExif(100, 8, 0.01f, -1), false},
        {"RAW without ISO", kindRaw, cameraExif(0, 8, 0.01f, 1), true},
        {"TIFF without exposure time", kindTiff, cameraExif(100, 8, 0, 1), true},
        {"JPEG without make", kindJpeg, exifInfo_t{}, false},
        {"PNG", kindPng, cameraExif(0, 0, 0, 0), false},
        {"FITS", kindFits, cameraExif(0, 0, 0, 0), false},
        {"HEIC, always", kindHeif, cameraExif(100, 8, 0.01f, -1), true},
        {"AVIF, always", kindAvif, exifInfo_t{}, true},
        {"JPEG 2000, always", kindJpeg2000, exifInfo_t{}, true},
        {"JPEG XL, always", kindJpegXl, exifInfo_t{}, true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(exifCompletionNeeded(row.exif, row.kind), row.needed) << row.name;

    // The whole list is compared, so order counts: the tags come first and the path is last.
    const QStringList basic = exifCompletionArguments("/photos/a.jpg", kindJpeg);
    EXPECT_EQ(basic,
              QStringList({"-v0", "-iso", "-exposureTime", "-apertureValue", "-FlashExposureComp", "/photos/a.jpg"}));
    // Indexes 0 to 4 hold -v0 and the four exposure tags, as in the basic list, so mid(5, 4) picks
    // the four tags that the extended kinds add after them.
    const QStringList extended = exifCompletionArguments("/photos/a.heic", kindHeif);
    EXPECT_EQ(extended.mid(5, 4),
              QStringList({"-model", "-dateTimeOriginal", "-focalLength", "-focalLengthIn35mmFormat"}));
    // A name that ExifTool would read as an option is never passed as one.
    EXPECT_FALSE(exifCompletionArguments("-delete_original.jpg", kindJpeg).last().startsWith('-'));
}

TEST(exiftoolExifCompletion, replyFillsOnlyZeroValues)
{
    const QStringList reply{"ISO                             : 400", "Exposure Time                   : 1/250",
                            "Aperture Value                  : 5.6", "Flash Exposure Comp             : -2/3",
                            "Camera Model Name               : Should not be read for a JPEG"};
    exifInfo_t empty = cameraExif(0, 0, 0, 0);
    // The call does two things: it changes the struct in place and returns the values it read,
    // where the exposure time keeps its printed form "1/250" beside the 0.004 seconds stored in
    // the struct.
    exifCompletionValues_t values = applyExifCompletionReply(reply, kindJpeg, empty);
    EXPECT_EQ(values.iso, 400);
    EXPECT_STREQ(values.exposureTimeText, "1/250");
    EXPECT_EQ(empty.iso, 400);
    EXPECT_FLOAT_EQ(empty.exposureTime, 1.0f / 250);
    EXPECT_FLOAT_EQ(empty.fNumber, 5.6f);
    // Flash compensation may be a negative fraction, unlike an exposure time, where "1/-5" is
    // refused. The margin allows for the float field being compared with a double.
    EXPECT_NEAR(empty.flashExposureComp, -2.0 / 3.0, 1e-6);
    EXPECT_STREQ(empty.cameraModel, "");

    // None of the four values is zero here, so the same reply must leave all of them alone.
    exifInfo_t full = cameraExif(100, 8, 0.5f, 1);
    applyExifCompletionReply(reply, kindJpeg, full);
    EXPECT_EQ(full.iso, 100);
    EXPECT_FLOAT_EQ(full.fNumber, 8);
    EXPECT_FLOAT_EQ(full.exposureTime, 0.5f);
    EXPECT_FLOAT_EQ(full.flashExposureComp, 1);

    // Lines that did not come leave the defaults: ISO 100, f/1, no flash compensation.
    exifInfo_t partial = cameraExif(0, 0, 0, 0);
    // The label needs no padding before the colon, and a time without a slash is read as whole
    // seconds.
    applyExifCompletionReply({"Exposure Time : 2"}, kindJpeg, partial);
    EXPECT_EQ(partial.iso, 100);
    EXPECT_FLOAT_EQ(partial.fNumber, 1);
    EXPECT_FLOAT_EQ(partial.exposureTime, 2);
    // An empty reply changes nothing.
    exifInfo_t untouched = cameraExif(0, 0, 0, 0);
    // Unlike a reply with some lines missing, an empty one must not bring in the defaults: ISO
    // stays 0 rather than becoming 100, so the value still counts as missing.
    applyExifCompletionReply({}, kindJpeg, untouched);
    EXPECT_EQ(untouched.iso, 0);
    EXPECT_EQ(untouched.fNumber, 0);
}

TEST(exiftoolExifCompletion, exposureTimeTexts)
{
    const struct {
        const char *text;
        bool ok;
        double seconds;
    } rows[] = {{"1/250", true, 0.004}, {"1/0", false, 0}, {"0.3", true, 0.3}, {"30", true, 30},
                {"", false, 0},         {"abc", false, 0}, {"1/-5", false, 0}, {"2.5/10", true, 0.25}};
    for (const auto &row : rows) {
        // Only the return value is checked for refused texts; what the output then holds is left
        // open. For accepted ones, both parts of a fraction may have decimals: "2.5/10" gives
        // 0.25.
        double seconds = -1;
        EXPECT_EQ(exposureTextSeconds(row.text, &seconds), row.ok) << row.text;
        if (row.ok) {
            EXPECT_DOUBLE_EQ(seconds, row.seconds) << row.text;
        }
    }
    // A zero denominator leaves the exposure time as it was.
    exifInfo_t exif = cameraExif(0, 0, 0, 0);
    applyExifCompletionReply({"Exposure Time : 1/0"}, kindJpeg, exif);
    EXPECT_EQ(exif.exposureTime, 0.0f);
}

TEST(exiftoolExifCompletion, extendedKindsTakeModelDateAndFocalLengths)
{
    // 45 characters of model with a two-byte character across the 39-byte limit.
    const QString longModel = QString("A").repeated(38) + QString::fromUtf8("\xC3\xA9") + "xxxxxx";
    // The order and content of these lines matter. "Focal Length" is also the start of the 35mm
    // label, so matching by prefix could mix up 26 and 4.2. The date has colons of its own, so the
    // split must be at the first one. The last two lines lack a separator or a label and must be
    // passed over.
    const QStringList reply{"Camera Model Name               : " + longModel,
                            "Date/Time Original              : 2021:04:11 15:47:53",
                            "Focal Length In 35mm Format     : 26 mm",
                            "Focal Length                    : 4.2 mm",
                            "ISO                             : 32",
                            "a line without separator",
                            ": value only"};
    exifInfo_t exif{};
    applyExifCompletionReply(reply, kindHeif, exif);
    // The é takes bytes 39 and 40. A plain cut at 39 bytes would keep half of it and leave invalid
    // UTF-8, so the text must end after the 38 letters.
    EXPECT_EQ(QString::fromUtf8(exif.cameraModel), QString("A").repeated(38)) << "cut before the split character";
    EXPECT_STREQ(exif.dateTime, "2021:04:11 15:47:53");
    EXPECT_FLOAT_EQ(exif.focalLength35mm, 26);
    EXPECT_FLOAT_EQ(exif.focalLength, 4.2f);
    EXPECT_EQ(exif.iso, 32);
}

TEST(exiftoolExifCompletionReal, realRepliesMatchExiftoolsOwnNumbers)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    const struct {
        const char *sample;
        int kind;
        bool extended;
    } rows[] = {
        {"formats/iphone11promax_IMG_5195.HEIC", kindHeif, true},
        {"formats/olympus_epl8_mountains_exif.avif", kindAvif, true},
        {"exif/Canon_40D.jpg", kindJpeg, false},
        {"exif/Nikon_D1X_Reagan.tiff", kindTiff, false},
        {"raw/canon_eos_d30_5s_exposure.crw", kindRaw, false},
    };
    exiftoolDaemon daemon;
    int checked = 0;
    // Asked directly, then read ahead as a loading photo does: the same values either way, and the
    // camera and lens read ahead are those read directly.
    QMap<QString, QString> lensRead;
    // The direct pass must come first, because it fills lensRead, which the read-ahead pass
    // compares against.
    for (const bool ahead : {false, true})
        for (const auto &row : rows) {
            const QString path = samplePath(row.sample);
            if (!QFile::exists(path))
                continue;
            SCOPED_TRACE(std::string(row.sample) + (ahead ? " read ahead" : ""));
            ++checked;
            // The basic kinds start with a make, since a photo without one may not be completed at
            // all. The extended kinds start empty, so their model, date and focal lengths can come
            // only from the reply.
            exifInfo_t exif = row.extended ? exifInfo_t{} : cameraExif(0, 0, 0, 0);
            if (ahead) {
                readPhotoMetadataAhead(&daemon, path, row.kind, exif, true);
                // Waiting here makes sure the replies have arrived before they are asked for;
                // otherwise the count of kept replies below would depend on timing.
                daemon.waitForReadAhead();
            }
            ASSERT_TRUE(completeExifWithExiftool(&daemon, path, row.kind, exif));
            QString camera, lens;
            double focalRead = 0, apertureRead = 0;
            daemon.detectCameraAndLens(path, camera, lens, focalRead, apertureRead);
            const QString lensText = QString("%1|%2|%3|%4").arg(camera, lens).arg(focalRead).arg(apertureRead);
            if (ahead) {
                EXPECT_EQ(lensText, lensRead.value(path));
                // Both replies read ahead were the ones asked for.
                EXPECT_EQ(daemon.readAheadKept(), 0);
            } else
                lensRead[path] = lensText;

            const QString iso = exiftoolNumeric(path, "ISO");
            EXPECT_EQ(exif.iso, iso.isEmpty() ? 100 : iso.toInt());
            const QString seconds = exiftoolNumeric(path, "ExposureTime");
            // The margin is relative, 1.5 percent: for 1/250 s it is 0.00006 s. A photo without
            // the tag is not compared.
            if (!seconds.isEmpty()) {
                // The reply holds ExifTool's printed (rounded) value, the reference the exact one.
                EXPECT_NEAR(exif.exposureTime, seconds.toDouble(), seconds.toDouble() * 0.015);
            }
            const QString aperture = exiftoolNumeric(path, "ApertureValue");
            // Without an aperture tag the default f/1 is expected. The margin of 0.06 is just
            // above the 0.05 that rounding to one decimal can cost.
            EXPECT_NEAR(exif.fNumber, aperture.isEmpty() ? 1.0 : aperture.toDouble(), 0.06);
            const QString flash = exiftoolNumeric(path, "FlashExposureComp");
            EXPECT_NEAR(exif.flashExposureComp, flash.isEmpty() ? 0.0 : flash.toDouble(), 1e-3);
            if (row.extended) {
                EXPECT_EQ(QString::fromUtf8(exif.cameraModel), exiftoolNumeric(path, "Model"));
                EXPECT_EQ(QString::fromUtf8(exif.dateTime), exiftoolNumeric(path, "DateTimeOriginal"));
                EXPECT_NEAR(exif.focalLength, exiftoolNumeric(path, "FocalLength").toDouble(), 0.051);
                const QString focal35 = exiftoolNumeric(path, "FocalLengthIn35mmFormat");
                EXPECT_NEAR(exif.focalLength35mm, focal35.isEmpty() ? 0.0 : focal35.toDouble(), 0.5);
            }
        }
    // With no samples the loops check nothing and the test would pass, so it reports a skip
    // instead.
    if (checked == 0)
        GTEST_SKIP() << "no sample photo found under " << samplesDir().toStdString();
}

TEST(exiftoolExifCompletionReal, brokenAndMissingFilesLeaveExposureDataUsable)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    REQUIRE_SAMPLE("exif/broken_invalid_image01551.jpg");
    exiftoolDaemon daemon;
    const QString dir = scratchDir();
    // A truncated HEIC: the first 700 bytes of a real one.
    QString truncated;
    {
        // The enclosing block closes both files at its end, so the 700 bytes are on disk before
        // ExifTool reads them. If the source cannot be opened, truncated stays empty and the steps
        // that depend on it are left out.
        QFile source(samplePath("formats/iphone11promax_IMG_5195.HEIC"));
        if (source.open(QIODevice::ReadOnly)) {
            truncated = dir + "/truncated.heic";
            QFile out(truncated);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(source.read(700));
        }
    }
    QStringList paths{samplePath("exif/broken_invalid_image01551.jpg"), dir + "/missing.heic"};
    if (!truncated.isEmpty())
        paths << truncated;
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        exifInfo_t exif{};
        // The result is ignored on purpose, as success may differ between these files. Passing
        // kindHeif even for the JPEG makes sure a request is needed, although the struct is empty.
        completeExifWithExiftool(&daemon, path, kindHeif, exif);
        // Whatever ExifTool answered, the values stay plain numbers the EV logic can use.
        EXPECT_GE(exif.iso, 0);
        // Zero means the f-number was left untouched; any filled value must be at least 1, which
        // is also the default.
        EXPECT_TRUE(exif.fNumber == 0.0f || exif.fNumber >= 1.0f);
        EXPECT_GE(exif.exposureTime, 0.0f);
        // A length below the array size shows that the terminating zero lies inside the array.
        EXPECT_LT(std::strlen(exif.cameraModel), sizeof exif.cameraModel);
    }
    // The daemon still answers afterwards.
    exifInfo_t exif{};
    if (!truncated.isEmpty()) {
        EXPECT_TRUE(
            completeExifWithExiftool(&daemon, samplePath("formats/iphone11promax_IMG_5195.HEIC"), kindHeif, exif));
        EXPECT_EQ(exif.iso, 32);
    }
}

TEST(exiftoolExifCompletionReal, fileNameWithLineBreakIsReadAsOneName)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    REQUIRE_SAMPLE("formats/iphone11promax_IMG_5195.HEIC");
    const QString dir = scratchDir();
    exiftoolDaemon daemon;
    exifInfo_t reference{};
    // The reference is read under an ordinary name through the same daemon. If a later name were
    // split into several commands, replies could fall out of step with requests and the values
    // would no longer match.
    ASSERT_TRUE(
        completeExifWithExiftool(&daemon, samplePath("formats/iphone11promax_IMG_5195.HEIC"), kindHeif, reference));
    EXPECT_EQ(reference.iso, 32);
    // Real files whose names, cut at their line breaks, would be further ExifTool arguments
    // ("-execute" starts a command): each is read as the one file it is.
    for (const QString name : {QString("bad\n-execute\n.heic"), QString("bad\r.heic")}) {
        const QString path = dir + "/" + name;
        // QFile::copy does not overwrite, so this fails if the scratch folder already holds a file
        // of that name.
        ASSERT_TRUE(QFile::copy(samplePath("formats/iphone11promax_IMG_5195.HEIC"), path));
        exifInfo_t exif{};
        EXPECT_TRUE(completeExifWithExiftool(&daemon, path, kindHeif, exif));
        EXPECT_EQ(exif.iso, reference.iso);
        EXPECT_STREQ(exif.cameraModel, reference.cameraModel);
    }
}

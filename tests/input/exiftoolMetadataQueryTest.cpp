// The photo-metadata query: reply parsing from fixed lines, the whole road on real files.
#include "engine/input/exiftoolMetadataQuery.h"
#include "engine/input/exiftoolDaemon.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace
{

// The aperture of 1.0 and ISO of 100 are the values the real query leaves for a photo without
// EXIF, so a test sees whether a line replaced them.
photoMetadata_t parsed(const QStringList &reply)
{
    photoMetadata_t md;
    md.aperture = 1.0;
    md.isoSpeed = 100.0;
    parseExiftoolMetadataReply(reply, md);
    return md;
}

} // namespace

TEST(exiftoolMetadataQuery, exposureText)
{
    // The field is seeded with "before", so a text that gives no number must leave it alone: "1/0"
    // keeps 7, "abc" and the empty text keep 5, while "1/250" becomes 0.004.
    struct {
        const char *text;
        double before, after;
    } cases[] = {{"1/250", 0, 0.004}, {"0.3", 0, 0.3}, {"1/0", 7, 7}, {"30", 0, 30}, {"abc", 5, 5}, {"", 5, 5}};
    for (auto &c : cases) {
        photoMetadata_t md;
        md.exposure = c.before;
        parseExiftoolMetadataReply({QString("Exposure Time                   : ") + c.text}, md);
        EXPECT_DOUBLE_EQ(md.exposure, c.after) << c.text;
    }
}

TEST(exiftoolMetadataQuery, timestamps)
{
    EXPECT_EQ(exiftoolTimestamp(""), 0);
    // This is not Unix time, which would be 1577836800 for this date in UTC. The checks around it
    // pin the scale: one second adds 1, one day adds 86400.
    EXPECT_EQ(exiftoolTimestamp("2020:01:01 00:00:00"), 1991242496);
    EXPECT_EQ(exiftoolTimestamp("2020:01:01 00:00:01"), 1991242497);
    EXPECT_EQ(exiftoolTimestamp("2011:12:13 03:09:10") - exiftoolTimestamp("2011:12:12 03:09:10"), 86400);
    // 2021 is not a leap year, so 1 March directly follows 28 February and the month change must
    // add just one day.
    EXPECT_EQ(exiftoolTimestamp("2021:03:01 00:00:00") - exiftoolTimestamp("2021:02:28 00:00:00"), 86400);
    // Hostile dates must not overflow anything.
    exiftoolTimestamp("2147483647:2147483647:2147483647 2147483647:2147483647:2147483647");
    // The smallest 32-bit year cannot be negated or lowered by one within an int. There is no
    // expected value here; the call only has to return.
    exiftoolTimestamp("-2147483648:-5:0 0:0:0");
}

TEST(exiftoolMetadataQuery, replyLines)
{
    photoMetadata_t md = parsed({
        "ISO                             : 400",
        "Exposure Time                   : 1/100",
        "Aperture Value                  : 5.6",
        "Image Width                     : 900",
        "Image Height                    : 600",
        "Date/Time Original              : 2011:12:13 03:09:10",
        "Bracket Mode                    : AEB",
        "Bracket Shot Number             : 2",
        "AEB Bracket Value               : -2",
        "Aspect Ratio                    : 3:2",
        "Comment                         : ISO 9999",
        "History Software Agent          : Lumetra 3.20 (Linux)",
        "Software                        : Lumetra 3.20 (Linux)",
        "Already Applied                 : True",
        "Distortion Correction Already Applied : true",
        "Lateral Chromatic Aberration Correction Already Applied : True",
        "WB RGGB Levels Auto             : 2389 1024 1024 1853",
        "WB RGGB Levels Flash            : 2500 1000 1001 1500",
        "WB RGGB Levels Fluorescent      : 1 2 3",
    });
    // The tag name decides, not the text: "ISO 9999" in the Comment line must not replace the 400.
    EXPECT_DOUBLE_EQ(md.isoSpeed, 400);
    EXPECT_STREQ(md.exposureText, "1/100");
    EXPECT_DOUBLE_EQ(md.exposure, 0.01);
    EXPECT_DOUBLE_EQ(md.aperture, 5.6);
    EXPECT_EQ(md.imageWidth, 900);
    EXPECT_EQ(md.imageHeight, 600);
    EXPECT_STREQ(md.dateText, "2011:12:13 03:09:10");
    EXPECT_TRUE(md.bracketing);
    EXPECT_EQ(md.bracketShotNumber, 2);
    EXPECT_DOUBLE_EQ(md.bracketValue, -2);
    EXPECT_STREQ(md.aspectRatio, "3:2");
    EXPECT_STREQ(md.historySoftwareAgent, "Lumetra 3.20 (Linux)");
    // Two lines of the reply carry the same program name, so this does not show which of them
    // raises the flag.
    EXPECT_TRUE(md.ownSoftware);
    // These fields have three states: 1 for "True", 0 for another answer, and -1 when the reply
    // has no such line, as for the vignette below.
    EXPECT_EQ(md.alreadyApplied, 1);
    EXPECT_EQ(md.distortionAlreadyApplied, 0); // only the exact answer "True" counts
    EXPECT_EQ(md.chromaticAberrationAlreadyApplied, 1);
    EXPECT_EQ(md.vignetteAlreadyApplied, -1);
    // The reply gives four numbers in the order red, green, green, blue, but three are stored:
    // 2389 goes to index 0, 1024 to index 1 and the fourth number, 1853, to index 2.
    EXPECT_EQ(md.wbLevels[wbAuto][0], 2389);
    EXPECT_EQ(md.wbLevels[wbAuto][1], 1024);
    EXPECT_EQ(md.wbLevels[wbAuto][2], 1853);
    EXPECT_EQ(md.wbLevels[wbFlash][2], 1500);
    EXPECT_EQ(md.wbLevels[wbFluorescent][0], 0); // three numbers are not a level set
    // Zero stands for "no date", which is also what an empty text gives.
    EXPECT_NE(md.timestamp, 0);
}

TEST(exiftoolMetadataQuery, bracketingTexts)
{
    // Each case is a reply of one line, so the flag rests on that line alone. "AEB (3 shots)" does
    // not count although it starts with AEB, while "Exposure Bracketing" is found even behind
    // "Continuous, ".
    struct {
        const char *line;
        bool bracketing;
    } cases[] = {
        {"Shooting Mode                   : Continuous, Exposure Bracketing", true},
        {"Bracket Mode                    : AEB (3 shots)", false},
        {"Release Mode                    : Exposure Bracketing", true},
        {"Exposure Mode                   : Auto bracket", true},
        {"Exposure Mode                   : Auto", false},
        {"Bracket Mode                    : Off", false},
    };
    for (auto &c : cases)
        EXPECT_EQ(parsed({c.line}).bracketing, c.bracketing) << c.line;
}

TEST(exiftoolMetadataQuery, argumentsAndKinds)
{
    QStringList args = exiftoolMetadataArguments("-photo.jpg", true);
    EXPECT_EQ(args.first(), QString("-v0"));
    // The path must be sent in absolute form, since a bare "-photo.jpg" would look like an option.
    // If it were sent as given, indexOf would return -1.
    int pathAt = args.indexOf(QDir::current().absoluteFilePath("-photo.jpg"));
    ASSERT_EQ(pathAt, 23);
    // The white balance tags come after the path and only when the second argument is true;
    // without them the list ends with the path, giving 24 entries.
    EXPECT_EQ(args.mid(24),
              (QStringList{"-WB_RGGBLevelsAuto", "-WB_RGGBLevelsMeasured", "-WB_RGGBLevelsDaylight",
                           "-WB_RGGBLevelsShade", "-WB_RGGBLevelsCloudy", "-WB_RGGBLevelsTungsten",
                           "-WB_RGGBLevelsIncandescent", "-WB_RGGBLevelsFluorescent", "-WB_RGGBLevelsFlash"}));
    EXPECT_EQ(exiftoolMetadataArguments("/a.jpg", false).size(), 24);
    EXPECT_EQ(args.indexOf("-FNumber"), args.indexOf("-apertureValue") + 1);

    // A PNG (kind 3) is not queried: only the file name is set, nothing is sent.
    photoMetadata_t md;
    // The null daemon shows that this kind returns before any daemon is needed.
    EXPECT_FALSE(getExifWithExiftool(nullptr, "/some/folder/picture.png", 3, md, true));
    EXPECT_STREQ(md.fileName, "picture.png");
    // The ISO default of 100 is not filled in on this road; the field keeps its initial 0.
    EXPECT_DOUBLE_EQ(md.isoSpeed, 0);
    EXPECT_EQ(md.alreadyApplied, -1);

    // A long name keeps whole UTF-8 characters.
    QString longName = "/x/" + QString(200, QChar(0x00e9)) + ".jpg";
    EXPECT_FALSE(getExifWithExiftool(nullptr, longName, 0, md, false));
    // Each of these letters takes two bytes in UTF-8, so 254 bytes are 127 whole letters, and a
    // 255th byte would be half of the next. The name is stored even though the query fails without
    // a daemon.
    EXPECT_EQ(strlen(md.fileName), 254u);
}

TEST(exiftoolMetadataQueryReal, severalMakers)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    exiftoolDaemon d;
    // A null text or a -1 means the value is not compared exactly. A 0 for the bracket value or
    // the red level is a real expectation: the photo must yield none.
    struct {
        const char *sample;
        int kind;
        const char *exposureText;
        double exposure, iso, bracketValue;
        int wbAutoRed;
        double aperture; // as exiftool prints ApertureValue, else FNumber (many cameras write only that)
        bool bracketing;
    } cases[] = {
        {"brackets/ghost_hall_canon_t2i/IMG_0959.JPG", 0, "1/25", 0.04, 100, 0, 2389, 5.7, true},
        {"brackets/ghost_hall_canon_t2i/IMG_0960.JPG", 0, "1/100", 0.01, 100, -2, 2389, 5.7, true},
        {"brackets/ghost_hall_canon_t2i/IMG_0961.JPG", 0, "1/6", 1.0 / 6, 100, 2, 2389, 5.7, true},
        {"raw/nikon_d1.nef", 4, "1/250", 0.004, 200, 0, 0, 7.6, false},
        {"brackets/frobisher_window_canon_5d2/IMG_2600.jpg", 0, nullptr, -1, -1, 0, 0, 8.0, false},
        {"exif/Nikon_D70.jpg", 0, "1/200", 0.005, -1, 0, 0, -1, false},
        {"exif/Pentax_K10D.jpg", 0, nullptr, -1, -1, 0, 0, -1, false},
        {"exif/Olympus_C8080WZ.jpg", 0, nullptr, -1, -1, 0, 0, -1, false},
        {"raw/canon_eos_d30_5s_exposure.crw", 4, "5", 5, 100, 0, 0, 5.7, false},
        {"formats/iphone11promax_IMG_5195.HEIC", 10, "1/391", 1.0 / 391, 32, 0, 0, 1.8, false},
    };
    for (auto &c : cases) {
        // A missing sample passes over its own case only, so the others still run.
        if (!QFile::exists(samplePath(c.sample)))
            continue;
        // A fresh record for each photo keeps values of the previous one from hiding a tag that
        // was not read.
        photoMetadata_t md;
        ASSERT_TRUE(getExifWithExiftool(&d, samplePath(c.sample), c.kind, md, true)) << c.sample;
        EXPECT_EQ(QString(md.fileName), QFileInfo(c.sample).fileName());
        if (c.exposureText) {
            EXPECT_STREQ(md.exposureText, c.exposureText) << c.sample;
        }
        if (c.exposure >= 0) {
            EXPECT_NEAR(md.exposure, c.exposure, 1e-12) << c.sample;
        } else {
            // With no exact value known, the exposure must still have been read, as the initial
            // value would not be positive.
            EXPECT_GT(md.exposure, 0) << c.sample;
        }
        if (c.iso >= 0) {
            EXPECT_DOUBLE_EQ(md.isoSpeed, c.iso) << c.sample;
        }
        EXPECT_DOUBLE_EQ(md.bracketValue, c.bracketValue) << c.sample;
        EXPECT_EQ(md.wbLevels[wbAuto][0], c.wbAutoRed) << c.sample;
        EXPECT_GT(md.imageWidth, 0) << c.sample;
        EXPECT_NE(md.timestamp, 0) << c.sample;
        if (c.aperture >= 0) {
            // The tolerance is half a step of the one decimal in the table.
            EXPECT_NEAR(md.aperture, c.aperture, 0.05) << c.sample;
        }
        EXPECT_EQ(md.bracketing, c.bracketing) << c.sample;
    }

    // A photo without EXIF: true with the defaults.
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    photoMetadata_t md;
    // Success means that the query was answered, not that tags were found.
    EXPECT_TRUE(getExifWithExiftool(&d, samplePath("raw/apple_quicktake150_houses.qtk"), 4, md, true));
    EXPECT_DOUBLE_EQ(md.isoSpeed, 100);
    EXPECT_DOUBLE_EQ(md.aperture, 1.0);
    EXPECT_EQ(md.alreadyApplied, -1);
    EXPECT_EQ(md.vignetteAlreadyApplied, -1);
    EXPECT_EQ(md.timestamp, 0);
}

TEST(exiftoolMetadataQueryReal, relativeNameStartingWithDash)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    QString folder = scratchDir() + "/dash";
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next line
    // fail.
    QFile::remove(folder + "/-ver.jpg");
    ASSERT_TRUE(QFile::copy(samplePath("exif/Canon_40D.jpg"), folder + "/-ver.jpg"));
    exiftoolDaemon d;
    QString old = QDir::currentPath();
    QDir::setCurrent(folder);
    photoMetadata_t md;
    bool ok = getExifWithExiftool(&d, "-ver.jpg", 0, md, false);
    // The working folder belongs to the whole process. It is put back before the assertion, which
    // would leave the function on failure and strand later tests in the scratch folder.
    QDir::setCurrent(old);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(md.exposureText, "1/160"); // the photo was read, not taken for the option "-ver"
}

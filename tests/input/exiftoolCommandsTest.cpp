// The command builders: exact argument lists against the fake ExifTool, real files against the
// real one (skipped when Debian's exiftool is not installed).
#include "engine/input/exiftoolDaemon.h"
#include "tests/input/exiftoolFakeScript.h"
#include "tests/input/inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace
{

// A daemon on the fake script, ready for commands; the log lines of the version probe are skipped.
struct fakeDaemon {
    // The folder holds both the script and the log it writes, so each test reads back only its own
    // commands. The name must differ between tests.
    QString folder;
    // Held through a pointer because the daemon needs the script's path in its settings, and the
    // script is written only in the constructor's body.
    std::unique_ptr<exiftoolDaemon> d;
    explicit fakeDaemon(const QString &name, exiftoolSettings_t s = {})
    {
        folder = freshFolder(name);
        s.programPath = writeFakeExiftool(folder);
        d = std::make_unique<exiftoolDaemon>(s);
        // The wait runs the event loop, so the daemon's timer can fire meanwhile. A constructor
        // cannot use the fatal ASSERT macros, so a failed wait is recorded and the test goes on
        // with a daemon that has no version.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d->version.isEmpty(); }, 30000));
    }
    // The arguments of the last command, without the charset pair and "-execute".
    QStringList lastCommand() const
    {
        // A log without a finished command comes back whole, so that a failed comparison shows
        // what was really sent.
        QStringList log = fakeExiftoolLog(folder);
        if (log.size() < 4 || log.last() != "-execute")
            return log;
        log.removeLast();
        // With the closing "-execute" gone, the last one left ends the command before. For the log
        // "-ver", "-execute", "-v0", "a.jpg", "-execute" it stands at index 1, so the command
        // starts at 2 and is "-v0", "a.jpg". Were there none, -1 + 1 would start at the first
        // line.
        int start = log.lastIndexOf("-execute") + 1;
        QStringList cmd = log.mid(start);
        // The pair is cut only from the very end, where the daemon puts it, so a charset argument
        // elsewhere would still show up in a comparison.
        if (cmd.size() >= 2 && cmd.mid(cmd.size() - 2) == QStringList({"-charset", "filename=UTF8"}))
            cmd = cmd.mid(0, cmd.size() - 2);
        return cmd;
    }
};

// An empty string means that the program is not on the PATH, which is what REQUIRE_EXIFTOOL tests
// for.
QString realExiftool()
{
    return QStandardPaths::findExecutable("exiftool");
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself. The do-while makes it one statement that takes a semicolon.
#define REQUIRE_EXIFTOOL()                                                                                             \
    do {                                                                                                               \
        if (realExiftool().isEmpty())                                                                                  \
            GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";                                      \
    } while (0)

// What `exiftool -s` prints for a file, as tag name -> value.
QMap<QString, QString> exiftoolShort(const QString &path, const QStringList &tags = {})
{
    // A process of its own, apart from the daemon under test, so the written file is judged
    // independently of the daemon's pipe and reply parsing.
    QProcess p;
    p.start(realExiftool(), QStringList{"-s"} + tags + QStringList{path});
    p.waitForFinished(30000);
    QMap<QString, QString> map;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        // The first ": " parts name and value, so a value may hold more colons: "ISO      : 400"
        // gives "ISO" and "400" once the padding of the name is trimmed. Lines without the
        // separator are dropped, and of two tags with the same name the later one stays.
        int at = line.indexOf(": ");
        if (at > 0)
            map[line.left(at).trimmed()] = line.mid(at + 2);
    }
    return map;
}

QString copySample(const QString &relative, const QString &target)
{
    // QFile::copy refuses to overwrite, so a target left from an earlier round has to go first.
    QFile::remove(target);
    QFile::copy(samplePath(relative), target);
    // QFile::copy takes the source's permissions along. From a read-only sample the copy could
    // otherwise not be written or opened for writing.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

} // namespace

// Whole lists are compared, so the order counts too: the copied tags ("-all:all") come first, the
// values set by the daemon after them, and the target last.
TEST(exiftoolCommandsFake, copyTagsArgumentLists)
{
    exiftoolSettings_t s;
    s.hdrRemoveExpTime = true;
    // The ampersand makes the escaping visible: "-E" has ExifTool read values as HTML entities, so
    // the artist must be sent as "A &amp; B".
    s.artist = "A & B";
    fakeDaemon f("copytags", s);
    const QString out = f.folder + "/out.jpg~", src = f.folder + "/src.jpg";

    // With the last argument true, neither the comment nor the resolution of 300 is sent. Only the
    // fourth argument still has an effect, as "-MakerNotes=", which the next call with false there
    // leaves out.
    ASSERT_TRUE(f.d->copyTags(out, src, "ignored", true, false, 300, false, false, true));
    EXPECT_EQ(f.lastCommand(), (QStringList{"-v0", "-ver", "-overwrite_original", "-E", "-tagsfromfile", src,
                                            "-all:all", "-m", "-MakerNotes=", out}));
    ASSERT_TRUE(f.d->copyTags(out, src, "", false, false, 0, true, true, true));
    EXPECT_EQ(f.lastCommand(),
              (QStringList{"-v0", "-ver", "-overwrite_original", "-E", "-tagsfromfile", src, "-all:all", "-m", out}));

    const QString id = "Lumetra 3.20 (Linux)";
    // EXIF's form has whole seconds only. A command given at 12:00:00.900 writes 12:00:00, which
    // would lie before an unpadded start time; one second less puts the bound at 11:59:59.900.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // This text holds both things that need escaping: "<" becomes "&lt;", and the line break
    // becomes "&#10;", which keeps the argument on one line of the daemon's input.
    ASSERT_TRUE(f.d->copyTags(out, src, "a<b\nc", true, false, 300, false, false, false));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QStringList full = f.lastCommand();
    // The new file's modification time is the clock's at the command, in EXIF's form.
    const int dateAt = full.indexOf(QRegularExpression("^-ModifyDate=.*"));
    // Fatal because the index is used by takeAt below, which must not be given the -1 of a missing
    // date.
    ASSERT_GE(dateAt, 0) << full.join(" ").toStdString();
    // takeAt also removes the date from the list, so that the rest, which does not depend on the
    // clock, can be compared with a fixed list. Where the date stood in the command is therefore
    // not checked.
    const QDateTime written =
        QDateTime::fromString(full.takeAt(dateAt).section(QLatin1Char('='), 1), "yyyy:MM:dd HH:mm:ss");
    ASSERT_TRUE(written.isValid());
    EXPECT_TRUE(written >= before && written <= after) << written.toString().toStdString();
    EXPECT_EQ(full, (QStringList{"-v0",
                                 "-ver",
                                 "-overwrite_original",
                                 "-E",
                                 "-tagsfromfile",
                                 src,
                                 "-all:all",
                                 "-m",
                                 "-MakerNotes=",
                                 "-Software=" + id,
                                 "-CreatorTool=" + id,
                                 "-HistorySoftwareAgent=" + id,
                                 "-Orientation=Horizontal (normal)",
                                 "-ExposureTime=",
                                 "-TargetExposureTime=",
                                 "-ShutterSpeed=",
                                 "-ShutterSpeedValue=",
                                 "-comment=a&lt;b&#10;c",
                                 "-description=a&lt;b&#10;c",
                                 "-artist=A &amp; B",
                                 "-XMP-dc:Creator=",
                                 "-XMP-dc:Creator=A &amp; B",
                                 "-thumbnailimage=",
                                 "-gps:all=",
                                 "-xmp:geotag=",
                                 "-AlreadyApplied=",
                                 "-XResolution=300",
                                 "-YResolution=300",
                                 out}));

    // The fifth argument is true only in this call, and the fixed text then takes the place of the
    // caller's "x".
    ASSERT_TRUE(f.d->copyTags(out, src, "x", false, true, 0, true, true, false));
    QStringList cmd = f.lastCommand();
    EXPECT_TRUE(cmd.contains("-comment=Image preprocessed with Lumetra 3.20."));
    // hdrRemoveExpTime is still set for this daemon, so the setting alone does not clear the
    // exposure time: the call's own flags count as well.
    EXPECT_FALSE(cmd.contains("-ExposureTime="));
    EXPECT_FALSE(cmd.contains("-gps:all="));
    EXPECT_FALSE(cmd.contains("-MakerNotes="));
}

TEST(exiftoolCommandsFake, writeTagsArgumentList)
{
    fakeDaemon f("writetags");
    const QString out = f.folder + "/out.tif";
    // Numbers are sent with up to six significant digits and no trailing zeros: a third becomes
    // 0.333333, 5.6f, which is stored as about 5.5999999, becomes 5.6, and 24.0f becomes 24.
    ASSERT_TRUE(f.d->writeTags(out, 1.0f / 3.0f, 5.6f, 200, 24.0f, "2020:01:01 00:00:00", "Canon", "EOS <1>", true));
    const QString id = "Lumetra 3.20 (Linux)";
    EXPECT_EQ(f.lastCommand(),
              (QStringList{"-v0", "-ver", "-overwrite_original", "-E", "-Software=" + id, "-CreatorTool=" + id,
                           "-HistorySoftwareAgent=" + id, "-Orientation=Horizontal (normal)",
                           "-comment=Image aligned with Lumetra 3.20.", "-description=Image aligned with Lumetra 3.20.",
                           "-ExposureTime=0.333333", "-Fnumber=5.6", "-ISO=200", "-FocalLength=24",
                           "-DateTimeOriginal=2020:01:01 00:00:00", "-Make=Canon", "-Model=EOS &lt;1&gt;", out}));
}

TEST(exiftoolCommandsFake, fileNamesNeverBecomeOptions)
{
    fakeDaemon f("relative");
    // The current folder belongs to the whole process, so it is put back before the comparisons.
    // No fatal check may come in between, as it would leave the test in the wrong folder.
    QString old = QDir::currentPath();
    QDir::setCurrent(f.folder);
    // The names are relative and start with a dash, several of them like real ExifTool options.
    // What the calls return does not matter here, only the lines sent, and each command has to be
    // fetched before the next one follows it in the log.
    f.d->extractICC("-ver.jpg", "-o.icc");
    QStringList extract = f.lastCommand();
    f.d->embedICC("-overwrite_original.jpg~", "p.icc");
    QStringList embed = f.lastCommand();
    QString camera, lens;
    double focal, aperture;
    f.d->detectCameraAndLens("-n", camera, lens, focal, aperture);
    QStringList detect = f.lastCommand();
    f.d->copyTags("-out.jpg", "-src.jpg", "", false, false, 0, true, true, true);
    QStringList copy = f.lastCommand();
    QDir::setCurrent(old);

    EXPECT_EQ(extract, (QStringList{"-v0", "-ver", "-icc_profile", "-b", "-w", "icc", f.folder + "/-ver.jpg", "-o",
                                    f.folder + "/-o.icc"}));
    EXPECT_EQ(embed, (QStringList{"-v0", "-ver", "-icc_profile<=" + f.folder + "/p.icc",
                                  f.folder + "/-overwrite_original.jpg~", "-overwrite_original", "-m"}));
    EXPECT_EQ(detect.last(), f.folder + "/-n");
    // Index 5 is the source, after "-v0", "-ver", "-overwrite_original", "-E" and "-tagsfromfile".
    EXPECT_EQ(copy[5], f.folder + "/-src.jpg");
    EXPECT_EQ(copy.last(), f.folder + "/-out.jpg");
}

// JPEG 2000 files count as done without a command: the calls return true although no profile was
// read or written. The ending is recognised with a trailing "~" and in capitals too.
TEST(exiftoolCommandsFake, jpeg2000IsSkippedUnsent)
{
    fakeDaemon f("jp2");
    int before = fakeExiftoolLog(f.folder).size();
    EXPECT_TRUE(f.d->extractICC(f.folder + "/a.jp2~", f.folder + "/a.icc"));
    EXPECT_TRUE(f.d->embedICC(f.folder + "/out.jp2~", f.folder + "/a.icc"));
    EXPECT_TRUE(f.d->extractICC(f.folder + "/b.J2K", f.folder + "/a.icc"));
    EXPECT_EQ(fakeExiftoolLog(f.folder).size(), before);
}

TEST(exiftoolCommandsFake, extractIccRemovesStaleProfile)
{
    fakeDaemon f("stale");
    // A profile left from an earlier photo must go before the command is sent. Otherwise a photo
    // without a profile would seem to have the old one.
    QString icc = f.folder + "/old.icc";
    QFile file(icc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("stale");
    file.close();
    f.d->extractICC(f.folder + "/photo.jpg", icc); // the fake writes no file
    EXPECT_FALSE(QFile::exists(icc));
}

TEST(exiftoolCommandsFake, cameraAndLensReplies)
{
    fakeDaemon f("lens");
    // The rules behind the table: a lens ID that starts with "Unknown" gives way to the plain lens
    // text, while a known one wins over it. Without either the lens is "Generic". A missing number
    // is 0 and no failure, but a missing camera is one. A focal length that is no number fails
    // too, and then the lens stays empty instead of becoming "Generic".
    struct {
        const char *reply;
        bool result;
        const char *camera, *lens;
        double focal, aperture;
    } cases[] = {
        {"Lens ID                         : Unknown (0 0)\nLens                            : 20mm f/2.8\n"
         "Camera Model Name               : NIKON D1\nAperture                        : 7.6\n"
         "Focal Length                    : 20.0 mm\n",
         true, "NIKON D1", "20mm f/2.8", 20, 7.6},
        {"Lens ID                         : Canon EF-S 18-55mm f/3.5-5.6 IS\nLens                            : 18.0 - "
         "55.0 mm\n"
         "Camera Model Name               : Canon EOS 400D\nFocal Length                    : 24.0 mm\n",
         true, "Canon EOS 400D", "Canon EF-S 18-55mm f/3.5-5.6 IS", 24, 0},
        {"Camera Model Name               : X\n", true, "X", "Generic", 0, 0},
        {"Aperture                        : 4\n", false, "", "Generic", 0, 4},
        {"Camera Model Name               : Y\nFocal Length                    : abc\n", false, "Y", "", 0, 0},
    };
    int i = 0;
    for (auto &c : cases) {
        // The reply is written to a file that is then passed as the photo, and the fake answers
        // with its contents.
        QString path = f.folder + QString("/case%1.reply").arg(i++);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.reply);
        file.close();
        // Values that no case expects, to show that every output is set anew, even when the call
        // fails.
        QString camera = "old", lens = "old";
        double focal = -1, aperture = -1;
        EXPECT_EQ(f.d->detectCameraAndLens(path, camera, lens, focal, aperture), c.result) << c.reply;
        EXPECT_EQ(camera, QString(c.camera)) << c.reply;
        EXPECT_EQ(lens, QString(c.lens)) << c.reply;
        // The comparison allows only a few units in the last place, so the numbers have to be
        // parsed as double: 7.6 taken through a float would not pass.
        EXPECT_DOUBLE_EQ(focal, c.focal) << c.reply;
        EXPECT_DOUBLE_EQ(aperture, c.aperture) << c.reply;
    }
    // The reply is matched by its printed labels, but the five tags must still be asked for, ahead
    // of the file name.
    EXPECT_EQ(f.lastCommand().mid(0, 5), (QStringList{"-lensId", "-lens", "-model", "-aperture", "-focalLength"}));
}

TEST(exiftoolCommandsReal, versionIsRead)
{
    REQUIRE_EXIFTOOL();
    exiftoolDaemon d;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.version.isEmpty(); }, 30000));
    EXPECT_TRUE(d.running);
    // "?" is what the daemon puts there when ExifTool gave no version, so a version that is merely
    // not empty proves nothing yet.
    EXPECT_NE(d.version, QString("?"));
    EXPECT_GT(d.version.toDouble(), 10.0) << d.version.toStdString();
}

TEST(exiftoolCommandsReal, tagsWrittenAndCopied)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    REQUIRE_SAMPLE("exif/Nikon_D70.jpg");
    QString folder = freshFolder("real-tags");
    // No wait for the version is needed here: a command given early waits until the daemon has
    // read it.
    exiftoolDaemon d;
    QString out = copySample("exif/Canon_40D.jpg", folder + "/written.jpg");
    ASSERT_TRUE(
        d.writeTags(out, 1.0f / 250.0f, 8.0f, 400, 50.0f, "2021:06:05 10:11:12", "Lumetra Make", "Model <X>", true));
    auto tags = exiftoolShort(out);
    EXPECT_EQ(tags["Software"], QString("Lumetra 3.20 (Linux)"));
    // Sent as the decimal number 0.004; ExifTool prints short exposure times as a fraction.
    EXPECT_EQ(tags["ExposureTime"], QString("1/250"));
    EXPECT_EQ(tags["FNumber"], QString("8.0"));
    EXPECT_EQ(tags["ISO"], QString("400"));
    EXPECT_EQ(tags["DateTimeOriginal"], QString("2021:06:05 10:11:12"));
    EXPECT_EQ(tags["Make"], QString("Lumetra Make"));
    // The brackets went out as entities, and "-E" turned them back before the tag was written.
    EXPECT_EQ(tags["Model"], QString("Model <X>"));
    EXPECT_EQ(tags["Orientation"], QString("Horizontal (normal)"));
    EXPECT_EQ(tags["Comment"], QString("Image aligned with Lumetra 3.20."));

    // Tags of one camera's photo copied into another's, with a comment holding a line break.
    QString target = copySample("exif/Nikon_D70.jpg", folder + "/copied.jpg~");
    ASSERT_TRUE(d.copyTags(target, samplePath("exif/Canon_40D.jpg"), "line one\nline <two>", false, false, 240, false,
                           true, false));
    QString plain = folder + "/copied.jpg";
    QFile::rename(target, plain);
    tags = exiftoolShort(plain);
    EXPECT_EQ(tags["Model"], QString("Canon EOS 40D"));
    // The daemon's own value stands in place of whatever the source photo had, since it is set
    // after the copied tags.
    EXPECT_EQ(tags["Software"], QString("Lumetra 3.20 (Linux)"));
    EXPECT_EQ(tags["XResolution"], QString("240"));
    EXPECT_EQ(tags["Comment"], QString("line one.line <two>")); // exiftool -s prints a line break as "."
}

TEST(exiftoolCommandsReal, iccExtractedAndEmbedded)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    REQUIRE_SAMPLE("exif/Fujifilm_FinePix_E500.jpg");
    QString folder = freshFolder("real-icc");
    exiftoolDaemon d;
    QString icc = folder + "/canon.icc";
    ASSERT_TRUE(d.extractICC(samplePath("exif/Canon_40D.jpg"), icc));
    QFile file(icc);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray profile = file.readAll();
    // The header of an ICC profile alone takes 128 bytes, so a usable profile is longer. The check
    // also makes sure that the signature at bytes 36 to 39 can be read.
    ASSERT_GT(profile.size(), 128);
    EXPECT_EQ(profile.mid(36, 4), QByteArray("acsp")); // the ICC header's signature

    QString out = copySample("exif/Fujifilm_FinePix_E500.jpg", folder + "/embedded.jpg~");
    // The target must start without a profile, or the description found below would not prove that
    // embedICC put it there.
    ASSERT_TRUE(exiftoolShort(out, {"-ProfileDescription"}).value("ProfileDescription").isEmpty());
    ASSERT_TRUE(d.embedICC(out, icc));
    EXPECT_EQ(exiftoolShort(out, {"-ProfileDescription"}).value("ProfileDescription"), QString("sRGB IEC61966-2.1"));

    // A photo without a profile leaves no file behind.
    EXPECT_FALSE(QFile::exists(folder + "/none.icc"));
    // Unlike a skipped JPEG 2000 file, a photo that simply has no profile gives false.
    EXPECT_FALSE(d.extractICC(samplePath("exif/Fujifilm_FinePix_E500.jpg"), folder + "/none.icc"));
    EXPECT_FALSE(QFile::exists(folder + "/none.icc"));
}

TEST(exiftoolCommandsReal, profileEmbeddedBesideMakerNotesExiftoolCannotParse)
{
    // A Canon photo's maker notes copied into a TIFF are ones ExifTool then reports as "[minor]
    // Maker notes could not be parsed" for that file: a warning, which must not keep the profile out.
    REQUIRE_EXIFTOOL();
    const QString canon = "brackets/handheld_venice_canon_t2i/IMG_4209.jpg";
    REQUIRE_SAMPLE(canon);
    REQUIRE_SAMPLE("exif/Nikon_D1X_Reagan.tiff");
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString folder = freshFolder("real-minor");
    exiftoolDaemon d;
    const QString icc = folder + "/canon.icc";
    ASSERT_TRUE(d.extractICC(samplePath("exif/Canon_40D.jpg"), icc));
    const QString out = copySample("exif/Nikon_D1X_Reagan.tiff", folder + "/result.tif~");
    // The fourth argument is false, so the maker notes are kept; without them in the file the
    // warning would not come up.
    ASSERT_TRUE(d.copyTags(out, samplePath(canon), "", false, false, 0, true, true, false));
    // embedICC sends "-m", which has ExifTool pass over minor errors and warnings.
    ASSERT_TRUE(d.embedICC(out, icc));
    const auto tags = exiftoolShort(out, {"-ProfileDescription", "-Model"});
    EXPECT_EQ(tags.value("ProfileDescription"), QString("sRGB IEC61966-2.1"));
    // Shows that the tags really were copied, so that the profile was embedded into the file this
    // test is about.
    EXPECT_EQ(tags.value("Model"), exiftoolShort(samplePath(canon), {"-Model"}).value("Model"));
}

TEST(exiftoolCommandsReal, cameraAndLensOfJpegAndRaw)
{
    REQUIRE_EXIFTOOL();
    exiftoolDaemon d;
    // A focal length or aperture of -1 is not checked, and a null lens asks only that the text
    // does not contain "Unknown". An expected 0 would be checked, as the tests below are for 0 or
    // more.
    struct {
        const char *sample, *camera, *lens;
        double focal, aperture;
    } cases[] = {
        {"exif/Sony_SLT-A58_lensmodel.jpg", "SLT-A58", "Tamron SP 70-300mm F4-5.6 Di USD", -1, -1},
        {"brackets/room_lamp_7exp_canon_t2i/stack_room_exp_3.jpg", "Canon EOS REBEL T2i",
         "Canon EF-S 18-55mm f/3.5-5.6 IS", -1, 4.5},
        {"raw/nikon_d1.nef", "NIKON D1", "20mm f/2.8", 20, 7.6},
        {"raw/nikon_z9_jxl_compressed_linear_dng17.dng", "NIKON Z 9", "NIKKOR Z 85mm f/1.2 S", 85, 1.2},
        {"raw/canon_powershot_g2_colorchecker.crw", "Canon PowerShot G2", nullptr, 7, -1},
    };
    for (auto &c : cases) {
        // Each sample is optional on its own, so a missing one skips its case and not the whole
        // test.
        if (!QFile::exists(samplePath(c.sample)))
            continue;
        QString camera, lens;
        double focal = 0, aperture = 0;
        EXPECT_TRUE(d.detectCameraAndLens(samplePath(c.sample), camera, lens, focal, aperture)) << c.sample;
        EXPECT_EQ(camera, QString(c.camera)) << c.sample;
        if (c.lens) {
            EXPECT_EQ(lens, QString(c.lens)) << c.sample;
        } else {
            EXPECT_FALSE(lens.contains("Unknown")) << lens.toStdString();
        }
        if (c.focal >= 0) {
            EXPECT_NEAR(focal, c.focal, 0.05) << c.sample;
        }
        if (c.aperture >= 0) {
            EXPECT_NEAR(aperture, c.aperture, 0.05) << c.sample;
        }
    }
}

TEST(exiftoolCommandsReal, writeWarmUpLeavesNothingBehind)
{
    // The warm-up runs in the background; a command given meanwhile waits for it and then runs,
    // the daemon's end waits for it too, the photo it reads stays as it was and its scratch
    // file is gone.
    REQUIRE_EXIFTOOL();
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString folder = freshFolder("real-warmup");
    // A copy in the test's own folder, so that both a change to the photo and a file left beside
    // it can be found at the end.
    const QString source = copySample("exif/Canon_40D.jpg", folder + "/source.jpg");
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    {
        // The inner block ends the daemon before the files are compared. Its end waits for the
        // warm-up, so nothing can still be writing by then.
        exiftoolDaemon d;
        // Any JPEG serves as the scratch file the tags are copied into.
        int writes = 0;
        // The callback refers to local variables that are gone before the daemon is, so it has to
        // run within the warmUpWriting call and not later in the background.
        const auto scratchJpeg = [&](const QString &path) {
            ++writes;
            return QFile::copy(source, path);
        };
        d.warmUpWriting(source, folder, scratchJpeg);
        d.warmUpWriting(source, folder, scratchJpeg); // once per daemon
        // A plain counter read straight after the calls: it is right only because the callback has
        // run by the time warmUpWriting returns.
        EXPECT_EQ(writes, 1);
        QString camera, lens;
        double focal = 0, aperture = 0;
        EXPECT_TRUE(d.detectCameraAndLens(source, camera, lens, focal, aperture));
        EXPECT_EQ(camera, QString("Canon EOS 40D"));
    }
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
    // Hidden files are listed too, so a scratch file whose name starts with a dot would be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"source.jpg"});
}

TEST(exiftoolCommandsReal, fileNamesThatLookLikeFormatsOrBreakLinesAreTakenAsTheyStand)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    REQUIRE_SAMPLE("exif/Fujifilm_FinePix_E500.jpg");
    REQUIRE_SAMPLE("exif/Pentax_K10D.jpg");
    const QString folder = freshFolder("real-literal-names");
    const QString scratch = freshFolder("real-literal-scratch");
    exiftoolSettings_t settings;
    // An own folder for the links, kept apart from the photos, so that the check at the end can
    // demand that it is empty.
    settings.scratchPadPath = scratch;
    exiftoolDaemon d(settings);
    const QString model = exiftoolShort(samplePath("exif/Canon_40D.jpg"), {"-Model"}).value("Model");
    const QString otherModel = exiftoolShort(samplePath("exif/Fujifilm_FinePix_E500.jpg"), {"-Model"}).value("Model");
    ASSERT_FALSE(model.isEmpty());
    // If both photos had the same model, finding it in the target would not show whose tags
    // arrived.
    ASSERT_NE(model, otherModel);

    // Each photo name beside the name ExifTool would make of it for the target "out.jpg" of this
    // folder, where a photo of a third camera waits to lend its tags instead.
    struct {
        QString name, decoy;
    } cases[] = {
        {"shot%f_0.jpg", "shotout_0.jpg"},
        {"shot%e_0.jpg", "shotjpg_0.jpg"},
        {"shot%d_0.jpg", "shot" + folder + "/_0.jpg"},
        {"a%%f.jpg", "a%out.jpg"},
        {"100%.jpg", ""},
        {"line\nbreak.jpg", ""},
        {"back\\slash \"quoted\"\r\nx.jpg", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString source = copySample("exif/Canon_40D.jpg", folder + "/" + c.name);
        // Checked first because a file system may refuse such a name, and the copy would then be
        // missing for a reason unrelated to the daemon.
        ASSERT_TRUE(QFile::exists(source));
        if (!c.decoy.isEmpty()) {
            // Needed for the %d case, whose decoy lies several folders down; for the others the
            // folder is already there.
            QDir().mkpath(QFileInfo(folder + "/" + c.decoy).absolutePath());
            copySample("exif/Pentax_K10D.jpg", folder + "/" + c.decoy);
        }
        // A fresh target in each round, so that the model copied in the round before cannot pass
        // for this one's.
        const QString out = copySample("exif/Fujifilm_FinePix_E500.jpg", folder + "/out.jpg");
        EXPECT_TRUE(d.copyTags(out, source, QString(), false, false, 0, true, true, true));
        EXPECT_EQ(exiftoolShort(out, {"-Model"}).value("Model"), model);
        QFile::remove(source);
        if (!c.decoy.isEmpty())
            QFile::remove(folder + "/" + c.decoy);
    }

    // A source name that no argument line can carry is reached through a link; a target of such a
    // name is refused, and keeps what it had.
    const QString unsendable = copySample("exif/Canon_40D.jpg", folder + "/cash\n$x.jpg");
    const QString out = copySample("exif/Fujifilm_FinePix_E500.jpg", folder + "/out.jpg");
    EXPECT_TRUE(d.copyTags(out, unsendable, QString(), false, false, 0, true, true, true));
    EXPECT_EQ(exiftoolShort(out, {"-Model"}).value("Model"), model);
    // A link is no help for a target, so the call must fail before the file is touched: it still
    // has the model of its own camera below.
    const QString refused = copySample("exif/Fujifilm_FinePix_E500.jpg", folder + "/cash\n$out.jpg");
    EXPECT_FALSE(d.copyTags(refused, samplePath("exif/Canon_40D.jpg"), QString(), false, false, 0, true, true, true));
    EXPECT_EQ(exiftoolShort(refused, {"-Model"}).value("Model"), otherModel);

    // Profiles: extracted to, and embedded from, a file whose name looks like a format.
    for (const QString name : {"p%f.icc", "p\nq.icc"}) {
        SCOPED_TRACE(name.toStdString());
        const QString icc = folder + "/" + name;
        ASSERT_TRUE(d.extractICC(samplePath("exif/Canon_40D.jpg"), icc));
        QFile file(icc);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().mid(36, 4), QByteArray("acsp"));
        // This is the name that "p%f.icc" would have become for the source Canon_40D.jpg.
        EXPECT_FALSE(QFile::exists(folder + "/pCanon_40D.icc"));
        // What ExifTool would take for "%f" of the target: no profile at all.
        QFile decoy(folder + "/pemb.icc");
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("not a profile");
        decoy.close();
        const QString embedded = copySample("exif/Fujifilm_FinePix_E500.jpg", folder + "/emb.jpg");
        ASSERT_TRUE(exiftoolShort(embedded, {"-ProfileDescription"}).value("ProfileDescription").isEmpty());
        EXPECT_TRUE(d.embedICC(embedded, icc));
        // Compared with the description in the source photo itself, so the check holds whatever
        // profile that sample carries.
        EXPECT_EQ(exiftoolShort(embedded, {"-ProfileDescription"}).value("ProfileDescription"),
                  exiftoolShort(samplePath("exif/Canon_40D.jpg"), {"-ProfileDescription"}).value("ProfileDescription"));
        QFile::remove(icc);
    }
    // The links that stood in for those names are gone with their commands.
    EXPECT_TRUE(QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
}

// "--auto --hide" on a bracket builds no window: the built program run as a child, once hidden and
// once with its window, must end alike and write the same file, picture and tags.
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <vector>

namespace
{
const char *const bracketDir = "brackets/frobisher_window_canon_5d2/";

struct autoRun_t {
    int status = -1;
    QByteArray err;
    QString log;
    QStringList written;
    QString out;
};

/// One unattended run in a fresh settings folder under root, logging on, the merge's sampling
/// seeded so that two runs merge alike.
autoRun_t runAuto(const QString &root, bool hide, const QStringList &arguments)
{
    autoRun_t run;
    run.out = root + "/out";
    for (const char *sub : {"out", "cfg", "home", "user", "tmp"})
        QDir(root).mkpath(sub);
    QFile ini(root + "/cfg/Lumetra 3.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return run;
    ini.write("[General]\nLogToFile=2\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n");
    ini.close();
    QProcessEnvironment env = childProgramEnvironment(root);
    env.insert("TMPDIR", root + "/tmp");
    env.insert("LUMETRA_SAMPLING_SEED", "1");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root);
    QStringList all = {"-NoHiDpi", "--auto"};
    if (hide)
        all << "--hide";
    all << "--output_dir=" + run.out;
    process.start(LUMETRA_BINARY_DIR "/lumetra", all + arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(10000);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    run.written = QDir(run.out).entryList(QDir::Files);
    QFile log(root + "/user/Lumetra3_debug_log.txt");
    if (log.open(QIODevice::ReadOnly))
        run.log = QString::fromLocal8Bit(log.readAll());
    return run;
}

/// ExifTool's list of every tag, less the ones that name the file's place or time of writing and
/// the build's own profile stamp; empty when ExifTool is not there.
QByteArray tagsOf(const QString &path)
{
    QByteArray listed;
    if (!runCommand("exiftool", {"-a", "-G1", "-s", path}, &listed))
        return QByteArray();
    QByteArray kept;
    for (const QByteArray &line : listed.split('\n'))
        if (!line.contains("FileModifyDate") && !line.contains("FileAccessDate") &&
            !line.contains("FileInodeChangeDate") && !line.contains("Directory") && !line.contains("ProfileDateTime"))
            kept += line + '\n';
    return kept;
}
struct autoCase_t {
    const char *name;
    QStringList arguments;
    int status;
    bool windowless;              ///< whether the hidden run does without the main window
    QSize size = QSize(640, 426); ///< of the picture written
};

/// Runs the case hidden and with its window: both end alike and write the same file, picture and
/// tags. hiddenRun (may be null) receives the hidden run.
void expectHiddenRunLikeTheWindow(const autoCase_t &c, autoRun_t *hiddenRun = nullptr)
{
    SCOPED_TRACE(c.name);
    const bool haveExiftool = !QStandardPaths::findExecutable("exiftool").isEmpty();
    const QString root = scratchDir();
    const autoRun_t hidden = runAuto(root + "/hidden", true, c.arguments);
    const autoRun_t shown = runAuto(root + "/shown", false, c.arguments);
    if (hiddenRun)
        *hiddenRun = hidden;
    EXPECT_EQ(hidden.status, c.status);
    EXPECT_EQ(shown.status, c.status);

    // The hidden run made neither the splash nor the main window; the shown one made both.
    EXPECT_TRUE(shown.log.contains("Creating mainWindow"));
    EXPECT_EQ(hidden.log.contains("Creating mainWindow"), !c.windowless);
    EXPECT_EQ(hidden.log.contains("Splashscreen"), !c.windowless);
    EXPECT_TRUE(hidden.log.contains(QString("Terminated (ret=%1)").arg(c.status)));

    EXPECT_EQ(programLines(hidden.err), programLines(shown.err));
    ASSERT_EQ(hidden.written, shown.written);
    EXPECT_EQ(hidden.written.size(), c.status == 0 ? 1 : 0);
    for (const QString &file : hidden.written) {
        const QImage a(hidden.out + "/" + file), b(shown.out + "/" + file);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.size(), c.size);
        EXPECT_TRUE(a == b) << "the pictures differ: " << file.toStdString();
        if (haveExiftool)
            EXPECT_EQ(tagsOf(hidden.out + "/" + file).toStdString(), tagsOf(shown.out + "/" + file).toStdString());
    }
}

QStringList bracketPhotos()
{
    QStringList photos;
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        photos << samplePath(QString(bracketDir) + name);
    return photos;
}
} // namespace

TEST(autoHide, aBracketRunHiddenMakesNoWindowAndWritesWhatTheWindowWrites)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    const QString otherSize = samplePath("brackets/ghost_hall_canon_t2i/IMG_0959.JPG");
    const autoCase_t cases[] = {
        {"JPEG", photos, 0, true},
        {"16-bit TIFF in Adobe RGB", QStringList{"--tiff", "--b16", "--output_to_adobergb"} + photos, 0, true},
        {"PNG", QStringList{"--png"} + photos, 0, true},
        {"a photo of another size", QStringList{photos[0], otherSize}, 3, true},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

TEST(autoHide, aSinglePhotoAndTiffInputsRunHiddenAsTheWindowRunsThem)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    expectHiddenRunLikeTheWindow({"a single photo", QStringList{photos[1]}, 0, true});

    if (QStandardPaths::findExecutable("exiftool").isEmpty() || QStandardPaths::findExecutable("convert").isEmpty())
        GTEST_SKIP() << "the TIFF inputs are made with ImageMagick and ExifTool, and one of them is missing";
    // The bracket again as 16-bit and as float TIFF files, with the photos' exposure tags copied
    // over so that both keep the bracket's exposure values.
    const QString tiffs = scratchDir();
    QStringList tiff16, tiffFloat;
    for (int i = 0; i < photos.size(); ++i) {
        const QString deep = QString("%1/deep%2.tif").arg(tiffs).arg(i);
        const QString floating = QString("%1/float%2.tif").arg(tiffs).arg(i);
        ASSERT_TRUE(runCommand("convert", {photos[i], "-depth", "16", deep}));
        // ImageMagick 6 complains of a predictor tag it cannot set on float data, yet writes the
        // file whole; the file itself is the check.
        runCommand("convert", {photos[i], "-depth", "32", "-define", "quantum:format=floating-point", floating});
        ASSERT_GT(QFileInfo(floating).size(), 640 * 426 * 12);
        ASSERT_TRUE(runCommand("exiftool",
                               {"-q", "-overwrite_original", "-TagsFromFile", photos[i], "-exif:all", deep, floating}));
        tiff16 << deep;
        tiffFloat << floating;
    }
    const autoCase_t cases[] = {
        {"a bracket of 16-bit TIFF files", tiff16, 0, true},
        {"a single 16-bit TIFF file", QStringList{tiff16[0]}, 0, true},
        // Float data makes each an HDR image, whose load options only the window asks for so far;
        // both runs refuse the second HDR image alike.
        {"a bracket of float TIFF files", tiffFloat, 3, false},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

TEST(autoHide, rawPhotosRunHiddenAsTheWindowDecodesThem)
{
    const char *const single = "raw/kodak_dc120_colorchecker.kdc";
    const char *const nikon = "raw/nikon_d1.nef";
    const char *const undecodable = "raw/nikon_z9_jxl_compressed_linear_dng17.dng";
    REQUIRE_SAMPLE(single);
    // LibRaw stretches the camera's non-square pixels to 1301 x 976.
    expectHiddenRunLikeTheWindow({"a single RAW photo", QStringList{samplePath(single)}, 0, true, QSize(1301, 976)});
    REQUIRE_SAMPLE(undecodable);
    // LibRaw cannot decode this DNG's JPEG XL tiles: both runs refuse it alike.
    expectHiddenRunLikeTheWindow({"a RAW photo LibRaw cannot decode", QStringList{samplePath(undecodable)}, 2, true});

    REQUIRE_SAMPLE(nikon);
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "the RAW bracket is made with ExifTool, which is missing";
    // A bracket of one camera: the photo, and a copy that says it was exposed two stops longer. Both
    // say their development was already applied by other software, which both runs warn about.
    const QString dir = scratchDir();
    QStringList bracket;
    for (const char *name : {"short.nef", "long.nef"}) {
        const QString copy = dir + "/" + name;
        ASSERT_TRUE(QFile::copy(samplePath(nikon), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        bracket << copy;
    }
    ASSERT_TRUE(runCommand("exiftool", {"-q", "-overwrite_original", "-ExposureTime=1/60", bracket[1]}));
    ASSERT_TRUE(
        runCommand("exiftool", {"-q", "-overwrite_original", "-XMP-crs:AlreadyApplied=False", bracket[0], bracket[1]}));
    autoRun_t hidden;
    expectHiddenRunLikeTheWindow({"a bracket of two RAW photos", bracket, 0, true, QSize(2012, 1324)}, &hidden);
    EXPECT_TRUE(hidden.err.contains("lumetra: warning: The EXIF contains 'Already applied = False' tag"))
        << hidden.err.toStdString();
}

TEST(autoHide, inputsThatFailOrLoadDamagedEndTheHiddenRunAsTheWindowRun)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    // Each side decides alone whether a file is taken, refused or taken with a warning: the same
    // inputs must end both runs with the same status, lines and file.
    const QString inputs = scratchDir();
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QFile middle(photos[1]);
    ASSERT_TRUE(middle.open(QIODevice::ReadOnly));
    const QByteArray whole = middle.readAll();
    ASSERT_TRUE(write(inputs + "/text.jpg", "These are notes about the trip, not a photo.\n"));
    ASSERT_TRUE(write(inputs + "/empty.jpg", QByteArray()));
    ASSERT_TRUE(write(inputs + "/cut.jpg", whole.left(whole.size() / 2)));
    const autoCase_t cases[] = {
        {"a file that is no photo", QStringList{inputs + "/text.jpg"}, 2, true},
        {"an empty file", QStringList{inputs + "/empty.jpg"}, 2, true},
        {"a missing file beside a photo", QStringList{photos[0], inputs + "/missing.jpg"}, 2, true},
        {"a photo cut short", QStringList{inputs + "/cut.jpg"}, 0, true},
        {"a bracket with a photo cut short", QStringList{photos[0], inputs + "/cut.jpg", photos[2]}, 0, true},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

// The built program run unattended on starts a script may give it: no photo, names that start with
// "-", a FIFO or a device for a photo, no display, damaged photos whose decoders have their own say.
// Each run ends on its own, and its standard error holds one line of the program's per problem,
// each naming its file; what the libraries print goes to the debug log.
#include "tests/support/fifoWatch.h"
#include "tests/support/programRun.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/testSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{

const char *bracketDir = "brackets/frobisher_window_canon_5d2/";

struct runSetup_t {
    QStringList arguments;  ///< after "-NoHiDpi"; "%OUT%" stands for the output folder
    bool noDisplay = false; ///< neither DISPLAY nor QT_QPA_PLATFORM in the environment
    QString display;        ///< DISPLAY to set (the platform left to the toolkit), or ""
};

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A run in `root` (its working folder) with logging on, results into root/out. Seconds alone,
/// over a minute on a loaded machine with the sanitizers; a run that waits for ever (the faults
/// guarded here) ends the wait, is killed and fails.
programSetup_t programSetup(const QString &root, const runSetup_t &setup)
{
    programSetup_t program;
    program.root = root;
    program.debugLog = true;
    for (QString argument : setup.arguments)
        program.arguments << argument.replace("%OUT%", root + "/out");
    if (setup.noDisplay || !setup.display.isEmpty())
        program.removedVariables = QStringList{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    if (!setup.display.isEmpty())
        program.addedVariables.insert("DISPLAY", setup.display);
    return program;
}

/// Every line of standard error that holds anything.
QList<QByteArray> errLines(const QByteArray &err)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : err.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line;
    return lines;
}

struct stderrCase_t {
    const char *name;
    runSetup_t setup;
    int status;           ///< expected exit status; -2 for "any non-zero, but no crash"
    QStringList lines;    ///< one entry per expected line: text the line holds
    bool resultExpected;  ///< one picture in the output folder
    bool windowExpected;  ///< the main window was built (its mark in the log)
    QString libraryInLog; ///< text the log must hold from a library, or ""
};

/// Runs the cases a few at a time and checks each: its end, its status, its standard error line
/// by line, its result and, where asked, what reached the log.
void runCases(const QString &root, const std::vector<stderrCase_t> &cases)
{
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < cases.size(); ++i)
        setups.push_back(programSetup(root + QString("/case%1").arg(i), cases[i].setup));
    const std::vector<programRun_t> outcomes = runPrograms(setups);

    for (size_t i = 0; i < cases.size(); ++i) {
        const stderrCase_t &c = cases[i];
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(c.name);
        std::printf("%-46s status %3d  %s\n", c.name, o.status, QByteArray(o.err).replace('\n', " | ").constData());
        if (!o.ended) {
            ADD_FAILURE() << "the run waited; stderr: " << o.err.constData();
            continue;
        }
        if (c.status == -2) {
            EXPECT_GT(o.status, 0) << o.err.constData();
        } else {
            EXPECT_EQ(o.status, c.status) << o.err.constData();
        }
        // Standard error: the program's own lines and nothing else, each one whole.
        const QList<QByteArray> lines = errLines(o.err);
        ASSERT_EQ(lines.size(), c.lines.size()) << o.err.constData();
        for (int n = 0; n < lines.size(); ++n) {
            EXPECT_TRUE(lines[n].startsWith("lumetra: ")) << lines[n].constData();
            EXPECT_TRUE(QString::fromLocal8Bit(lines[n]).contains(c.lines[n]))
                << lines[n].constData() << " lacks " << c.lines[n].toStdString();
        }
        EXPECT_EQ(o.left.size(), c.resultExpected ? 1 : 0) << o.left.join(", ").toStdString();
        if (c.resultExpected && o.left.size() == 1)
            EXPECT_FALSE(QImage(root + QString("/case%1/out/").arg(i) + o.left.first()).isNull());
        if (c.status != -2)
            EXPECT_EQ(o.log.contains("Creating mainWindow"), c.windowExpected) << o.log.right(2000).toStdString();
        if (!c.libraryInLog.isEmpty())
            EXPECT_TRUE(o.log.contains(c.libraryInLog)) << o.log.right(3000).toStdString();
    }
}

QStringList bracket()
{
    return samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
}

} // namespace

TEST(autoRunStderr, startsWithoutPhotosOrWithDashNamesEndAtOnceAndSaySo)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    // The photos are named relative to each run's working folder, as a shell user types them.
    const int caseCount = 6;
    for (int i = 0; i < caseCount; ++i) {
        const QString folder = root + QString("/case%1").arg(i);
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(photos[0], folder + "/-dash.jpg"));
        ASSERT_TRUE(QFile::copy(photos[1], folder + "/b.jpg"));
        ASSERT_TRUE(QFile::copy(photos[2], folder + "/c.jpg"));
    }
    const QString noPhoto = "no photo to merge";
    const std::vector<stderrCase_t> cases = {
        {"hidden, no photo", {{"--auto", "--hide", "--output_dir=%OUT%"}}, 2, {noPhoto}, false, false, ""},
        {"with the window, no photo", {{"--auto", "--output_dir=%OUT%"}}, 2, {noPhoto}, false, false, ""},
        {"hidden, only a dash name",
         {{"--auto", "--hide", "--output_dir=%OUT%", "-dash.jpg"}},
         2,
         {"warning: -dash.jpg: skipped", noPhoto},
         false,
         false,
         ""},
        {"with the window, a dash name and a lone dash",
         {{"--auto", "--output_dir=%OUT%", "-dash.jpg", "-"}},
         2,
         {"warning: -dash.jpg: skipped", "warning: -: skipped", noPhoto},
         false,
         false,
         ""},
        // The photo is dropped as the command line's rules say, and named; the rest are merged.
        {"hidden, a dash name among photos",
         {{"--auto", "--hide", "--output_dir=%OUT%", "-dash.jpg", "b.jpg", "c.jpg"}},
         0,
         {"warning: -dash.jpg: skipped"},
         true,
         false,
         ""},
        {"hidden, the dash name written as a path",
         {{"--auto", "--hide", "--output_dir=%OUT%", "./-dash.jpg", "b.jpg", "c.jpg"}},
         0,
         {},
         true,
         false,
         ""},
    };
    ASSERT_EQ(int(cases.size()), caseCount);
    runCases(root, cases);
}

TEST(autoRunStderr, aFifoOrADeviceForAPhotoIsRefusedUnopened)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const QString inputs = root + "/inputs";
    QDir().mkpath(inputs);
    // Each FIFO lets a reader that would wait for ever go with an empty file, and counts it.
    fifoWatch hidden(inputs + "/hidden.jpg");
    fifoWatch windowed(inputs + "/windowed.jpg");
    fifoWatch among(inputs + "/among.jpg");
    fifoWatch png(inputs + "/fifo.png");
    for (const fifoWatch *watch : {&hidden, &windowed, &among, &png})
        ASSERT_TRUE(watch->ready()) << watch->why().toStdString();
    // A character device of the test's own: the system's null device, read endlessly as zeros
    // by nothing here.
    const bool deviceMade = runningAsRoot() && mknod(QFile::encodeName(inputs + "/device.jpg").constData(),
                                                     S_IFCHR | 0600, makedev(1, 5)) == 0;
    const QString cause = "not a regular file";
    std::vector<stderrCase_t> cases = {
        {"hidden, a FIFO",
         {{"--auto", "--hide", "--output_dir=%OUT%", inputs + "/hidden.jpg"}},
         2,
         {"hidden.jpg: " + cause},
         false,
         false,
         ""},
        {"with the window, a FIFO",
         {{"--auto", "--output_dir=%OUT%", inputs + "/windowed.jpg"}},
         2,
         {"windowed.jpg: " + cause},
         false,
         true,
         ""},
        {"hidden, a FIFO among photos",
         {{"--auto", "--hide", "--output_dir=%OUT%", photos[0], inputs + "/among.jpg", photos[2]}},
         2,
         {"among.jpg: " + cause},
         false,
         false,
         ""},
        {"hidden, a FIFO with another name",
         {{"--auto", "--hide", "--output_dir=%OUT%", inputs + "/fifo.png"}},
         2,
         {"fifo.png: " + cause},
         false,
         false,
         ""},
    };
    if (deviceMade)
        cases.push_back({"hidden, a device",
                         {{"--auto", "--hide", "--output_dir=%OUT%", inputs + "/device.jpg"}},
                         2,
                         {"device.jpg: " + cause},
                         false,
                         false,
                         ""});
    runCases(root, cases);
    for (const fifoWatch *watch : {&hidden, &windowed, &among, &png})
        EXPECT_EQ(watch->readers(), 0) << "a FIFO given as a photo was opened for reading";
    if (!deviceMade)
        GTEST_SKIP() << "the device case needs root to make the node";
}

TEST(autoRunStderr, withoutADisplayOnlyAHiddenRunGoesOn)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    // An X display number that no server listens on.
    int unused = 7391;
    while (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    runSetup_t hidden{QStringList{"--auto", "--hide", "--output_dir=%OUT%"} + photos, true, {}};
    runSetup_t windowed{QStringList{"--auto", "--output_dir=%OUT%"} + photos, true, {}};
    runSetup_t plain{{}, true, {}};
    runSetup_t unreachable{{}, false, QString(":%1").arg(unused)};
    // The display is named, but no server answers: a hidden run needs none.
    runSetup_t hiddenUnreachable{hidden.arguments, false, QString(":%1").arg(unused)};
    const std::vector<stderrCase_t> cases = {
        {"hidden bracket", hidden, 0, {}, true, false, ""},
        {"hidden bracket, a display no one serves", hiddenUnreachable, 0, {}, true, false, ""},
        {"automatic run with its window", windowed, -2, {"display"}, false, false, ""},
        {"interactive start", plain, -2, {"display"}, false, false, ""},
        {"a display no one serves", unreachable, -2, {"window system"}, false, false, ""},
    };
    runCases(root, cases);
}

// A mistyped switch or a value that cannot be read changes nothing in the run, which names each
// and goes on: the result is written, at the photos' size (no resize), as without them.
TEST(autoRunStderr, unknownSwitchesAndUnreadValuesAreNamedAndTheRunGoesOn)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const QStringList mistakes{"--outptu_dir=x", "--save_resize=-5", "--noise_filter=abc"};
    const QStringList lines{"warning: --outptu_dir=x: unknown switch",
                            "warning: --save_resize=-5: value not read, default used",
                            "warning: --noise_filter=abc: value not read, default used"};
    const std::vector<stderrCase_t> cases = {
        {"hidden",
         {QStringList{"--auto", "--hide", "--output_dir=%OUT%"} + mistakes + photos},
         0,
         lines,
         true,
         false,
         ""},
        {"with the window",
         {QStringList{"--auto", "--output_dir=%OUT%", "--no_tonemaping"} + photos},
         0,
         {"warning: --no_tonemaping: unknown switch"},
         true,
         true,
         ""},
    };
    runCases(root, cases);
    // The photos' own size, as the image library reads it: no resize was made of "-5".
    const QSize photoSize = QImageReader(photos[0]).size();
    ASSERT_TRUE(photoSize.isValid());
    for (size_t i = 0; i < cases.size(); ++i) {
        const QStringList left = QDir(root + QString("/case%1/out").arg(i)).entryList(QDir::Files);
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(QImageReader(root + QString("/case%1/out/").arg(i) + left.first()).size(), photoSize);
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/case0/x")) << "the mistyped folder was taken as one";
}

// The plug-in host learns the result's path from its callback file alone: a run that cannot write
// it (a FIFO there, a link to a FIFO or to a device node, a read-only folder) has not handed its
// result over, and says so and ends with the save-failure status. The node is left as it was.
TEST(autoRunStderr, aPluginCallbackFileThatCannotBeWrittenEndsTheRunAsAFailedSave)
{
    const QStringList photos = bracket();
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    const QString callback = "Lumetra3_pluginCallback";
    struct hostCase_t {
        const char *name;
        QString host;     ///< the plug-in folder
        bool hidden;      ///< "--hide"
        QString cause;    ///< what the line names after the file
        bool resultSaved; ///< the picture itself is in the folder
    };
    std::vector<hostCase_t> cases;
    const auto hostFolder = [&](const char *name) {
        const QString folder = root + "/hosts/" + name;
        QDir().mkpath(folder);
        return folder;
    };
    const QString fifoHost = hostFolder("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoHost + "/" + callback).constData(), 0600), 0);
    cases.push_back({"a FIFO, hidden", fifoHost, true, "not a regular file", true});
    const QString windowHost = hostFolder("fifoWindow");
    ASSERT_EQ(mkfifo(QFile::encodeName(windowHost + "/" + callback).constData(), 0600), 0);
    cases.push_back({"a FIFO, with the window", windowHost, false, "not a regular file", true});
    const QString linkHost = hostFolder("link");
    ASSERT_EQ(mkfifo(QFile::encodeName(linkHost + "/fifo").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("fifo", linkHost + "/" + callback));
    cases.push_back({"a link to a FIFO", linkHost, true, "not a regular file", true});
    // A character device of the test's own (the system's null device), reached through a link.
    const QString nodeHost = hostFolder("node");
    const bool nodeMade =
        runningAsRoot() && mknod(QFile::encodeName(nodeHost + "/null").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (nodeMade) {
        ASSERT_TRUE(QFile::link(nodeHost + "/null", nodeHost + "/" + callback));
        cases.push_back({"a link to a device node", nodeHost, true, "not a regular file", true});
    }
    const QString readOnlyHost = hostFolder("readonly");
    readOnlyFolder readOnly(readOnlyHost);
    if (readOnly.ready())
        cases.push_back({"a read-only folder", readOnlyHost, true, "Read-only file system", false});

    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < cases.size(); ++i) {
        programSetup_t setup;
        setup.root = root + QString("/case%1").arg(i);
        setup.listedFolder = cases[i].host;
        setup.arguments = QStringList{"--auto", "--plugin_mode", "--output_dir=" + cases[i].host} + photos;
        if (cases[i].hidden)
            setup.arguments.insert(1, "--hide");
        setups.push_back(setup);
    }
    const std::vector<programRun_t> outcomes = runPrograms(setups);
    for (size_t i = 0; i < cases.size(); ++i) {
        const hostCase_t &c = cases[i];
        const programRun_t &o = outcomes[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(o.ended) << "the run waited on its callback file";
        EXPECT_EQ(o.status, 4) << o.err.constData();
        const QByteArray line = "lumetra: " + QFile::encodeName(c.host + "/" + callback) +
                                ": the plug-in callback file cannot be written: " + c.cause.toUtf8();
        EXPECT_TRUE(o.err.contains(line)) << o.err.constData();
        const QStringList pictures = QDir(c.host).entryList({"*.jpg"}, QDir::Files);
        EXPECT_EQ(pictures.size(), c.resultSaved ? 1 : 0) << pictures.join(", ").toStdString();
        // What stood under the callback's name is still there, untouched.
        struct stat st;
        if (c.cause == "not a regular file") {
            ASSERT_EQ(lstat(QFile::encodeName(c.host + "/" + callback).constData(), &st), 0);
            EXPECT_EQ(S_ISFIFO(st.st_mode), c.host == fifoHost || c.host == windowHost);
        }
    }
    if (!nodeMade)
        GTEST_SKIP() << "the device-node case needs root to make the node";
    if (!readOnly.ready())
        GTEST_SKIP() << "the read-only case: " << readOnly.why();
}

TEST(autoRunStderr, damagedPhotosGiveOneLineEachAndLibraryTextGoesToTheLog)
{
    const QString jpeg = samplePath(QString(bracketDir) + "IMG_2600.jpg");
    const QString jxl = samplePath("formats/imageio_chelsea.jxl");
    const QString raw = samplePath("raw/nikon_d1.nef");
    const QString dng = samplePath("raw/blackmagic_pocket_cinema_4k_12bit.dng");
    REQUIRE_SAMPLE_FILES(QStringList({jpeg, jxl, raw, dng}));
    const QString root = scratchDir();
    const QString in = root + "/inputs/";
    QDir().mkpath(in);
    const QByteArray jpegBytes = readWhole(jpeg);
    const QByteArray jxlBytes = readWhole(jxl);
    const QByteArray rawBytes = readWhole(raw);

    // A PNG and a TIFF of the photo, written by the toolkit, then cut short as a failed copy
    // leaves them.
    const QImage picture(jpeg);
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(in + "whole.png", "png"));
    ASSERT_TRUE(picture.save(in + "whole.tif", "tiff"));
    const QByteArray pngBytes = readWhole(in + "whole.png");
    const QByteArray tiffBytes = readWhole(in + "whole.tif");
    writeFile(in + "cut.png", pngBytes.left(pngBytes.size() / 2));
    writeFile(in + "cut.tif", tiffBytes.left(tiffBytes.size() / 2));
    writeFile(in + "cut.nef", rawBytes.left(rawBytes.size() / 2));
    writeFile(in + "cut.jxl", jxlBytes.left(jxlBytes.size() / 3));
    // Damage inside the data, as a failing card leaves it: bytes flipped at a fixed step.
    const auto flip = [](QByteArray bytes, int from, int step, char mask) {
        for (int i = from; i < bytes.size(); i += step)
            bytes[i] = char(bytes[i] ^ mask);
        return bytes;
    };
    writeFile(in + "flipped.jxl", flip(jxlBytes, 200, 37, 0x5a));
    const QByteArray dngBytes = readWhole(dng);
    writeFile(in + "flipped.dng", flip(dngBytes, dngBytes.size() / 3, 13, char(0xff)));
    // Names with line breaks: one damaged, one not a photo at all.
    writeFile(in + "line\nbreak.jpg", jpegBytes.left(jpegBytes.size() / 2));
    writeFile(in + "notes\r\n.jpg", "These are notes about the trip, not a photo.\n");
    if (HasFatalFailure())
        return;

    auto hidden = [](const QString &photo) {
        return runSetup_t{{"--auto", "--hide", "--output_dir=%OUT%", photo}, false, {}};
    };
    const std::vector<stderrCase_t> cases = {
        {"cut-short PNG", hidden(in + "cut.png"), 2, {"cut.png"}, false, false, "### Library: libpng error"},
        {"cut-short TIFF", hidden(in + "cut.tif"), 2, {"cut.tif"}, false, false, ""},
        {"cut-short RAW", hidden(in + "cut.nef"), 2, {"cut.nef: LibRAW failed"}, false, false, ""},
        // LibRaw's own warning names no file: the line does.
        {"damaged RAW",
         hidden(in + "flipped.dng"),
         0,
         {"warning: " + in + "flipped.dng: LibRAW Warnings: Data corrupted"},
         true,
         false,
         ""},
        {"cut-short JPEG XL", hidden(in + "cut.jxl"), 2, {"cut.jxl"}, false, false, ""},
        {"damaged JPEG XL", hidden(in + "flipped.jxl"), 2, {"flipped.jxl"}, false, false, "### Library: ./lib/jxl/"},
        {"cut-short JPEG named with a line break",
         hidden(in + "line\nbreak.jpg"),
         0,
         {"warning: " + in + "line\\nbreak.jpg: "},
         true,
         false,
         ""},
        {"text named with a line break, with the window",
         {{"--auto", "--output_dir=%OUT%", in + "notes\r\n.jpg"}, false, {}},
         2,
         {in + "notes\\r\\n.jpg: "},
         false,
         true,
         ""},
    };
    runCases(root, cases);
}

/*
 * Checks how codec libraries loaded at run time behave when they are present and when they cannot
 * be opened. The library objects are shared by the whole process, so a case that swaps in a
 * missing file name runs in a child process and reports its verdict through the exit code, 0
 * meaning that all its conditions held. The parent then uses the real libraries on the same
 * samples. A last check reads the dynamic dependencies of the program and of the OpenEXR module.
 */
#include "engine/input/codecLibraries.h"
#include "engine/input/exrDecoder.h"
#include "engine/input/heifDecoder.h"
#include "engine/input/jxlDecoder.h"
#include "engine/output/imageSaver.h"
#include "engine/output/resultEncoders.h"

#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(codecLibraries, InstalledLibrariesOpenOnFirstUse)
{
    struct row_t {
        lazyLibrary &library;
        const char *function;
    };
    // Each function belongs to the library beside it, so a non-null symbol shows that the right
    // file was opened, not merely some file.
    const row_t rows[] = {
        {heifLibrary(), "heif_context_alloc"},
        {jxlLibrary(), "JxlDecoderCreate"},
        {jxlThreadsLibrary(), "JxlResizableParallelRunnerCreate"},
        {tiffLibrary(), "TIFFVSetField"},
        {openExrLibrary(), "lumetraExrReadHeader"},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.function);
        EXPECT_TRUE(r.library.available());
        EXPECT_EQ(r.library.error(), "");
        EXPECT_NE(r.library.symbol(r.function), nullptr);
        EXPECT_EQ(r.library.symbol("lumetraNoSuchFunction"), nullptr);
    }
}

namespace
{
// At namespace scope because the log sink is a lambda without captures, which can only reach
// variables of static storage.
std::vector<std::string> reportedLines;
}

TEST(codecLibraries, MissingLibraryNamesItselfAndGivesNoFunctions)
{
    // The vector outlives the test, so lines from an earlier repetition in the same process would
    // spoil the count below.
    reportedLines.clear();
    lazyLibrary::setLogSink([](const char *line) { reportedLines.emplace_back(line); });
    lazyLibrary missing("libLumetraNoSuchCodec.so.7", "Test");
    EXPECT_FALSE(missing.available());
    EXPECT_NE(missing.error().find("libLumetraNoSuchCodec.so.7"), std::string::npos) << missing.error();
    // This name resolves in the real HEIF library, so null here comes from the failed load and not
    // from an unknown function.
    EXPECT_EQ(missing.symbol("heif_context_alloc"), nullptr);
    EXPECT_FALSE(missing.available());
    // Reset before the assertion on the count, which leaves the function when it fails and would
    // keep the sink installed for later tests.
    lazyLibrary::setLogSink(nullptr);

    // Reported once, however often the library is asked for, with the formats it would serve.
    ASSERT_EQ(reportedLines.size(), 1u);
    // With start position 0, rfind can only match at the beginning, so this is a prefix test. The
    // loader's own reason between the parentheses is left unchecked.
    EXPECT_EQ(reportedLines[0].rfind("Cannot load libLumetraNoSuchCodec.so.7 (", 0), 0u) << reportedLines[0];
    EXPECT_NE(reportedLines[0].find("): Test files cannot be read or written.\n"), std::string::npos)
        << reportedLines[0];
}

namespace
{
// Each runs in a process of its own: it changes a library's file name before anything opens it.
[[noreturn]] void probeHeifWithoutLibrary(const QString &path)
{
    heifLibrary().setFileNameForTest("libLumetraNoSuchHeif.so.1");
    int w = 0, h = 0, bits = 0, subImages = 0;
    const bool probed = heifDecoder::probe(path, &w, &h, &bits, &subImages);
    // The substituted name in the error ties the refusal to the library, since an unreadable
    // sample would also make the probe return false.
    const bool named = heifLibrary().error().find("libLumetraNoSuchHeif.so.1") != std::string::npos;
    std::exit(!probed && w == 0 && named ? 0 : 1);
}

[[noreturn]] void probeJxlWithoutLibrary(const QString &path)
{
    jxlLibrary().setFileNameForTest("libLumetraNoSuchJxl.so.0.7");
    jxlThreadsLibrary().setFileNameForTest("libLumetraNoSuchJxlThreads.so.0.7");
    int w = 0, h = 0, bits = 0;
    const bool probed = jxlDecoder::probe(path, &w, &h, &bits, nullptr);
    std::exit(!probed && !jxlLibrary().available() ? 0 : 1);
}

[[noreturn]] void encodeTiffWithoutLibrary(const QString &path)
{
    tiffLibrary().setFileNameForTest("libLumetraNoSuchTiff.so.6");
    // A full buffer of 64 x 48 x 3 = 9216 samples, so the encoder is not short of input.
    const std::vector<uint16_t> pixels(64 * 48 * 3, 30000);
    resultEncoding_t e;
    e.pixels = pixels.data();
    e.width = 64;
    e.height = 48;
    e.path = path;
    const bool written = encodeTiffResult(e);
    std::exit(!written && !QFile::exists(path) ? 0 : 1);
}

// Without the OpenEXR module, probing, reading and writing fail like a broken file; the log says
// why and names the module's file; an earlier file of the target's name stays as it was.
[[noreturn]] void useExrWithoutModule(const QString &sample, const QString &folder)
{
    const std::string missing = QFile::encodeName(folder + "/lumetra_openexr.so").toStdString();
    openExrLibrary().setFileNameForTest(missing.c_str());
    debugLogCapture log;
    // The outputs start at values a failed probe must overwrite: the exit condition wants both
    // sizes at 0 and the flag false.
    int w = -1, h = -1;
    double chromaticities[8] = {};
    bool has = true;
    const bool probed = exrDecoder::probe(sample, &w, &h, chromaticities, &has);
    std::vector<float> pixels(16 * 8 * 3, 0.5f);
    float lo = 0, hi = 0;
    const bool read = exrDecoder::read(sample, 16, 8, pixels.data(), &lo, &hi);
    const QString target = folder + "/kept.exr";
    QFile earlier(target);
    // Exit code 2 separates a failed setup from a failed check, which gives 1.
    if (!earlier.open(QIODevice::WriteOnly) || earlier.write("earlier") != 7)
        std::exit(2);
    earlier.close();
    const bool saved = imageSaver().saveOpenEXR(target, nullptr, 16, 8, pixels.data(), false, 0, 1, nullptr, false);
    QFile kept(target);
    const bool keptAsWas = kept.open(QIODevice::ReadOnly) && kept.readAll() == "earlier";
    // Only kept.exr may remain. Hidden files are counted too, so a leftover temporary file of the
    // failed save would raise the count to 2.
    const bool alone = QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1;
    const QString text = log.text();
    const bool told = text.contains("could not be loaded") && text.contains(QString::fromStdString(missing));
    std::exit(!probed && w == 0 && h == 0 && !has && !read && !saved && keptAsWas && alone && told ? 0 : 1);
}
} // namespace

// A decoder or encoder whose library is missing fails like one given a broken file: no crash, no
// pixels, no file left behind.
TEST(codecLibrariesDeathTest, DecodersFailCleanlyWithoutTheirLibrary)
{
    REQUIRE_SAMPLE("formats/iphone11promax_IMG_5195.HEIC");
    REQUIRE_SAMPLE("formats/imageio_chelsea.jxl");
    // In this style the child starts the test binary anew and runs this test up to its own exit
    // statement, instead of inheriting libraries already opened by earlier tests. Anything placed
    // above the EXPECT_EXIT lines therefore runs in the child too, which is why the successful
    // probes come last.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString heic = samplePath("formats/iphone11promax_IMG_5195.HEIC");
    const QString jxl = samplePath("formats/imageio_chelsea.jxl");
    EXPECT_EXIT(probeHeifWithoutLibrary(heic), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(probeJxlWithoutLibrary(jxl), ::testing::ExitedWithCode(0), "");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EXIT(encodeTiffWithoutLibrary(folder.filePath("result.tif~")), ::testing::ExitedWithCode(0), "");
    // With the libraries present, the same files probe.
    int w = 0, h = 0, bits = 0, subImages = 0;
    EXPECT_TRUE(heifDecoder::probe(heic, &w, &h, &bits, &subImages));
    EXPECT_TRUE(jxlDecoder::probe(jxl, &w, &h, &bits, nullptr));
    // The second probe overwrote the HEIC width, so this is the width of the JPEG XL sample.
    EXPECT_EQ(w, 451);
}

TEST(codecLibrariesDeathTest, OpenExrFailsCleanlyWithoutItsModule)
{
    REQUIRE_SAMPLE("hdr/openexr_Desk_half_piz.exr");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString sample = samplePath("hdr/openexr_Desk_half_piz.exr");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The restarted child makes its own temporary folder, so its file count starts from an empty
    // one.
    EXPECT_EXIT(useExrWithoutModule(sample, folder.path()), ::testing::ExitedWithCode(0), "");
    // With the module, the same file probes (its size as the file's own header gives it).
    int w = 0, h = 0;
    double chromaticities[8];
    bool has = false;
    EXPECT_TRUE(exrDecoder::probe(sample, &w, &h, chromaticities, &has));
    EXPECT_EQ(w, 644);
    EXPECT_EQ(h, 874);
}

// The program starts without OpenEXR and its companion libraries; only the module needs them.
TEST(codecLibraries, ProgramStartsWithoutOpenExr)
{
    const QString ldd = QStandardPaths::findExecutable("ldd");
    if (ldd.isEmpty())
        GTEST_SKIP() << "ldd not found";
    auto libraries = [&](const QString &file) {
        QProcess process;
        process.start(ldd, {file});
        EXPECT_TRUE(process.waitForFinished(60000)) << file.toStdString();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    };
    const QString program = libraries(QString::fromUtf8(LUMETRA_PROGRAM));
    // Proves that ldd gave a real listing; empty output would satisfy every "does not contain"
    // check below.
    ASSERT_TRUE(program.contains("libQt5Core")) << program.toStdString();
    const QString module = libraries(QString::fromUtf8(LUMETRA_OPENEXR_MODULE));
    // The names stop at the hyphen so that any library version matches. Finding them in the module
    // shows that the spelling fits this system, which gives their absence from the program its
    // meaning.
    for (const char *name : {"libOpenEXR-", "libImath-", "libIex-", "libIlmThread-"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(program.contains(name)) << program.toStdString();
        EXPECT_TRUE(module.contains(name)) << module.toStdString();
    }
}

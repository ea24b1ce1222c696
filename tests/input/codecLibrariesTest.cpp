#include "input/codecLibraries.h"
#include "input/heifDecoder.h"
#include "input/jxlDecoder.h"
#include "output/resultEncoders.h"

#include "tests/support/testSupport.h"

#include <QFile>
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
    const row_t rows[] = {
        {heifLibrary(), "heif_context_alloc"},
        {jxlLibrary(), "JxlDecoderCreate"},
        {jxlThreadsLibrary(), "JxlResizableParallelRunnerCreate"},
        {tiffLibrary(), "TIFFVSetField"},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.function);
        EXPECT_TRUE(r.library.available());
        EXPECT_EQ(r.library.error(), "");
        EXPECT_NE(r.library.symbol(r.function), nullptr);
        EXPECT_EQ(r.library.symbol("lumetraNoSuchFunction"), nullptr);
    }
}

TEST(codecLibraries, MissingLibraryNamesItselfAndGivesNoFunctions)
{
    lazyLibrary missing("libLumetraNoSuchCodec.so.7", "Test");
    EXPECT_FALSE(missing.available());
    EXPECT_NE(missing.error().find("libLumetraNoSuchCodec.so.7"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.symbol("heif_context_alloc"), nullptr);
    EXPECT_FALSE(missing.available());
}

namespace
{
// Each runs in a process of its own: it changes a library's file name before anything opens it.
[[noreturn]] void probeHeifWithoutLibrary(const QString &path)
{
    heifLibrary().setFileNameForTest("libLumetraNoSuchHeif.so.1");
    int w = 0, h = 0, bits = 0, subImages = 0;
    const bool probed = heifDecoder::probe(path, &w, &h, &bits, &subImages);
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
    const std::vector<uint16_t> pixels(64 * 48 * 3, 30000);
    resultEncoding_t e;
    e.pixels = pixels.data();
    e.width = 64;
    e.height = 48;
    e.path = path;
    const bool written = encodeTiffResult(e);
    std::exit(!written && !QFile::exists(path) ? 0 : 1);
}
} // namespace

// A decoder or encoder whose library is missing fails like one given a broken file: no crash, no
// pixels, no file left behind.
TEST(codecLibrariesDeathTest, DecodersFailCleanlyWithoutTheirLibrary)
{
    REQUIRE_SAMPLE("formats/iphone11promax_IMG_5195.HEIC");
    REQUIRE_SAMPLE("formats/imageio_chelsea.jxl");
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
    EXPECT_EQ(w, 451);
}

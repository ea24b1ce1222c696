// The merge step keeps the merged HDR image in a file when asked: Radiance, OpenEXR or a 32-bit float
// TIFF by the path's suffix, or the batch task's HDR output in batch mode.

#include "engine/hdr/mergeCore.h"
#include "engine/output/imageSaver.h"
#include "tests/hdr/hdrFixture.h"
#include "tests/support/codecTestTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

// Inherits the cleared stopBackgroundWork flag from hdrFixture, so a break left by another test
// cannot cut a merge short.
class hdrSaveHookTest : public hdrFixture
{
};

TEST_F(hdrSaveHookTest, TheMergedImageIsWrittenBySuffixAndOtherSuffixesWriteNothing)
{
    makeProject();
    const int width = 24, height = 16;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    // Preparation runs once and its result stays in the project, so every case below only repeats
    // the merge. runWorkerStep deletes this worker.
    ASSERT_TRUE(runWorkerStep(worker(hdrMethodStack), &generateHDRworker::generateHDR_prepare));
    const QString folder = scratchDir();
    // Names with mixed case show that the suffix is compared without regard to case. The byte
    // arrays are given a length of 4 because a plain C string would end at the zero byte and drop
    // it from the comparison.
    struct {
        const char *name;
        bool saved;
        QByteArray magic;
    } cases[] = {{"merged.HDR", true, "#?RADIANCE\n"},         {"merged.exr", true, QByteArray("\x76\x2f\x31\x01", 4)},
                 {"merged.tif", true, QByteArray("II*\0", 4)}, {"merged.TIFF", true, QByteArray("II*\0", 4)},
                 {"merged.jpg", false, QByteArray()},          {"merged", false, QByteArray()}};
    for (const auto &c : cases) {
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
        w->settings.saveHDR = true;
        w->settings.saveHDRpath = folder + "/" + c.name;
        QSignalSpy spy(w.get(), &generateHDRworker::finished);
        // Called directly on the test's thread, so finished has been emitted by the time it
        // returns and the unique_ptr remains the owner of the worker.
        w->generateHDR_function();
        ASSERT_EQ(spy.size(), 1);
        // The merge succeeds even for .jpg and for no suffix; a name that cannot be written only
        // leaves hdrSaved false.
        EXPECT_TRUE(spy[0][0].toBool());
        EXPECT_EQ(w->hdrSaved, c.saved) << c.name;
        QFile file(w->settings.saveHDRpath);
        EXPECT_EQ(file.exists(), c.saved) << c.name;
        if (c.saved && file.open(QIODevice::ReadOnly)) {
            // Sixteen bytes cover the longest signature, the 11 bytes of the Radiance one.
            EXPECT_TRUE(file.read(16).startsWith(c.magic)) << c.name;
        }
    }
    // Not asked: nothing written.
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
    // Only the path is set; without saveHDR a path alone must not cause a file.
    w->settings.saveHDRpath = folder + "/unasked.hdr";
    w->generateHDR_function();
    EXPECT_FALSE(w->hdrSaved);
    EXPECT_FALSE(QFile::exists(w->settings.saveHDRpath));
}

// Runs with and without compression because the samples read back must equal the merged floats
// exactly either way.
TEST_F(hdrSaveHookTest, ATiffNameGetsTheMergedImageAsThirtyTwoBitFloats)
{
    makeProject();
    const int width = 24, height = 16;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    ASSERT_TRUE(runWorkerStep(worker(hdrMethodStack), &generateHDRworker::generateHDR_prepare));
    const QString folder = scratchDir();
    for (const bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflate" : "uncompressed");
        store->savingResult.hdrFormatTiffCompression = deflate;
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
        w->settings.saveHDR = true;
        w->settings.saveHDRpath = folder + (deflate ? "/deflate.tif" : "/plain.tif");
        // The file holds the merge as it leaves the merge, before the tone-mapping preparation.
        ASSERT_TRUE(w->mergeAndWriteHdr());
        EXPECT_TRUE(w->hdrSaved);
        EXPECT_TRUE(w->hdrSaveCause.isEmpty()) << w->hdrSaveCause.toStdString();
        // Borrowed from the project and valid for this pass only, as the next pass merges again.
        const float *merged = project->hdr.hdrImage.levels[0].fData;
        ASSERT_NE(merged, nullptr);

        // libtiff reads back exactly the merged floats.
        floatTiff_t file;
        ASSERT_TRUE(readFloatTiff(w->settings.saveHDRpath, file));
        EXPECT_EQ(file.width, width);
        EXPECT_EQ(file.height, height);
        const std::vector<float> &samples = file.samples;
        // Must hold before the comparison below, which reads as many floats from merged as samples
        // has: 24 x 16 x 3 = 1152.
        ASSERT_EQ(samples.size(), size_t(width) * height * 3);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), merged));
        // Equality alone would also hold if both sides were entirely zero.
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0.0f) << "an image, not a black box";

        // tiffinfo, the format's own tool, tells the same.
        const QString tiffinfo = QStandardPaths::findExecutable("tiffinfo");
        // Without the tool only the checks after this point are skipped; the exact comparison
        // above has already been made for this pass.
        if (tiffinfo.isEmpty())
            continue;
        QProcess tool;
        tool.start(tiffinfo, {w->settings.saveHDRpath});
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QString info = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_TRUE(info.contains("Image Width: 24 Image Length: 16")) << info.toStdString();
        EXPECT_TRUE(info.contains("Bits/Sample: 32")) << info.toStdString();
        EXPECT_TRUE(info.contains("Sample Format: IEEE floating point")) << info.toStdString();
        EXPECT_TRUE(info.contains("Samples/Pixel: 3")) << info.toStdString();
        EXPECT_TRUE(info.contains(deflate ? "Compression Scheme: AdobeDeflate" : "Compression Scheme: None"))
            << info.toStdString();
    }
}

// A stack merge writes the HDR file when the run asks for it (a batch task's own output), and a
// file that took the name meanwhile stays: the image goes under the series' next free name.
TEST_F(hdrSaveHookTest, AStackMergeWritesTheAskedFileUnderTheNextFreeName)
{
    makeProject();
    const int width = 24, height = 16;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    ASSERT_TRUE(runWorkerStep(worker(hdrMethodStack), &generateHDRworker::generateHDR_prepare));
    const QString folder = scratchDir();
    {
        // The inner scope closes the file, so its bytes are on disk before the merge looks for a
        // free name.
        QFile taken(folder + "/task7.hdr");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("another run's file");
    }
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
    w->settings.saveHDR = true;
    w->settings.saveHDRpath = folder + "/task7.hdr";
    // The stem, the suffix and the number 1 describe the series to try when the asked name is
    // taken, here giving task7_1.hdr.
    w->settings.saveHDRfreeNames = {folder + "/task7", ".hdr", 1};
    w->generateHDR_function();
    EXPECT_TRUE(w->hdrSaved);
    EXPECT_EQ(w->hdrSavedPath, folder + "/task7_1.hdr");
    // The full listing also shows that no temporary or third file is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"task7.hdr", "task7_1.hdr"}));
    QFile kept(folder + "/task7.hdr");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("another run's file"));
}

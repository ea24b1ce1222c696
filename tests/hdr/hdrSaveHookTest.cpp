// The merge step keeps the merged HDR image in a file when asked: Radiance or OpenEXR by the path's
// suffix, or the batch task's HDR output in batch mode.

#include "engine/batch/batchRunOptions.h"
#include "engine/hdr/mergeCore.h"
#include "engine/output/imageSaver.h"
#include "tests/hdr/hdrFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

class hdrSaveHookTest : public hdrFixture
{
};

TEST_F(hdrSaveHookTest, TheMergedImageIsWrittenBySuffixAndOtherSuffixesWriteNothing)
{
    makeProject();
    const int width = 24, height = 16;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    ASSERT_TRUE(runWorkerStep(worker(hdrMethodStack), &generateHDRworker::generateHDR_prepare));
    const QString folder = scratchDir();
    struct {
        const char *name;
        bool saved;
        QByteArray magic;
    } cases[] = {{"merged.HDR", true, "#?RADIANCE\n"},
                 {"merged.exr", true, QByteArray("\x76\x2f\x31\x01", 4)},
                 {"merged.tif", false, QByteArray()},
                 {"merged", false, QByteArray()}};
    for (const auto &c : cases) {
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
        w->settings.saveHDR = true;
        w->settings.saveHDRpath = folder + "/" + c.name;
        QSignalSpy spy(w.get(), &generateHDRworker::finished);
        w->generateHDR_function();
        ASSERT_EQ(spy.size(), 1);
        EXPECT_TRUE(spy[0][0].toBool());
        EXPECT_EQ(w->hdrSaved, c.saved) << c.name;
        QFile file(w->settings.saveHDRpath);
        EXPECT_EQ(file.exists(), c.saved) << c.name;
        if (c.saved && file.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(file.read(16).startsWith(c.magic)) << c.name;
        }
    }
    // Not asked: nothing written.
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
    w->settings.saveHDRpath = folder + "/unasked.hdr";
    w->generateHDR_function();
    EXPECT_FALSE(w->hdrSaved);
    EXPECT_FALSE(QFile::exists(w->settings.saveHDRpath));
}

TEST_F(hdrSaveHookTest, InBatchModeTheTaskOutputIsWritten)
{
    makeProject();
    const int width = 24, height = 16;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    ASSERT_TRUE(runWorkerStep(worker(hdrMethodStack), &generateHDRworker::generateHDR_prepare));
    const QString folder = scratchDir();
    batchRunOptions_t run;
    project->run.batchHdr = &run;
    run.batchHdrFormat = 1;
    run.batchOutputFolder = folder;
    run.batchOutputPath = "task7";
    run.batchHdrSaved = false;
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
    w->settings.saveHDR = true;
    w->settings.saveHDRpath = folder + "/not used.exr";
    w->generateHDR_function();
    EXPECT_TRUE(run.batchHdrSaved);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"task7.hdr"});
}

#include "engine/image/workingImages.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace
{

// The sanitizer's allocator reports every block it frees: a block of the images that it never saw
// freed is one that a reset left behind. Fixed arrays, as the hook must not allocate.
constexpr size_t maxWatched = 512;
std::atomic<const volatile void *> watched[maxWatched];
std::atomic<bool> freed[maxWatched];
std::atomic<size_t> watchedCount{0};

[[maybe_unused]] void noteAllocation(const volatile void *, size_t) {}

[[maybe_unused]] void noteFree(const volatile void *block)
{
    const size_t n = watchedCount.load();
    for (size_t i = 0; i < n; ++i)
        if (watched[i].load() == block)
            freed[i] = true;
}

/// Whether this build can tell which blocks were freed (the AddressSanitizer build).
bool allocatorReportsFrees()
{
#ifdef __SANITIZE_ADDRESS__
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    return hooked;
#else
    return false;
#endif
}

/// Every buffer the images hold now, as the allocator handed it out.
std::vector<const void *> heldBlocks(const workingImages &images)
{
    std::vector<const void *> blocks;
    auto addPyramid = [&blocks](const pyramid &p) {
        for (const pyramidLevel_t &level : p.levels)
            if (level.ucData)
                blocks.push_back(level.ucData);
    };
    addPyramid(images.resultImage);
    for (const pyramid &plane : images.tmPlanes)
        addPyramid(plane);
    addPyramid(images.detailLayer);
    addPyramid(images.ghostMask);
    for (const pyramid &mask : images.layerMasks)
        addPyramid(mask);
    for (const void *buffer :
         {static_cast<const void *>(images.previewBuffer), static_cast<const void *>(images.previewBuffer2)})
        if (buffer)
            blocks.push_back(buffer);
    for (const std::vector<uint8_t> &picture : images.layerPreviews)
        if (!picture.empty())
            blocks.push_back(picture.data());
    return blocks;
}

/// Watches the blocks from here on; the ones not yet freed are returned by stillHeld().
void watchBlocks(const std::vector<const void *> &blocks)
{
    ASSERT_LE(blocks.size(), maxWatched);
    watchedCount = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        freed[i] = false;
        watched[i] = blocks[i];
    }
    watchedCount = blocks.size();
}

size_t stillHeld()
{
    const size_t n = watchedCount.exchange(0);
    size_t held = 0;
    for (size_t i = 0; i < n; ++i)
        held += freed[i] ? 0 : 1;
    return held;
}

/// Every image of a tone-mapped job with two layers and a filtered result, with distinct sizes.
void fillImages(workingImages &images)
{
    ASSERT_TRUE(images.resultImage.makePyramid(64, 48, 3, 2, 3, true, 1));
    for (pyramid &plane : images.tmPlanes)
        ASSERT_TRUE(plane.makePyramid(64, 48, 3, 2, 1, true, 1));
    ASSERT_TRUE(images.detailLayer.makePyramid(64, 48, 3, 4, 1, true, 1));
    ASSERT_TRUE(images.ghostMask.makePyramid(32, 24, 1, 1, 1));
    for (int i : {0, 3, 9})
        ASSERT_TRUE(images.layerMasks[i].makePyramid(64, 48, 2, 1, 1));
    images.previewBuffer = static_cast<uint8_t *>(std::malloc(16 * 12 * 3));
    images.previewBuffer2 = static_cast<uint8_t *>(std::malloc(16 * 12 * 3));
    images.layerPreviews[1].assign(16 * 12 * 3, 7);
    images.layerPreviews[9].assign(16 * 12 * 3, 9);
    images.resultPostProcessed = true;
}

/// What a new job starts from: no buffer, no size, no level, no memory kept for the layers'
/// pictures, the result not filtered.
void expectEmpty(const workingImages &images)
{
    EXPECT_TRUE(heldBlocks(images).empty());
    std::vector<const pyramid *> pyramids = {&images.resultImage, &images.detailLayer, &images.ghostMask};
    for (const pyramid &plane : images.tmPlanes)
        pyramids.push_back(&plane);
    for (const pyramid &mask : images.layerMasks)
        pyramids.push_back(&mask);
    for (const pyramid *p : pyramids) {
        EXPECT_EQ(p->levelCnt, 0);
        EXPECT_EQ(p->excessLevels, 0);
        for (const pyramidLevel_t &level : p->levels) {
            EXPECT_EQ(level.ucData, nullptr);
            EXPECT_EQ(level.usData, nullptr);
            EXPECT_EQ(level.width, 0);
            EXPECT_EQ(level.allocated, 0);
        }
    }
    EXPECT_EQ(images.previewBuffer, nullptr);
    EXPECT_EQ(images.previewBuffer2, nullptr);
    for (const std::vector<uint8_t> &picture : images.layerPreviews)
        EXPECT_EQ(picture.capacity(), 0u);
    EXPECT_FALSE(images.resultPostProcessed);
}

} // namespace

TEST(workingImages, StartsEmpty)
{
    const workingImages images;
    expectEmpty(images);
}

TEST(workingImages, ResetFreesEveryImageAndLeavesThemEmpty)
{
    workingImages images;
    fillImages(images);
    const std::vector<const void *> blocks = heldBlocks(images);
    // 4 levels of the result, 5 x 4 of the planes, 4 of the detail layer, 1 ghost mask, 3 x 2 of
    // the masks, 2 display buffers, 2 layer pictures.
    ASSERT_EQ(blocks.size(), 4u + 20u + 4u + 1u + 6u + 2u + 2u);
    const bool watching = allocatorReportsFrees();
    if (watching)
        watchBlocks(blocks);
    images.reset();
    if (watching) {
        EXPECT_EQ(stillHeld(), 0u) << "blocks the reset did not free";
    }
    expectEmpty(images);

    // A second reset finds nothing to free, and the images are made afresh for the next job.
    images.reset();
    expectEmpty(images);
    fillImages(images);
    EXPECT_EQ(heldBlocks(images).size(), blocks.size());
}

TEST(workingImages, DestructionFreesEveryImage)
{
    if (!allocatorReportsFrees())
        GTEST_SKIP() << "only the AddressSanitizer build reports freed blocks";
    auto images = std::make_unique<workingImages>();
    fillImages(*images);
    watchBlocks(heldBlocks(*images));
    images.reset();
    EXPECT_EQ(stillHeld(), 0u) << "blocks the destructor did not free";
}

// The display buffers take the size of the smallest level shown, the last counted one; the excess
// levels below it are never displayed. The buffers they replace and the layers' pictures go.
TEST(workingImages, PreviewBuffersTakeTheLastCountedLevelsSize)
{
    struct row_t {
        int32_t width, height, levelCnt, excess;
        bool made;
        size_t bytes;
    };
    const row_t rows[] = {{64, 48, 3, 1, true, 16 * 12 * 3},
                          {50, 30, 1, 0, true, 50 * 30 * 3},
                          {99, 71, 2, 2, true, 49 * 35 * 3},
                          {0, 0, 0, 0, false, 0}};
    const bool watching = allocatorReportsFrees();
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.width);
        workingImages images;
        fillImages(images);
        const std::vector<const void *> before = {images.previewBuffer, images.previewBuffer2,
                                                  images.layerPreviews[1].data(), images.layerPreviews[9].data()};
        pyramid displayed;
        displayed.init();
        if (row.levelCnt > 0) {
            ASSERT_TRUE(displayed.makePyramid(row.width, row.height, row.levelCnt, 8, 3, false, row.excess));
        }
        if (watching)
            watchBlocks(before);
        EXPECT_EQ(images.allocatePreviewBuffers(displayed), row.made);
        if (watching) {
            EXPECT_EQ(stillHeld(), 0u) << "replaced buffers left behind";
        }
        for (const std::vector<uint8_t> &picture : images.layerPreviews)
            EXPECT_EQ(picture.capacity(), 0u);
        for (const uint8_t *buffer : {images.previewBuffer, images.previewBuffer2}) {
            if (!row.made) {
                EXPECT_EQ(buffer, nullptr);
                continue;
            }
            ASSERT_NE(buffer, nullptr);
#ifdef __SANITIZE_ADDRESS__
            EXPECT_EQ(__sanitizer_get_allocated_size(buffer), row.bytes);
#endif
        }
        // The other images are not the display buffers' business.
        EXPECT_NE(images.resultImage.levels[0].ucData, nullptr);
        EXPECT_TRUE(images.resultPostProcessed);
    }
}

using workingImagesProject = projectFixture;

// The images the project makes for a job are gone after its cleanup and after its destruction.
TEST_F(workingImagesProject, CleanupAndDestructionFreeTheProjectsImages)
{
    const bool watching = allocatorReportsFrees();
    struct end_t {
        const char *name;
        std::function<void()> run;
    };
    const end_t ends[] = {{"cleanup", [this] { project->cleanupProject(); }},
                          {"destruction", [this] { project.reset(); }}};
    for (const end_t &end : ends) {
        SCOPED_TRACE(end.name);
        processingProject *p = makeProject();
        p->width = 640;
        p->height = 480;
        ASSERT_TRUE(p->makeProjectPyramids());
        ASSERT_TRUE(p->makePreviewPyramid());
        ASSERT_TRUE(p->images.layerMasks[2].makePyramid(640, 480, 1, 1, 1));
        p->images.layerPreviews[2].assign(size_t(p->previewWidth) * p->previewHeight * 3, 1);
        p->images.resultPostProcessed = true;
        ASSERT_NE(p->images.resultImage.levels[0].usData, nullptr);
        ASSERT_NE(p->images.ghostMask.levels[0].ucData, nullptr);
        ASSERT_NE(p->images.previewBuffer, nullptr);
        const std::vector<const void *> blocks = heldBlocks(p->images);
        if (watching)
            watchBlocks(blocks);
        end.run();
        if (watching) {
            EXPECT_EQ(stillHeld(), 0u) << "blocks of " << blocks.size() << " left behind";
        }
        if (project) {
            expectEmpty(project->images);
        }
    }
}

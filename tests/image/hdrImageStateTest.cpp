#include "engine/image/hdrImageState.h"
#include "tests/image/projectTestFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

/// A merged image with its record's buffers, as after a merge and a preview.
void fillState(hdrImageState &state)
{
    ASSERT_TRUE(state.hdrImage.makePyramid(16, 12, 2, 8, 3));
    state.hdrInfo.preview.reset(static_cast<uint16_t *>(std::malloc(8 * 6 * 6)));
    state.hdrInfo.ghostMask.reset(static_cast<uint8_t *>(std::malloc(8 * 6)));
    state.hdrInfo.thumbnail = QImage(2, 2, QImage::Format_RGB888);
    state.hdrInfo.path = "merged.exr";
    state.hdrInfo.ev = 1.5;
}

/// What a new job starts from: no image, no record buffers; the record stays the HDR
/// image's (id 0xFFFF, generated HDR) with whatever else it was given.
void expectReset(const hdrImageState &state)
{
    EXPECT_EQ(state.hdrImage.levels[0].fData, nullptr);
    EXPECT_EQ(state.hdrImage.levels[1].fData, nullptr);
    EXPECT_EQ(state.hdrImage.levels[0].width, 0);
    EXPECT_EQ(state.hdrInfo.preview, nullptr);
    EXPECT_EQ(state.hdrInfo.ghostMask, nullptr);
    EXPECT_TRUE(state.hdrInfo.thumbnail.isNull());
    EXPECT_EQ(state.hdrInfo.id, 0xFFFF);
    EXPECT_TRUE(state.hdrInfo.isHdr);
    EXPECT_TRUE(state.hdrInfo.isGeneratedHdr);
    EXPECT_EQ(state.hdrInfo.path, QString("merged.exr"));
    EXPECT_EQ(state.hdrInfo.ev, 1.5);
}

} // namespace

TEST(hdrImageState, StartsAsTheEmptyHdrRecord)
{
    const hdrImageState state;
    EXPECT_EQ(state.hdrInfo.id, 0xFFFF);
    EXPECT_TRUE(state.hdrInfo.isHdr);
    EXPECT_TRUE(state.hdrInfo.isGeneratedHdr);
    EXPECT_EQ(state.hdrImage.levels[0].fData, nullptr);
}

// Buffers a reset leaves behind show as leaks to the sanitizer.
TEST(hdrImageState, ResetFreesTheImageAndRecordBuffers)
{
    hdrImageState state;
    fillState(state);
    state.reset();
    expectReset(state);

    // The image is made afresh for the next job, and the destructor frees it again.
    ASSERT_TRUE(state.hdrImage.makePyramid(4, 4, 1, 8, 3));
    EXPECT_NE(state.hdrImage.levels[0].fData, nullptr);
}

using hdrImageStateProject = projectFixture;

TEST_F(hdrImageStateProject, CleanupResetsTheHdrImage)
{
    processingProject *p = makeProject();
    fillState(p->hdr);
    p->curves.responseCurveDone = true;
    p->cleanupProject();
    expectReset(p->hdr);
    // The curve flags are the project's and its cleanup clears them too.
    EXPECT_FALSE(p->curves.responseCurveDone);
}

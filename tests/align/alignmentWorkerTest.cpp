// The worker's state: what construction and setParams set, and what setParams keeps.
#include "engine/align/alignmentWorker.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

class alignmentWorkerState : public projectFixture
{
};

TEST_F(alignmentWorkerState, constructionAndParameters)
{
    processingProject *project = makeProject();
    ASSERT_TRUE(project->isValid());
    for (int i = 0; i < 3; ++i)
        project->photos.add(new imageInfo_t());
    // Index 2 is neither the first nor the middle of the three photos, so a base of 2 shows that
    // the worker read midId.
    project->photos.midId = 2;
    pyramid mask;
    mask.init();
    alignmentWorker worker(project, &mask);
    EXPECT_EQ(worker.base, 2);
    EXPECT_EQ(worker.toAlign, -1);
    EXPECT_EQ(worker.method, -1);
    EXPECT_TRUE(worker.autoCrop);
    EXPECT_FALSE(worker.status);
    EXPECT_FALSE(worker.reverseRetry);
    // The worker holds the caller's pointer. The mask is declared before the worker and is
    // therefore destroyed after it.
    EXPECT_EQ(worker.rejectionMask, &mask);
    EXPECT_TRUE(worker.errorText.isEmpty());
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(worker.histMatchNum[k], nullptr);
        ASSERT_NE(worker.histMatchDen[k], nullptr);
    }
    for (const alignTransform_t &t : worker.transforms) {
        EXPECT_EQ(t.a, 1.0);
        EXPECT_EQ(t.e, 1.0);
        EXPECT_EQ(t.c, 0.0);
        EXPECT_EQ(t.g, 0.0);
    }

    // Marks state of both kinds before the call: values that setParams must keep and shift flags
    // that it must clear.
    worker.transforms[1].c = 5;
    worker.basePins[1][0][0] = 7;
    worker.refinedWorse[1] = true;
    worker.shiftOnly[1] = true;
    worker.shiftOnlyUsed = true;
    // Base, toAlign, method and autoCrop all differ from the constructed values checked above, so
    // a parameter that was not stored would show.
    worker.setParams(0, 1, {0, 1, 2}, 2, false, true);
    EXPECT_EQ(worker.base, 0);
    EXPECT_EQ(worker.toAlign, 1);
    EXPECT_EQ(worker.photoList, QList<int>({0, 1, 2}));
    EXPECT_EQ(worker.method, 2);
    EXPECT_FALSE(worker.autoCrop);
    EXPECT_TRUE(worker.skipRough);
    // Both flags were set to true just before, so false here proves that setParams resets them.
    EXPECT_FALSE(worker.shiftOnlyUsed);
    EXPECT_FALSE(worker.shiftOnly[1]);
    // Transforms, pins and the quality flags survive a new parameter set.
    EXPECT_EQ(worker.transforms[1].c, 5.0);
    EXPECT_EQ(worker.basePins[1][0][0], 7.0f);
    EXPECT_TRUE(worker.refinedWorse[1]);
}

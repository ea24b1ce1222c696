#include "engine/image/photoSet.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

namespace
{

void addPhotos(photoSet &set, std::initializer_list<double> evs)
{
    for (double ev : evs) {
        auto *photo = new imageInfo_t;
        photo->id = set.nextPhotoId++;
        photo->ev = ev;
        set.append(photo);
    }
}

} // namespace

// The records a reset or the destructor leaves undeleted show as leaks to the sanitizer.
TEST(photoSet, ResetDeletesTheRecordsAndStartsIdsAndStatisticsAfresh)
{
    photoSet set;
    addPhotos(set, {1.0, 3.0, 8.0});
    set.computeEvStatistics();
    ASSERT_EQ(set.midId, 1);
    ASSERT_EQ(set.maxId, 2);
    ASSERT_EQ(set.evMax, 5.0);
    set.reset();
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.nextPhotoId, 0);
    for (double value : {set.evMin, set.evMax, set.evMean, set.evlMin, set.evlMax, set.evlMean})
        EXPECT_EQ(value, 0.0);
    EXPECT_EQ(set.midId, 0);
    EXPECT_EQ(set.minId, 0);
    EXPECT_EQ(set.maxId, 0);

    // The records of a new job are the set's again; the destructor deletes them.
    addPhotos(set, {0.0, 2.0});
    EXPECT_EQ(set.last()->id, 1);
}

TEST(photoSet, ReadsAsTheListItHolds)
{
    photoSet set;
    addPhotos(set, {0.0, -1.0});
    const QList<imageInfo_t *> &list = set;
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->ev, -1.0);
    // A list given to it becomes its records.
    QList<imageInfo_t *> other = {new imageInfo_t};
    qDeleteAll(set);
    set = other;
    EXPECT_EQ(set.size(), 1);
}

using photoSetProject = projectFixture;

TEST_F(photoSetProject, CleanupStartsTheIdsFromZero)
{
    processingProject *p = makeProject();
    addPhotos(p->photos, {0.0, 1.0, 2.0});
    p->photos.computeEvStatistics();
    ASSERT_EQ(p->photos.nextPhotoId, 3);
    p->cleanupProject();
    EXPECT_TRUE(p->photos.isEmpty());
    EXPECT_EQ(p->photos.nextPhotoId, 0);
    EXPECT_EQ(p->photos.evMax, 0.0);
}

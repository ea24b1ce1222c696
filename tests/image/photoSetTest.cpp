#include "engine/image/photoSet.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{

void addPhotos(photoSet &set, std::initializer_list<double> evs)
{
    for (double ev : evs) {
        auto *photo = new imageInfo_t;
        photo->id = set.nextPhotoId++;
        photo->ev = ev;
        set.add(photo);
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
    const QList<imageInfo_t *> &list = set.list();
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->ev, -1.0);
    EXPECT_EQ(set[1], list[1]);
    EXPECT_EQ(set.first(), list.first());
    EXPECT_EQ(set.last(), list.last());
    EXPECT_EQ(set.indexOf(list[1]), 1);
    // The records stay writable through the set.
    set[0]->ev = 4.0;
    EXPECT_EQ(list[0]->ev, 4.0);
}

// A record the set deletes twice, or drops without deleting, shows to the sanitizer; a record it
// deletes although it was handed back shows as a use after free below.
TEST(photoSet, TakeHandsBackAndRemoveDeletes)
{
    photoSet set;
    addPhotos(set, {0.0, 1.0, 2.0});
    imageInfo_t *taken = set.at(1);
    ASSERT_TRUE(set.take(taken));
    EXPECT_EQ(set.size(), 2);
    EXPECT_FALSE(set.contains(taken));
    EXPECT_FALSE(set.take(taken));
    EXPECT_FALSE(set.remove(taken)); // not the set's: left alone
    taken->ev = 7.0;                 // still alive
    EXPECT_EQ(taken->ev, 7.0);

    imageInfo_t *first = set.first();
    ASSERT_TRUE(set.remove(first));
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(set.first()->ev, 2.0);

    // Handed back, the record is the caller's to delete or to give to the set again.
    set.addFirst(taken);
    EXPECT_EQ(set.first(), taken);
    EXPECT_EQ(set.size(), 2);
    set.reset();
    EXPECT_TRUE(set.isEmpty());
}

TEST(photoSet, IdsStayUniqueAcrossAddsAndRemovals)
{
    photoSet set;
    addPhotos(set, {0.0, 1.0, 2.0});
    ASSERT_TRUE(set.remove(set.last()));
    ASSERT_TRUE(set.remove(set.first()));
    addPhotos(set, {3.0, 4.0});
    std::set<int32_t> ids;
    for (const imageInfo_t *photo : set)
        ids.insert(photo->id);
    EXPECT_EQ(int(ids.size()), set.size());
    EXPECT_EQ(ids, (std::set<int32_t>{1, 3, 4}));
    EXPECT_EQ(set.nextPhotoId, 5);
}

TEST(photoSet, OrderByEvPutsTheDarkestFirst)
{
    struct case_t {
        std::vector<double> evs;
        std::vector<int32_t> ids; ///< the order worked out by hand; empty: only sorted
    };
    const case_t cases[] = {
        {{}, {}},
        {{1.0}, {0}},
        {{2.0, 1.0, 0.0}, {2, 1, 0}},
        {{0.0, 1.0, 2.0}, {0, 1, 2}},
        // Ties: the exchange of photo 0 with photo 2 puts photo 1 before photo 0, as the photo
        // list has always shown them.
        {{1.0, 1.0, 0.0}, {2, 1, 0}},
        {{3.0, 3.0, 3.0}, {0, 1, 2}},
        {{-2.0, 4.0, 0.5, 0.5, -7.0, 4.0, 1.0}, {}},
    };
    for (const case_t &c : cases) {
        photoSet set;
        for (double ev : c.evs) {
            auto *photo = new imageInfo_t;
            photo->id = set.nextPhotoId++;
            photo->ev = ev;
            set.add(photo);
        }
        set.orderByEv();
        std::vector<double> sorted = c.evs;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> evs;
        std::vector<int32_t> ids;
        for (const imageInfo_t *photo : set) {
            evs.push_back(photo->ev);
            ids.push_back(photo->id);
        }
        EXPECT_EQ(evs, sorted);
        // Every record is still there once.
        std::vector<int32_t> all = ids;
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i], int32_t(i));
        if (!c.ids.empty())
            EXPECT_EQ(ids, c.ids);
    }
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

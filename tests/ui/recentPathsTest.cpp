#include "engine/core/recentPaths.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

TEST(recentPathsTest, AddMovesToTheFrontAndCleans)
{
    recentPathList_t list;
    addRecentPath(list, {"/photos/./a//b.jpg"});
    EXPECT_EQ(list, (recentPathList_t{{"/photos/a/b.jpg"}}));
    // The same path written differently is the same group; another letter case is another group.
    addRecentPath(list, {"/photos/x/../a/b.jpg"});
    EXPECT_EQ(list.size(), 1);
    addRecentPath(list, {"/photos/a/B.jpg"});
    EXPECT_EQ(list, (recentPathList_t{{"/photos/a/B.jpg"}, {"/photos/a/b.jpg"}}));

    // A bracket group stored further back moves to the front; the length stays.
    addRecentPath(list, {"/s/1.tif", "/s/2.tif", "/s/3.tif"});
    addRecentPath(list, {"/t.lmsx"});
    ASSERT_EQ(list.size(), 4);
    addRecentPath(list, {"/s/1.tif", "/s//2.tif", "/s/3.tif"});
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.first(), (QStringList{"/s/1.tif", "/s/2.tif", "/s/3.tif"}));
    // The same paths in another order are another group.
    addRecentPath(list, {"/s/2.tif", "/s/1.tif", "/s/3.tif"});
    EXPECT_EQ(list.size(), 5);

    EXPECT_EQ(firstRecentPath(list), "/s/2.tif");
    EXPECT_EQ(firstRecentGroup(&list).size(), 3);
    EXPECT_TRUE(firstRecentGroup(nullptr).isEmpty());
    EXPECT_EQ(firstRecentPath({}), "");
    EXPECT_EQ(firstRecentPath({{}}), "");
}

TEST(recentPathsTest, TheHundredAndFirstGroupDropsTheOldest)
{
    recentPathList_t list;
    for (int i = 0; i < 101; ++i)
        addRecentPath(list, {QString("/f/%1.jpg").arg(i)});
    ASSERT_EQ(list.size(), 100);
    EXPECT_EQ(list.first(), QStringList{"/f/100.jpg"});
    EXPECT_EQ(list.last(), QStringList{"/f/1.jpg"}) << "group 0 was the oldest";
    // A list read from the settings is taken whole; an addition drops one group, so it does not grow.
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QString(i ? ";/g/%1" : "/g/%1").arg(i);
    recentPathList_t stored = parseRecentPaths(text);
    EXPECT_EQ(stored.size(), 120);
    addRecentPath(stored, {"/g/new"});
    EXPECT_EQ(stored.size(), 120);
    EXPECT_EQ(stored.first(), QStringList{"/g/new"});
    EXPECT_EQ(stored.last(), QStringList{"/g/118"});
}

TEST(recentPathsTest, TextFormRoundTrip)
{
    // One ";" with one "," before it: two groups, the first of two paths.
    const recentPathList_t list = parseRecentPaths("/a/1.jpg,/a/2.jpg;/b/3.jpg");
    EXPECT_EQ(list, (recentPathList_t{{"/a/1.jpg", "/a/2.jpg"}, {"/b/3.jpg"}}));
    EXPECT_EQ(joinRecentPaths(list), "/a/1.jpg,/a/2.jpg;/b/3.jpg");
    EXPECT_TRUE(parseRecentPaths("").isEmpty());
    EXPECT_EQ(joinRecentPaths({}), "");
    // A list built by additions survives the text form.
    recentPathList_t built;
    addRecentPath(built, {"/x/one.tif", "/x/two.tif"});
    addRecentPath(built, {"/y"});
    EXPECT_EQ(parseRecentPaths(joinRecentPaths(built)), built);
}

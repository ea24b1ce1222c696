/*
 * Reads literal settings texts for recent paths and hue knee points and writes the results back,
 * so both directions are held to one format. Paths are split by commas within a group and
 * semicolons between groups. Knee points are three numbers each, and the reader adds default
 * points once it meets a bad item.
 */
#include "engine/core/settingsKneePoints.h"
#include "engine/core/settingsRecentPaths.h"

#include <gtest/gtest.h>

TEST(settingsRecentPathsTest, textFormBothWays)
{
    struct textCase {
        QString text;
        recentPathList_t list;
    };
    // An empty text means no group at all, while a lone semicolon means two groups that each hold
    // one empty path.
    const textCase cases[] = {
        {"", {}},
        {"/a", {{"/a"}}},
        {"/a,/b;/c,/d", {{"/a", "/b"}, {"/c", "/d"}}},
        {";", {{""}, {""}}},
        {"/a,,/b", {{"/a", "", "/b"}}},
    };
    for (const textCase &c : cases) {
        EXPECT_EQ(parseRecentPaths(c.text), c.list) << c.text.toStdString();
        if (c.text != ";") { // a leading group whose text is empty leaves no trace
            EXPECT_EQ(joinRecentPaths(c.list), c.text) << c.text.toStdString();
        }
    }
    EXPECT_EQ(joinRecentPaths({{""}, {""}}), "");
    EXPECT_EQ(joinRecentPaths({{""}, {"/x"}}), "/x");
    // No escaping: a comma inside a path splits it when read back.
    EXPECT_EQ(parseRecentPaths(joinRecentPaths({{"/a,b"}})), (recentPathList_t{{"/a", "b"}}));
}

TEST(settingsKneePointsTest, defaultCurveText)
{
    selKneePointList_t points;
    defaultHueKneePoints(points);
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(hueKneePointsToString(points), "0.444444 0 1;0.5 0 1;0.833333 0 1;0.916667 0 1");
    const selKneePointList_t back = hueKneePointsFromString(hueKneePointsToString(points));
    ASSERT_EQ(back.size(), 4);
    // The text keeps six significant digits, so 4/9 returns as 0.444444, about 4.4e-7 off and
    // inside the tolerance.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i].position, points[i].position, 1e-6);
        EXPECT_EQ(back[i].value, 0.0);
        EXPECT_EQ(back[i].sigma, 1.0);
    }
    EXPECT_EQ(hueKneePointsToString({}), "");
}

TEST(settingsKneePointsTest, parsingStopsAtTheFirstBadItem)
{
    struct parseCase {
        QString text;
        int count;         // points in the result
        int readBeforeBad; // points taken from the text before the defaults
    };
    // The four defaults follow the points already read: "0.5 0 1;" has an empty second item and
    // gives 1 + 4 = 5. A double space makes an item bad, but a word does not: abc reads as 0.
    const parseCase cases[] = {
        {"", 4, 0},         {"0.5 0 1;", 5, 1}, {"0.5 0 1;0.6 0", 5, 1},
        {"0.5  0 1", 4, 0}, {"abc 0 1", 1, 1},  {"0.1 0.2 0.3;0.4 0.5 0.6", 2, 2},
    };
    for (const parseCase &c : cases) {
        const selKneePointList_t points = hueKneePointsFromString(c.text);
        ASSERT_EQ(points.size(), c.count) << c.text.toStdString();
        // Where no defaults were added, this index would lie past the last point.
        if (c.count > c.readBeforeBad) {
            EXPECT_NEAR(points[c.readBeforeBad].position, 4.0 / 9.0, 1e-12) << c.text.toStdString();
        }
    }
    const selKneePointList_t abc = hueKneePointsFromString("abc 0 1");
    EXPECT_EQ(abc[0].position, 0.0);
    EXPECT_EQ(abc[0].sigma, 1.0);
}

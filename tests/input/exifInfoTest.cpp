// The record's own fields: what value-initialisation gives and what the parser adds.
#include "engine/input/exifInfo.h"
#include "engine/input/exifParser.h"
#include "inputTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(exifInfo, largestOutOfLineValueOffsetIsRecorded)
{
    for (bool bigTiff : {false, true}) {
        SCOPED_TRACE(bigTiff ? "BigTIFF" : "classic");
        tiffBuilder t(false, bigTiff);
        const QByteArray make("Maker name stored out of line");
        const QByteArray date("2020:02:03 04:05:06");
        // With the closing NUL the texts take 30 and 20 bytes, more than the 4 bytes a classic
        // entry holds inline or the 8 of BigTIFF, so both are stored elsewhere and referenced by
        // offset.
        std::vector<uint64_t> makeText(make.begin(), make.end()), dateText(date.begin(), date.end());
        makeText.push_back(0);
        dateText.push_back(0);
        t.addEntry(271, 2, makeText.size(), makeText);
        t.addEntry(306, 2, dateText.size(), dateText);
        t.addEntry(274, 3, 1, {1}); // inline: not counted
        t.finishDirectory(true);
        const QByteArray bytes = t.bytes();
        exifInfo_t info{};
        parseTiffHeader(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()), &info, true);
        // The expected offset is found by searching the finished bytes, so the test does not
        // depend on the order in which the builder places the two texts.
        EXPECT_EQ(info.maxValueOffset, uint64_t(std::max(bytes.indexOf(make), bytes.indexOf(date))));
        EXPECT_EQ(info.flashExposureComp, 0.0f) << "only ExifTool fills it";
        EXPECT_STREQ(info.aspectRatio, "");
        exifInfoRelease(info);
    }
    // This record never meets the parser, so its values come from initialisation alone.
    exifInfo_t cleared{};
    EXPECT_EQ(cleared.maxValueOffset, 0u);
    EXPECT_TRUE(cleared.stripOffsets.empty());
    EXPECT_EQ(cleared.aspectRatio[0], 0);
}

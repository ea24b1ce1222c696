// The exposure checks made before the Generate HDR dialog and the numbering of unattended results.
#include "engine/hdr/bracketEvCheck.h"
#include "engine/image/imageInfo.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// The values copied into one photo record. evExif and evExifAeb feed the consistency check, ev
// feeds the smallest EV distance, so a case can vary one without the other.
struct photoEv_t {
    double evExif, evExifAeb, ev;
};

// One bracket with the results expected for it. minDistance is the smallest gap between two ev
// values, so {-1, 0, 0.005} gives 0.005; a lone photo has no pair and gives 100.
struct evCase_t {
    const char *what;
    std::vector<photoEv_t> photos;
    int reference;
    bool aebAvailable;
    bool inconsistent;
    double minDistance;
};
} // namespace

// With the reference at 12 - 0 = 12, a photo at 14.5 - 2 = 12.5 departs by 0.5 and is flagged,
// while one at 14.49 - 2 = 12.49 is not. Without bracket offsets even a departure of 1 is not
// flagged.
TEST(bracketEvCheck, aebDepartureAndEqualEvs)
{
    // The reference photo's EXIF EV minus bracket offset is the yardstick; a photo departs from it by
    // |evExif - evExifAeb + (ref.evExifAeb - ref.evExif)|.
    const evCase_t cases[] = {
        {"consistent bracket", {{10, -2, -2}, {12, 0, 0}, {14, 2, 2}}, 1, true, false, 2.0},
        {"one photo off by 0.5", {{10, -2, -2}, {12, 0, 0}, {14.5, 2, 2}}, 1, true, true, 2.0},
        {"one photo off by 0.49", {{10, -2, -2}, {12, 0, 0}, {14.49, 2, 2}}, 1, true, false, 2.0},
        {"offset measured from the reference", {{10.3, -2, -2}, {12.3, 0, 0}, {14.3, 2, 2}}, 0, true, false, 2.0},
        {"off, but no bracket offsets", {{10, -2, -2}, {12, 0, 0}, {15, 2, 2}}, 1, false, false, 2.0},
        {"two photos with one EV", {{10, -2, -1}, {12, 0, 0}, {14, 2, 0.005}}, 1, true, false, 0.005},
        {"one photo", {{10, 0, 0}}, 0, true, false, 100.0},
    };
    for (const evCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        // The records must outlive the bare pointers in photos. Each sits on the heap, so growth
        // of this vector does not move it.
        std::vector<std::unique_ptr<imageInfo_t>> owned;
        QList<imageInfo_t *> photos;
        for (const photoEv_t &p : c.photos) {
            owned.push_back(std::make_unique<imageInfo_t>());
            owned.back()->evExif = p.evExif;
            owned.back()->evExifAeb = p.evExifAeb;
            owned.back()->ev = p.ev;
            photos << owned.back().get();
        }
        const bracketEvCheck_t check = checkBracketEvs(photos, c.reference, c.aebAvailable);
        EXPECT_EQ(check.aebInconsistent, c.inconsistent);
        EXPECT_NEAR(check.minEvDistance, c.minDistance, 1e-9);
    }
    // An empty list must give no inconsistency, although reference index 0 then points at no
    // photo.
    EXPECT_FALSE(checkBracketEvs({}, 0, true).aebInconsistent);
}

TEST(bracketEvCheck, hdrExtensions)
{
    EXPECT_EQ(hdrFileExtension(0), ".exr");
    EXPECT_EQ(hdrFileExtension(1), ".hdr");
    EXPECT_EQ(hdrFileExtension(2), ".hdr.tif");
    // Format -1 gets the same extension as format 2.
    EXPECT_EQ(hdrFileExtension(-1), ".hdr.tif");
}

TEST(bracketEvCheck, unattendedNamesCountOnFromZero)
{
    const QString dir = scratchDir();
    const auto touch = [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // The steps build on each other: the plain name comes first, and once photo.jpg exists the
    // count starts at 0, not 1.
    EXPECT_EQ(firstFreeAutoResultName(dir, "photo", ".jpg"), dir + "/photo.jpg");
    touch(dir + "/photo.jpg");
    EXPECT_EQ(firstFreeAutoResultName(dir, "photo", ".jpg"), dir + "/photo_0.jpg");
    touch(dir + "/photo_0.jpg");
    EXPECT_EQ(firstFreeAutoResultName(dir, "photo", ".jpg"), dir + "/photo_1.jpg");
    // Another extension is a name of its own; no extension at all (format 4) works the same way.
    EXPECT_EQ(firstFreeAutoResultName(dir, "photo", ".tif"), dir + "/photo.tif");
    // The taken name has no extension here, so the number goes at the very end.
    touch(dir + "/photo");
    EXPECT_EQ(firstFreeAutoResultName(dir, "photo", ""), dir + "/photo_0");
}

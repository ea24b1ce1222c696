/*
 * Draws one band straight through rawLoadArea::drawThread into a plain buffer, then drives a shown
 * rawLoadWorkspace through its scroll ranges, background toggle and mouse, reading the area's
 * fields after the calls. The fixture puts a scratch HOME and a fresh store behind the global
 * settingsStore before each test body runs, so a workspace built there works on those settings.
 */
#include "gui/input/rawLoadWorkspace.h"
#include "gui/input/rawLoadArea.h"

#include "engine/core/programOptionsSettings.h"
#include "tests/support/testSupport.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The preview view of the load-option dialogs: which pyramid level it reads, what it draws without a
// preview, its scroll ranges, the background colours and the mouse without an image.
namespace
{

class rawLoadWorkspaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // HOME is replaced before the settings object is constructed, so whatever it resolves from
        // HOME lands in the scratch directory.
        savedHome = qgetenv("HOME");
        qputenv("HOME", scratchDir().toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        store->devicePixelRatio = 1.0;
    }
    void TearDown() override
    {
        // The global pointer is cleared before its target is destroyed, and HOME comes back last,
        // after the store's destructor has run.
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }
    std::unique_ptr<programOptionsSettings> store;
    QByteArray savedHome;
};

// One band over a 8 x 1 buffer of a 64 x 64 image whose levels hold 10, 20, 30 (8-bit RGB).
std::vector<uint8_t> drawBand(int levels, bool levelOneMissing, double scale, bool showImage)
{
    pyramidOwner_t owner;
    pyramid &p = owner.p;
    EXPECT_TRUE(p.makePyramid(64, 64, levels, 1, 3));
    // Each level gets one flat value, so a single output byte tells which level was read.
    for (int l = 0; l < levels; ++l)
        std::fill(p.levels[l].ucData, p.levels[l].ucData + int64_t(p.levels[l].width) * p.levels[l].height * 3,
                  uint8_t(10 * (l + 1)));
    pyramid view = p;
    if (levelOneMissing && levels > 1)
        setLevelViews(view.levels[1], nullptr);
    std::vector<uint8_t> bits(8 * 4, 0);
    rawLoadArea::_drawThreadParams_t band;
    band.image = &view;
    band.imageShown = showImage;
    band.firstRow = 0;
    band.rowEnd = 1;
    band.firstColumn = 0;
    band.columnEnd = 8;
    band.bits = bits.data();
    band.width = 8;
    band.height = 1;
    band.left = 4; // the image starts at the buffer's middle column
    band.top = 0;
    band.scale = scale;
    // Three different greys, so the value of a background byte tells which entry it came from.
    band.background[0] = 1;
    band.background[1] = 2;
    band.background[2] = 3;
    band.smooth = false;
    rawLoadArea::drawThread(band);
    return bits;
}

} // namespace

TEST_F(rawLoadWorkspaceTest, levelChosenByScaleAndBackgroundOutside)
{
    // Each halving of the scale moves one level on: 1.0 reads 10, 0.5 reads 20 and 0.25 reads 30.
    // With only two levels, 0.25 stops at the last one and gives 20.
    struct {
        int levels;
        bool missing;
        double scale;
        int expected;
    } cases[] = {{3, false, 0.25, 30}, {2, false, 0.25, 20}, {3, false, 1.0, 10}, {3, false, 0.5, 20}};
    for (const auto &c : cases) {
        const std::vector<uint8_t> bits = drawBand(c.levels, c.missing, c.scale, true);
        // Columns 4..7 lie inside the image, 0..3 left of it (checkerboard, first row: grey 2 then 1).
        EXPECT_EQ(bits[4 * 4], c.expected) << c.levels << " levels at " << c.scale;
        EXPECT_EQ(bits[4 * 4 + 3], 255);
        EXPECT_EQ(bits[0], 2);
    }
    // Without a preview the image area is the flat third grey.
    EXPECT_EQ(drawBand(3, false, 1.0, false)[5 * 4], 3);
}

TEST_F(rawLoadWorkspaceTest, scrollRangesFollowTheImageSize)
{
    rawLoadWorkspace workspace(nullptr);
    workspace.resize(220, 120);
    workspace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));
    // Pending layout events are delivered first, so that the area has its final size when it is
    // measured.
    QCoreApplication::sendPostedEvents();
    const int aw = workspace.area->width(), ah = workspace.area->height();
    pyramidOwner_t owner;
    struct {
        int w, h;
    } sizes[] = {{40, 30}, {600, 500}};
    for (const auto &s : sizes) {
        owner.p.release();
        ASSERT_TRUE(owner.p.makePyramid(s.w, s.h, 1, 1, 3));
        workspace.area->image = owner.p;
        workspace.area->originX = s.w / 2;
        workspace.area->originY = s.h / 2;
        workspace.area->scale = 1.0;
        workspace.updateScrollRanges();
        // In an area 200 wide the 600 pixel image gives a = -199 and b = 199, so the range is -219
        // to 219 with the margin of 20. The 40 pixel image gives a = 80 and b = -80: it fits, and
        // the range collapses to 0.
        const int a = int(aw * 0.5 - s.w / 2 + 0.5), b = -int(aw * 0.5 - (s.w - s.w / 2) + 0.5);
        if (a < b) {
            EXPECT_EQ(workspace.horizontalBar->minimum(), a - 20);
            EXPECT_EQ(workspace.horizontalBar->maximum(), b + 20);
        } else {
            EXPECT_EQ(workspace.horizontalBar->minimum(), 0);
            EXPECT_EQ(workspace.horizontalBar->maximum(), 0);
        }
        const int c = int(ah * 0.5 - s.h / 2 + 0.5), d = -int(ah * 0.5 - (s.h - s.h / 2) + 0.5);
        EXPECT_EQ(workspace.verticalBar->maximum(), c < d ? d + 20 : 0);
    }
    EXPECT_LT(workspace.horizontalBar->minimum(), 0); // the large image scrolls
    // The owner is declared after the workspace and so destroyed before it; the view is reset
    // while the pixel buffers still exist.
    workspace.resetView();
}

TEST_F(rawLoadWorkspaceTest, backgroundCyclesAndTheEmptyViewTakesNoSample)
{
    store->misc.backgroundColor = 3;
    rawLoadWorkspace workspace(nullptr);
    workspace.resize(200, 100);
    workspace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));
    QCoreApplication::sendPostedEvents();
    const uint8_t first = workspace.area->background[2];
    EXPECT_EQ(first, 0x20); // 0x201010: the empty grey is the high byte
    // Eight steps must end on the starting colour, so the length of the cycle has to divide eight.
    for (int i = 0; i < 8; ++i)
        workspace.toggleBackgroundColor();
    EXPECT_EQ(store->misc.backgroundColor, 3);
    EXPECT_EQ(workspace.area->background[2], first);

    workspace.resetView();
    workspace.enableEyedropper(true, true);
    QSignalSpy sample(&workspace, &rawLoadWorkspace::acquireSample);
    QSignalSpy clicked(&workspace, &rawLoadWorkspace::clicked);
    // The eyedropper is on but there is no image: press and release still count as one plain
    // click, without a sample and without panning left on.
    QTest::mouseClick(workspace.area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(sample.count(), 0);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(workspace.area->panning);
}

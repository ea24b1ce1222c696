/*
 * Drives the crop panel through its own widgets and checks what it then shows, emits and returns
 * as parameters. The fixture builds the panel on a project of the wanted size, and a test that
 * depends on a stored setting writes it first, because the panel is checked straight after
 * construction. Signals are connected once a panel stands ready, so set-up stays out of the
 * recorded lists.
 */
#include "gui/tools/cropTool.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/slider.h"
#include "tests/image/projectTestFixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <memory>

namespace
{
class cropToolFixture : public projectFixture
{
  protected:
    // The fixture owns the panel, so the returned pointer is good only until the next makePanel()
    // call or TearDown().
    cropTool *makePanel(int width, int height, int loadedWidth = 0, int loadedHeight = 0)
    {
        processingProject *p = makeProject();
        p->width = width;
        p->height = height;
        p->loadedWidth = loadedWidth;
        p->loadedHeight = loadedHeight;
        panel.reset(new cropTool(p, nullptr));
        // QSpinBox clamps to the range in force, so the range comes before the value. An image
        // side of 0 asks for 50 to 0, which Qt turns into 50 alone.
        panel->widthBox->setRange(50, width);
        panel->heightBox->setRange(50, height);
        // Filling in the starting size must not count as an edit; the blockers last until the
        // return.
        const QSignalBlocker b1(panel->widthBox), b2(panel->heightBox);
        panel->widthBox->setValue(width);
        panel->heightBox->setValue(height);
        return panel.get();
    }
    void TearDown() override
    {
        // The panel was built on the fixture's project, so it goes before the base class cleans
        // up.
        panel.reset();
        projectFixture::TearDown();
    }
    std::unique_ptr<cropTool> panel;
};

// The coupling as a photographer would work it out: height from width, and where that does not
// fit, width from the image's full height.
int heightFor(int width, double ratio)
{
    // Adding 0.5 and cutting off rounds to the nearest pixel: 4000 / 1.5 = 2666.67 becomes 2667.
    return int(std::trunc(width / ratio + 0.5));
}
} // namespace

TEST_F(cropToolFixture, AspectEntriesCoupleWidthAndHeightOnLandscapeAndPortrait)
{
    struct row_t {
        int imageWidth, imageHeight;
        const char *entry;
        int widthTyped; ///< typed into the width box, or -1 for a height edit
        int heightTyped;
        int width, height; ///< expected
    };
    // In the 9:16 row a width of 6000 would need a height of 10667, more than the 4000 there is,
    // so the height stays full and the width becomes 0.5625 * 4000 = 2250. A height of 1000 at
    // 16:9 gives 1777.78, rounded to 1778.
    const row_t rows[] = {
        {6000, 4000, "16:9", 6000, 0, 6000, heightFor(6000, 16.0 / 9.0)},
        {6000, 4000, "9:16", 6000, 0, int(std::trunc(0.5625 * 4000 + 0.5)), 4000},
        {6000, 4000, "Custom", 5000, 0, 5000, 4000},
        {6000, 4000, "16:9", -1, 1000, int(std::trunc(16.0 / 9.0 * 1000 + 0.5)), 1000},
        {4000, 6000, "3:2", 4000, 0, 4000, heightFor(4000, 1.5)},
        {4000, 6000, "2:3", 4000, 0, int(std::trunc(2.0 / 3.0 * 6000 + 0.5)), 6000},
        {4000, 6000, "1:1", 3000, 0, 3000, 3000},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(QString("%1x%2 %3").arg(r.imageWidth).arg(r.imageHeight).arg(r.entry).toStdString());
        cropTool *c = makePanel(r.imageWidth, r.imageHeight);
        QList<QPair<int, int>> sizes;
        QObject::connect(c, &cropTool::sizeChanged, [&](int w, int h) { sizes.append({w, h}); });
        c->aspectBox->setCurrentIndex(c->aspectBox->findText(r.entry));
        // A spin box emits nothing when set to the value it already holds, so in such a row the
        // size has to come from the choice of entry above.
        if (r.widthTyped >= 0)
            c->widthBox->setValue(r.widthTyped);
        else
            c->heightBox->setValue(r.heightTyped);
        EXPECT_EQ(c->widthBox->value(), r.width);
        EXPECT_EQ(c->heightBox->value(), r.height);
        ASSERT_FALSE(sizes.isEmpty()); // also "Custom" reports every edit
        EXPECT_EQ(sizes.last(), qMakePair(r.width, r.height));
    }
}

TEST_F(cropToolFixture, OriginalUsesTheLoadedSizeAndSurvivesAZeroHeight)
{
    struct row_t {
        int width, height, loadedWidth, loadedHeight;
        double ratio;
    };
    const row_t rows[] = {
        {500, 500, 600, 400, 1.5}, // after an alignment crop the photos' own size counts
        {600, 300, 600, 0, 2.0},   // no loaded height: the working size
        {0, 0, 0, 0, 0.0},         // nothing at all: free, no division
        {640, 0, 640, 0, 0.0},
    };
    for (const row_t &r : rows) {
        cropTool *c = makePanel(r.width, r.height, r.loadedWidth, r.loadedHeight);
        // The entry is chosen by position, so a new entry above it would change what is tested.
        c->aspectBox->setCurrentIndex(1);
        EXPECT_DOUBLE_EQ(c->aspectRatio(), r.ratio) << r.width << "x" << r.height;
        EXPECT_TRUE(std::isfinite(c->aspectRatio()));
    }
}

TEST_F(cropToolFixture, KeptAspectValueOpensTheMatchingEntry)
{
    struct row_t {
        bool locked;
        double kept;
        int width, height;
        const char *camera;
        const char *entry;
    };
    // A kept ratio serves both orientations and the image decides which entry opens: 1.5 is 2:3 on
    // 400x600 and 3:2 on 600x400. With the lock on, -1 means the original ratio. With it off the
    // kept value is ignored, as in the row that keeps 1.5 but opens 16:9.
    const row_t rows[] = {
        {true, 1.5, 400, 600, "", "2:3"},     {true, 1.5, 600, 400, "", "3:2"},
        {true, 0.5625, 600, 400, "", "16:9"}, {true, -1, 600, 400, "", "Original"},
        {false, -1, 600, 400, "", "Custom"},  {false, 1.5, 600, 400, "16:9", "16:9"},
        {true, 1.0, 400, 600, "", "1:1"},
    };
    cropTool *c = makePanel(600, 400);
    for (const row_t &r : rows)
        EXPECT_EQ(c->aspectBox
                      ->itemText(keptAspectIndex(c->aspectBox, r.locked, r.kept, r.width, r.height,
                                                 QString::fromLatin1(r.camera)))
                      .toStdString(),
                  r.entry)
            << r.locked << " " << r.kept << " " << r.width << "x" << r.height;
}

TEST_F(cropToolFixture, GuideSettingSelectsTheGuideAndTheListReportsIt)
{
    const int stored[] = {0, 2, 4, 7, -1};
    // Stored values outside the list go to its nearest end: 7 selects entry 4 and -1 entry 0.
    const int index[] = {0, 2, 4, 4, 0};
    for (size_t i = 0; i < std::size(stored); ++i) {
        store->misc.cropGuidelines = stored[i];
        cropTool *c = makePanel(600, 400);
        EXPECT_EQ(c->guidesBox->currentIndex(), index[i]) << stored[i];
        EXPECT_EQ(c->guidesBox->currentText(),
                  QStringList({"No grid", "Thirds grid", "Phi grid", "Diagonals", "Golden spiral"})[index[i]]);
    }
    // The loop leaves -1 stored, so this panel starts on entry 0 and the step to 3 is a real
    // change, which a combo box needs to report anything.
    cropTool *c = makePanel(600, 400);
    QList<int> types;
    QObject::connect(c, &cropTool::guidelinesChanged, [&](int t) { types.append(t); });
    c->guidesBox->setCurrentIndex(3);
    EXPECT_EQ(types, QList<int>{3});
}

TEST_F(cropToolFixture, DistortionLockCouplesThePairsAndAMouseEditReleasesIt)
{
    store->misc.distortionLockBoth = false;
    cropTool *c = makePanel(600, 400);
    ASSERT_FALSE(c->distortionLock->locked);
    QList<transformParams_t> sent;
    QObject::connect(c, &cropTool::paramsChanged, [&](transformParams_t tp) { sent.append(tp); });
    c->distortionXSlider->setValue(0.2);
    // X and Y differ here so that the click below shows which one is copied.
    c->distortionYSlider->setValue(-0.1);
    EXPECT_DOUBLE_EQ(c->distortionXSlider->value(), 0.2); // unlocked: independent
    QTest::mouseClick(c->distortionLock, Qt::LeftButton);
    ASSERT_TRUE(c->distortionLock->locked);
    EXPECT_DOUBLE_EQ(c->distortionXSlider->value(), -0.1); // the click copies Y into X
    c->distortionYSlider->setValue(0.1);
    EXPECT_DOUBLE_EQ(c->distortionXSlider->value(), 0.1);
    c->distortionFactorXSlider->setValue(0.05);
    EXPECT_DOUBLE_EQ(c->distortionFactorYSlider->value(), 0.05);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_DOUBLE_EQ(sent.last().distortionX, 0.1);
    EXPECT_DOUBLE_EQ(sent.last().distortionFactorY, 0.05);
    EXPECT_DOUBLE_EQ(sent.last().scale, 1.0);
}

TEST_F(cropToolFixture, ResetSignalsInOrderAndReleasesTheAspectLock)
{
    for (const bool autoCrop : {false, true}) {
        SCOPED_TRACE(autoCrop ? "auto crop" : "manual");
        store->misc.keepCropAspectRatioSelection = true;
        cropTool *c = makePanel(600, 400);
        ASSERT_TRUE(c->aspectLock->locked);
        c->autoCropButton->setChecked(autoCrop);
        // 16:9 on a width of 600 takes the height to about 338, so finding 400 after the reset
        // means it was put back.
        c->aspectBox->setCurrentIndex(c->aspectBox->findText("16:9"));
        c->angleBox->setValue(12);
        c->scaleSlider->setValue(1.1);
        QStringList order;
        QObject::connect(c, &cropTool::sizeChanged, [&] { order << "size"; });
        QObject::connect(c, &cropTool::autoSelectArea, [&] { order << "auto"; });
        QObject::connect(c, &cropTool::paramsChanged, [&] { order << "params"; });
        QObject::connect(c, &cropTool::resetCropSettings, [&] { order << "reset"; });
        QTest::mouseClick(c->resetButton, Qt::LeftButton);
        // The lists are compared whole, so a signal sent twice fails just as one out of order
        // does.
        const QStringList expected =
            autoCrop ? QStringList{"size", "auto", "params", "reset"} : QStringList{"size", "params", "reset"};
        EXPECT_EQ(order, expected);
        EXPECT_FALSE(c->aspectLock->locked);
        EXPECT_EQ(c->aspectBox->currentText(), "Custom");
        EXPECT_EQ(c->widthBox->value(), 600);
        EXPECT_EQ(c->heightBox->value(), 400);
        const transformParams_t tp = c->currentParams();
        EXPECT_EQ(tp.angle, 0);
        EXPECT_EQ(tp.scale, 1.0);
    }
}

TEST_F(cropToolFixture, ViewCropBelowTheMinimumIsShownAsIs)
{
    cropTool *c = makePanel(600, 400);
    int reported = 0;
    QObject::connect(c, &cropTool::sizeChanged, [&] { ++reported; });
    // The fields are x1, x2, y1, y2, width and height. The width of 30 is below the minimum of 50
    // set by makePanel() and must still be shown, without a sizeChanged in return.
    c->setCropArea(cropRect{10, 40, 10, 210, 30, 200});
    EXPECT_EQ(c->widthBox->value(), 30);
    EXPECT_EQ(c->heightBox->value(), 200);
    EXPECT_EQ(c->heightBox->minimum(), 50);
    EXPECT_EQ(reported, 0);
}

TEST(cropRectTest, InvertedRectanglesAreOrderedAndClamped)
{
    struct row_t {
        cropRect in;
        cropRect out;
    };
    // Row one swaps both pairs and gets 300 - 100 = 200. Row two cuts 10..500 to 10..480, so the
    // height is 470, whatever size was passed in. Row three lies wholly outside and ends as an
    // empty rectangle, not one of negative size.
    const row_t rows[] = {
        {{300, 100, 250, 50, -200, -200}, {100, 300, 50, 250, 200, 200}},
        {{-20, 700, 10, 500, 0, 0}, {0, 640, 10, 480, 640, 470}},
        {{700, 650, -5, -1, 0, 0}, {640, 640, 0, 0, 0, 0}},
    };
    for (const row_t &r : rows) {
        const cropRect c = normalizedCropRect(r.in, 640, 480);
        EXPECT_EQ(QList<int>({c.x1, c.x2, c.y1, c.y2, c.width, c.height}),
                  QList<int>({r.out.x1, r.out.x2, r.out.y1, r.out.y2, r.out.width, r.out.height}));
    }
}

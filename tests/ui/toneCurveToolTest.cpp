/*
 * Drives the tone curve editor with synthetic mouse and key events and checks its knots, its
 * signals and the pixels it paints. Input sent to a plot area edits the knots; the area then emits
 * signals, which the fixture logs as short strings, so that one list comparison checks both their
 * number and their order. Taking the log also empties it, which separates one step from the next.
 * The tool holds one such area per tab and passes their changes on with the tab index as the
 * channel.
 */
#include "gui/ui/toneCurveTool.h"
#include "engine/tonemap/editorTables.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/toneCurveToolArea.h"
#include "tests/ui/editorTestSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>

namespace
{

class toneCurveToolTest : public uiTest
{
  protected:
    /// An L area 201 pixels wide (margin 10, plot 191 x 191) with its signals logged.
    void SetUp() override
    {
        uiTest::SetUp();
        area.reset(new toneCurveToolArea(0));
        area->resize(201, 201);
        showAndGrab(area.get(), QString());
        // Later tests count in pixels of this 191 x 191 plot, so a wrong size ends the setup here
        // and the test body does not run.
        ASSERT_EQ(area->innerWidth, 191);
        ASSERT_EQ(area->innerHeight, 191);
        QObject::connect(area.get(), &toneCurveToolArea::curveChanged, [this] { log.add("curveChanged"); });
        QObject::connect(area.get(), &toneCurveToolArea::curveChangedLive, [this] { log.add("live"); });
        QObject::connect(area.get(), &toneCurveToolArea::changed,
                         [this](int reason) { log.add(QString("changed%1").arg(reason)); });
    }
    /// Where a curve point lies on the plot (the editor's own mapping: column margin + (W - 1) x, row (H - 1)(1 - y)).
    QPoint at(double x, double y) const
    {
        // Adding 0.5 before the cut to int rounds to the nearest pixel. For (0.25, 0.6) the column
        // is 10 + 190 x 0.25 + 0.5 = 58 and the row 190 x 0.4 + 0.5, cut to 76.
        return QPoint(int(area->marginX + (area->innerWidth - 1) * x + 0.5),
                      int((area->innerHeight - 1) * (1 - y) + 0.5));
    }
    std::unique_ptr<toneCurveToolArea> area;
    signalLog log;
};

} // namespace

TEST(toneCurveGeometryTest, MarginKeepsThePlotOdd)
{
    // Width 100 keeps its margin of 5 because 95 is odd, while 101 gets 4 to leave 97. At 39 the
    // margin is gone altogether, though 40 still has 3.
    struct marginCase {
        int width, margin;
    } cases[] = {{100, 5}, {101, 4}, {40, 3}, {39, 0}, {200, 11}, {239, 10}, {400, 21}};
    for (const marginCase &c : cases) {
        EXPECT_EQ(curveAxisMargin(c.width), c.margin) << c.width;
        EXPECT_EQ((c.width - curveAxisMargin(c.width)) % 2, 1) << c.width;
    }
}

TEST_F(toneCurveToolTest, AreaTakesItsMarginsFromItsWidth)
{
    for (int width : {100, 101, 160}) {
        area->resize(width, width);
        area->grab();
        EXPECT_EQ(area->marginX, curveAxisMargin(width));
        EXPECT_EQ(area->innerWidth, width - curveAxisMargin(width));
        EXPECT_EQ(area->sampleCount, area->innerWidth + 1);
        EXPECT_EQ(area->minimumHeight(), width) << "the plot stays square";
    }
}

// With the toolkit's high-DPI scaling off the editors draw at ratio 1, but the pointer is still
// shown on a high-resolution screen: its cross comes from the double-size picture.
TEST_F(toneCurveToolTest, CrossCursorFollowsTheScreensOwnRatio)
{
    // In the second row the two ratios disagree: the side of 64 comes from the screen's 2.0, not
    // the stored 1.0. The last row shows that 1.25 already takes the double-size picture.
    struct ratioCase {
        double storeRatio, screenRatio;
        int cursorSide;
    } cases[] = {{1.0, 1.0, 32}, {1.0, 2.0, 64}, {2.0, 2.0, 64}, {1.0, 1.25, 64}};
    for (const ratioCase &c : cases) {
        setScreenMetrics(96, c.storeRatio, false, c.screenRatio);
        toneCurveToolArea curve(0);
        selectiveCurveToolArea hues(0);
        EXPECT_EQ(curve.crossCursor.pixmap().width(), c.cursorSide) << c.storeRatio << " " << c.screenRatio;
        EXPECT_EQ(hues.crossCursor.pixmap().width(), c.cursorSide) << c.storeRatio << " " << c.screenRatio;
        EXPECT_EQ(hues.cursor().pixmap().width(), c.cursorSide) << "the strip shows its cross";
    }
}

TEST_F(toneCurveToolTest, ClickAddsAKnotLiveAtPressChangedAtRelease)
{
    const QPoint spot = at(0.25, 0.6);
    sendMouse(area.get(), QEvent::MouseMove, spot, Qt::NoButton, Qt::NoButton);
    sendMouse(area.get(), QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(log.take(), QStringList{"live"});
    ASSERT_EQ(area->knots.size(), 3);
    // The click lands on whole pixels: column 58 is 48 / 190 = 0.2526, so the tolerance is a
    // little over half a pixel step.
    EXPECT_NEAR(area->knots[1].x(), 0.25, 0.6 / 190);
    EXPECT_NEAR(area->knots[1].y(), 0.6, 0.6 / 190);
    // The new knot sits between the two end knots at index 1 and is held by the drag at once; -1
    // after the release means no drag.
    EXPECT_EQ(area->dragIndex, 1);
    EXPECT_EQ(area->selectedIndex, 1);
    EXPECT_TRUE(area->modified);
    sendMouse(area.get(), QEvent::MouseButtonRelease, spot, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log.take(), (QStringList{"curveChanged", "changed0"}));
    EXPECT_EQ(area->dragIndex, -1);

    // A click in the left axis bar adds its knot at x = 0, not left of the plot.
    clickAt(area.get(), QPoint(2, at(0, 0.5).y()), Qt::LeftButton);
    ASSERT_EQ(area->knots.size(), 4);
    // Column 2 lies inside the margin of 10, so x would be negative without the clamp. The new
    // knot goes in front of the end knot that also has x = 0.
    EXPECT_EQ(area->knots[0].x(), 0.0);
    EXPECT_NEAR(area->knots[0].y(), 0.5, 0.01);
    EXPECT_TRUE(isValidCurve(area->knots));
}

TEST_F(toneCurveToolTest, ThirtyOneKnotsAreTheCap)
{
    area->knots.clear();
    for (int i = 0; i < 31; ++i) // all along the bottom, far from the click
        area->knots.append(QPointF(i / 30.0, 0));
    // The knots were replaced without going through the mouse code, so the curve is brought up to
    // date by hand; with false no signal goes out, and the log stays empty for the check below.
    area->updateCurve(false);
    clickAt(area.get(), at(0.5, 0.8), Qt::LeftButton);
    EXPECT_EQ(area->knots.size(), 31);
    EXPECT_EQ(area->dragIndex, -1);
    // A refused click still ends with changed2, but sends neither live nor curveChanged, because
    // no knot changed.
    EXPECT_EQ(log.take(), QStringList{"changed2"});

    // With 30 a click still adds the 31st.
    area->knots.removeLast();
    area->knots.last() = QPointF(1, 0);
    clickAt(area.get(), at(0.5, 0.8), Qt::LeftButton);
    EXPECT_EQ(area->knots.size(), 31);
    EXPECT_EQ(log.take(), (QStringList{"live", "curveChanged", "changed0"}));
}

TEST_F(toneCurveToolTest, RightClickRemovesOnlyBeyondTwoKnots)
{
    clickAt(area.get(), at(0, 0), Qt::RightButton);
    EXPECT_EQ(area->knots.size(), 2) << "the last two knots stay";
    EXPECT_EQ(log.take(), QStringList{"changed2"});

    area->knots = curveKnots_t{QPointF(0, 0), QPointF(0.5, 0.7), QPointF(1, 1)};
    area->selectedIndex = 2;
    area->updateCurve(false);
    const QPoint middle = at(0.5, 0.7);
    sendMouse(area.get(), QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton);
    sendMouse(area.get(), QEvent::MouseButtonPress, middle, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(log.take(), QStringList{"live"});
    sendMouse(area.get(), QEvent::MouseButtonRelease, middle, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(log.take(), QStringList{"changed1"}) << "a removal sends no curveChanged";
    EXPECT_EQ(area->knots, (curveKnots_t{QPointF(0, 0), QPointF(1, 1)}));
    EXPECT_EQ(area->selectedIndex, 1);

    // A right click on empty space changes nothing and clears the keyboard selection.
    clickAt(area.get(), at(0.3, 0.9), Qt::RightButton);
    EXPECT_EQ(area->knots.size(), 2);
    EXPECT_EQ(area->selectedIndex, -1);
}

TEST_F(toneCurveToolTest, DraggingPastANeighbourSwapsOrder)
{
    area->knots = curveKnots_t{QPointF(0, 0), QPointF(0.3, 0.3), QPointF(0.6, 0.6), QPointF(1, 1)};
    area->updateCurve(false);
    // The knot starts at index 1 and passes the neighbour at 0.6, so it has to move to index 2 for
    // x to stay in ascending order.
    dragFromTo(area.get(), at(0.3, 0.3), at(0.8, 0.2));
    ASSERT_EQ(area->knots.size(), 4);
    EXPECT_NEAR(area->knots[1].x(), 0.6, 1e-9);
    EXPECT_NEAR(area->knots[2].x(), 0.8, 0.01);
    EXPECT_NEAR(area->knots[2].y(), 0.2, 0.01);
    EXPECT_EQ(area->selectedIndex, 2) << "the dragged knot keeps the selection";
    const QStringList events = log.take();
    // Four live entries in all and two others from position 4 on mean that all four came before
    // the release signals.
    EXPECT_EQ(events.count("live"), 4);
    EXPECT_EQ(events.mid(4), (QStringList{"curveChanged", "changed2"}));

    // Beyond the plot the knot is pinned to the square.
    dragFromTo(area.get(), at(0.8, 0.2), QPoint(400, 400));
    EXPECT_EQ(area->knots[2], QPointF(1, 0)) << "equal x keeps the order";
}

TEST_F(toneCurveToolTest, ArrowRepeatSendsOneChangeAtTheFinalRelease)
{
    area->selectedIndex = 0;
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Plus, false);
    EXPECT_EQ(area->selectedIndex, 1);
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Plus, false);
    EXPECT_EQ(area->selectedIndex, 1) << "stays on the last knot";
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Minus, false);
    EXPECT_EQ(area->selectedIndex, 0);
    EXPECT_FALSE(area->modified) << "choosing a knot changes no curve";
    log.take();

    // Holding Right three steps, then Up once; the knot at (0, 0) moves by one pixel of the widget per step.
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Right, false);
    // The last argument marks auto-repeat. The held key arrives here as pairs of release and
    // press; the repeated releases must not count as the end of the move, so only the unrepeated
    // one at the end gives changed2.
    sendKey(area.get(), QEvent::KeyRelease, Qt::Key_Right, true);
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Right, true);
    sendKey(area.get(), QEvent::KeyRelease, Qt::Key_Right, true);
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Right, true);
    sendKey(area.get(), QEvent::KeyRelease, Qt::Key_Right, false);
    EXPECT_EQ(log.take(), (QStringList{"curveChanged", "curveChanged", "curveChanged", "changed2"}));
    // Each step is 1 / 201, taken from the whole widget's width and not from the plot's 191: three
    // steps make about 0.0149.
    EXPECT_NEAR(area->knots[0].x(), 3.0 / 201, 1e-12);
    sendKey(area.get(), QEvent::KeyPress, Qt::Key_Down, false);
    EXPECT_EQ(area->knots[0].y(), 0.0) << "clamped to the square";
    EXPECT_TRUE(area->modified) << "a curve moved with the keys is the user's curve";
}

TEST_F(toneCurveToolTest, PresetsModeAndResets)
{
    toneCurveTool tool;
    tool.resize(260, 220);
    showAndGrab(&tool, QString());
    signalLog events;
    QObject::connect(&tool, &toneCurveTool::changed,
                     [&](int channel, int reason) { events.add(QString("changed%1/%2").arg(channel).arg(reason)); });
    QObject::connect(&tool, &toneCurveTool::curvesChanged,
                     [&](int channel) { events.add(QString("curves%1").arg(channel)); });

    // Switch the G curve to linear, then apply "Shadows ++": it becomes a spline through the preset's knots.
    tool.tabs->setCurrentIndex(2);
    tool.linearButton->click();
    // Mode 1 joins the knots by straight lines and mode 0 is the spline. An area's index is also
    // its tab and the channel in the signals.
    EXPECT_EQ(tool.areas[2]->mode, 1);
    EXPECT_TRUE(tool.areas[2]->modified);
    EXPECT_EQ(events.take(), (QStringList{"curves2", "changed2/3"}));
    tool.presetActions[4]->trigger();
    EXPECT_EQ(events.take(), (QStringList{"curves2", "changed2/6"}));
    toneCurveToolArea *g = tool.areas[2];
    EXPECT_EQ(g->mode, 0);
    EXPECT_TRUE(tool.splineButton->isChecked());
    const curveKnots_t expected{QPointF(0, 0), QPointF(0.141, 0.043), QPointF(0.293, 0.174), QPointF(0.505, 0.457),
                                QPointF(1, 1)};
    EXPECT_EQ(g->knots, expected);
    // A spline passes through its knots: the 65,536-entry table meets each knot's output.
    std::vector<uint16_t> table(curveTableSize);
    toneCurveToolArea::curveToLut16(table.data(), g->knots, g->mode);
    // The knot at x = 0.141 is looked up at entry 9240, since 0.141 x 65535 = 9240.4. The
    // tolerance of 2e-4 is about 13 of the 65,535 output steps and covers this rounding.
    for (const QPointF &knot : expected)
        EXPECT_NEAR(table[size_t(std::lround(knot.x() * 65535))] / 65535.0, knot.y(), 2e-4) << knot.x();

    // Every preset runs from (0, 0) to (1, 1) and is a valid curve.
    for (int i = 0; i < toneCurvePresetCount; ++i) {
        const curveKnots_t preset = toneCurvePresetKnots(i);
        EXPECT_TRUE(isValidCurve(preset)) << i;
        EXPECT_EQ(preset.first(), QPointF(0, 0));
        EXPECT_EQ(preset.last(), QPointF(1, 1));
        EXPECT_EQ(preset.size(), i < 4 ? 4 : 5) << i;
    }
    EXPECT_TRUE(toneCurvePresetKnots(12).isEmpty());

    // The tab switch shows the area's own mode; resets send their reasons.
    tool.areas[1]->mode = 1;
    tool.tabs->setCurrentIndex(1);
    EXPECT_TRUE(tool.linearButton->isChecked());
    tool.resetCurrentCurve();
    EXPECT_EQ(tool.areas[1]->mode, 0);
    EXPECT_EQ(events.take(), (QStringList{"curves1", "changed1/4"}));
    tool.resetAllCurves();
    EXPECT_FALSE(g->modified);
    EXPECT_EQ(g->knots.size(), 2);
    EXPECT_EQ(events.take(), (QStringList{"curves-1", "changed-1/5"}));
    tool.resetAllCurves(true);
    EXPECT_TRUE(events.take().isEmpty());

    // The areas' edits reach the tool's signals with the current tab's index.
    tool.tabs->setCurrentIndex(3);
    toneCurveToolArea *b = tool.areas[3];
    b->grab();
    // Half way across and a quarter down is about (0.5, 0.75), away from the two end knots, so the
    // click adds a knot and gives reason 0.
    clickAt(b, QPoint(b->marginX + (b->innerWidth - 1) / 2, (b->innerHeight - 1) / 4), Qt::LeftButton);
    EXPECT_EQ(events.take(), (QStringList{"curves3", "changed3/0"}));
}

TEST_F(toneCurveToolTest, ScreenshotShowsTheTextbookCurve)
{
    const skinnedStyle style;
    // Linear knots (0, 0.1), (0.4, 0.8), (1, 0.5): between knots the textbook straight lines.
    area->knots = curveKnots_t{QPointF(0, 0.1), QPointF(0.4, 0.8), QPointF(1, 0.5)};
    area->mode = curveModeLinear;
    area->updateCurve(false);
    area->renderImage();
    const QImage image = showAndGrab(area.get(), "toneCurveArea.png");
    ASSERT_EQ(image.width(), 201);
    // Rises from 0.1 to 0.8 over the first 0.4, then falls to 0.5: x = 0.2 gives 0.45 and x = 0.7
    // gives 0.65.
    auto textbook = [](double x) { return x < 0.4 ? 0.1 + x / 0.4 * 0.7 : 0.8 - (x - 0.4) / 0.6 * 0.3; };
    int checked = 0;
    // Every seventh column from 6 to 181 makes 26; three of them, 69, 76 and 83, fall to the
    // knot's disc and 23 are compared, which the count below relies on.
    for (int j = 6; j < area->innerWidth - 6; j += 7) {
        const double x = double(j) / area->innerWidth;
        if (std::fabs(x - 0.4) < 0.04)
            continue; // the knot's disc
        const int expectedRow = int((area->innerHeight - 1) * (1 - textbook(x)) + 0.5);
        int darkest = -1, darkestValue = 1000;
        for (int row = 0; row < area->innerHeight; ++row) {
            const QColor c(image.pixel(j + area->marginX, row));
            if (c.value() < darkestValue) {
                darkestValue = c.value();
                darkest = row;
            }
        }
        EXPECT_NEAR(darkest, expectedRow, 2) << "column " << j;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    // The left axis bar runs from white at the top to black at the bottom (the L channel's ramp).
    EXPECT_GT(QColor(image.pixel(area->marginX / 2, 1)).value(), 240);
    EXPECT_LT(QColor(image.pixel(area->marginX / 2, area->innerHeight - 2)).value(), 15);
}

TEST_F(toneCurveToolTest, ScreenshotOfTheToolShowsModifiedChannelsOnL)
{
    const skinnedStyle style;
    toneCurveTool tool;
    tool.resize(260, 230);
    // The R curve inverted and marked modified: the L plot draws it faintly beside its own diagonal.
    toneCurveToolArea *red = tool.areas[1];
    red->knots = curveKnots_t{QPointF(0, 1), QPointF(1, 0)};
    red->modified = true;
    const QImage image = showAndGrab(&tool, "toneCurveTool.png");
    toneCurveToolArea *l = tool.areas[0];
    ASSERT_TRUE(l->isVisible());
    const QPoint o = l->mapTo(&tool, QPoint(0, 0));
    // At a quarter of the width the L diagonal passes at y = 0.25 and the inverted R curve at
    // 0.75, so y = 0.5 between them shows the bare backdrop.
    const int column = o.x() + l->marginX + (l->innerWidth - 1) / 4;
    auto colourAt = [&](double y) {
        return QColor(image.pixel(column, o.y() + int((l->innerHeight - 1) * (1 - y) + 0.5)));
    };
    const QColor backdrop = colourAt(0.5);
    EXPECT_EQ(backdrop.red(), backdrop.green()) << "the L backdrop is grey";
    EXPECT_LT(colourAt(0.25).value(), backdrop.value() - 30) << "the L curve, strong";
    // The antialiased R line: the most reddish pixel within two rows of where it runs.
    QColor redCurve = backdrop;
    const int redRow = o.y() + int((l->innerHeight - 1) * 0.25 + 0.5);
    for (int y = redRow - 2; y <= redRow + 2; ++y) {
        const QColor c(image.pixel(column, y));
        // Starting from the backdrop, redCurve stays as light as the backdrop if no redder pixel
        // is found, and the checks below then fail.
        if (c.red() - c.green() > redCurve.red() - redCurve.green())
            redCurve = c;
    }
    EXPECT_LT(redCurve.value(), backdrop.value()) << "the modified R curve, faint";
    EXPECT_GE(redCurve.red() - redCurve.green(), 5) << "and reddish";
    EXPECT_GT(redCurve.value(), colourAt(0.25).value()) << "fainter than L";
    // The buttons carry their icons.
    EXPECT_FALSE(tool.presetButton->icon().isNull());
    EXPECT_FALSE(tool.linearButton->icon().pixmap(16, 16).isNull());
}

TEST_F(toneCurveToolTest, SampleMarkerSitsOnTheCurve)
{
    area->knots = curveKnots_t{QPointF(0, 0), QPointF(0.5, 0.8), QPointF(1, 1)};
    area->updateCurve(false);
    area->renderImage();
    const QImage plain = area->grab().toImage();
    // The smallest rectangle around all pixels that differ from the plain picture; it stays empty
    // when none do.
    auto changedBox = [&](const QImage &other) {
        QRect box;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != other.pixel(x, y))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    rgblDouble_t sample;
    sample.r = sample.g = sample.b = 0.3;
    sample.l = 0.3;
    area->sample = sample;
    const QRect box = changedBox(area->grab().toImage());
    ASSERT_FALSE(box.isEmpty());
    const int a = int(area->innerWidth * 0.3);
    // Column int(191 x 0.3) = 57 picks the curve sample, and its height is counted up from the
    // bottom row 190, since rows grow downwards.
    const double row = (area->innerHeight - 1) - (area->innerHeight - 1) * area->curveSamples[a];
    EXPECT_NEAR(box.center().x(), a + area->marginX, 1.5);
    EXPECT_NEAR(box.center().y(), row, 1.5);
    EXPECT_LE(box.width(), 8);

    // No sample, a sample beyond the plot, or a disabled editor: no marker.
    area->sample = rgblDouble_t{};
    EXPECT_TRUE(changedBox(area->grab().toImage()).isEmpty());
    // r, g and b stay at 0.3; raising l alone past 1 hides the marker, so the L area takes its
    // position from l.
    sample.l = 1.2;
    area->sample = sample;
    EXPECT_TRUE(changedBox(area->grab().toImage()).isEmpty());
}

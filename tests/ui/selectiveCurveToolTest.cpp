/*
 * Drives the curve tool with mouse, key and slider input and checks its knees, its curve samples
 * and the order of its signals. A fixture test calls build() first, because tool and area are null
 * until then; at() then turns curve coordinates into the pixels to click. The log is emptied
 * between steps, so a comparison sees just the signals of the step before it. The hue test needs
 * no widget, and the last test compares the painted curve with the model's own evaluation.
 */
#include "gui/ui/selectiveCurveTool.h"
#include "engine/tonemap/editorTables.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "tests/ui/editorTestSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <cmath>

namespace
{

class selectiveCurveToolTest : public uiTest
{
  protected:
    /// A tool of the mode, 301 pixels wide, shown, with its signals logged.
    void build(int mode)
    {
        tool.reset(new selectiveCurveTool(mode));
        // A strip 301 pixels wide has 300 steps from its first to its last column, the number that
        // the position tolerance below relies on.
        tool->resize(301, 200);
        showAndGrab(tool.get(), QString());
        area = tool->area;
        area->grab();
        // Connected only after the tool has been shown, so signals from setting it up are not
        // logged.
        QObject::connect(tool.get(), &selectiveCurveTool::curveChanged, [this] { log.add("curveChanged"); });
        QObject::connect(tool.get(), &selectiveCurveTool::curveChangedLive, [this] { log.add("live"); });
        QObject::connect(tool.get(), &selectiveCurveTool::changed,
                         [this](int reason) { log.add(QString("changed%1").arg(reason)); });
    }
    QPoint at(double position, double value) const
    {
        // Value 0 is the bottom row and 1 - valueCut the top row; adding 0.5 rounds to the nearest
        // pixel. In a strip 301 wide, position 0.3 is column 90. With a valueCut of 0.4, value 0.3
        // lies halfway up.
        return QPoint(int((area->areaWidth - 1) * position + 0.5),
                      int((area->areaHeight - 1) * (1 - value / (1 - area->valueCut)) + 0.5));
    }
    std::unique_ptr<selectiveCurveTool> tool;
    // Belongs to the tool and is valid only as long as the tool is.
    selectiveCurveToolArea *area = nullptr;
    signalLog log;
};

selKneePoints_t knee(double position, double value, double sigma)
{
    selKneePoints_t k;
    k.position = position;
    k.value = value;
    k.sigma = sigma;
    return k;
}

} // namespace

TEST_F(selectiveCurveToolTest, ClickAddsAKneeWithTheSliderWidth)
{
    build(0);
    EXPECT_EQ(area->height(), int(area->width() * 0.2));
    EXPECT_EQ(tool->sigmaSlider->value(), 10);
    // The slider counts in tenths, so 7 gives the new knee a sigma of 0.7.
    tool->sigmaSlider->setValue(7);
    log.take();
    const QPoint spot = at(0.3, 0.2);
    sendMouse(area, QEvent::MouseMove, spot, Qt::NoButton, Qt::NoButton);
    sendMouse(area, QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
    // The knee is added on the press; curveChanged follows only on the release. The lists are
    // compared in order, so a swapped emission fails too.
    EXPECT_EQ(log.take(), (QStringList{"changed0", "live"}));
    sendMouse(area, QEvent::MouseButtonRelease, spot, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log.take(), QStringList{"curveChanged"});
    ASSERT_EQ(area->knees.size(), 1);
    // Rounding to a pixel loses at most half a step of 1/300; 0.6 leaves a little margin.
    EXPECT_NEAR(area->knees[0].position, 0.3, 0.6 / 300);
    EXPECT_NEAR(area->knees[0].value, 0.2, 0.6 / (area->areaHeight - 1));
    EXPECT_NEAR(area->knees[0].sigma, 0.7, 1e-12);

    // The drawn curve is the model's evaluation at the strip's columns.
    std::vector<double> expected(size_t(area->sampleCount));
    // Evaluated from the stored knees, not from 0.3 and 0.2, so pixel rounding plays no part and
    // the samples can be compared exactly.
    evaluateSelectiveCurve(0, expected.data(), area->sampleCount, area->knees, false);
    for (int j = 0; j < area->sampleCount; j += 10)
        EXPECT_EQ(area->curveSamples[j], expected[size_t(j)]) << j;
    EXPECT_GT(area->curveSamples[90], 0.5) << "a low knee raises the curve around it";

    // Right-clicking the only knee empties the list: a flat zero curve.
    clickAt(area, at(area->knees[0].position, area->knees[0].value), Qt::RightButton);
    EXPECT_TRUE(area->knees.isEmpty());
    EXPECT_EQ(area->selectedIndex, -1);
    EXPECT_EQ(log.take(), (QStringList{"changed1", "live"}));
    for (int j = 0; j < area->sampleCount; ++j)
        ASSERT_EQ(area->curveSamples[j], 0.0) << j;
}

TEST_F(selectiveCurveToolTest, ThirtyOneKneesAreTheCap)
{
    build(1);
    EXPECT_EQ(tool->sigmaSlider->minimum(), 10);
    EXPECT_EQ(tool->sigmaSlider->maximum(), 40);
    EXPECT_EQ(tool->sigmaSlider->value(), 20);
    selKneePointList_t many;
    // Positions run from 0 to 1 in steps of 1/30, so the list keeps the rule of not decreasing.
    for (int i = 0; i < 31; ++i)
        many.append(knee(i / 30.0, 0.5, 2.0));
    ASSERT_TRUE(tool->setKneePointList(many));
    log.take();
    // The click is well above the knees at value 0.5, so it hits none of them and would otherwise
    // add one.
    clickAt(area, at(0.5, 0.9), Qt::LeftButton);
    EXPECT_EQ(area->knees.size(), 31);
    EXPECT_TRUE(log.take().isEmpty());

    // A 33-knee list is refused and leaves the knees, but still clears hover and drag and selects the first.
    selKneePointList_t tooMany = many;
    tooMany.append(knee(1, 0.5, 2));
    tooMany.append(knee(1, 0.5, 2));
    // Set by hand to values that differ from the expected ones, so that the reset by the refused
    // call can be seen.
    area->hoverIndex = 3;
    area->selectedIndex = 5;
    EXPECT_FALSE(tool->setKneePointList(tooMany));
    EXPECT_EQ(area->knees.size(), 31);
    EXPECT_EQ(area->hoverIndex, -1);
    EXPECT_EQ(area->selectedIndex, 0);

    // Lists outside the mode's rules are refused too.
    struct refusedCase {
        // Each list breaks a single rule. The sigma of 0.5, for example, is below 1.0, the
        // slider's minimum of 10 in tenths.
        const char *what;
        selKneePointList_t list;
    } refused[] = {
        {"sigma below the brightness range", {knee(0.5, 0.2, 0.5)}},
        {"decreasing positions", {knee(0.6, 0.2, 2), knee(0.4, 0.2, 2)}},
        {"value not a number", {knee(0.5, std::nan(""), 2)}},
        {"position above 1", {knee(1.5, 0.2, 2)}},
    };
    for (const refusedCase &c : refused) {
        EXPECT_FALSE(tool->setKneePointList(c.list)) << c.what;
        EXPECT_EQ(area->knees.size(), 31) << c.what;
    }
    // An empty list is valid, unlike the refused ones. The width for new knees is then 2.0,
    // matching the slider's starting value of 20 in this mode.
    EXPECT_TRUE(tool->setKneePointList({}));
    EXPECT_NEAR(area->currentSigma, 2.0, 1e-12);
}

TEST_F(selectiveCurveToolTest, SliderShowsAndSetsTheSelectedWidth)
{
    build(0);
    ASSERT_TRUE(tool->setKneePointList({knee(0.25, 0.1, 1.5), knee(0.75, 0.9, 0.4)}));
    log.take();
    // Clicking a knee selects it and shows its width; the click also counts as a move.
    clickAt(area, at(0.25, 0.1), Qt::LeftButton);
    EXPECT_EQ(area->selectedIndex, 0);
    EXPECT_EQ(tool->sigmaSlider->value(), 15);
    EXPECT_EQ(log.take(), (QStringList{"live", "curveChanged", "changed2"}));
    tool->sigmaSlider->setValue(3);
    EXPECT_NEAR(area->knees[0].sigma, 0.3, 1e-12);
    EXPECT_NEAR(area->knees[1].sigma, 0.4, 1e-12);
    // setValue() does not emit sliderReleased, so the test emits it. The log below covers both the
    // value change and the release.
    emit tool->sigmaSlider->sliderReleased();
    EXPECT_EQ(log.take(), (QStringList{"live", "curveChanged", "changed3"}));

    // With no knee selected the slider only sets the width of knees added later.
    clickAt(area, at(0.5, 0.95), Qt::RightButton); // empty space: clears the selection
    EXPECT_EQ(area->selectedIndex, -1);
    tool->sigmaSlider->setValue(12);
    EXPECT_NEAR(area->knees[0].sigma, 0.3, 1e-12);
    EXPECT_NEAR(area->knees[1].sigma, 0.4, 1e-12);
    EXPECT_NEAR(area->currentSigma, 1.2, 1e-12);

    // Besides removing the knees, the reset brings the slider from 12 back to 10, the mode's
    // starting value.
    tool->resetCurve();
    EXPECT_TRUE(area->knees.isEmpty());
    EXPECT_EQ(tool->sigmaSlider->value(), 10);
}

TEST_F(selectiveCurveToolTest, DefringeModeCapsThePointerAtHalf)
{
    build(2);
    EXPECT_EQ(area->height(), int(area->width() * 0.12));
    clickAt(area, QPoint(150, 0), Qt::LeftButton);
    ASSERT_EQ(area->knees.size(), 1);
    EXPECT_DOUBLE_EQ(area->knees[0].value, 0.5) << "0.6 at the top, capped";
    // Drawn at 0.5 / 0.6 of the height from the bottom and picked up there.
    const QPoint drawn = area->kneePixel(area->knees[0]);
    // With 36 rows, 0.5 / 0.6 * 35 + 0.5 is 29.67, cut to 29, and the knee is drawn at row 35 - 29
    // = 6.
    EXPECT_EQ(drawn.y(), area->areaHeight - 1 - int(0.5 / 0.6 * (area->areaHeight - 1) + 0.5));
    clickAt(area, drawn, Qt::LeftButton);
    EXPECT_EQ(area->knees.size(), 1) << "the click hit the knee instead of adding one";
    // The keyboard may lift it past the cap.
    for (int i = 0; i < area->height(); ++i)
        sendKey(area, QEvent::KeyPress, Qt::Key_Up, false);
    // This is above the 0.6 at the strip's top edge, so the keys reach values that the pointer
    // cannot.
    EXPECT_DOUBLE_EQ(area->knees[0].value, 1.0);
}

TEST(selectiveCurveHueTest, HueOfSamples)
{
    struct hueCase {
        // Greys and black have no hue and are expected to give 0. For (1, 0, 0.5) the usual
        // formula gives 60 * (0 - 0.5) = -30, which wraps to 330.
        double r, g, b, hue;
    } cases[] = {{1, 0, 0, 0},  {0.5, 0.5, 0.5, 0}, {0, 0, 0, 0},   {0, 1, 0, 120},  {0, 0, 1, 240},
                 {1, 1, 0, 60}, {0, 1, 1, 180},     {1, 0, 1, 300}, {1, 0, 0.5, 330}};
    for (const hueCase &c : cases) {
        // Reference: the toolkit's own HSV conversion.
        const double reference = c.r == c.g && c.g == c.b ? 0 : QColor::fromRgbF(c.r, c.g, c.b).hueF() * 360;
        EXPECT_NEAR(hueDegrees(c.r, c.g, c.b), c.hue, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hueDegrees(c.r, c.g, c.b), reference, 0.02);
    }
}

TEST_F(selectiveCurveToolTest, ScreenshotShowsRainbowAndCurve)
{
    const skinnedStyle style;
    build(0);
    ASSERT_TRUE(tool->setKneePointList({knee(0.25, 0.0, 1.0), knee(0.75, 1.0, 1.0)}));
    rgblDouble_t red;
    red.r = 1;
    red.g = 0;
    red.b = 0;
    red.l = 0.3086;
    tool->setSampleValue(true, red);
    const QImage image = showAndGrab(tool.get(), "selectiveCurveTool.png");
    // The picture shows the whole tool, so the strip's offset has to be added to its columns and
    // rows.
    const QPoint origin = area->mapTo(tool.get(), QPoint(0, 0));
    const int w = area->areaWidth, h = area->areaHeight;
    // The backdrop's top row is the rainbow: red at the left, green a third of the way, blue two thirds.
    auto top = [&](double position) {
        return QColor(image.pixel(origin.x() + int(position * (w - 1)), origin.y() + 2));
    };
    EXPECT_GT(top(0.02).red(), 150);
    EXPECT_LT(top(0.02).green(), 120);
    EXPECT_GT(top(0.3333).green(), 150);
    EXPECT_GT(top(0.6667).blue(), 150);
    // The white curve lies where the model puts it: above the middle near the low knee, below near the high one.
    std::vector<double> curve(size_t(w + 1));
    evaluateSelectiveCurve(0, curve.data(), w + 1, {knee(0.25, 0.0, 1.0), knee(0.75, 1.0, 1.0)}, false);
    // The second and fourth columns lie 12 to the right of the knees at 0.25 and 0.75, not on
    // them.
    for (int j : {w / 8, w / 4 + 12, w / 2, 3 * w / 4 + 12, 7 * w / 8}) {
        // In a strip of 60 rows, a curve value of 0 gives row 29, a value of 1 row 59 and a value
        // of -1 row 0.
        const int row = int((h - 1) - 0.5 * (1 - curve[size_t(j)]) * h + 0.5);
        int whitest = -1, best = -1;
        for (int y = 1; y < h - 1; ++y) {
            const QColor c(image.pixel(origin.x() + j, origin.y() + y));
            // Favours white over the coloured backdrop: white scores 765, full yellow 0 and full
            // red -255. Scores below 0 cannot win, and on a tie the upper row is kept.
            const int lightness = c.red() + c.green() + c.blue() - 2 * std::abs(c.red() - c.blue());
            if (lightness > best) {
                best = lightness;
                whitest = y;
            }
        }
        EXPECT_NEAR(whitest, row, 2) << "column " << j;
    }
}

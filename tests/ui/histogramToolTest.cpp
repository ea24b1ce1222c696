#include "gui/ui/histogramTool.h"
#include "engine/tonemap/editorTables.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "tests/ui/editorTestSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

class histogramToolTest : public uiTest
{
  protected:
    void build(bool displayOnly, int width = 500)
    {
        tool.reset(new histogramTool(displayOnly));
        tool->resize(width, 300);
        showAndGrab(tool.get(), QString());
        area = tool->area;
        area->grab();
        for (auto signal : {&histogramTool::pointsMoved, &histogramTool::pointsMovedLive}) {
            const QString name = signal == &histogramTool::pointsMoved ? "moved" : "live";
            QObject::connect(tool.get(), signal, [this, name] { log.add(name); });
        }
        QObject::connect(tool.get(), &histogramTool::lockChanged,
                         [this](bool on) { log.add(QString("lock%1").arg(on)); });
        QObject::connect(tool.get(), &histogramTool::lockChangedHistory,
                         [this](bool on) { log.add(QString("history%1").arg(on)); });
        QObject::connect(tool.get(), &histogramTool::clipPercentageChanged,
                         [this](double b, double w) { log.add(QString("clip%1/%2").arg(b).arg(w)); });
        QObject::connect(tool.get(), &histogramTool::sampleModeChanged,
                         [this](int mode) { log.add(QString("sample%1").arg(mode)); });
    }
    /// A point in the handle row at a fraction of the width.
    QPoint handleRow(double fraction) const { return QPoint(int(area->areaWidth * fraction), area->areaHeight - 2); }
    std::unique_ptr<histogramTool> tool;
    histogramToolArea *area = nullptr;
    signalLog log;
};

} // namespace

TEST(histogramPointsTest, ClampTable)
{
    struct clampCase {
        bool black;
        double black0, white0, x, black1, white1;
    } cases[] = {
        {true, 0, 0.5, 0.5, 0.49999, 0.5},       // the gap is restored by moving the black point
        {false, 0, 1, 0, 0, 1e-5},               // white no lower than 1e-5
        {true, 0, 1, 1.2, 0.99999, 1},           // black at most 0.99999
        {true, 0.2, 0.5, 0.7, 0.7, 0.7},         // the black point pushes the white point up...
        {false, 0.4, 0.8, 0.3, 0.3 - 1e-5, 0.3}, // ...the white point pushes the black point down
        {true, 0.2, 0.8, -0.5, 0, 0.8},
        {false, 0.2, 0.8, 3, 0.2, 1},
        {true, 0.2, 0.8, std::nan(""), 0, 0.8},
    };
    for (const clampCase &c : cases) {
        histogramToolArea area(true, 1.0);
        area.blackPoint = c.black0;
        area.whitePoint = c.white0;
        if (c.black)
            area.setBlackPoint(c.x, false);
        else
            area.setWhitePoint(c.x, false);
        double expectedBlack = c.black1;
        if (c.black && c.x == 0.7)
            expectedBlack = 0.7 - 1e-5;
        EXPECT_NEAR(area.blackPoint, expectedBlack, 1e-12) << c.black << " " << c.x;
        EXPECT_NEAR(area.whitePoint, c.white1, 1e-12) << c.black << " " << c.x;
        EXPECT_GE(area.blackPoint, 0);
        EXPECT_LE(area.blackPoint, area.whitePoint - 1e-5 + 1e-15);
    }
}

TEST(histogramColumnsTest, BinsToColumnsAgainstAReference)
{
    // Fewer columns than bins: the spread and 1-3-1 smoothing keep a flat histogram flat (interior
    // columns 5 * 2048 / 300 * k / 5, the ends losing their missing neighbour), and a single spike
    // lands at its scaled position.
    const int bins = 2048, columns = 300;
    std::vector<double> flat(bins, 100.0), out(columns);
    levelsHistogramColumns(flat.data(), bins, columns, out.data());
    const double perColumn = 100.0 * bins / columns;
    for (int j = 2; j < columns - 2; ++j)
        EXPECT_NEAR(out[size_t(j)], perColumn, 2.0) << j;

    std::vector<uint32_t> spike(bins, 0);
    spike[1024] = 5000; // position 1024 / 2048 * 300 = 150 exactly
    std::vector<double> spikeOut(columns);
    levelsHistogramColumns(spike.data(), bins, columns, spikeOut.data());
    EXPECT_EQ(spikeOut[150], 3000); // (3 * 5000) / 5
    EXPECT_EQ(spikeOut[149], 1000);
    EXPECT_EQ(spikeOut[151], 1000);
    EXPECT_EQ(spikeOut[148], 0);

    // More columns than bins: linear interpolation between neighbouring bins, no smoothing.
    std::vector<uint32_t> ramp(4096);
    for (int i = 0; i < 4096; ++i)
        ramp[size_t(i)] = uint32_t(i);
    std::vector<double> wide(5000);
    levelsHistogramColumns(ramp.data(), 4096, 5000, wide.data());
    for (int j : {0, 1, 2500, 4998, 4999})
        EXPECT_NEAR(wide[size_t(j)], double(j) / 4999 * 4095, 1e-9) << j;
}

TEST(histogramColumnsTest, ToneCurveBarsScaleTheTallestToTheHeight)
{
    std::vector<uint32_t> counts(4096, 0);
    counts[2048] = 900;
    counts[1024] = 300;
    std::vector<int> bars(191 + 1);
    spreadHistogramBars(counts.data(), 4096, 191, 190, bars.data());
    // 2048 / 4096 * 191 = 95.5: half the count in column 95, half in 96.
    EXPECT_EQ(*std::max_element(bars.begin(), bars.end()), 190);
    EXPECT_EQ(bars[95], bars[96]);
    EXPECT_GT(bars[47], 0);
    EXPECT_EQ(bars[10], 0);
    EXPECT_EQ(bars[191], 0);
}

TEST_F(histogramToolTest, LogScaleAndColumnsOnTheArea)
{
    build(false);
    EXPECT_EQ(area->height(), int(0.4 * area->width())) << "the width fixes the height";
    area->resize(500, 100);
    EXPECT_EQ(area->minimumHeight(), 200);
    EXPECT_EQ(area->maximumHeight(), 200);
    EXPECT_EQ(area->logScale, 1);
    EXPECT_DOUBLE_EQ(area->scaled(1), 1.0);
    EXPECT_DOUBLE_EQ(area->scaled(0), 0.0);
    EXPECT_NEAR(area->scaled(0.05), std::log10(1.95) / std::log10(20), 1e-12);
    EXPECT_NEAR(area->scaled(0.05), 0.223, 0.001);

    // Clicks on the histogram toggle the scale (left) and the colour mode (right).
    clickAt(area, QPoint(100, 20), Qt::LeftButton);
    EXPECT_EQ(area->logScale, 0);
    EXPECT_DOUBLE_EQ(area->scaled(0.05), 0.05);
    clickAt(area, QPoint(100, 20), Qt::RightButton);
    EXPECT_EQ(area->colorMode, 0);
    clickAt(area, handleRow(0.5), Qt::RightButton);
    EXPECT_EQ(area->colorMode, 1) << "a right click anywhere toggles the colour mode";
    EXPECT_TRUE(log.take().isEmpty());

    // Four histograms: the columns share one scale, the brightest channel reaching 1.
    std::vector<uint32_t> l(4096, 10), r(4096, 40), g(4096, 20), b(4096, 0);
    area->setSourceHistograms(l.data(), r.data(), g.data(), b.data(), 4096, false);
    const int n = area->imageWidth;
    double largest = 0;
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < n; ++j)
            largest = std::max(largest, area->columns[c][j]);
    EXPECT_DOUBLE_EQ(largest, 1.0);
    EXPECT_NEAR(area->columns[2][n / 2], 0.5 * area->columns[1][n / 2], 0.005); // integer smoothing
    EXPECT_NEAR(area->columns[0][n / 2], 0.25 * area->columns[1][n / 2], 0.005);
    EXPECT_EQ(area->columns[3][n / 2], 0.0);
    EXPECT_DOUBLE_EQ(area->cumulative[n - 1], 1.0);
    EXPECT_NEAR(area->cumulative[n / 2 - 1], 0.5, 0.01);
}

TEST_F(histogramToolTest, DraggingHandlesPushesTheOtherPoint)
{
    build(false);
    dragFromTo(area, handleRow(0), handleRow(0.6));
    EXPECT_NEAR(area->blackPoint, 0.6, 0.003);
    EXPECT_EQ(log.take(), (QStringList{"live", "live", "live", "live", "moved"}));
    area->setWhitePoint(0.7, false);
    dragFromTo(area, handleRow(0.6), handleRow(0.9));
    EXPECT_NEAR(area->blackPoint, 0.9 - 1e-5, 0.003);
    EXPECT_NEAR(area->whitePoint, 0.9, 0.003) << "the black point pushed the white point";
    log.take();
    dragFromTo(area, handleRow(0.9), QPoint(-50, area->areaHeight - 2));
    EXPECT_EQ(area->blackPoint, 0.0) << "pinned at the edge; the black handle wins where both overlap";
    // Where both handles overlap the black-point handle is taken.
    area->setBlackPoint(0.5, false);
    area->setWhitePoint(0.5, false);
    sendMouse(area, QEvent::MouseMove, handleRow(0.5), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(area->hoverHandle, 0);
    // A press in the handle row away from both handles starts nothing.
    log.take();
    clickAt(area, handleRow(0.1), Qt::LeftButton);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(histogramToolTest, LockAndClipSignalSequences)
{
    build(false);
    ASSERT_TRUE(tool->locked);
    // The no-clip button while locked: unlock (no history), then the percentages.
    tool->blackClipBox->setValue(1.5);
    log.take();
    tool->noClipButton->click();
    EXPECT_EQ(log.take(), (QStringList{"lock0", "clip0/0"}));
    EXPECT_FALSE(tool->locked);
    EXPECT_EQ(tool->blackClipBox->value(), 0.0);
    // The default button while unlocked: lock, then 0.1 and 0.2.
    tool->defaultClipButton->click();
    EXPECT_EQ(log.take(), (QStringList{"lock1", "clip0.1/0.2"}));
    EXPECT_TRUE(tool->locked);
    tool->defaultClipButton->click();
    EXPECT_EQ(log.take(), QStringList{"clip0.1/0.2"}) << "already locked";
    // The lock button toggles and reports both signals; set from outside only the history one.
    tool->lockButton->click();
    EXPECT_EQ(log.take(), (QStringList{"lock0", "history0"}));
    tool->locked = true;
    tool->lockClicked(true);
    EXPECT_EQ(log.take(), QStringList{"history1"});
    // A typed percentage reports both values.
    tool->whiteClipBox->setValue(0.25);
    EXPECT_EQ(log.take(), QStringList{"clip0.1/0.25"});
    // The wheel never changes a percentage.
    QWheelEvent wheel(QPointF(5, 5), tool->whiteClipBox->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tool->whiteClipBox, &wheel);
    EXPECT_EQ(tool->whiteClipBox->value(), 0.25);

    tool->updateClipLabels(0.1, 2);
    EXPECT_TRUE(tool->blackClipBox->toolTip().endsWith("Target: 0.1000 %</html>"));
    EXPECT_TRUE(tool->whiteClipBox->toolTip().endsWith("Target: 2.0000 %</html>"));

    // Eyedroppers are exclusive; unchecking the active one reports mode 0.
    tool->blackPointPicker->click();
    tool->whitePointPicker->click();
    EXPECT_FALSE(tool->blackPointPicker->isChecked());
    tool->whitePointPicker->click();
    EXPECT_EQ(log.take(), (QStringList{"sample1", "sample2", "sample0"}));
}

TEST_F(histogramToolTest, DisplayOnlyHasNoControlsAndOnlyToggles)
{
    build(true);
    EXPECT_EQ(tool->lockButton, nullptr);
    EXPECT_EQ(area->handleSize, 0);
    std::vector<double> hist(2048, 1.0);
    tool->setHistograms(hist.data(), hist.data(), hist.data(), hist.data());
    EXPECT_EQ(area->binCount, 2048);
    EXPECT_TRUE(area->binsAreDouble);
    clickAt(area, QPoint(50, area->areaHeight - 2), Qt::LeftButton);
    EXPECT_EQ(area->logScale, 0) << "a left click anywhere toggles the scale";
    EXPECT_EQ(area->blackPoint, 0.0);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(histogramToolTest, ScreenshotShowsBarsRampAndHandles)
{
    const skinnedStyle style;
    build(false);
    // Red everywhere at full height in the left half, nothing in the right half; linear scale.
    std::vector<uint32_t> l(4096, 0), r(4096, 0), g(4096, 0), b(4096, 0);
    for (int i = 0; i < 2048; ++i)
        r[size_t(i)] = 1000;
    area->logScale = 0;
    area->setSourceHistograms(l.data(), r.data(), g.data(), b.data(), 4096, false);
    area->setBlackPoint(0.25, false);
    area->setWhitePoint(0.75, true);
    const QImage image = showAndGrab(tool.get(), "histogramTool.png");
    const QPoint o = area->mapTo(tool.get(), QPoint(0, 0));
    const int w = area->areaWidth;
    const int midRow = area->histHeight / 2;
    const QColor leftBar(image.pixel(o.x() + int(w * 0.4), o.y() + midRow));
    EXPECT_GT(leftBar.red(), 150) << "the red bar inside the range";
    EXPECT_LT(leftBar.green(), 110);
    const QColor rightEmpty(image.pixel(o.x() + int(w * 0.6), o.y() + midRow));
    EXPECT_EQ(rightEmpty.red(), rightEmpty.green()) << "grey background above no bar";
    // The ramp strip: black left of the black point, white right of the white point, mid grey between.
    const int stripRow = o.y() + area->histHeight + 1 + area->stripHeight / 2;
    EXPECT_LT(QColor(image.pixel(o.x() + int(w * 0.1), stripRow)).value(), 10);
    EXPECT_GT(QColor(image.pixel(o.x() + int(w * 0.9), stripRow)).value(), 245);
    EXPECT_NEAR(QColor(image.pixel(o.x() + w / 2, stripRow)).value(), 127, 6);
    // The handles: black triangles under each point.
    const int handleBase = o.y() + area->areaHeight - 2;
    EXPECT_LT(QColor(image.pixel(o.x() + int(w * 0.25), handleBase)).value(), 40);
    EXPECT_LT(QColor(image.pixel(o.x() + int(w * 0.75), handleBase)).value(), 40);
}

/*
 * Tests the tone mapping panels against the project record they edit: which fields and tables a
 * slider, curve or histogram change reaches, which signals and history texts follow, and how the
 * widgets look. Most tests build a small image, open a panel on it, move a control or emit its
 * signal, and then read layer 0. Rebuilt tables are detected by writing marker values first and
 * looking for them afterwards. The toneMappingBusy flag stands for a running render; while it is
 * set the panels must leave the record alone, and a curve change is kept until it clears.
 */
#include "tests/tonemap/tmProjectFixture.h"

#include "engine/core/processGlobals.h"
#include "gui/core/skin.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/toneMappingBranches.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/slider.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"
#include "tests/support/eventWait.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace
{
// A value the tables do not produce, as they hold numbers from 0 upwards, and one that float and
// double both store exactly, so != is a reliable test.
constexpr double poison = -7.0;

/// Marks the output and mask tables so that a rebuild shows.
void poisonTables(tmSettings_t &r)
{
    for (double *table : r.outputTable)
        table[1000] = poison;
    r.maskOpTable[5000] = float(poison);
    r.maskOpWeights[100] = poison;
}

// True means that the marker is gone, so the table was written since poisonTables() ran.
struct rebuilt_t {
    bool output[3];
    bool mask;
    bool weights;
};

rebuilt_t rebuiltTables(const tmSettings_t &r)
{
    return {{r.outputTable[0][1000] != poison, r.outputTable[1][1000] != poison, r.outputTable[2][1000] != poison},
            r.maskOpTable[5000] != float(poison),
            r.maskOpWeights[100] != poison};
}

/// A piecewise linear curve through the knots, evaluated the plain way.
double linearThrough(const curveKnots_t &knots, double x)
{
    // The first segment that ends at or after x is used, so knots must be sorted by x; past the
    // last knot the curve stays level. For knots (0, 0) and (0.5, 0.8), x = 0.25 gives 0.4. The
    // list must not be empty.
    for (int i = 1; i < knots.size(); ++i)
        if (x <= knots[i].x()) {
            const QPointF a = knots[i - 1], b = knots[i];
            return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
        }
    return knots.last().y();
}

} // namespace

// Clears toneMappingBusy on both sides of a test, since the flag outlives the panel: a test that
// stops at a failed ASSERT while it is set would otherwise freeze the panels of the next one.
class tonemapPanels : public tmProjectFixture
{
  protected:
    void SetUp() override
    {
        tmProjectFixture::SetUp();
        toneMappingBusy = false;
    }
    void TearDown() override
    {
        toneMappingBusy = false;
        tmProjectFixture::TearDown();
    }
};

TEST_F(tonemapPanels, slidersOfferTheDocumentedRangesAndWriteTheirFields)
{
    processingProject *p = makeImage(32, 24, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    tonemappingGroup panel(nullptr, p, "Tone mapping");
    // Typed from the panel's description: minimum, maximum and default of each row, and the field
    // the row writes (checked by moving the slider to its maximum).
    using t = tmParameterPart_t;
    const struct {
        int row;
        double t::*field;
        double low, high, defaultValue;
    } rows[] = {
        {tonemappingGroup::compressionRow, &t::compression, 0.2, 4, 1.4},
        {tonemappingGroup::gammaRow, &t::gamma, 0.2, 4, 0.9},
        {tonemappingGroup::lcStrengthRow, &t::lcStrength, 0, 1, 0.3},
        {tonemappingGroup::lcCompensationRow, &t::lcCompensation, 0, 1, 0.3},
        {tonemappingGroup::lcHighlightsRow, &t::lcHighlights, 0, 1, 0.3},
        {tonemappingGroup::lcShadowsRow, &t::lcShadows, 0, 1, 0.3},
        {tonemappingGroup::lcBlacknessRow, &t::lcBlackness, 0, 1, 0.3},
        {tonemappingGroup::lcRangeRow, &t::lcRange, 0, 1, 0.5},
        {tonemappingGroup::maskHighlightsRow, &t::maskOpHighlights, 0, 1, 0.3},
        {tonemappingGroup::maskShadowsRow, &t::maskOpShadows, 0, 1, 0.3},
        {tonemappingGroup::lcMicroRow, &t::lcMicro, 0, 1, 0.3},
        {tonemappingGroup::lcDetailsRow, &t::lcDetails, 0, 1, 0},
        {tonemappingGroup::sharpnessRow, &t::sharpness, 0, 1, 0.3},
    };
    ASSERT_EQ(std::size(rows), size_t(tonemappingGroup::rowCount));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.row);
        const slider *control = panel.sliders[row.row];
        EXPECT_EQ(control->minValue, row.low);
        EXPECT_EQ(control->maxValue, row.high);
        EXPECT_EQ(control->defaultValue, row.defaultValue);
        EXPECT_EQ(control->decimals, 2);
        EXPECT_EQ(control->step, 0.01);
        // Read before the slider moves: the panel has to open on the defaults. Each default lies
        // below the maximum, so the write that follows is a real change.
        EXPECT_DOUBLE_EQ(control->value(), row.defaultValue);
        panel.sliders[row.row]->setValue(row.high);
        EXPECT_DOUBLE_EQ(r.*row.field, row.high);
    }
}

TEST_F(tonemapPanels, eachSliderRebuildsOnlyItsTables)
{
    processingProject *p = makeImage(64, 48, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    tonemappingGroup panel(nullptr, p, "Tone mapping");
    // Gamma is part of the output tables, the mask sliders of the mask table and its weights; the
    // first three rows feed none of these tables, so nothing may be rebuilt for them.
    const struct {
        int row;
        double value;
        bool output, mask;
    } cases[] = {
        {tonemappingGroup::compressionRow, 2.5, false, false},   {tonemappingGroup::lcRangeRow, 0.7, false, false},
        {tonemappingGroup::lcDetailsRow, 0.25, false, false},    {tonemappingGroup::gammaRow, 1.6, true, false},
        {tonemappingGroup::maskHighlightsRow, 0.6, false, true}, {tonemappingGroup::maskShadowsRow, 0.1, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        poisonTables(r);
        QSignalSpy changed(&panel, &tonemappingGroup::paramsChanged);
        panel.sliders[c.row]->setValue(c.value);
        const rebuilt_t done = rebuiltTables(r);
        for (bool output : done.output)
            EXPECT_EQ(output, c.output);
        EXPECT_EQ(done.mask, c.mask);
        EXPECT_EQ(done.weights, c.mask);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).value<QObject *>(), panel.sliders[c.row]);
    }
    // Every value reached the record.
    EXPECT_DOUBLE_EQ(r.compression, 2.5);
    EXPECT_DOUBLE_EQ(r.lcRange, 0.7);
    EXPECT_DOUBLE_EQ(r.lcDetails, 0.25);
    EXPECT_DOUBLE_EQ(r.gamma, 1.6);
    EXPECT_DOUBLE_EQ(r.maskOpHighlights, 0.6);
    EXPECT_DOUBLE_EQ(r.maskOpShadows, 0.1);
    // The output tables follow the power 1 / gamma over the identity curves.
    EXPECT_NEAR(r.outputTable[1][32768], std::pow(32768.0 / 65535.0, 1 / 1.6), 1e-3);

    // update(true) rebuilds everything and asks for no preview.
    poisonTables(r);
    // This spy starts counting here, so the slider moves above do not show up in it.
    QSignalSpy changed(&panel, &tonemappingGroup::paramsChanged);
    panel.update(true);
    const rebuilt_t all = rebuiltTables(r);
    EXPECT_TRUE(all.output[0] && all.output[1] && all.output[2] && all.mask && all.weights);
    EXPECT_EQ(changed.count(), 0);

    // While a render runs nothing is touched.
    toneMappingBusy = true;
    // The slider itself moves, but its value must not reach the record that the render reads.
    panel.sliders[tonemappingGroup::compressionRow]->setValue(3.0);
    EXPECT_DOUBLE_EQ(r.compression, 2.5);
    toneMappingBusy = false;
}

TEST_F(tonemapPanels, liveSignalsOnlyWithLiveToneMapping)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        // Set before the panels are built, so the test holds whether the preference is read at
        // construction or at each signal.
        store->performance.liveToneMapping = live;
        tonemappingGroup panel(nullptr, p, "Tone mapping");
        slider *compression = panel.sliders[tonemappingGroup::compressionRow];
        r.compression = 1.0;
        {
            // setValue() would report the change and write the record itself; with the signals
            // blocked, the two emits below are the sole way in.
            const QSignalBlocker block(compression);
            compression->setValue(2.0);
        }
        emit compression->valueChangedLive();
        EXPECT_DOUBLE_EQ(r.compression, live ? 2.0 : 1.0);
        // The final signal writes the field in both modes; the live one does so just in live mode.
        emit compression->valueChanged(false);
        EXPECT_DOUBLE_EQ(r.compression, 2.0);

        toneCurveGroup curves(p, "Tone curve");
        std::fill_n(r.curveTable[1], 65536, uint16_t(7));
        // A falling curve puts a value near 65535 into entry 0, so a 7 left there means that the
        // table was not resampled.
        curves.curveEditor->areas[1]->knots = {QPointF(0, 1), QPointF(1, 0)};
        emit curves.curveEditor->curvesChangedLive(1);
        EXPECT_EQ(r.curveTable[1][0] != 7, live);
    }
}

TEST_F(tonemapPanels, historyTextsNameGroupSliderAndTwoDecimals)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tonemappingGroup panel(nullptr, p, "Tone mapping");
    // Highlights and Shadows exist in both the local contrast and the mask group, so the entry
    // names the group first; rows outside a group need no prefix. The number keeps two decimals,
    // as in 0.40.
    const struct {
        int row;
        double value;
        const char *text;
    } cases[] = {
        {tonemappingGroup::lcDetailsRow, 0.25, "<font size='2'>Local Contrast</font>, Details: 0.25"},
        {tonemappingGroup::maskShadowsRow, 0.4, "<font size='2'>Mask</font>, Shadows: 0.40"},
        {tonemappingGroup::lcHighlightsRow, 0.5, "<font size='2'>Local Contrast</font>, Highlights: 0.50"},
        {tonemappingGroup::lcMicroRow, 0.1, "<font size='2'>Local Contrast</font>, Micro: 0.10"},
        {tonemappingGroup::compressionRow, 2, "Compression: 2.00"},
        {tonemappingGroup::sharpnessRow, 0.75, "Sharpness: 0.75"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QSignalSpy history(&panel, &tonemappingGroup::newToHistory);
        panel.sliders[c.row]->setValue(c.value);
        ASSERT_EQ(history.count(), 1);
        EXPECT_EQ(history.at(0).at(0).toString(), QString(c.text));
    }
    // Values on a rounding edge: the row names the value the slider shows, both rounded as printf does.
    const struct {
        int row;
        const char *name;
        double value;
    } edges[] = {
        {tonemappingGroup::compressionRow, "Compression", 1.385}, {tonemappingGroup::gammaRow, "Gamma", 0.905},
        {tonemappingGroup::compressionRow, "Compression", 1.395}, {tonemappingGroup::gammaRow, "Gamma", 0.915},
        {tonemappingGroup::compressionRow, "Compression", 2.675},
    };
    for (const auto &e : edges) {
        char reference[32];
        // 2.675 has no exact double; the nearest one lies just below it, so printf gives 2.67,
        // while rounding 2.675 x 100 = 267.5 would give 2.68. The history and the slider's label
        // have to agree on such values.
        std::snprintf(reference, sizeof reference, "%s: %.2f", e.name, e.value);
        SCOPED_TRACE(reference);
        QSignalSpy history(&panel, &tonemappingGroup::newToHistory);
        panel.sliders[e.row]->setValue(e.value);
        ASSERT_EQ(history.count(), 1);
        EXPECT_EQ(history.at(0).at(0).toString(), QString(reference));
        EXPECT_EQ(QString(e.name) + ": " + panel.sliders[e.row]->editableLabel->text(), QString(reference));
    }
    // A change that replaces the previous one removes the last entry first.
    QSignalSpy removed(&panel, &tonemappingGroup::removeLastFromHistory);
    emit panel.sliders[tonemappingGroup::gammaRow]->valueChanged(true);
    EXPECT_EQ(removed.count(), 1);
    // Called from anything but a slider the text is empty.
    QSignalSpy history(&panel, &tonemappingGroup::newToHistory);
    panel.storeHistory();
    ASSERT_EQ(history.count(), 1);
    EXPECT_TRUE(history.at(0).at(0).toString().isEmpty());
}

TEST_F(tonemapPanels, localContrastRowsFollowTheStrength)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tonemappingGroup panel(nullptr, p, "Tone mapping");
    for (double strength : {0.0, 0.3}) {
        panel.thirdSlider->setValue(strength);
        panel.updateLocalContrastRowsEnabled();
        // Relies on the rows from compensation to range being numbered in sequence; a row added
        // between them is checked as well.
        for (int row = tonemappingGroup::lcCompensationRow; row <= tonemappingGroup::lcRangeRow; ++row) {
            EXPECT_EQ(panel.sliders[row]->isEnabled(), strength > 0);
            EXPECT_EQ(panel.labels[row]->isEnabled(), strength > 0);
        }
        EXPECT_EQ(panel.localContrastBranches->isEnabled(), strength > 0);
        EXPECT_TRUE(panel.sliders[tonemappingGroup::lcMicroRow]->isEnabled());
    }
}

TEST_F(tonemapPanels, optionsBoxTracksHaloAndSliderChanges)
{
    // The box compares its controls with the stored options, so they start from known defaults
    // whatever ran before.
    store->localContrastOptions = localContrastOptionsSettings_t();
    lcOptions box(false);
    EXPECT_FALSE(box.regenerateButton->isEnabled());
    // The halo switch by itself counts as a micro-only change; once the strength differs too,
    // justMicro has to drop.
    box.haloCheck->setChecked(true);
    EXPECT_TRUE(box.regenerateButton->isEnabled());
    EXPECT_TRUE(box.justMicro);
    box.strengthSlider->setValue(0.5);
    EXPECT_TRUE(box.regenerateButton->isEnabled());
    EXPECT_FALSE(box.justMicro);
    box.haloCheck->setChecked(false);
    // 0.2 equals the stored strength, so with the halo switch back as well nothing differs and
    // there is nothing to regenerate.
    box.strengthSlider->setValue(0.2);
    EXPECT_FALSE(box.regenerateButton->isEnabled());
    EXPECT_FALSE(box.justMicro);

    // Stored values become the new reference.
    box.softnessSlider->setValue(0.6);
    box.storeToOptions();
    EXPECT_DOUBLE_EQ(store->localContrastOptions.noiseSoftness, 0.6);
    // Compares again, now against the values just stored, so the same 0.6 no longer counts as a
    // change.
    box.checkChanged();
    EXPECT_FALSE(box.regenerateButton->isEnabled());

    // The batch instance leaves its hidden button alone.
    lcOptions batchBox(true);
    batchBox.regenerateButton->setEnabled(false);
    batchBox.haloCheck->setChecked(true);
    batchBox.strengthSlider->setValue(0.9);
    EXPECT_FALSE(batchBox.regenerateButton->isEnabled());
    EXPECT_FALSE(batchBox.justMicro);
    // isHidden() tells a widget that was hidden on purpose; isVisible() would be false for every
    // child here, as the box is never shown.
    EXPECT_TRUE(batchBox.regenerateButton->isHidden());
    EXPECT_TRUE(batchBox.strengthSlider->isHidden());
}

TEST_F(tonemapPanels, regenerateStoresOptionsRerunsPreparationAndAsksForPreview)
{
    processingProject *p = makeImage(48, 32, false);
    ASSERT_NE(p, nullptr);
    // Starts out as prepared, so the false expected at the end shows that the regeneration
    // withdrew the mark.
    p->standing.toneMappingPrepared(true);
    tonemappingGroup panel(nullptr, p, "Tone mapping");
    panel.options->strengthSlider->setValue(0.7);
    ASSERT_TRUE(panel.options->regenerateButton->isEnabled());
    QSignalSpy changed(&panel, &tonemappingGroup::paramsChanged);
    panel.options->regenerateButton->click();
    EXPECT_DOUBLE_EQ(store->localContrastOptions.noiseStrength, 0.7);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(panel.options->regenerateButton->isEnabled()) << "the stored values are the new reference";
    // The preparation runs on its own thread; its planes may be read only after the thread object
    // is gone.
    ASSERT_TRUE(waitUntil([&] { return panel.regenerationThread.isNull(); }));
    EXPECT_FALSE(p->standing.localContrastPrepared())
        << "the window marks the planes prepared when it takes the result";
    // The planes were zero; the preparation filled them again.
    bool filled = false;
    // One sample other than 0 in the 48 x 32 pixels of the first level is proof enough; once
    // found, the inner loop ends at its first test for the remaining planes.
    for (const pyramid &plane : p->images.tmPlanes)
        for (int i = 0; i < 48 * 32 && !filled; ++i)
            filled = plane.levels[0].usData[i] != 0;
    EXPECT_TRUE(filled);
}

TEST_F(tonemapPanels, bracketsDrawOpenAndClosedShapes)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // Without margins and gaps, label k covers the pixels 20k to 20k + 19 and has its centre at
    // 20k + 10, which the probes below rely on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QList<QWidget *> labels;
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel("row");
        label->setFixedHeight(20);
        layout->addWidget(label);
        labels << label;
    }
    host.resize(100, 100);
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        // The open form spans the five labels, the closed one just the first two, which leaves
        // room to look below it.
        const QList<QWidget *> bracketed = open ? labels : labels.mid(0, 2);
        toneMappingBranches bracket(bracketed, open);
        bracket.setParent(&host);
        bracket.setGeometry(0, 0, 6, 100);
        host.show();
        QCoreApplication::processEvents();
        const QImage picture = bracket.grab().toImage();
        // The bottom left corner stays unpainted, as the last label centre lies at 90 of 100 or
        // higher up.
        const QRgb background = picture.pixel(0, picture.height() - 1);
        // A difference of more than 8 grey levels counts as ink, so faint smoothing at the edge of
        // a line does not.
        auto inked = [&](int px, int py) { return std::abs(qGray(picture.pixel(px, py)) - qGray(background)) > 8; };
        const int x = 1; // pen width 1: the line runs at x = 1.5
        EXPECT_TRUE(bracket.testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(inked(x, 1), open) << "open brackets start at the top edge";
        // Ticks towards the right edge at the inner labels, rounded ends at the outer ones.
        const int lastCentre = bracketed.size() * 20 - 10;
        // lastCentre is 5 x 20 - 10 = 90 for the open form and 2 x 20 - 10 = 30 for the closed
        // one.
        EXPECT_TRUE(inked(5, lastCentre));
        EXPECT_TRUE(inked(5, 10));
        EXPECT_FALSE(inked(5, lastCentre + 5));
        if (open) {
            EXPECT_TRUE(inked(5, 50));
        }
        EXPECT_FALSE(inked(x, lastCentre + 6)) << "nothing below the last label";
    }
}

TEST_F(tonemapPanels, greenCurveResamplesOnlyItsTable)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    toneCurveGroup panel(p, "Tone curve");
    toneCurveTool *editor = panel.curveEditor;
    const curveKnots_t knots = {QPointF(0, 0), QPointF(0.5, 0.8), QPointF(1, 1)};
    // Writing the knots directly sends no signal, so the test emits the editor's signals itself.
    editor->areas[2]->knots = knots;
    editor->areas[2]->mode = curveModeLinear;
    for (int c = 0; c < 4; ++c)
        r.curveTable[c][30000] = 7;
    poisonTables(r);
    QSignalSpy modified(&panel, &toneCurveGroup::curvesModified);
    QSignalSpy history(&panel, &toneCurveGroup::newToHistory);
    // Two signals with separate jobs: curvesChanged resamples the curve and its output table,
    // changed writes the history entry from channel and reason.
    emit editor->curvesChanged(2);
    emit editor->changed(2, 2);
    EXPECT_EQ(r.curveTable[0][30000], 7);
    EXPECT_EQ(r.curveTable[1][30000], 7);
    EXPECT_EQ(r.curveTable[3][30000], 7);
    // The probes include both ends and the two entries around the knot at 0.5, which falls between
    // 32767 and 32768. Entry 30000 must become 48000, far from the mark 7.
    for (int k : {0, 1, 20000, 30000, 32767, 32768, 50000, 65535})
        EXPECT_EQ(r.curveTable[2][k], uint16_t(std::floor(65535 * linearThrough(knots, k / 65535.0) + 0.5))) << k;
    // Channel 2 is green, which feeds output table 1; curve c belongs to output c - 1, and the
    // master curve 0 to all of them.
    const rebuilt_t done = rebuiltTables(r);
    EXPECT_FALSE(done.output[0]);
    EXPECT_TRUE(done.output[1]);
    EXPECT_FALSE(done.output[2]);
    EXPECT_EQ(modified.count(), 1);
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.at(0).at(0).toString(), "<font size='2'>Tone curve (G),</font> moved");

    // The master curve feeds all three output tables.
    poisonTables(r);
    emit editor->curvesChanged(0);
    const rebuilt_t master = rebuiltTables(r);
    EXPECT_TRUE(master.output[0] && master.output[1] && master.output[2]);

    // Endings of the other reasons; a caller that is not the editor gets an empty text.
    const struct {
        int channel, reason;
        const char *text;
    } cases[] = {
        {0, 0, "<font size='2'>Tone curve (L),</font> added"},
        {1, 1, "<font size='2'>Tone curve (R),</font> deleted"},
        {3, 3, "<font size='2'>Tone curve (B),</font> mode"},
        {3, 4, "<font size='2'>Tone curve (B),</font> reset"},
        {-1, 5, "<font size='2'>Tone curve (LRGB),</font> reset"},
        {0, 6, "<font size='2'>Tone curve (L),</font> preset"},
        {2, -1, "<font size='2'>Tone curve (G)"},
    };
    // Channel -1 means the four curves together, reasons 4 and 5 share one ending, and a reason
    // without an ending, such as -1, leaves the text to stop after the channel.
    for (const auto &c : cases) {
        QSignalSpy spy(&panel, &toneCurveGroup::newToHistory);
        emit editor->changed(c.channel, c.reason);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), QString(c.text));
    }
    QSignalSpy direct(&panel, &toneCurveGroup::newToHistory);
    panel.storeHistory(1, 2);
    EXPECT_TRUE(direct.at(0).at(0).toString().isEmpty());
}

// A knot released while a preview renders reaches the layer once the render has ended, with one
// request for a new preview; the running render never sees the tables change under it.
TEST_F(tonemapPanels, curveChangedDuringARenderIsTakenAfterIt)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    toneCurveGroup panel(p, "Tone curve");
    toneCurveTool *editor = panel.curveEditor;
    const curveKnots_t knots = {QPointF(0, 0), QPointF(0.5, 0.2), QPointF(1, 1)};
    editor->areas[0]->knots = knots;
    editor->areas[0]->mode = curveModeLinear;
    r.curveTable[0][32768] = 7;
    QSignalSpy modified(&panel, &toneCurveGroup::curvesModified);

    toneMappingBusy = true;
    // A drag sends live changes and then the release; both arrive here while the flag is set and
    // must merge into one request.
    emit editor->curvesChangedLive(0);
    emit editor->curvesChanged(0);
    EXPECT_TRUE(panel.curveChangeWaiting()) << "the change is held for the render";
    // The panel looks again every 20 ms while the render runs: a timer of that period, started
    // after it, fires after the panel's first looks; the change must still be held then.
    QTimer turns;
    // A coarse timer may fire some percent early, so it could run ahead of the panel's own looks.
    turns.setTimerType(Qt::PreciseTimer);
    turns.start(20);
    QSignalSpy turned(&turns, &QTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned.count() >= 3; }, 30000));
    turns.stop();
    EXPECT_TRUE(panel.curveChangeWaiting());
    EXPECT_EQ(r.curveTable[0][32768], 7) << "the tables changed during the render";
    EXPECT_EQ(modified.count(), 0);

    toneMappingBusy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return modified.count() > 0; }, 30000)) << "the released knot was dropped";
    EXPECT_FALSE(panel.curveChangeWaiting());
    // Gives a second, surplus request the chance to arrive before the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(modified.at(0).at(0).value<QObject *>(), editor);
    // Entry 32768 lies just past the knot: 13107 + 0.8 rounds to 13108.
    EXPECT_EQ(r.curveTable[0][32768], uint16_t(std::floor(65535 * linearThrough(knots, 32768 / 65535.0) + 0.5)));
}

class histogramPanel : public tonemapPanels
{
  protected:
    /// A uniform mean cumulative histogram: bin i holds 100 (i + 1) / 4096 percent.
    void uniform(tmSettings_t &r)
    {
        for (int i = 0; i < 4096; ++i)
            r.cumulativeHistogram[0][i] = 100.0 * (i + 1) / 4096;
    }
};

TEST_F(histogramPanel, typedPercentagesBecomeLevelPoints)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    uniform(r);
    // Qt reads a single & in a title as a shortcut mark, so it is doubled here; the history text
    // shows one.
    histogramGroup panel(p, "Histogram, black && white point");
    r.autoClipping = true;
    QSignalSpy moved(&panel, &histogramGroup::histogramPointsMoved);
    QSignalSpy withData(&panel, &histogramGroup::histogramPointsMovedWithData);
    QSignalSpy disabled(p, &processingProject::disableAutoClipping);
    panel.clipPercentageChangedSlot(0.1, 0.2);
    // 0.1 % is first reached at bin 4 (5 / 4096 = 0.122 %); 99.8 % is last kept at bin 4086.
    EXPECT_DOUBLE_EQ(r.blackPointValue, 4 / 4095.0);
    EXPECT_DOUBLE_EQ(r.whitePointValue, 4086 / 4095.0);
    // The record keeps both numbers: the 0.1 % that was asked for and the 0.122 % that the whole
    // bin really clips. On the white side 0.2 % becomes 100 - 99.780 = 0.220 %.
    EXPECT_DOUBLE_EQ(r.blackClipPercentActual, 100.0 * 5 / 4096);
    EXPECT_DOUBLE_EQ(r.whiteClipPercentActual, 100 - 100.0 * 4087 / 4096);
    EXPECT_DOUBLE_EQ(r.blackClipPercent, 0.1);
    EXPECT_DOUBLE_EQ(panel.levelsEditor->area->blackPoint, 4 / 4095.0);
    EXPECT_EQ(moved.count(), 1);
    // Once through the tool's own pointsChanged, once from the panel.
    ASSERT_EQ(withData.count(), 2);
    EXPECT_DOUBLE_EQ(withData.last().at(1).toDouble(), 4086 / 4095.0);
    EXPECT_EQ(disabled.count(), 0);

    // A zero black percentage keeps the black point and switches automatic clipping off.
    panel.clipPercentageChangedSlot(0, 0.5);
    EXPECT_DOUBLE_EQ(r.blackPointValue, 4 / 4095.0);
    EXPECT_EQ(disabled.count(), 1);
    // Without automatic clipping, two zeros mean no clipping at all.
    r.autoClipping = false;
    panel.clipPercentageChangedSlot(0, 0);
    EXPECT_DOUBLE_EQ(r.blackPointValue, 0);
    EXPECT_DOUBLE_EQ(r.whitePointValue, 1);
    // No second request goes out, since automatic clipping was off already.
    EXPECT_EQ(disabled.count(), 1);
}

TEST_F(histogramPanel, crowdedFirstBinKeepsBinsInsideTheTable)
{
    // 99.95 % of the pixels in the first bin, the rest spread over the others.
    std::vector<double> c(4096);
    for (int i = 0; i < 4096; ++i)
        c[i] = 99.95 + 0.05 * i / 4095;
    // The table starts at 99.95 and climbs to 100, so the first case reaches 99.97 % black near
    // bin 1638, while no bin stays within the 99.9 % left by 0.1 % white. Plain searches would
    // cross or leave the table.
    const struct {
        double b, w;
    } cases[] = {{99.97, 0.1}, {0.1, 0.1}, {99.99, 0.01}, {100, 100}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.b);
        // Starting values that fail the checks if clipBins() leaves an output unwritten.
        int black = -5, white = -5;
        histogramGroup::clipBins(c.data(), t.b, t.w, &black, &white);
        EXPECT_GE(black, 0);
        EXPECT_LE(white, 4095);
        EXPECT_LT(black, white);
    }
    // Through the panel the points stay ordered too.
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    std::copy(c.begin(), c.end(), r.cumulativeHistogram[0]);
    histogramGroup panel(p, "Histogram, black && white point");
    panel.clipPercentageChangedSlot(99.97, 0.1);
    // With no valid pair to find, the panel falls back to the lowest ordered one, bins 0 and 1.
    EXPECT_DOUBLE_EQ(r.blackPointValue, 0);
    EXPECT_DOUBLE_EQ(r.whitePointValue, 1 / 4095.0);
}

TEST_F(histogramPanel, lockAndPointMovesAndHistory)
{
    processingProject *p = makeImage(32, 32, false);
    ASSERT_NE(p, nullptr);
    tmSettings_t &r = p->tm.layerSettings[0];
    uniform(r);
    histogramGroup panel(p, "Histogram, black && white point");
    // A percentage of 0 stands for no clipping, which contradicts the lock, so locking has to
    // raise both to a small minimum.
    r.blackClipPercent = r.whiteClipPercent = 0;
    panel.lockChange(true);
    EXPECT_TRUE(r.autoClipping);
    EXPECT_DOUBLE_EQ(r.blackClipPercent, 1e-4);
    EXPECT_DOUBLE_EQ(r.whiteClipPercent, 1e-4);
    panel.lockChange(false);
    EXPECT_FALSE(r.autoClipping);

    // Dragging a point: the record takes the points and the percentages at their bins.
    panel.levelsEditor->area->setBlackPoint(1024 / 4095.0, false);
    panel.levelsEditor->area->setWhitePoint(3000 / 4095.0, false);
    QSignalSpy history(&panel, &histogramGroup::newToHistory);
    // Stands for the end of a drag. Point 1024 / 4095 maps back to bin 1024, so black clips 1025
    // of 4096 parts, 25.02 %, and white 26.73 %.
    emit panel.levelsEditor->pointsMoved();
    EXPECT_DOUBLE_EQ(r.blackPointValue, 1024 / 4095.0);
    EXPECT_DOUBLE_EQ(r.blackClipPercent, 100.0 * 1025 / 4096);
    EXPECT_DOUBLE_EQ(r.whiteClipPercent, 100 - 100.0 * 3001 / 4096);
    EXPECT_NEAR(panel.levelsEditor->blackClipBox->value(), r.blackClipPercent, 1e-3);
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.at(0).at(0).toString(), "Histogram, black & white point");

    // update(true) pushes the record into the tool without touching the percentages.
    r.blackPointValue = 0.25;
    r.whitePointValue = 0.75;
    panel.update(true);
    EXPECT_DOUBLE_EQ(panel.levelsEditor->area->blackPoint, 0.25);
    EXPECT_DOUBLE_EQ(panel.levelsEditor->area->whitePoint, 0.75);
    // Still the value from the drag: 0.25 pushed into the tool must not be turned back into a
    // percentage.
    EXPECT_DOUBLE_EQ(r.blackClipPercent, 100.0 * 1025 / 4096);

    // The mark switches report both states.
    QSignalSpy marks(&panel, &histogramGroup::toggleMarkOverUnder);
    panel.overexposureCheck->click();
    ASSERT_EQ(marks.count(), 1);
    // The overexposure switch is the second argument; the first belongs to the other switch and
    // stays false.
    EXPECT_FALSE(marks.at(0).at(0).toBool());
    EXPECT_TRUE(marks.at(0).at(1).toBool());
}

TEST_F(tonemapPanels, panelColumnWithARealPhoto)
{
    const QString sample = "brackets/room_lamp_7exp_canon_t2i/stack_room_exp_3.jpg";
    REQUIRE_SAMPLE(sample);
    QImage photo(samplePath(sample));
    ASSERT_FALSE(photo.isNull());
    photo = photo.scaledToWidth(400).convertToFormat(QImage::Format_RGB32);

    // The photo's histograms, counted the plain way: 2,048 bins for the levels tool, 256 for the curves.
    std::vector<double> levelBins[4];
    for (auto &bins : levelBins)
        bins.assign(2048, 0.0);
    std::vector<uint32_t> curveBins[4];
    for (auto &bins : curveBins)
        bins.assign(256, 0);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const QRgb c = photo.pixel(x, y);
            const int values[4] = {qGray(c), qRed(c), qGreen(c), qBlue(c)};
            for (int k = 0; k < 4; ++k) {
                // 256 values spread over 2,048 bins: value v lands in bin 8v, so 255 goes to 2040
                // and the seven bins after each stay empty.
                levelBins[k][values[k] * 8] += 1;
                curveBins[k][values[k]] += 1;
            }
        }

    processingProject *p = makeImage(64, 48, false);
    ASSERT_NE(p, nullptr);
    // Set for the whole application, so it is taken back once the picture is made, or later tests
    // would inherit the skin.
    qApp->setStyleSheet(skinnedStyleSheet());
    QWidget column;
    column.setObjectName("panelColumn");
    auto *layout = new QVBoxLayout(&column);
    auto *curves = new toneCurveGroup(p, "Tone curve");
    auto *levels = new histogramGroup(p, "Histogram, black && white point");
    auto *tonemapping = new tonemappingGroup(nullptr, p, "Tone mapping");
    layout->addWidget(curves);
    layout->addWidget(levels);
    layout->addWidget(tonemapping);
    layout->addStretch();
    for (int k = 0; k < 4; ++k) {
        // A raw pointer: curveBins is declared before column and so outlives the widgets that draw
        // from it.
        curves->curveEditor->areas[k]->histogramSource = curveBins[k].data();
        curves->curveEditor->areas[k]->histogramBins = 256;
    }
    curves->curveEditor->areas[0]->knots = {QPointF(0, 0), QPointF(0.3, 0.4), QPointF(1, 1)};
    levels->levelsEditor->setHistograms(levelBins[0].data(), levelBins[1].data(), levelBins[2].data(),
                                        levelBins[3].data());
    levels->levelsEditor->area->setBlackPoint(0.05, false);
    levels->levelsEditor->area->setWhitePoint(0.9, false);
    tonemapping->setAdvanced(true);
    column.resize(int(330 * uiScale()), 1100);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // The panels' opening animations have run to their ends.
    ASSERT_TRUE(waitUntil([&column] {
        // The search goes through nested children too, as the animations belong to the panels and
        // not to column itself.
        for (const QAbstractAnimation *animation : column.findChildren<QAbstractAnimation *>())
            if (animation->state() != QAbstractAnimation::Stopped)
                return false;
        return true;
    }));
    // Delivers layout requests still in the queue, so the picture shows the final arrangement.
    QCoreApplication::sendPostedEvents();
    const QImage picture = column.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", root);
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + "/tonemapPanelColumn.png"));
    qApp->setStyleSheet(QString());

    // The histogram shows the photo: columns of its plot differ in colour from row to row.
    QWidget *plot = levels->levelsEditor->area;
    const QPoint origin = plot->mapTo(&column, QPoint(0, 0));
    int distinct = 0;
    for (int x = 10; x < plot->width() - 10; x += 7) {
        const QRgb top = picture.pixel(origin.x() + x, origin.y() + 2);
        for (int y = 4; y < plot->height() / 2; y += 3)
            if (picture.pixel(origin.x() + x, origin.y() + y) != top) {
                // A column counts once, at its first pixel that differs from its top; a plot
                // painted in one flat colour would give 0.
                ++distinct;
                break;
            }
    }
    EXPECT_GT(distinct, 5);
    // All thirteen rows and the options box are laid out inside the column.
    for (slider *control : tonemapping->sliders) {
        EXPECT_GT(control->width(), 50);
        // The lower edge, measured in the column's coordinates, shows a row that was pushed out of
        // the picture.
        EXPECT_LT(control->mapTo(&column, QPoint(0, control->height())).y(), column.height());
    }
    EXPECT_TRUE(tonemapping->options->isVisibleTo(&column));
}

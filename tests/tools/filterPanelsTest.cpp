// The filter panels as the user meets them (controls, ranges, defaults, the balance panel's
// eyedroppers, swatches and default buttons), the colour swatch through a display transform that
// is not the identity, and the "Select color" dialog; pictures of the panels and the dialog go to
// $LUMETRA_SCREENSHOT_DIR (else the scratch folder).
#include "engine/tools/postProcessWorker.h"
#include "gui/core/skin.h"
#include "gui/tools/bilateralFilterGroup.h"
#include "gui/tools/colorPicker.h"
#include "gui/tools/colorSample.h"
#include "gui/tools/gaussianBlurGroup.h"
#include "gui/tools/hEditor.h"
#include "gui/tools/hsvEditor.h"
#include "gui/tools/medianFilterGroup.h"
#include "gui/tools/sampleTargetBalanceGroup.h"
#include "gui/tools/sharpenGroup.h"
#include "gui/tools/svEditor.h"
#include "gui/ui/slider.h"
#include "tests/support/testSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <lcms2.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
// Runs every test under the program's style sheet, since sizes and colours are checked as they
// appear on screen.
class filterPanels : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        qApp->setStyleSheet(skinnedStyleSheet());
    }
    void TearDown() override
    {
        // The style sheet belongs to the application, not to a test, so it would restyle whatever
        // runs next in this process if it stayed.
        qApp->setStyleSheet(QString());
        uiTest::TearDown();
    }
    // The scratch folder is used only when the variable is not set at all.
    QString folder() const { return qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir()); }

    /// Answers the next "Select color" dialog from within its own exec().
    static void answerPicker(std::function<void(colorPicker *)> act)
    {
        // Must be called before the click that opens the dialog, because that click does not
        // return until the dialog closes. The timer then ticks inside the dialog's own event loop.
        // It has no parent and frees itself once it has found a picker, so each call needs a
        // dialog to follow.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto *picker = qobject_cast<colorPicker *>(QApplication::activeModalWidget())) {
                // Stopped before act() runs, so that events handled during the answer cannot bring
                // a second one. deleteLater() is needed because this code runs inside the timer's
                // own signal.
                timer->stop();
                timer->deleteLater();
                act(picker);
            }
        });
        timer->start(20);
    }
};

/// The text of the label in the first column of a grid row.
QString rowLabel(QGridLayout *grid, int row, int column = 0)
{
    // An empty cell or a widget that is not a label gives an empty string, so a changed layout
    // shows up as a failed comparison. The grid itself must not be null.
    QLayoutItem *item = grid->itemAtPosition(row, column);
    auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

QGridLayout *gridOf(toolBox *panel)
{
    // Relies on the panel's content being a vertical box with the grid as its first item; any
    // other kind of layout gives null.
    auto *column = qobject_cast<QVBoxLayout *>(panel->contentWidget->layout());
    return column ? qobject_cast<QGridLayout *>(column->itemAt(0)->layout()) : nullptr;
}

/// Little CMS display profile with Adobe RGB primaries and gamma 2.2: far from sRGB, so a colour
/// changes on its way to the screen.
struct displayTransforms_t {
    // The 8-bit pair is what the swatch under test is given. The double pair serves as the
    // reference, free of 8-bit rounding on the way.
    cmsHTRANSFORM toDisplay = nullptr, fromDisplay = nullptr, toDisplayExact = nullptr, fromDisplayExact = nullptr;
    displayTransforms_t()
    {
        cmsCIExyY white;
        // 6504 K is the D65 white that sRGB and Adobe RGB share, so the two profiles differ in
        // primaries and tone curve but hardly in white.
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
        cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
        // One curve serves all three channels. The profile keeps its own copy, so the curve is
        // freed once, below.
        cmsToneCurve *curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE display = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsHPROFILE working = cmsCreate_sRGBProfile();
        toDisplay = cmsCreateTransform(working, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        fromDisplay = cmsCreateTransform(display, TYPE_RGB_8, working, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        toDisplayExact = cmsCreateTransform(working, TYPE_RGB_DBL, display, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
        fromDisplayExact = cmsCreateTransform(display, TYPE_RGB_DBL, working, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
        // A Little CMS transform does not need its profiles or curves after it has been created,
        // so they can go here while the four transforms live on.
        cmsFreeToneCurve(gamma);
        cmsCloseProfile(display);
        cmsCloseProfile(working);
    }
    // The struct owns its four handles and must not be copied, or they would be deleted twice. A
    // transform that could not be created is null and is skipped.
    ~displayTransforms_t()
    {
        for (cmsHTRANSFORM t : {toDisplay, fromDisplay, toDisplayExact, fromDisplayExact})
            if (t)
                cmsDeleteTransform(t);
    }
    /// The textbook conversion in double precision, rounded to 8 bits.
    static QColor exact(cmsHTRANSFORM t, const QColor &c)
    {
        double in[3] = {c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0}, out[3] = {0, 0, 0};
        cmsDoTransform(t, in, out, 1);
        // Rounds to the nearest level and pins what falls outside the target gamut: 0.5 gives 128,
        // 1.02 gives 260 and so 255, and -0.1 gives 0.
        auto level = [](double v) { return std::max(0, std::min(255, int(v * 255.0 + 0.5))); };
        return QColor(level(out[0]), level(out[1]), level(out[2]));
    }
};

int colourDistance(const QColor &a, const QColor &b)
{
    // The largest difference in a single channel, so a limit of 2 means that no channel is off by
    // more than 2. For example (200, 60, 40) and (200, 120, 40) are 60 apart. Alpha is not
    // compared.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor centrePixel(QWidget *widget)
{
    // The middle is taken from the picture's size, not the widget's, because on a scaled screen
    // the grabbed picture has more pixels than the widget has units.
    const QImage picture = widget->grab().toImage();
    return QColor(picture.pixel(picture.width() / 2, picture.height() / 2));
}
} // namespace

TEST_F(filterPanels, ControlsRangesAndDefaults)
{
    gaussianBlurGroup blur(nullptr, "Gaussian blur");
    sharpenGroup sharpen(nullptr, "Unsharp mask");
    medianFilterGroup median(nullptr, "Median filter");
    bilateralFilterGroup bilateral(nullptr, "Bilateral filter");
    sampleTargetBalanceGroup balance(nullptr, "Sample/target balance");
    struct row_t {
        toolBox *panel;
        // Row of the panel's grid that holds the label, or -1 where the slider carries its own
        // caption.
        int gridRow;
        const char *label;
        slider *control;
        double minimum, maximum, defaultValue;
        int decimals;
        double step;
    };
    // The bilateral rows leave out 1 and 4, which hold the headings checked after the loop.
    const row_t rows[] = {
        {&blur, 0, "Opacity", blur.opacitySlider, 0.01, 1, 0.5, 2, 0.01},
        {&blur, 1, "Sigma", blur.sigmaSlider, 0.5, 20, 5, 1, 0.1},
        {&sharpen, 0, "Amount", sharpen.amountSlider, 0.1, 2, 1, 2, 0.01},
        {&sharpen, 1, "Sigma", sharpen.sigmaSlider, 0.5, 6, 2, 1, 0.1},
        {&sharpen, 2, "Threshold", sharpen.thresholdSlider, 0, 0.2, 0.02, 2, 0.01},
        {&median, 0, "Opacity", median.opacitySlider, 0.01, 1, 1, 2, 0.01},
        {&median, 1, "Threshold", median.thresholdSlider, 0, 1, 0.1, 2, 0.01},
        {&bilateral, 0, "Opacity", bilateral.opacitySlider, 0.01, 1, 1, 2, 0.01},
        {&bilateral, 2, "Sigma", bilateral.luminanceSigmaSlider, 0.1, 8, 1, 1, 0.1},
        {&bilateral, 3, "Threshold", bilateral.thresholdSlider, 0.1, 2, 0.5, 1, 0.1},
        {&bilateral, 5, "Sigma", bilateral.colorSigmaSlider, 0.1, 8, 3, 1, 0.1},
        {&balance, -1, "Opacity", balance.opacitySlider, 0.01, 1, 1, 2, 0.01},
    };
    for (const row_t &r : rows) {
        // Opacity, Sigma and Threshold occur in several panels, so the trace has to name the panel
        // as well.
        SCOPED_TRACE(r.panel->titleButton->text().toStdString() + " " + r.label);
        if (r.gridRow >= 0)
            EXPECT_EQ(rowLabel(gridOf(r.panel), r.gridRow), r.label);
        else
            EXPECT_EQ(r.control->captionLabel ? r.control->captionLabel->text() : QString(), r.label);
        EXPECT_DOUBLE_EQ(r.control->minValue, r.minimum);
        EXPECT_DOUBLE_EQ(r.control->maxValue, r.maximum);
        EXPECT_DOUBLE_EQ(r.control->defaultValue, r.defaultValue);
        EXPECT_DOUBLE_EQ(r.control->value(), r.defaultValue);
        EXPECT_EQ(r.control->decimals, r.decimals);
        EXPECT_DOUBLE_EQ(r.control->step, r.step);
        EXPECT_EQ(r.control->flags, 6);
    }
    EXPECT_EQ(rowLabel(gridOf(&bilateral), 1, 1), "Luminance");
    EXPECT_EQ(rowLabel(gridOf(&bilateral), 4, 1), "Colors");
    EXPECT_EQ(rowLabel(gridOf(&median), 2), "Shape: ");
    QStringList items;
    for (int i = 0; i < median.shapeBox->count(); ++i)
        items << median.shapeBox->itemText(i);
    // The job receives the shape as an index into this list, so the order matters as much as the
    // texts.
    EXPECT_EQ(items, QStringList({"Box 3x3", "Box 5x5", "Box 7x7", "Vertical bar 1x3", "Vertical bar 1x5",
                                  "Vertical bar 1x7", "Horizontal bar 3x1", "Horizontal bar 5x1", "Horizontal bar 7x1",
                                  "Cross 3x3", "Cross 5x5", "Cross 7x7"}));
    EXPECT_EQ(median.shapeBox->currentIndex(), 0);

    // Every panel starts closed with Undo disabled; at 100 % the fixed buttons are 24, 20x19, 17x19.
    for (filterPanel *panel : std::initializer_list<filterPanel *>{&blur, &sharpen, &median, &bilateral, &balance}) {
        EXPECT_FALSE(panel->opened);
        EXPECT_EQ(panel->applyButton->text(), "Apply");
        EXPECT_FALSE(panel->undoButton->isEnabled());
        EXPECT_EQ(panel->undoButton->width(), 24);
        EXPECT_EQ(panel->undoButton->toolTip(), "Undo");
    }
    EXPECT_EQ(balance.sampleButtons[0]->size(), QSize(20, 19));
    EXPECT_EQ(balance.defaultButtons[0]->size(), QSize(17, 19));

    // The values the job gets are what the panels show.
    postProcessValues_t values;
    // Values that no panel can show, so a field that readValues() fails to write is noticed.
    values.blurSigma = values.medianThreshold = -1;
    blur.sigmaSlider->setValue(12.5);
    median.shapeBox->setCurrentIndex(10);
    // One structure passes through all the panels in turn, so each may write only its own fields:
    // the blur sigma of 12.5 is read first and must still be there after the other four.
    for (filterPanel *panel : std::initializer_list<filterPanel *>{&blur, &sharpen, &median, &bilateral, &balance})
        panel->readValues(values);
    EXPECT_DOUBLE_EQ(values.blurSigma, 12.5);
    EXPECT_DOUBLE_EQ(values.blurOpacity, 0.5);
    EXPECT_DOUBLE_EQ(values.medianThreshold, 0.1);
    // Index 10 is "Cross 5x5" in the list above.
    EXPECT_EQ(values.medianShape, 10);
    EXPECT_DOUBLE_EQ(values.bilateralColorSigma, 3.0);
}

TEST_F(filterPanels, EyedroppersGiveTheModeOfTheFirstCheckedRow)
{
    sampleTargetBalanceGroup balance(nullptr, "Sample/target balance");
    balance.setOpened(true);
    balance.show();
    QList<int> modes;
    QObject::connect(&balance, &sampleTargetBalanceGroup::sampleModeChanged, [&](int mode) { modes << mode; });
    QTest::mouseClick(balance.sampleButtons[2], Qt::LeftButton); // highlights
    QTest::mouseClick(balance.sampleButtons[1], Qt::LeftButton); // midtones, the highlights one still checked
    QTest::mouseClick(balance.sampleButtons[1], Qt::LeftButton); // unchecked again
    QTest::mouseClick(balance.sampleButtons[2], Qt::LeftButton); // unchecked: no eyedropper left
    // The lowest checked row wins. Row 2 alone gives 6, adding row 1 gives 5, releasing row 1
    // falls back to 6, and with nothing checked the mode is 0.
    EXPECT_EQ(modes, QList<int>({6, 5, 6, 0}));
}

TEST_F(filterPanels, SwatchesSampleTargetDefaultAndPicker)
{
    sampleTargetBalanceGroup balance(nullptr, "Sample/target balance");
    balance.setOpened(true);
    balance.show();
    // The first index is the row, the second 0 for the sample and 1 for the target. The whole test
    // stays on row 1, so row 0 can show that nothing spills over.
    colorSample *sample = balance.swatches[1][0], *target = balance.swatches[1][1];

    // Both black: a click on the sample leaves the target black.
    QTest::mouseClick(sample, Qt::LeftButton);
    EXPECT_EQ(target->firstColor, QColor(Qt::black));

    // An eyedropper's sample fills both swatches of its row; the job gets fractions of it.
    balance.setSampledColor(1, QColor(51, 102, 204));
    EXPECT_EQ(sample->firstColor, QColor(51, 102, 204));
    EXPECT_EQ(target->firstColor, QColor(51, 102, 204));

    // Cancel keeps the target; Ok takes the sliders' colour.
    answerPicker([](colorPicker *picker) {
        picker->redSlider->setValue(10);
        QTest::mouseClick(picker->cancelButton, Qt::LeftButton);
    });
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(target->firstColor, QColor(51, 102, 204));
    QColor opened;
    // Capturing by reference is fine here: the click below returns only after the dialog has been
    // answered, while the captured variable still exists.
    answerPicker([&](colorPicker *picker) {
        opened = picker->initialColor;
        picker->redSlider->setValue(255);
        picker->greenSlider->setValue(128);
        picker->blueSlider->setValue(0);
        QTest::mouseClick(picker->okButton, Qt::LeftButton);
    });
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(opened, QColor(51, 102, 204)) << "the picker opens on the colour the target shows";
    EXPECT_LE(colourDistance(target->firstColor, QColor(255, 128, 0)), 1);
    postProcessValues_t values;
    balance.readValues(values);
    // 204 / 255 is exactly 0.8, and this colour never went through the picker, so the limit is
    // tight. The picked green gets 0.005, a little more than one 8-bit level (1 / 255 = 0.0039).
    EXPECT_NEAR(values.balanceSample[1][2], 0.8, 1e-9);
    EXPECT_NEAR(values.balanceTarget[1][0], 1.0, 1e-9);
    EXPECT_NEAR(values.balanceTarget[1][1], 128 / 255.0, 0.005);
    EXPECT_EQ(values.balanceSample[0][0], 0.0) << "the other rows stay black";

    // The sample swatch puts its colour back into the target; the default button blacks the row.
    QTest::mouseClick(sample, Qt::LeftButton);
    // The target held the picked orange until now, so this click has something to undo.
    EXPECT_EQ(target->firstColor, QColor(51, 102, 204));
    QTest::mouseClick(balance.defaultButtons[1], Qt::LeftButton);
    EXPECT_EQ(sample->firstColor, QColor(Qt::black));
    EXPECT_EQ(target->firstColor, QColor(Qt::black));
}

TEST_F(filterPanels, SwatchRoundTripsThroughADisplayTransform)
{
    const displayTransforms_t t;
    ASSERT_TRUE(t.toDisplay && t.fromDisplay);
    // The swatch is given the addresses of these two variables, not the handles themselves, so it
    // sees a later change to them. They are declared before the swatch and so outlive it.
    void *display = t.toDisplay, *inverse = t.fromDisplay;
    colorSample swatch(true, false);
    swatch.resize(40, 20);

    // Without transforms the swatch shows exactly what it stores.
    const QColor plain(200, 40, 90);
    swatch.setColors(plain, Qt::black);
    EXPECT_EQ(swatch.firstShownColor, plain);
    EXPECT_LE(colourDistance(centrePixel(&swatch), plain), 1);

    swatch.setColorTransforms(&display, &inverse);
    struct case_t {
        QColor picked; ///< a display colour, as the picker gives it, inside the working gamut
    };
    for (const case_t &c :
         {case_t{QColor(180, 90, 110)}, case_t{QColor(90, 140, 100)}, case_t{QColor(128, 128, 128)}}) {
        SCOPED_TRACE(c.picked.name().toStdString());
        // setColor() writes the converted colours back into its arguments, so it needs named
        // variables and the original stays in c.picked for the comparisons.
        QColor picked = c.picked, black(Qt::black);
        swatch.setColor(picked, black, true);
        // The expected colour comes from the double transform, which the swatch never sees. The
        // limit of 2 leaves room for rounding in the 8-bit transform.
        const QColor working = displayTransforms_t::exact(t.fromDisplayExact, c.picked);
        EXPECT_LE(colourDistance(swatch.firstColor, working), 2) << "stored as a working colour";
        EXPECT_EQ(picked, swatch.firstColor) << "the caller's colour is converted too";
        EXPECT_LE(colourDistance(swatch.firstShownColor, c.picked), 2) << "shown as it was picked";
        EXPECT_LE(colourDistance(centrePixel(&swatch), swatch.firstShownColor), 1);
    }
    // The swatch still holds the last case, the grey. 128 at gamma 2.2 is about 0.22 in linear
    // light, which lies near 129 on the sRGB curve, so even a neutral colour moves a little.
    EXPECT_GT(colourDistance(swatch.firstColor, QColor(128, 128, 128)), 0);
    QColor saturated(200, 40, 90), black(Qt::black);
    swatch.setColor(saturated, black, true);
    EXPECT_GT(colourDistance(swatch.firstColor, QColor(200, 40, 90)), 15) << "the transform is not the identity";

    // A working colour given as such is shown through the transform.
    swatch.setColors(QColor(10, 200, 30), Qt::black);
    EXPECT_LE(colourDistance(swatch.firstShownColor, displayTransforms_t::exact(t.toDisplayExact, QColor(10, 200, 30))),
              2);

    // The owner deletes its transform: the swatch no longer uses it.
    display = inverse = nullptr;
    swatch.refresh();
    EXPECT_EQ(swatch.firstShownColor, QColor(10, 200, 30));

    // Disabled, both halves are dark grey.
    colorSample twoHalves(false, true);
    twoHalves.resize(40, 20);
    twoHalves.setColors(Qt::red, Qt::blue);
    twoHalves.setEnabled(false);
    const QImage picture = twoHalves.grab().toImage();
    // In a swatch 40 wide, x = 10 and x = 30 are the middles of the two halves, which would be red
    // and blue if the disabled state did not override them.
    EXPECT_EQ(QColor(picture.pixel(10, 10)), QColor(0x38, 0x38, 0x38));
    EXPECT_EQ(QColor(picture.pixel(30, 10)), QColor(0x38, 0x38, 0x38));
}

TEST_F(filterPanels, PickerOnGreyDragsAndSliders)
{
    colorPicker picker(nullptr, QColor(128, 128, 128));
    picker.show();
    QApplication::processEvents();
    svEditor *square = picker.editor->square;
    hEditor *strip = picker.editor->strip;
    EXPECT_EQ(picker.windowTitle(), "Select color");
    // Qt reports a hue of -1 for a colour without one, and the square keeps that value instead of
    // turning it into red.
    EXPECT_EQ(square->hue, -1.0);
    EXPECT_EQ(strip->markerY(), 0) << "a grey puts the hue marker at the top";

    // The square shows greys only, and its marker is drawn in a real colour (cyan), not from hue -1.5.
    const QImage greys = square->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < greys.height(); y += 5)
        for (int x = 20; x < greys.width(); x += 5) {
            const QColor c(greys.pixel(x, y));
            // Counts a sampled pixel when its green or blue is more than one level away from its
            // red.
            coloured += colourDistance(c, QColor(c.red(), c.red(), c.red())) > 1;
        }
    EXPECT_EQ(coloured, 0);
    EXPECT_DOUBLE_EQ(svEditor::markerHue(-1), 0.5);
    // Value runs from the bottom up over 255 pixels, so 128 / 255 puts the marker at y = 127.
    const double y = 255 - square->value * 255;
    const QColor pen(greys.pixel(4, int(y)));
    // Loose bounds that only tell cyan from grey: little red, much green and blue.
    EXPECT_LT(pen.red(), 100);
    EXPECT_GT(pen.green(), 150);
    EXPECT_GT(pen.blue(), 150);

    // A drag beyond the edges pins saturation and value; beyond the strip, the hue.
    auto drag = [](QWidget *editor, QPoint from, QPoint to) {
        QTest::mousePress(editor, Qt::LeftButton, {}, from);
        // A move during a drag has no button of its own but reports the left one as held, and the
        // editors are sent it even for a point outside them.
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &move);
        QTest::mouseRelease(editor, Qt::LeftButton, {}, to);
    };
    QList<QColor> changes;
    QObject::connect(&picker, &colorPicker::changed, [&](QColor c) { changes << c; });
    drag(strip, QPoint(12, 100), QPoint(12, 400));
    EXPECT_DOUBLE_EQ(strip->hue, 1.0);
    EXPECT_DOUBLE_EQ(square->hue, 1.0) << "the square takes the strip's hue";
    // The end point is past the right edge and above the top, so both values stop at 1. The later
    // drag to (-30, 300) leaves by the opposite sides and both stop at 0.
    drag(square, QPoint(100, 100), QPoint(400, -50));
    EXPECT_DOUBLE_EQ(square->saturation, 1.0);
    EXPECT_DOUBLE_EQ(square->value, 1.0);
    EXPECT_EQ(picker.currentColor().rgb(), QColor(255, 0, 0).rgb()) << "hue 1 is red again";
    EXPECT_EQ(picker.redSlider->value(), 255.0);
    EXPECT_EQ(picker.greenSlider->value(), 0.0);
    drag(square, QPoint(100, 100), QPoint(-30, 300));
    EXPECT_DOUBLE_EQ(square->saturation, 0.0);
    EXPECT_DOUBLE_EQ(square->value, 0.0);
    // Only a lower bound, because how many signals a single drag sends is left open.
    EXPECT_GE(changes.size(), 4);

    // A slider moves the editors and the preview; the labels keep the opening colour.
    picker.redSlider->setValue(0);
    picker.greenSlider->setValue(0);
    picker.blueSlider->setValue(255);
    EXPECT_NEAR(square->hue, 240.0 / 360.0, 1e-3);
    EXPECT_NEAR(strip->hue, 240.0 / 360.0, 1e-3);
    EXPECT_DOUBLE_EQ(square->value, 1.0);
    EXPECT_EQ(picker.preview->firstColor, QColor(0, 0, 255));
    EXPECT_EQ(picker.preview->secondColor, QColor(128, 128, 128));
    for (QLabel *label : picker.initialLabels)
        EXPECT_EQ(label->text(), "128");
    picker.reject();
    // 0 is QDialog::Rejected.
    EXPECT_EQ(picker.result(), 0);
}

TEST_F(filterPanels, Pictures)
{
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    // The panels need no delete: adding them to the layout makes the column their parent, and it
    // destroys them at the end of the test.
    gaussianBlurGroup *blur = new gaussianBlurGroup(nullptr, "Gaussian blur");
    sharpenGroup *sharpen = new sharpenGroup(nullptr, "Unsharp mask");
    medianFilterGroup *median = new medianFilterGroup(nullptr, "Median filter");
    bilateralFilterGroup *bilateral = new bilateralFilterGroup(nullptr, "Bilateral filter");
    sampleTargetBalanceGroup *balance = new sampleTargetBalanceGroup(nullptr, "Sample/target balance");
    for (filterPanel *panel : std::initializer_list<filterPanel *>{blur, sharpen, median, bilateral, balance}) {
        layout->addWidget(panel);
        panel->setOpened(true);
    }
    balance->setSampledColor(0, QColor(40, 30, 25));
    balance->setSampledColor(2, QColor(230, 220, 190));
    // Row 2 was just given the same sample and target; a different target makes the two swatches
    // distinct in the picture.
    QColor target(255, 235, 200), black(Qt::black);
    balance->swatches[2][1]->setColor(target, black, false);
    balance->undoButton->setEnabled(true);
    column.setFixedWidth(300);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // The opening blur animations have run to their ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QAbstractAnimation *animation : column.findChildren<QAbstractAnimation *>())
                if (animation->state() != QAbstractAnimation::Stopped)
                    return false;
            return true;
        },
        30000));
    // Delivers layout and paint requests still in the queue, so that the picture shows the final
    // arrangement.
    QCoreApplication::sendPostedEvents();
    const QImage panels = column.grab().toImage();
    EXPECT_TRUE(panels.save(folder() + "/filter panels.png"));
    // No display transform is set in this test, so the target must appear exactly as given.
    EXPECT_EQ(centrePixel(balance->swatches[2][1]), QColor(255, 235, 200));

    colorPicker picker(nullptr, QColor(200, 120, 40));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QCoreApplication::sendPostedEvents();
    // Moves only green, from 120 to 60, so the current colour on the left of the preview differs
    // from the opening one on the right.
    picker.greenSlider->setValue(60);
    QApplication::processEvents();
    const QImage dialog = picker.grab().toImage();
    EXPECT_TRUE(dialog.save(folder() + "/select color.png"));
    EXPECT_LE(colourDistance(centrePixel(picker.preview->leftLabel), QColor(200, 60, 40)), 1);
    EXPECT_LE(colourDistance(centrePixel(picker.preview->rightLabel), QColor(200, 120, 40)), 1);

    // A third picture for the case without a hue, where the square shows greys only; it just has
    // to be saved.
    colorPicker grey(nullptr, QColor(90, 90, 90));
    grey.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grey));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(grey.grab().toImage().save(folder() + "/select color grey.png"));
}

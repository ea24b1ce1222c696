// A photographer's first picture: a bracket dropped on the window, "Generate HDR", the tone-mapped
// picture in the view, a slider moved, a trip to the filters tab and back, a preset chosen.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingRender.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyleOptionSlider>
#include <QTest>

namespace
{
/// Hue in degrees (0..360) and chroma (max - min, 0..255) of a pixel.
void hueAndChroma(QRgb p, double &hue, double &chroma)
{
    const double r = qRed(p), g = qGreen(p), b = qBlue(p);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    chroma = mx - mn;
    hue = 0;
    if (chroma <= 0)
        return;
    if (mx == r)
        hue = 60.0 * std::fmod((g - b) / chroma + 6.0, 6.0);
    else if (mx == g)
        hue = 60.0 * ((b - r) / chroma + 2.0);
    else
        hue = 60.0 * ((r - g) / chroma + 4.0);
}

/// Mean chroma of `picture` over the pixels that are coloured (chroma above 12) in `reference` with
/// a hue inside [from, to) degrees; -1 when there are none.
double meanChroma(const QImage &picture, const QImage &reference, double from, double to)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            double hue, chroma;
            hueAndChroma(reference.pixel(x, y), hue, chroma);
            if (chroma <= 12 || hue < from || hue >= to)
                continue;
            double h2, c2;
            hueAndChroma(picture.pixel(x, y), h2, c2);
            sum += c2;
            ++count;
        }
    return count > 100 ? sum / double(count) : -1.0;
}
} // namespace

class toneMappingStory : public windowStory
{
  protected:
    /// The view's picture against the full render of the same settings, both at the size the view
    /// shows the image.
    void expectViewMatchesRender(const QString &name)
    {
        const QRect area = imageRectInView();
        ASSERT_FALSE(area.isEmpty()) << "the view maps points into the image";
        const QImage shown = grabView().copy(area);
        keepPicture(shown, name);
        const QImage reference = fullRenderOfView(area.size());
        ASSERT_FALSE(reference.isNull());
        keepPicture(reference, name + " (reference)");
        EXPECT_GT(distinctColours(shown), 200) << "a picture, not a flat box";
        // The preview is tone-mapped at screen size from the screen caches while the reference is
        // rendered at full size and scaled afterwards: they agree to a few levels on average.
        EXPECT_LT(meanDifference(shown, reference), 6.0);
    }
};

TEST_F(toneMappingStory, bracketToPictureSliderTabsAndPreset)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    EXPECT_EQ(window->processingTabs->currentIndex(), 1);
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 1 first preview"));
    keepPicture(window->grab().toImage(), "story tone mapping 1 window");

    // The navigator's thumbnail is the same picture, small.
    const mainWorkspace *workspace = window->workspace;
    ASSERT_GT(workspace->resultThumbnailWidth, 0);
    const QImage thumbnail =
        QImage(reinterpret_cast<const uchar *>(workspace->resultThumbnail.constData()), workspace->resultThumbnailWidth,
               workspace->resultThumbnailHeight, 3 * workspace->resultThumbnailWidth, QImage::Format_RGB888)
            .copy();
    keepPicture(thumbnail, "story tone mapping 1 navigator thumbnail");
    EXPECT_LT(meanDifference(thumbnail, fullRenderOfView(thumbnail.size(), false)), 8.0);

    // A slider moved by the keyboard: the picture changes and still matches the render.
    const QImage before = grabView().copy(imageRectInView());
    slider *compression = window->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    const double startValue = compression->value();
    dragSlider(compression->innerSlider, 60);
    EXPECT_GT(compression->value(), startValue) << "the drag moved the slider";
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    EXPECT_GT(meanDifference(before, grabView().copy(imageRectInView())), 1.0) << "the picture follows the slider";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 2 slider"));

    // To the filters (full render) and back: the tone-mapped picture still follows the sliders.
    window->processingTabs->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return window->project->images.resultPostProcessed && !window->postProcess.worker; }));
    ASSERT_TRUE(settle());
    window->processingTabs->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 3 back from filters"));
    const QImage back = grabView().copy(imageRectInView());
    dragSlider(compression->innerSlider, -120);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    EXPECT_GT(meanDifference(back, grabView().copy(imageRectInView())), 1.0) << "the sliders still steer the view";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 4 slider after filters"));

    // A preset clicked: the sliders take its values and the picture changes.
    presetItem *tile = nullptr;
    for (presetItem *candidate : window->presetItems)
        if (candidate->builtIn && !candidate->isDefault && candidate->id != 0xF000 && candidate->isVisible() &&
            candidate->settings.compression != window->project->tm.layerSettings[0].compression) {
            tile = candidate;
            break;
        }
    ASSERT_NE(tile, nullptr) << "a built-in preset that differs from the current settings";
    const QImage beforePreset = grabView().copy(imageRectInView());
    window->presetScroll->ensureWidgetVisible(tile);
    QTest::mouseClick(tile->thumbnailLabel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->project->tm.layerSettings[0].presetId, tile->id);
    EXPECT_NEAR(compression->value(), tile->settings.compression, 1e-9) << "the slider shows the preset's value";
    EXPECT_GT(meanDifference(beforePreset, grabView().copy(imageRectInView())), 1.0)
        << "the picture follows the preset";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 5 preset"));
}

// Compression, then Gamma, each dragged quickly and let go while the live picture of the last move
// is still being made: the release waits for that picture, and each history row holds the values
// its text names, which selecting the row brings back.
TEST_F(toneMappingStory, aQuickDragsHistoryRowBringsBackTheValueItsTextNames)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    const tmSettings_t &record = window->project->tm.layerSettings[0];
    const struct {
        int row;
        const char *name;
        const double tmSettings_t::*value;
    } cases[] = {{tonemappingGroup::compressionRow, "Compression", &tmSettings_t::compression},
                 {tonemappingGroup::gammaRow, "Gamma", &tmSettings_t::gamma}};
    QStringList rowTexts;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slider *control = window->toneMappingPanel->sliders[c.row];
        QSlider *inner = control->innerSlider;
        QStyleOptionSlider option;
        option.initFrom(inner);
        option.orientation = inner->orientation();
        option.minimum = inner->minimum();
        option.maximum = inner->maximum();
        option.sliderPosition = inner->sliderPosition();
        option.sliderValue = inner->value();
        const QPoint from =
            inner->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, inner).center();
        const int rows = window->historyList->count();
        const double before = control->value();
        // Press, two moves and the release, as a quick hand sends them: nothing is handled between.
        QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, from);
        for (const int dx : {11, 20}) {
            const QPoint at = from + QPoint(dx, 0);
            QMouseEvent move(QEvent::MouseMove, at, inner->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(inner, &move);
        }
        ASSERT_TRUE(toneMappingBusy) << "the live picture of the moves is being made as the handle is let go";
        QTest::mouseRelease(inner, Qt::LeftButton, Qt::NoModifier, from + QPoint(20, 0));
        const double released = control->value();
        ASSERT_GT(released, before) << "the drag moved the slider";
        ASSERT_TRUE(settle());
        EXPECT_NEAR(record.*c.value, released, 1e-9) << "the layer takes the value the slider was let go at";
        ASSERT_EQ(window->historyList->count(), rows + 1);
        const auto *row = static_cast<historyItem *>(
            window->historyList->itemWidget(window->historyList->item(window->historyList->count() - 1)));
        rowTexts << row->text();
        EXPECT_EQ(row->text(), QString("%1: %2").arg(c.name).arg(released, 0, 'f', 2));
    }
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping quick drags"));

    // Each row, selected with a click, brings back the value its text names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int at = -1;
        for (int i = 0; i < window->historyList->count(); ++i)
            if (static_cast<historyItem *>(window->historyList->itemWidget(window->historyList->item(i)))
                    ->text()
                    .startsWith(QString(c.name) + ": "))
                at = i;
        ASSERT_GE(at, 0);
        const QString text =
            static_cast<historyItem *>(window->historyList->itemWidget(window->historyList->item(at)))->text();
        const double named = QRegularExpression(": ([0-9.]+)$").match(text).captured(1).toDouble();
        QWidget *list = window->historyList->viewport();
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier,
                          window->historyList->visualItemRect(window->historyList->item(at)).center());
        ASSERT_TRUE(settle());
        ASSERT_EQ(window->historyList->currentRow(), at);
        EXPECT_NEAR(record.*c.value, named, 0.005) << text.toStdString();
        EXPECT_NEAR(window->toneMappingPanel->sliders[c.row]->value(), named, 0.005) << text.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping quick drags gamma row"));
}

// The small switch in the corner of the view shows a drawn picture (a dark and a light half), and
// a click on it changes the view's empty background.
TEST_F(toneMappingStory, backgroundSwitchShowsItsPictureAndChangesTheBackground)
{
    ASSERT_TRUE(startProgram());
    QPushButton *button = window->workspace->backgroundButton;
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 20000));
    handlePostedEvents();
    const QImage picture = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    keepPicture(picture.scaled(picture.size() * 8), "story background switch");
    int dark = 0, light = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int g = qGray(picture.pixel(x, y));
            dark += g < 60;
            light += g > 170;
        }
    EXPECT_GT(dark, 10) << "the dark half is drawn";
    EXPECT_GT(light, 10) << "the light half is drawn";

    const QColor before = grabView().pixelColor(4, 4);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_NE(grabView().pixelColor(4, 4), before) << "the view's background follows the switch";
}

TEST_F(toneMappingStory, hueSelectiveSaturationRaisedAtOrangeSaturatesOrangeAndLoweredGreysIt)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());

    colorSaturationGroup *panel = window->colorSaturationPanel;
    selectiveCurveTool *hueTool = panel->selectiveEditors[0];
    selectiveCurveToolArea *area = hueTool->area;
    if (!panel->opened)
        QTest::mouseClick(panel->titleButton, Qt::LeftButton);
    window->toneMappingScroll->ensureWidgetVisible(area);
    ASSERT_TRUE(waitUntil([&] { return area->isVisible() && area->areaWidth > 50; }, 10000));
    ASSERT_TRUE(settle());
    keepPicture(panel->grab().toImage(), "story hue saturation 0 panel");
    const QImage before = grabView().copy(imageRectInView());
    // The brown cabinet and walls (orange hues) and, for contrast, the bluish window light.
    const double orangeBefore = meanChroma(before, before, 15, 45);
    const double blueBefore = meanChroma(before, before, 190, 250);
    ASSERT_GT(orangeBefore, 0) << "the scene holds orange pixels";

    // A click high in the strip at 30 degrees adds a knee above neutral there.
    const int x = int((area->areaWidth - 1) * 30.0 / 360.0 + 0.5);
    const QPoint top(x, 1), bottom(x, area->areaHeight - 2);
    QTest::mouseMove(area, top);
    QTest::mouseClick(area, Qt::LeftButton, {}, top);
    ASSERT_EQ(area->knees.size(), 1);
    EXPECT_GT(area->knees[0].value, 0.9);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    const QImage raised = grabView().copy(imageRectInView());
    keepPicture(raised, "story hue saturation 1 orange raised");
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story hue saturation 1 orange raised"));
    const double orangeRaised = meanChroma(raised, before, 15, 45);
    EXPECT_GT(orangeRaised, orangeBefore * 1.3) << "raising the knee saturates orange";
    if (blueBefore > 0)
        EXPECT_NEAR(meanChroma(raised, before, 190, 250), blueBefore, blueBefore * 0.1) << "blue stays as it was";

    // The knee removed with a right click, a new one added low in the strip: orange loses its colour.
    // (Each change is one click: its press already carries the final curve to the picture.)
    QTest::mouseMove(area, top);
    ASSERT_TRUE(waitUntil([&] { return area->hoverIndex == 0; }, 5000)) << "the pointer is on the knee";
    QTest::mouseClick(area, Qt::RightButton, {}, top);
    ASSERT_TRUE(area->knees.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    EXPECT_LT(meanDifference(grabView().copy(imageRectInView()), before), 1.0) << "no knee: the picture as before";
    QTest::mouseMove(area, bottom);
    QTest::mouseClick(area, Qt::LeftButton, {}, bottom);
    ASSERT_EQ(area->knees.size(), 1);
    EXPECT_LT(area->knees[0].value, 0.1);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(settle());
    const QImage lowered = grabView().copy(imageRectInView());
    keepPicture(lowered, "story hue saturation 2 orange lowered");
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story hue saturation 2 orange lowered"));
    EXPECT_LT(meanChroma(lowered, before, 15, 45), orangeBefore * 0.7) << "lowering the knee greys orange";
}

namespace
{
/// Largest difference of one channel between two pictures over a square of `radius` around `at`.
int largestChangeAround(const QImage &a, const QImage &b, QPoint at, int radius)
{
    int largest = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
            if (!a.rect().contains(x, y) || !b.rect().contains(x, y))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

/// Mean grey level of a band of rows (fractions of the height) over the given columns.
double meanLevel(const QImage &picture, int x0, int x1, double fromRow, double toRow)
{
    double sum = 0;
    int count = 0;
    for (int y = int(picture.height() * fromRow); y < int(picture.height() * toRow); ++y)
        for (int x = x0; x < x1; ++x) {
            sum += qGray(picture.pixel(x, y));
            ++count;
        }
    return count ? sum / count : 0.0;
}
} // namespace

// The levels and tone-curve editors as the panels use them: both show the histogram of the picture
// in the view; they and the hue strip mark the colour under the pointer while it is over the
// picture; the levels editor's black point, dragged by its handle, reaches the picture and the tone
// curve's input ramp.
TEST_F(toneMappingStory, levelsAndCurveEditorsShowThePictureThePointerAndTheBlackPoint)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    histogramGroup *levelsPanel = window->histogramPanel;
    toneCurveGroup *curvePanel = window->toneCurvePanel;
    for (toolBox *panel : {static_cast<toolBox *>(levelsPanel), static_cast<toolBox *>(curvePanel)})
        if (!panel->opened)
            QTest::mouseClick(panel->titleButton, Qt::LeftButton);
    colorSaturationGroup *saturationPanel = window->colorSaturationPanel;
    if (!saturationPanel->opened)
        QTest::mouseClick(saturationPanel->titleButton, Qt::LeftButton);
    histogramToolArea *levels = levelsPanel->levelsEditor->area;
    toneCurveToolArea *curve = curvePanel->curveEditor->areas[0];
    selectiveCurveToolArea *hues = saturationPanel->selectiveEditors[0]->area;
    ASSERT_TRUE(waitUntil(
        [&] {
            return levels->isVisible() && curve->isVisible() && hues->isVisible() && levels->areaWidth > 80 &&
                   curve->innerWidth > 80 && hues->areaWidth > 80 && pictureAtRest();
        },
        20000));
    ASSERT_TRUE(settle());

    // The histograms: coloured bars in the levels editor, and a backdrop darker low in the curve's
    // plot, where the picture's tones pile up, than high up.
    const QImage levelsShown = levels->grab().toImage().scaled(levels->size());
    keepPicture(levelsShown, "story editors 1 levels");
    int coloured = 0;
    for (int y = 0; y < levels->histHeight; ++y)
        for (int x = 0; x < levelsShown.width(); ++x) {
            const QRgb p = levelsShown.pixel(x, y);
            coloured += qRed(p) != qGreen(p) || qGreen(p) != qBlue(p);
        }
    EXPECT_GT(coloured, levels->histHeight * levelsShown.width() / 20) << "the levels editor shows the histogram";
    const QImage curveShown = curve->grab().toImage().scaled(curve->size());
    keepPicture(curveShown, "story editors 2 curve");
    const QImage huesShown = hues->grab().toImage().scaled(hues->size());
    const int plotLeft = curve->marginX + 2, plotRight = curve->areaWidth - 2;
    const double plotBottom =
        meanLevel(curveShown.copy(0, 0, curve->areaWidth, curve->innerHeight), plotLeft, plotRight, 0.85, 0.97);
    const double plotTop =
        meanLevel(curveShown.copy(0, 0, curve->areaWidth, curve->innerHeight), plotLeft, plotRight, 0.03, 0.15);
    EXPECT_LT(plotBottom, plotTop - 3) << "the curve's backdrop shows the histogram";

    // The pointer over a mid-tone of the picture: the editors mark its colour.
    QWidget *view = window->workspace->imageArea;
    auto move = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    const QRect shown = imageRectInView();
    QPoint spot;
    for (int step = 1; step < 16 && spot.isNull(); ++step) {
        const QPoint at(shown.left() + shown.width() * step / 16, shown.center().y());
        move(at);
        // The hover sample is taken once the pointer has rested: its timer has fired.
        ASSERT_TRUE(waitUntil([&] { return !window->workspace->imageArea->moveTimer->isActive(); }, 30000));
        handlePostedEvents();
        if (levels->sample.l > 0.2 && levels->sample.l < 0.8)
            spot = at;
    }
    ASSERT_FALSE(spot.isNull()) << "a mid-tone on the picture's middle row";
    handlePostedEvents();
    const double l = levels->sample.l;
    EXPECT_EQ(curve->sample.l, l) << "the curve editor has the same colour";
    const QImage levelsMarked = levels->grab().toImage().scaled(levels->size());
    const QImage curveMarked = curve->grab().toImage().scaled(curve->size());
    const QPoint levelsMark(int(levels->areaWidth * l), levels->areaHeight - levels->handleSize / 2);
    EXPECT_GT(largestChangeAround(levelsShown, levelsMarked, levelsMark, 1), 8) << "the levels editor's mark";
    const int a = int(curve->innerWidth * l);
    const QPoint curveMark(a + curve->marginX,
                           int((curve->innerHeight - 1) - (curve->innerHeight - 1) * curve->curveSamples[a]));
    EXPECT_GT(largestChangeAround(curveShown, curveMarked, curveMark, 4), 20) << "the tone curve's mark";
    // On the hue strip the mark sits at the colour's hue, on the neutral line of an empty curve.
    const rgblDouble_t v = hues->sample;
    const double top = std::max({v.r, v.g, v.b}), chroma = top - std::min({v.r, v.g, v.b});
    double hue = 0;
    if (chroma > 1e-5)
        hue = top == v.r   ? 60.0 * std::fmod((v.g - v.b) / chroma + 6.0, 6.0)
              : top == v.g ? 60.0 * ((v.b - v.r) / chroma + 2.0)
                           : 60.0 * ((v.r - v.g) / chroma + 4.0);
    const QPoint hueMark(int((hues->areaWidth - 1) * hue / 360.0 + 0.5),
                         int((hues->areaHeight - 1) - 0.5 * hues->areaHeight + 0.5));
    const QImage huesMarked = hues->grab().toImage().scaled(hues->size());
    EXPECT_GT(largestChangeAround(huesShown, huesMarked, hueMark, 4), 20) << "the hue strip's mark at " << hue;

    // Leaving the view takes both marks away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    handlePostedEvents();
    EXPECT_LT(levels->sample.l, 0);
    EXPECT_LE(largestChangeAround(levelsShown, levels->grab().toImage().scaled(levels->size()), levelsMark, 1), 2);
    EXPECT_LE(largestChangeAround(curveShown, curve->grab().toImage().scaled(curve->size()), curveMark, 4), 2);
    EXPECT_LE(largestChangeAround(huesShown, hues->grab().toImage().scaled(hues->size()), hueMark, 4), 2);

    // The black point's handle dragged a quarter of the way in: a darker picture, and the tone
    // curve's input ramp black up to the new black point.
    const QImage before = grabView().copy(imageRectInView());
    const int handleRow = levels->areaHeight - 2;
    const QPoint from(int(levels->areaWidth * levels->blackPoint), handleRow);
    const QPoint to(levels->areaWidth / 4, handleRow);
    // A quick hand: the handle is let go while the picture of its last move is still being made.
    dragWithButton(levels, from, to, 6);
    EXPECT_NEAR(levels->blackPoint, 0.25, 0.02) << "the handle took the black point";
    // The layer keeps its points on the histogram's 4,096 bins.
    const double &layerBlack = window->project->tm.layerSettings[window->project->tm.currentLayer].blackPointValue;
    waitUntil([&] { return pictureAtRest() && std::fabs(layerBlack - levels->blackPoint) < 1.0 / 4095; }, 20000);
    EXPECT_NEAR(layerBlack, levels->blackPoint, 1.0 / 4095) << "the picture is made with the handle's black point";
    EXPECT_EQ(curve->blackPoint, levels->blackPoint) << "the tone curve took the same black point";
    QImage after = grabView().copy(imageRectInView());
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!settle())
                return false;
            const QImage again = grabView().copy(imageRectInView());
            const bool settled = pictureAtRest() && meanDifference(again, after) < 0.05;
            after = again;
            return settled;
        },
        30000));
    keepPicture(after, "story editors 3 black point raised");
    EXPECT_LT(meanLevel(after, 0, after.width(), 0, 1), meanLevel(before, 0, before.width(), 0, 1) - 3)
        << "a higher black point darkens the picture";
    const QImage ramp = curve->grab().toImage().scaled(curve->size());
    keepPicture(ramp, "story editors 4 curve ramp");
    const int rampRow = curve->innerHeight + curve->marginY / 2 + 1;
    const QColor belowBlack = ramp.pixelColor(curve->marginX + int(curve->innerWidth * curve->blackPoint / 2), rampRow);
    const QColor midway =
        ramp.pixelColor(curve->marginX + int(curve->innerWidth * (curve->blackPoint + curve->whitePoint) / 2), rampRow);
    EXPECT_LE(belowBlack.value(), 8) << "the ramp is black below the black point";
    EXPECT_NEAR(midway.value(), 127, 12) << "and mid grey half way to the white point";

    // A clip percentage typed while the picture of another quick drag is still being made.
    const QPoint white(int(levels->areaWidth * levels->whitePoint) - 1, handleRow);
    dragWithButton(levels, white, white - QPoint(levels->areaWidth / 10, 0), 6);
    QDoubleSpinBox *blackBox = levelsPanel->levelsEditor->blackClipBox;
    blackBox->setFocus();
    blackBox->selectAll();
    QTest::keyClicks(blackBox, "2");
    EXPECT_EQ(blackBox->value(), 2.0);
    const tmSettings_t &layer = window->project->tm.layerSettings[window->project->tm.currentLayer];
    waitUntil([&] { return pictureAtRest() && std::fabs(layer.blackClipPercent - 2.0) < 0.1; }, 20000);
    // The layer keeps the percentage that its point on the bins gives.
    EXPECT_NEAR(layer.blackClipPercent, 2.0, 0.1) << "the typed percentage reaches the layer";
    EXPECT_NEAR(levels->blackPoint, layer.blackPointValue, 1.0 / 4095) << "and the handle shows its point";
}

// The white knot of the tone curve pulled down with the keys only: the picture darkens, and the
// settings saved afterwards (and the history step the keys made) hold that curve, not a straight one.
TEST_F(toneMappingStory, curveMovedWithTheKeysIsKeptInSavedSettings)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    toneCurveGroup *curvePanel = window->toneCurvePanel;
    if (!curvePanel->opened)
        QTest::mouseClick(curvePanel->titleButton, Qt::LeftButton);
    toneCurveTool *editor = curvePanel->curveEditor;
    toneCurveToolArea *curve = editor->areas[0];
    ASSERT_TRUE(waitUntil([&] { return curve->isVisible() && curve->innerWidth > 80 && pictureAtRest(); }, 20000));
    // Automatic clipping off, so that the levels do not stretch the lowered highlights back.
    histogramGroup *levelsPanel = window->histogramPanel;
    if (!levelsPanel->opened)
        QTest::mouseClick(levelsPanel->titleButton, Qt::LeftButton);
    histogramTool *levels = levelsPanel->levelsEditor;
    ASSERT_TRUE(waitUntil([&] { return levels->lockButton->isVisible(); }, 20000));
    if (levels->locked)
        QTest::mouseClick(levels->lockButton, Qt::LeftButton);
    ASSERT_FALSE(levels->locked);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage before = grabView().copy(imageRectInView());

    // The pointer enters the plot (which takes the keys), "+" picks the white knot, Down lowers it.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(curve, &enter);
    QTest::keyClick(curve, Qt::Key_Plus);
    const int steps = curve->height() / 4;
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(curve, Qt::Key_Down);
    const double whiteOut = 1.0 - steps / double(curve->height());
    ASSERT_EQ(curve->knots.size(), 2);
    ASSERT_NEAR(curve->knots[1].y(), whiteOut, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage after = grabView().copy(imageRectInView());
    keepPicture(after, "story curve keys 1 white knot lowered");
    EXPECT_LT(meanLevel(after, 0, after.width(), 0, 1), meanLevel(before, 0, before.width(), 0, 1) - 3)
        << "a lower white knot darkens the picture";

    const QString saved = root + "/keys curve.lmsx";
    mainWindow::settingsFileDialogHook = [&](bool, const QString &, const QString &, const QString &) { return saved; };
    window->saveSettingsSlot();
    mainWindow::settingsFileDialogHook = nullptr;
    tmSettings_t back = defaultSettings();
    ASSERT_EQ(loadSettingsFile(saved, false, &back, true), settingsFileLoaded);
    EXPECT_FALSE(back.curve[0].identity) << "the saved settings hold the edited curve";
    ASSERT_EQ(back.curve[0].points.size(), 2);
    EXPECT_NEAR(back.curve[0].points[1].y(), whiteOut, 1e-3);
}

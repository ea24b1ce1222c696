// A photographer's first picture: a bracket dropped on the window, "Generate HDR", the tone-mapped
// picture in the view, a slider moved, a trip to the filters tab and back, a preset chosen.
#include "tests/mainwindow/windowStory.h"

#include "core/processGlobals.h"
#include "hdr/generateHDR.h"
#include "image/processingProject.h"
#include "mainwindow/presetLibrary.h"
#include "tonemap/toneMappingRender.h"
#include "tonemap/tonemappingGroup.h"
#include "tools/colorSaturationGroup.h"
#include "ui/myQSlider.h"
#include "ui/myQTabWidget.h"
#include "ui/myScrollArea.h"
#include "ui/presetItem.h"
#include "ui/presetThumbnailItem.h"
#include "ui/selectiveCurveTool.h"
#include "ui/selectiveCurveToolArea.h"
#include "ui/slider.h"
#include "view/mainImageArea.h"
#include "view/mainWorkspace.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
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
    idle(800);
    EXPECT_GT(meanDifference(before, grabView().copy(imageRectInView())), 1.0) << "the picture follows the slider";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 2 slider"));

    // To the filters (full render) and back: the tone-mapped picture still follows the sliders.
    window->processingTabs->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return window->project->resultPostProcessed && !window->postProcess.worker; }));
    idle(300);
    window->processingTabs->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    idle(800);
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 3 back from filters"));
    const QImage back = grabView().copy(imageRectInView());
    dragSlider(compression->innerSlider, -120);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    idle(800);
    EXPECT_GT(meanDifference(back, grabView().copy(imageRectInView())), 1.0) << "the sliders still steer the view";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 4 slider after filters"));

    // A preset clicked: the sliders take its values and the picture changes.
    presetItem *tile = nullptr;
    for (presetItem *candidate : window->presetItems)
        if (candidate->builtIn && !candidate->isDefault && candidate->id != 0xF000 && candidate->isVisible() &&
            candidate->settings.compression != window->project->layerSettings[0].compression) {
            tile = candidate;
            break;
        }
    ASSERT_NE(tile, nullptr) << "a built-in preset that differs from the current settings";
    const QImage beforePreset = grabView().copy(imageRectInView());
    window->presetScroll->ensureWidgetVisible(tile);
    QTest::mouseClick(tile->thumbnailLabel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    idle(800);
    EXPECT_EQ(window->project->layerSettings[0].presetId, tile->id);
    EXPECT_NEAR(compression->value(), tile->settings.compression, 1e-9) << "the slider shows the preset's value";
    EXPECT_GT(meanDifference(beforePreset, grabView().copy(imageRectInView())), 1.0)
        << "the picture follows the preset";
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story tone mapping 5 preset"));
}

// The small switch in the corner of the view shows a drawn picture (a dark and a light half), and
// a click on it changes the view's empty background.
TEST_F(toneMappingStory, backgroundSwitchShowsItsPictureAndChangesTheBackground)
{
    ASSERT_TRUE(startProgram());
    QPushButton *button = window->workspace->backgroundButton;
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 20000));
    idle(200);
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
    idle(200);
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
    idle(300);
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
    idle(800);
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
    idle(800);
    EXPECT_LT(meanDifference(grabView().copy(imageRectInView()), before), 1.0) << "no knee: the picture as before";
    QTest::mouseMove(area, bottom);
    QTest::mouseClick(area, Qt::LeftButton, {}, bottom);
    ASSERT_EQ(area->knees.size(), 1);
    EXPECT_LT(area->knees[0].value, 0.1);
    ASSERT_TRUE(waitUntil([&] { return !toneMappingBusy && !window->toneMappingPreview.worker; }));
    idle(800);
    const QImage lowered = grabView().copy(imageRectInView());
    keepPicture(lowered, "story hue saturation 2 orange lowered");
    ASSERT_NO_FATAL_FAILURE(expectViewMatchesRender("story hue saturation 2 orange lowered"));
    EXPECT_LT(meanChroma(lowered, before, 15, 45), orangeBefore * 0.7) << "lowering the knee greys orange";
}

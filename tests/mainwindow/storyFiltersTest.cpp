// A photographer finishing a picture with the filters: the bracket merged, the filters page opened,
// the Gaussian blur's sliders dragged and applied, an unsharp mask applied on top and undone, and
// the result saved. The view and the saved file are held against a textbook blur of the full-size
// render.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/tools/colorPicker.h"
#include "gui/tools/colorSample.h"
#include "gui/tools/hEditor.h"
#include "gui/tools/hsvEditor.h"
#include "gui/tools/svEditor.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <lcms2.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
/// Textbook Gaussian blur blended by opacity: rows (truncated to integers), then columns, each tap
/// exp(-k^2 / 2 sigma^2) and the weights renormalised where the image ends.
std::vector<uint16_t> textbookBlur(const std::vector<uint16_t> &in, int w, int h, double sigma, int radius,
                                   double opacity)
{
    auto g = [&](int k) { return std::exp(-double(k * k) / (2 * sigma * sigma)); };
    std::vector<uint16_t> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (x + k >= 0 && x + k < w) {
                        s += g(k) * in[(size_t(y) * w + x + k) * 3 + c];
                        ws += g(k);
                    }
                rows[(size_t(y) * w + x) * 3 + c] = uint16_t(int(s / ws));
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (y + k >= 0 && y + k < h) {
                        s += g(k) * rows[(size_t(y + k) * w + x) * 3 + c];
                        ws += g(k);
                    }
                const size_t i = (size_t(y) * w + x) * 3 + c;
                out[i] = uint16_t(int(in[i] * (1.0 - opacity) + opacity * (s / ws)));
            }
    return out;
}

/// The radius at which a Gaussian of this sigma falls below a thousandth of its one-sided sum.
int cutOffRadius(double sigma)
{
    double sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += std::exp(-double(i * i) / (2 * sigma * sigma));
    for (int i = 1; i < 64; ++i)
        if (std::exp(-double(i * i) / (2 * sigma * sigma)) / sum < 0.001)
            return i;
    return 64;
}

/// Sample/target balance of one picture written out from its definition: per pixel the luminance L
/// weighs the shadows by (1-L)^2, the midtones by 1-(2L-1)^2 and the highlights by L^2; per channel
/// each row whose sample and target are not 0 scales the value by target over sample (plus 0.01
/// for midtones and highlights).
std::vector<uint16_t> textbookBalance(const std::vector<uint16_t> &in, const double sample[3][3],
                                      const double target[3][3], double opacity)
{
    std::vector<uint16_t> out(in.size());
    for (size_t i = 0; i < in.size(); i += 3) {
        const double l = (0.3086 * in[i] + 0.6094 * in[i + 1] + 0.082 * in[i + 2]) / 65535.0;
        const double weight[3] = {(1 - l) * (1 - l), 1 - (2 * l - 1) * (2 * l - 1), l * l};
        for (int c = 0; c < 3; ++c) {
            double v = in[i + c] / 65535.0;
            for (int row = 0; row < 3; ++row) {
                const double s = sample[row][c], t = target[row][c];
                if (s != 0 && t != 0)
                    v = v * (1 - weight[row]) + v * weight[row] * t / (row == 0 ? s : s + 0.01);
            }
            out[i + c] = uint16_t(int(in[i + c] * (1 - opacity) + opacity * std::min(v, 1.0) * 65535.0));
        }
    }
    return out;
}

int maxDifference(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return a.size() == b.size() ? worst : 65536;
}
} // namespace

class filtersStory : public windowStory
{
  protected:
    std::vector<uint16_t> result() const
    {
        const pyramidLevel_t &l = window->project->images.resultImage.levels[0];
        return std::vector<uint16_t>(l.usData, l.usData + size_t(l.width) * l.height * 3);
    }

    /// A 16-bit RGB picture as the screen shows it (through the display transform), 8 bits.
    QImage displayed(const std::vector<uint16_t> &pixels, int w, int h) const
    {
        processingProject *project = window->project;
        QImage picture(w, h, QImage::Format_RGB888);
        std::vector<uint16_t> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::copy(&pixels[(size_t(y) * w + x) * 3], &pixels[(size_t(y) * w + x) * 3] + 3, &row[4 * x]);
                row[4 * x + 3] = 65535;
            }
            if (project->colour.ready() && !project->colour.sameProfiles() && project->colour.toDisplayRgba16())
                cmsDoTransform(project->colour.toDisplayRgba16(), row.data(), row.data(), cmsUInt32Number(w));
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    picture.scanLine(y)[3 * x + c] = uchar(row[4 * x + c] >> 8);
        }
        return picture;
    }

    /// The view's picture, and the reference shown the same way at the same size.
    void compareView(const std::vector<uint16_t> &reference, const QString &name, double *toReference, QImage *shown)
    {
        const QRect area = imageRectInView();
        ASSERT_FALSE(area.isEmpty());
        *shown = grabView().copy(area);
        keepPicture(*shown, name);
        const pyramidLevel_t &l = window->project->images.resultImage.levels[0];
        QImage expected = displayed(reference, l.width, l.height);
        const QRect part = visibleImagePart();
        if (!part.isEmpty())
            expected = expected.copy(part);
        expected = expected.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        keepPicture(expected, name + " (reference)");
        *toReference = meanDifference(*shown, expected);
    }

    /// Opens the filters tab by a click and waits for the full-size render.
    void openFiltersTab()
    {
        QTabBar *tabs = window->processingTabs->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        ASSERT_TRUE(
            waitUntil([&] { return window->project->images.resultPostProcessed && !window->postProcess.worker; }));
        ASSERT_TRUE(settle());
    }

    /// How many of the five filter panels offer their Undo.
    int undoButtonsEnabled() const
    {
        int enabled = 0;
        for (filterPanel *panel :
             {static_cast<filterPanel *>(window->gaussianBlurPanel), static_cast<filterPanel *>(window->sharpenPanel),
              static_cast<filterPanel *>(window->medianFilterPanel),
              static_cast<filterPanel *>(window->bilateralFilterPanel),
              static_cast<filterPanel *>(window->sampleTargetBalancePanel)})
            enabled += panel->undoButton->isEnabled();
        return enabled;
    }

    void openPanel(toolBox *panel)
    {
        if (!panel->opened)
            QTest::mouseClick(panel->titleButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return panel->opened; }, 5000));
        ASSERT_TRUE(settle());
    }
};

TEST_F(filtersStory, blurAppliedSharpenUndoneAndSaved)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes(); // "Yes" to rendering at full size
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());

    // The filters tab, clicked: the full-size render is asked for and shown.
    ASSERT_NO_FATAL_FAILURE(openFiltersTab());
    EXPECT_EQ(window->processingTabs->currentIndex(), 2);
    const pyramidLevel_t &level = window->project->images.resultImage.levels[0];
    const int w = level.width, h = level.height;
    const std::vector<uint16_t> original = result();
    double difference = 0;
    QImage before;
    ASSERT_NO_FATAL_FAILURE(compareView(original, "story filters 1 full-size render", &difference, &before));
    // The view scales the picture its own way: a few levels on average.
    EXPECT_LT(difference, 6.0) << "the view shows the full-size render";

    // The Gaussian blur panel: opacity dragged to the top, sigma dragged up from its default.
    gaussianBlurGroup *blur = window->gaussianBlurPanel;
    ASSERT_NO_FATAL_FAILURE(openPanel(blur));
    EXPECT_DOUBLE_EQ(blur->opacitySlider->value(), 0.5);
    EXPECT_DOUBLE_EQ(blur->sigmaSlider->value(), 5.0);
    keepPicture(blur->grab().toImage(), "story filters 2 blur panel");
    dragSlider(blur->opacitySlider->innerSlider, 400);
    dragSlider(blur->sigmaSlider->innerSlider, 40);
    const double opacity = blur->opacitySlider->value(), sigma = blur->sigmaSlider->value();
    EXPECT_DOUBLE_EQ(opacity, 1.0) << "dragged to the end";
    EXPECT_GT(sigma, 5.0) << "dragged up";
    EXPECT_LE(sigma, 20.0);
    for (filterPanel *panel : {static_cast<filterPanel *>(blur), static_cast<filterPanel *>(window->sharpenPanel)})
        EXPECT_FALSE(panel->undoButton->isEnabled());

    QTest::mouseClick(blur->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->postProcess.worker; }));
    ASSERT_TRUE(settle());
    const std::vector<uint16_t> blurred = textbookBlur(original, w, h, sigma, cutOffRadius(sigma), opacity);
    EXPECT_LE(maxDifference(result(), blurred), 1) << "the picture is the textbook blur of the render";
    QImage afterBlur;
    ASSERT_NO_FATAL_FAILURE(compareView(blurred, "story filters 3 blurred", &difference, &afterBlur));
    double toOriginalView = 0;
    QImage unused;
    ASSERT_NO_FATAL_FAILURE(compareView(original, "story filters 3 unfiltered", &toOriginalView, &unused));
    EXPECT_LT(difference, 6.0) << "the view shows the blurred picture";
    EXPECT_LT(2 * difference, toOriginalView) << "the view is the blurred picture, not the one before";
    EXPECT_GT(meanDifference(before, afterBlur), 2.0) << "the view changed";
    EXPECT_EQ(undoButtonsEnabled(), 5) << "one copy undoes the last filter, from any of the panels";

    // An unsharp mask on top, with its defaults; then undone from its own panel.
    sharpenGroup *sharpen = window->sharpenPanel;
    ASSERT_NO_FATAL_FAILURE(openPanel(sharpen));
    EXPECT_FALSE(blur->opened) << "opening a panel closes the others";
    QTest::mouseClick(sharpen->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->postProcess.worker; }));
    ASSERT_TRUE(settle());
    EXPECT_GT(maxDifference(result(), blurred), 100) << "the mask sharpened the picture";
    EXPECT_EQ(undoButtonsEnabled(), 5);
    // The blur panel's Undo undoes the last filter, the unsharp mask.
    ASSERT_NO_FATAL_FAILURE(openPanel(blur));
    QTest::mouseClick(blur->undoButton, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_LE(maxDifference(result(), blurred), 1) << "Undo returns to the picture after the first Apply";
    QImage afterUndo;
    ASSERT_NO_FATAL_FAILURE(compareView(blurred, "story filters 4 sharpen undone", &difference, &afterUndo));
    EXPECT_LT(difference, 6.0);
    EXPECT_LT(meanDifference(afterUndo, afterBlur), 0.5) << "the view shows the blurred picture again";
    EXPECT_EQ(undoButtonsEnabled(), 0) << "one step of undo";
    keepPicture(window->grab().toImage(), "story filters 5 window");

    // Saved: the file holds the blurred picture, not the render before the filter.
    const QString target = root + "/filtered.tif";
    window->saveResultSlot(false, nullptr, false, target);
    ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && !QApplication::activeModalWidget(); }));
    handlePostedEvents();
    ASSERT_TRUE(QFile::exists(target)) << boxTexts.join("|").toStdString();
    const QImage saved = QImage(target).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(saved.size(), QSize(w, h));
    auto eightBit = [&](const std::vector<uint16_t> &pixels) {
        QImage picture(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x)
                picture.scanLine(y)[x] = uchar(pixels[size_t(y) * w * 3 + x] >> 8);
        return picture;
    };
    const double toBlurred = meanDifference(saved, eightBit(blurred));
    const double toOriginal = meanDifference(saved, eightBit(original));
    EXPECT_LT(toBlurred, 2.0);
    EXPECT_LT(2 * toBlurred, toOriginal) << "the filter reached the file";
}

TEST_F(filtersStory, highlightsSampledFromThePictureAndMovedToAPickedTarget)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    ASSERT_NO_FATAL_FAILURE(openFiltersTab());
    const std::vector<uint16_t> original = result();
    sampleTargetBalanceGroup *balance = window->sampleTargetBalancePanel;
    ASSERT_NO_FATAL_FAILURE(openPanel(balance));

    // The highlights eyedropper, then a click on the bright window of the picture.
    QTest::mouseClick(balance->sampleButtons[2], Qt::LeftButton);
    EXPECT_EQ(window->sampleMode, 6);
    const QRect area = imageRectInView();
    ASSERT_FALSE(area.isEmpty());
    QTest::mouseClick(window->workspace->imageArea, Qt::LeftButton, {},
                      area.topLeft() + QPoint(area.width() / 5, area.height() / 5));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(balance->sampleButtons[2]->isChecked()) << "the sample ends the sampling";
    const QColor sampled = balance->swatches[2][0]->firstColor;
    EXPECT_GT(sampled.lightness(), 150) << "the window is bright";
    EXPECT_EQ(balance->swatches[2][1]->firstColor, sampled);
    EXPECT_EQ(balance->swatches[0][0]->firstColor, QColor(Qt::black)) << "the other rows stay as they were";

    // The target swatch opens "Select color"; a click in its square picks a warmer, darker colour.
    bool pickerShown = false;
    whenReady([] { return qobject_cast<colorPicker *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *picker = qobject_cast<colorPicker *>(QApplication::activeModalWidget());
                  pickerShown = true;
                  EXPECT_EQ(picker->windowTitle(), "Select color");
                  keepPicture(picker->grab().toImage(), "story filters 6 select color");
                  QTest::mouseClick(picker->editor->strip, Qt::LeftButton, {}, QPoint(12, 20));
                  QTest::mouseClick(picker->editor->square, Qt::LeftButton, {}, QPoint(120, 60));
                  QTest::mouseClick(picker->okButton, Qt::LeftButton);
              });
    QTest::mouseClick(balance->swatches[2][1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pickerShown && !QApplication::activeModalWidget(); }, 10000));
    const QColor target = balance->swatches[2][1]->firstColor;
    EXPECT_NE(target, sampled) << "the target took the picked colour";
    keepPicture(balance->grab().toImage(), "story filters 7 balance panel");

    QTest::mouseClick(balance->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->postProcess.worker; }));
    ASSERT_TRUE(settle());
    double samples[3][3] = {}, targets[3][3] = {};
    for (int c = 0; c < 3; ++c) {
        samples[2][c] = (c == 0 ? sampled.redF() : c == 1 ? sampled.greenF() : sampled.blueF());
        targets[2][c] = (c == 0 ? target.redF() : c == 1 ? target.greenF() : target.blueF());
    }
    const std::vector<uint16_t> balanced = textbookBalance(original, samples, targets, 1.0);
    EXPECT_LE(maxDifference(result(), balanced), 1) << "the highlights moved from the sample to the target";
    EXPECT_GT(maxDifference(result(), original), 1000);
    double difference = 0, toOriginalView = 0;
    QImage shown, unused;
    ASSERT_NO_FATAL_FAILURE(compareView(balanced, "story filters 8 balanced", &difference, &shown));
    ASSERT_NO_FATAL_FAILURE(compareView(original, "story filters 8 unbalanced", &toOriginalView, &unused));
    EXPECT_LT(difference, 6.0);
    EXPECT_LT(difference, toOriginalView) << "the view shows the balanced picture";
    EXPECT_TRUE(balance->undoButton->isEnabled());
    EXPECT_EQ(undoButtonsEnabled(), 5);
}

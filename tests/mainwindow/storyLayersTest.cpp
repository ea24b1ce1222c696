// A photographer brightens one part of the picture: layers switched on, a layer added, its mask
// painted with the mouse, a tone-mapping slider moved on that layer, the result saved.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/view/maskPaint.h"
#include "gui/hdr/generateHDR.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/colorAdjustGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/tools/vignetteGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/foldButton.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "gui/view/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace
{
/// Distance from point p to the segment a-b.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    const double t = len2 > 0 ? std::clamp(((p - a).x() * d.x() + (p - a).y() * d.y()) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

/// Mean absolute channel difference of two same-sized pictures over the pixels whose distance to
/// the stroke a-b (in the pictures' own pixels) lies in [near, far).
double meanDifferenceInBand(const QImage &x, const QImage &y, QPointF a, QPointF b, double near, double far)
{
    double sum = 0;
    int64_t count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const double d = distanceToSegment(QPointF(col + 0.5, row + 0.5), a, b);
            if (d < near || d >= far)
                continue;
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return count ? sum / double(count) : -1.0;
}
} // namespace

class layersStory : public windowStory
{
  protected:
    void waitForPicture()
    {
        ASSERT_TRUE(waitUntil([&] { return window->project->standing.tmPrepared() && pictureAtRest(); }));
        ASSERT_TRUE(settle());
    }

    QImage shownPicture() const { return grabView().copy(imageRectInView()); }

    /// Ctrl+L and "Add": layer 1, current, with its picture shown.
    void addLayerOne()
    {
        layersTool *layers = window->layers;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return layers->isVisible(); }, 10000)) << "Ctrl+L shows the layers panel";
        QTest::mouseClick(layers->addButton, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
        ASSERT_EQ(window->project->tm.currentLayer, 1);
    }

    /// A layer 1 (see addLayerOne) and a horizontal stroke through the left third of the picture with
    /// the largest brush, the overlay off: its mask holds the stroke. a and b are the stroke's ends.
    void paintLayerOne(QPoint &a, QPoint &b)
    {
        layersTool *layers = window->layers;
        mainImageArea *view = window->workspace->imageArea;
        ASSERT_NO_FATAL_FAILURE(addLayerOne());
        QTest::mouseClick(layers->maskVisibleButton, Qt::LeftButton);
        if (layers->intelligentCheck->isChecked())
            QTest::mouseClick(layers->intelligentCheck, Qt::LeftButton, {},
                              QPoint(5, layers->intelligentCheck->height() / 2));
        ASSERT_TRUE(settle());
        const QRect area = imageRectInView();
        a = QPoint(area.left() + area.width() / 6, area.top() + area.height() / 2);
        b = QPoint(area.left() + area.width() / 3, a.y());
        QTest::mouseMove(view, a);
        dragWithButton(view, a, b, 12);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
    }

    /// Saves the result under name as the program's save command does with a given name.
    QImage saveResult(const QString &name)
    {
        const QString path = root + "/" + name;
        window->saveResultSlot(false, nullptr, false, path);
        EXPECT_TRUE(waitUntil([&] { return !window->savePhoto.worker; }));
        handlePostedEvents();
        QImage saved(path);
        EXPECT_FALSE(saved.isNull()) << "the result is written: " << path.toStdString();
        return saved.convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(layersStory, aMaskPaintedInTheWindowLimitsALayersToneMappingToWhereItWasPainted)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"SavingResult/Format=1", "SavingResult/TransferExif=false"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    layersTool *layers = window->layers;
    mainImageArea *view = window->workspace->imageArea;

    // Ctrl+L: layer mode with its panel above the view, the base image only.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return layers->isVisible(); }, 10000)) << "Ctrl+L shows the layers panel";
    EXPECT_TRUE(window->project->tm.layersEnabled);
    EXPECT_FALSE(layers->rows[1]->isVisible());
    EXPECT_FALSE(layers->maskOptions->isEnabled()) << "nothing to paint on the base image";

    // Add: layer 1 with the base image's settings, current, its mask empty and shown.
    QTest::mouseClick(layers->addButton, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_EQ(window->project->tm.currentLayer, 1);
    EXPECT_TRUE(layers->rows[1]->isVisible());
    EXPECT_EQ(layers->rows[1]->nameLabel->text(), QString("Layer 1"));
    EXPECT_TRUE(layers->maskOptions->isEnabled());
    EXPECT_TRUE(view->isMaskPaintingActive());
    keepPicture(window->grab().toImage(), "story layers 1 layer added");
    keepPicture(layers->grab().toImage(), "story layers panel unfolded");
    for (toolBox *panel : std::initializer_list<toolBox *>{window->colorSaturationPanel, window->colorAdjustPanel,
                                                           window->vignettePanel})
        keepPicture(panel->grab().toImage(), "story panel " + panel->titleButton->text());

    // The mask overlay off and plain painting (no colour weighting), by clicks on the panel.
    QTest::mouseClick(layers->maskVisibleButton, Qt::LeftButton);
    if (layers->intelligentCheck->isChecked())
        QTest::mouseClick(layers->intelligentCheck, Qt::LeftButton, {},
                          QPoint(5, layers->intelligentCheck->height() / 2));
    EXPECT_EQ(view->maskPainter->displayMode, 0);
    EXPECT_FALSE(view->maskPainter->intelligent);
    ASSERT_TRUE(settle());
    const QImage before = shownPicture();
    keepPicture(before, "story layers 2 before painting");

    // A horizontal stroke through the left third of the picture, with the largest brush.
    const QRect area = imageRectInView();
    const QPoint a(area.left() + area.width() / 6, area.top() + area.height() / 2);
    const QPoint b(area.left() + area.width() / 3, a.y());
    QTest::mouseMove(view, a);
    dragWithButton(view, a, b, 12);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const double radius = view->maskPainter->brush.size / view->pixelRatio(); // widget pixels
    ASSERT_GT(radius, 10);
    const pyramidLevel_t &mask = window->project->images.layerMasks[1].levels[0];
    int painted = 0;
    for (int64_t i = 0; i < int64_t(mask.width) * mask.height; ++i)
        painted += mask.ucData[i] > 0;
    EXPECT_GT(painted, 0) << "the stroke reached the layer's mask";
    const QImage afterPainting = shownPicture();
    EXPECT_LT(meanDifference(before, afterPainting), 0.5) << "the layer has the base settings: nothing shows yet";
    const QImage savedBefore = saveResult("before.tif");

    // Compression raised on layer 1 by dragging its slider.
    slider *compression = window->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    const double base = window->project->tm.layerSettings[0].compression;
    dragSlider(compression->innerSlider, 80);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    EXPECT_GT(window->project->tm.layerSettings[1].compression, base);
    EXPECT_DOUBLE_EQ(window->project->tm.layerSettings[0].compression, base) << "the base image keeps its value";
    const QImage after = shownPicture();
    keepPicture(after, "story layers 3 after slider");
    keepPicture(window->grab().toImage(), "story layers 3 window");

    // On the view: the picture changed under the stroke and stayed where the brush never came.
    const QPointF va = a - area.topLeft() + QPointF(0.5, 0.5), vb = b - area.topLeft() + QPointF(0.5, 0.5);
    const double inside = meanDifferenceInBand(before, after, va, vb, 0, radius * 0.4);
    const double outside = meanDifferenceInBand(before, after, va, vb, radius * 1.5 + 4, 1e9);
    EXPECT_GT(inside, 3.0) << "the painted part follows the layer's slider";
    EXPECT_LT(outside, 0.5) << "the rest of the picture is the base image";

    // In the saved file, at full resolution: the same split.
    const QImage savedAfter = saveResult("after.tif");
    ASSERT_EQ(savedBefore.size(), savedAfter.size());
    ASSERT_EQ(savedAfter.width(), window->project->width);
    const double scale = double(savedAfter.width()) / area.width();
    const QPointF fa = (va - QPointF(0.5, 0.5)) * scale, fb = (vb - QPointF(0.5, 0.5)) * scale;
    const QImage smallBefore = savedBefore.scaled(savedBefore.size() / 4);
    const QImage smallAfter = savedAfter.scaled(savedAfter.size() / 4);
    const double fileInside =
        meanDifferenceInBand(smallBefore, smallAfter, fa / 4, fb / 4, 0, radius * scale * 0.4 / 4);
    const double fileOutside =
        meanDifferenceInBand(smallBefore, smallAfter, fa / 4, fb / 4, (radius * 1.5 + 4) * scale / 4, 1e9);
    EXPECT_GT(fileInside, 3.0) << "the saved picture changed where the mask was painted";
    EXPECT_LT(fileOutside, 0.5) << "and nowhere else";

    // Folded, the panel is a row of buttons and the view paints no more.
    QTest::mouseClick(layers->fold, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(layers->compactButtons[1]->isVisible());
    EXPECT_FALSE(layers->fullPage->isVisible());
    EXPECT_FALSE(view->isMaskPaintingActive());
    keepPicture(layers->grab().toImage(), "story layers panel folded");
}

TEST_F(layersStory, aReloadedProjectShowsItsPaintedLayerAsItWasSaved)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"SavingResult/Format=1", "SavingResult/TransferExif=false",
                              "Misc/SaveInputsInProject=true", "Misc/SaveHdrDataInProject=false"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QPoint a, b;
    ASSERT_NO_FATAL_FAILURE(paintLayerOne(a, b));

    // Layer 1 made brighter and warmer under the stroke, by its compression slider and saturation.
    slider *compression = window->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    dragSlider(compression->innerSlider, 80);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    dragSlider(window->colorSaturationPanel->saturationSlider->innerSlider, 60);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const double saturation = window->project->tm.layerSettings[1].saturation;
    ASSERT_GT(saturation, 1.0);
    const QImage saved = shownPicture();
    keepPicture(saved, "story layers project 1 before saving");
    const QImage savedFile = saveResult("before project.tif");

    // "Save project" with its photos, then the project loaded back into the window.
    const QString projectPath = root + "/painted.lmpx";
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  QTest::mouseClick(options->saveButton, Qt::LeftButton);
              });
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    boxTexts.clear();

    // The project holds no HDR image: loading it opens "Generate HDR", which is run again.
    bool generated = false;
    generateHDR *dialog = window->generateHdrDialog;
    whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [&] {
                  generated = true;
                  QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
              });
    window->loadProjectSlot(projectPath, nullptr, QString());
    ASSERT_TRUE(waitUntil([&] { return generated; })) << "Generate HDR opens with the project's photos";
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    EXPECT_FALSE(boxTexts.join("|").contains("Failed to get color profile")) << boxTexts.join("|").toStdString();
    ASSERT_TRUE(window->project->tm.layerEnabled[1]) << "the painted layer came back";
    EXPECT_NEAR(window->project->tm.layerSettings[1].saturation, saturation, 0.005);

    // Without a click on the layer: the view and the saved file are the picture that was saved.
    const QImage reloaded = shownPicture();
    keepPicture(reloaded, "story layers project 2 reloaded");
    ASSERT_EQ(reloaded.size(), saved.size());
    const QRect area = imageRectInView();
    const QPointF va = a - area.topLeft() + QPointF(0.5, 0.5), vb = b - area.topLeft() + QPointF(0.5, 0.5);
    const double radius =
        window->workspace->imageArea->maskPainter->brush.size / window->workspace->imageArea->pixelRatio();
    EXPECT_LT(meanDifferenceInBand(saved, reloaded, va, vb, 0, radius * 0.4), 1.5) << "the painted part";
    EXPECT_LT(meanDifference(saved, reloaded), 1.0) << "the whole picture";
    const QImage reloadedFile = saveResult("after project.tif");
    ASSERT_EQ(reloadedFile.size(), savedFile.size());
    EXPECT_LT(meanDifference(reloadedFile, savedFile), 0.5);
}

// The overview in the corner shows the layers as the view does: a layer whose slider was moved
// appears in it where its mask is painted, and only there.
TEST_F(layersStory, theOverviewShowsAPaintedLayer)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"Misc/NavigatorAlwaysVisible=true"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    navigator *overview = window->workspace->navigatorWidget;
    ASSERT_TRUE(waitUntil([&] { return overview->isVisible(); }, 10000)) << "the overview is always shown";
    const auto overviewPicture = [overview] {
        return overview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };

    // Layer 1 with its mask painted, then its compression raised far by its slider.
    QPoint a, b;
    ASSERT_NO_FATAL_FAILURE(paintLayerOne(a, b));
    const QImage before = overviewPicture();
    slider *compression = window->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    dragSlider(compression->innerSlider, 200);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_GT(window->project->tm.layerSettings[1].compression, window->project->tm.layerSettings[0].compression);
    const QImage after = overviewPicture();
    keepPicture(before, "story layers overview 1 before");
    keepPicture(after, "story layers overview 2 after");

    // Where the stroke runs (from a sixth to a third of the width, on the middle row) the overview
    // changed; the right third, never painted, stays.
    ASSERT_EQ(before.size(), after.size());
    const int y = after.height() / 2;
    const QRect stroke(after.width() / 6 + 3, y - 1, after.width() / 6 - 6, 3);
    const QRect untouched(after.width() * 2 / 3, 4, after.width() / 3 - 8, after.height() - 8);
    auto change = [&](const QRect &r) {
        double sum = 0;
        for (int yy = r.top(); yy <= r.bottom(); ++yy)
            for (int xx = r.left(); xx <= r.right(); ++xx)
                sum += std::abs(qGray(after.pixel(xx, yy)) - qGray(before.pixel(xx, yy)));
        return sum / (double(r.width()) * r.height());
    };
    EXPECT_GT(change(stroke), 4.0) << "the painted layer shows in the overview";
    EXPECT_LT(change(untouched), 1.0) << "and nowhere else";

    // A second stroke, through the right third: the overview follows the mask at once.
    const QRect area = imageRectInView();
    const QPoint c(area.left() + area.width() * 2 / 3, area.top() + area.height() / 2);
    const QPoint d(area.left() + area.width() * 5 / 6, c.y());
    mainImageArea *view = window->workspace->imageArea;
    QTest::mouseMove(view, c);
    dragWithButton(view, c, d, 12);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const QImage painted = overviewPicture();
    keepPicture(painted, "story layers overview 3 second stroke");
    const QRect second(after.width() * 2 / 3 + 3, y - 1, after.width() / 6 - 6, 3);
    double sum = 0;
    for (int yy = second.top(); yy <= second.bottom(); ++yy)
        for (int xx = second.left(); xx <= second.right(); ++xx)
            sum += std::abs(qGray(painted.pixel(xx, yy)) - qGray(after.pixel(xx, yy)));
    EXPECT_GT(sum / (double(second.width()) * second.height()), 4.0) << "the second stroke shows in the overview";
}

TEST_F(layersStory, aGradientBeingDrawnStaysShownWhenTheViewIsZoomedOrResized)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"WindowMaximized=false", "WindowGeometry=@Rect(0 0 1280 720)"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    layersTool *layers = window->layers;
    mainImageArea *view = window->workspace->imageArea;

    // Layer 1 added with its mask overlay shown, and the gradient tool chosen.
    ASSERT_NO_FATAL_FAILURE(addLayerOne());
    ASSERT_GT(view->maskPainter->displayMode, 0) << "the mask overlay is shown";
    QTest::mouseClick(layers->gradientButton, Qt::LeftButton);
    ASSERT_EQ(view->maskPainter->tool, 3);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const QImage plain = shownPicture();

    // A gradient across the middle of the picture, not yet applied: the overlay shows it.
    const QRect area = imageRectInView();
    const QPoint a(area.left() + area.width() / 4, area.center().y());
    const QPoint b(area.left() + area.width() * 3 / 4, a.y());
    QTest::mouseMove(view, a);
    dragWithButton(view, a, b, 12);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_GE(view->gradientPosition, 0);
    const QImage drawn = shownPicture();
    keepPicture(drawn, "story layers gradient 1 drawn");
    ASSERT_GT(meanDifference(plain, drawn), 3.0) << "the gradient shows on the overlay";

    // One wheel notch in and one out over the picture: the same zoom again, the gradient still drawn.
    const auto wheel = [&](int notches) {
        const QPointF at(area.center());
        QWheelEvent event(at, QPointF(view->mapToGlobal(area.center())), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
    };
    const double zoom = view->zoom;
    ASSERT_NO_FATAL_FAILURE(wheel(1));
    ASSERT_NE(view->zoom, zoom);
    keepPicture(window->grab().toImage(), "story layers gradient 2 zoomed in");
    ASSERT_NO_FATAL_FAILURE(wheel(-1));
    ASSERT_DOUBLE_EQ(view->zoom, zoom);
    ASSERT_EQ(imageRectInView(), area);
    const QImage again = shownPicture();
    keepPicture(again, "story layers gradient 3 zoomed back");
    EXPECT_GE(view->gradientPosition, 0) << "the gradient is still being drawn";
    EXPECT_LT(meanDifference(drawn, again), 0.5) << "and the view still shows it";

    // The window narrower and back: still shown.
    const QSize size = window->size();
    window->resize(size.width() - 120, size.height());
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    window->resize(size);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_EQ(imageRectInView(), area);
    EXPECT_LT(meanDifference(drawn, shownPicture()), 0.5) << "a new window size keeps the gradient shown";
}

TEST_F(layersStory, aPaintedMaskStaysShownAfterTheWindowIsResizedWithTheGradientToolChosen)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"WindowMaximized=false", "WindowGeometry=@Rect(0 0 1280 720)"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    layersTool *layers = window->layers;
    mainImageArea *view = window->workspace->imageArea;

    // Layer 1 with a stroke on its mask, the overlay shown; then the gradient tool, no gradient.
    ASSERT_NO_FATAL_FAILURE(addLayerOne());
    ASSERT_GT(view->maskPainter->displayMode, 0) << "the mask overlay is shown";
    const QRect area = imageRectInView();
    const QPoint a(area.left() + area.width() / 6, area.center().y());
    const QPoint b(area.left() + area.width() / 2, a.y());
    QTest::mouseMove(view, a);
    dragWithButton(view, a, b, 12);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    QTest::mouseClick(layers->gradientButton, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const QImage painted = shownPicture();
    keepPicture(painted, "story layers resize 1 painted");

    // The window narrower and back, the pointer over the side panel and back over the picture.
    const QSize size = window->size();
    window->resize(size.width() - 120, size.height());
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    window->resize(size);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_EQ(imageRectInView(), area);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave), enterView(QEvent::Enter);
    QApplication::sendEvent(window->processingTabs, &enter);
    EXPECT_TRUE(settle());
    QApplication::sendEvent(window->processingTabs, &leave);
    QApplication::sendEvent(window->workspace, &enterView);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const QImage again = shownPicture();
    keepPicture(again, "story layers resize 2 after");
    EXPECT_LT(meanDifference(painted, again), 0.5) << "the painted mask still shows";
}

// A photographer clicks "Add" twice in quick succession: the second click waits until the first
// layer is made, then makes the next one; neither step is entered in the middle of the other.
TEST_F(layersStory, aSecondAddClickWaitsUntilTheFirstLayerIsMade)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    layersTool *layers = window->layers;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return layers->isVisible(); }, 10000)) << "Ctrl+L shows the layers panel";
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);

    // The second click is already waiting when the first is handled; so is a probe that notes
    // whether it ran while a step was still under way (the busy cursor of the step is up).
    QPushButton *add = layers->addButton;
    const QPoint centre = add->rect().center();
    int probesInsideAStep = -1;
    QMetaObject::invokeMethod(
        layers, [&] { probesInsideAStep = QApplication::overrideCursor() ? 1 : 0; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(add, new QMouseEvent(QEvent::MouseButtonPress, centre, add->mapToGlobal(centre),
                                                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(add, new QMouseEvent(QEvent::MouseButtonRelease, centre, add->mapToGlobal(centre),
                                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QTest::mouseClick(add, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] { return layers->rows[2]->isVisible(); }, 10000)) << "the second click made a layer";
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    EXPECT_EQ(probesInsideAStep, 0) << "what waited ran after the first step, not inside it";

    // Two whole layers, as two clicks one after the other make them: named in order, the last one
    // current, each with the base image's settings and an empty mask of the picture's size.
    processingProject *project = window->project;
    EXPECT_EQ(project->tm.currentLayer, 2);
    EXPECT_FALSE(project->tm.layerEnabled[3]) << "no third layer";
    EXPECT_FALSE(layers->rows[3]->isVisible());
    for (int id : {1, 2}) {
        EXPECT_TRUE(project->tm.layerEnabled[id]) << id;
        EXPECT_TRUE(layers->rows[id]->isVisible()) << id;
        EXPECT_EQ(layers->rows[id]->nameLabel->text(), QString("Layer %1").arg(id));
        EXPECT_DOUBLE_EQ(project->tm.layerSettings[id].compression, project->tm.layerSettings[0].compression) << id;
        const pyramidLevel_t &mask = project->images.layerMasks[id].levels[0];
        ASSERT_EQ(mask.width, project->width) << id;
        ASSERT_EQ(mask.height, project->height) << id;
        int64_t painted = 0;
        for (int64_t i = 0; i < int64_t(mask.width) * mask.height; ++i)
            painted += mask.ucData[i] != 0;
        EXPECT_EQ(painted, 0) << "layer " << id << " starts unpainted";
    }
    // The panel ends scrolled to the add button, after the rows were laid out.
    QWidget *viewport = layers->scroll->viewport();
    EXPECT_TRUE(waitUntil(
        [&] { return viewport->rect().contains(QRect(add->mapTo(viewport, QPoint(0, 0)), add->size()).center()); },
        10000))
        << "the add button is in view";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor is left behind";
}

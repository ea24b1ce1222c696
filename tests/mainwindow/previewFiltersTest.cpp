// Preview requests of the panels and the filters page of the main window: one preview at a time
// with one follow-up render, the full-size render's progress, filters with their one-step undo, and
// what happens when the undo copy cannot be written or read back.

#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/tonemap/tmTestSupport.h"

#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
class previewFilters : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        answerMessageBoxes();
    }
    void TearDown() override
    {
        mainWindowFixture::TearDown();
        toneMappingBusy = false;
    }

    /// An HDR image with its tone-mapping planes, ready for previews and the full-size render.
    void giveImage(mainWindow *w)
    {
        giveHdrImage(w, 64, 48);
        w->addImageItem(w->project->photos.first()); // a photo row: the pages are enabled
        w->project->standing.hdrImageMerged();
        w->project->standing.toneMappingPrepared(true);
    }

    template <class Condition> bool waitFor(Condition done, int ms = 30000) { return QTest::qWaitFor(done, ms); }

    std::vector<uint16_t> result(mainWindow *w)
    {
        const pyramidLevel_t &l = w->project->images.resultImage.levels[0];
        return std::vector<uint16_t>(l.usData, l.usData + size_t(l.width) * l.height * 3);
    }

    /// A picture of smooth ramps with sharp squares, written into the result image.
    void fillResult(mainWindow *w)
    {
        const pyramidLevel_t &l = w->project->images.resultImage.levels[0];
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                for (int c = 0; c < 3; ++c)
                    l.usData[(y * l.width + x) * 3 + c] =
                        uint16_t(((x / 8 + y / 8) % 2 ? 50000 : 9000) + 150 * x + 97 * y * c);
    }

    /// Enters the filters page (answering Yes) and waits for the full-size render.
    void enterFilters(mainWindow *w)
    {
        answer = mbYes;
        w->processingTabs->setCurrentIndex(2);
        ASSERT_TRUE(waitFor([&] { return w->project->images.resultPostProcessed && !w->postProcess.worker; }));
    }
};

/// Textbook Gaussian blur with opacity 1: rows (truncated), then columns, weights renormalised at
/// the borders.
std::vector<uint16_t> textbookBlur(const std::vector<uint16_t> &in, int w, int h, double sigma, int radius)
{
    auto g = [&](int k) { return std::exp(-double(k * k) / (2 * sigma * sigma)); };
    std::vector<uint16_t> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (x + k >= 0 && x + k < w) {
                        s += g(k) * in[(y * w + x + k) * 3 + c];
                        ws += g(k);
                    }
                rows[(y * w + x) * 3 + c] = uint16_t(int(s / ws));
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (y + k >= 0 && y + k < h) {
                        s += g(k) * rows[((y + k) * w + x) * 3 + c];
                        ws += g(k);
                    }
                out[(y * w + x) * 3 + c] = uint16_t(int(s / ws));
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

QList<filterPanel *> filterPanels(mainWindow *w)
{
    return {w->gaussianBlurPanel, w->sharpenPanel, w->medianFilterPanel, w->bilateralFilterPanel,
            w->sampleTargetBalancePanel};
}
} // namespace

TEST_F(previewFilters, RequestsWhileAPreviewRunsAreRenderedOnceAfterIt)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    QObject panel;
    {
        // The running preview waits for the tone-mapping lock, so it is still running below.
        QMutexLocker hold(&toneMappingMutex);
        w->doToneMapping(&panel);
        EXPECT_EQ(w->previewCount, 1);
        EXPECT_TRUE(toneMappingBusy);
        ASSERT_NE(w->toneMappingPreview.worker, nullptr);
        for (int i = 0; i < 3; ++i)
            w->doToneMapping(&panel);
        EXPECT_EQ(w->previewCount, 1) << "a request while busy starts nothing";
        EXPECT_TRUE(w->droppedPreview.pending);
    }
    ASSERT_TRUE(waitFor([&] { return w->previewCount == 2 && !toneMappingBusy && !w->toneMappingPreview.worker; }));
    // Nothing is left that could start another render: no request held, no posted call.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->previewCount, 2) << "the dropped requests give exactly one more render";
    EXPECT_FALSE(w->droppedPreview.pending);

    // Without a dropped request there is no follow-up.
    w->doToneMapping(&panel);
    ASSERT_TRUE(waitFor([&] { return !toneMappingBusy && !w->toneMappingPreview.worker; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->previewCount, 3);

    // Nothing renders before the preparation (photos added since the last one).
    w->project->standing.photosChanged();
    w->doToneMapping(&panel);
    EXPECT_EQ(w->previewCount, 3);
}

TEST_F(previewFilters, AHiddenCurrentLayerBecomesVisibleAndCodeRequestsRenderAtOnce)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    w->project->tm.currentLayer = 3;
    w->project->tm.layerVisible[3] = false;
    w->doToneMapping(); // from code: no sender, all layers on this thread
    EXPECT_FALSE(toneMappingBusy);
    EXPECT_EQ(w->toneMappingPreview.worker, nullptr);
    EXPECT_FALSE(w->project->tm.layerVisible[3]) << "only a panel's request shows the hidden layer";
    QObject panel;
    w->doToneMapping(&panel);
    EXPECT_TRUE(w->project->tm.layerVisible[3]);
    ASSERT_TRUE(waitFor([&] { return !toneMappingBusy && !w->toneMappingPreview.worker; }));
    EXPECT_EQ(w->previewCount, 2);
}

TEST_F(previewFilters, EnteringTheFiltersPageAsksAndRendersEveryLayer)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    w->processingTabs->setCurrentIndex(1);
    ASSERT_EQ(w->previousProcessingTab, 1);

    answer = mbNo;
    w->processingTabs->setCurrentIndex(2);
    EXPECT_EQ(w->processingTabs->currentIndex(), 1) << "No keeps the tone-mapping page";
    EXPECT_EQ(w->postProcess.worker, nullptr);
    EXPECT_EQ(messages.size(), 1);

    processingProject *p = w->project;
    answer = mbYes;
    {
        // Layers 0, 2 and 5 with layers mode on: three full-size renders' worth of progress.
        QMutexLocker hold(&toneMappingMutex);
        p->tm.layersEnabled = true;
        p->tm.layerEnabled[2] = p->tm.layerEnabled[5] = true;
        w->processingTabs->setCurrentIndex(2);
        EXPECT_EQ(progressMaximum.load(), 3 * int64_t(p->width) * p->height);
        EXPECT_NE(w->postProcess.worker, nullptr);
        // The render itself runs with layer 0 alone (the upper layers have no tables here).
        p->tm.layersEnabled = false;
        p->tm.layerEnabled[2] = p->tm.layerEnabled[5] = false;
    }
    ASSERT_TRUE(waitFor([&] { return p->images.resultPostProcessed && !w->postProcess.worker; }));
    EXPECT_EQ(w->processingTabs->currentIndex(), 2);
    EXPECT_EQ(w->previousProcessingTab, 2);
    const std::vector<uint16_t> rendered = result(w);
    EXPECT_NE(std::count(rendered.begin(), rendered.end(), uint16_t(0)), int64_t(rendered.size()))
        << "the render wrote the result image";

    // Back to the tone-mapping page: asked first; No stays on the filters page.
    answer = mbNo;
    w->processingTabs->setCurrentIndex(1);
    EXPECT_EQ(w->processingTabs->currentIndex(), 2);
    EXPECT_TRUE(p->images.resultPostProcessed);
    answer = mbYes;
    w->processingTabs->setCurrentIndex(1);
    EXPECT_EQ(w->processingTabs->currentIndex(), 1);
    EXPECT_FALSE(p->images.resultPostProcessed);
    EXPECT_EQ(w->processingTabs->tabText(1), "   2: Tone mapping   ");
    EXPECT_EQ(w->processingTabs->tabText(2), "   3   ");
}

TEST_F(previewFilters, BlurSharpenUndoReturnsToTheBlurredPicture)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    enterFilters(w);
    processingProject *p = w->project;
    fillResult(w);
    const std::vector<uint16_t> original = result(w);
    for (filterPanel *panel : filterPanels(w))
        EXPECT_FALSE(panel->undoButton->isEnabled());

    w->gaussianBlurPanel->opacitySlider->setValue(1.0);
    w->gaussianBlurPanel->sigmaSlider->setValue(1.5); // cut off at radius 6
    w->gaussianBlurPanel->applyButton->click();
    // The job took its values when Apply was clicked: a change made while it runs is not seen.
    w->gaussianBlurPanel->sigmaSlider->setValue(8.0);
    EXPECT_EQ(progressMaximum.load(), int64_t(p->width) + p->height);
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    const std::vector<uint16_t> reference = textbookBlur(original, p->width, p->height, 1.5, 6);
    EXPECT_LE(maxDifference(result(w), reference), 1);
    for (filterPanel *panel : filterPanels(w))
        EXPECT_TRUE(panel->undoButton->isEnabled())
            << "every panel undoes the last filter: " << panel->titleButton->text().toStdString();
    EXPECT_TRUE(messages.isEmpty() || messages.size() == 1) << messages.join("|").toStdString(); // entering asked

    w->sharpenPanel->amountSlider->setValue(2.0);
    w->sharpenPanel->thresholdSlider->setValue(0.0);
    w->sharpenPanel->applyButton->click();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    EXPECT_GT(maxDifference(result(w), reference), 100);
    for (filterPanel *panel : filterPanels(w))
        EXPECT_TRUE(panel->undoButton->isEnabled());

    // Any panel's Undo undoes the last filter, here the unsharp mask from the median's panel.
    w->medianFilterPanel->undoButton->click();
    EXPECT_LE(maxDifference(result(w), reference), 1) << "Undo returns to the state after the first Apply";
    EXPECT_EQ(w->postProcessUndoFile, nullptr);
    for (filterPanel *panel : filterPanels(w))
        EXPECT_FALSE(panel->undoButton->isEnabled()) << "a second Undo is not possible";

    // The median's progress counts rows only.
    w->medianFilterPanel->applyButton->click();
    EXPECT_EQ(progressMaximum.load(), int64_t(p->height));
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
}

TEST_F(previewFilters, ANewFullSizeRenderHasNothingToUndo)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    enterFilters(w);
    fillResult(w);
    w->gaussianBlurPanel->applyButton->click();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    ASSERT_TRUE(w->gaussianBlurPanel->undoButton->isEnabled());
    answer = mbYes;
    w->processingTabs->setCurrentIndex(1); // the filtered picture is dropped
    enterFilters(w);
    const std::vector<uint16_t> rendered = result(w);
    EXPECT_EQ(w->postProcessUndoFile, nullptr);
    for (filterPanel *panel : filterPanels(w))
        EXPECT_FALSE(panel->undoButton->isEnabled());
    emit w->gaussianBlurPanel->undo();
    EXPECT_EQ(result(w), rendered) << "the picture before the new render does not come back";
}

TEST_F(previewFilters, AFullSizeRenderThatCannotRunIsReportedAndTheFiltersStayClosed)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    w->processingTabs->setCurrentIndex(1);
    w->project->hdr.hdrImage.release(); // nothing to render from
    messages.clear();
    answer = mbYes;
    w->processingTabs->setCurrentIndex(2);
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    EXPECT_EQ(messages.size(), 2) << messages.join("|").toStdString();
    EXPECT_EQ(messages.value(1), "Error!");
    EXPECT_FALSE(w->project->images.resultPostProcessed) << "the filters are not marked prepared";
    EXPECT_EQ(w->processingTabs->currentIndex(), 1);
    EXPECT_EQ(w->previousProcessingTab, 1);
}

TEST_F(previewFilters, AnUndoCopyThatCannotBeReadIsKeptAndReported)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    enterFilters(w);
    fillResult(w);
    messages.clear();
    w->gaussianBlurPanel->applyButton->click();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    const std::vector<uint16_t> blurred = result(w);
    ASSERT_NE(w->postProcessUndoFile, nullptr);
    const QString backup = w->postProcessUndoFile->fileName();
    // A copy cut short on disk.
    ASSERT_TRUE(w->postProcessUndoFile->resize(1000));

    w->gaussianBlurPanel->undoButton->click();
    EXPECT_EQ(messages, QStringList{"Error!"});
    EXPECT_EQ(result(w), blurred) << "a short copy does not overwrite part of the picture";
    ASSERT_NE(w->postProcessUndoFile, nullptr) << "the copy is kept";
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_TRUE(w->gaussianBlurPanel->undoButton->isEnabled());
}

TEST_F(previewFilters, AnUndoCopyThatCannotBeWrittenStopsTheFilterAndKeepsThePreviousOne)
{
    mainWindow *w = makeWindow();
    giveImage(w);
    enterFilters(w);
    fillResult(w);
    const std::vector<uint16_t> original = result(w);
    emit w->medianFilterPanel->apply();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    const std::vector<uint16_t> filtered = result(w);
    ASSERT_NE(filtered, original);
    ASSERT_NE(w->postProcessUndoFile, nullptr);

    messages.clear();
    const QString session = w->project->sessionPath;
    w->project->sessionPath = root + "/no such folder/";
    emit w->gaussianBlurPanel->apply();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    EXPECT_EQ(messages, QStringList{"Error!"});
    EXPECT_EQ(result(w), filtered) << "no filter runs without an undo copy";
    ASSERT_NE(w->postProcessUndoFile, nullptr) << "the previous copy is kept";
    for (filterPanel *panel : filterPanels(w))
        EXPECT_TRUE(panel->undoButton->isEnabled()) << "the median can still be undone, from any panel";

    // A filter that fails after its copy was written keeps the median's copy too.
    messages.clear();
    w->project->sessionPath = session;
    const int height = w->project->images.resultImage.levels[0].height;
    w->project->images.resultImage.levels[0].height = 0; // the blur's scratch image cannot be made
    emit w->gaussianBlurPanel->apply();
    ASSERT_TRUE(waitFor([&] { return !w->postProcess.worker; }));
    w->project->images.resultImage.levels[0].height = height;
    EXPECT_EQ(messages, QStringList{"Error!"});
    EXPECT_TRUE(w->medianFilterPanel->undoButton->isEnabled());

    w->medianFilterPanel->undoButton->click();
    EXPECT_EQ(result(w), original) << "Undo still returns to the picture before the median";
    EXPECT_FALSE(w->medianFilterPanel->undoButton->isEnabled());
}

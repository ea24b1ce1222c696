// Preview tone mapping of the panels and the filters page: one preview job at a time (a request made
// while one runs is remembered and rendered once afterwards), the processing tabs, the full-size
// render the filters work on, each filter job with its one-step undo copy, and the histogram images
// handed to the histogram and tone-curve panels.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/lutLibrary.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/tonemap/toneMappingPreviewWorker.h"
#include "engine/tonemap/toneMappingTables.h"
#include "engine/tools/postProcessWorker.h"
#include "engine/view/viewRendering.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/slider.h"
#include "gui/ui/spinner.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace
{
/// A panel with an on/off switch counts as on while its switch is checked; one without is always on.
bool panelSwitchedOn(const toolBox *panel)
{
    return panel && (!panel->visibilityButton || panel->visibilityButton->isChecked());
}

// Without settings, live mode is assumed.
bool liveToneMapping()
{
    return !settingsStore || settingsStore->performance.liveToneMapping;
}

bool navigatorCanShow()
{
    return settingsStore && (settingsStore->misc.showNavigator != 0 || settingsStore->misc.navigatorAlwaysVisible);
}

/// The four 4,096-bin histograms of the current layer into the histogram panel and the tone-curve
/// panel's four channel pages; only the pages shown repaint.
void pushHistogramImages(histogramGroup *histogramPanel, toneCurveGroup *toneCurvePanel, const tmSettings_t &layer)
{
    // QSignalBlocker accepts a null pointer, so the panels can be checked after this.
    const QSignalBlocker blockHistogram(histogramPanel);
    const QSignalBlocker blockCurves(toneCurvePanel);
    int32_t *const *h = layer.histogram;
    if (histogramPanel && histogramPanel->levelsEditor && histogramPanel->levelsEditor->area)
        histogramPanel->levelsEditor->area->setSourceHistograms(h[0], h[1], h[2], h[3], 4096, false);
    if (!toneCurvePanel || !toneCurvePanel->curveEditor)
        return;
    toneCurveTool *editor = toneCurvePanel->curveEditor;
    for (int c = 0; c < 4; ++c) {
        toneCurveToolArea *area = editor->areas[c];
        if (!area)
            continue;
        // The area keeps a pointer into the layer's record, not a copy. After a change of layer
        // the pointers have to be handed over again, which is what refreshToolImages() is for. A
        // bin count of 0 goes with a null pointer, so nothing is read through it.
        area->histogramSource = reinterpret_cast<const uint32_t *>(h[c]);
        area->histogramBins = h[c] ? 4096 : 0;
        area->updateHistogram();
    }
    // currentIndex() is -1 without a current page, which is taken as page 0. The other pages have
    // their new data and are drawn when they are needed.
    toneCurveToolArea *current = editor->tabs ? editor->areas[std::max(0, editor->tabs->currentIndex())] : nullptr;
    if (current) {
        current->renderImage();
        current->update();
    }
}

/// The five filter panels as their common kind.
QList<filterPanel *> filterPanelList(const mainWindow *w)
{
    // The casts give the five different panel types one common type for the list. Panels that
    // don't exist are left out, so callers can use every entry without a check.
    QList<filterPanel *> list;
    for (filterPanel *panel :
         {static_cast<filterPanel *>(w->gaussianBlurPanel), static_cast<filterPanel *>(w->sharpenPanel),
          static_cast<filterPanel *>(w->medianFilterPanel), static_cast<filterPanel *>(w->bilateralFilterPanel),
          static_cast<filterPanel *>(w->sampleTargetBalancePanel)})
        if (panel)
            list << panel;
    return list;
}
} // namespace

// Every panel adds its own values to the same struct, so a filter job carries the settings of all
// panels, although it runs only one filter.
postProcessValues_t mainWindow::filterValues() const
{
    postProcessValues_t v;
    for (const filterPanel *panel : filterPanelList(this))
        panel->readValues(v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Preview tone mapping

screenCaches_t *mainWindow::viewScreenCaches() const
{
    return workspace && workspace->imageArea ? &workspace->imageArea->screenCaches : nullptr;
}

// For requests made by code. Without a trueSender all enabled layers are rendered, and that
// happens before the call returns. sender() is only meaningful while a slot runs, so it is read
// here and passed on.
void mainWindow::doToneMapping(presetTile_t tile)
{
    startPreview(nullptr, tile, sender() != nullptr && sender() == histogramPanel);
}

// For a change made in a panel: trueSender is the control behind it, and the render runs in a
// worker thread. The preset tile loses its selection, because the settings no longer match it.
void mainWindow::doToneMapping(QObject *trueSender)
{
    startPreview(trueSender, presetTile_t::deselect, sender() != nullptr && sender() == histogramPanel);
}

void mainWindow::doToneMappingVisibility(QObject *trueSender)
{
    // Showing or hiding a panel's effect keeps the settings the preset set.
    startPreview(trueSender, presetTile_t::keep, sender() != nullptr && sender() == histogramPanel);
}

// Starts a preview or, while one runs, notes the request for later. It brings the panel switches
// into all enabled layers, fills previewRequest for doToneMappingFinished(), then renders in a
// worker thread if a control asked, or directly if code did. Both ways end in
// doToneMappingFinished(), which clears toneMappingBusy. Nothing happens until tone mapping is
// prepared.
void mainWindow::startPreview(QObject *trueSender, presetTile_t tile, bool fromHistogram)
{
    const bool keepPreset = tile == presetTile_t::keep;
    if (!project || !project->standing.tmPrepared())
        return;
    if (toneMappingBusy) {
        // No queue: the panels already hold the newest values, so one render after the running
        // one shows them. Requests that arrive meanwhile are merged into that one render.
        droppedPreview_t &d = droppedPreview;
        // Both flags start as true because they are combined with "and" below: they survive only
        // if every merged request has them. A request that keeps the preset followed by one that
        // doesn't gives false, and the later render deselects the tile.
        if (!d.pending) {
            d = droppedPreview_t();
            d.pending = true;
            d.noPresetReset = true;
            d.fromHistogram = true;
        }
        d.noPresetReset = d.noPresetReset && keepPreset;
        d.fromHistogram = d.fromHistogram && fromHistogram;
        // Of several controls the last one counts. A request without one is remembered separately,
        // because it asks for all layers and therefore takes precedence over any control.
        if (trueSender) {
            d.trueSender = trueSender;
        } else {
            d.withoutSender = true;
        }
        // Lets queued events through, such as the running worker's finished signal, while user
        // input stays in the queue and cannot pile up more requests inside this call.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    toneMappingBusy = true;
    ++previewCount;
    // Without live mode the wait cursor shows that a render is running. doToneMappingFinished()
    // takes it back under the same condition; the two must agree, as Qt keeps override cursors on
    // a stack.
    if (!liveToneMapping())
        QApplication::setOverrideCursor(Qt::WaitCursor);

    // Code changes any layer; the vignette is drawn over every layer.
    const bool all =
        !trueSender || trueSender == vignettePanel ||
        (vignettePanel && (trueSender == vignettePanel->amountSlider || trueSender == vignettePanel->smoothnessSlider ||
                           trueSender == vignettePanel->sizeSlider || trueSender == vignettePanel->roundnessSlider));

    // Kept within the ten layer slots, since it is used as an index from here on.
    const int current = std::min(std::max(int(project->tm.currentLayer), 0), 9);
    // Editing a hidden upper layer shows it again, otherwise the change would have no visible
    // effect.
    if (trueSender && current > 0 && !project->tm.layerVisible[current])
        project->tm.layerVisible[current] = true;

    // The four switches belong to the panels, not to a layer, so each enabled layer gets the same
    // state. This is done before the worker starts, since its thread reads these records.
    const bool saturationOn = panelSwitchedOn(colorSaturationPanel);
    const bool adjustOn = panelSwitchedOn(colorAdjustPanel);
    const bool vignetteOn = panelSwitchedOn(vignettePanel);
    const bool lutOn = panelSwitchedOn(lutPanel);
    const int width = project->hdr.hdrImage.levels[0].width, height = project->hdr.hdrImage.levels[0].height;
    for (int k = 0; k < 10; ++k) {
        if (!project->tm.layerEnabled[k])
            continue;
        tmSettings_t &r = project->tm.layerSettings[k];
        // The matrix depends on both switches, and it is rebuilt only when one of them really
        // changed.
        if (r.saturationEnabled != saturationOn || r.colorAdjustEnabled != adjustOn) {
            r.saturationEnabled = saturationOn;
            r.colorAdjustEnabled = adjustOn;
            makeColorMatrix(&r);
        }
        if (r.vignetteEnabled != vignetteOn) {
            r.vignetteEnabled = vignetteOn;
            // Only a table that already exists is rebuilt, at its present table size; without
            // valid picture dimensions it is left alone.
            if (r.vignetteTable && width > 0 && height > 0)
                makeVignetteTable(&r, width, height, r.vignetteTableSize);
        }
        if (r.lutEnabled != lutOn)
            readyLayerLut(&r, lutOn);
    }

    // Kept in a member because the worker path returns before the render is done;
    // doToneMappingFinished() reads from it what to update.
    previewRequest = previewRequest_t();
    previewRequest.noPresetReset = keepPreset;
    // When the histogram panel itself made the change, its controls are not written back, so they
    // don't move while the user drags them.
    previewRequest.updateHistogramPanel = !fromHistogram;
    previewRequest.trueSender = trueSender;
    // -1 asks for all layers, otherwise only the current one is rendered.
    previewRequest.layer = all ? -1 : current;
    previewRequest.currentLayer = current;
    const bool lutVisible = lutPanel && lutPanel->isVisible();
    const bool wantBuffers = (navigatorCanShow() || lutVisible) && current == 0;
    // A change on layer 0 always refreshes the overview while it can show. On an upper layer this
    // flag is set only for requests from code; a change from a panel is covered in
    // doToneMappingFinished() through layersEnabled.
    previewRequest.navigatorThumbnail = navigatorCanShow() && (current == 0 || (!trueSender && all));

    if (trueSender) {
        // Set before the thread starts, as the render reads it there.
        project->tm.previewRequested = wantBuffers;
        toneMappingPreview.thread = new QThread;
        toneMappingPreview.worker = new toneMappingPreviewWorker(project, viewScreenCaches(), previewRequest.layer);
        toneMappingPreview.worker->run = windowJobRun();
        toneMappingPreview.worker->moveToThread(toneMappingPreview.thread);
        connect(toneMappingPreview.thread, &QThread::started, toneMappingPreview.worker,
                &toneMappingPreviewWorker::doIt);
        startWorkerThread(toneMappingPreview.worker, this, &mainWindow::doToneMappingFinished);
        toneMappingPreview.thread->start(QThread::InheritPriority);
        return;
    }
    for (int k = 0; k < 10; ++k) {
        // The flag is set anew for each layer, so at most the pass for layer 0 asks for the
        // buffers and the upper layers leave them alone.
        project->tm.previewRequested = k == 0 && (navigatorCanShow() || lutVisible) && current == 0;
        if (project->tm.layerEnabled[k])
            ::doToneMapping(project, viewScreenCaches(), nullptr, &project->tm.layerSettings[k], nullptr, false, false);
    }
    // No worker is involved here, so the common closing step is called directly.
    doToneMappingFinished();
}

// Closing step of both preview paths, always on the GUI thread. It writes the values found by the
// render back into the panels, clears the busy state, redraws the view and the overview, and at
// the end starts the one render that stands for all requests dropped meanwhile.
void mainWindow::doToneMappingFinished()
{
    if (!project) {
        deleteWorker(toneMappingPreview.worker);
        toneMappingBusy = false;
        return;
    }
    if (showSourcePhoto)
        showResultSlot();
    tmSettings_t &layer = project->tm.layerSettings[std::min(std::max(int(project->tm.currentLayer), 0), 9)];
    if (previewRequest.updateHistogramPanel && histogramPanel && histogramPanel->levelsEditor) {
        // The values written below come from the render; with signals let through they would look
        // like edits by the user and ask for another preview.
        const QSignalBlocker block(histogramPanel);
        histogramTool *levels = histogramPanel->levelsEditor;
        if (levels->area) {
            levels->area->setBlackPoint(layer.blackPointValue, true);
            levels->area->setWhitePoint(layer.whitePointValue, true);
        }
        levels->updateClipLabels(layer.blackClipPercentActual, layer.whiteClipPercentActual);
        if (levels->blackClipBox && levels->whiteClipBox) {
            // The two boxes emit signals of their own, which the blocker on the panel doesn't hold
            // back.
            const QSignalBlocker blockBlack(levels->blackClipBox);
            const QSignalBlocker blockWhite(levels->whiteClipBox);
            levels->blackClipBox->setValue(layer.blackClipPercentActual);
            levels->whiteClipBox->setValue(layer.whiteClipPercentActual);
        }
        if (toneCurvePanel && toneCurvePanel->curveEditor && levels->area)
            toneCurvePanel->curveEditor->setWBpoints(levels->area->blackPoint, levels->area->whitePoint);
    }
    pushHistogramImages(histogramPanel, toneCurvePanel, layer);
    // The title is refreshed only when the result stops being unmodified, not after every render.
    if (resultUnmodified) {
        resultUnmodified = false;
        if (!titleFilePath.isEmpty())
            updateWindowTitle(titleFilePath);
    }
    // No tile has the id -2, so this deselects all of them and marks the layer as having no
    // preset. Requests that keep the preset skip it.
    if (!previewRequest.noPresetReset)
        presetItemChanged(-2, true);
    if (!liveToneMapping())
        QApplication::restoreOverrideCursor();

    // Copied while the busy flag still guards previewRequest; once it is cleared, a new preview
    // may overwrite the struct.
    const bool thumbnailRequested = previewRequest.navigatorThumbnail;
    deleteWorker(toneMappingPreview.worker);
    toneMappingPreview.thread = nullptr;
    toneMappingBusy = false;

    if (workspace && workspace->imageArea) {
        {
            // The lock covers just the drawing into the display image and is released before the
            // repaint is requested.
            QMutexLocker lock(&displayMutex);
            workspace->imageArea->render(false, false, 0, false);
        }
        workspace->imageArea->update();
        workspace->suppressViewportSignal = false;
    }
    // The preview pass renders the smallest level, extra levels included: the buffer holds that
    // picture (read at the last counted level's size, its rows ran across one another).
    const pyramid &hdr = project->hdr.hdrImage;
    // The index of the last level with the extra ones counted: 5 levels and 2 extra ones give 6.
    // It is limited to the sixteen slots of the array.
    const int last = std::clamp(hdr.levelCnt + hdr.excessLevels - 1, 0, 15);
    const int w = hdr.levels[last].width, h = hdr.levels[last].height;
    if ((thumbnailRequested || (project->tm.layersEnabled && navigatorCanShow())) && w > 0 && h > 0)
        refreshNavigatorPicture();
    // Starting a running timer starts its wait again, so during a quick series of changes the
    // redraw comes only 350 ms after the last of them.
    if (settingsStore && settingsStore->performance.resample > 1 && liveToneMapping() && workspace &&
        workspace->redrawTimer)
        workspace->redrawTimer->start(350);

    // The one render of the requests dropped while this one ran.
    if (droppedPreview.pending) {
        // Copied and cleared before the next start. A request without a sender renders directly
        // and comes back into this method, which would otherwise find the same request pending and
        // start it over and over.
        const droppedPreview_t d = droppedPreview;
        droppedPreview = droppedPreview_t();
        const presetTile_t tile = d.noPresetReset ? presetTile_t::keep : presetTile_t::deselect;
        if (d.withoutSender)
            startPreview(nullptr, tile, d.fromHistogram);
        else if (d.trueSender)
            startPreview(d.trueSender, tile, d.fromHistogram);
    }
}

// Builds the small picture for the overview from the buffer of the preview pass and blends the
// enabled, visible upper layers into it. It renders nothing itself, so it can also be called when
// only a mask has changed. Without a buffer or a valid size the old picture stays.
void mainWindow::refreshNavigatorPicture()
{
    const pyramid &hdr = project ? project->hdr.hdrImage : pyramid();
    if (!project || !workspace || !project->images.previewBuffer || hdr.levelCnt < 1)
        return;
    const int last = std::clamp(hdr.levelCnt + hdr.excessLevels - 1, 0, 15);
    const int w = hdr.levels[last].width, h = hdr.levels[last].height;
    const int64_t pixels = int64_t(w) * h;
    if (pixels <= 0)
        return;
    // This constructor copies the bytes, so blending the layers below leaves the preview buffer
    // itself unchanged. There are three bytes per pixel.
    QByteArray rgb(reinterpret_cast<const char *>(project->images.previewBuffer), int(pixels * 3));
    // The upper layers over layer 0 through their masks, by the view's own composite.
    const uint8_t *pictures[10] = {};
    const pyramidLevel_t *masks[10] = {};
    bool any = false;
    for (int k = 1; k < 10 && project->tm.layersEnabled; ++k) {
        // A layer takes part only with a usable mask and a preview of exactly this size. A preview
        // left from another size is skipped, which also keeps the reads at p * 3 inside it.
        const pyramidLevel_t &mask = project->images.layerMasks[k].levels[0];
        if (!project->tm.layerEnabled[k] || !project->tm.layerVisible[k] || !mask.ucData || mask.width <= 0 ||
            mask.height <= 0 || project->images.layerPreviews[k].size() != size_t(pixels) * 3)
            continue;
        pictures[k] = project->images.layerPreviews[k].data();
        masks[k] = &mask;
        any = true;
    }
    // Without an upper layer the copied picture is used as it is, and the loop over all pixels is
    // saved.
    if (any) {
        auto *out = reinterpret_cast<uint8_t *>(rgb.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t p = int64_t(y) * w + x;
                double weight[10] = {};
                const uint8_t *layer[10] = {};
                for (int k = 1; k < 10; ++k) {
                    if (!pictures[k])
                        continue;
                    const pyramidLevel_t &m = *masks[k];
                    // The mask has its own size, so the position is scaled and rounded down. With
                    // a mask 4000 wide and a picture 250 wide, x = 249 reads column 3984; as x
                    // stays below w, the result stays below m.width. The 64-bit product cannot
                    // overflow.
                    const int64_t mx = int64_t(x) * m.width / w, my = int64_t(y) * m.height / h;
                    // The mask value, 0 to 255, is scaled by the layer's opacity: a mask value of
                    // 128 at opacity 0.5 weighs 64.
                    weight[k] = double(m.ucData[my * m.width + mx]) * project->tm.layerSettings[k].opacity;
                    layer[k] = pictures[k] + p * 3;
                }
                double pixel[3] = {double(out[p * 3]), double(out[p * 3 + 1]), double(out[p * 3 + 2])};
                // All layers of a pixel are blended in one call, the same one the view uses, so
                // the overview and the view agree.
                compositeLayerPixel(pixel, weight, layer);
                for (int c = 0; c < 3; ++c)
                    out[p * 3 + c] = uint8_t(std::clamp(pixel[c], 0.0, 255.0));
            }
    }
    // The bytes and both dimensions are replaced together before the navigator is refreshed, since
    // they are only valid as a set.
    workspace->resultThumbnail = rgb;
    workspace->resultThumbnailWidth = w;
    workspace->resultThumbnailHeight = h;
    workspace->resultImageWidth = project->width;
    workspace->refreshNavigator();
}

// A mask stroke changes only how the layers are blended, not their pictures, so the stored
// previews are blended again without a new tone mapping.
void mainWindow::followMaskStrokeInOverview()
{
    if (project && project->standing.tmPrepared() && project->tm.layersEnabled && navigatorCanShow())
        refreshNavigatorPicture();
}

// Unlike a mask stroke, this one changes the pixels that tone mapping starts from, so a new
// preview has to run. Without a sender it covers all layers, and doToneMappingFinished() refreshes
// the overview.
void mainWindow::followHealingStrokeInOverview()
{
    if (!project || !project->standing.tmPrepared() || !workspace || !navigatorCanShow())
        return;
    // The stroke is in level 0 and the shown level only; the preview pass reads the lowest level.
    workspace->commitPainting();
    // A stroke changes the picture, not the settings: the chosen preset tile stays chosen.
    doToneMapping(presetTile_t::keep);
}

// Hands the current layer's histograms to the panels again without rendering anything.
void mainWindow::refreshToolImages()
{
    if (!project)
        return;
    pushHistogramImages(histogramPanel, toneCurvePanel,
                        project->tm.layerSettings[std::min(std::max(int(project->tm.currentLayer), 0), 9)]);
}

// ---------------------------------------------------------------------------------------------
// Processing tabs

void mainWindow::rightTabChanged(int n)
{
    // Only the chosen tab carries its name, the others just their number: with n = 1 the labels
    // read "1", "2: name" and "3", padded with blanks.
    if (processingTabs) {
        const QSignalBlocker block(processingTabs);
        for (int i = 0; i < processingTabs->count() && i < 3; ++i)
            processingTabs->setTabText(i, i == n ? QString("   %1: %2   ").arg(i + 1).arg(processingTabNames[i])
                                                 : QString("   %1   ").arg(i + 1));
    }
    if (!project)
        return;
    // Undoes a tab change the user declined. Signals are blocked so that going back doesn't call
    // this slot again, and for that reason the labels have to be set here too.
    auto backToPrevious = [this] {
        if (processingTabs) {
            const QSignalBlocker block(processingTabs);
            processingTabs->setCurrentIndex(previousProcessingTab);
            for (int i = 0; i < processingTabs->count() && i < 3; ++i)
                processingTabs->setTabText(i, i == previousProcessingTab
                                                  ? QString("   %1: %2   ").arg(i + 1).arg(processingTabNames[i])
                                                  : QString("   %1   ").arg(i + 1));
        }
    };
    // The id of the middle photo, with midId limited to the list: midId 5 among 3 photos gives the
    // photo at index 2. Without photos it is 0xffff, the id that also selects the merged result
    // below.
    const int referenceId =
        project->photos.isEmpty()
            ? 0xffff
            : int(project->photos[std::min(std::max(int(project->photos.midId), 0), int(project->photos.size()) - 1)]
                      ->id);
    if (project->standing.tmPrepared() && n != previousProcessingTab) {
        // Leaving the filters page discards the filtered picture, so this is asked only if there
        // is one. After a yes, the picture the earlier pages work on is selected again.
        if ((n == 0 || n == 1) && project->images.resultPostProcessed) {
            styledMessageBox box(this, mbConfirmation,
                                 tr("Returning to previous step will reset the already applied filtering. Do you "
                                    "really want to return?"),
                                 mbYes | mbNo);
            if (box.exec() != mbYes) {
                backToPrevious();
                return;
            }
            imageItemChanged(project->standing.hdrResult() ? 0xffff : referenceId);
        } else if (n == 2) {
            styledMessageBox box(this, mbConfirmation,
                                 tr("Before starting to work with the filters, the photo must be tone mapped at full "
                                    "resolution. Do you want to do it now?"),
                                 mbYes | mbNo);
            if (box.exec() != mbYes) {
                backToPrevious();
                return;
            }
            if (workspace)
                workspace->refreshView(false);
            // The worker gets default filter values, because this job only makes the full-size
            // render and applies no filter yet.
            postProcess.thread = new QThread;
            postProcess.worker = new postProcessWorker(project, postProcessValues_t());
            postProcess.worker->moveToThread(postProcess.thread);
            updateUiState(false);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (workspace)
                workspace->showSpinner();
            // The total is counted in pixels times rendered layers, layer 0 included: 6000 x 4000
            // with two more layers enabled gives 72 million. It is at least 1, so the progress
            // never has an empty range.
            int layers = 1;
            if (project->tm.layersEnabled)
                for (int k = 1; k < 10; ++k)
                    layers += project->tm.layerEnabled[k] ? 1 : 0;
            startProgress(uint64_t(std::max<int64_t>(int64_t(project->height) * project->width * layers, 1)), false);
            connect(postProcess.thread, &QThread::started, postProcess.worker,
                    &postProcessWorker::prepareForPostProcessing);
            startWorkerThread(postProcess.worker, this, &mainWindow::prepareForPostProcessingFinished);
            postProcess.thread->start(QThread::InheritPriority);
            if (workspace && workspace->imageArea)
                workspace->imageArea->updateToolPanels(n == 1);
            // The change is already recorded although the render still runs;
            // prepareForPostProcessingFinished() does the rest and leads back to the second page
            // if the render fails.
            previousProcessingTab = n;
            return;
        }
    } else if (n == 0 && previousProcessingTab != 0) {
        // Returning to the first page without a prepared tone mapping shows the reference photo,
        // or the merged result if there is one.
        imageItemChanged(!project->standing.hdrResult() && !project->photos.isEmpty() ? referenceId : 0xffff);
    }
    // Until the start-up code first shows the window, its docks stay hidden as built; the
    // interface state is applied from then on.
    const bool shownOnce = testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (n == 0) {
        if (shownOnce)
            updateUiState(uiEnabled);
        // Checked before the flag is cleared just below, as only a filtered picture needs this
        // step on the way back.
        if (previousProcessingTab == 2 && project->images.resultPostProcessed)
            showBeforeSlot();
        project->images.resultPostProcessed = false;
    } else if (n == 1) {
        setShowSourcePhoto(false);
        if (workspace)
            workspace->refreshNavigator();
        if (shownOnce)
            updateUiState(uiEnabled);
        project->images.resultPostProcessed = false;
        // While a preparation is already under way it must not be started a second time.
        if (!preparingToneMapping) {
            const bool hdrInput = !project->photos.isEmpty() && project->photos.first()->isHdr;
            // A merged result, an HDR photo or an enhanced photo can be prepared for tone mapping
            // directly. Ordinary photos have to be merged first, so the dialog for that is shown
            // instead.
            if (project->standing.hdrResult() || hdrInput || project->standing.ldrEnhanced()) {
                if (!project->standing.tmPrepared())
                    toneMappingPrepare();
            } else if (!project->standing.tmPrepared() && !project->photos.isEmpty()) {
                showGenerateHDR();
            }
            // toneMappingPrepare() may have changed the state above, so it is asked again.
            if (project->standing.tmPrepared() && workspace)
                workspace->redrawOnTimer(true);
        }
    }
    if (workspace && workspace->imageArea)
        workspace->imageArea->updateToolPanels(n == 1);
    // Set last, because the checks above compare the new page with the one being left.
    previousProcessingTab = n;
}

// ---------------------------------------------------------------------------------------------
// Filters

void mainWindow::prepareForPostProcessingFinished()
{
    // Read before the worker is deleted. The lines after it take back, in either outcome, what
    // rightTabChanged() switched on for the job: the progress, the wait cursor, the spinner and
    // the disabled controls.
    const bool succeeded = postProcess.worker && postProcess.worker->succeeded;
    deleteWorker(postProcess.worker);
    postProcess.thread = nullptr;
    finishProgress();
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    updateUiState(true);
    if (!succeeded) {
        // Without the full-size picture there is nothing to filter: back to the tone-mapping page.
        showBox(mbError, tr("Error!"));
        // This calls rightTabChanged() again with n = 1. It asks nothing about lost filtering,
        // because resultPostProcessed is set only after a successful render.
        if (processingTabs)
            processingTabs->setCurrentIndex(1);
        return;
    }
    // From here on, going back to an earlier page asks first.
    if (project)
        project->images.resultPostProcessed = true;
    // A copy from before this render would bring back a picture of other settings: nothing of the
    // new render is there to undo yet.
    delete postProcessUndoFile;
    postProcessUndoFile = nullptr;
    for (filterPanel *panel : filterPanelList(this))
        panel->undoButton->setEnabled(false);
    if (workspace && project) {
        workspace->setImage(project->images.resultImage, QString());
        workspace->refreshView(true);
        if (workspace->imageArea) {
            {
                QMutexLocker lock(&displayMutex);
                workspace->imageArea->render(false, false, 0, false);
            }
            workspace->imageArea->update();
        }
    }
}

// Common slot of all filter panels; the sender decides which filter runs. One job runs at a time:
// while postProcess.worker is set, the call is ignored. The picture is first copied to a file for
// the undo, then the filter runs in its own thread and postProcessingFinished() closes the step.
void mainWindow::applyPostProcessing()
{
    auto *panel = qobject_cast<filterPanel *>(sender());
    if (!project || !panel || postProcess.worker)
        return;
    updateUiState(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The median filter reports its progress over the rows, the others over rows and columns: for
    // 6000 x 4000 the totals are 4000 and 10000.
    const int64_t lines =
        panel == medianFilterPanel ? int64_t(project->height) : int64_t(project->height) + int64_t(project->width);
    startProgress(uint64_t(std::max<int64_t>(lines, 1)), false);

    // Created before the undo copy is tried, since postProcessingFinished() judges the outcome by
    // it. A worker that never ran has to report succeeded as false for the error to be shown.
    postProcess.worker = new postProcessWorker(project, filterValues());
    // The new undo copy replaces the previous one only once it is written: when it cannot be, no
    // filter runs and the previous copy still undoes the last filter applied.
    QTemporaryFile *copy = nullptr;
    {
        QMutexLocker lock(&tempFileMutex);
        if (!project->sessionPath.isEmpty()) {
            // Qt replaces the XXXXXX with characters that make the name unique. Deleting a
            // QTemporaryFile also removes its file from disk, so each delete below cleans up the
            // copy as well.
            copy = new QTemporaryFile(project->sessionPath + "XXXXXX", this);
            if (!copy->open()) {
                logMessage("%s: open() failed (%s)\n", "mainWindow::applyPostProcessing",
                           project->sessionPath.toLocal8Bit().constData());
                delete copy;
                copy = nullptr;
            }
        } else {
            logMessage("%s: open() failed (%s)\n", "mainWindow::applyPostProcessing", "no session folder");
        }
    }
    // flush() hands the buffered bytes to the system now, so a write that fails there, for
    // instance on a full disk, is noticed before the picture is changed.
    if (copy && !(project->images.resultImage.levels[0].ucData && project->images.resultImage.writeToTempFile(copy) &&
                  copy->flush())) {
        logMessage("%s: writeToTempFile() failed\n", "mainWindow::applyPostProcessing");
        delete copy;
        copy = nullptr;
    }
    runningFilterPanel = panel;
    // The closing step is used for the failure too: it shows the error and takes back the wait
    // cursor, the progress and the disabled controls.
    if (!copy) {
        postProcessingFinished();
        return;
    }
    // Held apart from postProcessUndoFile until the filter has succeeded; postProcessingFinished()
    // then either adopts or deletes it.
    pendingUndoFile = copy;
    postProcess.thread = new QThread;
    postProcess.worker->moveToThread(postProcess.thread);
    // Gaussian blur is the starting value, so its panel needs no branch of its own.
    void (postProcessWorker::*job)() = &postProcessWorker::gaussianBlur;
    if (panel == sharpenPanel)
        job = &postProcessWorker::sharpen;
    else if (panel == medianFilterPanel)
        job = &postProcessWorker::medianFilter;
    else if (panel == bilateralFilterPanel)
        job = &postProcessWorker::bilateralFilter;
    else if (panel == sampleTargetBalancePanel)
        job = &postProcessWorker::sampleTargetBalance;
    connect(postProcess.thread, &QThread::started, postProcess.worker, job);
    startWorkerThread(postProcess.worker, this, &mainWindow::postProcessingFinished);
    postProcess.thread->start(QThread::InheritPriority);
}

// Closes a filter job, whether it ran or never started. On success the picture is redrawn and the
// new copy takes the place of the old one; on failure the new copy is dropped and the old one
// stays valid.
void mainWindow::postProcessingFinished()
{
    const bool succeeded = postProcess.worker && postProcess.worker->succeeded;
    if (succeeded && project) {
        // The smaller levels have to be brought in line with the filtered level 0 before the view
        // draws from them.
        project->images.resultImage.updateLevels(0, false, -1, QRect());
        if (workspace && workspace->imageArea) {
            {
                QMutexLocker lock(&displayMutex);
                workspace->imageArea->render(false, false, 0, false);
            }
            workspace->imageArea->update();
            // The overview shows the filtered picture too.
            workspace->refreshNavigator();
        }
        // The old copy is deleted and the pending one moves into its place. The pending pointer is
        // cleared below, so the file never has two owners.
        delete postProcessUndoFile;
        postProcessUndoFile = pendingUndoFile;
    } else {
        // A failed filter left the picture as it was: the previous copy still undoes the filter
        // before it.
        delete pendingUndoFile;
        showBox(mbError, tr("Error!"));
    }
    pendingUndoFile = nullptr;
    runningFilterPanel = nullptr;
    // Only now, after the outcome has been read; applyPostProcessing() accepts no new filter while
    // the worker is set.
    deleteWorker(postProcess.worker);
    postProcess.thread = nullptr;
    finishProgress();
    QApplication::restoreOverrideCursor();
    updateUiState(true);
    // One copy undoes the last filter, whichever panel ran it, so every panel offers the Undo. A
    // failed filter leaves the buttons as they were: the copy before it still undoes its filter.
    if (succeeded)
        for (filterPanel *panel : filterPanelList(this))
            panel->undoButton->setEnabled(postProcessUndoFile != nullptr);
}

// Brings back the picture from before the last filter, directly on the GUI thread. There is only
// one copy, and it is used up by this, so a second undo in a row has nothing to restore.
void mainWindow::undoPostProcessing()
{
    if (!project)
        return;
    updateUiState(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Stays true if there is no copy at all: that is no error, and the buttons are simply
    // disabled.
    bool restored = true;
    if (postProcessUndoFile) {
        logMessage("Post process undo...\n");
        pyramid &result = project->images.resultImage;
        // A short or unreadable copy must not overwrite part of the picture: its size is checked
        // first, and on any failure the copy is kept for another try.
        restored = result.levels[0].ucData && postProcessUndoFile->size() == result.level0Bytes() &&
                   result.readFromTempFile(postProcessUndoFile);
        if (!restored) {
            logMessage("%s: readFromTempFile() failed\n", "mainWindow::undoPostProcessing");
        } else {
            // The copy is deleted only after the picture has been read back completely. The
            // smaller levels are then rebuilt from it, just as after a filter.
            delete postProcessUndoFile;
            postProcessUndoFile = nullptr;
            result.updateLevels(0, false, -1, QRect());
            if (workspace && workspace->imageArea) {
                {
                    QMutexLocker lock(&displayMutex);
                    workspace->imageArea->render(false, false, 0, false);
                }
                workspace->imageArea->update();
                workspace->refreshNavigator();
            }
        }
    }
    QApplication::restoreOverrideCursor();
    updateUiState(true);
    if (!restored) {
        showBox(mbError, tr("Error!"));
        return;
    }
    // Reached only if nothing failed, so after a failed read the buttons stay enabled and the undo
    // can be tried again.
    for (filterPanel *panel : filterPanelList(this))
        panel->undoButton->setEnabled(false);
}

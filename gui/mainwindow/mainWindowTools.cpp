// Tool modes of the main window: crop mode and its apply, the turns and mirrors, the eyedroppers,
// the clipping marks, healing mode, layers mode and the colour read-out of the status bar.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/image/remap.h"
#include "engine/image/whiteBalance.h"
#include "engine/tonemap/lutThumbWorker.h"
#include "engine/tonemap/toneMappingTables.h"
#include "engine/tools/transformWorker.h"
#include "engine/view/healingPaint.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
/// Golden-section guide position.
constexpr double goldenGuide = 0.3819660112501051;
} // namespace

// The six values are compared with their neutral setting, 0 for the angle, distortions and
// perspectives and 1 for the scale. One that is off by more than 0.001 is enough for
// transformCropGeometry: a scale of 0.99 selects it, while an angle of 0.0005 with the rest
// neutral stays a plain transformCrop.
int mainWindow::cropTransformMode(double angle, double scale, double distortionX, double distortionY,
                                  double perspectiveX, double perspectiveY)
{
    // The distortion factors and the centre only shape a distortion; alone they change nothing.
    const double limit = 0.001;
    const bool geometry = std::fabs(angle) > limit || std::fabs(1.0 - scale) > limit ||
                          std::fabs(distortionX) > limit || std::fabs(distortionY) > limit ||
                          std::fabs(perspectiveX) > limit || std::fabs(perspectiveY) > limit;
    return geometry ? transformCropGeometry : transformCrop;
}

// A channel of 1.0 reads as 100.0%. 0.12345 becomes 123 thousandths and prints as 012.3%, padded
// to five characters so the text keeps its width while the pointer moves.
QString mainWindow::sampleReadout(bool inImage, rgblDouble_t rgb)
{
    // Thousandths, truncated; the nudge keeps a value such as 1.001 (stored just below it) from
    // truncating into range.
    auto thousandths = [](double v) { return std::trunc(v * 1000.0 + (v >= 0 ? 1e-9 : -1e-9)); };
    const double r = thousandths(rgb.r), g = thousandths(rgb.g), b = thousandths(rgb.b);
    auto inRange = [](double v) { return v >= 0 && v <= 1000; };
    // One channel out of range blanks the whole read-out: 1.001 gives 1001 thousandths and so the
    // zero text. A NaN fails both comparisons and ends up there too.
    if (inImage && inRange(r) && inRange(g) && inRange(b))
        return QString::asprintf("[R:%05.1lf%%, G:%05.1lf%%, B:%05.1lf%%]", r * 0.1, g * 0.1, b * 0.1);
    return "[R:000.0%, G:000.0%, B:000.0%]";
}

// Renders at once in the calling thread and then asks for a repaint. Callers set the view's flags
// first, because the render uses them as they stand.
void mainWindow::renderViewNow(bool refillCaches)
{
    if (!workspace || !workspace->imageArea)
        return;
    {
        // The inner block ends the lock right after the render, so the repaint is requested with
        // displayMutex already free.
        QMutexLocker lock(&displayMutex);
        workspace->imageArea->render(false, refillCaches, -1, false);
    }
    workspace->imageArea->update();
}

// Slot k of the array serves sample mode k + 1: 1 and 2 are the black and white points, 3 the
// white balance, 4 to 6 the three target balance buttons. A keepMode of 0 matches no slot and
// releases them all.
void mainWindow::releaseEyedroppers(int keepMode)
{
    QPushButton *buttons[6] = {};
    if (histogramPanel && histogramPanel->levelsEditor) {
        buttons[0] = histogramPanel->levelsEditor->blackPointPicker;
        buttons[1] = histogramPanel->levelsEditor->whitePointPicker;
    }
    if (colorAdjustPanel)
        buttons[2] = colorAdjustPanel->sampleButton;
    if (sampleTargetBalancePanel)
        for (int k = 0; k < 3; ++k)
            buttons[3 + k] = sampleTargetBalancePanel->sampleButtons[k];
    for (int k = 0; k < 6; ++k) {
        // Slots of panels that do not exist stay null and are skipped.
        if (!buttons[k] || k + 1 == keepMode)
            continue;
        // Unchecking would otherwise emit the button's signals, and a slot connected to them could
        // change the sample mode again.
        const QSignalBlocker block(buttons[k]);
        buttons[k]->setChecked(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Crop mode

void mainWindow::toggleCropMode()
{
    // One method both enters and leaves: cropMode flips in the middle, the set-up runs for
    // entering alone, and the tail from aspectRatioChanged() on serves both directions.
    mainImageArea *view = workspace ? workspace->imageArea : nullptr;
    if (!project || !view || !crop)
        return;
    // Two situations lift the restriction below: the HDR dialog itself asked for the crop, or the
    // window is on page 1, where the HDR image is cropped. The test covers entering only, so
    // leaving is not refused.
    const bool hdrDialogAsked = generateHdrDialog && generateHdrDialog->gotoCropRequested;
    const bool toneMappingPage = processingTabs && processingTabs->currentIndex() == 1;
    // Photos corrected by hand or for the lens are cropped in the HDR dialog's own flow.
    if (!cropMode && !hdrDialogAsked && !toneMappingPage &&
        (project->standing.alignedByHand() || project->lensCorrectionMode != 0)) {
        // A checkable action has already checked itself when clicked, so it is set back to match
        // the mode that was not entered.
        if (cropModeAction)
            cropModeAction->setChecked(false);
        return;
    }
    cropMode = !cropMode;
    const int w = project->width, h = project->height;
    if (cropMode) {
        // Selects slot 0 before the crop frame is set up, as the turns, healing mode and layers
        // mode do before their own work.
        if (layers)
            layers->itemChanged(0, false, true);
        view->cropArea = cropRect{0, w, 0, h, std::abs(w), std::abs(h)};
        {
            // The boxes are set one after another; without the blockers their handlers would run
            // on a mixture of old and new sizes.
            const QSignalBlocker b1(crop), b2(crop->widthBox), b3(crop->heightBox), b4(crop->angleBox);
            // The inner max keeps the upper limit from falling below the lower limit of 50 for a
            // very small image.
            crop->widthBox->setRange(50, std::max(50, w));
            crop->heightBox->setRange(50, std::max(50, h));
            crop->angleBox->setValue(0);
            for (slider *s : {crop->distortionXSlider, crop->distortionYSlider, crop->perspectiveXSlider,
                              crop->perspectiveYSlider}) {
                const QSignalBlocker b(s);
                s->setValue(0);
            }
            crop->widthBox->setValue(w);
            crop->heightBox->setValue(h);
            crop->centerX = crop->centerY = 0.5;
        }
        // The sizes are read back from the boxes, since a box may have clamped what it was given.
        const int cw = crop->widthBox->value(), ch = crop->heightBox->value();
        // The far corner is the near one plus the size, so halving odd numbers loses no pixel: for
        // w = 4001 and cw = 4001, x1 is 2000 - 2000 = 0 and x2 is 4001.
        view->cropArea.x1 = w / 2 - cw / 2;
        view->cropArea.x2 = view->cropArea.x1 + cw;
        view->cropArea.y1 = h / 2 - ch / 2;
        view->cropArea.y2 = view->cropArea.y1 + ch;
        view->cropArea.width = cw;
        view->cropArea.height = ch;
        // The view starts from the same parameters the panel reports. applyCropping() later reads
        // them from the panel again, so the two have to agree.
        const transformParams_t tp = crop->currentParams();
        view->angle = tp.angle;
        view->distortionFactorX = tp.distortionFactorX;
        view->distortionFactorY = tp.distortionFactorY;
        view->scale = tp.scale;
        view->distortionX = tp.distortionX;
        view->distortionY = tp.distortionY;
        view->perspectiveX = tp.perspectiveX;
        view->perspectiveY = tp.perspectiveY;
        view->centerX = view->appliedCenterX = tp.centerX;
        view->centerY = view->appliedCenterY = tp.centerY;

        {
            // Choosing the entry must not run the ratio handler yet; aspectRatioChanged() is
            // called once further down, after the frame is complete.
            const QSignalBlocker block(crop->aspectBox);
            // The stored ratio is the one applyCropping() saved with the last applied crop.
            // Without settings it is 0.0, and without photos the EXIF ratio is an empty string.
            crop->aspectBox->setCurrentIndex(keptAspectIndex(
                crop->aspectBox, crop->aspectLock->locked, settingsStore ? settingsStore->misc.keptAspectRatio : 0.0, w,
                h,
                project->photos.isEmpty() ? QString()
                                          : QString::fromLatin1(project->photos.first()->exif.aspectRatio)));
        }
        // An eyedropper still armed would compete with the crop handles for clicks, so its mode,
        // cursor and button are all reset.
        sampleMode = view->sampleMode = 0;
        view->setCursor(Qt::OpenHandCursor);
        releaseEyedroppers(0);
    }

    // Entering and leaving alike: the size boxes follow the ratio and the ratio is kept.
    crop->aspectRatioChanged();
    crop->setVisible(cropMode);
    if (cropModeAction)
        cropModeAction->setChecked(cropMode);
    view->cropMode = cropMode;
    // The frame is fitted only on entering, and after the view's cropMode is set.
    if (cropMode && view->liveAutoCrop)
        view->fitCropArea(false);
    // Drag states are cleared in both directions, so a drag that was under way does not carry on
    // into the new mode.
    view->cropHandleDrag = 0;
    view->cropMoveDrag = false;
    view->guideType = crop->guidesBox->currentIndex();
    // Guide type 2 places the lines at the golden section, about 0.382 of the side, the other
    // types at one third. Position and start position begin equal.
    view->guideX = view->guideY = view->guideStartX = view->guideStartY =
        view->guideType == 2 ? goldenGuide : 1.0 / 3.0;
    renderViewNow();
    // The render above refilled the screen caches from the HDR image; without a tone-mapping pass
    // the frame would open on the untreated, dark picture.
    if (workspace->toneMappingView)
        doToneMapping(nullptr);
    view->setFocus();
    // updateUiState() ends crop mode by itself when cropAllowed is false. That test uses the same
    // conditions as the check at the top, so a mode entered here survives the call.
    updateUiState(true);
}

// Takes the frame as it stands in the view. Width and height are worked out again from the
// corners, as absolute values, because a drag may have left the corners swapped.
void mainWindow::applyCropping()
{
    if (!workspace || !workspace->imageArea)
        return;
    cropRect area = workspace->imageArea->cropArea;
    area.width = std::abs(area.x2 - area.x1);
    area.height = std::abs(area.y2 - area.y1);
    applyCropping(area);
}

// Checks the size, asks, leaves crop mode and then hands the work to the transform thread. It
// returns while that is still running; transformImageFinished() does the rest.
void mainWindow::applyCropping(cropRect rect)
{
    // Corners dragged past each other arrive swapped; the transform needs them in order and inside.
    const cropRect area = normalizedCropRect(rect, project->width, project->height);
    // The limit applies to each side after the rectangle has been clipped to the image, so 99 by
    // 400 is refused. Crop mode stays on and the frame can be corrected.
    if (area.width < 100 || area.height < 100) {
        styledMessageBox box(this, mbError, tr("The area is too small."), mbOk);
        box.exec();
        return;
    }
    // Cropping cannot be undone: only an explicit Yes applies it, closing the box keeps crop mode.
    styledMessageBox box(this, mbConfirmation, tr("Do you really want to apply cropping? Undoing is not possible."),
                         mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    // Crop mode is ended here directly and not through toggleCropMode(), which would also render
    // and tone-map the picture that is about to be replaced.
    cropMode = false;
    crop->hide();
    if (cropModeAction)
        cropModeAction->setChecked(false);
    workspace->imageArea->cropMode = false;
    workspace->imageArea->cropArea = cropRect();
    // This is the ratio offered again by keptAspectIndex() the next time crop mode is entered.
    if (settingsStore)
        settingsStore->misc.keptAspectRatio = crop->aspectBox->currentData().toDouble();

    const transformParams_t params = crop->currentParams();
    // With all values neutral the job is a plain crop; an angle of 2.5, for example, makes it a
    // geometry transform with the same rectangle.
    const int mode = cropTransformMode(params.angle, params.scale, params.distortionX, params.distortionY,
                                       params.perspectiveX, params.perspectiveY);
    // The transform reallocates the pyramids the thumbnail and preview jobs read.
    stopBackgroundJobs();
    startTransform(uint8_t(mode), area, params);
}

void mainWindow::cancelCropping()
{
    // Relies on crop mode being on: called with it off, the toggle would enter it.
    toggleCropMode();
    // When the HDR dialog sent the user here to crop, cancelling leads back to that dialog. A
    // finished transform does the same.
    if (generateHdrDialog && generateHdrDialog->gotoCropRequested)
        showGenerateHDR();
}

void mainWindow::autoSelectCropArea()
{
    // The largest valid rectangle is searched by the view's auto-crop; without it the crop keeps
    // the whole image.
    if (workspace)
        workspace->refreshCropArea();
}

void mainWindow::setCropAngle(double angle)
{
    // Shows the angle without emitting a change, so a caller that already uses this angle does not
    // get it back through the box's handler.
    const QSignalBlocker block(crop->angleBox);
    crop->angleBox->setValue(angle);
}

void mainWindow::setDistortionValue(double x, double y)
{
    // Both limits are included, so -1 and 1 are still values; a pair such as 1.5, 0 leaves the
    // sliders and the lock untouched.
    if (x < -1 || x > 1 || y < -1 || y > 1)
        return; // the end of a drag, not a value
    // The two values may differ, so the lock is opened before they are set, and it stays open
    // afterwards.
    if (crop->distortionLock->locked)
        crop->distortionLock->setLocked(false);
    const QSignalBlocker b1(crop->distortionXSlider), b2(crop->distortionYSlider);
    crop->distortionXSlider->setValue(x);
    crop->distortionYSlider->setValue(y);
}

void mainWindow::setPerspectiveValue(double x, double y)
{
    if (x < -1 || x > 1 || y < -1 || y > 1)
        return; // the end of a drag, not a value
    // Both sliders are written silently, as for the distortion, but there is no lock to open here.
    const QSignalBlocker b1(crop->perspectiveXSlider), b2(crop->perspectiveYSlider);
    crop->perspectiveXSlider->setValue(x);
    crop->perspectiveYSlider->setValue(y);
}

// ---------------------------------------------------------------------------------------------
// Turns, mirrors and the transform job

void mainWindow::stopBackgroundJobs()
{
    // Only the jobs that read the pyramids a transform reallocates are stopped, each through its
    // own request: a save, a merge or a render running meanwhile goes on. The transform and the
    // preview take no stop request and are waited for.
    stopPresetThumbs();
    // The request goes out before the wait; otherwise the wait would last until the whole job had
    // run through.
    if (lutThumbs.worker)
        lutThumbs.worker->requestStop();
    waitForWorkerToEnd(lutThumbs.worker, lutThumbs.thread, 50);
    waitForWorkerToEnd(transformWorker.worker, transformWorker.thread, 50);
    // When this returns, the jobs are expected to be over. Callers rely on that and start the
    // transform right after it, so these waits belong before startTransform().
    waitForWorkerToEnd(toneMappingPreview.worker, toneMappingPreview.thread, 30);
}

void mainWindow::transformImageSlot()
{
    stopBackgroundJobs();
    if (workspace && workspace->navigatorWidget) {
        // The turned image gets a new thumbnail; until then the old frame would mark the wrong place.
        workspace->navigatorThumbnailStale = true;
        // An empty rectangle removes the frame from the navigator for the duration of the
        // transform.
        workspace->navigatorWidget->setRect(QRect());
        workspace->navigatorWidget->update();
    }
    if (layers)
        layers->itemChanged(0, false, true);
    // The mode comes from the action that sent the signal. Outside a signal sender() is null, so
    // this slot has to be reached through a connection.
    QObject *source = sender();
    int mode = -1;
    if (source == rotateLeftAction)
        mode = transformRotateLeft;
    else if (source == rotate180Action)
        mode = transformRotate180;
    else if (source == rotateRightAction)
        mode = transformRotateRight;
    else if (source == flipHorizontalAction)
        mode = transformMirror;
    else if (source == flipVerticalAction)
        mode = transformFlip;
    // A sender that is none of the five actions leaves -1, and no transform is started.
    if (mode < 0)
        return;
    // Turns and mirrors work on the whole image, hence the empty rectangle and the default
    // parameters.
    startTransform(uint8_t(mode), cropRect(), transformParams_t());
}

// Sets up the worker and its thread, locks the interface and starts the thread as the last step.
// Callers first run stopBackgroundJobs(), since the transform replaces buffers those jobs read.
void mainWindow::startTransform(uint8_t mode, cropRect rect, transformParams_t params)
{
    transformWorker.thread = new QThread;
    // The leading :: names the class; without it the member of the same name would be found first.
    transformWorker.worker = new ::transformWorker(project, this, mode, rect, params);
    // The worker must belong to the new thread before started() is emitted. Its slot then runs
    // there and not in the window's thread.
    transformWorker.worker->moveToThread(transformWorker.thread);
    connect(transformWorker.thread, &QThread::started, transformWorker.worker, &::transformWorker::transformImage);
    startWorkerThread(transformWorker.worker, this, &mainWindow::transformImageFinished);
    // The disabled interface, the wait cursor and the progress display are all undone in
    // transformImageFinished(). Override cursors are stacked, so each one set needs its own
    // restore.
    updateUiState(false);
    if (workspace)
        workspace->refreshView(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The total is one step per photo plus three, so five photos give eight steps.
    startProgress(uint64_t(project->photos.size()) + 3, false);
    transformWorker.thread->start(QThread::InheritPriority);
}

// First undoes what startTransform() locked, then brings everything that depends on the image size
// or the photos' pixels up to date, and reports a failure at the end.
void mainWindow::transformImageFinished()
{
    updateUiState(true);
    QApplication::restoreOverrideCursor();
    finishProgress();
    // Copied now because the worker is deleted before the result is needed for the message further
    // down.
    const bool success = transformWorker.worker && transformWorker.worker->success;
    if (!project->standing.tmPrepared()) {
        // The photos changed: an HDR image made from them before no longer matches.
        project->standing.hdrImageDropped();
    } else if (success && transformWorker.worker->mode >= transformCrop) {
        // A turn or a mirror moves the photos' pixels as it moves the HDR image's, so a new merge
        // gives it back. A crop does not: it drops the deghosting mask, and a new merge would
        // correct the lens and set the exposure from the cropped photos alone.
        project->standing.hdrImageEdited();
    }
    updateImageInfoLabels();
    if (workspace)
        workspace->imageArea->fixedAspect = crop->aspectRatio();
    // A vignette table is made for one image size, and a turn alone changes 6000 x 4000 into 4000
    // x 6000. The tables of all layers are rebuilt, not just the current one, and each keeps its
    // table size.
    for (tmSettings_t &s : project->tm.layerSettings)
        makeVignetteTable(&s, project->width, project->height, s.vignetteTableSize);
    updateThumbnails();
    // Ghost masks painted on the photos before no longer fit them.
    clearGhostMaskUndo();
    invalidatePresets(false, false);
    invalidatePresets(true, false);

    // Painting is held for the window and the workspace while pictures, zoom and thumbnails are
    // replaced, so no frame shows old and new parts together. It is released further down in
    // reverse order.
    setUpdatesEnabled(false);
    if (workspace) {
        workspace->setUpdatesEnabled(false);
        workspace->refreshView(true);
        const int page = processingTabs ? processingTabs->currentIndex() : 0;
        // Page 1 shows the HDR image and page 2 the result, both through the tone-mapping pass. On
        // other pages a photo is shown and no pass is needed for it.
        if (page == 1 || page == 2) {
            if (page == 1)
                workspace->setImage(project->hdr.hdrImage, "HDR");
            else
                workspace->setImage(project->images.resultImage, QString());
            renderViewNow();
            doToneMapping(nullptr);
        } else if (toneMappingSourcePresent()) {
            imageItemChanged(0xffff, false, false);
        } else if (beforeGroup && beforeGroup->checkedAction()) {
            // The checked action carries the number of its item in the id property.
            imageItemChanged(beforeGroup->checkedAction()->property("id").toInt(), false, false);
        }
    }
    if (zoomControl && workspace) {
        // The fit step belongs to the new size: a turn or a crop changes what fits the view.
        zoomControl->setFitScale(workspace->fitPercent(project->width, project->height));
        // Comes after setFitScale(), so the fit uses the new percentage.
        zoomControl->setFit();
    }
    if (project->tm.layersEnabled && layers)
        layers->updateThumbnails(true);
    if (workspace)
        workspace->setUpdatesEnabled(true);
    setUpdatesEnabled(true);
    deleteWorker(transformWorker.worker);
    if (workspace)
        workspace->imageArea->setFocus();
    doToneMapping(nullptr);
    // The box blocks this method until it is closed, so it waits until the interface is usable and
    // the worker is gone.
    if (!success) {
        logMessage("transformImageFinished: the transform failed; the photos are unchanged\n");
        styledMessageBox box(this, mbError, tr("The image could not be transformed. The photos are unchanged."), mbOk);
        box.exec();
    }
    if (generateHdrDialog && generateHdrDialog->gotoCropRequested)
        showGenerateHDR();
}

// ---------------------------------------------------------------------------------------------
// Eyedroppers, clipping marks and the read-out

void mainWindow::toggleSampleMode(int mode)
{
    // Mode 0 puts the eyedroppers away and 1 to 6 arm one of them. Other numbers matter only
    // during crop mode, which they end.
    sampleMode = mode;
    mainImageArea *view = workspace ? workspace->imageArea : nullptr;
    if (view)
        view->sampleMode = mode;
    if (mode == 0) {
        if (view)
            view->setCursor(Qt::OpenHandCursor);
        releaseEyedroppers(0);
    } else if (mode >= 1 && mode <= 6) {
        if (view)
            view->setFocus();
        releaseEyedroppers(mode);
    } else if (cropMode) {
        // Reached with cropMode on, so the toggle can only mean leaving.
        toggleCropMode();
    }
}

void mainWindow::sampleTakenSlot(int mode, int extra, rgblDouble_t value)
{
    logMessage("Sample taken, mode=%d, src=%d, value = %lf %lf %lf %lf\n", mode, extra, value.r, value.g, value.b,
               value.l);
    // Stays null when the histogram panel or its editor is missing, and modes 1 and 2 then change
    // nothing.
    histogramToolArea *levels =
        histogramPanel && histogramPanel->levelsEditor ? histogramPanel->levelsEditor->area : nullptr;
    switch (mode) {
    case 1:
    case 2:
        if (levels) {
            if (mode == 1)
                levels->setBlackPoint(value.l, true);
            else
                levels->setWhitePoint(value.l, true);
            // The editor's signal is emitted from here so that its listeners learn of the new
            // point as they do after an edit in the editor.
            emit histogramPanel->levelsEditor->pointsChanged();
            histogramPanel->update();
            doAddToHistory(mode == 1 ? tr("Black level sample taken") : tr("White level sample taken"));
        }
        break;
    case 3:
        if (colorAdjustPanel) {
            const double sample[3] = {value.r, value.g, value.b};
            double temperature = 0, tint = 0;
            // Temperature and tint are returned through the references.
            whiteBalanceFromSample(sample, temperature, tint);
            {
                // The two values belong together, so the sliders move silently and one
                // newToHistory() stands for both.
                const QSignalBlocker b1(colorAdjustPanel->temperatureSlider), b2(colorAdjustPanel->tintSlider);
                colorAdjustPanel->temperatureSlider->setValue(temperature);
                colorAdjustPanel->tintSlider->setValue(tint);
            }
            colorAdjustPanel->update();
            emit colorAdjustPanel->newToHistory(tr("White balance sample taken"));
            if (colorAdjustPanel->lockButton && colorAdjustPanel->lockButton->isChecked())
                invalidatePresets(true, false);
        }
        break;
    case 4:
    case 5:
    case 6:
        if (sampleTargetBalancePanel) {
            // Maps 0..1 to 0..255 with rounding and clamping: 0.5 gives 128, 1.2 gives 306 and is
            // cut to 255, and a negative value ends at 0.
            auto channel = [](double v) { return std::max(0, std::min(255, int(v * 255.0 + 0.5))); };
            // Modes 4, 5 and 6 become indexes 0, 1 and 2, the same order in which
            // releaseEyedroppers() lists the sample buttons.
            sampleTargetBalancePanel->setSampledColor(mode - 4,
                                                      QColor(channel(value.r), channel(value.g), channel(value.b)));
            sampleTargetBalancePanel->update();
        }
        break;
    default:
        break;
    }
    releaseEyedroppers(0);
}

void mainWindow::setMarkOverUnder(bool under, bool over)
{
    if (!workspace)
        return;
    // Both flags are set before the one render, so a single pass shows the pair.
    workspace->imageArea->markUnder = under;
    workspace->imageArea->markOver = over;
    // The marks are drawn over the tone-mapped picture already in the screen caches: refilling them
    // from the HDR image would show it untreated until the next tone-mapping pass.
    renderViewNow(false);
}

void mainWindow::showSampleValues(bool valid, rgblDouble_t rgb, rgblDouble_t rgbHdr)
{
    Q_UNUSED(rgbHdr)
    if (sampleLabel)
        sampleLabel->setText(sampleReadout(valid, rgb));
}

// ---------------------------------------------------------------------------------------------
// Healing and layers modes

void mainWindow::toggleHealingMode()
{
    // The plain toggle discards the strokes when it leaves the mode, after asking, and refreshes
    // the presets.
    toggleHealingMode(true, false, true);
}

void mainWindow::applyAndToggleHealingMode()
{
    // With apply set the strokes are kept, and the question about unapplied changes is not asked.
    toggleHealingMode(true, true, true);
}

void mainWindow::healingStrokeStarted()
{
    // The undo button doubles as the mark for strokes not yet applied. The first stroke enables
    // the buttons, later ones return here.
    if (!healing || !healing->undoButton || healing->undoButton->isEnabled())
        return;
    healing->undoButton->setEnabled(true);
    healing->resetButton->setEnabled(true);
    healing->applyButton->setEnabled(true);
    updateUndoRedoActions(uiEnabled);
}

// Enters or leaves healing mode. On leaving, apply decides whether the strokes stay or are undone,
// and showMessage whether undoing them is confirmed first. The preset flag has no effect on
// entering.
void mainWindow::toggleHealingMode(bool regeneratePresetsOnDisable, bool apply, bool showMessage)
{
    mainImageArea *view = workspace ? workspace->imageArea : nullptr;
    if (!healing || !view)
        return;
    if (healingMode && !apply && showMessage && healing->undoButton->isEnabled()) {
        styledMessageBox box(this, mbConfirmation,
                             tr("There are changes that were not applied. Are you sure you want to cancel them?"),
                             mbYes | mbNo);
        if (box.exec() != mbYes) {
            // The click has already unchecked the action; it is checked again because the mode
            // goes on.
            if (healingModeAction)
                healingModeAction->setChecked(true);
            return;
        }
    }
    if (splitModeGroup && !splitModeGroup->actions().isEmpty())
        splitModeGroup->actions().at(0)->setChecked(true);
    view->splitViewMode = 0;
    if (splitViewAction)
        splitViewAction->setChecked(false);
    showResultSlot();

    healingMode = !healingMode;
    if (!healingMode) {
        if (!apply) {
            // Must come before clearUndo(), because the undo steps are what the strokes are taken
            // back with.
            healing->undoAllAndRefresh();
            // Hands back the state noted on entering: strokes that were discarded do not count as
            // an edit, while edits made before healing still do.
            project->standing.hdrStrokesUndone(hdrEditedBeforeHealing);
        }
        healing->clearUndo();
    } else {
        hdrEditedBeforeHealing = project->standing.hdrEdited();
        if (project->tm.layersEnabled && layers)
            layers->itemChanged(0, false, true);
        healing->setBrush();
        // A step for the whole image is recorded before the first stroke, so there is a starting
        // state to return to.
        healing->addUndoStep(QRect(0, 0, project->width, project->height));
    }
    // The buttons are off in both directions, also after the step recorded above;
    // healingStrokeStarted() enables them.
    healing->applyButton->setEnabled(false);
    healing->undoButton->setEnabled(false);
    healing->resetButton->setEnabled(false);
    updateUndoRedoActions(true);
    healing->setVisible(healingMode);
    if (healingModeAction)
        healingModeAction->setChecked(healingMode);
    view->healingMode = healingMode;
    if (healingToolPainter *painter = view->healingPainter) {
        painter->resetSource();
        if (healingMode) {
            painter->enterHealingMode();
            painter->setZoom(view->zoom);
        } else {
            // The painting is committed while the painter is still in healing mode.
            workspace->commitPainting();
            painter->leaveHealingMode();
        }
    }
    view->setFocus();
    updateUiState(true);
    if (!healingMode) {
        doToneMapping(nullptr);
        if (regeneratePresetsOnDisable)
            invalidatePresets(true, false);
    }
}

void mainWindow::toggleLayersMode()
{
    // Slot 0 is selected while the old mode still holds, so no higher layer stays current when
    // layers are switched off.
    if (layers)
        layers->itemChanged(0, false, true);
    project->tm.layersEnabled = !project->tm.layersEnabled;
    // Slot 0 was selected before the flip: the view learns the new mode here.
    if (workspace)
        workspace->imageArea->layersMode = project->tm.layersEnabled;
    if (project->tm.layersEnabled && layers) {
        layers->updateThumbnails(true);
        if (layers->folded)
            layers->toggleFold();
    }
    if (historyList) {
        for (int i = 0; i < historyList->count(); ++i)
            if (QWidget *row = historyList->itemWidget(historyList->item(i)))
                row->setEnabled(project->tm.layersEnabled || static_cast<historyItem *>(row)->layer == 0);
    }
    updateUiState(true);
    // Needs the row states set just above, since it moves past the disabled ones.
    skipDisabledHistoryItems();
    if (workspace && workspace->navigatorWidget)
        workspace->navigatorWidget->setRect(workspace->viewportRect());
    if (workspace)
        workspace->imageArea->updateToolPanels(true);
}

void mainWindow::regenerateLayersThumbs()
{
    if (layers)
        layers->updateThumbnails(true);
}

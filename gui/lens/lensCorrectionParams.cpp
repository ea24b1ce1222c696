// The lens-correction dialog's per-photo records: showing a record in the controls, taking the
// controls back into the records under the locks, the preview of the photo shown, and applying.
#include "gui/lens/lensCorrection.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/settingsKneePoints.h"
#include "engine/core/workerWiring.h"
#include "engine/image/gradients.h"
#include "engine/image/processingProject.h"
#include "engine/image/smoothing.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace
{

// Index of the list item whose data is the model, -1 when none is.
int itemOfModel(const QComboBox *combo, int model)
{
    // The model numbers are held in the item data and not in the row positions, so a row is found
    // only by this search; the first match wins. setParams turns a result of -1 into row 0.
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toInt() == model)
            return i;
    return -1;
}

void setSilently(slider *control, double value)
{
    // setParams fills the controls one after another. A slot that ran paramsChanged halfway
    // through would write controls still holding the previous photo's values into the record being
    // shown.
    QSignalBlocker block(control);
    control->setValue(value);
}

// The coefficients "Reset parameters" gives; switches, models and focal values stay.
void neutralCoefficients(calibData_t &c)
{
    c.tca.linear.kr = c.tca.linear.kb = c.tca.poly3.vr = c.tca.poly3.vb = 1;
    c.tca.poly3.br = c.tca.poly3.bb = 0;
    // With a = b = c = 0 the PanoTools form r * (a r^3 + b r^2 + c r + 1 - a - b - c) reduces to
    // r, so the radius stays as it is.
    c.lens.ptlens.a = c.lens.ptlens.b = c.lens.ptlens.c = 0;
    c.lens.poly3.k1 = c.lens.poly5.k1 = c.lens.poly5.k2 = 0;
    c.vignetting.pa.k1 = c.vignetting.pa.k2 = c.vignetting.pa.k3 = 0;
}

} // namespace

// Puts record t into the controls and ends in paramsChanged, which reads the controls back. With
// load the record is first filled from the lens database for the photo's focal length and
// aperture. A negative imgIdx means the photo shown; another photo's index leaves the controls on
// that photo until a later setParams(false, -1).
void lensCorrection::setParams(bool load, int imgIdx)
{
    const int t = imgIdx < 0 ? photoCombo->currentIndex() : imgIdx;
    if (t < 0 || t >= maxPhotos)
        return;
    // The slider that sent the signal is newer than the record, so it is stored before the lookup
    // uses the record and before the controls are set from it.
    if (sentBy(focalLengthSlider))
        photoFocalLength[t] = focalLengthSlider->value();
    if (sentBy(apertureSlider))
        photoAperture[t] = apertureSlider->value();
    if (load) {
        const bool found = project && project->lensDatabase() &&
                           project->lensDatabase()->getInterpolatedCalibData(
                               selectedCamera, selectedLens, photoFocalLength[t], photoAperture[t], photoCalib[t]);
        // A failed lookup clears the coefficients of all records, not just of photo t. The nested
        // call passes load as false, so it cannot come back here.
        if (!found) {
            for (calibData_t &c : photoCalib)
                neutralCoefficients(c);
            setParams(false, -1);
            applySliderVisibility();
            paramsChanged(-1);
            return;
        }
    }
    const calibData_t &c = photoCalib[t];
    setSilently(apertureSlider, photoAperture[t]);
    setSilently(focalLengthSlider, photoFocalLength[t]);
    {
        QSignalBlocker b1(tcaGroup), b2(distortionGroup), b3(vignettingGroup);
        // A model of -1 counts as off even when the enabled flag is set.
        tcaGroup->setChecked(c.tca.enabled && c.tca.model != -1);
        distortionGroup->setChecked(c.lens.enabled && c.lens.model != -1);
        vignettingGroup->setChecked(c.vignetting.enabled && c.vignetting.model != -1);
    }
    {
        QSignalBlocker b1(tcaModelCombo), b2(distortionModelCombo);
        // The saved index keeps -1 for a model that is not listed, while the combo box falls to
        // row 0. paramsChanged then stores the model of row 0 in the record.
        savedTcaModelIndex = itemOfModel(tcaModelCombo, c.tca.model);
        savedDistortionModelIndex = itemOfModel(distortionModelCombo, c.lens.model);
        tcaModelCombo->setCurrentIndex(std::max(0, savedTcaModelIndex));
        distortionModelCombo->setCurrentIndex(std::max(0, savedDistortionModelIndex));
    }
    setSilently(kr, c.tca.linear.kr);
    setSilently(kb, c.tca.linear.kb);
    setSilently(br, c.tca.poly3.br);
    setSilently(vr, c.tca.poly3.vr);
    setSilently(bb, c.tca.poly3.bb);
    setSilently(vb, c.tca.poly3.vb);
    // The PanoTools range widens to the next tenth above the largest magnitude beyond 0.2.
    const double largest =
        std::max({std::fabs(c.lens.ptlens.a), std::fabs(c.lens.ptlens.b), std::fabs(c.lens.ptlens.c)});
    // A largest value of 0.23 gives 2.3, rounded up to 3, so the range is 0.3. The 1e-9 keeps
    // exact tenths: if 10 * 0.3 came out a hair above 3, it would otherwise widen to 0.4.
    const double m = largest <= 0.2 ? 0.2 : std::ceil(10.0 * largest - 1e-9) / 10.0;
    // Narrowing the range clamps the value shown; that clamp must not reach the records, which
    // hold the value about to be shown.
    for (slider *sl : {ptlensA, ptlensB, ptlensC}) {
        QSignalBlocker block(sl);
        sl->setRange(-m, m);
    }
    setSilently(ptlensA, c.lens.ptlens.a);
    setSilently(ptlensB, c.lens.ptlens.b);
    setSilently(ptlensC, c.lens.ptlens.c);
    setSilently(poly3K1, c.lens.poly3.k1);
    setSilently(poly5K1, c.lens.poly5.k1);
    setSilently(poly5K2, c.lens.poly5.k2);
    setSilently(vignettingK1, c.vignetting.pa.k1);
    setSilently(vignettingK2, c.vignetting.pa.k2);
    setSilently(vignettingK3, c.vignetting.pa.k3);
    applySliderVisibility();
    // With a lock closed, this call also copies the values just shown into the records of the
    // other photos.
    paramsChanged(imgIdx);
}

// Writes whatever the controls hold into the record of photo imgIdx, or of the photo shown when it
// is negative. The controls must therefore already show the wanted values. The crop is renewed
// next, and the preview last, when the record belongs to the photo shown.
void lensCorrection::paramsChanged(int imgIdx)
{
    ++paramsChangedRuns;
    const int shown = photoCombo->currentIndex();
    const int a = imgIdx < 0 ? shown : imgIdx;
    const int n = std::min(photoCombo->count(), maxPhotos);
    if (a < 0 || a >= n || !project)
        return;
    // The end is exclusive: for photo 2 of 5 an open lock gives 2 to 3, which is one record, and a
    // closed lock gives 0 to 5.
    const int tcaFirst = tcaLock->locked ? 0 : a, tcaEnd = tcaLock->locked ? n : a + 1;
    for (int i = tcaFirst; i < tcaEnd; ++i) {
        calibTca_t &t = photoCalib[i].tca;
        t.enabled = tcaGroup->isChecked();
        t.model = tcaModelCombo->currentData().toInt();
        t.linear.kr = kr->value();
        t.linear.kb = kb->value();
        t.poly3.br = br->value();
        t.poly3.vr = vr->value();
        t.poly3.bb = bb->value();
        t.poly3.vb = vb->value();
    }
    // Distortion has its own lock, so one group can be shared across the photos while the other
    // stays per photo.
    const int lensFirst = distortionLock->locked ? 0 : a, lensEnd = distortionLock->locked ? n : a + 1;
    for (int i = lensFirst; i < lensEnd; ++i) {
        calibLens_t &l = photoCalib[i].lens;
        l.enabled = distortionGroup->isChecked();
        l.model = distortionModelCombo->currentData().toInt();
        l.ptlens.a = ptlensA->value();
        l.ptlens.b = ptlensB->value();
        l.ptlens.c = ptlensC->value();
        l.poly3.k1 = poly3K1->value();
        l.poly5.k1 = poly5K1->value();
        l.poly5.k2 = poly5K2->value();
        // The manual mode's sensor aspect goes with the distortion coefficients: given to the shown
        // photo only, the other photos of a locked bracket would be corrected to another scale.
        if (modeCombo->currentIndex() == 1)
            l.aspect_ratio = 1.5;
    }
    // The vignetting switch has no lock and reaches every photo, while the k1 to k3 coefficients
    // below go to photo a only.
    for (int i = 0; i < n; ++i) {
        photoCalib[i].vignetting.enabled = vignettingGroup->isChecked();
        photoCalib[i].vignetting.model = 0;
    }
    calibData_t &c = photoCalib[a];
    c.vignetting.pa.k1 = vignettingK1->value();
    c.vignetting.pa.k2 = vignettingK2->value();
    c.vignetting.pa.k3 = vignettingK3->value();
    c.cropfactor_ratio = cropFactorSlider->value();

    // This comes after the record is complete, because the crop is computed from it, and before
    // the preview block, which copies the rectangle.
    updateCropRect(a);

    if (sentBy(hueCurve))
        rebuildDefringeTable();
    // Both controls change the edge mask, which showImageChanged builds. Passing false keeps it
    // from calling setParams, which would lead back here.
    if (sentBy(defringeGroup) || sentBy(strongerOnEdgesCheck))
        showImageChanged(shown, false);

    // A call for another photo stops at its record and crop, so a loop over the photos does not
    // disturb the preview.
    if (a == shown) {
        lensCorrectionArea *area = preview->area;
        area->defringeTable = defringeGroup->isChecked() ? defringeTable : nullptr;
        area->defringeTableScale = defringeTableScale;
        area->defringeStrength = strengthSlider->value();
        area->edgeWeighting = strongerOnEdgesCheck->isChecked();
        area->cropX1 = photoCropRect[0][a];
        area->cropY1 = photoCropRect[1][a];
        area->cropX2 = photoCropRect[2][a];
        area->cropY2 = photoCropRect[3][a];
        area->markUncovered = cropCheck->isChecked();
        // The area gets a pointer into photoCalib, not a snapshot, so later writes to this record
        // are visible to it without being handed over again.
        area->calib = &photoCalib[a];
        area->previewGamma = gammaSlider->value();
        area->centerX = centerX;
        area->centerY = centerY;
        area->render(false);
        area->update();
    }
    // The listed controls leave the lens coefficients alone. After a change from elsewhere the
    // values may differ from what detection gave, so detection is offered again. Code that wants
    // the buttons off must disable them after its last call of this method.
    if (!(sentBy(strengthSlider) || sentBy(hueCurve) || sentBy(defringeGroup) || sentBy(cropCheck) ||
          sentBy(strongerOnEdgesCheck))) {
        detectSelectedButton->setEnabled(true);
        detectAllButton->setEnabled(true);
    }
    flatFieldNote->setVisible(project->flatFieldApplied && vignettingGroup->isChecked());
}

void lensCorrection::updateCropRect(int i)
{
    const calibData_t &c = photoCalib[i];
    photoCropRect[0][i] = photoCropRect[1][i] = 0;
    // The corners are inclusive: a 6000 x 4000 image starts as 0, 0, 5999, 3999. That full frame
    // stays when cropping is off or when neither distortion nor TCA is enabled, since vignetting
    // moves no pixels.
    photoCropRect[2][i] = project->width - 1;
    photoCropRect[3][i] = project->height - 1;
    if (cropCheck->isChecked() && (c.lens.enabled || c.tca.enabled))
        computeAutoCrop(project, &c, centerX, centerY, photoCropRect[0][i], photoCropRect[1][i], photoCropRect[2][i],
                        photoCropRect[3][i]);
}

void lensCorrection::resetParams()
{
    for (calibData_t &c : photoCalib)
        neutralCoefficients(c);
    // Every record changed: the crop of each photo follows, or Apply would still cut every photo
    // to the crop of the coefficients just cleared.
    if (project)
        for (int i = 0; i < std::min(photoCombo->count(), maxPhotos); ++i)
            updateCropRect(i);
    // Passing load as false matters: a lookup would bring the database coefficients straight back.
    setParams(false, -1);
    applySliderVisibility();
    paramsChanged(-1);
}

// The centre is one pair shared by all photos. Callers that update the records themselves
// afterwards pass noSignal to skip the extra paramsChanged.
void lensCorrection::resetCenter(bool noSignal)
{
    centerX = centerY = 0.5;
    if (!noSignal)
        paramsChanged(-1);
}

void lensCorrection::LCcenterMovedSlot(double x, double y)
{
    centerX = x;
    centerY = y;
    paramsChanged(-1);
}

void lensCorrection::defringeHueChanged(int reason)
{
    if (reason != kneesReset)
        return;
    // The editor's reset empties its curve; the defringe curve goes back to its defaults instead.
    selKneePointList_t defaults;
    defaultHueKneePoints(defaults);
    hueCurve->setKneePointList(defaults);
    // When hueCurve's own signal led here, sentBy(hueCurve) holds in paramsChanged and the
    // defringe table is rebuilt from the default points.
    paramsChanged(-1);
}

// Works on the photo selected in the combo box, whatever i says. It reads the pixels back from the
// temp file, rebuilds the edge mask and redraws; with indexChange it also hands the images to the
// preview and shows the photo's record.
void lensCorrection::showImageChanged(int i, bool indexChange)
{
    Q_UNUSED(i);
    const int shown = photoCombo->currentIndex();
    if (!project || shown < 0 || shown >= project->photos.size())
        return;
    // The matching restore is at the end of the method, so a return added in between would leave
    // the busy cursor on.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    imageInfo_t *photo = project->photos[shown];

    // The EXIF texts are outside input: escaped before they go into the rich-text tooltip.
    QString camera, lens;
    double focal = 0, aperture = 0;
    const QString exifSource =
        project->isProjectEmbeddedInput() ? project->exifCarrierPath(shown) : splitSubImagePath(photo->path);
    const bool read =
        project->exiftool && project->exiftool->detectCameraAndLens(exifSource, camera, lens, focal, aperture);
    QString tip = read ? "<b>" + tr("Data read from EXIF") + "</b><br><br><b>"
                       : tr("Failed to get camera and lens info from EXIF") + "<br><br><b>";
    tip += tr("Camera") + QStringLiteral(":</b> %1<br><b>").arg(camera.toHtmlEscaped()) + tr("Lens") +
           QStringLiteral(":</b> %1<br><b>").arg(lens.toHtmlEscaped()) + tr("Focal length") +
           QStringLiteral(":</b> %1 mm<br><b>").arg(focal, 0, 'f', 1) + tr("Aperture") +
           QStringLiteral(":</b> %1").arg(aperture, 0, 'f', 1);
    photoCombo->setToolTip(tip);

    pyramid &result = project->images.resultImage;
    const bool haveImage = result.levels[0].usData && project->readFromTempFile(photo, 0, &result, 0);
    pyramid &edges = project->images.tmPlanes[0];
    // The mask takes three steps in this order: edge strength from the full-size pixels, smoothing
    // to spread it around the edges, then the smaller levels derived from level 0.
    if (haveImage && defringeGroup->isChecked() && edges.levels[0].usData) {
        sobelMagnitude(result.levels[0].usData, edges.levels[0].usData, project->width, project->height,
                       strongerOnEdgesCheck->isChecked());
        recursiveSmooth16(edges.levels[0].usData, project->width, project->height, 4.0, false);
        edges.levels[0].valid = true;
        edges.updateLevels(0);
    }
    // Only level 0 was read from the file; without this the smaller levels would still show the
    // previous content.
    if (haveImage)
        result.updateLevels(0);

    lensCorrectionArea *area = preview->area;
    if (indexChange) {
        area->image = result;
        area->edgeImage = edges;
        area->originX = area->imageWidth() / 2;
        area->originY = area->imageHeight() / 2;
        preview->updateScrollBars();
        if (!result.levels[0].usData)
            preview->refreshView(false);
        // The zoom is fitted only while no image was shown, so switching photos keeps the user's
        // zoom. imageShown must therefore be set after this test.
        if (!area->imageShown)
            zoom->setFitScale(preview->fitScale());
        setParams(false, -1);
    }
    area->imageShown = haveImage;
    area->render(true);
    area->update();
    preview->centerX = preview->horizontalBar->value();
    preview->centerY = preview->verticalBar->value();
    QApplication::restoreOverrideCursor();
}

// Starts the correction in a worker thread and returns at once; applyCorrectionFinished picks up
// the outcome. A second call while a worker exists does nothing.
void lensCorrection::applyCorrection()
{
    if (!project || worker)
        return;
    const int n = std::min<int>(project->photos.size(), maxPhotos);
    setControlsEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Progress counts rows over all photos: 3 photos of 4000 rows make 12000. The clamp keeps a
    // negative height from turning into a huge unsigned number.
    startProgress(uint64_t(n) * uint64_t(std::max(0, project->height)));
    preview->refreshView(false);

    // The common crop is the intersection of the photos' rectangles: left edges of 10 and 25 give
    // 25, right edges of 5990 and 5970 give 5970. All photos are thus cut alike.
    int32_t left = 0, top = 0, right = project->width - 1, bottom = project->height - 1;
    for (int i = 0; i < n; ++i) {
        left = std::max(left, photoCropRect[0][i]);
        top = std::max(top, photoCropRect[1][i]);
        right = std::min(right, photoCropRect[2][i]);
        bottom = std::min(bottom, photoCropRect[3][i]);
    }
    lastError.clear();
    workerThread = new QThread;
    worker = new lensCorrectionWorker(project, centerX, centerY, cropCheck->isChecked(), left, top, right, bottom,
                                      defringeGroup->isChecked() ? defringeTable : nullptr, defringeTableScale,
                                      strengthSlider->value(), strongerOnEdgesCheck->isChecked());
    // The worker reads these records through pointers while it runs, which is why the controls
    // were disabled above.
    for (int j = 0; j < n; ++j)
        worker->calibData[j] = &photoCalib[j];
    // The worker must belong to the new thread before the thread starts, so that the started
    // signal runs doCorrection there and not in the GUI thread.
    worker->moveToThread(workerThread);
    connect(workerThread, &QThread::started, worker, &lensCorrectionWorker::doCorrection);
    startWorkerThread(worker, this, &lensCorrection::applyCorrectionFinished);
    workerThread->start(QThread::InheritPriority);
}

void lensCorrection::applyCorrectionFinished()
{
    // The worker reports its outcome: only a successful run closes the dialog as accepted.
    const bool success = worker && worker->status;
    // Status and text are taken out before deleteWorker, since the worker cannot be read
    // afterwards.
    const QString error = worker ? worker->errorText : QString();
    deleteWorker(worker);
    workerThread = nullptr;
    finishProgress();
    QApplication::restoreOverrideCursor();
    setControlsEnabled(true);
    // Lets pending repaints run while clicks and keys stay queued, so the user cannot start
    // anything before the outcome is handled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (success) {
        lastError.clear();
        emit correctionFinished(true);
        accept();
        // An automatic crop resized the project's pyramids under the preview's descriptors: the
        // preview lets go of them (the next show takes the photo anew) instead of drawing from them.
        preview->clearImages();
        return;
    }
    lastError = error.isEmpty() ? tr("Lens correction failed.") : error;
    logMessage("%s: %s\n", "lensCorrection::applyCorrectionFinished", qPrintable(lastError));
    emit correctionFinished(false);
    // The photos are as they were (the engine changes nothing unless every photo was written): the
    // preview of the photo shown comes back and the user may try again or cancel.
    showImageChanged(photoCombo->currentIndex(), false);
    paramsChanged(-1);
    // The box shows rich text, so characters such as angle brackets in the message are escaped.
    styledMessageBox box(this, mbError, lastError.toHtmlEscaped(), mbOk, 0, 0, 0, false);
    box.exec();
}

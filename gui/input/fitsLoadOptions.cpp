/*
 * Builds the FITS load dialog, renders its preview with a worker and turns the controls into
 * decode options for the photo loader. prepareForImages() has to allocate the buffers before
 * previewSlot() can start a run. A run copies the control values into the worker, which gets
 * decodeTarget as its output, and previewFinished() takes the outcome over to the display. While
 * `busy` is set, further requests merge into one pending run. The methods that refill or release
 * the calibration buffers stop the worker first, because it holds bare pointers to them. Accepting
 * freezes the controls in `choices`, which fillDecodeOptions() passes on together with the loaded
 * frames.
 */
#include "gui/input/fitsLoadOptions.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/processingProject.h"
#include "engine/image/whiteBalance.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/fitsPreviewWorker.h"
#include "engine/input/loadPreviewCores.h"
#include "gui/core/skin.h"
#include "gui/core/startup.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

int fitsLoadOptions::forcedAvailableHeight = 0;

namespace
{

QRect availableScreen(QWidget *reference)
{
    return loadOptionsScreen(reference, fitsLoadOptions::forcedAvailableHeight);
}

void showBox(QWidget *parent, int type, const QString &text, const QString &id = QString())
{
    showLoadOptionsMessage(parent, type, text, id);
}

slider *levelSlider(QWidget *parent, double minimum, double maximum, double def)
{
    return new slider(parent, QString(), sliderDefaultButton | sliderEditable, 0, minimum, maximum, def, 3, 0.001);
}

} // namespace

fitsLoadOptions::fitsLoadOptions(QWidget *parent, processingProject *owner)
    : loadOptionsDialog(parent, owner, QStringLiteral("LoadFITS"))
{
    setTitle(tr("Load FITS image"));
    displayImage.init();
    decodeTarget.init();
    darkBuffer.init();
    flatBuffer.init();
    const double s = uiScale();

    makeHeaderControls();
    // The item data, not the index, is the value kept as greyMode: the second entry has index 1
    // but data 2. Select an entry through findData().
    mode = new QComboBox(this);
    mode->addItem(tr("Black & white"), 0);
    mode->addItem(tr("Color"), 2);

    whiteBalanceGroup = new QGroupBox(tr("White balance"), this);
    whiteBalanceGroup->setMaximumWidth(int(320 * s));
    auto *wbLayout = new QVBoxLayout(whiteBalanceGroup);
    makeSampleControls(wbLayout);

    auto *levels = new QGroupBox(this);
    levels->setMaximumWidth(int(320 * s));
    auto *levelGrid = new QGridLayout(levels);
    blackPoint = levelSlider(levels, 0, 0.999, 0);
    whitePoint = levelSlider(levels, 0, 0.999, 0);
    gamma = levelSlider(levels, 0.1, 5, 1);
    levelGrid->addWidget(new QLabel(tr("Black point"), levels), 0, 0);
    levelGrid->addWidget(blackPoint, 0, 1);
    levelGrid->addWidget(new QLabel(tr("White point"), levels), 1, 0);
    levelGrid->addWidget(whitePoint, 1, 1);
    levelGrid->addWidget(new QLabel(tr("Gamma"), levels), 2, 0);
    levelGrid->addWidget(gamma, 2, 1);
    autoButton = new QPushButton(tr("Auto"), levels);
    levelGrid->addWidget(autoButton, 3, 1, Qt::AlignRight);

    recentPathList_t *darkRecent = settingsStore ? &settingsStore->openSaveDialogs.fitsDarkFrameLast : nullptr;
    recentPathList_t *flatRecent = settingsStore ? &settingsStore->openSaveDialogs.fitsFlatFrameLast : nullptr;
    makeFrameOptions(pathEdit::kindTiffFits, darkRecent, flatRecent);
    darkFrame->setMaximumWidth(int(320 * s));
    flatFrame->setMaximumWidth(int(320 * s));

    clippedBlack = new QLabel(this);
    clippedWhite = new QLabel(this);
    makeWorkspace();
    makeHistogram();
    // The sentence is translated with the word RAW in it and the word is swapped afterwards, so a
    // translation has to keep "RAW" for the swap to work.
    makeButtons(tr("Use the same settings for the remaining RAW images in the currently loaded sequence")
                    .replace(QStringLiteral("RAW"), QStringLiteral("FITS")));

    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout();
    auto *left = new QVBoxLayout();
    addHeaderRow(left);
    auto *modeRow = new QHBoxLayout();
    modeRow->addWidget(new QLabel(tr("Mode"), this));
    modeRow->addWidget(mode, 1);
    left->addLayout(modeRow);
    // The limit grows with the interface scale: at a scale of 1.5 a screen up to 1200 high still
    // gets the tab layout.
    tabLayout = availableScreen(parent).height() <= int(800 * s);
    if (tabLayout) {
        tabs = new QTabWidget(this);
        groupToTab(tabs, whiteBalanceGroup);
        tabs->setMaximumWidth(int(320 * s));
        left->addWidget(tabs);
    } else {
        left->addWidget(whiteBalanceGroup);
    }
    left->addWidget(levels);
    left->addWidget(darkFrame);
    left->addWidget(flatFrame);
    left->addWidget(clippedBlack);
    left->addWidget(clippedWhite);
    left->addWidget(histogram);
    left->addStretch(1);
    top->addLayout(left);
    addPreviewColumn(top);
    main->addLayout(top, 1);
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(sameSettings);
    bottom->addStretch(1);
    bottom->addWidget(resetButton);
    bottom->addSpacing(30);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    main->addLayout(bottom);

    connectCommon();
    connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &fitsLoadOptions::previewIfAutoSlot);
    for (slider *sl : {blackPoint, whitePoint, gamma}) {
        connect(sl, &slider::valueChanged, this, &fitsLoadOptions::previewIfAutoSlot);
        connect(sl, &slider::valueChangedLive, this, &fitsLoadOptions::previewLiveSlot);
    }
    connect(autoButton, &QPushButton::clicked, this, &fitsLoadOptions::autoBrightnessClicked);
}

// The worker has to end before the members go, since it holds pointers to the buffers and the
// cache.
fitsLoadOptions::~fitsLoadOptions()
{
    releasePreview();
}

void fitsLoadOptions::setPhotoData(const exifInfo_t &photoExif, const photoMetadata_t &photoMetadata)
{
    adoptPhotoData(photoExif, photoMetadata);
}

// The worker keeps the address of this cache, so the methods here stop it before they call this.
// With no image in the cache the next preview that is not live shows the busy state again.
void fitsLoadOptions::dropCache()
{
    cache.release();
}

void fitsLoadOptions::prepareForImages(const QStringList &fileList, const QString &current, int w, int h)
{
    stopPreviewWorker();
    dropCache();
    clippedBlack->setText(tr("Clipped to black: %1%").arg(QStringLiteral("--")));
    clippedWhite->setText(tr("Clipped to white: %1%").arg(QStringLiteral("--")));
    files = fileList;
    currentPath = current;
    width = w;
    height = h;
    fillFileSelector(currentPath);
    const double ratio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    // Only the displayed image gets several levels, for zooming. The worker and the frame loader
    // use level 0 alone, so the other three buffers have one level.
    const int n = previewPyramidLevels(width, height, ratio);
    struct {
        pyramid *p;
        int levels;
    } buffers[] = {{&displayImage, n}, {&decodeTarget, 1}, {&darkBuffer, 1}, {&flatBuffer, 1}};
    // A buffer that can't be allocated stays released, and the loop goes on to the next.
    // previewSlot() then refuses to run without displayImage or decodeTarget, and
    // calibFramePathChanged() treats a missing frame buffer as a failed load.
    for (auto &b : buffers) {
        b.p->release();
        if (b.levels < 1 || !b.p->makePyramid(width, height, b.levels, 2, 3)) {
            b.p->release();
            logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
            showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
        }
    }
    clearPreviewArea();
    setFrameFolders(dirOfPath(currentPath), settingsStore ? &settingsStore->loadFits.lastDarkFolder : nullptr,
                    settingsStore ? &settingsStore->loadFits.lastFlatFolder : nullptr);
}

// The order matters: the worker stops first, then the preview area lets go of the image, and only
// then are the pixels freed. With the loaded flags cleared, fillDecodeOptions() offers no frames
// afterwards.
void fitsLoadOptions::releasePreview()
{
    stopPreviewWorker();
    clearPreviewArea();
    dropCache();
    exifInfoRelease(darkInfo);
    exifInfoRelease(flatInfo);
    darkLoaded = flatLoaded = false;
    displayImage.release();
    decodeTarget.release();
    darkBuffer.release();
    flatBuffer.release();
}

void fitsLoadOptions::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, such as a restore after minimizing. It must
    // not overwrite what the user has edited with the stored choices.
    if (!event->spontaneous()) {
        clearHistograms();
        if (settingsStore) {
            // The user edits the choices left last time; the white balance and the mode are not
            // stored and stay as they are.
            fitsLoadChoices_t shown = controlsChoices();
            takeStoredFitsChoices(shown, settingsStore->loadFits);
            showChoices(shown);
        }
        firstShowLayout(forcedAvailableHeight);
    }
    styledDialog::showEvent(event);
    if (!event->spontaneous())
        restoreWindowGeometry();
    showExifLabels();
}

// previewSlot() calls this at the start of each run, so `multipliers` follows the temperature and
// tint controls without a handler of its own.
void fitsLoadOptions::updateMultipliers()
{
    temperatureTintToMultipliers(temperature->value(), tint->value(), multipliers);
}

void fitsLoadOptions::previewSlot(bool onShow, bool live)
{
    if (currentPath.isEmpty())
        return;
    // Requests made during a run are merged, not queued. The last one decides whether the next run
    // is live, while onShow stays set once any of them asked for it. Ten slider moves during one
    // run thus cost one further run.
    if (busy) {
        previewPending = true;
        pendingLive = live;
        pendingOnShow = pendingOnShow || onShow;
        return;
    }
    // A drag, or a run that finds the decoded image in the cache, goes without the busy display.
    const bool showBusy = !live && !cache.image;
    if (!displayImage.levels[0].usData || !decodeTarget.levels[0].usData)
        return;
    // These fields describe the run to previewFinished(), so they are set before the worker
    // starts. Requests that arrive meanwhile go to the pending fields and leave these alone.
    busy.exchange(true);
    runningLive = live;
    busyShown = showBusy;
    runningOnShow = onShow;
    ++previewRuns;
    updateMultipliers();
    // Dividing by the largest multiplier keeps the components within the 0 to 1 that fromRgbF()
    // takes: 2, 1 and 1.6 become 1, 0.5 and 0.8.
    const double m = std::max({multipliers[0], multipliers[1], multipliers[2]});
    swatch->setColors(QColor::fromRgbF(multipliers[0] / m, multipliers[1] / m, multipliers[2] / m), Qt::black);
    const QString path = splitSubImagePath(currentPath);
    if (showBusy)
        loadOptionsDialog::showBusy();
    auto *w = new fitsPreviewWorker;
    for (int i = 0; i < 4; ++i)
        w->histograms[i] = workHistograms[i];
    w->path = path;
    w->flipHorizontal = flipHorizontal->isChecked();
    w->flipVertical = flipVertical->isChecked();
    w->black = blackPoint->value();
    w->white = whitePoint->value();
    // A gamma of 2.2 gives an exponent of about 0.455. The slider's minimum of 0.1 keeps the
    // divisor above zero and the exponent at 10 or less.
    w->gammaExponent = 1.0 / gamma->value();
    for (int c = 0; c < 3; ++c)
        w->multipliers[c] = multipliers[c];
    w->width = width;
    w->height = height;
    // The worker's output is a separate buffer from the displayed image, so the area can repaint
    // the old picture during the run.
    w->output = decodeTarget.levels[0].usData;
    w->darkFrame = darkFrame->calibrationFrameSet() ? darkBuffer.levels[0].usData : nullptr;
    w->flatFrame = flatFrame->calibrationFrameSet() ? flatBuffer.levels[0].usData : nullptr;
    w->onShow = onShow;
    w->cache = &cache;
    worker = w;
    startPreviewThread(w);
}

void fitsLoadOptions::previewFinished()
{
    if (!worker)
        return;
    // The results are copied out because the worker is deleted just below, before `busy` allows
    // another run.
    const bool success = worker->success;
    const bool oneChannel = worker->oneChannel;
    const bool onShow = worker->onShow;
    const double blackShare = worker->blackPercent, whiteShare = worker->whitePercent;
    deleteWorker(worker);
    busy.exchange(false);
    // This is read before the new picture is shown, because afterwards the area could no longer
    // tell the first picture from a later one.
    const bool hadImage = workspace->area->imageShown;
    if (success) {
        adoptRendering(displayImage, decodeTarget);
        showInArea(displayImage, width / 2, height / 2, !hadImage);
    }
    workspace->setImageShown(success);
    if (success) {
        clippedBlack->setText(tr("Clipped to black: %1%").arg(blackShare, 0, 'f', 6));
        clippedWhite->setText(tr("Clipped to white: %1%").arg(whiteShare, 0, 'f', 6));
    } else {
        clippedBlack->setText(tr("Clipped to black: %1%").arg(QStringLiteral("--")));
        clippedWhite->setText(tr("Clipped to white: %1%").arg(QStringLiteral("--")));
    }
    if (busyShown) {
        hideBusy();
        busyShown = false;
    }
    if (success)
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    // The levels are computed from the decoded image in the cache, so a run has to finish first.
    // The flag is cleared before the second run starts, or each run would start another. Blocking
    // the signals turns three slider changes into the single previewSlot() call below, and the
    // rest of this method is left to that run.
    if (autoBrightnessPending) {
        autoBrightnessPending = false;
        if (success && cache.image && cache.width >= 1 && cache.height >= 1 &&
            (cache.channels == 1 || cache.channels == 3)) {
            double black = 0, white = 0;
            fitsAutoLevels(cache.image, cache.width, cache.height, cache.channels, 3, &black, &white);
            {
                const QSignalBlocker b1(blackPoint), b2(whitePoint), b3(gamma);
                blackPoint->setValue(black);
                whitePoint->setValue(white);
                gamma->setValue(2.2);
            }
            previewSlot(false, false);
            return;
        }
    }
    // If a request was waiting, the last run of the chain does the remaining work on the controls.
    if (runPendingPreview())
        return;
    setEnabled(true);
    // A live run ends here, so a drag brings up no error box and moves neither the focus nor the
    // OK button's state.
    if (runningLive)
        return;
    okButton->setEnabled(success);
    if (!success) {
        // acquireSampleSlot() may have switched repainting off before this run. It has to be on
        // again before the message box opens.
        setUpdatesEnabled(true);
        // One broken file of a series can be passed over for good.
        showBox(mainWindowWidget, mbError, tr("Failed to load: '%1'.").arg(currentPath),
                QStringLiteral("{6C643661-A3DC-4E19-A7FB-75FD53162A50}"));
        return;
    }
    if (onShow)
        okButton->setFocus();
    {
        // Without the blocker a change of index would reach previewIfAutoSlot() and start another
        // preview. A file with several channels has no entry selected, and the next one-channel
        // file then falls back to the first.
        const QSignalBlocker block(mode);
        mode->setEnabled(oneChannel);
        if (!oneChannel)
            mode->setCurrentIndex(-1);
        else if (mode->currentIndex() < 0)
            mode->setCurrentIndex(0);
    }
    // With nothing selected currentData().toInt() is 0, the value of black and white, so the
    // channel test has to come first for a colour file to count as colour.
    const bool colour = !oneChannel || mode->currentData().toInt() == 2;
    whiteBalanceGroup->setEnabled(colour);
    if (!colour)
        colorAdjustResetSlot(false);
    if (eyedropper->isChecked()) {
        applySample(displayImage, true);
        return;
    }
    setUpdatesEnabled(true);
}

void fitsLoadOptions::previewIfAutoSlot()
{
    if (!isVisible())
        return;
    // A change made by hand cancels an automatic adjustment that is still waiting, which would
    // otherwise overwrite it.
    autoBrightnessPending = false;
    // The two points must add up to less than 1, and the slider that was moved gives way. With
    // black at 0.7 and white at 0.5, moving black sets it to 0.499, while moving white sets that
    // to 0.299. Neither slider goes above 0.999, so the result is not negative. sender() still
    // names the slider when the call comes through previewLiveSlot().
    if (blackPoint->value() + whitePoint->value() >= 1.0) {
        const QSignalBlocker b1(blackPoint), b2(whitePoint);
        if (sender() == blackPoint)
            blackPoint->setValue(0.999 - whitePoint->value());
        else
            whitePoint->setValue(0.999 - blackPoint->value());
    }
    previewSlot(false, sliderHeld());
}

void fitsLoadOptions::previewLiveSlot()
{
    if (isVisible() && sliderHeld())
        previewIfAutoSlot();
}

// Clearing the flag keeps an automatic adjustment from outliving the run it was waiting for.
void fitsLoadOptions::stopPreviewWorker()
{
    autoBrightnessPending = false;
    loadOptionsDialog::stopPreviewWorker();
}

void fitsLoadOptions::storeSettings()
{
    stopPreviewWorker();
    if (!settingsStore)
        return;
    loadFitsSettings_t &f = settingsStore->loadFits;
    storeFitsChoices(controlsChoices(), f);
    storeFrameFolders(f.lastDarkFolder, f.lastFlatFolder);
}

// `choices` is taken from the controls first, since fillDecodeOptions() reads it and not the
// controls. With the path empty, previewSlot() returns at once until prepareForImages() names a
// file again.
void fitsLoadOptions::acceptLoad()
{
    choices = controlsChoices();
    storeSettings();
    currentPath.clear();
    accept();
}

void fitsLoadOptions::resetAll()
{
    stopPreviewWorker();
    setUpdatesEnabled(false);
    {
        // The blockers keep the single resets from starting previews and the unchecked frame boxes
        // from setting off their own handling. One previewIfAutoSlot() call at the end covers them
        // all. The flips keep their state.
        const QSignalBlocker b1(blackPoint), b2(whitePoint), b3(gamma), b4(darkFrame), b5(flatFrame);
        blackPoint->setValue(0);
        whitePoint->setValue(0);
        gamma->setValue(1);
        darkFrame->setChecked(false);
        flatFrame->setChecked(false);
    }
    colorAdjustResetSlot(false);
    setUpdatesEnabled(true);
    previewIfAutoSlot();
}

// The colour is reset before the run so that the sample is taken from a rendering without the
// earlier correction. previewFinished() applies it when the eyedropper is checked.
void fitsLoadOptions::acquireSampleSlot()
{
    setUpdatesEnabled(false);
    colorAdjustResetSlot(false);
    previewSlot(false, false);
}

void fitsLoadOptions::autoBrightnessClicked()
{
    stopPreviewWorker();
    {
        const QSignalBlocker block(gamma);
        gamma->setValue(2.2);
    }
    // This has to follow stopPreviewWorker(), which clears the flag. previewFinished() then sets
    // the black and white points from the decoded image.
    autoBrightnessPending = true;
    previewSlot(false, false);
}

bool fitsLoadOptions::setDarkFrame()
{
    stopPreviewWorker();
    // The size is three channels of two bytes per pixel: 4000 x 3000 pixels need 72,000,000 bytes.
    // The casts come before the products because 20000 x 20000 pixels, at 2,400,000,000 bytes,
    // would overflow an int.
    return toggleFrame(0, darkBuffer, size_t(width) * size_t(height) * 3 * 2, true);
}

bool fitsLoadOptions::setFlatFrame()
{
    stopPreviewWorker();
    return toggleFrame(1, flatBuffer, size_t(width) * size_t(height) * 3 * 2, true);
}

// The worker is stopped because the load below writes into a buffer it may be reading. A failed
// load resets the option before the preview starts, so that run goes without the frame. The
// mismatch warning is given only for a frame that was loaded.
bool fitsLoadOptions::calibFramePathChanged(int frame)
{
    stopPreviewWorker();
    dropCache();
    const bool dark = frame == 0;
    calibFrameOption *option = dark ? darkFrame : flatFrame;
    pyramid &buffer = dark ? darkBuffer : flatBuffer;
    exifInfo_t &info = dark ? darkInfo : flatInfo;
    bool &loaded = dark ? darkLoaded : flatLoaded;
    const QString path = option->framePath();
    loaded = buffer.levels[0].usData && loadFitsCalibrationFrame(path, width, height, buffer.levels[0].usData,
                                                                 "fitsLoadOptions::calibFramePathChanged", &info);
    if (!loaded) {
        showBox(mainWindowWidget, mbError, tr("Failed to prepare the calibration frame!"));
        dark ? resetDarkFrame() : resetFlatFrame();
    }
    previewIfAutoSlot();
    if (loaded)
        warnFrameMismatch(frame, info, currentPath);
    return true;
}

// The EXIF data and the flag go together with the pixels: frameInfo() and fillDecodeOptions()
// trust the flag to tell whether the frame can be used.
void fitsLoadOptions::resetDarkFrame()
{
    stopPreviewWorker();
    dropCache();
    exifInfoRelease(darkInfo);
    darkLoaded = false;
    clearFrameOption(darkFrame, darkBuffer, size_t(width) * size_t(height) * 3 * 2);
}

void fitsLoadOptions::resetFlatFrame()
{
    stopPreviewWorker();
    dropCache();
    exifInfoRelease(flatInfo);
    flatLoaded = false;
    clearFrameOption(flatFrame, flatBuffer, size_t(width) * size_t(height) * 3 * 2);
}

fitsLoadChoices_t fitsLoadOptions::controlsChoices() const
{
    fitsLoadChoices_t c;
    c.flipHorizontal = flipHorizontal->isChecked();
    c.flipVertical = flipVertical->isChecked();
    c.black = blackPoint->value();
    c.white = whitePoint->value();
    c.gamma = gamma->value();
    c.temperature = temperature->value();
    c.tint = tint->value();
    // A colour file leaves the list without a choice: the one-plane files' mode stays.
    c.greyMode = mode->currentIndex() < 0 ? choices.greyMode : mode->currentData().toInt();
    c.sameSettings = sameSettings->isChecked();
    return c;
}

void fitsLoadOptions::showChoices(const fitsLoadChoices_t &c)
{
    // All nine controls are blocked, so showing a set of choices starts no preview. For a greyMode
    // that no entry carries, such as 1, findData() gives -1 and std::max() turns that into the
    // first entry.
    const QSignalBlocker b1(flipHorizontal), b2(flipVertical), b3(blackPoint), b4(whitePoint), b5(gamma),
        b6(temperature), b7(tint), b8(mode), b9(sameSettings);
    flipHorizontal->setChecked(c.flipHorizontal);
    flipVertical->setChecked(c.flipVertical);
    blackPoint->setValue(c.black);
    whitePoint->setValue(c.white);
    gamma->setValue(c.gamma);
    temperature->setValue(c.temperature);
    tint->setValue(c.tint);
    // A colour file's list stays without a choice.
    if (mode->currentIndex() >= 0)
        mode->setCurrentIndex(std::max(mode->findData(c.greyMode), 0));
    sameSettings->setChecked(c.sameSettings);
}

// The frame pointers are borrowed and mismatchText captures this dialog, so the options must not
// be used after releasePreview() or the dialog's end. A frame is passed only when its box is
// checked, its path is set and its load succeeded.
void fitsLoadOptions::fillDecodeOptions(photoDecodeOptions_t &o) const
{
    takeFitsDecodeChoices(choices, o);
    o.darkFrame = darkFrame->calibrationFrameSet() && darkLoaded ? darkBuffer.levels[0].usData : nullptr;
    o.flatFrame = flatFrame->calibrationFrameSet() && flatLoaded ? flatBuffer.levels[0].usData : nullptr;
    o.darkExposure = darkInfo.exposureTime;
    o.darkIso = darkInfo.iso;
    o.flatFNumber = flatInfo.fNumber;
    o.mismatchText = [this](int frame, const QString &path, const exifInfo_t &info) {
        return calibrationMismatchText(frame, path, info);
    };
}

bool fitsLoadOptions::previewWorkerRunning() const
{
    return worker != nullptr;
}

// Null means that no frame is loaded, even if a path stands in the field.
const exifInfo_t *fitsLoadOptions::frameInfo(int frame) const
{
    if (frame == 0)
        return darkLoaded ? &darkInfo : nullptr;
    return flatLoaded ? &flatInfo : nullptr;
}

// This is the source number calibFrameMaker takes for FITS frames.
int fitsLoadOptions::frameSource() const
{
    return 1;
}

QSize fitsLoadOptions::frameSize() const
{
    return QSize(width, height);
}

// The maker builds a new dialog at each call, with the project window as its parent.
void installFitsLoadOptions()
{
    loadDialogMakers().fits = [](processingProject *project) { return new fitsLoadOptions(projectWindow(), project); };
    installProjectLoadDialogs();
}

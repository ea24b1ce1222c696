/*
 * Runs the modal dialog that sets levels, gamma, white balance, flips and calibration frames for a
 * FITS image, with a preview decoded on a worker thread. Control changes lead to previewSlot,
 * which starts one worker at a time or queues a single follow-up; previewFinished takes over the
 * result and starts whatever is still waiting. The worker holds pointers to the dialog's cache,
 * pixel buffers and work histograms, so code that frees or rewrites those calls stopPreviewWorker
 * first. prepareForImages has to run before the dialog is shown, and fillDecodeOptions hands the
 * chosen settings to the decoder.
 */
#include "input/fitsLoadOptions.h"

#include "core/debugLog.h"
#include "core/filePaths.h"
#include "core/programOptionsSettings.h"
#include "core/sharedHelpers.h"
#include "core/skin.h"
#include "core/tintedIcon.h"
#include "core/workerWiring.h"
#include "image/loadPhotoWorker.h"
#include "image/processingProject.h"
#include "image/whiteBalance.h"
#include "input/calibFrameMaker.h"
#include "input/calibFrameOption.h"
#include "input/calibrationFrames.h"
#include "input/fitsPreviewWorker.h"
#include "input/loadPreviewCores.h"
#include "input/rawLoadArea.h"
#include "input/rawLoadWorkspace.h"
#include "platform/registrySettings.h"
#include "tools/colorSample.h"
#include "ui/histogramTool.h"
#include "ui/myQComboBox.h"
#include "ui/myQSlider.h"
#include "ui/pathEdit.h"
#include "ui/slider.h"
#include "ui/styledMessageBox.h"
#include "ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>

// A value above zero replaces the real screen height in availableScreen, and so affects both the
// tab layout and the minimum workspace size.
int fitsLoadOptions::forcedAvailableHeight = 0;

namespace
{

// Passed as the id of the calibration mismatch warning, shared by the dark and flat cases.
const char *mismatchId = "{D6924038-C40A-4443-B69D-A96E6C7DC5D6}";

// Falls back from the widget's screen to the primary one, and then to a fixed 1920 x 1080
// rectangle, so callers get a usable size even with no screen.
QRect availableScreen(QWidget *reference)
{
    QScreen *screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (fitsLoadOptions::forcedAvailableHeight > 0)
        r.setHeight(fitsLoadOptions::forcedAvailableHeight);
    return r;
}

void showBox(QWidget *parent, int type, const QString &text, const QString &id = QString())
{
    if (id.isEmpty()) {
        styledMessageBox box(parent, type, text, mbOk);
        box.exec();
    } else {
        styledMessageBox box(parent, type, id, text, mbOk, false);
        box.exec();
    }
}

slider *levelSlider(QWidget *parent, double minimum, double maximum, double def)
{
    return new slider(parent, QString(), sliderDefaultButton | sliderEditable, 0, minimum, maximum, def, 3, 0.001);
}

} // namespace

// Builds the controls, lays them out and connects them. The pyramids are only initialised here;
// they get memory in prepareForImages, once the image size is known.
fitsLoadOptions::fitsLoadOptions(QWidget *parent, processingProject *owner)
    : styledDialog(parent, false, true, true, true, true), project(owner), mainWindowWidget(parent)
{
    setModal(true);
    setTitle(tr("Load FITS image"));
    displayImage.init();
    decodeTarget.init();
    darkBuffer.init();
    flatBuffer.init();
    const double s = uiScale();

    fileSelector = new myQComboBox();
    fileSelector->setProperty("strong", true);
    exposureLabel = new QLabel(this);
    isoLabel = new QLabel(this);
    apertureLabel = new QLabel(this);
    for (QLabel *l : {exposureLabel, isoLabel, apertureLabel})
        l->setProperty("exifLabel", true);
    flipHorizontal = new QPushButton(this);
    flipHorizontal->setToolTip(tr("Horizontal flip"));
    flipVertical = new QPushButton(this);
    flipVertical->setToolTip(tr("Vertical flip"));
    for (QPushButton *b : {flipHorizontal, flipVertical}) {
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    flipHorizontal->setIcon(tintedIcon(QStringLiteral(":/resources/flip_horizontal.png"), QColor(128, 128, 128), 0));
    flipVertical->setIcon(tintedIcon(QStringLiteral(":/resources/flip_vertical.png"), QColor(128, 128, 128), 0));
    mode = new QComboBox(this);
    // The item data, not the index, carries the meaning: previewFinished treats 2 as colour.
    mode->addItem(tr("Black & white"), 0);
    mode->addItem(tr("Color"), 2);

    whiteBalanceGroup = new QGroupBox(tr("White balance"), this);
    whiteBalanceGroup->setMaximumWidth(int(320 * s));
    auto *wbLayout = new QVBoxLayout(whiteBalanceGroup);
    auto *sampleRow = new QHBoxLayout();
    sampleRow->addWidget(new QLabel(tr("White balance (sample)"), whiteBalanceGroup));
    sampleRow->addStretch(1);
    eyedropper = new QPushButton(whiteBalanceGroup);
    eyedropper->setCheckable(true);
    eyedropper->setIcon(QIcon(QStringLiteral(":/resources/eyedropper.png")));
    eyedropper->setToolTip(QStringLiteral("<html>") +
                           tr("Use it to take a sample from the image. The point that should become neutral (gray) "
                              "should be selected. The temperature and tint settings will be automatically adjusted.") +
                           QStringLiteral("</html>"));
    swatch = new colorSample(whiteBalanceGroup, Qt::white, Qt::black);
    swatch->setProperty("myFrame", true);
    swatch->setMinimumSize(int(40 * s), int(18 * s));
    sampleReset = new QPushButton(whiteBalanceGroup);
    sampleReset->setIcon(QIcon(QStringLiteral(":/resources/default_m.png")));
    sampleRow->addWidget(eyedropper);
    sampleRow->addWidget(swatch);
    sampleRow->addWidget(sampleReset);
    wbLayout->addLayout(sampleRow);
    temperature = new slider(whiteBalanceGroup, QString(), sliderDefaultButton | sliderEditable, 0, 0, 2, 1, 3, 0.001,
                             QStringLiteral("Temperature"), 10);
    tint = new slider(whiteBalanceGroup, QString(), sliderDefaultButton | sliderEditable, 0, 0, 2, 1, 3, 0.001,
                      QStringLiteral("Tint"), 10);
    wbLayout->addWidget(temperature);
    wbLayout->addWidget(tint);

    auto *levels = new QGroupBox(this);
    levels->setMaximumWidth(int(320 * s));
    auto *levelGrid = new QGridLayout(levels);
    // Black and white can each reach 0.999, but previewIfAutoSlot keeps their sum below 1.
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

    // Without a settings store the frame options get a null list of recent paths.
    recentPathList_t *darkRecent = settingsStore ? &settingsStore->openSaveDialogs.fitsDarkFrameLast : nullptr;
    recentPathList_t *flatRecent = settingsStore ? &settingsStore->openSaveDialogs.fitsFlatFrameLast : nullptr;
    darkFrame = new calibFrameOption(tr("Dark frame"), pathEdit::kindTiffFits, darkRecent, this);
    flatFrame = new calibFrameOption(tr("Flat frame"), pathEdit::kindTiffFits, flatRecent, this);
    darkFrame->setMaximumWidth(int(320 * s));
    flatFrame->setMaximumWidth(int(320 * s));

    clippedBlack = new QLabel(this);
    clippedWhite = new QLabel(this);
    workspace = new rawLoadWorkspace(this);
    zoom = new zoomWidget(tr("Zoom"), false);
    workspace->zoom = zoom;
    histogram = new histogramTool(true);
    // There are two sets of 2048 zeroed bins. The worker fills workHistograms while the histogram
    // tool keeps showing the other set; previewFinished copies them across after a successful run.
    for (int i = 0; i < 4; ++i) {
        histograms[i] = new double[2048]();
        workHistograms[i] = new double[2048]();
    }
    histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);

    // Reuses the translated RAW text and swaps the word afterwards, so the swap takes effect only
    // where the translation keeps "RAW" as it stands.
    sameSettings =
        new QCheckBox(tr("Use the same settings for the remaining RAW images in the currently loaded sequence")
                          .replace(QStringLiteral("RAW"), QStringLiteral("FITS")),
                      this);
    sameSettings->setChecked(true);
    resetButton = new QPushButton(tr("Reset"), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);

    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout();
    auto *left = new QVBoxLayout();
    left->addWidget(fileSelector);
    auto *flipRow = new QHBoxLayout();
    flipRow->addWidget(flipHorizontal);
    flipRow->addWidget(flipVertical);
    flipRow->addStretch(1);
    flipRow->addWidget(exposureLabel);
    flipRow->addWidget(isoLabel);
    flipRow->addWidget(apertureLabel);
    left->addLayout(flipRow);
    auto *modeRow = new QHBoxLayout();
    modeRow->addWidget(new QLabel(tr("Mode"), this));
    modeRow->addWidget(mode, 1);
    left->addLayout(modeRow);
    // On a low screen the white balance group moves into a tab. The limit grows with the interface
    // scale: at 1.25 it is 1000 pixels.
    tabLayout = availableScreen(parent).height() <= int(800 * s);
    if (tabLayout) {
        tabs = new QTabWidget(this);
        const QString title = whiteBalanceGroup->title();
        // The title moves to the tab, so it is cleared here to avoid showing it twice.
        whiteBalanceGroup->setTitle(QString());
        whiteBalanceGroup->setFlat(true);
        whiteBalanceGroup->setStyleSheet(QStringLiteral("QGroupBox { background: transparent; }"));
        tabs->addTab(whiteBalanceGroup, title);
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
    auto *right = new QVBoxLayout();
    right->addWidget(workspace, 1);
    auto *zoomRow = new QHBoxLayout();
    zoomRow->addStretch(1);
    zoomRow->addWidget(zoom);
    right->addLayout(zoomRow);
    top->addLayout(right, 1);
    main->addLayout(top, 1);
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(sameSettings);
    bottom->addStretch(1);
    bottom->addWidget(resetButton);
    bottom->addSpacing(30);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    main->addLayout(bottom);

    connect(fileSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &fitsLoadOptions::otherImageSelected);
    connect(flipHorizontal, &QPushButton::clicked, this, &fitsLoadOptions::previewIfAutoSlot);
    connect(flipVertical, &QPushButton::clicked, this, &fitsLoadOptions::previewIfAutoSlot);
    connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &fitsLoadOptions::previewIfAutoSlot);
    // Both slider signals are used: valueChanged always asks for a preview, while valueChangedLive
    // does so only during a drag.
    for (slider *sl : {temperature, tint, blackPoint, whitePoint, gamma}) {
        connect(sl, &slider::valueChanged, this, &fitsLoadOptions::previewIfAutoSlot);
        connect(sl, &slider::valueChangedLive, this, &fitsLoadOptions::previewLiveSlot);
    }
    connect(eyedropper, &QPushButton::clicked, this, &fitsLoadOptions::sampleModeChangedSlot);
    connect(sampleReset, &QPushButton::clicked, this, QOverload<>::of(&fitsLoadOptions::colorAdjustResetSlot));
    connect(autoButton, &QPushButton::clicked, this, &fitsLoadOptions::autoBrightnessClicked);
    // QGroupBox::clicked comes from user action and not from setChecked(), so unchecking a frame
    // in code does not run setDarkFrame or setFlatFrame.
    connect(darkFrame, &QGroupBox::clicked, this, &fitsLoadOptions::setDarkFrame);
    connect(flatFrame, &QGroupBox::clicked, this, &fitsLoadOptions::setFlatFrame);
    connect(darkFrame->path, &pathEdit::changed, this, QOverload<>::of(&fitsLoadOptions::calibFramePathChanged));
    connect(flatFrame->path, &pathEdit::changed, this, QOverload<>::of(&fitsLoadOptions::calibFramePathChanged));
    connect(darkFrame->makeButton, &QPushButton::clicked, this, &fitsLoadOptions::openCalibFarmeMaker);
    connect(flatFrame->makeButton, &QPushButton::clicked, this, &fitsLoadOptions::openCalibFarmeMaker);
    connect(resetButton, &QPushButton::clicked, this, &fitsLoadOptions::resetAll);
    connect(okButton, &QPushButton::clicked, this, &fitsLoadOptions::acceptLoad);
    connect(cancelButton, &QPushButton::clicked, this, &fitsLoadOptions::rejectLoad);
    connect(this, &fitsLoadOptions::eyedropperEnabled, workspace, &rawLoadWorkspace::enableEyedropper);
    connect(workspace, &rawLoadWorkspace::acquireSample, this, &fitsLoadOptions::acquireSampleSlot);
    connect(workspace, &rawLoadWorkspace::wheelChanged, zoom, &zoomWidget::incDecZoom);
    connect(zoom, &zoomWidget::zoomChanged, workspace, &rawLoadWorkspace::setScale);
    // A click in the workspace starts a preview only while no image is shown.
    connect(workspace, &rawLoadWorkspace::clicked, this, QOverload<>::of(&fitsLoadOptions::previewOnceSlot));
}

fitsLoadOptions::~fitsLoadOptions()
{
    // Has to come first: it stops the worker, which holds pointers to the work histograms deleted
    // below.
    releasePreview();
    exifInfoRelease(exif);
    for (int i = 0; i < 4; ++i) {
        delete[] histograms[i];
        delete[] workHistograms[i];
    }
}

// Replaces the shooting data used for the labels and the mismatch checks. The strip pointers and
// their counts are cleared together, so the dialog's copy does not share those arrays with the
// caller.
void fitsLoadOptions::setPhotoData(const exifInfo_t &photoExif, const photoMetadata_t &photoMetadata)
{
    exifInfoRelease(exif);
    exif = photoExif;
    exif.stripOffsets = nullptr;
    exif.stripByteCounts = nullptr;
    exif.stripOffsetCount = exif.stripByteCountCount = 0;
    metadata = photoMetadata;
}

void fitsLoadOptions::dropCache()
{
    cache.release();
}

// Readies the dialog for a new list of files of size w x h. The worker is stopped before anything
// else because the buffers it writes to are released and allocated again below.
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
    {
        // Filling the box changes its index, and an unblocked signal would reach
        // otherImageSelected, which can close the dialog.
        QSignalBlocker block(fileSelector);
        fileSelector->clear();
        for (const QString &f : files)
            fileSelector->addItem(fileNameOfPath(f));
        // indexOf gives -1 for a path that is not in the list; the first entry is then selected.
        currentIndex = std::max(0, int(files.indexOf(currentPath)));
        fileSelector->setCurrentIndex(currentIndex);
    }
    const double ratio = settingsStore ? settingsStore->screenPixelRatio : 1.0;
    // Counts pyramid levels by halving half the longer side until it is no more than 300 scaled
    // pixels. For 6000 x 4000 at ratio 1 this goes 3000, 1500, 750, 375, 187, so n becomes 5
    // before the cap by maxPyramidLevels.
    int c = std::max(width, height) / 2, n = 1;
    while (ratio * 300 < c) {
        ++n;
        c /= 2;
    }
    n = std::min(n, int(maxPyramidLevels(width, height)));
    // Only the displayed image needs reduced levels. Level 0 must have the same size in
    // displayImage and decodeTarget, because previewFinished swaps them.
    struct {
        pyramid *p;
        int levels;
    } buffers[] = {{&displayImage, n}, {&decodeTarget, 1}, {&darkBuffer, 1}, {&flatBuffer, 1}};
    for (auto &b : buffers) {
        b.p->release();
        // A failed allocation releases that buffer and the loop goes on with the next; previewSlot
        // checks the two image buffers again before it starts a worker.
        if (b.levels < 1 || !b.p->makePyramid(width, height, b.levels, 2, 3)) {
            b.p->release();
            logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
            showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
        }
    }
    // With showImage off, the next showEvent starts a preview of the new file.
    workspace->area->showImage = false;
    workspace->area->render(true);
    workspace->area->update();
    workspace->resetView();
    const QString folder = dirOfPath(currentPath);
    if (settingsStore) {
        if (settingsStore->loadFits.lastDarkFolder.isEmpty())
            settingsStore->loadFits.lastDarkFolder = folder;
        if (settingsStore->loadFits.lastFlatFolder.isEmpty())
            settingsStore->loadFits.lastFlatFolder = folder;
    }
    darkFrame->path->defaultFolder = folder;
    flatFrame->path->defaultFolder = folder;
    // Frames chosen for the previous images are not carried over. The resets also zero the newly
    // allocated buffers, so they follow the allocation.
    resetDarkFrame();
    resetFlatFrame();
}

// Frees the preview memory and forgets the loaded frames. The worker is stopped and the area
// redrawn without an image before the pixels go away.
void fitsLoadOptions::releasePreview()
{
    stopPreviewWorker();
    workspace->area->showImage = false;
    workspace->area->render(true);
    workspace->area->update();
    workspace->resetView();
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
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; they must not reset the controls or the geometry.
    if (!event->spontaneous()) {
        for (int i = 0; i < 4; ++i)
            std::fill(histograms[i], histograms[i] + 2048, 0.0);
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
        workspace->area->sampleX = 0;
        workspace->area->sampleY = 0;
        if (settingsStore) {
            const loadFitsSettings_t &f = settingsStore->loadFits;
            // Restoring the values with signals blocked keeps each setter from asking for its own
            // preview; one is started below instead.
            const QSignalBlocker b1(flipHorizontal), b2(flipVertical), b3(blackPoint), b4(whitePoint), b5(gamma),
                b6(sameSettings);
            flipHorizontal->setChecked(f.flipHorizontal);
            flipVertical->setChecked(f.flipVertical);
            blackPoint->setValue(f.black);
            whitePoint->setValue(f.white);
            gamma->setValue(f.gamma);
            sameSettings->setChecked(f.loadAllWithTheSameSettings);
        }
        if (!workspace->area->showImage)
            previewSlot(true, false);
        const double s = uiScale();
        const QRect screen = availableScreen(mainWindowWidget);
        if (screen.width() >= 1024 && screen.height() >= 800)
            workspace->setMinimumSize(int(700 * s), int(450 * s));
        else
            workspace->setMinimumSize(int(500 * s), int(380 * s));
        adjustSize();
        okButton->setFocus();
    }
    styledDialog::showEvent(event);
    if (!event->spontaneous()) {
        auto key = openRegistryKey();
        // The saved geometry is applied after the base class has handled the event, and so
        // overrides the size from adjustSize() above.
        QRect geometry = key->value(QStringLiteral("LoadFITS/WindowGeometry"), QRect()).toRect();
        fitToScreen(this, geometry);
        if (key->value(QStringLiteral("LoadFITS/WindowMaximized"), false).toBool())
            setMaximized(true);
    }
    isoLabel->setText(QStringLiteral("ISO %1").arg(exif.iso));
    exposureLabel->setText(
        exposureTimeText(exif.exposureTime, int(exif.exposureNumerator), int(exif.exposureDenominator)));
    apertureLabel->setText(QStringLiteral("F %1").arg(double(exif.fNumber), 0, 'f', 1));
}

void fitsLoadOptions::hideEvent(QHideEvent *event)
{
    auto key = openRegistryKey();
    // A maximised window stores its normal geometry, so that leaving the maximised state in a
    // later session still gives a sensible size.
    key->setValue(QStringLiteral("LoadFITS/WindowGeometry"), maximized ? normalGeometry : geometry());
    key->setValue(QStringLiteral("LoadFITS/WindowMaximized"), maximized);
    styledDialog::hideEvent(event);
}

void fitsLoadOptions::updateMultipliers()
{
    temperatureTintToMultipliers(temperature->value(), tint->value(), multipliers);
}

void fitsLoadOptions::previewSlot(bool onShow)
{
    previewSlot(onShow, false);
}

void fitsLoadOptions::previewSlot()
{
    previewSlot(false, false);
}

// Starts a preview with the current control values, or queues one if a run is in progress.
// Requests made during a run collapse into one, because the controls are read only when the next
// run starts. It does nothing without a current path or without image buffers.
void fitsLoadOptions::previewSlot(bool onShow, bool live)
{
    if (currentPath.isEmpty())
        return;
    if (busy) {
        previewPending = true;
        // The latest request decides whether the queued run is live, but an onShow request is kept
        // even if a plain one follows it.
        pendingLive = live;
        pendingOnShow = pendingOnShow || onShow;
        return;
    }
    // The wait cursor and disabled dialog are meant for a run with nothing cached; a live run
    // never shows them, as disabling the dialog would break the drag.
    const bool showBusy = !live && !cache.image;
    // This check must stay before busy is set: previewFinished clears the flag, and it does
    // nothing unless a worker was created.
    if (!displayImage.levels[0].usData || !decodeTarget.levels[0].usData)
        return;
    busy.exchange(true);
    runningLive = live;
    busyShown = showBusy;
    runningOnShow = onShow;
    ++previewRuns;
    updateMultipliers();
    // Dividing by the largest multiplier keeps the colour within the 0 to 1 range of fromRgbF:
    // multipliers 2, 1, 1 give 1, 0.5, 0.5.
    const double m = std::max({multipliers[0], multipliers[1], multipliers[2]});
    swatch->setColors(QColor::fromRgbF(multipliers[0] / m, multipliers[1] / m, multipliers[2] / m), Qt::black);
    const QString path = splitSubImagePath(currentPath);
    if (showBusy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        workspace->showBusyIndicator();
        setEnabled(false);
    }
    // The control values are copied into the worker, so it need not read widgets from another
    // thread. The histograms, output, frames and cache are passed as pointers and have to stay
    // valid until the run ends.
    auto *w = new fitsPreviewWorker;
    for (int i = 0; i < 4; ++i)
        w->histograms[i] = workHistograms[i];
    w->path = path;
    w->flipHorizontal = flipHorizontal->isChecked();
    w->flipVertical = flipVertical->isChecked();
    w->black = blackPoint->value();
    w->white = whitePoint->value();
    // The worker takes the exponent, the reciprocal of the slider value: gamma 2.2 becomes about
    // 0.4545. The slider minimum of 0.1 keeps the divisor above zero.
    w->gammaExponent = 1.0 / gamma->value();
    for (int c = 0; c < 3; ++c)
        w->multipliers[c] = multipliers[c];
    w->width = width;
    w->height = height;
    w->output = decodeTarget.levels[0].usData;
    // A null frame pointer tells the worker that no such frame is set.
    w->darkFrame = darkFrame->calibrationFrameSet() ? darkBuffer.levels[0].usData : nullptr;
    w->flatFrame = flatFrame->calibrationFrameSet() ? flatBuffer.levels[0].usData : nullptr;
    w->onShow = onShow;
    w->cache = &cache;
    auto *thread = new QThread;
    worker = w;
    workerThread = thread;
    // The worker is moved before the thread starts, so that doIt, invoked through the started
    // signal, runs in that thread.
    w->moveToThread(thread);
    connect(thread, &QThread::started, w, &fitsPreviewWorker::doIt);
    startWorkerThread(w, this, &fitsLoadOptions::previewFinished);
    thread->start(QThread::InheritPriority);
}

// Takes the result of a finished run, then does one of these: runs the auto levels, starts the
// queued preview, or brings the controls into line with the image. The early returns matter, since
// each follow-up run comes back here.
void fitsLoadOptions::previewFinished()
{
    if (!worker)
        return;
    // The results are read out before deleteWorker, as the worker cannot be used after it.
    const bool success = worker->success;
    const bool oneChannel = worker->oneChannel;
    const bool onShow = worker->onShow;
    const double blackShare = worker->blackPercent, whiteShare = worker->whitePercent;
    deleteWorker(worker);
    busy.exchange(false);
    const bool hadImage = workspace->area->showImage;
    if (success) {
        // Swapping the level 0 pointers shows the new image without copying pixels, and the old
        // display buffer becomes the next decode target. After a failed run nothing is swapped, so
        // the last good pixels stay intact.
        std::swap(displayImage.levels[0].ucData, decodeTarget.levels[0].ucData);
        std::swap(displayImage.levels[0].usData, decodeTarget.levels[0].usData);
        std::swap(displayImage.levels[0].sData, decodeTarget.levels[0].sData);
        std::swap(displayImage.levels[0].fData, decodeTarget.levels[0].fData);
        displayImage.updateLevels(0);
        for (int i = 0; i < 4; ++i)
            std::copy(workHistograms[i], workHistograms[i] + 2048, histograms[i]);
        rawLoadArea *area = workspace->area;
        // The area keeps its own pyramid value, so it has to be assigned again after the pointers
        // were swapped.
        area->image = displayImage;
        area->centreX = width / 2;
        area->centreY = height / 2;
        workspace->updateScrollRanges();
        // The zoom is fitted only when an image first appears; later previews keep the zoom the
        // user has chosen.
        if (!hadImage) {
            zoom->setFitScale(workspace->fitPercent());
            zoom->setFit();
        }
    }
    workspace->setImageShown(success);
    if (success) {
        clippedBlack->setText(tr("Clipped to black: %1%").arg(blackShare, 0, 'f', 6));
        clippedWhite->setText(tr("Clipped to white: %1%").arg(whiteShare, 0, 'f', 6));
    } else {
        clippedBlack->setText(tr("Clipped to black: %1%").arg(QStringLiteral("--")));
        clippedWhite->setText(tr("Clipped to white: %1%").arg(QStringLiteral("--")));
    }
    // busyShown records that this run set the override cursor. Qt stacks override cursors, so each
    // one set needs exactly one restore.
    if (busyShown) {
        workspace->hideBusyIndicator();
        QApplication::restoreOverrideCursor();
        busyShown = false;
    }
    if (success)
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    // Auto levels wait for this point because they are measured on the cached image, which exists
    // only after a decode. The flag is cleared first, so the preview started below does not
    // measure again.
    if (autoBrightnessPending) {
        autoBrightnessPending = false;
        if (success && cache.image && cache.width >= 1 && cache.height >= 1 &&
            (cache.channels == 1 || cache.channels == 3)) {
            double black = 0, white = 0;
            fitsAutoLevels(cache.image, cache.width, cache.height, cache.channels, 3, &black, &white);
            {
                // Without the blockers each setter would reach previewIfAutoSlot and ask for a
                // preview of its own.
                const QSignalBlocker b1(blackPoint), b2(whitePoint), b3(gamma);
                blackPoint->setValue(black);
                whitePoint->setValue(white);
                gamma->setValue(2.2);
            }
            previewSlot(false, false);
            return;
        }
    }
    if (previewPending) {
        // The flags are cleared before the call; otherwise the next run would find them still set
        // and previews would repeat without end.
        const bool nextOnShow = pendingOnShow;
        previewPending = false;
        pendingOnShow = false;
        previewSlot(nextOnShow, pendingLive);
        return;
    }
    setEnabled(true);
    // A live run ends here. The OK button, the mode box, the white balance group and the colour
    // sample are left to a full preview.
    if (runningLive)
        return;
    okButton->setEnabled(success);
    if (!success) {
        // acquireSampleSlot may have switched painting off, so it is switched on before the
        // message appears.
        setUpdatesEnabled(true);
        showBox(mainWindowWidget, mbError, tr("Failed to load: '%1'.").arg(currentPath));
        return;
    }
    // The focus set in showEvent can be lost while the first run keeps the dialog disabled, so it
    // is set again.
    if (onShow)
        okButton->setFocus();
    {
        // The mode can be chosen only for one-channel files. A colour file shows an empty,
        // disabled box, and the next one-channel file returns to the first entry. The signal is
        // blocked because an index change asks for a preview.
        const QSignalBlocker block(mode);
        mode->setEnabled(oneChannel);
        if (!oneChannel)
            mode->setCurrentIndex(-1);
        else if (mode->currentIndex() < 0)
            mode->setCurrentIndex(0);
    }
    const bool colour = !oneChannel || mode->currentData().toInt() == 2;
    whiteBalanceGroup->setEnabled(colour);
    // Neutral values are set without a preview; asking for one here would bring control back to
    // this line after every run.
    if (!colour)
        colorAdjustResetSlot(false);
    // Second half of acquireSampleSlot: the image just decoded has neutral white balance, so the
    // average around the sampled point shows the uncorrected colour from which temperature and
    // tint are computed.
    if (eyedropper->isChecked()) {
        double average[3];
        previewSampleAverage(displayImage, workspace->area->sampleX, workspace->area->sampleY, 10, average);
        swatch->setColors(QColor::fromRgbF(average[0] / 255.0, average[1] / 255.0, average[2] / 255.0), Qt::black);
        double t = 1, n = 1;
        whiteBalanceFromSample(average, t, n);
        {
            const QSignalBlocker b1(temperature), b2(tint);
            temperature->setValue(t);
            tint->setValue(n);
        }
        // Unchecked before the next preview, which would otherwise take a sample again and start
        // yet another run.
        eyedropper->setChecked(false);
        sampleModeChangedSlot();
        setUpdatesEnabled(true);
        previewSlot(false, false);
        return;
    }
    setUpdatesEnabled(true);
}

// sender() is valid only inside a slot called by a signal, so this works when called straight from
// such a slot. Any pressed left mouse button counts as well, whichever widget is under it.
bool fitsLoadOptions::sliderHeld() const
{
    auto *sl = qobject_cast<slider *>(sender());
    return (sl && sl->innerSlider && sl->innerSlider->isSliderDown()) ||
           (QApplication::mouseButtons() & Qt::LeftButton);
}

// Entry point for control changes. It does nothing while the dialog is hidden, and a manual change
// cancels auto levels that are still waiting. The result tells that the dialog was visible, not
// that a worker was started.
bool fitsLoadOptions::previewIfAutoSlot()
{
    if (!isVisible())
        return false;
    autoBrightnessPending = false;
    // Keeps black and white from meeting. With white at 0.3 and black dragged to 0.8, black is set
    // back to 0.699; if black was not the sender, white gives way instead.
    if (blackPoint->value() + whitePoint->value() >= 1.0) {
        const QSignalBlocker b1(blackPoint), b2(whitePoint);
        if (sender() == blackPoint)
            blackPoint->setValue(0.999 - whitePoint->value());
        else
            whitePoint->setValue(0.999 - blackPoint->value());
    }
    previewSlot(false, sliderHeld());
    return true;
}

// Changes that come without a drag are left to valueChanged, which avoids asking for the same
// preview twice.
void fitsLoadOptions::previewLiveSlot()
{
    if (isVisible() && sliderHeld())
        previewIfAutoSlot();
}

void fitsLoadOptions::previewOnceSlot(bool onShow)
{
    if (!workspace->area->showImage)
        previewSlot(onShow, false);
}

void fitsLoadOptions::previewOnceSlot()
{
    previewOnceSlot(false);
}

// Waits until no worker is left. The queued requests are dropped first, so that previewFinished,
// if it runs during the wait, finds no queued preview or auto levels to start.
void fitsLoadOptions::stopPreviewWorker()
{
    autoBrightnessPending = false;
    previewPending = false;
    pendingOnShow = false;
    waitForPreviewWorker([this]() { return worker != nullptr; }, workerThread);
}

// Keeps the flips, levels, gamma and the check box for later use. Temperature, tint and mode are
// not stored, and of the calibration frames only the folders are.
void fitsLoadOptions::storeSettings()
{
    stopPreviewWorker();
    if (!settingsStore)
        return;
    loadFitsSettings_t &f = settingsStore->loadFits;
    f.flipHorizontal = flipHorizontal->isChecked();
    f.flipVertical = flipVertical->isChecked();
    f.black = blackPoint->value();
    f.white = whitePoint->value();
    f.gamma = gamma->value();
    f.loadAllWithTheSameSettings = sameSettings->isChecked();
    f.autoPreview = true;
    // An empty path leaves the remembered folder as it was.
    if (!darkFrame->framePath().isEmpty())
        f.lastDarkFolder = dirOfPath(darkFrame->framePath());
    if (!flatFrame->framePath().isEmpty())
        f.lastFlatFolder = dirOfPath(flatFrame->framePath());
}

// Clearing the path turns later previewSlot calls into no-ops. The calibration buffers are kept,
// since fillDecodeOptions still hands out pointers to them.
void fitsLoadOptions::acceptLoad()
{
    storeSettings();
    currentPath.clear();
    accept();
}

void fitsLoadOptions::otherImageSelected(int index)
{
    stopPreviewWorker();
    // Choosing the file already shown must not close the dialog.
    if (index == currentIndex)
        return;
    storeSettings();
    // The choice is returned as a result code: index 3 gives 103. The offset keeps it apart from
    // QDialog's Rejected (0) and Accepted (1).
    done(100 + index);
}

// Common end of Cancel, reject() and closing the window. It calls the base class directly, because
// the overridden reject() leads back here.
void fitsLoadOptions::rejectBody()
{
    stopPreviewWorker();
    resetDarkFrame();
    resetFlatFrame();
    styledDialog::reject();
}

void fitsLoadOptions::rejectLoad()
{
    rejectBody();
}

void fitsLoadOptions::reject()
{
    rejectBody();
}

void fitsLoadOptions::closeEvent(QCloseEvent *event)
{
    // The event is refused because rejectBody closes the dialog itself, through the same path as
    // Cancel.
    event->ignore();
    rejectBody();
}

void fitsLoadOptions::resetAll()
{
    stopPreviewWorker();
    setUpdatesEnabled(false);
    {
        // All values change with signals blocked, so the reset leads to the single preview
        // requested at the end. The frames are only unchecked here; their paths and pixels stay.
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

// Sets temperature and tint to the neutral 1.0. Callers pass false when they start a preview
// themselves or are already handling one.
void fitsLoadOptions::colorAdjustResetSlot(bool preview)
{
    {
        const QSignalBlocker b1(temperature), b2(tint);
        temperature->setValue(1.0);
        tint->setValue(1.0);
    }
    swatch->setColors(Qt::white, Qt::black);
    if (preview)
        previewIfAutoSlot();
}

void fitsLoadOptions::colorAdjustResetSlot()
{
    colorAdjustResetSlot(true);
}

void fitsLoadOptions::sampleModeChangedSlot()
{
    emit eyedropperEnabled(eyedropper->isChecked(), false);
}

// First half of taking a colour sample: it decodes once with neutral white balance, and
// previewFinished then does the measuring. Painting is off in between so that the neutral image
// does not flash up.
void fitsLoadOptions::acquireSampleSlot()
{
    setUpdatesEnabled(false);
    colorAdjustResetSlot(false);
    previewSlot(false, false);
}

void fitsLoadOptions::autoBrightnessClicked()
{
    // This clears autoBrightnessPending, so the flag can be set only afterwards.
    stopPreviewWorker();
    {
        // Unblocked, the gamma change would go through previewIfAutoSlot. For the same reason
        // previewSlot is called directly below: the other route clears the pending flag.
        const QSignalBlocker block(gamma);
        gamma->setValue(2.2);
    }
    autoBrightnessPending = true;
    previewSlot(false, false);
}

bool fitsLoadOptions::setDarkFrame()
{
    return setFrame(0);
}

bool fitsLoadOptions::setFlatFrame()
{
    return setFrame(1);
}

// Handles a click on a frame's check box; 0 stands for the dark frame and 1 for the flat. Checking
// it loads the file, unchecking it zeroes the pixels. The worker is stopped first because it may
// be reading them.
bool fitsLoadOptions::setFrame(int frame)
{
    stopPreviewWorker();
    calibFrameOption *option = frame == 0 ? darkFrame : flatFrame;
    pyramid &buffer = frame == 0 ? darkBuffer : flatBuffer;
    if (!option->path->setPath(option->path->lineEdit->text(), !option->isChecked(), true))
        return true;
    if (option->isChecked())
        calibFramePathChanged(frame);
    else if (buffer.levels[0].usData)
        std::memset(buffer.levels[0].usData, 0, size_t(width) * size_t(height) * 3 * 2);
    // In batch mode no preview is started.
    if (!(project && project->batchMode))
        previewIfAutoSlot();
    return true;
}

bool fitsLoadOptions::calibFramePathChanged()
{
    // The sender tells which path changed; anything other than the dark frame's editor counts as
    // the flat.
    return calibFramePathChanged(sender() == darkFrame->path ? 0 : 1);
}

// Loads the chosen file into the dark or flat buffer and notes its shooting data. The worker is
// stopped before the buffer is overwritten, and the cache is dropped so the next preview decodes
// afresh. The return value is true even if loading failed; darkLoaded and flatLoaded hold the
// outcome.
bool fitsLoadOptions::calibFramePathChanged(int frame)
{
    stopPreviewWorker();
    dropCache();
    const bool dark = frame == 0;
    calibFrameOption *option = dark ? darkFrame : flatFrame;
    pyramid &buffer = dark ? darkBuffer : flatBuffer;
    exifInfo_t &info = dark ? darkInfo : flatInfo;
    // A reference, so the assignment below sets darkLoaded or flatLoaded itself.
    bool &loaded = dark ? darkLoaded : flatLoaded;
    const QString path = option->framePath();
    loaded = buffer.levels[0].usData && loadFitsCalibrationFrame(path, width, height, buffer.levels[0].usData,
                                                                 "fitsLoadOptions::calibFramePathChanged", &info);
    if (!loaded) {
        showBox(mainWindowWidget, mbError, tr("Failed to prepare the calibration frame!"));
        // A frame that failed to load is unchecked and its path cleared, so the preview below runs
        // without it.
        dark ? resetDarkFrame() : resetFlatFrame();
    }
    const bool batch = project && project->batchMode;
    // The preview is requested before the mismatch warning, so it can proceed while that box waits
    // for an answer.
    if (!batch)
        previewIfAutoSlot();
    if (loaded && !batch) {
        // The dark frame is compared by exposure and ISO, the flat by aperture. A mismatch only
        // warns; the frame stays in use.
        const bool mismatch = dark ? darkFrameMismatch(info.exposureTime, info.iso, exif.exposureTime, exif.iso)
                                   : flatFrameMismatch(info.fNumber, exif.fNumber);
        if (mismatch)
            showBox(mainWindowWidget, mbWarning, calibrationMismatchText(frame, currentPath, exif),
                    QString::fromLatin1(mismatchId));
    }
    return true;
}

// Returns the dark frame to its unset state: no shooting data, zeroed pixels, unchecked and with
// an empty path. It shows no preview of its own, so callers start one where needed.
void fitsLoadOptions::resetDarkFrame()
{
    stopPreviewWorker();
    dropCache();
    exifInfoRelease(darkInfo);
    darkLoaded = false;
    // Blocked signals keep the unchecking and clearing below from reaching the change handlers,
    // one of which calls this method when loading fails.
    const QSignalBlocker b1(darkFrame), b2(darkFrame->path), b3(darkFrame->path->lineEdit);
    if (darkBuffer.levels[0].usData)
        std::memset(darkBuffer.levels[0].usData, 0, size_t(width) * size_t(height) * 3 * 2);
    darkFrame->setChecked(false);
    darkFrame->path->lineEdit->clear();
}

// Does for the flat frame what resetDarkFrame does for the dark one, with the same need to stop
// the worker before the pixels are zeroed.
void fitsLoadOptions::resetFlatFrame()
{
    stopPreviewWorker();
    dropCache();
    exifInfoRelease(flatInfo);
    flatLoaded = false;
    const QSignalBlocker b1(flatFrame), b2(flatFrame->path), b3(flatFrame->path->lineEdit);
    if (flatBuffer.levels[0].usData)
        std::memset(flatBuffer.levels[0].usData, 0, size_t(width) * size_t(height) * 3 * 2);
    flatFrame->setChecked(false);
    flatFrame->path->lineEdit->clear();
}

// Gives an empty text for an index other than 0 or 1, or when that frame is not loaded, as there
// is then no shooting data to compare.
QString fitsLoadOptions::calibrationMismatchText(int frame, const QString &lightPath, const exifInfo_t &lightInfo) const
{
    if (frame != 0 && frame != 1)
        return QString();
    if (!(frame == 0 ? darkLoaded : flatLoaded))
        return QString();
    return calibrationMismatchMessage((frame == 0 ? darkFrame : flatFrame)->framePath(),
                                      frame == 0 ? darkInfo : flatInfo, lightPath, lightInfo);
}

// Copies the control values for the decoder. The frame pointers refer to this dialog's buffers and
// the callback captures this, so the dialog and its buffers must outlive the options;
// prepareForImages and releasePreview both free those buffers.
void fitsLoadOptions::fillDecodeOptions(photoDecodeOptions_t &o) const
{
    o.fitsBlack = blackPoint->value();
    o.fitsWhite = whitePoint->value();
    o.fitsGamma = gamma->value();
    o.fitsTemperature = temperature->value();
    o.fitsTint = tint->value();
    o.fitsFlipHorizontal = flipHorizontal->isChecked();
    o.fitsFlipVertical = flipVertical->isChecked();
    // A frame is handed over only if it is both set in its option and loaded without error;
    // otherwise the pointer is null.
    o.darkFrame = darkFrame->calibrationFrameSet() && darkLoaded ? darkBuffer.levels[0].usData : nullptr;
    o.flatFrame = flatFrame->calibrationFrameSet() && flatLoaded ? flatBuffer.levels[0].usData : nullptr;
    o.darkExposure = darkInfo.exposureTime;
    o.darkIso = darkInfo.iso;
    o.flatFNumber = flatInfo.fNumber;
    o.mismatchText = [this](int frame, const QString &path, const exifInfo_t &info) {
        return calibrationMismatchText(frame, path, info);
    };
}

void fitsLoadOptions::openCalibFarmeMaker()
{
    // Both make buttons share this slot, so the sender decides between dark and flat.
    const bool dark = sender() == darkFrame->makeButton;
    (dark ? darkFrame : flatFrame)->makeMasterFrame(this, project, dark ? 0 : 1, 1, width, height);
}

// Registers the factory for this dialog in the shared project components and adds the project's
// fitsOptions member to the chain of load dialogs. The lambda captures nothing, so it can be kept
// after this function returns.
void installFitsLoadOptions()
{
    projectComponents_t &components = projectComponents();
    components.makeFitsOptions = [](QWidget *parent, processingProject *project) {
        return new fitsLoadOptions(parent, project);
    };
    chainLoadOptionsDialog(&processingProject::fitsOptions);
}

/*
 * Builds the modal dialog that collects LibRaw decoding settings, previews their effect, and hands
 * them on as command arguments and decode options. prepareForImages sizes the buffers before the
 * dialog is shown, showEvent restores stored settings and asks for the first preview, and control
 * changes lead to previewSlot. That method runs one worker thread at a time and remembers at most
 * one further request, which previewFinished starts. The worker writes to renderPreview and
 * workHistograms while the screen uses displayPreview and histograms. It also reads the
 * calibration buffers, so code that changes or frees them stops the worker first.
 */
#include "input/rawLoadOptions.h"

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
#include "input/loadPreviewCores.h"
#include "input/previewWorker.h"
#include "input/rawArguments.h"
#include "input/rawDecoder.h"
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
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <libraw/libraw.h>

#include <cstring>

// A value above zero replaces the screen height in availableScreen, and so decides between the
// tabbed and the stacked layout. Zero keeps the real height.
int rawLoadOptions::forcedAvailableHeight = 0;

namespace
{

// Ids that showBox hands to styledMessageBox: the first for a calibration frame that does not
// match the photo, the second for a message left by a preview run.
const char *mismatchId = "{D6924038-C40A-4443-B69D-A96E6C7DC5D6}";
const char *previewWarningId = "{B91AE60C-E3CA-410C-9573-D582F3142E71}";

// The ten white-balance codes in list order.
const int wbCodes[] = {0, 1, 2, 10, 11, 13, 14, 15, 16, 17};

// Takes the screen of the given widget, then the primary screen, then a fixed 1920 x 1080
// rectangle, so callers get a usable size even with a null widget or no screen.
QRect availableScreen(QWidget *reference)
{
    QScreen *screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (rawLoadOptions::forcedAvailableHeight > 0)
        r.setHeight(rawLoadOptions::forcedAvailableHeight);
    return r;
}

// A null project counts as interactive. In batch mode the calibration methods report failure
// through their return value instead of opening a message box.
bool batchProject(const processingProject *project)
{
    return project && project->batchMode;
}

// Blocks until the user closes the box. A non-empty id selects the other styledMessageBox
// constructor, which takes the id before the text.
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

// Moves a group onto a tab page: the group loses its frame and the tab carries its title. A
// checkable group keeps its title, since its check box is drawn with it and must stay reachable.
void toTab(QTabWidget *tabs, QGroupBox *group)
{
    // The title has to be read first, because it is cleared below for groups without a check box
    // and the tab still needs it.
    const QString title = group->title();
    group->setFlat(true);
    if (!group->isCheckable())
        group->setTitle(QString());
    group->setStyleSheet(QStringLiteral("QGroupBox { background: transparent; }"));
    tabs->addTab(group, title);
}

} // namespace

// Creates the widgets, lays them out and connects them, but loads no photo: buffers get their
// sizes in prepareForImages and stored settings arrive in showEvent. The project may be null, and
// the parent is kept as owner for message boxes and for screen lookups.
rawLoadOptions::rawLoadOptions(QWidget *parent, processingProject *owner)
    : styledDialog(parent, false, true, true, true, true), project(owner), mainWindowWidget(parent)
{
    setModal(true);
    setTitle(tr("Load RAW image"));
    cache.reset(new rawPreviewCache_t);
    // Two sets of four channels with 2048 bins each. The trailing parentheses zero the arrays, so
    // the histogram can be drawn before a preview has finished. The worker fills the second set,
    // and previewFinished copies it to the first.
    for (int i = 0; i < 4; ++i) {
        histograms[i] = new double[2048]();
        workHistograms[i] = new double[2048]();
    }
    displayPreview.init();
    renderPreview.init();
    flatFrameBuffer.init();
    darkFrameBuffer.init();
    libRawVersion = QString::fromLatin1(libraw_version());
    // Shortens the version text for the info label: "x.y.z-Release" becomes "x.y.z", and a
    // "-WorkInProgress" suffix shrinks to "b".
    libRawVersion.remove(QStringLiteral("-Release"));
    libRawVersion.replace(QStringLiteral("-WorkInProgress"), QStringLiteral("b"));
    const double s = uiScale();

    fileSelector = new myQComboBox();
    fileSelector->setProperty("strong", true);

    flipHorizontal = new QPushButton(this);
    flipHorizontal->setToolTip(tr("Horizontal flip"));
    flipVertical = new QPushButton(this);
    flipVertical->setToolTip(tr("Vertical flip"));
    for (QPushButton *b : {flipHorizontal, flipVertical}) {
        b->setCheckable(true);
        // Clicking a flip button leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
    }
    flipHorizontal->setIcon(tintedIcon(QStringLiteral(":/resources/flip_horizontal.png"), QColor(128, 128, 128), 0));
    flipVertical->setIcon(tintedIcon(QStringLiteral(":/resources/flip_vertical.png"), QColor(128, 128, 128), 0));
    exposureLabel = new QLabel(this);
    isoLabel = new QLabel(this);
    apertureLabel = new QLabel(this);
    for (QLabel *l : {exposureLabel, isoLabel, apertureLabel})
        l->setProperty("exifLabel", true);

    // White balance
    whiteBalanceGroup = new QGroupBox(tr("White balance"), this);
    whiteBalanceGroup->setMinimumWidth(int(290 * s));
    whiteBalanceGroup->setMaximumWidth(int(320 * s));
    auto *wbLayout = new QVBoxLayout(whiteBalanceGroup);
    whiteBalanceMode = new QComboBox(whiteBalanceGroup);
    const QString libRaw = QStringLiteral("LibRAW");
    // The item data is the white-balance code. Row and code agree only for the first three rows,
    // and other methods rely on that when they test a row against 0 or 2. Inserting a row before
    // the third would break them.
    whiteBalanceMode->addItem(tr("As shot"), 0);
    // The replacement runs on the translated text, so the lookup key keeps its DCRAW wording and
    // existing translations still match.
    whiteBalanceMode->addItem(tr("DCRAW automatic (whole image)").replace(QStringLiteral("DCRAW"), libRaw), 1);
    whiteBalanceMode->addItem(tr("DCRAW automatic (selection)").replace(QStringLiteral("DCRAW"), libRaw), 2);
    const QString presetNames[] = {tr("Measured"),    tr("Daylight"),     tr("Cloudy"), tr("Tungsten"),
                                   tr("Fluorescent"), tr("Incandescent"), tr("Flash")};
    // Codes for the camera presets, in the order of presetNames. They are not consecutive: row 3
    // is code 10, row 4 is 11, and row 5 jumps to 13. Both arrays must keep the same length and
    // order.
    const int presetCodes[] = {10, 11, 13, 14, 15, 16, 17};
    for (int i = 0; i < 7; ++i)
        whiteBalanceMode->addItem(tr("Camera") + QStringLiteral(" - ") + presetNames[i], presetCodes[i]);
    wbLayout->addWidget(whiteBalanceMode);
    rggb = new QCheckBox(tr("Interpolate RGGB as 4 colors"), whiteBalanceGroup);
    // The check box stays hidden, but its state still travels through showEvent and storeSettings.
    rggb->setVisible(false);
    auto *sampleRow = new QHBoxLayout();
    sampleLabel = new QLabel(tr("White balance (sample)"), whiteBalanceGroup);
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
    sampleRow->addWidget(sampleLabel);
    sampleRow->addStretch(1);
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

    // Output colour space
    colorSpaceGroup = new QGroupBox(tr("Output color space"), this);
    auto *csLayout = new QHBoxLayout(colorSpaceGroup);
    csLayout->addWidget(new QLabel(tr("Convert to") + QStringLiteral(":"), colorSpaceGroup));
    convertTo = new QComboBox(colorSpaceGroup);
    const char *spaces[] = {"sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo", "ACES 2065-1", "DCI-P3"};
    // These codes are the item data that is stored and passed to the decoder. The jump from 5 to 7
    // means a stored code is not a row: code 7 sits in row 5, so showEvent looks it up with
    // findData.
    const int spaceCodes[] = {1, 2, 3, 4, 5, 7};
    for (int i = 0; i < 6; ++i)
        convertTo->addItem(tr(spaces[i]), spaceCodes[i]);
    csLayout->addWidget(convertTo, 1);

    // Noise filtering
    noiseGroup = new QGroupBox(tr("Noise filtering"), this);
    // The group's own check box switches both filters. While it is off, the slider values are
    // still passed on, along with a flag saying that noise filtering is off.
    noiseGroup->setCheckable(true);
    noiseGroup->setChecked(false);
    auto *noiseLayout = new QVBoxLayout(noiseGroup);
    wavelet = new slider(noiseGroup, tr("Wavelet denoising"), sliderDefaultButton | sliderEditable, 0, 1, 20, 2, 0, 1);
    median = new slider(noiseGroup, tr("Median filter"), sliderDefaultButton | sliderEditable, 0, 0, 5, 1, 0, 1);
    noiseLayout->addWidget(wavelet);
    noiseLayout->addWidget(median);

    // Other options
    otherGroup = new QGroupBox(tr("Other options"), this);
    // This check box gates the four controls inside it. With it off, contrast counts as 1.0 and
    // brightnessOptionsUsed returns false whatever the inner boxes say.
    otherGroup->setCheckable(true);
    otherGroup->setChecked(false);
    auto *otherLayout = new QVBoxLayout(otherGroup);
    brightness = new slider(otherGroup, tr("Brightness"), sliderDefaultButton | sliderEditable, 0, 0.1, 10, 1, 2, 0.01);
    contrast = new slider(otherGroup, tr("Contrast"), sliderDefaultButton | sliderEditable, 0, 0.8, 2, 1, 2, 0.01);
    auto *recommended =
        new QLabel(tr("Recommended only for single RAW photo enhancement") + QStringLiteral(":"), otherGroup);
    recommended->setWordWrap(true);
    recommended->setStyleSheet(QStringLiteral("QLabel { color: #777777; }"));
    autoBrightness = new QCheckBox(tr("Auto adjust brightness"), otherGroup);
    recoverHighlights = new QCheckBox(tr("Recover highlights"), otherGroup);
    otherLayout->addWidget(brightness);
    otherLayout->addWidget(contrast);
    otherLayout->addWidget(recommended);
    otherLayout->addWidget(autoBrightness);
    otherLayout->addWidget(recoverHighlights);

    // Calibration frames
    recentPathList_t *darkRecent = settingsStore ? &settingsStore->openSaveDialogs.rawDarkFrameLast : nullptr;
    recentPathList_t *flatRecent = settingsStore ? &settingsStore->openSaveDialogs.rawFlatFrameLast : nullptr;
    darkFrame = new calibFrameOption(tr("Dark frame"), pathEdit::kindTiffFitsPgmRaw, darkRecent, this);
    flatFrame = new calibFrameOption(tr("Flat frame"), pathEdit::kindTiffFitsPgmRaw, flatRecent, this);

    histogram = new histogramTool(true);
    histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);

    infoLabel = new QLabel(this);
    infoLabel->setWordWrap(true);
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setOpenExternalLinks(true);
    infoLabel->setFixedWidth(int(640 * s));

    workspace = new rawLoadWorkspace(this);
    zoom = new zoomWidget(tr("Zoom"), false);
    zoom->setMaximumWidth(int(350 * s));
    // The workspace gets the same zoom control that is placed below it, so both work on one zoom
    // state.
    workspace->zoom = zoom;

    sameSettings =
        new QCheckBox(tr("Use the same settings for the remaining RAW images in the currently loaded sequence"), this);
    sameSettings->setChecked(true);
    resetButton = new QPushButton(tr("Reset"), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);

    // Layout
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
    // The layout is chosen once, here, and does not follow later screen changes. At a UI scale of
    // 1 a screen height of 800 or less gives tabs; at 1.5 the limit is 1200.
    tabLayout = availableScreen(parent).height() <= int(800 * s);
    if (tabLayout) {
        tabs1 = new QTabWidget(this);
        toTab(tabs1, whiteBalanceGroup);
        toTab(tabs1, noiseGroup);
        tabs2 = new QTabWidget(this);
        toTab(tabs2, otherGroup);
        toTab(tabs2, darkFrame);
        toTab(tabs2, flatFrame);
        left->addWidget(tabs1);
        left->addWidget(colorSpaceGroup);
        left->addWidget(tabs2);
    } else {
        left->addSpacing(int(15 * s));
        // The casts give the list one element type. Without them the range loop could not deduce
        // it from a mix of QGroupBox and calibFrameOption pointers.
        for (QGroupBox *g : {whiteBalanceGroup, colorSpaceGroup, noiseGroup, otherGroup,
                             static_cast<QGroupBox *>(darkFrame), static_cast<QGroupBox *>(flatFrame)})
            left->addWidget(g);
    }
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
    bottom->addWidget(infoLabel);
    bottom->addSpacing(20);
    bottom->addStretch(1);
    bottom->addWidget(sameSettings);
    bottom->addSpacing(20);
    bottom->addWidget(resetButton);
    bottom->addSpacing(30);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    main->addLayout(bottom);

    // Wiring
    connect(fileSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &rawLoadOptions::otherImageSelected);
    connect(flipHorizontal, &QPushButton::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(flipVertical, &QPushButton::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(whiteBalanceMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &rawLoadOptions::whiteBalanceToggled);
    connect(eyedropper, &QPushButton::clicked, this, &rawLoadOptions::sampleModeChangedSlot);
    connect(sampleReset, &QPushButton::clicked, this, QOverload<>::of(&rawLoadOptions::colorAdjustResetSlot));
    // Each slider has two routes: valueChanged asks for a preview at once, live or final depending
    // on sliderHeld, while valueChangedLive counts only while something is held down.
    for (slider *sl : {temperature, tint, wavelet, median, brightness, contrast}) {
        connect(sl, &slider::valueChanged, this, &rawLoadOptions::previewIfAutoSlot);
        connect(sl, &slider::valueChangedLive, this, &rawLoadOptions::previewLiveSlot);
    }
    // clicked comes from the user and not from setChecked, so restoring or resetting these boxes
    // in code starts no preview.
    connect(noiseGroup, &QGroupBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(otherGroup, &QGroupBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(autoBrightness, &QCheckBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(recoverHighlights, &QCheckBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(darkFrame, &QGroupBox::clicked, this, &rawLoadOptions::setDarkFrame);
    connect(flatFrame, &QGroupBox::clicked, this, &rawLoadOptions::setFlatFrame);
    // Both paths share one slot, which uses sender() to find out which frame changed. The two make
    // buttons below work the same way.
    connect(darkFrame->path, &pathEdit::changed, this, QOverload<>::of(&rawLoadOptions::calibFramePathChanged));
    connect(flatFrame->path, &pathEdit::changed, this, QOverload<>::of(&rawLoadOptions::calibFramePathChanged));
    connect(darkFrame->makeButton, &QPushButton::clicked, this, &rawLoadOptions::openCalibFarmeMaker);
    connect(flatFrame->makeButton, &QPushButton::clicked, this, &rawLoadOptions::openCalibFarmeMaker);
    connect(resetButton, &QPushButton::clicked, this, &rawLoadOptions::resetAll);
    connect(okButton, &QPushButton::clicked, this, &rawLoadOptions::acceptLoad);
    connect(cancelButton, &QPushButton::clicked, this, &rawLoadOptions::rejectLoad);
    connect(this, &rawLoadOptions::eyedropperEnabled, workspace, &rawLoadWorkspace::enableEyedropper);
    connect(workspace, &rawLoadWorkspace::acquireSample, this, &rawLoadOptions::acquireSampleSlot);
    connect(workspace, &rawLoadWorkspace::wheelChanged, zoom, &zoomWidget::incDecZoom);
    connect(zoom, &zoomWidget::zoomChanged, workspace, &rawLoadWorkspace::setScale);
    // Clicking the workspace starts a preview only while no image is shown, for example after a
    // failed run.
    connect(workspace, &rawLoadWorkspace::clicked, this, QOverload<>::of(&rawLoadOptions::previewOnceSlot));
}

// The worker must be stopped before anything else: it may still use the cache, the render buffer,
// the calibration buffers and the work histograms that are freed below.
rawLoadOptions::~rawLoadOptions()
{
    stopPreviewWorker();
    cache.reset();
    releaseFrameInfo(0);
    releaseFrameInfo(1);
    exifInfoRelease(exif);
    displayPreview.release();
    renderPreview.release();
    flatFrameBuffer.release();
    darkFrameBuffer.release();
    for (int i = 0; i < 4; ++i) {
        delete[] histograms[i];
        delete[] workHistograms[i];
    }
}

// Supplies the data of the photo being opened. showEvent reads the EXIF values and camera levels,
// so this has to come before the dialog is shown. Null multipliers become 1.0 for each channel,
// which leaves the channels unscaled.
void rawLoadOptions::setPhotoData(const double multipliers[3], const exifInfo_t &photoExif,
                                  const photoMetadata_t &photoMetadata)
{
    for (int c = 0; c < 3; ++c)
        cameraMultipliers[c] = multipliers ? multipliers[c] : 1.0;
    // The old record is released before the plain assignment overwrites its pointers, which would
    // otherwise be lost.
    exifInfoRelease(exif);
    exif = photoExif;
    // The strip arrays stay the photo's.
    exif.stripOffsets = nullptr;
    // With null pointers and zero counts, releasing this copy later has no strip arrays to free,
    // so the photo's arrays are not freed twice.
    exif.stripByteCounts = nullptr;
    exif.stripOffsetCount = exif.stripByteCountCount = 0;
    metadata = photoMetadata;
}

// Frame 0 is the dark frame and any other number means the flat one. Clearing the valid flag also
// makes calibrationMismatchText return an empty string until a new frame has been read.
void rawLoadOptions::releaseFrameInfo(int frame)
{
    if (frame == 0) {
        exifInfoRelease(darkFrameInfo);
        darkInfoValid = false;
    } else {
        exifInfoRelease(flatFrameInfo);
        flatInfoValid = false;
    }
}

// Empties the cache but keeps the cache object for later previews. Methods here call it after
// stopPreviewWorker, since a running worker may hold the same cache.
void rawLoadOptions::emptyKeptDecoder()
{
    if (cache)
        cache->clear();
}

// Prepares the dialog for a set of files, and must run before it is shown. It drops the previous
// buffers first, then records the new sizes, allocates for them and clears both calibration
// frames. A failed allocation is reported, but the setup carries on.
void rawLoadOptions::prepareForImages(const QStringList &fileList, const QString &current, int sensorW, int sensorH,
                                      int previewW, int previewH, bool colorSpaceSelectable, bool rotate, bool resized)
{
    releasePreview();
    autoRotate = rotate;
    files = fileList;
    currentFile = current;
    sensorWidth = sensorW;
    sensorHeight = sensorH;
    previewWidth = previewW;
    previewHeight = previewH;
    resizedLoad = resized;
    convertTo->setEnabled(colorSpaceSelectable);
    {
        // Without the blocker, filling the list would run otherImageSelected, which stores the
        // settings and closes the dialog.
        QSignalBlocker block(fileSelector);
        fileSelector->clear();
        for (const QString &f : files)
            fileSelector->addItem(fileNameOfPath(f));
        // indexOf gives -1 when the current file is not in the list, and the maximum turns that
        // into row 0.
        currentIndex = std::max(0, int(files.indexOf(currentFile)));
        fileSelector->setCurrentIndex(currentIndex);
    }
    const double ratio = settingsStore ? settingsStore->devicePixelRatio : 1.0;
    // Counts pyramid levels by halving the longer side until it is at most 300 pixels times the
    // device pixel ratio. For 3000 x 2000 at ratio 1, d goes 1500, 750, 375, 187 and n ends at 4.
    // The result is then capped by what the size allows.
    int d = std::max(previewWidth, previewHeight) / 2, n = 1;
    while (d > 300 * ratio) {
        ++n;
        d /= 2;
    }
    n = std::min(n, int(maxPyramidLevels(previewWidth, previewHeight)));
    bool ok = n > 0 && displayPreview.makePyramid(previewWidth, previewHeight, n, 1, 3);
    if (!ok)
        displayPreview.release();
    // One level is enough here, because the worker writes level 0 only. Its size must equal that
    // of displayPreview, since previewFinished swaps the level 0 pointers of the two.
    const bool ok2 = renderPreview.makePyramid(previewWidth, previewHeight, 1, 1, 3);
    if (!ok2)
        renderPreview.release();
    // After a failure the dialog still opens, but previewSlot returns early as long as either
    // buffer is absent.
    if (!ok || !ok2)
        showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
    // Calibration frames are held at full sensor size with one 16-bit value per pixel, which is
    // why the clearing code elsewhere multiplies width by height by 2.
    for (pyramid *frame : {&flatFrameBuffer, &darkFrameBuffer}) {
        if (!frame->makePyramid(sensorWidth, sensorHeight, 1, 2, 1)) {
            frame->release();
            logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
            showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
        }
    }
    workspace->area->showImage = false;
    workspace->area->render(true);
    workspace->area->update();
    workspace->resetView();

    // The skin is applied to the complete tag, then mid cuts off the outer angle brackets, because
    // the translated sentence already has them around %1.
    const QString link = applySkin(QStringLiteral("<a style=\"color: #588058\" href=\"https://www.libraw.org\">"));
    infoLabel->setText(tr("Lumetra uses <%1>LIBRAW</a> version <b>%2</b> for decoding the RAW images.")
                           .arg(link.mid(1, link.size() - 2), libRawVersion) +
                       QStringLiteral(" <b>") +
                       tr("If the image appears black or has a purple tint, it means that LibRAW does not support the "
                          "format or compression method. The preview you see in the file explorer is not a fully "
                          "decoded RAW image, but a subsampled thumbnail embedded in the RAW file for quick view.") +
                       QStringLiteral("</b>"));
    // A sub-image suffix is split off before the folder is taken. The remembered folders are
    // filled only when empty, so a folder the user chose earlier survives.
    const QString folder = dirOfPath(splitSubImagePath(currentFile));
    if (settingsStore) {
        if (settingsStore->loadRaw.lastDarkFolder.isEmpty())
            settingsStore->loadRaw.lastDarkFolder = folder;
        if (settingsStore->loadRaw.lastFlatFolder.isEmpty())
            settingsStore->loadRaw.lastFlatFolder = folder;
    }
    darkFrame->path->defaultFolder = folder;
    flatFrame->path->defaultFolder = folder;
    resetDarkFrame();
    resetFlatFrame();
    const double s = uiScale();
    // Uses the same height limit as the choice of tabs, so small screens also get a smaller info
    // text.
    if (availableScreen(mainWindowWidget).height() > int(800 * s))
        infoLabel->setStyleSheet(applySkin(QStringLiteral("QLabel { color: #777777; }")));
    else
        infoLabel->setStyleSheet(
            applySkin(QStringLiteral("QLabel { color: #777777; font-size: %1px}").arg(int(9 * s))));
}

// Returns the dialog to a state without image or buffers. The worker stops first, and the view is
// told to show nothing before the pyramids it displayed are released.
void rawLoadOptions::releasePreview()
{
    stopPreviewWorker();
    previewPending = false;
    workspace->area->showImage = false;
    workspace->area->render(true);
    workspace->area->update();
    workspace->resetView();
    emptyKeptDecoder();
    releaseFrameInfo(0);
    releaseFrameInfo(1);
    displayPreview.release();
    renderPreview.release();
    flatFrameBuffer.release();
    darkFrameBuffer.release();
}

// Returns the code stored with the selected row, not the row number: the fourth row gives 10.
int rawLoadOptions::whiteBalanceCode() const
{
    return whiteBalanceMode->currentData().toInt();
}

// Collects the state of the controls and lets the free function of the same name turn it into
// LibRaw arguments. It also has a visible side effect: the swatch takes the colour that function
// returns, so each call repaints the sample.
QStringList rawLoadOptions::rawArguments(int subImageIndex, bool halfSize, bool live)
{
    rawArgumentOptions_t o;
    o.whiteBalanceMode = whiteBalanceCode();
    o.temperature = temperature->value();
    o.tint = tint->value();
    for (int c = 0; c < 3; ++c)
        o.cameraMultipliers[c] = cameraMultipliers[c];
    // Shifts the camera levels down by one: wbLevels 1 to 8 become cameraLevels 0 to 7. Code 10
    // therefore reads entry 0 and code 17 entry 7, in step with the code - 9 index used in
    // showEvent.
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 3; ++c)
            o.cameraLevels[k][c] = metadata.wbLevels[k + 1][c];
    o.noiseFiltering = noiseGroup->isChecked();
    o.waveletDenoising = wavelet->value();
    o.medianFilter = int(median->value());
    o.otherOptions = otherGroup->isChecked();
    o.recoverHighlights = recoverHighlights->isChecked();
    o.autoBrightness = autoBrightness->isChecked();
    o.brightness = brightness->value();
    o.colorSpace = convertTo->currentData().toInt();
    o.samplePointX = workspace->area->sampleX;
    o.samplePointY = workspace->area->sampleY;
    o.sampleSize = workspace->area->sampleSize;
    o.autoRotation = autoRotate;
    // Without a settings store, colour management counts as on and fixed demosaic choices are
    // used.
    o.colorManagement = settingsStore ? settingsStore->colorManagement.enabled : true;
    o.demosaicAlgorithm = settingsStore ? settingsStore->loadRaw.demosaicAlgorithm : 4;
    o.demosaicAlgorithmPreview = settingsStore ? settingsStore->loadRaw.demosaicAlgorithmPreview : 0;
    double colour[3] = {1, 1, 1};
    // The leading :: is needed because the method's own name would otherwise hide the free
    // function.
    const QStringList list = ::rawArguments(o, subImageIndex, halfSize, live, colour);
    swatch->setColors(QColor::fromRgbF(colour[0], colour[1], colour[2]), Qt::black);
    return list;
}

// Names the two options that trigger the question in acceptLoad. The brightness and contrast
// sliders do not count, even when moved.
bool rawLoadOptions::brightnessOptionsUsed() const
{
    return otherGroup->isChecked() && (autoBrightness->isChecked() || recoverHighlights->isChecked());
}

// Fills in the part of the decode that does not go through the arguments. The frame pointers refer
// to buffers owned by this dialog, and the callback captures it, so the options are usable only
// while the dialog lives and its frames are not released.
void rawLoadOptions::fillDecodeOptions(photoDecodeOptions_t &o) const
{
    o.rawBrightness = otherGroup->isChecked() ? contrast->value() : 1.0;
    o.rawMirrorLeftRight = flipHorizontal->isChecked();
    o.rawMirrorTopBottom = flipVertical->isChecked();
    // Null tells the decoder that there is no dark frame to apply. The flat frame follows the same
    // rule.
    o.darkFrame = darkFrame->calibrationFrameSet() ? darkFrameBuffer.levels[0].usData : nullptr;
    o.flatFrame = flatFrame->calibrationFrameSet() ? flatFrameBuffer.levels[0].usData : nullptr;
    o.darkExposure = darkFrameInfo.exposureTime;
    o.darkIso = darkFrameInfo.iso;
    o.flatFNumber = flatFrameInfo.fNumber;
    o.mismatchText = [this](int frame, const QString &path, const exifInfo_t &info) {
        return calibrationMismatchText(frame, path, info);
    };
}

// Saves the controls for the next showing. It runs on OK and when another file is picked, but not
// on Cancel. Without a settings store it does nothing.
void rawLoadOptions::storeSettings()
{
    if (!settingsStore)
        return;
    loadRawSettings_t &r = settingsStore->loadRaw;
    // With colour management off, showEvent forces the first row. Storing that row would overwrite
    // the colour space the user had chosen earlier.
    if (settingsStore->colorManagement.enabled)
        r.colorSpace = convertTo->currentData().toInt();
    r.whiteBalance = whiteBalanceCode();
    r.temperature = temperature->value();
    r.tint = tint->value();
    r.other = otherGroup->isChecked();
    r.recoverHighlights = recoverHighlights->isChecked();
    r.autoBrighten = autoBrightness->isChecked();
    r.brightness = brightness->value();
    r.contrast = contrast->value();
    r.noiseFilter = noiseGroup->isChecked();
    r.noiseFilterWavelet = int(wavelet->value());
    r.noiseFilterMedian = int(median->value());
    r.rggb = rggb->isChecked();
    r.loadAllWithTheSameSettings = sameSettings->isChecked();
    r.autoPreview = true;
    // An empty path keeps the remembered folder instead of replacing it with an empty one.
    if (!darkFrame->framePath().isEmpty())
        r.lastDarkFolder = dirOfPath(darkFrame->framePath());
    if (!flatFrame->framePath().isEmpty())
        r.lastFlatFolder = dirOfPath(flatFrame->framePath());
}

// Restores settings and asks for the first preview when the program shows the dialog. Spontaneous
// events, such as restoring a minimised window, skip that part and just refresh the enabled states
// and labels.
void rawLoadOptions::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        for (int i = 0; i < 4; ++i) {
            std::fill(histograms[i], histograms[i] + 2048, 0.0);
        }
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
        workspace->area->sampleX = 0;
        workspace->area->sampleY = 0;
        if (settingsStore) {
            const loadRawSettings_t &r = settingsStore->loadRaw;
            // Setting the sliders or the white-balance row would otherwise call their slots and
            // ask for previews from half-restored settings.
            const QSignalBlocker b1(otherGroup), b2(recoverHighlights), b3(autoBrightness), b4(brightness),
                b5(contrast), b6(noiseGroup), b7(wavelet), b8(median), b9(rggb), b10(sameSettings),
                b11(whiteBalanceMode), b12(temperature), b13(tint);
            otherGroup->setChecked(r.other);
            recoverHighlights->setChecked(r.recoverHighlights);
            autoBrightness->setChecked(r.autoBrighten);
            brightness->setValue(r.brightness);
            contrast->setValue(r.contrast);
            noiseGroup->setChecked(r.noiseFilter);
            wavelet->setValue(r.noiseFilterWavelet);
            median->setValue(r.noiseFilterMedian);
            rggb->setChecked(r.rggb);
            sameSettings->setChecked(r.loadAllWithTheSameSettings);
            // Only as-shot and automatic for the whole image are restored. The selection mode
            // depends on a sample point and the presets on the camera, so a stored 14, for
            // instance, falls back to row 0.
            whiteBalanceMode->setCurrentIndex(r.whiteBalance == 0 || r.whiteBalance == 1 ? r.whiteBalance : 0);
            temperature->setValue(r.temperature);
            tint->setValue(r.tint);
        }
        eyedropper->setChecked(false);
        emit eyedropperEnabled(false, false);
        const bool managed = settingsStore ? settingsStore->colorManagement.enabled : true;
        colorSpaceGroup->setEnabled(managed);
        // findData returns -1 for a code that is not in the list, and the next line turns that
        // into row 0. Disabled colour management also selects row 0.
        const int index = managed && settingsStore ? convertTo->findData(settingsStore->loadRaw.colorSpace) : 0;
        convertTo->setCurrentIndex(index < 0 ? 0 : index);
        // The onShow flag makes previewFinished give the focus to the OK button. An image that is
        // already displayed is kept.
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
        // Camera presets the camera did not record have no row.
        auto *view = qobject_cast<QListView *>(whiteBalanceMode->view());
        // Rows from 3 on are camera presets. Code 10 checks wbLevels[1] and code 17 checks
        // wbLevels[8], where a zero first value hides the row. Hidden rows stay in the list, so
        // row numbers do not shift.
        for (int i = 3; i < whiteBalanceMode->count(); ++i) {
            const int code = whiteBalanceMode->itemData(i).toInt();
            if (view)
                view->setRowHidden(i, metadata.wbLevels[code - 9][0] == 0);
        }
    }
    styledDialog::showEvent(event);
    if (!event->spontaneous()) {
        // Geometry is applied after the base class has handled the event. With nothing saved,
        // fitToScreen receives a null rectangle.
        auto key = openRegistryKey();
        QRect geometry = key->value(QStringLiteral("LoadRAW/WindowGeometry"), QRect()).toRect();
        fitToScreen(this, geometry);
        if (key->value(QStringLiteral("LoadRAW/WindowMaximized"), false).toBool())
            setMaximized(true);
    }
    // Temperature, tint and the sample tools apply to as-shot only, so they are greyed out for any
    // other code.
    const int code = whiteBalanceCode();
    for (QWidget *w :
         {static_cast<QWidget *>(sampleLabel), static_cast<QWidget *>(eyedropper), static_cast<QWidget *>(swatch),
          static_cast<QWidget *>(sampleReset), static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint)})
        w->setEnabled(code == 0);
    // The second argument is true only for the automatic mode that works on a selection. The
    // eyedropper button sends false there.
    emit eyedropperEnabled(code == 2, code == 2);
    isoLabel->setText(QStringLiteral("ISO %1").arg(exif.iso));
    exposureLabel->setText(
        exposureTimeText(exif.exposureTime, int(exif.exposureNumerator), int(exif.exposureDenominator)));
    apertureLabel->setText(QStringLiteral("F %1").arg(double(exif.fNumber), 0, 'f', 1));
}

void rawLoadOptions::hideEvent(QHideEvent *event)
{
    auto key = openRegistryKey();
    // While maximised, the normal geometry is saved, so that leaving the maximised state after the
    // next start gives back the earlier size.
    key->setValue(QStringLiteral("LoadRAW/WindowGeometry"), maximized ? normalGeometry : geometry());
    key->setValue(QStringLiteral("LoadRAW/WindowMaximized"), maximized);
    styledDialog::hideEvent(event);
}

void rawLoadOptions::whiteBalanceToggled(int i)
{
    setWhiteBalanceIndex(i, true);
}

// Brings the dependent controls in line with a white-balance row. The argument is a row, and
// comparing it with 0 and 2 works because those rows equal their codes. Passing false for preview
// updates the controls without starting a decode.
void rawLoadOptions::setWhiteBalanceIndex(int i, bool preview)
{
    // When called from the combo box signal the row already matches. Otherwise the blocker keeps
    // the change from calling back into this method.
    if (whiteBalanceMode->currentIndex() != i) {
        QSignalBlocker block(whiteBalanceMode);
        whiteBalanceMode->setCurrentIndex(i);
    }
    for (QWidget *w :
         {static_cast<QWidget *>(sampleLabel), static_cast<QWidget *>(eyedropper), static_cast<QWidget *>(swatch),
          static_cast<QWidget *>(sampleReset), static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint)})
        w->setEnabled(i == 0);
    if (i == 2) {
        // previewIfAutoSlot does nothing while the dialog is hidden, whereas previewSlot has no
        // such check and can fetch the first image.
        if (preview) {
            if (workspace->area->showImage)
                previewIfAutoSlot();
            else
                previewSlot();
        }
        emit eyedropperEnabled(true, true);
    } else {
        if (preview)
            previewIfAutoSlot();
        emit eyedropperEnabled(false, false);
    }
    // Redraws the view at once with the image it has, without waiting for the new preview.
    if (workspace->area->showImage && preview) {
        workspace->area->render(false);
        workspace->area->update();
    }
}

void rawLoadOptions::sampleModeChangedSlot()
{
    emit eyedropperEnabled(eyedropper->isChecked(), false);
}

// Sets temperature and tint back to the neutral 1.0. The blockers keep two slider changes from
// asking for two previews; one is requested at the end, unless the caller passes false because it
// starts its own.
void rawLoadOptions::colorAdjustResetSlot(bool preview)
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

void rawLoadOptions::colorAdjustResetSlot()
{
    colorAdjustResetSlot(true);
}

// Handles a picked sample point. In selection mode the new point simply goes into the next
// arguments. Otherwise temperature and tint are first reset, so that the sample is measured on a
// picture without the old correction.
void rawLoadOptions::acquireSampleSlot()
{
    if (whiteBalanceCode() != 2) {
        // Painting is held back so the reset does not flash on screen. previewFinished or
        // measureSample turns it on again.
        setUpdatesEnabled(false);
        colorAdjustResetSlot(false);
    }
    previewSlot();
}

// Tells a drag in progress from a finished change. It relies on sender(), so it makes sense inside
// a slot run by a signal. A left button held anywhere in the application also counts.
bool rawLoadOptions::sliderHeld() const
{
    auto *sl = qobject_cast<slider *>(sender());
    return (sl && sl->innerSlider && sl->innerSlider->isSliderDown()) ||
           (QApplication::mouseButtons() & Qt::LeftButton);
}

// Common slot for control changes. It ignores changes while the dialog is hidden, and asks for a
// quick live preview during a drag or a final one otherwise.
void rawLoadOptions::previewIfAutoSlot()
{
    if (!isVisible())
        return;
    // Switching on automatic brightness puts the manual value back to 1.0, so the two do not add
    // up. The signal is blocked because a preview follows anyway.
    if (sender() == autoBrightness && autoBrightness->isChecked()) {
        const QSignalBlocker block(brightness);
        brightness->setValue(1.0);
    }
    previewSlot(false, sliderHeld());
}

// Live signals that arrive with nothing held down are dropped, which leaves those changes to
// valueChanged.
void rawLoadOptions::previewLiveSlot()
{
    if (!isVisible() || !sliderHeld())
        return;
    previewSlot(false, true);
}

void rawLoadOptions::previewOnceSlot(bool onShow)
{
    if (!workspace->area->showImage)
        previewSlot(onShow, false);
}

void rawLoadOptions::previewOnceSlot()
{
    previewOnceSlot(false);
}

void rawLoadOptions::previewSlot(bool onShow)
{
    previewSlot(onShow, false);
}

void rawLoadOptions::previewSlot()
{
    previewSlot(false, false);
}

// Starts a half-size decode of the current file on its own thread. A live run skips the
// calibration frames and can reuse the cached decoder; a final run applies everything. Nothing
// happens without a file or without preview buffers.
void rawLoadOptions::previewSlot(bool onShow, bool live)
{
    if (currentFile.isEmpty())
        return;
    // Noise filtering or a calibration frame marks a final run as busy, which locks the dialog and
    // shows a wait cursor. Live runs leave it usable so the drag can go on.
    const bool busy =
        !live && (noiseGroup->isChecked() || darkFrame->calibrationFrameSet() || flatFrame->calibrationFrameSet());
    // One worker at a time. Further requests collapse into one, so ten slider steps during a run
    // cause a single extra decode, which reads the controls when it starts. The newest live flag
    // wins, while onShow sticks once set.
    if (previewRunning) {
        previewPending = true;
        pendingLive = live;
        pendingOnShow = pendingOnShow || onShow;
        if (busy)
            setEnabled(false);
        return;
    }
    if (!displayPreview.levels[0].ucData || !renderPreview.levels[0].ucData)
        return;
    // These fields describe the run being started. previewFinished needs them unchanged, which is
    // why a waiting request is kept in separate pending fields.
    previewRunning.exchange(true);
    runningLive = live;
    runningBusy = busy;
    runningOnShow = onShow;
    ++previewRuns;
    int subImage = 0;
    // The list entry may carry a sub-image number, which goes into the arguments, while the bare
    // path is appended as the last argument.
    const QString path = splitSubImagePath(currentFile, &subImage);
    QStringList arguments = rawArguments(subImage, true, live);
    arguments << path;
    lastPreviewArguments = arguments;
    if (busy) {
        // Pairs with the restore in previewFinished, which is guarded by runningBusy. Override
        // cursors stack, so the two must stay balanced.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        workspace->showBusyIndicator();
        setEnabled(false);
    }
    auto *w = new previewWorker;
    // The worker gets the work arrays and the render buffer, so the picture and histogram on
    // screen stay intact until the result is taken over.
    for (int i = 0; i < 4; ++i)
        w->histograms[i] = workHistograms[i];
    w->arguments = arguments;
    // The worker's brightness comes from the contrast slider. The brightness slider reaches the
    // decoder through the arguments.
    w->brightness = otherGroup->isChecked() ? contrast->value() : 1.0;
    w->previewWidth = previewWidth;
    w->previewHeight = previewHeight;
    w->sensorWidth = sensorWidth;
    w->sensorHeight = sensorHeight;
    w->output = renderPreview.levels[0].ucData;
    if (!live) {
        w->flatFrame = flatFrame->calibrationFrameSet() ? flatFrameBuffer.levels[0].usData : nullptr;
        w->darkFrame = darkFrame->calibrationFrameSet() ? darkFrameBuffer.levels[0].usData : nullptr;
    }
    w->onShow = onShow;
    w->mirrorLeftRight = flipHorizontal->isChecked();
    w->mirrorTopBottom = flipVertical->isChecked();
    const bool calibrated = darkFrame->calibrationFrameSet() || flatFrame->calibrationFrameSet();
    // The condition groups as (live or (no noise filtering and no calibration)). A drag with noise
    // filtering on still uses the cache, but the final run after it, or one with a dark frame,
    // gets null.
    w->cache = live || (!noiseGroup->isChecked() && !calibrated) ? cache.get() : nullptr;
    auto *thread = new QThread;
    worker = w;
    workerThread = thread;
    // The worker has no parent, as moveToThread requires. Living in the new thread, it runs doIt
    // there when the thread starts.
    w->moveToThread(thread);
    connect(thread, &QThread::started, w, &previewWorker::doIt);
    startWorkerThread(w, this, &rawLoadOptions::previewFinished);
    thread->start(QThread::InheritPriority);
}

// Takes over the result in the dialog's thread, then either starts the waiting request or unlocks
// the dialog. A null worker means that there is nothing left to collect.
void rawLoadOptions::previewFinished()
{
    if (!worker)
        return;
    // The results are copied out before deleteWorker destroys the object that holds them.
    const bool success = worker->success;
    const bool onShow = worker->onShow;
    const QString message = worker->message;
    deleteWorker(worker);
    previewRunning.exchange(false);
    const bool hadImage = workspace->area->showImage;
    if (success) {
        // Swaps the finished picture in without copying pixels. The level has one pointer for each
        // sample type, and they move together so that they keep referring to the same buffer. The
        // old picture becomes the next render target.
        std::swap(displayPreview.levels[0].ucData, renderPreview.levels[0].ucData);
        std::swap(displayPreview.levels[0].usData, renderPreview.levels[0].usData);
        std::swap(displayPreview.levels[0].sData, renderPreview.levels[0].sData);
        std::swap(displayPreview.levels[0].fData, renderPreview.levels[0].fData);
        // The worker filled level 0 only, so the smaller levels are rebuilt from it.
        displayPreview.updateLevels(0);
        for (int i = 0; i < 4; ++i)
            std::copy(workHistograms[i], workHistograms[i] + 2048, histograms[i]);
    }
    rawLoadArea *area = workspace->area;
    // Has to be assigned again after each run, because the swap changed the pointers that the area
    // was given before.
    area->image = displayPreview;
    area->centreX = displayPreview.levels[0].width / 2;
    area->centreY = displayPreview.levels[0].height / 2;
    workspace->updateScrollRanges();
    // The zoom is fitted only when the first image appears. Later previews keep the zoom the user
    // has set.
    if (!hadImage && success) {
        zoom->setFitScale(workspace->fitPercent());
        zoom->setFit();
    }
    workspace->setImageShown(success && displayPreview.levels[0].ucData);
    if (runningBusy) {
        workspace->hideBusyIndicator();
        QApplication::restoreOverrideCursor();
    }
    if (success)
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    // Skips the message, the focus change and the sampling below, which are left to the last run
    // in the chain. The dialog also stays locked if it was.
    if (previewPending) {
        const bool nextOnShow = pendingOnShow;
        previewPending = false;
        pendingOnShow = false;
        previewSlot(nextOnShow, pendingLive);
        return;
    }
    // Undoes both the lock from a busy run and the paint stop from acquireSampleSlot, whether or
    // not the decode succeeded.
    setEnabled(true);
    setUpdatesEnabled(true);
    // Results of a drag are intermediate, so they bring up no message and take no sample.
    if (runningLive)
        return;
    if (onShow)
        okButton->setFocus();
    if (!message.isEmpty())
        showBox(mainWindowWidget, mbWarning, message, QString::fromLatin1(previewWarningId));
    if (success && eyedropper->isChecked())
        measureSample();
}

// Reads the mean colour around the sample point from the finished preview and turns it into
// temperature and tint. The averages run from 0 to 255 and are divided by 255 for the swatch, so
// 128 becomes about 0.5.
void rawLoadOptions::measureSample()
{
    double average[3];
    previewSampleAverage(displayPreview, workspace->area->sampleX, workspace->area->sampleY, 10, average);
    swatch->setColors(QColor::fromRgbF(average[0] / 255.0, average[1] / 255.0, average[2] / 255.0), Qt::black);
    // In selection mode the balance is computed from the sample area during decoding, so showing
    // the colour is enough.
    if (whiteBalanceCode() == 2)
        return;
    double t = 1, n = 1;
    whiteBalanceFromSample(average, t, n);
    {
        const QSignalBlocker b1(temperature), b2(tint);
        temperature->setValue(t);
        tint->setValue(n);
    }
    // This must come before the new preview. With the button still checked, previewFinished would
    // measure again and start yet another run, without end.
    eyedropper->setChecked(false);
    // setChecked does not emit clicked, so the workspace has to be told by a direct call.
    sampleModeChangedSlot();
    setUpdatesEnabled(true);
    previewSlot(false, false);
}

// Forgets the waiting request first, so that a run which finishes during the wait cannot start the
// next one. The condition passed on holds as long as a worker exists.
void rawLoadOptions::stopPreviewWorker()
{
    previewPending = false;
    pendingOnShow = false;
    waitForPreviewWorker([this]() { return worker != nullptr; }, workerThread);
}

// Puts the decoding controls back to fixed defaults and asks for one preview. The flip buttons,
// the frame paths and the same-settings box keep their state.
void rawLoadOptions::resetAll()
{
    stopPreviewWorker();
    setUpdatesEnabled(false);
    {
        // With signals blocked, a dozen changes start no preview of their own. It also means
        // whiteBalanceToggled does not run, so the code below enables the as-shot controls itself.
        const QSignalBlocker b1(convertTo), b2(whiteBalanceMode), b3(noiseGroup), b4(wavelet), b5(median),
            b6(otherGroup), b7(autoBrightness), b8(recoverHighlights), b9(brightness), b10(contrast), b11(darkFrame),
            b12(flatFrame);
        convertTo->setCurrentIndex(0);
        whiteBalanceMode->setCurrentIndex(0);
        noiseGroup->setChecked(false);
        wavelet->setValue(2);
        median->setValue(1);
        otherGroup->setChecked(false);
        autoBrightness->setChecked(false);
        recoverHighlights->setChecked(false);
        brightness->setValue(1);
        contrast->setValue(1);
        darkFrame->setChecked(false);
        flatFrame->setChecked(false);
    }
    for (QWidget *w :
         {static_cast<QWidget *>(sampleLabel), static_cast<QWidget *>(eyedropper), static_cast<QWidget *>(swatch),
          static_cast<QWidget *>(sampleReset), static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint)})
        w->setEnabled(true);
    emit eyedropperEnabled(false, false);
    colorAdjustResetSlot(false);
    setUpdatesEnabled(true);
    previewIfAutoSlot();
}

// Confirms the settings. The calibration buffers are kept, unlike on Cancel, because
// fillDecodeOptions hands them to the actual decode.
void rawLoadOptions::acceptLoad()
{
    stopPreviewWorker();
    const int photoCount = project ? project->photos.size() : 0;
    // Asks only when more than one photo is involved. A single file in an empty project passes
    // without a question, but one file added to a project with one photo does not. Answering no
    // keeps the dialog open with nothing stored.
    if (photoCount + fileSelector->count() > 1 && brightnessOptionsUsed()) {
        styledMessageBox ask(mainWindowWidget, mbWarning,
                             tr("The extra options for RAW brightness correction (auto adjust brightness and "
                                "highlights recovery) alter the photos in a way that they cannot be properly "
                                "calibrated later on. You should not use these when processing a HDR sequence.") +
                                 QStringLiteral("<br><br>") + tr("Do you want to continue anyway?"),
                             mbYes | mbNo);
        if (ask.exec() != mbYes)
            return;
    }
    storeSettings();
    emptyKeptDecoder();
    // An empty name makes previewSlot return at once, so no decode starts until prepareForImages
    // sets a new file.
    currentFile.clear();
    accept();
}

// Shared exit for the Cancel button, reject and closing the window. It drops the cache and both
// calibration frames and stores no settings. The base class is named explicitly, since a plain
// reject() would come back here without end.
void rawLoadOptions::rejectBody()
{
    stopPreviewWorker();
    emptyKeptDecoder();
    resetDarkFrame();
    resetFlatFrame();
    styledDialog::reject();
}

void rawLoadOptions::rejectLoad()
{
    rejectBody();
}

void rawLoadOptions::reject()
{
    rejectBody();
}

void rawLoadOptions::closeEvent(QCloseEvent *event)
{
    // The close request is refused and the dialog is ended through reject instead, so the cleanup
    // runs on this route too.
    event->ignore();
    rejectBody();
}

// Ends the dialog with a result that names the chosen row: row 2 gives 102. Starting at 100 keeps
// these codes apart from the usual 0 and 1 for rejected and accepted. Settings are stored first so
// the next showing restores them.
void rawLoadOptions::otherImageSelected(int index)
{
    stopPreviewWorker();
    if (index == currentIndex)
        return;
    storeSettings();
    done(100 + index);
}

void rawLoadOptions::autoBrightnessClicked() {}

void rawLoadOptions::updateKelvins() {}

// Reacts to the dark frame check box. The worker stops first because it may be reading the buffer
// that is rewritten here. False is returned only in batch mode, when the frame cannot be combined
// with a resized load.
bool rawLoadOptions::setDarkFrame()
{
    stopPreviewWorker();
    calibFrameOption *option = darkFrame;
    pyramid &buffer = darkFrameBuffer;
    // The buffer has sensor dimensions, which a resized picture does not share. Outside batch mode
    // a message is shown, and the code goes on with the box cleared.
    if (resizedLoad) {
        option->setChecked(false);
        if (batchProject(project))
            return false;
        showBox(mainWindowWidget, mbError, tr("Unsupported when loading resized RAW."));
    }
    if (!option->path->setPath(option->path->lineEdit->text(), !option->isChecked(), !option->isChecked()))
        return true;
    // A checked box loads the file into the buffer. An unchecked one zeroes it, so that no pixels
    // of the earlier frame remain.
    if (option->isChecked())
        calibFramePathChanged(0);
    else if (buffer.levels[0].usData)
        std::memset(buffer.levels[0].usData, 0, size_t(sensorWidth) * size_t(sensorHeight) * 2);
    if (!batchProject(project))
        previewIfAutoSlot();
    return true;
}

// Same steps as setDarkFrame, applied to the flat frame and its buffer; changes to one usually
// belong in the other too.
bool rawLoadOptions::setFlatFrame()
{
    stopPreviewWorker();
    calibFrameOption *option = flatFrame;
    pyramid &buffer = flatFrameBuffer;
    if (resizedLoad) {
        option->setChecked(false);
        if (batchProject(project))
            return false;
        showBox(mainWindowWidget, mbError, tr("Unsupported when loading resized RAW."));
    }
    if (!option->path->setPath(option->path->lineEdit->text(), !option->isChecked(), !option->isChecked()))
        return true;
    if (option->isChecked())
        calibFramePathChanged(1);
    else if (buffer.levels[0].usData)
        std::memset(buffer.levels[0].usData, 0, size_t(sensorWidth) * size_t(sensorHeight) * 2);
    if (!batchProject(project))
        previewIfAutoSlot();
    return true;
}

bool rawLoadOptions::calibFramePathChanged()
{
    // Any sender other than the dark frame's path is taken as the flat frame, so this overload
    // suits only the two path signals.
    return calibFramePathChanged(sender() == darkFrame->path ? 0 : 1);
}

// Loads the chosen file straight into the frame's buffer and checks it against the photo. In batch
// mode a failure clears the frame and returns false without a message. Otherwise the user is told,
// the frame is cleared and the result is still true.
bool rawLoadOptions::calibFramePathChanged(int frame)
{
    stopPreviewWorker();
    const bool dark = frame == 0;
    calibFrameOption *option = dark ? darkFrame : flatFrame;
    pyramid &buffer = dark ? darkFrameBuffer : flatFrameBuffer;
    exifInfo_t &info = dark ? darkFrameInfo : flatFrameInfo;
    bool &valid = dark ? darkInfoValid : flatInfoValid;
    const QString path = option->framePath();
    // The old EXIF data goes first, so a failed load cannot leave the new path paired with the
    // values of the previous frame.
    releaseFrameInfo(frame);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // With no buffer the condition stops early and the file is not read, which leads to the
    // failure branch below.
    const bool ok =
        buffer.levels[0].usData && loadRawCalibrationFrame(path, sensorWidth, sensorHeight, buffer.levels[0].usData,
                                                           dark ? "rawLoadOptions::makeDarkFrameInBuffer"
                                                                : "rawLoadOptions::makeFlatFrameInBuffer",
                                                           nullptr, &info, &valid);
    QApplication::restoreOverrideCursor();
    const bool batch = batchProject(project);
    // Compared only when the frame's EXIF data is valid. A dark frame is checked by exposure time
    // and ISO, a flat frame by f-number. A mismatch is just a warning, and the frame stays in use.
    if (ok && !batch && valid) {
        const bool mismatch = dark ? darkFrameMismatch(info.exposureTime, info.iso, exif.exposureTime, exif.iso)
                                   : flatFrameMismatch(info.fNumber, exif.fNumber);
        if (mismatch)
            showBox(mainWindowWidget, mbWarning, calibrationMismatchText(frame, currentFile, exif),
                    QString::fromLatin1(mismatchId));
    }
    if (!ok) {
        if (batch) {
            dark ? resetDarkFrame() : resetFlatFrame();
            return false;
        }
        showBox(mainWindowWidget, mbError, tr("Failed to prepare the calibration frame!"));
        dark ? resetDarkFrame() : resetFlatFrame();
    }
    if (!batch)
        previewIfAutoSlot();
    return true;
}

// Clears the path, the check box, the EXIF data and the pixels of the dark frame. The buffer
// itself stays allocated for the next file.
void rawLoadOptions::resetDarkFrame()
{
    stopPreviewWorker();
    releaseFrameInfo(0);
    // Without the blockers, clearing the text could signal a path change and try to load an empty
    // path.
    const QSignalBlocker b1(darkFrame), b2(darkFrame->path), b3(darkFrame->path->lineEdit);
    if (darkFrameBuffer.levels[0].usData)
        std::memset(darkFrameBuffer.levels[0].usData, 0, size_t(sensorWidth) * size_t(sensorHeight) * 2);
    darkFrame->setChecked(false);
    darkFrame->path->lineEdit->clear();
}

// Flat frame counterpart of resetDarkFrame, with the same order: stop the worker, release the
// data, then zero the buffer.
void rawLoadOptions::resetFlatFrame()
{
    stopPreviewWorker();
    releaseFrameInfo(1);
    const QSignalBlocker b1(flatFrame), b2(flatFrame->path), b3(flatFrame->path->lineEdit);
    if (flatFrameBuffer.levels[0].usData)
        std::memset(flatFrameBuffer.levels[0].usData, 0, size_t(sensorWidth) * size_t(sensorHeight) * 2);
    flatFrame->setChecked(false);
    flatFrame->path->lineEdit->clear();
}

// Describes how a loaded frame differs from a given photo. The photo is passed in because the
// decode callback may ask about one other than the dialog's. An unknown frame number or missing
// EXIF data gives an empty string.
QString rawLoadOptions::calibrationMismatchText(int frame, const QString &lightPath, const exifInfo_t &lightInfo) const
{
    if (frame != 0 && frame != 1)
        return QString();
    const bool valid = frame == 0 ? darkInfoValid : flatInfoValid;
    if (!valid)
        return QString();
    const exifInfo_t &info = frame == 0 ? darkFrameInfo : flatFrameInfo;
    const QString framePath = (frame == 0 ? darkFrame : flatFrame)->framePath();
    return calibrationMismatchMessage(framePath, info, lightPath, lightInfo);
}

void rawLoadOptions::openCalibFarmeMaker()
{
    // Both make buttons lead here, and the sender decides. The frame kind passed on is 0 for dark
    // and 1 for flat, as elsewhere in this class.
    const bool dark = sender() == darkFrame->makeButton;
    (dark ? darkFrame : flatFrame)->makeMasterFrame(this, project, dark ? 0 : 1, 0, sensorWidth, sensorHeight);
}

// Registers how the dialog is created and links it to the project's rawOptions member. It has to
// run before a project asks for the dialog through these components.
void installRawLoadOptions()
{
    projectComponents_t &components = projectComponents();
    components.makeRawOptions = [](QWidget *parent, processingProject *project) {
        return new rawLoadOptions(parent, project);
    };
    chainLoadOptionsDialog(&processingProject::rawOptions);
}

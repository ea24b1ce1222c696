/*
 * Shows and edits the choices for decoding RAW photos, with a preview developed by a worker.
 * prepareForImages has to come first: it makes the buffers and sets currentFile, without which no
 * preview starts. A changed control leads to previewSlot, which starts a worker or notes a pending
 * request; previewFinished takes over the result and then starts the pending run or wakes the
 * dialog. The worker uses the buffers and the decoder cache through plain pointers, so it must be
 * stopped before they are freed or refilled. The controls hold the edits; choices holds what a
 * load uses, and acceptLoad copies the edits there.
 */
#include "gui/input/rawLoadOptions.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/processingProject.h"
#include "engine/image/whiteBalance.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/loadPreviewCores.h"
#include "engine/input/previewWorker.h"
#include "engine/input/rawArguments.h"
#include "engine/input/rawDecoder.h"
#include "gui/core/skin.h"
#include "gui/core/startup.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/myQComboBox.h"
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
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <libraw/libraw.h>

#include <cstring>

// Goes into both the choice between tabs and groups and the first-show layout, so the two work
// from the same height.
int rawLoadOptions::forcedAvailableHeight = 0;

namespace
{

// Given to showBox for the warning a preview run brings back; the other boxes here are shown
// without an id.
const char *previewWarningId = "{B91AE60C-E3CA-410C-9573-D582F3142E71}";

// The ten white-balance codes in list order.
const int wbCodes[] = {0, 1, 2, 10, 11, 13, 14, 15, 16, 17};

QRect availableScreen(QWidget *reference)
{
    return loadOptionsScreen(reference, rawLoadOptions::forcedAvailableHeight);
}

void showBox(QWidget *parent, int type, const QString &text, const QString &id = QString())
{
    showLoadOptionsMessage(parent, type, text, id);
}

} // namespace

rawLoadOptions::rawLoadOptions(QWidget *parent, processingProject *owner)
    : loadOptionsDialog(parent, owner, QStringLiteral("LoadRAW"))
{
    setTitle(tr("Load RAW image"));
    // The pyramids are initialised here because they are released before they are ever filled:
    // prepareForImages begins with releasePreview, and the destructor releases them even if no
    // image was prepared.
    cache.reset(new rawPreviewCache_t);
    displayPreview.init();
    renderPreview.init();
    flatFrameBuffer.init();
    darkFrameBuffer.init();
    libRawVersion = QString::fromLatin1(libraw_version());
    // A "-Release" suffix is dropped and "-WorkInProgress" is shortened to "b" for the version
    // shown in the info text.
    libRawVersion.remove(QStringLiteral("-Release"));
    libRawVersion.replace(QStringLiteral("-WorkInProgress"), QStringLiteral("b"));
    const double s = uiScale();

    makeHeaderControls();

    // White balance
    whiteBalanceGroup = new QGroupBox(tr("White balance"), this);
    whiteBalanceGroup->setMinimumWidth(int(290 * s));
    whiteBalanceGroup->setMaximumWidth(int(320 * s));
    auto *wbLayout = new QVBoxLayout(whiteBalanceGroup);
    whiteBalanceMode = new QComboBox(whiteBalanceGroup);
    const QString libRaw = QStringLiteral("LibRAW");
    whiteBalanceMode->addItem(tr("As shot"), 0);
    // The name is replaced after the translation, so the key looked up is still the text with
    // DCRAW in it.
    whiteBalanceMode->addItem(tr("DCRAW automatic (whole image)").replace(QStringLiteral("DCRAW"), libRaw), 1);
    whiteBalanceMode->addItem(tr("DCRAW automatic (selection)").replace(QStringLiteral("DCRAW"), libRaw), 2);
    const QString presetNames[] = {tr("Measured"),    tr("Daylight"),     tr("Cloudy"), tr("Tungsten"),
                                   tr("Fluorescent"), tr("Incandescent"), tr("Flash")};
    // The code travels as item data, since rows and codes part ways here: "Measured" is row 3 with
    // code 10, and 12 is not used. Read the mode through whiteBalanceCode(), not from the row.
    const int presetCodes[] = {10, 11, 13, 14, 15, 16, 17};
    for (int i = 0; i < 7; ++i)
        whiteBalanceMode->addItem(tr("Camera") + QStringLiteral(" - ") + presetNames[i], presetCodes[i]);
    wbLayout->addWidget(whiteBalanceMode);
    rggb = new QCheckBox(tr("Interpolate RGGB as 4 colors"), whiteBalanceGroup);
    // Hidden and in no layout, yet not idle: controlsChoices and showChoices still carry its
    // state, so a value set in the choices is kept.
    rggb->setVisible(false);
    makeSampleControls(wbLayout);

    // Output colour space
    colorSpaceGroup = new QGroupBox(tr("Output color space"), this);
    auto *csLayout = new QHBoxLayout(colorSpaceGroup);
    csLayout->addWidget(new QLabel(tr("Convert to") + QStringLiteral(":"), colorSpaceGroup));
    convertTo = new QComboBox(colorSpaceGroup);
    const char *spaces[] = {"sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo", "ACES 2065-1", "DCI-P3"};
    // Code 6 is not offered. A row never equals its code: sRGB is row 0 with code 1, DCI-P3 is row
    // 5 with code 7.
    const int spaceCodes[] = {1, 2, 3, 4, 5, 7};
    for (int i = 0; i < 6; ++i)
        convertTo->addItem(tr(spaces[i]), spaceCodes[i]);
    csLayout->addWidget(convertTo, 1);

    // Noise filtering
    noiseGroup = new QGroupBox(tr("Noise filtering"), this);
    noiseGroup->setCheckable(true);
    noiseGroup->setChecked(false);
    auto *noiseLayout = new QVBoxLayout(noiseGroup);
    wavelet = new slider(noiseGroup, tr("Wavelet denoising"), sliderDefaultButton | sliderEditable, 0, 1, 20, 2, 0, 1);
    median = new slider(noiseGroup, tr("Median filter"), sliderDefaultButton | sliderEditable, 0, 0, 5, 1, 0, 1);
    noiseLayout->addWidget(wavelet);
    noiseLayout->addWidget(median);

    // Other options
    otherGroup = new QGroupBox(tr("Other options"), this);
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
    // Has to come before the layout, which places darkFrame and flatFrame.
    makeFrameOptions(pathEdit::kindTiffFitsPgmRaw, darkRecent, flatRecent);
    makeHistogram();

    infoLabel = new QLabel(this);
    infoLabel->setWordWrap(true);
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setOpenExternalLinks(true);
    infoLabel->setFixedWidth(int(640 * s));

    makeWorkspace();
    zoom->setMaximumWidth(int(350 * s));
    makeButtons(tr("Use the same settings for the remaining RAW images in the currently loaded sequence"));

    // Layout
    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout();
    auto *left = new QVBoxLayout();
    addHeaderRow(left);
    // On a low screen the groups share two tab widgets, which takes less height. The limit grows
    // with the interface scale: at a scale of 1.5 it is 1200.
    tabLayout = availableScreen(parent).height() <= int(800 * s);
    if (tabLayout) {
        tabs1 = new QTabWidget(this);
        groupToTab(tabs1, whiteBalanceGroup);
        groupToTab(tabs1, noiseGroup);
        tabs2 = new QTabWidget(this);
        groupToTab(tabs2, otherGroup);
        groupToTab(tabs2, darkFrame);
        groupToTab(tabs2, flatFrame);
        left->addWidget(tabs1);
        left->addWidget(colorSpaceGroup);
        left->addWidget(tabs2);
    } else {
        left->addSpacing(int(15 * s));
        for (QGroupBox *g : {whiteBalanceGroup, colorSpaceGroup, noiseGroup, otherGroup,
                             static_cast<QGroupBox *>(darkFrame), static_cast<QGroupBox *>(flatFrame)})
            left->addWidget(g);
    }
    left->addWidget(histogram);
    left->addStretch(1);
    top->addLayout(left);
    addPreviewColumn(top);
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
    connectCommon();
    connect(whiteBalanceMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &rawLoadOptions::whiteBalanceToggled);
    for (slider *sl : {wavelet, median, brightness, contrast}) {
        connect(sl, &slider::valueChanged, this, &rawLoadOptions::previewIfAutoSlot);
        connect(sl, &slider::valueChangedLive, this, &rawLoadOptions::previewLiveSlot);
    }
    // clicked comes from the user only; setChecked in code does not emit it, so filling in the
    // boxes starts no preview. The mode list's currentIndexChanged does fire for changes made in
    // code, which is one reason for the blockers in showChoices.
    connect(noiseGroup, &QGroupBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(otherGroup, &QGroupBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(autoBrightness, &QCheckBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    connect(recoverHighlights, &QCheckBox::clicked, this, &rawLoadOptions::previewIfAutoSlot);
    // Comes last, when all the controls exist. Signals are blocked inside, so this starts no
    // preview.
    showChoices(choices);
}

rawLoadOptions::~rawLoadOptions()
{
    // The worker holds pointers into the cache and the buffers, so it has to be gone before they
    // are.
    stopPreviewWorker();
    cache.reset();
    releaseFrameInfo(0);
    releaseFrameInfo(1);
    displayPreview.release();
    renderPreview.release();
    flatFrameBuffer.release();
    darkFrameBuffer.release();
}

void rawLoadOptions::setPhotoData(const double multipliers[3], const exifInfo_t &photoExif,
                                  const photoMetadata_t &photoMetadata)
{
    // A null pointer stands for neutral multipliers of 1.0.
    for (int c = 0; c < 3; ++c)
        cameraMultipliers[c] = multipliers ? multipliers[c] : 1.0;
    adoptPhotoData(photoExif, photoMetadata);
}

void rawLoadOptions::releaseFrameInfo(int frame)
{
    // Frame 0 is the dark frame, any other number the flat one. The flag falls together with the
    // data, so frameInfo answers null until a frame is read again.
    if (frame == 0) {
        exifInfoRelease(darkFrameInfo);
        darkInfoValid = false;
    } else {
        exifInfoRelease(flatFrameInfo);
        flatInfoValid = false;
    }
}

void rawLoadOptions::emptyKeptDecoder()
{
    // Empties the cache but keeps the object, so a later preview can fill it again. Stop the
    // worker before calling this, as it may be using the cache.
    if (cache)
        cache->clear();
}

void rawLoadOptions::prepareForImages(const QStringList &fileList, const QString &current, int sensorW, int sensorH,
                                      int previewW, int previewH, bool colorSpaceSelectable, bool rotate, bool resized)
{
    // Must run before the new sizes are stored: a worker for the previous image could still be
    // writing into the old buffers.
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
    fillFileSelector(currentFile);
    const double ratio = settingsStore ? settingsStore->devicePixelRatio : 1.0;
    const int n = previewPyramidLevels(previewWidth, previewHeight, ratio);
    // The shown pyramid has n levels of three 8-bit channels for zooming; a level count of 0 is
    // treated like a failed allocation. renderPreview below gets a single level, because the
    // worker writes nothing but the full-size picture.
    bool ok = n > 0 && displayPreview.makePyramid(previewWidth, previewHeight, n, 1, 3);
    if (!ok)
        displayPreview.release();
    const bool ok2 = renderPreview.makePyramid(previewWidth, previewHeight, 1, 1, 3);
    if (!ok2)
        renderPreview.release();
    // One message covers both buffers. After such a failure previewSlot finds a buffer missing and
    // returns without starting a worker.
    if (!ok || !ok2)
        showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
    // Each frame buffer holds one 16-bit channel at full sensor size: 6000 x 4000 pixels take
    // 48,000,000 bytes. If this fails, calibFramePathChanged finds no buffer and reports that the
    // frame could not be prepared.
    for (pyramid *frame : {&flatFrameBuffer, &darkFrameBuffer}) {
        if (!frame->makePyramid(sensorWidth, sensorHeight, 1, 2, 1)) {
            frame->release();
            logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
            showBox(mainWindowWidget, mbError, tr("Not enough memory!"));
        }
    }
    clearPreviewArea();

    const QString link = applySkin(QStringLiteral("<a style=\"color: #588058\" href=\"https://www.libraw.org\">"));
    // The translated text already has angle brackets around %1, so the first and last characters
    // of the tag are cut off before it is put in.
    infoLabel->setText(tr("Lumetra uses <%1>LIBRAW</a> version <b>%2</b> for decoding the RAW images.")
                           .arg(link.mid(1, link.size() - 2), libRawVersion) +
                       QStringLiteral(" <b>") +
                       tr("If the image appears black or has a purple tint, it means that LibRAW does not support the "
                          "format or compression method. The preview you see in the file explorer is not a fully "
                          "decoded RAW image, but a subsampled thumbnail embedded in the RAW file for quick view.") +
                       QStringLiteral("</b>"));
    // The sub-image part is taken off first, so the folder comes from the path of the file itself.
    setFrameFolders(dirOfPath(splitSubImagePath(currentFile)),
                    settingsStore ? &settingsStore->loadRaw.lastDarkFolder : nullptr,
                    settingsStore ? &settingsStore->loadRaw.lastFlatFolder : nullptr);
    const double s = uiScale();
    // The same limit as for the tabs in the constructor. Lower screens get smaller print: 9 pixels
    // at a scale of 1, and 13 at 1.5, where 13.5 is cut off.
    if (availableScreen(mainWindowWidget).height() > int(800 * s))
        infoLabel->setStyleSheet(applySkin(QStringLiteral("QLabel { color: #777777; }")));
    else
        infoLabel->setStyleSheet(
            applySkin(QStringLiteral("QLabel { color: #777777; font-size: %1px}").arg(int(9 * s))));
}

void rawLoadOptions::releasePreview()
{
    stopPreviewWorker();
    // A request still pending belongs to the image being released, so it is dropped with the
    // worker. Only then may the cache and the buffers go; from here on previewSlot starts nothing
    // until prepareForImages has made new ones.
    previewPending = false;
    clearPreviewArea();
    emptyKeptDecoder();
    releaseFrameInfo(0);
    releaseFrameInfo(1);
    displayPreview.release();
    renderPreview.release();
    flatFrameBuffer.release();
    darkFrameBuffer.release();
}

int rawLoadOptions::whiteBalanceCode() const
{
    return whiteBalanceMode->currentData().toInt();
}

rawLoadChoices_t rawLoadOptions::controlsChoices() const
{
    // Values inside an unticked group are copied along with the tick itself, so they are not lost
    // while the group is off.
    rawLoadChoices_t c;
    c.whiteBalanceMode = whiteBalanceCode();
    c.temperature = temperature->value();
    c.tint = tint->value();
    c.noiseFiltering = noiseGroup->isChecked();
    c.waveletDenoising = int(wavelet->value());
    c.medianFilter = int(median->value());
    c.otherOptions = otherGroup->isChecked();
    c.brightness = brightness->value();
    c.contrast = contrast->value();
    c.autoBrightness = autoBrightness->isChecked();
    c.recoverHighlights = recoverHighlights->isChecked();
    c.colorSpace = convertTo->currentData().toInt();
    c.mirrorLeftRight = flipHorizontal->isChecked();
    c.mirrorTopBottom = flipVertical->isChecked();
    c.rggb = rggb->isChecked();
    c.sameSettings = sameSettings->isChecked();
    return c;
}

void rawLoadOptions::showChoices(const rawLoadChoices_t &c)
{
    // Without the blockers, changed controls could start previews from a half-filled dialog.
    // whiteBalanceToggled does not run either, so a caller that may change the mode has to bring
    // the dependent controls in line itself, as takeStoredWhiteBalance does through
    // setWhiteBalanceIndex.
    const QSignalBlocker b1(otherGroup), b2(recoverHighlights), b3(autoBrightness), b4(brightness), b5(contrast),
        b6(noiseGroup), b7(wavelet), b8(median), b9(rggb), b10(sameSettings), b11(whiteBalanceMode), b12(temperature),
        b13(tint), b14(convertTo), b15(flipHorizontal), b16(flipVertical);
    otherGroup->setChecked(c.otherOptions);
    recoverHighlights->setChecked(c.recoverHighlights);
    autoBrightness->setChecked(c.autoBrightness);
    brightness->setValue(c.brightness);
    contrast->setValue(c.contrast);
    noiseGroup->setChecked(c.noiseFiltering);
    wavelet->setValue(c.waveletDenoising);
    median->setValue(c.medianFilter);
    rggb->setChecked(c.rggb);
    sameSettings->setChecked(c.sameSettings);
    // findData gives -1 for a code without a row, and the first row is taken instead. A mode of 12
    // therefore shows as "As shot", and in the same way a colour space of 6 shows as sRGB.
    const int mode = whiteBalanceMode->findData(c.whiteBalanceMode);
    whiteBalanceMode->setCurrentIndex(mode < 0 ? 0 : mode);
    temperature->setValue(c.temperature);
    tint->setValue(c.tint);
    const int space = convertTo->findData(c.colorSpace);
    convertTo->setCurrentIndex(space < 0 ? 0 : space);
    flipHorizontal->setChecked(c.mirrorLeftRight);
    flipVertical->setChecked(c.mirrorTopBottom);
}

rawArgumentOptions_t rawLoadOptions::photoArgumentOptions() const
{
    // Built from choices, the values a load uses; rawArguments below builds from what the controls
    // show at this moment. The sample square comes from the preview area in both.
    rawArgumentOptions_t o = rawArgumentOptionsFor(choices, cameraMultipliers, metadata, autoRotate);
    o.samplePointX = workspace->area->sampleX;
    o.samplePointY = workspace->area->sampleY;
    o.sampleSize = workspace->area->sampleSize;
    return o;
}

QStringList rawLoadOptions::rawArguments(int subImageIndex, bool halfSize, bool live)
{
    rawArgumentOptions_t o = rawArgumentOptionsFor(controlsChoices(), cameraMultipliers, metadata, autoRotate);
    o.samplePointX = workspace->area->sampleX;
    o.samplePointY = workspace->area->sampleY;
    o.sampleSize = workspace->area->sampleSize;
    double colour[3] = {1, 1, 1};
    // The leading :: picks the free function, which this member would otherwise hide. The call
    // also fills colour, so building the arguments for a preview refreshes the swatch as well.
    const QStringList list = ::rawArguments(o, subImageIndex, halfSize, live, colour);
    swatch->setColors(QColor::fromRgbF(colour[0], colour[1], colour[2]), Qt::black);
    return list;
}

void rawLoadOptions::startAdd()
{
    choices.temperature = choices.tint = 1.0;
    colorAdjustResetSlot(false);
    // Sets the row it already has, just to bring the dependent controls in line with the mode;
    // false means no preview.
    setWhiteBalanceIndex(whiteBalanceMode->currentIndex(), false);
}

void rawLoadOptions::takeStoredWhiteBalance()
{
    if (!settingsStore)
        return;
    const loadRawSettings_t &stored = settingsStore->loadRaw;
    rawLoadChoices_t shown = controlsChoices();
    shown.whiteBalanceMode = stored.whiteBalance;
    shown.temperature = stored.temperature;
    shown.tint = stored.tint;
    // Has to come before showChoices, so that the controls and choices below receive the corrected
    // values.
    keepRawChoicesInRange(shown);
    showChoices(shown);
    setWhiteBalanceIndex(whiteBalanceMode->currentIndex(), false);
    // Read back from the control and not from the store: a stored mode without a row has become
    // "As shot" by now, and choices has to agree with what is shown.
    choices.whiteBalanceMode = whiteBalanceCode();
    choices.temperature = shown.temperature;
    choices.tint = shown.tint;
}

void rawLoadOptions::fillDecodeOptions(photoDecodeOptions_t &o) const
{
    takeRawDecodeChoices(choices, o);
    // These are borrowed pointers into the dialog's own buffers, null for a frame that is not set.
    // They are good only until releasePreview or the next prepareForImages frees the buffers, so
    // the decode has to be finished by then.
    o.darkFrame = darkFrame->calibrationFrameSet() ? darkFrameBuffer.levels[0].usData : nullptr;
    o.flatFrame = flatFrame->calibrationFrameSet() ? flatFrameBuffer.levels[0].usData : nullptr;
    o.darkExposure = darkFrameInfo.exposureTime;
    o.darkIso = darkFrameInfo.iso;
    o.flatFNumber = flatFrameInfo.fNumber;
    // Captures this, so the options must not outlive the dialog if the text may still be asked
    // for.
    o.mismatchText = [this](int frame, const QString &path, const exifInfo_t &info) {
        return calibrationMismatchText(frame, path, info);
    };
}

void rawLoadOptions::storeSettings()
{
    if (!settingsStore)
        return;
    loadRawSettings_t &r = settingsStore->loadRaw;
    // Saves what the controls show; when acceptLoad calls this, choices already holds the same
    // values.
    storeRawChoices(controlsChoices(), r, settingsStore->colorManagement.enabled);
    storeFrameFolders(r.lastDarkFolder, r.lastFlatFolder);
}

void rawLoadOptions::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. It must not overwrite the user's edits with the stored choices.
    if (!event->spontaneous()) {
        clearHistograms();
        // Without a settings store colour management counts as on, so the colour space group stays
        // usable.
        const bool managed = settingsStore ? settingsStore->colorManagement.enabled : true;
        if (settingsStore) {
            // The user edits the choices left last time; the flips are not stored and stay as they are.
            rawLoadChoices_t shown = controlsChoices();
            takeStoredRawChoices(shown, settingsStore->loadRaw, managed);
            showChoices(shown);
        } else {
            const QSignalBlocker block(convertTo);
            convertTo->setCurrentIndex(0);
        }
        eyedropper->setChecked(false);
        emit eyedropperEnabled(false, false);
        colorSpaceGroup->setEnabled(managed);
        firstShowLayout(forcedAvailableHeight);
        // Camera presets the camera did not record have no row.
        auto *view = qobject_cast<QListView *>(whiteBalanceMode->view());
        // The first three rows are not camera presets. The levels of a preset sit at its code
        // minus 9: code 10 reads wbLevels[1], code 17 reads wbLevels[8]. Rows are hidden and not
        // removed, so the row numbers used elsewhere stay valid.
        for (int i = 3; i < whiteBalanceMode->count(); ++i) {
            const int code = whiteBalanceMode->itemData(i).toInt();
            if (view)
                view->setRowHidden(i, metadata.wbLevels[code - 9][0] == 0);
        }
    }
    styledDialog::showEvent(event);
    if (!event->spontaneous())
        restoreWindowGeometry();
    // showChoices blocked the signal of the mode list, so the dependent controls are set here. "As
    // shot" (code 0) allows the sample controls and the balance sliders; code 2, the selection,
    // turns on the eyedropper.
    const int code = whiteBalanceCode();
    for (QWidget *w :
         {static_cast<QWidget *>(sampleLabel), static_cast<QWidget *>(eyedropper), static_cast<QWidget *>(swatch),
          static_cast<QWidget *>(sampleReset), static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint)})
        w->setEnabled(code == 0);
    emit eyedropperEnabled(code == 2, code == 2);
    showExifLabels();
}

void rawLoadOptions::whiteBalanceToggled(int i)
{
    setWhiteBalanceIndex(i, true);
}

void rawLoadOptions::setWhiteBalanceIndex(int i, bool preview)
{
    // The blocker keeps whiteBalanceToggled from calling back into this method and asking for a
    // second preview.
    if (whiteBalanceMode->currentIndex() != i) {
        QSignalBlocker block(whiteBalanceMode);
        whiteBalanceMode->setCurrentIndex(i);
    }
    // i is a row, yet 0 and 2 mean the same as the codes, because in the first three rows row and
    // code are equal. From row 3 on they are not.
    for (QWidget *w :
         {static_cast<QWidget *>(sampleLabel), static_cast<QWidget *>(eyedropper), static_cast<QWidget *>(swatch),
          static_cast<QWidget *>(sampleReset), static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint)})
        w->setEnabled(i == 0);
    if (i == 2) {
        if (preview) {
            // A selection needs a picture to be marked in. If none is shown yet, previewSlot is
            // called directly, since previewIfAutoSlot does nothing while the dialog is hidden.
            if (workspace->area->imageShown)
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
    // The sample square is part of the canvas, so the canvas has to be drawn again for a change of
    // mode to show; the new preview arrives only later.
    if (workspace->area->imageShown && preview) {
        workspace->area->render(false);
        workspace->area->update();
    }
}

void rawLoadOptions::acquireSampleSlot()
{
    // Outside the selection mode the balance sliders are reset first, so the sample is measured on
    // a rendering without their effect. Painting is held back meanwhile, and previewFinished turns
    // it on again when no further run is waiting.
    if (whiteBalanceCode() != 2) {
        setUpdatesEnabled(false);
        colorAdjustResetSlot(false);
    }
    // The measuring itself happens in previewFinished, once this rendering has arrived and if the
    // eyedropper is still on.
    previewSlot();
}

void rawLoadOptions::previewIfAutoSlot()
{
    if (!isVisible())
        return;
    // Ticking the automatic adjustment puts the brightness slider back to 1.0. The slider is
    // silenced, as its own signal would ask for another preview. sender() tells the checkbox apart
    // from the other controls wired to this slot.
    if (sender() == autoBrightness && autoBrightness->isChecked()) {
        const QSignalBlocker block(brightness);
        brightness->setValue(1.0);
    }
    // A change made while a slider is held counts as live, so the run leaves out the calibration
    // frames and does not block the dialog.
    previewSlot(false, sliderHeld());
}

void rawLoadOptions::previewLiveSlot()
{
    if (!isVisible() || !sliderHeld())
        return;
    previewSlot(false, true);
}

void rawLoadOptions::previewSlot(bool onShow, bool live)
{
    // Empty before the first prepareForImages and again after acceptLoad.
    if (currentFile.isEmpty())
        return;
    // Marks a full run with noise filtering or a calibration frame, during which the dialog is
    // blocked. A live run is never busy, because the user is still dragging in the dialog.
    const bool busy =
        !live && (noiseGroup->isChecked() || darkFrame->calibrationFrameSet() || flatFrame->calibrationFrameSet());
    if (previewRunning) {
        // One worker runs at a time, and requests made meanwhile merge into one: the last live
        // flag wins, while onShow stays set once it was asked for. Three slider steps during a run
        // leave one pending request, not three.
        previewPending = true;
        pendingLive = live;
        pendingOnShow = pendingOnShow || onShow;
        if (busy)
            setEnabled(false);
        return;
    }
    if (!displayPreview.levels[0].ucData || !renderPreview.levels[0].ucData)
        return;
    previewRunning.exchange(true);
    runningLive = live;
    runningBusy = busy;
    runningOnShow = onShow;
    ++previewRuns;
    // The sub-image index is cut from the path and passed as an argument; the bare path then goes
    // at the end of the list.
    int subImage = 0;
    const QString path = splitSubImagePath(currentFile, &subImage);
    QStringList arguments = rawArguments(subImage, true, live);
    arguments << path;
    lastPreviewArguments = arguments;
    if (busy)
        showBusy();
    // Arguments, sizes and flags are copied, so later changes of the controls do not reach this
    // run. Histograms, output and frames are handed over as pointers and have to stay in place
    // until the worker is done.
    auto *w = new previewWorker;
    for (int i = 0; i < 4; ++i)
        w->histograms[i] = workHistograms[i];
    w->arguments = arguments;
    w->brightness = otherGroup->isChecked() ? contrast->value() : 1.0;
    w->previewWidth = previewWidth;
    w->previewHeight = previewHeight;
    w->sensorWidth = sensorWidth;
    w->sensorHeight = sensorHeight;
    w->output = renderPreview.levels[0].ucData;
    // A live run gets no calibration frames; the picture during a drag is therefore uncalibrated
    // until a full run replaces it.
    if (!live) {
        w->flatFrame = flatFrame->calibrationFrameSet() ? flatFrameBuffer.levels[0].usData : nullptr;
        w->darkFrame = darkFrame->calibrationFrameSet() ? darkFrameBuffer.levels[0].usData : nullptr;
    }
    w->onShow = onShow;
    w->mirrorLeftRight = flipHorizontal->isChecked();
    w->mirrorTopBottom = flipVertical->isChecked();
    const bool calibrated = darkFrame->calibrationFrameSet() || flatFrame->calibrationFrameSet();
    // The kept decoder serves live runs, and full runs without noise filtering or calibration
    // frames. With noise filtering ticked, a drag still uses the cache, while the full run after
    // it gets null.
    w->cache = live || (!noiseGroup->isChecked() && !calibrated) ? cache.get() : nullptr;
    // Set before the thread starts, so previewFinished finds the worker however soon it is done.
    worker = w;
    startPreviewThread(w);
}

void rawLoadOptions::previewFinished()
{
    // If the worker was stopped in the meantime there is no result to take over.
    if (!worker)
        return;
    // Copied out first, because the worker is gone after deleteWorker.
    const bool success = worker->success;
    const bool onShow = worker->onShow;
    const QString message = worker->message;
    deleteWorker(worker);
    previewRunning.exchange(false);
    const bool hadImage = workspace->area->imageShown;
    // The worker drew into renderPreview, so the picture on screen stayed whole during the run.
    // After a failed run displayPreview is not replaced.
    if (success)
        adoptRendering(displayPreview, renderPreview);
    // hadImage was read before setImageShown changes the state, so the last argument is true just
    // for the first picture that succeeds after an empty area.
    showInArea(displayPreview, displayPreview.levels[0].width / 2, displayPreview.levels[0].height / 2,
               !hadImage && success);
    workspace->setImageShown(success && displayPreview.levels[0].ucData);
    if (runningBusy)
        hideBusy();
    if (success)
        histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    // If another run follows, this one is out of date: its message, focus change and sample are
    // skipped, and the dialog stays as it is until the last run ends.
    if (runPendingPreview())
        return;
    setEnabled(true);
    setUpdatesEnabled(true);
    // A live run ends here, so that no box, focus change or measurement gets in the way of the
    // drag.
    if (runningLive)
        return;
    if (onShow)
        okButton->setFocus();
    if (!message.isEmpty())
        showBox(mainWindowWidget, mbWarning, message, QString::fromLatin1(previewWarningId));
    if (success && eyedropper->isChecked())
        measureSample();
}

void rawLoadOptions::measureSample()
{
    applySample(displayPreview, whiteBalanceCode() != 2);
}

void rawLoadOptions::resetAll()
{
    stopPreviewWorker();
    setUpdatesEnabled(false);
    {
        // The development a dialog starts with; the flips, the kept boxes and the balance sliders
        // (reset below) stay as they are.
        const rawLoadChoices_t shown = controlsChoices();
        // Starts from fresh defaults and copies back what has to stay, so a field added to the
        // choices later is reset unless it is copied here too.
        rawLoadChoices_t reset;
        reset.temperature = shown.temperature;
        reset.tint = shown.tint;
        reset.mirrorLeftRight = shown.mirrorLeftRight;
        reset.mirrorTopBottom = shown.mirrorTopBottom;
        reset.rggb = shown.rggb;
        reset.sameSettings = shown.sameSettings;
        showChoices(reset);
        // Unticking is silent here; the preview at the end of this method is the one that takes it
        // into account.
        const QSignalBlocker b1(darkFrame), b2(flatFrame);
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
    // One preview for all the changes together; a hidden dialog gets none.
    previewIfAutoSlot();
}

void rawLoadOptions::acceptLoad()
{
    stopPreviewWorker();
    const int photoCount = project ? project->photos.size() : 0;
    const rawLoadChoices_t edited = controlsChoices();
    // Counts the project's photos and the files being loaded. A single file in an empty project
    // gives 0 + 1 and raises no question; one more file next to a loaded photo gives 1 + 1 = 2 and
    // does, if one of the brightness options is used.
    if (photoCount + fileSelector->count() > 1 && rawBrightnessOptionsUsed(edited)) {
        styledMessageBox ask(mainWindowWidget, mbWarning,
                             tr("The extra options for RAW brightness correction (auto adjust brightness and "
                                "highlights recovery) alter the photos in a way that they cannot be properly "
                                "calibrated later on. You should not use these when processing a HDR sequence.") +
                                 QStringLiteral("<br><br>") + tr("Do you want to continue anyway?"),
                             mbYes | mbNo);
        // Anything but yes leaves the dialog open with its edits, and neither choices nor the
        // settings have been touched yet.
        if (ask.exec() != mbYes)
            return;
    }
    choices = edited;
    storeSettings();
    emptyKeptDecoder();
    // With no current file, a late signal from a control cannot start another preview;
    // prepareForImages names the next file.
    currentFile.clear();
    accept();
}

void rawLoadOptions::rejectBody()
{
    // choices is not written here, so edits that were cancelled remain in the controls only and do
    // not reach a load.
    stopPreviewWorker();
    emptyKeptDecoder();
    loadOptionsDialog::rejectBody();
}

void rawLoadOptions::autoBrightnessClicked() {}

void rawLoadOptions::updateKelvins() {}

bool rawLoadOptions::setDarkFrame()
{
    return setFrame(0);
}

bool rawLoadOptions::setFlatFrame()
{
    return setFrame(1);
}

bool rawLoadOptions::setFrame(int frame)
{
    // The worker may be reading the frame buffer that is about to change.
    stopPreviewWorker();
    calibFrameOption *option = frame == 0 ? darkFrame : flatFrame;
    // A resized load takes no calibration frames. The box is unticked before toggleFrame, whose
    // last argument is computed from that state.
    if (resizedLoad) {
        option->setChecked(false);
        showBox(mainWindowWidget, mbError, tr("Unsupported when loading resized RAW."));
    }
    // Two bytes for each sensor pixel. The casts come before the multiplication: 40000 x 30000 x 2
    // is 2,400,000,000, more than a 32-bit int can hold.
    return toggleFrame(frame, frame == 0 ? darkFrameBuffer : flatFrameBuffer,
                       size_t(sensorWidth) * size_t(sensorHeight) * 2, !option->isChecked());
}

bool rawLoadOptions::calibFramePathChanged(int frame)
{
    stopPreviewWorker();
    const bool dark = frame == 0;
    calibFrameOption *option = dark ? darkFrame : flatFrame;
    pyramid &buffer = dark ? darkFrameBuffer : flatFrameBuffer;
    exifInfo_t &info = dark ? darkFrameInfo : flatFrameInfo;
    bool &valid = dark ? darkInfoValid : flatInfoValid;
    const QString path = option->framePath();
    // The data of the previous frame goes first, so a failed read cannot leave it behind as if it
    // belonged to the new path.
    releaseFrameInfo(frame);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A missing buffer skips the read and ends in the same failure branch as an unreadable file.
    const bool ok =
        buffer.levels[0].usData && loadRawCalibrationFrame(path, sensorWidth, sensorHeight, buffer.levels[0].usData,
                                                           dark ? "rawLoadOptions::makeDarkFrameInBuffer"
                                                                : "rawLoadOptions::makeFlatFrameInBuffer",
                                                           nullptr, &info, &valid);
    // Restored before the message boxes below, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    // The comparison needs the data read from the frame. A frame that loads without it is still
    // used, just not compared.
    if (ok && valid)
        warnFrameMismatch(frame, info, currentFile);
    // The reset also clears the frame's option and data, so the preview that follows runs without
    // this frame.
    if (!ok) {
        showBox(mainWindowWidget, mbError, tr("Failed to prepare the calibration frame!"));
        dark ? resetDarkFrame() : resetFlatFrame();
    }
    previewIfAutoSlot();
    return true;
}

void rawLoadOptions::resetDarkFrame()
{
    // Can also arrive through the hook set in installProjectLoadDialogs, at a moment when a
    // preview is still reading the buffer; hence the stop before clearing.
    stopPreviewWorker();
    releaseFrameInfo(0);
    clearFrameOption(darkFrame, darkFrameBuffer, size_t(sensorWidth) * size_t(sensorHeight) * 2);
}

void rawLoadOptions::resetFlatFrame()
{
    stopPreviewWorker();
    releaseFrameInfo(1);
    clearFrameOption(flatFrame, flatFrameBuffer, size_t(sensorWidth) * size_t(sensorHeight) * 2);
}

bool rawLoadOptions::previewWorkerRunning() const
{
    return worker != nullptr;
}

const exifInfo_t *rawLoadOptions::frameInfo(int frame) const
{
    // The pointer leads into the dialog, and releaseFrameInfo empties what it points to, so ask
    // again instead of keeping it.
    if (frame == 0)
        return darkInfoValid ? &darkFrameInfo : nullptr;
    return flatInfoValid ? &flatFrameInfo : nullptr;
}

int rawLoadOptions::frameSource() const
{
    return 0;
}

QSize rawLoadOptions::frameSize() const
{
    return QSize(sensorWidth, sensorHeight);
}

void installRawLoadOptions()
{
    // projectWindow() is asked when the dialog is made and not now, so the window need not exist
    // at the time of installing.
    loadDialogMakers().raw = [](processingProject *project) { return new rawLoadOptions(projectWindow(), project); };
    installProjectLoadDialogs();
}

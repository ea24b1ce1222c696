/*
 * Runs the dialog that prepares photos and starts an HDR merge, or the enhancement of a single
 * photo. Showing it queues initialize(), which reads camera and lens data, fills the controls from
 * the command line or the stored values and may start the job at once. settings() gathers the
 * controls into one roadSettings_t, and showSettings() does the reverse. The manual lens and
 * alignment steps and their undo slots change the photos and the project's state, then drop the
 * old HDR image. They end in setControlsEnabled(), which works out from the project what may still
 * be done.
 */
#include "gui/hdr/generateHDR.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/image/downscale.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/platform/registrySettings.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/roadStepWorker.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDRreporter.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/windowTitleBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
/// The command-line values reach the dialog once per program run.
bool commandLineApplied = false;

// Serves both as the tooltip of the automatic check box and as the text of the warning shown when
// that box is ticked.
QString lensWarningText()
{
    return generateHDR::tr(
               "Before using the automatic option please make sure that your camera and lens are properly detected. "
               "To do so, please use the manual Lens Correction. You need to check this just once for given camera "
               "and lens combination, not for all processed photos.") +
           "<br><br>" +
           generateHDR::tr("When applying lens correction please make sure that it hasn't been applied before (i.e. "
                           "by the camera itself or by other software).");
}

// Modes 1 to 7 sit at indexes 0 to 6, so mode 7 gives index 6. Another value, such as 0 for no
// correction, gives index 4, which is mode 5, chromatic aberration with distortion.
int comboIndexOfMode(int mode)
{
    return mode >= 1 && mode <= 7 ? mode - 1 : 4;
}

void setNoiseGroup(genHDR_denoise *group, bool on, double strength, double softness, double colors)
{
    group->setChecked(on);
    group->strength->setValue(strength);
    group->softness->setValue(softness);
    group->colors->setValue(colors);
}
} // namespace

// The static object is built on the first call and shared by later ones. It is returned by
// reference so that the steps can be filled in from elsewhere; the slots below test an entry
// before calling it.
generateHDRmanualSteps_t &generateHDRmanualSteps()
{
    static generateHDRmanualSteps_t steps;
    return steps;
}

// Turns three check marks into the mode number the lens combo carries as item data. The pairs are
// tested before the single corrections, or distortion with vignetting would already stop at 3. As
// written, that pair fails the first two tests and returns 7. No mark at all gives 0.
int lensCorrectionModeOf(const manualLensChoice_t &c)
{
    const bool d = c.distortion, t = c.chromaticAberration, v = c.vignetting;
    if (d && t && v)
        return 1;
    if (d && t)
        return 5;
    if (d && v)
        return 7;
    if (v && t)
        return 6;
    if (d)
        return 3;
    if (t)
        return 2;
    if (v)
        return 4;
    return 0;
}

// The word becomes the first part of the registry key for the camera's settings, so changing one
// would leave values stored under the old word unfound. A kind not listed gives an empty string,
// and the key then begins with the separator.
QString cameraKeyFormatWord(inputFileKind_t kind)
{
    switch (kind) {
    case kindJpeg:
        return "JPEG";
    case kindTiff:
        return "TIFF";
    case kindBmp:
        return "BMP";
    case kindPng:
        return "PNG";
    case kindRaw:
        return "RAW";
    case kindFits:
        return "FIT";
    case kindRadiance:
        return "HDR";
    case kindOpenExr:
        return "EXR";
    case kindJpeg2000:
        return "JPEG 2000";
    case kindHeif:
        return "HEIC";
    case kindPgm:
        return "PGM";
    case kindAvif:
        return "AVIF";
    case kindJpegXl:
        return "JPEG XL";
    default:
        return QString();
    }
}

// A lens named "50mm f/1.8" becomes "50mm f-1.8". Storing and reading share the cleaned key, so
// the replacement never has to be reversed.
QString cameraKeyPart(const QString &text)
{
    // The settings store reads both slashes as group separators; either would split the key.
    QString part = text;
    part.replace('/', '-');
    part.replace('\\', '-');
    return part;
}

// Builds the widgets and their connections only; the stored pre-steps and the choice of visible
// groups wait for initialize(). The project is kept as a plain pointer that the destructor does
// not delete.
generateHDR::generateHDR(QWidget *parent, processingProject *projectArg)
    : styledDialog(parent, false, false, true, false, true), project(projectArg)
{
    setModal(true);
    setTitle(tr("Generate HDR"));
    const double s = uiScale();
    auto *column = new QVBoxLayout(this);

    // Lens correction and alignment side by side.
    auto *groupsRow = new QHBoxLayout();
    lensGroup = new QGroupBox(tr("Lens correction"), this);
    alignGroup = new QGroupBox(tr("Alignment"), this);
    for (QGroupBox *g : {lensGroup, alignGroup})
        g->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    auto *lensColumn = new QVBoxLayout(lensGroup);
    auto *lensButtons = new QHBoxLayout();
    lensButtons->setSpacing(5);
    lensManualButton = new QPushButton(tr("Manual"), lensGroup);
    lensUndoButton = new QPushButton(lensGroup);
    lensUndoButton->setIcon(grayTintedIcon(":/resources/undo.png"));
    lensUndoButton->setToolTip(tr("Undo"));
    lensUndoButton->setFixedSize(int(30 * s), lensManualButton->sizeHint().height());
    lensButtons->addWidget(lensManualButton, 1);
    lensButtons->addWidget(lensUndoButton);
    lensColumn->addLayout(lensButtons);
    auto *lensChecks = new QHBoxLayout();
    lensAutoCheck = new QCheckBox(tr("Automatic"), lensGroup);
    lensAutoCheck->setToolTip("<html>" + lensWarningText() + "</html>");
    lensModeCombo = new QComboBox(lensGroup);
    const QString ca = tr("Chromatic aberration"), dist = tr("Distortion"), vig = tr("Vignetting");
    const QString modeNames[7] = {tr("Full"), ca, dist, vig, ca + " & " + dist, ca + " & " + vig, dist + " & " + vig};
    // The item data is the mode, one more than the index, and settings() and storeLastSettings()
    // read the data rather than the index. The order of the names therefore has to agree with
    // lensCorrectionModeOf() and comboIndexOfMode().
    for (int i = 0; i < 7; ++i)
        lensModeCombo->addItem(modeNames[i], i + 1);
    lensCropCheck = new QCheckBox(tr("Crop"), lensGroup);
    defringeCheck = new QCheckBox(tr("Defringe"), lensGroup);
    defringeCheck->setToolTip(tr("Eliminate chromatic aberrations aureola."));
    for (QWidget *w : {static_cast<QWidget *>(lensAutoCheck), static_cast<QWidget *>(lensModeCombo),
                       static_cast<QWidget *>(lensCropCheck), static_cast<QWidget *>(defringeCheck)})
        lensChecks->addWidget(w);
    lensChecks->addStretch(1);
    lensColumn->addLayout(lensChecks);

    auto *alignColumn = new QVBoxLayout(alignGroup);
    auto *alignButtons = new QHBoxLayout();
    alignButtons->setSpacing(5);
    alignManualButton = new QPushButton(tr("Manual"), alignGroup);
    alignUndoButton = new QPushButton(alignGroup);
    alignUndoButton->setIcon(grayTintedIcon(":/resources/undo.png"));
    alignUndoButton->setToolTip(tr("Undo"));
    alignUndoButton->setFixedSize(int(30 * s), alignManualButton->sizeHint().height());
    alignButtons->addWidget(alignManualButton, 1);
    alignButtons->addWidget(alignUndoButton);
    alignColumn->addLayout(alignButtons);
    auto *alignChecks = new QHBoxLayout();
    alignAutoCheck = new QCheckBox(tr("Automatic"), alignGroup);
    alignCropCheck = new QCheckBox(tr("Crop"), alignGroup);
    alignChecks->addWidget(alignAutoCheck);
    alignChecks->addWidget(alignCropCheck);
    alignChecks->addStretch(1);
    alignColumn->addLayout(alignChecks);
    // A minimum width set by hand replaces the layout's own, so it never goes below what the
    // check boxes need.
    const int lineHeight = fontMetrics().height();
    // At scale 1 with a line height of 20, 14 lines need 280 and the 300 wins; a line height of 24
    // raises the width to 336. The group's own minimum wins if it is larger still.
    lensGroup->setMinimumWidth(qMax(qMax(int(300 * s), 14 * lineHeight), lensGroup->minimumSizeHint().width()));
    alignGroup->setMinimumWidth(qMax(int(200 * s), alignGroup->minimumSizeHint().width()));
    groupsRow->addWidget(lensGroup);
    groupsRow->addWidget(alignGroup);
    column->addLayout(groupsRow);

    auto *cropRow = new QHBoxLayout();
    gotoCropButton = new QPushButton(tr("Apply above and crop manually"), this);
    gotoCropButton->setToolTip(
        "<html>" +
        tr("Apply the lens correction and auto alignment (if enabled) and go to manual \"%1\" tool. Once finished "
           "there, you will be brought back to the HDR generation window.")
            .arg(tr("Cropping, rotation, distortion and perspective")) +
        "</html>");
    cropRow->addStretch(1);
    cropRow->addWidget(gotoCropButton);
    cropRow->addStretch(1);
    column->addLayout(cropRow);

    // The argument false asks for the dialog layout. settings() and showSettings() use its save
    // option and its ghost removal group without a null check, so the batch layout would not do
    // here.
    options = new genHDR_options(false, this);
    column->addWidget(options);
    if (options->deghost)
        options->deghost->setProject(project);
    ldrNoiseFilter = new genHDR_denoise(2, this);
    column->addWidget(ldrNoiseFilter);

    auto *buttonRow = new QHBoxLayout();
    panoramaCheck = new QCheckBox(tr("360°"), this);
    panoramaCheck->setToolTip("<html>" +
                              tr("360 degree panorama mode - assume that the left and right borders of the image are "
                                 "matching together.") +
                              "</html>");
    generateButton = new QPushButton(tr("Generate HDR"), this);
    generateButton->setStyleSheet("QWidget { font: bold; }");
    ldrButton = new QPushButton(tr("LDR enhancement"), this);
    ldrButton->setStyleSheet("QWidget { font: bold; }");
    // Stays hidden until initialize() has counted the used photos and knows which of the two start
    // buttons applies.
    ldrButton->hide();
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttonRow->addWidget(panoramaCheck);
    buttonRow->addSpacing(int(20 * s));
    buttonRow->addStretch(1);
    buttonRow->addSpacing(int(20 * s));
    buttonRow->addWidget(generateButton);
    buttonRow->addWidget(ldrButton);
    buttonRow->addWidget(cancelButton);
    column->addLayout(buttonRow);

    auto *progressRow = new QHBoxLayout();
    progressBar = new QProgressBar(this);
    progressBar->setMaximum(100);
    progressBar->hide();
    breakButton = new QPushButton(tr("Break"), this);
    breakButton->setFocusPolicy(Qt::NoFocus);
    breakButton->hide();
    progressRow->addWidget(progressBar, 1);
    progressRow->addWidget(breakButton);
    column->addLayout(progressRow);
    progressTimer = new QTimer(this);
    // Ticks four times a second. showEvent() starts the timer and initialize() stops it after the
    // photos are read.
    progressTimer->setInterval(250);

    connect(lensManualButton, &QPushButton::clicked, this, &generateHDR::doLensCorrectionSlot);
    connect(lensUndoButton, &QPushButton::clicked, this, &generateHDR::doLensCorrectionUndoSlot);
    connect(lensAutoCheck, &QCheckBox::toggled, this, &generateHDR::autoLensCorrectionToggled);
    connect(alignManualButton, &QPushButton::clicked, this, &generateHDR::doManualAlignSlot);
    // A click asks for confirmation first. doManualAlignSlot() passes false instead, because it
    // has put the question already.
    connect(alignUndoButton, &QPushButton::clicked, this, [this] { doAlignUndoSlot(true); });
    connect(alignAutoCheck, &QCheckBox::toggled, this, &generateHDR::autoAlignToggled);
    connect(gotoCropButton, &QPushButton::clicked, this, &generateHDR::gotoCropSlot);
    connect(generateButton, &QPushButton::clicked, this, &generateHDR::generateHDRslot);
    connect(ldrButton, &QPushButton::clicked, this, &generateHDR::enhanceLDRslot);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(breakButton, &QPushButton::clicked, this, &generateHDR::breakSlot);
    connect(progressTimer, &QTimer::timeout, this, &generateHDR::updateProgress);
}

generateHDR::~generateHDR()
{
    // A step still running asks this dialog nothing more and stops at its next chance; it is waited
    // for unless it waits for an answer of this dialog's own, further down this thread's stack.
    cancelJob();
    const bool answerPending = reporter && !reporter->detach();
    if (worker && !answerPending)
        worker->waitUntilDone();
    // Deleting a child takes it out of its parent's list, so the base class destructor does not
    // delete it a second time.
    delete options;
    options = nullptr;
}

void generateHDR::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. They must not run the preparation below again, which would reset the controls.
    if (event->spontaneous()) {
        styledDialog::showEvent(event);
        return;
    }
    if (startupParams.hide)
        setWindowState(windowState() | Qt::WindowMinimized);
    setControlsEnabled(false);
    // Stays in force until initialize() restores it near its end. Override cursors form a stack,
    // so each one set needs its own restore.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    progressBar->setValue(0);
    progressBar->show();
    const int photoCount = project ? project->photos.size() : 0;
    progressCounter = 0;
    // Five photos give 4, while one photo or none gives 1, so the maximum is never zero.
    progressMaximum = photoCount - 1 > 0 ? photoCount - 1 : 1;
    progressBar->setTextVisible(true);
    progressTimer->start();
    if (centerOnShow) {
        adjustSize();
        centerOnScreen(this);
    }
    styledDialog::showEvent(event);
    updateRoundedWindow(this, titleBar, false);
    adjustSize();
    centerOnScreen(this);
    // Queued, so initialize() runs from the event loop after the show event has been handled. It
    // is found by its name at run time: renaming the method without changing this string still
    // compiles, but the call then fails.
    QMetaObject::invokeMethod(this, "initialize", Qt::QueuedConnection);
}

// Asks for the button's own hidden flag, so the choice does not depend on the dialog being on
// screen. With neither button shown the focus stays where it is.
void generateHDR::focusStartButton()
{
    if (!generateButton->isHidden())
        generateButton->setFocus();
    else if (!ldrButton->isHidden())
        ldrButton->setFocus();
}

void generateHDR::closeEvent(QCloseEvent *event)
{
    // A running job cannot be closed.
    if (!progressBar->isHidden()) {
        event->ignore();
        return;
    }
    styledDialog::closeEvent(event);
}

// Works in a fixed order: choose the groups by photo count, read camera and lens, fill the
// controls, enable them, then start if asked. The registry key needs the camera data, and a start
// that reads the controls needs them filled.
void generateHDR::initialize()
{
    gotoCropRequested = false;
    autoStarted = false;
    panorama = false;
    // More than one used photo shows alignment, merge options and the Generate button; exactly one
    // shows the noise filter and the LDR button instead. With none, both start buttons stay
    // hidden.
    int used = 0;
    if (project)
        for (const imageInfo_t *photo : project->photos)
            used += photo->used ? 1 : 0;
    alignGroup->setVisible(used > 1);
    options->setVisible(used > 1);
    generateButton->setVisible(used > 1);
    ldrNoiseFilter->setVisible(used == 1);
    ldrButton->setVisible(used == 1);
    // Enter starts the job: the shown start button is the dialog's default, whichever button had
    // the focus when the dialog opened.
    generateButton->setDefault(!generateButton->isHidden());
    ldrButton->setDefault(generateButton->isHidden() && !ldrButton->isHidden());
    focusStartButton();
    adjustSize();
    centerOnScreen(this);

    // Camera and lens of every photo; the last one's stay.
    queryCameraAndLens(project, cameraAndLensInfo, [] {
        // Keeps repaints and the progress timer going during the long read. User input is held
        // back, so a click cannot reach a slot while the dialog is half prepared.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        progressCounter += 1;
    });

    progressTimer->stop();
    progressBar->hide();
    breakButton->hide();
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressCounter = 0;
    logMessage("cameraAndLensInfo.focal.count=%d, cameraAndLensInfo.aperture.count=%d\n",
               int(cameraAndLensInfo.focal.size()), int(cameraAndLensInfo.aperture.size()));

    const generateHdrSettings_t defaults;
    const generateHdrSettings_t &g = settingsStore ? settingsStore->generateHdr : defaults;
    // The run an automatic start does when the command line chose it; otherwise the controls' own.
    roadSettings_t run;
    bool runChosen = false;
    if (startupParams.autoProcess) {
        // A later dialog of the same automatic run skips this block. Its runChosen stays false,
        // and the job then starts from settings(), that is from the controls as they stand.
        if (!commandLineApplied) {
            commandLineApplied = true;
            run = roadSettingsFromCommandLine(startupParams, g,
                                              settingsStore ? settingsStore->loadHdr : loadHdrSettings_t());
            run.hdrColorSpace = settingsStore ? hdrColorSpaceFromStored(*settingsStore) : 0;
            runChosen = true;
            showSettings(run);
            // showSettings() leaves the path field alone when the path is empty, so a path shown
            // earlier has to be cleared here.
            if (run.saveHdrPath.isEmpty())
                options->savePath->setPath(QString(), true, true);
        }
    } else if (project && !project->isProjectEmbeddedInput()) {
        const inputFileKind_t kind = project->photos.isEmpty() ? kindUnknown : project->photos.first()->kind;
        cameraAndLensInfo.camera = cameraKeyPart(cameraAndLensInfo.camera);
        cameraAndLensInfo.lens = cameraKeyPart(cameraAndLensInfo.lens);
        // Gives for instance "RAW|CameraA|50mm f-1.8". The parts are cleaned first, since the
        // joined key becomes one level of a registry path. storeLastSettings() writes under the
        // same key.
        cameraKey =
            QString("%1|%2|%3").arg(cameraKeyFormatWord(kind), cameraAndLensInfo.camera, cameraAndLensInfo.lens);

        // Needs an exact ratio: 6000 x 3000 matches, 6001 x 3000 does not. The height test matters
        // because 0 x 0 would otherwise count as 2:1.
        if (project->width == 2 * project->height && project->height > 0 && settingsStore &&
            settingsStore->misc.detectPanorama) {
            styledMessageBox box(this, mbConfirmation,
                                 tr("The input photo's aspect ratio is %1. Is it a 360 degree panorama?<br><br>Click "
                                    "'YES' if you want to have the auto alignment and lens correction turned off and "
                                    "the 360 panorama mapping option enabled.")
                                     .arg("2:1"),
                                 mbYes | mbNo);
            if (box.exec() == mbYes) {
                // Panoramas get an entry of their own, so switching the correction off for them
                // does not overwrite what is stored for normal photos from the same camera and
                // lens.
                cameraKey += "|Panorama";
                panorama = true;
            }
        }

        // The merge options stay as the user left them in this dialog; the pre-steps follow the
        // camera and lens.
        roadSettings_t shown = settings();
        auto registry = openRegistryKey();
        const QString prefix = "GenerateHDR/Specific/" + cameraKey + "/";
        // A value stored for this camera and lens wins. Without one, the general setting is the
        // fallback, except that a panorama starts with lens correction, its crop and alignment
        // off.
        shown.defringe = registry->value(prefix + "Defringe", g.defringe).toBool();
        shown.autoLensCorrection =
            registry->value(prefix + "AutoLensCorrection", panorama ? false : g.autoLensCorrection).toBool();
        shown.autoLensCrop = registry->value(prefix + "AutoLensCorrectionAutoCrop", !panorama).toBool();
        bool modeOk = false;
        const int mode = registry->value(prefix + "AutoLensCorrectionMode", g.autoLensCorrectionMode).toInt(&modeOk);
        // A stored mode that is not a number or lies outside 1 to 7 becomes 5, the same fallback
        // that comboIndexOfMode() uses.
        shown.lensMode = modeOk && mode >= 1 && mode <= 7 ? mode : 5;
        registry.reset();
        shown.autoAlign = panorama ? false : g.autoAlign;
        shown.autoAlignCrop = panorama ? false : g.autoAlignAutoCrop;
        shown.panoramaMode = panorama || (settingsStore && settingsStore->processing.panoramaMode);
        showPreSteps(shown);
        // The box is cleared only if all three flags are set; with two of them set it still shows
        // as ticked. storeLastSettings() writes the three flags together from this one box.
        options->autoTune->setChecked(!(g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess));

        // Comes after the stored pre-steps so that the command line replaces them on screen.
        // Saving the merged file is switched off for this run, whatever the command line says.
        if (startupParams.plugin && !commandLineApplied) {
            commandLineApplied = true;
            run = roadSettingsFromCommandLine(startupParams, g,
                                              settingsStore ? settingsStore->loadHdr : loadHdrSettings_t());
            run.saveHdr = false;
            runChosen = true;
            showSettings(run);
        }
    }

    // With several photos the lens group takes the height of the alignment group, so the two line
    // up side by side. With one photo the alignment group is hidden and the lens group follows its
    // own size hint.
    lensGroup->setFixedHeight(used <= 1 ? lensGroup->sizeHint().height() : alignGroup->sizeHint().height());
    setControlsEnabled(true);
    // The buttons were disabled while the photos were read, and a disabled button does not take
    // the focus.
    focusStartButton();
    adjustSize();

    bool start = startupParams.autoProcess;
    // autoToTm 1 starts by itself for a single photo, 2 for any number: three photos start with 2
    // but not with 1. If autoToTmPlugin is set, this applies to plug-in runs alone. The autoStart
    // flag is cleared below, so showing the dialog again does not start another job through it.
    if (autoStart && settingsStore && (startupParams.plugin || !settingsStore->newProject.autoToTmPlugin)) {
        const int photoCount = project ? project->photos.size() : 0;
        if (photoCount == 1 && settingsStore->newProject.autoToTm == 1)
            start = true;
        if (settingsStore->newProject.autoToTm == 2)
            start = true;
    }
    autoStart = false;
    QApplication::restoreOverrideCursor();
    if (start) {
        autoStarted = true;
        if (!runChosen)
            run = settings();
        if (project && project->photos.size() == 1) {
            if (!worker)
                startLdrJob(run);
        } else {
            startHdrJob(run);
        }
    }
}

// Takes a snapshot of the controls and changes nothing. The combo indexes for method and
// selectivity go in as they are, so the order of the items in those boxes is part of the meaning
// of the settings.
roadSettings_t generateHDR::settings() const
{
    roadSettings_t s;
    s.autoLensCorrection = lensAutoCheck->isChecked();
    s.autoLensCrop = lensCropCheck->isChecked();
    s.lensMode = lensModeCombo->currentData().toInt();
    s.defringe = defringeCheck->isChecked();
    s.defringeStrongerOnBorders = settingsStore ? settingsStore->generateHdr.defringeStrongerOnBorders : true;
    s.autoAlign = alignAutoCheck->isChecked();
    s.autoAlignCrop = alignCropCheck->isChecked();
    s.panoramaMode = panoramaCheck->isChecked();
    const genHDR_denoise *noise = options->denoise;
    s.noiseFilter = noise->isChecked();
    s.noiseFilterStrength = int(noise->strength->value());
    s.noiseFilterSoftness = int(noise->softness->value());
    s.noiseFilterColors = int(noise->colors->value());
    s.ldrNoiseFilter = ldrNoiseFilter->isChecked();
    s.ldrNoiseFilterStrength = int(ldrNoiseFilter->strength->value());
    s.ldrNoiseFilterSoftness = int(ldrNoiseFilter->softness->value());
    s.ldrNoiseFilterColors = int(ldrNoiseFilter->colors->value());
    s.method = options->methodCombo->currentIndex();
    s.selectivity = options->selectivity->selectivityCombo->currentIndex();
    s.rejectBrightest = options->selectivity->rejectBrightest->value();
    s.rejectDarkest = options->selectivity->rejectDarkest->value();
    s.smartMergeStrength = int(options->smartMergeOptions->strength->value());
    // A hidden box counts as ticked, because the user has no way to change it. storeLastSettings()
    // follows the same rule and stores the three flags as false.
    s.autoTune = options->autoTune->isHidden() || options->autoTune->isChecked();
    s.ghostRemoval = options->deghost->isChecked();
    // The ghost removal dialog holds the user's last word; before it was ever made, the store does.
    if (const manualDeghost *dialog = deghostDialog()) {
        s.ghostRemovalStrength = int(dialog->strength->value());
        s.ghostRemovalSmoothness = int(dialog->smoothness->value());
        s.ghostRemovalRepair = dialog->repairCheck->isChecked();
    } else if (settingsStore) {
        s.ghostRemovalStrength = settingsStore->generateHdr.ghostRemovalStrength;
        s.ghostRemovalSmoothness = settingsStore->generateHdr.ghostRemovalSmoothness;
        s.ghostRemovalRepair = settingsStore->generateHdr.ghostRemovalRepair;
    }
    s.saveHdr = options->saveHdr->isChecked();
    s.saveHdrPath = options->savePath->lineEdit->text();
    s.hdrColorSpace = settingsStore ? hdrColorSpaceFromStored(*settingsStore) : 0;
    return s;
}

// The two automatic boxes are set with their signals blocked, since a toggle would open the lens
// warning although nobody clicked. The dependent controls are not refreshed either, so the caller
// has to run setControlsEnabled() afterwards, as initialize() does.
void generateHDR::showPreSteps(const roadSettings_t &s)
{
    {
        const QSignalBlocker lens(lensAutoCheck);
        lensAutoCheck->setChecked(s.autoLensCorrection);
    }
    lensCropCheck->setChecked(s.autoLensCrop);
    lensModeCombo->setCurrentIndex(comboIndexOfMode(s.lensMode));
    defringeCheck->setChecked(s.defringe);
    {
        const QSignalBlocker align(alignAutoCheck);
        alignAutoCheck->setChecked(s.autoAlign);
    }
    alignCropCheck->setChecked(s.autoAlignCrop);
    panoramaCheck->setChecked(s.panoramaMode);
}

// Writes a complete set of settings into the controls. The noise groups, merge options and save
// option are set with their signals live, so whatever is connected to them reacts as it would to
// the user.
void generateHDR::showSettings(const roadSettings_t &s)
{
    showPreSteps(s);
    setNoiseGroup(options->denoise, s.noiseFilter, s.noiseFilterStrength, s.noiseFilterSoftness, s.noiseFilterColors);
    setNoiseGroup(ldrNoiseFilter, s.ldrNoiseFilter, s.ldrNoiseFilterStrength, s.ldrNoiseFilterSoftness,
                  s.ldrNoiseFilterColors);
    // A number outside the list is moved to its nearest end: with three entries, 5 selects index 2
    // and -1 selects index 0.
    options->methodCombo->setCurrentIndex(std::clamp(s.method, 0, options->methodCombo->count() - 1));
    QComboBox *selectivity = options->selectivity->selectivityCombo;
    selectivity->setCurrentIndex(std::clamp(s.selectivity, 0, selectivity->count() - 1));
    options->selectivity->rejectBrightest->setValue(s.rejectBrightest);
    options->selectivity->rejectDarkest->setValue(s.rejectDarkest);
    options->smartMergeOptions->strength->setValue(s.smartMergeStrength);
    if (!options->autoTune->isHidden())
        options->autoTune->setChecked(s.autoTune);
    // Has to come before deghostDialog() is asked for, because ticking the group is what creates
    // that dialog. The strength values would otherwise have nowhere to go on the first use.
    options->deghost->setChecked(s.ghostRemoval);
    // Ghost removal turned on makes its dialog; its sliders show the strength the mask is made with.
    manualDeghost *dialog = deghostDialog();
    if (s.ghostRemoval && dialog) {
        const QSignalBlocker strength(dialog->strength), smoothness(dialog->smoothness), repair(dialog->repairCheck);
        dialog->strength->setValue(s.ghostRemovalStrength);
        dialog->smoothness->setValue(s.ghostRemovalSmoothness);
        dialog->repairCheck->setChecked(s.ghostRemovalRepair);
    }
    options->saveHdr->setChecked(s.saveHdr);
    if (!s.saveHdrPath.isEmpty())
        options->savePath->setPath(s.saveHdrPath, true, true);
}

// Does nothing in an automatic run, so values from the command line do not replace the user's own.
// Needs the cameraKey that initialize() builds.
void generateHDR::storeLastSettings()
{
    if (startupParams.autoProcess || !settingsStore)
        return;
    generateHdrSettings_t &g = settingsStore->generateHdr;
    const int mode = lensModeCombo->currentData().toInt();
    g.autoLensCorrection = lensAutoCheck->isChecked();
    g.autoLensCorrectionAutoCrop = lensCropCheck->isChecked();
    g.autoLensCorrectionMode = mode;
    g.defringe = defringeCheck->isChecked();
    {
        auto registry = openRegistryKey();
        const QString prefix = "GenerateHDR/Specific/" + cameraKey + "/";
        registry->setValue(prefix + "AutoLensCorrection", g.autoLensCorrection);
        registry->setValue(prefix + "AutoLensCorrectionAutoCrop", g.autoLensCorrectionAutoCrop);
        registry->setValue(prefix + "AutoLensCorrectionMode", mode);
        registry->setValue(prefix + "Defringe", g.defringe);
    }
    // One flag covers both crops: ticking either the alignment crop or the lens crop turns it on.
    g.batchAutoCrop = alignCropCheck->isChecked() || lensCropCheck->isChecked();
    g.autoAlign = alignAutoCheck->isChecked();
    g.autoAlignAutoCrop = alignCropCheck->isChecked();
    g.moreOptions = options->moreOptions->isChecked();
    g.method = options->methodCombo->currentIndex();
    g.trueHdrSelectivity = options->selectivity->selectivityCombo->currentIndex();
    g.rejectBrightest = options->selectivity->rejectBrightest->value();
    g.rejectDarkest = options->selectivity->rejectDarkest->value();
    g.smartMergeStrength = int(options->smartMergeOptions->strength->value());
    g.ghostRemoval = options->deghost->isChecked();
    g.saveHdrToFile = options->saveHdr->isChecked();
    options->denoise->storeToSettings();
    ldrNoiseFilter->storeToSettings();
    settingsStore->processing.panoramaMode = panoramaCheck->isChecked();
    const bool dont = !options->autoTune->isHidden() && !options->autoTune->isChecked();
    g.dontRecoverResponseCurve = dont;
    g.dontNormalize = dont;
    g.dontPreprocess = dont;
}

// Sets the groups first and refines their members afterwards. In Qt a child of a disabled group
// stays disabled whatever its own flag says, so lines that do not look at the argument still give
// a disabled control when it is false.
void generateHDR::setControlsEnabled(bool enable)
{
    for (QWidget *w : {static_cast<QWidget *>(lensGroup), static_cast<QWidget *>(alignGroup),
                       static_cast<QWidget *>(options), static_cast<QWidget *>(ldrNoiseFilter),
                       static_cast<QWidget *>(panoramaCheck), static_cast<QWidget *>(generateButton),
                       static_cast<QWidget *>(ldrButton), static_cast<QWidget *>(cancelButton)})
        w->setEnabled(enable);
    const imageInfo_t *first = project && !project->photos.isEmpty() ? project->photos.first() : nullptr;
    const bool aligned = project && project->standing.photosAligned();
    const bool loadedAligned = project && project->standing.loadedAligned();
    // Slot 2 holds the photo as it was before alignment and slot 1 as it was before lens
    // correction; the undo slots restore from them. Lens correction cannot be undone while the
    // photos are aligned, so the alignment has to be undone first.
    alignUndoButton->setEnabled(first && first->tempFiles[2]);
    alignAutoCheck->setEnabled(!aligned);
    lensUndoButton->setEnabled(first && first->tempFiles[1] && !aligned && !loadedAligned);
    // Lens correction is offered only for photos that are not yet transformed, aligned, defringed
    // or corrected, whether that happened here or before loading. The lines below read isEnabled()
    // of the automatic box, so it has to be set before them.
    const bool lensFree = project && !project->transformed && !aligned && !loadedAligned && !project->defringed &&
                          !project->loadedDefringed && project->lensCorrectionMode == 0 &&
                          project->loadedLensCorrectionMode == 0;
    lensManualButton->setEnabled(lensFree);
    lensAutoCheck->setEnabled(lensFree);
    lensModeCombo->setEnabled(lensAutoCheck->isEnabled() && lensAutoCheck->isChecked());
    lensCropCheck->setEnabled(enable && lensAutoCheck->isChecked() && lensAutoCheck->isEnabled());
    alignCropCheck->setEnabled(enable && alignAutoCheck->isChecked() && alignAutoCheck->isEnabled());
    defringeCheck->setEnabled(enable && lensAutoCheck->isEnabled());
    // Needs at least one automatic step that could still run. isVisibleTo() looks at visibility
    // inside the dialog, so the alignment box does not count when its group is hidden for a single
    // photo, even if it is enabled.
    gotoCropButton->setEnabled(
        enable && ((alignAutoCheck->isEnabled() && alignAutoCheck->isVisibleTo(this)) || lensAutoCheck->isEnabled()));
}

// To be called after a change to the photos, since a merged image made from the old ones no longer
// fits them. Directly connected receivers run inside the emit, so the busy cursor covers their
// work too.
void generateHDR::invalidateHDR()
{
    logMessage("%s\n", "generateHDR::invalidateHDR");
    if (project) {
        project->standing.hdrImageDropped();
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    emit hdrInvalidated();
    QApplication::restoreOverrideCursor();
}

void generateHDR::autoAlignToggled(bool)
{
    setControlsEnabled(true);
}

void generateHDR::autoLensCorrectionToggled(bool state)
{
    // The controls are refreshed before the modal message opens, so the mode and crop boxes behind
    // it already match the new state.
    setControlsEnabled(true);
    if (state) {
        styledMessageBox box(this, mbWarning, "{3097498F-89DF-4191-8798-0C568FE5BB76}", lensWarningText(), mbOk, false);
        box.exec();
    }
}

bool generateHDR::resizeForRestore(int w, int h)
{
    // The previews are rebuilt at the new size: without buffers of that size the photos keep their
    // current copies rather than be written past their previews.
    if (w > 0 && h > 0 && project->rescalePreviews(w, h) && project->resizeWorkPyramids(w, h)) {
        // The new size is taken over only after both calls have succeeded. On failure the project
        // keeps its old width and height, and the callers return before they touch a stored copy.
        project->width = w;
        project->height = h;
        return true;
    }
    logMessage("%s: cannot size the project for %d x %d\n", "generateHDR::resizeForRestore", w, h);
    styledMessageBox box(this, mbError,
                         tr("The step cannot be undone: the photos' buffers could not be sized for them."), mbOk);
    box.exec();
    setControlsEnabled(true);
    return false;
}

// Makes the copy kept in the given slot the photo's current one and rebuilds its preview from it.
// Photos without such a copy are skipped. The project must already have the size of the stored
// copies, which is why resizeForRestore() runs first. The shared result image serves as the work
// buffer and is overwritten photo by photo, so the callers drop the HDR image afterwards.
void generateHDR::restorePhotos(int slot)
{
    for (imageInfo_t *photo : project->photos) {
        if (!photo->tempFiles[slot])
            continue;
        photo->tempFiles[0] = std::move(photo->tempFiles[slot]);
        if (project->readFromTempFile(photo, 0, &project->images.resultImage, 0) && photo->preview &&
            project->previewDivisor > 0 && project->images.resultImage.levels[0].usData)
            downscaleRgb16(project->previewDivisor, project->width, project->height,
                           project->images.resultImage.levels[0].usData, photo->preview.get());
    }
}

void generateHDR::doAlignUndoSlot(bool ask)
{
    if (!project)
        return;
    if (ask) {
        styledMessageBox box(this, mbConfirmation, tr("Are you sure you want to undo the alignment?"), mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    logMessage("Undoing alignment...\n");
    // Alignment comes after lens correction, so undoing it returns to the corrected size if there
    // is one. Photos loaded at 6000 x 4000 and cropped to 5900 x 3930 by lens correction go back
    // to 5900 x 3930, not to 6000 x 4000.
    const bool lensSize = project->lensCorrectionMode != 0 && project->lensCorrectedWidth > 0;
    const int w = lensSize ? project->lensCorrectedWidth : project->loadedWidth;
    const int h = lensSize ? project->lensCorrectedHeight : project->loadedHeight;
    if (!resizeForRestore(w, h))
        return;
    restorePhotos(2);
    // The layer undo files and the ghost mask undo were made for the photos as they were before
    // this step, so they are dropped together with it.
    project->removeLayerUndoFiles();
    clearGhostMaskUndo();
    project->standing.alignmentUndone();
    invalidateHDR();
    if (generateHDRmanualSteps().resetManualAlignment)
        generateHDRmanualSteps().resetManualAlignment();
    setControlsEnabled(true);
}

// Goes back to the loaded size, as lens correction is the first step that can change it. Clearing
// the mode and the defringe flag lets setControlsEnabled() offer the correction again.
void generateHDR::doLensCorrectionUndoSlot()
{
    if (!project)
        return;
    styledMessageBox box(this, mbConfirmation, tr("Are you sure you want to undo the already applied lens correction?"),
                         mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    logMessage("Undoing lens correction...\n");
    if (!resizeForRestore(project->loadedWidth, project->loadedHeight))
        return;
    restorePhotos(1);
    project->removeLayerUndoFiles();
    clearGhostMaskUndo();
    project->lensCorrectionMode = 0;
    project->defringed = false;
    invalidateHDR();
    setControlsEnabled(true);
}

void generateHDR::doLensCorrectionSlot()
{
    manualLensChoice_t choice;
    const auto &run = generateHDRmanualSteps().lensCorrection;
    if (!run) {
        logMessage("%s: the manual lens correction is not available\n", "generateHDR::doLensCorrectionSlot");
        return;
    }
    // A false result leaves the project and the controls untouched, so the existing HDR image
    // stays valid.
    if (!run(this, project, &choice))
        return;
    // Distortion with chromatic aberration gives mode 5. Defringe alone gives mode 0, yet the
    // defringed flag set below still counts as a correction and keeps the lens controls locked.
    const int mode = lensCorrectionModeOf(choice);
    if (project) {
        project->lensCorrectionMode = mode;
        project->defringed = choice.defringe;
    }
    defringeCheck->setChecked(choice.defringe);
    lensCropCheck->setChecked(choice.crop);
    lensModeCombo->setCurrentIndex(comboIndexOfMode(mode));
    invalidateHDR();
    if (project)
        project->removeLayerUndoFiles();
    clearGhostMaskUndo();
    setControlsEnabled(true);
}

// An earlier alignment has to be settled before the manual tool opens. Yes undoes it and goes on,
// No keeps it and aligns on top of it, and any other answer leaves everything as it is.
void generateHDR::doManualAlignSlot()
{
    const imageInfo_t *first = project && !project->photos.isEmpty() ? project->photos.first() : nullptr;
    if (first && first->tempFiles[2]) {
        styledMessageBox box(this, mbConfirmation,
                             tr("The photos have already been aligned. Undo the current alignment first?"),
                             mbYes | mbNo | mbCancel);
        const int answer = box.exec();
        if (answer == mbYes)
            doAlignUndoSlot(false);
        else if (answer != mbNo)
            return;
    }
    const auto &run = generateHDRmanualSteps().manualAlignment;
    if (!run) {
        logMessage("%s: the manual alignment is not available\n", "generateHDR::doManualAlignSlot");
        return;
    }
    const manualAlignResult_t result = run(this, project);
    // A cancelled dialog that changed no photo ends here and keeps the HDR image. If it did change
    // photos, the old image is dropped even though the alignment was not accepted.
    if (!result.accepted && !result.photosChanged)
        return;
    if (project) {
        project->removeLayerUndoFiles();
        project->standing.handAlignmentDone(result.accepted);
    }
    alignCropCheck->setChecked(result.crop);
    invalidateHDR();
    // The photos were rewritten: the window's rows and previews follow them, and a cancelled
    // dialog may have changed them as well.
    if (result.accepted)
        refreshMainWindow();
    else
        clearGhostMaskUndo();
    setControlsEnabled(true);
}

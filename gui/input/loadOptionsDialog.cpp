/*
 * Implements the shared half of the load-option dialogs: common controls and their wiring,
 * calibration frame handling, window geometry and the preview cycle. Derived classes supply
 * decoding and settings through the pure virtual methods. The make functions must run before the
 * add functions and connectCommon, which use the widgets they create. A preview request enters
 * through previewSlot(onShow, live) and is rendered by a worker on its own thread; adoptRendering
 * and showInArea bring the result to the screen, and runPendingPreview starts a request that
 * arrived meanwhile. Closing the dialog or switching files stops the worker first.
 */
#include "gui/input/loadOptionsDialog.h"

#include "engine/core/filePaths.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/image/whiteBalance.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/loadPreviewCores.h"
#include "engine/platform/registrySettings.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace
{

// Dark and flat frame warnings share this id, so they count as one message for the "do not show
// again" choice.
const char *mismatchId = "{D6924038-C40A-4443-B69D-A96E6C7DC5D6}";

} // namespace

// Falls back from the reference widget's screen to the primary one, and to a fixed 1920 x 1080
// when there is no screen at all. The available geometry leaves out areas such as the taskbar. A
// forced height of 0 or less changes nothing.
QRect loadOptionsScreen(QWidget *reference, int forcedHeight)
{
    QScreen *screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (forcedHeight > 0)
        r.setHeight(forcedHeight);
    return r;
}

void showLoadOptionsMessage(QWidget *parent, int type, const QString &text, const QString &id)
{
    if (id.isEmpty()) {
        styledMessageBox box(parent, type, text, mbOk);
        box.exec();
    } else {
        // This constructor takes the id before the text, unlike the call above; both are strings,
        // so swapping them would still compile.
        styledMessageBox box(parent, type, id, text, mbOk, false);
        box.exec();
    }
}

void groupToTab(QTabWidget *tabs, QGroupBox *group)
{
    // The title is read before it may be cleared below, as the tab needs it in either case.
    const QString title = group->title();
    group->setFlat(true);
    if (!group->isCheckable())
        group->setTitle(QString());
    group->setStyleSheet(QStringLiteral("QGroupBox { background: transparent; }"));
    tabs->addTab(group, title);
}

// Example: 6000 x 4000 at pixel ratio 1 starts with d = 3000 and goes through 1500, 750 and 375 to
// 187, which gives 5 levels. At ratio 2 the limit is 600, so it stops at 375 with 4 levels. The
// result never exceeds what maxPyramidLevels allows for the size.
int previewPyramidLevels(int width, int height, double pixelRatio)
{
    int d = std::max(width, height) / 2, n = 1;
    while (d > 300 * pixelRatio) {
        ++n;
        d /= 2;
    }
    return std::min(n, int(maxPyramidLevels(width, height)));
}

loadOptionsDialog::loadOptionsDialog(QWidget *parent, processingProject *owner, const QString &group)
    : styledDialog(parent, false, true, true, true, true), project(owner), mainWindowWidget(parent),
      geometryGroup(group)
{
    setModal(true);
    for (int i = 0; i < 4; ++i) {
        // The trailing parentheses zero the 2048 bins. There are two sets so that a rendering can
        // fill workHistograms while histograms stays on display; adoptRendering copies one to the
        // other.
        histograms[i] = new double[2048]();
        workHistograms[i] = new double[2048]();
    }
}

// The arrays are freed without stopping a worker here, so the preview has to have ended before the
// dialog is destroyed.
loadOptionsDialog::~loadOptionsDialog()
{
    for (int i = 0; i < 4; ++i) {
        delete[] histograms[i];
        delete[] workHistograms[i];
    }
}

QString loadOptionsDialog::dialogText(const char *source) const
{
    // metaObject() is virtual and yields the class of the actual dialog, whereas tr() would look
    // in this base class's context. In a base constructor it would still name the base, so the
    // make functions belong in the derived constructors.
    return QCoreApplication::translate(metaObject()->className(), source);
}

void loadOptionsDialog::makeHeaderControls()
{
    // Created without a parent; addHeaderRow puts it into the layout, which gives it one.
    fileSelector = new myQComboBox();
    fileSelector->setProperty("strong", true);
    flipHorizontal = new QPushButton(this);
    flipHorizontal->setToolTip(dialogText("Horizontal flip"));
    flipVertical = new QPushButton(this);
    flipVertical->setToolTip(dialogText("Vertical flip"));
    for (QPushButton *b : {flipHorizontal, flipVertical}) {
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    flipHorizontal->setIcon(tintedIcon(QStringLiteral(":/resources/flip_horizontal.png"), QColor(128, 128, 128), 0));
    flipVertical->setIcon(tintedIcon(QStringLiteral(":/resources/flip_vertical.png"), QColor(128, 128, 128), 0));
    exposureLabel = new QLabel(this);
    isoLabel = new QLabel(this);
    apertureLabel = new QLabel(this);
    for (QLabel *l : {exposureLabel, isoLabel, apertureLabel})
        l->setProperty("exifLabel", true);
}

void loadOptionsDialog::makeSampleControls(QVBoxLayout *wbLayout)
{
    const double s = uiScale();
    auto *sampleRow = new QHBoxLayout();
    sampleLabel = new QLabel(dialogText("White balance (sample)"), whiteBalanceGroup);
    eyedropper = new QPushButton(whiteBalanceGroup);
    eyedropper->setCheckable(true);
    eyedropper->setIcon(QIcon(QStringLiteral(":/resources/eyedropper.png")));
    // The html tags make Qt treat the tooltip as rich text, which wraps; a long plain tooltip
    // would stay on one line.
    eyedropper->setToolTip(
        QStringLiteral("<html>") +
        dialogText("Use it to take a sample from the image. The point that should become neutral (gray) "
                   "should be selected. The temperature and tint settings will be automatically adjusted.") +
        QStringLiteral("</html>"));
    swatch = new colorSample(whiteBalanceGroup, Qt::white, Qt::black);
    swatch->setProperty("myFrame", true);
    swatch->setMinimumSize(int(40 * s), int(18 * s));
    sampleReset = new QPushButton(whiteBalanceGroup);
    sampleReset->setIcon(QIcon(QStringLiteral(":/resources/default_m.png")));
    // Icon-only buttons need none of a text button's side padding: with it the row is wider than
    // the group allows and the caption before them is cut off.
    for (QPushButton *b : {eyedropper, sampleReset})
        b->setStyleSheet(QStringLiteral("QPushButton { padding-left: 3px; padding-right: 3px; }"));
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
}

void loadOptionsDialog::makeFrameOptions(int fileKind, recentPathList_t *darkRecent, recentPathList_t *flatRecent)
{
    darkFrame = new calibFrameOption(dialogText("Dark frame"), fileKind, darkRecent, this);
    flatFrame = new calibFrameOption(dialogText("Flat frame"), fileKind, flatRecent, this);
}

void loadOptionsDialog::makeHistogram()
{
    histogram = new histogramTool(true);
    histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
}

void loadOptionsDialog::makeWorkspace()
{
    workspace = new rawLoadWorkspace(this);
    zoom = new zoomWidget(dialogText("Zoom"), false);
    // The workspace gets a pointer to the zoom widget as well; the widget itself joins the dialog
    // when addPreviewColumn places it in a layout.
    workspace->zoom = zoom;
}

void loadOptionsDialog::makeButtons(const QString &sameSettingsText)
{
    sameSettings = new QCheckBox(sameSettingsText, this);
    sameSettings->setChecked(true);
    resetButton = new QPushButton(dialogText("Reset"), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(dialogText("Cancel"), this);
}

void loadOptionsDialog::addHeaderRow(QVBoxLayout *left)
{
    left->addWidget(fileSelector);
    auto *flipRow = new QHBoxLayout();
    flipRow->addWidget(flipHorizontal);
    flipRow->addWidget(flipVertical);
    flipRow->addStretch(1);
    flipRow->addWidget(exposureLabel);
    flipRow->addWidget(isoLabel);
    flipRow->addWidget(apertureLabel);
    left->addLayout(flipRow);
}

void loadOptionsDialog::addPreviewColumn(QHBoxLayout *top)
{
    auto *right = new QVBoxLayout();
    right->addWidget(workspace, 1);
    auto *zoomRow = new QHBoxLayout();
    zoomRow->addStretch(1);
    zoomRow->addWidget(zoom);
    right->addLayout(zoomRow);
    top->addLayout(right, 1);
}

// Call this after the make functions, since it dereferences both frame options. Several of the
// slots identify their source with sender(), so they must be connected directly and not through a
// lambda.
void loadOptionsDialog::connectCommon()
{
    connect(fileSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &loadOptionsDialog::otherImageSelected);
    // clicked, unlike toggled, is not emitted by setChecked, so code can set the flips without
    // starting a preview.
    connect(flipHorizontal, &QPushButton::clicked, this, &loadOptionsDialog::previewIfAutoSlot);
    connect(flipVertical, &QPushButton::clicked, this, &loadOptionsDialog::previewIfAutoSlot);
    for (slider *sl : {temperature, tint}) {
        // A settled value and a value still being dragged take separate paths, so that a derived
        // dialog can treat live previews differently.
        connect(sl, &slider::valueChanged, this, &loadOptionsDialog::previewIfAutoSlot);
        connect(sl, &slider::valueChangedLive, this, &loadOptionsDialog::previewLiveSlot);
    }
    connect(eyedropper, &QPushButton::clicked, this, &loadOptionsDialog::sampleModeChangedSlot);
    connect(sampleReset, &QPushButton::clicked, this, QOverload<>::of(&loadOptionsDialog::colorAdjustResetSlot));
    connect(darkFrame, &QGroupBox::clicked, this, &loadOptionsDialog::setDarkFrame);
    connect(flatFrame, &QGroupBox::clicked, this, &loadOptionsDialog::setFlatFrame);
    connect(darkFrame->path, &pathEdit::changed, this, QOverload<>::of(&loadOptionsDialog::calibFramePathChanged));
    connect(flatFrame->path, &pathEdit::changed, this, QOverload<>::of(&loadOptionsDialog::calibFramePathChanged));
    connect(darkFrame->makeButton, &QPushButton::clicked, this, &loadOptionsDialog::openCalibFarmeMaker);
    connect(flatFrame->makeButton, &QPushButton::clicked, this, &loadOptionsDialog::openCalibFarmeMaker);
    connect(resetButton, &QPushButton::clicked, this, &loadOptionsDialog::resetAll);
    connect(okButton, &QPushButton::clicked, this, &loadOptionsDialog::acceptLoad);
    connect(cancelButton, &QPushButton::clicked, this, &loadOptionsDialog::rejectLoad);
    connect(this, &loadOptionsDialog::eyedropperEnabled, workspace, &rawLoadWorkspace::enableEyedropper);
    connect(workspace, &rawLoadWorkspace::acquireSample, this, &loadOptionsDialog::acquireSampleSlot);
    // The wheel does not scale the picture directly: it steps the zoom widget, whose zoomChanged
    // then scales the workspace, so the number shown and the picture agree.
    connect(workspace, &rawLoadWorkspace::wheelChanged, zoom, &zoomWidget::incDecZoom);
    connect(zoom, &zoomWidget::zoomChanged, workspace, &rawLoadWorkspace::setScale);
    // A click on the workspace starts a preview only while no picture is shown, because
    // previewOnceSlot checks imageShown.
    connect(workspace, &rawLoadWorkspace::clicked, this, QOverload<>::of(&loadOptionsDialog::previewOnceSlot));
}

bool loadOptionsDialog::sliderHeld() const
{
    // sender() is valid only inside a slot called by a signal. Otherwise, or when the sender is
    // not a slider, the state of the left mouse button alone decides.
    auto *sl = qobject_cast<slider *>(sender());
    return (sl && sl->innerSlider && sl->innerSlider->isSliderDown()) ||
           (QApplication::mouseButtons() & Qt::LeftButton);
}

void loadOptionsDialog::fillFileSelector(const QString &currentFile)
{
    // Without the blocker, filling the list would emit currentIndexChanged and reach
    // otherImageSelected, which can close the dialog.
    QSignalBlocker block(fileSelector);
    fileSelector->clear();
    for (const QString &f : files)
        fileSelector->addItem(fileNameOfPath(f));
    // indexOf returns -1 for a file that is not in the list; the first entry is then selected.
    currentIndex = std::max(0, int(files.indexOf(currentFile)));
    fileSelector->setCurrentIndex(currentIndex);
}

void loadOptionsDialog::adoptPhotoData(const exifInfo_t &photoExif, const photoMetadata_t &photoMetadata)
{
    exif = photoExif;
    metadata = photoMetadata;
}

void loadOptionsDialog::clearPreviewArea()
{
    // Clearing imageShown also lets previewOnceSlot and firstShowLayout start a new preview.
    workspace->area->imageShown = false;
    workspace->area->render(true);
    workspace->area->update();
    workspace->resetView();
}

void loadOptionsDialog::setFrameFolders(const QString &folder, QString *lastDarkFolder, QString *lastFlatFolder)
{
    // Either pointer may be null, and a folder remembered earlier is kept. The default folder of
    // the path fields, by contrast, is replaced each time.
    if (lastDarkFolder && lastDarkFolder->isEmpty())
        *lastDarkFolder = folder;
    if (lastFlatFolder && lastFlatFolder->isEmpty())
        *lastFlatFolder = folder;
    darkFrame->path->defaultFolder = folder;
    flatFrame->path->defaultFolder = folder;
    resetDarkFrame();
    resetFlatFrame();
}

void loadOptionsDialog::storeFrameFolders(QString &lastDarkFolder, QString &lastFlatFolder) const
{
    // An empty path leaves the remembered folder alone, so loading without a frame does not lose
    // it.
    if (!darkFrame->framePath().isEmpty())
        lastDarkFolder = dirOfPath(darkFrame->framePath());
    if (!flatFrame->framePath().isEmpty())
        lastFlatFolder = dirOfPath(flatFrame->framePath());
}

void loadOptionsDialog::clearFrameOption(calibFrameOption *option, pyramid &buffer, size_t bytes)
{
    // Blocking the option does not silence its child widgets, so the path field and its line edit
    // need blockers of their own. Otherwise clearing the text could trigger a frame load or a
    // preview.
    const QSignalBlocker b1(option), b2(option->path), b3(option->path->lineEdit);
    // The buffer may not be allocated yet. If it is, bytes must not exceed the size of level 0.
    if (buffer.levels[0].usData)
        std::memset(buffer.levels[0].usData, 0, bytes);
    option->setChecked(false);
    option->path->lineEdit->clear();
}

bool loadOptionsDialog::toggleFrame(int frame, pyramid &buffer, size_t bytes, bool mustExist)
{
    calibFrameOption *option = frame == 0 ? darkFrame : flatFrame;
    // When the field refuses the path, neither the buffer nor the preview is touched. The return
    // value is true on every path, so it does not tell success from refusal.
    if (!option->path->setPath(option->path->lineEdit->text(), !option->isChecked(), mustExist))
        return true;
    // Switching on loads the frame through the derived class; switching off zeroes the buffer so
    // that no values of the old frame remain in it.
    if (option->isChecked())
        calibFramePathChanged(frame);
    else if (buffer.levels[0].usData)
        std::memset(buffer.levels[0].usData, 0, bytes);
    previewIfAutoSlot();
    return true;
}

void loadOptionsDialog::warnFrameMismatch(int frame, const exifInfo_t &info, const QString &lightPath)
{
    // A dark frame is compared by exposure time and ISO, a flat frame by f-number alone.
    const bool mismatch = frame == 0 ? darkFrameMismatch(info.exposureTime, info.iso, exif.exposureTime, exif.iso)
                                     : flatFrameMismatch(info.fNumber, exif.fNumber);
    // The text is built from frameInfo(frame), not from info, so the derived class must have
    // recorded the loaded values before this call; otherwise the message would be empty.
    if (mismatch)
        showLoadOptionsMessage(mainWindowWidget, mbWarning, calibrationMismatchText(frame, lightPath, exif),
                               QString::fromLatin1(mismatchId));
}

QString loadOptionsDialog::calibrationMismatchText(int frame, const QString &lightPath,
                                                   const exifInfo_t &lightInfo) const
{
    if (frame != 0 && frame != 1)
        return QString();
    const exifInfo_t *info = frameInfo(frame);
    if (!info)
        return QString();
    const QString framePath = (frame == 0 ? darkFrame : flatFrame)->framePath();
    return calibrationMismatchMessage(framePath, *info, lightPath, lightInfo);
}

void loadOptionsDialog::clearHistograms()
{
    for (int i = 0; i < 4; ++i)
        std::fill(histograms[i], histograms[i] + 2048, 0.0);
    histogram->setHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    workspace->area->sampleX = 0;
    workspace->area->sampleY = 0;
}

void loadOptionsDialog::firstShowLayout(int forcedAvailableHeight)
{
    // Comes first, so the first preview is requested before the sizes are worked out; a picture
    // already shown is not rendered again.
    if (!workspace->area->imageShown)
        previewSlot(true, false);
    const double s = uiScale();
    const QRect screen = loadOptionsScreen(mainWindowWidget, forcedAvailableHeight);
    // Both limits must be met: 1366 x 768 is wide enough but too low, so it gets the smaller
    // minimum, 500 x 380 at scale 1.
    if (screen.width() >= 1024 && screen.height() >= 800)
        workspace->setMinimumSize(int(700 * s), int(450 * s));
    else
        workspace->setMinimumSize(int(500 * s), int(380 * s));
    adjustSize();
    // The layout's minimum counts a wrapped text (the information line, a note in a group) as one
    // line, and adjustSize keeps a window to two thirds of the screen: the controls were squeezed
    // below their own heights. The dialog takes the height its contents need at its width, within
    // the screen, and keeps it as its minimum.
    if (QLayout *l = layout(); l && l->hasHeightForWidth()) {
        const int needed = std::min(l->totalHeightForWidth(width()), screen.height());
        setMinimumHeight(std::max(minimumHeight(), needed));
        if (height() < needed)
            resize(width(), needed);
    }
    okButton->setFocus();
}

void loadOptionsDialog::restoreWindowGeometry()
{
    auto key = openRegistryKey();
    // The stored rectangle is the unmaximised one even if the window was closed maximised, see
    // hideEvent. It is applied first and maximising follows. On a first run the rectangle is
    // empty.
    QRect geometry = key->value(geometryGroup + QStringLiteral("/WindowGeometry"), QRect()).toRect();
    fitToScreen(this, geometry);
    if (key->value(geometryGroup + QStringLiteral("/WindowMaximized"), false).toBool())
        setMaximized(true);
}

// Saving on hide covers OK, Cancel and a switch to another file alike, since each of them hides
// the dialog.
void loadOptionsDialog::hideEvent(QHideEvent *event)
{
    auto key = openRegistryKey();
    key->setValue(geometryGroup + QStringLiteral("/WindowGeometry"), maximized ? normalGeometry : geometry());
    key->setValue(geometryGroup + QStringLiteral("/WindowMaximized"), maximized);
    styledDialog::hideEvent(event);
}

void loadOptionsDialog::showExifLabels()
{
    isoLabel->setText(QStringLiteral("ISO %1").arg(exif.iso));
    exposureLabel->setText(
        exposureTimeText(exif.exposureTime, int(exif.exposureNumerator), int(exif.exposureDenominator)));
    apertureLabel->setText(QStringLiteral("F %1").arg(double(exif.fNumber), 0, 'f', 1));
}

void loadOptionsDialog::showBusy()
{
    // Qt keeps override cursors on a stack, so each call needs one matching hideBusy. That call
    // does not enable the dialog again; its caller has to.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    workspace->showBusyIndicator();
    setEnabled(false);
}

void loadOptionsDialog::hideBusy()
{
    workspace->hideBusyIndicator();
    QApplication::restoreOverrideCursor();
}

void loadOptionsDialog::adoptRendering(pyramid &shown, pyramid &rendered)
{
    // Swapping pointers avoids copying the pixels and leaves each pyramid with one set of buffers
    // to own. The sizes are not swapped, so level 0 must have the same dimensions in both.
    std::swap(shown.levels[0].ucData, rendered.levels[0].ucData);
    std::swap(shown.levels[0].usData, rendered.levels[0].usData);
    std::swap(shown.levels[0].sData, rendered.levels[0].sData);
    std::swap(shown.levels[0].fData, rendered.levels[0].fData);
    // Only level 0 was exchanged; the smaller levels would still belong to the previous picture.
    shown.updateLevels(0);
    for (int i = 0; i < 4; ++i)
        std::copy(workHistograms[i], workHistograms[i] + 2048, histograms[i]);
}

void loadOptionsDialog::showInArea(const pyramid &image, int centreX, int centreY, bool fitZoom)
{
    rawLoadArea *area = workspace->area;
    area->image = image;
    area->originX = centreX;
    area->originY = centreY;
    workspace->updateScrollRanges();
    // Fitting comes after the image is set, because the fit percentage depends on its size.
    // Without fitZoom the user's present zoom is kept.
    if (fitZoom) {
        zoom->setFitScale(workspace->fitPercent());
        zoom->setFit();
    }
}

bool loadOptionsDialog::runPendingPreview()
{
    if (!previewPending)
        return false;
    // The flags are copied and cleared before the call because previewSlot may record a new
    // pending request; clearing them afterwards would lose it.
    const bool nextOnShow = pendingOnShow;
    previewPending = false;
    pendingOnShow = false;
    previewSlot(nextOnShow, pendingLive);
    return true;
}

void loadOptionsDialog::applySample(const pyramid &shown, bool setBalance)
{
    double average[3];
    previewSampleAverage(shown, workspace->area->sampleX, workspace->area->sampleY, 10, average);
    // The averages are on a 0 to 255 scale while fromRgbF expects 0 to 1, so 127.5 becomes 0.5.
    swatch->setColors(QColor::fromRgbF(average[0] / 255.0, average[1] / 255.0, average[2] / 255.0), Qt::black);
    if (!setBalance)
        return;
    double t = 1, n = 1;
    whiteBalanceFromSample(average, t, n);
    {
        // With signals on, each setValue would request its own preview from a half-updated pair;
        // one request follows at the end instead.
        const QSignalBlocker b1(temperature), b2(tint);
        temperature->setValue(t);
        tint->setValue(n);
    }
    eyedropper->setChecked(false);
    // setChecked does not emit clicked, so the workspace has to be told by hand that sampling is
    // over.
    sampleModeChangedSlot();
    setUpdatesEnabled(true);
    // The redraw requests made while painting was off are not all carried over once it is on
    // again: without a redraw forced here, a preview served from the decode cache left the old
    // values, the pressed eyedropper and the old picture on the screen.
    repaint();
    previewSlot(false, false);
}

void loadOptionsDialog::stopPreviewWorker()
{
    // Pending requests go first: otherwise the finishing slot could start the next worker through
    // runPendingPreview and the wait would go on.
    previewPending = false;
    pendingOnShow = false;
    QPointer<QThread> thread = workerThread;
    QEventLoop loop;
    // A decoding that does not return by itself is interrupted after ten seconds.
    QTimer::singleShot(10000, &loop, [thread] {
        // This only sets a flag that the decoding has to poll. The timer is bound to the loop, so
        // it lapses when this function returns earlier.
        if (thread)
            thread->requestInterruption();
    });
    // The finishing slot forgets the worker and deletes it, and its destruction ends the thread:
    // the thread's end comes after the worker is forgotten.
    while (previewWorkerRunning() && workerThread) {
        // The queued connection delivers quit as an event inside exec. A direct quit arriving
        // before exec had started would be lost and the loop would not end.
        const QMetaObject::Connection ended =
            connect(workerThread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Events still run, since the finishing slot needs them, but clicks and keys are held back
        // so that the user cannot act on the dialog during the wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        disconnect(ended);
    }
    // Waits until the thread has really ended. The pointer is null if the thread object is already
    // deleted, and a thread must not wait for itself.
    if (thread && thread != QThread::currentThread())
        thread->wait();
}

void loadOptionsDialog::previewSlot(bool onShow)
{
    previewSlot(onShow, false);
}

void loadOptionsDialog::previewSlot()
{
    previewSlot(false, false);
}

void loadOptionsDialog::previewOnceSlot(bool onShow)
{
    if (!workspace->area->imageShown)
        previewSlot(onShow, false);
}

void loadOptionsDialog::previewOnceSlot()
{
    previewOnceSlot(false);
}

bool loadOptionsDialog::calibFramePathChanged()
{
    // A sender other than the dark frame's path field counts as the flat frame, so direct calls
    // should use the overload that takes a frame number.
    const int frame = sender() == darkFrame->path ? 0 : 1;
    // A path the field refused has had its message from the field; there is nothing to load.
    if ((frame == 0 ? darkFrame : flatFrame)->path->lineEdit->property("error").toBool())
        return true;
    return calibFramePathChanged(frame);
}

void loadOptionsDialog::otherImageSelected(int index)
{
    stopPreviewWorker();
    if (index == currentIndex)
        return;
    // This way out bypasses acceptLoad, so the controls are saved here for the dialog of the next
    // file to find.
    storeSettings();
    // The result code carries the chosen file: index 2 gives 102. The offset keeps it clear of
    // QDialog's Rejected (0) and Accepted (1).
    done(100 + index);
}

void loadOptionsDialog::openCalibFarmeMaker()
{
    const bool dark = sender() == darkFrame->makeButton;
    const QSize size = frameSize();
    (dark ? darkFrame : flatFrame)
        ->makeMasterFrame(this, project, dark ? 0 : 1, frameSource(), size.width(), size.height());
}

void loadOptionsDialog::sampleModeChangedSlot()
{
    emit eyedropperEnabled(eyedropper->isChecked(), false);
}

void loadOptionsDialog::colorAdjustResetSlot(bool preview)
{
    {
        // Blocked so that resetting two sliders asks for at most one preview, and for none when
        // preview is false.
        const QSignalBlocker b1(temperature), b2(tint);
        temperature->setValue(1.0);
        tint->setValue(1.0);
    }
    swatch->setColors(Qt::white, Qt::black);
    if (preview)
        previewIfAutoSlot();
}

void loadOptionsDialog::colorAdjustResetSlot()
{
    colorAdjustResetSlot(true);
}

void loadOptionsDialog::rejectBody()
{
    // The worker is stopped before the frames are reset, so a running rendering cannot meet their
    // buffers being emptied, nor its finishing slot a closed dialog.
    stopPreviewWorker();
    resetDarkFrame();
    resetFlatFrame();
    // The qualified call matters: a plain reject() is virtual and would come back here without
    // end.
    styledDialog::reject();
}

void loadOptionsDialog::rejectLoad()
{
    rejectBody();
}

// Escape arrives here through QDialog, so it gets the same cleanup as the Cancel button.
void loadOptionsDialog::reject()
{
    rejectBody();
}

void loadOptionsDialog::closeEvent(QCloseEvent *event)
{
    // The event is ignored because rejectBody closes the dialog itself, which gives the title
    // bar's close the same result code and cleanup as Cancel.
    event->ignore();
    rejectBody();
}

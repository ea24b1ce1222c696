/*
 * Runs a modal dialog in which each photo is matched to a base photo by up to four pins, set by
 * hand or by a worker, and the resulting transforms are then applied to the project. The pins live
 * in pairs, indexed by the row of photoList and not by photo number. Views keep their own copies,
 * so changes go to pairs, then to the views, then through updatePreviewTransforms to the preview.
 * Long jobs run on a second thread, and a set worker blocks closing. The dialog outlives hiding,
 * so showEvent decides whether kept pins still fit, while hideEvent frees the images.
 */
#include "gui/align/manualAlignment.h"

#include "engine/align/alignmentWarp.h"
#include "engine/align/alignmentWorker.h"
#include "engine/align/transformSearch.h"
#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "gui/align/manualAlignmentArea.h"
#include "gui/align/manualAlignmentWorkspace.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/generateHDR.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Both hooks in installManualAlignment share this pointer. The dialog is a child of the window
// that asked for it and dies with it; QPointer then turns null by itself, so the next call builds
// a new dialog instead of using a dangling one.
QPointer<manualAlignment> installedDialog;

// Centre and red always; green from two pins on (method row 1); blue and yellow only with four.
bool centreButtonAvailable(int button, int methodRow)
{
    return button < 2 || (button == 2 && methodRow != 0) || methodRow == 2;
}

// Index 0 gives a plus mark on a plain ground, the other indexes a plain block of the pin's
// colour. The pixmap is 13 pixels wide, so column 6 is its middle and the mark spans columns 4 to
// 8.
QIcon centreIcon(int index, const QColor &colour, int height)
{
    // The caller passes the combo box height less 12, which a compact style could bring to zero or
    // below; at least 4 rows keep the pixmap valid and leave room for the mark.
    const int h = std::max(4, height);
    QPixmap pixmap(13, h);
    const bool dark = settingsStore && (settingsStore->userInterface.skin & 1);
    if (index == 0) {
        pixmap.fill(dark ? Qt::black : Qt::white);
        QPainter painter(&pixmap);
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.drawLine(6 - 2, h / 2, 6 + 2, h / 2);
        painter.drawLine(6, h / 2 - 2, 6, h / 2 + 2);
    } else {
        pixmap.fill(colour);
    }
    return QIcon(pixmap);
}

// The suffix stays out of the translated text, so one translation of "Preview" can serve both as a
// caption with a colon and as a group title without one.
QLabel *caption(const QString &text, const QString &suffix, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text + suffix, parent);
    // The program's style sheet sets every widget's font, which a font set in code cannot override.
    if (bold)
        label->setStyleSheet(QStringLiteral("QLabel { font: bold; }"));
    return label;
}

} // namespace

// Ties three lifetimes together: the owner's end asks for the worker's deletion, the worker's end
// quits the thread, and the thread's end deletes the thread object. The finishing callback must
// therefore delete the worker itself, or the thread's event loop would keep running.
void connectWorkerThread(alignmentWorker *worker, QThread *thread, QObject *owner, std::function<void()> finishing)
{
    QPointer<QObject> weak(owner);
    // This connection has no receiver object, so the lambda runs in the thread that emits
    // finished. It must not touch widgets there; it queues the finishing callback to the owner's
    // thread, or drops the worker when the owner is already gone.
    QObject::connect(worker, &alignmentWorker::finished, [weak, worker, finishing] {
        if (weak)
            QMetaObject::invokeMethod(weak.data(), finishing, Qt::QueuedConnection);
        else
            worker->deleteLater();
    });
    QObject::connect(owner, &QObject::destroyed, worker, &QObject::deleteLater);
    QObject::connect(worker, &QObject::destroyed, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

// Builds the controls, the lookup tables and the connections, but loads no photo; images and pins
// arrive in showEvent. The order matters: tables and colours exist before the views receive them,
// and signals are connected after the controls have their starting values.
manualAlignment::manualAlignment(QWidget *parent, processingProject *project)
    : styledDialog(parent, false, true, true, true, true), project(project)
{
    setModal(true);
    setTitle(tr("Manual alignment"));
    centerOnTopLevel = true;
    basePyramid.init();
    photoPyramid.init();
    maskPyramid.init();
    // Six tables of 65536 entries, 0 to 2 for the base photo's channels and 3 to 5 for the photo
    // to align. They start as identity, so a value of 1000 is shown as 1000 until buildDisplayLut
    // fills them.
    for (auto &table : displayTables) {
        table = new int[65536];
        for (int j = 0; j < 65536; ++j)
            table[j] = j;
    }
    // A gain of 1.0 leaves the picture unchanged. updateHistogramMatch writes tables 0 to 3 and 4
    // to 7 as two groups of four, of which buildDisplayLut reads the first three each.
    for (auto &table : gainTables) {
        table = new double[4096];
        std::fill(table, table + 4096, 1.0);
    }
    pinColors[0] = QColor(255, 0, 0);
    pinColors[1] = QColor(0, 255, 0);
    pinColors[2] = QColor(0, 0, 255);
    pinColors[3] = QColor(255, 255, 0);
    okIcon = grayTintedIcon(QStringLiteral(":/resources/ok.png"));
    deleteIcon = grayTintedIcon(QStringLiteral(":/resources/delete.png"));
    helpIcon = grayTintedIcon(QStringLiteral(":/resources/help.png"));
    const double k = uiScale();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(int(6 * k), titleBarHeight() + int(4 * k), int(6 * k), int(6 * k));
    splitter = new QSplitter(Qt::Vertical, this);
    outer->addWidget(splitter, 1);
    progressBar = new QProgressBar(this);
    progressBar->hide();
    outer->addWidget(progressBar);

    // Upper pane: the base photo and the photo to align side by side.
    upperPane = new QWidget(splitter);
    auto *upper = new QHBoxLayout(upperPane);
    upper->setContentsMargins(2, 2, 2, 2);
    auto *baseColumn = new QVBoxLayout();
    auto *photoColumn = new QVBoxLayout();
    upper->addLayout(baseColumn, 1);
    upper->addLayout(photoColumn, 1);
    auto *baseRow = new QHBoxLayout();
    baseRow->addWidget(caption(tr("Base photo"), QStringLiteral(":  "), true, this));
    baseList = new QComboBox(this);
    baseList->setMinimumWidth(int(250 * k));
    baseRow->addWidget(baseList);
    baseRow->addStretch(1);
    baseColumn->addLayout(baseRow);
    baseView = new manualAlignmentWorkspace(this, project, 0);
    baseView->setMinimumSize(int(400 * k), int(200 * k));
    baseColumn->addWidget(baseView, 1);
    auto *photoRow = new QHBoxLayout();
    photoRow->addWidget(caption(tr("Photo to align"), QStringLiteral(":  "), true, this));
    photoList = new QComboBox(this);
    photoList->setMinimumWidth(int(250 * k));
    photoList->setIconSize(QSize(12, 12));
    photoList->setProperty("withIcon", "true");
    photoRow->addWidget(photoList);
    const int rowHeight = photoList->sizeHint().height();
    previousButton = new QPushButton(this);
    nextButton = new QPushButton(this);
    previousButton->setIcon(grayTintedIcon(QStringLiteral(":/resources/previous.png")));
    nextButton->setIcon(grayTintedIcon(QStringLiteral(":/resources/next.png")));
    for (QPushButton *b : {previousButton, nextButton}) {
        b->setFixedSize(int(40 * k), rowHeight);
        photoRow->addWidget(b);
    }
    photoRow->addStretch(1);
    alignPairButton = new QPushButton(tr("Align current pair"), this);
    resetPairButton = new QPushButton(tr("Reset current pair"), this);
    for (QPushButton *b : {alignPairButton, resetPairButton}) {
        b->setStyleSheet(QStringLiteral("QPushButton { font: %1px \"Segoe UI\"; }").arg(int(10 * k)));
        b->setFixedHeight(rowHeight);
        photoRow->addWidget(b);
    }
    photoColumn->addLayout(photoRow);
    photoView = new manualAlignmentWorkspace(this, project, 1);
    photoView->setMinimumSize(int(400 * k), int(200 * k));
    photoColumn->addWidget(photoView, 1);

    // Lower pane: the preview and the controls.
    lowerPane = new QWidget(splitter);
    auto *lower = new QHBoxLayout(lowerPane);
    lower->setContentsMargins(2, 2, 2, 2);
    auto *previewColumn = new QVBoxLayout();
    lower->addLayout(previewColumn, 10);
    auto *modeRow = new QHBoxLayout();
    modeRow->addWidget(caption(tr("Preview"), QStringLiteral(":  "), true, this));
    averageButton = new QPushButton(tr("Average"), this);
    differenceButton = new QPushButton(tr("Difference"), this);
    resultButton = new QPushButton(tr("Result"), this);
    basePhotoButton = new QPushButton(tr("Base photo"), this);
    // The group makes the four preview modes exclusive among themselves. The centre buttons share
    // the same parent but use autoExclusive instead, so the two sets don't uncheck each other, and
    // the paint button, in neither set, toggles freely.
    previewGroup = new QButtonGroup(this);
    previewGroup->setExclusive(true);
    for (QPushButton *b : {averageButton, differenceButton, resultButton, basePhotoButton}) {
        b->setCheckable(true);
        previewGroup->addButton(b);
        modeRow->addWidget(b);
    }
    differenceButton->setChecked(true);
    modeRow->addStretch(1);
    previewColumn->addLayout(modeRow);
    previewView = new manualAlignmentWorkspace(this, project, 2);
    previewColumn->addWidget(previewView, 1);

    auto *controls = new QVBoxLayout();
    lower->addLayout(controls, 0);
    auto *centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    centreRow->addWidget(caption(tr("Center at"), QStringLiteral(": "), false, this));
    const int comboHeight = baseList->sizeHint().height();
    // Button 0 stands for the image centre and buttons 1 to 4 for pins 0 to 3, hence the colour
    // index i - 1. centerToggled relies on the same offset.
    for (int i = 0; i < 5; ++i) {
        auto *b = new QPushButton(this);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setFixedSize(25, comboHeight);
        b->setIcon(centreIcon(i, i == 0 ? QColor() : pinColors[i - 1], comboHeight - 12));
        b->setIconSize(QSize(13, std::max(4, comboHeight - 12)));
        centreButtons[i] = b;
        centreRow->addWidget(b);
    }
    centreButtons[0]->setChecked(true);
    controls->addLayout(centreRow);

    auto *previewBox = new QGroupBox(tr("Preview"), this);
    auto *previewBoxLayout = new QVBoxLayout(previewBox);
    auto *zoomGrid = new QGridLayout();
    zoomGrid->addWidget(caption(tr("Zoom (base and photo to align)"), QStringLiteral(": "), false, this), 0, 0);
    photoZoom = new zoomWidget(QString(), false);
    photoZoom->setParent(this);
    zoomGrid->addWidget(photoZoom, 0, 1);
    zoomGrid->addWidget(caption(tr("Zoom (preview)"), QStringLiteral(": "), false, this), 1, 0);
    previewZoom = new zoomWidget(QString(), false);
    previewZoom->setParent(this);
    zoomGrid->addWidget(previewZoom, 1, 1);
    previewBoxLayout->addLayout(zoomGrid);
    auto *gammaRow = new QHBoxLayout();
    gammaRow->setSpacing(20);
    baseGamma = new slider(this, tr("Gamma (base)"), 2 | 4, 0, 0.2, 4.0, 1.0, 2, 0.01);
    photoGamma = new slider(this, tr("Gamma (photo to align)"), 2 | 4, 0, 0.2, 4.0, 1.0, 2, 0.01);
    gammaRow->addWidget(baseGamma);
    gammaRow->addWidget(photoGamma);
    previewBoxLayout->addLayout(gammaRow);
    autoContrastCheck = new QCheckBox(tr("Auto contrast"), this);
    previewBoxLayout->addWidget(autoContrastCheck);
    controls->addWidget(previewBox);

    auto *optionRow = new QHBoxLayout();
    auto *optionsBox = new QGroupBox(tr("Options"), this);
    auto *optionsGrid = new QGridLayout(optionsBox);
    optionsGrid->addWidget(caption(tr("Method"), QStringLiteral(": "), false, this), 0, 0);
    methodList = new QComboBox(this);
    // The item data is 0, 1 and 3 while the rows are 0, 1 and 2. centreButtonAvailable and
    // pinCountOfRow take a row; the worker, the score and the transforms take the method number
    // from currentMethod. Mixing the two breaks the perspective row first.
    methodList->addItem(tr("Shift"), 0);
    methodList->addItem(tr("Shift & rotation"), 1);
    methodList->addItem(tr("Shift, rotation & perspective"), 3);
    optionsGrid->addWidget(methodList, 0, 1);
    autoCropCheck = new QCheckBox(tr("Crop automatically"), this);
    autoCropCheck->setChecked(true);
    optionsGrid->addWidget(autoCropCheck, 1, 0, 1, 2);
    optionRow->addWidget(optionsBox);
    auto *autoBox = new QGroupBox(tr("Auto alignment options"), this);
    auto *autoLayout = new QVBoxLayout(autoBox);
    skipRoughCheck = new QCheckBox(tr("Skip initial rough alignment"), this);
    // The html tags make Qt treat the tooltip as rich text, which wraps; as plain text this
    // paragraph would be one very long line.
    skipRoughCheck->setToolTip(
        "<html>" +
        tr("Skips the initial rough alignment step. Keep this option unchecked (the default) to handle large "
           "misalignments typical of hand-held photography. If the automatic alignment fails even though the photos "
           "are only slightly misaligned, try enabling this option. One scenario where this helps is "
           "astrophotography with stars, where rough alignment may fail to match star patterns and introduce a large "
           "offset that the subsequent fine-alignment algorithm cannot fully correct.") +
        "</html>");
    autoLayout->addWidget(skipRoughCheck);
    auto *rejectRow = new QHBoxLayout();
    rejectRow->addWidget(caption(tr("Rejection area"), QStringLiteral(":"), false, this));
    paintButton = new QPushButton(tr("Paint"), this);
    paintButton->setCheckable(true);
    paintButton->setToolTip(tr("Paint with %1 held pressed to erase.").arg(QStringLiteral("Ctrl")));
    clearButton = new QPushButton(tr("Clear"), this);
    rejectRow->addWidget(paintButton);
    rejectRow->addWidget(clearButton);
    autoLayout->addLayout(rejectRow);
    optionRow->addWidget(autoBox);
    controls->addLayout(optionRow);
    controls->addSpacing(20);

    auto *actionRow = new QHBoxLayout();
    alignAllButton = new QPushButton(tr("Align all"), this);
    resetAllButton = new QPushButton(tr("Reset all"), this);
    helpButton = new QPushButton(this);
    helpButton->setIcon(grayTintedIcon(QStringLiteral(":/resources/help.png")));
    applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    const int applyHeight = applyButton->sizeHint().height();
    helpButton->setFixedSize(applyHeight, applyHeight);
    actionRow->addWidget(alignAllButton);
    actionRow->addWidget(resetAllButton);
    actionRow->addStretch(1);
    actionRow->addWidget(helpButton);
    actionRow->addWidget(applyButton);
    actionRow->addWidget(cancelButton);
    controls->addLayout(actionRow);
    controls->addStretch(1);
    auto *scoreRow = new QHBoxLayout();
    scoreLabel = new QLabel(this);
    scoreLabel->setTextFormat(Qt::RichText);
    scoreLabel->setMaximumWidth(70);
    hintLabel = new QLabel(tr("The perfect case is when the pins are located in the image corners, the worst case is "
                              "when 3 or 4 pins are in line."),
                           this);
    hintLabel->setEnabled(false);
    hintLabel->setWordWrap(true);
    scoreRow->addWidget(scoreLabel);
    scoreRow->addWidget(hintLabel, 1);
    controls->addLayout(scoreRow);

    // The views read the tables and colours in place.
    for (manualAlignmentWorkspace *view : {baseView, photoView, previewView})
        std::copy(displayTables, displayTables + 6, view->area->tables);
    // The display tables were handed over as pointers, so refilling one in place reaches the views
    // at once, but allocating a new one would not. Pin colours go to the two photo views here.
    for (manualAlignmentWorkspace *view : {baseView, photoView}) {
        std::copy(pinColors, pinColors + 4, view->area->pinColors);
        view->zoom = photoZoom;
        view->area->paintingMode = false;
    }
    previewView->zoom = previewZoom;

    // Connected after the lists were filled: adding the first item to an empty combo box changes
    // its current index, which would otherwise call methodChanged during construction.
    connect(baseList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            QOverload<>::of(&manualAlignment::baseSelectionChanged));
    connect(photoList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &manualAlignment::toAlignSelectionChanged);
    connect(previousButton, &QPushButton::clicked, this, &manualAlignment::previousToAlign);
    connect(nextButton, &QPushButton::clicked, this, &manualAlignment::nextToAlign);
    connect(alignPairButton, &QPushButton::clicked, this, &manualAlignment::autoPins);
    connect(resetPairButton, &QPushButton::clicked, this, &manualAlignment::reset);
    // Both photo views share the same slots. pinMoved and redrawAfterMaskPaint tell them apart by
    // sender(), so these must stay direct signal connections to this object and not go through a
    // lambda.
    for (manualAlignmentWorkspace *view : {baseView, photoView}) {
        connect(view, &manualAlignmentWorkspace::pinMoved, this, &manualAlignment::pinMoved);
        connect(view, &manualAlignmentWorkspace::painted, this,
                QOverload<QRect>::of(&manualAlignment::redrawAfterMaskPaint));
        connect(view, &manualAlignmentWorkspace::paintingFinished, this, &manualAlignment::redrawAfterMaskPaintDone);
        connect(view, &manualAlignmentWorkspace::paintingModeToggled, this, &manualAlignment::paintingModeToggle);
        // The wheel changes the shared zoom widget and not the view itself. The widget's
        // zoomChanged then sets the scale of both photo views, which keeps them at the same zoom.
        connect(view, &manualAlignmentWorkspace::wheelChanged, photoZoom, &zoomWidget::incDecZoom);
        connect(photoZoom, &zoomWidget::zoomChanged, view, &manualAlignmentWorkspace::setScale);
    }
    // Scrolling one photo view moves the other. The receiving slot is the one that doesn't emit,
    // since otherwise the two views would keep answering each other.
    connect(baseView, &manualAlignmentWorkspace::scrollBarsSet, photoView,
            &manualAlignmentWorkspace::setScrollBarsNoEmit);
    connect(photoView, &manualAlignmentWorkspace::scrollBarsSet, baseView,
            &manualAlignmentWorkspace::setScrollBarsNoEmit);
    connect(previewView, &manualAlignmentWorkspace::wheelChanged, previewZoom, &zoomWidget::incDecZoom);
    connect(previewZoom, &zoomWidget::zoomChanged, previewView, &manualAlignmentWorkspace::setScale);
    // These use clicked, which setChecked in code doesn't emit, so preparing the buttons in
    // showEvent causes no redraw.
    for (QPushButton *b : {averageButton, differenceButton, resultButton, basePhotoButton})
        connect(b, &QPushButton::clicked, this, QOverload<>::of(&manualAlignment::previewModeChange));
    for (QPushButton *b : centreButtons)
        connect(b, &QPushButton::clicked, this, &manualAlignment::centerToggled);
    for (slider *g : {baseGamma, photoGamma}) {
        connect(g, &slider::valueChangedLive, this, &manualAlignment::redrawView);
        connect(g, &slider::valueChanged, this, &manualAlignment::redrawView);
    }
    connect(autoContrastCheck, &QCheckBox::clicked, this, &manualAlignment::redrawView);
    connect(methodList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            QOverload<int>::of(&manualAlignment::methodChanged));
    connect(autoCropCheck, &QCheckBox::clicked, this, &manualAlignment::autoCropChanged);
    // Connected to toggled and not clicked, so the setChecked(false) in showEvent also switches
    // the views out of painting mode.
    connect(paintButton, &QPushButton::toggled, this, &manualAlignment::paintingModeToggle);
    connect(clearButton, &QPushButton::clicked, this, &manualAlignment::clearMask);
    connect(alignAllButton, &QPushButton::clicked, this, &manualAlignment::autoPins);
    connect(resetAllButton, &QPushButton::clicked, this, &manualAlignment::resetAll);
    connect(helpButton, &QPushButton::clicked, this, &manualAlignment::showHelp);
    connect(applyButton, &QPushButton::clicked, this, &manualAlignment::doAlignment);
    connect(cancelButton, &QPushButton::clicked, this, &manualAlignment::reject);
}

// The pyramids and tables are plain memory owned by the dialog; the widgets are children and are
// deleted by Qt. hideEvent normally released the pyramids already, and releasing them again here
// covers a dialog destroyed while visible.
manualAlignment::~manualAlignment()
{
    basePyramid.release();
    photoPyramid.release();
    maskPyramid.release();
    for (auto &table : displayTables)
        delete[] table;
    for (auto &table : gainTables)
        delete[] table;
}

void manualAlignment::defaultPins(alignPins_t &pins) const
{
    ::defaultPins(pins, project ? project->width : 0, project ? project->height : 0);
}

// Temporary copies carry the ending "-lmpx", whose five characters are cut off: "a.tif-lmpx" at EV
// 1 is listed as "a.tif [EV 1.00]".
QString manualAlignment::rowText(int photoIndex) const
{
    const imageInfo_t *photo = project->photos[photoIndex];
    QString name = QFileInfo(photo->path).fileName();
    if (name.endsWith(QLatin1String("-lmpx")))
        name.chop(5);
    return name + QStringLiteral(" [EV %1]").arg(photo->ev, 0, 'f', 2);
}

// Shows a pair's state in the list: no pins set yet, pins from the fallback that found a shift
// only and want a check, or pins set properly.
QIcon manualAlignment::rowIcon(const alignPins_t &pins) const
{
    return !pins.pinsSet ? deleteIcon : pins.shiftOnly ? helpIcon : okIcon;
}

int manualAlignment::currentMethod() const
{
    return methodOfRow(methodList->currentIndex());
}

// Returns the photo number stored in the item, or -1 when nothing is selected. In baseList row and
// number agree, as showEvent adds all photos in order.
int manualAlignment::basePhotoIndex() const
{
    return baseList->currentIndex() >= 0 ? baseList->currentData().toInt() : -1;
}

// Rows and photo numbers differ here because the base photo is left out of the list. With five
// photos and base 2, rows 0, 1, 2, 3 mean photos 0, 1, 3, 4. A row outside the list gives -1,
// which callers must check before indexing.
int manualAlignment::photoIndexOfRow(int row) const
{
    return row >= 0 && row < photoList->count() ? photoList->itemData(row).toInt() : -1;
}

// Ends the dialog after an error. The failing flag makes the rest of the running handler and later
// readPhoto calls stop, and the message is queued, so it appears after showEvent or the selection
// handler has returned instead of inside it.
void manualAlignment::failAndReject(int type, const QString &text)
{
    failing = true;
    // Undoes the wait cursor that the selection handlers set before readPhoto. This is why they
    // return at once when readPhoto gives false, without restoring the cursor a second time.
    QApplication::restoreOverrideCursor();
    QMetaObject::invokeMethod(
        this,
        [this, type, text] {
            styledMessageBox box(this, type, text, mbOk);
            box.exec();
            styledDialog::reject();
        },
        Qt::QueuedConnection);
}

// Loads a photo into the given pyramid and brings its levels up to date. On failure it has already
// arranged the message and the closing of the dialog, so a caller just returns. Once failing is
// set it does nothing, which prevents a second message.
bool manualAlignment::readPhoto(int photoIndex, pyramid &target)
{
    if (failing)
        return false;
    if (photoIndex < 0 || photoIndex >= project->photos.size() ||
        !project->readFromTempFile(project->photos[photoIndex], 0, &target, 0)) {
        // Stale pixels of the last pair would be taken for this photo.
        target.clear();
        failAndReject(mbError, tr("Cannot read temporary file."));
        return false;
    }
    target.updateLevels(0, false, -1);
    return true;
}

// Prepares the dialog each time the program shows it; a spontaneous event, such as restoring a
// minimised window, skips this. In order: size, check of the kept pins, memory, lists, pins,
// photos and method. Each stage after the memory runs only while failing is false, as the dialog
// is then about to close.
void manualAlignment::showEvent(QShowEvent *event)
{
    if (!event->spontaneous() && project) {
        failing = false;
        const QRect screen = availableGeometryOf(parentWidget() ? parentWidget() : this);
        int w = screen.width(), h = screen.height();
        // The minimum size is 85 percent of the screen when that leaves enough room: 1920 by 1080
        // gives 1632 by 918. A 1280 by 720 screen is below the height limit, so the dialog takes
        // all of it.
        if (w >= 1024 && h >= 800) {
            w = int(w * 0.85);
            h = int(h * 0.85);
        }
        setMinimumSize(w, h);
        adjustSize();
        autoPinsFailed = false;
        const int n = project->photos.size();
        QList<uint32_t> ids;
        for (const imageInfo_t *photo : project->photos)
            ids << uint32_t(photo->id);
        // The project's flag is cleared from outside when pins no longer apply, for example by the
        // reset hook. reinitOnShow governs the controls and the base choice as well, so it can be
        // set while the pins themselves are kept.
        if (!project->manualPinsReady)
            reinitOnShow = true;
        if (ids != shownIds || project->width != shownWidth || project->height != shownHeight) {
            // Another photo set, or photos transformed since: the kept pins belong to other pictures.
            reinitOnShow = true;
            project->manualPinsReady = false;
        }
        if (n < 2) {
            failAndReject(mbWarning, tr("Manual alignment needs at least two photos."));
        } else {
            // Uses as many levels as the HDR image has when there is one, but no more than the
            // photo size allows: 9 wanted with 7 possible gives 7. The inner max keeps the upper
            // bound at 1 or more, since std::clamp needs its bounds in order.
            const int levels =
                std::clamp(project->hdr.hdrImage.levelCnt > 0 ? project->hdr.hdrImage.levelCnt
                                                              : maxPyramidLevels(project->width, project->height),
                           1, std::max(1, maxPyramidLevels(project->width, project->height)));
            basePyramid.release();
            photoPyramid.release();
            maskPyramid.release();
            if (!basePyramid.makePyramid(project->width, project->height, levels, 2, 3) ||
                !photoPyramid.makePyramid(project->width, project->height, levels, 2, 3) ||
                !maskPyramid.makePyramid(project->width, project->height, levels, 1, 1)) {
                // One failed allocation gives up all three, so no partly built set stays in memory
                // behind the error message.
                basePyramid.release();
                photoPyramid.release();
                maskPyramid.release();
                failAndReject(mbError, tr("Not enough memory!"));
            }
        }
        if (!failing) {
            shownIds = ids;
            shownWidth = project->width;
            shownHeight = project->height;
            {
                // Changing the current row would call baseSelectionChanged, which asks whether to
                // drop the pins. Blocking the signals lets the list be rebuilt silently, keeping
                // the former row where it still exists.
                const QSignalBlocker block(baseList);
                const int row = std::max(0, baseList->currentIndex());
                baseList->clear();
                for (int i = 0; i < n; ++i)
                    baseList->addItem(rowText(i), i);
                baseList->setCurrentIndex(std::min(row, n - 1));
            }
            if (reinitOnShow) {
                {
                    const QSignalBlocker block(baseList);
                    baseList->setCurrentIndex(std::clamp(int(project->photos.midId), 0, n - 1));
                }
                // Kept as the row to go back to when the user later refuses a change of base
                // photo.
                previousBaseRow = baseList->currentIndex();
                if (!project->manualPinsReady) {
                    // One pair for each photo except the base, so n photos need n - 1 pairs, all
                    // starting at the default pins.
                    pairs.clear();
                    for (int i = 0; i < n - 1; ++i) {
                        alignPins_t pins;
                        defaultPins(pins);
                        pairs << pins;
                    }
                    project->manualPinsReady = true;
                }
                // The controls are reset without their slots running, because the photos those
                // slots would redraw are not loaded yet; baseSelectionChanged below does the
                // drawing.
                const QSignalBlocker b1(baseGamma), b2(photoGamma), b3(autoContrastCheck), b4(differenceButton),
                    b5(previewView);
                baseGamma->setValue(1.0);
                photoGamma->setValue(1.0);
                autoContrastCheck->setChecked(settingsStore ? settingsStore->alignment.autoContrast : false);
                differenceButton->setChecked(true);
                previewView->area->previewMode = 1;
                paintButton->setChecked(false);
            }
            // pairs is looked up by photoList row, so it must cover each photo except the base.
            while (pairs.size() < n - 1) {
                alignPins_t pins;
                defaultPins(pins);
                pairs << pins;
            }
            // Passing true skips the question and keeps the pins. The call reads two photos and
            // can fail, hence the new test of failing below.
            baseSelectionChanged(true);
        }
        if (!failing) {
            enableControls(true);
            if (reinitOnShow) {
                {
                    // The stored method is turned into a row silently, then methodChanged is
                    // called by hand with repaint off. Letting the signal through would repaint
                    // everything and would not fire at all when the row is already the current
                    // one.
                    const QSignalBlocker block(methodList);
                    methodList->setCurrentIndex(rowOfMethod(settingsStore ? settingsStore->alignment.method : 3));
                }
                methodChanged(methodList->currentIndex(), false);
                updatePreviewTransforms();
                calculateScore();
            }
        }
    }
    paintButton->setChecked(false);
    styledDialog::showEvent(event);
    if (!event->spontaneous()) {
        auto key = openRegistryKey();
        QRect geometry = key->value(QStringLiteral("Alignment/WindowGeometry"), QRect()).toRect();
        fitToScreen(this, geometry);
        if (key->value(QStringLiteral("Alignment/WindowMaximized"), false).toBool())
            setMaximized(true);
        if (!failing && reinitOnShow) {
            // The fit scale needs the views' final sizes, which the layout gives once shown.
            QTimer::singleShot(0, this, [this] {
                photoZoom->setFitScale(baseView->fitPercent());
                photoZoom->setFit();
                previewZoom->setFitScale(previewView->fitPercent());
                previewZoom->setFit();
            });
        }
        // Cleared last, because the zoom reset above still reads it. From here on a later show
        // keeps pins, gamma and zoom, unless the photos change or the reset hook sets the flag
        // again.
        if (!failing) {
            reinitOnShow = false;
            alignAllButton->setFocus();
        }
    }
}

// Drops the images but keeps pairs and the shown sizes, so reopening can continue where the user
// stopped. A spontaneous hide, such as minimising, must not do this: the matching show would not
// load the photos again.
void manualAlignment::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        // The views were handed these pyramids, so they let go of their images before the memory
        // is released.
        for (manualAlignmentWorkspace *view : {baseView, photoView, previewView})
            view->clearImages();
        basePyramid.release();
        photoPyramid.release();
        maskPyramid.release();
        if (settingsStore) {
            settingsStore->alignment.autoContrast = autoContrastCheck->isChecked();
            settingsStore->alignment.method = currentMethod();
        }
        auto key = openRegistryKey();
        // A maximised window stores the geometry it had before, so that leaving the maximised
        // state next time returns to a sensible size.
        key->setValue(QStringLiteral("Alignment/WindowGeometry"), maximized ? normalGeometry : geometry());
        key->setValue(QStringLiteral("Alignment/WindowMaximized"), maximized);
    }
    styledDialog::hideEvent(event);
}

// While a worker is set, closing is refused: the job uses the project and may hold a pointer to
// maskPyramid, which hideEvent would release. reject applies the same rule for Cancel and Esc.
void manualAlignment::closeEvent(QCloseEvent *event)
{
    if (worker) {
        event->ignore();
        return;
    }
    styledDialog::closeEvent(event);
}

void manualAlignment::reject()
{
    if (worker)
        return;
    styledDialog::reject();
}

void manualAlignment::enableControls(bool on)
{
    // The lower pane stays partly live for Cancel and help, so its controls are switched one by one;
    // the centre buttons follow the method's pin count when they come back.
    upperPane->setEnabled(on);
    // Cancel and help are left out of this list on purpose. Cancel can still be pressed during a
    // job, but reject returns without effect until the worker is gone.
    QWidget *lowerControls[] = {averageButton, differenceButton, resultButton,   basePhotoButton, previewView,
                                photoZoom,     previewZoom,      baseGamma,      photoGamma,      autoContrastCheck,
                                methodList,    autoCropCheck,    skipRoughCheck, paintButton,     clearButton};
    for (QWidget *w : lowerControls)
        w->setEnabled(on);
    const int row = methodList->currentIndex();
    for (int i = 0; i < 5; ++i)
        centreButtons[i]->setEnabled(on && centreButtonAvailable(i, row));
    // The action buttons also need a selected base and photo, since the jobs they start index by
    // these selections.
    const bool ready = on && baseList->currentIndex() >= 0 && photoList->currentIndex() >= 0;
    for (QPushButton *b : {resetPairButton, resetAllButton, alignPairButton, alignAllButton, applyButton})
        b->setEnabled(ready);
}

// Calls must come in pairs, as Qt keeps override cursors on a stack and each true pushes one that
// a false pops. Disabling the controls keeps the user from changing pins or the method while the
// worker runs.
void manualAlignment::setBusy(bool on)
{
    if (on) {
        progressBar->show();
        enableControls(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
        progressBar->hide();
        enableControls(true);
    }
}

// The view draws from its own copy of the pins. After changing pairs from code this must be called
// for both views; a pin dragged in a view is already up to date there.
static void setViewPins(manualAlignmentWorkspace *view, const QPointF *pins)
{
    std::copy(pins, pins + 4, view->area->pins);
}

void manualAlignment::baseSelectionChanged()
{
    baseSelectionChanged(false);
}

// Loads the base photo, rebuilds the list of photos to align, then loads the first of them. onShow
// is true when showEvent calls it, which keeps the pins and skips the question. It works in two
// passes, so that the base photo is on screen before the second read from disk.
void manualAlignment::baseSelectionChanged(bool onShow)
{
    if (!onShow) {
        styledMessageBox box(this, mbConfirmation,
                             tr("By changing the base photo you'll reset the current alignment pins. Do you wish to "
                                "proceed?"),
                             mbYes | mbNo);
        if (box.exec() != mbYes) {
            // The list already shows the new choice, so refusing must put the old row back,
            // silently or the question would come up again.
            const QSignalBlocker block(baseList);
            baseList->setCurrentIndex(previousBaseRow);
            return;
        }
        // The pins refer to the old base photo, and the rows shift with the base as well: with
        // base 0, row 0 is photo 1, with base 1 it is photo 0. Nothing can be carried over.
        for (alignPins_t &pins : pairs)
            defaultPins(pins);
        // Lets the closed message box vanish from the screen before the slow work starts, while
        // leaving user input in the queue so that no second change slips in.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // redrawView would otherwise run for each slider and draw with a photo that is about to be
        // replaced.
        const QSignalBlocker b1(baseGamma), b2(photoGamma);
        baseGamma->setValue(1.0);
        photoGamma->setValue(1.0);
    }
    if (!readPhoto(basePhotoIndex(), basePyramid))
        return;
    baseView->setImage(basePyramid);
    baseView->area->maskImage = maskPyramid;
    // The brush radius is 5 percent of the longer side, converted to pixels of the level the mask
    // is painted on. For 6000 pixels and level 2 this is 300 / 4 = 75. The cursor is made
    // afterwards because it depends on the radius.
    const int l = maskPaintLevel(maskPyramid.levelCnt);
    for (manualAlignmentWorkspace *view : {baseView, photoView}) {
        view->area->brushRadius = int(std::max(project->width, project->height) * 0.05 / double(1 << l));
        view->area->makeBrushCursor();
    }
    {
        // The list is refilled silently; selecting row 0 would otherwise start
        // toAlignSelectionChanged, whose work the rest of this method does itself.
        const QSignalBlocker block(photoList);
        photoList->clear();
        const int base = basePhotoIndex();
        int row = 0;
        for (int i = 0; i < project->photos.size(); ++i) {
            if (i == base)
                continue;
            photoList->addItem(row < pairs.size() ? rowIcon(pairs[row]) : deleteIcon, rowText(i), i);
            ++row;
        }
        photoList->setCurrentIndex(0);
    }
    const int current = photoList->currentIndex();
    if (current < 0 || current >= pairs.size()) {
        QApplication::restoreOverrideCursor();
        return;
    }
    // First pass: pins and base photo are shown now, while the photo to align is still to be read.
    setViewPins(baseView, pairs[current].basePins);
    setViewPins(photoView, pairs[current].photoPins);
    baseView->refreshView(true);
    photoView->refreshView(false);
    centerToggled();
    pinMoved(-1, QPointF());
    QApplication::restoreOverrideCursor();
    enableControls(true);
    // No earlier row counts while the base is changing. toAlignSelectionChanged copies base pins
    // from this row, and those would belong to the former base photo.
    previousPhotoRow = -1;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    previousButton->setEnabled(current > 0);
    nextButton->setEnabled(current < photoList->count() - 1);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const QSignalBlocker block(photoGamma);
        photoGamma->setValue(1.0);
    }
    // Must come before both table builds, which read the gains and the baseIsAdjusted flag that it
    // sets.
    updateHistogramMatch();
    buildDisplayLut(true);
    buildDisplayLut(false);
    if (!readPhoto(photoIndexOfRow(current), photoPyramid))
        return;
    updatePreviewTransforms();
    photoView->setImage(photoPyramid);
    photoView->area->maskImage = maskPyramid;
    // The preview combines two photos: the base is its main image and the photo to align is the
    // second one, moved by the transforms from updatePreviewTransforms.
    previewView->setImage(basePyramid);
    previewView->area->secondImage = photoPyramid;
    previewView->area->lastClickedPin = -1;
    setViewPins(baseView, pairs[current].basePins);
    setViewPins(photoView, pairs[current].photoPins);
    for (manualAlignmentWorkspace *view : {baseView, photoView, previewView})
        view->refreshView(true);
    centerToggled();
    calculateScore();
    // With -1 no pin is changed; the call serves to refresh the transforms, the preview and the
    // score together.
    pinMoved(-1, QPointF());
    QApplication::restoreOverrideCursor();
    enableControls(true);
    previousPhotoRow = photoList->currentIndex();
    previousBaseRow = baseList->currentIndex();
}

// Runs when another photo is picked, by the list or by the previous and next buttons. It repeats
// the second pass of baseSelectionChanged, with the base photo staying loaded, and returns early
// when the row has no pair.
void manualAlignment::toAlignSelectionChanged()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int current = photoList->currentIndex();
    previousButton->setEnabled(current > 0);
    nextButton->setEnabled(current < photoList->count() - 1);
    if (current < 0 || current >= pairs.size())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const QSignalBlocker block(photoGamma);
        photoGamma->setValue(1.0);
    }
    updateHistogramMatch();
    buildDisplayLut(true);
    buildDisplayLut(false);
    if (!readPhoto(photoIndexOfRow(current), photoPyramid))
        return;
    updatePreviewTransforms();
    photoView->setImage(photoPyramid);
    photoView->area->maskImage = maskPyramid;
    previewView->setImage(basePyramid);
    previewView->area->secondImage = photoPyramid;
    previewView->area->lastClickedPin = -1;
    // A pair without pins takes over the base pins of the pair shown before, so features marked
    // once on the base photo need not be marked again. The photo pins stay as they are and pinsSet
    // stays false, so the pair still counts as untouched.
    if (!pairs[current].pinsSet && previousPhotoRow >= 0 && previousPhotoRow < pairs.size())
        std::copy(pairs[previousPhotoRow].basePins, pairs[previousPhotoRow].basePins + 4, pairs[current].basePins);
    setViewPins(baseView, pairs[current].basePins);
    setViewPins(photoView, pairs[current].photoPins);
    for (manualAlignmentWorkspace *view : {baseView, photoView, previewView})
        view->refreshView(true);
    centerToggled();
    calculateScore();
    pinMoved(-1, QPointF());
    QApplication::restoreOverrideCursor();
    enableControls(true);
    previousPhotoRow = current;
}

// Changing the row is enough, as the list's signal then loads the photo. In an empty list the
// index is -1, so neither this method nor nextToAlign does anything.
void manualAlignment::previousToAlign()
{
    if (photoList->currentIndex() >= 1)
        photoList->setCurrentIndex(photoList->currentIndex() - 1);
}

void manualAlignment::nextToAlign()
{
    if (photoList->currentIndex() < photoList->count() - 1)
        photoList->setCurrentIndex(photoList->currentIndex() + 1);
}

void manualAlignment::showHelp()
{
    styledMessageBox box(
        this, mbInformation,
        "<html>" +
            tr("Select the transformation method and the base photo to which the others will be aligned, then choose "
               "either manual or automatic alignment.<br><br>For manual alignment, set all required pins so that they "
               "mark the same features on both the image being aligned and the base image. You can move pins by "
               "left-clicking and dragging with the mouse, or, for fine-tuning, at high zoom right-click to enter "
               "keyboard mode and use the arrow keys. To exit keyboard mode, right-click away from the pin or press "
               "Enter or Esc.<br><br>You can also set a pin to stick to the workspace center, which helps when "
               "zooming in and out. Additionally, you can adjust the gamma or enable automatic contrast to make "
               "differently exposed images more similar, making the difference view in the preview area easier to "
               "observe.") +
            "</html>",
        mbOk);
    box.exec();
}

// Stores a dragged pin in the current pair and refreshes what depends on it. sender() tells which
// photo the pin belongs to. Other methods call this with n = -1 to get the refresh alone.
void manualAlignment::pinMoved(int n, QPointF pos)
{
    const int current = photoList->currentIndex();
    if (n >= 0 && n < 4 && current >= 0 && current < pairs.size()) {
        alignPins_t &pins = pairs[current];
        if (sender() == baseView)
            pins.basePins[n] = pos;
        else if (sender() == photoView)
            pins.photoPins[n] = pos;
        // Moving a single pin marks the whole pair as set by hand. It also ends the shift-only
        // state, so the icon no longer asks for a check.
        if (!pins.pinsSet || pins.shiftOnly) {
            photoList->setItemIcon(current, okIcon);
            pins.pinsSet = true;
            pins.shiftOnly = false;
        }
    }
    updatePreviewTransforms();
    previewView->redrawImage();
    calculateScore();
}

// Turns the checked button into a pin number, with button 3 giving pin 2, and has both views
// centre on it. -1 stands for the image centre.
void manualAlignment::centerToggled()
{
    int p = -1;
    for (int i = 1; i < 5; ++i)
        if (centreButtons[i]->isChecked())
            p = i - 1;
    for (manualAlignmentWorkspace *view : {baseView, photoView})
        view->centreOnPin(p);
}

void manualAlignment::methodChanged(int i)
{
    methodChanged(i, true);
}

// Applies the pin count of the chosen row to both views. repaint is false while showEvent is still
// preparing the dialog, when the score is enough; otherwise the views are drawn again too.
void manualAlignment::methodChanged(int i, bool repaint)
{
    // Starts at 2 because the centre and the first pin are available with every method.
    for (int b = 2; b < 5; ++b)
        centreButtons[b]->setEnabled(centreButtonAvailable(b, i));
    const int count = pinCountOfRow(i);
    // The pin the views were centred on may not exist with the new method. setChecked doesn't emit
    // clicked, so centerToggled is called by hand.
    centreButtons[0]->setChecked(true);
    centerToggled();
    for (manualAlignmentWorkspace *view : {baseView, photoView})
        view->area->pinCount = count;
    updatePreviewTransforms();
    if (repaint) {
        for (manualAlignmentWorkspace *view : {baseView, photoView})
            view->refreshView(view->area->imageShown);
        pinMoved(-1, QPointF());
    } else {
        calculateScore();
    }
}

void manualAlignment::calculateScore()
{
    const int current = photoList->currentIndex();
    if (current < 0 || current >= pairs.size() || !project)
        return;
    const int m = currentMethod();
    const int score = pairScore(pairs[current], m, project->width, project->height);
    scoreLabel->setText(QStringLiteral("<b>%1 / 100</b>").arg(score));
    // Score and hint appear just for the perspective method, where pin placement matters most, and
    // just on screens with more than 700 rows, as they need extra height.
    const bool visible = m == 3 && availableGeometryOf(parentWidget() ? parentWidget() : this).height() > 700;
    scoreLabel->setVisible(visible);
    hintLabel->setVisible(visible);
}

void manualAlignment::reset()
{
    styledMessageBox box(this, mbConfirmation,
                         tr("Are you sure you want to reset pin positions for the currently opened photo pair?"),
                         mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    const int current = photoList->currentIndex();
    if (current < 0 || current >= pairs.size())
        return;
    defaultPins(pairs[current]);
    setViewPins(baseView, pairs[current].basePins);
    setViewPins(photoView, pairs[current].photoPins);
    for (manualAlignmentWorkspace *view : {baseView, photoView})
        view->refreshView(view->area->imageShown);
    // pinMoved(-1) below leaves the list alone, so the icon has to be set here.
    photoList->setItemIcon(current, deleteIcon);
    centerToggled();
    pinMoved(-1, QPointF());
}

void manualAlignment::resetAll()
{
    styledMessageBox box(this, mbConfirmation, tr("Are you sure you want to reset pin positions for all photo pairs?"),
                         mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    // Rows and pairs run in parallel, so the same index serves both. The views then need the new
    // pins of the current pair alone.
    for (int row = 0; row < pairs.size(); ++row) {
        defaultPins(pairs[row]);
        photoList->setItemIcon(row, deleteIcon);
    }
    const int current = photoList->currentIndex();
    if (current >= 0 && current < pairs.size()) {
        setViewPins(baseView, pairs[current].basePins);
        setViewPins(photoView, pairs[current].photoPins);
    }
    for (manualAlignmentWorkspace *view : {baseView, photoView})
        view->refreshView(view->area->imageShown);
    centerToggled();
    pinMoved(-1, QPointF());
}

// Starts one of two jobs on a new thread: applying the transforms, or finding pins automatically.
// For the second, toAlign names a single photo, or is -1 with photoIndices listing them all. All
// data is given to the worker before the thread starts.
void manualAlignment::startWorker(bool apply, int toAlign, const QList<int> &photoIndices, int method, int64_t maximum)
{
    // The count of steps is 64 bits wide but a progress bar takes an int, so large values are
    // capped rather than wrapped to a negative range.
    progressBar->setRange(0, int(std::min<int64_t>(maximum, INT32_MAX)));
    progressBar->setValue(0);
    setBusy(true);
    workerThread = new QThread();
    // Applying always passes the mask; the automatic search gets it just while the paint button is
    // checked, and a null pointer otherwise.
    pyramid *mask = apply || paintButton->isChecked() ? &maskPyramid : nullptr;
    worker = new alignmentWorker(project, mask);
    worker->setParams(basePhotoIndex(), toAlign, photoIndices, method, apply && autoCropCheck->isChecked(),
                      skipRoughCheck->isChecked());
    if (apply) {
        const int base = basePhotoIndex();
        // The base photo has no pair and no pins, so it gets a default transform. The others are
        // filled in below, indexed by photo number and not by row.
        worker->transforms[base] = alignTransform_t();
        auto logTransform = [](int p, const alignTransform_t &t) {
            logMessage("AI %d\n", p);
            const double c[8] = {t.a, t.b, t.c, t.d, t.e, t.f, t.g, t.h};
            for (int i = 0; i < 8; ++i)
                logMessage("ai[%d]=%lf\n", i, c[i]);
            logMessage("\n");
        };
        logTransform(base, worker->transforms[base]);
        for (int row = 0; row < photoList->count() && row < pairs.size(); ++row) {
            const int p = photoIndexOfRow(row);
            float photo[4][2], basePts[4][2];
            for (int j = 0; j < 4; ++j) {
                photo[j][0] = float(pairs[row].photoPins[j].x());
                photo[j][1] = float(pairs[row].photoPins[j].y());
                basePts[j][0] = float(pairs[row].basePins[j].x());
                basePts[j][1] = float(pairs[row].basePins[j].y());
            }
            double t[8];
            // The photo's pins go in first and the base pins second; this order sets the direction
            // of the transform. The eight results become the fields a to h.
            transformFromPins(worker->method, photo, basePts, t);
            worker->transforms[p] = alignTransform_t{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
            logTransform(p, worker->transforms[p]);
        }
    }
    // Moving the worker makes its slot run on the new thread once started fires. Qt moves only
    // objects without a parent, so the dialog must not be made its parent.
    worker->moveToThread(workerThread);
    if (apply) {
        connect(workerThread, &QThread::started, worker, &alignmentWorker::doApplyAlignment);
        connectWorkerThread(worker, workerThread, this, [this] { doAlignmentFinished(); });
    } else {
        connect(workerThread, &QThread::started, worker, &alignmentWorker::doAutoAlign);
        connectWorkerThread(worker, workerThread, this, [this] { autoPinsFinished(); });
    }
    // The worker now lives in another thread, so Qt queues this signal and the progress bar is
    // changed in the dialog's own thread.
    connect(worker, &alignmentWorker::incProgress, this, &manualAlignment::incProgressSlot);
    workerThread->start(QThread::InheritPriority);
}

// Serves both align buttons and tells them apart by sender(). It asks first when at least one pair
// has pins, even if that is not the current pair.
void manualAlignment::autoPins()
{
    if (worker || !project)
        return;
    const int m = currentMethod();
    const int n = project->photos.size();
    const bool any = std::any_of(pairs.begin(), pairs.end(), [](const alignPins_t &p) { return p.pinsSet; });
    const bool all = sender() == alignAllButton;
    if (any) {
        styledMessageBox box(this, mbConfirmation,
                             all ? tr("Are you sure you want to automatically set the pins for all the photo pairs? "
                                      "This will reset your current settings.")
                                 : tr("Are you sure you want to automatically set the pins for the current pair of "
                                      "photos? This will reset your current settings."),
                             mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    QList<int> photoIndices;
    int toAlign = -1;
    if (all) {
        for (int row = 0; row < photoList->count(); ++row)
            photoIndices << photoIndexOfRow(row);
    } else {
        toAlign = photoIndexOfRow(photoList->currentIndex());
    }
    autoPinsSenderAll = all;
    startWorker(false, toAlign, photoIndices, m, autoPinsProgressMaximum(all, m, n, project->height));
}

// Runs in the dialog's thread after the search: copies the found pins into pairs and the views,
// ends the busy state, deletes the worker and reports the outcome last, when the dialog is usable
// again.
void manualAlignment::autoPinsFinished()
{
    if (!worker)
        return;
    const bool status = worker->status;
    const bool shiftOnlyUsed = worker->shiftOnlyUsed;
    const QString errorText = worker->errorText;
    if (status) {
        for (int row = 0; row < photoList->count() && row < pairs.size(); ++row) {
            const int p = photoIndexOfRow(row);
            // After a search for a single photo the worker's arrays hold a result for that photo
            // alone, so the other pairs keep their pins.
            if (worker->toAlign != -1 && p != worker->toAlign)
                continue;
            // The worker's results are read by photo number, and the code limits these to 200
            // entries.
            if (p < 0 || p > 199)
                continue;
            alignPins_t &pins = pairs[row];
            for (int j = 0; j < 4; ++j) {
                pins.basePins[j] = QPointF(worker->basePins[p][j][0], worker->basePins[p][j][1]);
                pins.photoPins[j] = QPointF(worker->photoPins[p][j][0], worker->photoPins[p][j][1]);
            }
            pins.shiftOnly = worker->shiftOnly[p];
            pins.pinsSet = true;
            photoList->setItemIcon(row, rowIcon(pins));
        }
        const int current = photoList->currentIndex();
        if (current >= 0 && current < pairs.size()) {
            setViewPins(baseView, pairs[current].basePins);
            setViewPins(photoView, pairs[current].photoPins);
        }
        for (manualAlignmentWorkspace *view : {baseView, photoView})
            view->refreshView(true);
        centerToggled();
        pinMoved(-1, QPointF());
    }
    setBusy(false);
    // An object may be deleted directly only in the thread it belongs to; otherwise deleteLater
    // hands the deletion to its own thread. Its end also quits the worker thread. The results were
    // copied out above because the worker must not be read after this.
    if (worker->thread() == QThread::currentThread())
        delete worker;
    else
        worker->deleteLater();
    worker = nullptr;
    workerThread = nullptr;
    if (status && shiftOnlyUsed) {
        styledMessageBox box(this, mbWarning,
                             tr("The alignment might have failed because too few matching features were found. "
                                "Shift-only alignment was used for the affected photos. Please check the pins and "
                                "adjust them manually if needed."),
                             mbOk);
        box.exec();
    } else if (!status) {
        // installManualAlignment passes this flag to its caller as photosChanged. It stays set
        // until the next show.
        autoPinsFailed = true;
        if (!errorText.isEmpty()) {
            styledMessageBox box(this, mbError, errorText, mbOk);
            box.exec();
        } else {
            styledMessageBox box(this, mbWarning,
                                 tr("The alignment might have failed because too few matching features were found. "
                                    "Please check the pins and adjust them manually."),
                                 mbOk);
            box.exec();
        }
    }
}

// Asks before applying when a listed pair has no pins set, since such a photo would be transformed
// by its default or carried-over pins.
void manualAlignment::doAlignment()
{
    if (worker || !project)
        return;
    const bool untouched = std::any_of(pairs.begin(), pairs.begin() + std::min(pairs.size(), photoList->count()),
                                       [](const alignPins_t &p) { return !p.pinsSet; });
    if (untouched) {
        styledMessageBox box(this, mbConfirmation,
                             tr("Are you sure you want to apply manual alignment? There are still photos for which "
                                "the pins were not set."),
                             mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    startWorker(true, -1, QList<int>(), currentMethod(), applyProgressMaximum(project->photos.size(), project->height));
}

void manualAlignment::doAlignmentFinished()
{
    if (!worker)
        return;
    const bool status = worker->status;
    const QString errorText = worker->errorText;
    // Read before the worker goes. Without automatic cropping the offset is 0, 0.
    const int x0 = worker->autoCrop ? worker->cropLeft : 0, y0 = worker->autoCrop ? worker->cropTop : 0;
    if (worker->thread() == QThread::currentThread())
        delete worker;
    else
        worker->deleteLater();
    worker = nullptr;
    workerThread = nullptr;
    setBusy(false);
    if (status) {
        // The photos now start at the crop corner, so the pins are moved to match and stay usable
        // when the dialog is opened again.
        for (alignPins_t &pins : pairs)
            movePinsIntoCrop(pins, x0, y0);
        // The cropped photos are the ones these pins now describe.
        shownWidth = project->width;
        shownHeight = project->height;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        accept();
    } else if (!errorText.isEmpty()) {
        styledMessageBox box(this, mbError, errorText, mbOk);
        box.exec();
    }
}

void manualAlignment::incProgressSlot(int inc)
{
    progressBar->setValue(progressBar->value() + inc);
}

void manualAlignment::previewModeChange()
{
    previewModeChange(true);
}

void manualAlignment::previewModeChange(bool redraw)
{
    // The order of this array defines the preview mode numbers: average 0, difference 1, result 2,
    // base photo 3. showEvent sets mode 1 directly and depends on it.
    const QPushButton *modes[4] = {averageButton, differenceButton, resultButton, basePhotoButton};
    for (int i = 0; i < 4; ++i)
        if (modes[i]->isChecked())
            previewView->area->previewMode = i;
    if (redraw)
        previewView->redrawImage();
}

// Computes the current pair's transform for each of 16 levels, for drawing at different zooms, and
// a single full-size one for the other pairs, which the common crop needs. The results go into the
// preview's area without a redraw; that is left to the caller.
void manualAlignment::updatePreviewTransforms()
{
    if (!project || baseList->currentIndex() < 0 || photoList->currentIndex() < 0)
        return;
    const int m = currentMethod();
    // Indexed by photo number, hence the range check on p below. The base photo's entry keeps its
    // default value.
    alignTransform_t perPhoto[200];
    alignTransform_t levels[16];
    const int current = photoList->currentIndex();
    for (int row = 0; row < photoList->count() && row < pairs.size(); ++row) {
        const int p = photoIndexOfRow(row);
        if (p < 0 || p > 199)
            continue;
        if (row == current) {
            previewTransforms(pairs[row], m, 16, levels);
            perPhoto[p] = levels[0];
        } else {
            previewTransforms(pairs[row], m, 1, &perPhoto[p]);
        }
    }
    int x0 = 0, y0 = 0, x1 = project->width - 1, y1 = project->height - 1;
    if (autoCropCheck->isChecked() && !commonCropRect(project, basePhotoIndex(), m, perPhoto, &x0, &y0, &x1, &y1)) {
        // Without a common area the whole frame is shown untinted rather than a half-searched rectangle.
        x0 = y0 = 0;
        x1 = project->width - 1;
        y1 = project->height - 1;
    }
    manualAlignmentArea *area = previewView->area;
    area->model = m;
    std::copy(levels, levels + 16, area->transforms);
    area->cropX1 = x0;
    area->cropY1 = y0;
    area->cropX2 = x1;
    area->cropY2 = y1;
}

void manualAlignment::autoCropChanged()
{
    updatePreviewTransforms();
    redrawView();
}

// Rebuilds just the tables that the changed control affects. The preview is drawn in each case
// because it mixes both photos.
void manualAlignment::redrawView()
{
    QObject *from = sender();
    if (from == baseGamma) {
        buildDisplayLut(true);
        baseView->redrawImage();
    } else if (from == photoGamma) {
        buildDisplayLut(false);
        photoView->redrawImage();
    } else if (from == autoContrastCheck) {
        // Switching automatic contrast puts both gammas back to 1.0, so the two corrections don't
        // add up. The sliders are blocked, as each would otherwise call this slot again.
        const QSignalBlocker b1(baseGamma), b2(photoGamma);
        baseGamma->setValue(1.0);
        photoGamma->setValue(1.0);
        buildDisplayLut(true);
        buildDisplayLut(false);
        baseView->redrawImage();
        photoView->redrawImage();
    }
    previewView->redrawImage();
}

void manualAlignment::updateHistogramMatch()
{
    const int base = basePhotoIndex(), photo = photoIndexOfRow(photoList->currentIndex());
    if (!project || base < 0 || photo < 0)
        return;
    double *den[4] = {gainTables[4], gainTables[5], gainTables[6], gainTables[7]};
    double *num[4] = {gainTables[0], gainTables[1], gainTables[2], gainTables[3]};
    if (!project->prepareHistogramMatch(base, photo, den, num, &baseIsAdjusted)) {
        // Without a usable match, gains of 1.0 leave automatic contrast without effect rather than
        // using those of the previous pair.
        for (double *table : gainTables)
            std::fill(table, table + 4096, 1.0);
        baseIsAdjusted = false;
    }
}

// Fills the three channel tables of one photo from its gamma and, with automatic contrast on, its
// gains. For the photo to align and channel 1 this builds display table 4 from gain table 1; for
// the base it builds table 1 from gain table 5.
void manualAlignment::buildDisplayLut(bool base)
{
    const double g = base ? baseGamma->value() : photoGamma->value();
    const bool autoContrast = autoContrastCheck->isChecked();
    baseView->area->autoContrastLabel = autoContrast && baseIsAdjusted;
    photoView->area->autoContrastLabel = autoContrast && !baseIsAdjusted;
    for (int c = 0; c < 3; ++c)
        buildDisplayTable(displayTables[(base ? 0 : 3) + c], g,
                          autoContrast ? gainTables[(base ? 4 : 0) + c] : nullptr);
}

// Painting can be switched by the button or from within a view. The button is brought in line
// without firing toggled again, and the views are blocked so that setting their mode doesn't come
// back here.
void manualAlignment::paintingModeToggle(bool en)
{
    if (sender() != paintButton) {
        const QSignalBlocker block(paintButton);
        paintButton->setChecked(en);
    }
    const QSignalBlocker b1(baseView), b2(photoView);
    baseView->setPaintingModeEnabled(en);
    photoView->setPaintingModeEnabled(en);
}

void manualAlignment::clearMask()
{
    maskPyramid.clear();
    redrawAfterMaskPaint(QRect(), true);
}

void manualAlignment::redrawAfterMaskPaint()
{
    redrawAfterMaskPaint(QRect(), false);
}

void manualAlignment::redrawAfterMaskPaint(QRect region)
{
    redrawAfterMaskPaint(region, false);
}

// Carries a change of the mask through its levels and repaints. With both set, the two photo views
// are drawn; otherwise just the view that sent the signal, and where possible just the changed
// part, so that painting stays fluid.
void manualAlignment::redrawAfterMaskPaint(QRect region, bool both)
{
    if (maskPyramid.levelCnt <= 0)
        return;
    const int c = maskPaintLevel(maskPyramid.levelCnt);
    const QRect full = propagateMaskRegion(maskPyramid, c, region);
    if (both) {
        baseView->area->render(false, true);
        baseView->area->update();
        photoView->redrawImage();
        return;
    }
    // The shorter overloads call this directly, so sender() still names the view that emitted
    // painted. A call from elsewhere gives neither view and stops here.
    auto *view = qobject_cast<manualAlignmentWorkspace *>(sender());
    if (view != baseView && view != photoView)
        return;
    manualAlignmentArea *area = view->area;
    // A partial repaint needs a known region, a canvas that is current elsewhere and a valid
    // scale. If one is missing, the whole area is rendered below.
    if (!region.isEmpty() && !full.isEmpty() && !area->canvasStale && area->scale > 0) {
        const double s = area->scale;
        // Widens the region by about three screen pixels when zoomed out: at scale 0.25 it grows
        // by 12 photo pixels, which is 3 on screen. When zoomed in, int(1 / s) is 0 and the
        // minimum of 1 gives 3 photo pixels.
        const int grow = 3 * std::max(1, int(1 / s));
        const QRect g = full.adjusted(-grow, -grow, grow, grow);
        const int u = area->originLeft(), v = area->originTop();
        // Rounds outwards so that partly covered pixels are included; the + 1 is there because
        // QRect's right and bottom name the last pixel inside. At scale 0.25 and origin 10, photo
        // columns 88 to 211 become 32 to 63.
        const int left = int(std::floor(s * g.left() + u)), top = int(std::floor(s * g.top() + v));
        const int right = int(std::ceil(s * (g.right() + 1) + u)), bottom = int(std::ceil(s * (g.bottom() + 1) + v));
        const QRect device = QRect(QPoint(left, top), QPoint(right, bottom))
                                 .intersected(QRect(0, 0, area->deviceWidth, area->deviceHeight));
        if (device.isEmpty())
            return;
        area->render(false, true, device);
        // Rendering works in device pixels while update expects the widget's own units. At a ratio
        // of 1.5, device columns 30 to 59 become 20 to 40, again rounded outwards.
        const double r = zoomPanWorkspace::interfaceRatio();
        area->update(
            QRect(QPoint(int(std::floor(device.left() / r)), int(std::floor(device.top() / r))),
                  QPoint(int(std::ceil((device.right() + 1) / r)), int(std::ceil((device.bottom() + 1) / r)))));
        return;
    }
    area->render(false, true);
    area->update();
}

// During a stroke just the view being painted in was redrawn. When the stroke ends both are drawn,
// so the other view shows the same mask.
void manualAlignment::redrawAfterMaskPaintDone()
{
    baseView->area->render(false, true);
    baseView->area->update();
    photoView->redrawImage();
}

// Registers two hooks through which the HDR dialog opens this one and resets it, without knowing
// the class.
void installManualAlignment()
{
    generateHDRmanualSteps().manualAlignment = [](QWidget *parent, processingProject *project) {
        manualAlignResult_t result;
        manualAlignment *dialog = installedDialog.data();
        // A kept dialog is reused for the same parent and project, which preserves its pins. For
        // another parent or project a new one is made, and the earlier dialog stays with its own
        // parent.
        if (!dialog || dialog->parentWidget() != parent || dialog->project != project) {
            // One dialog per generation dialog, kept (with its pins) as long as that one lives.
            dialog = new manualAlignment(parent, project);
            installedDialog = dialog;
        }
        result.accepted = dialog->exec() == QDialog::Accepted;
        result.photosChanged = dialog->autoPinsFailed;
        result.crop = dialog->autoCropCheck->isChecked();
        return result;
    };
    generateHDRmanualSteps().resetManualAlignment = [] {
        if (installedDialog) {
            // Nothing is reset at once, since the dialog is normally hidden. Both flags take
            // effect at the next show: this one resets controls, base photo and zoom, and the
            // project's flag makes showEvent build new pins.
            installedDialog->reinitOnShow = true;
            if (installedDialog->project)
                installedDialog->project->manualPinsReady = false;
        }
    };
}

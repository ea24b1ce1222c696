/*
 * Builds and runs the modal dialog where a project's photos get their defringe, chromatic
 * aberration, distortion and vignetting corrections. The constructor creates the widgets once;
 * each real show then reloads the stored settings, refills the photo list, tries EXIF detection
 * photo by photo and chooses the advanced or the simple mode from the outcome. Control changes end
 * in paramsChanged() through the connections made by connectControls(), and hiding the window
 * writes the settings back. runLensCorrectionDialog() is the entry point: it reuses one dialog per
 * parent and project, and installLensCorrectionDialog() registers it as the lens correction step
 * of HDR generation.
 */
#include "gui/lens/lensCorrection.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKneePoints.h"
#include "engine/image/processingProject.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/generateHDR.h"
#include "gui/lens/filterOptions.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/lens/myComboBox_returnAccept.h"
#include "gui/lens/myTextSizeQPushButton.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledCloseButton.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

const char *const detectionWarningId = "{25B0BF74-725B-4304-AA9A-3FB0DE330A9B}";

// A coefficient slider: no caption (a label beside it names it), default button and editable value.
slider *coefficientSlider(QWidget *parent, double minimum, double maximum, double value, int decimals, double step)
{
    return new slider(parent, QString(), sliderDefaultButton | sliderEditable, 0, minimum, maximum, value, decimals,
                      step);
}

// A panel of named coefficient sliders in a grid without margins.
QWidget *coefficientPanel(QWidget *parent, const QList<QPair<QString, slider **>> &rows, double minimum, double maximum,
                          double value, int decimals, double step)
{
    auto *panel = new QWidget(parent);
    panel->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    // Each row carries the address of a member pointer, so the new slider lands directly in the
    // dialog's field. Those fields may be used only after the panel has been built.
    for (const auto &entry : rows) {
        *entry.second = coefficientSlider(panel, minimum, maximum, value, decimals, step);
        grid->addWidget(new QLabel(entry.first, panel), row, 0);
        grid->addWidget(*entry.second, row, 1);
        ++row;
    }
    return panel;
}

// The html tag makes Qt treat the tooltip as rich text, which it wraps to several lines; a long
// plain text would stay on one.
QString richTooltip(const QString &text)
{
    return "<html>" + text + "</html>";
}

} // namespace

lensCorrection::lensCorrection(QWidget *parent, processingProject *owningProject)
    : styledDialog(parent, false, true, true, true, true), project(owningProject), owner(parent)
{
    setTitle(tr("Lens correction"));
    setModal(true);
    centerOnTopLevel = true;
    // The crop entries are left, top, right and bottom with inclusive ends. From 0 to -1 is a
    // width of 0 pixels, so each rectangle stays empty until showEvent() sets the real image size.
    for (int i = 0; i < maxPhotos; ++i) {
        photoFocalLength[i] = 50;
        photoAperture[i] = 2;
        photoCropRect[0][i] = photoCropRect[1][i] = 0;
        photoCropRect[2][i] = photoCropRect[3][i] = -1;
    }
    // The trailing parentheses zero the table, and the size_t cast makes the product be computed
    // in that type. The dialog owns the array, and its size has to match the count that
    // rebuildDefringeTable() passes on.
    defringeTable = new double[size_t(defringeTableScale) * 360]();
    buildWindow();
    // The model combos have no connection to this method until connectControls() runs, so the
    // first choice of panels is made by hand. It comes before adjustSize() so that hidden panels
    // don't count in the window's size.
    applySliderVisibility();
    adjustSize();
}

lensCorrection::~lensCorrection()
{
    // The table is a plain array and has to be freed here; the widgets go with the dialog through
    // Qt's parent ownership.
    delete[] defringeTable;
    defringeTable = nullptr;
}

// Tells whether the running slot was triggered by the given control. Outside a signal call
// sender() is null, so without the null check a null control would match it.
bool lensCorrection::sentBy(const QObject *control) const
{
    return control && sender() == control;
}

// Both columns are built before the connections at the end, because those dereference the combos,
// sliders, buttons and menu actions which buildPreviewColumn() and buildControlColumn() create.
void lensCorrection::buildWindow()
{
    const double s = uiScale();
    const QRect screen = referenceAvailableGeometry();
    // The limit grows with the interface scale. At scale 1 a screen 1366 wide is narrow and gets a
    // panel of 280, while one 1920 wide gets 340. At scale 1.5 the limit is 2250, so the same 1920
    // is narrow and the panel is int(280 * 1.5) = 420.
    const bool narrowScreen = 1500 * s > screen.width();
    panelWidth = int((narrowScreen ? 280 : 340) * s);
    setMinimumSize(int(800 * s), int(600 * s));

    filterDialog = new filterOptions(this);

    auto *main = new QVBoxLayout(this);
    // The layout covers the whole dialog, title bar included, so the top margin has to add the
    // bar's height or the first row would lie under it.
    main->setContentsMargins(int(8 * s), titleBarHeight() + int(6 * s), int(8 * s), int(8 * s));
    auto *columns = new QHBoxLayout;
    columns->addWidget(buildPreviewColumn(), 1);
    columns->addWidget(buildControlColumn(), 0);
    main->addLayout(columns, 1);
    main->addSpacing(int(10 * s));

    creditLabel = new QLabel(this);
    creditLabel->setWordWrap(true);
    // Lets the label open the link in the browser by itself; otherwise it would only emit a signal
    // that nobody here handles.
    creditLabel->setOpenExternalLinks(true);
    creditLabel->setFixedWidth(panelWidth);
    creditLabel->setStyleSheet(applySkin(QStringLiteral("QLabel { color: #777777; }")));
    creditLabel->setText(applySkin(tr("Lumetra uses lens database from ") +
                                   "<a style=\"color: #588058\" href=\"https://lensfun.github.io/\">LensFun</a>" +
                                   tr(" under Creative Commons Attribution-ShareAlike 3.0 license.")));
    recorrectionWarning = new QLabel(tr("When applying lens correction please make sure that it hasn't been applied "
                                        "before (i.e. by the camera itself or by other software)."),
                                     this);
    recorrectionWarning->setWordWrap(true);
    recorrectionWarning->setStyleSheet(applySkin(QStringLiteral("QLabel { color: #777777; }")));
    recorrectionWarning->setMinimumWidth(int(1.5 * s * (narrowScreen ? 280 : 340)));
    recorrectionWarning->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    cropCheck = new QCheckBox(tr("Crop automatically"), this);
    cropCheck->setChecked(true);
    applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(creditLabel);
    bottom->addStretch();
    bottom->addWidget(recorrectionWarning);
    bottom->addStretch();
    bottom->addWidget(cropCheck);
    bottom->addWidget(applyButton);
    bottom->addWidget(cancelButton);
    main->addLayout(bottom);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->hide();
    main->addWidget(progressBar);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(250);

    // These connections are made once and last as long as the dialog, unlike those of
    // connectControls(). As modeCombo stays connected, a setCurrentIndex() on it in showEvent()
    // also runs changeMode(), provided the index really changes.
    connect(modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &lensCorrection::changeMode);
    connect(photoCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { showImageChanged(i); });
    // The final and the live signal lead to the same call here, whatever liveToneMapping says;
    // that setting only governs the live connections made in connectControls().
    connect(focalLengthSlider, &slider::valueChanged, this, [this] { setParams(); });
    connect(focalLengthSlider, &slider::valueChangedLive, this, [this] { setParams(); });
    connect(apertureSlider, &slider::valueChanged, this, [this] { setParams(); });
    connect(apertureSlider, &slider::valueChangedLive, this, [this] { setParams(); });
    connect(cropFactorSlider, &slider::valueChanged, this, [this] { paramsChanged(); });
    connect(cropFactorSlider, &slider::valueChangedLive, this, [this] { paramsChanged(); });
    connect(filterButton, &QPushButton::clicked, this, &lensCorrection::selectFilter);
    connect(newEntryAction, &QAction::triggered, this, &lensCorrection::newLensfunUser);
    connect(showUserFilesAction, &QAction::triggered, this, &lensCorrection::showLensfunUser);
    connect(showDatabaseFilesAction, &QAction::triggered, this, &lensCorrection::showLensfunDb);
    connect(reloadDatabaseAction, &QAction::triggered, this, &lensCorrection::reloadLensfunDb);
    connect(cropCheck, &QCheckBox::clicked, this, [this] { paramsChanged(); });
    connect(applyButton, &QPushButton::clicked, this, &lensCorrection::applyCorrection);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(preview, &lensCorrectionWorkspace::LCcenterMoved, this, &lensCorrection::LCcenterMovedSlot);
    connect(preview, &lensCorrectionWorkspace::mouseMoved, hueCurve, &selectiveCurveTool::setSampleValue);
    // The wheel doesn't scale the preview directly: it steps the zoom widget, whose zoomChanged
    // then sets the scale. That way the zoom control and the picture can't disagree.
    connect(preview, &lensCorrectionWorkspace::wheelChanged, zoom, &zoomWidget::incDecZoom);
    connect(zoom, &zoomWidget::zoomChanged, preview, &lensCorrectionWorkspace::setScale);
    connect(progressTimer, &QTimer::timeout, this, &lensCorrection::updateProgress);
    connectSelection();
}

QWidget *lensCorrection::buildPreviewColumn()
{
    const double s = uiScale();
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *top = new QHBoxLayout;
    modeLabel = new QLabel(tr("Mode") + ":", column);
    modeCombo = new QComboBox(column);
    modeCombo->addItems({tr("Advanced, with auto detection"), tr("Simple, manual")});
    photoCombo = new QComboBox(column);
    for (QWidget *w :
         {static_cast<QWidget *>(modeLabel), static_cast<QWidget *>(modeCombo), static_cast<QWidget *>(photoCombo)})
        w->setProperty("strong", true);
    for (QComboBox *combo : {modeCombo, photoCombo}) {
        combo->setMinimumWidth(int(220 * s));
        combo->setMaximumWidth(int(340 * s));
    }
    modeCombo->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    autoDetectRow = new QWidget(column);
    auto *detect = new QHBoxLayout(autoDetectRow);
    detect->setContentsMargins(0, 0, 0, 0);
    detectSelectedButton = new QPushButton(tr("Selected photo"), autoDetectRow);
    detectAllButton = new QPushButton(tr("All"), autoDetectRow);
    searchFavouritesCheck = new QCheckBox(tr("Search only in favourites and user"), autoDetectRow);
    searchFavouritesCheck->setToolTip(richTooltip(
        tr("When enabled, the automatic camera and lens detection is done only within the cameras and lenses marked "
           "as favourite and those user-defined (the camera and lens mounts must match as well). If you specify "
           "owned cameras and lenses as favourites, you should then avoid false detections.")));
    detect->addWidget(new QLabel(tr("Auto detect from EXIF") + ": ", autoDetectRow));
    detect->addWidget(detectSelectedButton);
    detect->addWidget(detectAllButton);
    detect->addWidget(searchFavouritesCheck);
    top->addWidget(modeLabel);
    top->addWidget(modeCombo);
    top->addWidget(photoCombo);
    top->addStretch();
    top->addWidget(autoDetectRow);
    layout->addLayout(top);
    // Where the column is too narrow for the whole row, the detection part moves here, right-aligned
    // as on the row itself. Holding only its stretch, this line takes no height.
    autoDetectLine = new QHBoxLayout;
    autoDetectLine->addStretch();
    layout->addLayout(autoDetectLine);
    // Both pointers are kept for placeAutoDetectRow(), which measures them, and previewColumn has
    // to be set before the filter is installed because eventFilter() compares the watched object
    // with it.
    modeRow = top;
    previewColumn = column;
    column->installEventFilter(this);

    preview = new lensCorrectionWorkspace(project, column);
    layout->addWidget(preview, 1);

    auto *gammaRow = new QHBoxLayout;
    gammaSlider = new slider(column, tr("Gamma"), sliderDefaultButton | sliderEditable, 0, 0.2, 4, 1, 2, 0.01);
    zoom = new zoomWidget(tr("Zoom"), false);
    preview->zoom = zoom;
    preview->clearImages();
    gammaRow->addWidget(gammaSlider);
    gammaRow->addSpacing(int(20 * s));
    gammaRow->addStretch();
    gammaRow->addWidget(zoom);
    // gammaRow belongs to no widget until this call. Here the zoom widget, created without a
    // parent, becomes a child of the column and is deleted with it.
    layout->addLayout(gammaRow);
    return column;
}

// Resize tells that the column's width changed, LayoutRequest that its contents did, for example
// when changeMode() hides the detection part. Either can decide whether the row still fits. The
// event is passed on, not consumed.
bool lensCorrection::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && watched == previewColumn)
        placeAutoDetectRow();
    return styledDialog::eventFilter(watched, event);
}

void lensCorrection::placeAutoDetectRow()
{
    // showEvent() sets this flag while it sizes the window; otherwise the resize events in between
    // would move the row before the final width is known.
    if (autoDetectRowHeld)
        return;
    // The row's width on one line, from the layouts' own minimums: the mode row's, plus the
    // detection part's and the spacing before it while that part sits on its own line.
    int oneLine = modeRow->minimumSize().width();
    // The sum is the same wherever the part sits, so the decision can't flip back and forth. With
    // a mode row of 700, a spacing of 6 and a detection part of 500 the need is 1206: a column of
    // 1100 keeps the part below, one of 1300 takes it back. A negative spacing counts as 0.
    if (modeRow->indexOf(autoDetectRow) < 0)
        oneLine += std::max(0, modeRow->spacing()) + autoDetectLine->minimumSize().width();
    // A hidden detection part, as in the simple mode, needs no room, so it goes back to the mode
    // row whatever the width.
    putAutoDetectRowOnOwnLine(!autoDetectRow->isHidden() && oneLine > previewColumn->contentsRect().width());
}

void lensCorrection::putAutoDetectRowOnOwnLine(bool ownLine)
{
    // An index below 0 means the part is not in the mode row, so it already has its own line.
    // Leaving early when nothing changes also ends the cycle in which a move causes a
    // LayoutRequest, which calls placeAutoDetectRow() again.
    if (ownLine == (modeRow->indexOf(autoDetectRow) < 0))
        return;
    if (ownLine) {
        modeRow->removeWidget(autoDetectRow);
        autoDetectLine->addWidget(autoDetectRow);
    } else {
        autoDetectLine->removeWidget(autoDetectRow);
        modeRow->addWidget(autoDetectRow);
    }
}

// Builds the camera and lens group, the four correction groups and the database and reset buttons.
// The correction groups are created first and placed afterwards, either stacked or as tabs,
// depending on the screen height.
QWidget *lensCorrection::buildControlColumn()
{
    const double s = uiScale();
    const QRect screen = referenceAvailableGeometry();
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    // ---- Camera and lens selection: the buttons and menus are filled by lensCorrectionSelection.cpp.
    cameraLensGroup = new QGroupBox(tr("Camera") + " && " + tr("Lens"), column);
    cameraLensGroup->setFixedWidth(panelWidth);
    cameraLensGroup->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    auto *group = new QVBoxLayout(cameraLensGroup);
    const QString favouriteTip = richTooltip(
        tr("The favourite cameras and lenses can not only be marked and simply filtered on the drop-down list. They "
           "are also the way to select preferred models for the automatic detection."));
    // The parameters are references to member pointers, so one lambda fills the fields of both the
    // camera and the lens row. The menu gets the dialog as its parent because setMenu() doesn't
    // take ownership. The star follows the button's height: 26 high gives int(0.9 * 26) = 23 wide.
    auto makeRow = [&](myTextSizeQPushButton *&button, QPushButton *&star, QMenu *&menu) {
        auto *row = new QHBoxLayout;
        row->setSpacing(int(2 * s));
        button = new myTextSizeQPushButton(cameraLensGroup);
        button->setFocusPolicy(Qt::NoFocus);
        menu = new QMenu(this);
        menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
        menu->setProperty("popup", true);
        button->setMenu(menu);
        star = new QPushButton(cameraLensGroup);
        star->setCheckable(true);
        star->setFocusPolicy(Qt::NoFocus);
        star->setIcon(grayTintedIcon(QStringLiteral(":/resources/star-filled.png")));
        const int h = button->sizeHint().height();
        star->setFixedSize(int(0.9 * h), h);
        star->setToolTip(favouriteTip);
        row->addWidget(button, 1);
        row->addWidget(star);
        group->addLayout(row);
    };
    makeRow(cameraButton, cameraStar, cameraMenu);
    makeRow(lensButton, lensStar, lensMenu);
    auto *filterRow = new QHBoxLayout;
    filterButton = new QPushButton(tr("Filter"), cameraLensGroup);
    filterButton->setToolTip(tr("Filters which cameras and lenses to show in the drop down menus."));
    filterRow->addStretch();
    filterRow->addWidget(filterButton);
    group->addLayout(filterRow);
    focalGroup = new QGroupBox(cameraLensGroup);
    focalGroup->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    auto *focal = new QVBoxLayout(focalGroup);
    const int flags = sliderDefaultButton | sliderEditable;
    // The start values 50 and 2 are the same as the constructor's per-photo focal length and
    // aperture, so sliders and records agree from the beginning.
    focalLengthSlider = new slider(focalGroup, tr("Focal length [mm]"), flags, 0, 1, 999, 50, 1, 1);
    apertureSlider = new slider(focalGroup, tr("Aperture"), flags, 0, 1, 60, 2, 1, 0.1);
    cropFactorSlider = new slider(focalGroup, tr("Crop factor"), flags, 0, 0.01, 8, 1, 2, 0.01);
    focal->addWidget(focalLengthSlider);
    focal->addWidget(apertureSlider);
    focal->addWidget(cropFactorSlider);
    group->addWidget(focalGroup);
    layout->addWidget(cameraLensGroup);
    // Even at height 0 a visible widget makes the layout add its spacing, which sets the group off
    // from the next one. changeMode() hides it together with the group so that no gap remains.
    belowCameraLensGroup = new QWidget(column);
    belowCameraLensGroup->setFixedHeight(0);
    layout->addWidget(belowCameraLensGroup);
    // ---- End of the camera and lens selection.

    defringeGroup = new QGroupBox(tr("Defringe"), column);
    defringeGroup->setToolTip(tr("Eliminate chromatic aberrations aureola."));
    auto *defringe = new QVBoxLayout(defringeGroup);
    hueCurve = new selectiveCurveTool(2);
    defringe->addWidget(hueCurve);
    auto *strengthRow = new QHBoxLayout;
    strongerOnEdgesCheck = new QCheckBox(tr("Stronger towards edges"), defringeGroup);
    strongerOnEdgesCheck->setToolTip(tr("When set, the defringing is weaker towards the middle of the photo."));
    strengthSlider = coefficientSlider(defringeGroup, 1, 4, 2, 1, 0.1);
    strengthRow->addWidget(strongerOnEdgesCheck);
    strengthRow->addStretch();
    strengthRow->addWidget(new QLabel(tr("Strength"), defringeGroup));
    strengthRow->addWidget(strengthSlider);
    defringe->addLayout(strengthRow);

    const QString lockTip = richTooltip(
        tr("When locked, use the same parameters for all photos.") + "<br><br>" +
        tr("Typically all photos in a HDR sequence are taken with the same lens and if it is a zoom lens, at the same "
           "focal length. That means the chromatic aberration and distortion correction parameters are common. The "
           "vignetting, on the other hand, varies with lens aperture, which may be different for each photo in the "
           "sequence."));

    tcaGroup = new QGroupBox(tr("Chromatic aberration correction"), column);
    auto *tca = new QVBoxLayout(tcaGroup);
    auto *tcaRow = new QHBoxLayout;
    tcaModelCombo = new QComboBox(tcaGroup);
    // applySliderVisibility() reads the item data, while changeMode() and showEvent() select by
    // index. The two are equal now, and a model inserted in the middle would have to keep both
    // uses in step. The same goes for the distortion combo.
    tcaModelCombo->addItem(tr("Linear"), 0);
    tcaModelCombo->addItem(tr("Polynomial"), 1);
    tcaModelCombo->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    tcaLock = new myLockButton(tcaModelCombo->sizeHint().height());
    tcaLock->setToolTip(lockTip);
    tcaRow->addWidget(tcaModelCombo);
    tcaRow->addWidget(tcaLock);
    tca->addLayout(tcaRow);
    tcaLinearPanel =
        coefficientPanel(tcaGroup, {{tr("Red-cyan"), &kr}, {tr("Blue-yellow"), &kb}}, 0.995, 1.005, 1, 7, 0.00002);
    tcaPolyPanel = new QWidget(tcaGroup);
    {
        tcaPolyPanel->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
        auto *grid = new QGridLayout(tcaPolyPanel);
        grid->setContentsMargins(0, 0, 0, 0);
        // coefficientPanel() gives all its rows one range and one default, which doesn't fit here:
        // two rows run around 0 and two around 1. Both ranges are 0.01 wide, which makes 500 steps
        // of 0.00002.
        const struct {
            const char *name;
            slider **target;
            double lo, hi, value;
        } rows[] = {{"BR", &br, -0.005, 0.005, 0},
                    {"VR", &vr, 0.995, 1.005, 1},
                    {"BB", &bb, -0.005, 0.005, 0},
                    {"VB", &vb, 0.995, 1.005, 1}};
        int row = 0;
        for (const auto &r : rows) {
            *r.target = coefficientSlider(tcaPolyPanel, r.lo, r.hi, r.value, 7, 0.00002);
            grid->addWidget(new QLabel(QString::fromLatin1(r.name), tcaPolyPanel), row, 0);
            grid->addWidget(*r.target, row, 1);
            ++row;
        }
    }
    tca->addWidget(tcaLinearPanel);
    tca->addWidget(tcaPolyPanel);

    distortionGroup = new QGroupBox(tr("Distortion correction"), column);
    auto *distortion = new QVBoxLayout(distortionGroup);
    auto *distortionRow = new QHBoxLayout;
    distortionModelCombo = new QComboBox(distortionGroup);
    distortionModelCombo->addItem(tr("PanoTools lens model"), 0);
    distortionModelCombo->addItem(tr("3rd order polynomial"), 1);
    distortionModelCombo->addItem(tr("5th order polynomial"), 2);
    distortionModelCombo->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    distortionLock = new myLockButton(distortionModelCombo->sizeHint().height());
    distortionLock->setToolTip(lockTip);
    distortionRow->addWidget(distortionModelCombo);
    distortionRow->addWidget(distortionLock);
    distortion->addLayout(distortionRow);
    ptlensPanel = coefficientPanel(distortionGroup, {{"a", &ptlensA}, {"b", &ptlensB}, {"c", &ptlensC}}, -0.2, 0.2, 0,
                                   7, 0.00002);
    poly3Panel = coefficientPanel(distortionGroup, {{"k1", &poly3K1}}, -0.2, 0.2, 0, 7, 0.00002);
    poly5Panel = coefficientPanel(distortionGroup, {{"k1", &poly5K1}, {"k2", &poly5K2}}, -0.2, 0.2, 0, 7, 0.00002);
    distortion->addWidget(ptlensPanel);
    distortion->addWidget(poly3Panel);
    distortion->addWidget(poly5Panel);

    vignettingGroup = new QGroupBox(tr("Vignette correction"), column);
    auto *vignetting = new QVBoxLayout(vignettingGroup);
    // There is a single vignetting model, so this panel is never switched and its pointer isn't
    // kept, in contrast to the panels of the two groups above.
    vignetting->addWidget(coefficientPanel(
        vignettingGroup, {{"k1", &vignettingK1}, {"k2", &vignettingK2}, {"k3", &vignettingK3}}, -2, 2, 0, 4, 0.0001));
    flatFieldNote = new QLabel(QStringLiteral("The flat field correction has been applied when RAW was imported. "
                                              "Applying vignette correction does no longer make sense."),
                               vignettingGroup);
    flatFieldNote->setWordWrap(true);
    flatFieldNote->setEnabled(false);
    flatFieldNote->hide();
    vignetting->addWidget(flatFieldNote);

    // The order has to match tabTexts below, since both arrays are walked with the same index.
    QGroupBox *groups[] = {defringeGroup, tcaGroup, distortionGroup, vignettingGroup};
    for (QGroupBox *g : groups) {
        // The check box in the title is the switch of the correction: Qt disables the group's
        // contents when it is off, and runLensCorrectionDialog() returns its state to the caller.
        g->setCheckable(true);
        g->setChecked(true);
    }
    // At scale 1 a screen height of 1080 is enough to stack the groups, while 768 puts them into
    // tabs. At scale 1.5 the limit is 1290, so 1080 gets tabs as well. Without tabs correctionTabs
    // is not created here, which is why setControlsEnabled() tests it.
    if (screen.height() >= 860 * s) {
        for (QGroupBox *g : groups) {
            g->setFixedWidth(panelWidth);
            layout->addWidget(g);
        }
    } else {
        correctionTabs = new QTabWidget(column);
        correctionTabs->setMaximumWidth(panelWidth);
        correctionTabs->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        const QString tabTexts[] = {tr("Defringe"), tr("Chromatic aberration"), tr("Distortion"), tr("Vignetting")};
        for (int i = 0; i < 4; ++i) {
            // The tab already names the correction, so the group's title is left to caption its
            // check box.
            groups[i]->setTitle(tr("Enabled"));
            groups[i]->setStyleSheet(QStringLiteral("QGroupBox { background: transparent; }"));
            correctionTabs->addTab(groups[i], tabTexts[i]);
        }
        correctionTabs->setCurrentIndex(1);
        correctionTabs->adjustSize();
        layout->addWidget(correctionTabs);
    }

    auto *databaseRow = new QWidget(column);
    databaseRow->setFixedWidth(panelWidth);
    auto *database = new QHBoxLayout(databaseRow);
    database->setContentsMargins(0, 0, 0, 0);
    databaseButton = new QPushButton(tr("LensFun database"), databaseRow);
    databaseButton->setFocusPolicy(Qt::NoFocus);
    databaseMenu = new QMenu(this);
    databaseMenu->setProperty("popup", true);
    newEntryAction = databaseMenu->addAction(tr("New from current settings"));
    databaseMenu->addSeparator();
    showUserFilesAction = databaseMenu->addAction(tr("Show user LensFun files"));
    showDatabaseFilesAction = databaseMenu->addAction(tr("Show LensFun database files"));
    databaseMenu->addSeparator();
    reloadDatabaseAction = databaseMenu->addAction(tr("Reload LensFun database"));
    databaseButton->setMenu(databaseMenu);
    resetButton = new QPushButton(tr("Reset"), databaseRow);
    resetButton->setFocusPolicy(Qt::NoFocus);
    resetMenu = new QMenu(this);
    resetMenu->setProperty("popup", true);
    QAction *resetCentre = resetMenu->addAction(tr("Reset center point"));
    QAction *resetAll = resetMenu->addAction(tr("Reset parameters"));
    resetButton->setMenu(resetMenu);
    connect(resetCentre, &QAction::triggered, this, [this] { resetCenter(); });
    connect(resetAll, &QAction::triggered, this, &lensCorrection::resetParams);
    database->addStretch();
    database->addWidget(databaseButton);
    database->addWidget(resetButton);
    layout->addWidget(databaseRow);
    layout->addStretch();
    return column;
}

// Shows one panel for the chosen chromatic aberration model and one for the chosen distortion
// model. Updates are off in between so that no half-switched state is painted.
void lensCorrection::applySliderVisibility()
{
    setUpdatesEnabled(false);
    const int tcaModel = tcaModelCombo->currentData().toInt();
    tcaPolyPanel->setVisible(tcaModel == 1);
    tcaLinearPanel->setVisible(tcaModel == 0);
    const int lensModel = distortionModelCombo->currentData().toInt();
    poly3Panel->setVisible(lensModel == 1);
    poly5Panel->setVisible(lensModel == 2);
    ptlensPanel->setVisible(lensModel == 0);
    setUpdatesEnabled(true);
}

// Mode 1 is the simple one. It remembers the two model choices, forces its own and hides whatever
// depends on the lens database; any other mode restores the choices. Polynomial with 5th order (1
// and 2) becomes Linear with 3rd order (0 and 1), and switching back gives 1 and 2 again.
void lensCorrection::changeMode(int mode)
{
    {
        // Without the blockers each combo change would run paramsChanged() and
        // applySliderVisibility() with only one of the two models switched. They end with this
        // inner scope, and both methods are then called once, with everything in place.
        QSignalBlocker blockTca(tcaModelCombo), blockLens(distortionModelCombo);
        if (mode == 1) {
            savedTcaModelIndex = tcaModelCombo->currentIndex();
            savedDistortionModelIndex = distortionModelCombo->currentIndex();
            tcaModelCombo->setCurrentIndex(0);
            distortionModelCombo->setCurrentIndex(1);
        } else {
            tcaModelCombo->setCurrentIndex(savedTcaModelIndex);
            distortionModelCombo->setCurrentIndex(savedDistortionModelIndex);
        }
        const bool advanced = mode == 0;
        cameraLensGroup->setVisible(advanced);
        belowCameraLensGroup->setVisible(advanced);
        autoDetectRow->setVisible(advanced);
        databaseButton->setVisible(advanced);
        tcaModelCombo->setEnabled(advanced);
        distortionModelCombo->setEnabled(advanced);
    }
    applySliderVisibility();
    paramsChanged(-1);
}

// Connects the correction controls to the dialog or takes the connections away. Connecting twice
// without disconnecting would make each change run paramsChanged() twice, so a call with true
// should follow one with false.
void lensCorrection::connectControls(bool on)
{
    QObject *senders[] = {defringeGroup,        tcaGroup, distortionGroup, vignettingGroup,     tcaModelCombo,
                          distortionModelCombo, hueCurve, strengthSlider,  strongerOnEdgesCheck};
    slider *sliders[] = {kr,      kb,      vr,      br,      bb,           vb,           ptlensA,      ptlensB,
                         ptlensC, poly3K1, poly5K1, poly5K2, vignettingK1, vignettingK2, vignettingK3, gammaSlider};
    if (!on) {
        // This removes every connection from these objects to the dialog, whichever signal it
        // uses. A connection added elsewhere for one of them would vanish too and has to be
        // restored in this method.
        for (QObject *o : senders)
            o->disconnect(this);
        for (slider *sl : sliders)
            sl->disconnect(this);
        // With a null receiver the toggled signal is cut off from all its receivers, not only from
        // the dialog.
        disconnect(tcaLock, &myLockButton::toggled, nullptr, nullptr);
        disconnect(distortionLock, &myLockButton::toggled, nullptr, nullptr);
        return;
    }
    // The lambda takes no argument on purpose: paramsChanged() accepts a photo index, and the int
    // of currentIndexChanged must not end up there. Passing this as the context of each connection
    // is what lets disconnect(this) find them.
    auto changed = [this] { paramsChanged(); };
    for (QGroupBox *g : {defringeGroup, tcaGroup, distortionGroup, vignettingGroup})
        connect(g, &QGroupBox::toggled, this, changed);
    connect(tcaLock, &myLockButton::toggled, this, changed);
    connect(distortionLock, &myLockButton::toggled, this, changed);
    for (QComboBox *combo : {tcaModelCombo, distortionModelCombo}) {
        // Qt calls slots in the order they were connected, so paramsChanged() runs before the
        // slider panels are switched.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &lensCorrection::applySliderVisibility);
    }
    connect(hueCurve, &selectiveCurveTool::curveChanged, this, changed);
    connect(hueCurve, &selectiveCurveTool::changed, this, &lensCorrection::defringeHueChanged);
    connect(strengthSlider, &slider::valueChanged, this, changed);
    connect(strongerOnEdgesCheck, &QCheckBox::toggled, this, changed);
    for (slider *sl : sliders)
        connect(sl, &slider::valueChanged, this, changed);
    // The setting is read when connecting, so a change to it takes effect the next time the dialog
    // is shown. strengthSlider is not in the slider array and therefore gets its own line.
    if (settingsStore && settingsStore->performance.liveToneMapping) {
        connect(hueCurve, &selectiveCurveTool::curveChangedLive, this, changed);
        connect(strengthSlider, &slider::valueChangedLive, this, changed);
        for (slider *sl : sliders)
            connect(sl, &slider::valueChangedLive, this, changed);
    }
}

// Children follow a disabled parent, so the sliders inside the groups needn't be listed. Cancel
// and the title bar's close button are switched too, which leaves the Escape key to the check in
// reject().
void lensCorrection::setControlsEnabled(bool enabled)
{
    QWidget *controls[] = {modeLabel, modeCombo,       photoCombo,      autoDetectRow,  cameraLensGroup, defringeGroup,
                           tcaGroup,  distortionGroup, vignettingGroup, databaseButton, resetButton,     gammaSlider,
                           zoom,      cropCheck,       applyButton,     cancelButton,   preview};
    for (QWidget *w : controls)
        w->setEnabled(enabled);
    if (correctionTabs)
        correctionTabs->setEnabled(enabled);
    if (pbClose)
        pbClose->setEnabled(enabled);
}

// Resets the counter before the timer starts, so the first tick can't show the state of an earlier
// run. An amount of 0 is stored as 1 because updateProgress() divides by it.
void lensCorrection::startProgress(uint64_t max)
{
    progressBar->setValue(0);
    progressBar->show();
    progressCounter.store(0);
    progressMaximum.store(int64_t(max == 0 ? 1 : max));
    progressBar->setTextVisible(true);
    progressTimer->start();
}

void lensCorrection::updateProgress()
{
    const uint64_t maximum = std::max<uint64_t>(1, uint64_t(progressMaximum.load()));
    // Multiplying before dividing keeps the integer percentage exact: 300 of 1200 gives 30000 /
    // 1200 = 25, while 300 / 1200 alone would be 0. A counter that runs past the maximum, say 1300
    // of 1200, would give 108 and is held at 100.
    progressBar->setValue(int(std::min<uint64_t>(100, uint64_t(progressCounter.load()) * 100 / maximum)));
    // With ticks 250 ms apart this comes about once a second. Leaving out user input lets the
    // window repaint without a click or key starting something new in the middle of the work.
    if (progressTicks % 4 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++progressTicks;
}

// closeEvent() refuses to close while the bar is visible, so hiding it here is also what makes the
// window closable again.
void lensCorrection::finishProgress()
{
    progressTimer->stop();
    progressBar->hide();
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressCounter.store(0);
}

void lensCorrection::selectFilter()
{
    // The result isn't looked at; the filter's check boxes and search texts are read from the
    // dialog in hideEvent().
    filterDialog->exec();
}

void lensCorrection::loadDefringeSettings()
{
    // On a second show the old connections still exist, and each restored value would run
    // paramsChanged(). As the signals are held back, the table has to be rebuilt by the explicit
    // call at the end, which also covers the case without stored settings.
    QSignalBlocker b1(strengthSlider), b2(hueCurve), b3(defringeGroup), b4(strongerOnEdgesCheck);
    if (settingsStore) {
        const generateHdrSettings_t &g = settingsStore->generateHdr;
        defringeGroup->setChecked(g.defringe);
        strongerOnEdgesCheck->setChecked(g.defringeStrongerOnBorders);
        strengthSlider->setValue(g.defringeStrength);
        // A stored list the editor refuses leaves the curve's points as they were.
        hueCurve->setKneePointList(g.defringeHueKneePoints);
    }
    rebuildDefringeTable();
}

// Evaluates the hue curve's knee points into the table. The count is the full length the
// constructor allocated, so the two expressions have to change together.
void lensCorrection::rebuildDefringeTable()
{
    evaluateSelectiveCurve(hueCurve->mode, defringeTable, defringeTableScale * 360, hueCurve->area->knees, false);
}

void lensCorrection::fitZoomToPhoto()
{
    const double r = settingsStore ? settingsStore->devicePixelRatio : 1.0;
    lensCorrectionArea *area = preview->area;
    const int iw = area->imageWidth(), ih = area->imageHeight();
    double fit = 100;
    // The widget's size is turned into device pixels and 10 pixels are added to the photo as a
    // margin. An area of 1000 x 700 at ratio 1 and a photo of 6000 x 4000 give int(100000 / 6010)
    // = 16 and int(70000 / 4010) = 17, so the fit is 16 percent. Without an image it stays at 100.
    if (iw > 0 && ih > 0)
        fit = std::min(int(area->width() * r * 100 / (iw + 10)), int(area->height() * r * 100 / (ih + 10)));
    zoom->setFitScale(fit);
    // Looks for the first step that reaches the fit scale while the one before lies below it. With
    // steps of, say, 10 and 25 and a fit of 16 the slider goes to 25. The search starts at 1
    // because it looks back one entry, and without a match the slider keeps its place.
    for (int i = 1; i < zoom->zoomSteps.size(); ++i)
        if (zoom->zoomSteps[i] >= fit && zoom->zoomSteps[i - 1] < fit) {
            zoom->zoomSlider->setValue(i);
            break;
        }
    // setValue() emits nothing when the slider already has that value, so the zoom is applied
    // explicitly with the new fit scale.
    zoom->updateZoom(zoom->zoomSlider->value());
}

// Prepares the dialog for the project's current photos. The order matters: settings and
// connections first, then the photo list, the window size, detection for each photo, and last the
// mode that suits the result.
void lensCorrection::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for instance when the window is restored
    // after being minimised. Running the setup then would throw away what the user has entered.
    if (event->spontaneous() || !project) {
        styledDialog::showEvent(event);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    searchFavouritesCheck->setChecked(settingsStore ? settingsStore->lensFun.favouriteSearchOnly : false);
    loadDefringeSettings();
    // Disconnecting first keeps repeated shows from piling up connections, and after the first
    // show it does real work.
    connectControls(false);
    connectControls(true);

    // The per-photo arrays hold maxPhotos entries, so photos beyond that are neither listed nor
    // processed.
    const int n = std::min<int>(project->photos.size(), maxPhotos);
    // Testing n first keeps first() from being called on an empty list. The warning is left out
    // when the first photo is raw.
    recorrectionWarning->setVisible(n > 0 && !project->photos.first()->isRaw);
    {
        // Filling the combo would otherwise run showImageChanged() while the list is still
        // incomplete; it is called explicitly further down.
        QSignalBlocker block(photoCombo);
        photoCombo->clear();
        for (int i = 0; i < n; ++i) {
            QString name = QFileInfo(project->photos[i]->path).fileName();
            // The suffix is 5 characters long, so "IMG_1.tif-lmpx" is listed as "IMG_1.tif",
            // followed by its exposure, such as "[EV -2.00]".
            if (name.endsWith(QStringLiteral("-lmpx")))
                name.chop(5);
            photoCombo->addItem(name + QStringLiteral(" [EV %1]").arg(project->photos[i]->ev, 0, 'f', 2));
        }
        photoCombo->adjustSize();
        // The middle photo is preselected. The inner max keeps the upper bound at 0 or more,
        // because std::clamp requires that it isn't below the lower one, and n - 1 would be -1
        // without photos.
        photoCombo->setCurrentIndex(std::clamp(project->photos.midId, 0, std::max(0, n - 1)));
    }
    {
        QSignalBlocker block(gammaSlider);
        gammaSlider->setValue(1.0);
    }

    const double s = uiScale();
    const QRect screen = referenceAvailableGeometry();
    const int W = screen.width(), H = screen.height();
    // A screen of 1920 x 1080 gives a minimum of 1632 x 972, and one of 1366 x 768 is used in
    // full. Heights between 900 and 1050 take 95 percent instead of 90.
    if (W < 1024)
        setMinimumSize(W, H);
    else if (H >= 1050)
        setMinimumSize(int(0.85 * W), int(0.9 * H));
    else if (H > 900)
        setMinimumSize(int(0.85 * W), int(0.95 * H));
    else
        setMinimumSize(W, H);
    if (W >= 1024 && H >= 800)
        preview->setMinimumSize(int(500 * s), int(420 * s));
    else
        preview->setMinimumSize(int(450 * s), int(380 * s));
    // The computed minimum may be narrower than the top row needs (1360 pixels on a 1600-pixel
    // screen cut off the detection row): the width the layout asks for wins, within the screen.
    // That width counts the frame the window keeps around its layout, else the row loses its edge.
    for (QWidget *w : autoDetectRow->findChildren<QWidget *>()) {
        // Polishing applies the style sheet's font, without which the size hint could be measured
        // with the wrong one. The fixed minimum then keeps labels and buttons from being squeezed
        // below their text.
        w->ensurePolished();
        w->setMinimumWidth(w->sizeHint().width());
    }
    // The window asks for the whole top row on one line; only where the screen leaves the column
    // too narrow for it does the detection part go under the mode row, once the window has its size.
    autoDetectRowHeld = true;
    putAutoDetectRowOnOwnLine(false);
    if (layout()) {
        // The row has just been moved and its minimums changed, so the layout is recalculated now.
        // If the computed minimum is 1360 and the layout asks for 1480 on a 1600 screen, 1480
        // wins; a request for 1700 is cut to 1600.
        layout()->activate();
        setMinimumWidth(std::min(W, std::max(minimumWidth(), layout()->totalMinimumSize().width())));
    }
    adjustSize();
    autoDetectRowHeld = false;
    // Resizes were ignored during the hold, so the fit is checked once here against the size the
    // window ended up with.
    placeAutoDetectRow();

    // Each record is reset to the full image, with inclusive ends: 6000 x 4000 pixels give 0, 0,
    // 5999, 3999.
    for (int i = 0; i < maxPhotos; ++i) {
        photoCropRect[0][i] = photoCropRect[1][i] = 0;
        photoCropRect[2][i] = project->width - 1;
        photoCropRect[3][i] = project->height - 1;
    }
    {
        QSignalBlocker b1(tcaLock), b2(distortionLock);
        tcaLock->setLocked(true);
        distortionLock->setLocked(true);
    }
    showImageChanged(photoCombo->currentIndex(), true);
    int detection = 0;
    for (int i = 0; i < n; ++i) {
        // 0 means the photo was matched. The last failure is the one kept: results of -1, 0 and -2
        // leave -2, and a later success doesn't clear it. Without detection every photo counts as
        // -2.
        const int r = detectionAvailable() ? setCameraAndLensFromExif(i, false) : -2;
        if (r != 0)
            detection = r;
        paramsChanged(i);
    }
    // Shown a second time because the loop has meanwhile run detection and paramsChanged() for
    // each listed photo.
    showImageChanged(photoCombo->currentIndex(), true);
    detectSelectedButton->setEnabled(false);
    detectAllButton->setEnabled(false);
    fitZoomToPhoto();
    // Restored before the warning box opens, so the user doesn't have to answer it under a wait
    // cursor.
    QApplication::restoreOverrideCursor();

    if (detection != 0) {
        // Without the detection there is nothing to report: the manual mode is the only way.
        if (detectionAvailable()) {
            const bool searchOnly = settingsStore && settingsStore->lensFun.favouriteSearchOnly;
            const QString hint = searchOnly ? "<b>" +
                                                  tr("The option to search only within favourites and user cameras "
                                                     "and lenses is enabled, which also may be the reason.") +
                                                  "</b>"
                                            : QString();
            styledMessageBox box(this, mbWarning, QString::fromLatin1(detectionWarningId),
                                 tr("Camera and lens models not found in the LensFun database, or cannot be "
                                    "determined, because of lack of information in photo EXIF. %1")
                                         .arg(hint) +
                                     "<br><br>" +
                                     tr("Please select them from the lists to use the correction parameters from the "
                                        "database, or set the distortion and chromatic aberration correction "
                                        "parameters manually."),
                                 mbOk, false);
            box.exec();
        }
        tcaGroup->setChecked(true);
        distortionGroup->setChecked(true);
        vignettingGroup->setChecked(false);
        // A result of -1 stays in the advanced mode, where camera and lens can be picked from the
        // lists. Any other failure leads to the simple mode. If the combo already stands there,
        // setCurrentIndex() would emit nothing, so changeMode(1) is called directly.
        if (detection == -1) {
            // The mode has to come before the models: a real change runs changeMode(0), which
            // would overwrite them with the saved indices.
            modeCombo->setCurrentIndex(0);
            tcaModelCombo->setCurrentIndex(0);
            savedTcaModelIndex = savedDistortionModelIndex = 0;
            distortionModelCombo->setCurrentIndex(1);
        } else if (modeCombo->currentIndex() != 1) {
            modeCombo->setCurrentIndex(1);
        } else {
            changeMode(1);
        }
        vignettingGroup->setChecked(false);
    } else {
        modeCombo->setCurrentIndex(0);
    }
    applyButton->setFocus();

    styledDialog::showEvent(event);
    auto key = openRegistryKey();
    QRect geometry = key->value(QStringLiteral("GenerateHDR/LensCorrection/WindowGeometry"), QRect()).toRect();
    // Without a stored value this passes a null rectangle. The normal geometry is handled before
    // maximising, matching hideEvent(), which saves the normal size even for a maximised window.
    fitToScreen(this, geometry);
    if (key->value(QStringLiteral("GenerateHDR/LensCorrection/WindowMaximized"), false).toBool())
        setMaximized(true);
}

// Saves the window's place and the choices on every real hide, so they are kept after Cancel as
// well as after Apply. Minimising is spontaneous and saves nothing.
void lensCorrection::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        auto key = openRegistryKey();
        // For a maximised window the normal geometry is stored, not the enlarged one, so that it
        // still has a size to return to next time.
        key->setValue(QStringLiteral("GenerateHDR/LensCorrection/WindowGeometry"),
                      maximized ? normalGeometry : geometry());
        key->setValue(QStringLiteral("GenerateHDR/LensCorrection/WindowMaximized"), maximized);
        if (settingsStore) {
            settingsStore->lensFun.favouriteSearchOnly = searchFavouritesCheck->isChecked();
            settingsStore->lensFun.favouriteShowOnly = filterDialog->favouriteOnlyCheck->isChecked();
            settingsStore->misc.requireCameraAndLensMountsMatching = filterDialog->compatibleOnlyCheck->isChecked();
            QStringList searches;
            for (int i = 0; i < filterDialog->filterCombo->count(); ++i)
                searches << filterDialog->filterCombo->itemText(i);
            settingsStore->misc.lensSearches = searches;
            generateHdrSettings_t &g = settingsStore->generateHdr;
            g.defringe = defringeGroup->isChecked();
            g.defringeStrongerOnBorders = strongerOnEdgesCheck->isChecked();
            g.defringeStrength = strengthSlider->value();
            g.defringeHueKneePoints = hueCurve->area->knees;
        }
    }
    styledDialog::hideEvent(event);
}

void lensCorrection::reject()
{
    // Cancel and the Escape key both arrive here. While worker is set the dialog has to stay open,
    // so the request is dropped.
    if (worker)
        return;
    styledDialog::reject();
}

void lensCorrection::closeEvent(QCloseEvent *event)
{
    // Closing through the window system doesn't depend on the disabled buttons, so it is refused
    // here for as long as the progress bar shows.
    if (progressBar->isVisible()) {
        event->ignore();
        return;
    }
    styledDialog::closeEvent(event);
}

bool runLensCorrectionDialog(QWidget *parent, processingProject *project, manualLensChoice_t *choice)
{
    // One dialog for the opener's lifetime: it keeps the records, the filter and the defringe table.
    auto *dialog = parent ? parent->findChild<lensCorrection *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Only direct children of the parent are searched, so a dialog belonging to a nested widget
    // isn't picked up. One made for another project is replaced, since it keeps its project for
    // life; deleting a null pointer does nothing.
    if (!dialog || dialog->project != project) {
        delete dialog;
        dialog = new lensCorrection(parent, project);
    }
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // The caller may pass null if it doesn't need the switches. They are written only after
    // acceptance, so a cancelled dialog leaves the structure untouched. The coefficients
    // themselves are not copied here.
    if (choice) {
        choice->defringe = dialog->defringeGroup->isChecked();
        choice->chromaticAberration = dialog->tcaGroup->isChecked();
        choice->distortion = dialog->distortionGroup->isChecked();
        choice->vignetting = dialog->vignettingGroup->isChecked();
        choice->crop = dialog->cropCheck->isChecked();
    }
    return true;
}

void installLensCorrectionDialog()
{
    // Stores the function as a hook, so the HDR code can open this dialog without naming its
    // class. It has to be called before that step is used.
    generateHDRmanualSteps().lensCorrection = runLensCorrectionDialog;
}

/*
 * Manages the base image and up to nine mask layers of a project: selecting, adding, copying and
 * removing them, their thumbnails, and the tools that paint masks. Every slot has its row, compact
 * button and action from the start, and the project's layerEnabled flags decide which ones are
 * shown. Selection goes through itemChanged, which updates the widgets, the project's current
 * layer, the window's panels and the view. Tool controls end in paintModeToggle, which hands the
 * settings to the view's mask painter. createOptionsBox has to run before anything here can reach
 * the view.
 */
#include "gui/tools/layersTool.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/tmSettings.h"
#include "engine/view/maskPaint.h"
#include "engine/view/screenCaches.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/foldButton.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/scrollWhenLaidOut.h"
#include "gui/ui/slider.h"
#include "gui/ui/styleSheetChange.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace
{
// Slot 0 is the base image, which always exists; slots 1..9 are the layers.
constexpr int slotCount = 10;

/// The busy cursor for the lifetime of the object.
struct busyCursor_t {
    // Qt stacks override cursors, so each push needs its own pop. Tying the pair to a scope covers
    // early returns and lets itemCopy hold one while addSlot pushes another.
    busyCursor_t() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~busyCursor_t() { QApplication::restoreOverrideCursor(); }
};

void restyle(QWidget *w)
{
    // A style sheet rule that depends on a dynamic property is not evaluated again when the
    // property changes. Removing and reapplying the style makes the new imageItemSelected value
    // visible.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}
} // namespace

layersTool::layersTool(processingProject *projectArg, mainWindow *windowArg, QWidget *parent)
    : QWidget(parent), project(projectArg), window(windowArg), s(uiScale()), projectAlive(projectArg)
{
    // The pages are made from the top down, each widget with its parent from the start: under the
    // program's style sheet, every widget that changes parent restyles all it holds, so a tree put
    // together from the bottom up was restyled once for each level above its leaves.
    fullPage = new QWidget(this);
    // Mask drawing options.
    maskOptions = new QGroupBox(tr("Mask drawing options"), fullPage);
    // The base image is selected at first and has no mask to paint on; itemChanged enables the box
    // for other slots.
    maskOptions->setEnabled(false);
    const QString eraseHint = tr("hold %1 to erase").arg("Ctrl");
    auto makeToolButton = [this](const char *icon, const QString &tip) {
        auto *button = new QPushButton();
        button->setCheckable(true);
        button->setIcon(grayTintedIcon(QString(":/resources/") + icon));
        button->setToolTip(tip);
        button->setMaximumWidth(int(24 * s));
        return button;
    };
    fillButton = makeToolButton("bucket.png", tr("Fill") + " [H]  (" + eraseHint + ")");
    brushButton = makeToolButton("brush.png", tr("Brush") + " [B]  (" + eraseHint + ")");
    eraserButton = makeToolButton("eraser.png", tr("Eraser") + " [E]");
    gradientButton = makeToolButton(
        "gradient.png", tr("Gradient") + " [G] (" + tr("Enter to accept, Esc to cancel, Backspace to invert") + ")");
    brushButton->setChecked(true);
    toolButtons = new QButtonGroup(this);
    toolButtons->setExclusive(true);
    for (QPushButton *button : {brushButton, eraserButton, gradientButton, fillButton})
        toolButtons->addButton(button);

    maskColorBox = new QComboBox();
    maskColorBox->setToolTip(tr("Mask visibility"));
    maskColorBox->addItems({tr("Red"), tr("Green"), tr("Blue"), tr("Only mask")});
    maskColorBox->setCurrentIndex(1);
    maskVisibleButton = new QPushButton();
    maskVisibleButton->setCheckable(true);
    maskVisibleButton->setChecked(true);
    maskVisibleButton->setFocusPolicy(Qt::NoFocus);
    maskVisibleButton->setIcon(grayTintedIcon(":/resources/visible.png"));
    maskVisibleButton->setFixedSize(int(24 * s), maskColorBox->sizeHint().height());

    brushStyleLabel = new QLabel(tr("Brush style") + ":");
    brushStyleBox = new QComboBox();
    brushStyleBox->setToolTip(
        tr("Increase and decrease brush size: ] and [. Change brush style: Shift+] and Shift+[."));
    // Eight rows of four cells exist before any icon does, so the row selected below is valid
    // while the table is still empty.
    brushStyleModel = new QStandardItemModel(8, 4, this);
    brushStyleBox->setModel(brushStyleModel);
    brushStyleTable = new QTableView();
    brushStyleTable->horizontalHeader()->hide();
    brushStyleTable->verticalHeader()->hide();
    brushStyleTable->setShowGrid(false);
    brushStyleTable->setSelectionMode(QAbstractItemView::SingleSelection);
    brushStyleTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    brushStyleBox->setView(brushStyleTable);
    // Begin on a medium-hard stamp of the largest size rather than the hardest one; filling the
    // table keeps this cell.
    brushStyleBox->setCurrentIndex(2);
    brushStyleBox->setIconSize(QSize(32, 32));
    brushStyleBox->setFixedWidth(int(65 * s));
    brushStyleLabel->setBuddy(brushStyleBox);
    opacitySlider = new QSlider(Qt::Horizontal);
    opacitySlider->setRange(1, 10);
    opacitySlider->setValue(10);
    opacitySlider->setToolTip(tr("Opacity"));
    opacitySlider->setMinimumWidth(int(55 * s));
    opacitySlider->setFixedHeight(int(20 * s));

    intelligentCheck = new QCheckBox(tr("Intelligent"));
    intelligentCheck->setToolTip(tr("Hold Alt key to temporarily disable while painting."));
    intelligentCheck->setChecked(settingsStore ? settingsStore->misc.maskPaintingIntelligent : true);
    thresholdSlider = new QSlider(Qt::Horizontal);
    thresholdSlider->setRange(1, 9);
    thresholdSlider->setValue(settingsStore ? settingsStore->misc.maskPaintingIntelligentThreshold : 4);
    thresholdSlider->setToolTip(tr("Threshold"));
    thresholdSlider->setMinimumWidth(int(55 * s));
    thresholdSlider->setFixedHeight(int(20 * s));

    auto *optionsColumn = new QVBoxLayout(maskOptions);
    auto *toolRow = new QHBoxLayout();
    toolRow->setSpacing(2);
    for (QPushButton *button : {brushButton, eraserButton, gradientButton, fillButton})
        toolRow->addWidget(button);
    toolRow->addSpacing(int(10 * s));
    toolRow->addWidget(maskColorBox);
    toolRow->addWidget(maskVisibleButton);
    toolRow->addStretch();
    optionsColumn->addLayout(toolRow);
    // Until createOptionsBox moves them over the view.
    auto *styleRow = new QHBoxLayout();
    styleRow->setObjectName("brushStyleRow");
    styleRow->addWidget(brushStyleLabel);
    styleRow->addWidget(brushStyleBox);
    styleRow->addWidget(opacitySlider);
    optionsColumn->addLayout(styleRow);
    auto *intelligentRow = new QHBoxLayout();
    intelligentRow->addWidget(intelligentCheck);
    intelligentRow->addSpacing(int(10 * s));
    intelligentRow->addWidget(thresholdSlider);
    optionsColumn->addLayout(intelligentRow);

    // Rows, compact buttons and actions of the ten slots.
    actionGroup = new QActionGroup(window);
    actionGroup->setExclusive(true);
    scroll = new myScrollArea();
    scroll->setParent(fullPage);
    auto *rowsWidget = new QWidget();
    auto *rowsLayout = new QHBoxLayout(rowsWidget);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(rowsWidget);
    compactPage = new QWidget();
    auto *compactLayout = new QHBoxLayout(compactPage);
    compactLayout->setContentsMargins(int(4 * s), 0, int(4 * s), 0);
    compactLayout->addWidget(new QLabel(tr("Layers") + ": "));
    // All ten slots get their widgets now, and the ones not in use are only hidden. Adding or
    // removing a layer later is a matter of showing or hiding, with no new connections to make.
    for (int id = 0; id < slotCount; ++id) {
        const QString name = slotName(id);
        layerItem *row = new layerItem(rowsWidget, project, id, name);
        row->setToolTip(name + QString(" [Alt+%1]").arg(id));
        rows[id] = row;
        rowsLayout->addWidget(row);
        auto *button = new QPushButton(name);
        button->setCheckable(true);
        button->setToolTip(QString("[Alt+%1]").arg(id));
        compactButtons[id] = button;
        compactLayout->addWidget(button);
        auto *action = new QAction(name, window);
        action->setCheckable(true);
        action->setShortcut(QKeySequence(QString("Alt+%1").arg(id)));
        actionGroup->addAction(action);
        layerActions[id] = action;

        connect(row, &layerItem::itemSelected, this, [this](int item) { itemChanged(item, false, true); });
        connect(row, qOverload<int>(&layerItem::clearItem), this, &layersTool::itemClear);
        connect(row, qOverload<int>(&layerItem::invertItem), this, &layersTool::itemInvert);
        connect(row, qOverload<int>(&layerItem::copyItem), this, &layersTool::itemCopy);
        connect(row, &layerItem::itemImported, this, &layersTool::itemImported);
        connect(row, &layerItem::itemRenamed, this, &layersTool::itemRename);
        connect(row, qOverload<int>(&layerItem::visibleToggle), this, &layersTool::itemEnable);
        connect(row, qOverload<int>(&layerItem::opacityChanged), this, &layersTool::itemOpacity);
        // The base image cannot be removed, so its row is left unconnected.
        if (id > 0)
            connect(row, &layerItem::removeItem, this, &layersTool::removeSlot);
        connect(action, &QAction::triggered, this, [this, id] { itemChanged(id, false, true); });
        // Forwards the click as the action's own signal, so button and shortcut share the lambda
        // above. It does not toggle the action; itemChanged sets the check marks of both.
        connect(button, &QPushButton::clicked, action, &QAction::triggered);
        const bool exists = id == 0 || (project && project->tm.layerEnabled[id]);
        row->setVisible(exists);
        button->setVisible(exists);
        action->setVisible(exists);
    }
    compactLayout->addStretch();
    // Marks slot 0 by hand in the row, action and button, the three places itemChanged keeps in
    // step afterwards.
    rows[0]->setProperty("imageItemSelected", true);
    layerActions[0]->setChecked(true);
    compactButtons[0]->setChecked(true);

    addButton = new QPushButton(tr("Add"), rowsWidget);
    rowsLayout->addWidget(addButton, 0, Qt::AlignVCenter);
    rowsLayout->addStretch();
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);

    auto *fullLayout = new QHBoxLayout(fullPage);
    fullLayout->setContentsMargins(0, 0, 0, 0);
    fullLayout->addWidget(maskOptions);
    fullLayout->addWidget(scroll, 1);
    fold = new foldButton(false);
    // A strip above the view: as tall as its pages need, never stretched by the view's column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(fullPage);
    column->addWidget(compactPage);
    column->addWidget(fold);
    compactPage->hide();

    // The connections come after the initial values have been set, so building the panel does not
    // run the paint mode slots.
    connect(addButton, &QPushButton::clicked, this, [this] { addSlot(nullptr, true); });
    connect(scroll, &myScrollArea::keyUp, this, &layersTool::switchUp);
    connect(scroll, &myScrollArea::keyLeft, this, &layersTool::switchUp);
    connect(scroll, &myScrollArea::keyDown, this, &layersTool::switchDown);
    connect(scroll, &myScrollArea::keyRight, this, &layersTool::switchDown);
    connect(fold, &foldButton::clicked, this, &layersTool::toggleFold);
    for (QPushButton *button : {fillButton, brushButton, eraserButton, gradientButton})
        connect(button, &QPushButton::clicked, this, qOverload<>(&layersTool::paintModeToggle));
    connect(thresholdSlider, &QSlider::valueChanged, this, qOverload<>(&layersTool::paintModeToggle));
    connect(opacitySlider, &QSlider::valueChanged, this, qOverload<>(&layersTool::paintModeToggle));
    connect(intelligentCheck, &QCheckBox::stateChanged, this, qOverload<>(&layersTool::paintModeToggle));
    connect(brushStyleTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            qOverload<>(&layersTool::paintModeToggle));
    connect(maskColorBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            qOverload<>(&layersTool::maskColorToggle));
    connect(maskVisibleButton, &QPushButton::clicked, this, qOverload<>(&layersTool::maskColorToggle));
}

QString layersTool::slotName(int id)
{
    return id == 0 ? tr("Base image") : tr("Layer") + QString(" %1").arg(id);
}

void layersTool::resetSlots()
{
    // Brings the widgets in line with the project's flags. Slot 0 is left out because it is never
    // hidden.
    for (int id = 1; id < slotCount; ++id) {
        const bool exists = project->tm.layerEnabled[id];
        rows[id]->setVisible(exists);
        compactButtons[id]->setVisible(exists);
        layerActions[id]->setVisible(exists);
    }
    addButton->setEnabled(true);
    // The init form selects the base image without loading the window's panels or starting tone
    // mapping.
    itemChanged(0, true, true);
    updateThumbnails(true);
    if (folded)
        toggleFold();
}

mainImageArea *layersTool::view() const
{
    return mainView.data();
}

bool layersTool::slotExists(int id) const
{
    // The range is tested before the array is read, so any number may be passed in.
    return id == 0 || (id > 0 && id < slotCount && project->tm.layerEnabled[id]);
}

void layersTool::renderView()
{
    mainImageArea *v = view();
    if (!v)
        return;
    {
        // The lock ends with this block because repaint() paints at once, inside the call.
        QMutexLocker lock(&displayMutex);
        v->render(false, false, 0, false);
    }
    v->repaint();
}

// Selecting, adding and removing slots

void layersTool::itemChanged(int id, bool init, bool toggleUpdates)
{
    if (!project || !slotExists(id))
        return;
    // Read before the loop below overwrites currentLayer: finishGradient and the final signal both
    // need the layer being left.
    const int previous = project->tm.currentLayer;
    // A caller that has already switched updates off, as addSlot does, passes false; otherwise the
    // matching call below would switch them on too early.
    if (toggleUpdates)
        setUpdatesEnabled(false);
    mainImageArea *v = view();
    if (v)
        v->finishGradient(false, previous);
    // Check marks are changed with signals blocked, as they only mirror the selection and must not
    // look like user input.
    for (QAction *action : layerActions) {
        const QSignalBlocker block(action);
        action->setChecked(false);
    }
    for (int j = 0; j < slotCount; ++j) {
        const bool selected = j == id;
        rows[j]->setProperty("imageItemSelected", selected);
        if (!selected)
            setChangedStyleSheet(rows[j], QString());
        // The handler is called directly with a null event, so the row's implementation has to
        // manage without one.
        rows[j]->resizeEvent(nullptr);
        restyle(rows[j]);
        if (selected) {
            project->tm.currentLayer = j;
            const QSignalBlocker block(layerActions[j]);
            layerActions[j]->setChecked(true);
        }
        const QSignalBlocker block(compactButtons[j]);
        compactButtons[j]->setChecked(selected);
    }
    maskOptions->setEnabled(id != 0);
    if (toggleUpdates)
        setUpdatesEnabled(true);

    // A real selection loads the layer's settings into the panels and recomputes the picture. The
    // init form skips this and leaves the refresh to its caller.
    if (!init && window) {
        tmSettings_t &record = project->tm.layerSettings[id];
        applySettingsToPanels(window, &record, true);
        {
            // Showing the stored opacity is not a user change. Unblocked, it could reach
            // itemOpacity, which runs tone mapping again and adds an undo step.
            const QSignalBlocker block(rows[id]->opacitySlider);
            rows[id]->opacitySlider->setValue(record.opacity);
        }
        window->doToneMapping(presetTile_t::keep);
        window->presetItemChanged(record.presetId, true);
    }
    // The view keeps its own copies of the layer mode and of whether a mask layer is selected, so
    // both are renewed at every selection.
    if (v) {
        v->layersMode = project->tm.layersEnabled;
        v->maskLayerSelected = id > 0;
        if (project->tm.layersEnabled)
            v->maskPainter->rebuildStamps(v->zoom);
        v->updateToolPanels(true);
    }
    // The callers of the init form (new project, geometry transform, history) refresh the window's
    // states themselves, some before the window has its first state at all.
    if (window && !init)
        window->updateUiState(window->uiEnabled);
    // Sent last, when project, widgets and view already describe the new layer. It is also sent
    // when the same slot is selected again.
    emit currentLayerChanged(previous);
}

void layersTool::addSlot(int *idAdded, bool addToHistory)
{
    // Set first so that every early return reports failure; the real number is stored only at the
    // end.
    if (idAdded)
        *idAdded = -1;
    if (!project)
        return;
    // Takes the lowest free slot: with 1 and 3 in use the new layer becomes 2. With all nine in
    // use id stays -1 and nothing happens.
    int id = -1;
    for (int j = 1; j < slotCount && id < 0; ++j)
        if (!project->tm.layerEnabled[j])
            id = j;
    if (id < 0)
        return;

    QApplication::setOverrideCursor(Qt::BusyCursor);
    setUpdatesEnabled(false);
    pyramid &mask = project->images.layerMasks[id];
    mask.release();
    const pyramid &image = project->hdr.hdrImage;
    // The mask gets the level count of the HDR image so that updateThumbnails can read the same
    // level index in both. At least one level is asked for, even if the image has none yet.
    if (!mask.makePyramid(project->width, project->height, std::max(1, int(image.levelCnt)), 1, 1, true,
                          image.excessLevels)) {
        // The slot is not enabled yet, so releasing the mask is enough to take everything back.
        // Updates and cursor have to be restored by hand on this path.
        mask.release();
        styledMessageBox(window, mbError, tr("Not enough memory!"), mbOk).exec();
        setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
        return;
    }
    tmSettings_t &record = project->tm.layerSettings[id];
    // The new layer starts from the settings of the layer selected now. The copy must come before
    // the three assignments below, which give the record its own number and state.
    copyToneMappingSettings(&record, &project->tm.layerSettings[project->tm.currentLayer]);
    record.layer = id;
    record.loadedLutPath.clear();
    record.ready = false;

    // Set before the calls that follow: updateThumbnails skips disabled slots, showSlot counts the
    // enabled ones and itemChanged ignores a slot that does not exist.
    project->tm.layerEnabled[id] = true;
    project->tm.layerVisible[id] = true;
    if (mainImageArea *v = view()) {
        // The view allocates the new layer's screen caches when it next paints.
        v->sizeChanged = true;
        v->repaint();
    }
    updateThumbnails(false);

    showSlot(id, slotName(id));
    {
        const QSignalBlocker block(rows[id]->opacitySlider);
        rows[id]->opacitySlider->setValue(1.0);
    }
    rows[id]->setMinimumHeight(rows[0]->height());

    // Passes false for the updates because this method switched them off itself and switches them
    // on further down.
    itemChanged(id, false, false);
    // A new layer shows its mask even if the user had hidden the previous one.
    maskVisibleButton->setChecked(true);
    maskColorToggle(true);
    if (addToHistory && window)
        window->doAddToHistory(tr("START"), id, true, false);

    setUpdatesEnabled(true);
    ensureVisibleWhenLaidOut(scroll, addButton, 50, 50);
    if (idAdded)
        *idAdded = id;
    QApplication::restoreOverrideCursor();
}

void layersTool::showSlot(int id, const QString &name)
{
    // The base image has a fixed place and is always shown, so only 1..9 are accepted.
    if (id < 1 || id >= slotCount)
        return;
    // The name lives in the compact button, the row's label and editor, the tooltip, the action
    // and the window's list; they are set together here so that none of them lags behind.
    compactButtons[id]->setText(name);
    rows[id]->nameLabel->setText(name);
    rows[id]->nameEditor->setText(name);
    rows[id]->setToolTip(name + QString(" [Alt+%1]").arg(id));
    layerActions[id]->setText(name);
    if (window)
        window->projectLayerNames[id] = name;
    compactButtons[id]->show();
    rows[id]->show();
    layerActions[id]->setVisible(true);
    if (rows[id]->visibilityCheck)
        rows[id]->visibilityCheck->setChecked(true);
    // Counting begins at 1 for the base image. Nine enabled layers give 10, which equals slotCount
    // and disables the Add button.
    int inUse = 1;
    for (int j = 1; j < slotCount; ++j)
        inUse += project->tm.layersEnabled && project->tm.layerEnabled[j] ? 1 : 0;
    addButton->setEnabled(inUse < slotCount);
}

void layersTool::removeSlot(int id)
{
    if (id < 1 || id >= slotCount || !project->tm.layerEnabled[id])
        return;
    // The question comes before anything is changed and before the busy cursor is set, so
    // answering no leaves everything as it was.
    if (styledMessageBox(window, mbConfirmation, tr("Do you really want to remove the selected layer?"), mbYes | mbNo)
            .exec() != mbYes)
        return;
    busyCursor_t busy;
    setUpdatesEnabled(false);
    compactButtons[id]->hide();
    rows[id]->hide();
    layerActions[id]->setVisible(false);
    // From here on slotExists and updateThumbnails treat the slot as free, and addSlot may hand it
    // out again.
    project->tm.layerEnabled[id] = false;
    project->images.layerMasks[id].release();
    if (screenCaches_t *caches = window ? window->viewScreenCaches() : nullptr) {
        // The pointers are set to null after the buffers are freed, so that nothing keeps an
        // address of released memory when the slot is used again.
        std::free(caches->screenCache[id]);
        caches->screenCache[id] = nullptr;
        std::free(caches->screenLayerMask[id]);
        caches->screenLayerMask[id] = nullptr;
    }
    setUpdatesEnabled(true);
    addButton->setEnabled(true);
    if (window)
        window->clearHistory(id);
    updateThumbnails(true);
    // The removed layer may have been the current one, so the selection returns to the base image,
    // which always exists.
    itemChanged(0, false, true);
}

// Mask operations of the rows

void layersTool::itemClear(int id)
{
    if (id < 1 || id >= slotCount || !project->tm.layerEnabled[id])
        return;
    if (styledMessageBox(window, mbConfirmation, tr("Do you really want to clear the selected layer?"), mbYes | mbNo)
            .exec() != mbYes)
        return;
    busyCursor_t busy;
    // The order from here on matters: change the mask, render the layer under the lock, redraw the
    // view, rebuild the thumbnails, select the layer, and add the undo step once the result is in
    // place.
    project->images.layerMasks[id].clear();
    if (mainImageArea *v = view()) {
        QMutexLocker lock(&displayMutex);
        v->render(false, true, id, false);
    }
    renderView();
    updateThumbnails(true);
    itemChanged(id, false, true);
    if (window)
        window->addMaskUndoStep();
}

void layersTool::itemInvert(int id)
{
    // A mask without levels has no pixels to invert, and levels[0] below could not be read.
    if (id < 1 || id >= slotCount || !project->tm.layerEnabled[id] || project->images.layerMasks[id].levelCnt < 1)
        return;
    busyCursor_t busy;
    pyramid &mask = project->images.layerMasks[id];
    const pyramidLevel_t &level = mask.levels[0];
    // The pixel count is kept in 64 bits, as width times height of a large picture can exceed an
    // int.
    const int64_t n = int64_t(level.width) * level.height;
    // Each byte is mirrored in its range: 0 becomes 255 and 200 becomes 55, so inverting twice
    // restores the mask. The rows are treated as one continuous run of bytes.
    for (int64_t i = 0; i < n; ++i)
        level.ucData[i] = uint8_t(255 - level.ucData[i]);
    // Only level 0 was changed above; the smaller levels, one of which feeds the thumbnail, have
    // to follow.
    mask.updateLevels(0);
    if (mainImageArea *v = view()) {
        QMutexLocker lock(&displayMutex);
        v->render(false, true, id, false);
    }
    renderView();
    updateThumbnails(true);
    itemChanged(id, false, true);
    if (window)
        window->addMaskUndoStep();
}

void layersTool::itemCopy(int id)
{
    if (!slotExists(id) || id == 0)
        return;
    busyCursor_t busy;
    int added = -1;
    // addSlot also selects the new layer. If no slot is free or memory runs out, added stays -1
    // and there is nothing to copy into.
    addSlot(&added, true);
    if (added < 0)
        return;
    const pyramidLevel_t &from = project->images.layerMasks[id].levels[0];
    pyramid &to = project->images.layerMasks[added];
    // The copy takes its byte count from the source mask, so both level 0 sizes must match or it
    // would write past the end of the new one.
    if (to.levelCnt > 0 && from.width == to.levels[0].width && from.height == to.levels[0].height) {
        std::memcpy(to.levels[0].ucData, from.ucData, size_t(from.width) * size_t(from.height));
        to.updateLevels(0);
    }
    if (mainImageArea *v = view()) {
        QMutexLocker lock(&displayMutex);
        v->render(false, true, added, false);
    }
    renderView();
    updateThumbnails(true);
    // Selected once more now that the mask has its content, so panels and tone mapping work from
    // the copied pixels.
    itemChanged(added, false, true);
}

void layersTool::itemRename(int id, QString name)
{
    // Slot 0 is allowed here, so the base image can be renamed too. The row's own label is not
    // touched.
    if (id < 0 || id >= slotCount)
        return;
    compactButtons[id]->setText(name);
    layerActions[id]->setText(name);
    if (window)
        window->projectLayerNames[id] = name;
}

void layersTool::itemEnable(int id)
{
    if (id < 1 || id >= slotCount || !rows[id]->visibilityCheck)
        return;
    // layerVisible only switches a layer's effect on or off, while layerEnabled says whether the
    // slot is in use. A hidden layer therefore keeps its mask, settings and row.
    project->tm.layerVisible[id] = rows[id]->visibilityCheck->isChecked();
    if (window)
        window->doToneMapping(presetTile_t::keep);
}

void layersTool::itemOpacity(int id)
{
    if (id < 1 || id >= slotCount)
        return;
    // The value goes into the layer's own settings, whichever layer is selected, and itemChanged
    // reads it back from there later.
    project->tm.layerSettings[id].opacity = rows[id]->opacitySlider->value();
    if (window) {
        window->doToneMapping(presetTile_t::keep);
        window->addMaskUndoStep();
    }
}

void layersTool::itemImported(int id)
{
    itemChanged(id, false, true);
    if (mainImageArea *v = view()) {
        QMutexLocker lock(&displayMutex);
        v->render(false, true, id, false);
    }
    renderView();
    updateThumbnails(true);
    if (window)
        window->addMaskUndoStep();
}

void layersTool::selectNeighbour(int step)
{
    if (!isVisible())
        return;
    // The selection is read from the property that itemChanged sets on the rows; without a marked
    // row there is no starting point.
    int current = -1;
    for (int j = 0; j < slotCount; ++j)
        if (rows[j]->property("imageItemSelected").toBool())
            current = j;
    if (current < 0)
        return;
    // Steps over unused slots and stops at the ends without wrapping: with 0, 1 and 4 in use,
    // going forward from 1 selects 4, and going back from 0 does nothing. isHidden() is used since
    // isVisible() would be false for every row while the panel is folded. The step must not be 0.
    for (int j = current + step; j >= 0 && j < slotCount; j += step)
        if (slotExists(j) && !rows[j]->isHidden()) {
            scroll->ensureWidgetVisible(rows[j]);
            itemChanged(j, false, true);
            return;
        }
}

void layersTool::switchUp()
{
    selectNeighbour(-1);
}

void layersTool::switchDown()
{
    selectNeighbour(1);
}

// Thumbnails, folding

QSize layersTool::thumbnailSize() const
{
    const pyramid &image = project->hdr.hdrImage;
    // Without a picture a fixed size keeps the rows from collapsing; otherwise the last level of
    // the pyramid sets the size.
    if (project->photos.isEmpty() || image.levelCnt < 1)
        return QSize(148, 111);
    const pyramidLevel_t &level = image.levels[image.levelCnt - 1];
    return QSize(level.width, level.height);
}

void layersTool::updateThumbnails(bool toggleUpdates)
{
    if (!project)
        return;
    if (toggleUpdates)
        setUpdatesEnabled(false);
    const QSize size = thumbnailSize();
    // The index of that last level, or 0 when there are no levels. The masks are read at the same
    // index.
    const int c = std::max(0, int(project->hdr.hdrImage.levelCnt) - 1);
    // Starts white and loses the value of every mask below, so what remains bright is the part
    // that the layers leave to the base image.
    QImage base(size, QImage::Format_RGB32);
    base.fill(Qt::white);
    auto give = [](layerItem *row, const QImage &image) {
        row->shownImage = image;
        row->thumbnailWidth = image.width();
        row->thumbnailHeight = image.height();
        row->fitThumbnail();
        row->thumbnailDirty = true;
        row->update();
    };
    for (int i = 1; i < slotCount; ++i) {
        if (!project->tm.layerEnabled[i])
            continue;
        QImage thumb(size, QImage::Format_RGB32);
        thumb.fill(Qt::black);
        const pyramid &mask = project->images.layerMasks[i];
        // The sizes must agree exactly, because the loop indexes the mask with the thumbnail's
        // width. A mask that does not fit gets a black thumbnail and takes nothing from the base.
        if (mask.levelCnt > c && mask.levels[c].width == size.width() && mask.levels[c].height == size.height()) {
            const uint8_t *m = mask.levels[c].ucData;
            for (int y = 0; y < size.height(); ++y) {
                auto *out = reinterpret_cast<QRgb *>(thumb.scanLine(y));
                auto *under = reinterpret_cast<QRgb *>(base.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    const int v = m[int64_t(y) * size.width() + x];
                    out[x] = qRgb(v, v, v);
                    const QRgb b = under[x];
                    // Clamped at 0, since masks may overlap: values of 100 and 200 at one pixel
                    // take white from 255 to 155 and then to 0.
                    under[x] = qRgb(std::max(qRed(b) - v, 0), std::max(qGreen(b) - v, 0), std::max(qBlue(b) - v, 0));
                }
            }
        }
        give(rows[i], thumb);
    }
    // The base comes last because its image is complete only after all masks have been subtracted.
    give(rows[0], base);
    if (toggleUpdates)
        setUpdatesEnabled(true);
}

void layersTool::toggleFold()
{
    // The button and the flag must flip together, or the arrow would show the opposite of the page
    // on screen.
    fold->toggle();
    folded = !folded;
    {
        const QSignalBlocker block(this);
        fullPage->setVisible(!folded);
        compactPage->setVisible(folded);
    }
    if (mainImageArea *v = view()) {
        // The view holds its own flag for the panel state and has to know it before its tool
        // panels are updated.
        v->layersPanelUnfolded = !folded;
        if (folded)
            v->setCursor(Qt::ArrowCursor);
        v->updateToolPanels(true);
        v->repaint();
    }
}

void layersTool::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!projectAlive)
        return;
    if (mainImageArea *v = view())
        v->updateToolPanels(true);
}

void layersTool::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!projectAlive)
        return;
    if (mainImageArea *v = view())
        v->updateToolPanels(true);
}

// Mask drawing options

int layersTool::checkedTool() const
{
    // The numbers are those stored in the painter's tool field: 1 brush, 2 eraser, 3 gradient and
    // 0 fill. paintModeToggle compares against them, so they must change together.
    if (eraserButton->isChecked())
        return 2;
    if (brushButton->isChecked())
        return 1;
    if (gradientButton->isChecked())
        return 3;
    return 0;
}

void layersTool::fillBrushStyleTable()
{
    mainImageArea *v = view();
    if (!v)
        return;
    // Both objects are silenced because restoring the selection would otherwise call
    // paintModeToggle, which itself calls this method after an opacity change.
    const QSignalBlocker blockBox(brushStyleBox);
    const QSignalBlocker blockSelection(brushStyleTable->selectionModel());
    // clear() below loses the chosen cell, so row and column are remembered first. An empty
    // selection gives -1 and is raised to row 0.
    const int r = std::max(0, brushStyleBox->currentIndex()), c = brushStyleBox->modelColumn();
    brushStyleModel->clear();
    const int n = int(v->maskPainter->styles.size());
    // Style k sits in row k / 4 and column k % 4, so style 9 is in row 2, column 1.
    // paintModeToggle reverses this with 4 * r + c.
    for (int k = 0; k < n; ++k)
        brushStyleModel->setItem(k / 4, k % 4, new QStandardItem(v->maskPainter->makeBrushStyleIcon(k), QString()));
    brushStyleTable->resizeRowsToContents();
    brushStyleTable->resizeColumnsToContents();
    brushStyleTable->setFixedWidth(4 * brushStyleTable->columnWidth(0) + 6);
    brushStyleBox->setModelColumn(c);
    brushStyleBox->setCurrentIndex(r);
    brushStyleTable->selectionModel()->select(brushStyleModel->index(r, c), QItemSelectionModel::ClearAndSelect);
}

void layersTool::createOptionsBox(QWidget *parent)
{
    optionsBox = new QGroupBox(parent);
    optionsBox->hide();
    // A child widget inherits its parent's cursor, so without this the box would show the view's
    // brush cursor.
    optionsBox->setCursor(Qt::ArrowCursor);
    optionsBox->setStyleSheet("QGroupBox { margin-top: 0px; }");
    optionsBox->move(int(10 * s), int(10 * s));
    auto *effect = new QGraphicsOpacityEffect(optionsBox);
    effect->setOpacity(0.95);
    optionsBox->setGraphicsEffect(effect);
    auto *grid = new QGridLayout(optionsBox);
    grid->setContentsMargins(int(8 * s), int(8 * s), int(8 * s), int(8 * s));
    grid->setSpacing(int(4 * s));
    // Adding the widgets to this grid takes them out of the strip's row and makes them children of
    // the floating box.
    grid->addWidget(brushStyleLabel, 0, 0);
    grid->addWidget(brushStyleBox, 0, 1);
    auto *opacityLabel = new QLabel(tr("Opacity") + ":");
    opacityLabel->setBuddy(opacitySlider);
    grid->addWidget(opacityLabel, 1, 0);
    grid->addWidget(opacitySlider, 1, 1);
    opacitySlider->setMinimumWidth(int(100 * s));
    grid->setColumnStretch(1, 1);
    optionsBox->adjustSize();
    // The row is empty now, and deleting a layout does not delete widgets. Left in place it would
    // still take up spacing.
    if (QLayout *row = maskOptions->layout()->findChild<QLayout *>("brushStyleRow"))
        delete row;
    const int full = fullPage->sizeHint().height();
    const int panel = sizeHint().height();
    // With one row gone the page shrinks by a fifth of the panel's height, but not below its
    // minimum: a page of 100 in a panel of 120 becomes 76.
    fullPage->setFixedHeight(std::max(full - int(std::lround(panel / 5.0)), fullPage->minimumSizeHint().height()));
    // If the parent is not a mainImageArea this stays null, and the methods that need the view
    // return early or skip that part.
    mainView = qobject_cast<mainImageArea *>(parent);
    if (mainView)
        mainView->maskOptionsBox = optionsBox;
}

void layersTool::paintModeToggle()
{
    // The fallback is the cell the constructor selects, row 2 and column 0, for a table without a
    // selection.
    int r = 2, c = 0;
    const QModelIndexList selected = brushStyleTable->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        r = selected.first().row();
        c = selected.first().column();
    }
    QObject *from = sender();
    // Tells a change of the intelligent settings apart from a choice of tool or brush, which
    // matters for the gradient below.
    paintModeToggle(r, c, from == intelligentCheck || from == thresholdSlider);
}

void layersTool::paintModeToggle(int r, int c, bool intelligentParamsChanged)
{
    mainImageArea *v = view();
    if (!v)
        return;
    layerMaskPainter *painter = v->maskPainter;
    const double flow = maskStrengthForSlider(opacitySlider->value());
    const int tool = checkedTool();
    painter->intelligent = intelligentCheck->isChecked();
    painter->similarityExponent = similarityExponentForSlider(thresholdSlider->value());
    painter->tool = tool;
    v->updateToolPanels(true);

    const bool brushLike = tool == 1 || tool == 2;
    brushStyleBox->setEnabled(brushLike);
    opacitySlider->setEnabled(brushLike);

    const int index = 4 * r + c;
    // The table has a fixed number of cells, while the painter decides how many styles exist; a
    // cell without a style leaves the brush as it is.
    if (index >= 0 && index < int(painter->styles.size())) {
        // The style is set first, because the stamps are then rebuilt for it at the current zoom.
        painter->setStyle(index, flow);
        painter->rebuildStamps(v->zoom);
        painter->strength = flow;
        if (v->isMaskPaintingActive() && brushLike)
            v->setCursor(tool == 2 ? painter->eraserCursor : painter->brushCursor);
    }
    // The icons are redrawn only for the opacity slider, and only after the painter has taken the
    // new strength.
    if (sender() == opacitySlider)
        fillBrushStyleTable();
    {
        // The cell may have come from a key rather than the table, so box and table are set to
        // match it. Signals are blocked because a selection change would enter this slot again.
        const QSignalBlocker blockBox(brushStyleBox);
        const QSignalBlocker blockSelection(brushStyleTable->selectionModel());
        brushStyleBox->setModelColumn(c);
        brushStyleBox->setCurrentIndex(r);
        brushStyleTable->selectionModel()->select(brushStyleModel->index(r, c), QItemSelectionModel::ClearAndSelect);
    }
    thresholdSlider->setEnabled(intelligentCheck->isChecked());
    // Returns the focus from the clicked control to the workspace, so that further keys arrive
    // there.
    if (window && window->workspace)
        window->workspace->setFocus();

    if (tool == 3) {
        // Changing only the check box or threshold requests no new mask copy, so the one taken
        // when the gradient began stays in use. The base image has no mask to copy.
        if (!intelligentParamsChanged && project->tm.currentLayer > 0)
            v->saveLayerMaskCopy(-1);
        v->updateGradientMask();
    } else if (project->tm.layersEnabled && v->gradientPosition >= 0) {
        // Another tool was chosen while a gradient was still open, so it is ended before painting
        // goes on.
        v->finishGradient(false, -1);
    }
    v->updateToolPanels(true);
    renderView();
}

void layersTool::maskColorToggle(bool redraw)
{
    // Mode 0 shows no mask and 1..4 follow the order of the box, so the initial entry, Green at
    // index 1, gives mode 2.
    int mode = maskColorBox->currentIndex() + 1;
    if (sender() == maskVisibleButton || redraw) {
        const bool on = maskVisibleButton->isChecked();
        maskVisibleButton->setIcon(grayTintedIcon(on ? ":/resources/visible.png" : ":/resources/invisible2.png"));
        maskColorBox->setEnabled(on);
        if (!on)
            mode = 0;
    }
    if (mainImageArea *v = view())
        v->maskPainter->displayMode = mode;
    if (redraw)
        renderView();
}

void layersTool::maskColorToggle()
{
    // Signals connect to this form, which drops their own argument. Otherwise the checked state
    // sent by clicked would arrive as the redraw flag.
    maskColorToggle(true);
}

void layersTool::moveBrushCell(int r, int c)
{
    // Goes through the same path as a click in the table, so painter, stamps, cursor and selection
    // stay in step.
    paintModeToggle(r, c, false);
}

void layersTool::incBrushSize()
{
    const int c = brushStyleBox->modelColumn();
    // Column 0 holds the largest stamps, so a bigger brush means one column to the left. At the
    // edge the key does nothing.
    if (isVisible() && c > 0)
        moveBrushCell(brushStyleBox->currentIndex(), c - 1);
}

void layersTool::decBrushSize()
{
    const int c = brushStyleBox->modelColumn();
    if (isVisible() && c < 3)
        moveBrushCell(brushStyleBox->currentIndex(), c + 1);
}

void layersTool::incBrushStyle()
{
    const int r = brushStyleBox->currentIndex();
    // Row 0 holds the hardest stamps, so this moves towards harder ones and decBrushStyle towards
    // softer ones, down to row 7.
    if (isVisible() && r > 0)
        moveBrushCell(r - 1, brushStyleBox->modelColumn());
}

void layersTool::decBrushStyle()
{
    const int r = brushStyleBox->currentIndex();
    if (isVisible() && r < 7)
        moveBrushCell(r + 1, brushStyleBox->modelColumn());
}

void layersTool::setToolKey(QPushButton *button)
{
    // The keys act only in layer mode and while tab 1 is in front.
    if (!project->tm.layersEnabled || !window || !window->processingTabs || window->processingTabs->currentIndex() != 1)
        return;
    {
        const QSignalBlocker block(button);
        button->setChecked(true);
    }
    // setChecked() does not emit clicked, the signal the tool buttons are connected to, so the new
    // tool is passed on by hand.
    paintModeToggle();
    mainImageArea *v = view();
    if (!v || !v->isMaskPaintingActive())
        return;
    layerMaskPainter *painter = v->maskPainter;
    // paintModeToggle sets a cursor only for brush and eraser; this also covers fill and gradient,
    // so the pointer changes without a mouse move.
    v->setCursor(button == brushButton    ? painter->brushCursor
                 : button == fillButton   ? painter->fillCursor
                 : button == eraserButton ? painter->eraserCursor
                                          : painter->gradientCursor);
}

void layersTool::setBrush()
{
    setToolKey(brushButton);
}

void layersTool::setBucket()
{
    setToolKey(fillButton);
}

void layersTool::setEraser()
{
    setToolKey(eraserButton);
}

void layersTool::setGradient()
{
    setToolKey(gradientButton);
}

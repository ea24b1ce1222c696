/*
 * Runs the dialog in which a ghost mask is made, painted, previewed and stored in undo files. A
 * show event builds the palette, the tiles and the preview buffers for the current project, and a
 * hide event releases them. The mask holds one byte per preview pixel; updateMask turns it into
 * the coloured overlay and regeneratePreview makes the picture beneath. Strokes, automatic masks,
 * loading and resetting pass through regeneratePreviewMaybeFrom, which refreshes the preview and
 * writes the next undo state; its source argument tells these cases apart.
 */
#include "gui/hdr/manualDeghost.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/deghostHistograms.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/ghostDetection.h"
#include "engine/hdr/ghostMaskFile.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/ghostRemovalArea.h"
#include "gui/hdr/ghostRemovalWorkspace.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

// Indexed by the brush size 1 to 16; entry 0 is not reached because ghostBrushRadius clamps its
// index to at least 1. The radii hold for a longer side of 1400 pixels, since the factor used
// there is 1/1400.
const int brushRadiusTable[17] = {0, 5, 7, 10, 13, 16, 19, 22, 26, 30, 35, 40, 45, 52, 60, 70, 80};

QString stripProjectSuffix(QString name)
{
    if (name.endsWith(QLatin1String("-lmpx")))
        name.chop(5);
    return name;
}

QIcon photoIcon(const QColor &colour)
{
    QPixmap pixmap(17, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(5, 0, 12, 12, colour);
    return QIcon(pixmap);
}

} // namespace

QString ghostStrengthWord(int strength)
{
    static const char *const words[5] = {
        QT_TRANSLATE_NOOP("manualDeghost", "Very mild"), QT_TRANSLATE_NOOP("manualDeghost", "Mild"),
        QT_TRANSLATE_NOOP("manualDeghost", "Medium"), QT_TRANSLATE_NOOP("manualDeghost", "Strong"),
        QT_TRANSLATE_NOOP("manualDeghost", "Very strong")};
    // Two neighbouring strengths share a word: 0 and 1 give index 0, 8 and 9 give index 4. The
    // clamp keeps the index inside the table for other values.
    const int index = std::clamp(int(strength * 0.5), 0, 4);
    return QCoreApplication::translate("manualDeghost", words[index]);
}

int ghostBrushRadius(int size, int longerSide)
{
    // The radius grows with the picture, so a size covers about the same share of it. With size 5
    // and a longer side of 2000, 16 * 2000 / 1400 is 22.86, cut to 22.
    return int(brushRadiusTable[std::clamp(size, 1, 16)] * longerSide * 0.0007142857142857143);
}

manualDeghost::manualDeghost(QWidget *parent) : styledDialog(parent, false, true, true, true, true)
{
    setModal(true);
    setTitle(tr("Manual ghost removal"));
    centerOnTopLevel = true;
    ghostPreviewImage.init();
    ghostMaskOverlay.init();
    // Eraser and Automatic are photo records outside the project, so that their tiles can use the
    // same class as the photos and itemChanged can pick them by id. The tiles are given the
    // addresses of these members.
    eraserItem.id = eraserItemId;
    eraserItem.path = tr("Eraser");
    eraserItem.deghostEraserEntry = true;
    automaticItem.id = automaticItemId;
    automaticItem.path = tr("Automatic");
    automaticItem.deghostAutoTargetEntry = true;
    const double s = uiScale();
    const generateHdrSettings_t defaults;
    const generateHdrSettings_t &g = settingsStore ? settingsStore->generateHdr : defaults;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(int(8 * s), titleBarHeight() + int(6 * s), int(8 * s), int(8 * s));
    auto *body = new QHBoxLayout();
    outer->addLayout(body, 1);

    // Left: mode buttons, the view, exposure and zoom.
    auto *left = new QVBoxLayout();
    body->addLayout(left, 1);
    auto *modeRow = new QHBoxLayout();
    beforeButton = new QPushButton(tr("HDR before deghosting"), this);
    afterButton = new QPushButton(tr("HDR after deghosting"), this);
    inputButton = new QPushButton(tr("Input photo"), this);
    modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);
    for (QPushButton *b : {beforeButton, afterButton, inputButton}) {
        b->setCheckable(true);
        modeGroup->addButton(b);
        modeRow->addWidget(b);
    }
    beforeButton->setChecked(true);
    inputPhotoList = new QComboBox(this);
    inputPhotoList->setIconSize(QSize(17, 12));
    modeRow->addWidget(inputPhotoList, 1);
    left->addLayout(modeRow);
    view = new ghostRemovalWorkspace(this);
    left->addWidget(view, 1);
    auto *bottomRow = new QHBoxLayout();
    exposure = new slider(this, tr("Exposure") + " (" + tr("only for preview") + ")", 0, 0, -5, 5, 0, 2, 0.01);
    bottomRow->addWidget(exposure, 1);
    swatch = new colorSample(this);
    swatch->setFixedSize(int(16 * s), int(16 * s));
    swatch->hide();
    nameLabel = new QLabel(this);
    nameLabel->hide();
    bottomRow->addWidget(swatch);
    bottomRow->addWidget(nameLabel);
    zoom = new zoomWidget(tr("Zoom"), false);
    zoom->setParent(this);
    bottomRow->addWidget(zoom);
    left->addLayout(bottomRow);
    view->zoom = zoom;

    // Right: the option groups, the tools and the item column.
    auto *rightWidget = new QWidget(this);
    rightWidget->setMaximumWidth(int(330 * s));
    auto *right = new QVBoxLayout(rightWidget);
    right->setContentsMargins(0, 0, 0, 0);
    body->addWidget(rightWidget);

    auto *autoGroup = new QGroupBox(tr("Automatic"), this);
    auto *autoLayout = new QGridLayout(autoGroup);
    autoLayout->addWidget(new QLabel(tr("Base photo") + ": ", autoGroup), 0, 0);
    baseList = new QComboBox(autoGroup);
    baseList->setIconSize(QSize(17, 12));
    // The entry with data -1 means no base photo. It stays at index 0: the loops that empty the
    // list stop at one entry, and regeneratePreviewMaybeFrom selects index 0 to return to it.
    baseList->addItem(tr("Undefined"), -1);
    autoLayout->addWidget(baseList, 0, 1, 1, 2);
    autoLayout->addWidget(new QLabel(tr("Strength"), autoGroup), 1, 0);
    strength = new slider(autoGroup, QString(), 0, 0, 0, 9, std::clamp(g.ghostRemovalStrength, 0, 9), 0, 1);
    autoLayout->addWidget(strength, 1, 1);
    strengthWord = new QLabel(autoGroup);
    strengthWord->setFixedWidth(int(75 * s));
    strengthWord->setAlignment(Qt::AlignCenter);
    autoLayout->addWidget(strengthWord, 1, 2);
    right->addWidget(autoGroup);

    auto *optionsGroup = new QGroupBox(tr("Options"), this);
    auto *optionsLayout = new QVBoxLayout(optionsGroup);
    smoothness =
        new slider(optionsGroup, tr("Smoothness"), 0, 0, 1, 10, std::clamp(g.ghostRemovalSmoothness, 1, 10), 0, 1);
    optionsLayout->addWidget(smoothness);
    repairCheck = new QCheckBox(tr("Repair over and underexposed"), optionsGroup);
    repairCheck->setChecked(g.ghostRemovalRepair);
    optionsLayout->addWidget(repairCheck);
    right->addWidget(optionsGroup);

    auto *drawingGroup = new QGroupBox(tr("Mask drawing options"), this);
    auto *drawingLayout = new QVBoxLayout(drawingGroup);
    hideAutomatically = new QCheckBox(tr("Hide automatically"), drawingGroup);
    drawingLayout->addWidget(hideAutomatically);
    auto *toolRow = new QHBoxLayout();
    bucketButton = new QToolButton(drawingGroup);
    bucketButton->setIcon(grayTintedIcon(QStringLiteral(":/resources/bucket.png")));
    bucketButton->setToolTip(tr("Fill") + " [G]  (" + tr("hold %1 to erase").arg("Ctrl") + ", " +
                             tr("applies only to already painted areas") + ")");
    brushButton = new QToolButton(drawingGroup);
    brushButton->setIcon(grayTintedIcon(QStringLiteral(":/resources/brush.png")));
    brushButton->setToolTip(tr("Brush") + " [B]  (" + tr("hold %1 to erase").arg("Ctrl") + ")");
    toolGroup = new QButtonGroup(this);
    toolGroup->setExclusive(true);
    for (QToolButton *b : {bucketButton, brushButton}) {
        b->setCheckable(true);
        toolGroup->addButton(b);
        toolRow->addWidget(b);
    }
    brushButton->setChecked(true);
    brushSize = new slider(drawingGroup, QString(), 0, 0, 1, 16, 5, 0, 1);
    toolRow->addWidget(brushSize, 1);
    drawingLayout->addLayout(toolRow);
    right->addWidget(drawingGroup);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumWidth(int(330 * s));
    itemColumn = new QWidget(scroll);
    itemLayout = new QVBoxLayout(itemColumn);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->addStretch(1);
    scroll->setWidget(itemColumn);
    right->addWidget(scroll, 1);

    // Bottom: undo, redo, load, save, reset, apply, cancel.
    auto *buttons = new QHBoxLayout();
    undoButton = new QPushButton(this);
    undoButton->setIcon(QIcon(QStringLiteral(":/resources/undo.png")));
    undoButton->setToolTip(tr("Undo"));
    redoButton = new QPushButton(this);
    redoButton->setIcon(QIcon(QStringLiteral(":/resources/redo.png")));
    redoButton->setToolTip(tr("Redo"));
    for (QPushButton *b : {undoButton, redoButton}) {
        b->setFixedWidth(int(24 * s));
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    loadButton = new QPushButton(tr("Load"), this);
    saveButton = new QPushButton(tr("Save"), this);
    resetButton = new QPushButton(tr("Reset"), this);
    buttons->addWidget(loadButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(resetButton);
    buttons->addStretch(1);
    applyButton = new QPushButton(tr("Apply"), this);
    QFont bold = applyButton->font();
    bold.setBold(true);
    applyButton->setFont(bold);
    applyButton->setDefault(true);
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);

    updateAutoStrength();

    // clicked is emitted for the user's clicks and not for setChecked, so code that switches the
    // mode itself must also call applyModeStates and regeneratePreview, as
    // regeneratePreviewMaybeFrom does.
    for (QPushButton *b : {beforeButton, afterButton, inputButton})
        connect(b, &QPushButton::clicked, this, &manualDeghost::modeChanged);
    connect(inputPhotoList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &manualDeghost::regeneratePreview);
    // painted carries a rectangle and refreshes that part of the overlay, while paintingFinished
    // goes on to the preview and the undo state. The second slot reads sender(), so it must be
    // connected to the view itself to be taken for a stroke.
    connect(view, &ghostRemovalWorkspace::painted, this, QOverload<QRect>::of(&manualDeghost::updateMask));
    connect(view, &ghostRemovalWorkspace::paintingFinished, this, &manualDeghost::regeneratePreviewMaybe);
    connect(view, &ghostRemovalWorkspace::mouseMoved, this, &manualDeghost::mouseMovedSlot);
    connect(view, &ghostRemovalWorkspace::maskChanged, this, &manualDeghost::changeMask);
    connect(view, &ghostRemovalWorkspace::wheelChanged, zoom, &zoomWidget::incDecZoom);
    connect(zoom, &zoomWidget::zoomChanged, view, &ghostRemovalWorkspace::setScale);
    connect(exposure, &slider::valueChanged, this, &manualDeghost::regeneratePreview);
    connect(baseList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &manualDeghost::baseChanged);
    connect(strength, &slider::valueChangedLive, this, &manualDeghost::updateAutoStrength);
    connect(strength, &slider::valueChanged, this, &manualDeghost::updateAutoStrength);
    connect(strength, &slider::valueChanged, this, &manualDeghost::autoMask);
    connect(smoothness, &slider::valueChanged, this, &manualDeghost::regeneratePreviewMaybe);
    connect(repairCheck, &QCheckBox::stateChanged, this, &manualDeghost::regeneratePreviewMaybe);
    connect(hideAutomatically, &QCheckBox::stateChanged, this, &manualDeghost::hideMaskToggle);
    connect(bucketButton, &QToolButton::clicked, this, &manualDeghost::toolChanged);
    connect(brushButton, &QToolButton::clicked, this, &manualDeghost::toolChanged);
    connect(brushSize, &slider::valueChanged, this, &manualDeghost::toolChanged);
    connect(undoButton, &QPushButton::clicked, this, &manualDeghost::undoSlot);
    connect(redoButton, &QPushButton::clicked, this, &manualDeghost::redoSlot);
    connect(loadButton, &QPushButton::clicked, this, &manualDeghost::loadMask);
    connect(saveButton, &QPushButton::clicked, this, &manualDeghost::saveMask);
    connect(resetButton, &QPushButton::clicked, this, &manualDeghost::resetMask);
    connect(applyButton, &QPushButton::clicked, this, &manualDeghost::acceptSlot);
    connect(cancelButton, &QPushButton::clicked, this, &manualDeghost::reject);

    auto shortcut = [this](const QKeySequence &keys, Qt::ShortcutContext context, auto slot) {
        auto *sc = new QShortcut(keys, this);
        sc->setContext(context);
        connect(sc, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence::Undo, Qt::WindowShortcut, &manualDeghost::undoSlot);
    shortcut(QKeySequence::Redo, Qt::WindowShortcut, &manualDeghost::redoSlot);
    for (const char *k : {"]", "=", "+", "Shift+]"})
        shortcut(QKeySequence(QString::fromLatin1(k)), Qt::WidgetWithChildrenShortcut, &manualDeghost::incBrushSize);
    for (const char *k : {"[", "-", "Shift+["})
        shortcut(QKeySequence(QString::fromLatin1(k)), Qt::WidgetWithChildrenShortcut, &manualDeghost::decBrushSize);
    shortcut(QKeySequence(Qt::Key_G), Qt::WidgetWithChildrenShortcut, &manualDeghost::setBucket);
    shortcut(QKeySequence(Qt::Key_B), Qt::WidgetWithChildrenShortcut, &manualDeghost::setBrush);
    shortcut(QKeySequence(Qt::Key_E), Qt::WidgetWithChildrenShortcut, &manualDeghost::setEraser);
    shortcut(QKeySequence(Qt::Key_0), Qt::WidgetWithChildrenShortcut, &manualDeghost::setAutomatic);
    // Keys 1 to 9 reach positions 0 to 8 in EV order, hence k - 1. Qt's key codes for the digits
    // are consecutive, which makes Key_0 + k valid.
    for (int k = 1; k <= 9; ++k) {
        auto *sc = new QShortcut(QKeySequence(Qt::Key_0 + k), this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, [this, k] { setItem(k - 1); });
    }
}

manualDeghost::~manualDeghost()
{
    qDeleteAll(items);
    items.clear();
    ghostPreviewImage.release();
    ghostMaskOverlay.release();
}

QString manualDeghost::undoFilePath(int n) const
{
    // No separator is added, so sessionPath has to end with one for the file to land inside that
    // folder. States are numbered from 1: ghostMaskUndoCount is the number of the current one,
    // undo reads the file below it and redo the file above.
    return (project ? project->sessionPath : QString()) + QString::asprintf("ghostMaskUndo_%d", n);
}

void manualDeghost::showMessage(int type, const QString &text)
{
    styledMessageBox box(this, type, text, mbOk);
    box.exec();
}

bool manualDeghost::maskUsable() const
{
    if (!project)
        return false;
    // updateMask, baseChanged and the pointer slots index the mask by preview coordinates, so they
    // need it to exist at exactly the preview's size and return when this is false.
    const pyramidLevel_t &level = project->images.ghostMask.levels[0];
    return level.ucData && level.width == project->previewWidth && level.height == project->previewHeight &&
           project->previewWidth > 0 && project->previewHeight > 0;
}

bool manualDeghost::isEmpty()
{
    return !project || !ghostMaskHasContent(project);
}

void manualDeghost::initialize()
{
    if (!project)
        return;
    // The cache describes the masks made last; it is dropped so that a new project of the same
    // size cannot match it by chance.
    previewMaskCache = previewMaskCache_t();
    makeGhostHistogramMatch(project, selectivity);

    // The blockers hold until the end of the method. Filling the combo boxes would otherwise call
    // regeneratePreview and baseChanged while the lists are half built.
    QSignalBlocker b1(exposure), b2(inputPhotoList), b3(beforeButton), b4(baseList);
    const int pw = project->previewWidth, ph = project->previewHeight;
    const int levels = std::max(1, project->previewLevels);
    view->clearImage();
    ghostPreviewImage.release();
    ghostMaskOverlay.release();
    // Three bytes per pixel for the picture and four for the overlay, which adds alpha. If an
    // allocation fails, updateMask and regeneratePreview each return when the buffer they fill is
    // null.
    const bool a = ghostPreviewImage.makePyramid(pw, ph, levels, 1, 3);
    const bool b = ghostMaskOverlay.makePyramid(pw, ph, levels, 1, 4);
    if (!a || !b)
        showMessage(mbError, tr("Not enough memory!"));

    // Photo entries sorted by EV; the colours go round the hue circle in that order.
    const QList<imageInfo_t *> &photos = project->photos.list();
    const int n = int(photos.size());
    // Names keep the order of project->photos and are not sorted, because mouseMovedSlot and the
    // combo boxes look them up by photo index.
    photoEntryNames.clear();
    for (const imageInfo_t *photo : photos)
        photoEntryNames << stripProjectSuffix(QFileInfo(photo->path).fileName()) +
                               tr(" [EV %1]").arg(photo->ev, 0, 'f', 2);
    photoOrder.clear();
    for (int i = 0; i < n; ++i)
        photoOrder << i;
    // photoOrder maps a position on screen to a photo index. Three photos with EV 0, -2 and 2 give
    // the order 1, 0, 2; the hues j / n are then 0, 1/3 and 2/3, so photo 1 is red, photo 0 green
    // and photo 2 blue. Photos with equal EV keep their list order.
    std::stable_sort(photoOrder.begin(), photoOrder.end(), [&](int x, int y) { return photos[x]->ev < photos[y]->ev; });
    for (int j = 0; j < n; ++j)
        photos[photoOrder[j]]->deghostColour = QColor::fromHsvF(double(j) / n, 1.0, 1.0);

    // The palette is indexed by the mask byte. Entries start fully transparent, so 0 and codes
    // without a used photo show nothing; a used photo's code gets its colour at full alpha, and
    // 255, painted with the Automatic tile, is white.
    for (auto &entry : ghostMaskPalette)
        entry = {0, 0, 0, 0};
    for (const imageInfo_t *photo : photos)
        if (photo->used) {
            const QColor c = photo->deghostColour;
            ghostMaskPalette[size_t(ghostPhotoCode(photo->id))] = {uint8_t(c.red()), uint8_t(c.green()),
                                                                   uint8_t(c.blue()), 255};
        }
    ghostMaskPalette[255] = {255, 255, 255, 255};

    while (baseList->count() > 1)
        baseList->removeItem(1);
    qDeleteAll(items);
    items.clear();
    inputPhotoList->clear();
    // items starts with Eraser and Automatic, and photo tile j follows at j + 2; setItem and the
    // loops below depend on this offset.
    items << new imageItem(1, &eraserItem, 0) << new imageItem(1, &automaticItem, 0);
    items[0]->setToolTip(tr("Shortcut key: '%1'.").arg("E"));
    items[1]->setToolTip("<html>" +
                         tr("When mouse button is released the mask's target image is selected automatically.") +
                         "<br><br>" + tr("Shortcut key: '%1'.").arg("0") + "</html>");
    // The name of these two items only repeats itself as a tip; the pointer resting on it
    // should tell what the tile does.
    for (imageItem *entry : {items[0], items[1]})
        if (entry->nameLabel)
            entry->nameLabel->setToolTip(entry->toolTip());
    for (int j = 0; j < n; ++j) {
        imageInfo_t *photo = photos[photoOrder[j]];
        auto *tile = new imageItem(1, photo, 0);
        if (tile->colorSwatch)
            tile->colorSwatch->setColors(photo->deghostColour, photo->deghostColour);
        if (j < 9)
            tile->setToolTip(tr("Shortcut key: '%1'.").arg(j + 1));
        items << tile;
    }
    // The stretch stays last in the column.
    for (int i = 0; i < items.size(); ++i) {
        itemLayout->insertWidget(i, items[i]);
        connect(items[i], &imageItem::itemSelected, this, &manualDeghost::itemChanged);
    }
    for (int j = 0; j < n; ++j) {
        imageInfo_t *photo = photos[photoOrder[j]];
        // An unused photo keeps a hidden tile so that j + 2 still matches photoOrder, but it gets
        // no combo entry. The entries therefore carry the photo index as data, and findData
        // returns -1 for a photo left out.
        items[j + 2]->setVisible(photo->used);
        if (!photo->used)
            continue;
        const QIcon icon = photoIcon(photo->deghostColour);
        inputPhotoList->addItem(icon, photoEntryNames[photoOrder[j]], photoOrder[j]);
        baseList->addItem(icon, photoEntryNames[photoOrder[j]], photoOrder[j]);
    }
    itemChanged(automaticItemId);

    beforeButton->setChecked(true);
    // The preview starts a third of the way up the range: with evMin -3 and evMax 3 that is -1.
    exposure->setRange(project->photos.evMin, project->photos.evMax);
    exposure->setValue(project->photos.evMin + (project->photos.evMax - project->photos.evMin) / 3.0);

    ghostPreviewImage.updateLevels();
    ghostMaskOverlay.updateLevels();
    view->project = project;
    view->area->project = project;
    // The area is given the two pyramids once, here. Later changes write into ghostPreviewImage
    // and ghostMaskOverlay and just ask for a render, so code that replaces their buffers has to
    // assign them again.
    view->area->image = ghostPreviewImage;
    view->area->overlay = ghostMaskOverlay;
    view->area->originX = pw / 2;
    view->area->originY = ph / 2;
    view->centerX = view->centerY = 0;
    view->updateScrollRanges();
    view->setImagePresent(true);
    // A mask that already has content is left as it is. The question in autoMaskFrom is not asked
    // here, because the call does not come from the strength slider.
    if (!ghostMaskHasContent(project))
        autoMask();
    initialised = true;
}

void manualDeghost::releaseJob()
{
    previewMaskCache = previewMaskCache_t();
    if (!initialised)
        return;
    initialised = false;
    {
        // Removing the selected base photo changes the current index. Unblocked, baseChanged would
        // take that as a choice and rebuild or recolour the mask the user has just finished.
        QSignalBlocker b1(inputPhotoList), b2(baseList);
        inputPhotoList->clear();
        while (baseList->count() > 1)
            baseList->removeItem(1);
    }
    qDeleteAll(items);
    items.clear();
    if (settingsStore) {
        settingsStore->generateHdr.ghostRemovalRepair = repairCheck->isChecked();
        settingsStore->generateHdr.ghostRemovalSmoothness = int(smoothness->value());
        settingsStore->generateHdr.ghostRemovalStrength = int(strength->value());
    }
    view->clearImage();
    view->area->overlay.init();
    ghostPreviewImage.release();
    ghostMaskOverlay.release();
}

void manualDeghost::clearMaskUndo()
{
    if (!project)
        return;
    if (project->images.ghostMask.levels[0].ucData)
        project->images.ghostMask.clear();
    // With an empty path, undoFilePath would give a bare name in the working directory, so nothing
    // is deleted then. The loop ends at the first missing number and relies on the states being
    // numbered without gaps.
    if (!project->sessionPath.isEmpty())
        for (int n = 1; QFile::exists(undoFilePath(n)); ++n)
            QFile::remove(undoFilePath(n));
    project->ghostMaskUndoCount = 0;
    previewMaskCache = previewMaskCache_t();
    maskEditedByHand = false;
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
}

void manualDeghost::autoMask()
{
    autoMaskFrom(sender());
}

void manualDeghost::autoMaskFrom(QObject *source)
{
    if (!project || !maskUsable())
        return;
    // Only a change of the strength slider over a hand-edited mask asks first. Choosing the
    // undefined base photo and the first show build the mask without a question.
    if (source == strength && maskEditedByHand) {
        styledMessageBox box(
            this, mbConfirmation,
            tr("Are you sure you want to clear the current ghost removal mask and generate new automatically?"),
            mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const int base = baseList->currentData().toInt();
    makeAutomaticGhostMask(project, int(strength->value()), int(smoothness->value()), base,
                           std::min(workerThreadCount(project->run.threads), 64));
    updateMask();
    // Passing this as the source adds an undo state but leaves the base photo selected, which the
    // view as source would reset.
    regeneratePreviewMaybeFrom(this);
    itemChanged(base < 0 || base >= project->photos.size() ? automaticItemId : project->photos[base]->id);
    QApplication::restoreOverrideCursor();
    maskEditedByHand = false;
}

void manualDeghost::baseChanged(int idx)
{
    if (!project)
        return;
    const int photo = baseList->itemData(idx).toInt();
    if (photo < 0 || photo >= project->photos.size()) {
        itemChanged(automaticItemId);
        autoMaskFrom(baseList);
        return;
    }
    itemChanged(project->photos[photo]->id);
    if (!maskUsable())
        return;
    const uint8_t code = uint8_t(ghostPhotoCode(project->photos[photo]->id));
    pyramidLevel_t &level = project->images.ghostMask.levels[0];
    // Zero means unpainted and stays zero, so the painted shape is kept: bytes 0, 3, 5, 0 with
    // code 4 become 0, 4, 4, 0. The 64-bit count avoids overflow in the product of the sides.
    for (int64_t i = 0, n = int64_t(level.width) * level.height; i < n; ++i)
        if (level.ucData[i])
            level.ucData[i] = code;
    updateMask();
    regeneratePreviewMaybeFrom(baseList);
}

void manualDeghost::refreshAfterUndo()
{
    // In the After view the picture itself depends on the mask, and regeneratePreview also updates
    // the overlay. In the other views a new overlay is enough.
    if (afterButton->isChecked())
        regeneratePreview();
    else
        updateMask();
}

void manualDeghost::undoSlot()
{
    if (!project)
        return;
    // State 1 is the oldest, so there is nothing to go back to below 2. The keyboard shortcut
    // reaches this slot even when the button is disabled, so the check cannot be left to the
    // button.
    const int index = project->ghostMaskUndoCount;
    if (index < 2)
        return;
    // From state 3 this reads file 2 and leaves file 3 in place for redo. The count moves only
    // after a successful read.
    if (!project->images.ghostMask.readRawData_b1(undoFilePath(index - 1))) {
        logMessage("%s: undo file %d unreadable\n", "manualDeghost::undoSlot", index - 1);
        undoButton->setEnabled(index > 1);
        return;
    }
    project->ghostMaskUndoCount = index - 1;
    refreshAfterUndo();
    undoButton->setEnabled(project->ghostMaskUndoCount > 1);
    redoButton->setEnabled(true);
}

void manualDeghost::redoSlot()
{
    if (!project)
        return;
    const int index = project->ghostMaskUndoCount;
    const QString path = undoFilePath(index + 1);
    // Redo from state 2 loads file 3 and stays enabled if file 4 exists. A missing or unreadable
    // file leaves the count alone and turns the button off.
    if (QFile::exists(path) && project->images.ghostMask.readRawData_b1(path)) {
        project->ghostMaskUndoCount = index + 1;
        refreshAfterUndo();
        redoButton->setEnabled(QFile::exists(undoFilePath(index + 2)));
    } else {
        redoButton->setEnabled(false);
    }
    undoButton->setEnabled(project->ghostMaskUndoCount > 1);
}

void manualDeghost::updateAutoStrength()
{
    strengthWord->setText("<center><i>" + ghostStrengthWord(int(strength->value())) + "</i></center>");
}

void manualDeghost::applyModeStates()
{
    // Exposure acts on the merge alone. An input photo is shown from its own preview, so the
    // slider is disabled there and the photo list is enabled instead.
    inputPhotoList->setEnabled(inputButton->isChecked());
    exposure->setEnabled(!inputButton->isChecked());
    if (inputButton->isChecked() && project) {
        // The list shows the photo of the selected tile.
        const imageItem *tile = selectedTile();
        // Eraser and Automatic are not photos, so with them selected the list keeps its entry. The
        // signal is blocked below because the callers regenerate the preview themselves right
        // after.
        if (tile && tile->record && tile->record->id != eraserItemId && tile->record->id != automaticItemId) {
            const int index = project->photos.indexOf(tile->record);
            const int entry = inputPhotoList->findData(index);
            if (entry >= 0) {
                QSignalBlocker block(inputPhotoList);
                inputPhotoList->setCurrentIndex(entry);
            }
        }
    }
}

void manualDeghost::modeChanged()
{
    // Entering the After view hides the overlay so that the result can be seen. Blocking the box
    // avoids a render of the old picture; regeneratePreview reads the box and sets overlayForced.
    if (sender() == afterButton && afterButton->isChecked()) {
        QSignalBlocker block(hideAutomatically);
        hideAutomatically->setChecked(true);
    }
    applyModeStates();
    regeneratePreview();
}

void manualDeghost::toolChanged()
{
    if (!project)
        return;
    // The radius depends on the preview's size, so showEvent calls this method too. Disabling the
    // size slider for the bucket also stops the size keys, which test isEnabled.
    const int longer = std::max(project->previewWidth, project->previewHeight);
    view->area->brushRadius = ghostBrushRadius(int(brushSize->value()), longer);
    brushSize->setEnabled(brushButton->isChecked());
    view->area->tool = bucketButton->isChecked() ? 2 : 1;
    view->area->rebuildBrushCursor();
}

void manualDeghost::setEraser()
{
    itemChanged(eraserItemId);
}

void manualDeghost::setAutomatic()
{
    itemChanged(automaticItemId);
}

void manualDeghost::setItem(int i)
{
    if (i >= 0 && i < photoOrder.size() && i + 2 < items.size())
        itemChanged(items[i + 2]->id);
}

void manualDeghost::setBrush()
{
    brushButton->setChecked(true);
    toolChanged();
    view->area->setCursor(view->area->brushCursor);
}

void manualDeghost::setBucket()
{
    bucketButton->setChecked(true);
    toolChanged();
    view->area->setCursor(view->area->bucketCursorShape);
}

imageItem *manualDeghost::selectedTile() const
{
    for (imageItem *tile : items)
        if (tile->property("imageItemSelected").toBool())
            return tile;
    return nullptr;
}

void manualDeghost::itemChanged(int id)
{
    for (imageItem *tile : items) {
        const bool wanted = tile->id == id;
        // At most one tile is selected, so finding the wanted one already selected means that
        // nothing after it needs a change.
        if (wanted && tile->property("imageItemSelected").toBool())
            break;
        if (tile->property("imageItemSelected").toBool() != wanted) {
            tile->setProperty("imageItemSelected", wanted);
            if (tile->includeBox)
                tile->includeBox->setChecked(wanted);
            if (!wanted)
                tile->setStyleSheet(QString());
            // A changed dynamic property does not restyle a widget by itself; unpolish and polish
            // make the style sheet rules be evaluated again.
            tile->style()->unpolish(tile);
            tile->style()->polish(tile);
            tile->resizeEvent(nullptr);
        }
    }
    if (id == automaticItemId) {
        view->area->paintValue = 255;
    } else if (id == eraserItemId) {
        view->area->paintValue = 0;
    } else {
        view->area->paintValue = uint8_t(ghostPhotoCode(id));
        // In the Input view the list follows the tile. Its signal is not blocked, so the change
        // runs regeneratePreview and shows that photo.
        if (project && inputButton->isChecked()) {
            for (int i = 0; i < project->photos.size(); ++i)
                if (project->photos[i]->id == id) {
                    const int entry = inputPhotoList->findData(i);
                    if (entry >= 0)
                        inputPhotoList->setCurrentIndex(entry);
                }
        }
    }
    view->area->rebuildBrushCursor();
}

void manualDeghost::updateMask()
{
    updateMask(QRect());
}

void manualDeghost::updateMask(QRect region)
{
    if (!project || !maskUsable() || !ghostMaskOverlay.levels[0].ucData)
        return;
    const int pw = project->previewWidth, ph = project->previewHeight;
    const QRect whole(0, 0, pw, ph);
    // An empty rectangle asks for the whole mask, as updateMask() does, while one that lies
    // outside the picture is dropped after the intersection.
    const bool isWhole = region.isEmpty();
    const QRect r = isWhole ? whole : region.intersected(whole);
    if (r.isEmpty())
        return;
    const uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    uint8_t *overlay = ghostMaskOverlay.levels[0].ucData;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // With a width of 100, x 5 and y 2 give pixel 205 and overlay byte 820. The mask byte
            // picks the palette entry, so the palette needs an entry for each value from 0 to 255.
            const int64_t i = int64_t(y) * pw + x;
            std::copy(ghostMaskPalette[mask[i]].begin(), ghostMaskPalette[mask[i]].end(), overlay + i * 4);
        }
    ghostMaskOverlay.updateLevels(0, false, -1, isWhole ? QRect() : r);
    if (isWhole) {
        view->area->render(false);
    } else {
        // Zoomed out, one screen pixel covers several image pixels, so the redrawn margin grows:
        // at scale 0.25 it is 3 * 4 = 12 image pixels, at scale 1 or above it is 3. Without it the
        // edge of a stroke could keep old colours.
        const int widen = 3 * std::max(1, int(1.0 / view->area->scale));
        view->area->render(true, view->area->canvasRectOf(r.adjusted(-widen, -widen, widen, widen)));
    }
    view->area->update();
}

void manualDeghost::regeneratePreview()
{
    if (!project || !ghostPreviewImage.levels[0].ucData)
        return;
    const int pw = project->previewWidth, ph = project->previewHeight;
    const int64_t n = int64_t(pw) * ph;
    uint8_t *target = ghostPreviewImage.levels[0].ucData;
    if (inputButton->isChecked()) {
        const int index = inputPhotoList->currentData().toInt();
        if (index >= 0 && index < project->photos.size() && project->photos[index]->preview) {
            const uint16_t *source = project->photos[index]->preview.get();
            // The upper byte of each 16-bit sample is kept, so 65535 becomes 255 and 256 becomes
            // 1.
            for (int64_t i = 0; i < n * 3; ++i)
                target[i] = uint8_t(source[i] >> 8);
        }
    } else {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // Keeps the view's signals from calling back into the dialog while the merge runs, for
        // example with a stroke that would start another one.
        QSignalBlocker block(view);
        const bool after = afterButton->isChecked();
        if (after) {
            const pyramidLevel_t &level = project->images.ghostMask.levels[0];
            QList<int> ids;
            for (const imageInfo_t *photo : project->photos)
                if (photo->used)
                    ids << photo->id;
            const int smooth = int(smoothness->value());
            // The deghosting masks are made again only when the size, the smoothness, the used
            // photos or a mask byte differs from the last time. Exposure and repair are not part
            // of the test, so changing either repeats just the merge. The cached size is compared
            // before std::equal, which reads n bytes from that copy.
            const bool same = previewMaskCache.width == pw && previewMaskCache.height == ph &&
                              previewMaskCache.smoothness == smooth && previewMaskCache.ids == ids &&
                              previewMaskCache.mask.size() == size_t(n) && level.ucData &&
                              std::equal(level.ucData, level.ucData + n, previewMaskCache.mask.begin());
            if (!same) {
                previewMaskCache = previewMaskCache_t();
                deghostWorker worker(project, smooth);
                worker.makeAntiGhostMasks(false);
                if (level.ucData)
                    previewMaskCache.mask.assign(level.ucData, level.ucData + n);
                previewMaskCache.width = pw;
                previewMaskCache.height = ph;
                previewMaskCache.smoothness = smooth;
                previewMaskCache.ids = ids;
            }
        }
        // Before and After run the same merge and differ in ghostRemoval alone, so the two
        // pictures can be compared directly.
        generateHDRworker worker(nullptr, project);
        hdrMergeSettings_t &preview = worker.settings;
        preview.method = 0;
        preview.selectivity = selectivity;
        preview.ghostRemoval = after;
        preview.antiGhostingMode = 1;
        preview.ghostRemovalRepair = repairCheck->isChecked();
        preview.ghostRemovalSmoothness = smoothness->value();
        preview.previewRun = true;
        // The slider is in EV; the merge's shift is a natural logarithm.
        preview.exposureShift = exposure->value() * std::log(2.0);
        preview.outputGamma = 2.2;
        if (worker.generateHDR_core() && project->hdr.hdrImage.levels[0].fData) {
            const float *hdr = project->hdr.hdrImage.levels[0].fData;
            for (int64_t i = 0; i < n * 3; ++i) {
                // The square root serves as the display curve: 0.25 gives 127.5, cut to 127, and
                // 1.0 gives 255. Brighter values stop at 255; negative ones and NaN come out as 0,
                // because max returns its first argument when the comparison fails.
                const double v = std::sqrt(std::max(0.0, double(hdr[i]))) * 255.0;
                target[i] = uint8_t(std::min(255.0, v > 0 ? std::floor(v) : 0.0));
            }
        }
        QApplication::restoreOverrideCursor();
    }
    // The smaller levels must follow level 0 before anything is drawn. render is called again at
    // the end because updateMask returns early without a usable mask, and because overlayForced is
    // set after it.
    ghostPreviewImage.updateLevels();
    updateMask();
    view->area->overlayForced = !hideAutomatically->isChecked();
    view->area->render(false);
    view->area->update();
}

void manualDeghost::hideMaskToggle()
{
    view->area->overlayForced = !hideAutomatically->isChecked();
    view->area->render(false);
    view->area->update();
}

void manualDeghost::regeneratePreviewMaybe()
{
    regeneratePreviewMaybeFrom(sender());
}

void manualDeghost::regeneratePreviewMaybeFrom(QObject *source)
{
    if (!project)
        return;
    // The view as source means a stroke. It marks the mask as hand-made and sets the base photo
    // back to undefined; unblocked, that change would reach baseChanged, which would replace the
    // stroke with an automatic mask.
    if (source == view) {
        maskEditedByHand = true;
        QSignalBlocker block(baseList);
        baseList->setCurrentIndex(0);
    }
    // With Automatic selected, bestExposedPhoto runs before the preview and the undo file are
    // made, so that both use the mask it leaves.
    if (view->area->paintValue == 255 && maskUsable()) {
        deghostWorker worker(project, int(smoothness->value()));
        worker.bestExposedPhoto(0, nullptr);
        updateMask();
    }
    // Smoothness and repair show in the After view alone, so changing them switches to it.
    // setChecked does not trigger modeChanged, hence the same steps are done here. These options
    // are not stored in the mask, so no undo state is written for them.
    const bool optionChange = source == smoothness || source == repairCheck;
    if (optionChange && !afterButton->isChecked()) {
        afterButton->setChecked(true);
        {
            QSignalBlocker block(hideAutomatically);
            hideAutomatically->setChecked(true);
        }
        applyModeStates();
        regeneratePreview();
    } else if (afterButton->isChecked()) {
        regeneratePreview();
    }
    if (optionChange || !maskUsable())
        return;
    // A new undo state; the states after the current one are dropped.
    const int index = ++project->ghostMaskUndoCount;
    // After two undos from state 4 the count is 2: index becomes 3, files 3 and 4 are removed, and
    // a new file 3 is written. State 1 is the starting point, so Undo stays disabled until there
    // are two.
    for (int k = index; QFile::exists(undoFilePath(k)); ++k)
        QFile::remove(undoFilePath(k));
    project->images.ghostMask.dumpRawData_b1(undoFilePath(index));
    undoButton->setEnabled(index > 1);
    redoButton->setEnabled(false);
}

void manualDeghost::resetMask()
{
    resetMaskFrom(sender());
}

void manualDeghost::resetMaskFrom(QObject *source)
{
    if (!project || !maskUsable())
        return;
    if (source == resetButton) {
        styledMessageBox box(this, mbConfirmation, tr("Are you sure you want to clear the ghost removal mask?"),
                             mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    // The cleared mask is stored as a state of its own below, so Undo can return to the one before
    // it. Unticking the box makes the next strokes visible.
    project->images.ghostMask.clear();
    updateMask();
    hideAutomatically->setChecked(false);
    regeneratePreviewMaybeFrom(this);
}

void manualDeghost::saveMask()
{
    if (!project)
        return;
    const QString filter = tr("Lumetra anti-ghosting mask") + " (*.lmmx)";
    QString path;
    // fileChooser, when set, takes the place of the file dialog; true asks for a path to save and
    // false for one to load. An empty path ends the operation.
    if (fileChooser) {
        path = fileChooser(true);
    } else {
        const QString start =
            settingsStore ? firstRecentPath(settingsStore->openSaveDialogs.openSaveAuxLast) : QString();
        path = QFileDialog::getSaveFileName(this, tr("Save mask to file"), start, filter, nullptr,
                                            QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
    }
    if (path.isEmpty())
        return;
    // The check ignores case, so "a.LMMX" is kept, while "a.v2" becomes "a.v2.lmmx".
    if (QFileInfo(path).suffix().compare("lmmx", Qt::CaseInsensitive) != 0)
        path += ".lmmx";
    if (settingsStore)
        addRecentPath(settingsStore->openSaveDialogs.openSaveAuxLast, {path});
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QString error;
    const bool ok = writeGhostMaskFile(path, project, &error);
    QApplication::restoreOverrideCursor();
    if (!ok)
        showMessage(mbError, error.isEmpty() ? tr("Failed to write to file: %1.").arg(path) : error);
}

void manualDeghost::loadMask()
{
    if (!project)
        return;
    const QString filter = tr("Lumetra anti-ghosting mask") + " (*.lmmx)";
    QString path;
    if (fileChooser) {
        path = fileChooser(false);
    } else {
        const QString start =
            settingsStore ? firstRecentPath(settingsStore->openSaveDialogs.openSaveAuxLast) : QString();
        path = QFileDialog::getOpenFileName(this, tr("Load mask from file"), start, filter, nullptr,
                                            QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0));
    }
    if (path.isEmpty())
        return;
    if (settingsStore)
        addRecentPath(settingsStore->openSaveDialogs.openSaveAuxLast, {path});
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QString error;
    const bool ok = readGhostMaskFile(path, project, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        showMessage(mbError, error.isEmpty() ? tr("Failed to read file: %1.").arg(path) : error);
        return;
    }
    updateMask();
    // The loaded areas are to be seen at once; the mask came from a file, not from the hand, so a
    // new automatic mask may replace it without a question (Undo still brings it back).
    hideAutomatically->setChecked(false);
    // loadButton is neither the view nor one of the options, so the loaded mask becomes a new undo
    // state.
    regeneratePreviewMaybeFrom(loadButton);
    maskEditedByHand = false;
}

void manualDeghost::acceptSlot()
{
    if (!isEmpty()) {
        accept();
        return;
    }
    styledMessageBox box(this, mbConfirmation, tr("The deghosting mask is empty! Generate HDR without ghost removal?"),
                         mbYes | mbNo);
    if (box.exec() == mbYes)
        accept();
}

int manualDeghost::photoIndexOfCode(int code) const
{
    // Codes 1 to 200 can belong to photos; 0 is unpainted and 255 is the automatic mark, so
    // neither has a photo. The result is an index into project->photos, not a position in
    // photoOrder.
    if (!project || code <= 0 || code > 200)
        return -1;
    for (int index : photoOrder)
        if (ghostPhotoCode(project->photos[index]->id) == code)
            return index;
    return -1;
}

void manualDeghost::mouseMovedSlot(int x, int y, bool inImg)
{
    if (!project || !maskUsable())
        return;
    int index = -1;
    if (inImg && x >= 0 && y >= 0 && x < project->previewWidth && y < project->previewHeight)
        index = photoIndexOfCode(project->images.ghostMask.levels[0].ucData[int64_t(y) * project->previewWidth + x]);
    if (index < 0 || index >= photoEntryNames.size()) {
        swatch->hide();
        nameLabel->hide();
        return;
    }
    const QColor colour = project->photos[index]->deghostColour;
    swatch->setColors(colour, colour);
    nameLabel->setText(photoEntryNames[index]);
    swatch->show();
    nameLabel->show();
}

void manualDeghost::changeMask(int x, int y, bool inImg)
{
    if (!project || !maskUsable() || !inImg || x < 0 || y < 0 || x >= project->previewWidth ||
        y >= project->previewHeight)
        return;
    const int index =
        photoIndexOfCode(project->images.ghostMask.levels[0].ucData[int64_t(y) * project->previewWidth + x]);
    // A pixel with a photo's code selects that photo's tile, and one without, such as an unpainted
    // pixel, selects the Eraser.
    itemChanged(index >= 0 ? project->photos[index]->id : eraserItemId);
}

void manualDeghost::incBrushSize()
{
    // The slider is disabled while the bucket is active, so the size keys do nothing then. The
    // limit of 16 is the last index of brushRadiusTable.
    if (brushSize->isEnabled())
        brushSize->setValue(std::min(16.0, brushSize->value() + 1));
}

void manualDeghost::decBrushSize()
{
    if (brushSize->isEnabled())
        brushSize->setValue(std::max(1.0, brushSize->value() - 1));
}

void manualDeghost::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example when a minimised window
    // returns; the job is still loaded then and must not be set up again.
    if (!event->spontaneous() && project) {
        // Tested before initialize, which may write state 1 itself through autoMask. Without file
        // 1, a count left in the project would make the new state start at a higher number.
        if (!QFile::exists(undoFilePath(1))) {
            project->ghostMaskUndoCount = 0;
            undoButton->setEnabled(false);
            redoButton->setEnabled(false);
        }
        initialize();
        applyModeStates();
        regeneratePreview();
        toolChanged();
        const double s = uiScale();
        const QRect screen = availableGeometry();
        // On a small screen the window takes more of the height. At scale 1, 1366 by 768 counts as
        // small because 768 is below 800, which gives a minimum of 1161 by 729.
        const bool small = screen.width() < 1024 * s || screen.height() < 800 * s;
        setMinimumSize(int(screen.width() * 0.85), int(screen.height() * (small ? 0.95 : 0.85)));
        if (screen.width() < 1024 || screen.height() < 800)
            view->setMinimumSize(int(580 * s), int(400 * s));
        else
            view->setMinimumSize(int(680 * s), int(450 * s));
        swatch->hide();
        nameLabel->hide();
        applyButton->setFocus();
    }
    styledDialog::showEvent(event);
    if (!event->spontaneous()) {
        const double r = settingsStore ? settingsStore->devicePixelRatio : 1.0;
        const int w = view->area->imageWidth(), h = view->area->imageHeight();
        // fit is the zoom percentage at which the image plus 10 pixels fills the area. At pixel
        // ratio 1, an area of 800 by 600 and an image of 1190 by 790 give 66.7 and 75, and the
        // smaller one is used so that both sides fit.
        const double fit = w > 0 && h > 0 ? std::min(view->area->width() * 100.0 * r / (w + 10),
                                                     view->area->height() * 100.0 * r / (h + 10))
                                          : 100.0;
        zoom->setFitScale(fit);
        // A picture too large for the area is fitted, one with some room is shown at 100, and one
        // that would fit at 200 or more is shown at 200 if that step exists.
        if (fit <= 100)
            zoom->setFit();
        else if (fit < 200)
            zoom->set100();
        else if (zoom->zoomSteps.contains(200))
            zoom->zoomSlider->setValue(int(zoom->zoomSteps.indexOf(200)));
        auto key = openRegistryKey();
        QRect geometry = key->value(QStringLiteral("GenerateHDR/GhostRemoval/WindowGeometry"), QRect()).toRect();
        fitToScreen(this, geometry);
        if (key->value(QStringLiteral("GenerateHDR/GhostRemoval/WindowMaximized"), false).toBool())
            setMaximized(true);
    }
}

void manualDeghost::hideEvent(QHideEvent *event)
{
    // Minimising is spontaneous and must keep the job loaded, so saving and releasing happen only
    // when the program hides the dialog.
    if (!event->spontaneous()) {
        auto key = openRegistryKey();
        // A maximised window stores its normal geometry, so that the size to return to is not
        // lost.
        key->setValue(QStringLiteral("GenerateHDR/GhostRemoval/WindowGeometry"),
                      maximized ? normalGeometry : geometry());
        key->setValue(QStringLiteral("GenerateHDR/GhostRemoval/WindowMaximized"), maximized);
        releaseJob();
    }
    styledDialog::hideEvent(event);
}

/*
 * Shows one layer as a tile and turns mouse, menu and rename actions on it into signals that carry
 * the layer id. Import, export, copy and paste work directly on the project's mask for that id;
 * both import and paste end in importMaskImage(). Thumbnail drawing is lazy: a resize refits the
 * label and sets thumbnailDirty, and the next paint scales shownImage into it. Hovering shows the
 * opacity slider and fades the thumbnail by running one animation forwards, and leaving runs it
 * backwards. Rename mode filters the whole application's events until renameItem() ends it.
 */
#include "gui/ui/layerItem.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/image/processingProject.h"
#include "gui/core/skin.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/layerThumbnailItem.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/styleSheetChange.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

QString (*layerItem::openFileHook)(const QString &) = nullptr;
QString (*layerItem::saveFileHook)(const QString &) = nullptr;

QString maskExportFileName(const QString &chosen)
{
    // For example, "mask.PNG" is kept, while "mask.v2" becomes "mask.v2.png".
    if (fileSuffix(chosen).toLower() == "png")
        return chosen;
    return chosen + ".png";
}

namespace
{

QFileDialog::Options dialogOptions()
{
    return QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0);
}

recentPathList_t *auxiliaryPaths()
{
    return settingsStore ? &settingsStore->openSaveDialogs.openSaveAuxLast : nullptr;
}

/// The busy cursor for the lifetime of the object.
struct busyCursor_t {
    // Override cursors stack in Qt, so each one set must be restored exactly once; tying that to a
    // scope covers early returns too.
    busyCursor_t() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~busyCursor_t() { QApplication::restoreOverrideCursor(); }
};

} // namespace

layerItem::layerItem(QWidget *parent, processingProject *project, int id, QString name)
    : QFrame(parent), id(id), project(project)
{
    uiScale = ::uiScale();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    setProperty("imageItem", true);
    auto *layout = new QVBoxLayout(this);
    layout->setMargin(int(6 * uiScale));
    layout->setSpacing(0);
    nameRow = new QWidget(this);
    // Its sheet before its widgets: a sheet set over polished widgets polishes them all again.
    nameRow->setStyleSheet("QWidget { background-color: transparent; }");
    auto *rowLayout = new QHBoxLayout(nameRow);
    rowLayout->setMargin(0);
    rowLayout->setSpacing(0);
    setCursor(Qt::PointingHandCursor);

    thumbnailLabel = new layerThumbnailItem(id, this);
    thumbnailLabel->setStyleSheet(applySkin("QLabel { background-color: #383838; }"));
    layout->addWidget(thumbnailLabel, 0, Qt::AlignHCenter);

    // The name row's widgets are made in it: a widget that changes parent is restyled throughout.
    nameLabel = new clickableLabel(name, nameRow, id != 0);
    if (id == 0)
        nameLabel->setStyleSheet("QLineEdit { font: bold; }");
    else
        nameLabel->setStyleSheet(applySkin("QLineEdit { color: #888888; font: italic; }"));
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setMaximumWidth(300);
    nameLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    nameEditor = new QLineEdit(name, nameRow);
    nameEditor->setMaxLength(40);
    nameEditor->hide();
    nameEditor->setMaximumWidth(300);
    nameEditor->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    // The label gets the editor's height, so swapping the two for a rename does not change the
    // height of the row.
    nameLabel->setFixedHeight(nameEditor->sizeHint().height());

    if (id > 0) {
        visibilityCheck = new QCheckBox(nameRow);
        visibilityCheck->setChecked(true);
        visibilityCheck->setToolTip("<html>" + tr("Allows disabling the effect temporarily.") + "</html>");
        visibilityCheck->setCursor(Qt::ArrowCursor);
        visibilityCheck->setFixedWidth(visibilityCheck->sizeHint().width());
    }

    layout->addWidget(nameRow);
    layout->addStretch();
    if (visibilityCheck)
        rowLayout->addWidget(visibilityCheck, 0, Qt::AlignHCenter);
    rowLayout->addWidget(nameLabel, 0, Qt::AlignHCenter);
    rowLayout->addWidget(nameEditor, 0, Qt::AlignHCenter);

    if (id == 0) {
        connect(nameLabel, &clickableLabel::clicked, this, &layerItem::itemSelectedSlot);
        nameLabel->setCursor(Qt::PointingHandCursor);
    } else {
        connect(nameLabel, &clickableLabel::clicked, this, &layerItem::enterRenameMode);
        nameLabel->setCursor(Qt::IBeamCursor);
    }

    thumbnailLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    adjustSize();
    connect(nameEditor, &QLineEdit::editingFinished, this, &layerItem::renameItem);
    // clicked is sent for user clicks but not for setChecked(), so code can set the box without
    // emitting visibleToggle. The lambda picks the slot, whose name is shared with a signal.
    if (visibilityCheck)
        connect(visibilityCheck, &QCheckBox::clicked, this, [this]() { visibleToggle(); });

    // The slider is not in the layout: fitThumbnail() places it, and being created after the
    // thumbnail it lies on top of it.
    opacitySlider = new slider(this, QString(), 0, 0, 0.1, 1.0, 1.0, 2, 0.01, QString(), 1);
    opacitySlider->hide();
    opacitySlider->innerSlider->setToolTip(tr("Opacity"));
    opacitySlider->setFixedHeight(int(20 * uiScale));
    opacitySlider->setCursor(Qt::ArrowCursor);
    connect(opacitySlider, &slider::valueChanged, this, [this]() { opacityChanged(true); });

    opacityEffect = new QGraphicsOpacityEffect(this);
    if (id > 0)
        thumbnailLabel->setGraphicsEffect(opacityEffect);
    fadeAnimation = new QPropertyAnimation(opacityEffect, "opacity", this);
    fadeAnimation->setStartValue(1.0);
    fadeAnimation->setEndValue(0.2);
    fadeAnimation->setDuration(200);
    connect(fadeAnimation, &QPropertyAnimation::finished, this, &layerItem::animationFinished);

    if (id > 0) {
        menu = new QMenu(this);
        menu->setProperty("popup", "true");
        renameAction = menu->addAction(tr("Rename"), this, &layerItem::enterRenameMode);
        menu->addSeparator();
        invertAction = menu->addAction(tr("Invert"), this, [this]() { invertItem(); });
        clearAction = menu->addAction(tr("Clear"), this, [this]() { clearItem(); });
        menu->addSeparator();
        exportAction = menu->addAction(tr("Export"), this, &layerItem::exportMaskSlot);
        importAction = menu->addAction(tr("Import"), this, &layerItem::importMaskSlot);
        copyAction = menu->addAction(tr("Copy"), this, &layerItem::copyMaskSlot);
        pasteAction = menu->addAction(tr("Paste"), this, &layerItem::pasteMaskSlot);
        menu->addSeparator();
        duplicateAction = menu->addAction(tr("Duplicate"), this, [this]() { copyItem(); });
        removeAction = menu->addAction(tr("Remove"), this, &layerItem::removeSlot);
        connect(menu, &QMenu::aboutToShow, this, &layerItem::updateMaskClipboardActions);

        setUpdatesEnabled(false);
        opacitySlider->hide();
        setUpdatesEnabled(true);
        if (fadeAnimation->state() == QAbstractAnimation::Running)
            fadeAnimation->pause();
        // A backward run starts at the end value, so a new tile's thumbnail fades in from 0.2 to
        // full opacity within 200 ms.
        fadeAnimation->setDirection(QAbstractAnimation::Backward);
        fadeAnimation->start();
    }
}

layerItem::~layerItem()
{
    // The tile may be destroyed in the middle of a rename, while it still filters the
    // application's events. Without an installed filter the call does nothing.
    qApp->removeEventFilter(this);
}

bool layerItem::maskExists() const
{
    // The id indexes layerMasks, so anything outside 0 to 9 is turned away before the array is
    // touched.
    if (!project || id < 0 || id > 9)
        return false;
    const pyramid &mask = project->images.layerMasks[id];
    return mask.levelCnt > 0 && mask.levels[0].ucData && mask.levels[0].width > 0 && mask.levels[0].height > 0;
}

void layerItem::itemSelectedSlot()
{
    emit itemSelected(id);
}
void layerItem::removeSlot()
{
    emit removeItem(id);
}
void layerItem::clearItem()
{
    emit clearItem(id);
}
void layerItem::invertItem()
{
    emit invertItem(id);
}
// Serves the Duplicate action and only emits the signal; the menu's Copy action is copyMaskSlot(),
// which works on the clipboard.
void layerItem::copyItem()
{
    emit copyItem(id);
}
void layerItem::visibleToggle()
{
    emit visibleToggle(id);
}

void layerItem::opacityChanged(bool emitSignal)
{
    // id is an int, so the call picks the signal; a bool argument would pick this slot again.
    if (id > 0 && emitSignal)
        emit opacityChanged(id);
}

void layerItem::animationFinished()
{
    thumbnailLabel->update();
}

void layerItem::updateMaskClipboardActions()
{
    if (!copyAction)
        return;
    // Paste needs an existing mask as well as a clipboard image, since importMaskImage() fails
    // without a mask to read into.
    const bool exists = maskExists();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    copyAction->setEnabled(exists);
    pasteAction->setEnabled(exists && data && data->hasImage());
}

void layerItem::importMaskSlot()
{
    const QString start = auxiliaryPaths() ? firstRecentPath(*auxiliaryPaths()) : QString();
    const QString chosen = openFileHook ? openFileHook(start)
                                        : QFileDialog::getOpenFileName(nullptr, tr("Import"), start, "PNG (*.png)",
                                                                       nullptr, dialogOptions());
    if (chosen.isEmpty())
        return;
    if (auxiliaryPaths())
        addRecentPath(*auxiliaryPaths(), QStringList{chosen});
    QImageReader reader(chosen);
    // The file's content, not its suffix, decides the format, so a wrongly named image can still
    // be read.
    reader.setDecideFormatFromContent(true);
    importMaskImage(reader.read());
}

void layerItem::importMaskImage(QImage image)
{
    // Starts as a failure, so a missing mask ends in the same error message as an image that
    // readFromImage() refuses. The inner scope ends before a box opens, which takes the busy
    // cursor away first.
    int result = -1;
    if (maskExists()) {
        busyCursor_t busy;
        result = project->images.layerMasks[id].readFromImage(image);
    }
    if (result < 0) {
        styledMessageBox box(nullptr, mbError, tr("Failed to import layer."), mbOk);
        box.exec();
        return;
    }
    if (result == 1) {
        styledMessageBox box(nullptr, mbWarning, "{508BC4DB-5EFF-425E-8407-291CD2878CB9}",
                             tr("The imported layer's size does not match current image size. The layer will be "
                                "rescaled."),
                             mbOk, false);
        box.exec();
    }
    {
        // The levels are updated before itemImported is emitted, so a listener does not meet the
        // mask half done.
        busyCursor_t busy;
        project->images.layerMasks[id].updateLevels(0);
    }
    emit itemImported(id);
}

void layerItem::exportMaskSlot()
{
    const QString first = auxiliaryPaths() ? firstRecentPath(*auxiliaryPaths()) : QString();
    const QString base = fileNameOfPath(nameLabel->text());
    const QString suggestion = dirExists(first) ? first + "/" + base : base;
    QString chosen = saveFileHook ? saveFileHook(suggestion)
                                  : QFileDialog::getSaveFileName(nullptr, tr("Export"), suggestion, "PNG (*.png)",
                                                                 nullptr, dialogOptions());
    if (chosen.isEmpty())
        return;
    chosen = maskExportFileName(chosen);
    if (auxiliaryPaths())
        addRecentPath(*auxiliaryPaths(), QStringList{chosen});
    if (!maskExists())
        return;
    busyCursor_t busy;
    project->images.layerMasks[id].saveToImage(chosen);
}

void layerItem::copyMaskSlot()
{
    if (!maskExists())
        return;
    const pyramidLevel_t &level = project->images.layerMasks[id].levels[0];
    QImage image(level.width, level.height, QImage::Format_RGB32);
    if (image.isNull()) {
        styledMessageBox box(nullptr, mbError, tr("Failed to copy layer mask."), mbOk);
        box.exec();
        return;
    }
    busyCursor_t busy;
    // Each mask byte is a grey value copied to red, green and blue: 200 becomes (200, 200, 200)
    // with alpha 255. Mask rows follow each other without padding, so row y starts at y * width.
    // The 64-bit product keeps large masks from overflowing an int, as 50000 * 50000 = 2500000000
    // would.
    for (int y = 0; y < level.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uint8_t *src = level.ucData + int64_t(y) * level.width;
        for (int x = 0; x < level.width; ++x)
            line[x] = qRgba(src[x], src[x], src[x], 255);
    }
    QApplication::clipboard()->setImage(image);
}

void layerItem::pasteMaskSlot()
{
    const QImage image = QApplication::clipboard()->image();
    if (!image.isNull())
        importMaskImage(image);
}

void layerItem::enterRenameMode()
{
    nameLabel->hide();
    nameEditor->show();
    nameEditor->setFocus();
    nameEditor->selectAll();
    // The filter sits on the application, because a click elsewhere need not take the focus from
    // the editor and would otherwise not end the rename.
    qApp->installEventFilter(this);
}

void layerItem::renameItem()
{
    // The editor reports editing finished when a pop-up menu takes the focus; renaming goes on
    // after the menu closes.
    if (QApplication::activePopupWidget() && nameEditor->isVisible())
        return;
    qApp->removeEventFilter(this);
    // Ending a rename can call this twice, from the filter and from editingFinished as the editor
    // loses the focus. The hidden editor stops the second call, so itemRenamed is emitted once.
    if (nameEditor->isHidden())
        return;
    nameEditor->hide();
    nameLabel->show();
    const QString text = nameEditor->text();
    // An empty name is refused: the old one is put back in the editor and no signal is sent. An
    // unchanged name is still reported.
    if (text.isEmpty()) {
        nameEditor->setText(nameLabel->text());
        return;
    }
    nameLabel->setText(text);
    emit itemRenamed(id, text);
}

bool layerItem::eventFilter(QObject *watched, QEvent *event)
{
    if (renameEndsOnEvent(nameEditor, watched, event))
        renameItem();
    // Returning false lets the event carry on, so the press that ends a rename still does its
    // normal work.
    return false;
}

void layerItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit itemSelected(id);
    else if (id > 0 && menu)
        menu->popup(event->globalPos());
}

void layerItem::enterEvent(QEvent *)
{
    if (id == 0)
        return;
    setUpdatesEnabled(false);
    opacitySlider->show();
    setUpdatesEnabled(true);
    // A fade still running is paused, turned round and resumed, so it goes on from the opacity it
    // has reached. If the mouse leaves after 100 of the 200 ms, the opacity is 0.6 and
    // leaveEvent() needs another 100 ms to bring it back to 1.0.
    if (fadeAnimation->state() == QAbstractAnimation::Running)
        fadeAnimation->pause();
    fadeAnimation->setDirection(QAbstractAnimation::Forward);
    if (fadeAnimation->state() == QAbstractAnimation::Paused)
        fadeAnimation->resume();
    else
        fadeAnimation->start();
}

void layerItem::leaveEvent(QEvent *)
{
    if (id == 0)
        return;
    setUpdatesEnabled(false);
    opacitySlider->hide();
    setUpdatesEnabled(true);
    if (fadeAnimation->state() == QAbstractAnimation::Running)
        fadeAnimation->pause();
    fadeAnimation->setDirection(QAbstractAnimation::Backward);
    if (fadeAnimation->state() == QAbstractAnimation::Paused)
        fadeAnimation->resume();
    else
        fadeAnimation->start();
}

void layerItem::paintEvent(QPaintEvent *event)
{
    // Scaling waits for a paint, so several resizes in a row cost one scaling. The label already
    // has the image's proportions from fitThumbnail(), so ignoring the aspect ratio only evens out
    // rounding.
    if (thumbnailDirty) {
        thumbnailLabel->setPixmap(tileThumbnailPixmap(shownImage, thumbnailLabel->size(), Qt::IgnoreAspectRatio));
        thumbnailDirty = false;
    }
    QFrame::paintEvent(event);
}

void layerItem::fitThumbnail()
{
    // The sizes are 0 until a thumbnail is known, and fitTileThumbnail() divides by the larger of
    // them.
    if (!thumbnailLabel || thumbnailWidth == 0 || thumbnailHeight == 0)
        return;
    const int bw = int(96 * uiScale);
    const QMargins margins = layout()->contentsMargins();
    // At scale 1, a content height of 120, margins of 6 above and below and a name row of 22 leave
    // 120 - 12 - 22 = 86. In that box of 96 by 86, a 400 by 200 image gets 96 by 48. The minimum
    // of 1 keeps the box height positive in a very low tile.
    const int bh = std::max(1, contentsRect().height() - margins.top() - margins.bottom() -
                                   nameRow->sizeHint().height() - layout()->spacing());
    const QSize size = fitTileThumbnail(thumbnailWidth, thumbnailHeight, bw, bh);
    setUpdatesEnabled(false);
    if (size.width() > 0 && size.height() > 0)
        thumbnailLabel->setFixedSize(size);
    const int nameWidth = visibilityCheck ? bw - visibilityCheck->width() : bw;
    nameLabel->setFixedWidth(nameWidth);
    nameEditor->setFixedWidth(nameWidth);
    opacitySlider->setFixedWidth(bw);
    opacitySlider->move(int(10 * uiScale), int(10 * uiScale));
    setUpdatesEnabled(true);
}

void layerItem::resizeEvent(QResizeEvent *)
{
    // The band's share of the height changes with the height, so a selected tile needs a new
    // sheet: 7 / 140 = 0.05 at 140 pixels. The gradient here runs from bottom to top.
    if (property("imageItemSelected").toBool())
        setChangedStyleSheet(this, selectedTileStyleSheet("x1: 0, y1: 1, x2: 0, y2: 0", 7.0 / height()));
    fitThumbnail();
    thumbnailDirty = true;
}

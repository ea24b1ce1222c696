/*
 * A preset tile that selects itself on a left click, opens the thumbnail's menu on other buttons
 * and lets a user preset be renamed in place. Label and line edit take turns in one spot, and
 * while the editor shows, an application-wide event filter watches for events that end the rename.
 * The tile only emits requests and touches no files; setName is what changes its path and shown
 * name. Thumbnail sizes are worked out at once, while the pixmap is scaled in the next paint.
 */
#include "gui/ui/presetItem.h"

#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/styleSheetChange.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/userIcon.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
/// A typed name becomes a file in the preset's own folder: a plain file name by the program's
/// rules, with no folder part, both as typed and with its suffix.
bool isPlainPresetFileName(const QString &name)
{
    return isValidFileName(name) && isValidFileName(name + ".lmsx");
}
} // namespace

presetItem::presetItem(QWidget *owner, int id, bool builtIn, QString path, QString name, QWidget *parent)
    : QFrame(parent ? parent : owner), id(id), builtIn(builtIn), isDefault(id == defaultPresetId), path(path)
{
    uiScale = ::uiScale();
    setProperty("imageItem", true);
    auto *layout = new QVBoxLayout(this);
    layout->setMargin(int(6 * uiScale));
    layout->setSpacing(1);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    setCursor(Qt::PointingHandCursor);

    // The thumbnail's constructor casts this tile back to presetItem and reads its path, so path
    // must be set by then, as the initializer list does.
    thumbnailLabel = new presetThumbnailItem(this, owner, id, builtIn);
    thumbnailLabel->setStyleSheet(applySkin("QLabel { background-color: #383838; }"));
    layout->addWidget(thumbnailLabel, 0, Qt::AlignHCenter);

    nameLabel = new clickableLabel(name, this, !builtIn);
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setMinimumWidth(148);
    nameLabel->setMaximumWidth(300);
    nameEditor = new QLineEdit(name, this);
    nameEditor->setMaxLength(40);
    nameEditor->hide();
    nameEditor->setMinimumWidth(148);
    nameEditor->setMaximumWidth(300);
    // Equal heights keep the tile from jumping when label and editor swap.
    nameLabel->setFixedHeight(nameEditor->sizeHint().height());

    if (builtIn) {
        if (isDefault || baseNameOfPath(path).toLower() == "none" || id == lastUsedPresetId)
            nameLabel->setStyleSheet(
                applySkin(QString("QLineEdit { font-weight: bold; font-size: %1px; }").arg(14 * uiScale)));
    } else {
        nameLabel->setStyleSheet(applySkin("QLineEdit { font: italic; }"));
        // The style sheet's font counts in the metrics only after polishing, and the badge is
        // sized from them. With h = 14 in a label 20 high the badge sits at y = 3.
        nameLabel->ensurePolished();
        const int h = nameLabel->fontMetrics().height();
        auto *badge = new userIcon(nameLabel);
        badge->setFixedSize(h, h);
        badge->move(0, (nameLabel->height() - h) / 2);
        const QIcon icon = tintedIcon(":/resources/user.png", QColor(128, 128, 128, 255), 0);
        badge->enabledPixmap = icon.pixmap(h, h, QIcon::Normal, QIcon::Off);
        badge->disabledPixmap = icon.pixmap(h, h, QIcon::Disabled, QIcon::Off);
    }
    layout->addWidget(nameLabel, 0, Qt::AlignHCenter);
    layout->addWidget(nameEditor, 0, Qt::AlignHCenter);

    if (builtIn) {
        connect(nameLabel, &clickableLabel::clicked, this, &presetItem::itemSelectedSlot);
        nameLabel->setCursor(Qt::PointingHandCursor);
    } else {
        connect(nameLabel, &clickableLabel::clicked, this, &presetItem::enterRenameMode);
        nameLabel->setCursor(Qt::IBeamCursor);
    }

    thumbnailLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    adjustSize();
    hide();
    ensurePolished();

    connect(thumbnailLabel, &presetThumbnailItem::defaultRegenerateNeeded, this, &presetItem::defaultRegenerateNeeded);
    connect(thumbnailLabel, &presetThumbnailItem::removeItem, this, &presetItem::removeItem);
    connect(thumbnailLabel, &presetThumbnailItem::requestRename, this, &presetItem::enterRenameMode);
    connect(thumbnailLabel, &presetThumbnailItem::requestReplace, this, &presetItem::replaceItem);
    connect(nameEditor, &QLineEdit::editingFinished, this, &presetItem::renameItem);
}

presetItem::~presetItem()
{
    qApp->removeEventFilter(this);
}

// The label is refitted and the dirty flag set before repaint, because paintEvent scales the image
// to the size the label has at that moment.
void presetItem::setThumbnail(const QImage *image, int width, int height)
{
    shownImage = image ? *image : QImage();
    if (image) {
        thumbnailWidth = image->width();
        thumbnailHeight = image->height();
    } else {
        thumbnailWidth = width;
        thumbnailHeight = height;
    }
    hasThumbnail = image != nullptr;
    fitThumbnail();
    thumbnailDirty = true;
    repaint();
}

// Changes only what the tile holds: no file is renamed and the tile emits nothing. A tile at
// presets/old.lmsx given the name new ends at presets/new.lmsx.
bool presetItem::setName(QString name)
{
    if (!isPlainPresetFileName(name))
        return false;
    path = dirOfPath(path) + "/" + name + ".lmsx";
    nameLabel->setText(name);
    nameEditor->setText(name);
    return true;
}

void presetItem::setUserGroup(const QString &userGroup)
{
    group = userGroup;
    thumbnailLabel->setToolTip(userGroup);
}

// The filter sits on the application because the event that ends a rename may go to another
// widget. Installing it again while it is active does not make it run twice.
void presetItem::enterRenameMode()
{
    nameLabel->hide();
    nameEditor->show();
    nameEditor->setFocus();
    nameEditor->selectAll();
    qApp->installEventFilter(this);
}

void presetItem::itemSelectedSlot()
{
    emit itemSelected(id);
}

void presetItem::replaceItem()
{
    emit itemReplaced(id);
}

void presetItem::renameItem()
{
    // The editor reports editing finished when a pop-up menu takes the focus; renaming goes on
    // after the menu closes.
    if (QApplication::activePopupWidget() && nameEditor->isVisible())
        return;
    qApp->removeEventFilter(this);
    // Hiding the editor below takes its focus away and can report editing finished once more; that
    // nested call stops here.
    if (nameEditor->isHidden())
        return;
    nameEditor->hide();
    nameLabel->show();
    const QString text = nameEditor->text();
    if (text.isEmpty()) {
        nameEditor->setText(nameLabel->text());
        return;
    }
    // The name becomes a file next to the preset: one that could lead elsewhere is refused here,
    // with the same message as a rename that fails on disk, and the shown name stays.
    if (!isPlainPresetFileName(text)) {
        nameEditor->setText(nameLabel->text());
        styledMessageBox box(nullptr, mbError, tr("Failed to rename the preset."), mbOk);
        box.exec();
        return;
    }
    // The label keeps the old name until setName is called. Text equal to the old name is sent as
    // well.
    emit itemRenamed(id, text);
}

// Returns false so that the event still reaches its target: a click that ends a rename also does
// its normal work.
bool presetItem::eventFilter(QObject *watched, QEvent *event)
{
    if (renameEndsOnEvent(nameEditor, watched, event))
        renameItem();
    return false;
}

void presetItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit itemSelected(id);
    else
        thumbnailLabel->menu->popup(event->globalPos());
}

void presetItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit nameEditor->editingFinished();
    else
        QFrame::keyPressEvent(event);
}

void presetItem::paintEvent(QPaintEvent *event)
{
    if (thumbnailDirty) {
        thumbnailLabel->setPixmap(tileThumbnailPixmap(shownImage, thumbnailLabel->size(), Qt::KeepAspectRatio));
        thumbnailDirty = false;
    }
    QFrame::paintEvent(event);
}

// The event is not read, since callers may pass null. The last style argument is 7 pixels as a
// share of the width, 0.05 for a tile 140 wide, so a selected tile needs a new style sheet after a
// resize.
void presetItem::resizeEvent(QResizeEvent *)
{
    if (property("imageItemSelected").toBool())
        setChangedStyleSheet(this, selectedTileStyleSheet("x1: 1, y1: 0, x2: 0, y2: 0", 7.0 / width()));
    fitThumbnail();
    thumbnailDirty = true;
}

// Scales the longer image side to the width that is left. A tile 200 wide at scale 1 with a font
// height of 14 leaves 176: a 300 x 200 image becomes 176 x 117, a 200 x 300 one 117 x 176, and the
// name gets 176 in both cases.
void presetItem::fitThumbnail()
{
    if (!thumbnailLabel || thumbnailWidth == 0 || thumbnailHeight == 0)
        return;
    setUpdatesEnabled(false);
    nameLabel->ensurePolished();
    const int fh = nameLabel->fontMetrics().height();
    const double avail = width() - 10 * uiScale - fh;
    const int m = std::max(thumbnailWidth, thumbnailHeight);
    const int tw = int(avail * thumbnailWidth / m);
    const int th = int(avail * thumbnailHeight / m);
    if (tw > 0 && th > 0)
        thumbnailLabel->setFixedSize(tw, th);
    const int nameWidth = tw > th ? tw : int(avail);
    nameLabel->setFixedWidth(nameWidth);
    nameEditor->setFixedWidth(nameWidth);
    setUpdatesEnabled(true);
}

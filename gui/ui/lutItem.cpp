/*
 * Shows one file as a tile with a thumbnail and a name, and reports a left click with the tile's
 * id and path. setThumbnail() stores the image and its size, refits the label and marks the
 * thumbnail dirty; paintEvent() then scales the image into the label, and a resize goes the same
 * way. The sizing is done by fitTileThumbnail(), which layerItem uses too.
 */
#include "gui/ui/lutItem.h"

#include "engine/core/filePaths.h"
#include "gui/core/skin.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/lutThumbnailItem.h"
#include "gui/ui/textElider.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

// Fits w by h into bw by bh and keeps the proportions: the longer side fills its limit first, and
// both shrink if the other overflows. In a box of 120 by 30, 400 by 200 first gives 120 by 60,
// then 60 by 30. Rounding down can leave a side at 0, which callers must check; w and h must not
// both be 0.
QSize fitTileThumbnail(int w, int h, int bw, int bh)
{
    const double m = std::max(w, h);
    int tw, th;
    if (w > h) {
        tw = int(w / m * bw);
        th = int(h / m * bw);
        if (th > bh) {
            tw = int(double(bh) / th * tw);
            th = bh;
        }
    } else {
        tw = int(w / m * bh);
        th = int(h / m * bh);
        if (tw > bw) {
            th = int(double(bw) / tw * th);
            tw = bw;
        }
    }
    return QSize(tw, th);
}

lutItem::lutItem(processingProject *project, QWidget *parent, int id, QString path) : QFrame(parent), path(path), id(id)
{
    uiScale = ::uiScale();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    setProperty("imageItem", true);
    auto *layout = new QVBoxLayout(this);
    layout->setMargin(int(3 * uiScale));
    layout->setSpacing(1);
    setToolTip(path);
    setCursor(Qt::PointingHandCursor);

    thumbnailLabel = new lutThumbnailItem(this, project, parent, id, path);
    thumbnailLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    thumbnailLabel->setStyleSheet(applySkin("QLabel { background-color: #383838; }"));
    layout->addWidget(thumbnailLabel, 0, Qt::AlignHCenter);

    nameLabel = new QLabel(baseNameOfPath(path), this);
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    layout->addWidget(nameLabel);
    nameLabel->setFixedWidth(int(130 * uiScale));
    nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // Applies the style sheets first, so that the text is measured in the font they give.
    ensurePolished();
    if (fontMetrics().horizontalAdvance(nameLabel->text()) > 130 * uiScale)
        nameLabel->setStyleSheet(QString("QLabel { font-size: %1px; }").arg(10 * uiScale));
    // Even the smaller font leaves long names wider than the tile; centred, they would lose both ends.
    new textElider(nameLabel, nameLabel->text());
    adjustSize();
}

lutItem::~lutItem() = default;

void lutItem::setThumbnail(const QImage *image, int width, int height)
{
    shownImage = image ? *image : QImage();
    if (image) {
        thumbnailWidth = image->width();
        thumbnailHeight = image->height();
    } else {
        thumbnailWidth = width;
        thumbnailHeight = height;
    }
    updateThumbnailSize();
    thumbnailDirty = true;
    repaint();
}

void lutItem::updateThumbnailSize()
{
    if (!thumbnailLabel || thumbnailWidth == 0 || thumbnailHeight == 0)
        return;
    // In a tile no higher than 40 scaled pixels the box height is zero or negative, and so is the
    // fitted height; the check below then keeps the label's last size.
    const QSize size =
        fitTileThumbnail(thumbnailWidth, thumbnailHeight, int(120 * uiScale), int(height() - 40 * uiScale));
    setUpdatesEnabled(false);
    if (size.width() > 0 && size.height() > 0)
        thumbnailLabel->setFixedSize(size);
    setUpdatesEnabled(true);
}

void lutItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit itemSelected(id, path);
}

void lutItem::paintEvent(QPaintEvent *event)
{
    if (thumbnailDirty) {
        thumbnailLabel->setPixmap(tileThumbnailPixmap(shownImage, thumbnailLabel->size(), Qt::IgnoreAspectRatio));
        thumbnailDirty = false;
    }
    QFrame::paintEvent(event);
}

void lutItem::resizeEvent(QResizeEvent *)
{
    // Here the gradient runs from top to bottom, the reverse of the layer tile's.
    if (property("imageItemSelected").toBool())
        setStyleSheet(selectedTileStyleSheet("x1: 0, y1: 0, x2: 0, y2: 1", 7.0 / height()));
    updateThumbnailSize();
    thumbnailDirty = true;
}

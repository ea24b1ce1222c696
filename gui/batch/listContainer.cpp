/*
 * Keeps the task tiles in one column, in step with a list in the same order, and turns clicks and
 * drops into selection changes and signals. A click brings a tile's id, which is resolved to a
 * position; the keyboard modifiers then decide which tiles get marked. The marks live on the
 * tiles, so the selection is gathered by asking each one.
 */
#include "gui/batch/listContainer.h"

#include "engine/core/debugLog.h"
#include "gui/batch/batchTaskItem.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

listContainer::listContainer(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addStretch();
    outer->addLayout(column);
    outer->addSpacing(3);
    setAcceptDrops(true);
}

void listContainer::insertItem(int index, batchTaskItem *item)
{
    // Clamped so that the tile stays ahead of the stretch that ends the column, and positions
    // there match those in items: with 3 tiles, index 9 becomes 3.
    index = std::max(0, std::min(index, int(items.size())));
    column->insertWidget(index, item);
    items.insert(index, item);
    connect(item, &batchTaskItem::itemSelected, this, &listContainer::selectItem, Qt::UniqueConnection);
    update();
}

void listContainer::takeItem(batchTaskItem *item)
{
    items.removeAll(item);
    column->removeWidget(item);
    update();
}

QList<batchTaskItem *> listContainer::selectedItems() const
{
    QList<batchTaskItem *> selected;
    for (batchTaskItem *item : items)
        if (item->isSelected())
            selected.append(item);
    return selected;
}

void listContainer::setItemSelected(batchTaskItem *item, bool selected)
{
    item->setProperty("imageItemSelected", selected);
    item->resizeEvent(nullptr);
    // A style sheet rule that depends on a property is not evaluated again when the property
    // changes; polishing anew does it.
    item->style()->unpolish(item);
    item->style()->polish(item);
}

void listContainer::selectItem(int id)
{
    selectItemWith(id, QApplication::keyboardModifiers());
}

void listContainer::selectItemWith(int id, Qt::KeyboardModifiers modifiers)
{
    // Stays -1 for an id not in the list: a plain click then clears the selection and keeps the
    // anchor, Ctrl changes no tile, and Shift counts it as position 0.
    int position = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i)->id == id)
            position = i;
    // Drops flags such as the keypad's, which would make the exact comparisons below fail.
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (modifiers == Qt::ShiftModifier) {
        const int p = std::max(position, 0);
        const int from = std::min(p, selectionAnchor), to = std::max(p, selectionAnchor);
        // Leaves tiles outside the range as they are; with anchor 1, a Shift click on 4 marks 1 to
        // 4. takeItem does not move the anchor, so it can lie past the end, hence the size check.
        for (int i = from; i <= to && i < items.size(); ++i)
            setItemSelected(items.at(i), true);
    } else if (modifiers == Qt::ControlModifier) {
        if (position >= 0) {
            batchTaskItem *item = items.at(position);
            const bool was = item->isSelected();
            setItemSelected(item, !was);
            selectionAnchor = was ? 0 : position;
        }
    } else {
        for (int i = 0; i < items.size(); ++i)
            setItemSelected(items.at(i), i == position);
        if (position >= 0)
            selectionAnchor = position;
    }
    emit selectionChanged();
}

void listContainer::selectAll(int startId)
{
    // Compares ids, not positions, and clears the marks of tiles below startId.
    for (batchTaskItem *item : items)
        setItemSelected(item, item->id >= startId);
    emit selectionChanged();
}

void listContainer::selectAll()
{
    selectAll(0);
}

void listContainer::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!items.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, tr("Click to auto create tasks"));
}

bool listContainer::acceptableUrls(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return false;
    // A folder passes only on its own; among several URLs the loop below refuses it because it is
    // not a file.
    if (urls.size() == 1 && urls.first().isLocalFile() && QFileInfo(urls.first().toLocalFile()).isDir())
        return true;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            return false;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || !info.isFile())
            return false;
    }
    return true;
}

void listContainer::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && acceptableUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
}

void listContainer::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls()) {
            paths.append(url.toLocalFile());
            logMessage("Drag&drop: path_%d=%s\n", int(paths.size()), paths.last().toLocal8Bit().constData());
        }
        emit dropped(paths);
    }
    event->acceptProposedAction();
}

/*
 * Filters the mouse events of an item view's viewport. A left press on an enabled, checkable box
 * is remembered in pressed and swallowed, moves are swallowed while it is held, and the release
 * toggles the box through the base class's editorEvent if it lands on the same box. Presses
 * elsewhere go on to the base class.
 */
#include "gui/batch/batchPresetDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

batchPresetDelegate::batchPresetDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), view(view)
{
    view->viewport()->installEventFilter(this);
}

batchPresetDelegate::~batchPresetDelegate() = default;

bool batchPresetDelegate::onCheckBox(const QModelIndex &index, const QPoint &pos) const
{
    if (!index.isValid())
        return false;
    const Qt::ItemFlags flags = index.flags();
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
        return false;
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    // Sets the check indicator feature from the index's data; without it the style would report no
    // box to hit.
    initStyleOption(&option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget).contains(pos);
}

bool batchPresetDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the view is not asked for its viewport while it is being destroyed.
    const QEvent::Type type = event->type();
    const bool button =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if ((!button && type != QEvent::MouseMove) || watched != view->viewport())
        return QStyledItemDelegate::eventFilter(watched, event);
    if (type == QEvent::MouseMove)
        return pressed.isValid();
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::eventFilter(watched, event);
    const QModelIndex index = view->indexAt(mouse->pos());
    const bool onBox = onCheckBox(index, mouse->pos());
    if (type == QEvent::MouseButtonRelease && pressed.isValid()) {
        const QModelIndex was = pressed;
        // Cleared before the toggle and whatever the outcome, so a release off the box cancels the
        // click.
        pressed = QPersistentModelIndex();
        if (onBox && index == was) {
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = view->visualRect(index);
            editorEvent(event, view->model(), option, index);
        }
        return true;
    }
    if (type != QEvent::MouseButtonRelease) {
        // A double click counts as a press, so the second of two quick clicks toggles too; a press
        // off the box forgets the old one.
        pressed = QPersistentModelIndex();
        if (onBox) {
            pressed = index;
            // The view does not get this press, so it cannot take the focus by itself.
            view->setFocus();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

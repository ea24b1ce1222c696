/*
 * Keeps message rows in a vertical layout that ends in a stretch, which holds them at the top
 * while they are few. A message with an id replaces the earlier row of that id and moves to the
 * end, while messages without an id pile up. Loops and insertions must leave the final stretch
 * alone.
 */
#include "gui/mainwindow/statusMessageList.h"

#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/statusMessage.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

statusMessageList::statusMessageList(QWidget *parent) : QScrollArea(parent)
{
    auto *content = new QWidget(this);
    rows = new QVBoxLayout(content);
    rows->addStretch();
    setWidget(content);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(true);
    setFixedHeight(int(85 * interfaceScale()));
}

int statusMessageList::rowCount() const
{
    // Three messages make four layout items, the last being the stretch.
    return rows->count() - 1;
}

void statusMessageList::appendMessage(const dialogMessage_t &msg)
{
    if (!msg.id.isEmpty()) {
        setUpdatesEnabled(false);
        // Running backwards keeps the remaining indexes valid when a row is taken out.
        for (int i = rows->count() - 2; i >= 0; --i) {
            auto *row = qobject_cast<statusMessage *>(rows->itemAt(i)->widget());
            if (row && row->id == msg.id) {
                rows->removeWidget(row);
                delete row;
            }
        }
        setUpdatesEnabled(true);
    }
    auto *row = new statusMessage(!msg.id.isEmpty(), msg, false, widget());
    rows->insertWidget(rows->count() - 1, row);
    connect(row, &statusMessage::showToggled, this, &statusMessageList::toggleShow);
    // The button is of use only while the message box is switched off, so show = true disables it.
    toggleShow(msg.id, msg.show);

    // The layout must take in the new row first, or the scroll bar's maximum would still be the
    // old one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QScrollBar *bar = verticalScrollBar();
    bar->setMaximum(bar->maximum() + 100);
    bar->setValue(bar->maximum());
}

void statusMessageList::clearMessages()
{
    setUpdatesEnabled(false);
    while (rows->count() > 1) {
        // takeAt hands over the item but not its widget, so both are deleted.
        QLayoutItem *item = rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    setUpdatesEnabled(true);
}

void statusMessageList::toggleShow(QString GUID, bool v)
{
    if (GUID.isEmpty())
        return;
    setUpdatesEnabled(false);
    for (int i = 0; i < rows->count() - 1; ++i) {
        auto *row = qobject_cast<statusMessage *>(rows->itemAt(i)->widget());
        if (row && row->id == GUID && row->showButton)
            row->showButton->setEnabled(!v);
    }
    setUpdatesEnabled(true);
}

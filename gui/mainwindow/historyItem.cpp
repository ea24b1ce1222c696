/*
 * Lays out a history row as a star marker and a label whose HTML text is managed by a textElider.
 * The plain text is stored separately. clearText empties only the elider, and text() takes that
 * emptiness as the sign of a withdrawn edit.
 */
#include "gui/mainwindow/historyItem.h"

#include "gui/core/skin.h"
#include "gui/mainwindow/favouriteMarker.h"
#include "gui/ui/textElider.h"

#include <QHBoxLayout>
#include <QLabel>

historyItem::historyItem(const QString &text, int layer, bool startingPoint, const tmSettings_t &settings,
                         QWidget *parent)
    : QWidget(parent), settings(settings), layer(layer), startingPoint(startingPoint), plainText(text)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QString prefix = layer > 0 ? QString("L%1:&nbsp;").arg(layer) : QString();
    label = new QLabel(this);
    // A long row (a LUT's path, a preset's name) ends in "…" rather than being cut off unseen.
    elider = new textElider(label, "<html>&nbsp;" + prefix + text + "&nbsp;</html>");
    marker = new favouriteMarker(this);
    // Makes the marker as wide as the label is high; the elider is created first so that the label
    // can have its text by then.
    marker->setFixedWidth(label->sizeHint().height());
    layout->addWidget(marker);
    layout->addWidget(label);
}

void historyItem::setState(int newState)
{
    state = newState;
    // The last branch serves -1 and any other value: such rows keep the normal colour and brighten
    // under the mouse.
    if (state == 0)
        label->setStyleSheet(applySkin("QLabel { color: #f0f0f0; }"));
    else if (state == 1)
        label->setStyleSheet(applySkin("QLabel { font: italic; color: #888888; } QLabel:hover { color: #f0f0f0; }"));
    else
        label->setStyleSheet(applySkin("QLabel:hover { color: #f0f0f0; }"));
}

QString historyItem::text() const
{
    return elider->text().isEmpty() ? QString() : plainText;
}

void historyItem::clearText()
{
    elider->setText(QString());
}

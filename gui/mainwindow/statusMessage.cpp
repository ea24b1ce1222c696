/*
 * Lays out one message as an icon and a label, and behaves in two ways depending on statusBarRow.
 * A status bar row shows its text on one line, cut to the label's width, and is underlined under
 * the mouse; a list row wraps its text and may carry a button. The full message stays in the text
 * field, and the label gets only what fits. Colour comes from the style sheet through a property
 * on the label, so a change of type has to polish the label again.
 */
#include "gui/mainwindow/statusMessage.h"

#include "engine/platform/registrySettings.h"
#include "gui/core/tintedIcon.h"
#include "gui/mainwindow/mainWindow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStyle>

statusMessage::statusMessage(bool withButton, const dialogMessage_t &msg, bool statusBarRow, QWidget *parent)
    : QFrame(parent), statusBarRow(statusBarRow)
{
    const double s = interfaceScale();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    id = msg.id;
    type = msg.type;
    text = msg.text;
    show = msg.show;
    // The button and both icons are sized from this height, so it must be set before they are made
    // and before setMessageType runs.
    lineHeight = fontMetrics().height();

    if (!statusBarRow) {
        if (withButton) {
            showButton = new QPushButton(this);
            showButton->setFlat(true);
            showButton->setFocusPolicy(Qt::NoFocus);
            showButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
            showButton->setFixedSize(int(24 * s), lineHeight);
            showButton->setIcon(tintedIcon(":/resources/visible.png", QColor(128, 128, 128), 0));
            // A line height of 20 gives an 18 pixel icon, which leaves a small margin inside the
            // button.
            const int iconSide = int(0.9 * lineHeight);
            showButton->setIconSize(QSize(iconSide, iconSide));
            showButton->setToolTip(tr("Show dialog window for this message."));
            connect(showButton, &QPushButton::clicked, this, &statusMessage::showDialogSlot);
            layout->addWidget(showButton);
            layout->addSpacing(int(8 * s));
        } else {
            // The texts of rows with and without a button start at the same place.
            layout->addSpacing(int(24 * s) + int(8 * s));
        }
    }

    iconLabel = new QLabel(this);
    layout->addWidget(iconLabel);
    layout->addSpacing(int(0.4 * lineHeight));
    textLabel = new QLabel(this);
    textLabel->setText(text);
    // A status bar row must stay one line high, so it is elided instead of wrapped.
    textLabel->setWordWrap(!statusBarRow);
    textLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    layout->addWidget(textLabel, 2);
    if (!statusBarRow)
        layout->addStretch();

    if (statusBarRow) {
        // The label's own width decides the elision, and the label may be resized without the row.
        textLabel->installEventFilter(this);
        setToolTip(tr("Last error/warning message. Click to show, or hide details."));
        setCursor(Qt::PointingHandCursor);
    }
    setMessageType(type);
}

void statusMessage::setMessageType(int messageType)
{
    struct look_t {
        const char *icon;
        QColor tint;
        const char *property;
    };
    static const look_t looks[] = {
        {":/resources/_info_icon.png", QColor(140, 140, 160), "Info"},
        {":/resources/_warn_icon.png", QColor(150, 150, 128), "Warning"},
        {":/resources/_error_icon.png", QColor(150, 128, 128), "Error"},
    };
    // Types outside 1 to 3 have no entry in the table, so the row shows no icon for them.
    if (messageType < 1 || messageType > 3) {
        iconLabel->clear();
        return;
    }
    // Types count from 1 and the table from 0: type 2 takes looks[1], the warning.
    const look_t &look = looks[messageType - 1];
    iconLabel->setPixmap(tintedIcon(look.icon, look.tint, 0).pixmap(lineHeight, lineHeight));
    textLabel->setProperty("messageType", look.property);
    // Qt does not evaluate style sheet selectors again when a property changes; without this the
    // label would keep the colours of its former type.
    textLabel->style()->unpolish(textLabel);
    textLabel->style()->polish(textLabel);
}

void statusMessage::setMessage(const dialogMessage_t &msg)
{
    id = msg.id;
    type = msg.type;
    text = msg.text;
    show = msg.show;
    setMessageType(type);
    // Both branches read the text field, so it has to be assigned first.
    if (statusBarRow)
        elideText();
    else
        textLabel->setText(text);
}

void statusMessage::elideText()
{
    // Five pixels stay free: a 205 pixel label elides to 200, and one of 3 pixels to 0 instead of
    // a negative width. The cut starts from the full text each time, so a wider label brings words
    // back.
    const int width = std::max(0, textLabel->width() - 5);
    textLabel->setText(textLabel->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

void statusMessage::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Releasing the button outside the row cancels the click, and a row without text cannot be
    // clicked.
    if (!text.isEmpty() && rect().contains(event->pos()))
        emit clicked();
}

void statusMessage::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    if (statusBarRow)
        textLabel->setStyleSheet("QLabel {text-decoration: underline}");
}

void statusMessage::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    if (statusBarRow)
        textLabel->setStyleSheet(QString());
}

void statusMessage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (statusBarRow)
        elideText();
}

bool statusMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textLabel && event->type() == QEvent::Resize)
        elideText();
    // The event is only observed here; passing it on lets the label handle its own resize.
    return QFrame::eventFilter(watched, event);
}

void statusMessage::showDialogSlot()
{
    {
        auto key = openRegistryKey();
        key->setValue("Dialog/" + id, true);
        // The value is written out before the signal, so a receiver that reads the setting finds
        // it switched on.
        key->sync();
    }
    emit showToggled(id, true);
}

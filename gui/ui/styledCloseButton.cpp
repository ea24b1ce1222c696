/*
 * Swaps between two icons built once in the constructor; mouse and enabled-state events choose
 * which one shows.
 */
#include "gui/ui/styledCloseButton.h"

#include "gui/core/skin.h"

#include <QEvent>
#include <QPainter>

styledCloseButton::styledCloseButton()
{
    const QString path = QStringLiteral(":/resources/window_close.png");
    normalIcon = tintedIcon(path, QColor(245, 245, 245), 1);
    setIcon(normalIcon);
    setText(QString());

    QPixmap white(path);
    if (!white.isNull()) {
        QPainter painter(&white);
        // SourceIn keeps the picture's alpha and replaces its colours, leaving a white cross on a
        // transparent ground.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(white.rect(), Qt::white);
        painter.end();
        white.setDevicePixelRatio(storePixelRatio());
    }
    hoverIcon.addPixmap(white, QIcon::Normal);
    hoverIcon.addPixmap(white, QIcon::Active);
    hoverIcon.addPixmap(white, QIcon::Selected);
}

void styledCloseButton::enterEvent(QEvent *event)
{
    if (isEnabled() && underMouse())
        setIcon(hoverIcon);
    QPushButton::enterEvent(event);
}

void styledCloseButton::leaveEvent(QEvent *event)
{
    setIcon(normalIcon);
    QPushButton::leaveEvent(event);
}

void styledCloseButton::changeEvent(QEvent *event)
{
    // A button that is enabled under a resting mouse gets no enter event, so the icon is chosen
    // here too.
    if (event->type() == QEvent::EnabledChange)
        setIcon(isEnabled() && underMouse() ? hoverIcon : normalIcon);
    QPushButton::changeEvent(event);
}

/*
 * Flips the flag on each mouse release and shows the star or clears it; the star is rendered once
 * and scaled from that copy.
 */
#include "gui/mainwindow/favouriteMarker.h"

#include "gui/core/tintedIcon.h"

#include <QMouseEvent>
#include <QPixmap>

favouriteMarker::favouriteMarker(QWidget *parent) : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

favouriteMarker::~favouriteMarker()
{
    delete star;
}

void favouriteMarker::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    favourite = !favourite;
    if (!favourite) {
        setPixmap(QPixmap());
        return;
    }
    if (!star)
        star = new QPixmap(tintedIcon(":/resources/star-filled.png", QColor(128, 128, 128), 0).pixmap(QSize(32, 32)));
    QPixmap shown = *star;
    shown.setDevicePixelRatio(devicePixelRatioF());
    // The side is in device pixels: a hint height of 16 at ratio 2 gives 32, drawn 16 units high.
    const int side = int(sizeHint().height() * devicePixelRatioF());
    setPixmap(shown.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

/*
 * Draws a tiled grip strip with a square picture at its right end, and switches the parent dock
 * between floating and docked when that picture is clicked.
 */
#include "gui/ui/dockTitleBar.h"

#include "gui/core/skin.h"

#include <QDockWidget>
#include <QMouseEvent>
#include <QPainter>

dockTitleBar::dockTitleBar(QWidget *parent) : QWidget(parent)
{
    initSkinResources();
    uiScale = ::uiScale();
    gripPixmap = QPixmap(QStringLiteral(":/resources/grip.png"));
    pinIcon = QIcon(QStringLiteral(":/resources/pin3.png"));
    unpinIcon = QIcon(QStringLiteral(":/resources/unpin.png"));
}

QSize dockTitleBar::sizeHint() const
{
    const QSize size(50, int(14 * uiScale));
    auto *dock = qobject_cast<QDockWidget *>(parentWidget());
    // A vertical title bar swaps the sides: at scale 1, 50 x 14 becomes 14 x 50.
    if (dock && dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar))
        return size.transposed();
    return size;
}

QSize dockTitleBar::minimumSizeHint() const
{
    return sizeHint();
}

void dockTitleBar::paintEvent(QPaintEvent *)
{
    const int w = width(), h = height();
    QPainter painter(this);
    const int g = gripPixmap.height();
    // QRect counts its second corner as inside. At 200 x 14 the strip runs from x = 2 to 179 and
    // the picture starts at 186; in a very narrow bar the rectangle turns invalid and no grip is
    // drawn.
    const QRect grip(QPoint(2, (h - g) / 2), QPoint(w - h - 7, (h - g) / 2 + g - 1));
    if (grip.isValid() && !gripPixmap.isNull())
        painter.drawTiledPixmap(grip, gripPixmap);
    auto *dock = qobject_cast<QDockWidget *>(parentWidget());
    const QIcon &icon = dock && dock->isFloating() ? pinIcon : unpinIcon;
    const int side = std::max(1, h - 4);
    QPixmap picture = icon.pixmap(QSize(side, side) * storePixelRatio(), QIcon::Normal, QIcon::Off);
    picture.setDevicePixelRatio(storePixelRatio());
    painter.drawPixmap(w - h, 2, picture);
}

void dockTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    auto *dock = qobject_cast<QDockWidget *>(parentWidget());
    if (dock && event->pos().x() > width() - height() - 2) {
        event->accept();
        dock->setFloating(!dock->isFloating());
        return;
    }
    // An ignored event goes on to the dock, which needs the mouse events of its title bar for
    // dragging.
    event->ignore();
}

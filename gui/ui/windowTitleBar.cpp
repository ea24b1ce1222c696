/*
 * Lays out the title bar of a frameless window and supplies the geometry helpers that stand in for
 * a native frame. toggleWindowSize switches between the available area and the normal geometry,
 * using restoredGeometry and, through it, fillsArea to avoid returning to a size that looks
 * maximized. It then updates the bar's icon and the window's corners. The maximized flag and the
 * normal geometry belong to the caller, who must store the returned state and pass it in next
 * time.
 */
#include "gui/ui/windowTitleBar.h"

#include "engine/platform/windowFrame.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/ui/styledCloseButton.h"
#include "gui/ui/styledDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariant>
#include <QWindow>

windowTitleBar::windowTitleBar(QWidget *parent, int height, const QPixmap *icon, bool withMinimize, bool withMaximize)
    : QWidget(parent)
{
    const double s = uiScale();
    setProperty("windowTitle", true);
    // A QWidget subclass paints its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    titleLabel = new QLabel(this);
    titleLabel->setFocusPolicy(Qt::NoFocus);

    const QColor buttonColour(245, 245, 245);
    if (withMinimize) {
        minimizeButton = new QPushButton(this);
        minimizeButton->setIcon(tintedIcon(QStringLiteral(":/resources/window_minimize.png"), buttonColour, 1));
    }
    if (withMaximize) {
        restoreIcon = tintedIcon(QStringLiteral(":/resources/window_resize.png"), buttonColour, 1);
        maximizeIcon = tintedIcon(QStringLiteral(":/resources/window_maximize.png"), buttonColour, 1);
        maximizeButton = new QPushButton(maximizeIcon, QString(), this);
    }
    // Created without a parent; adding it to the layout below gives it to the bar.
    closeButton = new styledCloseButton;
    // The minimize and maximize pointers are null when not requested, hence the test in the loop.
    // The cast gives the list a single element type.
    for (QPushButton *button : {minimizeButton, maximizeButton, static_cast<QPushButton *>(closeButton)}) {
        if (!button)
            continue;
        button->setProperty(button == closeButton ? "windowTitleButtonX" : "windowTitleButton", true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    }

    const int spacing = int(5 * s);
    layout->addSpacing(spacing);
    if (icon) {
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(*icon);
        iconLabel->setFocusPolicy(Qt::NoFocus);
        iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
        layout->addWidget(iconLabel);
        layout->addSpacing(spacing);
    }
    layout->addWidget(titleLabel);
    // The stretch takes up the free width, keeping the title at the left and the buttons at the
    // right edge.
    layout->addStretch();
    if (minimizeButton)
        layout->addWidget(minimizeButton);
    if (maximizeButton)
        layout->addWidget(maximizeButton);
    layout->addWidget(closeButton);
}

void windowTitleBar::showMaximized(bool maximized)
{
    if (maximizeButton)
        maximizeButton->setIcon(maximized ? restoreIcon : maximizeIcon);
}

QPixmap titleBarIcon()
{
    const double ratio = storePixelRatio();
    QPixmap picture(ratio <= 1 ? QStringLiteral(":/resources/icon16.png") : QStringLiteral(":/resources/icon32.png"));
    if (picture.isNull())
        return picture;
    // With UI scale, compensation and ratio all 1, the height is 16 - 3 = 13 pixels. At ratio 2 it
    // is 26 device pixels, which the ratio set afterwards makes 13 logical ones again.
    picture =
        picture.scaledToHeight(int((16 * uiScale() - 3) * highDpiCompensation() * ratio), Qt::SmoothTransformation);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

bool fillsArea(const QRect &rect, const QRect &area)
{
    // A fractional screen scale (a display of 96.08 dots per inch gives 1.0008) rounds the window's
    // and the screen's logical sizes apart by a pixel: reaching to within a pixel of each edge of
    // the area, or beyond it, is filling it.
    return rect.left() <= area.left() + 1 && rect.top() <= area.top() + 1 && rect.right() >= area.right() - 1 &&
           rect.bottom() >= area.bottom() - 1;
}

QRect restoredGeometry(const QRect &normal, const QRect &area)
{
    if (!fillsArea(normal, area))
        return normal;
    // For an area of 1920 x 1040 at (0, 0) this gives 1344 x 728 at (5, 5), clearly smaller than
    // the area, so the switch stays visible.
    return QRect(area.left() + 5, area.top() + 5, int(0.7 * area.width()), int(0.7 * area.height()));
}

bool toggleWindowSize(QWidget *window, windowTitleBar *bar, bool maximized, QRect &normal, const QRect &area)
{
    window->setUpdatesEnabled(false);
    if (maximized) {
        // The corrected geometry is written back to the caller's variable, so both agree with the
        // window.
        normal = restoredGeometry(normal, area);
        window->setGeometry(normal);
    } else {
        // Must be read before the window is resized, or the area itself would be kept as the
        // geometry to return to.
        normal = window->geometry();
        window->setGeometry(area);
    }
    window->setUpdatesEnabled(true);
    maximized = !maximized;
    bar->showMaximized(maximized);
    updateRoundedWindow(window, bar, maximized);
    return maximized;
}

bool startBorderResize(QWidget *window, const QPoint &globalPos)
{
    if (!window->windowHandle())
        return false;
    const double ratio = window->devicePixelRatioF();
    const QRect frame = window->frameGeometry();
    // Qt reports logical pixels; frame and point are both scaled by the same ratio so that the hit
    // test compares like with like.
    const QRect physical(QPoint(int(frame.left() * ratio), int(frame.top() * ratio)),
                         QSize(int(frame.width() * ratio), int(frame.height() * ratio)));
    const QPoint point(int(globalPos.x() * ratio), int(globalPos.y() * ratio));
    // An axis whose minimum equals its maximum is fixed, so it is passed as not resizable.
    const int code = frameHitTest(physical, point, ratio, window->minimumWidth() < window->maximumWidth(),
                                  window->minimumHeight() < window->maximumHeight());
    return code != hitNone && window->windowHandle()->startSystemResize(edgesForHitTest(code));
}

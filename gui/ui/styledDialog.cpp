/*
 * Runs a frameless dialog whose moving, resizing and maximizing are handled here instead of by a
 * system frame. A press records what was grabbed, the move handler drags or resizes from that
 * record, and the release clears it. The flag maximized is the dialog's own state, separate from
 * Qt's window state; resizeEvent drops it once the window no longer fills the screen area. Size,
 * show and state changes all end in updateRoundedWindow, which keeps the corners in step.
 */
#include "gui/ui/styledDialog.h"

#include "engine/core/version.h"
#include "engine/platform/windowFrame.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/ui/styledCloseButton.h"
#include "gui/ui/windowTitleBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace
{

const char *const defaultTitle = "Lumetra " LUMETRA_VERSION;
// The drag area is the top 22 pixels whatever the title-bar height.
const int titleDragHeight = 22;

QRect availableAt(const QPoint &point)
{
    // A point between or outside the screens falls back to the primary one; with no screen at all
    // the result is an empty rectangle.
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

int styledDialog::titleBarHeight()
{
    return int(22 * uiScale() * highDpiCompensation());
}

styledDialog::styledDialog(QWidget *parent, bool minimizeButton, bool maximizeButton, bool centerOnShowArg,
                           bool sizeGripArg, bool titleIcon)
    : QDialog(parent)
{
    // Queued connections can carry the type of the message signal only once it is registered.
    qRegisterMetaType<dialogMessage_t>("dialogMessage_t");
    initSkinResources();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    referenceWidget = parent;

    const int h = titleBarHeight();
    // The top margin keeps layouts below the title bar, which is placed by hand in resizeEvent.
    setContentsMargins(2, h, 2, 2);

    centerOnShow = centerOnShowArg;
    sizeGrip = sizeGripArg;
    setProperty("windowFrame", true);

    const QPixmap picture = titleIcon ? titleBarIcon() : QPixmap();
    titleBar = new windowTitleBar(this, h, titleIcon ? &picture : nullptr, minimizeButton, maximizeButton);
    titleLabel = titleBar->titleLabel;
    titleLabel->setText(QString::fromLatin1(defaultTitle));
    titleLabel->setProperty("windowTitle", true);
    setWindowTitle(QString::fromLatin1(defaultTitle));
    pbMinimize = titleBar->minimizeButton;
    pbResize = titleBar->maximizeButton;
    pbClose = titleBar->closeButton;

    maximizeEnabled = maximizeButton;

    connect(pbClose, &QPushButton::clicked, this, &QWidget::close);
    if (pbMinimize)
        connect(pbMinimize, &QPushButton::clicked, this, &styledDialog::minimizeSlot);
    if (pbResize)
        connect(pbResize, &QPushButton::clicked, this, &styledDialog::toggleSize);

    if (sizeGrip) {
        sizeGripLabel = new QLabel(this);
        const QPixmap grip(QStringLiteral(":/resources/size_grip.png"));
        sizeGripLabel->setPixmap(grip);
        sizeGripLabel->resize(grip.size());
        sizeGripLabel->setCursor(Qt::SizeFDiagCursor);
        sizeGripLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    }
}

void styledDialog::setTitle(const QString &title)
{
    titleLabel->setText(title);
    setWindowTitle(title);
}

QRect styledDialog::availableGeometry() const
{
    return availableAt(geometry().center());
}

QRect styledDialog::referenceAvailableGeometry() const
{
    QWidget *reference = referenceWidget;
    if (reference && centerOnTopLevel) {
        while (reference->parentWidget())
            reference = reference->parentWidget();
    }
    if (!reference) {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
    return availableAt(reference->mapToGlobal(reference->rect().center()));
}

void styledDialog::toggleSize()
{
    maximized = toggleWindowSize(this, titleBar, maximized, normalGeometry, availableGeometry());
}

void styledDialog::setMaximized(bool state)
{
    // The flag is set to the opposite first, so that the toggle ends in the wanted state even if
    // the dialog was already in it.
    maximized = !state;
    toggleSize();
}

void styledDialog::setPbResizeIcon()
{
    titleBar->showMaximized(maximized);
}

void styledDialog::minimizeSlot()
{
    showMinimized();
    if (minimizeParent && referenceWidget)
        referenceWidget->setWindowState(Qt::WindowMinimized);
}

void styledDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;

    // A press on a resize border hands the resize to the window system.
    if (sizeGrip && !maximized && !isMaximized() && !isFullScreen() && startBorderResize(this, event->globalPos()))
        return;

    // A press only arms the drag; the window stays put until mouseMoveEvent sees enough movement.
    if (event->pos().y() < titleDragHeight) {
        dragOffset = event->pos();
        dragStartCursor = event->globalPos();
        dragging = true;
        dragStarted = false;
    }
    if (sizeGrip && !maximized && sizeGripLabel) {
        const QPoint corner = sizeGripLabel->pos();
        if (event->pos().x() >= corner.x() && event->pos().y() >= corner.y())
            resizing = true;
    }
}

void styledDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = false;
    resizing = false;
}

void styledDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (maximizeEnabled && event->button() == Qt::LeftButton && event->pos().y() < titleDragHeight)
        toggleSize();
}

void styledDialog::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint cursor = event->globalPos();
    // The bottom right corner follows the cursor: with the window at (100, 50) and the cursor at
    // (500, 350) the size becomes 400 x 300.
    if (resizing)
        resize(cursor.x() - x(), cursor.y() - y());
    if (!dragging)
        return;
    // The release may have gone elsewhere, so a move without the left button alone held ends the
    // drag.
    if (event->buttons() != Qt::LeftButton) {
        dragging = false;
        return;
    }
    const QPoint moved = cursor - dragStartCursor;
    // The drag starts 3 pixels from the press: an offset of (2, 2) gives 8 and waits, (3, 0) gives
    // 9 and starts. After that dragStarted lets small offsets through as well.
    if (moved.x() * moved.x() + moved.y() * moved.y() < 9 && !dragStarted)
        return;
    dragStarted = true;
    if (maximized)
        restoreForDrag(cursor);
    else
        move(cursor - dragOffset);
}

void styledDialog::restoreForDrag(const QPoint &cursor)
{
    normalGeometry = restoredGeometry(normalGeometry, availableGeometry());
    // Keeps the cursor over the title bar when the window shrinks. Grabbed at x 1200 in a width of
    // 1920 and restored to 800, the offset passes 650 and is scaled to 1200 * 800 / 1920 = 500.
    // Smaller offsets stay as they are.
    if (dragOffset.x() > normalGeometry.width() - 150 && width() > 0)
        dragOffset.setX(dragOffset.x() * normalGeometry.width() / width());
    // Cleared before the geometry changes, so that resizeEvent already sees a normal window and
    // rounds its corners.
    maximized = false;
    titleBar->showMaximized(false);
    setUpdatesEnabled(false);
    setGeometry(QRect(cursor - dragOffset, normalGeometry.size()));
    setUpdatesEnabled(true);
}

void styledDialog::resizeEvent(QResizeEvent *)
{
    titleBar->setGeometry(0, 0, width(), titleBar->height());
    if (sizeGrip && sizeGripLabel)
        sizeGripLabel->move(width() - sizeGripLabel->width() - 2, height() - sizeGripLabel->height() - 2);
    // Settled before the icon and the corners are updated, since both depend on it.
    if (maximized && geometry() != availableGeometry())
        maximized = false;
    setPbResizeIcon();
    updateRoundedWindow(this, titleBar, maximized);
}

void styledDialog::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance after minimizing, and must
    // not move the window back to the centre. The size is adjusted first because centring depends
    // on it.
    if (!event->spontaneous() && centerOnShow) {
        adjustSize();
        centerOnScreen(this);
    }
    QDialog::showEvent(event);
    updateRoundedWindow(this, titleBar, maximized);
}

void styledDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        // The enabled state stands for the active window here, so style sheets can grey the title
        // of an inactive one.
        titleBar->setEnabled(isActiveWindow());
        titleLabel->setEnabled(isActiveWindow());
    } else if (event->type() == QEvent::WindowStateChange) {
        updateRoundedWindow(this, titleBar, maximized);
    }
    QWidget::changeEvent(event);
}

int windowMaskRadius(int width, int height)
{
    // Half the shorter side is the limit at which the corner circles still fit: a 10 x 6 window
    // gets radius 3.
    return std::min(8, std::min(width, height) / 2);
}

QRegion roundedWindowMask(int w, int h)
{
    const int r = windowMaskRadius(w, h);
    // Two crossing rectangles leave out the corner squares, and four circles fill them in. At 100
    // x 60 the radius is 8 and the rectangles are 84 x 60 and 100 x 44.
    QRegion mask(r, 0, w - 2 * r, h);
    mask += QRegion(0, r, w, h - 2 * r);
    mask += QRegion(0, 0, 2 * r, 2 * r, QRegion::Ellipse);
    mask += QRegion(w - 2 * r, 0, 2 * r, 2 * r, QRegion::Ellipse);
    mask += QRegion(0, h - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
    mask += QRegion(w - 2 * r, h - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
    return mask;
}

void updateRoundedWindow(QWidget *window, QWidget *titleBar, bool square)
{
    if (!window)
        return;
    const bool rounded = !square && !window->isMaximized() && !window->isFullScreen();
    for (QWidget *widget : {window, titleBar}) {
        if (!widget)
            continue;
        // Polishing again is costly, so it happens only when the value changes. A property never
        // set is invalid, which makes the first call go through.
        const QVariant current = widget->property("roundedWindow");
        if (current.isValid() && current.toBool() == rounded)
            continue;
        widget->setProperty("roundedWindow", rounded);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
    // Asking for winId() would create the native window too early. Until it exists the mask
    // serves, and the call from showEvent settles the matter later.
    if (window->testAttribute(Qt::WA_WState_Created)) {
        // A mask left from an earlier call would go on cutting the window, even with corners drawn
        // by the window manager.
        window->clearMask();
        if (setWindowCornerPreference(window->winId(), rounded))
            return;
    }
    if (!rounded)
        window->clearMask();
    else
        window->setMask(roundedWindowMask(window->width(), window->height()));
}

void centerOnScreen(styledDialog *dialog)
{
    const QRect area = dialog->referenceAvailableGeometry();
    dialog->move(area.left() + (area.width() - dialog->width()) / 2,
                 area.top() + (area.height() - dialog->height()) / 2);
}

void fitToScreen(styledDialog *dialog, QRect &geometry)
{
    // A default QRect has its right edge left of its left edge, so a geometry that was never
    // stored ends here and the dialog stays where it is.
    if (geometry.left() > geometry.right() || geometry.top() > geometry.bottom())
        return;
    geometry =
        rectOnScreen(geometry, dialog->referenceAvailableGeometry(), dialog->minimumSize(), dialog->maximumSize());
    dialog->setGeometry(geometry);
}

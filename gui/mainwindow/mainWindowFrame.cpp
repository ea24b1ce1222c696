// The main window draws its own frame: the title strip moves the window, a double click on it
// maximises, the borders resize through the window system, and the maximised state is the
// window's own (the toolkit's would hide the title bar's look on some window managers).

#include "engine/core/commandLine.h"
#include "engine/core/version.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/ui/styledDialog.h"
#include "gui/ui/windowTitleBar.h"
#include "gui/ui/zoomWidget.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QToolBar>

namespace
{
// Presses at or above this window row (and left of the title buttons) belong to the title strip.
constexpr int titleStripLastRow = 21;
// Squared cursor travel before a press on the title strip starts moving the window.
constexpr int dragDeadZoneSquared = 9;
} // namespace

void mainWindow::toggleSize()
{
    maximized = toggleWindowSize(this, titleBar, maximized, restoreRect, availableGeometryOf(this));
    // The resize that maximising causes may come later; it must not count as a move off the area.
    maximizing = maximized;
}

static bool onTitleStrip(const mainWindow *window, const QPoint &pos)
{
    const int buttonsLeft = window->titleBar->minimizeButton->mapTo(window, QPoint(0, 0)).x();
    return pos.y() <= titleStripLastRow && pos.x() < buttonsLeft;
}

void mainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!maximized && !isMaximized() && !isFullScreen() && startBorderResize(this, event->globalPos()))
        return;
    if (!onTitleStrip(this, event->pos()))
        return;
    dragOffset = event->pos();
    dragStartPos = event->globalPos();
    dragging = true;
    dragMoved = false;
}

bool mainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window system offers no border to a frameless window, and the docks, the view and the
    // panels cover the window's own edge: a press on the edge band of any of them resizes the
    // window, as the frame's hit test does before a child sees the press.
    if (event->type() == QEvent::MouseButtonPress && watched != this && watched->isWidgetType()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton && static_cast<QWidget *>(watched)->window() == this && !maximized &&
            !isMaximized() && !isFullScreen() && startBorderResize(this, press->globalPos()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void mainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    if (event->buttons() != Qt::LeftButton) {
        dragging = false;
        return;
    }
    const QPoint cursor = event->globalPos();
    if (!dragMoved) {
        const QPoint travel = cursor - dragStartPos;
        if (travel.x() * travel.x() + travel.y() * travel.y() < dragDeadZoneSquared)
            return;
        dragMoved = true;
    }
    if (!maximized) {
        move(cursor - dragOffset);
        return;
    }
    // Dragging out of the maximised state restores the window under the cursor; a grab point
    // beyond the restored width is scaled into it, so the cursor stays on the title.
    const QRect area = availableGeometryOf(this);
    restoreRect = restoredGeometry(restoreRect.width() == 0 ? area : restoreRect, area);
    if (dragOffset.x() > restoreRect.width() - 150 && width() > 0)
        dragOffset.setX(dragOffset.x() * restoreRect.width() / width());
    maximized = false;
    updateMaximizeButtonIcon();
    setUpdatesEnabled(false);
    setGeometry(QRect(cursor - dragOffset, restoreRect.size()));
    setUpdatesEnabled(true);
}

void mainWindow::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

void mainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onTitleStrip(this, event->pos()))
        toggleSize();
}

void mainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A resize that no longer fills the available area (the system's or the user's) ends the
    // maximised state.
    if (!maximizing && maximized && geometry() != availableGeometryOf(this)) {
        maximized = false;
        updateMaximizeButtonIcon();
    }
    maximizing = false;
    if (statusMessageRow)
        statusMessageRow->elideText();
    if (zoomControl)
        zoomControl->setFixedWidth(width() >= int(1200 * uiScale) ? int(400 * uiScale) : int(300 * uiScale));
    updateRoundedWindow(this, titleBar, maximized);
}

void mainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        // The style sheet greys the title of an inactive window through the disabled state.
        const bool active = isActiveWindow();
        titleBar->setEnabled(active);
        titleBar->titleLabel->setEnabled(active);
        titleFileLabel->setEnabled(active);
    } else if (event->type() == QEvent::WindowStateChange) {
        updateRoundedWindow(this, titleBar, maximized);
    }
    QMainWindow::changeEvent(event);
}

void mainWindow::showEvent(QShowEvent *event)
{
    // Only the program's own show obeys "--hide": a restore by the user shows the window.
    if (!event->spontaneous() && startupParams.hide)
        setWindowState(windowState() | Qt::WindowMinimized);
    QMainWindow::showEvent(event);
    updateRoundedWindow(this, titleBar, maximized);
}

void mainWindow::toggleFullScreen(bool fullScreen)
{
    // The visible file tool bar marks the normal mode, so each call toggles the chosen mode.
    QAction *mode = fullScreen ? fullScreenAction : maximizeWorkspaceAction;
    mode->setChecked(fileToolBar->isVisible());
    updateUiState(true);
}

void mainWindow::toggleFullScreen()
{
    toggleFullScreen(false);
}

void mainWindow::toggleFullScreen2()
{
    toggleFullScreen(true);
}

void mainWindow::updateWindowTitle(QString filePath)
{
    const QString marker = startupParams.plugin ? " &nbsp; <font color='#c080c0'>PLUG-IN</font>" : QString();
    titleBar->titleLabel->setText(applySkin("<html><b>Lumetra " LUMETRA_VERSION " &nbsp;" + marker + "</b></html>"));
    QString fileText;
    if (!filePath.isEmpty())
        fileText = applySkin("  [%1%2]")
                       .arg(QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath()),
                            resultUnmodified ? QString() : QStringLiteral(" *"));
    titleFileLabel->setText(fileText);
    // The task bar shows the product alone; the file name stays in the drawn title.
    QTextDocument plain;
    plain.setHtml(applySkin("Lumetra " LUMETRA_VERSION " " + marker));
    setWindowTitle(plain.toPlainText());
    titleFilePath = filePath;
}

#pragma once

#include "engine/core/dialogMessage.h"

#include <QDialog>
#include <QIcon>
#include <QRegion>

class QLabel;
class QPushButton;
class styledCloseButton;
class windowTitleBar;

/// Base of every dialog window: frameless, with its own title bar (title, optional program icon,
/// minimize and maximize buttons, close button), title drag, optional size grip and resize borders,
/// an emulated maximized state that keeps its own normal geometry, and rounded corners.
class styledDialog : public QDialog
{
    Q_OBJECT
  public:
    /// The usual plain dialog passes (parent, false, false, true, false, false).
    styledDialog(QWidget *parent, bool minimizeButton, bool maximizeButton, bool centerOnShow, bool sizeGrip,
                 bool titleIcon);

    /// Sets the title label and the window title.
    void setTitle(const QString &title);

    /// Title-bar height in device-independent pixels: trunc(22 x UI scale x high-DPI compensation).
    static int titleBarHeight();

    bool maximized = false;
    QRect normalGeometry;
    QLabel *sizeGripLabel = nullptr;
    windowTitleBar *titleBar = nullptr;
    // The title bar's parts, for the subclasses and message boxes.
    QPushButton *pbMinimize = nullptr; ///< null without a minimize button
    QPushButton *pbResize = nullptr;   ///< the maximize button; null without one
    styledCloseButton *pbClose = nullptr;
    QLabel *titleLabel = nullptr;
    QPoint dragOffset;
    QPoint dragStartCursor;
    bool dragging = false;
    bool resizing = false;
    bool dragStarted = false;
    bool maximizeEnabled = false;
    bool centerOnShow = true;
    bool sizeGrip = false;
    QWidget *referenceWidget = nullptr;
    /// Minimizing the dialog also minimizes referenceWidget (the batch window sets it).
    bool minimizeParent = false;
    /// Centring and fitting use the screen of referenceWidget's top-level ancestor.
    bool centerOnTopLevel = false;

    /// Available geometry of the screen under the dialog's centre (primary screen when none).
    QRect availableGeometry() const;
    /// Available geometry of the reference screen used for centring and fitting.
    QRect referenceAvailableGeometry() const;

  signals:
    /// Warnings and errors of message boxes, for the main window's status list.
    void message(dialogMessage_t msg);

  public slots:
    void toggleSize();
    void setMaximized(bool state);
    void setPbResizeIcon();

  private slots:
    void minimizeSlot();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void restoreForDrag(const QPoint &cursor);
};

/// Gives `window` rounded corners, or square ones when `square` (or when the toolkit has it
/// maximized or full screen): sets "roundedWindow" on it and on its title bar and asks the window
/// manager, falling back to a window mask.
void updateRoundedWindow(QWidget *window, QWidget *titleBar, bool square);

/// Corner radius of the fallback window mask: min(8, min(w, h) / 2).
int windowMaskRadius(int width, int height);
/// The fallback window mask of a rounded window of the given size.
QRegion roundedWindowMask(int width, int height);

/// Centres the dialog on the available area of its reference screen.
void centerOnScreen(styledDialog *dialog);

/// Applies a stored geometry bounded to the reference screen and the dialog's size limits;
/// `geometry` is adjusted in place. An invalid rectangle is ignored.
void fitToScreen(styledDialog *dialog, QRect &geometry);

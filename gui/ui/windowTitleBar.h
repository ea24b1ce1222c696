#pragma once

#include <QIcon>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class styledCloseButton;

/// The title bar of the program's frameless windows (styled dialogs, the main window, the batch
/// window): optional program icon, title, optional minimize and maximize buttons and the close
/// button, in the skin's look. The window owns the maximized state; the bar only shows it.
class windowTitleBar : public QWidget
{
    Q_OBJECT
  public:
    /// icon: the program icon left of the title (already sized), none when null.
    windowTitleBar(QWidget *parent, int height, const QPixmap *icon, bool minimizeButton, bool maximizeButton);

    QLabel *titleLabel = nullptr;
    QPushButton *minimizeButton = nullptr; ///< null without one
    QPushButton *maximizeButton = nullptr; ///< toggles maximized and restored; null without one
    styledCloseButton *closeButton = nullptr;
    QIcon restoreIcon;  ///< shown on the maximize button while the window is maximized
    QIcon maximizeIcon; ///< shown on it otherwise

    /// Shows the maximize button's icon for the window's state.
    void showMaximized(bool maximized);
};

/// The program icon shown left of a title: the 16 or 32 pixel picture (by the pixel ratio), scaled
/// smoothly to the bar's text height; null when the picture is missing.
QPixmap titleBarIcon();

/// True when rect reaches to within one pixel of every edge of area, or beyond: a window of that
/// geometry fills the area (the pixel absorbs the rounding of a fractional screen scale).
bool fillsArea(const QRect &rect, const QRect &area);

/// Geometry a maximized window returns to: its normal geometry, or 70 % of the available area
/// placed 5 pixels from its top left corner when the normal geometry fills the area.
QRect restoredGeometry(const QRect &normal, const QRect &area);

/// Switches a frameless window between the available area and its normal geometry (the emulated
/// maximized state; `normal` keeps the geometry to return to), shows the state on the bar and sets
/// the window's corners. Returns the new state.
bool toggleWindowSize(QWidget *window, windowTitleBar *bar, bool maximized, QRect &normal, const QRect &area);

/// Hands a press on a resizable frameless window's border to the window system, which then
/// resizes the window from that edge. False, doing nothing, when the point is on no border, the
/// window has no native handle or the system refuses.
bool startBorderResize(QWidget *window, const QPoint &globalPos);

#pragma once

#include <QRect>
#include <QWindow>

// Frame of the program's frameless windows. On Windows the border hit test answered the
// WM_NCHITTEST message; here it is a pure function with the same answer codes, and a press on a
// border hands the resize to the window system (QWindow::startSystemResize).

/// Answer codes of the border hit test (the Windows HT* values).
enum hitTestCode {
    hitNone = 0, ///< not claimed: the toolkit handles the point
    hitLeft = 10,
    hitRight = 11,
    hitTop = 12,
    hitTopLeft = 13,
    hitTopRight = 14,
    hitBottom = 15,
    hitBottomLeft = 16,
    hitBottomRight = 17,
};

/// Border width of a resizable frame in physical pixels: max(1, 5 x pixel ratio rounded half up).
int frameBorderWidth(double devicePixelRatio);

/// Which border a point lies on. `windowRect` and `point` are in physical screen pixels; the point
/// must lie in [left, right) x [top, bottom). Left and right borders count only when the width can
/// change, top and bottom only when the height can. Returns hitNone for a point it does not claim.
int frameHitTest(const QRect &windowRect, const QPoint &point, double devicePixelRatio, bool widthResizable,
                 bool heightResizable);

/// The window edges a hit-test code stands for (empty for hitNone).
Qt::Edges edgesForHitTest(int code);

/// Asks the window manager for rounded (true) or square corners of a native window. The Desktop
/// Window Manager call has no counterpart here: the answer is always false (unsupported), so the
/// caller falls back to a window mask.
bool setWindowCornerPreference(WId window, bool rounded);

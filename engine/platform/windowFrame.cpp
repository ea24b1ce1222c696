/*
 * Turns a point near a window's border into a resize direction. The hit test takes its band width
 * from the border width and answers with one code, which a second function turns into Qt edges. No
 * state is kept, and the corner preference is ignored and answered with false.
 */
#include "engine/platform/windowFrame.h"

#include <algorithm>
#include <cmath>

int frameBorderWidth(double devicePixelRatio)
{
    // Adding 0.5 before the floor rounds halves up: a ratio of 1.5 gives 7.5, so 8. The lower
    // bound leaves one pixel at very small ratios.
    return std::max(1, int(std::floor(5.0 * devicePixelRatio + 0.5)));
}

int frameHitTest(const QRect &windowRect, const QPoint &point, double devicePixelRatio, bool widthResizable,
                 bool heightResizable)
{
    // QRect's right() and bottom() are inclusive; the test works on the exclusive edges.
    const int left = windowRect.left(), top = windowRect.top();
    const int right = left + windowRect.width(), bottom = top + windowRect.height();
    const int x = point.x(), y = point.y();
    if (x < left || x >= right || y < top || y >= bottom)
        return hitNone;

    const int b = frameBorderWidth(devicePixelRatio);
    const bool nearLeft = widthResizable && x < left + b;
    // With left 100, width 200 and a border of 5, x from 295 to 299 is near the right edge.
    const bool nearRight = widthResizable && x >= right - b;
    const bool nearTop = heightResizable && y < top + b;
    const bool nearBottom = heightResizable && y >= bottom - b;

    if (nearTop)
        return nearLeft ? hitTopLeft : nearRight ? hitTopRight : hitTop;
    if (nearBottom)
        return nearLeft ? hitBottomLeft : nearRight ? hitBottomRight : hitBottom;
    if (nearLeft)
        return hitLeft;
    if (nearRight)
        return hitRight;
    return hitNone;
}

Qt::Edges edgesForHitTest(int code)
{
    switch (code) {
    case hitLeft:
        return Qt::LeftEdge;
    case hitRight:
        return Qt::RightEdge;
    case hitTop:
        return Qt::TopEdge;
    case hitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case hitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case hitBottom:
        return Qt::BottomEdge;
    case hitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case hitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

bool setWindowCornerPreference(WId window, bool rounded)
{
    (void)window;
    (void)rounded;
    return false;
}

#pragma once

#include "gui/ui/zoomPanArea.h"

#include <QCursor>

class rawLoadWorkspace;

/// The drawing surface of the load-option previews: draws the preview pyramid at any zoom in
/// bands, pans by dragging, reports wheel and double-click gestures and serves as the eyedropper.
class rawLoadArea : public zoomPanArea
{
    Q_OBJECT
  public:
    explicit rawLoadArea(rawLoadWorkspace *workspace);
    ~rawLoadArea() override;

    /// One band of a render: 8-bit, 16-bit (signed or not) or float samples of any channel count.
    struct _drawThreadParams_t : band_t {
        const pyramid *image = nullptr;
    };
    static void drawThread(const _drawThreadParams_t &p);

    /// Draws the canvas; `fast` allows nearest-pixel sampling unless live anti-aliasing is on.
    void render(bool fast) override;

    int sampleX = -1, sampleY = -1;
    int sampleSize = 40;
    QCursor eyedropperCursor;
    bool eyedropperEnabled = false;
    bool showSampleArea = false;

  signals:
    void acquireSample();

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void trackPointer(QPointF position) override;
};

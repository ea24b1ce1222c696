#pragma once

#include "engine/image/pyramid.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <cstdint>

class rawLoadWorkspace;

/// The drawing surface of the load-option previews: draws the preview pyramid at any zoom in
/// bands, pans by dragging, reports wheel and double-click gestures and serves as the eyedropper.
/// It keeps a copy of the dialog's pyramid record; the level buffers stay the dialog's.
class rawLoadArea : public QWidget
{
    Q_OBJECT
  public:
    explicit rawLoadArea(rawLoadWorkspace *workspace);
    ~rawLoadArea() override;

    /// One band of a render: buffer rows [firstRow, endRow).
    struct _drawThreadParams_t {
        const pyramid *image;
        bool showImage;
        int firstRow, endRow;
        uint8_t *bits;
        int width, height;
        int centreX, centreY, offsetX, offsetY;
        double scale;
        uint8_t background[3];
        bool smooth;
        double pixelRatio; ///< effective device pixel ratio (checker square size)
    };
    static void drawThread(const _drawThreadParams_t &p);

    /// Draws the buffer; `fast` allows nearest-pixel sampling unless live anti-aliasing is on.
    void render(bool fast);
    /// Image column (or row) under a widget coordinate.
    int imageXAt(int x) const;
    int imageYAt(int y) const;
    bool insideImage(int ix, int iy) const;

    double scale = 1.0;
    bool rebuildBuffer = true;
    int centreX = 0, centreY = 0;
    pyramid image;
    uint8_t background[3] = {0x40, 0x40, 0x40};
    bool showImage = false;
    int offsetX = 0, offsetY = 0;
    bool liveAntiAliasing = false;
    int sampleX = -1, sampleY = -1;
    int sampleSize = 40;
    rawLoadWorkspace *workspace = nullptr;
    QImage buffer;
    QCursor eyedropperCursor;
    bool dragging = false;
    bool eyedropperEnabled = false;
    bool showSampleArea = false;
    int dragStartX = 0, dragStartY = 0;
    int dragStartOffsetX = 0, dragStartOffsetY = 0;
    bool cursorInside = false;
    int cursorImageX = 0, cursorImageY = 0;
    int bufferWidth = 0, bufferHeight = 0;
    int logicalWidth = 0, logicalHeight = 0;

  signals:
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void acquireSample();
    void dblClick(int x, int y);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    double ratio() const;
};

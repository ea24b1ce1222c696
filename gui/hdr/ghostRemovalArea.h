#pragma once

#include "engine/image/pyramid.h"

#include <QCursor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

class processingProject;
class ghostRemovalWorkspace;

/// The drawing surface of the ghost-mask view: draws the preview with the coloured mask over it in
/// bands, and paints the project's ghost mask with a brush or a bucket (Ctrl erases, Alt picks).
/// The pyramid records are copies of the owner's descriptors; the level buffers stay the owner's.
class ghostRemovalArea : public QWidget
{
    Q_OBJECT
  public:
    explicit ghostRemovalArea(ghostRemovalWorkspace *workspace);
    ~ghostRemovalArea() override;

    /// One band of a render.
    struct _drawThreadParams_t {
        processingProject *project;
        const pyramid *image;
        const pyramid *overlay;
        bool imagePresent;
        uint8_t *canvas;
        int canvasWidth, canvasHeight;
        int originX, originY;
        int scrollX, scrollY;
        double scale;
        uint8_t background[3];
        bool bilinear;
        int firstColumn, columnEnd;
        int firstRow, rowEnd;
        bool overlayOn;
        double pixelRatio; ///< interface pixel ratio (checkerboard square size)
    };
    /// Draws the band's rectangle of the canvas (B, G, R, A bytes).
    static void drawThread(const _drawThreadParams_t &p);

    /// Redraws region (device pixels; null or invalid: the whole canvas). fast asks for nearest
    /// sampling; only a whole-canvas render chooses the quality anew.
    void render(bool fast, QRect region = QRect());
    /// Makes the brush cursor for the current radius, scale, Ctrl state and paint value.
    void rebuildBrushCursor();
    /// Paints the segment from the stroke start to (x, y) as discs of radius r into mask (the
    /// project's preview-size ghost mask); the first call of a stroke only stores the start. Returns
    /// the changed rectangle (null when nothing was painted).
    QRect paintStroke(int x, int y, int r, uint8_t *mask, uint8_t value);

    /// Image pixel under a widget position (logical pixels).
    QPoint imagePointAt(QPointF position) const;
    /// Canvas rectangle (device pixels) covering the image rectangle.
    QRect canvasRectOf(const QRect &imageRect) const;
    int imageWidth() const { return image.levels[0].width; }
    int imageHeight() const { return image.levels[0].height; }
    double interfaceRatio() const;

    double scale = 1.0;
    bool canvasStale = true;
    pyramid image;
    pyramid overlay;
    int originX = 0, originY = 0;
    int scrollX = 0, scrollY = 0;
    uint8_t background[3] = {0x28, 0x30, 0x40};
    bool liveAntiAliasing = false;
    bool imagePresent = false;
    processingProject *project = nullptr;
    QImage canvas;
    int canvasLogicalWidth = 0, canvasLogicalHeight = 0;
    int canvasDeviceWidth = 0, canvasDeviceHeight = 0;
    bool bilinear = false;
    bool overlayForced = false;
    bool mouseInside = false;
    int tool = 0; ///< 0 none, 1 brush, 2 bucket
    uint8_t paintValue = 0;
    int brushRadius = 1;
    int mouseX = 0, mouseY = 0;
    bool inImage = false;
    int strokeX = -1, strokeY = -1;
    bool panning = false;
    bool painting = false;
    bool busy = false;
    bool ctrlHeld = false;
    bool altHeld = false;
    std::vector<int> halfWidths;
    QCursor bucketCursorShape;
    QCursor brushCursor;
    QCursor crossCursor;
    QCursor eyedropperCursor;
    QImage eraserMark;
    ghostRemovalWorkspace *workspace = nullptr;

  signals:
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void painted(QRect region);
    void paintingFinished();
    void mouseMoved(int imgX, int imgY, bool inImg);
    void dblClick(int x, int y);
    void maskChanged(int x, int y, bool inImg);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void updateModifiers(Qt::KeyboardModifiers modifiers);
    void chooseCursor();
    int canvasLeft() const;
    int canvasTop() const;
    uint8_t *ghostMaskBytes() const;
    int startScrollX = 0, startScrollY = 0;
    int startMouseX = 0, startMouseY = 0;
};

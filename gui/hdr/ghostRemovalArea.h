#pragma once

#include "gui/ui/zoomPanArea.h"

#include <QCursor>
#include <QRect>

#include <cstdint>
#include <vector>

class processingProject;
class ghostRemovalWorkspace;

/// The drawing surface of the ghost-mask view: draws the preview with the coloured mask over it in
/// bands, and paints the project's ghost mask with a brush or a bucket (Ctrl erases, Alt picks).
class ghostRemovalArea : public zoomPanArea
{
    Q_OBJECT
  public:
    explicit ghostRemovalArea(ghostRemovalWorkspace *workspace);
    ~ghostRemovalArea() override;

    /// One band of a render.
    struct _drawThreadParams_t : band_t {
        processingProject *project;
        const pyramid *image;
        const pyramid *overlay;
        bool overlayOn;
    };
    /// Draws the band's rectangle of the canvas (B, G, R, A bytes).
    static void drawThread(const _drawThreadParams_t &p);

    /// Redraws region (device pixels; null or invalid: the whole canvas). fast asks for nearest
    /// sampling; only a whole-canvas render chooses the quality anew.
    void render(bool fast, QRect region);
    void render(bool fast) override { render(fast, QRect()); }
    /// Makes the brush cursor for the current radius, scale, Ctrl state and paint value.
    void rebuildBrushCursor();
    /// Paints the segment from the stroke start to (x, y) as discs of radius r into mask (the
    /// project's preview-size ghost mask); the first call of a stroke only stores the start. Returns
    /// the changed rectangle (null when nothing was painted).
    QRect paintStroke(int x, int y, int r, uint8_t *mask, uint8_t value);

    /// Canvas rectangle (device pixels) covering the image rectangle.
    QRect canvasRectOf(const QRect &imageRect) const;
    int originLeft() const override;
    int originTop() const override;

    pyramid overlay;
    processingProject *project = nullptr;
    bool bilinear = false; ///< sampling of the last whole-canvas render
    bool overlayForced = false;
    bool mouseInside = false;
    int tool = 0; ///< 0 none, 1 brush, 2 bucket
    uint8_t paintValue = 0;
    int brushRadius = 1;
    bool inImage = false;
    int strokeX = -1, strokeY = -1;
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

  signals:
    void painted(QRect region);
    void paintingFinished();
    void mouseMoved(int imgX, int imgY, bool inImg);
    void maskChanged(int x, int y, bool inImg);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void updateModifiers(Qt::KeyboardModifiers modifiers);
    void chooseCursor();
    uint8_t *ghostMaskBytes() const;
};

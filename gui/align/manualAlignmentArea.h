#pragma once

#include "engine/align/alignTypes.h"
#include "engine/image/pyramid.h"

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

class manualAlignmentWorkspace;
class processingProject;

/// The drawing surface of a manual alignment view: kind 0 the base photo, 1 the photo to align
/// (both through the dialog's display tables, with the rejection mask tinted and the pins drawn
/// over them), 2 the preview of the pair under the pins' transform. The pyramids are copies of
/// the dialog's descriptors; the view never frees their buffers.
class manualAlignmentArea : public QWidget
{
    Q_OBJECT
  public:
    manualAlignmentArea(manualAlignmentWorkspace *workspace, processingProject *project, int kind);
    ~manualAlignmentArea() override;

    /// One band of a render.
    struct _drawThreadParams_t {
        processingProject *project;
        const pyramid *maskImage, *image, *secondImage;
        int firstColumn, columnEnd; ///< device pixels of the render image
        int firstRow, rowEnd;
        bool imageShown;
        uint8_t *bits; ///< B, G, R, A rows of W pixels
        int W, H;
        int cx, cy; ///< view centre, level-0 pixels
        int ox, oy; ///< scroll offsets, 0 while a pin is centred
        double s;
        uint8_t background[3];
        bool smooth;
        const int *tables[6];
        int kind;
        int previewMode;
        int model;
        int cropX1, cropY1, cropX2, cropY2;
        alignTransform_t transforms[16];
        double pixelRatio;
    };
    /// Draws the band's rows.
    static void manualAlignmentDraw_thread(const _drawThreadParams_t &p);
    /// The level a band reads at zoom s: the coarsest valid level still at least as fine as the
    /// zoom; *factor receives 2^level.
    static int displayLevel(const pyramid &image, double s, int *factor);

    /// Re-renders (doRender) the device-pixel region (null: the whole image) and redraws the
    /// overlay; fast asks for nearest sampling.
    void render(bool fast, bool doRender, QRect region = QRect());
    /// Level-0 image pixel under a widget position (logical pixels); false outside the image or
    /// while the image is hidden.
    bool imagePointAt(int x, int y, int *X, int *Y) const;
    /// Widget position (logical pixels) of a level-0 point.
    QPointF widgetPointOf(QPointF imagePoint) const;
    /// Origin of the image in device pixels (u, v of the view mapping).
    int originU() const;
    int originV() const;
    void updateCursor();
    void makeBrushCursor();
    /// The painted level of the mask: min(levels - 1, 3).
    int paintLevel() const;
    int imageWidth() const { return image.levels[0].width; }
    int imageHeight() const { return image.levels[0].height; }

    manualAlignmentWorkspace *workspace = nullptr;
    processingProject *project = nullptr;
    int kind = 0;
    pyramid maskImage, image, secondImage;
    double s = 1.0;
    int originX = 0, originY = 0; ///< view centre (level-0 pixels)
    int scrollX = 0, scrollY = 0; ///< device pixels
    int W = 0, H = 0;             ///< device size of the off-screen images
    int logicalWidth = 0, logicalHeight = 0;
    QImage renderImage, displayImage;
    bool imageShown = false;
    bool needsRealloc = true;
    bool smooth = false;
    bool liveAntiAliasing = false;
    bool paintingMode = false;
    bool autoContrastLabel = false;
    bool pointerInside = false;
    bool panning = false;
    bool painting = false;
    bool ctrlHeld = false;
    uint8_t background[3] = {0x10, 0x15, 0x20};
    const int *tables[6] = {};
    int model = 3;
    alignTransform_t transforms[16];
    int cropX1 = 0, cropY1 = 0, cropX2 = 0, cropY2 = 0;
    int previewMode = 1;
    int pinCount = 4;
    QPointF pins[4];
    QColor pinColors[4];
    int hoveredPin = -1, grabbedPin = -1, draggedPin = -1, lastClickedPin = -1, centredPin = -1;
    int brushRadius = 1;
    QCursor brushCursor;
    QPixmap eraserIcon;
    std::vector<int> halfWidths;
    int lastStrokeX = -1, lastStrokeY = -1;
    QCursor emptyCursor, crossCursor;
    QImage keyboardIcon;
    double k = 1.0; ///< interface scale
    int pointerX = 0, pointerY = 0;
    int pressX = 0, pressY = 0, pressOx = 0, pressOy = 0;

  signals:
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void pinMoved(int n, QPointF pos);
    void dblClick(int x, int y);
    void paintingFinished();
    void painted(QRect region);
    void pinGrabbed(int pin);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    double ratio() const;
    int pinAt(const QPointF &position) const;
    void paintAtPointer(const QPointF &position, bool first);
    void endGrab();
    void moveCentreToPin();
    void updatePointer(const QPointF &position);
};

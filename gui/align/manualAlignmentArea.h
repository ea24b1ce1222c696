#pragma once

#include "engine/align/alignTypes.h"
#include "gui/ui/zoomPanArea.h"

#include <QColor>
#include <QCursor>
#include <QPixmap>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <vector>

class manualAlignmentWorkspace;
class processingProject;

/// The drawing surface of a manual alignment view: kind 0 the base photo, 1 the photo to align
/// (both through the dialog's display tables, with the rejection mask tinted and the pins drawn
/// over them), 2 the preview of the pair under the pins' transform. The pyramids are copies of
/// the dialog's descriptors; the view never frees their buffers.
class manualAlignmentArea : public zoomPanArea
{
    Q_OBJECT
  public:
    manualAlignmentArea(manualAlignmentWorkspace *workspace, processingProject *project, int kind);
    ~manualAlignmentArea() override;

    /// One band of a render.
    struct _drawThreadParams_t : band_t {
        processingProject *project;
        const pyramid *maskImage, *image, *secondImage;
        const int *tables[6];
        int kind;
        int previewMode;
        int model;
        int cropX1, cropY1, cropX2, cropY2;
        alignTransform_t transforms[16];
    };
    /// Draws the band's rows.
    static void manualAlignmentDraw_thread(const _drawThreadParams_t &p);

    /// Re-renders (doRender) the device-pixel region (null: the whole image) and redraws the
    /// overlay; fast asks for nearest sampling.
    void render(bool fast, bool doRender, QRect region = QRect());
    void render(bool fast) override { render(fast, true); }
    /// Level-0 image pixel under a widget position (logical pixels); false outside the image or
    /// while the image is hidden.
    bool imagePointAt(int x, int y, int *X, int *Y) const;
    /// Widget position (logical pixels) of a level-0 point.
    QPointF widgetPointOf(QPointF imagePoint) const;
    /// Origin of the image in device pixels (u, v of the view mapping); a centred pin holds the
    /// scroll offsets at 0.
    int originLeft() const override;
    int originTop() const override;
    void updateCursor();
    void makeBrushCursor();
    /// The painted level of the mask: min(levels - 1, 3).
    int paintLevel() const;

    processingProject *project = nullptr;
    int kind = 0;
    pyramid maskImage, secondImage;
    QImage displayImage; ///< the canvas with the pins and labels over it
    bool smooth = false;
    bool paintingMode = false;
    bool autoContrastLabel = false;
    bool pointerInside = false;
    bool painting = false;
    bool ctrlHeld = false;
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

  signals:
    void pinMoved(int n, QPointF pos);
    void paintingFinished();
    void painted(QRect region);
    void pinGrabbed(int pin);

  protected:
    void canvasMade() override;
    const QImage &shownImage() const override { return displayImage; }
    void trackPointer(QPointF position) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    int pinAt(const QPointF &position) const;
    void paintAtPointer(const QPointF &position, bool first);
    void endGrab();
    void moveCentreToPin();
    void updatePointer(const QPointF &position);
};

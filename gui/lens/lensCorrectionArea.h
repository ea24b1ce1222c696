#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/image/pyramid.h"

#include <QCursor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>

class processingProject;
class lensCorrectionWorkspace;
struct calibData_t;

/// The drawing surface of the lens-correction preview: renders the photo's uncorrected image with
/// the photo's correction applied per displayed pixel (as the correction engine computes it), marks
/// what the crop would remove and what has no source, and draws the draggable correction centre.
/// The pyramid records are copies of the dialog's descriptors; the buffers stay the project's.
class lensCorrectionArea : public QWidget
{
    Q_OBJECT
  public:
    lensCorrectionArea(processingProject *project, lensCorrectionWorkspace *workspace);
    ~lensCorrectionArea() override;

    /// One band of a render.
    struct _drawThreadParams_t {
        const pyramid *image;
        const pyramid *edgeImage;
        processingProject *project;
        bool imageShown;
        uint8_t *canvas; ///< B, G, R, A bytes, W x 4 a row
        int cx, cy;      ///< view centre, level-0 pixels
        int ox, oy;      ///< scroll offsets, device pixels
        double s;
        uint8_t background[3];
        bool smooth;
        int W, H;
        int firstRow, rowEnd;
        const calibData_t *calib;
        const int *gammaTable;
        int centerXpx, centerYpx;
        bool panning;
        int cropX1, cropY1, cropX2, cropY2;
        bool markUncovered;
        const double *defringeTable;
        int defringeTableScale;
        double defringeStrength;
        double pixelRatio;
    };
    /// Draws the band's rows of the canvas.
    static void drawThread(const _drawThreadParams_t &p);

    /// Renders the whole canvas; fast picks the nearest samples (unless live anti-aliasing).
    void render(bool fast);
    /// Device origin of the image: image point X shows at s X + originLeft().
    int originLeft() const;
    int originTop() const;
    int imageWidth() const { return image.levels[0].width; }
    int imageHeight() const { return image.levels[0].height; }

    processingProject *project = nullptr;
    lensCorrectionWorkspace *workspace = nullptr;
    pyramid image;
    pyramid edgeImage;
    double s = 1.0;
    int cx = 0, cy = 0;
    int ox = 0, oy = 0;
    int W = 0, H = 0;
    int logicalWidth = 0, logicalHeight = 0;
    QImage canvas;

    const calibData_t *calib = nullptr;
    double centerX = 0.5, centerY = 0.5;
    int cropX1 = 0, cropY1 = 0, cropX2 = -1, cropY2 = -1;
    bool markUncovered = false;
    double previewGamma = 1.0;
    const double *defringeTable = nullptr;
    int defringeTableScale = 100;
    double defringeStrength = 2.0;
    bool edgeWeighting = true; ///< kept for the dialog; the drawing does not read it

    bool imageShown = false;
    bool needsReallocation = true;
    bool liveAntiAliasing = false;
    bool panning = false;
    bool centreDragging = false;
    bool pointerInside = false;
    uint8_t background[3] = {0x28, 0x30, 0x40};

    int pointerX = 0, pointerY = 0; ///< image position under the pointer
    int cursorX = 0, cursorY = 0;   ///< the same, for the container's zoom at the pointer
    QPoint pressPosition;           ///< device pixels
    int pressOx = 0, pressOy = 0;
    QPoint samplePosition; ///< logical pixels
    QTimer sampleTimer;
    QCursor centreCursor;

  signals:
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void LCcenterMoved(double x, double y);
    void dblClick(int x, int y);
    void mouseMoved(bool inImg, rgblDouble_t rgb);

  public slots:
    void moveOnTimer();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    double ratio() const;
    /// True when the device position lies within 10 r of the centre marker in both directions.
    bool nearCentre(QPointF devicePosition) const;
};

#pragma once

#include "engine/core/rgblDouble.h"
#include "gui/ui/zoomPanArea.h"

#include <QCursor>
#include <QTimer>

class processingProject;
class lensCorrectionWorkspace;
struct calibData_t;

/// The drawing surface of the lens-correction preview: renders the photo's uncorrected image with
/// the photo's correction applied per displayed pixel (as the correction engine computes it), marks
/// what the crop would remove and what has no source, and draws the draggable correction centre.
class lensCorrectionArea : public zoomPanArea
{
    Q_OBJECT
  public:
    lensCorrectionArea(processingProject *project, lensCorrectionWorkspace *workspace);
    ~lensCorrectionArea() override;

    /// One band of a render.
    struct _drawThreadParams_t : band_t {
        const pyramid *image;
        const pyramid *edgeImage;
        processingProject *project;
        const calibData_t *calib;
        const int *gammaTable;
        int centerXpx, centerYpx;
        bool panning;
        int cropX1, cropY1, cropX2, cropY2;
        bool markUncovered;
        const double *defringeTable;
        int defringeTableScale;
        double defringeStrength;
    };
    /// Draws the band's rows of the canvas.
    static void drawThread(const _drawThreadParams_t &p);

    /// Renders the whole canvas; fast picks the nearest samples (unless live anti-aliasing).
    void render(bool fast) override;

    processingProject *project = nullptr;
    pyramid edgeImage;

    const calibData_t *calib = nullptr;
    double centerX = 0.5, centerY = 0.5;
    int cropX1 = 0, cropY1 = 0, cropX2 = -1, cropY2 = -1;
    bool markUncovered = false;
    double previewGamma = 1.0;
    const double *defringeTable = nullptr;
    int defringeTableScale = 100;
    double defringeStrength = 2.0;
    bool edgeWeighting = true; ///< kept for the dialog; the drawing does not read it

    bool centreDragging = false;
    bool pointerInside = false;

    QPoint samplePosition; ///< logical pixels
    QTimer sampleTimer;
    QCursor centreCursor;

  signals:
    void LCcenterMoved(double x, double y);
    void mouseMoved(bool inImg, rgblDouble_t rgb);

  public slots:
    void moveOnTimer();

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    /// True when the device position lies within 10 r of the centre marker in both directions.
    bool nearCentre(QPointF devicePosition) const;
};

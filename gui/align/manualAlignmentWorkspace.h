#pragma once

#include "gui/ui/zoomPanWorkspace.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

class manualAlignmentArea;
class processingProject;
struct pyramid;

/// One view of the manual alignment dialog (kind 0 base photo, 1 photo to align, 2 preview): the
/// drawing area in the shared scroll-and-zoom container, forwarding the area's pin and painting
/// signals to the dialog.
class manualAlignmentWorkspace : public zoomPanWorkspace
{
    Q_OBJECT
  public:
    manualAlignmentWorkspace(QWidget *parent, processingProject *project, int kind);
    ~manualAlignmentWorkspace() override;

    /// Shows a 16-bit RGB pyramid (a copy of the descriptor), centred on its middle; an empty
    /// pyramid hides the image.
    void setImage(const pyramid &image);
    /// Forgets all three pyramids and hides the image.
    void clearImages();
    /// Shows or hides the image and redraws.
    void refreshView(bool shown) { setImageShown(shown); }
    /// The fit percentage of the view (100 without an image).
    double fitPercent() const override;
    /// Centres the view on the image middle (pin -1) or on a pin that then sticks to the centre.
    void centreOnPin(int pin);

    manualAlignmentArea *area = nullptr;
    bool holdScrollSignal = false;

  signals:
    void scrollBarsSet(int ox, int oy);
    void pinMoved(int n, QPointF pos);
    void paintingFinished();
    void painted(QRect region);
    void paintingModeToggled(bool en);
    void pinGrabbed(int pin);

  public slots:
    void setPaintingModeEnabled(bool en);
    bool paintingModeEnabled() const;
    /// Fast render and repaint while the image is shown; the smooth one follows.
    void redrawImage();
    void setScale(double s) override;
    double getScale() const;
    /// Moves both bars without telling the other view.
    void setScrollBarsNoEmit(int ox, int oy);
    /// Moves both bars and tells the other view (unless a double-click zoom holds the signal).
    void setScrollBars(int ox, int oy) override;
    /// Toggles between fit and 100 %, then tells the other view where the bars went.
    void zoomInOut(int x, int y) override;
};

#pragma once

#include "engine/core/rgblDouble.h"
#include "gui/ui/zoomPanWorkspace.h"

class lensCorrectionArea;
class processingProject;

/// The preview of the lens-correction dialog: the drawing area in the shared scroll-and-zoom
/// container, which forwards the area's gestures to the dialog.
class lensCorrectionWorkspace : public zoomPanWorkspace
{
    Q_OBJECT
  public:
    lensCorrectionWorkspace(processingProject *project, QWidget *parent = nullptr);
    ~lensCorrectionWorkspace() override;

    /// Shows the image (or the plain fill in its place), renders fast and repaints.
    void refreshView(bool shown) { setImageShown(shown); }
    /// Forgets the image: empty descriptors, view centre 0, nothing shown.
    void clearImages();
    /// Recomputes the scroll ranges around the image and redraws.
    void updateScrollBars() { updateScrollRanges(); }
    /// The zoom in percent at which the image fits the view.
    double fitScale() const { return fitPercent(); }

    processingProject *project = nullptr;
    lensCorrectionArea *area = nullptr;

  signals:
    void LCcenterMoved(double x, double y);
    void mouseMoved(bool inImg, rgblDouble_t rgb);
};

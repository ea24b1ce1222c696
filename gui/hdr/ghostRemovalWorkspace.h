#pragma once

#include "gui/ui/zoomPanWorkspace.h"

#include <QRect>

class ghostRemovalArea;
class processingProject;

/// The ghost-mask view of the manual ghost removal dialog: the drawing area in the shared
/// scroll-and-zoom container, which forwards the area's painting signals.
class ghostRemovalWorkspace : public zoomPanWorkspace
{
    Q_OBJECT
  public:
    explicit ghostRemovalWorkspace(QWidget *parent);
    ~ghostRemovalWorkspace() override;

    /// Shows the image, or the plain fill in its place, and redraws.
    void setImagePresent(bool present) { setImageShown(present); }

    ghostRemovalArea *area = nullptr;
    processingProject *project = nullptr;

  signals:
    void painted(QRect region);
    void paintingFinished();
    void mouseMoved(int imgX, int imgY, bool inImg);
    void maskChanged(int x, int y, bool inImg);

  public slots:
    /// Also remakes the brush cursor for the new scale.
    void setScale(double s) override;
    void paintingFinishedSlot();
};

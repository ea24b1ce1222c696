#pragma once

#include "gui/ui/zoomPanWorkspace.h"

#include <QPoint>

class rawLoadArea;

/// The container of the load-option previews: the drawing area in the shared scroll-and-zoom
/// container, with the eyedropper's sample point.
class rawLoadWorkspace : public zoomPanWorkspace
{
    Q_OBJECT
  public:
    explicit rawLoadWorkspace(QWidget *parent);
    ~rawLoadWorkspace() override;

    /// Empties the area's image, clears the sample point and redraws.
    void resetView();
    /// The fit percentage in whole percents.
    double fitPercent() const override;

    rawLoadArea *area = nullptr;

  signals:
    void acquireSample();

  public slots:
    void enableEyedropper(bool en, bool showArea);
    /// One notch moves the bar of the wheel's orientation by a share of its own range.
    void wheelScroll(int dir, QPoint, int orientation) override;
};

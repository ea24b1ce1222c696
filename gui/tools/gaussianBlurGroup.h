#pragma once

#include "gui/tools/filterPanel.h"

class processingProject;

/// The "Gaussian blur" panel: opacity of the blurred picture and the blur's sigma in pixels.
class gaussianBlurGroup : public filterPanel
{
    Q_OBJECT
  public:
    gaussianBlurGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);
    void readValues(postProcessValues_t &values) const override;

    slider *opacitySlider = nullptr;
    slider *sigmaSlider = nullptr;
};

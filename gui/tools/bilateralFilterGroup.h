#pragma once

#include "gui/tools/filterPanel.h"

class processingProject;

/// The "Bilateral filter" panel: opacity of each pass, the luminance sigma (pixels) and threshold
/// (range deviation x 10), and the colour sigma (pixels).
class bilateralFilterGroup : public filterPanel
{
    Q_OBJECT
  public:
    bilateralFilterGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);
    void readValues(postProcessValues_t &values) const override;

    slider *opacitySlider = nullptr;
    slider *luminanceSigmaSlider = nullptr;
    slider *thresholdSlider = nullptr;
    slider *colorSigmaSlider = nullptr;
};

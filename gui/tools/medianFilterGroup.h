#pragma once

#include "gui/tools/filterPanel.h"

class QComboBox;
class processingProject;

/// The "Median filter" panel: opacity of replaced pixels, the luminance deviation a pixel needs to
/// be replaced, and the shape of the neighbourhood (the twelve shapes of the median filter).
class medianFilterGroup : public filterPanel
{
    Q_OBJECT
  public:
    medianFilterGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);
    void readValues(postProcessValues_t &values) const override;

    slider *opacitySlider = nullptr;
    slider *thresholdSlider = nullptr;
    QComboBox *shapeBox = nullptr;
};

#pragma once

#include "gui/tools/filterPanel.h"

class processingProject;

/// The "Unsharp mask" panel: amount, sigma in pixels and the noise threshold (fraction of full
/// scale) below which nothing is sharpened.
class sharpenGroup : public filterPanel
{
    Q_OBJECT
  public:
    sharpenGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);
    void readValues(postProcessValues_t &values) const override;

    slider *amountSlider = nullptr;
    slider *sigmaSlider = nullptr;
    slider *thresholdSlider = nullptr;
};

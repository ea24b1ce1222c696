/*
 * Lays two slider rows and the button row into the filter panel, and on request copies both slider
 * positions into the blur fields of the given record, leaving its other fields alone.
 */
#include "gui/tools/gaussianBlurGroup.h"

#include "engine/tools/postProcessWorker.h"
#include "gui/ui/slider.h"

gaussianBlurGroup::gaussianBlurGroup(processingProject *project, const QString &title, QWidget *parent)
    : filterPanel(title, parent)
{
    Q_UNUSED(project)
    opacitySlider = addSliderRow(0, tr("Opacity"), filterRanges::blurOpacity);
    sigmaSlider = addSliderRow(1, tr("Sigma"), filterRanges::blurSigma);
    addButtonRow();
}

void gaussianBlurGroup::readValues(postProcessValues_t &values) const
{
    values.blurOpacity = opacitySlider->value();
    values.blurSigma = sigmaSlider->value();
}

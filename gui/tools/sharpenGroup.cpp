/*
 * Lays out three sliders, with ranges taken from filterRanges, above a button row, and copies
 * their current values into the structure given to readValues, whose other fields it leaves as
 * they are.
 */
#include "gui/tools/sharpenGroup.h"

#include "engine/tools/postProcessWorker.h"
#include "gui/ui/slider.h"

sharpenGroup::sharpenGroup(processingProject *project, const QString &title, QWidget *parent)
    : filterPanel(title, parent)
{
    Q_UNUSED(project)
    amountSlider = addSliderRow(0, tr("Amount"), filterRanges::sharpenAmount);
    sigmaSlider = addSliderRow(1, tr("Sigma"), filterRanges::sharpenSigma);
    thresholdSlider = addSliderRow(2, tr("Threshold"), filterRanges::sharpenThreshold);
    addButtonRow();
}

void sharpenGroup::readValues(postProcessValues_t &values) const
{
    values.sharpenAmount = amountSlider->value();
    values.sharpenSigma = sigmaSlider->value();
    values.sharpenThreshold = thresholdSlider->value();
}

/*
 * Builds four sliders from the limits in filterRanges and copies their current values into the
 * caller's post-processing record on request. The panel keeps no copy of the values, so readValues
 * reports what the sliders hold at that moment.
 */
#include "gui/tools/bilateralFilterGroup.h"

#include "engine/tools/postProcessWorker.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QLabel>

bilateralFilterGroup::bilateralFilterGroup(processingProject *project, const QString &title, QWidget *parent)
    : filterPanel(title, parent)
{
    Q_UNUSED(project)
    opacitySlider = addSliderRow(0, tr("Opacity"), filterRanges::bilateralOpacity);
    // The captions take rows 1 and 4, which is why the slider rows skip those numbers.
    grid->addWidget(new QLabel(tr("Luminance"), contentWidget), 1, 1);
    luminanceSigmaSlider = addSliderRow(2, tr("Sigma"), filterRanges::bilateralLuminanceSigma);
    thresholdSlider = addSliderRow(3, tr("Threshold"), filterRanges::bilateralThreshold);
    grid->addWidget(new QLabel(tr("Colors"), contentWidget), 4, 1);
    colorSigmaSlider = addSliderRow(5, tr("Sigma"), filterRanges::bilateralColorSigma);
    addButtonRow();
}

void bilateralFilterGroup::readValues(postProcessValues_t &values) const
{
    values.bilateralOpacity = opacitySlider->value();
    values.bilateralLuminanceSigma = luminanceSigmaSlider->value();
    values.bilateralThreshold = thresholdSlider->value();
    values.bilateralColorSigma = colorSigmaSlider->value();
}

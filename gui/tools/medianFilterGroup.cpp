/*
 * Builds the median filter controls, two sliders and a shape list, and copies their current
 * settings into the values handed to post-processing.
 */
#include "gui/tools/medianFilterGroup.h"

#include "engine/tools/filterBands.h"
#include "engine/tools/postProcessWorker.h"
#include "gui/ui/slider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

medianFilterGroup::medianFilterGroup(processingProject *project, const QString &title, QWidget *parent)
    : filterPanel(title, parent)
{
    Q_UNUSED(project)
    opacitySlider = addSliderRow(0, tr("Opacity"), filterRanges::medianOpacity);
    thresholdSlider = addSliderRow(1, tr("Threshold"), filterRanges::medianThreshold);
    shapeBox = new QComboBox(contentWidget);
    // Item i is shape index i of the filter: the words are translated, the sizes are not.
    const QString words[4] = {tr("Box"), tr("Vertical bar"), tr("Horizontal bar"), tr("Cross")};
    const char *sizes[4][3] = {
        {" 3x3", " 5x5", " 7x7"}, {" 1x3", " 1x5", " 1x7"}, {" 3x1", " 5x1", " 7x1"}, {" 3x3", " 5x5", " 7x7"}};
    // Shapes run in the outer loop and sizes in the inner one, so an item's index is shape * 3 +
    // size: " 5x1" of the horizontal bar is 2 * 3 + 1 = 7. Reordering either array changes which
    // filter shape an entry selects.
    for (int shape = 0; shape < 4; ++shape)
        for (const char *size : sizes[shape])
            shapeBox->addItem(words[shape] + size);
    Q_ASSERT(shapeBox->count() == medianShapeCount);
    grid->addWidget(new QLabel(tr("Shape") + ": ", contentWidget), 2, 0);
    grid->addWidget(shapeBox, 2, 1);
    addButtonRow();
}

void medianFilterGroup::readValues(postProcessValues_t &values) const
{
    values.medianOpacity = opacitySlider->value();
    values.medianThreshold = thresholdSlider->value();
    // The index is passed on unconverted, 0 to 11 for the twelve items added in the constructor.
    values.medianShape = shapeBox->currentIndex();
}

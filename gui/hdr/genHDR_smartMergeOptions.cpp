/*
 * Builds the Smart Merge group around one slider and forwards the slider's value changes as the
 * group's own changed() signal.
 */
#include "gui/hdr/genHDR_smartMergeOptions.h"

#include "gui/ui/slider.h"

#include <QVBoxLayout>

genHDR_smartMergeOptions::genHDR_smartMergeOptions(QWidget *parent) : QGroupBox(tr("Options"), parent)
{
    auto *column = new QVBoxLayout(this);
    strength = new slider(this, tr("Strength"), sliderDefaultButton | sliderEditable, 0, 0, 5, 1, 0, 1);
    column->addWidget(strength);
    connect(strength, &slider::valueChanged, this, &genHDR_smartMergeOptions::changed);
}

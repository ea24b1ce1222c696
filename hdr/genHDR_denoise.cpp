/*
 * Builds a checkable group of three labelled sliders and fills it from the settings group that
 * kind selects. Once the starting values are in place, user clicks on the group and value changes
 * of the sliders all lead to changed.
 */
#include "hdr/genHDR_denoise.h"

#include "core/programOptionsSettings.h"
#include "ui/slider.h"

#include <QGridLayout>
#include <QLabel>

genHDR_denoise::genHDR_denoise(int kind, QWidget *parent) : QGroupBox(parent), kind(kind)
{
    setTitle(tr("Noise filtering"));
    setCheckable(true);
    const int flags = sliderDefaultButton | sliderEditable;
    strength = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    softness = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    colors = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    strength->setToolTip(tr("Controls strength of the noise filter for all RGB channels."));
    softness->setToolTip(tr("Controls softness of the noise filter for all RGB channels."));
    colors->setToolTip(tr("Applies filter for chromaticity only."));

    auto *grid = new QGridLayout(this);
    const QString labels[3] = {tr("Strength"), tr("Softness"), tr("Colors")};
    slider *sliders[3] = {strength, softness, colors};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(labels[row], this), row, 0);
        grid->addWidget(sliders[row], row, 1);
    }

    // These values stay in force when there is no settings store: filter on, each slider at 2.
    bool on = true;
    int values[3] = {2, 2, 2};
    if (settingsStore) {
        // Kind 1 reads loadHdr and kind 2 enhanceLdr; any other value falls back to generateHdr.
        if (kind == 1) {
            const loadHdrSettings_t &s = settingsStore->loadHdr;
            on = s.noiseFilter;
            values[0] = s.noiseFilterStrength, values[1] = s.noiseFilterSoftness, values[2] = s.noiseFilterColors;
        } else if (kind == 2) {
            const enhanceLdrSettings_t &s = settingsStore->enhanceLdr;
            on = s.noiseFilter;
            values[0] = s.noiseFilterStrength, values[1] = s.noiseFilterSoftness, values[2] = s.noiseFilterColors;
        } else {
            const generateHdrSettings_t &s = settingsStore->generateHdr;
            on = s.noiseFilter;
            values[0] = s.noiseFilterStrength, values[1] = s.noiseFilterSoftness, values[2] = s.noiseFilterColors;
        }
    }
    setChecked(on);
    for (int i = 0; i < 3; ++i)
        sliders[i]->setValue(values[i]);

    // Connected only after the values are set, so loading them does not trigger changed. QGroupBox
    // emits clicked for user actions but not for setChecked, so switching the group from code
    // stays silent.
    connect(this, &QGroupBox::clicked, this, &genHDR_denoise::changed);
    for (slider *s : sliders)
        connect(s, &slider::valueChanged, this, &genHDR_denoise::changed);
}

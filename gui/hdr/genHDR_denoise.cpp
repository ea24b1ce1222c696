/*
 * Shows the noise filter values of one kind and writes them back on request. membersOf maps the
 * kind to pointers into the settings store, which the constructor reads through and
 * storeToSettings writes through. Edits only emit changed; the store stays as it was until
 * storeToSettings is called.
 */
#include "gui/hdr/genHDR_denoise.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QLabel>

namespace
{
/// The store's four members of a kind, or nulls without a store.
struct denoiseMembers_t {
    bool *enabled = nullptr;
    int *strength = nullptr;
    int *softness = nullptr;
    int *colors = nullptr;
};

// The pointers lead into the live store, so writing through them changes the settings at once. An
// unknown kind falls back to HDR generation, as it does in settingsGroup; the two switches must
// stay in step.
denoiseMembers_t membersOf(int kind)
{
    if (!settingsStore)
        return {};
    programOptionsSettings &s = *settingsStore;
    switch (kind) {
    case 1:
        // The order must follow the struct: the last three are all int pointers, so a swap would
        // compile unnoticed.
        return {&s.loadHdr.noiseFilter, &s.loadHdr.noiseFilterStrength, &s.loadHdr.noiseFilterSoftness,
                &s.loadHdr.noiseFilterColors};
    case 2:
        return {&s.enhanceLdr.noiseFilter, &s.enhanceLdr.noiseFilterStrength, &s.enhanceLdr.noiseFilterSoftness,
                &s.enhanceLdr.noiseFilterColors};
    default:
        return {&s.generateHdr.noiseFilter, &s.generateHdr.noiseFilterStrength, &s.generateHdr.noiseFilterSoftness,
                &s.generateHdr.noiseFilterColors};
    }
}
} // namespace

QString genHDR_denoise::settingsGroup(int kind)
{
    switch (kind) {
    case 1:
        return "LoadHDR/";
    case 2:
        return "EnhanceLDR/";
    default:
        return "GenerateHDR/";
    }
}

genHDR_denoise::genHDR_denoise(int kindArg, QWidget *parent) : QGroupBox(tr("Noise filtering"), parent), kind(kindArg)
{
    setCheckable(true);
    auto *grid = new QGridLayout(this);
    const int flags = sliderDefaultButton | sliderEditable;
    strength = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    softness = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    colors = new slider(this, QString(), flags, 0, 1, 10, 2, 0, 1);
    strength->setToolTip("<html>" + tr("Controls strength of the noise filter for all RGB channels.") + "</html>");
    softness->setToolTip("<html>" + tr("Controls softness of the noise filter for all RGB channels.") + "</html>");
    colors->setToolTip("<html>" + tr("Applies filter for chromaticity only.") + "</html>");
    const QString captions[3] = {tr("Strength"), tr("Softness"), tr("Colors")};
    slider *sliders[3] = {strength, softness, colors};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0);
        grid->addWidget(sliders[row], row, 1);
    }

    const denoiseMembers_t m = membersOf(kind);
    // Without a store the filter starts switched on with all three sliders at 2.
    setChecked(m.enabled ? *m.enabled : true);
    strength->setValue(m.strength ? *m.strength : 2);
    softness->setValue(m.softness ? *m.softness : 2);
    colors->setValue(m.colors ? *m.colors : 2);

    // Connected after the starting values are set, so loading them emits nothing. clicked reports
    // only the user's action, so a later setChecked from code does not emit changed.
    connect(this, &QGroupBox::clicked, this, &genHDR_denoise::changed);
    for (slider *s : sliders)
        connect(s, &slider::valueChanged, this, &genHDR_denoise::changed);
}

void genHDR_denoise::storeToSettings() const
{
    const denoiseMembers_t m = membersOf(kind);
    // The four pointers are set together or not at all, so testing one is enough.
    if (!m.enabled)
        return;
    *m.enabled = isChecked();
    *m.strength = int(strength->value());
    *m.softness = int(softness->value());
    *m.colors = int(colors->value());
}

/*
 * Offers the local contrast options that are shared by the whole program and tells whether the
 * controls differ from what is stored. loadFromOptions() fills the controls, checkChanged()
 * compares them with the store after each change to drive the Regenerate button and justMicro, and
 * storeToOptions() writes them back. takeLocalContrastOptions() hands the stored values to a run,
 * so a moved slider has no effect on it until storeToOptions() has been called. In batch mode the
 * comparison is skipped.
 */
#include "gui/tonemap/lcOptions.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/projectRun.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// The tags make Qt treat a tooltip as rich text, which it wraps into several lines.
QString html(const QString &text)
{
    return "<html>" + text + "</html>";
}

// Null when there is no settings store; the callers then use default values or leave their target
// unchanged.
localContrastOptionsSettings_t *options()
{
    return settingsStore ? &settingsStore->localContrastOptions : nullptr;
}

/// Sliders show their values with a fixed number of decimals; compare on that grid.
bool differs(const slider *control, double option)
{
    // The tolerance is half a step of the last shown decimal. With 2 decimals it is 0.005, so
    // 0.204 against a stored 0.2 counts as equal and 0.21 as changed.
    return std::abs(control->value() - option) > 0.5 * std::pow(10.0, -control->decimals);
}
} // namespace

lcOptions::lcOptions(bool batchModeArg) : batchMode(batchModeArg)
{
    setTitle(tr("Local contrast advanced options"));
    setToolTip(html(tr("Additional local contrast options. Any change requires partial regeneration of tone "
                       "mapping buffers, which means it may take significant amount of time.<br><br>This group's "
                       "parameters are global and are not stored in the presets.<br><br>Changes are not reflected "
                       "in the history.")));

    haloCheck = new QCheckBox(tr("Halo reduction"));
    haloCheck->setToolTip(html(tr("Controls the small-scale halo effect, which is visible especially when the "
                                  "'range' parameter is low or the 'micro' is set high.")));
    whiteBlowSlider =
        new slider(nullptr, QString(), sliderDefaultButton | sliderEditable, 0, 0.9, 0.999, 0.99, 3, 0.001);
    whiteBlowSlider->setToolTip(
        html(tr("Sets the white point threshold for Local Contrast mask generation. Affects "
                "only overexposed areas. The adjustment may not be visible in all situations.")));
    strengthSlider = new slider(nullptr, QString(), sliderDefaultButton | sliderEditable, 0, 0.0, 1.0, 0.2, 2, 0.01);
    strengthSlider->setToolTip(html(tr("Controls strength of the noise filter for the Local Contrast mask. It is set "
                                       "automatically based on noise filter settings used in HDR/LDR generation "
                                       "window, but can be overriden.")));
    softnessSlider = new slider(nullptr, QString(), sliderDefaultButton | sliderEditable, 0, 0.0, 1.0, 0.2, 2, 0.01);
    softnessSlider->setToolTip(html(tr("Controls softness of the noise filter for the Local Contrast mask. It is set "
                                       "automatically based on noise filter settings used in HDR/LDR generation "
                                       "window, but can be overriden.")));
    regenerateButton = new QPushButton(tr("Regenerate"));

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    if (!batchMode) {
        grid->addWidget(new QLabel(tr("Noise filtering")), 0, 1);
        grid->addWidget(new QLabel(tr("Strength")), 1, 0);
        grid->addWidget(strengthSlider, 1, 1);
        grid->addWidget(new QLabel(tr("Softness")), 2, 0);
        grid->addWidget(softnessSlider, 2, 1);
    } else {
        // The sliders are created without a parent, and the layout gives them one. They are
        // therefore added in batch mode too, though hidden, and loadFromOptions() and
        // storeToOptions() still use their values.
        grid->addWidget(strengthSlider, 1, 1);
        grid->addWidget(softnessSlider, 2, 1);
        strengthSlider->hide();
        softnessSlider->hide();
    }
    auto *row = new QHBoxLayout;
    row->addWidget(haloCheck);
    row->addWidget(whiteBlowSlider);
    row->addStretch();
    row->addWidget(regenerateButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(row);

    connect(haloCheck, &QCheckBox::stateChanged, this, &lcOptions::checkChanged);
    for (slider *control : {whiteBlowSlider, strengthSlider, softnessSlider})
        connect(control, &slider::valueChanged, this, &lcOptions::checkChanged);
    // Hidden controls still take part: both are loaded, compared and stored like the visible ones.
    whiteBlowSlider->hide();
    haloCheck->hide();
    if (batchMode)
        regenerateButton->hide();
    // Runs last, because it needs the sliders, the check box and, through checkChanged(), the
    // button.
    loadFromOptions();
}

void lcOptions::loadFromOptions()
{
    // A default-constructed set stands in when there is no store. It has to outlive the reference
    // below, so it is a local of the whole function and not a temporary in one branch.
    const localContrastOptionsSettings_t defaults;
    const localContrastOptionsSettings_t &o = options() ? *options() : defaults;
    // Without the blockers each value set here would run checkChanged() while the other controls
    // still hold old values. One call at the end compares the complete set instead.
    const QSignalBlocker blockHalo(haloCheck);
    haloCheck->setChecked(o.haloReduction);
    const std::pair<slider *, double> values[] = {
        {whiteBlowSlider, o.whiteBlow}, {strengthSlider, o.noiseStrength}, {softnessSlider, o.noiseSoftness}};
    for (const auto &v : values) {
        const QSignalBlocker block(v.first);
        v.first->setValue(v.second);
    }
    if (!batchMode)
        checkChanged();
}

// The comparison is with the stored options, not with the previous position, so moving a slider
// back to its stored value disables Regenerate again.
void lcOptions::checkChanged()
{
    if (batchMode)
        return;
    const localContrastOptionsSettings_t defaults;
    const localContrastOptionsSettings_t &o = options() ? *options() : defaults;
    const bool slidersChanged = differs(whiteBlowSlider, o.whiteBlow) || differs(strengthSlider, o.noiseStrength) ||
                                differs(softnessSlider, o.noiseSoftness);
    const bool haloChanged = haloCheck->isChecked() != o.haloReduction;
    if (haloChanged || slidersChanged) {
        regenerateButton->setEnabled(true);
        // True just when the halo switch is the sole difference. Toggling it alone gives true;
        // toggling it and moving the strength from 0.2 to 0.3 gives false.
        justMicro = haloChanged && !slidersChanged;
    } else {
        regenerateButton->setEnabled(false);
        justMicro = false;
    }
}

// After this the current values are the new reference for checkChanged(). The button keeps its
// state until that method runs again.
void lcOptions::storeToOptions()
{
    localContrastOptionsSettings_t *o = options();
    if (!o)
        return;
    // isVisible() is also false while a parent widget is hidden, so what is stored depends on
    // calling this while the window is still on screen.
    o->visible = isVisible();
    o->haloReduction = haloCheck->isChecked();
    o->noiseStrength = strengthSlider->value();
    o->noiseSoftness = softnessSlider->value();
    o->whiteBlow = whiteBlowSlider->value();
}

void takeLocalContrastOptions(projectRun_t &run)
{
    // Without a settings store the run keeps the values it came with.
    if (const localContrastOptionsSettings_t *o = options()) {
        run.localContrastNoiseStrength = o->noiseStrength;
        run.localContrastNoiseSoftness = o->noiseSoftness;
        run.haloReduction = o->haloReduction;
    }
}

/*
 * Keeps four sliders in step with the vignette fields of the project's tone-mapping layers. A
 * slider change reaches update, which hands its sender to updateFrom; that writes the values,
 * remakes existing tables and emits paramsChanged. While toneMappingBusy is set nothing is
 * written: the change goes to the deferral object, whose callback enters updateFrom again. The
 * same slider change also runs storeHistory, which announces a line of text for the history.
 */
#include "gui/tools/vignetteGroup.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QLabel>

namespace
{
// The names are only marked for translation here and looked up by tr() at each use. Their order
// must match the local slider arrays, which are indexed by the same row.
const char *const rowNames[4] = {
    QT_TRANSLATE_NOOP("vignetteGroup", "Amount"), QT_TRANSLATE_NOOP("vignetteGroup", "Smoothness"),
    QT_TRANSLATE_NOOP("vignetteGroup", "Size"), QT_TRANSLATE_NOOP("vignetteGroup", "Roundness")};
}

vignetteGroup::vignetteGroup(processingProject *projectArg, const QString &title, QWidget *parent)
    : toolBox(title, true, true, false, parent), project(projectArg)
{
    const int flags = sliderDefaultButton | sliderEditable;
    amountSlider = new slider(nullptr, QString(), flags, 0, -1.0, 1.0, 0.0, 2, 0.01, "Amount");
    smoothnessSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 2, 0.01, "Smoothness");
    sizeSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 2, 0.01, "Size");
    roundnessSlider = new slider(nullptr, QString(), flags, 0, -1.0, 1.0, 0.0, 2, 0.01, "Roundness");
    roundnessSlider->setToolTip(
        "<html>" +
        tr("Shape of the vignette. Value 1.00 means circular, 0.00 is elliptical with aspect ratio of the image.") +
        "</html>");
    auto *grid = new QGridLayout(contentWidget);
    grid->setContentsMargins(0, 0, 0, 0);
    slider *const sliders[4] = {amountSlider, smoothnessSlider, sizeSlider, roundnessSlider};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(tr(rowNames[row])), row, 0);
        grid->addWidget(sliders[row], row, 1);
    }
    grid->setColumnStretch(1, 1);
    lockButton->setToolTip("<html>" + tr("When locked, the vignette settings are not loaded from presets.") +
                           "</html>");
    connectSignals(true);
}

void vignetteGroup::connectSignals(bool on)
{
    slider *const sliders[4] = {amountSlider, smoothnessSlider, sizeSlider, roundnessSlider};
    for (slider *control : sliders) {
        if (!on) {
            // Cuts everything from this slider to the panel, whatever the signal, so the live
            // connection goes as well.
            disconnect(control, nullptr, this, nullptr);
            continue;
        }
        connect(control, &slider::valueChanged, this, &toolBox::conditionalLockEnabled);
        connect(control, &slider::valueChanged, this, qOverload<>(&vignetteGroup::update));
        connect(control, &slider::valueChanged, this, qOverload<bool>(&vignetteGroup::storeHistory));
        // The option is read only while connecting, so a change to it needs connectSignals(false)
        // and then connectSignals(true). Connecting twice without the cut would run each slot
        // twice per change.
        if (settingsStore && settingsStore->performance.liveToneMapping)
            connect(control, &slider::valueChangedLive, this, qOverload<>(&vignetteGroup::update));
    }
}

void vignetteGroup::update(bool init)
{
    // sender() is valid only while the slot runs, so it is taken here and passed on; a deferred
    // change could not ask for it later.
    updateFrom(init, sender());
}

void vignetteGroup::updateFrom(bool init, QObject *from)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // A change by the user waits for later, but an init call made during a pass is dropped.
        if (!init)
            deferred.defer(from);
        return;
    }
    const int width = project->hdr.hdrImage.levels[0].width, height = project->hdr.hdrImage.levels[0].height;
    for (int layer = 0; layer < 10; ++layer) {
        // Slot 0 always exists, whether or not layers are on.
        if (layer != 0 && !project->tm.layerEnabled[layer])
            continue;
        tmSettings_t &r = project->tm.layerSettings[layer];
        r.vignetteAmount = amountSlider->value();
        r.vignetteSmoothness = smoothnessSlider->value();
        r.vignetteSize = sizeSlider->value();
        r.vignetteRoundness = roundnessSlider->value();
        // Only a table that already exists is remade, and only when the image has a size.
        if (r.vignetteTable && width > 0 && height > 0)
            makeVignetteTable(&r, width, height, r.vignetteTableSize);
    }
    switchEffectOn();
    if (!init)
        emit paramsChanged(from);
}

void vignetteGroup::storeHistory(bool def)
{
    // The removal is signalled before the new line, so that it hits the previous entry and not the
    // one added below.
    if (def)
        emit removeLastFromHistory();
    QObject *from = sender();
    slider *const sliders[4] = {amountSlider, smoothnessSlider, sizeSlider, roundnessSlider};
    for (int row = 0; row < 4; ++row)
        if (from == sliders[row]) {
            // Apart from the font tag, a size of 1.25 reads "Vignette, Size: 1.25" when
            // untranslated.
            emit newToHistory(
                QString("%1: %2").arg("<font size='2'>" + tr("Vignette") + "</font>, " + tr(rowNames[row]),
                                      QString::number(sliders[row]->value(), 'f', 2)));
            return;
        }
}

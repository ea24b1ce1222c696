/*
 * Connects one saturation slider and two selective curves to the tone-mapping settings of the
 * current layer. A control's signal reaches update(), which turns sender() into an explicit
 * pointer for updateFrom(); that writes the value, rebuilds the table or matrix belonging to the
 * control, and emits paramsChanged. The same edits also feed the preset lock and the history
 * slots, which identify the control by comparing pointers. An edit made while toneMappingBusy is
 * set is handed to the deferral object, which later calls updateFrom() with the remembered
 * control.
 */
#include "gui/tools/colorSaturationGroup.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"

#include <QVBoxLayout>

colorSaturationGroup::colorSaturationGroup(processingProject *projectArg, const QString &title, QWidget *parent)
    : toolBox(title, true, true, false, parent), project(projectArg)
{
    saturationSlider =
        new slider(nullptr, tr("Saturation"), sliderDefaultButton | sliderEditable, 0, 0.0, 2.0, 1.0, 2, 0.01);
    auto *column = new QVBoxLayout(contentWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(saturationSlider);
    // The loop index is both the array slot and the curve mode, and updateFrom() and the history
    // slots depend on slot 0 being hue and slot 1 brightness.
    for (int mode = 0; mode < 2; ++mode) {
        selectiveEditors[mode] = new selectiveCurveTool(mode);
        column->addWidget(selectiveEditors[mode]);
    }
    lockButton->setToolTip("<html>" + tr("When locked, the color saturation settings are not loaded from presets.") +
                           "</html>");
    connectSignals(true);
}

void colorSaturationGroup::connectSignals(bool on)
{
    // Null signal and slot arguments cut every connection from a control to this panel, the live
    // ones included, whatever the setting says now. The connects below are not unique, so calling
    // this twice with true would run each slot twice per edit.
    if (!on) {
        disconnect(saturationSlider, nullptr, this, nullptr);
        for (selectiveCurveTool *editor : selectiveEditors)
            disconnect(editor, nullptr, this, nullptr);
        return;
    }
    connect(saturationSlider, &slider::valueChanged, this, &toolBox::conditionalLockEnabled);
    for (selectiveCurveTool *editor : selectiveEditors) {
        connect(editor, &selectiveCurveTool::curveChanged, this, &toolBox::conditionalLockEnabled);
        connect(editor, &selectiveCurveTool::changed, this, &colorSaturationGroup::conditionalLockEnabledMaybe);
    }
    // Qt runs slots in the order they were connected, so for the slider the layer is already
    // updated when the history slot connected further down emits its text.
    connect(saturationSlider, &slider::valueChanged, this, qOverload<>(&colorSaturationGroup::update));
    for (selectiveCurveTool *editor : selectiveEditors)
        connect(editor, &selectiveCurveTool::curveChanged, this, qOverload<>(&colorSaturationGroup::update));
    connect(saturationSlider, &slider::valueChanged, this, qOverload<bool>(&colorSaturationGroup::storeHistory2));
    for (selectiveCurveTool *editor : selectiveEditors)
        connect(editor, &selectiveCurveTool::changed, this, qOverload<int>(&colorSaturationGroup::storeHistory1));
    // The setting is read only while connecting. A later change of it takes effect after the
    // signals have been cut and connected again.
    if (settingsStore && settingsStore->performance.liveToneMapping) {
        connect(saturationSlider, &slider::valueChangedLive, this, qOverload<>(&colorSaturationGroup::update));
        for (selectiveCurveTool *editor : selectiveEditors)
            connect(editor, &selectiveCurveTool::curveChangedLive, this, qOverload<>(&colorSaturationGroup::update));
    }
}

void colorSaturationGroup::conditionalLockEnabledMaybe(int reason)
{
    // A deleted knee sends no curveChanged of its own.
    if (reason == 1 && lockButton->isChecked())
        emit lockEnabled(this);
}

void colorSaturationGroup::update(bool init)
{
    // sender() is valid only while a slot runs for a signal, so it is captured here; a deferred
    // replay has to bring its own pointer.
    updateFrom(init, sender());
}

void colorSaturationGroup::updateFrom(bool init, QObject *from)
{
    if (!project)
        return;
    // During a pass the layer settings must stay untouched. A user edit is remembered by its
    // control, while an init call is dropped without being queued.
    if (toneMappingBusy) {
        if (!init)
            deferred.defer(from);
        return;
    }
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    const bool sliderChanged = init || from == saturationSlider;
    const bool hueChanged = init || from == selectiveEditors[0];
    const bool brightnessChanged = init || from == selectiveEditors[1];
    // The saturation value is written on every call, but the costlier matrix and tables are
    // rebuilt only for the control that changed, or for all of them on init.
    r.saturation = saturationSlider->value();
    if (hueChanged) {
        r.hueSelectiveOn = true;
        // The table can be null. The curve is then still marked as on, and only the evaluation is
        // skipped.
        if (r.hueSelectiveTable)
            evaluateSaturationTable(selectiveEditors[0]->mode, r.hueSelectiveTable, selectiveEditors[0]->area->knees);
    }
    if (brightnessChanged) {
        r.brightnessSelectiveOn = true;
        if (r.brightnessSelectiveTable)
            evaluateSaturationTable(selectiveEditors[1]->mode, r.brightnessSelectiveTable,
                                    selectiveEditors[1]->area->knees);
    }
    if (sliderChanged)
        makeColorMatrix(&r);
    switchEffectOn();
    if (!init)
        emit paramsChanged(from);
}

QString colorSaturationGroup::historyText(int control, int reason, double value)
{
    if (control == 0)
        return QString("%1: %2").arg(tr("Saturation"), QString::number(value, 'f', 2));
    if (control != 1 && control != 2)
        return QString();
    QString text =
        "<font size='2'>" + (control == 1 ? tr("Hue selective saturation") : tr("Brightness selective saturation"));
    // The array order must match the reason codes. QT_TR_NOOP only marks the words for extraction;
    // tr() translates them when the text is built, so control 1 with reason 2 gives the hue label
    // followed by "moved".
    const char *const reasons[] = {QT_TR_NOOP("added"), QT_TR_NOOP("deleted"), QT_TR_NOOP("moved"), QT_TR_NOOP("sigma"),
                                   QT_TR_NOOP("reset")};
    if (reason >= 0 && reason <= 4)
        text += ",</font> " + tr(reasons[reason]);
    return text;
}

void colorSaturationGroup::storeHistory1(int reason)
{
    QObject *from = sender();
    // A sender that is none of the three controls maps to -1, for which historyText() returns an
    // empty string.
    const int control = from == saturationSlider      ? 0
                        : from == selectiveEditors[0] ? 1
                        : from == selectiveEditors[1] ? 2
                                                      : -1;
    emit newToHistory(historyText(control, reason, saturationSlider->value()));
}

void colorSaturationGroup::storeHistory2(bool def)
{
    // The removal has to come before the new entry is emitted, otherwise it would take away the
    // entry just added.
    if (def)
        emit removeLastFromHistory();
    QObject *from = sender();
    const int control = from == saturationSlider      ? 0
                        : from == selectiveEditors[0] ? 1
                        : from == selectiveEditors[1] ? 2
                                                      : -1;
    emit newToHistory(historyText(control, -1, saturationSlider->value()));
}

/*
 * Turns edits of the four-channel curve editor into the current layer's tables, then reports them
 * for preview and history. An edit arrives in getCurveData, which notes the sender and hands over
 * to takeCurveData; that samples the curves, rebuilds the output tables that depend on them and
 * emits curvesModified. While toneMappingBusy is set the edit is parked in deferredChannel and a
 * timer retries it. History text takes a separate path through storeHistory and does not wait.
 */
#include "gui/tonemap/toneCurveGroup.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"

#include <QTimer>
#include <QVBoxLayout>

toneCurveGroup::toneCurveGroup(processingProject *projectArg, QString title, QWidget *parent)
    : toolBox(title, false, false, false, parent), project(projectArg)
{
    curveEditor = new toneCurveTool();
    auto *layout = new QVBoxLayout(contentWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(curveEditor);
    connectSignals(true);
}

void toneCurveGroup::connectSignals(bool on)
{
    // This cuts whatever the editor has connected to this panel, live signal included. Call it
    // between two connects, or each edit would be handled twice.
    if (!on) {
        disconnect(curveEditor, nullptr, this, nullptr);
        return;
    }
    connect(curveEditor, &toneCurveTool::curvesChanged, this, qOverload<int>(&toneCurveGroup::getCurveData));
    connect(curveEditor, &toneCurveTool::changed, this, qOverload<int, int>(&toneCurveGroup::storeHistory));
    // The option is read only at connect time, so a changed setting takes effect after the signals
    // are cut and connected again.
    if (settingsStore && settingsStore->performance.liveToneMapping)
        connect(curveEditor, &toneCurveTool::curvesChangedLive, this, qOverload<int>(&toneCurveGroup::getCurveData));
}

void toneCurveGroup::sampleChannel(int j)
{
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    if (!r.curveTable[j])
        return;
    const toneCurveToolArea *area = curveEditor->areas[j];
    toneCurveToolArea::curveToLut16(r.curveTable[j], area->knots, area->mode);
}

void toneCurveGroup::getCurveData(int i, bool init)
{
    // sender() is valid only during the signal's own call, so it is read here and passed on as a
    // plain argument that a later retry can supply again.
    takeCurveData(i, init, sender());
}

void toneCurveGroup::takeCurveData(int i, bool init, QObject *origin)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // The running render reads these tables, so they are written once it has ended; dropping
        // the change instead would leave the picture on a curve that the editor no longer shows.
        if (!init)
            deferCurveData(i, origin);
        return;
    }
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    const int bands = workerThreadCount();
    if (init || i == -1) {
        for (int j = 0; j < 4; ++j)
            sampleChannel(j);
        for (int c = 0; c < 3; ++c)
            generateTmLUTs(&r, c, bands);
        if (init)
            return;
    } else if (i >= 0 && i < 4) {
        // The master curve enters all three output tables, a colour curve just its own. Editor
        // channels run one ahead of the output index: i = 2 (green) rebuilds table 1.
        sampleChannel(i);
        if (i == 0)
            for (int c = 0; c < 3; ++c)
                generateTmLUTs(&r, c, bands);
        else
            generateTmLUTs(&r, i - 1, bands);
    }
    emit curvesModified(origin);
}

void toneCurveGroup::deferCurveData(int i, QObject *origin)
{
    // Changes that wait together are taken together: one channel, or all of them.
    const bool waiting = deferredChannel != noDeferredChannel;
    // A first change keeps its channel and so does a repeat of it; a second channel widens the
    // wait to all. Channel 1 then 1 stays 1, 1 then 3 becomes -1, and -1 stays -1 whatever
    // follows.
    deferredChannel = !waiting || deferredChannel == i ? i : -1;
    deferredOrigin = origin;
    if (waiting)
        return;
    QTimer::singleShot(deferredCurveRetryMs, this, [this] {
        const int channel = deferredChannel;
        // Cleared before the retry: if the render is still running, takeCurveData defers again,
        // and a marker still set would look like a pending timer, so no new one would start.
        deferredChannel = noDeferredChannel;
        takeCurveData(channel, false, deferredOrigin.data());
    });
}

void toneCurveGroup::storeHistory(int i, int reason)
{
    QString text;
    // A call that does not come from the editor emits an empty text. For the editor, i = 2 with
    // reason 2 reads "Tone curve (G), moved".
    if (sender() == curveEditor) {
        static const char *const channels[4] = {" (L)", " (R)", " (G)", " (B)"};
        text = "<font size='2'>" + tr("Tone curve");
        if (i >= 0 && i < 4)
            text += QLatin1String(channels[i]);
        switch (reason) {
        case 0:
            text += ",</font> " + tr("added");
            break;
        case 1:
            text += ",</font> " + tr("deleted");
            break;
        case 2:
            text += ",</font> " + tr("moved");
            break;
        case 3:
            text += ",</font> " + tr("mode");
            break;
        case 4:
            text += ",</font> " + tr("reset");
            break;
        case 5:
            text += " (LRGB),</font> " + tr("reset");
            break;
        case 6:
            text += ",</font> " + tr("preset");
            break;
        default:
            break;
        }
    }
    emit newToHistory(text);
}

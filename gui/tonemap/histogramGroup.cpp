/*
 * Keeps the levels editor and the current layer's black and white points in step, in both
 * directions. A moved handle goes through updateFrom(), which reads the clip percentages off the
 * cumulative histogram; typed percentages go through clipPercentageFrom(), which looks up the bins
 * with clipBins() and moves the handles. Both write the same layer fields, so each blocks or
 * defers what would set off the other. While tone mapping is busy, changes are parked in the two
 * deferral objects and replayed with the control that caused them.
 */
#include "gui/tonemap/histogramGroup.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/core/skin.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace
{
// Index of the last of 4,096 bins; a level of 0 to 1 maps to bins 0 to 4095.
constexpr int lastBin = 4095;
// Clip percentages below this count as zero.
constexpr double clipThreshold = 1e-4;

/// Percentage of pixels at or below a level point (0 without a histogram yet).
double cumulativeAt(const double *cumulative, double level)
{
    // The bin is clamped to the table, so a level below 0 reads the first bin and one above 1
    // reads the last.
    if (!cumulative)
        return 0;
    // Level points made from bins are bin / 4095 exactly; the small lift keeps them in their bin.
    const int bin = std::min(std::max(int(lastBin * level + 1e-9), 0), lastBin);
    return cumulative[bin];
}
} // namespace

histogramGroup::histogramGroup(processingProject *projectArg, QString title, QWidget *parent)
    : toolBox(title, false, false, false, parent), project(projectArg), s(uiScale())
{
    levelsEditor = new histogramTool(false);
    auto *layout = new QVBoxLayout(contentWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(levelsEditor);

    underexposureCheck = new QCheckBox(this);
    underexposureCheck->setToolTip(tr("Mark underexposed areas"));
    overexposureCheck = new QCheckBox(this);
    overexposureCheck->setToolTip(tr("Mark overexposed areas"));
    // The two boxes are in no layout: they float over the panel, so their size is set here and
    // their position by placeCheckBoxes(). They stay hidden until the pointer enters the panel.
    for (QCheckBox *box : {underexposureCheck, overexposureCheck}) {
        box->setFixedWidth(int(19 * s));
        box->setFocusPolicy(Qt::NoFocus);
        box->hide();
    }
    placeCheckBoxes();
    connectSignals(true);
}

// Connections add up in Qt, so calling this with true twice, without false in between, would run
// each slot twice per signal. The null signal and slot in the off branch cut whatever runs from
// that widget to this panel.
void histogramGroup::connectSignals(bool on)
{
    if (!on) {
        disconnect(levelsEditor, nullptr, this, nullptr);
        disconnect(underexposureCheck, nullptr, this, nullptr);
        disconnect(overexposureCheck, nullptr, this, nullptr);
        return;
    }
    connect(underexposureCheck, &QCheckBox::clicked, this, &histogramGroup::toggleMarkOverUnderSlot);
    connect(overexposureCheck, &QCheckBox::clicked, this, &histogramGroup::toggleMarkOverUnderSlot);
    connect(levelsEditor, &histogramTool::pointsChanged, this, &histogramGroup::clipPointsChanged);
    connect(levelsEditor, &histogramTool::clipPercentageChanged, this, &histogramGroup::clipPercentageChangedSlot);
    connect(levelsEditor, &histogramTool::lockChanged, this, &histogramGroup::lockChange);
    // Slots run in the order they were connected. The layer update has to stay ahead of
    // storeHistory() for the same signal, so that the layer holds the new points when the history
    // entry is announced.
    connect(levelsEditor, &histogramTool::pointsMoved, this, qOverload<>(&histogramGroup::update));
    connect(levelsEditor, &histogramTool::clipPercentageChanged, this, &histogramGroup::storeHistory);
    connect(levelsEditor, &histogramTool::lockChangedHistory, this, &histogramGroup::storeHistory);
    connect(levelsEditor, &histogramTool::pointsMoved, this, &histogramGroup::storeHistory);
    if (settingsStore && settingsStore->performance.liveToneMapping)
        connect(levelsEditor, &histogramTool::pointsMovedLive, this, qOverload<>(&histogramGroup::update));
}

void histogramGroup::update(bool init)
{
    // sender() is valid just while a signal is being delivered. It is read here and passed on,
    // because a deferred call runs later and could not ask for it.
    updateFrom(init, sender());
}

void histogramGroup::updateFrom(bool init, QObject *from)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // A handle let go while the picture of its last move is made: dropping the release would
        // leave the picture on a point the editor no longer shows.
        if (!init)
            deferred.defer(from);
        return;
    }
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    histogramToolArea *area = levelsEditor->area;
    // On init the layer is the source: its points go into the editor and are read back below.
    // Percentages stay as they are and no signal is sent.
    if (init) {
        area->setBlackPoint(r.blackPointValue, false);
        area->setWhitePoint(r.whitePointValue, false);
    }
    r.blackPointValue = area->blackPoint;
    r.whitePointValue = area->whitePoint;
    if (init)
        return;
    const double *c = r.cumulativeHistogram[0];
    // Black clips what lies at or below its point, white what lies above its point. With
    // cumulative values of 2 and 97 at the two points, 2 percent is clipped in black and 3 percent
    // in white.
    r.blackClipPercentActual = cumulativeAt(c, r.blackPointValue);
    r.whiteClipPercentActual = 100 - cumulativeAt(c, r.whitePointValue);
    r.blackClipPercent = r.blackClipPercentActual;
    r.whiteClipPercent = r.whiteClipPercentActual;
    levelsEditor->updateClipLabels(r.blackClipPercent, r.whiteClipPercent);
    if (levelsEditor->blackClipBox) {
        // Unblocked, setValue() could report these computed percentages as typed ones and move the
        // handles again.
        const QSignalBlocker blockBlack(levelsEditor->blackClipBox);
        const QSignalBlocker blockWhite(levelsEditor->whiteClipBox);
        levelsEditor->blackClipBox->setValue(r.blackClipPercent);
        levelsEditor->whiteClipBox->setValue(r.whiteClipPercent);
    }
    emit histogramPointsMoved(from);
    emit histogramPointsMovedWithData(area->blackPoint, area->whitePoint);
}

// With b = 1 and w = 1, a histogram that first reaches 1 percent in bin 100 and last stays within
// 99 percent in bin 3900 gives 100 and 3900. The cumulative table must not be null; the caller
// checks that.
void histogramGroup::clipBins(const double *c, double b, double w, int *black, int *white)
{
    int f = -1;
    for (int i = 0; i <= lastBin && f < 0; ++i)
        if (c[i] >= b)
            f = i;
    if (f < 0)
        f = 0;
    int h = -1;
    for (int i = lastBin; i >= 0 && h < 0; --i)
        if (c[i] <= 100 - w)
            h = i;
    const bool whiteFound = h >= 0;
    if (!whiteFound)
        h = 0;
    // The two scans can cross. If all pixels lie in bin 2000, b = w = 1 gives black 2000 and white
    // 1999, and black is moved to 1998. If 60 percent lie in bin 0 with b = 70 and w = 50, no
    // white bin is found, black becomes -1 here, and the steps below end at 0 and 1.
    if (!whiteFound || f >= h) {
        if (f > 0)
            f = h - 1;
        else if (h == 0)
            h = 1;
    }
    // More than 100 - w percent of the pixels in the first bin leaves no white bin above a
    // black one: keep both within the table and black below white.
    f = std::max(f, 0);
    if (h <= f)
        h = std::min(f + 1, lastBin);
    if (f >= h)
        f = h - 1;
    *black = f;
    *white = h;
}

void histogramGroup::clipPercentageChangedSlot(double b, double w)
{
    clipPercentageFrom(b, w, sender());
}

void histogramGroup::takePendingClip(QObject *from)
{
    // A handle move taken in between wrote its own percentages into the boxes: they show the
    // typed ones again.
    if (levelsEditor->blackClipBox && levelsEditor->whiteClipBox) {
        const QSignalBlocker blockBlack(levelsEditor->blackClipBox);
        const QSignalBlocker blockWhite(levelsEditor->whiteClipBox);
        levelsEditor->blackClipBox->setValue(pendingClip[0]);
        levelsEditor->whiteClipBox->setValue(pendingClip[1]);
    }
    clipPercentageFrom(pendingClip[0], pendingClip[1], from);
}

void histogramGroup::clipPercentageFrom(double b, double w, QObject *from)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // Typed while a render reads the layer: the newest values are taken when it has ended.
        pendingClip[0] = b;
        pendingClip[1] = w;
        deferredClip.defer(from);
        return;
    }
    // The percentages as typed are kept in the layer; the actual ones are replaced further down,
    // once the points are known.
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    r.blackClipPercent = r.blackClipPercentActual = b;
    r.whiteClipPercent = r.whiteClipPercentActual = w;
    levelsEditor->updateClipLabels(b, w);
    const double *c = r.cumulativeHistogram[0];
    // Without a histogram the bins stay at the two ends, which are the levels 0 and 1.
    int f = 0, h = lastBin;
    if (c)
        clipBins(c, b, w, &f, &h);

    // Zero on both sides without automatic clipping means the full range. Otherwise a side below
    // the threshold keeps its earlier point, and automatic clipping is asked to stop. With b = 0.5
    // and w = 0, black moves, white stays and disableAutoClipping is emitted.
    if (!r.autoClipping && b < clipThreshold && w < clipThreshold) {
        r.blackPointValue = 0;
        r.whitePointValue = 1;
    } else {
        if (b >= clipThreshold)
            r.blackPointValue = double(f) / lastBin;
        if (w >= clipThreshold)
            r.whitePointValue = double(h) / lastBin;
        if (b < clipThreshold || w < clipThreshold) {
            logMessage("disableAutoClipping\n");
            emit project->disableAutoClipping();
        }
    }
    // Points sit on whole bins, so the actual share can differ from the typed one. If the
    // cumulative value jumps from 0.8 to 1.3 percent, a typed black of 1 yields an actual 1.3.
    r.blackClipPercentActual = cumulativeAt(c, r.blackPointValue);
    r.whiteClipPercentActual = 100 - cumulativeAt(c, r.whitePointValue);
    histogramToolArea *area = levelsEditor->area;
    area->setBlackPoint(r.blackPointValue, false);
    area->setWhitePoint(r.whitePointValue, false);
    // clipPointsChanged() listens to this signal and reads the points from the editor, so they
    // have to be set before it is emitted.
    emit levelsEditor->pointsChanged();
    emit histogramPointsMoved(from);
    emit histogramPointsMovedWithData(area->blackPoint, area->whitePoint);
}

void histogramGroup::lockChange(bool set)
{
    if (!project)
        return;
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    r.autoClipping = set;
    // A side at zero is lifted to exactly the threshold, which clipPercentageFrom() no longer
    // treats as zero. Locking then copies the actual values over the requested ones; unlocking
    // leaves the requested ones alone.
    if (r.blackClipPercent < clipThreshold)
        r.blackClipPercentActual = clipThreshold;
    if (r.whiteClipPercent < clipThreshold)
        r.whiteClipPercentActual = clipThreshold;
    if (set) {
        r.blackClipPercent = r.blackClipPercentActual;
        r.whiteClipPercent = r.whiteClipPercentActual;
        levelsEditor->updateClipLabels(r.blackClipPercent, r.whiteClipPercent);
    }
}

void histogramGroup::clipPointsChanged()
{
    emit histogramPointsMovedWithData(levelsEditor->area->blackPoint, levelsEditor->area->whitePoint);
}

void histogramGroup::toggleMarkOverUnderSlot()
{
    emit toggleMarkOverUnder(underexposureCheck->isChecked(), overexposureCheck->isChecked());
}

void histogramGroup::storeHistory()
{
    QString text;
    // Text is given just for changes that come from the levels editor; otherwise it stays empty.
    // The doubled ampersand is the escape used in widget titles, and the history receives a single
    // one.
    if (sender() == levelsEditor)
        text = tr("Histogram, black && white point").replace("&&", "&");
    emit newToHistory(text);
}

void histogramGroup::placeCheckBoxes()
{
    underexposureCheck->move(int(8 * s), int(25 * s));
    // The right box depends on the panel's width, hence the call from resizeEvent(). At scale 1
    // and width 300 it starts at 277 and, being 19 wide, ends 4 short of the edge.
    overexposureCheck->move(width() - int(23 * s), int(25 * s));
    underexposureCheck->raise();
    overexposureCheck->raise();
}

void histogramGroup::resizeEvent(QResizeEvent *event)
{
    toolBox::resizeEvent(event);
    placeCheckBoxes();
}

void histogramGroup::enterEvent(QEvent *event)
{
    toolBox::enterEvent(event);
    if (isEnabled()) {
        underexposureCheck->show();
        overexposureCheck->show();
    }
}

void histogramGroup::leaveEvent(QEvent *event)
{
    toolBox::leaveEvent(event);
    // One checked box keeps both visible, so an active mark can be switched off without searching
    // for it.
    const bool keep = underexposureCheck->isChecked() || overexposureCheck->isChecked();
    underexposureCheck->setVisible(keep);
    overexposureCheck->setVisible(keep);
}

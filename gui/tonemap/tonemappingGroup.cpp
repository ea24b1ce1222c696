/*
 * Builds the tone mapping sliders from a table of rows and carries their values into the current
 * layer's settings. A slider signal reaches update first, which writes the record, rebuilds only
 * the tables whose inputs changed and emits paramsChanged; storeHistory then describes the same
 * change. The regenerate button takes the same path but also starts a worker thread that redoes
 * the local contrast data. While toneMappingBusy is set, changes are deferred instead of written.
 * The sender's identity decides what is rebuilt, so it must survive a deferral.
 */
#include "gui/tonemap/tonemappingGroup.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/tmParameters.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/toneMappingBranches.h"
#include "gui/ui/slider.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// Text and record field of one row. The row index is shared by rowTexts, labels and sliders and is
// also the grid row, so the entries must stand in the order of the row constants.
struct rowText_t {
    const char *name;
    tmNumber_t number; ///< the record field the slider writes, whose range and default it offers
    const char *tooltip;
};

// Names are translated in the tonemappingGroup context.
const rowText_t rowTexts[tonemappingGroup::rowCount] = {
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Compression"), tmNumber_t::compression,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Global tone compression operator. Lightens the shadows while keeping "
                                           "brightest areas. It preserves color saturation.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Gamma"), tmNumber_t::gamma,
     QT_TRANSLATE_NOOP("tonemappingGroup",
                       "Global operator. Applies gamma curve compression. Use it in combination with \"Compression\" "
                       "parameter to have full control over the global operator. If you need even more control you "
                       "can also use the \"tone curve\" tool.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Local Contrast"), tmNumber_t::lcStrength,
     QT_TRANSLATE_NOOP("tonemappingGroup",
                       "Strength of the \"Local Contrast\" operator. Higher values mean stronger detail enhancement "
                       "as well as stronger compression of the dynamic range of the entire photo.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Compensation"), tmNumber_t::lcCompensation,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Compensates for brightness changes caused by the Local Contrast "
                                           "strength. Higher values preserve more of the original brightness.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Highlights"), tmNumber_t::lcHighlights,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Control over the local contrast in the brightest areas of the photo. "
                                           "Higher values mean stronger contrast enhancement.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Shadows"), tmNumber_t::lcShadows,
     QT_TRANSLATE_NOOP("tonemappingGroup",
                       "Control over the local contrast in the darker areas of the photo. Higher values mean better "
                       "preservation of the shadows, while lower mean stronger local contrast effect.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Blackness"), tmNumber_t::lcBlackness,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Sets threshold for shadow deepness. Lower values mean brighter shadows. "
                                           "When the value is higher, the shadows become darker.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Range"), tmNumber_t::lcRange,
     QT_TRANSLATE_NOOP("tonemappingGroup",
                       "This parameter controls the range of the algorithm and thus the size of enhanced details. "
                       "Higher values mean that larger areas of the photo are treated as 'local'.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Highlights"), tmNumber_t::maskOpHighlights,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Strength of the local operator for the highlights. Higher values mean "
                                           "stronger contrast reduction - highlights become darker.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Shadows"), tmNumber_t::maskOpShadows,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Strength of the local operator for the shadows. Higher values mean "
                                           "stronger contrast reduction - shadows become brighter.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Micro"), tmNumber_t::lcMicro,
     QT_TRANSLATE_NOOP("tonemappingGroup", "Strength of the \"Micro details enhancer\" operator. Higher values mean "
                                           "stronger enhancement.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Details"), tmNumber_t::lcDetails,
     QT_TRANSLATE_NOOP("tonemappingGroup",
                       "Boosts smallest details independently of the Local Contrast strength. Unlike \"Micro\" acts "
                       "selectively, enhancing most distinct features, edges.")},
    {QT_TRANSLATE_NOOP("tonemappingGroup", "Sharpness"), tmNumber_t::sharpness, nullptr},
};

// A range test, so the rows from compensation to range must stay contiguous. The result sets the
// indentation in the grid and the prefix in the history.
bool underLocalContrast(int row)
{
    return row >= tonemappingGroup::lcCompensationRow && row <= tonemappingGroup::lcRangeRow;
}
bool underMask(int row)
{
    return row == tonemappingGroup::maskHighlightsRow || row == tonemappingGroup::maskShadowsRow;
}
} // namespace

tonemappingGroup::tonemappingGroup(mainWindow *parent, processingProject *projectArg, QString title, QWidget *holder)
    : toolBox(title, false, false, true, holder), project(projectArg), window(parent)
{
    const double s = uiScale();
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(int(3 * s));
    grid->setColumnMinimumWidth(2, int(5 * s));
    // The rows are made in the box they show in: a widget that changes parent is restyled throughout.
    for (int row = 0; row < rowCount; ++row) {
        const rowText_t &t = rowTexts[row];
        labels[row] = new QLabel(tr(t.name), contentWidget);
        // Range, default and precision come from the field's specification, so the slider cannot
        // drift from the record. The last argument is ten to the power of minus decimals: 2
        // decimals give 0.01.
        const tmNumberSpec_t &spec = tmNumberSpec(t.number);
        sliders[row] = new slider(contentWidget, QString(), sliderDefaultButton | sliderEditable, 0, spec.low,
                                  spec.high, spec.defaultValue, spec.decimals, std::pow(10.0, -spec.decimals));
        // A row may have no tooltip text, as with Sharpness. The html wrapper makes Qt treat the
        // tip as rich text, which wraps long lines.
        if (t.tooltip) {
            const QString tip = "<html>" + tr(t.tooltip) + "</html>";
            labels[row]->setToolTip(tip);
            sliders[row]->setToolTip(tip);
        }
        // Rows under a parent start in column 1 and leave column 0 to the bracket lines; the
        // others span both columns.
        if (underLocalContrast(row) || underMask(row))
            grid->addWidget(labels[row], row, 1);
        else
            grid->addWidget(labels[row], row, 0, 1, 2);
        grid->addWidget(sliders[row], row, 3);
    }
    thirdSlider = sliders[lcStrengthRow];
    // The bracket spans five grid rows from the compensation row, one for each label listed. A row
    // added to this group needs both the list and the span extended. The top is open because the
    // line continues from the Local Contrast row above.
    localContrastBranches = new toneMappingBranches({labels[lcCompensationRow], labels[lcHighlightsRow],
                                                     labels[lcShadowsRow], labels[lcBlacknessRow], labels[lcRangeRow]},
                                                    true);
    grid->addWidget(localContrastBranches, lcCompensationRow, 0, 5, 1);
    maskBranches = new toneMappingBranches({labels[maskHighlightsRow], labels[maskShadowsRow]}, false);
    grid->addWidget(maskBranches, maskHighlightsRow, 0, 2, 1);

    options = new lcOptions(false);
    auto *layout = new QVBoxLayout(contentWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(grid);
    layout->addWidget(options);
    connectSignals(true);
}

// Qt calls slots in the order of connection, so update is connected before storeHistory and the
// record is already written when the history entry goes out. Live moves reach update alone, so
// dragging a handle adds no history entries. As connections add up, cut them before connecting
// again.
void tonemappingGroup::connectSignals(bool on)
{
    if (!on) {
        for (slider *control : sliders)
            disconnect(control, nullptr, this, nullptr);
        disconnect(options->regenerateButton, &QPushButton::clicked, this, nullptr);
        return;
    }
    for (slider *control : sliders)
        connect(control, &slider::valueChanged, this, qOverload<>(&tonemappingGroup::update));
    connect(options->regenerateButton, &QPushButton::clicked, this, qOverload<>(&tonemappingGroup::update));
    for (slider *control : sliders)
        connect(control, &slider::valueChanged, this, qOverload<bool>(&tonemappingGroup::storeHistory));
    if (settingsStore && settingsStore->performance.liveToneMapping)
        for (slider *control : sliders)
            connect(control, &slider::valueChangedLive, this, qOverload<>(&tonemappingGroup::update));
}

void tonemappingGroup::update(bool init)
{
    // sender() is read here, while the signal is being delivered; updateFrom works from the
    // argument alone and so can also serve a change that was put off.
    updateFrom(init, sender());
}

void tonemappingGroup::updateFrom(bool init, QObject *from)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // A handle let go while the picture of its last move is made: dropping the release would
        // leave the record, the picture and the history row on a value the slider no longer shows.
        if (!init)
            deferred.defer(from);
        return;
    }
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    // These flags limit the table rebuilding to changes that need it. With init, all of them are
    // true, since no single control is the source.
    const bool gammaChanged = init || from == sliders[gammaRow];
    const bool rangeChanged = init || from == sliders[lcRangeRow];
    const bool maskChanged = init || from == sliders[maskHighlightsRow] || from == sliders[maskShadowsRow];
    const int bands = workerThreadCount();

    r.compression = sliders[compressionRow]->value();
    r.lcStrength = sliders[lcStrengthRow]->value();
    r.lcCompensation = sliders[lcCompensationRow]->value();
    // The gamma is stored before the loop because the tables are generated from the record, not
    // from the slider. A move of another slider, such as Compression, leaves these three tables as
    // they are.
    if (gammaChanged) {
        r.gamma = sliders[gammaRow]->value();
        for (int c = 0; c < 3; ++c)
            generateTmLUTs(&r, c, bands);
    }
    if (rangeChanged)
        r.lcRange = sliders[lcRangeRow]->value();
    r.maskOpHighlights = sliders[maskHighlightsRow]->value();
    r.maskOpShadows = sliders[maskShadowsRow]->value();
    // Both mask strengths are in the record by now, whichever of the two moved, so the tables are
    // built from a matching pair.
    if (maskChanged) {
        generateTMtable(&r, bands);
        generateMaskOpWeights(&r);
    }
    r.lcHighlights = sliders[lcHighlightsRow]->value();
    r.lcShadows = sliders[lcShadowsRow]->value();
    r.lcBlackness = sliders[lcBlacknessRow]->value();
    r.lcMicro = sliders[lcMicroRow]->value();
    r.lcDetails = sliders[lcDetailsRow]->value();
    r.sharpness = sliders[sharpnessRow]->value();

    // The panel's choices are stored first, since startRegeneration takes the options for the run.
    // The change check follows once the run has taken them. With init the choices are stored, but
    // no thread starts and no signal goes out.
    if (from == options->regenerateButton) {
        options->storeToOptions();
        if (init)
            return;
        startRegeneration(options->justMicro);
        options->checkChanged();
    } else if (init) {
        return;
    }
    // The regenerate button gets here too, after its thread was started, so a receiver can meet
    // this signal while the worker is running and has to tell the cases apart by the sender.
    emit paramsChanged(from);
}

// Starts the local contrast worker and returns without waiting for it. The window is optional:
// without one there is no progress display, and the worker deletes itself when done. The project
// must be non-null, which updateFrom has checked, and must outlive the worker.
void tonemappingGroup::startRegeneration(bool justMicro)
{
    mainWindow *w = window.data();
    if (w) {
        // The controls are disabled before events are processed, so that state and the busy cursor
        // can be painted before the work starts. User input is excluded, so a click cannot
        // re-enter this code halfway. Override cursors stack, so this one needs a matching restore
        // after the run.
        w->updateUiState(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    project->standing.localContrastDropped();
    if (w && w->progressBar) {
        w->progressBar->setValue(0);
        w->progressBar->setTextVisible(true);
        w->progressBar->show();
    }
    progressCounter = 0;
    const int width = project->hdr.hdrImage.levels[0].width;
    // The maximum stays positive even for an empty picture: a width of 6000 gives 6000, a width of
    // 0 gives 1.
    progressMaximum = width > 0 ? width : 1;
    if (w && w->progressTimer)
        w->progressTimer->start();

    auto *thread = new QThread;
    // Done before the thread starts, so the worker finds the options for this run already in
    // place.
    takeLocalContrastOptions(project->run);
    auto *worker = new toneMappingPreprocessWorker(project);
    // The worker has no parent, which moveToThread requires. After the move its slots run in the
    // new thread, so the started signal launches the job there.
    worker->moveToThread(thread);
    if (justMicro)
        connect(thread, &QThread::started, worker, &toneMappingPreprocessWorker::regenerateJustMicro);
    else
        connect(thread, &QThread::started, worker, &toneMappingPreprocessWorker::regenerate);
    if (w) {
        QPointer<mainWindow> weak(w);
        // With w as context the handler runs in the window's thread, and the connection goes when
        // the window does. Here finished does not delete the worker; the window receives both
        // pointers below, and its destruction schedules the deletion.
        connect(worker, &toneMappingPreprocessWorker::finished, w, [weak] {
            if (weak)
                weak->toneMappingPrepareOnOptionsChangeFinished();
        });
        connect(w, &QObject::destroyed, worker, &QObject::deleteLater);
        w->toneMapping.worker = worker;
        w->toneMapping.thread = thread;
    } else {
        connect(worker, &toneMappingPreprocessWorker::finished, worker, &QObject::deleteLater);
    }
    // Cleanup runs as a chain: deleting the worker quits the thread's event loop, and the ended
    // thread then deletes itself. The thread must not be deleted directly while running; getting
    // rid of the worker is what ends it.
    connect(worker, &QObject::destroyed, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    regenerationThread = thread;
    thread->start(QThread::InheritPriority);
}

void tonemappingGroup::storeHistory(bool remLastFromHistory)
{
    // The removal goes out before the new entry is added; in the reverse order it would take away
    // the new one.
    if (remLastFromHistory)
        emit removeLastFromHistory();
    QObject *from = sender();
    // The row is found by comparing pointers. Another sender leaves it at -1, and an empty text is
    // emitted.
    int row = -1;
    for (int i = 0; i < rowCount; ++i)
        if (from == sliders[i])
            row = i;
    QString text;
    if (row >= 0) {
        const QString entry =
            QStringLiteral("%1: %2").arg(tr(rowTexts[row].name)).arg(sliders[row]->value(), 0, 'f', 2);
        // Highlights and Shadows each name two rows, so the prefix tells them apart: "Local
        // Contrast, Highlights: 0.50" against "Mask, Highlights: 0.50".
        if (underLocalContrast(row) || row == lcMicroRow || row == lcDetailsRow)
            text = "<font size='2'>" + tr("Local Contrast") + "</font>, " + entry;
        else if (underMask(row))
            text = "<font size='2'>" + tr("Mask") + "</font>, " + entry;
        else
            text = entry;
    }
    emit newToHistory(text);
}

// A strength of 0 greys the five dependent rows but keeps their values, which update still writes
// to the record. Micro and Details stay enabled because they are outside this range.
// connectSignals does not wire this method, so it has to be called after the strength changes.
void tonemappingGroup::updateLocalContrastRowsEnabled()
{
    const bool on = thirdSlider->value() > 0;
    for (int row = lcCompensationRow; row <= lcRangeRow; ++row) {
        sliders[row]->setEnabled(on);
        labels[row]->setEnabled(on);
    }
    // The bracket is a separate widget and chooses its colour by its own enabled state, so it is
    // switched along with the rows.
    localContrastBranches->setEnabled(on);
}

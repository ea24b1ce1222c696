/*
 * Writes the white balance and hue sliders into the current layer's tone-mapping settings and
 * announces the change. A slider signal runs update, which passes the sender to updateFrom; that
 * fills the record, derives the multipliers, refreshes the swatch and emits paramsChanged. The
 * same signal then runs storeHistory. While toneMappingBusy is set nothing is written, and a user
 * change is deferred together with its sender. Both update and storeHistory use sender(), so they
 * can tell the controls apart only when a signal led to them.
 */
#include "gui/tools/colorAdjustGroup.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/image/whiteBalance.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/core/skin.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/slider.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>
#include <lcms2.h>

namespace
{
/// Widths of the sample row's eyedropper and reset button and its spacing by "UserInterface/Scale"
/// (0 follows the screen's dots per inch).
struct sampleRowSizes_t {
    int eyedropper, reset, spacing;
};

sampleRowSizes_t sampleRowSizes(int scale, double dpi)
{
    // Row 0 follows the screen: 144 dpi gives 30.5, 26 and 4.5, cut to 30, 26 and 4. Row 2 gives
    // 20, 17 and 3, the same as row 0 at 96 dpi.
    const double table[5][3] = {{20 * dpi / 96 + 0.5, 17 * dpi / 96 + 0.5, 3 * dpi / 96},
                                {18.5, 15.8, 2.7},
                                {20.5, 17.5, 3},
                                {22.5, 19.2, 3.3},
                                {24.5, 20.9, 3.6}};
    const double *row = table[std::clamp(scale, 0, 4)];
    return {int(row[0]), int(row[1]), int(row[2])};
}
} // namespace

colorAdjustGroup::colorAdjustGroup(processingProject *projectArg, const QString &title, QWidget *parent)
    : toolBox(title, true, true, false, parent), project(projectArg)
{
    const int flags = sliderDefaultButton | sliderEditable;
    temperatureSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 3, 0.001, "Temperature", 10);
    tintSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 3, 0.001, "Tint", 10);
    balanceSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 2, 0.01, "Balance");
    hueSlider = new slider(nullptr, QString(), flags, 0, 0.0, 2.0, 1.0, 3, 0.001, "Hue");
    balanceSlider->setToolTip("<html>" +
                              tr("Balance the white balance adjustment between shadows and highlights. Values below "
                                 "1 favor shadows, values above 1 favor highlights, and 1 applies the adjustment "
                                 "equally to all tones.") +
                              "</html>");

    sampleButton = new QPushButton();
    sampleButton->setCheckable(true);
    sampleButton->setIcon(grayTintedIcon(":/resources/eyedropper.png"));
    sampleButton->setToolTip("<html>" +
                             tr("Use it to take a sample from the image. The point that should become neutral "
                                "(gray) should be selected. The temperature and tint settings will be automatically "
                                "adjusted.") +
                             "</html>");
    swatch = new colorSample(nullptr, Qt::white, Qt::black);
    swatch->setProperty("myFrame", true);
    resetButton = new QPushButton();
    resetButton->setIcon(grayTintedIcon(":/resources/default_m.png"));
    const QScreen *screen = QApplication::primaryScreen();
    // Without a settings store the row uses scale 2, and without a screen 96 dpi.
    const sampleRowSizes_t sizes = sampleRowSizes(settingsStore ? settingsStore->userInterface.scale : 2,
                                                  screen ? screen->logicalDotsPerInch() : 96.0);
    const int rowHeight = QSpinBox().sizeHint().height();
    sampleButton->setFixedSize(sizes.eyedropper, rowHeight);
    swatch->setFixedSize(int(1.6 * sizes.eyedropper), rowHeight);
    resetButton->setFixedSize(sizes.reset, rowHeight);

    auto *column = new QVBoxLayout(contentWidget);
    column->setContentsMargins(0, 0, 0, 0);
    auto *sampleRow = new QHBoxLayout();
    sampleRow->setSpacing(sizes.spacing);
    sampleRow->addWidget(new QLabel(tr("White balance (sample)")));
    sampleRow->addStretch();
    sampleRow->addWidget(sampleButton);
    sampleRow->addWidget(swatch);
    sampleRow->addWidget(resetButton);
    column->addLayout(sampleRow);
    auto *grid = new QGridLayout();
    const std::pair<const char *, slider *> rows[] = {{QT_TR_NOOP("Temperature"), temperatureSlider},
                                                      {QT_TR_NOOP("Tint"), tintSlider},
                                                      {QT_TR_NOOP("Balance"), balanceSlider},
                                                      {QT_TR_NOOP("Hue"), hueSlider}};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(tr(rows[row].first)), row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    lockButton->setToolTip("<html>" + tr("When locked, the white balance settings are not loaded from presets.") +
                           "</html>");
    // Connected last, so nothing done while building the panel reaches update or storeHistory.
    connectSignals(true);
}

// Cut the controls before connecting them again: connect keeps duplicates, so a second set would
// run each slot twice per change. The cut also removes live connections, whatever the setting says
// by then.
void colorAdjustGroup::connectSignals(bool on)
{
    slider *const sliders[] = {temperatureSlider, tintSlider, hueSlider, balanceSlider};
    if (!on) {
        for (slider *control : sliders)
            disconnect(control, nullptr, this, nullptr);
        disconnect(resetButton, nullptr, this, nullptr);
        disconnect(sampleButton, nullptr, this, nullptr);
        return;
    }
    // Qt runs directly connected slots in connection order, so the lock handling comes before
    // update, and update before storeHistory.
    for (slider *control : sliders)
        connect(control, &slider::valueChanged, this, &toolBox::conditionalLockEnabled);
    connect(resetButton, &QPushButton::clicked, this, qOverload<>(&colorAdjustGroup::colorAdjustResetSlot));
    connect(sampleButton, &QPushButton::clicked, this, &colorAdjustGroup::sampleModeChangedSlot);
    for (slider *control : sliders)
        connect(control, &slider::valueChanged, this, qOverload<>(&colorAdjustGroup::update));
    // Reset renders first, then names itself in the history.
    connect(resetButton, &QPushButton::clicked, this, qOverload<>(&colorAdjustGroup::storeHistory));
    for (slider *control : sliders)
        connect(control, &slider::valueChanged, this, qOverload<bool>(&colorAdjustGroup::storeHistory));
    // Live changes reach update but not storeHistory, so they add no history entries. The setting
    // is read only here and takes effect at the next connection.
    if (settingsStore && settingsStore->performance.liveToneMapping)
        for (slider *control : sliders)
            connect(control, &slider::valueChangedLive, this, qOverload<>(&colorAdjustGroup::update));
}

void colorAdjustGroup::colorAdjustResetSlot(bool doUpdate)
{
    for (slider *control : {temperatureSlider, tintSlider, balanceSlider}) {
        // Without the block each setValue could start its own update and history entry; the one
        // update below covers all three sliders.
        const QSignalBlocker block(control);
        control->setValue(1.0);
    }
    // After a click sender() is still the reset button inside this direct call, so updateFrom
    // leaves the matrix alone, as hue has not moved. With doUpdate false, init is true and
    // paramsChanged is not emitted.
    update(!doUpdate);
    // The blocked sliders cannot trigger conditionalLockEnabled, so a checked lock is reported
    // here.
    if (doUpdate && lockButton->isChecked())
        emit lockEnabled(this);
}

void colorAdjustGroup::update(bool init)
{
    updateFrom(init, sender());
}

void colorAdjustGroup::updateFrom(bool init, QObject *from)
{
    if (!project)
        return;
    if (toneMappingBusy) {
        // The control is stored with the deferred change because sender() no longer names it when
        // updateFrom runs later. An init call is not deferred.
        if (!init)
            deferred.defer(from);
        return;
    }
    tmSettings_t &r = project->tm.layerSettings[project->tm.currentLayer];
    r.temperature = temperatureSlider->value();
    r.tint = tintSlider->value();
    r.hue = hueSlider->value();
    r.balance = balanceSlider->value();
    if (init || from == hueSlider)
        makeColorMatrix(&r);
    temperatureTintToMultipliers(r.temperature, r.tint, r.whiteBalanceFactor);
    showSwatch(r.whiteBalanceFactor);
    switchEffectOn();
    if (!init)
        emit paramsChanged(from);
}

// Light looks neutral when light times multiplier is equal in all channels, so it is proportional
// to 1/m, scaled by the largest reciprocal. Multipliers 4, 2, 2 have reciprocals 0.25, 0.5, 0.5,
// so f is 0.5 and the result 0.5, 1, 1. The 0.01 floor on f matters only when all multipliers
// exceed 100. They must not be zero.
void colorAdjustGroup::neutralLightColor(const double m[3], double out[3])
{
    const double f = std::max({1.0 / m[0], 1.0 / m[1], 1.0 / m[2], 0.01});
    for (int c = 0; c < 3; ++c)
        out[c] = 1.0 / (m[c] * f);
}

void colorAdjustGroup::showSwatch(const double multipliers[3])
{
    // The negated test rejects NaN as well as zero and negative multipliers; the swatch then keeps
    // its previous colours.
    if (!(multipliers[0] > 0 && multipliers[1] > 0 && multipliers[2] > 0))
        return;
    double light[3];
    neutralLightColor(multipliers, light);
    uint8_t rgb[3];
    // Adding 0.5 rounds to the nearest level: a fraction of 0.5 gives 128.
    for (int c = 0; c < 3; ++c)
        rgb[c] = uint8_t(std::clamp(light[c], 0.0, 1.0) * 255.0 + 0.5);
    const bool managed = settingsStore && settingsStore->colorManagement.enabled;
    if (managed && project->colour.ready() && project->colour.toDisplayRgb8())
        cmsDoTransform(project->colour.toDisplayRgb8(), rgb, rgb, 1);
    swatch->setColors(QColor(rgb[0], rgb[1], rgb[2]), Qt::black);
}

void colorAdjustGroup::sampleModeChangedSlot()
{
    emit sampleModeChanged(sampleButton->isChecked() ? 3 : 0);
}

// With def true the latest history entry is withdrawn first, so the new one takes its place.
void colorAdjustGroup::storeHistory(bool def)
{
    if (def)
        emit removeLastFromHistory();
    QObject *from = sender();
    QString text;
    if (from == temperatureSlider)
        text = QString("%1: %2").arg(tr("Temperature"), QString::number(temperatureSlider->value(), 'f', 3));
    else if (from == tintSlider)
        text = QString("%1: %2").arg(tr("Tint"), QString::number(tintSlider->value(), 'f', 3));
    else if (from == hueSlider)
        text = QString("%1: %2").arg(tr("Hue"), QString::number(hueSlider->value(), 'f', 3));
    else if (from == balanceSlider)
        text = QString("%1: %2").arg(tr("Temperature") + "/" + tr("Tint") + " " + tr("Balance"),
                                     QString::number(balanceSlider->value(), 'f', 2));
    else if (from == resetButton)
        text = QString("%1").arg(tr("Reset color adjustment"));
    emit newToHistory(text);
}

/*
 * Lets the user pair a sample colour with a target colour for shadows, midtones and highlights,
 * and hands the pairs to post-processing with one opacity. Checking an eyedropper button emits a
 * mode number, and a colour delivered through setSampledColor fills both swatches of a row. From
 * then on the target can be changed in a colour picker, or set back by clicking the sample. The
 * three rows share their slots, which find the row to work on from the signal's sender.
 */
#include "gui/tools/sampleTargetBalanceGroup.h"

#include "engine/tools/postProcessWorker.h"
#include "gui/core/skin.h"
#include "gui/tools/colorPicker.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

sampleTargetBalanceGroup::sampleTargetBalanceGroup(processingProject *project, const QString &title, QWidget *parent)
    : filterPanel(title, parent)
{
    Q_UNUSED(project)
    grid->setSpacing(3);
    auto centred = [this](const QString &text) {
        auto *label = new QLabel(text, contentWidget);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    grid->addWidget(centred(tr("Sample")), 0, 3, Qt::AlignCenter);
    grid->addWidget(centred(tr("Target")), 0, 4, Qt::AlignCenter);
    const QString rows[3] = {tr("Shadows"), tr("Midtones"), tr("Highlights")};
    const QIcon eyedropper = tintedIcon(":/resources/eyedropper_bl.png", QColor(128, 128, 128), 0);
    const QIcon reset = tintedIcon(":/resources/default_m.png", QColor(128, 128, 128), 0);
    // Row k sits in grid row k + 1, below the headings. Side 0 is the sample in column 3 and side
    // 1 the target in column 4; the other methods index swatches the same way.
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(new QLabel(rows[k] + ":  ", contentWidget), k + 1, 0);
        sampleButtons[k] = new QPushButton(contentWidget);
        sampleButtons[k]->setCheckable(true);
        sampleButtons[k]->setIcon(eyedropper);
        sampleButtons[k]->setFixedSize(eyedropperSize());
        grid->addWidget(sampleButtons[k], k + 1, 2);
        for (int side = 0; side < 2; ++side) {
            colorSample *swatch = new colorSample(true, false, contentWidget);
            swatch->setProperty("myFrameHover", QVariant(true));
            swatches[k][side] = swatch;
            grid->addWidget(swatch, k + 1, 3 + side);
        }
        defaultButtons[k] = new QPushButton(contentWidget);
        defaultButtons[k]->setIcon(reset);
        defaultButtons[k]->setFixedSize(defaultButtonSize());
        grid->addWidget(defaultButtons[k], k + 1, 5);
        connect(swatches[k][0], &colorSample::clicked, this, &sampleTargetBalanceGroup::resetTarget);
        connect(swatches[k][1], &colorSample::clicked, this, &sampleTargetBalanceGroup::userTarget);
        // clicked follows user clicks but not setChecked, so unchecking a button from code does
        // not emit a mode.
        connect(sampleButtons[k], &QPushButton::clicked, this, &sampleTargetBalanceGroup::sampleModeChangedSlot);
        connect(defaultButtons[k], &QPushButton::clicked, this, &sampleTargetBalanceGroup::setDefault);
    }
    const filterRange_t &r = filterRanges::balanceOpacity;
    opacitySlider = new slider(contentWidget, tr("Opacity"), 6, 0, r.minimum, r.maximum, r.defaultValue, r.decimals,
                               r.step, QString(), 1);
    column->addWidget(opacitySlider);
    addButtonRow();
}

void sampleTargetBalanceGroup::readValues(postProcessValues_t &values) const
{
    values.balanceOpacity = opacitySlider->value();
    for (int k = 0; k < 3; ++k) {
        // firstColor is read here, not the firstShownColor that the picker starts from. Channels
        // are stored as fractions in the order red, green, blue, so a red of 255 becomes 1.0.
        const QColor &s = swatches[k][0]->firstColor, &t = swatches[k][1]->firstColor;
        const double sample[3] = {s.redF(), s.greenF(), s.blueF()};
        const double target[3] = {t.redF(), t.greenF(), t.blueF()};
        for (int c = 0; c < 3; ++c) {
            values.balanceSample[k][c] = sample[c];
            values.balanceTarget[k][c] = target[c];
        }
    }
}

void sampleTargetBalanceGroup::setColorTransforms(void *const *display, void *const *inverse)
{
    for (auto &row : swatches)
        for (colorSample *swatch : row)
            swatch->setColorTransforms(display, inverse);
}

void sampleTargetBalanceGroup::refreshColors()
{
    for (auto &row : swatches)
        for (colorSample *swatch : row)
            swatch->refresh();
}

// Writes the colour to sample and target alike, so a new sample replaces a target chosen earlier
// and the pair starts out equal. Rows outside 0..2 are ignored.
void sampleTargetBalanceGroup::setSampledColor(int row, const QColor &color)
{
    if (row < 0 || row > 2)
        return;
    for (colorSample *swatch : swatches[row])
        swatch->setColors(color, Qt::black);
}

// Works only while a slot runs in response to a signal from one of the row's four controls; a
// direct call has no such sender and gives -1, on which the callers return without changes.
int sampleTargetBalanceGroup::senderRow() const
{
    const QObject *from = sender();
    for (int k = 0; k < 3; ++k)
        if (from == sampleButtons[k] || from == swatches[k][0] || from == swatches[k][1] || from == defaultButtons[k])
            return k;
    return -1;
}

// Emits 0 when no eyedropper is checked, otherwise 4 plus the row: 4 shadows, 5 midtones, 6
// highlights. The loop stops at the first checked button, so the upper row wins if several are
// down.
void sampleTargetBalanceGroup::sampleModeChangedSlot()
{
    int mode = 0;
    for (int k = 0; k < 3 && mode == 0; ++k)
        if (sampleButtons[k]->isChecked())
            mode = 4 + k;
    emit sampleModeChanged(mode);
}

// Runs on a click on the sample swatch and copies its colour over the target, which makes the pair
// equal again.
void sampleTargetBalanceGroup::resetTarget()
{
    const int k = senderRow();
    if (k < 0)
        return;
    QColor sample = swatches[k][0]->firstColor, black(Qt::black);
    swatches[k][1]->setColor(sample, black, false);
}

void sampleTargetBalanceGroup::userTarget()
{
    const int k = senderRow();
    if (k < 0)
        return;
    auto *picker = new colorPicker(this, swatches[k][1]->firstShownColor);
    // exec blocks until the dialog closes; a cancelled dialog leaves the target as it was.
    if (picker->exec()) {
        QColor picked = picker->currentColor(), black(Qt::black);
        swatches[k][1]->setColor(picked, black, true);
    }
    delete picker;
}

// Sets sample and target of the sender's row to black, leaving the other rows and the opacity
// alone.
void sampleTargetBalanceGroup::setDefault()
{
    const int k = senderRow();
    if (k < 0)
        return;
    for (colorSample *swatch : swatches[k]) {
        QColor black(Qt::black), black2(Qt::black);
        swatch->setColor(black, black2, false);
    }
}

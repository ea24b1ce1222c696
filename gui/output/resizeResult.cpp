/*
 * Keeps a long edge in pixels, a percentage preset and a size label in agreement. The owner
 * supplies the source size through setImageSize; until then presets have no effect and the label
 * stays empty. Typing an edge turns the preset to "Custom", choosing a preset computes the edge,
 * and signal blockers stop one from undoing the other.
 */
#include "gui/output/resizeResult.h"

#include "engine/output/resultResize.h"
#include "gui/core/skin.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

resizeResult::resizeResult(bool compactArg) : compact(compactArg)
{
    const double s = uiScale();
    setTitle(tr("Resize"));
    setCheckable(true);
    setChecked(false);
    auto *row = new QHBoxLayout(this);
    row->addWidget(new QLabel(tr("Long edge") + ":", this));
    longEdge = new QSpinBox(this);
    longEdge->setRange(1, 1000000);
    longEdge->setSuffix(" px");
    longEdge->setFixedWidth(int(80 * s));
    row->addWidget(longEdge);
    preset = new QComboBox(this);
    // The data 0 marks "Custom"; presetChanged takes it as "leave the edge alone".
    preset->addItem(tr("Custom"), 0);
    for (int p : {200, 150, 100, 75, 50, 33, 25})
        preset->addItem(QString("%1%").arg(p), p);
    row->addWidget(preset);
    row->addSpacing(int(15 * s));
    dimensions = new QLabel(this);
    dimensions->setEnabled(false);
    dimensions->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    row->addWidget(dimensions);
    row->addStretch();
    // The compact form hides preset and label, so a typed edge has nothing to update.
    if (!compact)
        connect(longEdge, QOverload<int>::of(&QSpinBox::valueChanged), this, &resizeResult::sizeChanged);
    connect(preset, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &resizeResult::presetChanged);
    connect(this, &QGroupBox::toggled, this, &resizeResult::switchedSlot);
    preset->setVisible(!compact);
    dimensions->setVisible(!compact);
}

void resizeResult::setImageSize(int width, int height, int edge)
{
    if (width <= 0 || height <= 0)
        return;
    srcWidth = width;
    srcHeight = height;
    aspect = double(width) / double(height);
    const int m = std::max(width, height);
    {
        // Setting the range or the value would otherwise run sizeChanged before the new state is
        // complete.
        const QSignalBlocker blocker(longEdge);
        const resizeEdgeRange_t range = resizeEdgeRange(width, height);
        longEdge->setRange(range.minimum, range.maximum);
        longEdge->setValue(edge);
    }
    preset->setCurrentIndex(0);
    updateDimensions();
    for (int i = 1; i < preset->count(); ++i) {
        const int p = preset->itemData(i).toInt();
        // Looks for a preset that gives the shown edge: for a 6000 pixel long side, 3000 selects
        // 50%. The first match wins, and without one "Custom" stays.
        if (int(p * 0.01 * m + 0.5) == longEdge->value()) {
            preset->setCurrentIndex(i);
            break;
        }
    }
}

void resizeResult::updateDimensions()
{
    if (srcWidth <= 0 || srcHeight <= 0)
        return;
    const QSize size = resizedResultSize(srcWidth, srcHeight, longEdge->value());
    newWidth = size.width();
    newHeight = size.height();
    dimensions->setText(tr("New dimensions") + QString(": %1 x %2, ").arg(newWidth).arg(newHeight) + tr("original") +
                        QString(": %1 x %2 ").arg(srcWidth).arg(srcHeight));
}

void resizeResult::switchedSlot()
{
    dimensions->setVisible(isChecked() && !compact);
}

void resizeResult::sizeChanged(int)
{
    // Selecting "Custom" runs presetChanged, which returns at its 0, so the typed edge survives.
    preset->setCurrentIndex(0);
    updateDimensions();
}

void resizeResult::presetChanged(int index)
{
    const int p = preset->itemData(index).toInt();
    if (p <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    {
        // Without the blocker, sizeChanged would put the preset just chosen back to "Custom".
        const QSignalBlocker blocker(longEdge);
        // Rounds to the nearest pixel: 75% of 4001 is 3000.75, plus 0.5 and cut off gives 3001.
        // The spin box then holds the result within its range.
        longEdge->setValue(int(std::fma(double(std::max(srcWidth, srcHeight) * p), 0.01, 0.5)));
    }
    updateDimensions();
}

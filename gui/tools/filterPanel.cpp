/*
 * Builds the common body of a filter panel and computes its fixed button sizes. The constructor
 * places an empty grid in the column; a derived panel fills it through addSliderRow() and finishes
 * with addButtonRow(), which creates the two buttons and turns their clicks into apply() and
 * undo(). Until that last call both button pointers are null.
 */
#include "gui/tools/filterPanel.h"

#include "gui/core/skin.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
/// One of the fixed button measures: its values at 90, 100, 110 and 120 %, and its base at 96 DPI
/// for the automatic size.
double scaledMeasure(double at90, double at100, double at110, double at120, double base)
{
    switch (scaleModeInForce()) {
    case 0:
        // A base of 20 at 144 DPI gives 30.
        return base * logicalDpiInForce() / 96.0;
    case 1:
        return at90;
    case 3:
        return at110;
    case 4:
        return at120;
    // Mode 2 and any unknown mode use the 100 % value.
    default:
        return at100;
    }
}

/// The automatic size rounds to the nearest pixel; the fixed sizes are truncated.
int measure(double at90, double at100, double at110, double at120, double base)
{
    const double v = scaledMeasure(at90, at100, at110, at120, base);
    // Automatic 23.75 becomes 24, while a fixed 20.5 becomes 20.
    return int(scaleModeInForce() == 0 ? v + 0.5 : v);
}
} // namespace

filterPanel::filterPanel(const QString &title, QWidget *parent) : toolBox(title, false, false, false, parent)
{
    column = new QVBoxLayout(contentWidget);
    column->setContentsMargins(0, 0, 0, 0);
    grid = new QGridLayout();
    column->addLayout(grid);
    setOpened(false);
}

QSize filterPanel::eyedropperSize()
{
    return QSize(measure(18.5, 20.5, 22.5, 24.5, 20), measure(17.6, 19.5, 21.4, 23.3, 19));
}

QSize filterPanel::defaultButtonSize()
{
    return QSize(measure(15.8, 17.5, 19.2, 20.9, 17), measure(17.6, 19.5, 21.4, 23.3, 19));
}

int filterPanel::undoWidth()
{
    // This bypasses measure(), so the automatic width is truncated too: 27.5 gives 27.
    return int(scaledMeasure(21.6, 24, 26.4, 28.8, 24));
}

slider *filterPanel::addSliderRow(int row, const QString &label, const filterRange_t &range)
{
    // The slider's own caption stays empty because the label sits in column 0, which lines up all
    // tracks in column 1.
    auto *control = new slider(contentWidget, QString(), 6, 0, range.minimum, range.maximum, range.defaultValue,
                               range.decimals, range.step, QString(), 1);
    grid->addWidget(new QLabel(label, contentWidget), row, 0);
    grid->addWidget(control, row, 1);
    return control;
}

void filterPanel::addButtonRow()
{
    auto *row = new QHBoxLayout();
    row->addStretch();
    applyButton = new QPushButton(tr("Apply"), contentWidget);
    undoButton = new QPushButton(contentWidget);
    undoButton->setIcon(tintedIcon(":/resources/undo.png", QColor(128, 128, 128), 0));
    undoButton->setToolTip(tr("Undo"));
    // The height is taken from the Apply button so that both match, which requires that button to
    // exist first.
    undoButton->setFixedSize(undoWidth(), applyButton->sizeHint().height());
    undoButton->setEnabled(false);
    row->addWidget(applyButton);
    row->addWidget(undoButton);
    // The row is appended to the column, so anything added afterwards would appear below the
    // buttons.
    column->addLayout(row);
    connect(applyButton, &QPushButton::clicked, this, &filterPanel::apply);
    connect(undoButton, &QPushButton::clicked, this, &filterPanel::undo);
}

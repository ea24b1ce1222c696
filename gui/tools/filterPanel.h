#pragma once

#include "engine/tools/filterRanges.h"
#include "gui/ui/toolBox.h"

class QGridLayout;
class QPushButton;
class QVBoxLayout;
class slider;
struct postProcessValues_t;

/// What the five panels of the filters page share: a grid of parameters, an Apply button that
/// emits apply() and an Undo button (disabled until the main window has a filter of this panel to
/// undo) that emits undo(). A panel processes nothing and stores nothing in the settings.
class filterPanel : public toolBox
{
    Q_OBJECT
  public:
    explicit filterPanel(const QString &title, QWidget *parent = nullptr);

    QPushButton *applyButton = nullptr;
    QPushButton *undoButton = nullptr;

    /// Copies this panel's values into the job record; called on the GUI thread before the job
    /// starts, so the worker never reads a widget.
    virtual void readValues(postProcessValues_t &values) const = 0;

    /// Fixed button sizes at the interface size in force, in pixels.
    static QSize eyedropperSize();
    static QSize defaultButtonSize();
    static int undoWidth();

  signals:
    void apply();
    void undo();

  protected:
    /// The body's column: the grid of parameters comes first, the button row last.
    QVBoxLayout *column = nullptr;
    QGridLayout *grid = nullptr;
    /// A label and a slider of the range table on one row of the grid.
    slider *addSliderRow(int row, const QString &label, const filterRange_t &range);
    /// The Apply and Undo buttons, right-aligned, below everything else.
    void addButtonRow();
};

#pragma once

#include "gui/ui/styledDialog.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;

/// The "Import options" asked before photos are added: the load size (the combo box's item data is
/// the divisor) and automatic rotation. The caller reads both after an accepted exec.
class loadOptions : public styledDialog
{
    Q_OBJECT
  public:
    /// raw and jpeg2000 narrow the size choice to what those decoders can reduce by.
    loadOptions(QWidget *parent, bool raw, bool jpeg2000);

    QComboBox *sizeCombo = nullptr;
    QCheckBox *autoRotate = nullptr;

    /// Runs the dialog: through the hook when one is set (it answers in place of the user), else exec.
    int run();
    /// Tests answer for the user here; empty: the dialog is shown.
    static std::function<int(loadOptions *dialog)> &answerHook();
};

/// Name filters of the "Add images" file dialog, joined with ";;".
QString photoNameFilters();

#pragma once

#include "gui/ui/styledDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

/// "Rename multiple tasks": a name template with codes and a starting ordinal, applied to all or to
/// the selected tasks by the batch window.
class taskRenamer : public styledDialog
{
    Q_OBJECT
  public:
    explicit taskRenamer(QWidget *parent);

    QRadioButton *allRadio = nullptr, *selectedRadio = nullptr;
    QLineEdit *nameEdit = nullptr;
    QSpinBox *startNumber = nullptr;
    QLabel *helpLabel = nullptr;
    QPushButton *okButton = nullptr, *cancelButton = nullptr;

  public slots:
    /// An empty template becomes the default one; the start number counts only with an ordinal code.
    void setDefault();
};

#pragma once

#include "gui/ui/styledDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class pathEdit;
class saveOptsJpeg;
class saveOptsTiff;

/// Asks where and how the prepared input photos are written: folder, a prefix or suffix for the
/// names, the format and its options. exec() gives 1 after a successful accept, 0 when cancelled.
class savePreprocessedDialog : public styledDialog
{
    Q_OBJECT
  public:
    savePreprocessedDialog(QWidget *parent, const QString &folder);

    pathEdit *saveTo = nullptr;
    QRadioButton *suffixButton = nullptr;
    QRadioButton *prefixButton = nullptr;
    QLineEdit *prefixSuffix = nullptr;
    QComboBox *formatCombo = nullptr;
    saveOptsJpeg *optsJpeg = nullptr;
    saveOptsTiff *optsTiff = nullptr;
    QPushButton *pbSave = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;

  private slots:
    void typeChanged(int t);
    void doAccept();
};

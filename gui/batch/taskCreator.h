#pragma once

#include "gui/ui/styledDialog.h"

class pathEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

/// "Auto create tasks": the source folder, the kind filter and the grouping mode with its limits.
/// Keeps its values between uses; the batch window writes them to the store when it closes.
class taskCreator : public styledDialog
{
    Q_OBJECT
  public:
    explicit taskCreator(QWidget *parent);

    QWidget *folderRow = nullptr; ///< hidden when the files were dropped
    QLabel *folderLabel = nullptr;
    pathEdit *folderEdit = nullptr;
    QCheckBox *includeSubfolders = nullptr;
    QGroupBox *optionsGroup = nullptr;
    QRadioButton *singleRadio = nullptr, *fixedRadio = nullptr, *automaticRadio = nullptr;
    QSpinBox *fixedCount = nullptr;
    QLabel *minLabel = nullptr, *maxLabel = nullptr, *secLabel = nullptr;
    QSpinBox *minCount = nullptr, *maxCount = nullptr, *maxSecDiff = nullptr;
    QCheckBox *aebOnly = nullptr;
    QGroupBox *filterGroup = nullptr;
    QComboBox *filterCombo = nullptr;
    QCheckBox *ordinalPrefix = nullptr;
    QPushButton *okButton = nullptr, *cancelButton = nullptr;

    /// The grouping mode chosen (taskGroupingMode_t): -1 when no mode is checked.
    int mode() const;

  public slots:
    void taskCreateOptionToggled(bool checked);
};

#pragma once

#include "gui/ui/styledDialog.h"

class QCheckBox;
class QPushButton;
class myComboBox_returnAccept;

/// The "Filter" dialog of the lens-correction dialog: which cameras and lenses its menus offer. Its
/// state is the state of its controls, read by the menus and stored by the lens dialog on hide.
class filterOptions : public styledDialog
{
    Q_OBJECT
  public:
    explicit filterOptions(QWidget *parent);

    static constexpr int maxSearches = 30;

    QPushButton *okButton = nullptr;
    myComboBox_returnAccept *filterCombo = nullptr;
    QCheckBox *compatibleOnlyCheck = nullptr;
    QCheckBox *favouriteOnlyCheck = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *clearAllButton = nullptr;
    QPushButton *cancelButton = nullptr;

  public slots:
    void clearFilter();
    /// Empties the text and unchecks both boxes; the dialog stays open.
    void clearAllAndAccept();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

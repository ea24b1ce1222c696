#pragma once

#include <QGroupBox>

class QComboBox;
class QPushButton;
class QSpinBox;

/// True HDR weighting ("selectivity") and the counts of brightest and darkest pixels rejected per
/// pixel. The counts are offered for Smart Merge and Stack, and for True HDR only without weighting.
class genHDR_selectivity : public QGroupBox
{
    Q_OBJECT
  public:
    explicit genHDR_selectivity(QWidget *parent = nullptr);

    /// Shows the box (visible) with the parts that apply to the merge method.
    void setMethod(int method, bool visible);

    int method = 0;
    QComboBox *selectivityCombo = nullptr;
    QWidget *comboHolder = nullptr;
    QWidget *rejectHolder = nullptr;
    QSpinBox *rejectBrightest = nullptr;
    QSpinBox *rejectDarkest = nullptr;
    QPushButton *defaultButton = nullptr;

  signals:
    void changed();

  public slots:
    void selectivityChanged();
    void setDefault();

  private:
    void applyVisibility(bool visible);
};

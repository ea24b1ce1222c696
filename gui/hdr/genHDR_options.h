#pragma once

#include <QGroupBox>
#include <QString>

class EVselection;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class genHDR_deghost;
class genHDR_denoise;
class genHDR_selectivity;
class genHDR_smartMergeOptions;
class pathEdit;
class slider;

/// How a bracket is merged: method, True HDR selectivity with rejection counts, Smart Merge
/// strength, noise filtering, ghost removal and saving of the merged HDR file. The dialog layout
/// sits in the Generate HDR dialog, the batch layout in the batch window (ghost-removal parameters
/// and an EV source selector instead of the save option). Members a layout does not build are null.
/// The widgets only hold values: saved ones are read when built, storing them is the owner's task.
class genHDR_options : public QGroupBox
{
    Q_OBJECT
  public:
    explicit genHDR_options(bool batchLayout, QWidget *parent = nullptr);
    ~genHDR_options() override;

    QComboBox *methodCombo = nullptr;
    genHDR_selectivity *selectivity = nullptr;
    genHDR_smartMergeOptions *smartMergeOptions = nullptr;
    genHDR_denoise *denoise = nullptr;
    genHDR_deghost *deghost = nullptr;
    QCheckBox *saveHdr = nullptr;
    pathEdit *savePath = nullptr;
    QGroupBox *ghostGroup = nullptr;
    slider *ghostStrength = nullptr;
    slider *ghostSmoothness = nullptr;
    QCheckBox *ghostRepair = nullptr;
    QComboBox *basePhoto = nullptr;
    QCheckBox *panorama360 = nullptr;
    EVselection *evSelection = nullptr;
    QPushButton *moreOptions = nullptr;
    QCheckBox *autoTune = nullptr;
    /// Set by the batch window when no selected task is a bracket: the merge-method controls hide.
    bool singlePhotoMode = false;
    QLabel *methodLabel = nullptr;
    QLabel *description = nullptr;
    QString descriptions[3];

  signals:
    void changed();
    /// Declared for the batch window's wiring; never emitted.
    void methodChanged();

  public slots:
    void deghostToggled();
    void saveHDRtoggled();
    void methodChanged(int v);
    void moreOptionsToggle();
};

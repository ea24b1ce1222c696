#pragma once

#include <QWidget>

class QPushButton;
class myQComboBox;

/// Where the bracket's exposure values come from: EXIF exposure data, the bracketing step recorded
/// in EXIF, an automatic estimate, or a fixed manual step. The widget only reports the choice; the
/// owner computes the values and drives the widget back through the slots.
class EVselection : public QWidget
{
    Q_OBJECT
  public:
    explicit EVselection(QWidget *parent = nullptr);

    /// The manual EV step of a combo index: 0 for "-" and "0.00".
    static double manualStep(int index);

    myQComboBox *stepCombo = nullptr;
    QPushButton *exifButton = nullptr;
    QPushButton *aebButton = nullptr;
    QPushButton *autoButton = nullptr;

    /// Sets the state without a signal: a manual step index (0: none), else the source button chosen
    /// by priority automatic, aeb, EXIF, checked unless none.
    void setEvSelectionState(int index, bool aeb, bool automatic, bool none);

  signals:
    void EVmanualSelect(int idx);
    void EVsetFromExif();
    void EVsetFromExifAEB();
    void EVauto();

  public slots:
    void setFromExifSlot(bool checked);
    void setFromExifAEBslot(bool checked);
    void manualSelectSlot(int index);
    void setAutoSlot(bool checked);

  private:
    /// Shared path of the three source buttons.
    bool sourceButtonClicked(QPushButton *button, bool checked);
    void blockAll(bool block);
};

#pragma once

#include "gui/ui/styledDialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

/// Asks for the names and numbers of a new user entry of the lens database, filled in from the
/// photo's metadata and the chosen camera and lens. It stores nothing: the caller fills the mount
/// list, runs it and reads the fields when it was accepted.
class newUserEntry : public styledDialog
{
    Q_OBJECT
  public:
    newUserEntry(QWidget *parent, const QString &camera, const QString &lens, double aspectRatio,
                 double cameraCropFactor, double lensCropFactor, double focalLength, double aperture, bool compact,
                 int genericMountIndex);

    QPushButton *okButton = nullptr;
    QLineEdit *cameraEdit = nullptr;
    QLineEdit *lensEdit = nullptr;
    QDoubleSpinBox *cameraCropFactor = nullptr;
    QDoubleSpinBox *lensCropFactor = nullptr;
    QDoubleSpinBox *focalLength = nullptr;
    QDoubleSpinBox *aperture = nullptr;
    QComboBox *mountCombo = nullptr;
    QDoubleSpinBox *aspectRatio = nullptr;
    QCheckBox *compactCheck = nullptr;
    int genericMountIndex = 0;
    QPushButton *cancelButton = nullptr;

  public slots:
    void toggleCompact();

  protected:
    void showEvent(QShowEvent *event) override;
};

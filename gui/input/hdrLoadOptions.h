#pragma once

#include "gui/ui/styledDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class genHDR_denoise;

/// The modal "load HDR image" options: the colour space of the file's values, noise filtering and
/// the 360-degree panorama switch. One per project, kept for the whole run; the caller reads the
/// controls after an accepted exec.
class hdrLoadOptions : public styledDialog
{
    Q_OBJECT

  public:
    explicit hdrLoadOptions(QWidget *parent);
    ~hdrLoadOptions() override;

    QGroupBox *colorSpaceGroup = nullptr;
    QComboBox *colorSpace = nullptr; ///< item data: 0 as embedded, 1..6 the colour-space numbers
    genHDR_denoise *denoise = nullptr;
    QCheckBox *panorama = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    int fileKind = -1; ///< kind of the file being loaded

  public slots:
    void acceptLoad();

  protected:
    void showEvent(QShowEvent *event) override;
};

/// Installs the project's maker of this dialog and the probe's question: in automatic mode the
/// options come from the command line, in a batch task they keep what the batch runner set,
/// otherwise the dialog runs titled with the file name.
void installHdrLoadOptions();

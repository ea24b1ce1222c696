#pragma once

#include "engine/input/hdrLoadSettings.h"
#include "gui/ui/styledDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class genHDR_denoise;

/// The modal "load HDR image" options: the colour space of the file's values, noise filtering and
/// the 360-degree panorama switch. One per project, kept for the whole run; a view and editor of
/// the project's hdrLoadSettings_t: shown with showSettings, read back with settings() after exec.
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

    /// Shows the options in the noise group and the panorama box; the colour-space list follows the
    /// stored choice on each show.
    void showSettings(const hdrLoadSettings_t &settings);
    /// The options as the controls hold them; the colour space is the list's only while colour
    /// management is on (the list is disabled otherwise and stands for nothing).
    hdrLoadSettings_t settings() const;

  public slots:
    void acceptLoad();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    hdrLoadSettings_t shown;
};

/// Installs the project's maker of this dialog and the probe's question: an automatic run and a
/// batch task ask nothing (they put their options into the project before they added the file),
/// otherwise the dialog runs titled with the file name and its options become the project's.
void installHdrLoadOptions();

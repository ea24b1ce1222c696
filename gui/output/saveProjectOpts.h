#pragma once

#include "gui/ui/styledDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QShowEvent;

/// Asks what a project file embeds besides the job's settings: the input photos, the generated HDR
/// image or both. The caller enables and presets the boxes before exec(); the choices become the
/// next defaults only when the user leaves with "Save".
class saveProjectOpts : public styledDialog
{
    Q_OBJECT
  public:
    saveProjectOpts(QWidget *parent, int photoCount);

    QCheckBox *generatedHdrBox = nullptr; ///< "Generated HDR image"
    QCheckBox *inputImagesBox = nullptr;  ///< "Input images"
    QLabel *hdrKeptLabel = nullptr;       ///< why "Generated HDR image" cannot be unchecked; hidden until then
    int photoCount = 0;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

    /// The HDR image carries edits that the photos cannot give back: "Generated HDR image" is checked
    /// and cannot be unchecked, and the line under it says why.
    void keepEditedHdr();

  public slots:
    /// Asks before embedding four or more photos; stores the enabled boxes' states and accepts.
    void acceptSlot();
    /// "Save" is usable only while at least one box is checked.
    void checkValid();

  protected:
    void showEvent(QShowEvent *event) override;
};

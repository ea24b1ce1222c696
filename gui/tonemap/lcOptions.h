#pragma once

#include <QGroupBox>

class QCheckBox;
class QPushButton;
class slider;
struct projectRun_t;

/// "Local contrast advanced options": program-wide parameters of the local-contrast preparation
/// with a Regenerate button that reruns it. The batch window keeps a second instance whose noise
/// rows and button are hidden.
class lcOptions : public QGroupBox
{
    Q_OBJECT
  public:
    explicit lcOptions(bool batchMode);

    /// Controls take their program option values (sliders silently); outside batch mode the
    /// Regenerate button follows.
    void loadFromOptions();
    /// Writes the controls into the settings store in memory (written out with the program options).
    void storeToOptions();

    QCheckBox *haloCheck = nullptr;
    slider *whiteBlowSlider = nullptr;
    slider *strengthSlider = nullptr;
    slider *softnessSlider = nullptr;
    QPushButton *regenerateButton = nullptr;
    /// The only change since the last preparation is the halo check box.
    bool justMicro = false;
    bool batchMode = false;

  public slots:
    /// Enables Regenerate when a control differs from its program option.
    void checkChanged();
};

/// Gives a run of the window the local-contrast options as they are stored (the panel's, or what
/// the last HDR step or project set): the preparation filters the mask with their noise values.
void takeLocalContrastOptions(projectRun_t &run);

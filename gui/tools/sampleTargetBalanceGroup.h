#pragma once

#include "gui/tools/filterPanel.h"

class colorSample;
class processingProject;

/// The "Sample/target balance" panel: for the shadows, midtones and highlights a sample colour taken
/// from the picture with an eyedropper and a target colour chosen with the colour picker; the filter
/// moves each tonal range from its sample towards its target. Black swatches skip their range.
class sampleTargetBalanceGroup : public filterPanel
{
    Q_OBJECT
  public:
    sampleTargetBalanceGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);
    void readValues(postProcessValues_t &values) const override;

    /// Hands the slots of the display transform and its inverse (the project's Little CMS handles)
    /// to the six swatches, which show their colours through them.
    void setColorTransforms(void *const *display, void *const *inverse);
    /// Shows the swatches again, after the owner rebuilt the transforms.
    void refreshColors();
    /// An eyedropper's sample (working colour) for a row 0..2: both swatches of the row take it.
    void setSampledColor(int row, const QColor &color);

    slider *opacitySlider = nullptr;
    QPushButton *sampleButtons[3] = {}; ///< checkable eyedroppers: shadows, midtones, highlights
    colorSample *swatches[3][2] = {};   ///< per row the sample swatch and the target swatch
    QPushButton *defaultButtons[3] = {};

  signals:
    /// 4, 5 or 6 for the checked eyedropper of shadows, midtones or highlights; 0 ends sampling.
    void sampleModeChanged(int mode);

  private slots:
    void userTarget();
    void resetTarget();
    void sampleModeChangedSlot();
    void setDefault();

  private:
    /// The row (0..2) whose control sent the signal, or -1.
    int senderRow() const;
};

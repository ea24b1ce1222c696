#pragma once

#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

#include <QColor>

class QPushButton;
class colorSample;
class processingProject;
class slider;

/// The "Color adjustment" panel: white balance by temperature, tint and balance, a hue rotation
/// and the white-balance eyedropper, written into the current layer.
class colorAdjustGroup : public toolBox
{
    Q_OBJECT
  public:
    colorAdjustGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);

    /// Connects (on) or cuts the controls; the live signals only with "Performance/LiveToneMapping".
    void connectSignals(bool on);

    /// The colour of light that white-balance multipliers (R, G, B) make neutral, as fractions of
    /// full scale: the channel with the smallest multiplier at 1.
    static void neutralLightColor(const double multipliers[3], double out[3]);

    processingProject *project = nullptr;
    colorSample *swatch = nullptr;
    QPushButton *sampleButton = nullptr; ///< the eyedropper, checkable
    QPushButton *resetButton = nullptr;
    slider *temperatureSlider = nullptr, *tintSlider = nullptr, *hueSlider = nullptr, *balanceSlider = nullptr;

  signals:
    void paramsChanged(QObject *s);
    /// 3 while the eyedropper is checked (white balance sample), else 0.
    void sampleModeChanged(int mode);
    void newToHistory(QString txt);
    void removeLastFromHistory();

  public slots:
    /// Temperature, tint and balance back to 1 (hue stays); doUpdate false: no render, no lock signal.
    void colorAdjustResetSlot(bool doUpdate);
    void colorAdjustResetSlot() { colorAdjustResetSlot(true); }
    void update(bool init);
    void update() { update(false); }
    void storeHistory(bool def);
    void storeHistory() { storeHistory(false); }

  private slots:
    void sampleModeChangedSlot();

  private:
    void showSwatch(const double multipliers[3]);

    /// update with the control that made the change; a change during a tone-mapping pass waits.
    void updateFrom(bool init, QObject *from);
    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(false, from); }};
};

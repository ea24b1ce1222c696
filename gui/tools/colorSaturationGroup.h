#pragma once

#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

class processingProject;
class selectiveCurveTool;
class slider;

/// The "Color saturation" panel: the global saturation of the current layer and its hue- and
/// brightness-selective saturation curves.
class colorSaturationGroup : public toolBox
{
    Q_OBJECT
  public:
    colorSaturationGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);

    /// Connects (on) or cuts the controls; the live signals only with "Performance/LiveToneMapping".
    void connectSignals(bool on);

    /// The history text of a change of a control (0 the slider, 1 the hue curve, 2 the brightness
    /// curve) with the curves' reason 0..4 (added, deleted, moved, sigma, reset) or -1.
    static QString historyText(int control, int reason, double value);

    processingProject *project = nullptr;
    slider *saturationSlider = nullptr;
    selectiveCurveTool *selectiveEditors[2] = {}; ///< hue (mode 0), brightness (mode 1)

  signals:
    void paramsChanged(QObject *s);
    void newToHistory(QString txt);
    void removeLastFromHistory();

  private slots:
    void conditionalLockEnabledMaybe(int reason);

  public slots:
    /// Writes the changed control into the current layer and rebuilds what depends on it; init (the
    /// call after settings were pushed into the controls) takes every control and emits nothing.
    void update(bool init);
    void update() { update(false); }
    void storeHistory1(int reason);
    void storeHistory1() { storeHistory1(-1); }
    void storeHistory2(bool def);
    void storeHistory2() { storeHistory2(false); }

  private:
    /// update with the control that made the change; a change during a tone-mapping pass waits.
    void updateFrom(bool init, QObject *from);
    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(false, from); }};
};

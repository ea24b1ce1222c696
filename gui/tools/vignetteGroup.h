#pragma once

#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

class processingProject;
class slider;

/// The "Vignette" panel: one radial darkening or brightening shared by every layer in use.
class vignetteGroup : public toolBox
{
    Q_OBJECT
  public:
    vignetteGroup(processingProject *project, const QString &title, QWidget *parent = nullptr);

    /// Connects (on) or cuts the sliders; the live signals only with "Performance/LiveToneMapping".
    void connectSignals(bool on);

    processingProject *project = nullptr;
    slider *amountSlider = nullptr, *smoothnessSlider = nullptr, *sizeSlider = nullptr, *roundnessSlider = nullptr;

  signals:
    void paramsChanged(QObject *s);
    void newToHistory(QString txt);
    void removeLastFromHistory();

  public slots:
    /// Writes the four values into every layer in use (slot 0 always) and rebuilds their tables.
    void update(bool init);
    void update() { update(false); }
    void storeHistory(bool def);
    void storeHistory() { storeHistory(false); }

  private:
    /// update with the control that made the change; a change during a tone-mapping pass waits.
    void updateFrom(bool init, QObject *from);
    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(false, from); }};
};

#pragma once

#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

#include <QPointer>
#include <QThread>

class QLabel;
class QThread;
class lcOptions;
class mainWindow;
class processingProject;
class slider;
class toneMappingBranches;

/// The "Tone mapping" panel: thirteen sliders for the global, local-contrast and mask operators,
/// micro contrast, details and sharpness, and the local-contrast options box. Every change goes
/// straight into the current layer's record with only the tables it affects rebuilt.
class tonemappingGroup : public toolBox
{
    Q_OBJECT
  public:
    /// Slider rows, in grid order.
    enum row_t {
        compressionRow,
        gammaRow,
        lcStrengthRow,
        lcCompensationRow,
        lcHighlightsRow,
        lcShadowsRow,
        lcBlacknessRow,
        lcRangeRow,
        maskHighlightsRow,
        maskShadowsRow,
        lcMicroRow,
        lcDetailsRow,
        sharpnessRow,
        rowCount
    };

    tonemappingGroup(mainWindow *parent, processingProject *project, QString title, QWidget *holder = nullptr);

    /// Connects (on) or cuts the controls; live signals only with "Performance/LiveToneMapping".
    void connectSignals(bool on);
    /// Enables the five rows under Local Contrast with their labels and bracket only while the
    /// Local Contrast slider is above 0.
    void updateLocalContrastRowsEnabled();

    processingProject *project = nullptr;
    QPointer<mainWindow> window;
    slider *sliders[rowCount] = {};
    QLabel *labels[rowCount] = {};
    toneMappingBranches *localContrastBranches = nullptr;
    toneMappingBranches *maskBranches = nullptr;
    lcOptions *options = nullptr;
    /// The preparation thread a Regenerate started, until it has finished and deleted itself.
    QPointer<QThread> regenerationThread;
    /// The Local Contrast slider, whose value enables the rows under it.
    slider *thirdSlider = nullptr;

  signals:
    void paramsChanged(QObject *s);
    void newToHistory(QString txt);
    void removeLastFromHistory();

  public slots:
    void update(bool init);
    void update() { update(false); }
    void storeHistory(bool remLastFromHistory);
    void storeHistory() { storeHistory(false); }

  private:
    void startRegeneration(bool justMicro);
    /// The sliders into the current layer's record; from is the control that changed.
    void updateFrom(bool init, QObject *from);

    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(false, from); }};
};

#pragma once

#include "engine/core/rgblDouble.h"

#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class toneCurveToolArea;

/// Editor of a layer's four tone curves (L, R, G, B), one tab each, with interpolation buttons,
/// presets and resets. Channel -1 in its signals means all curves.
class toneCurveTool : public QWidget
{
    Q_OBJECT
  public:
    toneCurveTool();

    QTabWidget *tabs = nullptr;
    toneCurveToolArea *areas[4] = {nullptr, nullptr, nullptr, nullptr};
    QPushButton *presetButton = nullptr;
    QAction *presetActions[12] = {};
    QPushButton *splineButton = nullptr;
    QPushButton *linearButton = nullptr;
    QMenu *presetMenu = nullptr;

  signals:
    void curvesChanged(int channel);
    void curvesChangedLive(int channel);
    void changed(int channel, int reason);

  public slots:
    void setSampleValue(bool inImg, rgblDouble_t v);
    void resetCurve(int i, bool silent);
    void resetCurve(int i);
    void resetCurrentCurve();
    void resetAllCurves(bool silent);
    void resetAllCurves();
    void setWBpoints(double b, double w);

  private slots:
    void tabSwitched(int i);
    void modeToggle();
    void showPresetMenu();
    void presetActTriggered(int i);
    void curveChangedSlot();
    void curveChangedLiveSlot();
    void changedSlot(int reason);

  private:
    void redraw(toneCurveToolArea *area);
};

#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/core/selKneePoints.h"

#include <QWidget>

class QLabel;
class myQSlider;
class selectiveCurveToolArea;

/// Editor of one selective curve: the strip, a caption, a slider for the selected knee's width and
/// a reset button. Mode 0 hue, 1 brightness, 2 defringe hue weights (values at most 0.5 by pointer).
class selectiveCurveTool : public QWidget
{
    Q_OBJECT
  public:
    explicit selectiveCurveTool(int mode);

    /// Default slider value of a mode (knee width times 10).
    static int defaultSliderValue(int mode) { return mode == 1 ? 20 : 10; }

    /// Loads a knee list valid for the mode; false (and the knees unchanged) otherwise.
    bool setKneePointList(const selKneePointList_t &list);

    int mode = 0;
    QString hueCaption;
    QString brightnessCaption;
    QLabel *caption = nullptr;
    myQSlider *sigmaSlider = nullptr;
    selectiveCurveToolArea *area = nullptr;

  signals:
    // Connected by the colour saturation panel.
    void curveChanged();
    void curveChangedLive();
    void changed(int reason);

  public slots:
    void setSampleValue(bool inImg, rgblDouble_t v);
    void resetCurve(bool silent);
    void resetCurve();

  private slots:
    void curveChangedSlot();
    void curveChangedLiveSlot();
    void changeCurrentSigma(int v);
    void changeCurrentSigmaOnSlider(int index, selKneePoints_t k);
    void sigmaSliderReleased();
};

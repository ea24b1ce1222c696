#pragma once

#include "engine/core/rgblDouble.h"

#include <QWidget>

class NoWheelDoubleSpinBox;
class QPushButton;
class histogramToolArea;

/// Levels editor: the histogram with black- and white-point handles, and a row with the automatic
/// clipping lock, the two clip percentages, two eyedroppers and the no-clip and default-clip
/// buttons. With displayOnly just the histogram.
class histogramTool : public QWidget
{
    Q_OBJECT
  public:
    explicit histogramTool(bool displayOnly);
    ~histogramTool() override;

    /// Default clip percentages of the default-clip button.
    static constexpr double defaultBlackClip = 0.1;
    static constexpr double defaultWhiteClip = 0.2;

    /// Four 2048-bin double histograms (luminance, red, green, blue), kept, not copied.
    void setHistograms(const double *luminance, const double *red, const double *green, const double *blue);
    /// Tooltips of the clip boxes with the target percentages.
    void updateClipLabels(double black, double white);

    bool displayOnly = false;
    histogramToolArea *area = nullptr;
    QPushButton *lockButton = nullptr;
    NoWheelDoubleSpinBox *blackClipBox = nullptr;
    NoWheelDoubleSpinBox *whiteClipBox = nullptr;
    QPushButton *blackPointPicker = nullptr;
    QPushButton *whitePointPicker = nullptr;
    QPushButton *noClipButton = nullptr;
    QPushButton *defaultClipButton = nullptr;
    bool locked = true;

  signals:
    void sampleModeChanged(int mode);
    void pointsChanged();
    void pointsMoved();
    void pointsMovedLive();
    void lockChanged(bool set);
    void lockChangedHistory(bool set);
    void clipPercentageChanged(double b, double w);

  public slots:
    void lockClicked(bool dontToggle = false, bool silent = false);
    void setSampleValue(bool inImg, rgblDouble_t v);

  private slots:
    void clipPercentageChangeSlot();
    void setNoClipSlot();
    void setDefautSlot();
    void sampleModeChangedSlot();

  private:
    void setClipValues(double black, double white);
};

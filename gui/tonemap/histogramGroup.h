#pragma once

#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

class QCheckBox;
class histogramTool;
class processingProject;

/// The "Histogram, black && white point" panel: the levels tool kept in step with the current
/// layer's clipping and level fields, converting between level points and clip percentages through
/// the layer's mean cumulative histogram, with the two switches of the under- and overexposure marks.
class histogramGroup : public toolBox
{
    Q_OBJECT
  public:
    histogramGroup(processingProject *project, QString title, QWidget *parent = nullptr);

    /// Connects (on) or cuts the tool and the check boxes; live signals only with
    /// "Performance/LiveToneMapping".
    void connectSignals(bool on);

    /// Level bins of typed clip percentages over a 4,096-bin cumulative histogram (percent, rising):
    /// black = the first bin reaching b, white = the last bin at or below 100 - w, both within
    /// 0..4095 with black below white.
    static void clipBins(const double *cumulative, double b, double w, int *black, int *white);

    processingProject *project = nullptr;
    histogramTool *levelsEditor = nullptr;
    QCheckBox *underexposureCheck = nullptr;
    QCheckBox *overexposureCheck = nullptr;
    double s = 1.0;

  signals:
    void histogramPointsMoved(QObject *s);
    void histogramPointsMovedWithData(double b, double w);
    void toggleMarkOverUnder(bool en1, bool en2);
    void newToHistory(QString txt);

  public slots:
    void update(bool init);
    void update() { update(false); }
    void lockChange(bool set);
    void clipPercentageChangedSlot(double b, double w);
    void clipPointsChanged();
    void toggleMarkOverUnderSlot();
    void storeHistory();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void placeCheckBoxes();
    /// The points of the levels editor into the current layer; from is the control that moved them.
    void updateFrom(bool init, QObject *from);

    /// Clip percentages into the current layer and its points; from is the control that set them.
    void clipPercentageFrom(double b, double w, QObject *from);

    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(false, from); }};
    /// The newest percentages that arrived during a render, taken when it has ended.
    void takePendingClip(QObject *from);

    panelChangeDeferral deferredClip{this, [this](QObject *from) { takePendingClip(from); }};
    double pendingClip[2] = {0, 0};
};

#pragma once

#include <QVector>
#include <QWidget>

class QLabel;
class QPushButton;
class myQSlider;

/// Zoom control of the zoomable views: a slider over 125 zoom steps from 1 % to 400 %
/// (selectable from 5 %), the percentage, a 100 % button and a fit button.
class zoomWidget : public QWidget
{
    Q_OBJECT
  public:
    /// The bool is not read; callers pass false.
    zoomWidget(const QString &caption, bool);

    /// "Misc/ZoomWithCtrl" from the settings store: the wheel zooms only with Ctrl held.
    static void setZoomWithCtrl(bool on);
    static bool zoomWithCtrlSet();

    /// The percentage at which the whole image fits the view (100 without an image).
    void setFitScale(double percent);

    QVector<int> zoomSteps;
    int fitStep = 74;
    double fitScale = 100;
    int step100 = 74;
    myQSlider *zoomSlider = nullptr;
    QLabel *percentLabel = nullptr;
    QPushButton *button100 = nullptr;
    QPushButton *buttonFit = nullptr;
    int lastStep = -1;

  signals:
    /// The selected step's percentage / 100.
    void zoomChanged(double scale);

  public slots:
    /// Wheel over a view: dir steps for a vertical wheel (orientation 2).
    void incDecZoom(int dir, QPoint position, int orientation);
    void incZoom();
    void decZoom();
    void set100();
    void setFit();
    bool isFit() const;
    void updateZoom(int v);
};

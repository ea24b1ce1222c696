#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

class QPushButton;
class QScrollBar;
class rawLoadArea;
class spinner;
class zoomWidget;

/// The container of the load-option previews: the drawing area, two scroll bars, the background
/// toggle, the redraw timer and the busy spinner.
class rawLoadWorkspace : public QWidget
{
    Q_OBJECT
  public:
    explicit rawLoadWorkspace(QWidget *parent);
    ~rawLoadWorkspace() override;

    /// The eight background colours (checker grey 1, checker grey 2, empty grey), low byte first.
    static const uint32_t backgroundColours[8];

    /// Empties the area's image, clears the sample point and redraws.
    void resetView();
    /// The preview finished (with its success): draws it or the empty grey.
    void setImageShown(bool shown);
    /// Recomputes the scroll ranges and redraws.
    void updateScrollBars();
    /// Shows the busy spinner centred over the area.
    void showBusyIndicator();
    void hideBusyIndicator();
    /// The percentage at which the area's image fits (100 without an image).
    int fitPercent() const;

    bool zoomAtPoint = false;
    QTimer redrawTimer;
    zoomWidget *zoomControl = nullptr;
    QScrollBar *horizontalBar = nullptr;
    QScrollBar *verticalBar = nullptr;
    double viewOffsetX = 0, viewOffsetY = 0;
    QPushButton *backgroundButton = nullptr;
    rawLoadArea *area = nullptr;
    spinner *busySpinner = nullptr;

  signals:
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void acquireSample();

  public slots:
    void setScale(double s);
    void enableEyedropper(bool en, bool showArea);
    void toggleBackgroundColor();
    void scrollChanged(int value);
    void setScrollBars(int ox, int oy);
    void redrawOnTimer();
    void wheelScroll(int dir, QPoint, int orientation);
    void zoomInOut(int x, int y);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void applyBackground();
    void zoomTo(double newScale);
    void afterOffsets(int value);
};

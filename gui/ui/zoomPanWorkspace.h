#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPushButton;
class QScrollBar;
class QWheelEvent;
class spinner;
class zoomWidget;
class zoomPanArea;

/// The container of a dialog's zoomable picture: the dialog's drawing area with two scroll bars, the
/// background switch, the redraw timer (a full-quality render 200 ms after the last fast one) and a
/// busy spinner. It keeps the scroll ranges around the image, keeps the view centre through scale
/// changes, scrolls and zooms; the area draws and handles its own tools.
class zoomPanWorkspace : public QWidget
{
    Q_OBJECT
  public:
    ~zoomPanWorkspace() override;

    /// The eight background colours 0xRRGGBB: low and middle byte the checkerboard, high byte the fill.
    static const int backgroundColors[8];
    /// The interface pixel ratio the areas draw at.
    static double interfaceRatio();
    /// Runs draw(firstRow, rowEnd) over the rows [top, bottom) of a region `columns` wide: as one band
    /// on the calling thread for up to 65,535 pixels, else as one band per worker (the ideal thread
    /// count, at most 64 and "Performance/CoreCount") on the thread pool, waiting for all.
    static void renderBands(int top, int bottom, int columns, const std::function<void(int, int)> &draw);
    /// The wheel gesture of an area: false without a delta, else the direction (4 with the delta's
    /// sign) and the orientation (2 vertical, or 1 for a horizontal-only wheel).
    static bool wheelGesture(const QWheelEvent *event, int *direction, int *orientation);

    /// Recomputes the scroll ranges around the image and redraws (unless the canvas is stale).
    void updateScrollRanges();
    /// The percentage at which the image fits the area (100 without an image).
    virtual double fitPercent() const;
    /// Shows the busy spinner centred over the area.
    void showBusyIndicator();
    void hideBusyIndicator();

    QScrollBar *horizontalBar = nullptr;
    QScrollBar *verticalBar = nullptr;
    QPushButton *backgroundButton = nullptr;
    QTimer redrawTimer;
    spinner *busySpinner = nullptr;
    zoomWidget *zoom = nullptr;
    /// The view centre as scroll bar values; kept through scale changes.
    double centerX = 0, centerY = 0;
    /// The next scale change keeps the image point under the cursor in place (set by the wheel).
    bool zoomAtCursor = false;

  signals:
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();

  public slots:
    virtual void setScale(double s);
    void toggleBackgroundColor();
    void scrollChanged(int value);
    virtual void setScrollBars(int ox, int oy);
    void redrawOnTimer();
    virtual void zoomInOut(int x, int y);
    /// One notch scrolls by a share of the vertical bar's range, in both orientations, unless the
    /// wheel zooms ("Misc/ZoomWithCtrl" off, or Ctrl held).
    virtual void wheelScroll(int dir, QPoint pos, int orientation);
    /// Shows the image (or the fill in its place), renders fast, repaints and keeps the bars' values
    /// as the view centre.
    void setImageShown(bool shown);
    /// Forgets the image: an empty pyramid, the centre at 0, nothing shown.
    void clearImage();

  protected:
    explicit zoomPanWorkspace(QWidget *parent);
    /// Lays the area out with the bars and the switch, puts the spinner over it and connects its
    /// gestures; the dialog's constructor calls it once.
    void attachArea(zoomPanArea *area);
    /// Fast render of the current scroll position, repaint, and the full-quality render to follow.
    void redrawFast();
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    /// The bars' page steps are a tenth of their ranges (else Qt's default).
    bool pageStepFollowsRange = false;
    /// Logical pixels added to the area's extent in a wheel scroll step.
    int wheelExtentExtra = 0;

  private:
    void applyBackground();
    /// Sets the scale and puts the view back at the kept centre within the new scroll ranges.
    void rescale(double s);

    zoomPanArea *view = nullptr;
};

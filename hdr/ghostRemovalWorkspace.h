#pragma once

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QPushButton;
class QScrollBar;
class ghostRemovalArea;
class processingProject;
class spinner;
class zoomWidget;

/// The ghost-mask view of the manual ghost removal dialog: the drawing area, two scroll bars, the
/// background switch, the redraw timer (a full-quality render 200 ms after the last fast one) and a
/// busy spinner.
class ghostRemovalWorkspace : public QWidget
{
    Q_OBJECT
  public:
    explicit ghostRemovalWorkspace(QWidget *parent);
    ~ghostRemovalWorkspace() override;

    /// The eight background colours 0xRRGGBB: low and middle byte the checkerboard, high byte the fill.
    static const int backgroundColors[8];

    /// Recomputes the scroll ranges around the image and redraws (unless the canvas is stale).
    void updateScrollRanges();
    /// Forgets the image: empty pyramid, origin 0, nothing shown.
    void clearImage();
    /// Shows the image, or the plain fill in its place, and redraws.
    void setImagePresent(bool present);
    /// The percentage at which the image fits the area (100 without an image).
    double fitPercent() const;

    ghostRemovalArea *area = nullptr;
    QScrollBar *horizontalBar = nullptr;
    QScrollBar *verticalBar = nullptr;
    QPushButton *backgroundButton = nullptr;
    QTimer redrawTimer;
    spinner *busySpinner = nullptr;
    zoomWidget *zoom = nullptr;
    processingProject *project = nullptr;
    double centerX = 0, centerY = 0;
    bool zoomAtCursor = false;

  signals:
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void painted(QRect region);
    void paintingFinished();
    void mouseMoved(int imgX, int imgY, bool inImg);
    void maskChanged(int x, int y, bool inImg);

  public slots:
    void setScale(double s);
    void toggleBackgroundColor();
    void scrollChanged(int value);
    void setScrollBars(int ox, int oy);
    void redrawOnTimer();
    void paintingFinishedSlot();
    void wheelScroll(int dir, QPoint, int orientation);
    void zoomInOut(int x, int y);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void applyBackground();
    void redrawFast();
};

#pragma once

#include <QRect>
#include <QRectF>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

class QImage;
class QTimer;

/// The small overview of the whole image in the bottom-right corner of the image view: a thumbnail
/// with a white and black frame around the part the view shows. Dragging the frame moves the view,
/// a press outside it centres the view there, the wheel zooms around the pointed place. The view
/// container feeds it the thumbnail and the visible rectangle and decides whether it may show; it
/// hides itself after a delay.
class navigator : public QWidget
{
    Q_OBJECT

  public:
    explicit navigator(QWidget *parent);
    ~navigator() override;

    /// Takes an 8-bit RGB thumbnail of w x h standing for an image sourceWidth pixels wide; no
    /// thumbnail (and hidden) for null bytes or a size that is not positive.
    void setImage(const uint8_t *bytes, int w, int h, int sourceWidth);
    /// Decides whether to show, sizes and places the navigator.
    void updatePlacement();
    /// Thumbnail pixels per image pixel (1.0 without a source width).
    double scale() const;
    /// The thumbnail area: the widget shrunk by twice the frame width.
    QRect innerRect() const;
    /// Geometry constants of the interface scale in force.
    static int margin();
    static int maximumThumbnailWidth();
    static int maximumThumbnailHeight();
    static int navigatorFrameWidth();

    QTimer *hideTimer = nullptr;
    bool enabled = false;
    /// Asked before the navigator shows: its owner makes the thumbnail anew when the image changed
    /// since (a view where the image fits never shows it).
    std::function<void()> thumbnailWanted;
    bool zoomTriggered = false; ///< the last showing came from a zoom
    QImage thumbnail;           ///< null while there is none
    QRectF frameRect;
    QRectF innerFrameRect;
    int sourceWidth = 0;
    bool dragging = false;
    int grabOffsetX = 0, grabOffsetY = 0;
    QRect viewRect;

  signals:
    void viewportSet(QRect viewRect);
    void wheelMoved(QRect viewRect, QWheelEvent event);

  public slots:
    void setRect(QRect viewRect);

  private slots:
    void hideOnTimer();

  protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    /// Sizes and moves the navigator into the parent's bottom-right corner; false when the parent
    /// is too small (size and position stay).
    bool placeInParent();
    void centreViewRectAt(int cx, int cy);
    void restartHideTimer();
};

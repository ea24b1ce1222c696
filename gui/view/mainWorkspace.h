#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/image/transformParams.h"
#include "engine/view/cropRect.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>

class QPushButton;
class QScrollBar;
class QTimer;
class mainImageArea;
class navigator;
class processingProject;
class spinner;
class zoomWidget;
struct pyramid;

/// The widget in the centre of the main window: the image view with its scroll bars, a button that
/// cycles the background colour, the overview navigator and a busy spinner. It decides the view's
/// zoom and scroll position, turns scrolling, zooming and resizing into a fast redraw at once and a
/// full-quality one 450 ms after the last event, relays the view's signals to the main window, and
/// offers the slots through which the crop panel, the layers panel and the main window drive the
/// view.
class mainWorkspace : public QWidget
{
    Q_OBJECT

  public:
    mainWorkspace(processingProject *project, QWidget *parent);
    ~mainWorkspace() override;

    /// Shows a project pyramid (float or 16-bit RGB); the view keeps a non-owning copy of its
    /// descriptor. name is the caption shown beside "Before" in split view.
    void setImage(const pyramid &image, const QString &name);
    /// Shows no image.
    void clearImage();
    /// Fast redraw; imageShown tells whether the image area shows the image or the background grey.
    void refreshView(bool imageShown);
    /// Shows the busy spinner in the middle of the view (the main window hides it).
    void showSpinner();
    /// Re-fits the crop rectangle over the whole image in crop mode and redraws.
    void refreshCropArea();
    /// Propagates healing edits to the lower pyramid levels and clears the stroke.
    void commitPainting();
    /// The visible part of the image in level-0 pixels.
    QRect viewportRect() const;
    /// The zoom in percent at which a picture of w x h pixels fits the view; 100 while either is empty.
    double fitPercent(int w, int h) const;
    void setZoomControl(zoomWidget *control);
    /// Recomputes the scroll ranges after a zoom, image change or resize, and redraws.
    void updateViewport();
    /// Between these, view changes (a zoom, a new image) only note that the view changed; the end
    /// of the outermost pair brings the view up to date once. For a run of changes made together,
    /// of which only the last is ever seen.
    void beginViewChanges();
    void endViewChanges();
    /// Enables the navigator when an image is shown and does not fit (or it is always wanted).
    void updateNavigatorVisibility();
    /// The navigator's hide delay in milliseconds for "Misc/NavigatorHideDelay".
    static int navigatorHideDelay();

    QString imageName;
    bool keepCursorPoint = false; ///< the next setScale keeps the image point under the pointer in place
    bool suppressViewportSignal = false;
    navigator *navigatorWidget = nullptr;
    QByteArray resultThumbnail; ///< 8-bit RGB picture of the tone-mapped result for the navigator
    int32_t resultThumbnailWidth = -1, resultThumbnailHeight = -1, resultImageWidth = 0;
    QTimer *redrawTimer = nullptr;
    int viewChangeDepth = 0;      ///< open beginViewChanges
    bool viewChangeWaits = false; ///< a view change came while one was open
    /// The image changed since the navigator's thumbnail was made: it is made again when the
    /// navigator is about to show (navigator::thumbnailWanted).
    bool navigatorThumbnailStale = false;
    bool toneMappingView = false; ///< the view shows the live tone-mapped result
    zoomWidget *zoomControl = nullptr;
    QScrollBar *hScrollBar = nullptr, *vScrollBar = nullptr;
    double scrollX = 0.0, scrollY = 0.0;
    QPushButton *backgroundButton = nullptr;
    mainImageArea *imageArea = nullptr;
    processingProject *project = nullptr;
    QList<int32_t> backgroundColors;
    spinner *busySpinner = nullptr;

    // The main window's names for state that lives in the view or here.
    navigator *navigatorOverlay = nullptr; ///< the same object as navigatorWidget
    bool &startHint;                       ///< the view's viewEmpty
    int32_t &splitViewMode;                ///< the view's splitViewMode

  signals:
    void clickedEmpty();
    void wheelChanged(int direction, QPoint pos, int orientation);
    void imagesDropped(QStringList list);
    void cropApplied(cropRect rect);
    void cropAbandoned();
    void cropAreaChanged(cropRect rect);
    void sampleAbandoned();
    void mouseMoved(bool inImg, rgblDouble_t v, rgblDouble_t vHdr);
    void sampleTaken(int mode, int src, rgblDouble_t sampleValue);
    void cropAngleChanged(double angle);
    void distortionValueChanged(double valueX, double valueY);
    void centerMoved(double x, double y);
    void perspectiveValueChanged(double valueX, double valueY);
    void maskPaintingFinished();
    void healPaintingFinished(QRect rect);
    /// A healing stroke began (the healing panel's buttons come alive with the first one).
    void healingStrokeStarted();
    void viewportChanged(QRect viewRect);
    void wheelMoved(QRect viewRect, QWheelEvent e);

  public slots:
    void setNavigatorAlwaysVisible(bool en);
    void refreshNavigator();
    void resetCropSettings();
    void applyCropping();
    void setScale(double s);
    void redraw(bool getViewPort = false);
    void setCropSize(int width, int height);
    void setCropSize(int width, int height, bool redraw);
    void setGuidelines(int type);
    void setGuidelines(int type, bool redraw);
    void setParams(transformParams_t tp);
    void setParams(transformParams_t tp, bool redraw);
    void setLiveAutoCrop(bool checked);
    void autoSelectCropArea();
    void wheelScroll(int dir, QPoint pos, int orientation);
    void showLayerMasks(bool disable);
    void setViewport(QRect viewRect, bool refresh = true);
    void moveWheel(QRect viewRect, QWheelEvent e);
    void currentLayerChangedSlot(int previous);
    void redrawOnTimer(bool forceDisableResample = true);

  private slots:
    void toggleBackgroundColor();
    void scrollChanged(int value);
    void setScrollBars(int ox, int oy, bool refresh = true);
    void cropAngleChangedSlot(double angle);
    void distortionValueChangedSlot(double valueX, double valueY);
    void perspectiveValueChangedSlot(double valueX, double valueY);
    void centerMovedSlot();
    void zoomInOut(int x, int y);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;

  private:
    void applyBackgroundColor();
    /// The scroll ranges of the view's zoom and image, with the bars' signals blocked.
    void updateScrollRanges();
    void redrawAfterViewChange();
    void finishViewChange();
    void geometryRedraw(bool refit);
    void showNavigatorForScroll();
    void renderAndRepaint(bool fast, bool refillCaches = false);
    bool liveWhileZooming() const;
    bool resampleFollowUp() const;
    void updateHealedLevels();
    /// The view's colour-sampling kernels for its current zoom.
    void buildSampleKernels();
    /// Makes the navigator's thumbnail of the image shown (or of the tone-mapped result).
    void makeNavigatorThumbnail();
};

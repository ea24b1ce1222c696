#pragma once

#include "engine/image/pyramid.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>

class processingProject;
class zoomPanWorkspace;

/// The drawing surface of a dialog's zoomable picture: the view state its zoomPanWorkspace scrolls
/// and zooms, the canvas made anew at the first paint after a resize, the banded render with the
/// checkerboard around the image, panning and the wheel. Each dialog's area draws the image its own
/// way, paints its marks over it and handles its tools. The pyramid is a copy of the dialog's
/// descriptor; the area never frees its buffers.
class zoomPanArea : public QWidget
{
    Q_OBJECT
  public:
    /// What every band of a render shares; each area's band record starts with it.
    struct band_t {
        uint8_t *bits = nullptr;            ///< B, G, R, A rows of `width` pixels
        int width = 0, height = 0;          ///< canvas size, device pixels
        int firstColumn = 0, columnEnd = 0; ///< the band's columns [first, end)
        int firstRow = 0, rowEnd = 0;       ///< the band's rows [first, end)
        int left = 0, top = 0;              ///< device position of the image's top-left corner
        double scale = 1.0;
        uint8_t background[3] = {}; ///< checker shade 1, checker shade 2, fill
        int checkerCell = 16;       ///< side of a checkerboard square, device pixels
        int checkerPhase = 1;       ///< 1: the top-left square takes shade 2; 0: shade 1
        bool imageShown = false;
        bool smooth = false;
        void *displayTransform = nullptr; ///< converts each row's image pixels in place; null: none
    };

    /// The project's 8-bit BGRA display transform while colour management is on, else null.
    static void *displayTransformOf(processingProject *project);
    /// Converts count BGRA pixels in place with a display transform.
    static void toDisplay(void *transform, uint8_t *pixels, int count);
    /// zoomPanWorkspace::renderBands over the rows of a band record, each band with its own copy.
    template <class Band, class Draw> static void renderBandsOf(const Band &record, Draw draw)
    {
        bandsOver(record.firstRow, record.rowEnd, record.columnEnd - record.firstColumn,
                  [&record, &draw](int first, int end) {
                      Band b = record;
                      b.firstRow = first;
                      b.rowEnd = end;
                      draw(b);
                  });
    }
    /// The level a band reads at `scale`: the coarsest built level still at least as fine as the
    /// zoom (*factor receives 2^level). Smooth sampling is turned off while the first reduced level
    /// is not built under a zoom below 1. `needValid`: a built level also has its valid flag.
    static int displayLevel(const pyramid &image, double scale, int *factor, bool *smooth = nullptr,
                            bool needValid = true);

    /// Draws the band: the checkerboard outside the image (everywhere when `drawable` is false), the
    /// fill over the image while it is hidden, else pixel(x, y, X, Y, px), which writes B, G, R at px
    /// for the level-0 image point (X, Y) and returns false to end the band there.
    template <class Pixel>
    static void drawBand(const band_t &b, int imageWidth, int imageHeight, bool drawable, Pixel &&pixel)
    {
        for (int y = b.firstRow; y < b.rowEnd; ++y) {
            uint8_t *row = b.bits + int64_t(y) * b.width * 4;
            const double Y = (y - b.top) / b.scale;
            int firstImage = -1, lastImage = -1;
            for (int x = b.firstColumn; x < b.columnEnd; ++x) {
                uint8_t *px = row + x * 4;
                px[3] = 255;
                const double X = (x - b.left) / b.scale;
                if (X < 0 || Y < 0 || X >= imageWidth || Y >= imageHeight || !drawable) {
                    px[0] = px[1] = px[2] = b.background[(x / b.checkerCell + y / b.checkerCell + b.checkerPhase) % 2];
                    continue;
                }
                if (!b.imageShown) {
                    px[0] = px[1] = px[2] = b.background[2];
                    continue;
                }
                if (firstImage < 0)
                    firstImage = x;
                lastImage = x;
                if (!pixel(x, y, X, Y, px))
                    return;
            }
            if (b.displayTransform && firstImage >= 0)
                toDisplay(b.displayTransform, row + firstImage * 4, lastImage - firstImage + 1);
        }
    }

    explicit zoomPanArea(zoomPanWorkspace *workspace);
    ~zoomPanArea() override;

    /// Renders the whole canvas; fast asks for nearest sampling (unless live anti-aliasing).
    virtual void render(bool fast) = 0;
    /// Device position of the image's left (top) edge: floor(W / 2 - scale originX - scrollX).
    virtual int originLeft() const;
    virtual int originTop() const;
    /// The level-0 image point under a widget position (logical pixels), rounded to the nearest.
    QPoint imagePointAt(QPointF position) const;
    bool insideImage(QPoint point) const;
    int imageWidth() const { return image.levels[0].width; }
    int imageHeight() const { return image.levels[0].height; }
    /// A canvas of the widget's present size exists.
    bool canvasReady() const;
    /// The shared part of a band record over the device rectangle `target` of the canvas.
    band_t bandOver(const QRect &target, bool smooth);

    zoomPanWorkspace *workspace = nullptr;
    pyramid image;
    double scale = 1.0;           ///< device pixels per level-0 image pixel
    int originX = 0, originY = 0; ///< image point at the canvas centre while the offsets are 0
    int scrollX = 0, scrollY = 0; ///< scroll offsets, device pixels
    int cursorX = 0, cursorY = 0; ///< image point under the pointer, kept for zooming at it
    bool imageShown = false;
    bool canvasStale = true; ///< the canvas is made anew at the next paint
    bool liveAntiAliasing = false;
    bool panning = false;
    uint8_t background[3] = {0x28, 0x30, 0x40}; ///< checker shade 1, checker shade 2, fill
    QImage canvas;
    int logicalWidth = 0, logicalHeight = 0; ///< widget size when the canvas was made
    int deviceWidth = 0, deviceHeight = 0;   ///< canvas size

  signals:
    void offsetsChanged(int ox, int oy);
    void wheelChanged(int direction, QPoint pos, int orientation);
    void clicked();
    void dblClick(int x, int y);

  protected:
    /// Starts panning from a device position with the scroll offsets it moves from.
    void startPan(QPoint devicePosition, int fromScrollX, int fromScrollY);
    /// Asks for the offsets that keep the pressed point under the pointer (device position).
    void panTo(QPointF devicePosition);
    /// The wheel turned over a widget position: keeps the image point under it for the zoom.
    virtual void trackPointer(QPointF position);
    /// The canvas was made anew at the paint: renders it (fast).
    virtual void canvasMade();
    /// What the paint shows.
    virtual const QImage &shownImage() const { return canvas; }
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    static void bandsOver(int top, int bottom, int columns, const std::function<void(int, int)> &draw);
    QPoint panStart;
    int panScrollX = 0, panScrollY = 0;
};

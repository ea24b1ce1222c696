// The shared scroll-and-zoom container of the dialogs' picture views, over a plain test area: bands
// cover every row once, the scroll ranges reach the image edges, a scale change keeps the view
// centre (or the point under the cursor) in place, and each fast render is followed by one of full
// quality unless live anti-aliasing is on.
#include "gui/ui/zoomPanWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/pyramid.h"
#include "gui/ui/zoomPanArea.h"
#include "tests/support/testSupport.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace
{

/// An area that draws nothing, keeps its canvas state as the test sets it and records the renders
/// asked of it.
class testArea : public zoomPanArea
{
  public:
    explicit testArea(zoomPanWorkspace *owner) : zoomPanArea(owner)
    {
        canvasStale = false;
        liveAntiAliasing = false;
    }
    void render(bool fast) override { renders.push_back(fast); }
    void paintEvent(QPaintEvent *) override {}
    void resizeEvent(QResizeEvent *event) override { QWidget::resizeEvent(event); }
    std::vector<bool> renders;
};

/// A container over a test area whose view state the test reads and sets by the names below.
class testWorkspace : public zoomPanWorkspace
{
  public:
    explicit testWorkspace(int imageWidth, int imageHeight)
        : zoomPanWorkspace(nullptr), area(new testArea(this)), image(area->image), scale(area->scale),
          originX(area->originX), originY(area->originY), scrollX(area->scrollX), scrollY(area->scrollY),
          cursorX(area->cursorX), cursorY(area->cursorY), stale(area->canvasStale), live(area->liveAntiAliasing),
          background(area->background), renders(area->renders)
    {
        image.levels[0].width = imageWidth;
        image.levels[0].height = imageHeight;
        originX = imageWidth / 2;
        originY = imageHeight / 2;
        attachArea(area);
    }

    /// The image point at the centre of the view (device pixels = logical at ratio 1).
    double centreImageX() const { return originX + scrollX / scale; }
    double centreImageY() const { return originY + scrollY / scale; }
    /// Where an image column lies in the view.
    double viewX(double imageX) const { return area->width() / 2.0 + (imageX - originX) * scale - scrollX; }
    double viewY(double imageY) const { return area->height() / 2.0 + (imageY - originY) * scale - scrollY; }

    testArea *area;
    pyramid &image;
    double &scale;
    int &originX, &originY, &scrollX, &scrollY, &cursorX, &cursorY;
    bool &stale, &live;
    uint8_t (&background)[3];
    std::vector<bool> &renders;
};

class zoomPanWorkspaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        qputenv("HOME", scratchDir().toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        store->devicePixelRatio = 1.0;
        store->performance.coreCount = 4;
    }
    void TearDown() override
    {
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    /// A 400 x 300 image in a view whose area is 200 x 150 logical pixels.
    std::unique_ptr<testWorkspace> makeView()
    {
        auto w = std::make_unique<testWorkspace>(400, 300);
        w->resize(200 + w->verticalBar->sizeHint().width(), 150 + w->horizontalBar->sizeHint().height());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->updateScrollRanges();
        w->renders.clear();
        return w;
    }

    std::unique_ptr<programOptionsSettings> store;
    QByteArray savedHome;
};

} // namespace

TEST_F(zoomPanWorkspaceTest, bandsDrawEveryRowOnceAndSmallRegionsStayOnTheCallingThread)
{
    struct case_t {
        int top, bottom, columns;
        bool split; ///< more than 65,535 pixels: several bands on the pool
    } cases[] = {
        {0, 1, 1, false},    {5, 6, 65535, false}, {10, 20, 6553, false},
        {0, 256, 256, true}, {3, 1003, 800, true}, {0, 3, 40000, true}, // fewer rows than workers: one band per row
        {7, 7, 100, false},                                             // nothing to draw
    };
    for (const case_t &c : cases) {
        std::mutex lock;
        std::vector<int> hits(size_t(std::max(0, c.bottom)) + 8, 0);
        std::set<QThread *> threads;
        int bands = 0;
        zoomPanWorkspace::renderBands(c.top, c.bottom, c.columns, [&](int first, int end) {
            std::lock_guard<std::mutex> hold(lock);
            ++bands;
            threads.insert(QThread::currentThread());
            for (int row = first; row < end; ++row)
                ++hits[size_t(row)];
        });
        for (int row = 0; row < int(hits.size()); ++row)
            EXPECT_EQ(hits[size_t(row)], row >= c.top && row < c.bottom ? 1 : 0)
                << "rows " << c.top << ".." << c.bottom << ", row " << row;
        if (!c.split) {
            EXPECT_LE(bands, 1);
            EXPECT_TRUE(threads.empty() || *threads.begin() == QThread::currentThread());
        } else if (QThread::idealThreadCount() > 1) {
            EXPECT_EQ(bands, std::min({QThread::idealThreadCount(), 4, c.bottom - c.top}));
        }
    }
}

TEST_F(zoomPanWorkspaceTest, wheelGestureTakesTheVerticalDeltaFirst)
{
    struct case_t {
        QPoint delta;
        bool seen;
        int direction, orientation;
    } cases[] = {
        {{0, 120}, true, 4, 2},  {{0, -15}, true, -4, 2},   {{90, 0}, true, 4, 1},
        {{-90, 0}, true, -4, 1}, {{40, -120}, true, -4, 2}, {{0, 0}, false, 0, 0},
    };
    for (const case_t &c : cases) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), c.delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        int direction = 0, orientation = 0;
        ASSERT_EQ(zoomPanWorkspace::wheelGesture(&event, &direction, &orientation), c.seen);
        if (c.seen) {
            EXPECT_EQ(direction, c.direction);
            EXPECT_EQ(orientation, c.orientation);
        }
    }
}

TEST_F(zoomPanWorkspaceTest, scrollRangesReachTheImageEdgesAndZoomKeepsTheCentre)
{
    auto w = makeView();
    ASSERT_EQ(w->area->width(), 200);
    ASSERT_EQ(w->area->height(), 150);
    // At either end of a bar the image edge lies 20 device pixels inside the view edge.
    QScrollBar *h = w->horizontalBar, *v = w->verticalBar;
    w->setScrollBars(h->minimum(), v->minimum());
    EXPECT_NEAR(w->viewX(0), 20, 1);
    EXPECT_NEAR(w->viewY(0), 20, 1);
    w->setScrollBars(h->maximum(), v->maximum());
    EXPECT_NEAR(w->viewX(400), 200 - 20, 1);
    EXPECT_NEAR(w->viewY(300), 150 - 20, 1);

    // A scale change keeps the image point at the view centre.
    w->setScrollBars(30, -20);
    const double cx = w->centreImageX(), cy = w->centreImageY();
    EXPECT_DOUBLE_EQ(cx, 230);
    EXPECT_DOUBLE_EQ(cy, 130);
    for (double s : {2.0, 1.5, 3.0, 1.0}) { // the image stays larger than the view
        w->setScale(s);
        EXPECT_EQ(w->scale, s);
        EXPECT_NEAR(w->centreImageX(), cx, 1 / s) << "scale " << s;
        EXPECT_NEAR(w->centreImageY(), cy, 1 / s) << "scale " << s;
        EXPECT_EQ(w->scrollX, h->value());
        EXPECT_EQ(w->scrollY, v->value());
    }

    // Zooming at the cursor keeps the image point under it in place, once.
    w->cursorX = 250;
    w->cursorY = 170;
    const double px = w->viewX(250), py = w->viewY(170);
    w->zoomAtCursor = true;
    w->setScale(2.0);
    EXPECT_FALSE(w->zoomAtCursor);
    EXPECT_NEAR(w->viewX(250), px, 1);
    EXPECT_NEAR(w->viewY(170), py, 1);

    // An image smaller than the view has nowhere to scroll: the centre goes back to 0.
    w->setScale(0.25);
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_EQ(h->maximum(), 0);
    EXPECT_EQ(v->maximum(), 0);
    EXPECT_EQ(w->centerX, 0);
    EXPECT_EQ(w->centerY, 0);
    EXPECT_NEAR(w->fitPercent(), std::min(200 * 100.0 / 410, 150 * 100.0 / 310), 1e-9);
}

TEST_F(zoomPanWorkspaceTest, aFastRenderIsFollowedByOneOfFullQualityUnlessLiveOrStale)
{
    auto w = makeView();
    w->setScrollBars(10, 10);
    ASSERT_EQ(w->renders, std::vector<bool>{true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->renders.size() == 2 && !w->redrawTimer.isActive(); }, 30000));
    EXPECT_EQ(w->renders, (std::vector<bool>{true, false}));

    // Several fast renders in a row: one full-quality render after the last.
    w->renders.clear();
    w->horizontalBar->setValue(20);
    w->horizontalBar->setValue(30);
    w->verticalBar->setValue(15);
    // The full-quality render has come once the redraw timer has fired and nothing armed it again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->renders.size() >= 4 && !w->redrawTimer.isActive(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->renders, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(w->centerX, 30);
    EXPECT_EQ(w->centerY, 15);

    // Live anti-aliasing: the fast render is the last, no full-quality one is even scheduled.
    w->live = true;
    w->renders.clear();
    w->horizontalBar->setValue(40);
    EXPECT_FALSE(w->redrawTimer.isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(w->renders, std::vector<bool>{true});

    // While the canvas waits to be rebuilt, scrolling draws nothing and schedules nothing.
    w->stale = true;
    w->renders.clear();
    w->horizontalBar->setValue(50);
    w->updateScrollRanges();
    EXPECT_FALSE(w->redrawTimer.isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->renders.empty());
}

// The band loop the four dialog areas share: the checkerboard of both phases outside the image (and
// over an image without pixels), the fill over a hidden image, the image point handed to the area,
// and a band that ends where the area says so.
TEST_F(zoomPanWorkspaceTest, bandsShadeTheCheckerboardByPhaseAndHandOverImagePoints)
{
    const int W = 70, H = 40, imageWidth = 30, imageHeight = 20, left = 20, top = 10;
    struct case_t {
        int phase;
        bool shown, drawable;
    };
    for (const case_t c :
         {case_t{1, true, true}, case_t{0, true, true}, case_t{1, false, true}, case_t{0, true, false}}) {
        std::vector<uint8_t> bits(W * H * 4, 0);
        zoomPanArea::band_t b;
        b.bits = bits.data();
        b.width = W;
        b.height = H;
        b.columnEnd = W;
        b.rowEnd = H;
        b.left = left;
        b.top = top;
        b.background[0] = 11;
        b.background[1] = 22;
        b.background[2] = 33;
        b.checkerPhase = c.phase;
        b.imageShown = c.shown;
        zoomPanArea::drawBand(b, imageWidth, imageHeight, c.drawable, [](int, int, double X, double Y, uint8_t *px) {
            px[0] = uint8_t(X);
            px[1] = uint8_t(Y);
            px[2] = 99;
            return true;
        });
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t *px = &bits[(y * W + x) * 4];
                const bool inside = x >= left && x < left + imageWidth && y >= top && y < top + imageHeight;
                // The dialogs' checkerboards: the load previews, alignment and lens views start the
                // top-left square with the second shade, the ghost-mask view with the first.
                const int shade =
                    c.phase == 1 ? ((y / 16) % 2 + ((x / 16) % 2 == 0 ? 1 : 0)) % 2 : ((x / 16) + (y / 16)) % 2;
                uint8_t expected[3] = {b.background[shade], b.background[shade], b.background[shade]};
                if (inside && c.drawable && !c.shown)
                    expected[0] = expected[1] = expected[2] = 33;
                else if (inside && c.drawable)
                    expected[0] = uint8_t(x - left), expected[1] = uint8_t(y - top), expected[2] = 99;
                ASSERT_EQ(px[3], 255) << x << "," << y;
                ASSERT_EQ(std::vector<uint8_t>(px, px + 3), std::vector<uint8_t>(expected, expected + 3))
                    << "phase " << c.phase << " shown " << c.shown << " drawable " << c.drawable << " at " << x << ","
                    << y;
            }
    }

    // An area that refuses a pixel ends the band there: nothing after it is written.
    std::vector<uint8_t> bits(W * H * 4, 0);
    zoomPanArea::band_t b;
    b.bits = bits.data();
    b.width = W;
    b.height = H;
    b.columnEnd = W;
    b.rowEnd = H;
    b.left = left;
    b.top = top;
    b.imageShown = true;
    zoomPanArea::drawBand(b, imageWidth, imageHeight, true, [](int, int, double, double, uint8_t *) { return false; });
    const int stop = (top * W + left) * 4;
    EXPECT_EQ(bits[stop - 1], 255) << "the checkerboard before the first image pixel is drawn";
    EXPECT_EQ(bits[stop + 3], 255);
    EXPECT_TRUE(std::all_of(bits.begin() + stop + 4, bits.end(), [](uint8_t v) { return v == 0; }));
}

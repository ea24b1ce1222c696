#pragma once

#include "engine/core/processGlobals.h"
#include "gui/core/skin.h"
#include "gui/ui/zoomWidget.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "gui/view/navigator.h"
#include "tests/view/viewTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

/// A shown workspace over a test project, wired to a zoom control the way the main window wires
/// them, at 100 % interface scale and pixel ratio 1. Images are synthetic pyramids owned here.
class workspaceFixture : public viewProjectFixture
{
  protected:
    void SetUp() override
    {
        viewProjectFixture::SetUp();
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        initSkinResources();
        store->performance.liveToneMappingWhileZoomingAndPanning = false;
        store->performance.liveAntiAliasing = false;
        store->misc.showNavigator = 2;
        store->misc.navigatorHideDelay = 1;
        store->misc.navigatorAlwaysVisible = false;
        store->misc.zoomWithCtrl = false;
        zoomWidget::setZoomWithCtrl(false);
    }

    void TearDown() override
    {
        space.reset();
        zoom.reset();
        image.release();
        viewProjectFixture::TearDown();
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        zoomWidget::setZoomWithCtrl(false);
    }

    /// Builds the workspace (after the settings are as the test wants them) and shows it.
    mainWorkspace *makeWorkspace(int width = 500, int height = 400)
    {
        zoom.reset(new zoomWidget(QString(), false));
        space.reset(new mainWorkspace(project.get(), nullptr));
        QObject::connect(space.get(), &mainWorkspace::wheelChanged, zoom.get(), &zoomWidget::incDecZoom);
        QObject::connect(zoom.get(), &zoomWidget::zoomChanged, space.get(), &mainWorkspace::setScale);
        space->setZoomControl(zoom.get());
        space->resize(width, height);
        space->show();
        settle();
        return space.get();
    }

    /// A 16-bit RGB image whose level-0 pixel (x, y) holds R = x, G = y (so a canvas pixel tells
    /// which image pixel it shows) and B = 1000; the lower levels are built by the pyramid.
    void makeCoordinateImage(int w, int h, int levels = 4)
    {
        image.release();
        ASSERT_TRUE(image.makePyramid(w, h, levels, 2, 3));
        uint16_t *data = image.levels[0].usData;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint16_t *p = data + (int64_t(y) * w + x) * 3;
                p[0] = uint16_t(x);
                p[1] = uint16_t(y);
                p[2] = 1000;
            }
        image.updateLevels(0);
        project->width = w;
        project->height = h;
    }

    /// Shows the fixture's image as the view's image.
    void showImage()
    {
        space->setImage(image, QStringLiteral("test image"));
        space->imageArea->viewEmpty = false;
        space->refreshView(true);
        settle();
    }

    /// Lets pending paints and layouts run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    /// A fast or full render of the view now, under the display lock.
    void renderNow(bool fast)
    {
        QMutexLocker lock(&displayMutex);
        space->imageArea->render(fast, false, 0, false);
    }

    /// The RGBA64 pixel of the view's canvas at (x, y).
    QRgba64 canvasAt(int x, int y) const { return space->imageArea->displayImage->pixelColor(x, y).rgba64(); }

    pyramid image{};
    std::unique_ptr<zoomWidget> zoom;
    std::unique_ptr<mainWorkspace> space;
};

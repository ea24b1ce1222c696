#include "tests/view/workspaceFixture.h"

#include <QDir>
#include <QPainter>
#include <QSet>

// The real photograph of these pictures.
const char *const photoSample = "brackets/handheld_venice_canon_t2i/IMG_4209.jpg";

class viewPicture : public workspaceFixture
{
  protected:
    /// Loads the sample into the fixture's image as 16-bit RGB with all its levels.
    QImage loadPhoto()
    {
        const QImage photo = QImage(samplePath(photoSample)).convertToFormat(QImage::Format_RGB888);
        EXPECT_FALSE(photo.isNull());
        image.release();
        const int w = photo.width(), h = photo.height();
        // Levels down to about 300 pixels, as the project builds them (its smallest level is the
        // preview the navigator shows).
        int levels = 1;
        while ((w >> levels) >= 300)
            ++levels;
        EXPECT_TRUE(image.makePyramid(w, h, levels, 2, 3));
        for (int y = 0; y < h; ++y) {
            const uchar *line = photo.constScanLine(y);
            for (int x = 0; x < w * 3; ++x)
                image.levels[0].usData[int64_t(y) * w * 3 + x] = uint16_t(line[x] * 257);
        }
        image.updateLevels(0);
        project->width = w;
        project->height = h;
        return photo;
    }
};

namespace
{
// Saves the grab in the test's folder (and in $LUMETRA_KEEP_PICTURES when set) and reads it back.
QImage savedGrab(QWidget *widget, const QString &folder, const QString &name)
{
    const QPixmap grab = widget->grab();
    const QString path = folder + "/" + name;
    EXPECT_TRUE(grab.save(path));
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        grab.save(QString::fromLocal8Bit(keep) + "/" + name);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

int distinctColours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QRect areaIn(QWidget *outer, QWidget *inner)
{
    return QRect(inner->mapTo(outer, QPoint()), inner->size());
}
} // namespace

// The empty view: a checkerboard with the hint box and its text in the middle.
TEST_F(viewPicture, emptyViewShowsTheHint)
{
    makeWorkspace(640, 420);
    const QImage shot = savedGrab(space.get(), root, "empty view.png");
    mainImageArea *view = space->imageArea;
    const QRect area = areaIn(space.get(), view);
    const QPoint c = area.center();
    // The corners are plain checkerboard: two greys at most.
    EXPECT_LE(distinctColours(shot, QRect(area.topLeft(), QSize(60, 60))), 2);
    // The hint box holds antialiased text: many shades.
    EXPECT_GT(distinctColours(shot, QRect(c.x() - 150, c.y() - 30, 300, 60)), 8);
    // Outside the 340 x 100 box, above it, nothing but the checkerboard.
    EXPECT_LE(distinctColours(shot, QRect(c.x() - 150, c.y() - 120, 300, 40)), 2);
}

// A real photograph at fit: all of it in the view, centred, with checkerboard around it.
TEST_F(viewPicture, realPhotoAtFit)
{
    REQUIRE_SAMPLE(photoSample);
    makeWorkspace(720, 520);
    const QImage photo = loadPhoto();
    const int w = photo.width(), h = photo.height();
    showImage();
    space->resize(721, 520);
    settle();
    zoom->setFit();
    // The full-quality picture: the redraw timer has fired and nothing armed it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !space->redrawTimer->isActive(); }, 30000));
    settle();
    const QImage shot = savedGrab(space.get(), root, "photo at fit.png");
    mainImageArea *view = space->imageArea;
    const double z = view->zoom;
    const QRect area = areaIn(space.get(), view);
    const int shownW = int(w * z), shownH = int(h * z);
    EXPECT_LE(shownW, view->width());
    EXPECT_LE(shownH, view->height());
    const int left = area.left() + view->originX(), top = area.top() + view->originY();
    EXPECT_NEAR(left - area.left(), (view->width() - shownW) / 2, 1) << "centred";
    // Inside the picture: the photograph, compared with the photo scaled to the same size.
    const QImage expected = photo.scaled(shownW, shownH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    double difference = 0;
    int samples = 0;
    for (int y = 4; y < shownH - 4; y += 7)
        for (int x = 4; x < shownW - 4; x += 7) {
            const QRgb a = shot.pixel(left + x, top + y), b = expected.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            samples += 3;
        }
    EXPECT_LT(difference / samples, 12.0) << "the view shows the photograph";
    EXPECT_GT(distinctColours(shot, QRect(left, top, shownW, shownH)), 200);
    // Around it (the strip left of the picture) only the checkerboard.
    if (left - area.left() > 8) {
        EXPECT_LE(distinctColours(shot, QRect(area.left(), area.top(), left - area.left() - 2, area.height())), 2);
    }
    EXPECT_FALSE(space->navigatorWidget->isVisible()) << "the photo fits";
}

// Split view: the divider line in the middle and the "Before" and "After" labels on either side.
TEST_F(viewPicture, splitModeDrawsDividerAndLabels)
{
    REQUIRE_SAMPLE(photoSample);
    makeWorkspace(640, 420);
    loadPhoto();
    showImage();
    space->resize(641, 420); // the fit step follows the view's size
    settle();
    zoom->setFit();
    mainImageArea *view = space->imageArea;
    view->showToneMapped = true;
    space->splitViewMode = 1;
    renderNow(false);
    view->repaint();
    const QImage shot = savedGrab(space.get(), root, "split view.png");
    const QRect area = areaIn(space.get(), view);
    const int x = area.left() + int(view->logicalWidth * view->splitX);
    const int y = area.top() + view->height() * 3 / 4;
    // A black line 3 wide over a white one 5 wide, centred on the divider: two black columns, a
    // half-black column on each side and half-white ones beyond.
    EXPECT_EQ(shot.pixel(x - 1, y), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(x, y), qRgb(0, 0, 0));
    EXPECT_NEAR(qRed(shot.pixel(x - 2, y)), 128, 4);
    EXPECT_NEAR(qRed(shot.pixel(x + 1, y)), 128, 4);
    EXPECT_GT(qGray(shot.pixel(x - 3, y)), 120);
    EXPECT_GT(qGray(shot.pixel(x + 2, y)), 120);
    // The label boxes beside the line, 17 pixels away, hold text.
    EXPECT_GT(distinctColours(shot, QRect(x - 60, area.top() + 17, 43, 20)), 4);
    EXPECT_GT(distinctColours(shot, QRect(x + 17, area.top() + 17, 43, 20)), 4);
    space->splitViewMode = 0;
}

// The navigator over a large image: thumbnail in the bottom-right corner, white and black frame
// around the visible part.
TEST_F(viewPicture, navigatorOverLargeImage)
{
    REQUIRE_SAMPLE(photoSample);
    store->misc.navigatorAlwaysVisible = true;
    makeWorkspace(640, 480);
    loadPhoto();
    showImage();
    space->setScale(1.0);
    settle();
    navigator *nav = space->navigatorWidget;
    ASSERT_TRUE(nav->isVisible());
    const QImage shot = savedGrab(space.get(), root, "navigator.png");
    const QRect box = areaIn(space.get(), nav);
    // Black outer edge, white ring, then the thumbnail.
    EXPECT_EQ(shot.pixel(box.left(), box.center().y()), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(box.left() + 1, box.center().y()), qRgb(255, 255, 255));
    // The frame of the visible part: a white outline with a black one just inside it.
    const QRect frame = nav->frameRect.toRect().translated(box.topLeft());
    const int row = frame.center().y();
    int white = -1, black = -1;
    for (int x = frame.left() - 1; x <= frame.left() + 3; ++x) {
        const QRgb p = shot.pixel(x, row);
        if (white < 0 && qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250)
            white = x;
        else if (white >= 0 && black < 0 && qRed(p) <= 5 && qGreen(p) <= 5 && qBlue(p) <= 5)
            black = x;
    }
    EXPECT_GE(white, 0) << "white outline";
    EXPECT_EQ(black, white + 1) << "black outline inside it";
    // Its share of the thumbnail is the view's share of the photo.
    const double share = double(frame.width()) / nav->innerRect().width();
    EXPECT_NEAR(share, double(space->imageArea->width()) / image.levels[0].width, 0.03);
    EXPECT_GT(frame.left(), box.left() + 4) << "the middle of the photo is shown";
    EXPECT_LT(frame.right(), box.right() - 4);
}

// The navigator's thumbnail is made when the navigator is about to show, of the image shown then:
// none while the whole image fits the view, and after a change of image the new one, not the old.
TEST_F(viewPicture, navigatorThumbnailIsOfTheImageShownWhenItAppears)
{
    REQUIRE_SAMPLE(photoSample);
    store->misc.navigatorAlwaysVisible = false;
    makeWorkspace(640, 480);
    loadPhoto();
    showImage();
    const int w = image.levels[0].width, h = image.levels[0].height;
    space->setScale(0.9 * std::min(640.0 / w, 480.0 / h));
    space->refreshNavigator();
    settle();
    navigator *nav = space->navigatorWidget;
    EXPECT_FALSE(nav->isVisible());
    EXPECT_TRUE(nav->thumbnail.isNull()) << "made for a navigator that cannot show";

    // Another image of the same size: flat grey.
    for (int64_t i = 0; i < int64_t(w) * h * 3; ++i)
        image.levels[0].usData[i] = 0x8000;
    image.updateLevels(0);
    showImage();
    space->refreshNavigator();
    store->misc.navigatorAlwaysVisible = true;
    space->setScale(1.0);
    settle();
    ASSERT_TRUE(nav->isVisible());
    ASSERT_FALSE(nav->thumbnail.isNull());
    const QImage &thumb = nav->thumbnail;
    for (int y = 0; y < thumb.height(); y += 7)
        for (int x = 0; x < thumb.width(); x += 7)
            ASSERT_EQ(thumb.pixel(x, y), qRgb(128, 128, 128)) << x << "," << y;
}

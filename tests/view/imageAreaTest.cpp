#include "tests/view/workspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

using imageArea = workspaceFixture;

namespace
{
QString makeFile(const QString &folder, const QString &name)
{
    QFile f(folder + "/" + name);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return f.fileName();
}

bool dragAccepted(QWidget *view, const QList<QUrl> &urls)
{
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(view, &enter);
    return enter.isAccepted();
}
} // namespace

// A drag is accepted only when every URL is an existing local file; a drop of several files is one
// signal with the paths in order, each logged.
TEST_F(imageArea, dropsOfFilesAreOneSignalAndFoldersAreRefused)
{
    makeWorkspace(300, 200);
    const QString folder = scratchDir();
    const QString a = makeFile(folder, "first photo.jpg"), b = makeFile(folder, "second.tif"),
                  c = makeFile(folder, "drei ü.png");
    mainImageArea *view = space->imageArea;

    struct drag_t {
        const char *name;
        QList<QUrl> urls;
        bool accepted;
    };
    const drag_t drags[] = {
        {"three files", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)}, true},
        {"a folder", {QUrl::fromLocalFile(folder)}, false},
        {"files and a folder", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder)}, false},
        {"a missing file", {QUrl::fromLocalFile(folder + "/gone.jpg")}, false},
        {"a web address", {QUrl("https://example.com/photo.jpg")}, false},
        {"no addresses", {}, false},
    };
    for (const drag_t &d : drags) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(dragAccepted(view, d.urls), d.accepted);
    }

    QSignalSpy dropped(space.get(), &mainWorkspace::imagesDropped);
    QString text;
    {
        debugLogCapture capture;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        text = capture.text();
    }
    const std::string log = text.toStdString();
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList({a, b, c}));
    EXPECT_TRUE(text.contains("Drag&drop: path_1=" + a)) << log;
    EXPECT_TRUE(text.contains("Drag&drop: path_2=" + b)) << log;
    EXPECT_TRUE(text.contains("Drag&drop: path_3=")) << log;
    EXPECT_FALSE(text.contains("path_4")) << log;
}

// Leaving the view reports "not over the image" with zero samples.
TEST_F(imageArea, leavingReportsNoSample)
{
    makeWorkspace(300, 200);
    QSignalSpy moved(space.get(), &mainWorkspace::mouseMoved);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(space->imageArea, &leave);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_FALSE(moved.at(0).at(0).toBool());
    for (int k = 1; k <= 2; ++k) {
        const rgblDouble_t v = moved.at(0).at(k).value<rgblDouble_t>();
        EXPECT_EQ(v.r, 0.0);
        EXPECT_EQ(v.g, 0.0);
        EXPECT_EQ(v.b, 0.0);
        EXPECT_EQ(v.l, 0.0);
    }
}

// The crop handles: eight when the aspect is free, the four corners only with a fixed aspect, and
// the tie-breaks of a rectangle too thin to tell its handles apart.
TEST_F(imageArea, cropHandlesAndTheirTieBreaks)
{
    makeWorkspace(500, 400);
    makeCoordinateImage(400, 300, 2);
    showImage();
    space->setScale(1.0);
    mainImageArea *view = space->imageArea;
    view->cropArea = cropRect{100, 300, 50, 250, 200, 200};
    const int ox = view->originX(), oy = view->originY();
    struct probe_t {
        int x, y; // image pixels
        int handle;
    };
    const probe_t probes[] = {{100, 50, 1},  {200, 50, 2},  {300, 50, 3},  {100, 150, 4}, {300, 150, 5}, {100, 250, 6},
                              {200, 250, 7}, {300, 250, 8}, {200, 150, 0}, {106, 56, 1},  {107, 50, 0}};
    for (const probe_t &p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(view->cropHandleAt(ox + p.x, oy + p.y), p.handle);
    }
    view->fixedAspect = 1.5;
    EXPECT_EQ(view->cropHandleAt(ox + 200, oy + 50), 0);
    EXPECT_EQ(view->cropHandleAt(ox + 300, oy + 150), 0);
    EXPECT_EQ(view->cropHandleAt(ox + 300, oy + 250), 8);
    view->fixedAspect = 0;

    // Four pixels wide: left and right handles overlap; the pointer's half of the image decides.
    view->cropArea = cropRect{100, 104, 50, 250, 4, 200};
    view->cursorImageX = 100; // left half
    EXPECT_EQ(view->cropHandleAt(ox + 102, oy + 150), 5);
    view->cursorImageX = 250; // right half
    EXPECT_EQ(view->cropHandleAt(ox + 102, oy + 150), 4);
}

// Escape in crop mode abandons, Return applies the rectangle; Escape in a sample mode abandons it.
TEST_F(imageArea, cropAndSampleKeys)
{
    makeWorkspace(300, 200);
    mainImageArea *view = space->imageArea;
    QSignalSpy abandoned(space.get(), &mainWorkspace::cropAbandoned);
    QSignalSpy applied(space.get(), &mainWorkspace::cropApplied);
    QSignalSpy sampleAbandoned(space.get(), &mainWorkspace::sampleAbandoned);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(abandoned.count() + applied.count() + sampleAbandoned.count(), 0);
    view->cropMode = true;
    view->cropArea = cropRect{1, 11, 2, 22, 10, 20};
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(abandoned.count(), 1);
    ASSERT_EQ(applied.count(), 1);
    const cropRect got = applied.at(0).at(0).value<cropRect>();
    EXPECT_EQ(got.x2, 11);
    EXPECT_EQ(got.height, 20);
    view->cropMode = false;
    view->sampleMode = 2;
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(sampleAbandoned.count(), 1);
}

// Ctrl in crop mode shows the distortion cursor and its release restores the cursor; pressed during
// a drag it changes nothing, and its release then restores nothing.
TEST_F(imageArea, modifierCursorsOnlyOutsideDrags)
{
    makeWorkspace(300, 200);
    mainImageArea *view = space->imageArea;
    view->cropMode = true;
    view->setCursor(Qt::CrossCursor);
    QTest::keyPress(view, Qt::Key_Control);
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    QTest::keyRelease(view, Qt::Key_Control);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);

    view->cropHandleDrag = 3;
    QTest::keyPress(view, Qt::Key_Control);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    view->setCursor(Qt::SizeAllCursor);
    QTest::keyRelease(view, Qt::Key_Control);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor) << "nothing was saved to restore";
    view->cropHandleDrag = 0;
}

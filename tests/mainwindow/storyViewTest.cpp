// A photographer on a small screen: the picture seen whole, its overview in the corner, a dialog
// opened over it, and a saved job opened again.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/options/programOptions.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/output/saveResult.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutImport.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/tools/filterPanel.h"
#include "gui/tools/gaussianBlurGroup.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/ui/zoomWidget.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "gui/view/navigator.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

class viewStory : public windowStory
{
  protected:
    mainWindow *startSmall(QStringList settings = {})
    {
        settings << "Misc/AutoCheckUpdates=false"
                 << "Misc/UpdateHost="
                 << "WindowMaximized=false"
                 << "WindowGeometry=@Rect(0 0 1280 720)";
        return startProgram(settings);
    }
    QImage navigatorPicture() const { return window->workspace->navigatorWidget->grab().toImage(); }

    /// Mouse events as the window system delivers them to the view.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *view = window->workspace->imageArea;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(view, &event);
    }

    /// Pixels that differ by more than `levels` in some channel.
    static int changedPixels(const QImage &a, const QImage &b, int levels)
    {
        int n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > levels || std::abs(qGreen(p) - qGreen(q)) > levels ||
                    std::abs(qBlue(p) - qBlue(q)) > levels)
                    ++n;
            }
        return n;
    }
};

TEST_F(viewStory, theOverviewFollowsTheFilters)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall({"Misc/NavigatorAlwaysVisible=true"}));
    answerMessageBoxes(); // "Yes" to rendering at full size
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    navigator *overview = window->workspace->navigatorWidget;

    QTabBar *tabs = window->processingTabs->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_TRUE(waitUntil([&] { return window->project->images.resultPostProcessed && !window->postProcess.worker; }));
    ASSERT_TRUE(waitUntil([&] { return overview->isVisible(); }, 10000)) << "the overview is always shown";
    ASSERT_TRUE(settle());
    const QImage unfiltered = navigatorPicture();
    keepPicture(unfiltered, "story view 1 overview before the blur");

    // The strongest blur, applied: the overview shows the blurred picture.
    gaussianBlurGroup *blur = window->gaussianBlurPanel;
    if (!blur->opened)
        QTest::mouseClick(blur->titleButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return blur->opened; }, 5000));
    dragSlider(blur->opacitySlider->innerSlider, 400);
    dragSlider(blur->sigmaSlider->innerSlider, 400);
    QTest::mouseClick(blur->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->postProcess.worker && window->processingTabs->isEnabled(); }));
    ASSERT_TRUE(settle());
    const QImage blurred = navigatorPicture();
    keepPicture(blurred, "story view 2 overview after the blur");
    EXPECT_GT(meanDifference(unfiltered, blurred), 0.2) << "the overview follows the filter";
    // What it shows is the filtered picture, small: closer to it than to the picture before.
    const QImage shownSmall =
        grabView().copy(imageRectInView()).scaled(blurred.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(blurred, shownSmall), meanDifference(unfiltered, shownSmall));

    // Undo: the overview is the picture before the blur again.
    QTest::mouseClick(blur->undoButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->processingTabs->isEnabled(); }));
    ASSERT_TRUE(settle());
    EXPECT_LT(meanDifference(unfiltered, navigatorPicture()), 0.2);
}

TEST_F(viewStory, aPictureSeenWholeKeepsItsViewBehindADialog)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QTest::mouseClick(window->zoomControl->buttonFit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    const QRect shown = imageRectInView();
    const QRect view = window->workspace->imageArea->rect();
    keepPicture(window->grab().toImage(), "story view 3 fit");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(view.contains(shown)) << "seen whole";
    EXPECT_FALSE(window->workspace->navigatorWidget->enabled) << "no overview over a picture seen whole";
    EXPECT_TRUE(waitUntil([&] { return !window->workspace->navigatorWidget->isVisible(); }, 5000));

    const double zoom = window->workspace->imageArea->zoom;
    const QImage before = grabView();
    double zoomDuring = 0;
    QImage during;
    bool seen = false;
    whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *dialog = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                  // The view redraws on its timer after any change: its picture is taken after that.
                  EXPECT_TRUE(settle());
                  zoomDuring = window->workspace->imageArea->zoom;
                  during = grabView();
                  seen = true;
                  dialog->reject();
              });
    chooseFromMenu(window->mainMenuBar, window->optionsAction);
    ASSERT_TRUE(waitUntil([&] { return seen; }));
    EXPECT_DOUBLE_EQ(zoomDuring, zoom);
    EXPECT_LT(meanDifference(before, during), 0.5) << "the picture behind the dialog stays as it was";
}

// Saving shows what is saved: behind "Save as" and its JPEG options the view holds the result,
// also when the photo before processing was on show when the save began.
TEST_F(viewStory, theSaveDialogsShowTheResultBehindThem)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    ASSERT_TRUE(waitUntil([this] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }));
    const QImage result = grabView();
    keepPicture(result, "story view 7 result before saving");

    // The view behind the options dialog, taken once the view's delayed redraw has run; the dialog
    // then saves.
    const auto saveAndWatch = [&](const QString &target, const QString &name) {
        QImage during;
        answerSaveDialogs(target, [&] {
            EXPECT_TRUE(
                waitUntil([&] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }, 30000));
            during = grabView();
        });
        QWidget *saveAsButton = window->fileToolBar->widgetForAction(window->saveAsAction);
        EXPECT_NE(saveAsButton, nullptr);
        if (!saveAsButton)
            return during;
        QTest::mouseClick(saveAsButton, Qt::LeftButton, {},
                          QPoint(saveAsButton->height() / 2, saveAsButton->height() / 2));
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(target) && !window->savePhoto.worker && pictureAtRest(); }));
        keepPicture(during, name);
        return during;
    };

    const QImage first = saveAndWatch(root + "/first.jpg", "story view 8 behind the save options");
    ASSERT_FALSE(first.isNull()) << "the options dialog was not seen";
    EXPECT_LT(meanDifference(result, first), 0.5) << "the result stays as it was behind the dialogs";

    // The photo before processing, then a save: the view turns back to the result at once.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000));
    QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return window->workspace->imageArea->showSourcePhoto && pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage photo = grabView();
    keepPicture(photo, "story view 9 photo before processing");
    ASSERT_GT(meanDifference(result, photo), 2.0) << "the photo before processing looks unlike the result";

    const QImage second = saveAndWatch(root + "/second.jpg", "story view 10 behind the save options after the photo");
    ASSERT_FALSE(second.isNull()) << "the options dialog was not seen";
    EXPECT_FALSE(window->showBeforeAction->isChecked());
    EXPECT_LT(meanDifference(result, second), 0.5) << "the view shows the result that is being saved";
    EXPECT_LT(meanDifference(result, grabView()), 0.5) << "and keeps it after the save";
}

// The same at the program's first start (the window fills the screen) with the picture at 100 %:
// behind the save options, "Save project" and the LUT import the picture keeps its scale.
TEST_F(viewStory, theDialogsKeepThePictureAtActualSize)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost="}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QTest::mouseClick(window->zoomControl->button100, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest() && window->workspace->imageArea->zoom == 1.0; }));
    ASSERT_TRUE(settle());
    const QImage actualSize = grabView();
    keepPicture(actualSize, "story view 11 result at 100 %");
    // What the screen shows, not a fresh paint of the view: the picture beside the dialog, with the
    // dialog's own rectangle blanked in both pictures.
    QImage onScreen = grabViewOnScreen();
    ASSERT_FALSE(onScreen.isNull()) << "the screen could not be read";
    EXPECT_LT(meanDifference(actualSize, onScreen), 0.5) << "the screen shows the view's own paint";
    const auto blanked = [](QImage picture, const QRect &area) {
        QPainter(&picture).fillRect(area, Qt::black);
        return picture;
    };
    // A window that closes leaves its pixels on the screen until the window below has answered the
    // display server's exposure of them: the screen is read again, with the events handled, until
    // it shows the picture as before or half a minute has passed.
    const auto screenAsBefore = [&](QRect *cover, QImage *shot) {
        double difference = -1.0;
        (void)waitUntil(
            [&] {
                *shot = grabViewOnScreen(cover);
                difference = cover ? meanDifference(blanked(onScreen, *cover), blanked(*shot, *cover))
                                   : meanDifference(onScreen, *shot);
                return difference < 0.5;
            },
            30000);
        return difference;
    };
    QRect picture = imageRectInView();
    const auto behind = [&](const char *name) {
        EXPECT_TRUE(waitUntil([&] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }, 30000));
        QRect cover;
        QImage shot;
        const double difference = screenAsBefore(&cover, &shot);
        keepPicture(shot, name);
        EXPECT_FALSE(cover.isEmpty()) << name << ": a dialog is on top of the view";
        EXPECT_FALSE(QRegion(picture).subtracted(cover).isEmpty()) << name << ": a part of the picture is uncovered";
        return difference;
    };

    double options = -1.0;
    answerSaveDialogs(root + "/third.jpg", [&] { options = behind("story view 12 behind the save options at 100 %"); });
    clickAction(window->saveAsAction);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root + "/third.jpg") && !window->savePhoto.worker; }));
    ASSERT_GE(options, 0.0) << "the options dialog was not seen";
    EXPECT_LT(options, 0.5) << "behind the save options the screen shows the picture at its scale";

    double project = -1.0;
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  project = behind("story view 13 behind the project options at 100 %");
                  auto *dialog = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
              });
    const QString projectPath = root + "/at100.lmpx";
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    ASSERT_GE(project, 0.0) << "the project options were not seen";
    EXPECT_LT(project, 0.5) << "behind \"Save project\" the screen shows the picture at its scale";
    ASSERT_TRUE(settle());
    EXPECT_LT(meanDifference(actualSize, grabView()), 0.5) << "and after it";
    QImage after;
    EXPECT_LT(screenAsBefore(nullptr, &after), 0.5) << "and on the screen after it";

    // The LUT browser opens below the view, which gets lower; the picture stays at 100 %, and
    // behind "Import 3d LUT files" it keeps that scale too.
    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->lutSelector->isVisible() && !window->lutThumbs.worker; }));
    ASSERT_TRUE(settle());
    ASSERT_EQ(window->workspace->imageArea->zoom, 1.0);
    const QSize actualSide = picture.size();
    picture = imageRectInView();
    EXPECT_EQ(picture.size(), actualSide) << "the lower view shows the picture at the same size";
    onScreen = grabViewOnScreen();
    keepPicture(onScreen, "story view 17 result at 100 % above the LUT browser");
    double lut = -1.0;
    whenReady([] { return qobject_cast<lutImport *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  lut = behind("story view 18 behind the LUT import at 100 %");
                  QTest::mouseClick(qobject_cast<lutImport *>(QApplication::activeModalWidget())->closeButton,
                                    Qt::LeftButton);
              });
    QTest::mouseClick(window->lutSelector->importButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 30000));
    ASSERT_GE(lut, 0.0) << "the LUT import was not seen";
    EXPECT_LT(lut, 0.5) << "behind \"Import 3d LUT files\" the screen shows the picture at its scale";
}

// A photo taller than the view, set to 100 % from the fit zoom: behind the save options and "Save
// project" the picture keeps the scale the user chose.
TEST_F(viewStory, theDialogsKeepTheChosenScaleOfALargerPhoto)
{
    const QString folder = "brackets/handheld_venice_canon_t2i";
    const QStringList venice = {samplePath(folder + "/IMG_4209.jpg"), samplePath(folder + "/IMG_4210.jpg"),
                                samplePath(folder + "/IMG_4211.jpg")};
    for (const QString &photo : venice)
        if (!QFile::exists(photo))
            GTEST_SKIP() << "the Venice bracket is not in the samples";
    ASSERT_TRUE(startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost="}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(venice));
    ASSERT_LT(window->workspace->imageArea->zoom, 1.0) << "the photo is fitted below 100 %";
    QTest::mouseClick(window->zoomControl->button100, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest() && window->workspace->imageArea->zoom == 1.0; }));
    ASSERT_TRUE(settle());
    // The overview in the corner is hidden while a dialog is up; the picture is compared beside it.
    const QWidget *overview = window->workspace->navigatorWidget;
    const int overviewLeft = overview->isVisible() ? overview->mapTo(window, QPoint()).x() -
                                                         window->workspace->imageArea->mapTo(window, QPoint()).x()
                                                   : INT_MAX;
    const auto besideOverview = [&](const QImage &view) {
        return view.copy(0, 0, std::clamp(overviewLeft, 1, view.width()), view.height());
    };
    const QImage actualSize = besideOverview(grabView());
    keepPicture(actualSize, "story view 14 larger result at 100 %");
    const auto behind = [&] {
        EXPECT_TRUE(waitUntil([&] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }, 30000));
        return besideOverview(grabView());
    };

    QImage options;
    answerSaveDialogs(root + "/venice.jpg", [&] { options = behind(); });
    clickAction(window->saveAsAction);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root + "/venice.jpg") && !window->savePhoto.worker; }));
    ASSERT_FALSE(options.isNull()) << "the options dialog was not seen";
    keepPicture(options, "story view 15 behind the save options, larger photo at 100 %");
    EXPECT_LT(meanDifference(actualSize, options), 0.5) << "behind the save options the picture keeps its scale";

    QImage behindProject;
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  behindProject = behind();
                  auto *dialog = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
              });
    const QString projectPath = root + "/venice.lmpx";
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    ASSERT_FALSE(behindProject.isNull()) << "the project options were not seen";
    keepPicture(behindProject, "story view 16 behind the project options, larger photo at 100 %");
    EXPECT_LT(meanDifference(actualSize, behindProject), 0.5) << "behind \"Save project\" the picture keeps its scale";
}

TEST_F(viewStory, theOverviewFollowsACloneStroke)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall({"Misc/NavigatorAlwaysVisible=true"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    navigator *overview = window->workspace->navigatorWidget;
    ASSERT_TRUE(waitUntil([&] { return overview->isVisible(); }, 10000)) << "the overview is always shown";

    window->healingModeAction->trigger();
    ASSERT_TRUE(window->healingMode);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage before = navigatorPicture();
    keepPicture(before, "story view 4 overview before the clone");

    // The bright window, cloned over the dark cabinet in the lower right.
    const QRect area = imageRectInView();
    const QPoint source = area.topLeft() + QPoint(area.width() / 5, area.height() / 3);
    mouse(QEvent::MouseButtonPress, source, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, source, Qt::NoButton, Qt::ControlModifier);
    const QPoint from = area.topLeft() + QPoint(area.width() * 3 / 5, area.height() * 2 / 3);
    const QPoint to = from + QPoint(area.width() / 4, 0);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 12; ++i) {
        mouse(QEvent::MouseMove, from + (to - from) * i / 12, Qt::LeftButton);
        handlePostedEvents();
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage after = navigatorPicture();
    keepPicture(after, "story view 5 overview after the clone");
    keepPicture(window->grab().toImage(), "story view 6 window after the clone");
    const int stroke = changedPixels(before, after, 24);
    EXPECT_GT(stroke, after.width() * after.height() / 200) << "the overview shows the cloned stroke";
    EXPECT_LT(stroke, after.width() * after.height() / 4) << "and only the stroke";
}

// A photo small enough to be seen at 100 %: the pointer over it reads its colour in the status bar
// at once, before any zoom.
TEST_F(viewStory, theReadoutSamplesASmallPhotoAtFirstSight)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startSmall());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(dropPhotosAndCloseGenerateHdr(bracket));
    ASSERT_TRUE(waitUntil([this] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }));
    mainImageArea *view = window->workspace->imageArea;
    ASSERT_DOUBLE_EQ(view->zoom, 1.0) << "the photo is seen at 100 %";

    // The photo shown, read by the toolkit's own decoder.
    const QString name = window->workspace->imageName.section(" (", 0, 0);
    QString path;
    for (const QString &p : bracket)
        if (QFileInfo(p).fileName() == name)
            path = p;
    ASSERT_FALSE(path.isEmpty()) << name.toStdString();
    const QImage photo = QImage(path).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(photo.isNull());

    // The wall beside the window: a smooth patch.
    const QRect area = imageRectInView();
    const QPoint at = area.topLeft() + QPoint(area.width() * 2 / 3, area.height() / 4);
    int ix = 0, iy = 0;
    ASSERT_TRUE(view->imagePointAt(at.x(), at.y(), ix, iy));
    // The pointer itself goes there: the view forgets a hover when the pointer leaves it.
    QCursor::setPos(view->mapToGlobal(at));
    ASSERT_TRUE(waitUntil([view] { return view->underMouse(); }, 5000));
    mouse(QEvent::MouseMove, at, Qt::NoButton);
    const QString zeros = "[R:000.0%, G:000.0%, B:000.0%]";
    EXPECT_TRUE(waitUntil([&] { return window->sampleLabel->text() != zeros; }, 5000))
        << "the readout stays at zero over the photo";

    // A Gaussian of radius 7 (sigma squared 17) around the pointer, as a plain loop.
    double sum[3] = {}, weight = 0;
    for (int j = -7; j <= 7; ++j)
        for (int i = -7; i <= 7; ++i) {
            const int x = ix + i, y = iy + j;
            if (x < 0 || y < 0 || x >= photo.width() || y >= photo.height())
                continue;
            const double w = std::exp(-(i * i + j * j) / 34.0);
            const QRgb p = photo.pixel(x, y);
            sum[0] += w * qRed(p);
            sum[1] += w * qGreen(p);
            sum[2] += w * qBlue(p);
            weight += w;
        }
    double shownPercent[3] = {};
    const QString text = window->sampleLabel->text();
    ASSERT_EQ(std::sscanf(text.toLatin1().constData(), "[R:%lf%%, G:%lf%%, B:%lf%%]", &shownPercent[0],
                          &shownPercent[1], &shownPercent[2]),
              3)
        << text.toStdString();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shownPercent[c], 100.0 * sum[c] / weight / 255.0, 1.0)
            << "channel " << c << ": " << text.toStdString();
}

// The background button cycles the eight schemes; the screen shows each scheme's two checker greys
// byte for byte (the scheme table: 40/48, 40/40, 16/21, 16/16, 168/160, 168/168, 216/208, 216/216).
TEST_F(viewStory, theBackgroundShowsEachSchemesGreysExactly)
{
    ASSERT_TRUE(startSmall({"Misc/BackgroundColor=0"}));
    struct scheme_t {
        int a, b;
    };
    const scheme_t schemes[8] = {{40, 48},   {40, 40},   {16, 21},   {16, 16},
                                 {168, 160}, {168, 168}, {216, 208}, {216, 216}};
    mainImageArea *view = window->workspace->imageArea;
    ASSERT_GT(view->width(), 64);
    for (int step = 0; step < 8; ++step) {
        const int index = (step + 1) % 8;
        SCOPED_TRACE(index);
        QTest::mouseClick(window->workspace->backgroundButton, Qt::LeftButton);
        ASSERT_TRUE(settle());
        // An empty view is all checkerboard: the top-left square takes the second grey, the
        // square right of it the first.
        const QImage shown = grabView();
        for (const QPoint at : {QPoint(2, 2), QPoint(18, 2), QPoint(2, 18)}) {
            const int expected = at == QPoint(18, 2) || at == QPoint(2, 18) ? schemes[index].a : schemes[index].b;
            const QRgb p = shown.pixel(at);
            EXPECT_EQ(qRed(p), expected) << at.x() << "," << at.y();
            EXPECT_EQ(qGreen(p), expected);
            EXPECT_EQ(qBlue(p), expected);
        }
    }
}

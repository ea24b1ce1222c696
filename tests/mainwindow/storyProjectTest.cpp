// A photographer keeps a job as a project: a bracket merged, a layer painted and given a preset, a
// LUT and a black point on the base image, the picture cropped and retouched, the project saved and
// the program ended; a new start loads it and shows the picture as it was. Another photographer
// starts a new project after changing how the window looks and how RAW photos load.
#include "tests/mainwindow/windowStory.h"
#include "tests/support/fileDialogAnswer.h"
#include "tests/support/programRun.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectFileFormat.h"
#include "engine/platform/wideFile.h"
#include "engine/view/healingPaint.h"
#include "gui/hdr/generateHDR.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/tools/colorAdjustGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/tools/cropTool.h"
#include "gui/tools/healingTool.h"
#include "gui/tools/layersTool.h"
#include "gui/tools/vignetteGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/lutThumbnailItem.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/presetThumbnailItem.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "gui/view/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace
{
/// Mean absolute channel difference (0..255) of two same-sized pictures inside or outside a rectangle.
double meanDifferenceWhere(const QImage &a, const QImage &b, const QRect &area, bool inside)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (area.contains(x, y) != inside)
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return count ? sum / double(count) : -1.0;
}

class projectStory : public windowStory
{
  protected:
    void waitForPicture()
    {
        ASSERT_TRUE(waitUntil(
            [&] { return window->project->standing.tmPrepared() && pictureAtRest() && !window->lutThumbs.worker; }));
        ASSERT_TRUE(settle());
    }

    /// What the view shows at "100 %", once the overview in its corner has gone, and which pixels of
    /// the image that is.
    struct shownPicture_t {
        QImage picture;
        QRect imagePart;
    };
    shownPicture_t pictureAtActualSize()
    {
        clickAction(window->actualSizeAction);
        EXPECT_TRUE(settle());
        EXPECT_TRUE(waitUntil([&] { return pictureAtRest() && !window->workspace->navigatorWidget->isVisible(); }));
        EXPECT_TRUE(settle());
        return {grabView().copy(imageRectInView()).convertToFormat(QImage::Format_RGB32), visibleImagePart()};
    }

    /// The part of the image both pictures show, cut from each and brought to half its size in image
    /// pixels; the view's scroll bars may differ between the two.
    static std::pair<QImage, QImage> commonPart(const shownPicture_t &a, const shownPicture_t &b)
    {
        const QRect common = a.imagePart.intersected(b.imagePart);
        const auto cut = [&common](const shownPicture_t &s) {
            const double fx = double(s.picture.width()) / s.imagePart.width();
            const double fy = double(s.picture.height()) / s.imagePart.height();
            const QRect inPicture(int(std::lround((common.left() - s.imagePart.left()) * fx)),
                                  int(std::lround((common.top() - s.imagePart.top()) * fy)),
                                  int(std::lround(common.width() * fx)), int(std::lround(common.height() * fy)));
            return s.picture.copy(inPicture)
                .scaled(common.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        };
        return {cut(a), cut(b)};
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        for (int i = 0; i < window->historyList->count(); ++i)
            texts << static_cast<historyItem *>(window->historyList->itemWidget(window->historyList->item(i)))->text();
        return texts;
    }

    QString blackPointText() const { return window->histogramPanel->levelsEditor->blackClipBox->text(); }

    /// File > `action` > "Browse...", and the file dialog that opens answered with `path`, as typed.
    void browseFromFileMenu(QAction *action, LastPathMenu *recent, const QString &path)
    {
        bool chosen = false, answered = false;
        whenReady([recent] { return recent->isVisible(); },
                  [recent, &chosen] {
                      chosen = true;
                      QTest::mouseClick(recent, Qt::LeftButton, {},
                                        recent->actionGeometry(recent->browseAction).center());
                  });
        whenReady(
            [] {
                auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                return files && files->isVisible();
            },
            [path, &answered] {
                answered = true;
                answerFileDialog(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()), path);
            });
        chooseFromMenu(window->mainMenuBar, action);
        ASSERT_TRUE(waitUntil([&] { return chosen; }, 30000)) << "the recent-path menu did not open";
        ASSERT_TRUE(waitUntil([&] { return answered; }, 30000)) << "no file dialog";
    }

    /// Healing mode, a source taken with Ctrl, one stroke of the clone brush, Apply. The stroke's
    /// reach in image pixels, with the brush around it.
    QRect healOneStroke()
    {
        QRect healed;
        clickAction(window->healingModeAction);
        EXPECT_TRUE(window->healingMode);
        EXPECT_TRUE(settle());
        const QRect area = imageRectInView();
        const QPoint source = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        mouse(QEvent::MouseButtonPress, source, Qt::LeftButton, Qt::ControlModifier);
        mouse(QEvent::MouseButtonRelease, source, Qt::NoButton, Qt::ControlModifier);
        const QPoint start = area.topLeft() + QPoint(area.width() * 2 / 3, area.height() / 2);
        const QPoint end = start + QPoint(area.width() / 6, area.height() / 8);
        drag(start, end);
        const QRect part = visibleImagePart();
        const auto toImage = [&](QPoint v) {
            return QPoint(part.left() + (v.x() - area.left()) * part.width() / area.width(),
                          part.top() + (v.y() - area.top()) * part.height() / area.height());
        };
        const int reach = window->workspace->imageArea->healingPainter->size * part.width() / area.width() + 8;
        healed = QRect(toImage(start), toImage(end)).normalized().adjusted(-reach, -reach, reach, reach);
        EXPECT_TRUE(waitUntil([&] { return pictureAtRest(); }));
        QTest::mouseClick(window->healing->applyButton, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !window->healingMode && pictureAtRest(); }));
        return healed;
    }

    presetItem *presetTile(const QString &name) const
    {
        for (presetItem *tile : window->presetItems)
            if (tile->nameLabel->text().compare(name, Qt::CaseInsensitive) == 0)
                return tile;
        return nullptr;
    }

    lutItem *lutTile(const QString &path) const
    {
        for (lutItem *item : window->lutSelector->items)
            if (item->path == path)
                return item;
        return nullptr;
    }
};
} // namespace

TEST_F(projectStory, aReopenedProjectIsThePictureThatWasSaved)
{
    const QString lut = "kdenlive_teal_orange_3D16.cube";
    if (sampleBracket().isEmpty() || !QFile::exists(samplePath("luts/" + lut)))
        GTEST_SKIP() << "the frobisher bracket or the teal-orange LUT is not in the samples";
    const QString imports = root + "/user/3dLUT-imports";
    ASSERT_TRUE(QDir().mkpath(imports));
    ASSERT_TRUE(QFile::copy(samplePath("luts/" + lut), imports + "/" + lut));
    const QStringList settings = {"SavingResult/TransferExif=false", "SavingResult/Format=1",
                                  "Misc/SaveInputsInProject=true", "Misc/SaveHdrDataInProject=true"};
    ASSERT_TRUE(startProgram(settings));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    layersTool *layers = window->layers;
    mainImageArea *view = window->workspace->imageArea;

    // Layer 1, its mask painted across the left third, then the "monochrome" preset on it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return layers->isVisible(); }, 10000));
    QTest::mouseClick(layers->addButton, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_EQ(window->project->tm.currentLayer, 1);
    QTest::mouseClick(layers->maskVisibleButton, Qt::LeftButton);
    ASSERT_TRUE(settle());
    {
        const QRect area = imageRectInView();
        const QPoint a(area.left() + area.width() / 6, area.top() + area.height() / 2);
        const QPoint b(area.left() + area.width() / 3, a.y());
        QTest::mouseMove(view, a);
        dragWithButton(view, a, b, 12);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
    }
    QTabBar *tabs = window->toolsTabs->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    presetItem *monochrome = presetTile("monochrome");
    ASSERT_NE(monochrome, nullptr);
    window->presetScroll->ensureWidgetVisible(monochrome);
    QTest::mouseClick(monochrome->thumbnailLabel, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_EQ(window->project->tm.layerSettings[1].saturation, 0.0) << "the layer took the preset";

    // The base image: a LUT from the browser, and a black point typed in its box.
    QTest::keyClick(window, Qt::Key_0, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return window->project->tm.currentLayer == 0; }, 10000));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->lutSelector->isVisible() && lutTile(lut); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    QTest::mouseClick(lutTile(lut), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->project->tm.layerSettings[0].lutPath == lut; }, 10000));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    QTest::mouseClick(window->lutSelector->hideButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->lutSelector->isVisible(); }, 10000));
    NoWheelDoubleSpinBox *black = window->histogramPanel->levelsEditor->blackClipBox;
    black->selectAll();
    QTest::keyClicks(black, "1.5");
    QTest::keyClick(black, Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_DOUBLE_EQ(window->project->tm.layerSettings[0].blackClipPercent, 1.5);

    // Cropped by the frame's corner and applied. The crop keeps the longer side above 600 pixels:
    // the program sizes the working images' levels when photos come in and a crop keeps them, so a
    // shorter side would give the reopened project other levels and its histogram other samples.
    processingProject *p = window->project;
    const int fullWidth = p->width, fullHeight = p->height;
    clickAction(window->cropModeAction);
    ASSERT_TRUE(window->cropMode);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    {
        const QRect shown = imageRectInView();
        const cropRect frame = view->cropArea;
        const QPoint corner(shown.left() + int(std::lround(double(frame.x2) * shown.width() / fullWidth)) - 1,
                            shown.top() + int(std::lround(double(frame.y2) * shown.height() / fullHeight)) - 1);
        drag(corner, corner - QPoint(shown.width() / 25, shown.height() / 8));
    }
    const int cropWidth = window->crop->widthBox->value(), cropHeight = window->crop->heightBox->value();
    ASSERT_LT(cropHeight, fullHeight);
    ASSERT_GT(cropWidth, 602);
    QTest::mouseClick(window->crop->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return p->width == cropWidth && pictureAtRest(); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());

    // One healing stroke, applied.
    const QRect healed = healOneStroke();
    ASSERT_FALSE(healed.isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitForPicture());

    const shownPicture_t before = pictureAtActualSize();
    keepPicture(before.picture, "story project 1 before saving");
    const QString blackBefore = blackPointText();
    ASSERT_FALSE(blackBefore.isEmpty());

    // "Save project" with the photos and the HDR image; the retouched image cannot be left out.
    const QString projectPath = root + "/out/kept.lmpx";
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  EXPECT_FALSE(options->generatedHdrBox->isEnabled());
                  EXPECT_TRUE(options->generatedHdrBox->isChecked());
                  EXPECT_TRUE(options->inputImagesBox->isChecked());
                  QTest::mouseClick(options->saveButton, Qt::LeftButton);
              });
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    handlePostedEvents();

    // Exit right after saving the project asks: only a saved result counts as nothing to lose.
    boxTexts.clear();
    answerMessageBoxes([](styledMessageBox *) { return mbNo; });
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !boxTexts.isEmpty(); }, 10000));
    EXPECT_EQ(boxTexts, QStringList{"Do you really want to exit?"});
    ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 30000));
    handlePostedEvents();
    EXPECT_TRUE(window->isVisible()) << "No keeps the window";
    answerMessageBoxes();
    stopProgram();

    // A new start, and the project loaded back: no "Generate HDR", since the file holds the HDR image.
    ASSERT_TRUE(startProgram(settings));
    answerMessageBoxes();
    bool generateShown = false;
    generateHDR *dialog = window->generateHdrDialog;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (dialog->isVisible()) {
            generateShown = true;
            dialog->reject();
        }
    });
    watch.start(50);
    window->loadProjectSlot(projectPath, nullptr, QString());
    ASSERT_TRUE(waitUntil(
        [&] { return !window->loadProject.worker && window->project->standing.tmPrepared() && pictureAtRest(); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    watch.stop();
    EXPECT_FALSE(generateShown);
    EXPECT_EQ(window->project->width, cropWidth);
    EXPECT_EQ(window->project->height, cropHeight);
    ASSERT_TRUE(window->project->tm.layerEnabled[1]);
    EXPECT_EQ(window->project->tm.layerSettings[1].saturation, 0.0);
    EXPECT_EQ(window->project->tm.layerSettings[0].lutPath, lut);

    // The black point's box reads what it read before the save. It tells the share of the preview's
    // pixels at or below the black point, measured again on the reopened picture: the local-contrast
    // planes that a crop and a stroke carried along are made anew from the stored pixels.
    const QString blackAfter = blackPointText();
    EXPECT_TRUE(blackAfter.endsWith('%')) << blackAfter.toStdString();
    EXPECT_NEAR(QLocale().toDouble(blackAfter.chopped(1)), QLocale().toDouble(blackBefore.chopped(1)), 0.05)
        << blackAfter.toStdString() << " after, " << blackBefore.toStdString() << " before";
    EXPECT_DOUBLE_EQ(window->project->tm.layerSettings[0].blackClipPercent, 1.5);

    // The history starts again: one starting row per layer, the edits of the last session are gone.
    const QStringList history = historyTexts();
    EXPECT_EQ(history, QStringList({"START", "START"})) << history.join(" | ").toStdString();

    // The view shows the saved picture. The local-contrast planes are not in the file: the reopened
    // project makes them from the stored pixels, where the session had cropped them and, under the
    // stroke, copied them along with the pixels. So the retouched spot may differ a little more.
    const shownPicture_t after = pictureAtActualSize();
    keepPicture(after.picture, "story project 2 reloaded");
    keepPicture(window->grab().toImage(), "story project 3 reloaded window");
    ASSERT_GT(after.imagePart.width(), cropWidth * 9 / 10);
    ASSERT_GT(before.imagePart.width(), cropWidth * 9 / 10);
    const auto [reopened, saved] = commonPart(after, before);
    const QRect common = after.imagePart.intersected(before.imagePart);
    const QRect healedInCommon((healed.left() - common.left()) / 2, (healed.top() - common.top()) / 2,
                               healed.width() / 2, healed.height() / 2);
    const double elsewhere = meanDifferenceWhere(reopened, saved, healedInCommon, false);
    const double retouched = meanDifferenceWhere(reopened, saved, healedInCommon, true);
    EXPECT_LT(elsewhere, 1.0);
    EXPECT_LT(retouched, 8.0) << "the retouched spot came back";

    // Exit right after saving the result asks nothing.
    const QString result = root + "/out/kept.tif";
    window->saveResultSlot(false, nullptr, false, result);
    ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && QFile::exists(result); }));
    handlePostedEvents();
    boxTexts.clear();
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 30000));
    EXPECT_EQ(boxTexts, QStringList());
}

// A walker healed out of the ghost hall, the project saved with the Save project box as it comes
// (the photos in, the HDR image out): the box keeps the HDR image and says why, and the project
// loaded in a new start, and run with "--auto", shows the hall without the walker.
TEST_F(projectStory, aHealedPictureComesBackFromAProjectSavedAsTheBoxComes)
{
    const QStringList hall =
        samplePhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"});
    if (hall.isEmpty())
        GTEST_SKIP() << "the ghost hall bracket is not in the samples";
    const QStringList settings = {"SavingResult/TransferExif=false"};
    ASSERT_TRUE(startProgram(settings));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(hall));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    processingProject *p = window->project;
    const QSize size(p->width, p->height);
    ASSERT_EQ(visibleImagePart(), QRect(QPoint(0, 0), size)) << "the view shows the whole hall";
    const QImage unhealed = grabView().copy(imageRectInView());
    // The window's own results of the hall before and after the stroke, for the automatic run below.
    const auto saveResult = [this](const QString &path) {
        window->saveResultSlot(false, nullptr, false, path);
        const bool saved = waitUntil([&] { return !window->savePhoto.worker && QFile::exists(path); });
        handlePostedEvents();
        return saved;
    };
    const QString windowUnhealed = root + "/out/unhealed.png", windowHealed = root + "/out/healed.png";
    ASSERT_TRUE(saveResult(windowUnhealed));

    const QRect healed = healOneStroke();
    ASSERT_FALSE(healed.isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    const QImage retouched = grabView().copy(imageRectInView());
    keepPicture(retouched, "story healed project 1 healed");
    ASSERT_EQ(retouched.size(), unhealed.size());
    // The stroke's rectangle in the view's picture of the whole image.
    const auto inPicture = [&size](const QRect &r, const QSize &picture) {
        return QRect(r.left() * picture.width() / size.width(), r.top() * picture.height() / size.height(),
                     r.width() * picture.width() / size.width(), r.height() * picture.height() / size.height());
    };
    const QRect strokeShown = inPicture(healed, retouched.size());
    const double strokeChange = meanDifferenceWhere(retouched, unhealed, strokeShown, true);
    ASSERT_GT(strokeChange, 4.0) << "the stroke shows";
    const pyramidLevel_t &level = p->hdr.hdrImage.levels[0];
    const std::vector<float> healedHdr(level.fData, level.fData + size_t(size.width()) * size.height() * 3);

    ASSERT_TRUE(saveResult(windowHealed));

    // File > Save project: the name in the file dialog, the options box saved as it comes. The
    // HDR image's box is checked, cannot be unchecked, and the line under it says why.
    const QString projectPath = root + "/out/hall.lmpx";
    QString keptLine;
    bool hdrBoxEnabled = true, hdrBoxChecked = false, inputsChecked = false;
    whenReady(
        [] {
            auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
            return options && options->isVisible();
        },
        [&] {
            auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
            hdrBoxEnabled = options->generatedHdrBox->isEnabled();
            hdrBoxChecked = options->generatedHdrBox->isChecked();
            inputsChecked = options->inputImagesBox->isChecked();
            if (options->hdrKeptLabel->isVisible())
                keptLine = options->hdrKeptLabel->text();
            keepPicture(options->grab().toImage(), "story healed project 2 save project box");
            QTest::mouseClick(options->saveButton, Qt::LeftButton);
        });
    ASSERT_NO_FATAL_FAILURE(browseFromFileMenu(window->saveProjectAction, window->saveProjectRecentMenu, projectPath));
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    handlePostedEvents();
    EXPECT_TRUE(inputsChecked);
    EXPECT_TRUE(hdrBoxChecked);
    EXPECT_FALSE(hdrBoxEnabled);
    EXPECT_EQ(keptLine, "Kept: the HDR image may hold edits (healing, cloning, a crop) that merging the photos "
                        "again would lose.");
    EXPECT_FALSE(settingsStore->misc.saveHdrDataInProject) << "the next project's box starts as it did";
    {
        FILE *file = platformOpenFile(projectPath, "rb");
        ASSERT_NE(file, nullptr);
        project_header_ver_5_t h{};
        ASSERT_EQ(readProjectHeader(file, h), projectHeaderRead);
        closeProjectFile(file);
        EXPECT_NE(h.hdrOffset, 0) << "the file holds the HDR image";
        EXPECT_NE(h.maskWidth, 0) << "and the photos";
    }
    stopProgram();

    // A new start, File > Load project: the picture comes back healed, without "Generate HDR".
    ASSERT_TRUE(startProgram(settings));
    answerMessageBoxes();
    bool generateShown = false;
    generateHDR *dialog = window->generateHdrDialog;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (dialog->isVisible()) {
            generateShown = true;
            dialog->reject();
        }
    });
    watch.start(50);
    ASSERT_NO_FATAL_FAILURE(browseFromFileMenu(window->loadProjectAction, window->loadProjectRecentMenu, projectPath));
    ASSERT_TRUE(waitUntil(
        [&] { return !window->loadProject.worker && window->project->standing.tmPrepared() && pictureAtRest(); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    watch.stop();
    EXPECT_FALSE(generateShown);
    p = window->project;
    ASSERT_EQ(QSize(p->width, p->height), size);
    EXPECT_EQ(std::memcmp(p->hdr.hdrImage.levels[0].fData, healedHdr.data(), healedHdr.size() * sizeof(float)), 0)
        << "the healed HDR image comes back bit for bit";
    ASSERT_EQ(visibleImagePart(), QRect(QPoint(0, 0), size));
    QImage reopened = grabView().copy(imageRectInView());
    keepPicture(reopened, "story healed project 3 reloaded");
    if (reopened.size() != retouched.size())
        reopened = reopened.scaled(retouched.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double toHealed = meanDifferenceWhere(reopened, retouched, strokeShown, true);
    const double toUnhealed = meanDifferenceWhere(reopened, unhealed, strokeShown, true);
    EXPECT_LT(toHealed, 2.0) << "the healed spot came back";
    EXPECT_GT(toUnhealed, strokeChange / 2) << "the walker is back";
    EXPECT_LT(meanDifferenceWhere(reopened, retouched, strokeShown, false), 1.0);
    // The project itself says the image carries edits: saved again, it keeps it.
    EXPECT_TRUE(p->standing.hdrEdited());
    const QString windowReopened = root + "/out/reopened.png";
    ASSERT_TRUE(saveResult(windowReopened));
    stopProgram();

    // "--auto" on the project renders the healed hall, as the window renders the reopened project.
    // (In the session the stroke cloned the local-contrast planes along with the pixels; a loaded
    // project makes them anew from its HDR image, so the spot differs a little from the session's.)
    programSetup_t setup;
    setup.root = root + "/auto";
    setup.moreSettings = "[SavingResult]\nTransferExif=false\n";
    setup.arguments = QStringList{"--auto", "--hide", "--output_fn=" + setup.root + "/out/auto.png", projectPath};
    const programRun_t run = runProgram(setup);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const auto picture = [](const QString &path) { return QImage(path).convertToFormat(QImage::Format_RGB32); };
    const QImage fromProject = picture(setup.root + "/out/auto.png"), reopenedInWindow = picture(windowReopened);
    const QImage healedInWindow = picture(windowHealed), unhealedInWindow = picture(windowUnhealed);
    for (const QImage *result : {&fromProject, &reopenedInWindow, &healedInWindow, &unhealedInWindow})
        ASSERT_EQ(result->size(), size);
    const double savedStroke = meanDifferenceWhere(healedInWindow, unhealedInWindow, healed, true);
    ASSERT_GT(savedStroke, 4.0) << "the window's results differ by the stroke";
    EXPECT_LT(meanDifferenceWhere(reopenedInWindow, healedInWindow, healed, true), savedStroke / 4)
        << "the reopened project's result has the healed spot";
    EXPECT_LT(meanDifferenceWhere(fromProject, reopenedInWindow, healed, true), 0.5)
        << "the automatic run renders the healed spot as the window does";
    EXPECT_LT(meanDifferenceWhere(fromProject, reopenedInWindow, healed, false), 0.5);
    EXPECT_GT(meanDifferenceWhere(fromProject, unhealedInWindow, healed, true), savedStroke / 2)
        << "the walker is not back";
}

TEST_F(projectStory, aReopenedProjectWithoutItsHdrImageMergesTheSameImageAgain)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    // The Save project box as it comes: the photos embedded, the HDR image not.
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    processingProject *p = window->project;
    const QSize mergedSize(p->width, p->height);
    const float *level = p->hdr.hdrImage.levels[0].fData;
    ASSERT_NE(level, nullptr);
    const std::vector<float> first(level, level + size_t(p->width) * size_t(p->height) * 3);
    const QString blackBefore = blackPointText();
    const QString whiteBefore = window->histogramPanel->levelsEditor->whiteClipBox->text();
    ASSERT_TRUE(blackBefore.endsWith('%')) << blackBefore.toStdString();

    const QString projectPath = root + "/out/again.lmpx";
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  EXPECT_TRUE(options->inputImagesBox->isChecked());
                  EXPECT_FALSE(options->generatedHdrBox->isChecked());
                  QTest::mouseClick(options->saveButton, Qt::LeftButton);
              });
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    handlePostedEvents();
    stopProgram();

    // A new start, the project opened: "Generate HDR" comes up with the project's choices, and its
    // button merges the stored photos again.
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    generateHDR *dialog = window->generateHdrDialog;
    bool generated = false;
    whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [&] {
                  generated = true;
                  QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
              });
    window->loadProjectSlot(projectPath, nullptr, QString());
    ASSERT_TRUE(waitUntil([&] { return generated; })) << "Generate HDR opens with the reopened project";
    ASSERT_TRUE(waitUntil(
        [&] { return !window->loadProject.worker && window->project->standing.tmPrepared() && pictureAtRest(); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());

    // The same HDR image, pixel for pixel within the rounding of the stored photos' samples (their
    // cleared low bits move the merged values by a percent or so on average, with the same curve).
    p = window->project;
    ASSERT_EQ(QSize(p->width, p->height), mergedSize);
    const float *again = p->hdr.hdrImage.levels[0].fData;
    ASSERT_NE(again, nullptr);
    double worst = 0, sum = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        const double d = std::abs(double(again[i]) - first[i]) / std::max(1e-3, std::abs(double(first[i])));
        worst = std::max(worst, d);
        sum += d;
    }
    EXPECT_LT(sum / double(first.size()), 0.03) << "mean relative difference; the largest " << worst;
    // And the clip figures the photographer reads are those of the first merge. The stored photos
    // keep the high bits of their samples only (10 of an 8-bit photo's 16), which moves the
    // brightest pixels a little: about a tenth of a percent of the white clip, where a merge from a
    // new random sample of pixels moved the figures by whole percents.
    const QString blackAfter = blackPointText();
    const QString whiteAfter = window->histogramPanel->levelsEditor->whiteClipBox->text();
    EXPECT_NEAR(QLocale().toDouble(blackAfter.chopped(1)), QLocale().toDouble(blackBefore.chopped(1)), 0.05)
        << blackAfter.toStdString() << " after, " << blackBefore.toStdString() << " before";
    EXPECT_NEAR(QLocale().toDouble(whiteAfter.chopped(1)), QLocale().toDouble(whiteBefore.chopped(1)), 0.15)
        << whiteAfter.toStdString() << " after, " << whiteBefore.toStdString() << " before";
}

TEST_F(projectStory, newProjectBringsBackTheLutTilesThePanelsEffectsAndTheRawWhiteBalance)
{
    const QString raw = samplePath("raw/canon_powershot_g2_colorchecker.crw");
    const QString lut = "kdenlive_teal_orange_3D16.cube";
    if (sampleBracket().isEmpty() || !QFile::exists(raw) || !QFile::exists(samplePath("luts/" + lut)))
        GTEST_SKIP() << "the frobisher bracket, the G2 RAW photo or the teal-orange LUT is not in the samples";
    const QString imports = root + "/user/3dLUT-imports";
    ASSERT_TRUE(QDir().mkpath(imports));
    ASSERT_TRUE(QFile::copy(samplePath("luts/" + lut), imports + "/" + lut));
    ASSERT_TRUE(startProgram({"NewProject/ShowFileOpen=false"}));
    answerMessageBoxes();
    rawLoadOptions *rawDialog = projectLoadDialogs::of(window->project)->rawDialog();
    ASSERT_NE(rawDialog, nullptr);
    generateHDR *generate = window->generateHdrDialog;

    // A RAW photo developed warmer and greener: Temperature and Tint dragged up in its dialog.
    double temperature = 0, tint = 0;
    const auto rawDialogReady = [rawDialog] {
        return rawDialog->isVisible() && rawDialog->workspace->area->imageShown && !rawDialog->previewRunning;
    };
    whenReady(rawDialogReady, [&] {
        dragSlider(rawDialog->temperature->innerSlider, 40);
        dragSlider(rawDialog->tint->innerSlider, -40);
        temperature = rawDialog->temperature->value();
        tint = rawDialog->tint->value();
        QTest::mouseClick(rawDialog->okButton, Qt::LeftButton);
    });
    whenReady([generate] { return generate->isVisible() && generate->cancelButton->isEnabled(); },
              [generate] { QTest::mouseClick(generate->cancelButton, Qt::LeftButton); });
    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] {
        return window->project->photos.size() == 1 && !window->loadPhoto.photosLoading && !generate->isVisible();
    }));
    ASSERT_GT(temperature, 1.0);
    ASSERT_LT(tint, 1.0);
    EXPECT_DOUBLE_EQ(settingsStore->loadRaw.temperature, temperature) << "the accepted dialog kept its values";
    ASSERT_TRUE(settle());

    // File > New: the dialog's Temperature and Tint are neutral again.
    chooseFromMenu(window->mainMenuBar, window->newAction);
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.isEmpty(); }, 30000));
    EXPECT_EQ(rawDialog->temperature->value(), 1.0);
    EXPECT_EQ(rawDialog->tint->value(), 1.0);
    EXPECT_EQ(rawDialog->whiteBalanceMode->currentIndex(), 0) << "As shot";

    // The bracket merged, the LUT browser open with its tiles drawn, and the effects of the four
    // panels with an eye switched off.
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return window->lutSelector->isVisible() && window->lutSelector->items.size() == 2 && !window->lutThumbs.worker;
    }));
    handlePostedEvents();
    const auto tilesDrawn = [&] {
        for (lutItem *tile : window->lutSelector->items)
            if (tile->shownImage.isNull())
                return false;
        return true;
    };
    ASSERT_TRUE(waitUntil(tilesDrawn, 10000));
    lutItem *tile = window->lutSelector->items.last();
    const QSize drawnThumbnail = tile->thumbnailLabel->size();
    keepPicture(window->lutSelector->grab().toImage(), "story new project 1 lut tiles");
    const std::initializer_list<toolBox *> panels{window->colorSaturationPanel, window->colorAdjustPanel,
                                                  window->vignettePanel, window->lutPanel};
    // The eye on each header: the picture its button shows.
    const auto eye = [](const toolBox *panel) { return panel->visibilityButton->icon().pixmap(16).toImage(); };
    for (toolBox *panel : panels) {
        ASSERT_TRUE(panel->visibilityButton->isChecked());
        ASSERT_EQ(eye(panel), panel->iconVisible.pixmap(16).toImage());
        QTest::mouseClick(panel->visibilityButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
        EXPECT_FALSE(panel->visibilityButton->isChecked());
        EXPECT_EQ(eye(panel), panel->iconInvisible.pixmap(16).toImage()) << "the eye shows the effect off";
    }

    // File > New again: the eyes are open, the tiles hold no picture of the old bracket and have the
    // size of an empty project's placeholder, 148 x 111.
    chooseFromMenu(window->mainMenuBar, window->newAction);
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.isEmpty(); }, 30000));
    ASSERT_TRUE(settle());
    for (toolBox *panel : panels) {
        EXPECT_TRUE(panel->visibilityButton->isChecked()) << panel->titleButton->text().toStdString();
        EXPECT_EQ(eye(panel), panel->iconVisible.pixmap(16).toImage()) << panel->titleButton->text().toStdString();
    }
    for (lutItem *item : window->lutSelector->items) {
        EXPECT_TRUE(item->shownImage.isNull()) << item->path.toStdString();
        EXPECT_EQ(QSize(item->thumbnailWidth, item->thumbnailHeight), QSize(148, 111)) << item->path.toStdString();
    }
    const QSize placeholder = tile->thumbnailLabel->size();
    EXPECT_NEAR(double(placeholder.width()) / placeholder.height(), 148.0 / 111.0, 0.02);
    EXPECT_NE(placeholder, drawnThumbnail);

    // The next RAW photo: its dialog opens with the neutral Temperature and Tint and "As shot".
    double shownTemperature = 0, shownTint = 0;
    QString shownMode;
    whenReady(rawDialogReady, [&] {
        shownTemperature = rawDialog->temperature->value();
        shownTint = rawDialog->tint->value();
        shownMode = rawDialog->whiteBalanceMode->currentText();
        keepPicture(rawDialog->grab().toImage(), "story new project 2 raw dialog");
        QTest::mouseClick(rawDialog->cancelButton, Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return !shownMode.isEmpty() && !window->loadPhoto.photosLoading; }));
    EXPECT_EQ(shownTemperature, 1.0);
    EXPECT_EQ(shownTint, 1.0);
    EXPECT_EQ(shownMode, "As shot");
}

// A photographer keeps a job as a project: a bracket merged, a layer painted and given a preset, a
// LUT and a black point on the base image, the picture cropped and retouched, the project saved and
// the program ended; a new start loads it and shows the picture as it was. Another photographer
// starts a new project after changing how the window looks and how RAW photos load.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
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
    QRect healed;
    clickAction(window->healingModeAction);
    ASSERT_TRUE(window->healingMode);
    ASSERT_TRUE(settle());
    {
        const QRect area = imageRectInView();
        const QPoint source = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        mouse(QEvent::MouseButtonPress, source, Qt::LeftButton, Qt::ControlModifier);
        mouse(QEvent::MouseButtonRelease, source, Qt::NoButton, Qt::ControlModifier);
        const QPoint start = area.topLeft() + QPoint(area.width() * 2 / 3, area.height() / 2);
        const QPoint end = start + QPoint(area.width() / 6, area.height() / 8);
        drag(start, end);
        // The stroke's reach in image pixels, with the brush around it.
        const QRect part = visibleImagePart();
        const auto toImage = [&](QPoint v) {
            return QPoint(part.left() + (v.x() - area.left()) * part.width() / area.width(),
                          part.top() + (v.y() - area.top()) * part.height() / area.height());
        };
        const int reach = window->workspace->imageArea->healingPainter->size * part.width() / area.width() + 8;
        healed = QRect(toImage(start), toImage(end)).normalized().adjusted(-reach, -reach, reach, reach);
    }
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    QTest::mouseClick(window->healing->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->healingMode && pictureAtRest(); }));
    ASSERT_NO_FATAL_FAILURE(waitForPicture());

    const shownPicture_t before = pictureAtActualSize();
    keepPicture(before.picture, "story project 1 before saving");
    const QString blackBefore = blackPointText();
    ASSERT_FALSE(blackBefore.isEmpty());

    // "Save project" with the photos and the HDR image.
    const QString projectPath = root + "/out/kept.lmpx";
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  EXPECT_TRUE(options->generatedHdrBox->isEnabled());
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
        return rawDialog->isVisible() && rawDialog->workspace->area->showImage && !rawDialog->previewRunning;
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
            if (!tile->shownImage)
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
        EXPECT_EQ(item->shownImage, nullptr) << item->path.toStdString();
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

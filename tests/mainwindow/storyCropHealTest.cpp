// A photographer crops the merged picture by dragging the crop frame's corner and applying it, then
// retouches a spot with the clone brush, takes the stroke back, and saves the cropped result.
// Another shapes the tone curve first and crops afterwards: the curve stays.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/view/healingPaint.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tools/cropTool.h"
#include "gui/tools/healingTool.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cmath>

class cropHealStory : public windowStory
{
  protected:
    QByteArray hdrChecksum() const
    {
        const pyramid &hdr = window->project->hdr.hdrImage;
        return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char *>(hdr.levels[0].ucData),
                                                                int(hdr.level0Bytes())),
                                        QCryptographicHash::Sha1)
            .toHex();
    }

    /// The strip and the view under it, as the photographer sees them.
    void keepStrip(QWidget *strip, const QString &name)
    {
        const QRect area = strip->geometry().united(window->workspace->geometry());
        keepPicture(strip->parentWidget()->grab(area).toImage(), name);
    }
};

TEST_F(cropHealStory, cropByTheFrameHandleThenHealUndoAndSave)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    processingProject *p = window->project;
    const int fullWidth = p->width, fullHeight = p->height;
    const QRect before = imageRectInView();
    ASSERT_FALSE(before.isEmpty());

    // Crop mode: the strip opens above the view with the whole picture selected, the picture as it was.
    const QImage pictureBefore = grabView().copy(before);
    clickAction(window->cropModeAction);
    ASSERT_TRUE(window->cropMode);
    cropTool *crop = window->crop;
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(crop->isVisible());
    EXPECT_LT(crop->geometry().bottom(), window->workspace->geometry().top() + 1) << "the strip stands above the view";
    EXPECT_EQ(crop->widthBox->value(), fullWidth);
    EXPECT_EQ(crop->heightBox->value(), fullHeight);
    // The strip takes room from the view, so the picture is compared at one size.
    const QImage pictureInCrop = grabView()
                                     .copy(imageRectInView())
                                     .scaled(pictureBefore.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(pictureBefore, pictureInCrop), 8.0) << "the frame opens on the same picture";
    keepStrip(crop, "story crop heal 1 crop strip");

    // Straightening: a Shift-drag along a line 10 px off the horizontal over 200 px.
    const QRect shown = imageRectInView();
    const QPoint lineStart = shown.center() - QPoint(100, 0);
    drag(lineStart, lineStart + QPoint(200, 10), Qt::ShiftModifier);
    const double tilt = std::atan2(10.0, 200.0) * 180.0 / M_PI;
    EXPECT_NEAR(crop->angleBox->value(), tilt, 0.01) << "the angle box shows the straightening";
    EXPECT_NEAR(window->workspace->imageArea->angle, tilt, 0.01);

    // "1:1" makes a square frame in the middle; back to "Custom" it stays.
    QTest::keyClick(crop->aspectBox, Qt::Key_End); // the last entry
    ASSERT_EQ(crop->aspectBox->currentText(), "1:1");
    cropRect frame = window->workspace->imageArea->cropArea;
    EXPECT_EQ(frame.x2 - frame.x1, fullHeight);
    EXPECT_EQ(frame.y2 - frame.y1, fullHeight);
    EXPECT_EQ(crop->widthBox->value(), fullHeight);
    QTest::keyClick(crop->aspectBox, Qt::Key_Home);
    ASSERT_EQ(crop->aspectBox->currentText(), "Custom");

    // The frame's lower right handle dragged up and left: the boxes follow the frame.
    const auto toView = [&](int x, int y) {
        return QPoint(shown.left() + int(std::lround(double(x) * shown.width() / fullWidth)),
                      shown.top() + int(std::lround(double(y) * shown.height() / fullHeight)));
    };
    frame = window->workspace->imageArea->cropArea;
    const QPoint corner = toView(frame.x2, frame.y2) - QPoint(1, 1);
    drag(corner, corner - QPoint(shown.width() / 10, shown.height() / 5));
    const int cropWidth = crop->widthBox->value(), cropHeight = crop->heightBox->value();
    EXPECT_NEAR(cropWidth, fullHeight - fullWidth / 10, 6);
    EXPECT_NEAR(cropHeight, fullHeight - fullHeight / 5, 6);
    frame = window->workspace->imageArea->cropArea;
    EXPECT_EQ(frame.x2 - frame.x1, cropWidth);
    EXPECT_EQ(frame.y2 - frame.y1, cropHeight);

    // A drag inside the frame moves it and keeps its size.
    const QPoint inside = toView((frame.x1 + frame.x2) / 2, (frame.y1 + frame.y2) / 2);
    drag(inside, inside + QPoint(shown.width() / 20, shown.height() / 20));
    const cropRect moved = window->workspace->imageArea->cropArea;
    EXPECT_GT(moved.x1, frame.x1);
    EXPECT_GT(moved.y1, frame.y1);
    EXPECT_EQ(moved.x2 - moved.x1, cropWidth);
    EXPECT_EQ(moved.y2 - moved.y1, cropHeight);
    keepStrip(crop, "story crop heal 2 frame dragged");

    // Apply, answered Yes: the photos become the frame's size and the view shows the new shape.
    boxTexts.clear();
    QTest::mouseClick(crop->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return p->width == cropWidth && pictureAtRest(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxTexts, QStringList{"Do you really want to apply cropping? Undoing is not possible."});
    EXPECT_FALSE(window->cropMode);
    EXPECT_FALSE(crop->isVisible());
    // The status bar tells the new size.
    EXPECT_TRUE(window->imageSizeLabel->text().startsWith(QString("%1x%2 ").arg(cropWidth).arg(cropHeight)))
        << window->imageSizeLabel->text().toStdString();
    const QRect after = imageRectInView();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_NEAR(double(after.width()) / after.height(), double(cropWidth) / cropHeight, 0.02)
        << "the view shows the cropped shape";
    EXPECT_GT(std::abs(double(after.width()) / after.height() - double(before.width()) / before.height()), 0.05);
    EXPECT_TRUE(p->transformed);
    keepPicture(window->grab().toImage(), "story crop heal 3 cropped window");

    // Healing mode: a source chosen with Ctrl, one stroke painted, then taken back with Undo.
    clickAction(window->healingModeAction);
    ASSERT_TRUE(window->healingMode);
    healingTool *healing = window->healing;
    ASSERT_TRUE(settle());
    ASSERT_TRUE(healing->isVisible());
    EXPECT_FALSE(healing->undoButton->isEnabled());
    ASSERT_EQ(healing->undoList.size(), 1);
    const QByteArray untouched = hdrChecksum();
    const QRect area = imageRectInView();
    const QPoint source = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
    mouse(QEvent::MouseButtonPress, source, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, source, Qt::NoButton, Qt::ControlModifier);
    ASSERT_TRUE(window->workspace->imageArea->healingPainter->sourceSet);
    const QPoint start = area.topLeft() + QPoint(area.width() * 2 / 3, area.height() / 2);
    drag(start, start + QPoint(area.width() / 6, area.height() / 8));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(healing->undoList.size(), 2) << "one record for the stroke";
    EXPECT_TRUE(healing->undoButton->isEnabled());
    EXPECT_TRUE(window->undoAction->isEnabled());
    EXPECT_NE(hdrChecksum(), untouched) << "the stroke changed the picture";
    keepStrip(healing, "story crop heal 4 healing strip after stroke");
    QTest::mouseClick(healing->undoButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    EXPECT_EQ(hdrChecksum(), untouched) << "undo brings back the picture before the stroke";
    EXPECT_EQ(healing->undoList.size(), 1);
    EXPECT_FALSE(healing->undoButton->isEnabled());
    EXPECT_FALSE(window->undoAction->isEnabled());
    clickAction(window->healingModeAction);
    ASSERT_FALSE(window->healingMode);
    EXPECT_FALSE(healing->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));

    // Saved: the file has the size of the crop.
    const QString target = root + "/cropped.jpg";
    window->saveResultSlot(false, nullptr, false, target);
    ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && QFileInfo::exists(target); }));
    handlePostedEvents();
    QImageReader reader(target);
    EXPECT_EQ(reader.size(), QSize(cropWidth, cropHeight));
}

TEST_F(cropHealStory, aToneCurveShapedBeforeCroppingStays)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    processingProject *p = window->project;
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QImage untouched = grabView().copy(imageRectInView());

    // The master curve pulled down in the middle, for a darker picture.
    toneCurveToolArea *curve = window->toneCurvePanel->curveEditor->areas[0];
    ASSERT_GT(curve->innerWidth, 20);
    const QPoint middle(curve->marginX + curve->innerWidth / 2, curve->innerHeight / 2);
    const int rows = window->historyList->count();
    dragWithButton(curve, middle, middle + QPoint(0, curve->innerHeight / 5));
    ASSERT_TRUE(waitUntil([&] { return window->historyList->count() > rows && pictureAtRest(); }, 30000))
        << "the curve's change reaches the history";
    ASSERT_TRUE(settle());
    const curveKnots_t shaped = curve->knots;
    ASSERT_EQ(shaped.size(), 3) << "a knot was added";
    for (const QPointF &knot : shaped) {
        if (knot.x() > 0.2 && knot.x() < 0.8)
            EXPECT_LT(knot.y(), 0.45) << "the middle knot went down";
    }
    const QString lastRow = static_cast<historyItem *>(window->historyList->itemWidget(
                                                           window->historyList->item(window->historyList->count() - 1)))
                                ->label->text();
    EXPECT_TRUE(lastRow.contains("Tone curve")) << lastRow.toStdString();
    // The live preview follows the knot while it moves, and the render of the released knot may
    // start after the history row: the picture counts once it is the same over a while.
    QImage shapedPicture = grabView().copy(imageRectInView());
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!settle())
                return false;
            const QImage again = grabView().copy(imageRectInView());
            const bool settled = pictureAtRest() && meanDifference(again, shapedPicture) < 0.05;
            shapedPicture = again;
            return settled;
        },
        30000))
        << "the picture does not settle after the curve was shaped";
    keepPicture(shapedPicture, "story curve 1 shaped");
    const bool shows = meanDifference(untouched, shapedPicture) > 3.0;

    // Crop mode keeps the curve, in the editor and in the picture.
    clickAction(window->cropModeAction);
    ASSERT_TRUE(window->cropMode);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(curve->knots, shaped) << "crop mode reset the curve";
    // Crop mode may lay the picture out at another size (room for the frame's handles): its
    // picture is brought to the size of the one before.
    const QImage inCrop = grabView()
                              .copy(imageRectInView())
                              .scaled(shapedPicture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    keepPicture(inCrop, "story curve 2 crop mode");
    // The frame's guides and handles lie over the picture.
    EXPECT_LT(meanDifference(shapedPicture, inCrop), 8.0);
    if (shows)
        EXPECT_LT(meanDifference(shapedPicture, inCrop), meanDifference(untouched, inCrop))
            << "the picture in the crop frame lost its curve";

    // A smaller frame, applied: the cropped picture keeps the curve, in the editor and the layer.
    cropTool *crop = window->crop;
    crop->widthBox->setFocus();
    crop->widthBox->selectAll();
    const int width = p->width * 3 / 4;
    QTest::keyClicks(crop->widthBox, QString::number(width));
    QTest::keyClick(crop->widthBox, Qt::Key_Return);
    QTest::mouseClick(crop->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return p->width == width && pictureAtRest(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(curve->knots, shaped);
    EXPECT_FALSE(p->tm.layerSettings[0].curve[0].identity);
    EXPECT_EQ(p->tm.layerSettings[0].curve[0].points, shaped);
    const QImage cropped = grabView().copy(imageRectInView());
    keepPicture(cropped, "story curve 3 cropped");
    if (shows) {
        // The frame was centred: the middle three quarters of the pictures before. (Tone mapping
        // follows the new picture's content, so neither matches it pixel for pixel.)
        auto middlePart = [&](const QImage &picture) {
            return picture.copy(picture.width() / 8, 0, picture.width() * 3 / 4, picture.height())
                .scaled(cropped.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        EXPECT_LT(meanDifference(cropped, middlePart(shapedPicture)), meanDifference(cropped, middlePart(untouched)))
            << "the cropped picture has the shaped tones";
    }
}

namespace
{
/// Whether the straightened frame's pixel (x, y) takes its colour from inside the photo: the
/// rotation about the centre written out as the remap does it, with its one-pixel sampling border.
bool comesFromThePhoto(int W, int H, double angle, int x, int y)
{
    const double cx = std::trunc(W * 0.5), cy = std::trunc(H * 0.5);
    const double a = angle * M_PI / 180.0, dx = x - cx, dy = y - cy;
    const double sx = cx + std::cos(a) * dx - std::sin(a) * dy, sy = cy + std::cos(a) * dy + std::sin(a) * dx;
    return sx >= 0 && sy >= 0 && sx < W - 1 && sy < H - 1;
}
} // namespace

// With "Auto crop" on, a straightened picture gets the largest frame without black corners, and
// the applied crop has none.
TEST_F(cropHealStory, autoCropKeepsTheStraightenedFrameOffTheBlackCorners)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    processingProject *p = window->project;
    const int W = p->width, H = p->height;
    clickAction(window->cropModeAction);
    ASSERT_TRUE(window->cropMode);
    cropTool *crop = window->crop;
    ASSERT_TRUE(waitUntil([&] { return crop->isVisible() && pictureAtRest(); }));
    QTest::mouseClick(crop->autoCropButton, Qt::LeftButton);
    ASSERT_TRUE(crop->autoCropButton->isChecked());

    const double angle = 5.0;
    crop->angleBox->setFocus();
    crop->angleBox->selectAll();
    QTest::keyClicks(crop->angleBox, "5");
    QTest::keyClick(crop->angleBox, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    ASSERT_TRUE(settle());
    ASSERT_NEAR(window->workspace->imageArea->angle, angle, 1e-9);
    const cropRect frame = window->workspace->imageArea->cropArea;
    keepStrip(crop, "story auto crop 1 straightened frame");

    // Inside the frame every pixel comes from the photo; one more column or row on any side
    // reaches the black. A turned rectangle is convex: its border decides.
    ASSERT_GT(frame.x2 - frame.x1, 0);
    ASSERT_GT(frame.y2 - frame.y1, 0);
    EXPECT_EQ(crop->widthBox->value(), frame.x2 - frame.x1) << "the boxes show the frame";
    EXPECT_EQ(crop->heightBox->value(), frame.y2 - frame.y1);
    const auto columnInside = [&](int x) {
        for (int y = frame.y1; y < frame.y2; ++y)
            if (!comesFromThePhoto(W, H, angle, x, y))
                return false;
        return true;
    };
    const auto rowInside = [&](int y) {
        for (int x = frame.x1; x < frame.x2; ++x)
            if (!comesFromThePhoto(W, H, angle, x, y))
                return false;
        return true;
    };
    EXPECT_TRUE(columnInside(frame.x1) && columnInside(frame.x2 - 1) && rowInside(frame.y1) && rowInside(frame.y2 - 1));
    EXPECT_FALSE(columnInside(frame.x1 - 1));
    EXPECT_FALSE(columnInside(frame.x2));
    EXPECT_FALSE(rowInside(frame.y1 - 1));
    EXPECT_FALSE(rowInside(frame.y2));

    // Applied: the picture has the frame's size and no black pixel on its border.
    boxTexts.clear();
    QTest::mouseClick(crop->applyButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return p->width == frame.x2 - frame.x1 && pictureAtRest(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxTexts, QStringList{"Do you really want to apply cropping? Undoing is not possible."});
    EXPECT_EQ(p->height, frame.y2 - frame.y1);
    const pyramid &hdr = p->hdr.hdrImage;
    const int w = hdr.levels[0].width, h = hdr.levels[0].height;
    ASSERT_EQ(w, p->width);
    int black = 0;
    const auto isBlack = [&](int x, int y) {
        const float *px = hdr.levels[0].fData + (size_t(y) * w + x) * 3;
        return px[0] == 0.0f && px[1] == 0.0f && px[2] == 0.0f;
    };
    for (int x = 0; x < w; ++x)
        black += isBlack(x, 0) + isBlack(x, h - 1);
    for (int y = 0; y < h; ++y)
        black += isBlack(0, y) + isBlack(w - 1, y);
    EXPECT_EQ(black, 0) << "the cropped picture has black on its border";
    keepPicture(window->grab().toImage(), "story auto crop 2 applied");
}

// A quarter turn from the tool bar: the upright picture is shown whole, at the zoom that fits it.
TEST_F(cropHealStory, aQuarterTurnShowsTheWholeUprightPicture)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    processingProject *p = window->project;
    const int W = p->width, H = p->height;
    ASSERT_GT(W, H) << "the bracket is landscape";
    const QRect viewArea = window->workspace->imageArea->rect();
    const QRect before = imageRectInView();
    ASSERT_FALSE(before.isEmpty());

    clickAction(window->rotateLeftAction);
    ASSERT_TRUE(waitUntil([&] { return p->width == H && p->height == W && pictureAtRest(); }));
    ASSERT_TRUE(settle());
    const QRect after = imageRectInView();
    keepPicture(window->grab().toImage(), "story quarter turn");
    ASSERT_FALSE(after.isEmpty());
    EXPECT_LT(after.width(), after.height()) << "the picture stands upright";
    // The zoom fits the upright picture: the first zoom step at or above the percentage at which
    // the picture and a 10-pixel margin fill the view. The steps: 1 % to 50 % by 1, then by 2 to
    // 100 %, by 4 to 200 %, by 8 to 400 %.
    const mainImageArea *view = window->workspace->imageArea;
    const double ratio = view->pixelRatio();
    const double fit =
        std::min(viewArea.width() * 100.0 * ratio / (H + 10), viewArea.height() * 100.0 * ratio / (W + 10));
    const auto nextStep = [](double z) { return z + (z < 50 ? 1 : z < 100 ? 2 : z < 200 ? 4 : 8); };
    double step = 0;
    for (double candidate = 1; candidate <= 400 && step == 0; candidate = nextStep(candidate))
        if (candidate >= fit)
            step = candidate;
    ASSERT_GT(step, 0);
    EXPECT_NEAR(after.height(), std::min(double(viewArea.height()), W * step / 100.0 / ratio), 2.0)
        << "the turned picture is not shown at the zoom that fits it";
    EXPECT_NEAR(view->zoom, step / 100.0, 1e-9);
}

// A photographer crops the merged picture by dragging the crop frame's corner and applying it, then
// retouches a spot with the clone brush, takes the stroke back, and saves the cropped result.
// Another shapes the tone curve first and crops afterwards: the curve stays.
#include "tests/mainwindow/windowStory.h"

#include "core/processGlobals.h"
#include "hdr/generateHDR.h"
#include "image/processingProject.h"
#include "mainwindow/historyItem.h"
#include "tonemap/toneCurveGroup.h"
#include "tools/cropTool.h"
#include "tools/healingTool.h"
#include "ui/styledMessageBox.h"
#include "ui/toneCurveTool.h"
#include "ui/toneCurveToolArea.h"
#include "view/healingPaint.h"
#include "view/mainImageArea.h"
#include "view/mainWorkspace.h"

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
    /// A click on the tool bar button of the action, as the photographer does.
    void clickAction(QAction *action)
    {
        for (QToolButton *button : window->findChildren<QToolButton *>())
            if (button->defaultAction() == action && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        action->trigger(); // the menu entry
    }

    /// Mouse events as the window system delivers them to the view.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *view = window->workspace->imageArea;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(view, &event);
    }

    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            mouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton, modifiers);
            idle(15);
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
        idle(100);
    }

    QByteArray hdrChecksum() const
    {
        const pyramid &hdr = window->project->hdrImage;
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
    idle(300);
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
    idle(800);
    EXPECT_EQ(boxTexts, QStringList{"Do you really want to apply cropping? Undoing is not possible."});
    EXPECT_FALSE(window->cropMode);
    EXPECT_FALSE(crop->isVisible());
    EXPECT_EQ(p->height, cropHeight);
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
    idle(300);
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
    idle(300);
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
    idle(300);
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
    idle(500);
    const QImage untouched = grabView().copy(imageRectInView());

    // The master curve pulled down in the middle, for a darker picture.
    toneCurveToolArea *curve = window->toneCurvePanel->curveEditor->areas[0];
    ASSERT_GT(curve->innerWidth, 20);
    const QPoint middle(curve->marginX + curve->innerWidth / 2, curve->innerHeight / 2);
    const int rows = window->historyList->count();
    dragWithButton(curve, middle, middle + QPoint(0, curve->innerHeight / 5));
    ASSERT_TRUE(waitUntil([&] { return window->historyList->count() > rows && pictureAtRest(); }, 30000))
        << "the curve's change reaches the history";
    idle(800);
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
            idle(700);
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
    idle(800);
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
    idle(800);
    EXPECT_EQ(curve->knots, shaped);
    EXPECT_FALSE(p->layerSettings[0].curve[0].identity);
    EXPECT_EQ(p->layerSettings[0].curve[0].points, shaped);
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

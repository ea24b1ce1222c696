// A photographer who works from the keyboard: the bracket dropped on the window, Enter in the
// "Generate HDR" dialog that opens starts the merge (not the lens correction's "Manual" button),
// and, with the highlights clipped by a typed percentage, the clipping marks of the histogram
// panel are ticked and unticked over the tone-mapped picture, which stays as it was apart from
// the marks.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/lens/lensCorrection.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace
{
class keysAndMarksStory : public windowStory
{
};

/// Pure red or pure blue, give or take what the display profile's transform makes of it.
bool isRedMark(QRgb c)
{
    return qRed(c) >= 250 && qGreen(c) <= 8 && qBlue(c) <= 8;
}
bool isBlueMark(QRgb c)
{
    return qBlue(c) >= 250 && qRed(c) <= 8 && qGreen(c) <= 8;
}
bool isMark(QRgb c)
{
    return isRedMark(c) || isBlueMark(c);
}

/// Counts the pixels of `after` that are pure red and pure blue, and the mean difference to `before`
/// over every other pixel.
struct markCount_t {
    int red = 0, blue = 0, other = 0;
    double otherDifference = 0;
    int redOnDark = 0; ///< red marks on pixels that were not nearly white before
};

markCount_t compareMarks(const QImage &before, const QImage &after)
{
    markCount_t m;
    double sum = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y), b = before.pixel(x, y);
            if (isMark(a) && !isMark(b)) {
                if (isRedMark(a)) {
                    ++m.red;
                    if (qGray(b) < 200)
                        ++m.redOnDark;
                } else {
                    ++m.blue;
                }
                continue;
            }
            ++m.other;
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    m.otherDifference = m.other ? sum / (3.0 * m.other) : 0.0;
    return m;
}
} // namespace

TEST_F(keysAndMarksStory, enterGeneratesAndClippingMarksKeepTheToneMappedPicture)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();

    // Had Enter pressed the lens correction's "Manual" button, its dialog would open; it is noted
    // and closed so the story can go on to its verdict.
    QPointer<generateHDR> dialog = window->generateHdrDialog;
    bool lensDialogOpened = false;
    QTimer lensWatch;
    QObject::connect(&lensWatch, &QTimer::timeout, [&] {
        bool lensShown = false;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *lens = qobject_cast<lensCorrection *>(top);
            if (lens && lens->isVisible()) {
                lensDialogOpened = lensShown = true;
                lens->reject();
            }
        }
        // Back in "Generate HDR" after the wrong button: it is closed, so the story can end.
        if (lensDialogOpened && !lensShown && dialog && QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
    lensWatch.start(50);

    bool enterPressed = false;
    whenReady([dialog] { return dialog && dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [&] {
                  enterPressed = true;
                  // A key goes to the widget with the focus, or to the active dialog.
                  QWidget *target = QApplication::focusWidget();
                  if (!target || target->window() != dialog)
                      target = dialog;
                  QTest::keyClick(target, Qt::Key_Return);
              });
    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return enterPressed; })) << "Generate HDR opens with the photos";
    ASSERT_TRUE(waitUntil([&] {
        return lensDialogOpened || (window->project->standing.tmPrepared() && pictureAtRest());
    })) << "Enter starts the merge";
    lensWatch.stop();
    EXPECT_FALSE(lensDialogOpened) << "Enter opened the lens correction dialog";
    ASSERT_TRUE(window->project->standing.tmPrepared());
    EXPECT_EQ(window->processingTabs->currentIndex(), 1);

    // Five percent of the brightest pixels clipped to white, typed into the histogram panel, so
    // that the window's panes burn out.
    histogramGroup *panel = window->histogramPanel;
    ASSERT_TRUE(panel->isVisible()) << "the histogram panel is on the tone-mapping tab";
    QDoubleSpinBox *whiteClip = panel->levelsEditor->whiteClipBox;
    ASSERT_NE(whiteClip, nullptr);
    whiteClip->setFocus();
    QTest::keyClick(whiteClip, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(whiteClip, "5");
    QTest::keyClick(whiteClip, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return whiteClip->value() == 5.0 && pictureAtRest(); }, 60000));

    const QRect area = imageRectInView();
    ASSERT_FALSE(area.isEmpty());
    const QImage before = grabView().copy(area);
    keepPicture(before, "story keys and marks 1 tone mapped");
    EXPECT_GT(distinctColours(before), 200);

    // The two boxes show when the pointer enters the panel; then both are clicked.
    const QPointF inside(panel->width() / 2.0, 10.0);
    QEnterEvent enter(inside, inside, panel->mapToGlobal(inside.toPoint()));
    QApplication::sendEvent(panel, &enter);
    ASSERT_TRUE(waitUntil([&] { return panel->overexposureCheck->isVisible(); }, 5000));
    QTest::mouseClick(panel->overexposureCheck, Qt::LeftButton);
    QTest::mouseClick(panel->underexposureCheck, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return window->workspace->imageArea->markOver && window->workspace->imageArea->markUnder; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    const QImage marked = grabView().copy(area);
    keepPicture(marked, "story keys and marks 2 marked");
    const markCount_t m = compareMarks(before, marked);
    EXPECT_LT(m.otherDifference, 0.5) << "apart from the marks the tone-mapped picture stays";
    EXPECT_GT(m.red, 0) << "the window's burnt-out panes are marked";
    EXPECT_LT(m.redOnDark, std::max(1, m.red / 50)) << "marks sit on the clipped highlights";

    // Unticked again: the picture without marks, as before.
    QTest::mouseClick(panel->overexposureCheck, Qt::LeftButton);
    QTest::mouseClick(panel->underexposureCheck, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return !window->workspace->imageArea->markOver && !window->workspace->imageArea->markUnder; }, 5000));
    const QImage unmarked = grabView().copy(area);
    keepPicture(unmarked, "story keys and marks 3 unmarked");
    EXPECT_LT(meanDifference(before, unmarked), 0.5);
}

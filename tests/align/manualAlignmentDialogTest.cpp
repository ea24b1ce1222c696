/*
 * Drives the manual alignment dialog through real shows, clicks and signals on synthetic brackets,
 * and checks what it keeps, resets, refuses and writes back. Each test loads a bracket into the
 * project, opens the dialog, moves pins by emitting the views' signals, and then reads the
 * dialog's fields directly. One dialog object lives through a whole test, so a second open is a
 * re-show of the same state rather than a fresh start. Message boxes take the reply in answer,
 * which has to be set before the action that asks, and their texts collect in boxTexts. Work that
 * finishes later is awaited with a time limit while events keep running.
 */
#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/platform/registrySettings.h"
#include "gui/align/manualAlignment.h"
#include "gui/align/manualAlignmentArea.h"
#include "gui/align/manualAlignmentWorkspace.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <memory>

namespace
{

class manualAlignmentDialogTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        store->performance.coreCount = 4;
        store->colorManagement.enabled = false;
        // Drops what is stored under this key, so values saved by an earlier test cannot change
        // the starting state.
        openRegistryKey()->remove("Alignment");
    }
    void TearDown() override
    {
        // The dialog was built on the raw project pointer, so it goes before the base class tears
        // down.
        dialog.reset();
        hdrDialogFixture::TearDown();
    }

    /// A bracket of textured photos, each moved by a few pixels against the first.
    void prepareBracket(int count, int width = 160, int height = 120)
    {
        makeProject();
        std::vector<harnessPhoto_t> photos;
        for (int k = 0; k < count; ++k) {
            harnessPhoto_t photo;
            // Exposures are centred on zero: three photos get -1, 0 and 1, two get -0.5 and 0.5, a
            // single one gets 0.
            photo.ev = k - (count - 1) / 2.0;
            photo.rgb.resize(size_t(width) * height * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Photo k samples the pattern 2k further right and k further down, so a detail
                    // at (80, 60) in photo 0 lies at (78, 59) in photo 1.
                    const int X = x + 2 * k, Y = y + k;
                    const double v =
                        0.5 + 0.25 * std::sin(X * 0.37) * std::cos(Y * 0.23) + ((X / 16 + Y / 16) % 2) * 0.1;
                    // The pattern peaks at 0.85; at ev 1 the gain of about 1.23 lifts that to
                    // about 1.05, and the cap at 1.0 keeps samples at 60000 or less, within
                    // uint16_t.
                    for (int c = 0; c < 3; ++c)
                        photo.rgb[(size_t(y) * width + x) * 3 + c] =
                            uint16_t(std::lround(std::min(1.0, v * std::exp2(photo.ev * 0.3)) * 60000));
                }
            photos.push_back(photo);
        }
        ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    }

    // Creates the dialog on the first call only; later calls show the same object again, which the
    // re-show tests depend on.
    void openDialog()
    {
        if (!dialog)
            dialog.reset(new manualAlignment(nullptr, project.get()));
        dialog->show();
        // What the showing posted (its start, or its refusal of the photos) runs now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<manualAlignment> dialog;
};

TEST_F(manualAlignmentDialogTest, ASecondShowKeepsPinsMethodAndBaseButNotTheMask)
{
    prepareBracket(3);
    openDialog();
    ASSERT_TRUE(dialog->isVisible());
    // One pair for each photo other than the base, so three photos give two.
    ASSERT_EQ(dialog->pairs.size(), 2);
    EXPECT_EQ(dialog->baseList->currentIndex(), project->photos.midId);
    EXPECT_EQ(dialog->pairs[1].basePins[0], QPointF(20, 15)) << "default pins at 1/8 of 160 x 120";
    // The pin signal carries no photo, so the row selected here decides that the move lands in
    // pairs[1].
    dialog->photoList->setCurrentIndex(1);
    emit dialog->photoView->pinMoved(2, QPointF(30.5, 20.25));
    EXPECT_TRUE(dialog->pairs[1].pinsSet);
    dialog->methodList->setCurrentIndex(1);
    // A single marked byte is enough to tell whether the next show clears the mask.
    dialog->maskPyramid.levels[0].ucData[0] = 255;
    // Taken by value, so the comparison after the second show is against the pins as they were
    // before closing.
    const QList<alignPins_t> before = dialog->pairs;
    const int base = dialog->baseList->currentIndex();
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());

    openDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->methodList->currentIndex(), 1);
    EXPECT_EQ(dialog->baseList->currentIndex(), base);
    EXPECT_EQ(dialog->photoList->currentIndex(), 0) << "the photo list starts at its first row";
    ASSERT_EQ(dialog->pairs.size(), before.size());
    for (int k = 0; k < before.size(); ++k)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(dialog->pairs[k].photoPins[j], before[k].photoPins[j]) << "pair " << k << " pin " << j;
            EXPECT_EQ(dialog->pairs[k].basePins[j], before[k].basePins[j]) << "pair " << k << " pin " << j;
        }
    EXPECT_EQ(dialog->maskPyramid.levels[0].ucData[0], 0) << "the rejection area starts empty";
    dialog->reject();
    EXPECT_EQ(store->alignment.method, 1) << "the method is stored at hide";
}

TEST_F(manualAlignmentDialogTest, PhotosTurnedBetweenShowsStartFromDefaultPins)
{
    prepareBracket(3);
    openDialog();
    emit dialog->photoView->pinMoved(0, QPointF(33, 22));
    dialog->reject();
    // A half turn keeps the size and the photos, but not the places the pins marked.
    ASSERT_TRUE(project->transformImage(1, 0, 0, project->width - 1, project->height - 1, nullptr));
    openDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->pairs[0].pinsSet);
    EXPECT_EQ(dialog->pairs[0].photoPins[0], QPointF(20, 15));
    dialog->reject();
}

TEST_F(manualAlignmentDialogTest, ChangingTheBaseAsksAndResetsOnlyOnYes)
{
    prepareBracket(3);
    openDialog();
    emit dialog->photoView->pinMoved(0, QPointF(33, 22));
    const int base = dialog->baseList->currentIndex();
    // Picks a row that differs from the current one; setting the same index would emit no change
    // and ask nothing.
    const int other = base == 0 ? 1 : 0;

    answer = mbNo;
    dialog->baseList->setCurrentIndex(other);
    // Exactly one box also proves that putting the old base back does not ask a second time.
    EXPECT_EQ(boxTexts.size(), 1);
    EXPECT_EQ(dialog->baseList->currentIndex(), base) << "No puts the base back";
    EXPECT_TRUE(dialog->pairs[0].pinsSet);
    EXPECT_EQ(dialog->pairs[0].photoPins[0], QPointF(33, 22));

    answer = mbYes;
    dialog->baseList->setCurrentIndex(other);
    EXPECT_EQ(dialog->baseList->currentIndex(), other);
    // Every pair is checked, since a new base invalidates the untouched ones as well as the moved
    // one.
    for (const alignPins_t &pins : dialog->pairs) {
        EXPECT_FALSE(pins.pinsSet);
        EXPECT_EQ(pins.photoPins[0], QPointF(20, 15));
    }
    EXPECT_EQ(dialog->photoList->count(), 2);
    EXPECT_NE(dialog->photoList->itemData(0).toInt(), other) << "the base is not a photo to align";
    dialog->reject();
}

/// Shows the dialog on the bracket and expects it to reject itself with the message.
void expectRejectedWith(manualAlignmentDialogTest *, manualAlignment *dialog, const QStringList &boxTexts,
                        const char *text)
{
    // The rejection may arrive from the event loop after the show, so this waits up to 30 seconds
    // and returns at once if the dialog is already hidden.
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 30000));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Stops here on an empty list, because last() below needs at least one entry.
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_EQ(boxTexts.last(), QString(text));
}

TEST_F(manualAlignmentDialogTest, FewerThanTwoPhotosRejectWithAWarning)
{
    prepareBracket(1);
    openDialog();
    expectRejectedWith(this, dialog.get(), boxTexts, "Manual alignment needs at least two photos.");
}

TEST_F(manualAlignmentDialogTest, AnUnreadableWorkingFileRejectsWithAnError)
{
    prepareBracket(3);
    imageInfo_t *photo = project->photos[project->photos.midId];
    // Cut after the bracket has loaded and before the show, so the failure comes from the dialog's
    // own read.
    ASSERT_TRUE(photo->tempFiles[0]->resize(100)); // a short read
    openDialog();
    expectRejectedWith(this, dialog.get(), boxTexts, "Cannot read temporary file.");
}

TEST_F(manualAlignmentDialogTest, CancelEscAndCloseAreRefusedWhileAWorkerRuns)
{
    prepareBracket(3, 320, 240);
    openDialog();
    answer = mbYes;
    QTest::mouseClick(dialog->alignAllButton, Qt::LeftButton);
    ASSERT_TRUE(dialog->busy());
    // Three separate routes out: the reject call, the Esc key and the window's close event. Each
    // must leave the dialog visible during the run.
    dialog->reject();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "the run still reads the mask";
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 60000));
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    // The same call that was refused above now hides the dialog, so the refusal was tied to the
    // run.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(manualAlignmentDialogTest, ApplyWarpsCropsAndMovesThePinsIntoTheCrop)
{
    prepareBracket(2, 160, 120);
    openDialog();
    answer = mbYes;
    // Shift only: the photo is the base moved by (2, 1), so its pin sits (-2, -1) from the base's.
    dialog->methodList->setCurrentIndex(0);
    emit dialog->baseView->pinMoved(0, QPointF(80, 60));
    emit dialog->photoView->pinMoved(0, QPointF(78, 59));
    // Read before applying, because the photo's index is needed after the dialog has closed.
    const int base = dialog->baseList->currentData().toInt();
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 60000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The pins differ by (2, 1), so the area both photos cover is 160 - 2 = 158 by 120 - 1 = 119.
    EXPECT_EQ(project->width, 158);
    EXPECT_EQ(project->height, 119);
    // The crop starts at the shift's far side; the pins followed it and coincide.
    const alignPins_t &pins = dialog->pairs[0];
    EXPECT_EQ(pins.basePins[0], pins.photoPins[0]);
    // Old base pin minus new one gives the crop's origin: a pin still at (80, 60) means (0, 0),
    // one now at (78, 59) means (2, 1). Either is accepted, as it depends on the direction of the
    // shift.
    const QPointF corner = QPointF(80, 60) - pins.basePins[0];
    EXPECT_TRUE(corner == QPointF(0, 0) || corner == QPointF(2, 1)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(project->photos[base]->tempFiles[2]) << "the photo as it was is kept for the undo";
}

} // namespace

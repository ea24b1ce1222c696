// A hand-held bracket merged with automatic alignment, then the alignment undone in the reopened
// "Generate HDR" dialog: the photo list, its thumbnails and the view go back to the photos as shot.
#include "tests/mainwindow/windowStory.h"

#include "core/processGlobals.h"
#include "core/programOptionsSettings.h"
#include "hdr/generateHDR.h"
#include "image/processingProject.h"
#include "tonemap/lcOptions.h"
#include "tonemap/tonemappingGroup.h"
#include "ui/imageItem.h"
#include "ui/myQTabWidget.h"
#include "ui/slider.h"
#include "ui/styledMessageBox.h"
#include "ui/thumbnailItem.h"
#include "view/mainWorkspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace
{
QStringList handheldBracket()
{
    const QString folder = samplePath("brackets/handheld_venice_canon_t2i");
    QStringList paths;
    for (const QFileInfo &file : QDir(folder).entryInfoList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name))
        paths << file.absoluteFilePath();
    return paths.size() >= 2 ? paths : QStringList();
}

/// The photo as a plain decoder reads it, scaled to `size` the way a thumbnail is.
QImage decodedScaled(const QString &path, const QSize &size)
{
    const QImage photo(path);
    return photo.isNull() ? QImage() : photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

imageItem *rowOf(mainWindow *w, int id)
{
    for (imageItem *row : w->photoItems)
        if (row->id == id)
            return row;
    return nullptr;
}
} // namespace

class undoAlignmentStory : public windowStory
{
  protected:
    /// The picture each photo row shows, by photo id.
    QMap<int, QImage> rowPictures() const
    {
        QMap<int, QImage> pictures;
        for (imageItem *row : window->photoItems)
            if (row != window->resultItem)
                pictures[row->id] = row->thumbnail->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return pictures;
    }

    QString pathOf(int id) const
    {
        const int idx = window->project->getImageInfoIdx(uint32_t(id));
        return idx < 0 ? QString() : window->project->photos[idx]->path;
    }

    /// Opens "Generate HDR" from the photos page and waits for its dialog.
    void openDialog()
    {
        QTimer::singleShot(0, window->generateButton,
                           [this] { QTest::mouseClick(window->generateButton, Qt::LeftButton); });
        ASSERT_TRUE(waitUntil([&] { return window->generateHdrDialog->isVisible(); }, 30000))
            << "Generate HDR opens its dialog";
        // The dialog reads the camera of every photo before its buttons come alive.
        ASSERT_TRUE(waitUntil([&] { return window->generateHdrDialog->generateButton->isEnabled(); }, 60000));
        idle(200);
    }
};

TEST_F(undoAlignmentStory, undoAlignmentBringsBackThePhotosAsShot)
{
    const QStringList bracket = handheldBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the hand-held Venice bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=true", "GenerateHDR/AutoAlignAutoCrop=true"}));
    answerMessageBoxes();

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] {
        return window->project->photos.size() == int(bracket.size()) && window->generateButton->isEnabled();
    })) << "the photos load";
    generateHDR *dialog = window->generateHdrDialog;
    idle(500);
    if (!dialog->isVisible())
        ASSERT_NO_FATAL_FAILURE(openDialog());
    ASSERT_TRUE(waitUntil([&] { return dialog->generateButton->isEnabled(); }, 60000));
    if (!dialog->alignAutoCheck->isChecked())
        QTest::mouseClick(dialog->alignAutoCheck, Qt::LeftButton);
    ASSERT_TRUE(dialog->alignAutoCheck->isChecked());
    const QMap<int, QImage> asShot = rowPictures();
    QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return window->project->tmPrepared && !toneMappingBusy && !window->toneMapping.worker &&
               !window->toneMappingPreview.worker && !dialog->isVisible();
    })) << "the merge and the preparation end";
    idle(500);
    ASSERT_TRUE(window->project->photosAligned) << "the bracket was aligned";
    keepPicture(window->grab().toImage(), "story undo alignment 1 after generating");

    // The HDR step hands the noise values it used to the local-contrast options (the noise filter
    // is on by default): the sliders, their defaults and the stored options agree.
    const lcOptions *lc = window->toneMappingPanel->options;
    EXPECT_GT(lc->strengthSlider->value(), 0.0) << "the merge's noise strength reached the options";
    EXPECT_DOUBLE_EQ(lc->strengthSlider->defaultValue, lc->strengthSlider->value());
    EXPECT_DOUBLE_EQ(lc->softnessSlider->defaultValue, lc->softnessSlider->value());
    EXPECT_DOUBLE_EQ(settingsStore->localContrastOptions.noiseStrength, lc->strengthSlider->value());
    EXPECT_DOUBLE_EQ(settingsStore->localContrastOptions.noiseSoftness, lc->softnessSlider->value());

    // Back to the photos page, the dialog reopened: the rows show the aligned photos.
    window->processingTabs->setCurrentIndex(0);
    idle(300);
    ASSERT_NO_FATAL_FAILURE(openDialog());
    ASSERT_TRUE(dialog->alignUndoButton->isEnabled()) << "the alignment can be undone";
    const QMap<int, QImage> aligned = rowPictures();

    // Undo alignment, confirmed with a click on Yes in its question.
    boxTexts.clear();
    QTest::mouseClick(dialog->alignUndoButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->project->photosAligned; }, 60000)) << "the alignment is undone";
    idle(500);
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_EQ(boxTexts.first(), QString("Are you sure you want to undo the alignment?"));
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for a new start";
    keepPicture(window->grab().toImage(), "story undo alignment 2 after undo");

    // The rows show the photos as shot again: each thumbnail is nearer the independently decoded
    // photo than the aligned one was, and close to it.
    const QMap<int, QImage> undone = rowPictures();
    ASSERT_EQ(undone.size(), int(bracket.size()));
    for (auto it = undone.cbegin(); it != undone.cend(); ++it) {
        const QImage reference = decodedScaled(pathOf(it.key()), it.value().size());
        ASSERT_FALSE(reference.isNull());
        keepPicture(it.value(), QString("story undo alignment 3 row %1").arg(it.key()));
        const double now = meanDifference(it.value(), reference);
        EXPECT_LT(now, 12.0) << "row " << it.key() << " shows its photo as shot";
        if (asShot.contains(it.key()))
            EXPECT_LT(meanDifference(it.value(), asShot[it.key()]), 4.0)
                << "row " << it.key() << " shows what it showed before the merge";
        if (aligned.contains(it.key()) && aligned[it.key()].size() == it.value().size())
            EXPECT_LE(now, meanDifference(aligned[it.key()], reference)) << "row " << it.key();
    }

    // The result row is gone, the reference photo's row is selected and the view shows it.
    const int reference = int(window->project->photos[window->project->midId]->id);
    EXPECT_FALSE(window->resultItem->isVisible()) << "no HDR result row without a result";
    imageItem *referenceRow = rowOf(window, reference);
    ASSERT_NE(referenceRow, nullptr);
    EXPECT_TRUE(referenceRow->property("imageItemSelected").toBool());
    EXPECT_TRUE(referenceRow->selectAction->isChecked());
    EXPECT_TRUE(window->workspace->imageName.startsWith(QFileInfo(pathOf(reference)).fileName()))
        << window->workspace->imageName.toStdString();
    const QRect area = imageRectInView();
    ASSERT_FALSE(area.isEmpty()) << "the view maps points into the image";
    const QImage shown = grabView().copy(area);
    keepPicture(shown, "story undo alignment 4 view");
    const QImage photo = decodedScaled(pathOf(reference), area.size());
    keepPicture(photo, "story undo alignment 4 view (reference)");
    EXPECT_LT(meanDifference(shown, photo), 12.0) << "the view shows the reference photo as shot";

    // Before/after: the source photo is shown, so "Photo before processing" is on; without a
    // result there is nothing to switch to.
    EXPECT_TRUE(window->showBeforeAction->isEnabled());
    EXPECT_TRUE(window->showBeforeAction->isChecked());
    EXPECT_FALSE(window->showResultAction->isEnabled());

    QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, 10000));
}

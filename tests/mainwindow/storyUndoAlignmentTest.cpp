// A hand-held bracket merged with automatic alignment, then the alignment undone in the reopened
// "Generate HDR" dialog: the photo list, its thumbnails and the view go back to the photos as shot.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/thumbnailItem.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{
/// The photo as a plain decoder reads it, scaled to `size` the way a thumbnail is.
QImage decodedScaled(const QString &path, const QSize &size, const QRect &part = QRect())
{
    QImage photo(path);
    if (!part.isEmpty())
        photo = photo.copy(part);
    return photo.isNull() ? QImage() : photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

    /// What the window shows while the reopened dialog is still open after the undo.
    struct afterUndo_t {
        bool undoEnabledBefore = false;
        bool aligned = true;
        bool dialogOpen = false;
        QMap<int, QImage> alignedRows, rows;
        bool resultRowVisible = true;
        int referenceId = -1;
        bool referenceSelected = false, referenceChecked = false;
        QString viewName;
        QImage view;
        QRect viewPart; ///< the photo's pixels the view shows
        bool beforeEnabled = false, beforeChecked = false, resultEnabled = true;
    };

    /// Runs inside the reopened dialog's modal loop: clicks Undo alignment (its question is answered
    /// Yes by a click) and notes what the window shows, then closes the dialog with Cancel.
    void undoInOpenDialog(afterUndo_t &seen)
    {
        generateHDR *dialog = window->generateHdrDialog;
        seen.undoEnabledBefore = dialog->alignUndoButton->isEnabled();
        seen.alignedRows = rowPictures();
        boxTexts.clear();
        QTest::mouseClick(dialog->alignUndoButton, Qt::LeftButton);
        waitUntil([&] { return !window->project->standing.photosAligned(); }, 60000);
        EXPECT_TRUE(settleBehindGenerateHdr());
        seen.aligned = window->project->standing.photosAligned();
        seen.dialogOpen = dialog->isVisible();
        seen.rows = rowPictures();
        seen.resultRowVisible = window->resultItem->isVisible();
        processingProject *p = window->project;
        seen.referenceId = int(p->photos[std::clamp(int(p->photos.midId), 0, int(p->photos.size()) - 1)]->id);
        for (imageItem *row : window->photoItems)
            if (row->id == seen.referenceId) {
                seen.referenceSelected = row->property("imageItemSelected").toBool();
                seen.referenceChecked = row->selectAction->isChecked();
            }
        seen.viewName = window->workspace->imageName;
        const QRect area = imageRectInView();
        if (!area.isEmpty()) {
            seen.view = grabView().copy(area);
            seen.viewPart = visibleImagePart();
        }
        seen.beforeEnabled = window->showBeforeAction->isEnabled();
        seen.beforeChecked = window->showBeforeAction->isChecked();
        seen.resultEnabled = window->showResultAction->isEnabled();
        keepPicture(window->grab().toImage(), "story undo alignment 2 after undo");
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    }
};

TEST_F(undoAlignmentStory, undoAlignmentBringsBackThePhotosAsShot)
{
    const QStringList bracket =
        samplePhotos("brackets/handheld_venice_canon_t2i", {"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"});
    if (bracket.isEmpty())
        GTEST_SKIP() << "the hand-held Venice bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=true", "GenerateHDR/AutoAlignAutoCrop=true"}));
    answerMessageBoxes();
    generateHDR *dialog = window->generateHdrDialog;

    // The dialog runs modally (it opens by itself once the photos are in): the photographer's
    // clicks in it come from a timer that watches it, as a hand on the mouse would.
    enum { waitFirst, generating, waitReopen, done } stage = waitFirst;
    QMap<int, QImage> asShot;
    afterUndo_t seen;
    bool busy = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (busy || !dialog->isVisible() || !dialog->generateButton->isEnabled())
            return;
        busy = true;
        if (stage == waitFirst && window->project->photos.size() == int(bracket.size())) {
            if (!dialog->alignAutoCheck->isChecked())
                QTest::mouseClick(dialog->alignAutoCheck, Qt::LeftButton);
            asShot = rowPictures();
            stage = generating;
            QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
        } else if (stage == waitReopen) {
            stage = done;
            EXPECT_TRUE(settleBehindGenerateHdr());
            undoInOpenDialog(seen);
        }
        busy = false;
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil(
        [&] {
            return stage == generating && window->project->standing.tmPrepared() && !toneMappingBusy &&
                   !window->toneMapping.worker && !window->toneMappingPreview.worker && !dialog->isVisible();
        },
        300000))
        << "the photos load, the merge and the preparation end";
    ASSERT_TRUE(settle());
    ASSERT_TRUE(window->project->standing.photosAligned()) << "the bracket was aligned";
    keepPicture(window->grab().toImage(), "story undo alignment 1 after generating");

    // The HDR step hands the noise values it used to the local-contrast options (the noise filter
    // is on by default): the sliders, their defaults and the stored options agree.
    const lcOptions *lc = window->toneMappingPanel->options;
    EXPECT_GT(lc->strengthSlider->value(), 0.0) << "the merge's noise strength reached the options";
    EXPECT_DOUBLE_EQ(lc->strengthSlider->defaultValue, lc->strengthSlider->value());
    EXPECT_DOUBLE_EQ(lc->softnessSlider->defaultValue, lc->softnessSlider->value());
    EXPECT_DOUBLE_EQ(settingsStore->localContrastOptions.noiseStrength, lc->strengthSlider->value());
    EXPECT_DOUBLE_EQ(settingsStore->localContrastOptions.noiseSoftness, lc->softnessSlider->value());

    // Back to the photos page and "Generate HDR" again; inside, Undo alignment.
    window->processingTabs->setCurrentIndex(0);
    ASSERT_TRUE(settle());
    stage = waitReopen;
    QTimer::singleShot(0, window->generateButton,
                       [this] { QTest::mouseClick(window->generateButton, Qt::LeftButton); });
    ASSERT_TRUE(waitUntil([&] { return stage == done && !dialog->isVisible(); }, 180000))
        << "the dialog reopens and closes again";
    hand.stop();

    ASSERT_TRUE(seen.undoEnabledBefore) << "the alignment can be undone";
    EXPECT_FALSE(seen.aligned) << "the alignment is undone";
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_EQ(boxTexts.first(), QString("Are you sure you want to undo the alignment?"));
    EXPECT_TRUE(seen.dialogOpen) << "the dialog stays open for a new start";

    // The rows show the photos as shot again: close to the independently decoded photo, to what
    // they showed before the merge, and no farther from the photo than the aligned picture was.
    ASSERT_EQ(seen.rows.size(), int(bracket.size()));
    for (auto it = seen.rows.cbegin(); it != seen.rows.cend(); ++it) {
        const QImage reference = decodedScaled(pathOf(it.key()), it.value().size());
        ASSERT_FALSE(reference.isNull());
        keepPicture(it.value(), QString("story undo alignment 3 row %1").arg(it.key()));
        keepPicture(asShot.value(it.key()), QString("story undo alignment 3 row %1 as shot").arg(it.key()));
        keepPicture(seen.alignedRows.value(it.key()), QString("story undo alignment 3 row %1 aligned").arg(it.key()));
        const double now = meanDifference(it.value(), reference);
        EXPECT_LT(now, 12.0) << "row " << it.key() << " shows its photo as shot";
        // The rows' first thumbnails were laid out a few pixels smaller; compared at today's size.
        if (asShot.contains(it.key()))
            EXPECT_LT(meanDifference(it.value(), asShot[it.key()].scaled(it.value().size(), Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation)),
                      6.0)
                << "row " << it.key() << " shows what it showed before the merge";
        const QImage aligned = seen.alignedRows.value(it.key());
        if (aligned.size() == it.value().size())
            EXPECT_LE(now, meanDifference(aligned, reference)) << "row " << it.key();
    }

    // The result row is gone, the reference photo's row is selected and the view shows it.
    EXPECT_FALSE(seen.resultRowVisible) << "no HDR result row without a result";
    EXPECT_TRUE(seen.referenceSelected);
    EXPECT_TRUE(seen.referenceChecked);
    const QString referencePath = pathOf(seen.referenceId);
    EXPECT_TRUE(seen.viewName.startsWith(QFileInfo(referencePath).fileName())) << seen.viewName.toStdString();
    EXPECT_FALSE(seen.view.isNull()) << "the view maps points into the image";
    if (!seen.view.isNull()) {
        keepPicture(seen.view, "story undo alignment 4 view");
        const QImage photo = decodedScaled(referencePath, seen.view.size(), seen.viewPart);
        keepPicture(photo, "story undo alignment 4 view (reference)");
        EXPECT_LT(meanDifference(seen.view, photo), 12.0) << "the view shows the reference photo as shot";
    }

    // Before/after: the source photo is shown, so "Photo before processing" is on; without a
    // result there is nothing to switch to.
    EXPECT_TRUE(seen.beforeEnabled);
    EXPECT_TRUE(seen.beforeChecked);
    EXPECT_FALSE(seen.resultEnabled);
}

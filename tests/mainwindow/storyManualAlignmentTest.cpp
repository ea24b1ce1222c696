// A hand-held bracket aligned by hand: the photographer opens "Manual" alignment in "Generate HDR",
// drags a pin, lets "Align all" place the pins, and applies. The views show the pair and its
// difference; Apply rewrites the photos' working files and crops the project.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "gui/align/manualAlignment.h"
#include "gui/align/manualAlignmentArea.h"
#include "gui/align/manualAlignmentWorkspace.h"
#include "gui/hdr/generateHDR.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace
{
/// Mean grey level (0..255) of the picture.
double meanLevel(const QImage &picture)
{
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const QRgb c = p.pixel(x, y);
            sum += (qRed(c) + qGreen(c) + qBlue(c)) / 3.0;
        }
    return p.isNull() ? 0 : sum / (double(p.width()) * p.height());
}

/// Pixels near `centre` (within `radius`) of the colour family: strong red, weak green and blue.
int redPixelsNear(const QImage &picture, QPoint centre, int radius)
{
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (!picture.valid(x, y))
                continue;
            const QRgb c = picture.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
                ++count;
        }
    return count;
}

QByteArray slotBytes(imageInfo_t *photo, int slot)
{
    QTemporaryFile *file = photo->tempFiles[slot].get();
    if (!file || !file->open() || !file->seek(0))
        return QByteArray();
    return file->readAll();
}
} // namespace

class manualAlignmentStory : public windowStory
{
  protected:
    /// The dialog's work has ended and its three views have drawn their full-quality pictures.
    static bool dialogSettled(manualAlignment *d)
    {
        handlePostedEvents();
        return waitUntil([d] {
            return !d->busy() && !d->baseView->redrawTimer.isActive() && !d->photoView->redrawTimer.isActive() &&
                   !d->previewView->redrawTimer.isActive();
        });
    }
};

TEST_F(manualAlignmentStory, pinsAlignAndApplyRewriteTheHandheldBracket)
{
    const QStringList bracket =
        samplePhotos("brackets/handheld_venice_canon_t2i", {"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"});
    if (bracket.isEmpty())
        GTEST_SKIP() << "the hand-held Venice bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "Alignment/Method=3"}));
    answerMessageBoxes();
    generateHDR *hdrDialog = window->generateHdrDialog;
    processingProject *project = window->project;
    const int loadedWidth = 720, loadedHeight = 1080;

    struct seen_t {
        bool opened = false;
        QImage afterShow, previewAtShow, photoViewAtShow;
        QPoint pinAtShow;
        int redAtPinBefore = 0, redAtNewPlace = 0, redAtOldPlace = 0;
        QPointF movedPin, storedPin;
        bool pairSetAfterDrag = false;
        double differenceAtShow = 0, differenceAligned = 0;
        QImage afterAlign, previewAligned;
        bool allPairsSet = false;
        bool cancelRefusedWhileBusy = false;
        QStringList liveWhileBusy, restingAfterRun;
        bool cancelAndHelpLiveWhileBusy = false;
        QStringList textInsteadOfIcon;
        int iconPixels = 0;
        bool rowIconsDrawn = false;
        int accepted = -1;
        QStringList notBold;
        int pairButtonPixels = 0, actionButtonPixels = 0;
    } seen;
    enum { waitPhotos, inDialog, done } stage = waitPhotos;
    bool acting = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (acting || stage != waitPhotos || !hdrDialog->isVisible() || !hdrDialog->generateButton->isEnabled() ||
            project->photos.size() != bracket.size())
            return;
        acting = true;
        stage = inDialog;
        // The manual dialog runs modally inside the click; the story's steps come from a watcher.
        whenReady(
            [&] {
                auto *d = hdrDialog->findChild<manualAlignment *>();
                return d && d->isVisible() && d->previewView->area->imageShown;
            },
            [&] {
                manualAlignment *d = hdrDialog->findChild<manualAlignment *>();
                seen.opened = true;
                EXPECT_TRUE(dialogSettled(d)); // fit zoom, then the smooth render after it
                seen.afterShow = d->grab().toImage();
                keepPicture(seen.afterShow, "story manual alignment 1 after show");
                // The stepping and help buttons show drawn icons, not stand-in letters.
                for (QPushButton *b : {d->previousButton, d->nextButton, d->helpButton})
                    if (!b->text().isEmpty() || b->icon().isNull())
                        seen.textInsteadOfIcon << b->text();
                const QImage next = d->nextButton->grab().toImage();
                const QImage plain = d->alignAllButton->grab().toImage().copy(0, 0, 4, 4).scaled(next.size());
                for (int y = 0; y < next.height(); ++y)
                    for (int x = 0; x < next.width(); ++x)
                        if (qGray(next.pixel(x, y)) > qGray(plain.pixel(x, y)) + 40)
                            ++seen.iconPixels;
                // The program's style sheet sets every widget's font: the bold captions and Apply and
                // the smaller pair buttons must come through it, as drawn.
                for (QLabel *label : d->findChildren<QLabel *>())
                    for (const char *bold : {"Base photo:", "Photo to align:", "Preview:"})
                        if (label->text().startsWith(bold) && !label->fontInfo().bold())
                            seen.notBold << label->text();
                if (!d->applyButton->fontInfo().bold())
                    seen.notBold << d->applyButton->text();
                seen.pairButtonPixels = d->alignPairButton->fontInfo().pixelSize();
                seen.actionButtonPixels = d->alignAllButton->fontInfo().pixelSize();
                manualAlignmentArea *photo = d->photoView->area;
                // Auto contrast brings the darker photo to the brighter one, so the Difference
                // preview shows misalignment rather than exposure.
                QTest::mouseClick(d->autoContrastCheck, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(8, d->autoContrastCheck->height() / 2));
                EXPECT_TRUE(dialogSettled(d));
                seen.previewAtShow = d->previewView->area->grab().toImage();
                seen.differenceAtShow = meanLevel(seen.previewAtShow);

                // Drag the red pin of the photo to align 40 pixels right and 30 down.
                seen.pinAtShow = photo->widgetPointOf(photo->pins[0]).toPoint();
                seen.photoViewAtShow = photo->grab().toImage();
                seen.redAtPinBefore = redPixelsNear(seen.photoViewAtShow, seen.pinAtShow, 18);
                const QPoint target = seen.pinAtShow + QPoint(40, 30);
                dragWithButton(photo, seen.pinAtShow, target, 2);
                EXPECT_TRUE(dialogSettled(d));
                seen.movedPin = photo->pins[0];
                seen.storedPin = d->pairs[0].photoPins[0];
                seen.pairSetAfterDrag = d->pairs[0].pinsSet;
                const QImage dragged = photo->grab().toImage();
                keepPicture(dragged, "story manual alignment 2 photo view after drag");
                seen.redAtNewPlace = redPixelsNear(dragged, photo->widgetPointOf(photo->pins[0]).toPoint(), 18);
                seen.redAtOldPlace = redPixelsNear(dragged, seen.pinAtShow, 8);

                // "Align all" asks first (a pin was set); the watcher answers Yes.
                QTest::mouseClick(d->alignAllButton, Qt::LeftButton);
                waitUntil([&] { return d->busy(); }, 10000);
                // While the placement runs only Cancel and help stay live: a click on Clear would
                // wipe the rejection mask the placement is reading.
                const std::pair<const char *, QWidget *> lower[] = {{"Method", d->methodList},
                                                                    {"Crop automatically", d->autoCropCheck},
                                                                    {"Skip rough", d->skipRoughCheck},
                                                                    {"Paint", d->paintButton},
                                                                    {"Clear", d->clearButton},
                                                                    {"base gamma", d->baseGamma},
                                                                    {"photo gamma", d->photoGamma},
                                                                    {"Auto contrast", d->autoContrastCheck},
                                                                    {"zoom", d->photoZoom},
                                                                    {"preview zoom", d->previewZoom},
                                                                    {"Center at", d->centreButtons[0]},
                                                                    {"Difference", d->differenceButton},
                                                                    {"base list", d->baseList},
                                                                    {"Apply", d->applyButton}};
                for (const auto &c : lower)
                    if (c.second->isEnabled())
                        seen.liveWhileBusy << c.first;
                seen.cancelAndHelpLiveWhileBusy = d->cancelButton->isEnabled() && d->helpButton->isEnabled();
                QTest::keyClick(d, Qt::Key_Escape);
                seen.cancelRefusedWhileBusy = d->isVisible();
                EXPECT_TRUE(dialogSettled(d));
                for (const auto &c : lower)
                    if (!c.second->isEnabled())
                        seen.restingAfterRun << c.first;
                for (int b = 0; b < 5; ++b) // four pins with this method: every centre button
                    if (!d->centreButtons[b]->isEnabled())
                        seen.restingAfterRun << QString("centre %1").arg(b);
                seen.rowIconsDrawn = d->photoList->count() > 0;
                for (int row = 0; row < d->photoList->count(); ++row)
                    seen.rowIconsDrawn = seen.rowIconsDrawn && !d->photoList->itemIcon(row).isNull();
                seen.allPairsSet = true;
                for (const alignPins_t &p : d->pairs)
                    seen.allPairsSet = seen.allPairsSet && p.pinsSet;
                seen.afterAlign = d->grab().toImage();
                keepPicture(seen.afterAlign, "story manual alignment 3 after align all");
                seen.previewAligned = d->previewView->area->grab().toImage();
                seen.differenceAligned = meanLevel(seen.previewAligned);

                QTest::mouseClick(d->applyButton, Qt::LeftButton);
            },
            60000);
        QTest::mouseClick(hdrDialog->alignManualButton, Qt::LeftButton);
        seen.accepted = project->standing.photosAligned() ? 1 : 0;
        handlePostedEvents();
        keepPicture(window->grab().toImage(), "story manual alignment 4 after apply");
        keepPicture(hdrDialog->grab().toImage(), "story manual alignment 5 generate HDR after apply");
        // "Generate HDR" runs modally inside the program's own loop: the story leaves it from here.
        stage = done;
        acting = false;
        QTest::mouseClick(hdrDialog->cancelButton, Qt::LeftButton);
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done; }, 240000)) << "the manual alignment dialog ran to its end";
    hand.stop();
    ASSERT_TRUE(seen.opened) << "the Manual button opened the dialog";

    // At show: default pins at 1/8 of the frame, the red one drawn where its pin is.
    EXPECT_GT(seen.redAtPinBefore, 20) << "the red pin ring is drawn at its place";
    EXPECT_GT(seen.differenceAtShow, 8.0) << "the unaligned pair differs visibly in the Difference preview";

    // The drag moved the pin by the pointer's travel in image pixels and marked the pair set.
    EXPECT_EQ(seen.movedPin, seen.storedPin);
    EXPECT_TRUE(seen.pairSetAfterDrag);
    EXPECT_GT(seen.movedPin.x(), loadedWidth / 8 + 5);
    EXPECT_GT(seen.movedPin.y(), loadedHeight / 8 + 5);
    EXPECT_GT(seen.redAtNewPlace, 20) << "the ring follows the pin";
    EXPECT_LT(seen.redAtOldPlace, seen.redAtPinBefore / 2) << "the ring left its old place";

    EXPECT_TRUE(seen.notBold.isEmpty()) << "not bold: " << seen.notBold.join(", ").toStdString();
    EXPECT_LT(seen.pairButtonPixels, seen.actionButtonPixels) << "the pair buttons use the smaller font";
    EXPECT_TRUE(seen.textInsteadOfIcon.isEmpty()) << seen.textInsteadOfIcon.join(", ").toStdString();
    EXPECT_GT(seen.iconPixels, 20) << "the next button shows its arrow";
    EXPECT_TRUE(seen.rowIconsDrawn) << "every aligned pair is marked in the photo list";

    // Escape during the run is refused; the automatic pins make the difference darker.
    EXPECT_TRUE(seen.cancelRefusedWhileBusy) << "Esc does not end the dialog while the worker runs";
    EXPECT_TRUE(seen.liveWhileBusy.isEmpty()) << "live while busy: " << seen.liveWhileBusy.join(", ").toStdString();
    EXPECT_TRUE(seen.cancelAndHelpLiveWhileBusy);
    EXPECT_TRUE(seen.restingAfterRun.isEmpty()) << "still off: " << seen.restingAfterRun.join(", ").toStdString();
    EXPECT_TRUE(seen.allPairsSet);
    EXPECT_LT(seen.differenceAligned, seen.differenceAtShow * 0.8)
        << "aligned: " << seen.differenceAligned << " unaligned: " << seen.differenceAtShow;

    // Apply: accepted, the project cropped, every photo's working file rewritten at the new size.
    EXPECT_EQ(seen.accepted, 1);
    EXPECT_TRUE(project->standing.alignedByHand());
    EXPECT_LT(project->width, loadedWidth);
    EXPECT_LT(project->height, loadedHeight);
    EXPECT_GT(project->width, loadedWidth / 2);
    manualAlignment *d = hdrDialog->findChild<manualAlignment *>();
    ASSERT_NE(d, nullptr);
    const int base = d->baseList->currentData().toInt();
    ASSERT_GE(base, 0);
    const int64_t frame = int64_t(project->width) * project->height * 6;
    for (int i = 0; i < project->photos.size(); ++i) {
        imageInfo_t *photo = project->photos[i];
        const QByteArray now = slotBytes(photo, 0), before = slotBytes(photo, 2);
        EXPECT_EQ(now.size(), frame) << "photo " << i << " was written at the cropped size";
        EXPECT_EQ(before.size(), int64_t(loadedWidth) * loadedHeight * 6) << "photo " << i << " kept as shot";
        if (now.size() != frame || before.size() != int64_t(loadedWidth) * loadedHeight * 6)
            continue;
        // The base photo is not warped: its new file is the crop of the photo as shot.
        if (i == base) {
            bool found = false;
            const int64_t row = int64_t(project->width) * 6;
            for (int y0 = 0; y0 <= loadedHeight - project->height && !found; ++y0)
                for (int x0 = 0; x0 <= loadedWidth - project->width && !found; ++x0)
                    found = std::equal(now.constData(), now.constData() + row,
                                       before.constData() + (int64_t(y0) * loadedWidth + x0) * 6) &&
                            std::equal(now.constData() + (project->height - 1) * row,
                                       now.constData() + project->height * row,
                                       before.constData() + (int64_t(y0 + project->height - 1) * loadedWidth + x0) * 6);
            EXPECT_TRUE(found) << "the base photo's file is a plain crop of the photo as shot";
        }
    }
    EXPECT_TRUE(settle());
}

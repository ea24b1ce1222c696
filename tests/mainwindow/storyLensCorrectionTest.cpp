// A photographer corrects the barrel distortion of a bracket by hand: "Generate HDR" opens by
// itself, its "Manual" lens button opens the lens-correction dialog, the distortion slider is
// dragged while the preview follows, and "Apply" writes the corrected (and cropped) photos that a
// direct run of the correction engine gives for the same coefficients.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "gui/hdr/generateHDR.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/lens/myTextSizeQPushButton.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <vector>

namespace
{

QByteArray currentImage(imageInfo_t *photo)
{
    QTemporaryFile *file = photo->tempFiles[0].get();
    if (!file || !file->seek(0))
        return QByteArray();
    return file->readAll();
}

// The engine's result for one photo: every row corrected, then the crop rectangle kept.
QByteArray engineResult(const QByteArray &source, int w, int h, const calibData_t &calib, const int32_t crop[4])
{
    std::vector<uint16_t> corrected(size_t(w) * h * 3);
    _lensCorrection_threadParams_t band{};
    band.width = w;
    band.height = h;
    band.rowStart = 0;
    band.rowEnd = h;
    band.source = reinterpret_cast<const uint16_t *>(source.constData());
    band.destination = corrected.data();
    band.centerXpx = int32_t(w * 0.5);
    band.centerYpx = int32_t(h * 0.5);
    band.calib = &calib;
    band.defringeTableScale = 100;
    correctLensBand(&band);
    QByteArray out;
    for (int y = crop[1]; y <= crop[3]; ++y)
        out.append(reinterpret_cast<const char *>(&corrected[(size_t(y) * w + crop[0]) * 3]),
                   (crop[2] - crop[0] + 1) * 6);
    return out;
}

} // namespace

class lensCorrectionStory : public windowStory
{
};

TEST_F(lensCorrectionStory, manualBarrelCorrectionFromGenerateHdr)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "GenerateHDR/AutoLensCorrection=false"}));
    answerMessageBoxes();
    generateHDR *generate = window->generateHdrDialog;

    enum { waitLoaded, lensOpening, inLensDialog, applying, back, done } stage = waitLoaded;
    lensCorrection *lens = nullptr;
    QImage previewBefore, previewAfter;
    double k1 = 0;
    int width = 0, height = 0;
    std::vector<QByteArray> asLoaded;
    bool busy = false;
    bool pressHandled = false;
    int ranDuringPress = -1;
    QPoint offsetsBeforeClick, offsetsAfterClick;
    QImage beforeClick, afterClick;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        if (stage == waitLoaded && generateHdrReady(bracket.size())) {
            width = window->project->width;
            height = window->project->height;
            for (imageInfo_t *photo : window->project->photos)
                asLoaded.push_back(currentImage(photo));
            stage = lensOpening;
            QTimer::singleShot(0, generate,
                               [generate] { QTest::mouseClick(generate->lensManualButton, Qt::LeftButton); });
        } else if (stage == lensOpening) {
            // The show ends with the detection from EXIF and its warning box (the photos name no
            // lens): the hand waits until the box was answered and the dialog has the input again.
            lens = lensCorrectionPastItsBox();
            if (lens) {
                stage = inLensDialog;
                EXPECT_TRUE(previewSettled(lens->preview));
                previewBefore = lens->preview->area->grab().toImage();
                keepPicture(lens->grab().toImage(), "story lens correction 1 opened");
                // A right-button click on the preview (a pan without motion) is handled whole:
                // what waited in the queue (here a stand-in for a second click) runs after it.
                lensCorrectionArea *area = lens->preview->area;
                const QPoint spot(area->width() / 4, area->height() / 4);
                offsetsBeforeClick = QPoint(area->scrollX, area->scrollY);
                beforeClick = area->grab().toImage();
                ranDuringPress = 0;
                QMetaObject::invokeMethod(
                    area, [&] { ranDuringPress += pressHandled ? 0 : 1; }, Qt::QueuedConnection);
                QTest::mousePress(area, Qt::RightButton, {}, spot);
                pressHandled = true;
                QTest::mouseRelease(area, Qt::RightButton, {}, spot);
                handlePostedEvents();
                offsetsAfterClick = QPoint(area->scrollX, area->scrollY);
                afterClick = area->grab().toImage();
                // Barrel distortion is corrected with a negative third-order coefficient.
                dragSlider(lens->poly3K1->innerSlider, -40);
                EXPECT_TRUE(previewSettled(lens->preview));
                k1 = lens->poly3K1->value();
                previewAfter = lens->preview->area->grab().toImage();
                keepPicture(lens->grab().toImage(), "story lens correction 2 corrected");
                stage = applying;
                QTimer::singleShot(0, lens, [lens] { QTest::mouseClick(lens->applyButton, Qt::LeftButton); });
            }
        } else if (stage == applying && lens && !lens->isVisible() && generate->isVisible()) {
            stage = back;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(generate));
            handlePostedEvents();
            keepPicture(generate->grab().toImage(), "story lens correction 3 back in generate hdr");
            stage = done;
            QTimer::singleShot(0, generate, [generate] { QTest::mouseClick(generate->cancelButton, Qt::LeftButton); });
        }
        busy = false;
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done && !generate->isVisible(); }, 240000))
        << "the lens dialog opens from Generate HDR, applies and closes";
    hand.stop();

    // What the photographer saw in the dialog: the camera found in EXIF but no lens (the photos name
    // none), so the advanced mode with a generic lens and the polynomial distortion model, the photo
    // in the preview, and a picture that changed when the distortion slider moved.
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->modeCombo->currentText(), QString("Advanced, with auto detection"));
    EXPECT_EQ(lens->cameraButton->text(), QString("Canon EOS 5D Mark II"));
    EXPECT_EQ(lens->selectedLens.maker, QString("Generic"));
    ASSERT_FALSE(boxTexts.isEmpty());
    EXPECT_TRUE(boxTexts.first().startsWith("Camera and lens models not found in the LensFun database"));
    EXPECT_LT(k1, -0.01) << "the drag set a barrel correction";
    ASSERT_FALSE(previewBefore.isNull());
    EXPECT_GT(distinctColours(previewBefore), 200) << "the preview shows the photo";
    EXPECT_GT(meanDifference(previewBefore, previewAfter), 0.5) << "the preview follows the slider";
    EXPECT_EQ(ranDuringPress, 0) << "nothing else ran in the middle of the press";
    EXPECT_EQ(offsetsAfterClick, offsetsBeforeClick) << "a click without motion pans nowhere";
    EXPECT_LT(meanDifference(beforeClick, afterClick), 1.0) << "and the picture stays as it was";
    EXPECT_EQ(lens->result(), int(QDialog::Accepted));

    // Back in "Generate HDR": the lens step is marked as done and can be undone.
    EXPECT_TRUE(generate->lensUndoButton->isEnabled());
    EXPECT_EQ(window->project->lensCorrectionMode, 5) << "distortion and chromatic aberration";

    // The files: each photo as a direct engine run with the same coefficients gives it.
    calibData_t calib;
    calib.tca.enabled = true;
    calib.tca.model = 0;
    calib.lens.enabled = true;
    calib.lens.model = 1;
    calib.lens.poly3.k1 = k1;
    calib.lens.aspect_ratio = 1.5;
    processingProject *project = window->project;
    const int32_t savedW = project->width, savedH = project->height;
    int32_t crop[4];
    project->width = width;
    project->height = height;
    computeAutoCrop(project, &calib, 0.5, 0.5, crop[0], crop[1], crop[2], crop[3]);
    project->width = savedW;
    project->height = savedH;
    EXPECT_EQ(project->width, crop[2] - crop[0] + 1);
    EXPECT_EQ(project->height, crop[3] - crop[1] + 1);
    ASSERT_EQ(asLoaded.size(), size_t(bracket.size()));
    for (int j = 0; j < bracket.size(); ++j) {
        ASSERT_EQ(asLoaded[size_t(j)].size(), width * height * 6);
        EXPECT_TRUE(currentImage(project->photos[j]) == engineResult(asLoaded[size_t(j)], width, height, calib, crop))
            << "photo " << j;
    }
}

// A photographer presses Esc while "Apply" runs, as one does with a slow dialog: the run goes on
// with the dialog open (every control but the progress resting), ends with the dialog accepted,
// and "Generate HDR" and the status bar show the corrected, cropped photos; the lens step can be
// undone. The photos name no lens, so the first of the generic lenses, a rectilinear one, is taken.
TEST_F(lensCorrectionStory, escapeDuringApplyIsRefusedAndTheRunEndsAccepted)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "GenerateHDR/AutoLensCorrection=false"}));
    answerMessageBoxes();
    generateHDR *generate = window->generateHdrDialog;

    enum { waitLoaded, lensOpening, applying, done } stage = waitLoaded;
    lensCorrection *lens = nullptr;
    int width = 0, height = 0;
    QString lensModel, sizeBefore, sizeAfter;
    bool undoAfterRun = false;
    QStringList cutOff;
    int widthAfter = 0, heightAfter = 0;
    double k1 = 0;
    bool visibleAfterEscape = false, runningAfterEscape = false;
    std::vector<std::pair<QString, bool>> enabledWhileRunning;
    bool busy = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        if (stage == waitLoaded && generateHdrReady(bracket.size())) {
            width = window->project->width;
            height = window->project->height;
            sizeBefore = window->imageSizeLabel->text();
            stage = lensOpening;
            QTimer::singleShot(0, generate,
                               [generate] { QTest::mouseClick(generate->lensManualButton, Qt::LeftButton); });
        } else if (stage == lensOpening) {
            lens = lensCorrectionPastItsBox();
            if (lens) {
                lensModel = lens->selectedLens.maker + ", " + lens->selectedLens.model;
                EXPECT_TRUE(previewSettled(lens->preview));
                // The top row has room for its texts on this 1600 x 1000 screen.
                for (QWidget *w : lens->autoDetectRow->findChildren<QWidget *>())
                    if (w->isVisible() && w->width() < w->sizeHint().width())
                        cutOff << w->metaObject()->className();
                // A pincushion correction pulls the corners outwards: the automatic crop then makes
                // the photos smaller.
                dragSlider(lens->poly3K1->innerSlider, 40);
                EXPECT_TRUE(previewSettled(lens->preview));
                k1 = lens->poly3K1->value();
                stage = applying;
                QTimer::singleShot(0, lens, [&, lens] {
                    QTest::mouseClick(lens->applyButton, Qt::LeftButton);
                    // The run's end reaches the dialog through the event loop, so it still runs here.
                    const std::pair<QString, QWidget *> controls[] = {
                        {"Mode:", lens->modeLabel},     {"mode list", lens->modeCombo},   {"zoom", lens->zoom},
                        {"gamma", lens->gammaSlider},   {"photo list", lens->photoCombo}, {"Apply", lens->applyButton},
                        {"Cancel", lens->cancelButton}, {"preview", lens->preview}};
                    for (const auto &c : controls)
                        enabledWhileRunning.push_back({c.first, c.second->isEnabled()});
                    keepPicture(lens->grab().toImage(), "story lens escape 1 running");
                    QTest::keyClick(lens, Qt::Key_Escape);
                    visibleAfterEscape = lens->isVisible();
                    runningAfterEscape = lens->progressBar->isVisible();
                });
            }
        } else if (stage == applying && lens && !lens->isVisible() && generate->isVisible()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(generate));
            handlePostedEvents();
            keepPicture(generate->grab().toImage(), "story lens escape 2 back in generate hdr");
            // What "Generate HDR" and the status bar show once the run took effect.
            undoAfterRun = generate->lensUndoButton->isEnabled();
            widthAfter = window->project->width;
            heightAfter = window->project->height;
            sizeAfter = window->imageSizeLabel->text();
            stage = done;
            QTimer::singleShot(0, generate, [generate] { QTest::mouseClick(generate->cancelButton, Qt::LeftButton); });
        }
        busy = false;
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done && !generate->isVisible(); }, 240000))
        << "the run ends and the dialog closes";
    hand.stop();

    EXPECT_EQ(lensModel, QString("Generic, Rectilinear 10-1000mm f/1.0"));
    EXPECT_TRUE(cutOff.isEmpty()) << "narrower than their texts: " << cutOff.join(", ").toStdString();
    EXPECT_TRUE(visibleAfterEscape) << "Esc does not close the dialog while Apply runs";
    EXPECT_TRUE(runningAfterEscape);
    ASSERT_FALSE(enabledWhileRunning.empty());
    for (const auto &c : enabledWhileRunning)
        EXPECT_FALSE(c.second) << c.first.toStdString() << " is live while the correction runs";
    EXPECT_EQ(lens->result(), int(QDialog::Accepted));

    // The run took effect once: the photos are cropped, the status bar says so, the step can be undone.
    EXPECT_GT(k1, 0.01) << "the drag set a pincushion correction";
    EXPECT_LT(widthAfter, width);
    EXPECT_LT(heightAfter, height);
    EXPECT_TRUE(undoAfterRun);
    EXPECT_NE(sizeAfter.toStdString(), sizeBefore.toStdString());
    EXPECT_TRUE(sizeAfter.startsWith(QString("%1x%2").arg(widthAfter).arg(heightAfter))) << sizeAfter.toStdString();
}

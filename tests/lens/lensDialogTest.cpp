// The lens-correction dialog on synthetic and real photos: the preview against the engine, the
// records under the locks, the model ranges, applying against a direct engine run, a failing run,
// the connections after repeated shows, the top row on narrow and wide windows, and the two small
// dialogs.
#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "engine/platform/registrySettings.h"
#include "gui/lens/filterOptions.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/lens/myComboBox_returnAccept.h"
#include "gui/lens/newUserEntry.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/selectiveCurveTool.h"
#include "gui/ui/selectiveCurveToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/zoomWidget.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

// Holds the lens dialog over the base fixture's project. A test first loads photos into the
// project, then calls openDialog, because the dialog gets the project pointer when it is built.
// From there the tests drive the controls and read the dialog's records, canvas and temporary
// files directly.
class lensDialogTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        // The base set-up goes first; the lines after it adjust the settings in its store for this
        // dialog.
        hdrDialogFixture::SetUp();
        store->performance.coreCount = 4;
        store->performance.liveToneMapping = false;
        // The preview is compared byte for byte with the engine: no display profile in between.
        store->colorManagement.enabled = false;
        // Values stored under this group by an earlier run could change the mode or the check
        // boxes the dialog opens with, and several tests count on the defaults.
        auto key = openRegistryKey();
        key->remove("GenerateHDR/LensCorrection");
    }
    void TearDown() override
    {
        // The dialog works on the project through a plain pointer, so it is destroyed before the
        // base fixture takes its own objects down.
        dialog.reset();
        hdrDialogFixture::TearDown();
    }

    // Photos of w x h with a smooth ramp and a fine texture, all samples well inside 0..65535.
    bool loadSynthetic(int w, int h, int count)
    {
        std::vector<harnessPhoto_t> photos(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Exposures rise by one EV per photo. With three photos they are 0, 1 and 2, and the
            // photo list shows the first as -1.00, counted from the middle one.
            photos[size_t(k)].ev = k;
            // Three interleaved 16-bit samples per pixel, stored row by row: sample c of pixel (x,
            // y) is at (y * w + x) * 3 + c.
            photos[size_t(k)].rgb.resize(size_t(w) * h * 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        photos[size_t(k)].rgb[(size_t(y) * w + x) * 3 + c] =
                            uint16_t(8000 + 150 * x + 97 * y + 3000 * c + ((x * 7 + y * 13) % 11) * 900 + k * 500);
        }
        // The bracket is loaded into an existing project, so the project is made first.
        // loadFrobisher leaves that step to its caller.
        makeProject();
        return loadBracket(project.get(), w, h, photos);
    }

    // Takes the target as a parameter so that one test can load the same three photos into two
    // projects, correct one through the dialog and the other through the engine, and compare them.
    bool loadFrobisher(processingProject *into)
    {
        const QString folder = samplePath("brackets/frobisher_window_canon_5d2");
        std::vector<harnessPhoto_t> photos;
        int w = 0, h = 0;
        bool skip = false;
        const QString error = readBracket(
            {folder + "/IMG_2600.jpg", folder + "/IMG_2601.jpg", folder + "/IMG_2602.jpg"}, &photos, &w, &h, &skip);
        // A read error ends it here with false; loadBracket then does not run on incomplete
        // photos.
        return error.isEmpty() && loadBracket(into, w, h, photos);
    }

    // Builds and shows the dialog at a fixed size and waits until the window system has exposed
    // it, so that the preview has its real size before a test reads the canvas. Photos must be
    // loaded before this call.
    void openDialog()
    {
        dialog.reset(new lensCorrection(nullptr, project.get()));
        dialog->resize(1200, 800);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Simple mode: linear TCA, 3rd order distortion and vignetting, set through the controls.
    void setManualCorrection(double k1, double krValue, double kbValue, double vignette)
    {
        // The controls set below are those of the manual mode, index 1. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_EQ(dialog->modeCombo->currentIndex(), 1);
        // The crop marking would redden the border of the preview, which then could not equal the
        // engine's output.
        dialog->cropCheck->setChecked(false);
        // The vignetting group is off when the dialog opens, so its coefficient has an effect only
        // after the group is checked. A value of 0 leaves the group off.
        dialog->vignettingGroup->setChecked(vignette != 0);
        dialog->poly3K1->setValue(k1);
        dialog->kr->setValue(krValue);
        dialog->kb->setValue(kbValue);
        dialog->vignettingK1->setValue(vignette);
    }

    // Returns the raw samples in the photo's first temporary file, 6 bytes per pixel (three
    // channels of 16 bits). The result is empty when the file is gone or cannot be rewound, so
    // callers check the size before they trust a comparison.
    static QByteArray slotBytes(imageInfo_t *photo)
    {
        QTemporaryFile *file = photo->tempFiles[0].get();
        // readAll starts at the current position, which earlier users of the file may have moved,
        // hence the rewind.
        if (!file || !file->seek(0))
            return QByteArray();
        return file->readAll();
    }

    std::unique_ptr<lensCorrection> dialog;
};

TEST_F(lensDialogTest, showWithoutDetectionTakesTheManualModeWithItsModels)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 3));
    openDialog();
    EXPECT_EQ(dialog->modeCombo->currentIndex(), 1);
    // The model number is kept as the item's data, so it is compared instead of the row in the
    // list: 0 is linear TCA, 1 the 3rd order distortion.
    EXPECT_EQ(dialog->tcaModelCombo->currentData().toInt(), 0);
    EXPECT_EQ(dialog->distortionModelCombo->currentData().toInt(), 1);
    EXPECT_FALSE(dialog->cameraLensGroup->isVisible());
    // isHidden tells whether the panel itself was hidden. isVisible would also be false for a
    // panel on a tab that is not in front, which happens on low screens.
    EXPECT_FALSE(dialog->poly3Panel->isHidden());
    EXPECT_TRUE(dialog->ptlensPanel->isHidden());
    EXPECT_TRUE(dialog->tcaGroup->isChecked());
    EXPECT_TRUE(dialog->distortionGroup->isChecked());
    EXPECT_FALSE(dialog->vignettingGroup->isChecked());
    EXPECT_EQ(dialog->photoCombo->count(), 3);
    EXPECT_EQ(dialog->photoCombo->currentIndex(), project->photos.midId);
    EXPECT_EQ(dialog->photoCombo->itemText(0), "0.tif [EV -1.00]");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog->photoCalib[i].lens.model, 1);
        // The photos are 64 x 48, a ratio of 1.333, yet the record holds 1.5: the aspect ratio of
        // the manual mode does not come from the image size.
        EXPECT_DOUBLE_EQ(dialog->photoCalib[i].lens.aspect_ratio, 1.5);
    }
    EXPECT_TRUE(boxTexts.isEmpty()) << "no detection warning without a detection";
}

// Sets a correction through the controls, draws the preview, then runs the engine function over
// the whole photo with the dialog's own record and compares the two pixel by pixel.
TEST_F(lensDialogTest, previewEqualsTheEngineOutputAtZoomOne)
{
    const int w = 200, h = 150;
    ASSERT_TRUE(loadSynthetic(w, h, 3));
    openDialog();
    setManualCorrection(-0.03, 1.0005, 0.9995, -0.3);
    // At zoom one an image pixel is exactly one canvas pixel, so no scaling comes between the
    // preview and the engine.
    dialog->zoom->set100();
    lensCorrectionArea *area = dialog->preview->area;
    ASSERT_DOUBLE_EQ(area->scale, 1.0);
    // The whole photo has to fit into the preview, since the loop below reads a canvas pixel for
    // every image position outside the marker.
    ASSERT_GE(area->deviceWidth, w);
    ASSERT_GE(area->deviceHeight, h);
    // Draws at once, so the canvas read below belongs to the values just set.
    area->render(false);

    const int shown = dialog->photoCombo->currentIndex();
    const calibData_t &calib = dialog->photoCalib[shown];
    // With one of the three corrections off, the comparison could pass without having tested it.
    ASSERT_TRUE(calib.tca.enabled && calib.lens.enabled && calib.vignetting.enabled);
    QByteArray source = slotBytes(project->photos[shown]);
    ASSERT_EQ(source.size(), w * h * 6);
    std::vector<uint16_t> corrected(size_t(w) * h * 3);
    _lensCorrection_threadParams_t band{};
    band.width = w;
    band.height = h;
    // A single band covers all rows, 0 up to but not including 150, so one call corrects the whole
    // photo.
    band.rowStart = 0;
    band.rowEnd = h;
    band.source = reinterpret_cast<const uint16_t *>(source.constData());
    band.destination = corrected.data();
    // The engine takes the centre in pixels. The dialog's relative centre of 0.5, 0.5 is 100, 75
    // for this photo.
    band.centerXpx = w / 2;
    band.centerYpx = h / 2;
    band.calib = &calib;
    band.defringeTableScale = 100;
    correctLensBand(&band);

    // Position of the photo's top left corner on the canvas; image pixel (x, y) is found at (x +
    // u, y + v).
    const int u = area->originLeft(), v = area->originTop();
    int mismatches = 0, brightened = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb shownPixel = area->canvas.pixel(x + u, y + v);
            const uint16_t *e = &corrected[(size_t(y) * w + x) * 3];
            // The centre marker covers a few pixels around the middle.
            if (std::abs(x - w / 2) <= 20 && std::abs(y - h / 2) <= 20)
                continue;
            // The canvas has 8 bits per channel and the engine 16, so the upper byte is compared:
            // a sample of 40000 must show as 156.
            if (qRed(shownPixel) != e[0] >> 8 || qGreen(shownPixel) != e[1] >> 8 || qBlue(shownPixel) != e[2] >> 8) {
                // Only the first five differences are written out; the count goes on, and the
                // check after the loop reports the total.
                if (mismatches < 5)
                    ADD_FAILURE() << x << "," << y << ": " << qRed(shownPixel) << " " << qGreen(shownPixel) << " "
                                  << qBlue(shownPixel) << " vs " << (e[0] >> 8) << " " << (e[1] >> 8) << " "
                                  << (e[2] >> 8);
                ++mismatches;
            }
            const uint16_t *in = reinterpret_cast<const uint16_t *>(source.constData()) + (size_t(y) * w + x) * 3;
            // Counts pixels whose green the engine raised above the source. Equality alone would
            // also hold if both sides left the vignetting out, so at least a quarter of the 30000
            // pixels must be brighter.
            brightened += e[1] > in[1];
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(brightened, w * h / 4) << "the vignetting gain reached the preview";
}

TEST_F(lensDialogTest, preconditionsOfThePreviewMarks)
{
    const int w = 200, h = 150;
    ASSERT_TRUE(loadSynthetic(w, h, 1));
    openDialog();
    dialog->zoom->set100();
    lensCorrectionArea *area = dialog->preview->area;
    // Strong pincushion-type sampling: the corners have no source; with "Crop automatically" they
    // show pure red, and the part outside the automatic crop is reddened.
    dialog->poly3K1->setValue(0.15);
    dialog->cropCheck->setChecked(true);
    // setChecked does not emit clicked, which Qt sends only for a click, so the signal is sent by
    // hand to run what hangs on it.
    dialog->cropCheck->clicked(true);
    area->render(false);
    const int u = area->originLeft(), v = area->originTop();
    EXPECT_EQ(area->canvas.pixel(u + 1, v + 1), qRgb(255, 0, 0));
    // The first index picks the side in the order left, top, right, bottom; the second is the
    // photo.
    const int right = dialog->photoCropRect[2][0];
    // Keeps the sample two pixels beyond the crop edge, at right + 2, inside the 200 pixel wide
    // photo.
    ASSERT_LT(right, w - 2);
    // Two samples on the middle row, one on either side of the right crop edge, so that only the
    // reddening separates them clearly.
    const QRgb outside = area->canvas.pixel(u + right + 2, v + h / 2);
    const QRgb inside = area->canvas.pixel(u + right - 2, v + h / 2);
    EXPECT_GT(qRed(outside), qGreen(outside) * 2);
    // In the synthetic photo green lies 3000 above red, about 12 in 8 bits, so an unmarked pixel
    // stays well under 60.
    EXPECT_LT(std::abs(qRed(inside) - qGreen(inside)), 60);
    dialog->cropCheck->setChecked(false);
    dialog->cropCheck->clicked(false);
    area->render(false);
    // The same corner without a source is black once the crop is off; the red belongs to the crop
    // marking.
    EXPECT_EQ(area->canvas.pixel(u + 1, v + 1), qRgb(0, 0, 0));
}

// Holding the right button shows the photo as shot; dragging the centre marker moves the
// correction centre, also beyond the image (relative positions outside 0..1).
TEST_F(lensDialogTest, previewInputShowsThePhotoAsShotAndMovesTheCentre)
{
    const int w = 200, h = 150;
    ASSERT_TRUE(loadSynthetic(w, h, 1));
    openDialog();
    dialog->zoom->set100();
    dialog->poly3K1->setValue(0.1);
    // Without the crop's reddening of the border.
    QTest::mouseClick(dialog->cropCheck, Qt::LeftButton);
    ASSERT_FALSE(dialog->cropCheck->isChecked());
    lensCorrectionArea *area = dialog->preview->area;
    area->render(false);
    const int u = area->originLeft(), v = area->originTop();
    const QByteArray asShot = slotBytes(project->photos[0]);
    // Compares a canvas pixel with the stored, uncorrected sample by its upper byte. It reads the
    // canvas anew at each call, so it can be used before, during and after the button press.
    auto matchesAsShot = [&](int x, int y) {
        const uint16_t *in = reinterpret_cast<const uint16_t *>(asShot.constData()) + (size_t(y) * w + x) * 3;
        const QRgb p = area->canvas.pixel(u + x, v + y);
        return qRed(p) == in[0] >> 8 && qGreen(p) == in[1] >> 8 && qBlue(p) == in[2] >> 8;
    };
    // The correction must visibly change this pixel first; otherwise the match while the button is
    // held would prove nothing.
    EXPECT_FALSE(matchesAsShot(10, 10));
    const QPoint inside(u + 10, v + 10);
    // No render call follows the press or the release: the area has to redraw by itself before the
    // next check.
    QTest::mousePress(area, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_TRUE(matchesAsShot(10, 10)) << "the uncorrected photo while the button is held";
    EXPECT_TRUE(matchesAsShot(150, 120));
    QTest::mouseRelease(area, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_FALSE(matchesAsShot(10, 10)) << "corrected again after the release";

    // The centre starts at 0.5, 0.5, so the marker is at image position 100, 75. The press must
    // hit it for the drag to begin.
    const QPoint marker(u + w / 2, v + h / 2);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, marker);
    // The first step stays on the photo, the second ends 30 pixels right of it and 15 above it.
    for (const QPoint &to : {QPoint(u + w / 2 + 20, v + h / 2), QPoint(u + w + 30, v - 15)}) {
        // A move event names no button as its cause but lists the left one as held, which is how
        // the area can tell a drag from plain hovering.
        QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(u + w + 30, v - 15));
    // The drag ends at image position 230, -15, which gives 230 / 200 = 1.15 and -15 / 150 = -0.1.
    // The values are not clamped to the photo.
    EXPECT_NEAR(dialog->centerX, (w + 30.0) / w, 0.01);
    EXPECT_NEAR(dialog->centerY, -15.0 / h, 0.01);
    dialog->resetCenter();
    EXPECT_DOUBLE_EQ(dialog->centerX, 0.5);
    EXPECT_DOUBLE_EQ(dialog->centerY, 0.5);
}

// Follows the per-photo records, not the controls: a locked group writes a change to the records
// of all photos, an unlocked one only to the photo being shown.
TEST_F(lensDialogTest, locksDecideWhichRecordsAChangeWrites)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 3));
    openDialog();
    const int shown = dialog->photoCombo->currentIndex();
    ASSERT_TRUE(dialog->tcaLock->locked);
    dialog->kr->setValue(1.002);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(dialog->photoCalib[i].tca.linear.kr, 1.002) << i;

    // Both locks are opened before the next changes. The earlier kr of 1.002 stays in the other
    // two records, so with the middle photo shown they read 1.002, 1.004, 1.002.
    dialog->tcaLock->setLocked(false);
    dialog->distortionLock->setLocked(false);
    dialog->kr->setValue(1.004);
    dialog->poly3K1->setValue(0.05);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(dialog->photoCalib[i].tca.linear.kr, i == shown ? 1.004 : 1.002) << i;
        EXPECT_DOUBLE_EQ(dialog->photoCalib[i].lens.poly3.k1, i == shown ? 0.05 : 0.0) << i;
    }
    // Vignetting is switched for every photo whatever the locks; its coefficients stay per photo.
    dialog->vignettingGroup->setChecked(true);
    dialog->vignettingK1->setValue(0.5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(dialog->photoCalib[i].vignetting.enabled) << i;
        EXPECT_DOUBLE_EQ(dialog->photoCalib[i].vignetting.pa.k1, i == shown ? 0.5 : 0.0) << i;
    }
    // Another photo shows its own record.
    dialog->photoCombo->setCurrentIndex((shown + 1) % 3);
    // The controls are refilled from the newly shown record: kr from the change made under the
    // lock, k1 still at its initial 0.
    EXPECT_DOUBLE_EQ(dialog->kr->value(), 1.002);
    EXPECT_DOUBLE_EQ(dialog->poly3K1->value(), 0.0);
}

TEST_F(lensDialogTest, panoToolsRangeFollowsTheLargestCoefficient)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 1));
    openDialog();
    // The expected range is the largest absolute coefficient rounded up to the next tenth, but at
    // least 0.2. So 0.35 gives 0.4, -1.05 gives 1.1, exactly 0.2 stays 0.2, and all zeros also
    // give 0.2.
    const struct {
        double a, b, c, range;
    } cases[] = {{0.35, 0, 0, 0.4}, {0.2, -0.2, 0.1, 0.2}, {0, 0.21, 0, 0.3}, {0, 0, -1.05, 1.1}, {0, 0, 0, 0.2}};
    for (const auto &k : cases) {
        // Model 0 reads the a, b and c coefficients. The record is written directly and setParams
        // then brings it into the controls, so the range has to be widened before the value is set
        // or the value would be cut off.
        dialog->photoCalib[0].lens.model = 0;
        dialog->photoCalib[0].lens.ptlens.a = k.a;
        dialog->photoCalib[0].lens.ptlens.b = k.b;
        dialog->photoCalib[0].lens.ptlens.c = k.c;
        dialog->setParams(false, 0);
        // The upper limit is read from one slider and the lower from another: the three share one
        // range that is symmetric around zero.
        EXPECT_NEAR(dialog->ptlensA->spinBox->maximum(), k.range, 1e-9) << k.a << " " << k.b << " " << k.c;
        EXPECT_NEAR(dialog->ptlensC->spinBox->minimum(), -k.range, 1e-9);
        EXPECT_NEAR(dialog->ptlensC->value(), k.c, 1e-7);
    }
}

// Signals connected again at the second show would run the handler twice for one change. The
// dialog's own counter paramsChangedRuns makes that visible.
TEST_F(lensDialogTest, afterTwoShowsEveryChangeTakesTheControlsOnce)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 2));
    store->performance.liveToneMapping = true;
    openDialog();
    dialog->hide();
    dialog->show();
    // The changes run in this order on the same dialog. Each must really alter its control,
    // because Qt widgets send no change signal when the value stays the same, and the count would
    // then be 0.
    const std::vector<std::function<void()>> changes = {
        [this] { dialog->kr->setValue(1.001); },
        [this] { dialog->poly3K1->setValue(0.02); },
        [this] { dialog->gammaSlider->setValue(1.5); },
        [this] { dialog->strengthSlider->setValue(3); },
        [this] { dialog->tcaGroup->setChecked(false); },
        [this] { dialog->tcaLock->setLocked(false); },
        [this] { dialog->strongerOnEdgesCheck->toggle(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Only the difference is checked, so the runs caused by opening and showing the dialog do
        // not matter.
        const int before = dialog->paramsChangedRuns;
        changes[i]();
        EXPECT_EQ(dialog->paramsChangedRuns - before, 1) << "change " << i;
    }
}

TEST_F(lensDialogTest, applyOnARealBracketGivesTheFilesOfADirectEngineRun)
{
    REQUIRE_SAMPLE("brackets/frobisher_window_canon_5d2/IMG_2600.jpg");
    makeProject();
    ASSERT_TRUE(loadFrobisher(project.get()));
    // A second project with the same photos: the correction replaces the photos in the project it
    // runs on, so the reference run needs its own.
    std::unique_ptr<processingProject> direct(new processingProject());
    ASSERT_TRUE(loadFrobisher(direct.get()));
    // The size before the correction, kept because both projects are cropped later and the
    // expected crop starts from the full photo.
    const int w = project->width, h = project->height;

    openDialog();
    dialog->poly3K1->setValue(0.04);
    dialog->kr->setValue(1.0004);
    dialog->kb->setValue(0.9996);
    ASSERT_TRUE(dialog->cropCheck->isChecked());
    // The spy has to exist before the click, or a quick run could finish unnoticed.
    QSignalSpy finished(dialog.get(), &lensCorrection::correctionFinished);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    // wait looks only for a further signal. If the run has already finished, the count answers and
    // the 60 second wait is skipped.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog->isVisible());

    // The same correction, written out from the textbook description of the manual mode.
    std::vector<calibData_t> calib(3);
    // Starts as the whole photo with inclusive last pixels and shrinks to the area valid in all
    // three photos: the largest left and top, the smallest right and bottom.
    int32_t crop[4] = {0, 0, w - 1, h - 1};
    for (calibData_t &c : calib) {
        c.tca.enabled = true;
        c.tca.model = 0;
        c.tca.linear.kr = 1.0004;
        c.tca.linear.kb = 0.9996;
        c.lens.enabled = true;
        c.lens.model = 1;
        c.lens.poly3.k1 = 0.04;
        c.lens.aspect_ratio = 1.5;
        c.cropfactor_ratio = 1.0;
        int32_t x1, y1, x2, y2;
        computeAutoCrop(direct.get(), &c, 0.5, 0.5, x1, y1, x2, y2);
        crop[0] = std::max(crop[0], x1);
        crop[1] = std::max(crop[1], y1);
        crop[2] = std::min(crop[2], x2);
        crop[3] = std::min(crop[3], y2);
    }
    lensCorrectionWorker worker(direct.get(), 0.5, 0.5, true, crop[0], crop[1], crop[2], crop[3], nullptr, 100, 2.0,
                                true);
    // The worker gets pointers into the vector, so calib must neither be resized nor go out of
    // scope before doCorrection returns.
    for (int j = 0; j < 3; ++j)
        worker.calibData[j] = &calib[size_t(j)];
    // Called directly, so the status and the corrected files can be read on the next lines without
    // waiting for a signal.
    worker.doCorrection();
    ASSERT_TRUE(worker.status) << worker.errorText.toStdString();
    ASSERT_LT(direct->width, w) << "the correction cropped";
    EXPECT_EQ(project->width, direct->width);
    EXPECT_EQ(project->height, direct->height);
    for (int j = 0; j < 3; ++j) {
        const QByteArray mine = slotBytes(project->photos[j]), theirs = slotBytes(direct->photos[j]);
        // The expected size comes first, since two empty results from missing files would also
        // compare as equal.
        ASSERT_EQ(mine.size(), qsizetype(direct->width) * direct->height * 6) << j;
        EXPECT_TRUE(mine == theirs) << "photo " << j;
    }
}

TEST_F(lensDialogTest, failingRunShowsTheErrorAndDoesNotAccept)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 3));
    openDialog();
    const int shown = dialog->photoCombo->currentIndex();
    const QByteArray before = slotBytes(project->photos[shown]);
    // A photo whose image file is gone cannot be corrected.
    const int broken = (shown + 1) % 3;
    project->photos[broken]->tempFiles[0].reset();
    QSignalSpy finished(dialog.get(), &lensCorrection::correctionFinished);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), int(QDialog::Accepted));
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_FALSE(dialog->lastError.isEmpty());
    // After the error the dialog must be usable again: buttons enabled, progress bar gone and the
    // wait cursor taken back, so the user can retry or cancel.
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_TRUE(dialog->cancelButton->isEnabled());
    EXPECT_FALSE(dialog->progressBar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialog->preview->area->imageShown);
    EXPECT_EQ(project->width, 64);
    // A failed run leaves the project's width and the shown photo's file as they were.
    EXPECT_TRUE(slotBytes(project->photos[shown]) == before);
}

TEST_F(lensDialogTest, exifTextsGoIntoThePhotoTooltipAsText)
{
    QProcess probe;
    probe.start("exiftool", {"-ver"});
    // waitForFinished also returns false when the program cannot be started, so this covers both a
    // missing and a failing ExifTool.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "exiftool is not installed";
    // A photo whose camera name looks like markup.
    const QString photo = root + "/tagged.jpg";
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(photo));
    QProcess tag;
    // The arguments are passed as a list without a shell, so the angle brackets and the ampersand
    // reach the tag unchanged.
    tag.start("exiftool",
              {"-overwrite_original", "-Model=Cam <b>X</b> & Co", "-FocalLength=35", "-FNumber=8", "--", photo});
    ASSERT_TRUE(tag.waitForFinished(30000));
    ASSERT_EQ(tag.exitCode(), 0);

    // Puts back the real ExifTool factory. It must happen before loadSynthetic, which makes the
    // project.
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    ASSERT_TRUE(loadSynthetic(32, 24, 1));
    if (!project->exiftool)
        GTEST_SKIP() << "the project has no resident ExifTool";
    // The pixels stay synthetic; only the path now leads to the tagged file, from which the EXIF
    // data is read. It is set before the dialog opens and fills the tooltip.
    project->photos[0]->path = photo;
    openDialog();
    const QString tip = dialog->photoCombo->toolTip();
    // The tooltip is rich text, as its bold heading shows, so text from the file has to be escaped
    // or it would be taken as formatting.
    EXPECT_TRUE(tip.contains("Cam &lt;b&gt;X&lt;/b&gt; &amp; Co")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("35.0 mm"));
    EXPECT_TRUE(tip.startsWith("<b>Data read from EXIF</b>"));
}

TEST_F(lensDialogTest, closeIsRefusedWhileACorrectionRuns)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 1));
    openDialog();
    // Puts the dialog into its running state without a worker, so the test does not depend on how
    // long a correction takes.
    dialog->startProgress(0);
    // close returns false when the dialog refuses the close event.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    // Plays the worker's part by advancing the shared counter. One step of a maximum counted as 1
    // gives 100 percent instead of a division by zero.
    progressCounter = 1;
    dialog->updateProgress();
    EXPECT_EQ(dialog->progressBar->value(), 100) << "a maximum of 0 counts as 1";
    // Ends the running state, after which closing is allowed again.
    dialog->finishProgress();
    EXPECT_TRUE(dialog->close());
}

TEST_F(lensDialogTest, resetOfTheHueCurveGivesTheDefaultPoints)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 1));
    openDialog();
    dialog->hueCurve->resetCurve();
    const selKneePointList_t knees = dialog->hueCurve->area->knees;
    ASSERT_EQ(knees.size(), 4);
    // Knee positions are fractions of the hue circle: 160 degrees is stored as 160 / 360, about
    // 0.444.
    EXPECT_NEAR(knees[0].position, 160.0 / 360, 1e-12);
    EXPECT_NEAR(knees[3].position, 330.0 / 360, 1e-12);
    // The table follows: full weight at 170 degrees, none at 60.
    EXPECT_GT(dialog->defringeTable[17000], 0.9);
    // The table has 100 entries per degree, so 60 degrees is entry 6000. It lies before the first
    // knee at 160 and must be exactly zero.
    EXPECT_EQ(dialog->defringeTable[6000], 0.0);
}

// The window on the screen the test runs on (a run under Xvfb picks its size): the correction
// groups stand one below the other from an available height of 860 pixels on, else they are tabs
// opened on "Chromatic aberration". The picture is kept for a look (LUMETRA_KEEP_PICTURES).
// The top row follows the width of its column both ways: the detection part goes under the mode
// row, right-aligned, when the window narrows below what the whole row needs, and comes back beside
// the photo list when it widens again; each control is as wide as its text asks, none covers another
// or leaves the column.
TEST_F(lensDialogTest, detectionPartFollowsTheColumnWidthBothWays)
{
    ASSERT_TRUE(loadSynthetic(64, 48, 3));
    openDialog();
    dialog->modeCombo->setCurrentIndex(0); // the advanced mode shows the detection part
    ASSERT_TRUE(dialog->autoDetectRow->isVisible());
    QWidget *detection = dialog->autoDetectRow;
    // Direct children only; the inner widgets that make up a control would otherwise be counted as
    // controls of the row.
    const QList<QWidget *> parts = detection->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(parts.size(), 4) << "label, two buttons and the check box";
    const QList<QWidget *> controls =
        QList<QWidget *>{dialog->modeLabel, dialog->modeCombo, dialog->photoCombo} + parts;
    // The controls have different parents, so their rectangles are brought into the dialog's
    // coordinates before they are compared.
    auto placed = [this](QWidget *w) { return QRect(w->mapTo(dialog.get(), QPoint(0, 0)), w->size()); };

    // A window as wide as a 1280-pixel screen leaves the column too little for the whole row.
    const struct {
        int width;
        bool ownLine;
    } steps[] = {{1280, true}, {2000, false}, {1280, true}, {2000, false}};
    // The two widths are visited twice, so a layout that moves the part down but not back, or only
    // once, is caught.
    for (const auto &step : steps) {
        dialog->resize(step.width, dialog->height());
        // A resize can leave layout requests in the event queue. They are delivered here so that
        // the positions read below are final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // A minimum size or the window manager could refuse the width, and the expected placement
        // would then not apply.
        ASSERT_EQ(dialog->width(), step.width);
        const QRect modeRow = placed(dialog->modeLabel).united(placed(dialog->photoCombo));
        const QRect preview = placed(dialog->preview);
        const QRect part = placed(detection);
        if (step.ownLine) {
            EXPECT_GT(part.top(), modeRow.bottom()) << step.width;
            EXPECT_EQ(part.right(), preview.right()) << step.width << ": right-aligned in the column";
        } else {
            // A strip one pixel wide at the part's own left edge, as high as the mode row, makes
            // this a test of vertical overlap alone; the next check covers the horizontal
            // position.
            EXPECT_TRUE(part.intersects(QRect(part.left(), modeRow.top(), 1, modeRow.height())))
                << step.width << ": on the mode row";
            EXPECT_GT(part.left(), modeRow.right()) << step.width;
        }
        EXPECT_LT(part.bottom(), preview.top()) << step.width;
        EXPECT_GE(part.width(), detection->sizeHint().width()) << step.width;
        for (int i = 0; i < controls.size(); ++i) {
            const QRect r = placed(controls[i]);
            EXPECT_GE(r.width(), controls[i]->sizeHint().width()) << step.width << ": control " << i;
            EXPECT_GE(r.left(), preview.left()) << step.width << ": control " << i;
            EXPECT_LE(r.right(), preview.right()) << step.width << ": control " << i;
            // Starting at i + 1 compares each pair once: 7 controls give 21 pairs.
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(r.intersects(placed(controls[j]))) << step.width << ": controls " << i << " and " << j;
        }
    }
}

TEST_F(lensDialogTest, windowOnThisScreenWithARealPhotoUnderBarrelCorrection)
{
    REQUIRE_SAMPLE("brackets/frobisher_window_canon_5d2/IMG_2600.jpg");
    makeProject();
    ASSERT_TRUE(loadFrobisher(project.get()));
    // Opened without openDialog, because its fixed size would hide the size the dialog chooses for
    // this screen, which is checked below.
    dialog.reset(new lensCorrection(nullptr, project.get()));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->poly3K1->setValue(-0.08);
    // Requests the redraw through the timer, as in normal use; the wait below lasts until the
    // timer has stopped.
    dialog->preview->redrawOnTimer();
    // The full-quality picture is drawn and no further redraw is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->preview->redrawTimer.isActive(); }, 30000));
    const QRect screen = dialog->referenceAvailableGeometry();
    const bool stacked = screen.height() >= 860;
    // With stacked groups there is no tab widget at all and the pointer is null, so the tab index
    // may be read only in the other case.
    EXPECT_EQ(dialog->correctionTabs == nullptr, stacked);
    if (!stacked)
        EXPECT_EQ(dialog->correctionTabs->currentIndex(), 1);
    EXPECT_TRUE(dialog->preview->area->imageShown);
    EXPECT_LE(dialog->width(), screen.width());
    EXPECT_LE(dialog->height(), screen.height());
    // The variable names a folder. Unset or empty, no picture is saved; otherwise the screen size
    // becomes part of the file name.
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        dialog->grab().save(QString::fromLocal8Bit(keep) +
                            QString("/lens dialog %1x%2.png").arg(screen.width()).arg(screen.height()));
}

TEST_F(lensDialogTest, newUserEntryShowsTheValuesInItsFieldsLimits)
{
    // The first case checks the rounding: 5.66 shows as 5.7, while the crop factor keeps three
    // decimals. The second exceeds the limits: 1000 mm is cut to 999.0 and a crop factor of 9 to
    // 8.000.
    const struct {
        double focal, aperture, cameraCrop;
        QString focalText, apertureText, cropText;
    } cases[] = {{200, 5.66, 1.534, "200.0 mm", "5.7", "1.534"}, {1000, 0, 9, "999.0 mm", "0.0", "8.000"}};
    for (const auto &k : cases) {
        newUserEntry entry(nullptr, "Canon <b>EOS</b>", "EF 50mm", 1.5, k.cameraCrop, 1.0, k.focal, k.aperture, false,
                           1);
        EXPECT_EQ(entry.focalLength->text(), k.focalText);
        EXPECT_EQ(entry.aperture->text(), k.apertureText);
        EXPECT_EQ(entry.cameraCropFactor->text(), k.cropText);
        EXPECT_EQ(entry.cameraEdit->text(), "Canon <b>EOS</b>") << "a plain text field shows the name as it is";
    }
    newUserEntry compact(nullptr, "Cam", "Lens", 1.5, 1, 1, 50, 2, true, 1);
    compact.mountCombo->addItems({"A", "Generic", "C"});
    // Selects an entry other than "Generic", so that the return to "Generic" after the second
    // click can be seen.
    compact.mountCombo->setCurrentIndex(2);
    EXPECT_FALSE(compact.mountCombo->isEnabled());
    compact.compactCheck->click();
    EXPECT_TRUE(compact.mountCombo->isEnabled());
    // Enabling the mount list keeps the selection; only switching it off again goes back to
    // "Generic".
    EXPECT_EQ(compact.mountCombo->currentIndex(), 2);
    compact.compactCheck->click();
    EXPECT_FALSE(compact.mountCombo->isEnabled());
    EXPECT_EQ(compact.mountCombo->currentText(), "Generic");
}

TEST_F(lensDialogTest, smallDialogsOpenCentredWithRoundedCorners)
{
    // Both open over the lens dialog with their own focus handling; they must still come up as
    // every dialog of the program does: centred on the screen, corners rounded.
    filterOptions filter(nullptr);
    newUserEntry entry(nullptr, "Cam", "Lens", 1.5, 1, 1, 50, 2, false, 0);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (styledDialog *shown : {static_cast<styledDialog *>(&filter), static_cast<styledDialog *>(&entry)}) {
        // Moved to the corner first, so a centred position afterwards can only come from showing
        // the dialog.
        shown->move(area.topLeft());
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        // Half of the space left over, in whole pixels: on an area 1920 wide, a 400 pixel dialog
        // starts 760 from the left edge.
        const QPoint expected(area.left() + (area.width() - shown->width()) / 2,
                              area.top() + (area.height() - shown->height()) / 2);
        EXPECT_EQ(shown->pos(), expected) << shown->metaObject()->className();
        EXPECT_TRUE(shown->property("roundedWindow").toBool()) << shown->metaObject()->className();
        EXPECT_FALSE(shown->mask().isEmpty()) << shown->metaObject()->className();
        shown->hide();
    }
}

TEST_F(lensDialogTest, filterDialogReturnClearAllAndFirstRun)
{
    // Without stored searches the list still holds one entry, the empty text, and only the
    // compatible-lens filter is on.
    filterOptions first(nullptr);
    EXPECT_TRUE(first.compatibleOnlyCheck->isChecked());
    EXPECT_FALSE(first.favouriteOnlyCheck->isChecked());
    EXPECT_EQ(first.filterCombo->count(), 1);
    EXPECT_EQ(first.filterCombo->itemText(0), "");

    store->misc.lensSearches.clear();
    // Stores 40 searches, more than the list takes, so the count below shows the limit at work.
    for (int i = 0; i < 40; ++i)
        store->misc.lensSearches << QString("text %1").arg(i);
    filterOptions dialogUnderTest(nullptr);
    EXPECT_EQ(dialogUnderTest.filterCombo->count(), filterOptions::maxSearches);
    dialogUnderTest.show();
    // Checked first so that clearing has something to undo. Clear all also unchecks the
    // compatible-lens box, so it removes every filter and does not go back to the opening state.
    dialogUnderTest.favouriteOnlyCheck->setChecked(true);
    QTest::mouseClick(dialogUnderTest.clearAllButton, Qt::LeftButton);
    EXPECT_TRUE(dialogUnderTest.isVisible());
    EXPECT_FALSE(dialogUnderTest.favouriteOnlyCheck->isChecked());
    EXPECT_FALSE(dialogUnderTest.compatibleOnlyCheck->isChecked());
    EXPECT_EQ(dialogUnderTest.filterCombo->currentText(), "");
    dialogUnderTest.filterCombo->setFocus();
    QTest::keyClicks(dialogUnderTest.filterCombo, "sigma");
    // Return in the list's text field accepts the whole dialog, and the typed text must still be
    // there for the caller to read afterwards.
    QTest::keyClick(dialogUnderTest.filterCombo, Qt::Key_Return);
    EXPECT_FALSE(dialogUnderTest.isVisible());
    EXPECT_EQ(dialogUnderTest.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialogUnderTest.filterCombo->currentText(), "sigma");
}

} // namespace

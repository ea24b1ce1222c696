// The manual ghost removal dialog: the undo history in the session folder, the question on an
// empty mask, the strength words, the photo keys 1 to 9, the controller's use of the dialog, and a
// look at the overlay on a real bracket with people walking through a hall.
#include "gui/hdr/manualDeghost.h"
#include "engine/core/processGlobals.h"
#include "engine/hdr/antiGhost.h"
#include "engine/hdr/deghostHistograms.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/platform/registrySettings.h"
#include "gui/hdr/ghostRemovalArea.h"
#include "gui/hdr/ghostRemovalWorkspace.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/slider.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{

class manualDeghostTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        stopBackgroundWork = false;
        store->performance.coreCount = 4;
        openRegistryKey()->remove("GenerateHDR/GhostRemoval");
    }
    void TearDown() override
    {
        dialog.reset();
        hdrDialogFixture::TearDown();
    }

    /// A prepared bracket of a smooth scene with an object that is in one photo only.
    void prepareBracket(const std::vector<double> &evs, int width = 96, int height = 64)
    {
        makeProject();
        std::vector<harnessPhoto_t> photos;
        for (double ev : evs) {
            harnessPhoto_t photo;
            photo.ev = ev;
            photo.rgb.resize(size_t(width) * height * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double radiance = std::exp2(-5.0 + 6.0 * x / width) * (0.6 + 0.2 * c);
                        const double v = std::pow(std::min(1.0, radiance * std::exp2(ev)), 1 / 2.2);
                        photo.rgb[(size_t(y) * width + x) * 3 + c] = uint16_t(std::lround(v * 65535));
                    }
            photos.push_back(photo);
        }
        for (int y = height / 3; y < height / 2; ++y)
            for (int x = width / 3; x < width / 2; ++x)
                for (int c = 0; c < 3; ++c)
                    photos[0].rgb[(size_t(y) * width + x) * 3 + c] = 3000;
        ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
        auto *w = new generateHDRworker(nullptr, project.get());
        w->settings.method = 0;
        w->setThreadCount(2);
        w->setRandomSeed(99);
        ASSERT_TRUE(runWorkerStep(w, &generateHDRworker::generateHDR_prepare));
    }

    void openDialog()
    {
        dialog.reset(new manualDeghost(nullptr));
        dialog->project = project.get();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    ghostRemovalArea *area() const { return dialog->view->area; }
    std::vector<uint8_t> mask() const
    {
        const uint8_t *m = project->images.ghostMask.levels[0].ucData;
        return std::vector<uint8_t>(m, m + int64_t(project->previewWidth) * project->previewHeight);
    }
    // A brush stroke through widget points around the view's centre.
    void stroke(int dx)
    {
        const QPoint centre = area()->rect().center();
        QTest::mousePress(area(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(dx, -10));
        const QPoint to = centre + QPoint(dx, 10);
        QMouseEvent move(QEvent::MouseMove, to, area()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area(), &move);
        QTest::mouseRelease(area(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(dx, 10));
    }
    bool undoFile(int n) const { return QFile::exists(dialog->undoFilePath(n)); }

    std::unique_ptr<manualDeghost> dialog;
};

} // namespace

TEST_F(manualDeghostTest, UndoHistoryDropsTheStatesAfterTheCurrentOne)
{
    prepareBracket({1, 0, -1});
    openDialog();
    // Opening on an empty mask made the automatic mask: state 1, nothing to undo yet.
    EXPECT_FALSE(dialog->isEmpty());
    EXPECT_EQ(project->ghostMaskUndoCount, 1);
    EXPECT_TRUE(undoFile(1));
    EXPECT_FALSE(dialog->undoButton->isEnabled());

    dialog->setItem(1);
    dialog->brushSize->setValue(16);
    std::vector<std::vector<uint8_t>> states{mask()};
    for (int dx : {-40, 0, 40}) {
        stroke(dx);
        states.push_back(mask());
        EXPECT_NE(states.back(), states[states.size() - 2]) << dx;
    }
    EXPECT_EQ(project->ghostMaskUndoCount, 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(undoFile(n)) << n;
    EXPECT_TRUE(dialog->undoButton->isEnabled());
    EXPECT_FALSE(dialog->redoButton->isEnabled());

    dialog->undoSlot();
    dialog->undoSlot();
    EXPECT_EQ(project->ghostMaskUndoCount, 2);
    EXPECT_EQ(mask(), states[1]);
    EXPECT_TRUE(dialog->redoButton->isEnabled());

    // A new stroke becomes state 3; the old state 4 is gone and there is nothing to redo.
    dialog->setItem(2);
    stroke(60);
    EXPECT_EQ(project->ghostMaskUndoCount, 3);
    EXPECT_TRUE(undoFile(3));
    EXPECT_FALSE(undoFile(4));
    EXPECT_FALSE(dialog->redoButton->isEnabled());
    pyramidOwner_t stored;
    ASSERT_TRUE(stored.p.makePyramid(project->previewWidth, project->previewHeight, 1, 1, 1));
    ASSERT_TRUE(stored.p.readRawData_b1(dialog->undoFilePath(3)));
    EXPECT_EQ(std::vector<uint8_t>(stored.p.levels[0].ucData, stored.p.levels[0].ucData + mask().size()), mask());

    // Undo then redo comes back to the new state.
    const std::vector<uint8_t> newest = mask();
    dialog->undoSlot();
    EXPECT_EQ(mask(), states[1]);
    dialog->redoSlot();
    EXPECT_EQ(mask(), newest);
    EXPECT_FALSE(dialog->redoButton->isEnabled());

    // A damaged undo file leaves mask and index as they are.
    QFile broken(dialog->undoFilePath(2));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("\x10\x00\x00\x00garbage", 11);
    broken.close();
    dialog->undoSlot();
    EXPECT_EQ(project->ghostMaskUndoCount, 3);
    EXPECT_EQ(mask(), newest);

    // Emptying the history deletes every file.
    dialog->clearMaskUndo();
    EXPECT_TRUE(dialog->isEmpty());
    EXPECT_EQ(project->ghostMaskUndoCount, 0);
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(undoFile(n)) << n;
}

TEST_F(manualDeghostTest, ApplyOnAnEmptyMaskAsksFirst)
{
    prepareBracket({1, 0, -1});
    openDialog();
    const std::vector<uint8_t> automatic = mask();
    ASSERT_FALSE(dialog->isEmpty());

    // "Reset" asks; No keeps the mask.
    answer = mbNo;
    dialog->resetButton->click();
    EXPECT_EQ(boxTexts.value(0), "Are you sure you want to clear the ghost removal mask?");
    EXPECT_EQ(mask(), automatic);
    answer = mbYes;
    dialog->resetButton->click();
    EXPECT_TRUE(dialog->isEmpty());

    boxTexts.clear();
    answer = mbNo;
    dialog->applyButton->click();
    EXPECT_EQ(boxTexts, QStringList{"The deghosting mask is empty! Generate HDR without ghost removal?"});
    EXPECT_TRUE(dialog->isVisible());
    answer = mbYes;
    dialog->applyButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // A mask with content is applied without a question.
    boxTexts.clear();
    dialog->show();
    project->images.ghostMask.levels[0].ucData[5] = uint8_t(ghostPhotoCode(project->photos[1]->id));
    dialog->applyButton->click();
    EXPECT_TRUE(boxTexts.isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(manualDeghostTest, ALoadedMaskShowsAndGivesWayToANewAutomaticMaskWithoutAQuestion)
{
    prepareBracket({1, 0, -1});
    openDialog();
    const QString file = root + "/hand.lmmx";
    dialog->fileChooser = [&](bool) { return file; };

    // A hand-painted mask is saved.
    dialog->setItem(1);
    dialog->brushSize->setValue(16);
    stroke(-30);
    ASSERT_TRUE(dialog->maskEditedByHand);
    const std::vector<uint8_t> painted = mask();
    dialog->saveButton->click();
    ASSERT_TRUE(QFile::exists(file));

    // Later the mask is cleared and the mask colours hidden; loading brings the painted areas
    // back into view.
    answer = mbYes;
    dialog->resetButton->click();
    ASSERT_TRUE(dialog->isEmpty());
    dialog->hideAutomatically->setChecked(true);
    boxTexts.clear();
    dialog->loadButton->click();
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(mask(), painted);
    EXPECT_FALSE(dialog->hideAutomatically->isChecked());
    EXPECT_TRUE(area()->overlayForced);

    // The mask came from a file: a new strength replaces it without asking.
    answer = mbNo;
    dialog->strength->setValue(dialog->strength->value() == 9 ? 8 : 9);
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    EXPECT_NE(mask(), painted);
}

TEST_F(manualDeghostTest, BaseChoiceSmoothnessAndTheAutomaticBrush)
{
    prepareBracket({1, 0, -1});
    openDialog();
    const std::vector<uint8_t> automatic = mask();
    ASSERT_FALSE(dialog->isEmpty());
    const int states = project->ghostMaskUndoCount;

    // A base photo takes every ghost area; "Undefined" brings the automatic mask back.
    const int entry = dialog->baseList->findData(2);
    ASSERT_GE(entry, 1);
    dialog->baseList->setCurrentIndex(entry);
    const uint8_t code = uint8_t(ghostPhotoCode(project->photos[2]->id));
    const std::vector<uint8_t> based = mask();
    for (size_t i = 0; i < based.size(); ++i)
        ASSERT_EQ(based[i], automatic[i] ? code : 0) << i;
    EXPECT_EQ(project->ghostMaskUndoCount, states + 1);
    EXPECT_EQ(area()->paintValue, code) << "the base photo's tile is chosen";
    dialog->baseList->setCurrentIndex(0);
    EXPECT_EQ(mask(), automatic);
    EXPECT_EQ(area()->paintValue, 255) << "the Automatic item is chosen";

    // Smoothness while "before" is shown turns to "after" and adds no undo state.
    ASSERT_TRUE(dialog->beforeButton->isChecked());
    const int before = project->ghostMaskUndoCount;
    dialog->smoothness->setValue(dialog->smoothness->value() == 10 ? 9 : 10);
    EXPECT_TRUE(dialog->afterButton->isChecked());
    EXPECT_EQ(project->ghostMaskUndoCount, before);

    // A stroke of the Automatic brush ends as the area of one photo, none of it left at 255.
    answer = mbYes;
    dialog->resetButton->click();
    ASSERT_TRUE(dialog->isEmpty());
    dialog->setAutomatic();
    dialog->brushSize->setValue(16);
    stroke(0);
    const std::vector<uint8_t> stroked = mask();
    std::set<int> values(stroked.begin(), stroked.end());
    values.erase(0);
    ASSERT_EQ(values.size(), 1u);
    const int winner = *values.begin();
    EXPECT_NE(winner, 255);
    bool isPhoto = false;
    for (const imageInfo_t *photo : project->photos)
        isPhoto = isPhoto || ghostPhotoCode(photo->id) == winner;
    EXPECT_TRUE(isPhoto) << winner;
}

TEST_F(manualDeghostTest, StrengthWords)
{
    dialog.reset(new manualDeghost(nullptr));
    const char *const words[10] = {"Very mild", "Very mild", "Mild",   "Mild",        "Medium",
                                   "Medium",    "Strong",    "Strong", "Very strong", "Very strong"};
    for (int s = 0; s < 10; ++s) {
        dialog->strength->setValue(s);
        EXPECT_EQ(dialog->strengthWord->text(), QString("<center><i>%1</i></center>").arg(words[s])) << s;
    }
}

TEST_F(manualDeghostTest, DefaultGhostRemovalGivesTheSceneBackWithRepairAndHistogramMatch)
{
    // A scene over 7 EV seen at +1, 0 and -2 EV with the true gamma-2.2 curve; a dark object sits
    // in the brightest photo only. The ghost area is given to the middle photo, which clips in the
    // area's bright end. With the defaults (repair and histogram match on) the merge must give the
    // scene's radiance everywhere in the area: the middle photo's where it sees the scene, the
    // other photos' where it clipped. Without the ghost removal the object shows; without the
    // repair the clipped values stay.
    const int width = 140, height = 60;
    auto radiance = [&](int x, int y, int c) {
        return std::exp2(-5.0 + 7.0 * x / width) * (0.6 + 0.2 * c) * (1.0 + 0.1 * std::sin(y * 0.3));
    };
    makeProject();
    std::vector<harnessPhoto_t> photos;
    for (double ev : {1.0, 0.0, -2.0}) {
        harnessPhoto_t photo;
        photo.ev = ev;
        photo.rgb.resize(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v = std::pow(std::min(1.0, radiance(x, y, c) * std::exp2(ev)), 1 / 2.2);
                    photo.rgb[(size_t(y) * width + x) * 3 + c] = uint16_t(std::lround(v * 65535));
                }
        photos.push_back(photo);
    }
    const QRect object(50, 26, 8, 8);
    for (int y = object.top(); y <= object.bottom(); ++y)
        for (int x = object.left(); x <= object.right(); ++x)
            for (int c = 0; c < 3; ++c)
                photos[0].rgb[(size_t(y) * width + x) * 3 + c] = 3000;
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    ASSERT_EQ(project->previewDivisor, 1);
    auto *prepare = new generateHDRworker(nullptr, project.get());
    prepare->settings.method = 0;
    prepare->settings.selectivity = 2;
    prepare->settings.responseCurveRecovery = false;
    prepare->setThreadCount(2);
    ASSERT_TRUE(runWorkerStep(prepare, &generateHDRworker::generateHDR_prepare));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 65536; ++i)
            project->curves.responseCurve[c][i] = std::pow(i / 65535.0, 2.2);

    // The dialog's own preparation, as the step controller runs it before every merge with ghost
    // removal: the input histograms, the reference merge and the match tables.
    openDialog();
    for (const imageInfo_t *photo : project->photos)
        ASSERT_TRUE(ghostHistogramMatchReady(photo));
    uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    std::fill(mask, mask + width * height, 0);
    const uint8_t middle = uint8_t(ghostPhotoCode(project->photos[1]->id));
    for (int y = 8; y < 52; ++y)
        for (int x = 30; x < 130; ++x)
            mask[y * width + x] = middle;

    auto merge = [&](bool ghostRemoval, bool repair) {
        auto *w = new generateHDRworker(nullptr, project.get());
        w->settings.method = 0;
        w->settings.selectivity = 2;
        w->setThreadCount(3);
        w->settings.ghostRemoval = ghostRemoval;
        w->settings.ghostRemovalRepair = repair;
        EXPECT_TRUE(w->settings.useHistogramMatch) << "histogram match is on by default";
        if (ghostRemoval) {
            deghostWorker deghost(project.get(), int(w->settings.ghostRemovalSmoothness));
            EXPECT_TRUE(deghost.makeAntiGhostMasks(true));
        }
        EXPECT_TRUE(w->generateHDR_core());
        delete w;
        const pyramidLevel_t &level = project->hdr.hdrImage.levels[0];
        return std::vector<float>(level.fData, level.fData + size_t(width) * height * 3);
    };
    const std::vector<float> repaired = merge(true, true);
    QTemporaryFile *weights = project->photos[1]->tempFiles[3].get();
    ASSERT_NE(weights, nullptr);
    ASSERT_TRUE(weights->seek(0));
    const QByteArray area = weights->readAll();
    ASSERT_EQ(area.size(), width * height);
    const std::vector<float> plain = merge(false, true);
    const std::vector<float> unrepaired = merge(true, false);

    const uint16_t *mid = photos[1].rgb.data(), *dark = photos[2].rgb.data();
    int seen = 0, clipped = 0, objectPixels = 0, clippedKept = 0;
    double worstSeen = 0, worstClipped = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * width + x;
            if (uchar(area[int(p)]) != 255)
                continue;
            const uint16_t *m = mid + p * 3, *d = dark + p * 3;
            const bool midSees = std::min({m[0], m[1], m[2]}) >= 8000 && std::max({m[0], m[1], m[2]}) <= 55000;
            const bool midClipped = std::min({m[0], m[1], m[2]}) == 65535 && std::max({d[0], d[1], d[2]}) < 60000;
            if (!midSees && !midClipped)
                continue;
            (midSees ? seen : clipped)++;
            for (int c = 0; c < 3; ++c) {
                const double truth = radiance(x, y, c);
                const double error = std::fabs(repaired[p * 3 + c] - truth) / truth;
                (midSees ? worstSeen : worstClipped) = std::max(midSees ? worstSeen : worstClipped, error);
                if (midClipped && unrepaired[p * 3 + c] < truth * 0.85)
                    ++clippedKept;
            }
            if (object.contains(x, y)) {
                ++objectPixels;
                EXPECT_LT(plain[p * 3], radiance(x, y, 0) * 0.8) << "without ghost removal the object shows";
            }
        }
    EXPECT_GT(seen, 1000);
    EXPECT_GT(clipped, 100);
    EXPECT_EQ(objectPixels, object.width() * object.height());
    EXPECT_GT(clippedKept, clipped) << "without the repair the clipped middle photo stays clipped";
    EXPECT_LT(worstSeen, 0.04) << "the middle photo's own radiance, matched to the merge";
    EXPECT_LT(worstClipped, 0.05) << "clipped parts repaired from the merge";
}

TEST_F(manualDeghostTest, KeysOneToNineChooseThePhotosInExposureOrder)
{
    // Twelve photos, listed out of exposure order.
    const std::vector<double> evs = {0.5, -2, 1.5, -1, 2, -0.5, 0, 1, -1.5, 2.5, -3, -2.5};
    prepareBracket(evs, 32, 24);
    openDialog();
    QList<int> byEv;
    for (int i = 0; i < int(evs.size()); ++i)
        byEv << i;
    std::sort(byEv.begin(), byEv.end(), [&](int a, int b) { return evs[size_t(a)] < evs[size_t(b)]; });

    ASSERT_EQ(dialog->items.size(), 14);
    EXPECT_EQ(dialog->items[0]->toolTip(), "Shortcut key: 'E'.");
    // Over the names of the Eraser and the Automatic item the pointer meets the same tip.
    for (int k : {0, 1}) {
        ASSERT_NE(dialog->items[k]->nameLabel, nullptr);
        EXPECT_EQ(dialog->items[k]->nameLabel->toolTip(), dialog->items[k]->toolTip()) << k;
    }
    for (int j = 0; j < 12; ++j) {
        const QString tip = dialog->items[j + 2]->toolTip();
        if (j < 9)
            EXPECT_EQ(tip, QString("Shortcut key: '%1'.").arg(j + 1)) << j;
        else
            EXPECT_TRUE(tip.isEmpty()) << j;
    }

    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const int keys[] = {Qt::Key_1, Qt::Key_3, Qt::Key_9};
    const int tiles[] = {0, 2, 8};
    for (int k = 0; k < 3; ++k) {
        QTest::keyClick(dialog->applyButton, Qt::Key(keys[k]));
        EXPECT_EQ(area()->paintValue, ghostPhotoCode(project->photos[byEv[tiles[k]]]->id)) << k;
        EXPECT_TRUE(dialog->items[tiles[k] + 2]->property("imageItemSelected").toBool());
    }
    QTest::keyClick(dialog->applyButton, Qt::Key_E);
    EXPECT_EQ(area()->paintValue, 0);
    QTest::keyClick(dialog->applyButton, Qt::Key_0);
    EXPECT_EQ(area()->paintValue, 255);
    EXPECT_TRUE(dialog->items[1]->property("imageItemSelected").toBool());
    EXPECT_FALSE(dialog->items[10]->property("imageItemSelected").toBool());
}

TEST_F(manualDeghostTest, KeysBeyondThePhotoCountDoNothing)
{
    prepareBracket({1, 0, -1});
    openDialog();
    dialog->setItem(0);
    const uint8_t first = area()->paintValue;
    dialog->setItem(3);
    dialog->setItem(8);
    EXPECT_EQ(area()->paintValue, first);
}

TEST_F(manualDeghostTest, OverlayOnTheRealHallBracket)
{
    const QString folder = "brackets/ghost_hall_canon_t2i/";
    QStringList paths;
    for (const QString &name : {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"}) {
        REQUIRE_SAMPLE(folder + name);
        paths << samplePath(folder + name);
    }
    std::vector<harnessPhoto_t> photos;
    int width = 0, height = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &width, &height, &skip);
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    auto *w = new generateHDRworker(nullptr, project.get());
    w->setThreadCount(4);
    w->setRandomSeed(7);
    ASSERT_TRUE(runWorkerStep(w, &generateHDRworker::generateHDR_prepare));

    openDialog();
    dialog->resize(1400, 900);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(dialog->isEmpty());
    // Every code in the mask is a used photo's, and the overlay holds that photo's colour.
    const std::vector<uint8_t> m = mask();
    const int pw = project->previewWidth;
    size_t ghost = 0;
    while (ghost < m.size() && m[ghost] == 0)
        ++ghost;
    ASSERT_LT(ghost, m.size());
    bool known = false;
    for (const imageInfo_t *photo : project->photos)
        known = known || ghostPhotoCode(photo->id) == m[ghost];
    EXPECT_TRUE(known);
    const uint8_t *o = dialog->ghostMaskOverlay.levels[0].ucData + ghost * 4;
    EXPECT_EQ(o[3], 255);

    // The picture to look at: the view with the mask colours on, and the same without.
    area()->overlayForced = true;
    area()->render(false);
    const QImage withMask = dialog->grab().toImage();
    area()->overlayForced = false;
    area()->mouseInside = false;
    area()->render(false);
    const QImage without = area()->grab().toImage();
    area()->overlayForced = true;
    area()->render(false);
    const QImage areaWithMask = area()->grab().toImage();
    const QByteArray target = qgetenv("LUMETRA_DEGHOST_PICTURE");
    EXPECT_TRUE(
        withMask.save(target.isEmpty() ? scratchDir() + "/deghost_dialog.png" : QString::fromLocal8Bit(target)));
    // Where the mask holds a photo, the drawn picture changes with the colours.
    const QRect r = area()->canvasRectOf(QRect(int(ghost % pw), int(ghost / pw), 1, 1));
    ASSERT_TRUE(areaWithMask.rect().contains(r.center()));
    EXPECT_NE(areaWithMask.pixel(r.center()), without.pixel(r.center()));
    int changed = 0;
    for (int y = 0; y < without.height(); y += 3)
        for (int x = 0; x < without.width(); x += 3)
            changed += areaWithMask.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(changed, 10);
    EXPECT_LT(changed, (without.width() / 3) * (without.height() / 3) / 2);
}

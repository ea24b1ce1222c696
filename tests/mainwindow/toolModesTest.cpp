/*
 * Drives a main window through its crop, geometry, eyedropper, healing and edit history tools and
 * checks what ends up in the project, the widgets and the photo's temporary file. Tests that need
 * an image call makeJob to fill the window's project with a computed pixel pattern, then toggle a
 * mode or trigger an action. Crops and turns run in a worker, so waitForTransform has to come
 * before the project or the file is read. Message boxes go to a hook that records the text in
 * boxes and returns answer, so answer must be set before the step that asks. History tests read
 * the rows back through rowTexts and row.
 */
#include "engine/image/sessionFolder.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/support/eventWait.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
/// Boxes are answered and recorded instead of shown.
class toolModes : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        // The hook reads answer when a box comes up, not when it is installed, so one test can
        // reply No first and Yes later in the same window.
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            boxes << msg.text;
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is removed while the fixture still exists; a box
        // raised afterwards would call into a destroyed object.
        setBatchMessageHook({});
        mainWindowFixture::TearDown();
    }

    /// A w x h job of one LDR photo with known pixels and the layer masks of layers 1 and 2.
    void makeJob(mainWindow *w, int width, int height)
    {
        processingProject *p = w->project;
        p->width = p->loadedWidth = width;
        p->height = p->loadedHeight = height;
        // ASSERT macros leave the function with a plain return, which is why this helper returns
        // void.
        ASSERT_TRUE(p->makeProjectPyramids());
        ASSERT_TRUE(p->makePreviewPyramid());
        auto *photo = new imageInfo_t;
        photo->id = 0;
        photo->path = "/photos/0.tif";
        // Six bytes per pixel: three 16-bit channels, zeroed. The ghost mask below takes one byte
        // per pixel.
        photo->preview.reset(static_cast<uint16_t *>(std::calloc(size_t(width) * height, 6)));
        photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(size_t(width) * height, 1)));
        pixels.assign(size_t(width) * height * 3, 0);
        // The product wraps at 65536 (i = 2115 gives 65565, stored as 29). As 31 is odd, values
        // repeat only after 65536 samples, so a shifted pixel or a swapped channel shows up in a
        // comparison.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t(i * 31);
        pyramid view;
        view.init();
        view.makePyramid(width, height, 1, 2, 3, false, 0);
        setLevelViews(view.levels[0], pixels.data());
        ASSERT_TRUE(p->writeToTempFile(photo, 0, &view, 0));
        p->photos.add(photo);
        // The masks take their level counts from the HDR pyramid, so this loop has to stay after
        // the project pyramids are made.
        for (int i = 1; i <= 2; ++i) {
            p->tm.layerEnabled[i] = true;
            ASSERT_TRUE(p->images.layerMasks[i].makePyramid(width, height, p->hdr.hdrImage.levelCnt, 1, 1, true,
                                                            p->hdr.hdrImage.excessLevels));
        }
    }

    // Reads temporary file 0 of the first photo as 16-bit RGB. The length comes from the project's
    // current size, not from the file, so it must be called after a transform has ended; samples a
    // short file lacks stay zero.
    std::vector<uint16_t> slot0(mainWindow *w)
    {
        QTemporaryFile *file = w->project->photos[0]->tempFiles[0].get();
        std::vector<uint16_t> back(size_t(w->project->width) * w->project->height * 3);
        file->seek(0);
        file->read(reinterpret_cast<char *>(back.data()), qint64(back.size() * 2));
        return back;
    }

    // A null worker pointer means that no transform is running, so this also holds when none was
    // started, as after a refused crop.
    static bool waitForTransform(mainWindow *w)
    {
        return waitUntil([w] { return !w->transformWorker.worker; });
    }

    // Texts in list order, oldest row first. The cast relies on each list item carrying a
    // historyItem as its widget.
    QStringList rowTexts(mainWindow *w)
    {
        QStringList texts;
        for (int i = 0; i < w->historyList->count(); ++i)
            texts << static_cast<historyItem *>(w->historyList->itemWidget(w->historyList->item(i)))->text();
        return texts;
    }
    // The index must be that of an existing row. Fetch the pointer again after an edit, since a
    // new edit can remove rows.
    historyItem *row(mainWindow *w, int i)
    {
        return static_cast<historyItem *>(w->historyList->itemWidget(w->historyList->item(i)));
    }

    QStringList boxes;
    int answer = mbOk;
    // The samples makeJob wrote to the file, kept as the expected values for slot0.
    std::vector<uint16_t> pixels;
};

QString tooSmall()
{
    return "The area is too small.";
}
QString reallyCrop()
{
    return "Do you really want to apply cropping? Undoing is not possible.";
}
} // namespace

// Every case gets its own window and job, because an applied crop changes the project's size for
// good.
TEST_F(toolModes, CropIsAppliedOnlyFromOneHundredPixelsAndOnlyOnYes)
{
    struct row_t {
        int width, height, answer;
        bool applied;
        QString box;
    };
    // 99 is tried on each side in turn, since one short side is enough to refuse. In those cases
    // the answer is Yes, yet the only box is the refusal: the size is checked before the question
    // is asked.
    const row_t rows[] = {
        {99, 200, mbYes, false, tooSmall()},
        {200, 99, mbYes, false, tooSmall()},
        {100, 100, mbNo, false, reallyCrop()},
        {100, 100, 0, false, reallyCrop()}, // closing the box keeps the image
        {100, 100, mbYes, true, reallyCrop()},
        {-100, -100, mbYes, true, reallyCrop()}, // corners dragged past each other: the same area
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(QString("%1x%2 answer %3").arg(r.width).arg(r.height).arg(r.answer).toStdString());
        mainWindow *w = makeWindow();
        makeJob(w, 220, 210);
        w->toggleCropMode();
        ASSERT_TRUE(w->cropMode);
        boxes.clear();
        answer = r.answer;
        // A negative size puts the start corner at the far side of the same area.
        const int x0 = r.width < 0 ? 10 - r.width : 10, y0 = r.height < 0 ? 20 - r.height : 20;
        // For the -100 case the start corner is (110, 120) and the end corner (10, 20), the same
        // pixels as in the 100 x 100 case, so the same first pixel is expected below.
        cropRect area{x0, x0 + r.width, y0, y0 + r.height, r.width, r.height};
        w->applyCropping(area);
        ASSERT_TRUE(waitForTransform(w));
        EXPECT_EQ(boxes, QStringList{r.box});
        // A refused crop leaves the tool open for another try; the flag and the checked action
        // have to agree in both outcomes.
        EXPECT_EQ(w->cropMode, !r.applied);
        EXPECT_EQ(w->cropModeAction->isChecked(), !r.applied);
        EXPECT_EQ(w->project->width, r.applied ? 100 : 220);
        EXPECT_EQ(w->project->height, r.applied ? 100 : 210);
        EXPECT_EQ(w->project->cropped, r.applied);
        if (r.applied) {
            const std::vector<uint16_t> back = slot0(w);
            // The first pixel of the result is column 10, row 20 of the 220 wide source: sample
            // (20 * 220 + 10) * 3 = 13230 and the two after it.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(back[size_t(c)], pixels[size_t((20 * 220 + 10) * 3 + c)]);
        }
        window.reset();
    }
}

// Mode 5 is the plain crop and 6 the one with correction. A departure of 0.001 from neutral (0, or
// 1 for the scale) still counts as none in all six values, while an angle of 0.0011 or a scale of
// 0.998 alone is enough for 6.
TEST_F(toolModes, OnlyRealGeometryChangesGiveTheCorrectionMode)
{
    struct row_t {
        double angle, scale, dx, dy, px, py;
        int mode;
    };
    // The distortion factors and the centre are not arguments: they never count.
    const row_t rows[] = {{0, 1, 0, 0, 0, 0, 5},      {0.001, 1.001, 0.001, -0.001, 0.001, -0.001, 5},
                          {0.0011, 1, 0, 0, 0, 0, 6}, {-0.5, 1, 0, 0, 0, 0, 6},
                          {0, 0.998, 0, 0, 0, 0, 6},  {0, 1, 0, 0.002, 0, 0, 6},
                          {0, 1, 0, 0, -0.002, 0, 6}, {0, 1, 0, 0, 0, 0.01, 6}};
    for (const row_t &r : rows)
        EXPECT_EQ(mainWindow::cropTransformMode(r.angle, r.scale, r.dx, r.dy, r.px, r.py), r.mode)
            << r.angle << " " << r.scale << " " << r.dx << " " << r.dy << " " << r.px << " " << r.py;

    // Through the panel: only the factors and the centre changed, so a plain crop (no resampling) is made.
    mainWindow *w = makeWindow();
    makeJob(w, 150, 120);
    w->toggleCropMode();
    w->crop->distortionFactorXSlider->setValue(0.2);
    w->crop->distortionFactorYSlider->setValue(-0.2);
    w->setCropCenter(0.3, 0.7);
    answer = mbYes;
    // Columns 5 to 125 and rows 7 to 117, so both sides pass the 100 pixel minimum and only the
    // question is asked.
    w->applyCropping(cropRect{5, 125, 7, 117, 120, 110});
    ASSERT_TRUE(waitForTransform(w));
    ASSERT_EQ(w->project->width, 120);
    const std::vector<uint16_t> back = slot0(w);
    // Output pixel (23, 37) must equal source pixel (28, 44), sample (44 * 150 + 28) * 3 = 19884.
    // Equality is exact because a plain crop copies; resampling would mix neighbours. The odd
    // steps spread 18 probes over the area, first channel only.
    for (int y = 0; y < 110; y += 37)
        for (int x = 0; x < 120; x += 23)
            ASSERT_EQ(back[size_t(y * 120 + x) * 3], pixels[size_t(((y + 7) * 150 + x + 5) * 3)]);
}

// The sides differ and one is odd, so a turn that forgets to swap them, or is off by one at the
// centre, cannot come back to the same pixels.
TEST_F(toolModes, FourLeftTurnsFromTheActionRestoreThePhoto)
{
    mainWindow *w = makeWindow();
    makeJob(w, 130, 101);
    for (int turn = 1; turn <= 4; ++turn) {
        w->rotateLeftAction->trigger();
        ASSERT_TRUE(waitForTransform(w));
        // Width is 101 after turns 1 and 3, and 130 again after turns 2 and 4.
        EXPECT_EQ(w->project->width, turn % 2 ? 101 : 130);
        EXPECT_EQ(w->imageSizeLabel->text().isEmpty(), false);
    }
    EXPECT_EQ(slot0(w), pixels);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
}

TEST_F(toolModes, AFailedTransformIsReportedAndThePhotoSurvives)
{
    mainWindow *w = makeWindow();
    makeJob(w, 130, 101);
    const QString name = w->project->photos[0]->tempFiles[0]->fileName();
    // Reports that no bytes were written, like a full disk. It is installed only after makeJob,
    // which has to write the photo's file itself.
    setTempFileWriteFunction([](QIODevice *, const char *, int64_t) { return int64_t(0); });
    w->flipHorizontalAction->trigger();
    ASSERT_TRUE(waitForTransform(w));
    // Put back only once the worker has ended, as the worker does the writing that must fail.
    setTempFileWriteFunction(nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("could not be transformed")) << boxes[0].toStdString();
    // The same file name together with the same content shows that the photo still holds its old
    // file, not a rewritten copy.
    EXPECT_EQ(w->project->photos[0]->tempFiles[0]->fileName(), name);
    EXPECT_EQ(slot0(w), pixels);
    EXPECT_FALSE(w->project->transformed);
}

TEST_F(toolModes, SamplesSetTheLevelsAndReleaseTheEyedroppers)
{
    mainWindow *w = makeWindow();
    histogramTool *levels = w->histogramPanel->levelsEditor;
    struct row_t {
        int mode;
        double l;
        const char *history;
    };
    const row_t rows[] = {{1, 0.2, "Black level sample taken"}, {2, 0.8, "White level sample taken"}};
    for (const row_t &r : rows) {
        // The picker is checked by hand so that its release can be seen. The white sample has to
        // release it too, though it is the black point's picker.
        levels->blackPointPicker->setCheckable(true);
        levels->blackPointPicker->setChecked(true);
        w->toggleSampleMode(r.mode);
        EXPECT_EQ(w->workspace->imageArea->sampleMode, r.mode);
        // The luminance differs from all three channels, so a level taken from the wrong member
        // would not match: the first case must give 0.2, not 0.5, 0.4 or 0.3.
        w->sampleTakenSlot(r.mode, 0, rgblDouble_t{0.5, 0.4, 0.3, r.l});
        EXPECT_DOUBLE_EQ(r.mode == 1 ? levels->area->blackPoint : levels->area->whitePoint, r.l);
        EXPECT_FALSE(levels->blackPointPicker->isChecked());
        EXPECT_EQ(rowTexts(w).last(), r.history);
    }
    // Entering crop mode disarms sampling.
    w->toggleSampleMode(1);
    w->toggleCropMode();
    EXPECT_EQ(w->workspace->imageArea->sampleMode, 0);
}

// Values are cut to thousandths and shown as percent: 0.12345 gives 012.3 and 0.9995 gives 099.9,
// not 100.0. The range check allows for the cut, so 1.0005 and -0.0005 pass, but one channel at
// 1.001 or -0.002 blanks all three.
TEST_F(toolModes, ReadOutRoundsByTruncatingThousandths)
{
    struct row_t {
        bool inImage;
        double r, g, b;
        const char *text;
    };
    const char *zero = "[R:000.0%, G:000.0%, B:000.0%]";
    const row_t rows[] = {
        {true, 1.0005, 0.5, 0.25, "[R:100.0%, G:050.0%, B:025.0%]"},
        {true, 1.001, 0.5, 0.25, zero},
        {true, -0.002, 0.5, 0.25, zero},
        {true, 0.5, 0.5, -0.0005, "[R:050.0%, G:050.0%, B:000.0%]"},
        {true, 0.12345, 0.0019, 0.9995, "[R:012.3%, G:000.1%, B:099.9%]"},
        {false, 0.5, 0.5, 0.5, zero},
    };
    mainWindow *w = makeWindow();
    for (const row_t &r : rows) {
        // The second colour is far out of range, so a readout taken from it would not give the
        // expected percentages.
        w->showSampleValues(r.inImage, rgblDouble_t{r.r, r.g, r.b, 0}, rgblDouble_t{9, 9, 9, 9});
        EXPECT_EQ(w->sampleLabel->text(), r.text) << r.r << " " << r.g << " " << r.b;
    }
}

TEST_F(toolModes, ClippingMarksReachTheView)
{
    mainWindow *w = makeWindow();
    // The first argument marks underexposed pixels and the second overexposed ones. The swapped
    // call below also proves that a mark set earlier is cleared.
    w->setMarkOverUnder(true, false);
    EXPECT_TRUE(w->workspace->imageArea->markUnder);
    EXPECT_FALSE(w->workspace->imageArea->markOver);
    w->setMarkOverUnder(false, true);
    EXPECT_FALSE(w->workspace->imageArea->markUnder);
    EXPECT_TRUE(w->workspace->imageArea->markOver);
}

TEST_F(toolModes, LeavingHealingWithStrokesAsksAndNoKeepsThem)
{
    mainWindow *w = makeWindow();
    makeJob(w, 130, 101);
    w->toggleHealingMode();
    ASSERT_TRUE(w->healingMode);
    EXPECT_EQ(w->healing->undoList.size(), 1); // the whole image
    // A stroke: one HDR sample changed and its rectangle recorded, as the view does.
    float &sample = w->project->hdr.hdrImage.levels[0].fData[0];
    const float before = sample;
    // The pixel changes first and the step is recorded after it, so undoing depends on the
    // whole-image step made on entering the mode.
    sample = before + 1.0f;
    w->healing->addUndoStep(QRect(0, 0, 1, 1));
    w->healing->undoButton->setEnabled(true);
    answer = mbNo;
    w->toggleHealingMode(true, false, true);
    // No must leave everything as it was: the mode, both undo steps and the changed sample.
    EXPECT_TRUE(w->healingMode);
    EXPECT_EQ(w->healing->undoList.size(), 2);
    EXPECT_EQ(sample, before + 1.0f);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("There are changes that were not applied."));
    answer = mbYes;
    w->toggleHealingMode(true, false, true);
    EXPECT_FALSE(w->healingMode);
    // Yes drops the stroke: the sample has its old value again. It is read through the project
    // instead of the reference, which would dangle if the level's storage had been replaced.
    EXPECT_EQ(w->project->hdr.hdrImage.levels[0].fData[0], before);
    EXPECT_TRUE(w->healing->undoList.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Edit history

TEST_F(toolModes, NewEditsCutTheRowsAfterTheCurrentOneButNotStartRows)
{
    mainWindow *w = makeWindow();
    struct row_t {
        bool cStarts;
        QStringList after;
    };
    const row_t rows[] = {{false, {"START", "A", "B", "D"}}, {true, {"START", "A", "B", "C", "D"}}};
    for (const row_t &r : rows) {
        w->clearHistory();
        ASSERT_EQ(rowTexts(w), QStringList{"START"});
        w->doAddToHistory("A");
        w->doAddToHistory("B");
        // The third argument makes C a start row in the second case; such a row survives the cut
        // although it lies after the current one.
        w->doAddToHistory("C", 0, r.cStarts, false);
        w->historyList->setCurrentRow(2); // B
        // state is the row's place relative to the current one: -1 before it, 0 the current row, 1
        // after it.
        EXPECT_EQ(row(w, 3)->state, 1);
        w->doAddToHistory("D");
        EXPECT_EQ(rowTexts(w), r.after);
        EXPECT_EQ(w->historyList->currentRow(), w->historyList->count() - 1);
        EXPECT_EQ(row(w, 0)->state, -1);
        EXPECT_EQ(row(w, w->historyList->count() - 1)->state, 0);
    }
    // A withdrawn edit leaves a blank row that the next edit removes.
    w->doAddToHistory("E");
    row(w, w->historyList->count() - 1)->clearText();
    w->doAddToHistory("F");
    EXPECT_EQ(rowTexts(w).mid(rowTexts(w).size() - 2), (QStringList{"D", "F"}));
    // The same through the slot the panels reach.
    w->doAddToHistory("G");
    // The row is blanked, not deleted; the last row would otherwise be F, which has a text.
    w->removeLastFromHistory();
    EXPECT_TRUE(row(w, w->historyList->count() - 1)->label->text().isEmpty());
    w->doAddToHistory("H");
    EXPECT_EQ(rowTexts(w).mid(rowTexts(w).size() - 2), (QStringList{"F", "H"}));
}

TEST_F(toolModes, AnEarlierRowRestoresSettingsAndTheFirstMaskByteForByte)
{
    store->misc.layerMaskUndo = true;
    mainWindow *w = makeWindow();
    makeJob(w, 64, 48);
    processingProject *p = w->project;
    p->tm.layersEnabled = true;
    w->clearHistory();
    // With layers on the history opens with three start rows instead of one, so the first edit
    // below is row 3.
    ASSERT_EQ(rowTexts(w), (QStringList{"START", "START", "START"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(w, i)->maskUndoIndex, 0);
    const double startGamma = p->tm.layerSettings[0].gamma;
    p->tm.layerSettings[0].gamma = 1.5;
    w->doAddToHistory("gamma 1.5");
    p->tm.currentLayer = 1;
    pyramid &mask = p->images.layerMasks[1];
    const size_t bytes = 64 * 48;
    std::vector<uint8_t> first(bytes), second(bytes, 200);
    // Neighbouring bytes differ, so a shifted or partly restored mask is noticed; the second mask
    // is a flat 200.
    for (size_t i = 0; i < bytes; ++i)
        first[i] = uint8_t(i * 5 + 1);
    std::memcpy(mask.levels[0].ucData, first.data(), bytes);
    // The step is recorded after the mask has changed, so each mask row holds the state its edit
    // led to, and the counter gives the number of that state.
    w->addMaskUndoStep();
    std::memcpy(mask.levels[0].ucData, second.data(), bytes);
    w->addMaskUndoStep();
    p->tm.currentLayer = 0;
    p->tm.layerSettings[0].gamma = 2.5;
    w->doAddToHistory("gamma 2.5");
    EXPECT_EQ(p->tm.layerUndoCount[1], 2);
    EXPECT_EQ(rowTexts(w).mid(3),
              (QStringList{"gamma 1.5", "Layer #1 mask modified", "Layer #1 mask modified", "gamma 2.5"}));

    struct step_t {
        int row;
        const std::vector<uint8_t> *mask; ///< null: an empty mask
        double gamma;
        int counter;
    };
    // Rows 4 and 5 are the two mask edits, row 6 the second gamma edit. The jumps go back, to the
    // start and forward again. Row 6 has no mask of its own, so it must show the one from row 5,
    // with the counter at 2.
    const step_t steps[] = {
        {4, &first, 1.5, 1}, {0, nullptr, startGamma, 0}, {5, &second, 1.5, 2}, {6, &second, 2.5, 2}};
    for (const step_t &s : steps) {
        SCOPED_TRACE(s.row);
        w->historyList->setCurrentRow(s.row);
        if (s.mask)
            EXPECT_EQ(std::memcmp(mask.levels[0].ucData, s.mask->data(), bytes), 0);
        else
            EXPECT_TRUE(
                std::all_of(mask.levels[0].ucData, mask.levels[0].ucData + bytes, [](uint8_t v) { return v == 0; }));
        EXPECT_DOUBLE_EQ(p->tm.layerSettings[0].gamma, s.gamma);
        EXPECT_EQ(p->tm.layerUndoCount[1], s.counter);
    }
    EXPECT_TRUE(boxes.isEmpty());

    // A lost undo file: the error, and nothing else restored.
    ASSERT_TRUE(QFile::remove(p->sessionPath + "layerUndo_1_1"));
    // No history row holds 3.0, so restoring any settings would be noticed.
    p->tm.layerSettings[0].gamma = 3.0;
    w->historyList->setCurrentRow(4);
    EXPECT_EQ(boxes, QStringList{"Failed to restore layer mask."});
    EXPECT_DOUBLE_EQ(p->tm.layerSettings[0].gamma, 3.0);
    EXPECT_EQ(std::memcmp(mask.levels[0].ucData, second.data(), bytes), 0);
    EXPECT_EQ(p->tm.layerUndoCount[1], 2);
    // The selection stays on the chosen row even though its content could not be restored.
    EXPECT_EQ(w->historyList->currentRow(), 4);
}

TEST_F(toolModes, MaskRowsCountOnTheirOwnLayer)
{
    store->misc.layerMaskUndo = true;
    mainWindow *w = makeWindow();
    makeJob(w, 64, 48);
    processingProject *p = w->project;
    p->tm.layersEnabled = true;
    // Left-over counts that clearHistory must reset; otherwise the new mask row for layer 2 would
    // be number 8 instead of 1.
    p->tm.layerUndoCount[1] = 4;
    p->tm.layerUndoCount[2] = 7;
    w->clearHistory();
    // Counters start again before the start rows are made.
    for (int i = 0; i < w->historyList->count(); ++i)
        EXPECT_EQ(row(w, i)->maskUndoIndex, 0);
    // The current layer differs on purpose from the layer passed to the call: the counter and the
    // undo file must follow the argument. The file name holds the layer, then the number.
    p->tm.currentLayer = 1;
    w->doAddToHistory("layer 2 mask", 2, false, true);
    EXPECT_EQ(p->tm.layerUndoCount[1], 0);
    EXPECT_EQ(p->tm.layerUndoCount[2], 1);
    EXPECT_EQ(row(w, w->historyList->count() - 1)->maskUndoIndex, 1);
    EXPECT_TRUE(QFile::exists(p->sessionPath + "layerUndo_2_1"));
    EXPECT_FALSE(QFile::exists(p->sessionPath + "layerUndo_1_1"));
}

TEST_F(toolModes, TurningLayersOffSkipsForwardToAnEnabledRow)
{
    mainWindow *w = makeWindow();
    makeJob(w, 64, 48);
    processingProject *p = w->project;
    w->toggleLayersMode(); // on
    ASSERT_TRUE(p->tm.layersEnabled);
    w->clearHistory();
    const double startGamma = p->tm.layerSettings[0].gamma;
    w->doAddToHistory("L2 edit", 2);
    // The two edits differ in gamma, so the value shows which row's settings are loaded.
    p->tm.layerSettings[0].gamma = startGamma + 0.5;
    w->doAddToHistory("L0 edit", 0);
    w->historyList->setCurrentRow(w->historyList->count() - 2); // the layer-2 row
    ASSERT_DOUBLE_EQ(p->tm.layerSettings[0].gamma, startGamma);
    // With layers off the layer 2 row is disabled, so the selection moves on to the layer 0 row
    // after it.
    w->toggleLayersMode(); // off
    EXPECT_EQ(w->historyList->currentRow(), w->historyList->count() - 1);
    // The row it moved to is the current one, in its look and in the settings it holds.
    EXPECT_EQ(row(w, w->historyList->count() - 1)->state, 0);
    EXPECT_EQ(row(w, w->historyList->count() - 2)->state, -1);
    EXPECT_DOUBLE_EQ(p->tm.layerSettings[0].gamma, startGamma + 0.5);
    // With no enabled row after it, the selection stays.
    w->toggleLayersMode();
    w->doAddToHistory("L2 last", 2);
    w->toggleLayersMode();
    EXPECT_EQ(w->historyList->currentRow(), w->historyList->count() - 1);
    // isEnabledTo looks only at the row and its parents below the list, so a disabled list or
    // window would not count as a disabled row.
    EXPECT_FALSE(row(w, w->historyList->count() - 1)->isEnabledTo(w->historyList));
}

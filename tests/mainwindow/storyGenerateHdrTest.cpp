// A photographer merges brackets one after the other and keeps each merged HDR file: every bracket's
// file is named after its own photos with the naming pattern of the options; a Break pressed while
// the merge runs stops it and leaves the dialog open; and a file the program cannot decode says why.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/input/hdrLoadOptions.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/pathEdit.h"
#include "tests/support/codecTestTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
/// Copies the named photos of a sample folder into `folder`; empty when one is missing.
QStringList copiedPhotos(const QString &sampleFolder, const QStringList &names, const QString &folder)
{
    QDir().mkpath(folder);
    QStringList copies;
    for (const QString &name : names) {
        const QString source = samplePath(sampleFolder + "/" + name);
        const QString copy = folder + "/" + name;
        if (!QFile::exists(source) || !QFile::copy(source, copy))
            return {};
        copies << copy;
    }
    return copies;
}

/// The size a Radiance RGBE file's resolution line gives ("-Y <h> +X <w>"), read with a plain loop.
QSize radianceSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(4096);
    const int blank = head.indexOf("\n\n");
    if (blank < 0)
        return {};
    const QList<QByteArray> words = head.mid(blank + 2).split('\n').value(0).simplified().split(' ');
    if (words.size() != 4 || words[0] != "-Y" || words[2] != "+X")
        return {};
    return QSize(words[3].toInt(), words[1].toInt());
}
} // namespace

class generateHdrStory : public windowStory
{
  protected:
    /// Drops the photos, reads the HDR file path the dialog proposes and clicks "Generate HDR";
    /// waits until the tone-mapping stage shows the merge.
    QString mergeProposingPath(const QStringList &photos)
    {
        QString proposed;
        bool shown = false;
        generateHDR *dialog = window->generateHdrDialog;
        whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
                  [&] {
                      shown = true;
                      proposed = dialog->options->savePath->lineEdit->text();
                      QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
                  });
        dropFiles(photos);
        if (!waitUntil([&] { return shown; }))
            return QString();
        if (!waitUntil([&] { return window->project->standing.tmPrepared() && pictureAtRest(); }))
            return QString();
        if (!settle())
            return QString();
        return proposed;
    }
};

TEST_F(generateHdrStory, eachBracketsHdrFileIsNamedAfterItsOwnPhotos)
{
    const QStringList frobisher = copiedPhotos("brackets/frobisher_window_canon_5d2",
                                               {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}, root + "/frobisher");
    const QStringList hall =
        copiedPhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"}, root + "/hall");
    if (frobisher.isEmpty() || hall.isEmpty())
        GTEST_SKIP() << "the frobisher or the ghost-hall bracket is not in the samples";
    // Radiance files, named by the pattern "%C%L_merged"; "New" asks for no photos.
    ASSERT_TRUE(startProgram({"GenerateHDR/SaveHDRtoFile=true", "GenerateHDR/AutoAlign=false",
                              "GenerateHDR/GhostRemoval=false", "SavingResult/HdrFormat=1",
                              "SavingResult/DefaultOutputFileName=%C%L_merged", "NewProject/ShowFileOpen=false"}));
    answerMessageBoxes();

    // IMG_2600, IMG_2601, IMG_2602: common part IMG_260, the rest 0, 1, 2.
    const QString frobisherHdr = QDir::toNativeSeparators(root + "/frobisher/IMG_2600_1_2_merged.hdr");
    const QString first = mergeProposingPath(frobisher);
    EXPECT_EQ(first.toStdString(), frobisherHdr.toStdString());
    ASSERT_TRUE(QFile::exists(frobisherHdr)) << "the first merge is written";
    EXPECT_EQ(radianceSize(frobisherHdr), QSize(640, 426));
    const QByteArray frobisherBytes = [&] {
        QFile f(frobisherHdr);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // A new project for the next bracket, through the File menu.
    chooseFromMenu(window->mainMenuBar, window->newAction);
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.isEmpty() && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(settle());

    // IMG_0959, IMG_0960, IMG_0961: common part IMG_09, the rest 59, 60, 61.
    const QString hallHdr = QDir::toNativeSeparators(root + "/hall/IMG_0959_60_61_merged.hdr");
    const QString second = mergeProposingPath(hall);
    EXPECT_EQ(second.toStdString(), hallHdr.toStdString());
    ASSERT_TRUE(QFile::exists(hallHdr)) << "the second merge is written beside its own photos";
    EXPECT_EQ(radianceSize(hallHdr), QSize(900, 600));
    QFile again(frobisherHdr);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll() == frobisherBytes) << "the first bracket's file is left alone";
    for (const QString &text : boxTexts)
        EXPECT_FALSE(text.contains("already exists")) << text.toStdString();
    EXPECT_EQ(QDir(root + "/frobisher").entryList({"*.hdr"}).size(), 1);
}

TEST_F(generateHdrStory, theProposedHdrFileFollowsAddedPhotosAndAReopenedProject)
{
    const QStringList frobisher = copiedPhotos("brackets/frobisher_window_canon_5d2",
                                               {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}, root + "/frobisher");
    if (frobisher.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/SaveHDRtoFile=true", "GenerateHDR/AutoAlign=false",
                              "GenerateHDR/GhostRemoval=false", "SavingResult/HdrFormat=1",
                              "SavingResult/DefaultOutputFileName=%C%L_merged", "NewProject/ShowFileOpen=false",
                              "Misc/SaveInputsInProject=true", "Misc/SaveHdrDataInProject=false"}));
    answerMessageBoxes();

    // Two photos, then the third added: the proposal names all three.
    EXPECT_EQ(mergeProposingPath(frobisher.mid(0, 2)).toStdString(),
              QDir::toNativeSeparators(root + "/frobisher/IMG_2600_1_merged.hdr").toStdString());
    EXPECT_EQ(mergeProposingPath(frobisher.mid(2)).toStdString(),
              QDir::toNativeSeparators(root + "/frobisher/IMG_2600_1_2_merged.hdr").toStdString());

    // The project saved in a folder of its own, a new project, and the project loaded back.
    const QString projectPath = root + "/projects/kept.lmpx";
    ASSERT_TRUE(QDir().mkpath(root + "/projects"));
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  QTest::mouseClick(options->saveButton, Qt::LeftButton);
              });
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));
    handlePostedEvents();
    chooseFromMenu(window->mainMenuBar, window->newAction);
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.isEmpty() && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(settle());

    // Without its HDR image the project is merged again on load: the HDR file is proposed beside the
    // project file, since the photos it holds have no folder of their own.
    QString proposed;
    generateHDR *dialog = window->generateHdrDialog;
    whenReady([dialog] { return dialog->isVisible(); },
              [&] {
                  proposed = dialog->options->savePath->lineEdit->text();
                  dialog->reject();
              });
    window->loadProjectSlot(projectPath, nullptr, QString());
    ASSERT_TRUE(waitUntil([&] { return !proposed.isEmpty() && !dialog->isVisible(); }));
    EXPECT_EQ(QFileInfo(proposed).absolutePath().toStdString(), QFileInfo(projectPath).absolutePath().toStdString())
        << proposed.toStdString();
}

TEST_F(generateHdrStory, theHdrFileAsThirtyTwoBitTiffCarriesTheMergeTheCamerasTagsAndAProfile)
{
    const QStringList frobisher = copiedPhotos("brackets/frobisher_window_canon_5d2",
                                               {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}, root + "/frobisher");
    if (frobisher.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    // The HDR format as a new user finds it in the options, "32-bit TIFF with EXIF (*.tif)".
    ASSERT_TRUE(
        startProgram({"GenerateHDR/SaveHDRtoFile=true", "GenerateHDR/AutoAlign=false", "GenerateHDR/GhostRemoval=false",
                      "SavingResult/HdrFormat=2", "SavingResult/DefaultOutputFileName=%C%L_gui_hdr"}));
    answerMessageBoxes();
    const QString proposed = mergeProposingPath(frobisher);
    const QString tiff = QDir::toNativeSeparators(root + "/frobisher/IMG_2600_1_2_gui_hdr.hdr.tif");
    EXPECT_EQ(proposed.toStdString(), tiff.toStdString());
    for (const QString &text : boxTexts)
        EXPECT_FALSE(text.contains("Cannot write file")) << text.toStdString();

    // libtiff reads three 32-bit floats per pixel at the photos' size.
    floatTiff_t file;
    ASSERT_TRUE(readFloatTiff(tiff, file)) << "a 32-bit float RGB TIFF at " << tiff.toStdString();
    EXPECT_EQ(QSize(file.width, file.height), QSize(640, 426));
    ASSERT_EQ(file.samples.size(), size_t(640) * 426 * 3);

    // The samples are the scene: where the middle photo is neither black nor clipped, a brighter
    // pixel of the photo is a brighter pixel of the HDR image, for nearly every pair of pixels.
    const QImage middle = QImage(frobisher[1]).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(middle.size(), QSize(640, 426));
    struct sample_t {
        int photo;
        double hdr;
    };
    std::vector<sample_t> samples;
    for (int y = 3; y < 426; y += 7)
        for (int x = 5; x < 640; x += 11) {
            const QRgb p = middle.pixel(x, y);
            const int photo = qRed(p) + qGreen(p) + qBlue(p);
            if (photo < 3 * 25 || qRed(p) > 230 || qGreen(p) > 230 || qBlue(p) > 230)
                continue;
            const float *f = file.samples.data() + (size_t(y) * 640 + size_t(x)) * 3;
            samples.push_back({photo, double(f[0]) + f[1] + f[2]});
        }
    ASSERT_GT(samples.size(), 500u);
    int agree = 0, pairs = 0;
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const sample_t &a = samples[i], &b = samples[(i * 7919 + 13) % samples.size()];
        if (std::abs(a.photo - b.photo) < 30)
            continue;
        ++pairs;
        agree += (a.photo < b.photo) == (a.hdr < b.hdr);
    }
    ASSERT_GT(pairs, 200);
    EXPECT_GT(double(agree) / pairs, 0.95) << agree << " of " << pairs;

    // ExifTool finds the camera's tags of the reference photo and an embedded colour profile.
    QByteArray listed;
    if (!runCommand("exiftool", {"-j", tiff, frobisher[1]}, &listed, false))
        GTEST_SKIP() << "reference program not installed: exiftool";
    const QJsonArray tags = QJsonDocument::fromJson(listed).array();
    ASSERT_EQ(tags.size(), 2);
    const QJsonObject written = tags[0].toObject(), photo = tags[1].toObject();
    EXPECT_FALSE(photo["Model"].toString().isEmpty());
    EXPECT_EQ(written["Model"].toString(), photo["Model"].toString());
    EXPECT_EQ(written["DateTimeOriginal"].toString(), photo["DateTimeOriginal"].toString());
    EXPECT_FALSE(written["ProfileDescription"].toString().isEmpty()) << "the HDR file names its colours";
    EXPECT_EQ(written["BitsPerSample"].toString(), "32 32 32");
}

TEST_F(generateHdrStory, breakStopsTheJobAtEachStepAndLeavesTheDialogOpen)
{
    const QStringList hall =
        copiedPhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"}, root + "/hall");
    if (hall.isEmpty())
        GTEST_SKIP() << "the ghost-hall bracket is not in the samples";
    // The noise filter makes the merge step long enough to be caught while it runs.
    ASSERT_TRUE(startProgram({"GenerateHDR/SaveHDRtoFile=true", "GenerateHDR/GhostRemoval=false",
                              "GenerateHDR/NoiseFilter=true", "SavingResult/HdrFormat=1",
                              "SavingResult/DefaultOutputFileName=%C%L_merged"}));
    answerMessageBoxes();
    generateHDR *dialog = window->generateHdrDialog;
    // The dialog runs in its own event loop: the user's clicks come from a timer within it. Each
    // round presses "Generate HDR", then "Break" once the chosen step runs (alignment, then the
    // merge), and looks at the dialog when the job has stopped; Cancel closes it in the end.
    struct round_t {
        int step;
        roadStep_t roadStep;
        bool pressed = false, done = false, stayedOpen = false, barHidden = false, generated = true;
        bool breakSpent = false;
    };
    round_t rounds[] = {{1, roadStep_t::alignment}, {3, roadStep_t::merge}};
    size_t current = 0;
    bool started = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (!dialog->isVisible() || current >= std::size(rounds))
            return;
        round_t &r = rounds[current];
        if (!started) {
            if (!dialog->generateButton->isEnabled())
                return;
            started = true;
            QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
            return;
        }
        if (!r.pressed) {
            if (dialog->jobStep == r.roadStep && dialog->worker && dialog->breakButton->isVisible() &&
                dialog->breakButton->isEnabled()) {
                QTest::mouseClick(dialog->breakButton, Qt::LeftButton);
                r.pressed = true;
            }
            return;
        }
        if (!dialog->generateButton->isEnabled() || dialog->worker)
            return;
        r.done = true;
        r.stayedOpen = dialog->isVisible();
        r.barHidden = dialog->progressBar->isHidden();
        r.generated = window->project->standing.hdrGenerated() || window->project->standing.tmPrepared();
        r.breakSpent = dialog->breakButton->isEnabled();
        keepPicture(dialog->grab().toImage(), QString("story generate hdr %1 after break").arg(r.step));
        started = false;
        if (++current == std::size(rounds))
            QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    });
    hand.start(20);
    ASSERT_NO_FATAL_FAILURE(dropFiles(hall));
    ASSERT_TRUE(waitUntil([&] { return current == std::size(rounds) && !dialog->isVisible(); }, 300000))
        << "the rounds end with the dialog closed";
    hand.stop();
    for (const round_t &r : rounds) {
        SCOPED_TRACE(r.step);
        EXPECT_TRUE(r.pressed) << "Break was there to press during the step";
        EXPECT_TRUE(r.done);
        EXPECT_TRUE(r.stayedOpen) << "the job stopped: the dialog stays open";
        EXPECT_TRUE(r.barHidden);
        EXPECT_FALSE(r.generated) << "no HDR image, nothing went on to tone mapping";
        EXPECT_TRUE(r.breakSpent) << "Break is there to press for the next job";
    }
    EXPECT_FALSE(window->project->standing.tmPrepared());
    EXPECT_TRUE(QDir(root + "/hall").entryList({"*.hdr"}).isEmpty()) << "no HDR file was written";
}

TEST_F(generateHdrStory, fileThatCannotBeDecodedSaysWhy)
{
    const QString exr = samplePath("hdr/openexr_BrightRingsNanInf_half_zip.exr");
    const QString dng = samplePath("raw/nikon_z9_jxl_compressed_linear_dng17.dng");
    if (!QFile::exists(exr) || !QFile::exists(dng))
        GTEST_SKIP() << "the NaN/Inf OpenEXR sample or the JPEG XL DNG is not in the samples";
    ASSERT_TRUE(startProgram({"OptionsOnLoad/Enabled=false", "LoadRAW/AutoPreview=false"}));
    answerMessageBoxes();
    // The HDR load options and the RAW options are answered with their OK button.
    QTimer optionsAnswer;
    QObject::connect(&optionsAnswer, &QTimer::timeout, [] {
        QWidget *top = QApplication::activeModalWidget();
        if (!top || !top->isVisible() || top->property("storyAnswered").toBool())
            return;
        if (auto *hdr = qobject_cast<hdrLoadOptions *>(top)) {
            top->setProperty("storyAnswered", true);
            QTest::mouseClick(hdr->okButton, Qt::LeftButton);
        }
    });
    optionsAnswer.start(50);

    struct {
        QString path;
        QString cause; ///< what the box must say besides the name
    } cases[] = {
        {exr, "not numbers (NaN) or infinite"},
        {dng, "LibRAW"},
    };
    for (const auto &c : cases) {
        boxTexts.clear();
        const int rows = window->photoItems.size();
        ASSERT_NO_FATAL_FAILURE(dropFiles({c.path}));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const QString &text : boxTexts)
                    if (text.contains("Failed to load"))
                        return !window->loadPhoto.photosLoading && !QApplication::activeModalWidget();
                return false;
            },
            60000))
            << "a failure box comes for " << c.path.toStdString();
        QString said;
        for (const QString &text : boxTexts)
            if (text.contains("Failed to load"))
                said = text;
        EXPECT_TRUE(said.contains(QFileInfo(c.path).fileName())) << said.toStdString();
        EXPECT_TRUE(said.contains(c.cause)) << said.toStdString();
        EXPECT_EQ(window->photoItems.size(), rows) << "nothing of the file joins the project";
        EXPECT_TRUE(window->project->photos.isEmpty());
    }
    EXPECT_TRUE(QFile::exists(exr)) << "the files are left as they were";
}

// Ghost removal on the hall with people walking through it, as a new user leaves it: the ghost
// removal window opens on the automatic mask with no base photo chosen ("Undefined" shown, the
// "Automatic" item selected), and each ghost region belongs to one photo, the best exposed one
// over that region, scored here with the plain loop of that rule.
TEST_F(generateHdrStory, ghostRemovalOpensOnTheAutomaticMaskWithNoBasePhoto)
{
    const QStringList hall =
        samplePhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"});
    if (hall.isEmpty())
        GTEST_SKIP() << "the ghost hall bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/GhostRemoval=true", "GenerateHDR/GhostRemovalStrength=4",
                              "GenerateHDR/GhostRemovalSmoothness=5", "GenerateHDR/AutoAlign=false",
                              "GenerateHDR/AutoLensCorrection=false", "GenerateHDR/SaveHDRtoFile=false"}));
    answerMessageBoxes();
    generateHDR *dialog = window->generateHdrDialog;
    // The ghost removal window is made once ghost removal is first wanted.
    const auto ghostWindow = [dialog] { return dialog->options->deghost->dialog; };
    manualDeghost *ghosts = nullptr;

    QString baseShown, selectedItem;
    std::vector<uint8_t> mask;
    int pw = 0, ph = 0;
    bool seen = false;
    whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [dialog] { QTest::mouseClick(dialog->generateButton, Qt::LeftButton); });
    whenReady(
        [ghostWindow] {
            manualDeghost *shown = ghostWindow();
            return shown && shown->isVisible() && QApplication::activeModalWidget() == shown;
        },
        [&] {
            seen = true;
            ghosts = ghostWindow();
            baseShown = ghosts->baseList->currentText();
            for (imageItem *item : ghosts->items)
                if (item->property("imageItemSelected").toBool())
                    selectedItem = item->record ? item->record->path : QString();
            pw = window->project->previewWidth;
            ph = window->project->previewHeight;
            const uint8_t *bytes = window->project->images.ghostMask.levels[0].ucData;
            mask.assign(bytes, bytes + size_t(pw) * ph);
            QTest::mouseClick(ghosts->applyButton, Qt::LeftButton);
        });
    ASSERT_NO_FATAL_FAILURE(dropFiles(hall));
    ASSERT_TRUE(waitUntil([&] { return seen; })) << "the ghost removal window opens";
    ASSERT_TRUE(waitUntil([&] { return window->project->standing.tmPrepared() && pictureAtRest(); }));

    EXPECT_EQ(baseShown, "Undefined");
    EXPECT_EQ(selectedItem, ghosts->automaticItem.path) << "the Automatic item is selected";
    ASSERT_EQ(int64_t(mask.size()), int64_t(pw) * ph);

    // Photo codes and previews of the three photos.
    std::map<int, const imageInfo_t *> byCode;
    for (const imageInfo_t *photo : window->project->photos.list())
        byCode[photo->id % 200 + 1] = photo;
    // The regions: 4-connected runs of one code, found with a plain queue.
    std::vector<int> seenRegion(mask.size(), 0);
    int regions = 0, checked = 0;
    for (int64_t start = 0; start < int64_t(mask.size()); ++start) {
        if (!mask[size_t(start)] || seenRegion[size_t(start)])
            continue;
        ++regions;
        const uint8_t code = mask[size_t(start)];
        ASSERT_TRUE(byCode.count(code)) << "code " << int(code) << " names no photo";
        std::vector<int64_t> queue{start}, pixels;
        seenRegion[size_t(start)] = regions;
        while (!queue.empty()) {
            const int64_t p = queue.back();
            queue.pop_back();
            pixels.push_back(p);
            const int x = int(p % pw), y = int(p / pw);
            const int64_t next[4] = {x > 0 ? p - 1 : -1, x < pw - 1 ? p + 1 : -1, y > 0 ? p - pw : -1,
                                     y < ph - 1 ? p + pw : -1};
            for (int64_t q : next)
                if (q >= 0 && !seenRegion[size_t(q)] && mask[size_t(q)] == code) {
                    seenRegion[size_t(q)] = regions;
                    queue.push_back(q);
                }
        }
        if (pixels.size() < 50)
            continue; // a speck's score is too close between photos to tell from rounding
        // The rule: mid tones score highest, bright ones lowest.
        const imageInfo_t *best = nullptr;
        double bestScore = 0.0;
        for (const imageInfo_t *photo : window->project->photos.list()) {
            double score = 0.0;
            for (int64_t p : pixels) {
                const uint16_t *v = photo->preview.get() + p * 3;
                const int m = (int(v[0]) + v[1] + v[2]) / 3;
                score += m < 32768 ? m * 1.1 - 3276.8 : 2.0 * (32768 - m);
            }
            if (!best || score > bestScore)
                best = photo, bestScore = score;
        }
        ++checked;
        EXPECT_EQ(byCode[code], best) << "region " << regions << " of " << pixels.size() << " pixels given to "
                                      << byCode[code]->path.toStdString();
    }
    EXPECT_GE(checked, 1) << "the walkers are found";
    // The man in the dark coat in the centre (tests/data/ghostHallWalkers.txt) goes to the middle
    // exposure, IMG_0959, by that rule and not as a base photo.
    std::map<int, int> inMan;
    for (int y = 366; y < 437; ++y)
        for (int x = 500; x < 535; ++x)
            if (mask[size_t(y * pw + x)])
                ++inMan[mask[size_t(y * pw + x)]];
    ASSERT_FALSE(inMan.empty()) << "the man in the centre is in the mask";
    const auto most =
        std::max_element(inMan.begin(), inMan.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    EXPECT_TRUE(byCode[most->first]->path.endsWith("IMG_0959.JPG")) << byCode[most->first]->path.toStdString();
}

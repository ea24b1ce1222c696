// Project commands of the window on a real bracket: saving after the merge and loading back,
// what the options dialog stores and asks, damaged files, and a new project's waits and warnings.
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "tests/mainwindow/hiddenRunStory.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/support/eventWait.h"

#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/platform/wideFile.h"
#include "engine/road/roadStepWorker.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace
{
const char *const bracket[] = {"brackets/frobisher_window_canon_5d2/IMG_2600.jpg",
                               "brackets/frobisher_window_canon_5d2/IMG_2601.jpg",
                               "brackets/frobisher_window_canon_5d2/IMG_2602.jpg"};

class projectCommands : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        store->colorManagement.enabled = false;
        store->newProject.showFileOpen = false;
        setBatchMessageHook([this](const dialogMessage_t &msg, int buttons) {
            boxes.append(msg);
            return int((buttons & mbYes) ? confirmAnswer : mbOk);
        });
        // Modal dialogs the commands open: Generate HDR (merge or close) and the save options.
        QObject::connect(&modalDriver, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<generateHDR *>(modal)) {
                if (!mergeWanted) {
                    dialog->reject();
                } else if (!mergeStarted) {
                    mergeStarted = true;
                    dialog->alignAutoCheck->setChecked(false);
                    dialog->lensAutoCheck->setChecked(false);
                    dialog->options->saveHdr->setChecked(false);
                    dialog->options->deghost->setChecked(true);
                    dialog->options->methodCombo->setCurrentIndex(0);
                    dialog->generateHDRslot();
                }
            } else if (auto *ghost = qobject_cast<manualDeghost *>(modal)) {
                // Ghost removal shows its own dialog before the merge: the automatic mask is applied.
                if (ghost->initialised)
                    ghost->applyButton->click();
            } else if (auto *options = qobject_cast<saveProjectOpts *>(modal)) {
                ++optionDialogs;
                hdrBoxEnabled = options->generatedHdrBox->isEnabled();
                hdrKeptSaid = !options->hdrKeptLabel->isHidden();
                if (options->inputImagesBox->isEnabled())
                    options->inputImagesBox->setChecked(embedWanted);
                if (options->generatedHdrBox->isEnabled())
                    options->generatedHdrBox->setChecked(hdrWanted);
                options->checkValid();
                options->saveButton->click();
            }
        });
        modalDriver.start(20);
    }

    void TearDown() override
    {
        modalDriver.stop();
        window.reset();
        setBatchMessageHook({});
        mainWindow::scratchFreeSpaceHook = nullptr;
        mainWindow::projectFileDialogHook = nullptr;
        mainWindowFixture::TearDown();
    }

    /// Waits for `done`, then handles what reaching it posted (a finishing slot's follow-up calls
    /// and deletions).
    static bool waitFor(const std::function<bool()> &done, int timeoutMs = 240000)
    {
        const bool reached = waitUntil(done, timeoutMs);
        handleEventsPostedSoFar();
        return reached && done();
    }

    /// Loads the bracket into a new window; an empty string or the reason to skip.
    std::string loadBracket(bool merge)
    {
        QStringList files;
        for (const char *name : bracket) {
            const QString path = samplePath(name);
            if (!QFileInfo::exists(path))
                return "sample missing: " + path.toStdString();
            files << path;
        }
        mainWindow *w = makeWindow();
        mergeWanted = merge;
        mergeStarted = false;
        if (!w->addImages(files))
            return "the add did not start";
        // The merge runs inside the Generate HDR dialog that the finished add opens.
        waitFor([w, merge] { return !w->loadPhoto.photosLoading && (!merge || w->project->standing.hdrGenerated()); });
        waitFor([] { return QApplication::activeModalWidget() == nullptr; }, 30000);
        return std::string();
    }

    /// Saves; whileRunning runs on the GUI thread right after the writer has started.
    bool saveAs(const QString &path, const std::function<void()> &whileRunning = {})
    {
        window->saveProjectSlot(path, QString());
        if (whileRunning)
            whileRunning();
        return waitFor([this] { return window->saveProject.worker == nullptr; });
    }

    bool load(const QString &path)
    {
        window->loadProjectSlot(path, nullptr, QString());
        return waitFor([this] {
            return window->loadProject.worker == nullptr && !window->loadPhoto.photosLoading &&
                   QApplication::activeModalWidget() == nullptr;
        });
    }

    bool boxSaid(const QString &start) const
    {
        for (const dialogMessage_t &b : boxes)
            if (b.text.startsWith(start))
                return true;
        return false;
    }

    QList<dialogMessage_t> boxes;
    int confirmAnswer = mbYes;
    QTimer modalDriver;
    bool mergeWanted = false, mergeStarted = false;
    bool embedWanted = true, hdrWanted = true, hdrBoxEnabled = false, hdrKeptSaid = false;
    int optionDialogs = 0;
};

std::map<QString, double> evsByName(processingProject *p)
{
    std::map<QString, double> evs;
    for (const imageInfo_t *photo : p->photos) {
        QString name = QFileInfo(photo->path).fileName();
        if (name.endsWith("-lmpx"))
            name.chop(5);
        evs[name] = photo->ev;
    }
    return evs;
}

/// The photo each ghost-mask pixel names, by file name ("" for none).
std::vector<QString> ghostOwners(processingProject *p)
{
    std::map<int, QString> byValue;
    for (const imageInfo_t *photo : p->photos) {
        QString name = QFileInfo(photo->path).fileName();
        if (name.endsWith("-lmpx"))
            name.chop(5);
        byValue[photo->id % 200 + 1] = name;
    }
    const pyramidLevel_t &level = p->images.ghostMask.levels[0];
    std::vector<QString> owners(size_t(level.width) * level.height);
    for (size_t k = 0; k < owners.size(); ++k)
        owners[k] = byValue.count(level.ucData[k]) ? byValue[level.ucData[k]] : QString();
    return owners;
}

TEST_F(projectCommands, AMergedBracketSavedAndLoadedComesBackWhole)
{
    const std::string skip = loadBracket(true);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    mainWindow *w = window.get();
    processingProject *p = w->project;
    ASSERT_TRUE(p->standing.hdrGenerated());
    ASSERT_EQ(p->photos.size(), 3);

    // Identifiers restart at 0 in the loading job: give these others, so the ghost mask must be
    // translated.
    for (imageItem *row : w->photoItems) {
        imageInfo_t *photo = p->photos[p->getImageInfoIdx(uint32_t(row->id))];
        photo->id += 10;
        row->id = photo->id;
    }
    // What the job holds besides the merge: a ghost mask naming every photo, a layer with its
    // mask, name and opacity, base-layer settings and local-contrast options.
    const pyramidLevel_t &ghost = p->images.ghostMask.levels[0];
    ASSERT_NE(ghost.ucData, nullptr);
    for (int64_t k = 0; k < int64_t(ghost.width) * ghost.height; ++k)
        ghost.ucData[k] = uint8_t(k % 4 == 0 ? 0 : p->photos[k % 3]->id % 200 + 1);
    const int width = p->width, height = p->height;
    p->tm.layerEnabled[4] = true;
    p->tm.layersEnabled = true;
    ASSERT_TRUE(p->images.layerMasks[4].makePyramid(width, height, 1, 1, 1, true, 0));
    std::vector<uint8_t> layerMask(size_t(width) * height);
    for (size_t k = 0; k < layerMask.size(); ++k)
        layerMask[k] = uint8_t((k * 37) >> 3);
    std::memcpy(p->images.layerMasks[4].levels[0].ucData, layerMask.data(), layerMask.size());
    p->tm.layerSettings[4].opacity = 0.625;
    p->tm.layerSettings[4].gamma = 1.7;
    p->tm.layerSettings[0].gamma = 1.25;
    w->projectLayerNames[4] = QString::fromUtf8("Himmel ☁");
    lcOptions *lc = w->toneMappingPanel->options;
    lc->strengthSlider->setValue(0.35);
    lc->softnessSlider->setValue(0.65);
    lc->haloCheck->setChecked(true);

    const std::map<QString, double> evs = evsByName(p);
    const std::vector<QString> owners = ghostOwners(p);
    const std::vector<float> hdr(p->hdr.hdrImage.levels[0].fData,
                                 p->hdr.hdrImage.levels[0].fData + size_t(width) * height * 3);

    const QString target = root + "/job";
    ASSERT_TRUE(saveAs(target)); // a name given by the caller is used as it stands
    EXPECT_EQ(optionDialogs, 1);
    EXPECT_TRUE(hdrBoxEnabled) << "a merge of three photos can be stored";
    EXPECT_FALSE(boxSaid("Failed")) << (boxes.isEmpty() ? "" : boxes.last().text.toStdString());
    ASSERT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(w->currentProjectPath, target);
    EXPECT_TRUE(QDir(root).entryList({".Lumetra-*"}, QDir::Hidden | QDir::Files).isEmpty());

    // Loading asks before closing the job, then restores it into a new one.
    boxes.clear();
    ASSERT_TRUE(load(target));
    EXPECT_TRUE(boxSaid("Close current project?"));
    EXPECT_FALSE(boxSaid("Failed")) << (boxes.isEmpty() ? "" : boxes.last().text.toStdString());
    ASSERT_EQ(p->photos.size(), 3);
    EXPECT_EQ(w->photoItems.size(), 3);
    EXPECT_EQ(evsByName(p), evs);
    EXPECT_EQ(w->currentProjectPath, target);
    EXPECT_TRUE(p->loadedFromProjectFile);
    EXPECT_TRUE(p->standing.hdrGenerated());
    EXPECT_TRUE(p->standing.hdrResult());
    EXPECT_EQ(w->projectFile, nullptr);
    ASSERT_EQ(p->width, width);
    ASSERT_EQ(p->height, height);
    EXPECT_EQ(std::memcmp(p->hdr.hdrImage.levels[0].fData, hdr.data(), hdr.size() * sizeof(float)), 0)
        << "the HDR image comes back bit for bit";
    EXPECT_EQ(ghostOwners(p), owners) << "each ghost-mask pixel names the same photo";

    // The layer takes the first free slot with its mask, opacity, name and settings.
    ASSERT_TRUE(p->tm.layerEnabled[1]);
    EXPECT_FALSE(p->tm.layerEnabled[4]);
    EXPECT_EQ(std::memcmp(p->images.layerMasks[1].levels[0].ucData, layerMask.data(), layerMask.size()), 0);
    EXPECT_DOUBLE_EQ(p->tm.layerSettings[1].opacity, 0.625);
    EXPECT_NEAR(p->tm.layerSettings[1].gamma, 1.7, 1e-9);
    EXPECT_NEAR(p->tm.layerSettings[0].gamma, 1.25, 1e-9);
    EXPECT_EQ(w->projectLayerNames[1], QString::fromUtf8("Himmel ☁"));
    // The history starts once per layer: the base image's row and the loaded layer's own.
    QStringList rows;
    for (int i = 0; i < w->historyList->count(); ++i) {
        auto *row = static_cast<historyItem *>(w->historyList->itemWidget(w->historyList->item(i)));
        rows << QString::number(row->layer) + " " + row->label->text();
    }
    EXPECT_EQ(rows, (QStringList{"0 <html>&nbsp;START&nbsp;</html>", "1 <html>&nbsp;L1:&nbsp;START&nbsp;</html>"}))
        << rows.join(" | ").toStdString();

    // Options return to the dialogs and panels.
    EXPECT_TRUE(w->generateHdrDialog->options->deghost->isChecked());
    EXPECT_EQ(w->generateHdrDialog->options->methodCombo->currentIndex(), 0);
    EXPECT_NEAR(lc->strengthSlider->value(), 0.35, 1e-9);
    EXPECT_NEAR(lc->softnessSlider->value(), 0.65, 1e-9);
    EXPECT_TRUE(lc->haloCheck->isChecked());

    // The next save proposes the loaded file; stored without photos it keeps only the HDR image.
    embedWanted = false;
    const QString hdrOnly = root + "/hdr-only.lmpx";
    // The writer works from the values the controls had when it started.
    ASSERT_TRUE(saveAs(hdrOnly, [lc] { lc->strengthSlider->setValue(0.9); }));
    FILE *file = platformOpenFile(hdrOnly, "rb");
    ASSERT_NE(file, nullptr);
    project_header_ver_5_t h{};
    ASSERT_EQ(readProjectHeader(file, h), projectHeaderRead);
    closeProjectFile(file);
    EXPECT_EQ(h.maskWidth, 0);
    EXPECT_EQ(h.ghostMaskOffset, 0);
    EXPECT_NE(h.hdrOffset, 0);
    EXPECT_NEAR(h.lcNoiseStrength, 0.35, 1e-9);
    const QList<lmpx_imageData_t> stored = projectPhotoDescriptors(h, hdrOnly);
    ASSERT_EQ(stored.size(), 3);
    std::vector<uint16_t> pixels(size_t(width) * height * 3, 1);
    ASSERT_TRUE(readEmbeddedPhoto(stored[1], pixels.data(), false));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint16_t v) { return v == 0; }));
}

/// The project file's header; a zeroed one when it cannot be read.
project_header_ver_5_t headerOf(const QString &path)
{
    project_header_ver_5_t h{};
    FILE *file = platformOpenFile(path, "rb");
    if (file && readProjectHeader(file, h) != projectHeaderRead)
        h = project_header_ver_5_t{};
    closeProjectFile(file);
    return h;
}

// One photo made ready for enhancement: its image is left out of a project like any merge of one
// photo, until it is retouched; then the file keeps it, and loading it back gives the retouch.
TEST_F(projectCommands, aRetouchedSinglePhotoKeepsItsImageInTheProject)
{
    const QString photo = samplePath(bracket[1]);
    if (!QFileInfo::exists(photo))
        GTEST_SKIP() << "sample missing: " << photo.toStdString();
    mainWindow *w = makeWindow();
    mergeWanted = true;
    hdrWanted = false;
    ASSERT_TRUE(w->addImages({photo}));
    processingProject *p = w->project;
    ASSERT_TRUE(waitFor([w, p] {
        return !w->loadPhoto.photosLoading && p->standing.ldrEnhanced() && p->standing.tmPrepared() &&
               !w->toneMapping.worker && QApplication::activeModalWidget() == nullptr;
    }));

    const QString plain = root + "/plain.lmpx";
    ASSERT_TRUE(saveAs(plain));
    EXPECT_FALSE(hdrBoxEnabled);
    EXPECT_FALSE(hdrKeptSaid);
    EXPECT_EQ(headerOf(plain).hdrOffset, 0) << "a photo as it was loaded needs no image of its own";

    // A patch painted over the image, as a clone stroke paints it, and marked as the stroke marks it.
    const pyramidLevel_t &level = p->hdr.hdrImage.levels[0];
    ASSERT_NE(level.fData, nullptr);
    for (int y = 10; y < 60; ++y)
        std::fill_n(level.fData + (int64_t(y) * level.width + 10) * 3, 50 * 3, 0.25f);
    p->standing.hdrImageEdited();
    const std::vector<float> retouched(level.fData, level.fData + size_t(level.width) * level.height * 3);

    const QString kept = root + "/kept.lmpx";
    ASSERT_TRUE(saveAs(kept));
    EXPECT_FALSE(hdrBoxEnabled);
    EXPECT_TRUE(hdrKeptSaid) << "the dialog says why the image is kept";
    EXPECT_FALSE(store->misc.saveHdrDataInProject) << "the kept image is not the next project's default";
    const project_header_ver_5_t h = headerOf(kept);
    EXPECT_NE(h.hdrOffset, 0);
    EXPECT_NE(h.maskWidth, 0) << "the photo goes with it";

    ASSERT_TRUE(load(kept));
    ASSERT_TRUE(waitFor([p] { return p->standing.tmPrepared(); }));
    EXPECT_TRUE(p->standing.ldrEnhanced());
    ASSERT_EQ(p->photos.size(), 1);
    ASSERT_EQ(size_t(p->hdr.hdrImage.levels[0].width) * p->hdr.hdrImage.levels[0].height * 3, retouched.size());
    EXPECT_EQ(std::memcmp(p->hdr.hdrImage.levels[0].fData, retouched.data(), retouched.size() * sizeof(float)), 0)
        << "the retouched image comes back bit for bit";
}

// A crop leaves an HDR image that a merge of the cropped photos does not give back (the
// deghosting mask goes, and the merge would meet the cropped photos alone): the project keeps it.
// A quarter turn moves every photo's pixels as it moves the image's, and leaves the choice.
TEST_F(projectCommands, aCropKeepsTheHdrImageInTheProjectAndATurnLeavesTheChoice)
{
    for (const bool cropped : {false, true}) {
        SCOPED_TRACE(cropped ? "a crop" : "a quarter turn");
        const std::string skip = loadBracket(true);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        mainWindow *w = window.get();
        processingProject *p = w->project;
        ASSERT_TRUE(waitFor([w, p] { return p->standing.tmPrepared() && !w->toneMapping.worker; }));
        const int width = p->width, height = p->height;
        if (cropped) {
            cropRect frame;
            frame.x1 = 20;
            frame.y1 = 10;
            frame.x2 = width - 20;
            frame.y2 = height - 10;
            frame.width = frame.x2 - frame.x1;
            frame.height = frame.y2 - frame.y1;
            w->applyCropping(frame);
        } else {
            w->rotateLeftAction->trigger();
        }
        ASSERT_TRUE(waitFor([w, p, width] { return !w->transformWorker.worker && p->width != width; }));
        EXPECT_EQ(p->width, cropped ? width - 40 : height);
        EXPECT_EQ(p->standing.hdrEdited(), cropped);

        embedWanted = true;
        hdrWanted = false;
        const QString path = root + (cropped ? "/cropped.lmpx" : "/turned.lmpx");
        ASSERT_TRUE(saveAs(path));
        EXPECT_EQ(hdrBoxEnabled, !cropped);
        EXPECT_EQ(hdrKeptSaid, cropped);
        EXPECT_EQ(headerOf(path).hdrOffset != 0, cropped);
        if (cropped)
            continue;

        // The turned photos, loaded and merged again, give the turned image back (within the
        // rounding of the stored photos' samples).
        const pyramidLevel_t &level = p->hdr.hdrImage.levels[0];
        const std::vector<float> turned(level.fData, level.fData + size_t(p->width) * p->height * 3);
        mergeStarted = false;
        ASSERT_TRUE(load(path));
        ASSERT_TRUE(waitFor([p] { return p->standing.hdrGenerated() && p->standing.tmPrepared(); }));
        ASSERT_EQ(p->width, height);
        const float *again = p->hdr.hdrImage.levels[0].fData;
        double sum = 0;
        for (size_t i = 0; i < turned.size(); ++i)
            sum += std::abs(double(again[i]) - turned[i]) / std::max(1e-3, std::abs(double(turned[i])));
        EXPECT_LT(sum / double(turned.size()), 0.03) << "mean relative difference";
    }
}

TEST_F(projectCommands, OptionsDialogAsksForFourPhotosAndStoresOnlyEnabledChoices)
{
    const struct {
        int photos;
        int answer;
        bool inputs, hdr, hdrEnabled;
        bool accepted, asked;
    } cases[] = {
        {3, mbNo, true, false, true, true, false}, {4, mbNo, true, false, true, false, true},
        {4, mbYes, true, true, true, true, true},  {9, mbYes, false, true, true, true, false},
        {5, mbYes, true, true, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.photos << " photos, inputs " << c.inputs << ", hdr " << c.hdr);
        store->misc.saveInputsInProject = !c.inputs;
        store->misc.saveHdrDataInProject = false;
        boxes.clear();
        confirmAnswer = c.answer;
        saveProjectOpts dialog(nullptr, c.photos);
        EXPECT_EQ(dialog.inputImagesBox->isChecked(), !c.inputs);
        dialog.inputImagesBox->setChecked(c.inputs);
        dialog.generatedHdrBox->setChecked(c.hdr);
        dialog.generatedHdrBox->setEnabled(c.hdrEnabled);
        dialog.acceptSlot();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(boxSaid("Do you really want to embed all"), c.asked);
        if (c.asked)
            EXPECT_TRUE(boxes.first().text.contains(QString::number(c.photos)));
        EXPECT_EQ(store->misc.saveInputsInProject, c.accepted ? c.inputs : !c.inputs);
        EXPECT_EQ(store->misc.saveHdrDataInProject, c.accepted && c.hdrEnabled && c.hdr);
    }
    // "Save" needs at least one box.
    saveProjectOpts dialog(nullptr, 2);
    dialog.inputImagesBox->setChecked(false);
    dialog.generatedHdrBox->setChecked(false);
    dialog.checkValid();
    EXPECT_FALSE(dialog.saveButton->isEnabled());
    dialog.generatedHdrBox->setChecked(true);
    dialog.checkValid();
    EXPECT_TRUE(dialog.saveButton->isEnabled());
}

/// A copy of bytes with a little-endian int32 written at offset.
QByteArray withInt32(QByteArray bytes, int offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

TEST_F(projectCommands, DamagedProjectFilesFailCleanlyAndTheIntactOneStillLoads)
{
    const std::string skip = loadBracket(false);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    mainWindow *w = window.get();
    hdrWanted = false;
    // Through the file dialog: no answer saves nothing; a name without the suffix gets it.
    QString title, proposal;
    QString answer;
    mainWindow::projectFileDialogHook = [&](bool save, const QString &t, const QString &p, const QString &) {
        EXPECT_TRUE(save);
        title = t;
        proposal = p;
        return answer;
    };
    ASSERT_TRUE(saveAs(QString()));
    EXPECT_EQ(title, "Save as");
    EXPECT_FALSE(proposal.isEmpty());
    EXPECT_EQ(optionDialogs, 0);
    answer = root + "/photos";
    ASSERT_TRUE(saveAs(QString()));
    mainWindow::projectFileDialogHook = nullptr;
    const QString intact = root + "/photos.lmpx";
    ASSERT_TRUE(QFileInfo::exists(intact));
    EXPECT_EQ(w->currentProjectPath, intact);
    EXPECT_EQ(store->openSaveDialogs.saveProjectLast.value(0).value(0), intact);
    ASSERT_FALSE(hdrBoxEnabled) << "no merge yet: the HDR image cannot be stored";
    const QByteArray good = readFile(intact);
    ASSERT_GT(good.size(), 65536 + 1000);
    FILE *file = platformOpenFile(intact, "rb");
    project_header_ver_5_t h{};
    ASSERT_EQ(readProjectHeader(file, h), projectHeaderRead);
    closeProjectFile(file);
    const int64_t photo1 = h.photoOffset[1];

    QByteArray flipped = good;
    for (int64_t k = photo1 + 40; k < photo1 + 240; ++k)
        flipped[int(k)] = char(flipped[int(k)] ^ 0x5A);
    QByteArray farOffset = good;
    const int64_t beyond = int64_t(good.size()) + 4096;
    std::memcpy(farOffset.data() + offsetof(project_header_ver_5_t, photoOffset) + 8, &beyond, 8);

    const struct {
        const char *name;
        QByteArray bytes;
        const char *message; ///< null: ignored without a word
    } cases[] = {
        {"version 6", withInt32(good, offsetof(project_header_ver_5_t, version), 6), "Unsupported project version."},
        {"too short to hold a header", good.left(100), nullptr},
        {"header cut short", good.left(30000), "Unsupported project version."},
        {"wrong header size", withInt32(good, offsetof(project_header_ver_5_t, headerSize), 1000),
         "Unsupported project version."},
        {"photo blocks cut off", good.left(int(photo1) + 500), "Failed to load project."},
        {"corrupt photo block", flipped, "Failed to load project."},
        {"photo offset beyond the end", farOffset, "Failed to load project."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + "/broken.lmpx";
        writeFile(path, c.bytes);
        boxes.clear();
        ASSERT_TRUE(load(path));
        if (c.message)
            EXPECT_TRUE(boxSaid(c.message)) << (boxes.isEmpty() ? "no box" : boxes.last().text.toStdString());
        else
            EXPECT_FALSE(boxSaid("Failed") || boxSaid("Unsupported"));
        EXPECT_TRUE(w->project->photos.isEmpty());
        EXPECT_TRUE(w->photoItems.isEmpty());
        EXPECT_EQ(w->projectFile, nullptr);
        EXPECT_TRUE(w->currentProjectPath.isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(readFile(path), c.bytes) << "the damaged file is left as it was";
    }
    boxes.clear();
    ASSERT_TRUE(load(root + "/no such file.lmpx"));
    EXPECT_TRUE(boxSaid("Cannot access file: "));

    boxes.clear();
    ASSERT_TRUE(load(intact));
    EXPECT_FALSE(boxSaid("Failed")) << (boxes.isEmpty() ? "" : boxes.last().text.toStdString());
    EXPECT_EQ(w->project->photos.size(), 3);
    EXPECT_EQ(readFile(intact), good);
}

TEST_F(projectCommands, ToneStartValuesNoSaveWritesRefuseTheProjectInTheWindowAndUnattended)
{
    const std::string skip = loadBracket(true);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    mainWindow *w = window.get();
    const QString saved = root + "/withHdr.lmpx";
    embedWanted = hdrWanted = true;
    ASSERT_TRUE(saveAs(saved));
    const QByteArray good = readFile(saved);
    FILE *file = platformOpenFile(saved, "rb");
    project_header_ver_5_t h{};
    ASSERT_EQ(readProjectHeader(file, h), projectHeaderRead);
    closeProjectFile(file);
    ASSERT_NE(h.hdrOffset, 0) << "the HDR image is stored";

    // The local-contrast power and the HDR image's median stored beside it: values no merge gives
    // (nor the tone curve is defined for) gave a blown-out or darker picture without a word.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *name;
        size_t at;
        double value;
    } cases[] = {
        {"lcCorrection NaN", offsetof(project_header_ver_5_t, lcCorrection), nan},
        {"lcCorrection infinite", offsetof(project_header_ver_5_t, lcCorrection), inf},
        {"hdrMedian 0", offsetof(project_header_ver_5_t, hdrMedian), 0.0},
        {"hdrMedian -1", offsetof(project_header_ver_5_t, hdrMedian), -1.0},
    };
    std::vector<QString> paths;
    std::vector<programSetup_t> setups;
    for (size_t i = 0; i < std::size(cases); ++i) {
        QByteArray bytes = good;
        std::memcpy(bytes.data() + cases[i].at, &cases[i].value, sizeof(double));
        paths.push_back(root + QString("/damaged%1.lmpx").arg(i));
        writeFile(paths.back(), bytes);
        programSetup_t setup;
        setup.root = root + QString("/run%1").arg(i);
        setup.arguments = QStringList{"--auto", "--hide", "--output_dir=" + setup.root + "/out", paths.back()};
        setups.push_back(setup);
    }
    ASSERT_EQ(offsetof(project_header_ver_5_t, lcCorrection), 57584u);
    ASSERT_EQ(offsetof(project_header_ver_5_t, hdrMedian), 57592u);
    const std::vector<programRun_t> runs = runPrograms(setups);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QByteArray bytes = readFile(paths[i]);
        // The window: the damaged project's box, and nothing of it stays.
        boxes.clear();
        ASSERT_TRUE(load(paths[i]));
        EXPECT_TRUE(boxSaid("Failed to load project."))
            << (boxes.isEmpty() ? "no box" : boxes.last().text.toStdString());
        EXPECT_TRUE(w->project->photos.isEmpty());
        EXPECT_FALSE(w->project->standing.hdrGenerated());
        EXPECT_TRUE(w->currentProjectPath.isEmpty());
        EXPECT_EQ(readFile(paths[i]), bytes) << "the damaged file is left as it was";

        // The unattended run: its status, a last line naming the project (the photos read before
        // may have been warned of), nothing written.
        const programRun_t &o = runs[i];
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 2) << o.err.constData();
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_FALSE(lines.isEmpty());
        for (int k = 0; k + 1 < lines.size(); ++k)
            EXPECT_TRUE(lines[k].startsWith("lumetra: warning: ")) << lines[k].constData();
        const QString said = QString::fromLocal8Bit(lines.last());
        EXPECT_TRUE(said.startsWith("lumetra: " + paths[i] + ": ") && said.contains("project")) << said.toStdString();
        EXPECT_TRUE(o.left.isEmpty()) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.sessions.isEmpty()) << o.sessions.join(", ").toStdString();
    }

    // The file as saved still opens.
    boxes.clear();
    ASSERT_TRUE(load(saved));
    EXPECT_FALSE(boxSaid("Failed")) << (boxes.isEmpty() ? "" : boxes.last().text.toStdString());
    EXPECT_EQ(w->project->photos.size(), 3);
}

TEST_F(projectCommands, NewProjectWarnsOfLowScratchSpaceAndWaitsForABusyWorker)
{
    mainWindow *w = makeWindow();
    const struct {
        double freeMb;
        bool warned;
    } cases[] = {{2047.9, true}, {2048.0, false}, {0.0, true}, {500000.0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.freeMb);
        mainWindow::scratchFreeSpaceHook = [&c](const QString &) { return c.freeMb; };
        boxes.clear();
        w->newProject(true, false, QStringList());
        EXPECT_EQ(boxSaid("There is little free disk space"), c.warned);
        if (c.warned)
            EXPECT_TRUE(boxes.first().text.contains(QString::number(c.freeMb, 'f', 1) + " MB"));
    }
    mainWindow::scratchFreeSpaceHook = [](const QString &) { return 1.0e6; };

    // A result save still running: the new project goes on only once its finishing slot ran.
    auto *thread = new QThread;
    auto *worker = new roadStepWorker(nullptr, roadStep_t::save);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    w->savePhoto.worker = worker;
    w->savePhoto.thread = thread;
    // The save's finishing slot comes from the event loop: it runs within the new project's call
    // only when that call waits for it.
    bool insideNewProject = false, finishedInside = false, finished = false;
    QTimer::singleShot(0, w, [w, &insideNewProject, &finishedInside, &finished] {
        finished = true;
        finishedInside = insideNewProject;
        QObject::connect(w->savePhoto.worker, &QObject::destroyed, w->savePhoto.thread, &QThread::quit);
        deleteWorker(w->savePhoto.worker);
    });
    debugLogCapture log;
    insideNewProject = true;
    w->newProject(true, false, QStringList());
    insideNewProject = false;
    EXPECT_TRUE(finished);
    EXPECT_TRUE(finishedInside) << "the new project went on before the save's finishing slot ran";
    EXPECT_EQ(w->savePhoto.worker, nullptr);
    EXPECT_FALSE(stopBackgroundWork.load());
    const QString text = log.text();
    EXPECT_LT(text.indexOf("* Stopping threads..."), text.indexOf("* Done"));

    // With photos the user is asked; No leaves the job as it is.
    auto *photo = new imageInfo_t;
    photo->id = 0;
    photo->path = root + "/a.jpg";
    w->project->photos.add(photo);
    confirmAnswer = mbNo;
    boxes.clear();
    w->newProject(false, false, QStringList());
    EXPECT_TRUE(boxSaid("Are you sure you want to start a new project?"));
    EXPECT_EQ(w->project->photos.size(), 1);
    // In plug-in mode the command is refused, code still clears the job.
    startupParams.plugin = true;
    boxes.clear();
    w->newAction->trigger();
    EXPECT_TRUE(boxSaid("This function is unavailable when working in plug-in mode."));
    EXPECT_EQ(w->project->photos.size(), 1);
    w->newProject(true, false, QStringList());
    EXPECT_TRUE(w->project->photos.isEmpty());
    EXPECT_FALSE(startupParams.plugin) << "a job after the first one runs interactively";
}

} // namespace

TEST_F(projectCommands, aProjectNamedAsTheSettingsOfAHiddenRunGivesWhatTheWindowRunGives)
{
    const std::string skip = loadBracket(true);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // A base layer of its own look, so that a run that did not read it shows.
    window->project->tm.layerSettings[0].gamma = 1.6;
    const QString look = root + "/look.lmpx";
    ASSERT_TRUE(saveAs(look));
    ASSERT_TRUE(QFileInfo(look).isFile());

    const QStringList photos = hiddenRunStory::bracketPhotos();
    hiddenRunStory::expectHiddenRunLikeTheWindow(
        {"a project as the settings", QStringList{"--tm_settings=" + look} + photos, 0, true});
    const hiddenRunStory::autoRun_t plain = hiddenRunStory::runAuto(root + "/plain", true, photos);
    const hiddenRunStory::autoRun_t taken =
        hiddenRunStory::runAuto(root + "/taken", true, QStringList{"--tm_settings=" + look} + photos);
    ASSERT_EQ(plain.written.size(), 1);
    ASSERT_EQ(taken.written, plain.written);
    EXPECT_FALSE(QImage(plain.out + "/" + plain.written[0]) == QImage(taken.out + "/" + taken.written[0]))
        << "the project's look was not taken";
}

TEST_F(projectCommands, anUnattendedRunOfAProjectWritesItsPictureBesideTheProjectAndNeverOverIt)
{
    const std::string skip = loadBracket(false);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The photos embedded, as a project carries them to another machine.
    embedWanted = true;
    hdrWanted = false;
    const QString folder = root + "/projects";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString projectFile = folder + "/photos.lmpx";
    ASSERT_TRUE(saveAs(projectFile));
    const QByteArray saved = readFile(projectFile);
    ASSERT_FALSE(saved.isEmpty());

    // Started from another folder, as a script started elsewhere does: the picture goes beside the
    // project, as a bracket's goes beside its first photo, and nothing into the starting folder.
    const QString elsewhere = root + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    programSetup_t setup;
    setup.root = root + "/run";
    setup.workingFolder = elsewhere;
    setup.listedFolder = folder;
    setup.arguments = QStringList{"--auto", "--hide", projectFile};
    const programRun_t run = runProgram(setup);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.err.constData();
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QStringList pictures = run.left;
    pictures.removeAll("photos.lmpx");
    ASSERT_EQ(pictures.size(), 1) << pictures.join(", ").toStdString();
    EXPECT_TRUE(pictures.first().endsWith("_Lumetra.jpg")) << pictures.first().toStdString();
    QByteArray size;
    if (runCommand("identify", {"-format", "%w %h", folder + "/" + pictures.first()}, &size, false))
        EXPECT_EQ(size.trimmed(), QByteArray("640 426"));

    // The project is an input too: a result named after it is refused and the project kept.
    setup.root = root + "/over";
    setup.arguments = QStringList{"--auto", "--hide", "--output_fn=" + projectFile, projectFile};
    const programRun_t over = runProgram(setup);
    ASSERT_TRUE(over.ended);
    EXPECT_EQ(over.status, 4);
    EXPECT_TRUE(over.err.contains("is one of the input files")) << over.err.constData();
    EXPECT_EQ(readFile(projectFile), saved);
}

namespace
{
/// Mean difference between the colour channels (|R - G| + |G - B|) of the pixels in columns
/// [from, to) of a picture: 0 for a grey picture.
double colourfulness(const QImage &picture, int from, int to)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = from; x < to; ++x) {
            const QRgb c = picture.pixel(x, y);
            sum += std::abs(qRed(c) - qGreen(c)) + std::abs(qGreen(c) - qBlue(c));
            ++count;
        }
    return count ? sum / double(count) : -1.0;
}
} // namespace

TEST_F(projectCommands, anAutomaticRunOfAProjectSavesThePictureTheWindowMakesOfIt)
{
    const std::string skip = loadBracket(true);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // A base layer of its own look, and a layer that takes the colour out of the left third of the
    // picture: a run that loses either shows.
    processingProject *p = window->project;
    p->tm.layerSettings[0].gamma = 1.6;
    int added = -1;
    window->layers->addSlot(&added, false);
    ASSERT_EQ(added, 1);
    pyramid &mask = p->images.layerMasks[1];
    pyramidLevel_t &level = mask.levels[0];
    ASSERT_NE(level.ucData, nullptr);
    ASSERT_EQ(level.width, p->width);
    for (int y = 0; y < level.height; ++y)
        std::fill_n(level.ucData + int64_t(y) * level.width, level.width / 3, uint8_t(255));
    mask.updateLevels(0, false, -1, QRect());
    p->tm.layerSettings[1].saturation = 0.0;

    // The photos embedded, once with the merged image and once without it.
    const QString folder = root + "/projects";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString withHdr = folder + "/withHdr.lmpx", photosOnly = folder + "/photosOnly.lmpx";
    embedWanted = true;
    hdrWanted = true;
    ASSERT_TRUE(saveAs(withHdr));
    hdrWanted = false;
    ASSERT_TRUE(saveAs(photosOnly));
    // Cut off in the middle of its photos, as a copy broken off is.
    const QByteArray whole = readFile(photosOnly);
    ASSERT_GT(whole.size(), 100000);
    const QString truncated = folder + "/truncated.lmpx";
    writeFile(truncated, whole.left(whole.size() * 2 / 3));

    // The picture the window makes of the project with its merged image: opened and saved.
    ASSERT_TRUE(load(withHdr));
    ASSERT_TRUE(waitFor([this] { return window->project->standing.tmPrepared() && !window->toneMapping.worker; }));
    ASSERT_TRUE(window->project->tm.layerEnabled[1]);
    const QString reference = root + "/window.png";
    window->saveResultSlot(false, nullptr, false, reference);
    ASSERT_TRUE(waitFor([this] { return window->savePhoto.worker == nullptr; }));
    const QImage opened = QImage(reference).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(opened.size(), QSize(640, 426));
    // The layer: the left third grey, the rest in colour.
    EXPECT_LT(colourfulness(opened, 0, opened.width() / 4), 1.0);
    EXPECT_GT(colourfulness(opened, opened.width() / 2, opened.width()), 4.0);

    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "--auto --hide" : "--auto");
        const QString name = hide ? "/hidden" : "/shown";
        // The project with its merged image: the picture the window made of it. The hidden run
        // does without the window.
        const hiddenRunStory::autoRun_t stored = hiddenRunStory::runAuto(root + name + "Hdr", hide, {"--png", withHdr});
        EXPECT_EQ(stored.status, 0) << stored.err.constData();
        EXPECT_EQ(stored.log.contains("Creating mainWindow"), !hide);
        ASSERT_EQ(stored.written.size(), 1) << stored.written.join(", ").toStdString();
        EXPECT_TRUE(QImage(stored.out + "/" + stored.written[0]).convertToFormat(QImage::Format_RGB32) == opened)
            << "the pictures differ";

        // The project without it: merged again from its photos, with the layer on top.
        const hiddenRunStory::autoRun_t merged = hiddenRunStory::runAuto(root + name + "Photos", hide, {photosOnly});
        EXPECT_EQ(merged.status, 0) << merged.err.constData();
        ASSERT_EQ(merged.written.size(), 1) << merged.written.join(", ").toStdString();
        const QImage picture(merged.out + "/" + merged.written[0]);
        ASSERT_EQ(picture.size(), QSize(640, 426));
        EXPECT_LT(colourfulness(picture, 0, picture.width() / 4), 1.0);
        EXPECT_GT(colourfulness(picture, picture.width() / 2, picture.width()), 4.0);

        // Plug-in mode leaves project files alone: the run ends at once with its line, and the
        // host learns that there is no picture.
        const hiddenRunStory::autoRun_t plugin =
            hiddenRunStory::runAuto(root + name + "Plugin", hide, {"--plugin", withHdr});
        EXPECT_EQ(plugin.status, 2) << plugin.err.constData();
        EXPECT_EQ(programLines(plugin.err).size(), 1) << plugin.err.constData();
        EXPECT_TRUE(plugin.err.contains("plug-in mode")) << plugin.err.constData();
        EXPECT_EQ(plugin.written, QStringList{hiddenRunStory::pluginCallbackName});
        EXPECT_EQ(contentOf(plugin.out + "/" + hiddenRunStory::pluginCallbackName), QByteArray("\"\""));

        // A project cut short: its status and a last line naming it (the photos read before the
        // cut may have been warned of), nothing written and nothing left.
        programSetup_t setup;
        setup.root = root + name + "Cut";
        setup.arguments = QStringList{"--auto"} + (hide ? QStringList{"--hide"} : QStringList()) +
                          QStringList{"--output_dir=" + setup.root + "/out", truncated};
        const programRun_t cut = runProgram(setup);
        ASSERT_TRUE(cut.ended);
        EXPECT_EQ(cut.status, 2) << cut.err.constData();
        const QList<QByteArray> lines = programLines(cut.err);
        ASSERT_FALSE(lines.isEmpty());
        for (int k = 0; k + 1 < lines.size(); ++k)
            EXPECT_TRUE(lines[k].startsWith("lumetra: warning: ")) << lines[k].constData();
        const QString said = QString::fromLocal8Bit(lines.last());
        EXPECT_TRUE(said.startsWith("lumetra: " + truncated + ": ")) << said.toStdString();
        EXPECT_TRUE(said.contains("project")) << said.toStdString();
        EXPECT_TRUE(cut.left.isEmpty()) << cut.left.join(", ").toStdString();
        EXPECT_TRUE(cut.sessions.isEmpty()) << cut.sessions.join(", ").toStdString();
        EXPECT_EQ(readFile(truncated).size(), whole.size() * 2 / 3);
    }
}

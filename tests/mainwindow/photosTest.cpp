// Adding real photos to the window: probing, the loader threads, the photo list and the EVs.
#include "gui/hdr/generateHDR.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/support/codecTestTools.h"
#include "tests/support/eventWait.h"

#include "engine/core/workerThreads.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/pyramid.h"
#include "engine/input/exiftoolDaemon.h"
#include "gui/hdr/EVselection.h"
#include "gui/mainwindow/loadOptions.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
const char *bracket[] = {"brackets/frobisher_window_canon_5d2/IMG_2600.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2601.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2602.jpg"};

// ExifTool's own numeric reading of one tag, the independent reference for the EVs.
double exiftoolNumber(const QString &path, const char *tag)
{
    QProcess process;
    process.start("exiftool", {"-n", "-s3", QString("-") + tag, "--", path});
    if (!process.waitForFinished(30000))
        return 0.0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble();
}

bool haveExiftool()
{
    return !QStandardPaths::findExecutable("exiftool").isEmpty();
}
} // namespace

class photos : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        store->colorManagement.enabled = false;
        store->newProject.showFileOpen = true;
        projectComponents().showMessage = [this](int type, const QString &text, const QString &) {
            boxes.append({QString(), type, text, true});
        };
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            boxes.append(msg);
            return int(mbOk);
        });
        // A finished add opens the "Generate HDR" dialog; these tests stop at the photo list.
        QObject::connect(&generateCloser, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<generateHDR *>(QApplication::activeModalWidget())) {
                ++generateDialogsShown;
                dialog->reject();
            }
        });
        generateCloser.start(50);
    }

    void TearDown() override
    {
        generateCloser.stop();
        setBatchMessageHook({});
        loadOptions::answerHook() = {};
        window.reset();
        mainWindowFixture::TearDown();
    }

    /// Adds the files and waits for the loaders; false when the add did not start.
    bool addAndWait(mainWindow *w, const QStringList &files)
    {
        if (!w->addImages(files))
            return false;
        EXPECT_TRUE(waitUntil([w] { return !w->loadPhoto.photosLoading; })) << "the loaders did not finish";
        return true;
    }

    /// The photo rows from top to bottom.
    static QList<imageItem *> rowsTopDown(mainWindow *w)
    {
        QList<imageItem *> rows;
        for (int i = 0; i < w->photoListLayout->count(); ++i) {
            auto *row = qobject_cast<imageItem *>(w->photoListLayout->itemAt(i)->widget());
            if (row && row != w->resultItem)
                rows.append(row);
        }
        return rows;
    }

    bool boxSaid(const QString &start) const
    {
        for (const dialogMessage_t &b : boxes)
            if (b.text.startsWith(start))
                return true;
        return false;
    }

    QList<dialogMessage_t> boxes;
    QTimer generateCloser;
    int generateDialogsShown = 0;
};

TEST_F(photos, bracketBecomesRowsInAscendingEv)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl): no reference EVs";
    mainWindow *w = makeWindow();
    QStringList files;
    for (const char *s : bracket)
        files << samplePath(s);
    ASSERT_TRUE(addAndWait(w, files));

    // Reference: log2(t / N^2 x S / 100) from ExifTool's numbers, relative to the middle photo.
    struct ref_t {
        QString name;
        double ev;
    };
    std::vector<ref_t> refs;
    for (const QString &f : files) {
        const double t = exiftoolNumber(f, "ExposureTime"), n = exiftoolNumber(f, "FNumber"),
                     iso = exiftoolNumber(f, "ISO");
        refs.push_back({QFileInfo(f).fileName(), std::log2(t / (n * n) * iso / 100.0)});
    }
    std::sort(refs.begin(), refs.end(), [](const ref_t &a, const ref_t &b) { return a.ev < b.ev; });
    const double mid = refs[1].ev;

    const QList<imageItem *> rows = rowsTopDown(w);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_EQ(w->photoCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int idx = w->project->getImageInfoIdx(uint32_t(rows[i]->id));
        ASSERT_GE(idx, 0);
        const imageInfo_t *photo = w->project->photos[idx];
        EXPECT_EQ(QFileInfo(photo->path).fileName(), refs[i].name);
        EXPECT_NEAR(rows[i]->evSlider->value(), refs[i].ev - mid, 0.02);
        EXPECT_EQ(rows[i]->selectAction->shortcut(), QKeySequence(QString("Ctrl+%1").arg(i + 1)));
    }
    // The menu lists the rows in the same order, then the result.
    const QList<QAction *> menu = w->beforeMenu->actions();
    ASSERT_GE(menu.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menu[i], rows[i]->selectAction);
    EXPECT_EQ(menu.last()->shortcut(), QKeySequence("Ctrl+0"));

    // The middle photo is shown, captioned with its EV; the window is usable again.
    const QString shown = refs[1].name + " (" + QString::number(0.0, 'f', 2) + " EV)";
    EXPECT_EQ(w->workspace->imageName, shown);
    EXPECT_TRUE(rows[1]->property("imageItemSelected").toBool());
    EXPECT_FALSE(rows[0]->property("imageItemSelected").toBool());
    EXPECT_TRUE(w->uiEnabled);
    EXPECT_EQ(w->generateButton->text(), "Generate HDR");
    EXPECT_TRUE(w->generateHdrAction->isEnabled());
    EXPECT_TRUE(w->evAssignment.exifEvAvailable);
    EXPECT_EQ(w->loadPhoto.worker, nullptr);
    EXPECT_EQ(w->loadPhoto.road, nullptr) << "the add's road goes once the add has ended";

    // A manual step of 1 EV: the darkest photo -1, the middle one 0, the brightest +1.
    w->evSelection->manualSelectSlot(5);
    ASSERT_DOUBLE_EQ(EVselection::manualStep(5), 1.0);
    const QList<imageItem *> manual = rowsTopDown(w);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(manual[i]->evSlider->value(), i - 1.0, 1e-9) << i;
    // Back to EXIF: the reference values again.
    w->evSelection->setFromExifSlot(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rowsTopDown(w)[i]->evSlider->value(), refs[i].ev - mid, 0.02) << i;

    // Typing an EV reorders the rows: the top photo made brightest goes to the bottom.
    imageItem *top = rows[0];
    top->evSlider->setValue(5.0);
    const QList<imageItem *> after = rowsTopDown(w);
    EXPECT_EQ(after.last(), top);
    EXPECT_EQ(top->selectAction->shortcut(), QKeySequence("Ctrl+3"));
    EXPECT_TRUE(top->property("imageItemSelected").toBool());

    // Removing a row: the photo leaves the project and the count.
    ASSERT_TRUE(w->removeImageItem(uint(top->id)));
    EXPECT_EQ(w->photoItems.size(), 2);
    EXPECT_EQ(w->project->photos.size(), 2);
    EXPECT_EQ(w->photoCount, 2);
    EXPECT_FALSE(w->removeImageItem(9999));
}

TEST_F(photos, onePhotoOffersLdrEnhancement)
{
    REQUIRE_SAMPLE(bracket[0]);
    mainWindow *w = makeWindow();
    ASSERT_TRUE(addAndWait(w, {samplePath(bracket[0])}));
    ASSERT_EQ(w->photoItems.size(), 1);
    EXPECT_EQ(w->generateButton->text(), "LDR enhancement");
    EXPECT_EQ(w->generateHdrAction->text(), "LDR enhancement...") << "the command opens a dialog";
    EXPECT_TRUE(w->generateButton->isEnabled());
    EXPECT_FALSE(w->evSelection->isEnabled()); // one photo has no EV choice
}

TEST_F(photos, corruptFileEndsTheAddAndKeepsWhatWasLoaded)
{
    REQUIRE_SAMPLE(bracket[0]);
    REQUIRE_SAMPLE(bracket[1]);
    mainWindow *w = makeWindow();
    ASSERT_TRUE(addAndWait(w, {samplePath(bracket[0])}));
    ASSERT_EQ(w->project->photos.size(), 1);
    const int keptId = w->project->photos.first()->id;

    // A real photo cut after its first 200 bytes: the header cannot be read.
    const QString broken = root + "/broken.jpg";
    {
        QFile in(samplePath(bracket[1]));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        writeFile(broken, in.read(200));
    }
    boxes.clear();
    EXPECT_FALSE(w->addImages({samplePath(bracket[1]), broken}));
    EXPECT_TRUE(boxSaid("Failed to load: " + broken)) << (boxes.isEmpty() ? "" : boxes.first().text.toStdString());
    // Nothing of this add was loaded; the earlier photo is still there and the window usable.
    EXPECT_EQ(w->project->photos.size(), 1);
    EXPECT_EQ(w->project->photos.first()->id, keptId);
    EXPECT_EQ(w->photoItems.size(), 1);
    EXPECT_FALSE(w->loadPhoto.photosLoading);
    EXPECT_EQ(w->loadPhoto.road, nullptr) << "the refused add keeps no road";
    EXPECT_TRUE(QFile::exists(broken));
}

TEST_F(photos, aPhotoTurnedUnlikeTheOthersIsRefusedWhicheverLoadsFirst)
{
    for (const char *name : bracket)
        REQUIRE_SAMPLE(name);
    // The middle photo turned a quarter clockwise by its EXIF Orientation: merged with the upright
    // ones it gave diagonal stripes, its thumbnail striped and Generate HDR offered.
    const QString turned = root + "/turned.jpg";
    ASSERT_TRUE(QFile::copy(samplePath(bracket[1]), turned));
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", turned}));
    const QStringList upright = {samplePath(bracket[0]), samplePath(bracket[2])};
    mainWindow *w = makeWindow();
    boxes.clear();
    ASSERT_TRUE(addAndWait(w, {upright[0], turned, upright[1]}));
    EXPECT_TRUE(boxSaid("All photos must have the same orientation."))
        << (boxes.isEmpty() ? "no box" : boxes.first().text.toStdString());
    // Whichever loaded first stays with those turned as it is; the others are not in the list.
    bool turnedKept = false, uprightKept = false;
    for (const imageInfo_t *photo : w->project->photos) {
        turnedKept = turnedKept || photo->path == turned;
        uprightKept = uprightKept || upright.contains(photo->path);
    }
    EXPECT_NE(turnedKept, uprightKept);
    EXPECT_LT(w->project->photos.size(), 3);
    EXPECT_EQ(w->photoItems.size(), w->project->photos.size());
}

TEST_F(photos, heicIsCompletedThroughExiftool)
{
    REQUIRE_SAMPLE("formats/iphone11promax_IMG_5195.HEIC");
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    mainWindow *w = makeWindow();
    if (!w->project->exiftool)
        GTEST_SKIP() << "the project has no resident ExifTool";
    const QString path = samplePath("formats/iphone11promax_IMG_5195.HEIC");
    ASSERT_TRUE(addAndWait(w, {path}));
    ASSERT_EQ(w->project->photos.size(), 1);
    EXPECT_EQ(w->exifCompletions, 1);
    const exifInfo_t &exif = w->project->photos.first()->exif;
    QProcess process;
    process.start("exiftool", {"-s3", "-Model", "--", path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(exif.cameraModel), QString::fromUtf8(process.readAllStandardOutput()).trimmed());
    EXPECT_EQ(exif.iso, int(exiftoolNumber(path, "ISO")));
}

TEST_F(photos, tiffFirstFixesTheSizeChoice)
{
    REQUIRE_SAMPLE("exif/Nikon_D1X_Reagan.tiff");
    store->optionsOnLoad.enabled = true;
    store->optionsOnLoad.resize = 4;
    mainWindow *w = makeWindow();
    bool asked = false, sizeEnabled = true;
    int sizeData = 0;
    loadOptions::answerHook() = [&](loadOptions *dialog) {
        asked = true;
        sizeEnabled = dialog->sizeCombo->isEnabled();
        sizeData = dialog->sizeCombo->currentData().toInt();
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(addAndWait(w, {samplePath("exif/Nikon_D1X_Reagan.tiff")}));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(sizeEnabled);
    EXPECT_EQ(sizeData, 1);
    EXPECT_EQ(store->optionsOnLoad.resize, 4); // not overwritten by a TIFF
    EXPECT_EQ(w->photoItems.size(), 1);

    // Cancelling the options adds nothing.
    loadOptions::answerHook() = [](loadOptions *) { return int(QDialog::Rejected); };
    EXPECT_FALSE(w->addImages({samplePath("exif/Nikon_D1X_Reagan.tiff")}));
    EXPECT_EQ(w->photoItems.size(), 1);
}

TEST_F(photos, halfSizeJpeg2000WithAnOddOriginLoadsAsTheReferenceDecodesIt)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    QString j2k;
    QImage expected;
    ASSERT_TRUE(makeOddOriginJpeg2000(scratchDir(), j2k, expected));
    ASSERT_EQ(expected.size(), QSize(50, 40));

    store->optionsOnLoad.enabled = true;
    mainWindow *w = makeWindow();
    loadOptions::answerHook() = [](loadOptions *dialog) {
        const int half = dialog->sizeCombo->findData(2);
        if (half >= 0)
            dialog->sizeCombo->setCurrentIndex(half);
        return half >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    ASSERT_TRUE(addAndWait(w, {j2k}));
    ASSERT_EQ(w->project->photos.size(), 1);
    EXPECT_EQ(w->project->width, 50);
    EXPECT_EQ(w->project->height, 40);
    EXPECT_FALSE(boxSaid("Failed"));

    // The full image the merge reads: every row as the reference decoder gives it.
    std::vector<uint16_t> stored(size_t(50) * 40 * 3, 0);
    pyramid view;
    view.init();
    view.makePyramid(50, 40, 1, 2, 3, false, 0);
    setLevelViews(view.levels[0], stored.data());
    ASSERT_TRUE(w->project->readFromTempFile(w->project->photos[0], 0, &view, int64_t(50) * 40 * 6));
    view.init(true);
    for (int y = 0; y < 40; ++y) {
        const uchar *line = expected.constScanLine(y);
        for (int i = 0; i < 50 * 3; ++i)
            ASSERT_EQ(stored[size_t(y) * 150 + size_t(i)], line[i] * 256) << "row " << y << " sample " << i;
    }
}

TEST(photoNameFilters, everyPatternHasItsDot)
{
    const QString filters = photoNameFilters();
    EXPECT_TRUE(filters.contains(" *.avifs "));
    EXPECT_TRUE(filters.startsWith("All supported formats (*.jpg "));
    EXPECT_TRUE(filters.endsWith(";;All files (*.*)"));
    EXPECT_EQ(filters.split(";;").size(), 30);
    // Every pattern is "*." and a suffix.
    const QRegularExpression pattern("\\*(\\S*)");
    auto it = pattern.globalMatch(filters);
    int count = 0;
    while (it.hasNext()) {
        const QString p = it.next().captured(0);
        EXPECT_TRUE(p.startsWith("*.")) << p.toStdString();
        ++count;
    }
    EXPECT_GT(count, 60);
}

TEST_F(photos, projectAmongTheNamesIsLoadedAlone)
{
    REQUIRE_SAMPLE(bracket[0]);
    mainWindow *w = makeWindow();
    const QString project = root + "/job.lmpx";
    EXPECT_TRUE(w->addImages({samplePath(bracket[0]), project, root + "/other.LMPX"}));
    EXPECT_TRUE(boxSaid("Loading just: job.lmpx."));
    // The project loader got the first project (which does not exist here).
    EXPECT_TRUE(boxSaid("Cannot access file: " + QDir::toNativeSeparators(project) + "."));
    EXPECT_TRUE(w->projectToLoad.isEmpty());
    EXPECT_TRUE(w->photoItems.isEmpty());
    // A single project gives no warning.
    boxes.clear();
    EXPECT_TRUE(w->addImages({project}));
    EXPECT_FALSE(boxSaid("Loading just"));
    EXPECT_TRUE(boxSaid("Cannot access file: "));
}

TEST_F(photos, waveWithoutThirdBufferRunsTwoLoadersAndTheRestLater)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    if (workerThreadCount() < 3)
        GTEST_SKIP() << "fewer than three worker threads: every wave is smaller than three anyway";
    mainWindow *w = makeWindow();
    w->loaderBufferLimit = 2; // no buffer of its own for slot 2
    debugLogCapture log;
    QStringList files;
    for (const char *s : bracket)
        files << samplePath(s);
    ASSERT_TRUE(addAndWait(w, files));
    EXPECT_TRUE(log.text().contains("Starting image load threads (n=3)"));
    EXPECT_TRUE(log.text().contains("Load just 2 now and postpone the rest."));
    EXPECT_TRUE(log.text().contains("Starting image load threads (n=1)"));
    EXPECT_EQ(w->photoItems.size(), 3);
    EXPECT_EQ(w->project->photos.size(), 3);
}

TEST_F(photos, filesOpenedOnTheIconArriveTogether)
{
    REQUIRE_SAMPLE(bracket[0]);
    REQUIRE_SAMPLE(bracket[1]);
    mainWindow *w = makeWindow();
    const QString unknown = root + "/notes.txt";
    writeFile(unknown, "not a photo");
    w->addFileToOpen(samplePath(bracket[0]));
    ASSERT_NE(w->fileOpenTimer, nullptr);
    // Part of the collecting time has passed when the next files come; no events run meanwhile, so
    // the timer cannot fire. A restart moves the timer's end later by at least 100 ms. The two ends
    // are compared on one clock, each read so that time the test thread loses between its two
    // readings can only widen the gap.
    ASSERT_TRUE(waitUntilWithoutEvents([w] { return w->fileOpenTimer->remainingTime() <= 150; }));
    QElapsedTimer clock;
    clock.start();
    qint64 endBefore = clock.elapsed();
    endBefore += w->fileOpenTimer->remainingTime();
    w->addFileToOpen(root + "/missing.jpg"); // ignored, but restarts the timer
    qint64 endAfter = w->fileOpenTimer->remainingTime();
    endAfter += clock.elapsed();
    EXPECT_GE(endAfter - endBefore, 50) << "the timer started over";
    w->addFileToOpen(unknown); // ignored too
    w->addFileToOpen(samplePath(bracket[1]));
    EXPECT_EQ(w->filesToOpen.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return w->loadPhoto.photosLoading.load(); }));
    EXPECT_EQ(w->loadPhoto.requestedNames.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !w->loadPhoto.photosLoading; }));
    EXPECT_EQ(w->photoItems.size(), 2);
    EXPECT_EQ(w->fileOpenTimer, nullptr);
}

// The "first photo" command: the first photo entry of the "before" action group (the result entry
// passed over) is checked, its row selected and its photo shown; with no photos nothing happens.
TEST_F(photos, showBeforeEv0ShowsTheFirstPhotoEntry)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    mainWindow *w = makeWindow();
    w->showBefore_EV0();
    EXPECT_EQ(w->beforeGroup->checkedAction(), nullptr) << "no photos, nothing checked";

    QStringList files;
    for (const char *s : bracket)
        files << samplePath(s);
    ASSERT_TRUE(addAndWait(w, files));
    ASSERT_EQ(w->project->photos.size(), 3);
    QAction *first = nullptr;
    for (QAction *entry : w->beforeGroup->actions())
        if (entry->property("id").toUInt() != 0xffff) {
            first = entry;
            break;
        }
    ASSERT_NE(first, nullptr);
    // Another photo is selected first, so the command has something to change.
    const int firstId = first->property("id").toInt();
    for (imageItem *row : w->photoItems)
        if (row != w->resultItem && row->id != firstId) {
            w->imageItemChanged(row->id, false, true);
            break;
        }
    ASSERT_FALSE(first->isChecked());

    w->showBefore_EV0();
    EXPECT_TRUE(first->isChecked());
    for (imageItem *row : w->photoItems)
        if (row != w->resultItem)
            EXPECT_EQ(row->property("imageItemSelected").toBool(), row->id == firstId) << "row " << row->id;
    const int idx = w->project->getImageInfoIdx(uint32_t(firstId));
    ASSERT_GE(idx, 0);
    EXPECT_TRUE(w->workspace->imageName.startsWith(QFileInfo(w->project->photos[idx]->path).fileName()))
        << w->workspace->imageName.toStdString();
}

// A photo's completion that asks ExifTool for missing EXIF values while another thread's command
// holds the command lock waits for that command: the road takes its photos one after the other on
// its own thread, so the second loader's photo is completed after the first, once each, and the
// window's rows follow. (When the window took the photos itself, a wait that ran the event loop
// once let a second finish re-enter the first completion.)
TEST_F(photos, loaderFinishingWhileACompletionWaitsForExiftoolIsHandledAfterIt)
{
    for (int i = 0; i < 2; ++i)
        REQUIRE_SAMPLE(bracket[i]);
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    mainWindow *w = makeWindow();
    exiftoolDaemon *daemon = w->project->exiftool;
    if (!daemon || !daemon->running)
        GTEST_SKIP() << "the project has no resident ExifTool";
    ASSERT_TRUE(waitUntil([&] { return !daemon->version.isEmpty(); })) << "ExifTool's version";

    // Another thread's long command: it holds the lock while both loaders run and finish.
    std::mutex mutex;
    std::condition_variable wake;
    bool taken = false, release = false;
    std::thread holder([&] {
        daemon->lock.lock();
        std::unique_lock<std::mutex> guard(mutex);
        taken = true;
        wake.notify_all();
        wake.wait_for(guard, std::chrono::seconds(3), [&] { return release; });
        daemon->lock.unlock();
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        wake.wait(guard, [&] { return taken; });
    }

    debugLogCapture log;
    const bool added = addAndWait(w, {samplePath(bracket[0]), samplePath(bracket[1])});
    {
        const std::lock_guard<std::mutex> guard(mutex);
        release = true;
    }
    wake.notify_all();
    holder.join();
    ASSERT_TRUE(added);

    // Both photos are in, each completed through ExifTool once and told to the window once; the
    // add's step has ended.
    EXPECT_EQ(w->project->photos.size(), 2);
    EXPECT_EQ(w->photoItems.size(), 2);
    EXPECT_EQ(w->exifCompletions, 2);
    EXPECT_EQ(w->loadPhoto.worker, nullptr);
    EXPECT_EQ(generateDialogsShown, 1) << "the add completed once and went on to HDR generation";
    EXPECT_TRUE(w->uiEnabled);
}

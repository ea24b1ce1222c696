// Saving from the main window: quick exit names, the editor hand-off and the finishing messages.

#include "engine/core/workerWiring.h"
#include "engine/output/saveResultWorker.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/mainwindow/mainWindowFixture.h"
#include "tests/support/eventWait.h"

#include <QApplication>
#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

namespace
{

class savingTest : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        photos = root + "/photos";
        // Quick exit chooses its number from the names already in the folder, so a leftover result
        // would shift the names the cases expect.
        QDir(photos).removeRecursively();
        QDir().mkpath(photos);
        // For the photo a.jpg this pattern gives the base name a_Lumetra that the numbering starts
        // from.
        store->savingResult.defaultOutputFileName = "%F_Lumetra";
        store->savingResult.transferExif = false;
        store->savingResult.format = 0;
        // Answering with mbOk lets the finishing code continue without a user, while the message
        // stays available for the checks.
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages << msg;
            return int(mbOk);
        });
        // The program's own render comes back afterwards: later cases in this process save for real.
        programRender = saveResultWorker::fullRenderFunction();
        // Fills the whole result, 40 * 30 * 3 = 3600 values, and reports success by returning
        // true. The cast wraps at 65536: i = 676 gives 65572, stored as 36.
        saveResultWorker::setFullRenderFunction([](processingProject *p, const runContext_t *) {
            uint16_t *d = p->images.resultImage.levels[0].usData;
            for (int i = 0; i < p->width * p->height * 3; ++i)
                d[i] = uint16_t(i * 97);
            return true;
        });
    }

    void TearDown() override
    {
        // Both hooks outlive the fixture object. The message hook captures this, so it has to be
        // cleared before the object is gone.
        saveResultWorker::setFullRenderFunction(programRender);
        setBatchMessageHook({});
        mainWindowFixture::TearDown();
    }

    mainWindow *windowWithPhoto()
    {
        mainWindow *w = makeWindow();
        processingProject *p = w->project;
        p->width = 40;
        p->height = 30;
        EXPECT_TRUE(p->images.resultImage.makePyramid(40, 30, 1, 2, 3));
        auto *photo = new imageInfo_t;
        photo->id = 0;
        photo->path = photos + "/a.jpg";
        photo->used = true;
        writeFile(photo->path, "not read by the save");
        p->photos.add(photo);
        return w;
    }

    /// Lets the save worker run and its finishing slot complete, and what that slot posted run.
    bool waitForSave(mainWindow *w)
    {
        // An empty worker pointer marks the end of the save. The posted events are run after that,
        // even when the wait failed, so that messages and titleFilePath are settled on return.
        const bool ended = waitUntil([w] { return !w->savePhoto.worker; });
        handleEventsPostedSoFar();
        return ended;
    }

    QString photos;
    QList<dialogMessage_t> messages;
    saveResultWorker::fullRenderFunction_t programRender;
};

} // namespace

// An existing file is kept and a number is appended to the name. With a_Lumetra.jpg taken, the
// first save becomes a_Lumetra_0.jpg.
TEST_F(savingTest, PluginQuickExitNumbersTheDefaultNameFromZero)
{
    startupParams.plugin = true;
    // The window closes after each save and hands the result to the calling program in its folder.
    startupParams.pluginSrcDir = root;
    mainWindow *w = windowWithPhoto();
    writeFile(photos + "/a_Lumetra.jpg", "an earlier result");
    w->pluginQuickExitSlot();
    ASSERT_TRUE(waitForSave(w));
    EXPECT_EQ(w->titleFilePath, photos + "/a_Lumetra_0.jpg");
    EXPECT_TRUE(QImage(photos + "/a_Lumetra_0.jpg").size() == QSize(40, 30));
    // The earlier result must keep its bytes, which shows that the new name was chosen before
    // anything was written.
    EXPECT_EQ(readFile(photos + "/a_Lumetra.jpg"), QByteArray("an earlier result"));
    EXPECT_FALSE(QFile::exists(photos + "/a_Lumetra_0.jpg~"));

    // The kept name of the earlier save is numbered the same way.
    w->pluginQuickExitSlot();
    // The title path now holds a_Lumetra_0.jpg, which exists, so the number is added to that name
    // and not counted up from it.
    ASSERT_TRUE(waitForSave(w));
    EXPECT_EQ(w->titleFilePath, photos + "/a_Lumetra_0_0.jpg");
    EXPECT_TRUE(messages.isEmpty());

    // A missing output folder of the command line falls back to the photos' folder.
    startupParams.outputDir = root + "/missing";
    // Without a kept name the default pattern applies again. a_Lumetra.jpg and a_Lumetra_0.jpg are
    // both taken by now, so the next free number is 1.
    w->titleFilePath.clear();
    w->pluginQuickExitSlot();
    ASSERT_TRUE(waitForSave(w));
    EXPECT_EQ(w->titleFilePath, photos + "/a_Lumetra_1.jpg");
}

// The source photo holds plain text, so there are no tags to copy. That failure is reported as a
// warning and not as an error: the picture stays on disk and its path still becomes the title
// path.
TEST_F(savingTest, AFailedTagCopyWarnsAndThePictureIsStillSaved)
{
    store->savingResult.transferExif = true;
    mainWindow *w = windowWithPhoto();
    w->saveResultSlot(false, nullptr, false, photos + "/out.jpg");
    ASSERT_TRUE(waitForSave(w));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, int(mbWarning));
    EXPECT_EQ(messages[0].text, QString("EXIF transfer failed."));
    EXPECT_TRUE(QFile::exists(photos + "/out.jpg"));
    EXPECT_EQ(w->titleFilePath, photos + "/out.jpg");
}

TEST_F(savingTest, AnUnwritableTargetNamesTheEscapedPathInTheError)
{
    mainWindow *w = windowWithPhoto();
    // The folders of this path do not exist, so writing fails. Their names contain angle brackets,
    // which would be taken as markup in a rich text message unless they are escaped.
    const QString target = photos + "/<b>missing</b>/out.jpg";
    w->saveResultSlot(false, nullptr, false, target);
    ASSERT_TRUE(waitForSave(w));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, int(mbError));
    EXPECT_TRUE(messages[0].text.contains("&lt;b&gt;missing&lt;/b&gt;")) << messages[0].text.toStdString();
    // A failed save must not leave its target behind as the result name, since later saves build
    // on that name.
    EXPECT_TRUE(w->titleFilePath.isEmpty());
}

TEST_F(savingTest, TheEditorExportReachesTheEditorAndKeepsTheResultName)
{
    const QString script = root + "/editor.sh";
    // The script records the number of its arguments and then each one on its own line. It writes
    // to received.part and renames it at the end, so that the polling test cannot read a
    // half-written file.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/received.part\"\n"
                      "mv \"$(dirname \"$0\")/received.part\" \"$(dirname \"$0\")/received\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    externalEditor_t &editor = store->externalEditors[3];
    editor.enabled = true;
    editor.path = script;
    // %R is replaced by the path of the exported file, which is why the script should report
    // exactly one argument.
    editor.args = "%R";
    editor.transferExif = false;
    mainWindow *w = windowWithPhoto();
    w->exportToExternalEditorSlot(3);
    ASSERT_TRUE(waitForSave(w));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(store->externalEditorSelected, 3);
    EXPECT_EQ(openRegistryKey()->value("SavingResult/ExternalEditor").toInt(), 3) << "stored at once";
    // The exported file is a hand-off to the editor, so it does not become the name of the result.
    EXPECT_TRUE(w->titleFilePath.isEmpty());
    const QString exported = QDir(w->project->sessionPath).filePath("Lumetra_export.tif");
    EXPECT_TRUE(QFile::exists(exported));
    // The editor is a separate process that may still be running when the save has ended, so its
    // output needs a wait of its own.
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(root + "/received"); })) << "the editor was not started";
    EXPECT_EQ(readFile(root + "/received"), "1\n" + QFileInfo(exported).absoluteFilePath().toUtf8() + "\n");

    // A disabled editor exports nothing.
    QFile::remove(exported);
    editor.enabled = false;
    w->exportToExternalEditorSlot(3);
    // Checked straight after the call, without waiting: a disabled editor must not even create a
    // worker. The old export was removed first so that the next check can tell whether a new one
    // was written.
    EXPECT_FALSE(w->savePhoto.worker);
    EXPECT_FALSE(QFile::exists(exported));
}

// Stopping the background jobs must end the thumbnail job but not the save. The semaphores force
// the order: the render starts, the stop begins waiting, the save renders, and only then may the
// thumbnail job go on.
TEST_F(savingTest, ATurnsStopLeavesARunningSaveToFinish)
{
    mainWindow *w = windowWithPhoto();
    // The save's render is held until the turn's stop is under way; then the program's own render
    // decides whether the picture may be saved.
    QSemaphore renderStarted, stopUnderWay, renderReturned;
    saveResultWorker::fullRenderFunction_t program = programRender;
    saveResultWorker::setFullRenderFunction([&, program](processingProject *p, const runContext_t *run) {
        uint16_t *d = p->images.resultImage.levels[0].usData;
        for (int i = 0; i < p->width * p->height * 3; ++i)
            d[i] = uint16_t(i * 97);
        renderStarted.release();
        // The limit of 30 seconds turns a wrong order into a failed check instead of a test that
        // hangs.
        stopUnderWay.tryAcquire(1, 30000);
        const bool rendered = program(p, run);
        renderReturned.release();
        return rendered;
    });

    // A thumbnail job the turn stops, held at its start so that the turn waits for it.
    presetThumbsMutex.lock();
    w->presetThumbs.thread = new QThread;
    w->presetThumbs.worker = new presetThumbWorker(w->project, {}, presetThumbLocks_t());
    w->presetThumbs.worker->moveToThread(w->presetThumbs.thread);
    // Connected before the thread is started; otherwise the signal could be missed and the job
    // would not run.
    QObject::connect(w->presetThumbs.thread, &QThread::started, w->presetThumbs.worker,
                     qOverload<>(&presetThumbWorker::generateThumbs));
    startWorkerThread(w->presetThumbs.worker, w, &mainWindow::generatePresetThumbsFinished);
    w->presetThumbs.thread->start();

    w->saveResultSlot(false, nullptr, false, photos + "/out.jpg");
    // Makes sure the save is already inside its render when the stop is called.
    EXPECT_TRUE(renderStarted.tryAcquire(1, 30000));
    bool renderedDuringStop = false;
    // A zero timer fires once events are processed, which here first happens inside
    // stopBackgroundJobs(). Its callback runs on the thread of w, the same one that locked the
    // mutex, as unlocking requires.
    QTimer::singleShot(0, w, [&] {
        // Runs while the turn waits for the thumbnail job: the save renders now.
        stopUnderWay.release();
        renderedDuringStop = renderReturned.tryAcquire(1, 30000);
        presetThumbsMutex.unlock();
    });
    w->stopBackgroundJobs();
    EXPECT_TRUE(renderedDuringStop);
    // The stop returns with the thumbnail worker gone, while the save is still free to finish
    // below.
    EXPECT_FALSE(w->presetThumbs.worker);

    ASSERT_TRUE(waitForSave(w));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(QImage(photos + "/out.jpg").size(), QSize(40, 30));
    EXPECT_EQ(w->titleFilePath, photos + "/out.jpg");
}

// Photos are numbered over the used ones alone, so unused.jpg takes no number. The ending -lmpx is
// dropped from the shown name: c.jpg-lmpx appears as c.jpg.
TEST_F(savingTest, DescriptionCountsOnlyThePhotosOfTheMerge)
{
    mainWindow *w = windowWithPhoto();
    for (const char *name : {"b.jpg", "c.jpg-lmpx", "unused.jpg"}) {
        auto *photo = new imageInfo_t;
        photo->path = photos + "/" + name;
        photo->used = QString(name) != "unused.jpg";
        w->project->photos.add(photo);
    }
    EXPECT_EQ(w->resultDescriptionText(),
              "HDR created and tone mapped with Lumetra 3.20: [1] a.jpg, [2] b.jpg, [3] c.jpg");
    store->savingResult.defaultDescription = "%X";
    EXPECT_EQ(w->resultDescriptionText(), QString());
}

TEST_F(savingTest, TheLastUsedTileHoldsTheSavedSettingsAndIsSelectedOnlyWithoutAPreset)
{
    mainWindow *w = windowWithPhoto();
    presetItem *last = w->presetTile(0xF000);
    ASSERT_NE(last, nullptr);
    // Reads the tile's file back from disk. A failed load gives -1, which cannot match either
    // expected saturation.
    const auto savedSaturation = [&] {
        tmSettings_t read;
        return loadSettingsFile(last->path, true, &read, true) == 0 ? read.saturation : -1.0;
    };

    // A preset of the grid stands for the settings: it stays selected, the tile still follows.
    w->currentPresetName = "Vivid";
    w->project->tm.layerSettings[0].saturation = 1.37;
    w->saveResultSlot(false, nullptr, false, photos + "/preset.jpg");
    ASSERT_TRUE(waitForSave(w));
    EXPECT_NEAR(savedSaturation(), 1.37, 1e-9);
    EXPECT_FALSE(last->property("imageItemSelected").toBool());

    // No preset: the last used tile is the one selected.
    w->currentPresetName.clear();
    // Differs from the first value so that the file left by the first save cannot satisfy the
    // check.
    w->project->tm.layerSettings[0].saturation = 0.61;
    w->saveResultSlot(false, nullptr, false, photos + "/own.jpg");
    ASSERT_TRUE(waitForSave(w));
    EXPECT_NEAR(savedSaturation(), 0.61, 1e-9);
    EXPECT_TRUE(last->property("imageItemSelected").toBool());
    EXPECT_TRUE(messages.isEmpty());
}

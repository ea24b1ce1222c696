// From a loaded bracket to the first preview inside the window, the checks before the Generate HDR
// dialog, Break during the preparation, the options hand-off and the unattended "--auto" run of the
// built program.
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/processGlobals.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/loadOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/eventWait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{
const char *bracket[] = {"brackets/ghost_hall_canon_t2i/IMG_0959.JPG", "brackets/ghost_hall_canon_t2i/IMG_0960.JPG",
                         "brackets/ghost_hall_canon_t2i/IMG_0961.JPG"};

} // namespace

class toneMappingRoad : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        store->colorManagement.enabled = false;
        projectComponents().showMessage = [this](int type, const QString &text, const QString &id) {
            boxes.append({id, type, text, true});
        };
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            boxes.append(msg);
            return int(mbOk);
        });
        // The Generate HDR dialog is rejected, or started once when a merge is wanted.
        QObject::connect(&dialogDriver, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<generateHDR *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (!mergeWanted) {
                ++dialogsShown;
                dialog->reject();
            } else if (!dialog->worker && !merging) {
                ++dialogsShown;
                merging = true;
                dialog->generateHDRslot();
            }
        });
        dialogDriver.start(50);
    }

    void TearDown() override
    {
        dialogDriver.stop();
        setBatchMessageHook({});
        window.reset();
        mainWindowFixture::TearDown();
    }

    /// A window holding the bracket, the Generate HDR dialog of the load rejected.
    mainWindow *loadBracket()
    {
        mainWindow *w = makeWindow();
        QStringList files;
        for (const char *s : bracket)
            files << samplePath(s);
        if (!w->addImages(files))
            return nullptr;
        EXPECT_TRUE(waitUntil([w] { return !w->loadPhoto.photosLoading; })) << "the loaders did not finish";
        return w;
    }

    int boxesSaying(const QString &start) const
    {
        int n = 0;
        for (const dialogMessage_t &b : boxes)
            n += b.text.startsWith(start) ? 1 : 0;
        return n;
    }

    QList<dialogMessage_t> boxes;
    QTimer dialogDriver;
    bool mergeWanted = false, merging = false;
    int dialogsShown = 0;
};

TEST_F(toneMappingRoad, aebDepartureSwitchesToAutomaticEvsWithOneWarning)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    mainWindow *w = loadBracket();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->project->photos.size(), 3);
    const QString aebWarning = "The EV calculated from EXIF data seem to be incorrect";
    const QString sameEvWarning = "Warning! There are photos that have the same EV value.";

    // Bracket offsets that agree with the EXIF EVs except by 0.49 EV: nothing changes.
    const auto setBracket = [w](double departure) {
        int i = 0;
        for (imageInfo_t *photo : w->project->photos) {
            photo->evExif = 10.0 + 2 * i;
            photo->evExifAeb = -2.0 + 2 * i + (i == 2 ? departure : 0.0);
            photo->ev = -2.0 + 2 * i;
            ++i;
        }
        w->project->photos.midId = 1;
    };
    w->evAssignment.exifAebAvailable = true;
    w->evSelection->setFromExifSlot(true);
    setBracket(0.49);
    boxes.clear();
    const int shownBefore = dialogsShown;
    w->showGenerateHDR();
    EXPECT_EQ(dialogsShown, shownBefore + 1);
    EXPECT_EQ(boxesSaying(aebWarning), 0);
    EXPECT_TRUE(w->evSelection->exifButton->isChecked());
    EXPECT_FALSE(w->evAutoFixed);

    // 0.5 EV: the source becomes automatic, with one warning; a second run on the same photos
    // shows neither EV warning, even with two photos at the same EV.
    setBracket(0.5);
    w->evSelection->setFromExifSlot(true);
    setBracket(0.5);
    boxes.clear();
    w->showGenerateHDR();
    EXPECT_EQ(boxesSaying(aebWarning), 1);
    EXPECT_TRUE(w->evSelection->autoButton->isChecked());
    EXPECT_TRUE(w->evAutoFixed);
    for (imageInfo_t *photo : w->project->photos)
        photo->ev = 0.0;
    w->showGenerateHDR();
    EXPECT_EQ(boxesSaying(aebWarning), 1);
    EXPECT_EQ(boxesSaying(sameEvWarning), 0);

    // Without the fix, equal EVs are told once per run.
    w->evAutoFixed = false;
    w->evAssignment.exifAebAvailable = false;
    boxes.clear();
    w->showGenerateHDR();
    EXPECT_EQ(boxesSaying(sameEvWarning), 1);
    // A disabled Generate button: no dialog.
    w->generateButton->setEnabled(false);
    const int shown = dialogsShown;
    w->showGenerateHDR();
    EXPECT_EQ(dialogsShown, shown);
}

TEST_F(toneMappingRoad, mergeReachesThePreparedPreviewAndBreakLeavesNone)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    mainWindow *w = loadBracket();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 800);
    w->show();

    // The whole road: merge, the HDR image in the view, the preparation, the ready flags.
    mergeWanted = true;
    w->showGenerateHDR();
    ASSERT_TRUE(waitUntil([w] { return w->toneMapping.worker == nullptr; }));
    EXPECT_TRUE(w->project->standing.hdrGenerated());
    EXPECT_TRUE(w->project->standing.tmPrepared());
    EXPECT_TRUE(w->project->standing.maskPrepared());
    EXPECT_TRUE(w->project->standing.localContrastPrepared());
    EXPECT_EQ(w->processingTabs->currentIndex(), 1);
    EXPECT_EQ(w->workspace->imageName, "HDR");
    EXPECT_FALSE(w->progressBar->isVisible());
    EXPECT_FALSE(w->windowJobCancelled());
    EXPECT_TRUE(w->uiEnabled);

    // The picture the view shows after the preparation, for looking at.
    w->workspace->redrawOnTimer(true);
    QCoreApplication::processEvents();
    const QString shots = qEnvironmentVariable("LUMETRA_SHOT_DIR");
    if (!shots.isEmpty())
        w->grab().save(shots + "/firstPreview.png");

    // A second request while the preparation runs does no work: the running worker stays the only one.
    w->toneMappingPrepare();
    QObject *running = w->toneMapping.worker;
    ASSERT_NE(running, nullptr);
    w->toneMappingPrepare();
    w->toneMappingPrepareOnOptionsChange(false);
    EXPECT_EQ(w->toneMapping.worker, running);
    // Break: nothing is ready, back to the photos page, progress hidden, a fresh token for the next job.
    w->requestBreak();
    EXPECT_FALSE(w->breakButton->isEnabled());
    ASSERT_TRUE(waitUntil([w] { return w->toneMapping.worker == nullptr; }));
    EXPECT_FALSE(w->project->standing.tmPrepared());
    EXPECT_FALSE(w->project->standing.localContrastPrepared());
    EXPECT_EQ(w->processingTabs->currentIndex(), 0);
    EXPECT_FALSE(w->progressBar->isVisible());
    EXPECT_FALSE(w->windowJobCancelled());
    EXPECT_TRUE(w->breakButton->isEnabled());
}

TEST_F(toneMappingRoad, deletingTheWindowDuringAMergeBreaksItAndWaits)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    mainWindow *w = loadBracket();
    ASSERT_NE(w, nullptr);
    generateHDR *dialog = w->generateHdrDialog;
    ASSERT_NE(dialog, nullptr);

    // The unattended dialog starts its job by itself; shown without its modal loop, the test keeps
    // the event loop and can delete the window while the merge step runs.
    mergeWanted = merging = true;
    startupParams.autoProcess = true;
    dialog->show();
    ASSERT_TRUE(waitUntil([dialog] { return dialog->worker && dialog->jobStep == roadStep_t::merge; }))
        << "the merge step did not start";
    QPointer<generateHDR> dialogAlive(dialog);
    QPointer<QThread> mergeThread(dialog->workerThread);
    ASSERT_FALSE(mergeThread.isNull());
    ASSERT_TRUE(mergeThread->isRunning());

    // The project goes with the window: the merge must have ended before, or it reads freed photos.
    window.reset();
    EXPECT_TRUE(dialogAlive.isNull());
    EXPECT_TRUE(mergeThread.isNull() || mergeThread->isFinished()) << "the merge outlived the window";
    stopBackgroundWork = false; // set by the window's destruction
}

TEST_F(toneMappingRoad, acceptingTheOptionsTwiceKeepsOneConnectionPerPanel)
{
    mainWindow *w = makeWindow();
    int runs = 0, answer = 1;
    bool liveToneMapping = true;
    // The dialog re-reads the registry when it shows; the value it "stores" is set as it closes.
    const auto accept = [&](programOptions *dialog) {
        ++runs;
        EXPECT_EQ(dialog->tabs->currentIndex(), runs == 2 ? 4 : 0);
        store->performance.liveToneMapping = liveToneMapping;
        return answer;
    };
    answerProgramOptions(accept);
    EXPECT_TRUE(w->showProgramOptions(-1));
    w->optionsDialog->showPage(0);
    answerProgramOptions(accept);
    EXPECT_TRUE(w->showProgramOptions(4));
    w->optionsDialog->showPage(0);

    slider *control = w->toneMappingPanel->sliders[tonemappingGroup::compressionRow];
    QSignalSpy changed(w->toneMappingPanel, &tonemappingGroup::paramsChanged);
    QSignalSpy history(w->toneMappingPanel, &tonemappingGroup::newToHistory);
    emit control->valueChanged(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(history.count(), 1);
    emit control->valueChangedLive();
    EXPECT_EQ(changed.count(), 2);

    // Live tone mapping switched off: the live signal no longer reaches the preview, the final one does.
    liveToneMapping = false;
    answerProgramOptions(accept);
    EXPECT_TRUE(w->showProgramOptions(-1));
    changed.clear();
    emit control->valueChangedLive();
    EXPECT_EQ(changed.count(), 0);
    emit control->valueChanged(false);
    EXPECT_EQ(changed.count(), 1);

    // Rejected: nothing re-applied; a scheduled reset closes the window and is not an acceptance.
    answer = 0;
    w->show();
    answerProgramOptions(accept);
    EXPECT_FALSE(w->showProgramOptions(-1));
    EXPECT_TRUE(w->isVisible());
    answer = 100;
    answerProgramOptions(accept);
    EXPECT_FALSE(w->showProgramOptions(-1));
    EXPECT_FALSE(w->isVisible());
}

// The built program run unattended on the bracket, three times into one folder.
TEST(autoRun, resultThenNumberedNamesOnLaterRuns)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const QString root = scratchDir();
    const QString out = root + "/out";
    QDir().mkpath(out);
    QDir(root).mkpath("cfg");
    QDir(root).mkpath("home");
    QDir(root).mkpath("user");
    QFile ini(root + "/cfg/Lumetra 3.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // "%0": the reference photo's base name, so the expected name does not depend on the pattern code.
    ini.write("[General]\nLogToFile=2\nInstaller\\UserFolder=" + (root + "/user").toUtf8() +
              "\n[SavingResult]\nDefaultOutputFileName=%0\n");
    ini.close();

    QStringList arguments{"-NoHiDpi", "--auto", "--output_dir=" + out};
    for (const char *s : bracket)
        arguments << samplePath(s);
    QStringList names;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // No test switch answers boxes here: the unattended run itself must never wait on one (the
        // logging question of LogToFile=2 comes first).
        const QProcessEnvironment env = childProgramEnvironment(root);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(LUMETRA_BINARY_DIR "/lumetra", arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
        const bool ended = process.waitForFinished(300000);
        if (!ended)
            process.kill();
        ASSERT_TRUE(ended) << "the unattended run waited (on a box?)";
        const QByteArray terminal = process.readAll();
        EXPECT_EQ(process.exitCode(), 0) << terminal.constData();
        QFile log(root + "/user/Lumetra3_debug_log.txt");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("Unattended run, message not shown: Logging to: "));
        const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), run + 1) << files.join(", ").toStdString();
        for (const QString &f : files)
            if (!names.contains(f))
                names << f;
    }
    // One of the photos' names (the reference photo's, by the pattern), then "_0", then "_1".
    ASSERT_EQ(names.size(), 3);
    const QString base = QFileInfo(names[0]).completeBaseName();
    QStringList inputBases;
    for (const char *s : bracket)
        inputBases << QFileInfo(s).completeBaseName();
    EXPECT_TRUE(inputBases.contains(base)) << names[0].toStdString();
    EXPECT_EQ(names[0], base + ".jpg");
    EXPECT_EQ(names[1], base + "_0.jpg");
    EXPECT_EQ(names[2], base + "_1.jpg");
    const QString shots = qEnvironmentVariable("LUMETRA_SHOT_DIR");
    if (!shots.isEmpty())
        QFile::copy(out + "/" + names[0], shots + "/autoResult.jpg");

    // The result decodes at the photos' size.
    const QImage result(out + "/" + names[0]);
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.size(), QImage(samplePath(bracket[1])).size());
    // A picture, not a black or a washed-out frame: a mid-grey mean, shadows to highlights, colour.
    double sum = 0.0, sumSquares = 0.0, chroma = 0.0;
    const QImage rgb = result.convertToFormat(QImage::Format_RGB888);
    const int64_t count = int64_t(rgb.width()) * rgb.height();
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const double r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
            const double grey = (r + g + b) / 3.0;
            sum += grey;
            sumSquares += grey * grey;
            chroma += std::max({r, g, b}) - std::min({r, g, b});
        }
    }
    const double mean = sum / double(count);
    const double spread = std::sqrt(std::max(0.0, sumSquares / double(count) - mean * mean));
    EXPECT_GT(mean, 50.0);
    EXPECT_LT(mean, 200.0);
    EXPECT_GT(spread, 25.0);
    EXPECT_GT(chroma / double(count), 5.0);
}

TEST_F(toneMappingRoad, anAutomaticRunInTheWindowShowsItsProgressThenSavesAndCloses)
{
    // "--auto" with a window: the window starts the engine's automatic run and only watches it. The
    // user sees the bar move while the photos are merged and saved, no Generate HDR dialog and no
    // question; at the end the picture is written, named as the run names it, and the window closes.
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const QString out = root + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    startupParams.autoProcess = true;
    startupParams.inputPhotos.clear();
    for (const char *s : bracket)
        startupParams.inputPhotos << samplePath(s);
    startupParams.outputDir = out;
    mergeWanted = true; // a Generate HDR dialog, should one open, would be counted and started
    mainWindow *w = makeWindow();
    w->show();
    ASSERT_TRUE(waitUntil([w] { return w->isVisible(); }));

    w->loadOnStartupSlot();
    ASSERT_NE(w->automaticJob.worker, nullptr) << "the window did not start the automatic run";
    EXPECT_TRUE(w->progressBar->isVisible());
    int highestShown = 0;
    ASSERT_TRUE(waitUntil([&] {
        highestShown = std::max(highestShown, w->progressBar->value());
        return w->automaticJob.worker == nullptr;
    }));
    EXPECT_GT(highestShown, 0) << "the bar never moved";
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
    const QStringList written = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
    EXPECT_TRUE(written.first().endsWith(".jpg")) << written.first().toStdString();
    EXPECT_FALSE(QImage(out + "/" + written.first()).isNull());
    EXPECT_EQ(QFileInfo(w->titleFilePath).fileName(), written.first());
    EXPECT_TRUE(waitUntil([w] { return !w->isVisible(); })) << "the window stayed open";
}

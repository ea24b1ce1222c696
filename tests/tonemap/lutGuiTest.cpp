#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/lutLibrary.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutImport.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/lutThumbnailItem.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/textElider.h"
#include "tests/support/testSupport.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// A 9-point LUT that scales every channel by factor.
QByteArray scaledCube(double factor)
{
    QByteArray text = "LUT_3D_SIZE 9\n";
    for (int k = 0; k < 729; ++k)
        text += QByteArray::number(k % 9 / 8.0 * factor) + " " + QByteArray::number(k / 9 % 9 / 8.0 * factor) + " " +
                QByteArray::number(k / 81 / 8.0 * factor) + "\n";
    return text;
}

} // namespace

class lutWindowTest : public tmProjectFixture
{
  protected:
    void SetUp() override
    {
        tmProjectFixture::SetUp();
        store->userFolder = root + "/user";
        imports = store->userFolder + "/3dLUT-imports";
        QDir().mkpath(imports);
        store->userInterface.skin = 0;
        store->performance.liveToneMapping = false;
        store->misc.lutSearches = QStringList{QString()};
        messages.clear();
        answer = mbYes;
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages.append(msg.text);
            return answer;
        });
    }
    void TearDown() override
    {
        setBatchMessageHook(nullptr);
        toneMappingBusy = false;
        QDir(root + "/user").removeRecursively();
        tmProjectFixture::TearDown();
    }

    /// A project with one photo whose pre-LUT preview holds a colour ramp and a mid-grey patch.
    processingProject *projectWithPreview()
    {
        processingProject *p = makeImage(480, 320);
        if (!p)
            return nullptr;
        p->photos.add(new imageInfo_t);
        const pyramid &hdr = p->hdr.hdrImage;
        const pyramidLevel_t &level = hdr.levels[hdr.levelCnt + hdr.excessLevels - 1];
        for (int y = 0; y < level.height; ++y)
            for (int x = 0; x < level.width; ++x) {
                uint8_t *px = p->images.previewBuffer2 + (size_t(y) * level.width + x) * 3;
                const bool grey = x >= level.width / 3 && x < 2 * level.width / 3;
                px[0] = grey ? 128 : uint8_t(255 * x / level.width);
                px[1] = grey ? 128 : uint8_t(255 * y / level.height);
                px[2] = grey ? 128 : uint8_t(255 - 255 * x / level.width);
            }
        return p;
    }

    static bool waitForThumbnails(lutSelectTool &tool)
    {
        // The finishing slot clears the worker; what it posted (the tiles' pictures) is handled after.
        const bool ended = QTest::qWaitFor([&] { return !tool.thumbJob().worker; }, 120000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return ended;
    }

    QString imports;
    QStringList messages;
    int answer = mbYes;
};

TEST_F(lutWindowTest, realLutTilesScreenshot)
{
    const char *samples[] = {"luts/kdenlive_blue_tint_3D33.cube",
                             "luts/kdenlive_teal_orange_3D16.cube",
                             "luts/obs_grayscale_3D32.cube",
                             "luts/colour_iridas_eotf_sRGB_3D8_domain.cube",
                             "luts/colour_resolve_3D3_with_shaper_input_range.cube",
                             "luts/colour_resolve_LogC_Video_1Dshaper_3D4.cube"};
    for (const char *sample : samples)
        REQUIRE_SAMPLE(sample);
    // Three in the import folder itself, three in a sub-folder.
    QDir().mkpath(imports + "/Broken");
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(QFile::copy(samplePath(samples[i]),
                                imports + (i < 3 ? "/" : "/Broken/") + QFileInfo(samples[i]).fileName()));
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    lutSelectTool tool(p, nullptr);
    tool.resize(1000, tool.sizeHint().height());
    tool.setBrowserVisible(true);
    ASSERT_TRUE(waitForThumbnails(tool));
    ASSERT_EQ(tool.items.size(), 7);
    EXPECT_EQ(tool.subfolderBox->count(), 3); // All, ., Broken
    EXPECT_EQ(tool.subfolderBox->itemText(2), "Broken");

    const lutPreviewCopy_t preview = copyPreviewBeforeLut(p);
    const int gx = preview.width / 2, gy = preview.height / 2; // inside the mid-grey patch
    for (lutItem *tile : tool.items.mid(1)) {
        SCOPED_TRACE(tile->path.toStdString());
        const QImage &image = tile->thumbnailImage;
        ASSERT_EQ(image.size(), QSize(preview.width, preview.height));
        const QString name = QFileInfo(tile->path).fileName();
        if (tile->path.startsWith("Broken/")) {
            // Sizes 8, 3 and 4, a domain, an input range and a 1D shaper are read: each tile shows
            // the picture through its look, not the flat grey of a refused file.
            EXPECT_NE(image.pixel(gx, gy), qRgb(50, 50, 50));
        } else if (name.startsWith("obs_grayscale")) {
            for (int x = 0; x < preview.width; x += 7) {
                const QRgb px = image.pixel(x, preview.height - 1);
                EXPECT_LE(std::abs(qRed(px) - qGreen(px)), 2);
                EXPECT_LE(std::abs(qGreen(px) - qBlue(px)), 2);
            }
        } else if (name.startsWith("kdenlive_blue")) {
            // Mid grey 0.5 becomes about 0.35, 0.47, 0.50.
            const QRgb px = image.pixel(gx, gy);
            EXPECT_NEAR(qRed(px), 0.35 * 255, 12);
            EXPECT_NEAR(qGreen(px), 0.47 * 255, 12);
            EXPECT_NEAR(qBlue(px), 0.50 * 255, 12);
        }
        // The tile keeps the whole base name and shows it, or its start and "…" where it is too wide.
        const QString baseName = QFileInfo(tile->path).completeBaseName();
        const textElider *elider = tile->nameLabel->findChild<textElider *>();
        ASSERT_NE(elider, nullptr);
        EXPECT_EQ(elider->text(), baseName);
        EXPECT_EQ(tile->nameLabel->text(), tile->nameLabel->fontMetrics().elidedText(
                                               baseName, Qt::ElideRight, tile->nameLabel->contentsRect().width()));
    }

    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    QCoreApplication::sendPostedEvents();
    const QImage shot = tool.grab().toImage();
    const QString file = scratchDir() + "/lutBrowser.png";
    ASSERT_TRUE(shot.save(file));
    std::printf("LUT browser picture: %s\n", file.toLocal8Bit().constData());
    // Someone who wants to look at the picture names a folder to keep a copy in.
    const QString keep = qEnvironmentVariable("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        shot.save(keep + "/lutBrowser.png");
    const double ratio = shot.devicePixelRatio();
    for (lutItem *tile : tool.items.mid(1)) {
        SCOPED_TRACE(tile->path.toStdString());
        ASSERT_TRUE(tile->isVisible());
        const QPoint centre = tile->thumbnailLabel->mapTo(&tool, tile->thumbnailLabel->rect().center());
        const QRgb px = shot.pixel(int(centre.x() * ratio), int(centre.y() * ratio));
        EXPECT_NE(px, qRgb(50, 50, 50));
    }
    tool.setBrowserVisible(false);
    EXPECT_TRUE(tool.items.isEmpty());
}

TEST_F(lutWindowTest, selectingSteppingFilteringAndHistory)
{
    for (const char *name : {"a.cube", "b.cube", "c.cube", "Warm/sun.cube", "Warm/dusk.cube"})
        writeFile(imports + "/" + name, scaledCube(0.8));
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    p->tm.layerSettings[0].lutPath = "b.cube";
    lutSelectTool tool(p, nullptr);
    QSignalSpy changed(&tool, &lutSelectTool::itemChanged);
    tool.setBrowserVisible(true);
    ASSERT_TRUE(waitForThumbnails(tool));
    // After a refresh the layer's LUT is marked and nothing reaches the panel.
    EXPECT_EQ(changed.count(), 0);
    ASSERT_NE(tool.currentItem, nullptr);
    EXPECT_EQ(tool.currentItem->path, "b.cube");
    EXPECT_TRUE(tool.currentItem->property("imageItemSelected").toBool());
    EXPECT_EQ(tool.lutPaths, (QStringList{"Warm/dusk.cube", "Warm/sun.cube", "a.cube", "b.cube", "c.cube"}));

    // A mouse choice pushes the filter text into the history; arrow keys do not.
    tool.filterBox->setEditText("warm");
    EXPECT_TRUE(tool.items[1]->isVisible() && tool.items[2]->isVisible());
    EXPECT_FALSE(tool.items[3]->isVisible());
    QTest::mouseClick(tool.items[2], Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(1).toString(), "Warm/sun.cube");
    EXPECT_EQ(tool.searchHistory().first(), "warm");
    const QStringList history = tool.searchHistory();
    QTest::keyClick(tool.scrollArea, Qt::Key_Right); // steps onto a tile hidden by the filter
    EXPECT_EQ(tool.currentItem->path, "a.cube");
    EXPECT_EQ(tool.searchHistory(), history);
    QTest::keyClick(tool.scrollArea, Qt::Key_Down);
    QTest::keyClick(tool.scrollArea, Qt::Key_Left);
    EXPECT_EQ(tool.currentItem->path, "Warm/dusk.cube");
    const int before = changed.count();
    QTest::keyClick(tool.scrollArea, Qt::Key_Left); // nothing before the first LUT tile
    EXPECT_EQ(changed.count(), before);
    tool.selectLut(4, "c.cube", true);
    QTest::keyClick(tool.scrollArea, Qt::Key_Right); // nothing after the last
    EXPECT_EQ(tool.currentItem->path, "c.cube");

    // The sub-folder choice: "." shows the files of the import folder only; typing resets it to All.
    tool.filterBox->setEditText("");
    tool.subfolderBox->setCurrentIndex(1);
    EXPECT_FALSE(tool.items[1]->isVisible());
    EXPECT_TRUE(tool.items[3]->isVisible());
    tool.filterBox->setEditText("s");
    EXPECT_EQ(tool.subfolderBox->currentIndex(), 0);
    EXPECT_TRUE(tool.items[1]->isVisible()); // Warm/dusk.cube holds an "s"
    tool.clearFilter();
    EXPECT_EQ(tool.filterBox->currentText(), "");

    // An unknown path: false, nothing marked, still reported.
    EXPECT_FALSE(tool.selectLut(-2, "nope.cube"));
    EXPECT_EQ(tool.currentItem, nullptr);
    EXPECT_EQ(changed.last().at(0).toInt(), -2);
    EXPECT_EQ(changed.last().at(1).toString(), "nope.cube");
    tool.clearLut();
    EXPECT_EQ(changed.last().at(0).toInt(), -1);
    EXPECT_EQ(changed.last().at(1).toString(), "");
}

TEST_F(lutWindowTest, closingWhileRenderingStopsTheWorkerAndRemovesTiles)
{
    REQUIRE_SAMPLE("luts/kdenlive_blue_tint_3D33.cube");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QFile::copy(samplePath("luts/kdenlive_blue_tint_3D33.cube"),
                                imports + QString("/t%1.cube").arg(i, 2, 10, QChar('0'))));
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    lutSelectTool tool(p, nullptr);
    tool.setBrowserVisible(true);
    ASSERT_NE(tool.thumbJob().worker, nullptr);
    std::atomic<int> rendered{0};
    QObject::connect(
        tool.thumbJob().worker, &lutThumbWorker::finishedSingle, tool.thumbJob().worker, [&](int) { ++rendered; },
        Qt::DirectConnection);
    (void)QTest::qWaitFor([&] { return rendered >= 3; }, 30000);
    tool.setBrowserVisible(false);
    EXPECT_EQ(tool.thumbJob().worker, nullptr);
    EXPECT_TRUE(tool.items.isEmpty());
    EXPECT_FALSE(stopBackgroundWork.load()); // the flag is given back
    EXPECT_LT(rendered.load(), 41);
}

TEST_F(lutWindowTest, stoppingOneThumbnailJobLeavesAnotherRunningJobToFinish)
{
    REQUIRE_SAMPLE("luts/kdenlive_blue_tint_3D33.cube");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QFile::copy(samplePath("luts/kdenlive_blue_tint_3D33.cube"),
                                imports + QString("/t%1.cube").arg(i, 2, 10, QChar('0'))));
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    // Two browsers, each with a thumbnail job of its own; the second job queues behind the first
    // for the thumbnail lock and so is still running when the first is stopped.
    lutSelectTool first(p, nullptr), second(p, nullptr);
    first.setBrowserVisible(true);
    ASSERT_NE(first.thumbJob().worker, nullptr);
    std::atomic<int> firstRendered{0}, secondRendered{0};
    QObject::connect(
        first.thumbJob().worker, &lutThumbWorker::finishedSingle, first.thumbJob().worker,
        [&](int) { ++firstRendered; }, Qt::DirectConnection);
    (void)QTest::qWaitFor([&] { return firstRendered >= 3; }, 30000);
    second.setBrowserVisible(true);
    lutThumbWorker *secondWorker = second.thumbJob().worker;
    ASSERT_NE(secondWorker, nullptr);
    QObject::connect(
        secondWorker, &lutThumbWorker::finishedSingle, secondWorker, [&](int) { ++secondRendered; },
        Qt::DirectConnection);

    first.setBrowserVisible(false);
    EXPECT_EQ(first.thumbJob().worker, nullptr);
    EXPECT_LT(firstRendered.load(), 41) << "the stopped job ended early";

    ASSERT_TRUE(waitForThumbnails(second));
    EXPECT_EQ(secondRendered.load(), 41) << "the other job was stopped too";
    ASSERT_EQ(second.items.size(), 41);
    // Every LUT tile got its own picture: the ramp through the blue tint differs from the base tile.
    for (lutItem *tile : second.items) {
        ASSERT_FALSE(tile->thumbnailImage.isNull()) << tile->path.toStdString();
        if (tile->id >= 0)
            EXPECT_NE(tile->thumbnailImage, second.items.first()->thumbnailImage) << tile->path.toStdString();
    }
    EXPECT_FALSE(stopBackgroundWork.load());
    second.setBrowserVisible(false);
}

TEST_F(lutWindowTest, importDialogEnablesControlsByFolderName)
{
    writeFile(imports + "/Sub/one.cube", scaledCube(1.0));
    writeFile(imports + "/top.cube", scaledCube(1.0));
    lutImport dialog(nullptr, nullptr);
    dialog.show();
    ASSERT_EQ(dialog.subfolderBox->count(), 2);
    EXPECT_EQ(dialog.fileList->count(), 1); // "." is current: top.cube
    EXPECT_FALSE(dialog.removeSubfolderButton->isEnabled());

    const struct {
        QString text;
        bool create, add, remove;
    } rows[] = {
        {QString(48, 'n'), true, false, false},
        {QString(49, 'n'), false, false, false},
        {".hidden", false, false, false},
        {"a:b", false, false, false},
        {"a/b", false, false, false},
        {"a\\b", false, false, false},
        {"New", true, false, false},
        {"Sub", false, true, false}, // index stays 0
        {".", false, true, false},
    };
    for (const auto &r : rows) {
        dialog.subfolderBox->setEditText(r.text);
        EXPECT_EQ(dialog.createButton->isEnabled(), r.create) << r.text.toStdString();
        EXPECT_EQ(dialog.addButton->isEnabled(), r.add) << r.text.toStdString();
        EXPECT_EQ(dialog.removeSubfolderButton->isEnabled(), r.remove) << r.text.toStdString();
    }
    dialog.subfolderBox->setCurrentIndex(1);
    EXPECT_TRUE(dialog.removeSubfolderButton->isEnabled());
    EXPECT_EQ(dialog.fileList->count(), 1);

    // "." typed over the sub-folder entry must never remove the import folder.
    dialog.subfolderBox->setEditText(".");
    EXPECT_FALSE(dialog.removeSubfolderButton->isEnabled());
    dialog.deleteSubSlot();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QFile::exists(imports + "/top.cube"));
    EXPECT_TRUE(QFile::exists(imports + "/Sub/one.cube"));
    dialog.closeDialog();
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // nothing changed
}

TEST_F(lutWindowTest, importDialogCopiesWithoutOverwritingAndReportsChanges)
{
    writeFile(imports + "/keep.cube", "old");
    writeFile(root + "/src/keep.cube", "new");
    writeFile(root + "/src/fresh.cube", "fresh");
    lutImport dialog(nullptr, nullptr);
    QStringList asked;
    dialog.chooseFiles = [&](const QString &, const QString &folder, const QString &filter) {
        asked << folder;
        EXPECT_EQ(filter, "3d LUT cube files (*.cube)");
        return QStringList{root + "/src/fresh.cube"};
    };
    dialog.show();
    dialog.addFilesSlot({root + "/src/keep.cube"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Could not copy file")) << messages[0].toStdString();
    EXPECT_EQ(readAll(imports + "/keep.cube"), "old");

    // A recent folder opens the file dialog there; the browse entry opens the last import's folder.
    dialog.addFilesSlot({root + "/src"});
    dialog.addFilesSlot({});
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], root + "/src");
    EXPECT_EQ(QDir::cleanPath(QDir::fromNativeSeparators(asked[1])), root + "/src");
    EXPECT_EQ(readAll(imports + "/fresh.cube"), "fresh");
    EXPECT_EQ(dialog.fileList->count(), 2);

    // Creating a folder and removing it: the dialog ends accepted.
    dialog.subfolderBox->setEditText("Made");
    dialog.createSubSlot();
    EXPECT_TRUE(QFileInfo(imports + "/Made").isDir());
    EXPECT_EQ(dialog.subfolderBox->currentText(), "Made");
    EXPECT_TRUE(dialog.removeSubfolderButton->isEnabled());
    answer = mbNo;
    dialog.deleteSubSlot();
    EXPECT_TRUE(QFileInfo(imports + "/Made").isDir());
    answer = mbYes;
    dialog.deleteSubSlot();
    EXPECT_FALSE(QFileInfo::exists(imports + "/Made"));
    EXPECT_TRUE(QFile::exists(imports + "/keep.cube"));
    dialog.closeDialog();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(lutWindowTest, reconnectingThePanelLeavesOthersConnectionsToItsSlider)
{
    // The toolkit's style sheet cache watches each styled widget's end the same way: a cut watch
    // left a dead slider in the cache, polished again by the next style sheet.
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    lutSelectTool tool(p, nullptr);
    auto *panel = new lutGroup(nullptr, p, "3d LUT", &tool);
    QObject watcher;
    bool sliderEndSeen = false;
    QObject::connect(panel->opacitySlider, &QObject::destroyed, &watcher, [&] { sliderEndSeen = true; });
    panel->connectSignals(false);
    panel->connectSignals(true);
    delete panel;
    EXPECT_TRUE(sliderEndSeen);
}

TEST_F(lutWindowTest, panelTurnsChoicesIntoTheLayerRecord)
{
    writeFile(imports + "/good.cube", scaledCube(0.5));
    writeFile(imports + "/bad.cube", "LUT_3D_SIZE 101\n");
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    lutSelectTool tool(p, nullptr);
    lutGroup panel(nullptr, p, "3d LUT", &tool);
    QSignalSpy params(&panel, &lutGroup::paramsChanged);
    QSignalSpy history(&panel, &lutGroup::newToHistory);
    QSignalSpy removed(&panel, &lutGroup::removeLastFromHistory);
    tmSettings_t &record = p->tm.layerSettings[0];
    panel.visibilityButton->setChecked(false);

    // A choice while the panel is off loads the LUT and switches the panel on.
    tool.selectLut(-2, "good.cube");
    EXPECT_EQ(record.lutPath, "good.cube");
    EXPECT_EQ(record.loadedLutPath, "good.cube");
    EXPECT_TRUE(record.lutData.lutUsable);
    EXPECT_TRUE(panel.visibilityButton->isChecked());
    EXPECT_EQ(params.count(), 1);
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.last().at(0).toString(), "<font size='2'>3d LUT</font>: good.cube");
    EXPECT_EQ(tool.barNameLabel->text(), "good.cube, ");
    EXPECT_TRUE(panel.opacitySlider->isEnabled());
    EXPECT_EQ(panel.selectedLutRow->baseName, "good");

    // A file that cannot be read: one error, and the layer keeps the LUT it had, with no new
    // history entry.
    tool.selectLut(-2, "bad.cube");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Error while loading the 3d LUT file")) << messages[0].toStdString();
    EXPECT_EQ(record.lutPath, "good.cube");
    EXPECT_TRUE(record.lutData.lutUsable);
    EXPECT_TRUE(panel.opacitySlider->isEnabled());
    EXPECT_EQ(tool.barNameLabel->text(), "good.cube, ");
    EXPECT_EQ(history.count(), 1);

    // Opacity: two decimals in the history; a reset to the default first removes the last entry.
    tool.selectLut(-2, "good.cube");
    panel.opacitySlider->setValue(0.37);
    EXPECT_DOUBLE_EQ(record.lutOpacity, 0.37);
    EXPECT_EQ(history.last().at(0).toString(), "<font size='2'>3d LUT</font>, Opacity: 0.37");
    EXPECT_EQ(removed.count(), 0);
    emit panel.opacitySlider->valueChanged(true);
    EXPECT_EQ(removed.count(), 1);

    // Live signals render only with live tone mapping on.
    int count = params.count();
    emit panel.opacitySlider->valueChangedLive();
    EXPECT_EQ(params.count(), count);
    store->performance.liveToneMapping = true;
    panel.connectSignals(false);
    panel.connectSignals(true);
    emit panel.opacitySlider->valueChangedLive();
    EXPECT_EQ(params.count(), count + 1);

    // While tone mapping is busy a change neither stores nor renders; it is held, and taken once the
    // pass is over, so that the picture ends on the opacity the slider shows.
    toneMappingBusy = true;
    count = params.count();
    panel.opacitySlider->setValue(0.8);
    EXPECT_DOUBLE_EQ(record.lutOpacity, 0.37);
    EXPECT_EQ(params.count(), count);
    toneMappingBusy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return params.count() > count; }, 30000)) << "the change was dropped";
    EXPECT_DOUBLE_EQ(record.lutOpacity, 0.8);

    // A preset's sample path that would leave the import folder is not fetched from anywhere.
    messages.clear();
    record.lutPath = "Lumetra samples/../../escape.cube";
    panel.update(true, true);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(store->userFolder + "/escape.cube"));
    EXPECT_NE(record.lutPath, "Lumetra samples/../../escape.cube") << "the refused path does not stay";
}

TEST_F(lutWindowTest, typingAFilterScrollsToTheChosenTileAfterTheKeyIsHandled)
{
    // Enough LUTs that the browser must scroll; the layer's LUT is the last of them.
    QStringList names;
    for (int i = 0; i < 24; ++i)
        names << QString("look%1.cube").arg(i, 2, 10, QChar('0'));
    for (const QString &name : names)
        writeFile(imports + "/" + name, scaledCube(0.8));
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    p->tm.layerSettings[0].lutPath = names.last();
    lutSelectTool tool(p, nullptr);
    tool.resize(400, tool.sizeHint().height());
    tool.setBrowserVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    ASSERT_TRUE(waitForThumbnails(tool));
    ASSERT_NE(tool.currentItem, nullptr);
    ASSERT_EQ(tool.currentItem->path, names.last());
    lutItem *chosen = tool.currentItem;
    QWidget *viewport = tool.scrollArea->viewport();
    const auto chosenShown = [&] {
        const QRect at(chosen->mapTo(viewport, QPoint(0, 0)), chosen->size());
        return viewport->rect().contains(at.center());
    };
    // Away from the chosen tile first, so that the filter has somewhere to bring the browser back.
    tool.scrollArea->horizontalScrollBar()->setValue(0);
    ASSERT_FALSE(chosenShown()) << "the strip is too long to show every tile at once";

    // Each key of the filter is handled whole: whatever was waiting in the queue (a click, a
    // finished job) runs after the key, never in the middle of re-laying the tiles.
    tool.filterBox->setFocus();
    int ranInside = 0;
    for (const char key : QByteArray("look")) {
        bool keyDone = false;
        QMetaObject::invokeMethod(
            &tool, [&] { ranInside += keyDone ? 0 : 1; }, Qt::QueuedConnection);
        QTest::keyClick(tool.filterBox, key);
        keyDone = true;
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(ranInside, 0);
    EXPECT_EQ(tool.filterBox->currentText(), "look");
    // Every tile still matches: the chosen one stays chosen and the browser scrolls it into view.
    EXPECT_EQ(tool.currentItem, chosen);
    for (int k = 1; k < tool.items.size(); ++k)
        EXPECT_TRUE(tool.items[k]->isVisible()) << k;
    EXPECT_TRUE(QTest::qWaitFor(chosenShown, 10000)) << "the chosen tile is scrolled into view";
}

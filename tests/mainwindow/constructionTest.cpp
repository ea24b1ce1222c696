#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/debugLog.h"
#include "engine/platform/registrySettings.h"
#include "gui/mainwindow/statusMessageList.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>

namespace
{
/// Positions of the lines in the log, in order; -1 where one is missing or out of order.
int findInOrder(const QString &log, const QStringList &lines)
{
    int at = 0;
    for (const QString &line : lines) {
        const int found = log.indexOf(line, at);
        if (found < 0)
            return -1;
        at = found + line.size() - (line.endsWith(QLatin1Char('\n')) ? 1 : 0);
    }
    return at;
}

presetItem *tileById(mainWindow *w, int id)
{
    for (presetItem *tile : w->presetItems)
        if (tile->id == id)
            return tile;
    return nullptr;
}
} // namespace

using construction = mainWindowFixture;

TEST_F(construction, logsTheFourteenMarksAndCopiesTheDefaultAsLastUsed)
{
    debugLogCapture log;
    mainWindow *w = makeWindow();
    EXPECT_FALSE(w->startupFailed) << w->startupError.toStdString();
    QStringList marks;
    for (int i = 1; i <= 14; ++i)
        marks << "\n" + QString::number(i) + "\n";
    marks << "Preset loading completed\n\n";
    EXPECT_GE(findInOrder(log.text(), marks), 0) << log.text().toStdString();

    // The user folder lacked "___last.lmsx": it is now a copy of the default, shown as the first user tile.
    EXPECT_EQ(readFile(userFolder + "/presets/___last.lmsx"), readFile(shippedDefault()));
    presetItem *last = tileById(w, 0xF000);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->builtIn);
    EXPECT_EQ(last->nameLabel->text(), "last used");

    // Objects the start-up code and the saved window state find by name.
    EXPECT_EQ(w->processingDock->objectName(), "rightTabDock");
    EXPECT_EQ(w->toolsDock->objectName(), "leftTabDock");
    EXPECT_EQ(w->processingTabs->objectName(), "mainTab");
    EXPECT_TRUE(w->toolsDock->isHidden());
    EXPECT_TRUE(w->processingDock->isHidden());
    for (QWidget *tool :
         std::initializer_list<QWidget *>{w->healing, w->crop, w->layers, w->lutSelector, w->statusMessages})
        EXPECT_TRUE(tool->isHidden());
    EXPECT_EQ(w->project->parent(), nullptr) << "the window deletes the project itself";
    ASSERT_EQ(w->loadPhoto.worker, nullptr);
    ASSERT_EQ(w->loadPhoto.thread, nullptr);
    ASSERT_EQ(w->loadPhoto.road, nullptr);
    // Only the current page's tab carries its name.
    const QStringList tabs = {"   1: Generate HDR   ", "   2   ", "   3   "};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->processingTabs->tabText(i), tabs.at(i));
    EXPECT_EQ(w->toolsTabs->tabText(0), "Presets");
    EXPECT_EQ(w->toolsTabs->tabText(1), "History");

    // The task bar and the window switcher take the window's icon in the size they need.
    const QList<QSize> iconSizes = w->windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(256, 256)})
        EXPECT_TRUE(iconSizes.contains(size)) << size.width();
    EXPECT_EQ(w->windowIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

TEST_F(construction, unusableDefaultSettingsReportABadInstallation)
{
    // A missing file falls back to the program's own default, which the test program does not ship;
    // a broken or empty file is read and refused.
    const struct {
        const char *name;
        QByteArray content; // empty name: no file at all
    } cases[] = {
        {"", QByteArray()},
        {"truncated.lmsx", readFile(shippedDefault()).left(200)},
        {"empty.lmsx", QByteArray()},
        {"binary.lmsx", QByteArray("\x00\xff\xfe<Lumetrasettings", 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = root + "/missing/default.lmsx";
        if (*c.name) {
            path = root + "/" + c.name;
            writeFile(path, c.content);
        }
        store->misc.defaultToneMappingSettings = path;
        debugLogCapture log;
        mainWindow *w = makeWindow();
        EXPECT_TRUE(w->startupFailed);
        EXPECT_EQ(w->startupError, "Failed to load default tone mapping settings - bad installation");
        EXPECT_TRUE(log.text().contains("mainWindow::mainWindow: Failed to load default tone mapping settings.\n"));
        if (!*c.name)
            EXPECT_EQ(store->misc.defaultToneMappingSettings,
                      QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx");
        else
            EXPECT_EQ(store->misc.defaultToneMappingSettings, path) << "an existing file is kept";
        // The constructor finished every step even so.
        EXPECT_NE(w->mainMenuBar, nullptr);
        EXPECT_NE(w->statusMessageRow, nullptr);
        window.reset();
        QFile::remove(userFolder + "/presets/___last.lmsx");
    }
}

TEST_F(construction, userPresetTilesTakeGroupsIdsAndSkipUnreadableFiles)
{
    const QByteArray good = readFile(shippedDefault());
    writeFile(userFolder + "/presets/___last.lmsx", good);
    writeFile(userFolder + "/presets/b.lmsx", good);
    writeFile(userFolder + "/presets/broken.lmsx", good.left(120));
    writeFile(userFolder + "/presets/portraits/a.lmsx", good);
    writeFile(userFolder + "/presets/portraits/notes.txt", "not a preset");
    // Nesting this deep once overflowed the document parser's stack at every start.
    const QByteArray deep = "<Lumetrasettings SettingsFileVersion=\"4.6\">" + QByteArray("<x>").repeated(50000) +
                            QByteArray("</x>").repeated(50000) + "</Lumetrasettings>";
    writeFile(userFolder + "/presets/portraits/deep.lmsx", deep);
    debugLogCapture log;
    mainWindow *w = makeWindow();
    ASSERT_FALSE(w->startupFailed);
    // Sorted list: "___last.lmsx", "b.lmsx", "broken.lmsx", "portraits/a.lmsx", "portraits/deep.lmsx";
    // ids are list positions. The grid shows last used first, then the others by file name ("a" before "b").
    QList<int> ids;
    for (presetItem *tile : w->presetItems)
        ids << tile->id;
    EXPECT_EQ(ids, (QList<int>{0xF000, 3, 1}));
    EXPECT_EQ(tileById(w, 1)->nameLabel->text(), "b");
    EXPECT_TRUE(tileById(w, 1)->group.isEmpty());
    EXPECT_EQ(tileById(w, 3)->nameLabel->text(), "a");
    EXPECT_EQ(tileById(w, 3)->group, "portraits");
    EXPECT_EQ(tileById(w, 3)->path, userFolder + "/presets/portraits/a.lmsx");
    EXPECT_FALSE(tileById(w, 3)->builtIn);
    EXPECT_TRUE(log.text().contains("Group: 'portraits'\n"));
    // The broken file was left as it was.
    EXPECT_EQ(readFile(userFolder + "/presets/broken.lmsx"), good.left(120));
    EXPECT_TRUE(log.text().contains("nested deeper than 256 levels")) << log.text().toStdString();
    EXPECT_EQ(readFile(userFolder + "/presets/portraits/deep.lmsx"), deep);
}

TEST_F(construction, unreadableLastUsedFallsBackToTheDefaultWithoutError)
{
    writeFile(userFolder + "/presets/___last.lmsx", "<Lumetrasettings");
    store->misc.useLastPresetAsDefault = true;
    debugLogCapture log;
    mainWindow *w = makeWindow();
    EXPECT_FALSE(w->startupFailed);
    EXPECT_TRUE(w->startupError.isEmpty());
    EXPECT_EQ(tileById(w, 0xF000), nullptr) << "the unreadable file gets no tile";
}

TEST_F(construction, presetFilterRestoresTheSavedUserGroupOrTheFirstEntry)
{
    store->misc.presetFilterOption = 2;
    store->misc.presetFilterUserGroup = "no such group";
    mainWindow *w = makeWindow();
    EXPECT_EQ(w->presetFilterGroup->checkedId(), 2);
    EXPECT_TRUE(w->userPresetsButton->isChecked());
    EXPECT_LE(w->presetGroupCombo->currentIndex(), 0);
}

TEST_F(construction, panelOpenStatesComeFromTheRegistryKey)
{
    {
        auto key = openRegistryKey();
        key->setValue("ToolBox/Histogram", false);
        key->setValue("ToolBox/3dLUT", false);
        key->remove("ToolBox/ToneCurve");
    }
    mainWindow *w = makeWindow();
    EXPECT_TRUE(w->toneCurvePanel->opened);
    EXPECT_FALSE(w->histogramPanel->opened);
    EXPECT_FALSE(w->lutPanel->opened);
    EXPECT_TRUE(w->vignettePanel->opened);
    auto key = openRegistryKey();
    key->remove("ToolBox/Histogram");
    key->remove("ToolBox/3dLUT");
}

TEST_F(construction, inputFilesAreOpenedOnlyOnceTheEventLoopRuns)
{
    for (const bool withFiles : {false, true}) {
        SCOPED_TRACE(withFiles);
        // A file of no known kind: the slot runs and stops before adding anything.
        startupParams.inputPhotos = withFiles ? QStringList{root + "/a.xyz"} : QStringList();
        debugLogCapture log;
        mainWindow *w = makeWindow();
        EXPECT_EQ(w->workspace->startHint, !withFiles);
        EXPECT_FALSE(log.text().contains("loadOnStartupSlot")) << "queued, not called at once";
        QCoreApplication::processEvents();
        EXPECT_EQ(log.text().contains("loadOnStartupSlot: 1 file(s)"), withFiles);
        window.reset();
    }
}

TEST_F(construction, processingTabsMinimumWidthFollowsTheScale)
{
    const struct {
        int scaleMode;
        int expected;
    } cases[] = {{1, 283}, {2, 305}, {4, 366}};
    for (const auto &c : cases) {
        store->userInterface.activeScale = c.scaleMode;
        mainWindow *w = makeWindow();
        EXPECT_EQ(w->processingTabs->minimumWidth(), c.expected) << c.scaleMode;
        window.reset();
    }
}

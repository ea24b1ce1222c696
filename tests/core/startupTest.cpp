/*
 * Exercises the steps of program start one by one, without running main: command-line switches,
 * the toolkit version check, the OpenGL probe, translations, the preset folder and the placing of
 * the main window. Many of these steps report through process-wide state, such as environment
 * variables, the settings file, the debug log and global pointers. The tests therefore put known
 * values there first, call one step, and read the same places back. What a test leaves in that
 * state is visible to the tests after it, which is why fixtures and test ends clean up.
 */
#include "gui/core/startup.h"
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/myDockWidget.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <vector>

namespace
{
// Arguments as main receives them, program path first.
struct argv_t {
    std::vector<QByteArray> texts;
    std::vector<char *> pointers;
    explicit argv_t(const std::vector<const char *> &arguments)
    {
        texts.emplace_back("lumetra");
        for (const char *a : arguments)
            texts.emplace_back(a);
        // Pointers are taken in a second pass, after texts has stopped growing, so that each one
        // refers to the bytes of an array in its final place.
        for (QByteArray &t : texts)
            pointers.push_back(t.data());
        // The closing null follows the argv convention. It is not counted, because switches()
        // takes the argument count from texts.
        pointers.push_back(nullptr);
    }
    startupSwitches_t switches() { return readStartupSwitches(int(texts.size()), pointers.data()); }
};

// An absent value comes back as an invalid QVariant, which lets the tests tell "nothing stored"
// from a stored 0.
QVariant storedPixelRatio()
{
    return openRegistryKey()->value("UserInterface/PixelRatio_v2");
}

class startupScaleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved = qgetenv("QT_SCALE_FACTOR");
        openRegistryKey()->remove("UserInterface/PixelRatio_v2");
        // A marker no factor could produce: if it is still there afterwards, applyScaleSwitch did
        // not write the variable.
        qputenv("QT_SCALE_FACTOR", "untouched");
    }
    void TearDown() override
    {
        qputenv("QT_SCALE_FACTOR", saved);
        openRegistryKey()->remove("UserInterface/PixelRatio_v2");
    }
    QByteArray saved;
};
} // namespace

TEST_F(startupScaleTest, scaleSwitchSetsEnvironmentAndStoresFactor)
{
    struct scaleCase {
        std::vector<const char *> arguments;
        const char *environment;
        QVariant stored; ///< invalid: nothing stored
    };
    // The variable and the stored value are judged separately. A factor of 0.2 is stored but
    // leaves the variable alone, 3 and -1 change neither, and 0 is stored while the variable is
    // emptied. A -scale without a value still counts as the switch, so the stored value is not
    // consulted and the marker stays.
    const std::vector<scaleCase> cases = {
        {{"-scale", "1.5"}, "1.50", 1.5},
        {{"-SCALE", "2"}, "2.00", 2.0},
        {{"-scale", "0.3"}, "0.30", 0.3},
        {{"-scale", "0"}, "", 0.0},
        {{"-scale", "zoom"}, "", 0.0}, // no number counts as 0
        {{"-scale", "0.2"}, "untouched", 0.2},
        {{"-scale", "3"}, "untouched", QVariant()},
        {{"-scale", "-1"}, "untouched", QVariant()},
        {{"x.jpg", "-scale"}, "untouched", QVariant()},
        {{"-scale=1.5"}, "", QVariant()}, // no switch: the (absent) stored value clears the variable
    };
    for (const scaleCase &c : cases) {
        // Every row needs the marker and an empty store again: the row for 0.2 leaves its factor
        // behind, and the next row expects none.
        SetUp();
        argv_t args(c.arguments);
        applyScaleSwitch(args.switches());
        const QByteArray first = args.texts.size() > 1 ? args.texts[1] : QByteArray();
        EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray(c.environment)) << first.constData();
        const QVariant stored = storedPixelRatio();
        EXPECT_EQ(stored.isValid(), c.stored.isValid()) << first.constData();
        if (c.stored.isValid())
            EXPECT_DOUBLE_EQ(stored.toDouble(), c.stored.toDouble()) << first.constData();
    }
}

TEST_F(startupScaleTest, storedSmallFactorAppliesAtNextStart)
{
    argv_t withScale({"-scale", "0.2"});
    applyScaleSwitch(withScale.switches());
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("untouched"));
    // Without the switch the stored factor is used, so the 0.2 that had no effect on the variable
    // a moment ago now reaches it.
    argv_t without({});
    applyScaleSwitch(without.switches());
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("0.20"));
    openRegistryKey()->setValue("UserInterface/PixelRatio_v2", "nonsense");
    applyScaleSwitch(without.switches());
    // A null QByteArray equals an empty one, so this holds whether the variable is empty or unset.
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray());
}

TEST(startupSwitches, noHighDpiInAnyCaseButOnlyAlone)
{
    const QByteArray saved = qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    argv_t upper({"-NOHIDPI", "-noopengl"});
    applyToolkitSwitches(upper.switches());
    EXPECT_TRUE(noHighDpiScaling);
    EXPECT_EQ(qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR"), QByteArray("0"));
    // The whole argument has to match, not just its beginning; a near miss also sets the flag and
    // the variable back to the scaling state.
    argv_t appended({"-nohidpi2", "-noopengl"});
    applyToolkitSwitches(appended.switches());
    EXPECT_FALSE(noHighDpiScaling);
    EXPECT_EQ(qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR"), QByteArray("1"));
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", saved);
    // The flag is a global that outlives this test.
    noHighDpiScaling = false;
}

TEST(startupQtVersion, comparesMajorMinorPatch)
{
    struct versionCase {
        const char *running;
        const char *required;
        bool tooOld;
    };
    // Missing or unreadable parts count as 0: "5.15" equals 5.15.0 but is older than 5.15.1, and
    // "5.15.x" satisfies 5.15.0. An empty running version is thus older than 5.15.8, and an empty
    // requirement is met by 5.15.8.
    const versionCase cases[] = {
        {"5.15.8", "5.15.17", true}, {"5.15.17", "5.15.8", false}, {"5.15.8", "5.15.8", false},
        {"5.14.2", "5.15.0", true},  {"6.0.0", "5.15.17", false},  {"5.15", "5.15.0", false},
        {"5.15", "5.15.1", true},    {"", "5.15.8", true},         {"5.15.8", "", false},
        {"5.15.x", "5.15.0", false}, {"4.8.7", "5.0.0", true},
    };
    for (const versionCase &c : cases)
        EXPECT_EQ(qtVersionTooOld(c.running, c.required), c.tooOld) << c.running << " vs " << c.required;
    // One number per version makes the comparison numeric: 5.15.8 gives 331528 and 5.15.17 gives
    // 331537, whereas compared as text "8" would sort after "17".
    EXPECT_EQ(qtVersionNumber("5.15.17"), 5 * 65536 + 15 * 256 + 17);
    EXPECT_FALSE(qtVersionTooOld(qVersion(), builtQtVersion()));
}

TEST(startupQtVersion, newEnoughToolkitPassesQuietly)
{
    // The required version comes first here and the running one second, the reverse of
    // qtVersionTooOld. Returning at all is the success, since a refusal ends the process.
    checkQtVersion("5.15.8", "5.15.17", "lumetra");
    SUCCEED();
}

// The box is answered by a timer that reports its title and text on standard error; qFatal then
// ends the process with the same text.
TEST(startupQtVersionDeathTest, oldToolkitShowsBoxAndEndsTheProcess)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    auto run = [] {
        // Queued before the check starts, the timer can fire only once the message box runs its
        // own event loop, and by then the box is the active modal widget.
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Standard error is the stream EXPECT_DEATH matches against, so the box has to be
            // described there.
            fprintf(stderr, "box '%s': %s [%s]\n", qPrintable(box->windowTitle()), qPrintable(box->text()),
                    box->button(QMessageBox::Abort) ? "Abort" : "no Abort");
            // Closing the box ends its loop; otherwise the child process would wait for a click
            // and never get to qFatal.
            box->done(QMessageBox::Abort);
        });
        checkQtVersion("5.15.17", "5.15.8", "lumetra");
    };
    EXPECT_DEATH(run(), "box 'Incompatible Qt Library Error': Executable 'lumetra' requires Qt 5\\.15\\.17, found "
                        "Qt 5\\.15\\.8\\. \\[Abort\\].*Executable 'lumetra' requires Qt 5\\.15\\.17, found Qt "
                        "5\\.15\\.8\\.");
}

// Sends the debug log to a fresh scratch folder for each test, so that logLines() returns just
// what the tested step wrote.
class startupLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = scratchDir();
        auto key = openRegistryKey();
        key->setValue("LogToFile", 2);
        key->setValue("Installer/UserFolder", folder);
        key->sync();
        // The log is reset after the settings are stored, so that it starts over with the new
        // folder and mode; TearDown keeps the same order.
        resetDebugLog();
    }
    void TearDown() override
    {
        openRegistryKey()->setValue("LogToFile", 1);
        resetDebugLog();
    }
    QStringList logLines()
    {
        QFile file(folder + "/Lumetra3_debug_log.txt");
        // A missing file reads as no lines, so a test that expects silence passes whether or not
        // the log file was created.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString folder;
};

// A probe that could make no context hands on a null version: that is one log line and desktop
// OpenGL switched off, never a null string passed to the log.
TEST_F(startupLogTest, openGlVersionWithoutContextIsOneLine)
{
    EXPECT_FALSE(openGlVersionUsable(nullptr));
    EXPECT_FALSE(openGlVersionUsable(""));
    EXPECT_EQ(logLines(), QStringList({"OpenGL context could not be made, continuing without desktop OpenGL",
                                       "OpenGL context could not be made, continuing without desktop OpenGL"}));
}

TEST_F(startupLogTest, openGlVersionOneIsTurnedOff)
{
    // The leading number decides: this text is refused although 2.1 appears in the parentheses.
    EXPECT_FALSE(openGlVersionUsable("1.4 (2.1 Mesa 22.3.6)"));
    EXPECT_TRUE(openGlVersionUsable("4.5 (Core Profile) Mesa 22.3.6"));
    EXPECT_EQ(logLines(), QStringList({"OpenGL version: 1.4 (2.1 Mesa 22.3.6)",
                                       "OpenGL version is unsupported (too low)! Turning off.",
                                       "OpenGL version: 4.5 (Core Profile) Mesa 22.3.6"}));
}

TEST_F(startupLogTest, openGlProbeOffscreenContinues)
{
    const bool usable = probeOpenGl();
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "Checking OpenGL...");
    // Whether the probe succeeds depends on the machine, so either outcome is accepted and the
    // attribute is checked only after a failure.
    if (!usable)
        EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL));
}

TEST_F(startupLogTest, englishLoadsNoTranslation)
{
    startupTranslators_t english;
    installTranslations(english, "en", folder);
    EXPECT_TRUE(logLines().isEmpty());
    startupTranslators_t german;
    // The folder holds neither file. The missing program translation does not stop the search for
    // the toolkit's own, hence two messages after the loading line.
    installTranslations(german, "de", folder);
    EXPECT_EQ(logLines(), QStringList({"Loading translation: de...", "Translation file not found (lang_de.qm)!",
                                       "Translation file not found (qtbase_de.qm)!"}));
}

TEST_F(startupLogTest, uncreatablePresetFolderIsOnlyLogged)
{
    // A plain file stands where a folder is needed, so creating presets below it fails whatever
    // rights the user has.
    QFile blocker(folder + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ensurePresetFolder(folder + "/blocked");
    ensurePresetFolder(folder);
    EXPECT_TRUE(QFileInfo(folder + "/presets").isDir());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1), "Unable to create user dir path: " + folder + "/blocked/presets");
}

TEST(startupGeometry, savedRectangleNeedsOverlapAndATopInside)
{
    const QRect area(0, 40, 1600, 900);
    // The default size is 800 x 570: x = (1600 - 800) / 2 = 400 and y = 40 + (900 - 570) / 2 =
    // 205.
    const QRect centred(400, 205, 800, 570);
    EXPECT_EQ(centredWindowRect(area), centred);
    struct geometryCase {
        QRect saved;
        bool kept;
    };
    // The area ends at x = 1600 and y = 940. A left edge at 1500 leaves 100 pixels of overlap and
    // is kept, one more pixel to the right is not; a top edge at 841 leaves 940 - 841 = 99 and is
    // refused.
    const geometryCase cases[] = {
        {QRect(100, 100, 800, 600), true},      {QRect(1501, 100, 800, 600), false}, // 99 pixels of overlap across
        {QRect(1500, 100, 800, 600), true},     {QRect(100, 841, 800, 600), false},  // 99 pixels of overlap down
        {QRect(100, 34, 800, 600), false},                                           // top 6 pixels above the area
        {QRect(100, 35, 800, 600), true},                                            // top exactly 5 pixels above
        {QRect(-5000, -5000, 800, 600), false},
    };
    for (const geometryCase &c : cases)
        EXPECT_EQ(restoredWindowRect(c.saved, area), c.kept ? c.saved : centred) << c.saved.x() << "," << c.saved.y();
    // The spare pixel of an odd size is lost in the integer division, so the window starts at the
    // area's corner.
    EXPECT_EQ(centredWindowRect(QRect(0, 0, 801, 571)), QRect(0, 0, 800, 570));
}

TEST(startupGeometry, screenIndexBeyondTheScreensIsThePrimary)
{
    // Arguments are the saved index, the number of screens and the primary index. The primary
    // differs from the saved index in each call, so the result shows which of the two was chosen.
    EXPECT_EQ(chooseScreenIndex(1, 2, 0), 1);
    EXPECT_EQ(chooseScreenIndex(2, 2, 1), 1);
    EXPECT_EQ(chooseScreenIndex(-1, 3, 2), 2);
}

TEST(startupGeometry, savedKeysOfAnotherTypeGiveDefaults)
{
    auto key = openRegistryKey();
    key->setValue("WindowGeometry", "not a rectangle");
    key->setValue("Screen", "first");
    // One valid key among unusable ones shows that each value falls back on its own instead of the
    // whole state being dropped.
    key->setValue("LeftDockGeometry", QRect(1, 2, 300, 400));
    key->setValue("WindowMaximized", false);
    key->sync();
    const savedWindowState_t saved = readSavedWindowState();
    EXPECT_EQ(saved.geometry, QRect(0, 0, 800, 570));
    EXPECT_EQ(saved.screen, -1);
    EXPECT_EQ(saved.leftDockGeometry, QRect(1, 2, 300, 400));
    EXPECT_FALSE(saved.maximized);
    for (const char *name : {"WindowGeometry", "Screen", "LeftDockGeometry", "WindowMaximized"})
        key->remove(name);
}

TEST(startupGeometry, mainWindowPlacedMaximisedOrAsSaved)
{
    // The window reads the settings store while it is built.
    std::unique_ptr<programOptionsSettings> store(new programOptionsSettings());
    // This must be set before a mainWindow is built. Each window below lives in its own block, so
    // it is gone before the pointer is cleared at the end.
    settingsStore = store.get();
    store->userFolder = scratchDir();
    const projectComponents_t savedComponents = projectComponents();
    // The factory hands out a null daemon, so no exiftool is started for these windows; the saved
    // components are put back at the end.
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        mainWindow window;
        // The offscreen screen is smaller than the window's own minimum size.
        window.setMinimumSize(0, 0);
        savedWindowState_t saved;
        saved.maximized = true;
        placeMainWindow(&window, saved, area);
        EXPECT_TRUE(window.maximized);
        EXPECT_EQ(window.geometry(), area);
        // While the window is maximised, restoreRect holds the place toggleSize() returns it to.
        EXPECT_EQ(window.restoreRect, centredWindowRect(area));
        EXPECT_TRUE(window.processingDock->isVisible());
        window.toggleSize();
        EXPECT_FALSE(window.maximized);
        EXPECT_EQ(window.geometry(), centredWindowRect(area));
    }
    {
        mainWindow window;
        window.setMinimumSize(0, 0);
        savedWindowState_t saved;
        saved.maximized = false;
        // Large enough for what the window holds, small enough for the offscreen screen.
        saved.geometry = QRect(area.x() + 10, area.y() + 10, 760, 580);
        saved.leftDockFloating = true;
        saved.leftDockGeometry = QRect(area.x() + 20, area.y() + 30, 250, 300);
        placeMainWindow(&window, saved, area);
        EXPECT_FALSE(window.maximized);
        EXPECT_EQ(window.geometry(), saved.geometry);
        EXPECT_EQ(window.restoreRect, saved.geometry);
        // The left dock's saved state belongs to toolsDock and the right dock's to processingDock,
        // which was not saved as floating and stays docked.
        EXPECT_TRUE(window.toolsDock->isFloating());
        EXPECT_FALSE(window.processingDock->isFloating());
        EXPECT_EQ(window.toolsDock->geometry(), saved.leftDockGeometry);
    }
    {
        // A settings file that floats both docks far out of sight: they come back onto the screen.
        mainWindow window;
        window.setMinimumSize(0, 0);
        savedWindowState_t saved;
        saved.geometry = QRect(area.x() + 10, area.y() + 10, 760, 580);
        saved.leftDockFloating = saved.rightDockFloating = true;
        // One dock lies far to the upper left, the other 5000 pixels past the right edge, so both
        // directions of the correction are covered.
        saved.leftDockGeometry = QRect(-3000000, -3000000, 250, 300);
        saved.rightDockGeometry = QRect(area.right() + 5000, area.y(), 250, 300);
        placeMainWindow(&window, saved, area);
        for (QDockWidget *dock :
             {static_cast<QDockWidget *>(window.toolsDock), static_cast<QDockWidget *>(window.processingDock)}) {
            EXPECT_TRUE(dock->isFloating());
            // The whole dock must lie inside the area, not just a corner of it, and it must still
            // float rather than be docked again.
            EXPECT_TRUE(area.contains(dock->geometry()))
                << dock->geometry().x() << "," << dock->geometry().y() << " " << dock->width() << "x" << dock->height();
        }
    }
    projectComponents() = savedComponents;
    settingsStore = nullptr;
}

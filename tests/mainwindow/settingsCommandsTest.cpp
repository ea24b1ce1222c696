/*
 * Drives loading, saving and resetting of tone mapping settings through the main window's slots,
 * then compares the panels, the layer records and the files with each other. Most cases write a
 * record with unusual values to a file, load it and look for those values on the other side.
 * Message boxes and file dialogs are replaced by hooks, so a case supplies the dialog's answer and
 * reads the error texts from a list. The dialog hook is static and shared by all windows, so it is
 * reset after each case.
 */
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/debugLog.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/histogramTool.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/noWheelDoubleSpinBox.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toneCurveTool.h"
#include "gui/ui/toneCurveToolArea.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

namespace
{
/// A record far from the defaults in every field the panels show.
tmSettings_t distinctSettings()
{
    tmSettings_t s = defaultSettings();
    s.compression = 2.5;
    s.gamma = 1.7;
    s.lcStrength = 0.6;
    s.lcRange = 0.8;
    s.maskOpShadows = 0.45;
    s.sharpness = 0.9;
    // One curve differs from identity, with a knot at (0.25, 0.6). Its slope is 2.4 before the
    // knot and about 0.53 after it, so a table sampled from the wrong curve or with another
    // interpolation shows up.
    s.curve[2].identity = false;
    s.curve[2].type = 1;
    s.curve[2].points = {QPointF(0, 0), QPointF(0.25, 0.6), QPointF(1, 1)};
    // Seen in the levels tool as its lock being off.
    s.autoClipping = false;
    s.blackClipPercent = s.blackClipPercentActual = 0.5;
    s.whiteClipPercent = s.whiteClipPercentActual = 0.7;
    s.blackPointValue = 0.05;
    s.whitePointValue = 0.9;
    s.vignetteAmount = 0.4;
    s.vignetteSize = 1.5;
    s.temperature = 1.3;
    return s;
}
} // namespace

// Collects the text of each message box and answers it with mbOk. An empty list after a command
// therefore means that it reported nothing.
class settingsCommands : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            boxes << msg.text;
            return int(mbOk);
        });
    }
    void TearDown() override
    {
        setBatchMessageHook(batchMessageHook_t());
        // The cases install lambdas that refer to their own local variables, so a hook left in
        // place would reach dead objects when a later case opens a dialog.
        mainWindow::settingsFileDialogHook = nullptr;
        mainWindowFixture::TearDown();
    }

    QString writeSettings(const QString &name, const tmSettings_t &s)
    {
        const QString path = root + "/" + name;
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is recorded and the path is returned anyway.
        EXPECT_TRUE(saveSettingsFile(path, s));
        return path;
    }

    QStringList boxes;
};

TEST_F(settingsCommands, loadingAFileFillsPanelsRecordAndTables)
{
    mainWindow *w = makeWindow();
    const QString path = writeSettings("look.lmsx", distinctSettings());
    // Kept as a reference: the load is expected to change this very record, and the checks below
    // read the new values through it.
    tmSettings_t &r = w->project->tm.layerSettings[w->project->tm.currentLayer];
    // Cleared so that the check after the load proves that loading sets it.
    r.ready = false;
    w->loadSettingsSlot(path, true);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    EXPECT_TRUE(r.ready);
    EXPECT_DOUBLE_EQ(r.compression, 2.5);
    EXPECT_DOUBLE_EQ(r.gamma, 1.7);
    EXPECT_DOUBLE_EQ(r.maskOpShadows, 0.45);
    EXPECT_DOUBLE_EQ(w->toneMappingPanel->sliders[tonemappingGroup::compressionRow]->value(), 2.5);
    EXPECT_DOUBLE_EQ(w->toneMappingPanel->sliders[tonemappingGroup::sharpnessRow]->value(), 0.9);
    // The green curve reached the editor and its table, sampled as a plain linear curve.
    toneCurveToolArea *green = w->toneCurvePanel->curveEditor->areas[2];
    EXPECT_EQ(green->mode, 1);
    EXPECT_EQ(green->knots.size(), 3);
    EXPECT_TRUE(green->modified);
    // The samples cover both ends and both segments. For 8192 the first segment gives 8192 * 2.4 =
    // 19660.8, rounded to 19661. 16384 lies just past the knot at 0.25 and already uses the second
    // segment, which gives 39321.
    for (int k : {0, 8192, 16384, 40000, 65535}) {
        const double x = k / 65535.0;
        const double y = x <= 0.25 ? x * 0.6 / 0.25 : 0.6 + (x - 0.25) * 0.4 / 0.75;
        EXPECT_EQ(r.curveTable[2][k], uint16_t(std::floor(65535 * y + 0.5))) << k;
    }
    EXPECT_EQ(r.curveTable[1][16384], 16384) << "identity curves stay identity";
    // Output tables follow the loaded gamma.
    EXPECT_NEAR(r.outputTable[0][32768], std::pow(32768.0 / 65535, 1 / 1.7), 1e-3);
    // Levels: lock off, percentages shown, points in the tool.
    histogramTool *levels = w->histogramPanel->levelsEditor;
    EXPECT_FALSE(levels->locked);
    EXPECT_NEAR(levels->blackClipBox->value(), 0.5, 1e-6);
    EXPECT_NEAR(levels->whiteClipBox->value(), 0.7, 1e-6);
    EXPECT_DOUBLE_EQ(r.blackPointValue, 0.05);
    // Vignette and colour values reach every existing layer and the record.
    EXPECT_DOUBLE_EQ(r.vignetteAmount, 0.4);
    EXPECT_DOUBLE_EQ(r.temperature, 1.3);
    EXPECT_DOUBLE_EQ(w->vignettePanel->amountSlider->value(), 0.4);
    // The Local Contrast strength enables its rows.
    EXPECT_TRUE(w->toneMappingPanel->sliders[tonemappingGroup::lcRangeRow]->isEnabledTo(w->toneMappingPanel));
    // The panel switches are on afterwards.
    EXPECT_TRUE(w->vignettePanel->visibilityButton->isChecked());

    // A strength of 0 disables them again.
    tmSettings_t flat = distinctSettings();
    // The strength governs the range row but not the micro row, which has to stay usable at 0.
    flat.lcStrength = 0;
    w->loadSettingsSlot(writeSettings("flat.lmsx", flat));
    EXPECT_FALSE(w->toneMappingPanel->sliders[tonemappingGroup::lcRangeRow]->isEnabledTo(w->toneMappingPanel));
    EXPECT_TRUE(w->toneMappingPanel->sliders[tonemappingGroup::lcMicroRow]->isEnabledTo(w->toneMappingPanel));
}

TEST_F(settingsCommands, brokenFilesShowTheirErrorAndLeaveTheRecord)
{
    mainWindow *w = makeWindow();
    const QString good = writeSettings("good.lmsx", distinctSettings());
    // A good load comes first, so that record and slider hold 2.5. Any reset or partial load by a
    // broken file would then change a value that is checked.
    w->loadSettingsSlot(good);
    tmSettings_t &r = w->project->tm.layerSettings[w->project->tm.currentLayer];
    ASSERT_DOUBLE_EQ(r.compression, 2.5);

    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray older = bytes;
    older.replace("SettingsFileVersion=\"4.6\"", "SettingsFileVersion=\"3.9\"");
    // If the version text were not found, the older case would hold a valid file, so the test
    // stops here.
    ASSERT_NE(older, bytes);
    // Content that cannot be read as settings gives the loading error. Well-formed XML with an old
    // version or another root element gives the version error.
    const struct {
        const char *name;
        QByteArray content;
        const char *message;
    } cases[] = {
        {"truncated.lmsx", bytes.left(bytes.size() / 2), "Error while loading the settings file."},
        {"noise.lmsx", QByteArray(300, '\x07'), "Error while loading the settings file."},
        {"older.lmsx", older, "Error! Wrong version of the settings file."},
        {"missing.lmsx", QByteArray(), "Error while loading the settings file."},
        {"broken.lmpx", QByteArray("LMPX but not really"), "Error while loading the settings file."},
        {"project.lmsx", QByteArray("<?xml version=\"1.0\"?><Lumetraproject/>"),
         "Error! Wrong version of the settings file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + "/" + c.name;
        // Empty content stands for a file that does not exist, as in the missing.lmsx case.
        if (!c.content.isEmpty())
            writeFile(path, c.content);
        boxes.clear();
        w->loadSettingsSlot(path);
        // Each broken file must produce exactly one box, which is why the list is cleared before
        // every load.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().startsWith(c.message)) << boxes.first().toStdString();
        EXPECT_DOUBLE_EQ(r.compression, 2.5);
        EXPECT_DOUBLE_EQ(w->toneMappingPanel->sliders[tonemappingGroup::compressionRow]->value(), 2.5);
    }
    // The file itself is left as it was.
    EXPECT_EQ(readFile(good), bytes);
}

TEST_F(settingsCommands, lockedVignetteSurvivesAPresetButNotALayerSwitch)
{
    mainWindow *w = makeWindow();
    // Two layers are enabled so that the case can tell whether values reach both or just the
    // current one.
    w->project->tm.layerEnabled[0] = true;
    w->project->tm.layerEnabled[3] = true;
    vignetteGroup *vignette = w->vignettePanel;
    // With the lock on, a loaded preset leaves the vignette alone. The file holds an amount of
    // 0.4, but -0.6 has to remain in both layers and on the slider.
    vignette->lockButton->setChecked(true);
    vignette->amountSlider->setValue(-0.6);
    vignette->roundnessSlider->setValue(0.3);
    const QString path = writeSettings("preset.lmsx", distinctSettings());
    w->loadSettingsSlot(path, true);
    for (int layer : {0, 3}) {
        SCOPED_TRACE(layer);
        EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[layer].vignetteAmount, -0.6);
        EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[layer].vignetteRoundness, 0.3);
    }
    EXPECT_DOUBLE_EQ(vignette->amountSlider->value(), -0.6);
    // The unlocked colour adjustment took the preset's value.
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[0].temperature, 1.3);

    // A selected layer or history entry overrides the lock.
    tmSettings_t record = distinctSettings();
    // Takes the record directly instead of through a file, and here the locked slider must move
    // from -0.6 to 0.4.
    applySettingsToPanels(w, &record, true);
    EXPECT_DOUBLE_EQ(vignette->amountSlider->value(), 0.4);
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[3].vignetteAmount, 0.4);
}

TEST_F(settingsCommands, historyTextsOfLoads)
{
    const QString def = root + "/presets/default.lmsx";
    const struct {
        bool byName;
        QString path, text;
    } cases[] = {
        {true, def, "Default settings"},
        {false, def, "Default settings"},
        {true, root + "/user/presets/___last.lmsx", "Preset: last used"},
        {true, root + "/user/presets/Vivid.lmsx", ""},
        {false, root + "/mine/Vivid.lmsx", "Settings: Vivid.lmsx"},
        {false, root + "/mine/___last.lmsx", "Settings: ___last.lmsx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsLoadHistoryText(c.byName, c.path, def), c.text) << c.path.toStdString();
}

TEST_F(settingsCommands, saveAppendsTheSuffixAndReportsUnwritableFolders)
{
    mainWindow *w = makeWindow();
    w->project->tm.layerSettings[w->project->tm.currentLayer].compression = 3.25;
    QString answer;
    QString seenFolder;
    // Returns whatever answer holds at the time of the call, so each step sets the variable and
    // then runs the slot.
    mainWindow::settingsFileDialogHook = [&](bool save, const QString &, const QString &folder, const QString &filter) {
        EXPECT_TRUE(save);
        EXPECT_EQ(filter, "Lumetra settings (*.lmsx)");
        seenFolder = folder;
        return answer;
    };
    // The suffix is added unless the name already ends in it, in upper or lower case. The .v2 in
    // dotted.v2 is part of the name, so the result is dotted.v2.lmsx.
    const struct {
        QString chosen, written;
    } cases[] = {
        {root + "/plain", root + "/plain.lmsx"},
        {root + "/upper.LMSX", root + "/upper.LMSX"},
        {root + "/dotted.v2", root + "/dotted.v2.lmsx"},
    };
    for (const auto &c : cases) {
        answer = c.chosen;
        w->saveSettingsSlot();
        EXPECT_TRUE(QFileInfo::exists(c.written)) << c.written.toStdString();
        // Reading into a fresh default record shows that 3.25 came from the file.
        tmSettings_t back = defaultSettings();
        EXPECT_EQ(loadSettingsFile(c.written, false, &back, true), settingsFileLoaded);
        EXPECT_DOUBLE_EQ(back.compression, 3.25);
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/upper.LMSX.lmsx"));
    // The next dialog starts in the folder of the last file.
    w->saveSettingsSlot();
    EXPECT_EQ(QDir(seenFolder), QDir(root));

    // Cancelled: nothing written, nothing shown.
    answer.clear();
    boxes.clear();
    w->saveSettingsSlot();
    EXPECT_TRUE(boxes.isEmpty());

    // The name already has its suffix, so the path in the message can be compared with the answer
    // unchanged.
    answer = root + "/no such folder/x.lmsx";
    w->saveSettingsSlot();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Cannot write file: " + answer)) << boxes.first().toStdString();
}

TEST_F(settingsCommands, loadDialogStartsInUserPresetsAndTakesProjects)
{
    mainWindow *w = makeWindow();
    QString seenFolder, seenFilter;
    QString answer;
    mainWindow::settingsFileDialogHook = [&](bool save, const QString &title, const QString &folder,
                                             const QString &filter) {
        EXPECT_FALSE(save);
        EXPECT_EQ(title, "Load tone mapping settings");
        seenFolder = folder;
        seenFilter = filter;
        return answer;
    };
    // With no remembered file the dialog has to fall back to the user's preset folder.
    store->openSaveDialogs.openSaveSettingsLast.clear();
    w->loadSettingsSlot();
    EXPECT_EQ(seenFolder, userFolder + "/presets");
    EXPECT_EQ(seenFilter, "Lumetra settings and projects (*.lmsx; *.lmpx)");
    EXPECT_TRUE(store->openSaveDialogs.openSaveSettingsLast.isEmpty()) << "a cancelled dialog remembers nothing";

    answer = writeSettings("chosen.lmsx", distinctSettings());
    w->loadSettingsSlot();
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[w->project->tm.currentLayer].compression, 2.5);
    ASSERT_FALSE(store->openSaveDialogs.openSaveSettingsLast.isEmpty());
    // The newest file is at the front of the list, and the path is the first item of its entry.
    EXPECT_EQ(store->openSaveDialogs.openSaveSettingsLast.first().first(), answer);

    // An existing file as the starting path is loaded without a dialog.
    seenFolder.clear();
    tmSettings_t other = distinctSettings();
    other.compression = 0.75;
    // The hook would fill seenFolder, so its staying empty proves that no dialog was opened. The
    // value 0.75 differs from the 2.5 loaded before, so the file was really read.
    w->loadSettingsSlot(QString(), false, writeSettings("start.lmsx", other));
    EXPECT_TRUE(seenFolder.isEmpty());
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[w->project->tm.currentLayer].compression, 0.75);
}

TEST_F(settingsCommands, defaultFallsBackToTheShippedFile)
{
    mainWindow *w = makeWindow();
    // Names a file that does not exist, which makes the slot replace the stored path by the one
    // beside the program.
    store->misc.defaultToneMappingSettings = root + "/gone.lmsx";
    tmSettings_t &layerRecord = w->project->tm.layerSettings[w->project->tm.currentLayer];
    // A marker value that must be gone after the slot has run.
    layerRecord.presetId = 7;
    w->defaultSettingsSlot();
    const QString fallback = QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx";
    EXPECT_EQ(store->misc.defaultToneMappingSettings, fallback);
    // The built-in presets may not lie beside the test program. The path is replaced either way,
    // but loading then fails and shows one box.
    if (QFileInfo::exists(fallback))
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    else
        EXPECT_EQ(boxes.size(), 1);
    EXPECT_NE(layerRecord.presetId, 7) << "the preset choice is made again for the default";

    // An existing default is kept and loaded.
    tmSettings_t mine = distinctSettings();
    // Neither the earlier load nor distinctSettings() uses 3.5, so finding it proves that the
    // user's own default was loaded.
    mine.compression = 3.5;
    store->misc.defaultToneMappingSettings = writeSettings("mine.lmsx", mine);
    w->defaultSettingsSlot();
    EXPECT_EQ(store->misc.defaultToneMappingSettings, root + "/mine.lmsx");
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[w->project->tm.currentLayer].compression, 3.5);
}

/*
 * Checks how settings travel from an INI file into the members of a settings store and back again.
 * A typical test writes an INI text, sets the thread count and screen facts, builds a store with
 * makeStore and then compares single members, stored values or a whole member dump. Reading
 * happens while the store is built, so the file and the machine facts have to be in place before
 * that call. Building the store can already change the file through the version rule, while
 * writeSettings writes the rows of the key table. Two helpers serve the tests: one compares text
 * with golden files, the other alters a member according to its row in that table.
 */
#include "tests/core/settingsTestFixture.h"

#include "engine/core/debugLog.h"
#include "gui/core/startup.h"
#include "gui/ui/zoomWidget.h"
#include "tests/support/fifoWatch.h"
#include "tests/support/specialNode.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace
{
// Compares with a file in tests/data; LUMETRA_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const QString &name, const QString &actual)
{
    const QString path = testDataPath(name);
    // The update mode returns before the comparison, so a run with the variable set passes
    // whatever the text is. The new file has to be read by a person before it is kept.
    if (qEnvironmentVariableIntValue("LUMETRA_UPDATE_GOLDEN") == 1) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
        return;
    }
    QFile file(path);
    // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
    // statement.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden file " << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), actual.toStdString())
        << "run with LUMETRA_UPDATE_GOLDEN=1 to accept a deliberate change";
}

// Puts a member into a legal value other than its current one, so that a round trip has to carry it.
void changeMember(const settingKey_t &row, programOptionsSettings &store)
{
    // The row's type decides how the value is altered, and its rule limits what is legal. The
    // result goes back through setSettingMember, so one loop over the table can alter members of
    // different types.
    QVariant value = settingMemberValue(row, store);
    switch (row.type) {
    case settingType_t::boolean:
        value = !value.toBool();
        break;
    case settingType_t::integer: {
        const int v = value.toInt();
        // A range takes its low end unless the member is already there: with 0 to 100, a member at
        // 40 becomes 0 and one at 0 becomes 100. A set switches between its first and last entry
        // in the same way. The core count becomes 1, which differs from the default of 2 on a
        // machine with two threads. An integer under another rule moves by 7.
        if (row.rule == legalRule_t::range || row.rule == legalRule_t::clampWhenRead)
            value = v == int(row.low) ? int(row.high) : int(row.low);
        else if (row.rule == legalRule_t::set)
            value = v == row.legalSet.front() ? row.legalSet.back() : row.legalSet.front();
        else if (row.rule == legalRule_t::coreCount)
            value = 1;
        else
            value = v + 7;
        break;
    }
    case settingType_t::real:
        // A range gives a quarter of the sum of its ends, for example 0.25 for 0 to 1. Without a
        // range the step of 0.25 is exact in binary, so it adds no rounding of its own to the text
        // form.
        value = row.rule == legalRule_t::range ? (row.low + row.high) / 4 : value.toDouble() + 0.25;
        break;
    case settingType_t::realReadAsInteger:
        // A whole number comes through an integer conversion unchanged; a fraction would be lost
        // there and the dumps would differ.
        value = 17.0;
        break;
    case settingType_t::text:
        // The key is part of the text, so two members that were swapped on the way would show up
        // in the dump.
        value = "text of " + row.key;
        break;
    case settingType_t::textList:
        // Two entries are needed to keep this a list: QSettings reads a list with one entry back
        // from an INI file as a plain string.
        value = QStringList{"first", "second"};
        break;
    case settingType_t::recentPaths:
        // Both separators, comma and semicolon, appear, so a round trip that mixes them up or
        // splits at one of them gives a different text.
        value = "/p/1,/p/2;/p/3";
        break;
    case settingType_t::kneePoints:
        value = "0.1 0.2 0.3;0.4 0.5 0.6";
        break;
    }
    setSettingMember(row, store, value);
}
} // namespace

// Pins the state after a first start twice: the members as they stand once the store is built, and
// the file after a full write. The single checks in between look at the file before writeSettings
// and so show what building the store has stored by itself.
TEST_F(settingsStoreFixture, firstStartOnAnEmptyFile)
{
    programOptionsSettings &s = makeStore();
    // The user folder is the desktop's data folder for the program, not a folder of its own in home.
    EXPECT_TRUE(QFileInfo(home + "/.local/share/Lumetra 3").isDir());
    EXPECT_FALSE(QFileInfo::exists(home + "/Lumetra 3"));
    EXPECT_TRUE(s.userFolderReady);
    // The version rule ran: its resample value wins over the plain default (2 on a 2-thread machine).
    EXPECT_EQ(iniValue("CurrentVersion").toString(), "3.20");
    EXPECT_EQ(iniValue("Performance/LiveToneMapping").toString(), "true");
    EXPECT_EQ(iniValue("Performance/Resample").toInt(), 1);
    EXPECT_EQ(s.performance.resample, 1);
    expectGolden("settingsFirstStartMembers.txt", placeholders(settingsMemberDump(s)));

    // Has to stay below the checks of the file above. Once the table is written, those keys would
    // be present even if the version rule had stored nothing.
    s.writeSettings();
    expectGolden("settingsFirstStartWritten.ini", placeholders(QString::fromUtf8(iniText())));
}

// Shows when the version rule replaces Resample and LiveToneMapping: with a missing or older
// version it does, with the current one stored values and plain defaults stand.
TEST_F(settingsStoreFixture, versionRule)
{
    struct versionCase {
        const char *name;
        QByteArray ini;
        int threads;
        int width;
        int resample;
    };
    // Two threads at width 1920 tell the two sources of Resample apart: the version rule gives 1
    // there and the plain default gives 2. On four threads the plain default is 1 as well, so the
    // older-version case stores a 4 to make the replacement visible.
    const versionCase cases[] = {
        {"no version, small screen", "", 2, 1920, 1},
        {"no version, one thread", "", 1, 1920, 2},
        {"no version, big screen", "", 8, 2560, 2},
        {"current version keeps the plain default", "CurrentVersion=3.20\n", 2, 1920, 2},
        {"current version, plain default on 4 threads", "CurrentVersion=3.20\n", 4, 1920, 1},
        {"current version keeps a stored value",
         "CurrentVersion=3.20\n[Performance]\nResample=4\nLiveToneMapping=false\n", 2, 1920, 4},
        {"older version replaces both", "CurrentVersion=3.10\n[Performance]\nResample=4\nLiveToneMapping=false\n", 4,
         1920, 1},
    };
    for (const versionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Rewriting the file in each round matters, because the previous store has left version
        // 3.20 in it and the rule would not run again.
        writeIni(c.ini);
        machineThreads = c.threads;
        screens.primaryScreenWidth = c.width;
        const programOptionsSettings &s = makeStore();
        EXPECT_EQ(s.performance.resample, c.resample);
        EXPECT_EQ(iniValue("CurrentVersion").toString(), "3.20");
        // The text Resample=4 serves as the mark for both cases that also store
        // LiveToneMapping=false. The switch stays off in the one case where the file is current
        // too; in the older-version case the rule turns it back on, so true is expected.
        const bool stored = c.ini.contains("Resample=4");
        const bool current = c.ini.startsWith("CurrentVersion=3.20");
        EXPECT_EQ(s.performance.liveToneMapping, !(stored && current));
    }
}

// The counterpart to versionRule: an old version number must not cost the user settings that the
// rule does not cover. The last check reads the file without a writeSettings call, so it shows
// that building the store left the stored quality alone.
TEST_F(settingsStoreFixture, olderVersionKeepsEveryOtherValue)
{
    writeIni("CurrentVersion=3.00\n[SavingResult]\nJpegQuality=85\n[GenerateHDR]\nMethod=2\n");
    const programOptionsSettings &s = makeStore();
    EXPECT_EQ(s.savingResult.jpegQuality, 85);
    EXPECT_EQ(s.generateHdr.method, 2);
    EXPECT_EQ(iniValue("SavingResult/JpegQuality").toInt(), 85);
}

// Each case feeds old or odd values to a new store, checks the members they turn into, then writes
// back and checks the file. Old keys such as Suffix and AutoLDR are expected to keep their text
// beside the new ones.
TEST_F(settingsStoreFixture, migrations)
{
    struct migrationCase {
        const char *name;
        QByteArray ini;
        std::vector<std::pair<QString, QString>> members;
        std::vector<std::pair<QString, QString>> written; // key and text after the write pass ("-" = absent)
    };
    // The suffix cases build a file name pattern: %HDR% loses its percent signs and becomes
    // %C%L_HDR%P, the %P goes when AddPresetNameSuffix is false, and a suffix with nothing left
    // falls back to Lumetra. Batch format 15 splits into image format 5 plus a project; 19 and 20
    // become 21, with the HDR format taken from the old switch; 17 falls back to 0. The broken
    // knee point has two numbers where three are needed, so the whole default list takes its
    // place.
    const std::vector<migrationCase> cases = {
        {"suffix with percent signs",
         "[SavingResult]\nSuffix=%HDR%\n",
         {{"SavingResult/DefaultOutputFileName", "%C%L_HDR%P"}},
         {{"SavingResult/DefaultOutputFileName", "%C%L_HDR%P"}, {"SavingResult/Suffix", "%HDR%"}}},
        {"suffix without preset name",
         "[SavingResult]\nSuffix=%HDR%\nAddPresetNameSuffix=false\n",
         {{"SavingResult/DefaultOutputFileName", "%C%L_HDR"}},
         {{"SavingResult/AddPresetNameSuffix", "false"}}},
        {"suffix of percent signs only",
         "[SavingResult]\nSuffix=%%%\n",
         {{"SavingResult/DefaultOutputFileName", "%C%L_Lumetra%P"}},
         {}},
        {"stored pattern wins over the suffix",
         "[SavingResult]\nSuffix=HDR\nDefaultOutputFileName=%F-x\n",
         {{"SavingResult/DefaultOutputFileName", "%F-x"}},
         {}},
        {"batch format 15",
         "[SavingResult]\nBatchFormat=15\n",
         {{"SavingResult/BatchFormat", "5"}, {"SavingResult/BatchProjectFormat", "1"}},
         {{"SavingResult/BatchFormat", "5"}, {"SavingResult/BatchProjectFormat", "1"}}},
        {"batch format 19 without HDR file",
         "[SavingResult]\nBatchFormat=19\n",
         {{"SavingResult/BatchFormat", "21"},
          {"SavingResult/BatchProjectFormat", "1"},
          {"SavingResult/BatchHdrFormat", "-1"}},
         {{"SavingResult/BatchFormat", "21"}}},
        {"batch format 20 with the old HDR switch",
         "[SavingResult]\nBatchFormat=20\nHdrFormat=2\n[GenerateHDR]\nSaveHDRtoFile=true\n",
         {{"SavingResult/BatchFormat", "21"}, {"SavingResult/BatchHdrFormat", "2"}},
         {}},
        {"no image and no project saves the HDR file",
         "[SavingResult]\nBatchFormat=21\nBatchProjectFormat=0\nHdrFormat=1\n",
         {{"SavingResult/BatchFormat", "21"}, {"SavingResult/BatchHdrFormat", "1"}},
         {}},
        {"codes 16 to 18 are not mapped",
         "[SavingResult]\nBatchFormat=17\n",
         {{"SavingResult/BatchFormat", "0"}, {"SavingResult/BatchProjectFormat", "0"}},
         {}},
        {"old AutoLDR switch",
         "[NewProject]\nAutoLDR=true\n",
         {{"NewProject/AutoToTM", "1"}},
         {{"NewProject/AutoToTM", "1"}, {"NewProject/AutoLDR", "true"}}},
        {"old crop guideline switch",
         "[Misc]\nShowCropGuidelines=false\n",
         {{"Misc/CropGuidelines", "0"}},
         {{"Misc/CropGuidelines", "0"}, {"Misc/ShowCropGuidelines", "false"}}},
        {"crop guidelines clamped when read",
         "[Misc]\nCropGuidelines=9\nShowNavigator=-3\nNavigatorHideDelay=5\n",
         {{"Misc/CropGuidelines", "4"}, {"Misc/ShowNavigator", "0"}, {"Misc/NavigatorHideDelay", "2"}},
         {{"Misc/CropGuidelines", "4"}, {"Misc/ShowCropGuidelines", "true"}}},
        {"installer language",
         "[Installer]\nLanguage=1031\n",
         {{"Misc/Language", "de"}},
         {{"Misc/Language", "de"}, {"Installer/Language", "1031"}}},
        {"unknown language code", "[Misc]\nLanguage=xx\n", {{"Misc/Language", "xx"}}, {{"Installer/Language", "1033"}}},
        {"recent paths",
         "[OpenSaveDialogs]\nOpenPhoto_Last=\"/a,/b;/c,/d\"\n",
         {{"OpenSaveDialogs/OpenPhoto_Last", "/a,/b;/c,/d"}},
         {{"OpenSaveDialogs/OpenPhoto_Last", "/a,/b;/c,/d"}}},
        {"broken knee points",
         "[GenerateHDR]\nDefringe\\HueKneePoints=0.5 0\n",
         {{"GenerateHDR/Defringe/HueKneePoints", "0.444444 0 1;0.5 0 1;0.833333 0 1;0.916667 0 1"}},
         {{"GenerateHDR/Defringe/HueKneePoints", "0.444444 0 1;0.5 0 1;0.833333 0 1;0.916667 0 1"}}},
    };
    for (const migrationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The current version keeps the version rule out of these cases. It has to come before the
        // case's text, because a key that follows a section header belongs to that section.
        writeIni("CurrentVersion=3.20\n" + c.ini);
        programOptionsSettings &s = makeStore();
        // The members are compared before writeSettings, so a wrong conversion on reading is
        // reported apart from a wrong write.
        for (const auto &[key, value] : c.members)
            EXPECT_EQ(member(key).toStdString(), value.toStdString()) << key.toStdString();
        s.writeSettings();
        for (const auto &[key, value] : c.written) {
            // QSettings splits an unquoted INI value at its commas and returns a list. Joining the
            // parts with a comma gives back one text to compare.
            const QVariant stored = iniValue(key);
            const QString text =
                stored.type() == QVariant::StringList ? stored.toStringList().join(',') : stored.toString();
            EXPECT_EQ(text.toStdString(), value.toStdString()) << key.toStdString();
        }
    }
}

TEST_F(settingsStoreFixture, languageTableBothWays)
{
    const int ids[] = {1029, 1031, 1032, 1033, 1034, 1036, 1038, 1040, 1043,
                       1044, 1045, 1046, 1048, 1049, 1051, 1053, 1055, 2070};
    // Going from number to code and back also proves that no two of these numbers share a code,
    // since the way back could return just one of them.
    for (int id : ids)
        EXPECT_EQ(langIdFromLanguage(languageFromLangId(id)), id);
    EXPECT_EQ(languageFromLangId(1031), "de");
    EXPECT_EQ(languageFromLangId(2070), "pt");
    // Neither 0 nor 1028 is in the table, so both fall back to English.
    EXPECT_EQ(languageFromLangId(0), "en");
    EXPECT_EQ(languageFromLangId(1028), "en");
    // The lookup is case-sensitive: DE does not match de and ends at 1033, the number for English,
    // just as an empty code does.
    EXPECT_EQ(langIdFromLanguage("DE"), 1033);
    EXPECT_EQ(langIdFromLanguage(""), 1033);
    // Without an installer the language is English.
    EXPECT_EQ(makeStore().misc.language, "en");
    // Stores the number for the code straight into the file; no writeSettings call is needed. The
    // table's code for 1029 is cz.
    storeInstallerLanguage("cz");
    EXPECT_EQ(iniValue("Installer/Language").toString(), "1029");
}

// Settings fall into two classes. Those marked "every" are loaded again by a later read pass,
// which discards a change that was not written; those marked "first" keep their value in memory.
TEST_F(settingsStoreFixture, readClasses)
{
    writeIni("CurrentVersion=3.20\n[SavingResult]\nJpegQuality=90\n[GenerateHDR]\nMethod=1\n");
    programOptionsSettings &s = makeStore();
    s.savingResult.jpegQuality = 85;  // "every": not written yet, reloaded
    s.generateHdr.method = 2;         // "first": kept
    s.misc.cropGuidelines = 3;        // "first": kept
    s.openSaveDialogs.native = false; // "every"
    s.readSettings(false);
    EXPECT_EQ(s.savingResult.jpegQuality, 90);
    EXPECT_EQ(s.generateHdr.method, 2);
    EXPECT_EQ(s.misc.cropGuidelines, 3);
    // The file has no Native key at this point, so the repeated read brings back the default,
    // true, and not a stored value.
    EXPECT_TRUE(s.openSaveDialogs.native);
    // This value is derived from the native switch during the read: 0 when it is on and 16 when it
    // is off, as the second pass below shows.
    EXPECT_EQ(s.fileDialogOptions, 0);

    // A changed file is seen by "every" keys only.
    QSettings(registryFilePath(), QSettings::IniFormat).setValue("OpenSaveDialogs/Native", false);
    // The unnamed QSettings object is destroyed at the end of the statement and writes its change
    // to disk then. A named object could still hold the value back when readSettings runs.
    QSettings(registryFilePath(), QSettings::IniFormat).setValue("GenerateHDR/Method", 0);
    s.readSettings(false);
    EXPECT_FALSE(s.openSaveDialogs.native);
    EXPECT_EQ(s.fileDialogOptions, 16);
    EXPECT_EQ(s.generateHdr.method, 2);
}

// Alters the members that are written back, saves them and expects a second store to give the same
// dump. Members that the read pass checks or derives are set by hand after the loop, since a
// generated value would not come back unchanged.
TEST_F(settingsStoreFixture, writeThenReadGivesEqualMembers)
{
    programOptionsSettings &a = makeStore();
    const QString defaults = settingsMemberDump(a);
    // Paths that the sanity check tests for existence point at real files and folders.
    const QString file = root + "/exists.bin";
    QFile(file).open(QIODevice::WriteOnly);
    const QString scratch = root + "/scratch";
    QDir().mkpath(scratch);
    // Rows without a member have nothing to alter, and rows that are not written back could not
    // survive the round trip.
    for (const settingKey_t &row : settingKeys())
        if (row.member && row.writtenBack)
            changeMember(row, a);
    // From here on the loop's values are overwritten, so these lines must stay after it. A
    // generated text such as "text of ..." names no existing file or folder and would fail the
    // check for existence.
    a.userFolder = root + "/user";
    a.scratchpad.path = scratch;
    a.scratchpad.pathCurrent = scratch;
    for (externalEditor_t &editor : a.externalEditors) {
        editor.path = file;
        editor.args = "-x %R";
    }
    a.colorManagement.customMonitorProfile = file;
    a.colorManagement.systemMonitorProfile = file;
    a.misc.defaultToneMappingSettings = file;
    a.userLogo.path.clear();
    a.savingResult.defaultOutputFileName = "%F_x";
    a.batch.autoCreateLdr = false;
    a.batch.autoCreateFixed = true;
    a.batch.autoCreateAutomatic = false;
    // The language code and the installer number have to agree, and 1036 is the number for French.
    // The loop had put a text here that is no language code.
    a.misc.language = "fr";
    a.installerLanguage = 1036;
    // The active copies of a new run take the stored settings.
    a.userInterface.activePixelRatio = a.userInterface.pixelRatio;
    displayProfile = file; // the same profile as stored: the stored output profile applies
    a.writeSettings();
    a.fileDialogOptions = a.openSaveDialogs.native ? 0 : 16; // set by the read pass
    // The dump is kept as text, so the comparison does not depend on the first store once the
    // second has been built.
    const QString written = settingsMemberDump(a);

    const programOptionsSettings &b = makeStore();
    EXPECT_EQ(settingsMemberDump(store.operator*()).toStdString(), written.toStdString());
    // Guards the test itself: if the loop altered nothing, two stores full of defaults would also
    // be equal.
    EXPECT_NE(written, defaults);
    EXPECT_EQ(b.installerLanguage, 1036);
    EXPECT_EQ(b.scratchpad.path, scratch);
    EXPECT_FALSE(b.scratchpad.standard);
    EXPECT_EQ(b.userLogo.fixedScale, 17.0);
}

// Separates three groups of keys: old ones that are read but not written, keys of other parts of
// the program that must survive a write, and the table's own keys.
TEST_F(settingsStoreFixture, neverWrittenKeysStayUnwrittenAndForeignKeysStay)
{
    writeIni("WindowGeometry=@Rect(1 2 3 4)\nLogToFile=1\n[Dialog]\nabc=true\n[ToolBox]\nPage=3\n");
    programOptionsSettings &s = makeStore();
    // Changing the member first makes the check stronger, because the key must stay out of the
    // file even when its value is no longer the default.
    s.showQtAbout = true;
    s.writeSettings();
    for (const char *key :
         {"ShowQtAbout", "SavingResult/Suffix", "SavingResult/AddPresetNameSuffix", "NewProject/AutoLDR"})
        EXPECT_FALSE(iniContains(key)) << key;
    EXPECT_TRUE(iniContains("Installer/Language"));
    EXPECT_EQ(iniValue("LogToFile").toInt(), 1);
    EXPECT_EQ(iniValue("Dialog/abc").toString(), "true");
    EXPECT_EQ(iniValue("ToolBox/Page").toInt(), 3);
    EXPECT_EQ(iniValue("WindowGeometry").toRect(), QRect(1, 2, 3, 4));
    // Only the keys of the table are written.
    QSettings ini(registryFilePath(), QSettings::IniFormat);
    QStringList known = {"WindowGeometry", "LogToFile", "Dialog/abc", "ToolBox/Page", "CurrentVersion"};
    for (const settingKey_t &row : settingKeys())
        known.append(row.key);
    // Works in the other direction from the checks above: a key in the file that is neither in the
    // table nor in the short list fails here, for instance one written under a misspelled name.
    for (const QString &key : ini.allKeys())
        EXPECT_TRUE(known.contains(key)) << key.toStdString();
}

// Puts FIFOs, devices and a loop of links where the settings file belongs. The store has to come
// up with defaults, and three writers, the store, an open registry key and storeInstallerLanguage,
// must leave the nodes and their folder as they were.
TEST_F(settingsStoreFixture, aSettingsFileThatIsNoRegularFileIsNeitherReadNorReplaced)
{
    // What the store holds on a machine without any settings file: the run's defaults.
    setRegistryFolder(root + "/fresh");
    const QString defaults = settingsMemberDump(makeStore());

    debugLogCapture log;
    logMessage("settings file cases\n"); // logging is on before the settings file goes
    enum kind_t { fifoItself, linkToFifo, deviceItself, linkToDevice, linkLoop };
    const struct {
        const char *name;
        kind_t kind;
    } cases[] = {
        {"the file a FIFO", fifoItself},      {"a link to a FIFO", linkToFifo}, {"the file a device", deviceItself},
        {"a link to a device", linkToDevice}, {"a loop of links", linkLoop},
    };
    // Holds the reason why a device node could not be made. It stays empty when both device cases
    // ran.
    QString noDevice;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A folder per case keeps the listings apart and gives each settings file its own path, on
        // which the count of log messages relies.
        const QString folder = root + QString("/case%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        setRegistryFolder(folder);
        const QString ini = registryFilePath();
        QString end = ini; // the node the settings file is, or ends at
        std::unique_ptr<fifoWatch> fifo;
        switch (cases[i].kind) {
        case fifoItself:
        case linkToFifo:
            if (cases[i].kind == linkToFifo) {
                end = folder + "/fifo";
                // The link is made before the node it points at. That works because a symbolic
                // link stores just a path, which need not exist yet.
                ASSERT_TRUE(QFile::link(end, ini));
            }
            fifo = std::make_unique<fifoWatch>(end);
            ASSERT_TRUE(fifo->ready()) << fifo->why().toStdString();
            break;
        case deviceItself:
        case linkToDevice:
            if (cases[i].kind == linkToDevice) {
                end = folder + "/null";
                // The relative target is resolved from the link's own folder, so it leads to the
                // same node as the full path in end.
                ASSERT_TRUE(QFile::link("null", ini));
            }
            // Making a device node can fail, so this case is then left out. The continue belongs
            // to the for loop, not to the switch, and no store has been built for this case yet.
            if (!makeNullDeviceNode(end, &noDevice))
                continue;
            break;
        case linkLoop:
            // The settings file points to loop and loop points back to the settings file, so
            // following either one never reaches a node.
            end = folder + "/loop";
            ASSERT_TRUE(QFile::link("loop", ini));
            ASSERT_TRUE(QFile::link(ini, end));
            break;
        }
        const auto entries = [&] {
            // The System flag makes QDir list FIFOs, devices and links that lead nowhere; Hidden
            // adds dot files. Without them a leftover temporary file, or the loss of the node
            // itself, could go unnoticed.
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        // Taken once the nodes exist and before the store is built, so a difference later on comes
        // from the settings code.
        const QStringList before = entries();
        const nodeState_t iniBefore = nodeState(ini), endBefore = nodeState(end);

        // Read without waiting, on the defaults; written back, by the store and by any other writer.
        programOptionsSettings &s = makeStore();
        EXPECT_EQ(settingsMemberDump(s), defaults);
        // Gives the store a value that differs from the defaults, so there is something to save.
        s.misc.language = "fr";
        s.writeSettings();
        {
            auto key = openRegistryKey();
            key->setValue("Dialog/asked", true);
            // The key still returns the value it was just given, although the sync below reports
            // an error: the value lives in memory and does not reach the node.
            EXPECT_EQ(key->value("Dialog/asked").toBool(), true);
            key->sync();
            EXPECT_NE(key->status(), QSettings::NoError);
        }
        storeInstallerLanguage("de");

        EXPECT_EQ(nodeState(ini), iniBefore) << nodeState(ini).describe().toStdString();
        EXPECT_EQ(nodeState(end), endBefore) << nodeState(end).describe().toStdString();
        EXPECT_EQ(entries(), before);
        if (fifo) {
            // Opening a FIFO for reading normally waits until a writer appears, which would hang
            // the program at start. No reader may therefore have turned up.
            EXPECT_EQ(fifo->readers(), 0);
        }
        // The file is used several times in this round, yet its message may appear once. The
        // captured log grows over all rounds, but the path in the text belongs to this case alone.
        EXPECT_EQ(log.text().count("Settings file '" + ini + "' is not a regular file: not read, not written"), 1)
            << log.text().toStdString();
        // The global pointer is cleared before the store goes, so nothing can reach a destroyed
        // object through it.
        settingsStore = nullptr;
        store.reset();
    }
    setRegistryFolder(root + "/registry");
    // Skipping comes last so that the FIFO and loop cases have run by then, and the report still
    // names the reason for the missing ones.
    if (!noDevice.isEmpty())
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}

// Saving must follow a symbolic link to its target. Writing a new file and renaming it over the
// link would put a regular file in its place and leave the target with the old values.
TEST_F(settingsStoreFixture, aLinkedSettingsFileIsReadAndWrittenThroughAndStaysALink)
{
    const QString real = root + "/elsewhere/real.ini";
    ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
    {
        // The block closes the file at its end, which puts the text on disk before the store reads
        // it.
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nCurrentVersion=3.20\n[SavingResult]\nJpegQuality=85\n");
    }
    // The relative target starts from the registry folder, so ../elsewhere leads to the folder
    // made above.
    ASSERT_TRUE(QFile::link("../elsewhere/real.ini", registryFilePath()));
    const nodeState_t link = nodeState(registryFilePath());

    programOptionsSettings &s = makeStore();
    EXPECT_EQ(s.savingResult.jpegQuality, 85);
    s.savingResult.jpegQuality = 90;
    s.writeSettings();

    EXPECT_EQ(nodeState(registryFilePath()), link) << nodeState(registryFilePath()).describe().toStdString();
    // Opens the target by its own path, not through the link, so a write that ended up elsewhere
    // would be seen.
    const QSettings written(real, QSettings::IniFormat);
    EXPECT_EQ(written.value("SavingResult/JpegQuality").toInt(), 90);
    EXPECT_EQ(written.value("CurrentVersion").toString(), "3.20");
    EXPECT_TRUE(written.contains("Installer/Language"));
    // Nothing beside the link but the file the toolkit keeps its lock in, only while it writes.
    EXPECT_EQ(QDir(root + "/registry").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Lumetra 3.ini"});
}

// Damage is handled key by key: a value that does not fit its member gives way to the default,
// while good neighbours in the same section are kept.
TEST_F(settingsStoreFixture, damagedFileKeepsTheGoodValues)
{
    // Hand-damaged file: garbage text, wrong types, a line without "=", binary junk and a last line
    // cut off in the middle of a value.
    static const char damaged[] = "CurrentVersion=3.20\n"
                                  "WindowGeometry=@Rect(1 2 3 4)\n"
                                  "[SavingResult]\n"
                                  "JpegQuality=abc\n"
                                  "HeicQuality=75\n"
                                  "Format=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\n"
                                  "TransferExif=maybe\n"
                                  "Artist=Jane\n"
                                  "Dpi=72\n"
                                  "TiffBitDepth=@Rect(1 2 3 4)\n"
                                  "[Performance]\n"
                                  "CoreCount=1.5\n"
                                  "LiveAntiAliasing=false\n"
                                  "\x01\x02\xff\xfe garbage \x00 line\n"
                                  "[LoadRAW]\n"
                                  "Temperature=warm\n"
                                  "Tint=1.5\n"
                                  "DemnosaicAlgorithm=2, 3\n"
                                  "[Misc]\n"
                                  "LutSearches=a, b\n"
                                  "ShowNavigator\n"
                                  "CropGuidelines=3\n"
                                  "[GenerateHDR]\n"
                                  "Method=2\n"
                                  "DontRecoverResponceCurve=tru";
    // The length is passed because the text contains a NUL, at which a conversion from a plain C
    // string would stop. The subtraction leaves out the terminator that the compiler adds.
    writeIni(QByteArray(damaged, sizeof(damaged) - 1)); // the NUL byte stays in the file
    programOptionsSettings &s = makeStore();
    // Bad keys: defaults.
    EXPECT_EQ(s.savingResult.jpegQuality, 95);
    EXPECT_EQ(s.savingResult.format, 0);
    EXPECT_TRUE(s.savingResult.transferExif);
    EXPECT_EQ(s.savingResult.tiffBitDepth, 1);
    // 1.5 is no integer, so the default from the two threads applies; the same text is a good
    // value for the real-valued Tint further down.
    EXPECT_EQ(s.performance.coreCount, 2);
    EXPECT_EQ(s.loadRaw.temperature, 1.0);
    // The comma turns this value into a list, which does not fit a single number. For LutSearches,
    // whose member is a list, the same form is correct.
    EXPECT_EQ(s.loadRaw.demosaicAlgorithm, 4);
    EXPECT_EQ(s.misc.showNavigator, 2);
    // The last line ends at "tru", which is no boolean, so the default stands.
    EXPECT_FALSE(s.generateHdr.dontRecoverResponseCurve);
    // Good keys: kept.
    EXPECT_EQ(s.savingResult.heicQuality, 75);
    EXPECT_EQ(s.savingResult.artist, "Jane");
    EXPECT_EQ(s.savingResult.dpi, 72);
    EXPECT_FALSE(s.performance.liveAntiAliasing);
    EXPECT_EQ(s.loadRaw.tint, 1.5);
    EXPECT_EQ(s.misc.lutSearches, (QStringList{"a", "b"}));
    EXPECT_EQ(s.misc.cropGuidelines, 3);
    EXPECT_EQ(s.generateHdr.method, 2);

    // Writing back keeps the good values and the keys of other parts of the program.
    s.writeSettings();
    EXPECT_EQ(iniValue("SavingResult/HeicQuality").toInt(), 75);
    EXPECT_EQ(iniValue("SavingResult/Artist").toString(), "Jane");
    // The unreadable text abc is replaced in the file by the default the member took, so the next
    // start finds a valid number.
    EXPECT_EQ(iniValue("SavingResult/JpegQuality").toInt(), 95);
    EXPECT_EQ(iniValue("GenerateHDR/Method").toInt(), 2);
    EXPECT_EQ(iniValue("WindowGeometry").toRect(), QRect(1, 2, 3, 4));
    const programOptionsSettings &again = makeStore();
    EXPECT_EQ(again.savingResult.heicQuality, 75);
    EXPECT_EQ(again.misc.cropGuidelines, 3);
}

TEST_F(settingsStoreFixture, performanceDefaultsFollowTheMachine)
{
    struct machineCase {
        int threads;
        int width;
        bool highDpi;
        const char *coreCount, *antiAliasing, *zooming, *resample;
    };
    // The core count follows the threads up to a cap of 64, as the case with 100 shows.
    // Anti-aliasing is on from 4 threads and off at 2. Four threads are enough for live zooming on
    // a normal screen but not with high DPI, where the case with 6 has it on. Resample is 2 for
    // the 2560 screen and for high DPI, otherwise 1.
    const machineCase cases[] = {
        {8, 2560, false, "8", "true", "true", "2"},   {4, 1920, false, "4", "true", "true", "1"},
        {2, 1920, false, "2", "false", "false", "1"}, {4, 1920, true, "4", "true", "false", "2"},
        {6, 1920, true, "6", "true", "true", "2"},    {100, 1920, false, "64", "true", "true", "1"},
    };
    for (const machineCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, width " << c.width << ", high DPI " << c.highDpi);
        // An empty file removes what the previous round stored. It also has no version, so the
        // version rule sets Resample: two threads give 1 here, not the plain default of 2.
        writeIni("");
        machineThreads = c.threads;
        screens.primaryScreenWidth = c.width;
        screens.anyHighDpiScreen = c.highDpi;
        makeStore();
        EXPECT_EQ(member("Performance/CoreCount").toStdString(), c.coreCount);
        EXPECT_EQ(member("Performance/CoreCountBatch").toStdString(), c.coreCount);
        EXPECT_EQ(member("Performance/LiveAntiAliasing").toStdString(), c.antiAliasing);
        EXPECT_EQ(member("Performance/LiveToneMappingWhileZoomingAndPanning").toStdString(), c.zooming);
        EXPECT_EQ(member("Performance/Resample").toStdString(), c.resample);
        EXPECT_EQ(member("UserInterface/HighDPI").toStdString(), c.highDpi ? "true" : "false");
    }
}

// Runs without the fixture and asks the real screens, so it needs a QGuiApplication with a primary
// screen. The expected numbers come from that screen and not from constants, which lets the test
// run on different displays.
TEST(settingsDisplayFactsTest, windowOutsideEveryScreenUsesThePrimaryScreen)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // A window this far to the left and above touches no screen, as can happen when a stored
    // position belongs to a monitor that is gone.
    const displayFacts_t facts = settingsDisplayFacts(QRect(-100000, -100000, 800, 570));
    EXPECT_EQ(facts.screenPixelRatio, primary->devicePixelRatio());
    EXPECT_EQ(facts.logicalDpi, primary->logicalDotsPerInchX());
    EXPECT_EQ(facts.primaryScreenWidth, primary->geometry().width());
}

// Uses createSettingsStore in place of the fixture's makeStore, because the value has to arrive in
// the zoom widget as part of start-up.
TEST_F(settingsStoreFixture, startUpHandsZoomWithCtrlToTheZoomControls)
{
    for (bool stored : {true, false}) {
        writeIni(QByteArray("CurrentVersion=3.20\n[Misc]\nZoomWithCtrl=") + (stored ? "true" : "false") + "\n");
        // Sets the opposite value first, so the check can pass only if start-up really handed the
        // stored one over.
        zoomWidget::setZoomWithCtrl(!stored);
        createSettingsStore(QRect());
        EXPECT_EQ(zoomWidget::zoomWithCtrlSet(), stored);
        // The test frees the store that createSettingsStore left in the global pointer, then
        // clears the pointer so that the next round does not start with a stale one.
        delete settingsStore;
        settingsStore = nullptr;
    }
}

/*
 * Checks what the settings store makes of damaged, outdated or unusable values when it starts. A
 * test of the store writes a settings file with writeIni, lets makeStore read it, and then looks
 * at the repaired values, either in the store itself or by key as text through member. Where it
 * matters what the next start will find, writeSettings puts the values back and iniValue reads the
 * file. The surroundings that the store sees, such as thread count, screens, display profile and
 * TMPDIR, are set before the makeStore call that is to use them. Two small tests at the start and
 * the end call plain functions without a store.
 */
#include "tests/core/settingsTestFixture.h"
#include "tests/support/fifoWatch.h"
#include "tests/support/readOnlyFolder.h"

#include <QFileInfo>
#include <QImage>

#include "engine/platform/displayProfile.h"

TEST(settingsOutputPatternTest, acceptedPatterns)
{
    // A pattern is kept as written or replaced whole by the default; it is never mended in part.
    // %C and %L count only as the pair "%C%L", so "%L" alone and "%C%0" are refused, and so is the
    // pair together with %F. Small letters are no placeholders, and a pattern without any, such as
    // "plain", would give every result the same name.
    const std::pair<const char *, const char *> cases[] = {
        {"%C%L-%P result", "%C%L-%P result"},
        {"%C%L%F", "%C%L_Lumetra%P"},
        {"%F and %0", "%F and %0"},
        {"%0", "%0"},
        {"%1_x", "%1_x"},
        {"%L", "%C%L_Lumetra%P"},
        {"%c%l", "%C%L_Lumetra%P"},
        {"%C%0", "%C%L_Lumetra%P"},
        {"plain", "%C%L_Lumetra%P"},
        {"", "%C%L_Lumetra%P"},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(checkOutputNamePattern(pattern), expected) << pattern;
}

// Every repair of the sanity check, on an 8-thread machine with a 1920-pixel screen at ratio 1.
TEST_F(settingsStoreFixture, sanityEdges)
{
    // Core counts are judged against this number: 0, -4 and 200 all become 8, while 3 is kept.
    machineThreads = 8;
    // Nothing is ever created at this path, so it stands for a program, logo, profile or settings
    // file that has gone.
    const QString missing = root + "/missing/file";
    const QString palette = root + "/palette.png";
    const QString argb = root + "/argb.png";
    // The two images differ in pixel format only, which is what decides about a logo: the palette
    // image is dropped and the one with alpha is kept. The latter also serves as the existing file
    // behind an external editor's path.
    QImage(8, 8, QImage::Format_Indexed8).save(palette);
    QImage argbImage(8, 8, QImage::Format_ARGB32);
    argbImage.fill(Qt::transparent);
    argbImage.save(argb);
    // Five more than the store keeps, so the case with these searches shows that the first 20
    // stay, in their order.
    QStringList luts;
    for (int i = 0; i < 25; ++i)
        luts << QString("lut%1").arg(i);

    // The ini text writes nested keys with a backslash, as in "AutoCreate\LDR", where expected
    // names them with slashes only. A case lists just the keys it is about; the others of its file
    // go unchecked.
    struct sanityCase {
        const char *name;
        QString ini;
        std::vector<std::pair<QString, QString>> expected;
    };
    // A refused number mostly gets a set value of its key and not the nearest legal one: a logo
    // margin of 1001 becomes 10. Some repairs look at several keys together. BatchFormat=21 falls
    // to 0 only when neither project nor HDR file is saved, two task creation modes at once switch
    // all three off, and a project that would hold neither HDR data nor inputs gets its inputs
    // back. An editor whose program is missing is disabled but keeps its name and path, and
    // arguments without %R are replaced by "%R" alone.
    const std::vector<sanityCase> cases = {
        {"core count too low",
         "[Performance]\nCoreCount=0\nCoreCountBatch=-4\n",
         {{"Performance/CoreCount", "8"}, {"Performance/CoreCountBatch", "8"}}},
        {"core count too high",
         "[Performance]\nCoreCount=200\nCoreCountBatch=3\n",
         {{"Performance/CoreCount", "8"}, {"Performance/CoreCountBatch", "3"}}},
        {"resample 3", "[Performance]\nResample=3\n", {{"Performance/Resample", "1"}}},
        {"resample 4", "[Performance]\nResample=4\n", {{"Performance/Resample", "4"}}},
        {"PNG is no result format",
         "[SavingResult]\nFormat=2\n[SavePreprocessed]\nFormat=2\n",
         {{"SavingResult/Format", "0"}, {"SavePreprocessed/Format", "0"}}},
        {"result formats",
         "[SavingResult]\nFormat=6\nHdrFormat=3\nHdrConvertTo=7\n",
         {{"SavingResult/Format", "6"}, {"SavingResult/HdrFormat", "0"}, {"SavingResult/HdrConvertTo", "0"}}},
        {"batch saving nothing",
         "[SavingResult]\nBatchFormat=21\nBatchProjectFormat=0\nBatchHdrFormat=-1\n",
         {{"SavingResult/BatchFormat", "0"}}},
        {"batch saving only HDR",
         "[SavingResult]\nBatchFormat=21\nBatchProjectFormat=0\nBatchHdrFormat=1\n",
         {{"SavingResult/BatchFormat", "21"}}},
        {"batch project and HDR out of range",
         "[SavingResult]\nBatchProjectFormat=3\nBatchHdrFormat=-2\n",
         {{"SavingResult/BatchProjectFormat", "0"}, {"SavingResult/BatchHdrFormat", "-1"}}},
        {"qualities",
         "[SavingResult]\nJpegQuality=75\nHeicQuality=60\nJpeg2000Quality=89\nJpegXLQuality=101\n",
         {{"SavingResult/JpegQuality", "100"},
          {"SavingResult/HeicQuality", "90"},
          {"SavingResult/Jpeg2000Quality", "100"},
          {"SavingResult/JpegXLQuality", "100"}}},
        {"bit depths",
         "[SavingResult]\nHeicBitDepth=12\nJpegXLBitDepth=3\nTiffBitDepth=0\nJpeg2000BitDepth=3\n",
         {{"SavingResult/HeicBitDepth", "8"},
          {"SavingResult/JpegXLBitDepth", "2"},
          {"SavingResult/TiffBitDepth", "1"},
          {"SavingResult/Jpeg2000BitDepth", "1"}}},
        {"HEIC 10 bits", "[SavingResult]\nHeicBitDepth=10\n", {{"SavingResult/HeicBitDepth", "10"}}},
        {"editor indices",
         "[ExternalEditor]\nSelected=12\n[SavingResult]\nExternalEditor=10\n",
         {{"ExternalEditor/Selected", "0"}, {"SavingResult/ExternalEditor", "-1"}}},
        {"editor repairs",
         "[ExternalEditor]\nEnabled=true\nPath=" + missing +
             "\nName=Gimp\nArgs=-x\nCompression=3\nBitDepth=0\n"
             "ConvertTo=5\nDpi=5\n[ExternalEditor10]\nDpi=10000\nArgs=\"-a %R\"\n",
         {{"ExternalEditor/Enabled", "false"},
          {"ExternalEditor/Name", "Gimp"},
          {"ExternalEditor/Path", missing},
          {"ExternalEditor/Args", "%R"},
          {"ExternalEditor/Compression", "0"},
          {"ExternalEditor/BitDepth", "1"},
          {"ExternalEditor/ConvertTo", "0"},
          {"ExternalEditor/Dpi", "300"},
          {"ExternalEditor10/Dpi", "300"},
          {"ExternalEditor10/Args", "-a %R"}}},
        {"editor whose program exists stays enabled",
         "[ExternalEditor3]\nEnabled=true\nPath=" + argb + "\n",
         {{"ExternalEditor3/Enabled", "true"}}},
        {"logo of a palette image", "[UserLogo]\nPath=" + palette + "\n", {{"UserLogo/Path", ""}}},
        {"logo with alpha", "[UserLogo]\nPath=" + argb + "\n", {{"UserLogo/Path", argb}}},
        {"missing logo", "[UserLogo]\nPath=" + missing + "\n", {{"UserLogo/Path", ""}}},
        {"logo numbers",
         "[UserLogo]\nMargin=1001\nFixedScale=60\nSize=3\nLocation=-1\n",
         {{"UserLogo/Margin", "10"},
          {"UserLogo/FixedScale", "10"},
          {"UserLogo/Size", "0"},
          {"UserLogo/Location", "8"}}},
        {"logo scale read as integer", "[UserLogo]\nFixedScale=12\n", {{"UserLogo/FixedScale", "12"}}},
        {"logo scale fraction is lost", "[UserLogo]\nFixedScale=12.5\n", {{"UserLogo/FixedScale", "10"}}},
        {"task creation two modes",
         "[Batch]\nAutoCreate\\LDR=true\nAutoCreate\\Automatic=true\n",
         {{"Batch/AutoCreate/LDR", "false"},
          {"Batch/AutoCreate/Fixed", "false"},
          {"Batch/AutoCreate/Automatic", "false"}}},
        {"task creation one mode",
         "[Batch]\nAutoCreate\\Fixed=true\nAutoCreate\\Automatic=false\n",
         {{"Batch/AutoCreate/Fixed", "true"}}},
        {"batch numbers",
         "[Batch]\nAutoCreate\\FixedCount=1\nAutoCreate\\AutomaticMaxSecDiff=0\nThumbnailSize=200\n"
         "AutoCreate\\AutomaticMinCount=200\nAutoCreate\\AutomaticMaxCount=1\nGhostRemovalBase=2\n",
         {{"Batch/AutoCreate/FixedCount", "3"},
          {"Batch/AutoCreate/AutomaticMaxSecDiff", "2"},
          {"Batch/ThumbnailSize", "60"},
          {"Batch/AutoCreate/AutomaticMinCount", "1"},
          {"Batch/AutoCreate/AutomaticMaxCount", "9"},
          {"Batch/GhostRemovalBase", "0"}}},
        {"project holds something",
         "[Misc]\nSaveHdrDataInProject=false\nSaveInputsInProject=false\n",
         {{"Misc/SaveHdrDataInProject", "false"}, {"Misc/SaveInputsInProject", "true"}}},
        {"misc numbers",
         "[Misc]\nPresetThumbSize=100\nSplitViewMode=5\nBackgroundColor=9\nAllowedSizeDifference=11\n"
         "Healing\\Alignment=3\nPresetFilter\\Option=-1\n",
         {{"Misc/PresetThumbSize", "300"},
          {"Misc/SplitViewMode", "1"},
          {"Misc/BackgroundColor", "2"},
          {"Misc/AllowedSizeDifference", "0"},
          {"Misc/Healing/Alignment", "0"},
          {"Misc/PresetFilter/Option", "0"}}},
        {"default settings file gone",
         "[Misc]\nDefaultToneMappingSettings=" + missing + "\n",
         {{"Misc/DefaultToneMappingSettings", builtInDefaultSettingsFile()}}},
        {"LUT searches limited",
         "[Misc]\nLutSearches=\"" + luts.join("\", \"") + "\"\n",
         {{"Misc/LutSearches", luts.mid(0, 20).join('|')}}},
        {"duplicate searches",
         "[Misc]\nLutSearches=a, b, a\nLensSearches=x, x\n",
         {{"Misc/LutSearches", "a|b"}, {"Misc/LensSearches", "x"}}},
        {"colour management",
         "[ColorManagement]\nOutputProfile=7\nInputProfile=8\nIntent=4\nCustomMonitorProfile=" + missing + "\n",
         {{"ColorManagement/OutputProfile", "1"},
          {"ColorManagement/InputProfile", "0"},
          {"ColorManagement/Intent", "0"},
          {"ColorManagement/CustomMonitorProfile", ""}}},
        {"display profile unknown", "[ColorManagement]\nOutputProfile=10\n", {{"ColorManagement/OutputProfile", "1"}}},
        {"colour spaces",
         "[LoadRAW]\nColorSpace=6\n[LoadHDR]\nColorSpace=7\n",
         {{"LoadRAW/ColorSpace", "1"}, {"LoadHDR/ColorSpace", "0"}}},
        {"RAW colour space 7", "[LoadRAW]\nColorSpace=7\n", {{"LoadRAW/ColorSpace", "7"}}},
        {"RAW numbers",
         "[LoadRAW]\nTemperature=2.5\nTint=nan\nWhiteBalance=2\nDemnosaicAlgorithm=5\nDemnosaicAlgorithmPreview=-1\n",
         {{"LoadRAW/Temperature", "1"},
          {"LoadRAW/Tint", "1"},
          {"LoadRAW/WhiteBalance", "0"},
          {"LoadRAW/DemnosaicAlgorithm", "4"},
          {"LoadRAW/DemnosaicAlgorithmPreview", "0"}}},
        {"HDR generation",
         "[GenerateHDR]\nGhostRemovalSmoothness=0\nGhostRemovalStrength=10\nAutoLensCorrectionMode=0\n"
         "GhostRemovalMode=2\nMethod=3\nTrueHDR_selectivity=4\n",
         {{"GenerateHDR/GhostRemovalSmoothness", "5"},
          {"GenerateHDR/GhostRemovalStrength", "4"},
          {"GenerateHDR/AutoLensCorrectionMode", "5"},
          {"GenerateHDR/GhostRemovalMode", "1"},
          {"GenerateHDR/Method", "0"},
          {"GenerateHDR/TrueHDR_selectivity", "2"}}},
        {"alignment", "[Alignment]\nMethod=4\n", {{"Alignment/Method", "3"}}},
        {"empty knee points",
         "[GenerateHDR]\nDefringe\\HueKneePoints=\n",
         {{"GenerateHDR/Defringe/HueKneePoints", "0.444444 0 1;0.5 0 1;0.833333 0 1;0.916667 0 1"}}},
    };
    for (const sanityCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The version line has to come first: keys ahead of any section header belong to the
        // general group, and behind the case's text it would fall into that text's last section.
        writeIni("CurrentVersion=3.20\n" + c.ini.toUtf8());
        makeStore();
        // Values are compared as text, so a list of searches appears joined with "|", as in "a|b".
        for (const auto &[key, value] : c.expected)
            EXPECT_EQ(member(key).toStdString(), value.toStdString()) << key.toStdString();
    }
}

// Keys whose control offers a range: a stored value outside it is replaced, the ends are kept.
TEST_F(settingsStoreFixture, everyStoredNumberKeepsItsControlsRange)
{
    // The value in replaced is what the store must hold after reading outside; low and high are
    // the ends, which must come through unchanged.
    struct rangeCase {
        const char *key;
        QString outside, replaced, low, high;
    };
    // The replacement is again a set value and not the nearer end: a Dpi of -300 becomes 300, not
    // 10, and an aspect ratio of 1e300 becomes 0, not 2.39. Legal values may also have gaps
    // between the ends: the filter 2 lies between -1 and 13 and is still replaced by 0. "nan" must
    // be caught too, although it compares neither below nor above any limit.
    const std::vector<rangeCase> cases = {
        {"SavingResult/Dpi", "-300", "300", "10", "9999"},
        {"SavingResult/ResizeLongEdge", "-1", "1920", "1", "1000000"},
        {"SavingResult/Batch/ResizeLongEdge", "0", "1920", "1", "1000000"},
        {"Batch/SavePolicy", "-7", "1", "0", "1"},
        {"Batch/AutoCreate/Filter", "2", "0", "-1", "13"},
        {"GenerateHDR/NoiseFilterStrength", "2147483647", "2", "1", "10"},
        {"GenerateHDR/NoiseFilterSoftness", "0", "2", "1", "10"},
        {"GenerateHDR/NoiseFilterColors", "11", "2", "1", "10"},
        {"LoadHDR/NoiseFilterStrength", "-2", "2", "1", "10"},
        {"EnhanceLDR/NoiseFilterColors", "12", "2", "1", "10"},
        {"GenerateHDR/RejectBrightest", "-1000", "0", "0", "3"},
        {"GenerateHDR/RejectDarkest", "4", "0", "0", "3"},
        {"GenerateHDR/SmartMerge_strength", "6", "1", "0", "5"},
        {"GenerateHDR/Defringe/Strength", "0.5", "2", "1", "4"},
        {"OptionsOnLoad/Resize", "-3", "1", "1", "8"},
        {"NewProject/AutoToTM", "3", "0", "0", "2"},
        {"LoadRAW/Brightness", "0", "1", "0.1", "10"},
        {"LoadRAW/Contrast", "2.5", "1", "0.8", "2"},
        {"LoadRAW/NoiseFilterWavelet", "21", "5", "1", "20"},
        {"LoadRAW/NoiseFilterMedian", "-1", "1", "0", "5"},
        {"LoadFITS/Black", "1", "0", "0", "0.999"},
        {"LoadFITS/White", "-0.5", "0", "0", "0.999"},
        {"LoadFITS/Gamma", "nan", "1", "0.1", "5"},
        {"Misc/KeptAspectRatio", "1e300", "0", "-1", "2.39"},
        {"Misc/MaskPaintingIntelligentThreshold", "10", "4", "1", "9"},
        {"Misc/Healing/Mode", "2", "0", "0", "1"},
        {"Misc/Healing/Size", "5", "30", "10", "100"},
        {"Misc/Healing/Smoothness", "1.5", "0.8", "0.1", "1"},
        {"Misc/Healing/Opacity", "0", "1", "0.1", "1"},
        {"LocalContrastOptions/WhiteBlow", "1", "0.99", "0.9", "0.999"},
    };
    // One settings file per column: every key outside its range, every key at its low end, at its high end.
    const std::pair<const char *, QString rangeCase::*> columns[][2] = {
        {{"outside", &rangeCase::outside}, {"replaced", &rangeCase::replaced}},
        {{"low end", &rangeCase::low}, {"low end", &rangeCase::low}},
        {{"high end", &rangeCase::high}, {"high end", &rangeCase::high}},
    };
    // In each pair the first member pointer selects the text that goes into the file and the
    // second the text expected afterwards. Only the first column expects something other than what
    // it wrote.
    for (const auto &column : columns) {
        SCOPED_TRACE(column[0].first);
        QByteArray ini = "CurrentVersion=3.20\n";
        for (const rangeCase &c : cases) {
            // The part before the first slash becomes the section and the rest the key:
            // "SavingResult/Batch/ResizeLongEdge" gives "[SavingResult]" and
            // "Batch\ResizeLongEdge=0". Section headers repeat from row to row, which is harmless
            // because QSettings merges sections of the same name.
            const QString key = QString(c.key);
            ini += "[" + key.section('/', 0, 0).toUtf8() + "]\n" + key.section('/', 1).replace('/', '\\').toUtf8() +
                   "=" + (c.*column[0].second).toUtf8() + "\n";
        }
        writeIni(ini);
        programOptionsSettings &s = makeStore();
        for (const rangeCase &c : cases)
            EXPECT_EQ(member(c.key).toStdString(), (c.*column[1].second).toStdString()) << c.key;
        // What is written back is what the next start reads.
        s.writeSettings();
        // The file is read here and not the store, so a value repaired in memory but written out
        // unrepaired would be noticed.
        for (const rangeCase &c : cases)
            EXPECT_EQ(iniValue(c.key).toString().toStdString(), (c.*column[1].second).toStdString())
                << c.key << " written";
    }
    // No number the store writes back is left without a range, apart from the settings copies of the
    // user-interface keys, which the next start clamps as it makes them the active ones.
    for (const settingKey_t &row : settingKeys())
        if (row.member && row.writtenBack && row.rule == legalRule_t::none && !row.key.startsWith("UserInterface/"))
            EXPECT_TRUE(row.type != settingType_t::integer && row.type != settingType_t::real &&
                        row.type != settingType_t::realReadAsInteger)
                << row.key.toStdString() << " has no range";
}

// A path to something that is not a regular file must never be opened: a FIFO would stall the start.
TEST_F(settingsStoreFixture, settingsPathsToFifosAndDevicesAreDropped)
{
    // One watch spans all the cases, so it has to exist before the first store is made and is
    // asked only after the last one.
    fifoWatch fifo(root + "/fifo");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    // The link bears the ending of a preset file, so its name gives no reason to refuse it; only
    // what it leads to does.
    QFile::link("/dev/zero", root + "/zero.lmsx");
    const struct {
        const char *name;
        QByteArray ini;
        const char *key;
        QString expected;
    } cases[] = {
        {"logo FIFO", "[UserLogo]\nPath=" + (root + "/fifo").toUtf8() + "\n", "UserLogo/Path", ""},
        {"logo device", "[UserLogo]\nPath=/dev/zero\n", "UserLogo/Path", ""},
        {"default settings FIFO", "[Misc]\nDefaultToneMappingSettings=" + (root + "/fifo").toUtf8() + "\n",
         "Misc/DefaultToneMappingSettings", builtInDefaultSettingsFile()},
        {"default settings link to a device",
         "[Misc]\nDefaultToneMappingSettings=" + (root + "/zero.lmsx").toUtf8() + "\n",
         "Misc/DefaultToneMappingSettings", builtInDefaultSettingsFile()},
    };
    // A logo that is refused leaves an empty path, but the default tone mapping settings fall back
    // to the built-in file, because that key must always name something to load.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeIni("CurrentVersion=3.20\n" + c.ini);
        makeStore();
        EXPECT_EQ(member(c.key).toStdString(), c.expected.toStdString());
    }
    // The right values above are not enough: a store could open the FIFO first and drop the path
    // afterwards. Opening a FIFO for reading blocks until a writer appears, so even one reader
    // counts as a failure.
    EXPECT_EQ(fifo.readers(), 0) << "the FIFO was opened for reading";
}

TEST_F(settingsStoreFixture, userInterfaceSkinsApplyAfterRestart)
{
    // Stored choices and active ones are separate fields. From this file the store takes skin 0,
    // scale 0 and pixel ratio 0 as the active ones, and on the ordinary screen high DPI stays off
    // although the file says true.
    writeIni("CurrentVersion=3.20\n[UserInterface]\nSkin=7\nScale=5\nPixelRatio_v2=2.5\nHighDPI=true\n");
    programOptionsSettings &s = makeStore();
    EXPECT_EQ(s.userInterface.activeSkin, 0);
    EXPECT_EQ(s.userInterface.activeScale, 0);
    EXPECT_EQ(s.userInterface.activePixelRatio, 0.0);
    EXPECT_FALSE(s.userInterface.activeHighDpi);
    EXPECT_EQ(s.devicePixelRatio, 1.0);
    s.writeSettings();
    // Writing back uses the stored choices, not the active ones; otherwise a single start on an
    // ordinary screen would wipe out the user's HighDPI=true.
    EXPECT_EQ(iniValue("UserInterface/Skin").toInt(), 7);
    EXPECT_EQ(iniValue("UserInterface/Scale").toInt(), 5);
    EXPECT_EQ(iniValue("UserInterface/PixelRatio_v2").toDouble(), 2.5);
    EXPECT_EQ(iniValue("UserInterface/HighDPI").toString(), "true");

    // A high-resolution screen keeps high DPI on and its pixel ratio for drawing.
    screens.anyHighDpiScreen = true;
    screens.screenPixelRatio = 2.0;
    screens.logicalDpi = 96.7;
    screens.physicalDpi = 140.2;
    // This store reads the file that the first one has just written, so only the screen values set
    // above make the difference.
    programOptionsSettings &hi = makeStore();
    EXPECT_TRUE(hi.userInterface.activeHighDpi);
    // The ratio is the screen's 2.0, not the 2.5 from the file.
    EXPECT_EQ(hi.devicePixelRatio, 2.0);
    EXPECT_EQ(hi.screenPixelRatio, 2.0);
    // The fraction is cut off and not rounded: 96.7 gives 96, where rounding would give 97.
    EXPECT_EQ(hi.logicalDpi, 96);
    EXPECT_EQ(hi.physicalDpi, 140);
}

TEST_F(settingsStoreFixture, displayProfile)
{
    const QString profile = root + "/display.icc";
    // An empty file will do, since only its presence matters here. The temporary QFile closes it
    // at the end of the statement.
    QFile(profile).open(QIODevice::WriteOnly);
    // A newly reported profile is taken and selected.
    writeIni("CurrentVersion=3.20\n[ColorManagement]\nOutputProfile=3\n");
    displayProfile = profile;
    programOptionsSettings &s = makeStore();
    // The file chose 3 and named no system profile, so the reported one counts as new and moves
    // the choice to 10, the entry for the system's own profile.
    EXPECT_EQ(s.colorManagement.outputProfile, 10);
    EXPECT_EQ(s.colorManagement.systemMonitorProfile, profile);
    // The same profile as stored: the stored choice applies.
    s.colorManagement.outputProfile = 3;
    // This stores the profile's path along with the choice 3. At the next start the reported path
    // equals the stored one, so the choice is not moved to 10 again.
    s.writeSettings();
    EXPECT_EQ(makeStore().colorManagement.outputProfile, 3);
    // No profile reported at all: the stored choice applies; 10 becomes 1 once the file is gone.
    displayProfile.clear();
    EXPECT_EQ(makeStore().colorManagement.outputProfile, 3);
    // The profile has to be gone before the next store is made, because 10 is only given up when
    // its file no longer exists.
    QFile::remove(profile);
    writeIni("CurrentVersion=3.20\n[ColorManagement]\nOutputProfile=10\nSystemMonitorProfile=" + profile.toUtf8() +
             "\n");
    EXPECT_EQ(makeStore().colorManagement.outputProfile, 1);
}

TEST_F(settingsStoreFixture, scratchpadFallbacks)
{
    // A user-defined folder on a removed drive gives way to the system temp folder.
    writeIni("CurrentVersion=3.20\n[Scratchpad]\nStandard=false\nPath=" + root.toUtf8() + "/gone\n");
    programOptionsSettings &s = makeStore();
    EXPECT_TRUE(s.scratchpad.standard);
    // The unusable path is cleared and not just passed over, and the checks of the file below show
    // that this lasts: the old folder is not taken up again when its drive returns.
    EXPECT_TRUE(s.scratchpad.path.isEmpty());
    EXPECT_EQ(s.scratchpad.pathCurrent, QDir::tempPath());
    s.writeSettings();
    EXPECT_EQ(iniValue("Scratchpad/Standard").toString(), "true");
    EXPECT_EQ(iniValue("Scratchpad/Path").toString(), "");

    // A usable user-defined folder stays.
    const QString own = root + "/own";
    // Without this the folder would be as unusable as the one above and would give way to the temp
    // folder.
    QDir().mkpath(own);
    writeIni("CurrentVersion=3.20\n[Scratchpad]\nStandard=false\nPath=" + own.toUtf8() + "\n");
    EXPECT_EQ(makeStore().scratchpad.pathCurrent, own);

    // Without a temp folder the program's cache folder is used, and created so it can be used.
    qputenv("TMPDIR", (root + "/no-temp").toLocal8Bit());
    // TMPDIR now names a folder that was never made, and QDir::tempPath() follows that variable on
    // Unix. The file holds no scratchpad keys, so the standard folder would be the choice if there
    // were one.
    writeIni("CurrentVersion=3.20\n[Installer]\nUserFolder=" + root.toUtf8() + "/user\n");
    programOptionsSettings &fallback = makeStore();
    // The cache folder is entered as if the user had chosen it: standard is off, and path holds
    // the same folder as pathCurrent.
    EXPECT_FALSE(fallback.scratchpad.standard);
    EXPECT_EQ(fallback.scratchpad.pathCurrent, home + "/.cache/Lumetra 3");
    EXPECT_EQ(fallback.scratchpad.path, home + "/.cache/Lumetra 3");
    EXPECT_TRUE(QFileInfo(home + "/.cache/Lumetra 3").isDir());
}

TEST_F(settingsStoreFixture, userFolderThatCannotBeWritten)
{
    const QString locked = root + "/locked";
    QDir().mkpath(locked);
    // The guard has to live until the last check, as it is what keeps the folder locked. If it is
    // not ready, the store could create "user" after all and the test would prove nothing, so it
    // is skipped.
    readOnlyFolder guard(locked);
    if (!guard.ready())
        GTEST_SKIP() << guard.why();
    writeIni("[Installer]\nUserFolder=" + locked.toUtf8() + "/user\n");
    const programOptionsSettings &s = makeStore();
    // The failure is reported by the flag alone: userFolder still names the configured path, so
    // callers must look at userFolderReady before they use it.
    EXPECT_FALSE(s.userFolderReady);
    EXPECT_EQ(s.userFolder, locked + "/user");
    EXPECT_FALSE(QFileInfo::exists(locked + "/user"));
}

TEST_F(settingsStoreFixture, externalEditorNames)
{
    // The quotes matter, because QSettings strips the blanks around an unquoted value and the
    // store would never see them.
    writeIni("[ExternalEditor3]\nName=\"  \"\n[ExternalEditor4]\nName=\" Gimp \"\n");
    const programOptionsSettings &s = makeStore();
    // The index counts from 0 and the sections from 1, so index 2 reads [ExternalEditor3]. A name
    // of blanks counts as none and gives the numbered one, just as for index 0, which has no name
    // in the file; " Gimp " only loses its outer blanks.
    EXPECT_EQ(s.externalEditorName(2), "External editor 3");
    EXPECT_EQ(s.externalEditorName(3), "Gimp");
    EXPECT_EQ(s.externalEditorName(0), "External editor 1");
}

TEST(settingsDisplayProfileTest, noProfileWithoutAnXServer)
{
    // The test programs run on the offscreen platform, which has no root window to ask.
    EXPECT_TRUE(displayIccProfilePath().isEmpty());
}

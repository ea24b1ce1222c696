// The task-list codec: a full round trip checked field by field, the written text forms, hand-written
// lists (old, shuffled, hostile, truncated, badly named), versions, relocation and missing photos.
#include "engine/batch/taskListFile.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

// Makes the parent folders first, because QFile::open does not create them. A file already there
// is cut to the single byte "x". The ASSERT inside returns from this helper alone, so after a
// failure the calling test still runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

// A file that cannot be opened gives an empty array, the same as an empty file. The broken-file
// test relies on this: its missing path and its folder path both compare as empty before and after
// the read.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so a test can write one list after another to the same path. Unlike touch, it does
// not make the parent folder, which must exist. The file is closed when f leaves scope, so the
// text is on disk for the reader that runs next.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

/// A temporary folder with a user folder and an application folder holding a few presets.
struct presetWorld {
    // QTemporaryDir deletes the folder and its content when the world goes out of scope, so the
    // paths built from it hold no longer than the test.
    QTemporaryDir dir;
    presetFolders_t folders;
    presetWorld()
    {
        // Both folders are set before the touch calls, which build their paths from them. A
        // preset's name is its path below "presets" without the suffix: Group/Name.lmsx is
        // "Group/Name".
        folders.userFolder = dir.path() + "/user";
        folders.applicationFolder = dir.path() + "/app";
        touch(folders.userFolder + "/presets/Mine.lmsx");
        touch(folders.userFolder + "/presets/Group/Name.lmsx");
        touch(folders.userFolder + "/presets/___last.lmsx");
        touch(folders.applicationFolder + "/built-in presets/Natural.lmsx");
        touch(folders.applicationFolder + "/built-in presets/default.lmsx");
        // Reachable only through "..": must never count as a preset.
        touch(folders.userFolder + "/secret.lmsx");
    }
    // Plain joining: nothing is created or checked, so a test can also name files that must not
    // exist, such as "missing.lmtx".
    QString path(const QString &name) const { return dir.path() + "/" + name; }
};

/// A minimal list around the given tasks text.
QByteArray listText(const QByteArray &tasks, const QByteArray &version = "4.3", const QByteArray &options = "")
{
    // The three arguments go in unescaped, so a caller can pass any markup and must escape text
    // itself. The XML declaration and its newline take exactly 39 bytes; the versions test cuts
    // them off with mid(39), so a change to this first line must change that number too.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Lumetrabatch BatchListFileVersion=\"" + version +
           "\" ProgramVersion=\"3.20\">" + options + "<Tasks>" + tasks + "</Tasks></Lumetrabatch>\n";
}

} // namespace

// Writes two tasks, looks at the raw text, then reads the list back and compares it with the
// records. A new field needs a value here and a check after the read, or a codec that drops it
// goes unnoticed.
TEST(taskListFile, roundTripOfEveryField)
{
    presetWorld world;
    const QString settingsFile = world.path("mine.lmsx");
    // The settings file has to exist: a task whose settings file is missing is read back with the
    // default preset, and the checks on UsePreset 0 and SettingsFn would fail.
    touch(settingsFile);
    const QString photoA = world.path("photos/a.jpg"), photoB = world.path("photos/b.nef");
    // Photos must be on disk before the read, since a task with a photo that is not found goes to
    // notLoaded instead of tasks.
    touch(photoA);
    touch(photoB);

    taskListOptions_t o;
    o.toneMappingFormat = 6;
    o.projectFormat = 2;
    // This code, not the tasks' own SaveHDR, decides the SaveHDR attribute. Neither task sets the
    // flag, yet both are written with SaveHDR="1".
    o.hdrFormat = 1;
    o.saveToDirectory = world.path("out");
    o.savePolicy = 1;
    o.skipExisting = true;
    o.rawColorSpace = 7;
    o.rawWhiteBalance = 3;
    o.rawNoiseFiltering = true;
    o.rawNoiseFilteringWavelet = 120;
    o.rawNoiseFilteringMedian = 2;
    o.rawOther = true;
    o.rawRecoverHighlights = true;
    o.rawAutoBrighten = true;
    // 1.75 and -0.5 have exact binary forms, so the float comparisons after the read can ask for
    // equality without a tolerance.
    o.rawBrightness = 1.75f;
    o.rawContrast = -0.5f;
    o.hdrColorSpace = 6;

    // Every field away from its default, each to a value of its own.
    batchTask_t t;
    t.name = "Task one";
    batchTaskItemCore_t a, b;
    a.path = photoA;
    b.path = photoB;
    t.coreList = {a, b};
    // Neither frame file is created. Their paths still come back unchanged and do not stop the
    // task from loading, unlike a missing photo.
    t.darkFrame = world.path("dark.nef");
    t.flatFrame = world.path("flat.nef");
    // A reference, so the lines below fill the task itself; a copy would leave t with default
    // settings when it is written.
    batchTaskItemSettings_t &s = t.settings;
    s.AutoCrop = false;
    s.AutoAlign = true;
    s.AutoLensCorrection = true;
    s.Defringe = true;
    s.AutoLensCorrectionMode = 7;
    s.PanoramaMode = true;
    s.HdrMethod = 1;
    s.TrueHDRselectivity = 3;
    s.Selectivity_HighReject = 2;
    s.Selectivity_LowReject = 1;
    s.ManualEVoption = 4;
    s.EVAEB = true;
    s.EVauto = true;
    s.SmartMergeStrength = 5;
    s.Deghost = true;
    s.DeghostStrength = 9;
    s.DeghostSmoothness = 10;
    s.DeghostRepairOverUnder = true;
    s.DeghostBase = 3;
    s.UsePreset = 0;
    s.ForceDisableAutoClip = true;
    s.SettingsFn = settingsFile;
    s.PresetName = "Group/Name";
    // Mixes a plain name, names ending in " *" and a name with a folder. The fourth entry is the
    // one looked for as "Preset4" in the written text, since numbering starts at 1.
    s.PresetSeries = QStringList{"Mine", "Natural *", "last used *", "Group/Name"};
    s.Denoise = true;
    s.DenoiseStrength = 7;
    s.DenoiseSoftness = 8;
    s.DenoiseColors = 6;
    s.LocalContrastOptions_HaloReduction = 1;
    // Written with two decimals, so 0.2 becomes "0.20", and reading that text gives the same
    // double again. A value with more decimals would not survive the trip.
    s.LocalContrastOptions_DenoiseStrength = 0.2;
    s.LocalContrastOptions_DenoiseSoftness = 0.87;

    batchTask_t second;
    second.name = "Task two";
    // Photo b belongs to both tasks, so the list may name one file more than once.
    second.coreList = {b};
    second.settings.UsePreset = 1;
    second.settings.PresetName = "Mine";

    const QString list = world.path("list.lmtx");
    QString error;
    ASSERT_TRUE(writeTaskList(list, o, {t, second}, &error)) << error.toStdString();

    // The text forms, read from the file itself.
    const QByteArray text = readAll(list);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(text.contains("BatchListFileVersion=\"4.3\""));
    EXPECT_TRUE(text.contains("LocalContrastOptions-DenoiseStrength=\"0.20\""));
    EXPECT_TRUE(text.contains("LocalContrastOptions-DenoiseSoftness=\"0.87\""));
    EXPECT_TRUE(text.contains("RawBrightness=\"1.75\""));
    EXPECT_TRUE(text.contains("RawNoiseFilteringWavelet=\"120\""));
    EXPECT_TRUE(text.contains("SaveHDR=\"1\""));
    // Covers the second task as well, which would show up here if the writer took SaveHDR from its
    // record.
    EXPECT_FALSE(text.contains("SaveHDR=\"0\""));
    EXPECT_TRUE(text.contains("<Task2 Name=\"Task two\">"));
    EXPECT_TRUE(text.contains("<Preset4 Name=\"Group/Name\"/>"));
    EXPECT_TRUE(text.contains("<File2 Path="));
    EXPECT_TRUE(text.contains("\n    <Options ")) << "four spaces per level";

    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c, &error), taskListRead) << error.toStdString();
    EXPECT_TRUE(c.hasOptions);
    const taskListOptions_t &r = c.options;
    // The "has" flags were never set on o. The reader sets them when it finds the attribute, so
    // they tell a stored code from a default.
    EXPECT_TRUE(r.hasToneMappingFormat);
    EXPECT_TRUE(r.hasHdrFormat);
    EXPECT_EQ(r.toneMappingFormat, 6);
    EXPECT_EQ(r.projectFormat, 2);
    EXPECT_EQ(r.hdrFormat, 1);
    EXPECT_EQ(r.saveToDirectory, o.saveToDirectory);
    EXPECT_EQ(r.savePolicy, 1);
    EXPECT_TRUE(r.skipExisting);
    EXPECT_EQ(r.rawColorSpace, 7);
    EXPECT_EQ(r.rawWhiteBalance, 3);
    EXPECT_TRUE(r.rawNoiseFiltering);
    EXPECT_EQ(r.rawNoiseFilteringWavelet, 120);
    EXPECT_EQ(r.rawNoiseFilteringMedian, 2);
    EXPECT_TRUE(r.rawOther);
    EXPECT_TRUE(r.rawRecoverHighlights);
    EXPECT_TRUE(r.rawAutoBrighten);
    EXPECT_EQ(r.rawBrightness, 1.75f);
    EXPECT_EQ(r.rawContrast, -0.5f);
    EXPECT_EQ(r.hdrColorSpace, 6);

    ASSERT_EQ(c.tasks.size(), 2);
    // Counts the tasks named in the list, including those that could not be loaded, so it can be
    // larger than tasks.size().
    EXPECT_EQ(c.taskCount, 2);
    EXPECT_TRUE(c.notLoaded.isEmpty());
    EXPECT_TRUE(c.missingPresets.isEmpty());
    EXPECT_FALSE(c.oldListSavesHdr) << "the list has an HdrFormat option";
    // Refers into c.tasks, so c must not be read into again while u, v or w are in use.
    const batchTask_t &u = c.tasks.at(0);
    EXPECT_EQ(u.name, "Task one");
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the comma between the two paths.
    EXPECT_EQ(u.photoPaths(), (QStringList{photoA, photoB}));
    EXPECT_EQ(u.darkFrame, t.darkFrame);
    EXPECT_EQ(u.flatFrame, t.flatFrame);
    const batchTaskItemSettings_t &v = u.settings;
    EXPECT_FALSE(v.AutoCrop);
    EXPECT_TRUE(v.AutoAlign);
    EXPECT_TRUE(v.AutoLensCorrection);
    EXPECT_TRUE(v.Defringe);
    EXPECT_EQ(v.AutoLensCorrectionMode, 7);
    EXPECT_TRUE(v.PanoramaMode);
    EXPECT_EQ(v.HdrMethod, 1);
    EXPECT_EQ(v.TrueHDRselectivity, 3);
    EXPECT_EQ(v.Selectivity_HighReject, 2);
    EXPECT_EQ(v.Selectivity_LowReject, 1);
    EXPECT_EQ(v.ManualEVoption, 4);
    EXPECT_TRUE(v.EVAEB);
    EXPECT_TRUE(v.EVauto);
    EXPECT_EQ(v.SmartMergeStrength, 5);
    EXPECT_TRUE(v.Deghost);
    EXPECT_EQ(v.DeghostStrength, 9);
    EXPECT_EQ(v.DeghostSmoothness, 10);
    EXPECT_TRUE(v.DeghostRepairOverUnder);
    EXPECT_EQ(v.DeghostBase, 3);
    EXPECT_EQ(v.UsePreset, 0);
    EXPECT_TRUE(v.ForceDisableAutoClip);
    EXPECT_EQ(v.SettingsFn, settingsFile);
    EXPECT_EQ(v.PresetName, "Group/Name");
    EXPECT_EQ(v.PresetSeries, s.PresetSeries);
    EXPECT_TRUE(v.SaveHDR) << "written from the HDR output, not from the record";
    EXPECT_TRUE(v.Denoise);
    EXPECT_EQ(v.DenoiseStrength, 7);
    EXPECT_EQ(v.DenoiseSoftness, 8);
    EXPECT_EQ(v.DenoiseColors, 6);
    EXPECT_EQ(v.LocalContrastOptions_HaloReduction, 1);
    EXPECT_DOUBLE_EQ(v.LocalContrastOptions_DenoiseStrength, 0.2);
    EXPECT_DOUBLE_EQ(v.LocalContrastOptions_DenoiseSoftness, 0.87);

    const batchTask_t &w = c.tasks.at(1);
    EXPECT_EQ(w.name, "Task two");
    EXPECT_EQ(w.settings.UsePreset, 1);
    EXPECT_EQ(w.settings.PresetName, "Mine");
    EXPECT_TRUE(w.settings.PresetSeries.isEmpty());
    EXPECT_TRUE(w.darkFrame.isEmpty());
}

// Puts non-ASCII text in each place a path or name can take: the list's own file name, the task, a
// photo, a dark frame and a preset with its folder.
TEST(taskListFile, nonAsciiRoundTripIsUtf8)
{
    presetWorld world;
    const QString name = QString::fromUtf8("Sonnenuntergang Übersicht 日本 ñ");
    const QString photo = world.path(QString::fromUtf8("Fotos/Überblick é/日本_1.jpg"));
    touch(photo);
    // Without this file the series entry would count as a missing preset, and both the
    // PresetSeries and the missingPresets checks would fail.
    touch(world.folders.userFolder + QString::fromUtf8("/presets/Grüppe/Wärme.lmsx"));
    batchTask_t t;
    t.name = name;
    batchTaskItemCore_t core;
    core.path = photo;
    t.coreList = {core};
    t.settings.UsePreset = 2;
    t.settings.PresetSeries = QStringList{QString::fromUtf8("Grüppe/Wärme")};
    t.darkFrame = QString::fromUtf8("/ümlaut/dark.nef");

    const QString list = world.path(QString::fromUtf8("Liste ü.lmtx"));
    ASSERT_TRUE(writeTaskList(list, taskListOptions_t(), {t}));
    // Compares raw bytes, so a writer that used numeric character references would fail here
    // although the list would still read back correctly.
    EXPECT_TRUE(readAll(list).contains(name.toUtf8())) << "names are stored as UTF-8";
    EXPECT_TRUE(readAll(list).contains(QString::fromUtf8("日本_1.jpg").toUtf8()));

    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 1);
    EXPECT_EQ(c.tasks.at(0).name, name);
    EXPECT_EQ(c.tasks.at(0).photoPaths(), QStringList{photo});
    EXPECT_EQ(c.tasks.at(0).settings.PresetSeries, t.settings.PresetSeries);
    EXPECT_EQ(c.tasks.at(0).darkFrame, t.darkFrame);
    EXPECT_TRUE(c.missingPresets.isEmpty());
}

TEST(taskListFile, emptyListAndEmptySettings)
{
    presetWorld world;
    const QString list = world.path("empty.lmtx");
    ASSERT_TRUE(writeTaskList(list, taskListOptions_t(), {}));
    EXPECT_TRUE(readAll(list).contains("<Tasks/>"));
    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    EXPECT_TRUE(c.tasks.isEmpty());
    EXPECT_EQ(c.taskCount, 0);
    EXPECT_TRUE(c.options.hasHdrFormat) << "\"Do not save\" (-1) is written like any other code";
    // The same -1 also appears when a list has no HdrFormat at all; hasHdrFormat is what separates
    // the two cases.
    EXPECT_EQ(c.options.hdrFormat, -1);
    EXPECT_TRUE(readAll(list).contains("SaveHDR") == false) << "no task, no SaveHDR";

    // A "Settings" element without attributes reads as the record's defaults; its missing settings
    // file turns it into the default preset, and the task is named in the warning.
    touch(world.path("p.jpg"));
    // The elements are called T and F instead of Task1 and File1, and they load all the same:
    // position in the tree counts, not the element name. The relative path "p.jpg" is looked up
    // next to the list.
    writeText(list, listText("<T Name=\"Bare\"><Settings/><Files><F Path=\"p.jpg\"/></Files></T>"));
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 1);
    const batchTaskItemSettings_t &s = c.tasks.at(0).settings;
    const batchTaskItemSettings_t d;
    // These four are the defaults that are not zero or false, so a reader that started from a
    // zeroed record would be caught here.
    EXPECT_TRUE(s.AutoCrop);
    EXPECT_EQ(s.AutoLensCorrectionMode, 5);
    EXPECT_EQ(s.DeghostStrength, 4);
    EXPECT_EQ(s.DeghostSmoothness, 5);
    EXPECT_FALSE(s.AutoAlign || s.AutoLensCorrection || s.Defringe || s.PanoramaMode || s.EVAEB || s.EVauto ||
                 s.Deghost || s.DeghostRepairOverUnder || s.ForceDisableAutoClip || s.SaveHDR || s.Denoise);
    EXPECT_EQ(s.HdrMethod + s.TrueHDRselectivity + s.Selectivity_HighReject + s.Selectivity_LowReject +
                  s.ManualEVoption + s.SmartMergeStrength + s.DeghostBase + s.DenoiseStrength + s.DenoiseSoftness +
                  s.DenoiseColors + s.LocalContrastOptions_HaloReduction,
              0);
    EXPECT_EQ(s.LocalContrastOptions_DenoiseStrength, 0.0);
    EXPECT_EQ(s.LocalContrastOptions_DenoiseSoftness, 0.0);
    EXPECT_TRUE(s.SettingsFn.isEmpty());
    EXPECT_TRUE(s.PresetSeries.isEmpty());
    EXPECT_EQ(s.UsePreset, 1);
    EXPECT_EQ(s.PresetName, "default *");
    // The task is still loaded; being named here is a warning, whereas a missing photo keeps a
    // task out of the tasks list.
    EXPECT_EQ(c.missingPresets, QStringList{"Bare"});
    EXPECT_TRUE(sameTaskSettings(d, batchTaskItemSettings_t()));
}

TEST(taskListFile, versions)
{
    presetWorld world;
    touch(world.path("p.jpg"));
    const QString list = world.path("v.lmtx");
    const QByteArray task = "<T Name=\"t\"><Files><F Path=\"p.jpg\"/></Files></T>";
    // The lowest accepted version is 4.0, and higher ones are accepted too. "40" shows that the
    // value is compared as a number. 1e30 fits a float and passes; 1e39 is beyond a float's
    // largest value, about 3.4e38, and is refused, as are empty text, words, "nan" and negative
    // numbers.
    struct {
        QByteArray version;
        taskListReadStatus_t expected;
    } cases[] = {{"4.0", taskListRead},          {"3.9", taskListWrongVersion}, {"5.0", taskListRead},
                 {"4.3", taskListRead},          {"", taskListWrongVersion},    {"abc", taskListWrongVersion},
                 {"nan", taskListWrongVersion},  {"-4", taskListWrongVersion},  {"1e30", taskListRead},
                 {"1e39", taskListWrongVersion}, {"40", taskListRead}};
    for (const auto &c : cases) {
        writeText(list, listText(task, c.version));
        // Declared inside the loop, so tasks left from one accepted version cannot satisfy the
        // size check of the next.
        taskListContent_t content;
        QString error;
        EXPECT_EQ(readTaskList(list, world.folders, content, &error), c.expected) << c.version.constData();
        if (c.expected == taskListWrongVersion) {
            EXPECT_EQ(error, "Error! Wrong version of the batch list file.");
        } else {
            EXPECT_EQ(content.tasks.size(), 1) << c.version.constData();
        }
    }
    // Without the version attribute, and without the root element at all.
    writeText(list, "<Lumetrabatch><Tasks/></Lumetrabatch>");
    taskListContent_t content;
    EXPECT_EQ(readTaskList(list, world.folders, content), taskListWrongVersion);
    // Well-formed XML with another root element gives the wrong-version status, not
    // taskListUnreadable, which is kept for files that cannot be parsed or read.
    writeText(list, "<Lumetrasettings SettingsFileVersion=\"4.6\"/>");
    EXPECT_EQ(readTaskList(list, world.folders, content), taskListWrongVersion);
    // The root is the first "Lumetrabatch" anywhere, even below another element.
    writeText(list, "<Wrapper>" + listText(task).mid(39) + "</Wrapper>");
    // The declaration was cut off because XML allows it only at the very start of a document; left
    // inside the wrapper it would make the file unreadable.
    EXPECT_EQ(readTaskList(list, world.folders, content), taskListRead);
    EXPECT_EQ(content.tasks.size(), 1);
}

// Each file in the loop must give the same status and message, leave no tasks behind and stay
// unchanged on disk. The larger files after it reach that status through depth, entity expansion
// and size.
TEST(taskListFile, brokenFilesAreRefusedWithTheirPath)
{
    presetWorld world;
    // A real list, cut at several points, and a hand-written one that ends mid-element.
    touch(world.path("p.jpg"));
    batchTask_t t;
    t.name = "Whole";
    batchTaskItemCore_t core;
    core.path = world.path("p.jpg");
    t.coreList = {core};
    const QString whole = world.path("whole.lmtx");
    ASSERT_TRUE(writeTaskList(whole, taskListOptions_t(), {t}));
    const QByteArray bytes = readAll(whole);
    QStringList broken;
    // 0 gives an empty file, 1 a lone "<", and 40 ends just past the 38-byte declaration, before
    // the root is complete. The last cut removes the end of the closing root tag, so nearly the
    // whole list is there and must still be refused.
    for (int cut : {0, 1, 40, bytes.size() / 2, bytes.size() - 3}) {
        const QString path = world.path(QString("cut%1.lmtx").arg(cut));
        writeText(path, bytes.left(cut));
        broken << path;
    }
    // The name holds <, & and > so that escaping changes it: the message must show "truncated
    // &lt;&amp;&gt;.lmtx". The test needs a file system that allows these characters.
    const QString handCut = world.path("truncated <&>.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/truncated.lmtx"), handCut));
    // A path with no file and a path that is a folder are refused in the same way as damaged text.
    broken << handCut << world.path("missing.lmtx") << world.dir.path();
    for (const QString &path : broken) {
        const QByteArray before = readAll(path);
        taskListContent_t content;
        // Filled beforehand to prove that a failed read clears the result, so a caller never sees
        // tasks of an earlier list.
        content.tasks.append(t);
        QString error;
        EXPECT_EQ(readTaskList(path, world.folders, content, &error), taskListUnreadable) << path.toStdString();
        EXPECT_EQ(error, "Error while loading the batch list.<br><br>" + path.toHtmlEscaped());
        EXPECT_TRUE(content.tasks.isEmpty());
        EXPECT_EQ(readAll(path), before) << "the reader never changes its file";
    }

    // Elements nested 50,000 deep once overflowed the document parser's stack: refused as unreadable.
    const QString deep = world.path("deep.lmtx");
    {
        QByteArray text = bytes;
        const int close = text.lastIndexOf("</Lumetrabatch>");
        // lastIndexOf gives -1 when the tag is absent; the check stops the test before it inserts
        // at a wrong position.
        ASSERT_GT(close, 0);
        // Inserted before the closing root tag, so the document stays well-formed and its depth is
        // what is wrong. The addition is 50,000 × 3 + 50,000 × 4 = 350,000 bytes, far below the 8
        // MiB size limit.
        text.insert(close, QByteArray("<x>").repeated(50000) + QByteArray("</x>").repeated(50000));
        writeText(deep, text);
    }
    taskListContent_t deepContent;
    QString deepError;
    EXPECT_EQ(readTaskList(deep, world.folders, deepContent, &deepError), taskListUnreadable);
    EXPECT_EQ(deepError, "Error while loading the batch list.<br><br>" + deep.toHtmlEscaped());

    // Nested entities that would expand to 3 GB: the parser's expansion limit refuses the file.
    const QString bomb = world.path("bomb.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/entityBomb.lmtx"), bomb));
    taskListContent_t bombed;
    EXPECT_EQ(readTaskList(bomb, world.folders, bombed), taskListUnreadable);

    // Far larger than any list: refused before it is read (a sparse file, so it costs no space).
    const QString huge = world.path("huge.lmtx");
    {
        // The inner block closes the file before it is read. Its start is a complete empty list,
        // and resize then extends it to 65 MiB.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listText(""));
        ASSERT_TRUE(f.resize(65ll * 1024 * 1024));
    }
    taskListContent_t content;
    EXPECT_EQ(readTaskList(huge, world.folders, content), taskListUnreadable);
}

// Checks the limits from both sides: a large but genuine list must load in full, and documents
// built to cost far more than their size must be refused. Tightening a limit in the reader risks
// the first half, loosening it the second.
TEST(taskListFile, listsOfThousandsOfTasksReadAndDocumentsFarBeyondAreRefused)
{
    presetWorld world;
    QList<batchTaskItemCore_t> photos;
    for (int k = 0; k < 7; ++k) {
        batchTaskItemCore_t photo;
        photo.path = world.path(QString("photos/bracket_long_name_%1.jpg").arg(k));
        // Seven files serve all the tasks, so 2,000 × 7 = 14,000 photo entries are looked up while
        // few files are made.
        touch(photo.path);
        photos.append(photo);
    }
    // Two thousand tasks of seven photos and four presets each, as the batch window writes them:
    // larger than any real list, and read whole.
    QList<batchTask_t> tasks;
    for (int k = 0; k < 2000; ++k) {
        batchTask_t task;
        task.name = QString("Task %1").arg(k);
        task.coreList = photos;
        task.settings.PresetSeries = QStringList{"Natural *", "last used *", "Group/Name", "Mine"};
        tasks.append(task);
    }
    const QString list = world.path("large.lmtx");
    ASSERT_TRUE(writeTaskList(list, taskListOptions_t(), tasks));
    taskListContent_t content;
    QString error;
    ASSERT_EQ(readTaskList(list, world.folders, content, &error), taskListRead) << error.toStdString();
    EXPECT_EQ(content.taskCount, 2000);
    EXPECT_EQ(content.tasks.size(), 2000);

    // Half a million empty elements in 2 MB: a document tree some hundred times the file's bytes,
    // refused after a walk that builds nothing. A file past 8 MiB is not read at all.
    // Attributes cost as much; and the stream reader's check for repeated names takes time growing
    // with the square of one element's attributes: 40,000 take seconds.
    QByteArray attributes, oneElement = "<x";
    // 250 attributes on each of 2,000 elements make 500,000 in total. No single element has many,
    // so this case is about the sum, and the next one about a single element.
    for (int k = 0; k < 250; ++k)
        attributes += " a" + QByteArray::number(k) + "=\"\"";
    for (int k = 0; k < 40000; ++k)
        oneElement += " a" + QByteArray::number(k) + "=\"=\"";
    // Reuses the variable: until here it held one element's attributes, from here on it is the
    // whole task text of 2,000 elements.
    attributes = ("<x" + attributes + "/>").repeated(2000);
    oneElement += "/>";
    // The elements case is 500,000 × 4 bytes, about 2 MB, so it passes the size limit and must be
    // caught by its count. The last case is one long comment with hardly any elements, so its size
    // is the reason for the refusal.
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"elements", listText(QByteArray("<x/>").repeated(500000))},
        {"attributes", listText(attributes)},
        {"attributes of one element", listText(oneElement)},
        {"9 MiB", listText("<!--" + QByteArray(9 * 1024 * 1024, 'c') + "-->")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same for each case and is overwritten, so the expected message differs
        // in nothing between them.
        const QString path = world.path("hostile.lmtx");
        writeText(path, c.text);
        EXPECT_EQ(readTaskList(path, world.folders, content, &error), taskListUnreadable);
        EXPECT_EQ(error, "Error while loading the batch list.<br><br>" + path.toHtmlEscaped());
    }
}

// Names are checked for the whole list before tasks are loaded, so one bad name refuses the list
// even when valid tasks come before it.
TEST(taskListFile, invalidTaskNamesStopTheReadBeforeAnyTask)
{
    presetWorld world;
    touch(world.path("a.jpg"));
    const QString list = world.path("bad.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/badName.lmtx"), list));
    taskListContent_t content;
    QString error;
    EXPECT_EQ(readTaskList(list, world.folders, content, &error), taskListBadTaskName);
    // The name is escaped for HTML in the message, since it comes from the file and would
    // otherwise be shown as markup.
    EXPECT_EQ(error, "Invalid batch task name.<br><br>a&amp;b&lt;c&gt;");
    EXPECT_TRUE(content.tasks.isEmpty()) << "the earlier, valid tasks are not read either";

    // A device name reserved on Windows, a trailing dot, an empty name, a path separator and a
    // name of 129 characters. The photo a.jpg exists and the first task is valid, so the second
    // name is the sole cause of the refusal.
    for (const QByteArray &name :
         {QByteArray("CON"), QByteArray("ends in dot."), QByteArray(""), QByteArray("a/b"), QByteArray(129, 'n')}) {
        writeText(list, listText("<T Name=\"ok\"><Files><F Path=\"a.jpg\"/></Files></T><T Name=\"" + name +
                                 "\"><Files><F Path=\"a.jpg\"/></Files></T>"));
        EXPECT_EQ(readTaskList(list, world.folders, content), taskListBadTaskName) << name.constData();
    }
}

TEST(taskListFile, relocatedAndMissingPhotos)
{
    presetWorld world;
    // The old list names its photos by Windows paths; they lie next to the list now.
    const QString list = world.path("old.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/oldList.lmtx"), list));
    // Only the file names agree with those in the list; the folder is this test's own, so the
    // photos are found by looking beside the list.
    touch(world.path("IMG_0001.JPG"));
    touch(world.path("IMG_0002.JPG"));
    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 1);
    EXPECT_EQ(c.tasks.at(0).photoPaths(), (QStringList{world.path("IMG_0001.JPG"), world.path("IMG_0002.JPG")}));
    EXPECT_EQ(c.tasks.at(0).settings.HdrMethod, 1);
    EXPECT_EQ(c.tasks.at(0).settings.SmartMergeStrength, 3);
    EXPECT_EQ(c.tasks.at(0).settings.PresetName, "Natural *");
    EXPECT_TRUE(c.missingPresets.isEmpty());
    EXPECT_TRUE(c.oldListSavesHdr) << "no HdrFormat option and SaveHDR 1";
    EXPECT_TRUE(c.options.hasToneMappingFormat);
    // hdrFormat is -1 here because nothing was read. oldListSavesHdr carries the old per-task
    // SaveHDR instead, so the caller can still learn that the list meant to save an HDR image.
    EXPECT_FALSE(c.options.hasHdrFormat);
    EXPECT_EQ(c.options.hdrFormat, -1);
    EXPECT_EQ(c.options.savePolicy, 1);
    EXPECT_TRUE(c.options.skipExisting);

    // Three tasks, one of whose two photos is found nowhere: two are loaded, one named.
    touch(world.path("x/here.jpg"));
    // Two files with the same name in different folders: the full path must give the one in "x",
    // and the bare name the one beside the list.
    touch(world.path("here.jpg"));
    QByteArray tasks;
    // Each task's first photo exists. In "broken" the second is neither at /gone/away.jpg nor
    // beside the list, and that one miss drops the whole task.
    for (const char *name : {"first", "broken", "third"})
        tasks += QByteArray("<T Name=\"") + name + "\"><Files><F Path=\"" + world.path("x/here.jpg").toUtf8() +
                 "\"/><F Path=\"" + (QByteArray(name) == "broken" ? "/gone/away.jpg" : "here.jpg") + "\"/></Files></T>";
    writeText(list, listText(tasks));
    // c still holds the task of the list read before. The size of 2 below shows that a read
    // replaces the content and does not add to it.
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    EXPECT_EQ(c.notLoaded, QStringList{"broken"});
    EXPECT_EQ(c.taskCount, 3);
    ASSERT_EQ(c.tasks.size(), 2);
    EXPECT_EQ(c.tasks.at(0).name, "first");
    EXPECT_EQ(c.tasks.at(1).name, "third");
    // The loaded number is the difference: 3 tasks in the list less 1 name gives "2 tasks out of
    // 3".
    EXPECT_EQ(notLoadedTasksMessage(c.notLoaded, c.taskCount),
              "The following tasks were not loaded because the input photos were not found:<ul><li>broken</li></ul>"
              "Loaded 2 tasks out of 3.");

    // Paths that name folders or climb out are not photos; a task saved without photos names none
    // that could be missing and comes back as it was.
    QDir().mkpath(world.path("sub"));
    writeText(list, listText("<T Name=\"dots\"><Files><F Path=\"/nowhere/..\"/></Files></T>"
                             "<T Name=\"folder\"><Files><F Path=\"" +
                             world.path("sub").toUtf8() +
                             "\"/></Files></T>"
                             "<T Name=\"none\"><Files/></T><T Name=\"nofiles\"/>"));
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    EXPECT_EQ(c.notLoaded, (QStringList{"dots", "folder"}));
    ASSERT_EQ(c.tasks.size(), 2);
    EXPECT_EQ(c.tasks.at(0).name, "none");
    EXPECT_EQ(c.tasks.at(1).name, "nofiles");
    EXPECT_TRUE(c.tasks.at(0).coreList.isEmpty() && c.tasks.at(1).coreList.isEmpty());
}

// Eleven missing tasks are one more than the message lists: t0 to t9 appear by name, and t10 is
// replaced by "...".
TEST(taskListFile, manyMissingTasksListTenNames)
{
    presetWorld world;
    QByteArray tasks;
    QStringList names;
    for (int i = 0; i < 11; ++i) {
        names << QString("t%1").arg(i);
        tasks += "<T Name=\"t" + QByteArray::number(i) + "\"><Files><F Path=\"gone.jpg\"/></Files></T>";
    }
    const QString list = world.path("l.lmtx");
    writeText(list, listText(tasks));
    taskListContent_t c;
    // The status stays taskListRead even though no task could be loaded, so callers must look at
    // notLoaded and not just at the status.
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    EXPECT_EQ(c.notLoaded, names);
    const QString message = notLoadedTasksMessage(c.notLoaded, c.taskCount);
    EXPECT_TRUE(message.contains("<li>t9</li><li>...</li></ul>Loaded 0 tasks out of 11.")) << message.toStdString();
    EXPECT_FALSE(message.contains("t10"));
    // With nothing missing the message is empty, which a caller can use as the sign that there is
    // nothing to show.
    EXPECT_TRUE(notLoadedTasksMessage({}, 3).isEmpty());
}

TEST(taskListFile, hostileContentCountsAsMissing)
{
    presetWorld world;
    touch(world.path("a.jpg"));
    const QString list = world.path("h.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/hostilePresets.lmtx"), list));
    // Must be in place before the read, because the preset lookups checked below are logged while
    // the list is being read.
    debugLogCapture log;
    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 2);
    // "../secret" would reach the user folder's secret.lmsx: it is refused like a missing preset.
    EXPECT_EQ(c.tasks.at(0).settings.UsePreset, 1);
    EXPECT_EQ(c.tasks.at(0).settings.PresetName, "default *");
    // In a series the refused entries are dropped and the good ones keep their order; the single
    // preset above is replaced by the default instead. Both tasks load and are named in
    // missingPresets.
    EXPECT_EQ(c.tasks.at(1).settings.PresetSeries, (QStringList{"Mine", "Group/Name"}));
    EXPECT_EQ(c.missingPresets, (QStringList{"Escape1", "Escape2"}));
    EXPECT_EQ(c.notLoaded, QStringList{"Escape3"});
    EXPECT_TRUE(log.text().contains("p = Mine, getPresetPath(p) = " + world.folders.userFolder + "/presets/Mine.lmsx"));
    // A name that starts with a slash is not used as a path: the lookup falls back to the built-in
    // default preset.
    EXPECT_TRUE(log.text().contains("p = /abs, getPresetPath(p) = " + world.folders.applicationFolder +
                                    "/built-in presets/default.lmsx"));

    // Out-of-range and malformed numbers: ints that do not fit read 0, non-finite doubles 0.
    writeText(list, listText("<T Name=\"n\"><Settings UsePreset=\"7\" DeghostStrength=\"99999999999\" "
                             "HdrMethod=\"-3\" DenoiseColors=\"0x10\" SaveHDR=\"-1\" "
                             "LocalContrastOptions-DenoiseSoftness=\"nan\" "
                             "LocalContrastOptions-DenoiseStrength=\"1e400\"/>"
                             "<Files><F Path=\"a.jpg\"/></Files></T>"));
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 1);
    const batchTaskItemSettings_t &s = c.tasks.at(0).settings;
    // Whole numbers are not checked against the range of their field: 7 and -3 come back as
    // written, so code that uses these settings must cope with unknown values.
    EXPECT_EQ(s.UsePreset, 7);
    // 99999999999 is above the largest int, 2147483647. The result is 0 and not the default 4,
    // which applies when the attribute is absent.
    EXPECT_EQ(s.DeghostStrength, 0);
    EXPECT_EQ(s.HdrMethod, -3);
    // Numbers are read as decimal only, so "0x10" is malformed and gives 0, not 16.
    EXPECT_EQ(s.DenoiseColors, 0);
    EXPECT_TRUE(s.SaveHDR) << "any non-zero flag is true";
    EXPECT_EQ(s.LocalContrastOptions_DenoiseSoftness, 0.0);
    // 1e400 is beyond the largest double, about 1.8e308, and would be infinite; it is replaced by
    // 0 like "nan".
    EXPECT_EQ(s.LocalContrastOptions_DenoiseStrength, 0.0);

    // A huge photo count ends at the first photo that is missing.
    QByteArray files;
    for (int i = 0; i < 50000; ++i)
        files += "<F Path=\"gone" + QByteArray::number(i) + ".jpg\"/>";
    writeText(list, listText("<T Name=\"many\"><Files>" + files + "</Files></T>"));
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    // The task is named once, however many of its photos are missing.
    EXPECT_EQ(c.notLoaded, QStringList{"many"});
}

TEST(taskListFile, shuffledHandWrittenList)
{
    presetWorld world;
    const QString list = world.path("s.lmtx");
    ASSERT_TRUE(QFile::copy(testDataPath("batch/shuffled.lmtx"), list));
    touch(world.path("dusk_1.jpg"));
    taskListContent_t c;
    ASSERT_EQ(readTaskList(list, world.folders, c), taskListRead);
    ASSERT_EQ(c.tasks.size(), 1);
    const batchTask_t &t = c.tasks.at(0);
    EXPECT_EQ(t.name, "Dusk");
    EXPECT_EQ(t.photoPaths(), QStringList{world.path("dusk_1.jpg")});
    // The frame paths are taken as written; this test creates no such files, and the task loads
    // regardless.
    EXPECT_EQ(t.darkFrame, "/calib/dark.fits");
    EXPECT_EQ(t.flatFrame, "/calib/flat.fits");
    EXPECT_EQ(t.settings.UsePreset, 2);
    EXPECT_EQ(t.settings.HdrMethod, 2);
    EXPECT_EQ(t.settings.Selectivity_LowReject, 2);
    EXPECT_DOUBLE_EQ(t.settings.LocalContrastOptions_DenoiseStrength, 0.35);
    EXPECT_EQ(t.settings.PresetSeries, (QStringList{"Mine", "Natural *"})) << "document order, not the numbers";
    EXPECT_TRUE(c.hasOptions);
    EXPECT_EQ(c.options.rawBrightness, 1.25f);
    EXPECT_EQ(c.options.rawNoiseFilteringWavelet, 40);
    EXPECT_FALSE(c.oldListSavesHdr);

    // The output-format rule: a list that would save nothing saves JPEG; unknown codes change nothing.
    const QList<int> tmItems{21, 0, 6, 5, 3, 1}, projectItems{0, 1, 2}, hdrItems{-1, 0, 1, 2};
    // -9 occurs in none of the three lists, so a variable that still holds it was not written by
    // the call.
    int tm = -9, project = -9, hdr = -9;
    ASSERT_TRUE(taskListOutputFormats(c.options, tmItems, projectItems, hdrItems, tm, project, hdr));
    EXPECT_EQ(tm, 21) << "the HDR image is still saved";
    EXPECT_EQ(hdr, 2);
    // Code 21 with no project and no HDR format would save nothing, so the result is changed to 0.
    // In the case above the same 21 is kept, because HDR format 2 still saves a file.
    taskListOptions_t nothing;
    nothing.hasToneMappingFormat = true;
    nothing.toneMappingFormat = 21;
    ASSERT_TRUE(taskListOutputFormats(nothing, tmItems, projectItems, hdrItems, tm, project, hdr));
    EXPECT_EQ(tm, 0);
    EXPECT_EQ(project, 0);
    EXPECT_EQ(hdr, -1);
    taskListOptions_t unknown = nothing;
    unknown.projectFormat = 9;
    // Set back because the last successful call overwrote all three; the -9 check below would mean
    // nothing otherwise.
    tm = project = hdr = -9;
    // Project code 9 is not among projectItems. One unknown code refuses the whole set, so the
    // outputs are never changed in part.
    EXPECT_FALSE(taskListOutputFormats(unknown, tmItems, projectItems, hdrItems, tm, project, hdr));
    EXPECT_EQ(tm, -9);
    nothing.hasToneMappingFormat = false;
    // Without a stored tone mapping format the function declines, although the code itself is
    // still the one accepted above.
    EXPECT_FALSE(taskListOutputFormats(nothing, tmItems, projectItems, hdrItems, tm, project, hdr));
}

// Tries three targets that cannot be written: one in a folder that does not exist, one that is
// itself a folder, and one inside a read-only folder.
TEST(taskListFile, writeFailuresLeaveTheOldFile)
{
    presetWorld world;
    QString error;
    const QString nowhere = world.path("no folder/list.lmtx");
    // The writer does not create the missing parent folder; it reports the path and leaves nothing
    // behind.
    EXPECT_FALSE(writeTaskList(nowhere, taskListOptions_t(), {}, &error));
    EXPECT_EQ(error, "Cannot write file: " + nowhere + ". You may not have the required permissions.");
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A target that cannot be replaced (a folder in its way) keeps what it held, and no partial
    // file is left beside it.
    const QString inTheWay = world.path("inTheWay.lmtx");
    // touch makes the parent folders, so "inTheWay.lmtx" becomes a folder holding one file.
    touch(inTheWay + "/kept.txt");
    EXPECT_FALSE(writeTaskList(inTheWay, taskListOptions_t(), {}, &error));
    EXPECT_EQ(error, "Cannot write file: " + inTheWay + ". You may not have the required permissions.");
    EXPECT_TRUE(QFileInfo(inTheWay + "/kept.txt").isFile());
    // Hidden files are included so that a leftover temporary file with a leading dot would be
    // seen. Folders are not listed, so the one in the way does not disturb the empty result.
    EXPECT_EQ(QDir(world.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    const QString folder = scratchDir();
    const QString list = folder + "/list.lmtx";
    writeText(list, "old content");
    {
        // Lives in its own block, so it is gone before the folder is read again below.
        readOnlyFolder locked(folder);
        // Where the folder cannot be locked the write might succeed, so the test is skipped; the
        // checks on the first two targets have already run by then.
        if (!locked.ready())
            GTEST_SKIP() << locked.why();
        EXPECT_FALSE(writeTaskList(list, taskListOptions_t(), {}, &error));
    }
    EXPECT_EQ(readAll(list), "old content");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"list.lmtx"});
}

// The suffix is recognised in any case and left as typed. Another suffix such as ".txt" is kept
// with ".lmtx" after it, and a ".lmtx" in a folder name does not count as the file's own.
TEST(taskListFile, fileNameSuffix)
{
    const struct {
        const char *chosen, *expected;
    } cases[] = {{"/a/list", "/a/list.lmtx"},
                 {"/a/list.LMTX", "/a/list.LMTX"},
                 {"/a/list.lmtx", "/a/list.lmtx"},
                 {"/a/list.txt", "/a/list.txt.lmtx"},
                 {"/a.lmtx/list", "/a.lmtx/list.lmtx"}};
    for (const auto &c : cases)
        EXPECT_EQ(taskListFileName(c.chosen), c.expected) << c.chosen;
}

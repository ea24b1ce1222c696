// The runner's and task tile's pure helpers: preset files, output names, time and space texts, log
// lines, rename codes, the representative photo and the texts built from photo data.
#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchTexts.h"
#include "engine/batch/presetPaths.h"
#include "engine/batch/taskNaming.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

namespace
{
// The file is created empty, with its parent folders; a file already there is truncated. The
// function returns void because ASSERT_TRUE needs that, and a failed assertion leaves just this
// helper, so the calling test runs on with the failure recorded.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Only the path and the three figures that enter the exposure value are set; the rest of the
// record keeps its defaults. The path is mere text here, so no such file has to exist.
batchTaskItemCore_t photo(const QString &path, double exposure, double aperture, double iso)
{
    batchTaskItemCore_t core;
    core.path = path;
    core.metadata.exposure = exposure;
    core.metadata.aperture = aperture;
    core.metadata.isoSpeed = iso;
    return core;
}
} // namespace

TEST(batchHelpers, presetPaths)
{
    QTemporaryDir dir;
    presetFolders_t f{dir.path() + "/user", dir.path() + "/app"};
    touch(f.userFolder + "/presets/Mine.lmsx");
    touch(f.userFolder + "/presets/Group/Name.lmsx");
    touch(f.userFolder + "/presets/___last.lmsx");
    touch(f.applicationFolder + "/built-in presets/Natural.lmsx");
    // This file lies one level above the presets folder, so "../secret" leads to a file that
    // exists. The name must therefore be refused for its form, not because nothing is found.
    touch(f.userFolder + "/secret.lmsx");
    // The fallback file is not created in this test: getPresetPath still returns its path, so a
    // result from it does not prove that the file exists.
    const QString fallback = f.applicationFolder + "/built-in presets/default.lmsx";
    // The own path follows from the name alone, whether or not the file exists; the resolved path
    // is the own one if its file exists, else the fallback. A trailing " *" selects the built-in
    // folder, except that "last used *" leads to the user's ___last.lmsx. "Natural" without the
    // mark is looked for among the user's presets, is missing there and ends at the fallback.
    const struct {
        const char *name;
        QString own, resolved;
    } cases[] = {
        {"Mine", f.userFolder + "/presets/Mine.lmsx", f.userFolder + "/presets/Mine.lmsx"},
        {"Group/Name", f.userFolder + "/presets/Group/Name.lmsx", f.userFolder + "/presets/Group/Name.lmsx"},
        {"Natural *", f.applicationFolder + "/built-in presets/Natural.lmsx",
         f.applicationFolder + "/built-in presets/Natural.lmsx"},
        {"last used *", f.userFolder + "/presets/___last.lmsx", f.userFolder + "/presets/___last.lmsx"},
        {"default *", fallback, fallback},
        {"Absent", f.userFolder + "/presets/Absent.lmsx", fallback},
        {"Natural", f.userFolder + "/presets/Natural.lmsx", fallback},
        // Names that would leave the presets folder, or are no file names, have no file at all.
        {"../secret", "", fallback},
        {"Group/../../secret", "", fallback},
        {"../secret *", "", fallback},
        {"a/b/c", "", fallback},
        {"/abs", "", fallback},
        {"Group/", "", fallback},
        {"", "", fallback},
        {"..", "", fallback},
        {"CON", "", fallback},
        {"back\\slash", "", fallback},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(presetFilePath(c.name, f), c.own) << c.name;
        EXPECT_EQ(getPresetPath(c.name, f), c.resolved) << c.name;
        // A name counts as safe exactly when it has an own path, so "Absent" is safe although its
        // file is missing.
        EXPECT_EQ(isSafePresetName(c.name), !c.own.isEmpty()) << c.name;
    }
}

TEST(batchHelpers, outputNamesAndCollisions)
{
    // The arguments choose the picture, the project and the HDR image, and the extensions come
    // back in that order.
    EXPECT_EQ(batchOutputExtensions(0, 1, 2), (QStringList{".jpg", ".lmpx", ".hdr.tif"}));
    // 21, 0 and -1 are the "no output" values of the three choices. Zero means none just for the
    // project: for the picture it gives .jpg and for the HDR image .exr.
    EXPECT_EQ(batchOutputExtensions(21, 0, -1), QStringList());
    EXPECT_EQ(batchOutputExtensions(6, 0, 0), (QStringList{".jxl", ".exr"}));
    EXPECT_EQ(batchOutputExtensions(5, 2, 1), (QStringList{".heic", ".lmpx", ".hdr"}));

    // One " *" at the very end is dropped, then both kinds of slash become underscores, so "a\b/c
    // *" gives "a_b_c". "odd * " ends in a space and "x**" has no space before its last star, so
    // both stay whole.
    const struct {
        const char *preset, *suffix;
    } suffixes[] = {{"Mine", "Mine"},      {"Natural *", "Natural"}, {"Group/Name", "Group_Name"},
                    {"a\\b/c *", "a_b_c"}, {"odd * ", "odd * "},     {"x**", "x**"}};
    for (const auto &c : suffixes)
        EXPECT_EQ(presetSuffixName(c.preset), c.suffix) << c.preset;

    QTemporaryDir dir;
    // The task name must be a file name that stays in the destination.
    const struct {
        const char *name;
        bool ok;
    } names[] = {{"Task", true}, {"CON", false}, {"ends.", false}, {"..", false},
                 {"a/b", false}, {"", false},    {"sub", false}};
    // "sub" is a well-formed name; it is refused because a folder already has that path.
    QDir().mkpath(dir.path() + "/sub");
    for (const auto &c : names) {
        // The preset text shows that a refused name leaves the output argument as it was.
        QString checked = "unchanged";
        EXPECT_EQ(batchOutputPath(dir.path(), c.name, checked), c.ok) << c.name;
        EXPECT_EQ(checked, c.ok ? dir.path() + "/" + c.name : "unchanged") << c.name;
    }

    const QString base = dir.path() + "/Task";
    const QStringList jpeg{".jpg"};
    batchTaskItemSettings_t single;
    // The last two arguments are overwrite and skip. With no target present, neither matters and
    // the base comes back unchanged.
    batchOutputBase_t r = settleBatchOutputBase(base, jpeg, single, false, false);
    EXPECT_EQ(r.base, base);
    EXPECT_FALSE(r.skip);

    touch(base + ".jpg");
    r = settleBatchOutputBase(base, jpeg, single, false, false);
    EXPECT_EQ(r.base, base + "_1");
    // With both Task.jpg and Task_1.jpg taken, the search goes on to the next free number, _2.
    touch(base + "_1.jpg");
    EXPECT_EQ(settleBatchOutputBase(base, jpeg, single, false, false).base, base + "_2");
    EXPECT_EQ(settleBatchOutputBase(base, jpeg, single, true, false).base, base) << "overwrite";
    r = settleBatchOutputBase(base, jpeg, single, false, true);
    EXPECT_TRUE(r.skip);
    // Only the extensions the task writes count.
    EXPECT_EQ(settleBatchOutputBase(base, {".tif", ".exr"}, single, false, false).base, base);

    // A preset series also owns base-suffix names; an empty series is "default *".
    batchTaskItemSettings_t series;
    series.UsePreset = 2;
    series.PresetSeries = QStringList{"Group/Name", "Natural *"};
    const QString other = dir.path() + "/Other";
    // A series target is the base, a hyphen and the preset's suffix name, so "Group/Name" looks
    // for Other-Group_Name.tif. That one file is enough to renumber the whole series, while a
    // single preset, which would write Other.tif, ignores it.
    touch(other + "-Group_Name.tif");
    EXPECT_EQ(settleBatchOutputBase(other, {".tif"}, series, false, false).base, other + "_1");
    EXPECT_EQ(settleBatchOutputBase(other, {".tif"}, single, false, false).base, other);
    batchTaskItemSettings_t empty;
    empty.UsePreset = 2;
    touch(dir.path() + "/E-default.png");
    EXPECT_TRUE(batchTargetExists(dir.path() + "/E", {".png"}, empty));
    EXPECT_FALSE(batchTargetExists(dir.path() + "/E", {".jpg"}, empty));
}

TEST(batchHelpers, timeAndSpaceTexts)
{
    // Milliseconds are cut off, not rounded, so 999 still reads zero. 3725000 ms is 3725 s, or 1
    // h, 2 min and 5 s. Hours run on past a day: 90061 s gives 25:01:01.
    const struct {
        qint64 ms;
        const char *text;
    } times[] = {{0, "00:00:00"},          {999, "00:00:00"},      {3725000, "01:02:05"},
                 {360000000, "100:00:00"}, {86399999, "23:59:59"}, {90061000, "25:01:01"}};
    for (const auto &c : times)
        EXPECT_EQ(formatBatchTime(c.ms), c.text) << c.ms;

    // The text changes to GB only above 1024 MiB: 1024 itself stays in MB, while 1025 / 1024 =
    // 1.001 shows as 1.0 GB.
    const struct {
        double mib;
        const char *text;
    } spaces[] = {{1024, "1024.0 MB"}, {1025, "1.0 GB"}, {31.9, "31.9 MB"}, {0, "0.0 MB"}, {524288, "512.0 GB"}};
    for (const auto &c : spaces)
        EXPECT_EQ(diskSpaceText(c.mib), c.text) << c.mib;
    EXPECT_EQ(availableDiskSpaceText(2048, 100), "Available disk space - scratchpad: 2.0 GB, destination: 100.0 MB");
}

TEST(batchHelpers, logLinesAndHtmlLists)
{
    EXPECT_EQ(batchLogHtml(0, "New task"), "<b><font color=#9090d0>New task</font></b>");
    EXPECT_EQ(batchLogHtml(1, "i"), "<font color=#c0c0c0>i</font>");
    EXPECT_EQ(batchLogHtml(2, "ok"), "<font color=#60a060>ok</font>");
    EXPECT_EQ(batchLogHtml(3, "w"), "<font color=#b0b060>w</font>");
    EXPECT_EQ(batchLogHtml(4, "e"), "<font color=#b06060>e</font>");
    // Kinds outside 0 to 4, on either side, take the look of kind 1.
    EXPECT_EQ(batchLogHtml(7, "x"), batchLogHtml(1, "x"));
    EXPECT_EQ(batchLogHtml(-1, "x"), batchLogHtml(1, "x"));

    // The 24 pairs and the closing hyphen make 25 hyphens in all.
    EXPECT_EQ(batchLogSeparator().count("- "), 24);
    EXPECT_TRUE(batchLogSeparator().endsWith("-<br>"));
    EXPECT_EQ(batchTaskHeaderText(2, 5, "a<b>&c"), "New task #2/5: a&lt;b&gt;&amp;c");
    // A name containing place markers must come through untouched; filling the numbers in after
    // the name would replace them.
    EXPECT_EQ(batchTaskHeaderText(1, 1, "%1 %2"), "New task #1/1: %1 %2");
    EXPECT_EQ(batchPathLogText("Saved as", "/out/<x>.exr"), "Saved as: /out/&lt;x&gt;.exr");

    EXPECT_EQ(taskNameHtmlList({}), "<ul></ul>");
    EXPECT_EQ(taskNameHtmlList({"a&b", "<i>x</i>"}), "<ul><li>a&amp;b</li><li>&lt;i&gt;x&lt;/i&gt;</li></ul>");
    QStringList eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << QString::number(i);
    const QString list = taskNameHtmlList(eleven);
    EXPECT_TRUE(list.endsWith("<li>10</li><li>...</li></ul>"));
    // Ten names and the "..." item also make eleven, the count an uncut list would have, so it is
    // the check of the ending that shows the cut.
    EXPECT_EQ(list.count("<li>"), 11);
}

TEST(batchHelpers, renameCodes)
{
    // The width is the digit count of start + count, one past the last ordinal, and at least 2. So
    // 1 + 98 = 99 needs two digits, but 1 + 99 = 100 needs three, although the last ordinal is 99.
    const struct {
        int start, count, width;
    } widths[] = {{1, 5, 2}, {1, 98, 2}, {1, 99, 3}, {1, 150, 3}, {0, 999, 3}, {1, 999, 4}, {99999, 1, 6}, {0, 0, 2}};
    for (const auto &c : widths)
        EXPECT_EQ(renameOrdinalWidth(c.start, c.count), c.width) << c.start << "+" << c.count;

    // A code with a digit pads to the larger of that digit and the given width: "%2I" with width 3
    // gives "001", "%3I" with width 2 also. Plain "%I" is not padded. "%X" is replaced by the
    // current name, and lower-case codes stay as text.
    const struct {
        const char *expanded, *current;
        int ordinal, width;
        const char *name;
    } cases[] = {
        {"%3I_IMG", "old", 1, 2, "001_IMG"},
        {"%2I", "old", 1, 3, "001"},
        {"%2I", "old", 5, 2, "05"},
        {"%I-%I", "old", 0, 2, "0-0"},
        {"%6I", "old", 12, 2, "000012"},
        {"%4I|%5I", "old", 7, 6, "000007|000007"},
        {"%X_new", "task", 3, 2, "task_new"},
        // A current name with ordinal codes has them filled too.
        {"%X", "n%2I", 4, 2, "n04"},
        {"%i%x", "old", 1, 2, "%i%x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(applyRenameCodes(c.expanded, c.current, c.ordinal, c.width), c.name) << c.expanded;

    EXPECT_TRUE(renameTemplateHasOrdinal(defaultRenameTemplate));
    EXPECT_TRUE(renameTemplateHasOrdinal("a%Ib"));
    EXPECT_TRUE(renameTemplateHasOrdinal("%6I"));
    // Neither the lower-case form nor the digit 7 makes an ordinal code, and the photo codes carry
    // no ordinal.
    EXPECT_FALSE(renameTemplateHasOrdinal("%i_%7I_%C%L"));

    // Four digits are a minimum: 123456 is kept whole. The fallback name below is not padded.
    EXPECT_EQ(taskOrdinalPrefix(12), "0012_");
    EXPECT_EQ(taskOrdinalPrefix(7), "0007_");
    EXPECT_EQ(taskOrdinalPrefix(123456), "123456_");
    EXPECT_EQ(fallbackTaskName(7), "task_7");
}

TEST(batchHelpers, representativePhotoAndExpandedName)
{
    // v = t / N^2 * ISO / (100 ln 2): 1/100 s, 1/25 s and 1/6 s at f/5.6, ISO 100 give 0.000319,
    // 0.001276 and 0.005316; the mean 0.002304 is nearest the 1/25 s photo.
    QList<batchTaskItemCore_t> bracket{photo("/s/IMG_0960.JPG", 0.01, 5.6, 100),
                                       photo("/s/IMG_0959.JPG", 0.04, 5.6, 100),
                                       photo("/s/IMG_0961.JPG", 1.0 / 6, 5.6, 100)};
    EXPECT_EQ(representativePhotoIndex(bracket), 1);
    EXPECT_EQ(representativePhotoIndex({}), -1);
    EXPECT_EQ(representativePhotoIndex({bracket.at(2)}), 0);
    // Equal distances: the later photo wins.
    EXPECT_EQ(representativePhotoIndex({photo("/a", 1, 1, 100), photo("/b", 1, 1, 100), photo("/c", 1, 1, 100)}), 2);
    // The exposure values stand as 1, 1 and 8, with the mean 3.33. The first two are equally near,
    // at 2.33 against 4.67, and the later of them wins.
    EXPECT_EQ(representativePhotoIndex({photo("/a", 1, 1, 100), photo("/b", 1, 1, 100), photo("/c", 8, 1, 100)}), 1);
    // Unread metadata (all zero) makes the last photo the representative.
    QList<batchTaskItemCore_t> unread = bracket;
    // One unread photo is enough. Merely counted as zero, it would give the mean 0.002197, still
    // nearest to index 1; the expected 2 shows that such a list is handled apart.
    unread[0].metadata.clear();
    unread[0].metadata.exposure = 0;
    unread[0].metadata.aperture = 0;
    unread[0].metadata.isoSpeed = 0;
    EXPECT_EQ(representativePhotoIndex(unread), 2);

    // "%3I" is left standing, since the ordinal is filled in later by applyRenameCodes. "%C%L"
    // gives one full name, then just the differing end digits of the others in ascending order,
    // though 0960 comes first in the list.
    EXPECT_EQ(expandTaskName("%3I_%C%L_Lumetra", bracket), "%3I_IMG_0959_60_61_Lumetra");
    // The photo count is padded to three digits.
    EXPECT_EQ(expandTaskName("%0-%N-%E%P%U", bracket), "IMG_0959-003-JPG");
    // Without photos the whole result is empty, even the plain "_x" of the template.
    EXPECT_EQ(expandTaskName("%C%L_x", {}), "");
}

TEST(batchHelpers, tileTextsEscapePhotoData)
{
    batchTaskItemCore_t a, b, c;
    a.path = "/p/a.jpg";
    b.path = "/p/b.nef";
    // The count is shown only for the file that holds several images.
    b.subImageCount = 3;
    c.path = "/p/c.jpg";
    EXPECT_EQ(taskFileNamesText({a, b, c}), "a.jpg  |  b.nef (x3)  |  c.jpg");
    EXPECT_EQ(taskFileNamesText({}), "");

    EXPECT_EQ(taskThumbTooltip(a), "") << "metadata not read";
    batchTaskItemCore_t d;
    d.path = "/photos/<b>&/x.jpg";
    photoMetadata_t &m = d.metadata;
    // This name differs from the one in the path on purpose: the tooltip's heading must come from
    // the metadata, and only the folder from the path.
    std::strcpy(m.fileName, "x<script>.jpg");
    std::strcpy(m.exposureText, "1/125");
    std::strcpy(m.dateText, "2011:12:13 03:09:10 <i>");
    m.imageWidth = 900;
    m.imageHeight = 600;
    m.isoSpeed = 100;
    m.aperture = 5.6;
    m.bracketValue = -2;
    // The tags are the tooltip's own, while the file name, folder and date must arrive escaped.
    // The bracket value has two decimals, so -2 reads -2.00.
    EXPECT_EQ(taskThumbTooltip(d),
              "<b><font size='4'><i>x&lt;script&gt;.jpg</i></font></b><br><i>/photos/&lt;b&gt;&amp;"
              "</i><br><b>Size: </b>900 x 600<br><b>Exposure time: </b>1/125<br><b>ISO: </b>100"
              "<br><b>F-number: </b>5.6<br><b>AEB EV: </b>-2.00<br><b>Timestamp: </b>2011:12:13 "
              "03:09:10 &lt;i&gt;");
}

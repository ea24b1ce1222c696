// Cutting file lists into tasks: every grouping rule on synthetic metadata whose groups are known,
// one run through ExifTool on the real brackets, the size allowance, the checks of a hand-made task
// and the folder scan.
#include "engine/batch/taskGrouping.h"
#include "engine/core/filePaths.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolMetadataQuery.h"
#include "tests/support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

namespace
{

/// One synthetic photo: its kind, whether its metadata can be read, and the values read.
struct synthetic_t {
    // Photos are looked up by this path, so within one test it has to be unique; a second photo
    // with the same path would replace the first in the map.
    QString path;
    int kind = kindJpeg;
    // When false, the metadata hook of run() returns false before it writes anything, so the other
    // values here never reach the grouping code.
    bool readable = true;
    int32_t time = 0;
    // Seconds. It matters in automatic mode, where a long exposure counts toward the time between
    // two photos.
    double exposure = 0.01;
    int width = 6000, height = 4000;
    bool bracketing = true;
    bool ownSoftware = false;
};

// Everything not passed keeps the defaults of synthetic_t: a readable, bracketed 6000x4000 JPEG. A
// test therefore spells out only what makes its photo special.
synthetic_t jpg(const char *path, int32_t time, double exposure = 0.01)
{
    synthetic_t s;
    s.path = path;
    s.time = time;
    s.exposure = exposure;
    return s;
}

// Takes the photo by value and returns the edited copy, so a call can sit inside an initializer
// list and leaves a named photo passed to it unchanged.
synthetic_t with(synthetic_t s, const std::function<void(synthetic_t &)> &edit)
{
    edit(s);
    return s;
}

using groups_t = std::vector<std::vector<QString>>;

/// Runs grouping over the synthetic photos; groups hold the file names.
groups_t run(const std::vector<synthetic_t> &photos, const taskGroupingOptions_t &options, int breakAfter = -1,
             int *metadataReads = nullptr)
{
    // The hooks receive only a path, so this map leads them back to the synthetic photo, while the
    // separate list keeps the order in which photos are handed over. That order decides the
    // groups.
    QMap<QString, synthetic_t> byPath;
    QStringList files;
    for (const synthetic_t &p : photos) {
        byPath.insert(p.path, p);
        files << p.path;
    }
    groups_t groups;
    int seen = 0;
    taskGroupingHooks_t hooks;
    // The hooks capture local variables by reference, so they are valid only during this call of
    // run(). The grouping call below finishes before the groups are returned.
    hooks.kindOf = [&](const QString &path) { return byPath.value(path).kind; };
    hooks.readMetadata = [&](const QString &path, photoMetadata_t &m) {
        ++seen;
        if (metadataReads)
            ++*metadataReads;
        const synthetic_t &p = byPath[path];
        // Returning before any assignment leaves the caller's values as they were. The row "unread
        // metadata keeps the previous values" depends on this.
        if (!p.readable)
            return false;
        m.timestamp = p.time;
        m.exposure = p.exposure;
        m.imageWidth = p.width;
        m.imageHeight = p.height;
        m.bracketing = p.bracketing;
        m.ownSoftware = p.ownSoftware;
        return true;
    };
    // A fixed count is enough here, because run() records file names only.
    hooks.subImages = [](const QString &) { return 3; };
    // Called once for each finished task. Only the names without folders are kept, so an expected
    // group reads the same whether its photos came from one folder or two.
    hooks.emitTask = [&](QList<batchTaskItemCore_t> &core) {
        std::vector<QString> names;
        for (const batchTaskItemCore_t &c : core)
            names.push_back(fileNameOfPath(c.path));
        groups.push_back(names);
    };
    // Counts calls of the pause hook, which serves as the progress measure for the break below.
    int files_done = 0;
    hooks.pause = [&] { ++files_done; };
    // Becomes true once breakAfter - 1 pauses have been counted. With 4 that is after three
    // pauses, and the tests expect the fourth photo to be still taken. The default of -1 never
    // asks for a break.
    hooks.breakRequested = [&] { return breakAfter >= 0 && files_done + 1 >= breakAfter; };
    groupPhotosIntoTasks(files, options, hooks);
    return groups;
}

// The defaults allow a gap of up to 2 seconds and groups of 1 to 9 photos. With a minimum of 1 no
// group is dropped for being short, so a table row shows each cut as a group.
taskGroupingOptions_t automatic(int maxSecDiff = 2, int minCount = 1, int maxCount = 9)
{
    taskGroupingOptions_t o;
    o.mode = groupingAutomatic;
    o.maxSecDiff = maxSecDiff;
    o.minCount = minCount;
    o.maxCount = maxCount;
    return o;
}

/// n photos named prefix01.. at the given times (one per entry).
std::vector<synthetic_t> series(const char *folder, const std::vector<int32_t> &times, double exposure = 0.01)
{
    std::vector<synthetic_t> photos;
    for (size_t i = 0; i < times.size(); ++i) {
        synthetic_t s;
        // Numbers start at 1 and are padded to two digits, so the first entry becomes p01.jpg.
        // names() builds the same pattern, and the two have to stay in step or the comparisons
        // fail.
        s.path = QString("%1/p%2.jpg").arg(folder).arg(i + 1, 2, 10, QChar('0'));
        s.time = times[i];
        s.exposure = exposure;
        photos.push_back(s);
    }
    return photos;
}

// Both ends are included: names("p", 4, 6) gives p04.jpg, p05.jpg and p06.jpg. Equal ends give a
// group of one.
std::vector<QString> names(const char *prefix, int from, int to)
{
    std::vector<QString> list;
    for (int i = from; i <= to; ++i)
        list.push_back(QString("%1%2.jpg").arg(prefix).arg(i, 2, 10, QChar('0')));
    return list;
}

} // namespace

TEST(taskGrouping, automaticModeTable)
{
    // Neighbours are 1 s apart, well within the 2 s limit, so only the maximum count can cut this
    // series: 9 photos, then 3.
    const auto twelve = series("/s", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    taskGroupingOptions_t aeb = automatic();
    aeb.aebOnly = true;
    // Of the twelve photos the first 9 make a task. The remaining 3 are fewer than the minimum of
    // 5, so they are dropped instead of becoming a short task.
    taskGroupingOptions_t min5 = automatic(2, 5, 9);
    taskGroupingOptions_t allowance1 = automatic();
    // One percent lets 3990 rows follow 4000, but not 3959. The same 3990 pair also runs without
    // an allowance, where any difference splits.
    allowance1.allowedSizeDifference = 1;
    taskGroupingOptions_t subfolders = automatic();
    // The same photos from /a and /b run with and without this option. Their times would put all
    // three together, so the cut between the folders can only come from the option.
    subfolders.includeSubfolders = true;

    // An image without readable metadata has no bracketing flag to show, so with AEB only it is
    // left out, even though its time would fit.
    synthetic_t png = jpg("/s/p03.jpg", 2);
    png.kind = kindPng;
    png.readable = false;
    // The time of 99 lies far beyond the 2 s limit on purpose. If it leaked into the grouping, the
    // series would be cut; the expected single group of three shows that the earlier time stays in
    // force.
    synthetic_t unreadable = jpg("/s/p02.jpg", 99);
    unreadable.readable = false;

    // Worked gaps: 4 s exposures started at 0, 4, 8 and 12 leave 4 - 4 = 0 s between the end of
    // one and the start of the next, so they stay together. With 0.5 s exposures the full 4 s
    // between starts counts, which exceeds 2 and separates every photo. The row with the two
    // extreme time stamps needs a difference that does not fit in 32 bits.
    const struct {
        const char *what;
        std::vector<synthetic_t> photos;
        taskGroupingOptions_t options;
        groups_t expected;
    } cases[] = {
        {"threes 1 s apart, 10 s pauses",
         series("/s", {0, 1, 2, 12, 13, 14, 24, 25, 26}),
         automatic(),
         {names("p", 1, 3), names("p", 4, 6), names("p", 7, 9)}},
        {"4 s exposures back to back: gap from the end of each",
         series("/s", {0, 4, 8, 12}, 4.0),
         automatic(),
         {names("p", 1, 4)}},
        {"0.5 s exposures: gap from shot to shot",
         series("/s", {0, 4, 8}, 0.5),
         automatic(),
         {names("p", 1, 1), names("p", 2, 2), names("p", 3, 3)}},
        {"gap equal to T stays", series("/s", {0, 2, 4}), automatic(), {names("p", 1, 3)}},
        {"12 photos, max 9", twelve, automatic(), {names("p", 1, 9), names("p", 10, 12)}},
        {"12 photos, max 9, min 5 drops the rest", twelve, min5, {names("p", 1, 9)}},
        {"AEB only: an unbracketed photo ends the group and joins none",
         {jpg("/s/p01.jpg", 0), jpg("/s/p02.jpg", 1),
          with(jpg("/s/p03.jpg", 2), [](synthetic_t &s) { s.bracketing = false; }), jpg("/s/p04.jpg", 3),
          jpg("/s/p05.jpg", 4)},
         aeb,
         {names("p", 1, 2), names("p", 4, 5)}},
        {"AEB only: files without metadata never join",
         {jpg("/s/p01.jpg", 0), jpg("/s/p02.jpg", 1), png},
         aeb,
         {names("p", 1, 2)}},
        {"a JPEG then RAW files: the kind changed",
         {jpg("/s/p01.jpg", 0), with(jpg("/s/p02.jpg", 1), [](synthetic_t &s) { s.kind = kindRaw; }),
          with(jpg("/s/p03.jpg", 2), [](synthetic_t &s) { s.kind = kindRaw; })},
         automatic(),
         {names("p", 1, 1), names("p", 2, 3)}},
        {"an OpenEXR file between two series stands alone",
         {jpg("/s/p01.jpg", 0), jpg("/s/p02.jpg", 1),
          with(jpg("/s/p03.jpg", 2),
               [](synthetic_t &s) {
                   // An HDR image closes the running group and is emitted alone. The photo after
                   // it starts afresh, although it was taken only 1 s after the last photo of the
                   // first group.
                   s.kind = kindOpenExr;
                   s.readable = false;
               }),
          jpg("/s/p04.jpg", 2), jpg("/s/p05.jpg", 3)},
         automatic(),
         {names("p", 1, 2), names("p", 3, 3), names("p", 4, 5)}},
        {"two Radiance files are two tasks",
         {with(jpg("/s/p01.jpg", 0), [](synthetic_t &s) { s.kind = kindRadiance; }),
          with(jpg("/s/p02.jpg", 0), [](synthetic_t &s) { s.kind = kindRadiance; })},
         automatic(),
         {names("p", 1, 1), names("p", 2, 2)}},
        {"size 6000x3990 after 6000x4000, no allowance",
         {jpg("/s/p01.jpg", 0), with(jpg("/s/p02.jpg", 1), [](synthetic_t &s) { s.height = 3990; })},
         automatic(),
         {names("p", 1, 1), names("p", 2, 2)}},
        {"size 6000x3990 after 6000x4000, allowance 1 %",
         {jpg("/s/p01.jpg", 0), with(jpg("/s/p02.jpg", 1), [](synthetic_t &s) { s.height = 3990; })},
         allowance1,
         {names("p", 1, 2)}},
        {"size beyond 1 % (41 of 4000)",
         {jpg("/s/p01.jpg", 0), with(jpg("/s/p02.jpg", 1), [](synthetic_t &s) { s.height = 3959; })},
         allowance1,
         {names("p", 1, 1), names("p", 2, 2)}},
        {"a photo made by this program starts a task",
         {jpg("/s/p01.jpg", 0), with(jpg("/s/p02.jpg", 1), [](synthetic_t &s) { s.ownSoftware = true; }),
          jpg("/s/p03.jpg", 2)},
         automatic(),
         {names("p", 1, 1), names("p", 2, 3)}},
        {"unread metadata keeps the previous values",
         {jpg("/s/p01.jpg", 0), unreadable, jpg("/s/p03.jpg", 1)},
         automatic(),
         {names("p", 1, 3)}},
        {"folders split only with subfolders",
         {jpg("/a/p01.jpg", 0), jpg("/b/p02.jpg", 1), jpg("/b/p03.jpg", 2)},
         subfolders,
         {names("p", 1, 1), names("p", 2, 3)}},
        {"folders ignored without subfolders",
         {jpg("/a/p01.jpg", 0), jpg("/b/p02.jpg", 1), jpg("/b/p03.jpg", 2)},
         automatic(),
         {names("p", 1, 3)}},
        {"time stamps that wrap do not overflow",
         {jpg("/s/p01.jpg", 2147483647), jpg("/s/p02.jpg", -2147483647 - 1)},
         automatic(),
         {names("p", 1, 1), names("p", 2, 2)}},
        {"all groups below min: nothing", series("/s", {0, 10, 20}), automatic(2, 2, 9), {}},
        {"no files", {}, automatic(), {}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's text
    // tells which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(run(c.photos, c.options), c.expected) << c.what;
}

TEST(taskGrouping, singleAndFixedModes)
{
    taskGroupingOptions_t fixed3;
    fixed3.mode = groupingFixed;
    fixed3.fixedCount = 3;
    // Seven photos in threes leave a last group of one, which is still emitted.
    const auto seven = series("/s", {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(run(seven, fixed3), (groups_t{names("p", 1, 3), names("p", 4, 6), names("p", 7, 7)}));

    // With subfolders no task mixes folders; an HDR image is a task of its own.
    taskGroupingOptions_t fixedSub = fixed3;
    fixedSub.includeSubfolders = true;
    // Counting in threes would cut after p03. With subfolders the change from /a to /b cuts after
    // p02 already, then the OpenEXR file cuts off p03 and stands alone, leaving p05 by itself.
    const std::vector<synthetic_t> mixed{jpg("/a/p01.jpg", 0), jpg("/a/p02.jpg", 0), jpg("/b/p03.jpg", 0),
                                         with(jpg("/b/p04.jpg", 0), [](synthetic_t &s) { s.kind = kindOpenExr; }),
                                         jpg("/b/p05.jpg", 0)};
    EXPECT_EQ(run(mixed, fixedSub), (groups_t{names("p", 1, 2), names("p", 3, 3), names("p", 4, 4), names("p", 5, 5)}));
    EXPECT_EQ(run(mixed, fixed3), (groups_t{names("p", 1, 3), names("p", 4, 4), names("p", 5, 5)}));

    // A break still hands over the shorter group of the files already taken.
    EXPECT_EQ(run(seven, fixed3, 4), (groups_t{names("p", 1, 3), names("p", 4, 4)}));

    taskGroupingOptions_t single;
    single.mode = groupingSingle;
    // Counts metadata reads, because in single mode the groups look the same whether or not
    // anything was read.
    int reads = 0;
    EXPECT_EQ(run(series("/s", {0, 0, 0}), single, -1, &reads),
              (groups_t{names("p", 1, 1), names("p", 2, 2), names("p", 3, 3)}));
    EXPECT_EQ(reads, 3) << "metadata for the thumbnails' tooltips";
    // Without thumbnails nothing in single mode needs the metadata, so no read may happen at all.
    // This spares a slow read per file.
    single.generateThumbnails = false;
    reads = 0;
    run(series("/s", {0, 0, 0}), single, -1, &reads);
    EXPECT_EQ(reads, 0);
    // A break after 2 is requested once one pause was counted; the second photo is still emitted
    // and the third is not.
    EXPECT_EQ(run(series("/s", {0, 0, 0}), single, 2), (groups_t{names("p", 1, 1), names("p", 2, 2)}));

    taskGroupingOptions_t none;
    // This mode emits no task, whatever files are given.
    none.mode = groupingNone;
    EXPECT_TRUE(run(seven, none).empty());
}

TEST(taskGrouping, realBracketsThroughExiftool)
{
    const QStringList folders{"brackets/frobisher_window_canon_5d2", "brackets/ghost_hall_canon_t2i",
                              "brackets/handheld_venice_canon_t2i", "brackets/room_lamp_7exp_canon_t2i"};
    // Missing samples or a missing exiftool skip the test instead of failing it, since neither
    // says anything about the grouping.
    for (const QString &folder : folders)
        if (!QFileInfo(samplePath(folder)).isDir())
            GTEST_SKIP() << "sample folder not present: " << samplePath(folder).toStdString();
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    // The metadata hook holds a reference to this object, so it has to outlive every grouping call
    // below. One daemon serves all three runs.
    exiftoolDaemon daemon;

    QStringList files;
    // Each folder is scanned on its own and appended, so the photos of one bracket stay next to
    // each other in the list, as grouping requires.
    for (const QString &folder : folders)
        files += scanTaskFolder(samplePath(folder), false);
    // Three brackets of 3 and one of 7 make 16. The exact groups below mean nothing with another
    // number, hence ASSERT.
    ASSERT_EQ(files.size(), 16);

    groups_t groups;
    // Only three hooks are set here. Grouping therefore also has to work without subImages, pause
    // and breakRequested.
    taskGroupingHooks_t hooks;
    hooks.kindOf = [](const QString &path) { return inputFileKind(path, false); };
    hooks.readMetadata = [&daemon](const QString &path, photoMetadata_t &m) {
        return getExifWithExiftool(&daemon, path, inputFileKind(path, false), m, false);
    };
    hooks.emitTask = [&](QList<batchTaskItemCore_t> &core) {
        std::vector<QString> names;
        for (const batchTaskItemCore_t &c : core)
            names.push_back(fileNameOfPath(c.path));
        groups.push_back(names);
    };

    // From the photos' own tags (exiftool -DateTimeOriginal -ExposureTime -ImageSize -ExposureMode):
    // frobisher 03:39:20/21/23 at 1/8, 1 and 8 s, 640x426; ghost hall 3 x 03:09:10, 900x600; Venice
    // 3 x 05:16:25, 720x1080; the room lamp 09:11:58 (2 s), :12:18, :12:33, :12:49, :13:04, :13:26,
    // :13:39, 640x427: gaps of 18, 15, 16, 15, 22 and 13 s. Only ghost hall and Venice are
    // "Auto bracket".
    const std::vector<QString> frobisher{"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    const std::vector<QString> ghost{"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"};
    const std::vector<QString> venice{"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"};
    std::vector<QString> room;
    for (int i = 0; i <= 6; ++i)
        room.push_back(QString("stack_room_exp_%1.jpg").arg(i));

    // With 2 s the frobisher gaps of 1 and 2 s hold together, while the smallest room lamp gap, 13
    // s, is already too long. Its seven photos become seven tasks.
    groupPhotosIntoTasks(files, automatic(2), hooks);
    groups_t expected{frobisher, ghost, venice};
    for (const QString &photo : room)
        expected.push_back({photo});
    EXPECT_EQ(groups, expected);

    // The emit hook keeps appending to the same vector, so it has to be emptied before each
    // further run.
    groups.clear();
    // The longest room lamp gap is 22 s, so 30 s joins all seven, still within the maximum of 9.
    // The brackets stay apart from each other; they also differ in image size.
    groupPhotosIntoTasks(files, automatic(30), hooks);
    EXPECT_EQ(groups, (groups_t{frobisher, ghost, venice, room}));

    groups.clear();
    taskGroupingOptions_t aeb = automatic(2);
    // Frobisher and the room lamp carry no auto bracket flag, so their photos vanish from the
    // result instead of turning into single tasks.
    aeb.aebOnly = true;
    groupPhotosIntoTasks(files, aeb, hooks);
    EXPECT_EQ(groups, (groups_t{ghost, venice}));
}

TEST(taskGrouping, sizeAllowance)
{
    const struct {
        // Reference size, new size, allowance in percent. The limits fit a difference measured
        // against the smaller, second size: 40 / 3960 is 1.01 % and beyond 1 %, 39 / 3961 is 0.98
        // % and within; 600 / 5400 is 11.1 % and beyond 10 %, 545 / 5455 is 9.99 % and within. An
        // empty reference size never matches a real one, and the rows with extreme integers must
        // not overflow.
        int rw, rh, w, h, percent;
        bool beyond;
    } cases[] = {
        {6000, 4000, 6000, 4000, 0, false},
        {6000, 4000, 6000, 3990, 0, true},
        {6000, 4000, 6000, 3990, 1, false},
        {6000, 4000, 6000, 3960, 1, true},
        {6000, 4000, 6000, 3961, 1, false},
        {100, 100, 99, 100, 1, true},
        {6000, 4000, 5400, 4000, 10, true},
        {6000, 4000, 5455, 4000, 10, false},
        {0, 0, 640, 480, 5, true},
        {2147483647, 10, -2147483647 - 1, 10, 10, true},
        {10, 10, 2147483647, 2147483647, 10, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizeBeyondAllowance(c.rw, c.rh, c.w, c.h, c.percent), c.beyond)
            << c.rw << "x" << c.rh << " " << c.w << "x" << c.h << " " << c.percent << "%";
}

TEST(taskGrouping, handMadeTaskChecks)
{
    QMap<QString, synthetic_t> byPath;
    auto add = [&byPath](synthetic_t s) { byPath.insert(s.path, s); };
    add(jpg("/h/a.jpg", 0));
    add(with(jpg("/h/b.jpg", 0), [](synthetic_t &s) { s.height = 3990; }));
    // Unreadable, yet with a width of 10. The hook below stores the size even when it reports
    // failure, so the check must go by the return value and ignore the numbers.
    add(with(jpg("/h/c.png", 0), [](synthetic_t &s) {
        s.kind = kindPng;
        s.readable = false;
        s.width = 10;
    }));
    add(with(jpg("/h/d.exr", 0), [](synthetic_t &s) { s.kind = kindOpenExr; }));
    // A negative kind marks a format that is not supported; the error then names the full path.
    add(with(jpg("/h/e.xyz", 0), [](synthetic_t &s) { s.kind = -1; }));
    add(with(jpg("/h/f.nef", 0), [](synthetic_t &s) { s.kind = kindRaw; }));
    taskGroupingHooks_t hooks;
    hooks.kindOf = [&](const QString &p) { return byPath.value(p).kind; };
    // Unlike the hook in run(), this one fills in the size first and returns the result
    // afterwards, which lets it offer values that must not be used.
    hooks.readMetadata = [&](const QString &p, photoMetadata_t &m) {
        const synthetic_t &s = byPath[p];
        m.imageWidth = s.width;
        m.imageHeight = s.height;
        return s.readable;
    };
    hooks.subImages = [](const QString &) { return 4; };

    // The whole text is compared, so a change of wording in the engine has to be repeated here.
    const QString zeroAllowance =
        "Wrong image dimensions. All photos must be the same size.\n\nYou can define the size difference allowance "
        "in the Program Options. The allowance is valid only when the photos are loaded at full resolution.";
    // An unreadable file neither sets the size to compare with nor hides a mismatch: with c.png
    // between them, a.jpg and b.jpg are still refused. A JPEG and a RAW file may share a hand-made
    // task, whereas automatic grouping separates them.
    const struct {
        QStringList files;
        int allowance;
        QString error; ///< "" for accepted
    } cases[] = {
        {{"/h/a.jpg", "/h/b.jpg"}, 0, zeroAllowance},
        {{"/h/a.jpg", "/h/b.jpg"}, 1, ""},
        {{"/h/c.png", "/h/a.jpg"}, 0, ""},
        {{"/h/a.jpg", "/h/c.png", "/h/b.jpg"}, 0, zeroAllowance},
        {{"/h/d.exr"}, 0, ""},
        {{"/h/a.jpg", "/h/d.exr"}, 0, "One task cannot contain more than one HDR image."},
        {{"/h/a.jpg", "/h/e.xyz"}, 0, "Unsupported file format: /h/e.xyz."},
        {{"/h/a.jpg", "/h/f.nef"}, 0, ""},
    };
    for (const auto &c : cases) {
        const customTaskCheck_t r = checkCustomTaskFiles(c.files, c.allowance, hooks);
        EXPECT_EQ(r.ok, c.error.isEmpty()) << c.files.join(",").toStdString();
        EXPECT_EQ(r.error, c.error) << c.files.join(",").toStdString();
        // A refused task returns no records, not even for the files accepted before the error.
        EXPECT_EQ(r.records.size(), r.ok ? c.files.size() : 0);
    }
    customTaskCheck_t five = checkCustomTaskFiles({"/h/a.jpg", "/h/b.jpg"}, 0, hooks);
    // From here on the hook gives 5600 columns to every file but a.jpg. The difference of 400 is
    // about 7 %, beyond the 5 % allowed below. The later RAW check uses this hook too.
    hooks.readMetadata = [&](const QString &p, photoMetadata_t &m) {
        m.imageWidth = p == "/h/a.jpg" ? 6000 : 5600;
        m.imageHeight = 4000;
        return true;
    };
    five = checkCustomTaskFiles({"/h/a.jpg", "/h/b.jpg"}, 5, hooks);
    // With an allowance above zero the message is a different one and contains the percentage.
    EXPECT_EQ(five.error, "The input photos must be of similar size. Allowed difference is 5%. You can change the "
                          "allowance in the Program Options. The allowance is valid for full resolution photos of "
                          "the following formats: JPEG, JPEG2000, TIFF, PNG, BMP.");
    const customTaskCheck_t raw = checkCustomTaskFiles({"/h/f.nef"}, 0, hooks);
    // ASSERT, because reading element 0 of an empty list would go out of bounds.
    ASSERT_EQ(raw.records.size(), 1);
    // The 4 comes from the subImages hook and the 5600 from the replaced metadata hook, so the
    // record carries the results of both.
    EXPECT_EQ(raw.records.at(0).subImageCount, 4);
    EXPECT_EQ(raw.records.at(0).metadata.imageWidth, 5600);
}

TEST(taskGrouping, folderScanAndFilter)
{
    // The folder and everything in it is deleted when this object goes out of scope.
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *name : {"b.JPG", "A.jpg", "c.tif", "noext", "sub2/y.jpg", "Sub1/x.jpg", "Sub1/deep/z.jpg"}) {
        // Opening a file for writing does not create its folders, so they are made first. For a
        // folder that already exists mkpath simply succeeds.
        QDir().mkpath(QFileInfo(root + "/" + name).absolutePath());
        QFile f(root + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // One link leads to a sibling folder and one back up to the root. Following the first would
    // list x.jpg twice, and following the second would go round in circles.
    ASSERT_TRUE(QFile::link(root + "/Sub1", root + "/link"));
    ASSERT_TRUE(QFile::link(root, root + "/Sub1/loop"));

    // The scan itself does not judge formats, so noext is listed as well. Dropping unsupported
    // files is left to filterTaskFiles.
    EXPECT_EQ(scanTaskFolder(root, false),
              (QStringList{root + "/A.jpg", root + "/b.JPG", root + "/c.tif", root + "/noext"}));
    // Breadth first, case-insensitive order, links to folders never entered.
    EXPECT_EQ(scanTaskFolder(root, true),
              (QStringList{root + "/A.jpg", root + "/b.JPG", root + "/c.tif", root + "/noext", root + "/Sub1/x.jpg",
                           root + "/sub2/y.jpg", root + "/Sub1/deep/z.jpg"}));
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(scanTaskFolder(root + "/missing", true).isEmpty());

    // A small rule of its own keeps the filter test independent of the real format detection: 0
    // for jpg in any case, 1 for .tif, -1 for anything else.
    const auto kindOf = [](const QString &p) {
        return p.endsWith("jpg", Qt::CaseInsensitive) ? 0 : p.endsWith(".tif") ? 1 : -1;
    };
    const QStringList all = scanTaskFolder(root, false);
    // As a filter, -1 means every supported kind, not files whose kind is -1. So noext is still
    // removed, and the order of the scan is kept.
    EXPECT_EQ(filterTaskFiles(all, -1, kindOf), (QStringList{root + "/A.jpg", root + "/b.JPG", root + "/c.tif"}));
    EXPECT_EQ(filterTaskFiles(all, 1, kindOf), QStringList{root + "/c.tif"});
    // No file has kind 4, so the result is empty.
    EXPECT_TRUE(filterTaskFiles(all, 4, kindOf).isEmpty());
}

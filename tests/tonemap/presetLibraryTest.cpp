/*
 * Checks the preset library on real files: the sorting rule of the grid, the folder scan that
 * turns files into entries, the search for new names, and the rename, move and group operations. A
 * fixture gives each test a preset folder under a scratch directory and the bytes of one valid
 * preset. File operations are judged by the returned code and, where it matters, by what is on
 * disk afterwards. Deleting or renaming a group also reports the affected presets through a
 * callback, whose calls are recorded and compared.
 */
#include "engine/tonemap/presetLibrary.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/tonemap/settingsFile.h"
#include "tests/support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace
{
// Lets saveSettingsFile write the bytes, so the sample follows the current file format. A
// different gamma makes one preset recognisable among others. Failure gives an empty array, which
// SetUp rejects.
QByteArray validPreset(double gamma = 0.9)
{
    tmSettings_t s = defaultSettings();
    s.gamma = gamma;
    const QString path = scratchDir() + "/p.lmsx";
    if (!saveSettingsFile(path, s))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class presetLibrary : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        user = root + "/presets";
        QDir().mkpath(user);
        good = validPreset();
        // gtest skips the test body after a fatal failure here, so no test works with an empty
        // preset.
        ASSERT_FALSE(good.isEmpty());
    }
    QString root, user;
    QByteArray good;
};
} // namespace

TEST_F(presetLibrary, gridOrderPutsDefaultLastUsedNeutralFirstThenNamesIgnoringCase)
{
    const QString b = "/app/built-in presets/", u = "/user/presets/";
    // Given in scrambled order; expected: default, last used, built-in none, then by file name.
    const QList<presetSortKey_t> tiles = {
        {0x8003, true, b + "Vivid.lmsx"}, {2, false, u + "apple.lmsx"},   {0xF000, true, u + "___last.lmsx"},
        {0x8001, true, b + "NONE.lmsx"},  {4, false, u + "g/Zebra.lmsx"}, {0xEFFF, true, b + "Default.lmsx"},
        {0x8002, true, b + "mono.lmsx"},  {5, false, u + "none.lmsx"},    {6, false, u + "Banana.lmsx"},
    };
    // The order uses the file name without its folder, so g/Zebra.lmsx comes under Z. The user's
    // none.lmsx gets no special place, unlike the built-in NONE.lmsx, and lands between mono and
    // Vivid.
    QList<presetSortKey_t> sorted = tiles;
    std::sort(sorted.begin(), sorted.end(), presetLessThan);
    QStringList names;
    for (const presetSortKey_t &t : sorted)
        names << QFileInfo(t.path).fileName();
    EXPECT_EQ(names, (QStringList{"Default.lmsx", "___last.lmsx", "NONE.lmsx", "apple.lmsx", "Banana.lmsx", "mono.lmsx",
                                  "none.lmsx", "Vivid.lmsx", "Zebra.lmsx"}));
}

TEST_F(presetLibrary, gridOrderIsAStrictWeakOrderWithUserPresetsNamedNone)
{
    // Names that differ in case alone, or that lie just around "none", such as "n" and "nonf",
    // test the border between the special first places and the ordinary name order. A user preset
    // and a built-in one may draw the same name.
    const QStringList names = {"none", "None", "NONE", "a",       "B",       "m",
                               "n",    "nonf", "z",    "___last", "default", "Default"};
    std::mt19937 random(42);
    for (int round = 0; round < 30; ++round) {
        QList<presetSortKey_t> tiles;
        for (int k = 0; k < 14; ++k) {
            presetSortKey_t t;
            t.builtIn = random() % 2;
            const QString name = names.at(int(random() % unsigned(names.size())));
            t.path = (t.builtIn ? "/app/built-in presets/" : "/user/presets/g/") + name + ".lmsx";
            // Follows the ids the scan gives: 0xEFFF for the default, 0x8000 plus a position for
            // other built-in presets, and the plain position for user presets.
            t.id = t.builtIn ? (name.toLower() == "default" ? 0xEFFF : 0x8000 + k) : k;
            if (name == "___last") {
                t.id = 0xF000;
                t.builtIn = true;
            }
            tiles << t;
        }
        // The axioms over every pair and triple: irreflexive, asymmetric, transitive, and
        // incomparability transitive.
        auto less = presetLessThan;
        auto same = [&](const presetSortKey_t &x, const presetSortKey_t &y) { return !less(x, y) && !less(y, x); };
        for (const presetSortKey_t &x : tiles) {
            ASSERT_FALSE(less(x, x)) << x.path.toStdString();
            for (const presetSortKey_t &y : tiles) {
                ASSERT_FALSE(less(x, y) && less(y, x)) << x.path.toStdString() << " " << y.path.toStdString();
                for (const presetSortKey_t &z : tiles) {
                    if (less(x, y) && less(y, z))
                        ASSERT_TRUE(less(x, z));
                    if (same(x, y) && same(y, z))
                        ASSERT_TRUE(same(x, z))
                            << x.path.toStdString() << " | " << y.path.toStdString() << " | " << z.path.toStdString();
                }
            }
        }
        // std::sort has undefined behaviour with a comparison that breaks these axioms. The
        // assertions above leave the test before it gets here.
        std::sort(tiles.begin(), tiles.end(), presetLessThan);
        EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end(), presetLessThan));
    }
}

TEST_F(presetLibrary, scanGivesIdsNamesGroupsAndSkipsUnreadableFiles)
{
    const QString builtIn = root + "/built-in presets";
    writeFile(builtIn + "/Default.lmsx", good);
    writeFile(builtIn + "/NONE.lmsx", good);
    writeFile(builtIn + "/vivid.lmsx", good);
    // The built-in scan does not enter subfolders: three entries are expected, not four.
    writeFile(builtIn + "/sub/ignored.lmsx", good);
    QString defaultPath = builtIn + "/Default.lmsx";
    const QList<presetEntry_t> b = scanPresetFolder(true, builtIn, &defaultPath);
    ASSERT_EQ(b.size(), 3);
    // Sorted case-sensitively: "Default.lmsx", "NONE.lmsx", "vivid.lmsx".
    EXPECT_EQ(b[0].id, 0xEFFF);
    EXPECT_EQ(b[0].name, "default");
    EXPECT_EQ(b[0].path, defaultPath);
    // Ids are 0x8000 plus the position: NONE.lmsx is at 1, vivid.lmsx at 2. The default stands at
    // 0 but has 0xEFFF instead of 0x8000. The file called NONE gets the name "neutral".
    EXPECT_EQ(b[1].id, 0x8001);
    EXPECT_EQ(b[1].name, "neutral");
    EXPECT_EQ(b[2].id, 0x8002);
    EXPECT_EQ(b[2].name, "vivid");
    for (const presetEntry_t &e : b)
        EXPECT_TRUE(e.builtIn);

    writeFile(user + "/a.lmsx", good);
    writeFile(user + "/b.lmsx", good.left(good.size() / 2)); // truncated
    writeFile(user + "/c.lmsx", "\x00\x01garbage");
    writeFile(user + "/d.lmsx", good);
    writeFile(user + "/g/e.lmsx", good);
    const QByteArray brokenB = readFile(user + "/b.lmsx");
    QString missingDefault = root + "/nowhere/default.lmsx";
    const QList<presetEntry_t> u = scanPresetFolder(false, user, &missingDefault);
    // The list: a, b, c, d, g/e, then ___last appended at position 5.
    QList<int> ids;
    // Ids are positions in the file list, not in the result: d is fourth and keeps 3, g/e keeps 4.
    for (const presetEntry_t &e : u)
        ids << e.id;
    // The test program has no built-in folder, so the last-used copy fails and gets no tile.
    EXPECT_EQ(ids, (QList<int>{0, 3, 4})) << "unreadable b and c keep their positions";
    EXPECT_EQ(u[2].group, "g");
    EXPECT_EQ(u[2].name, "e");
    EXPECT_FALSE(u[0].builtIn);
    // The missing default was replaced by the built-in one.
    EXPECT_EQ(missingDefault, QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx");
    EXPECT_EQ(readFile(user + "/b.lmsx"), brokenB) << "a broken file is left alone";
}

TEST_F(presetLibrary, lastUsedIsMadeFromTheDefaultAndAppended)
{
    writeFile(user + "/z.lmsx", good);
    // Gamma 1.7 differs from the 0.9 in z.lmsx, so the settings of the new entry can be traced to
    // this file.
    writeFile(root + "/mine.lmsx", validPreset(1.7));
    QString defaultPath = root + "/mine.lmsx";
    const QList<presetEntry_t> u = scanPresetFolder(false, user, &defaultPath);
    ASSERT_EQ(u.size(), 2);
    EXPECT_EQ(u[0].id, 0);
    EXPECT_EQ(u[1].id, 0xF000);
    EXPECT_EQ(readFile(user + "/___last.lmsx"), readFile(root + "/mine.lmsx"));
    EXPECT_DOUBLE_EQ(u[1].settings.gamma, 1.7);
}

TEST_F(presetLibrary, newNamesTakeTheLowestFreeNumberAcrossGroups)
{
    writeFile(user + "/user_1.lmsx", good);
    writeFile(user + "/g/user_2.lmsx", good);
    writeFile(user + "/User_3.lmsx", good);
    // user_1 is taken at the top and user_2 inside group g. User_3 differs in case, so it does not
    // block user_3.
    EXPECT_EQ(newUserPresetName(userPresetBaseNames(user)), "user_3") << "case-sensitive";

    // The numbering stops at 512. With 511 names taken user_512 is still free; with 600 taken it
    // is returned all the same, so the result is not a promise that the name is unused.
    struct row_t {
        int takenUpTo;
        QString expected;
    } rows[] = {{0, "user_1"}, {510, "user_511"}, {511, "user_512"}, {600, "user_512"}};
    for (const row_t &row : rows) {
        QStringList taken;
        for (int n = 1; n <= row.takenUpTo; ++n)
            taken << QString("user_%1").arg(n);
        EXPECT_EQ(newUserPresetName(taken), row.expected) << row.takenUpTo;
    }
}

TEST_F(presetLibrary, renameRefusesBadNamesAndNamesTakenInAnyGroup)
{
    writeFile(user + "/a.lmsx", good);
    writeFile(user + "/g/b.lmsx", good);
    QString newPath, clash;
    for (const QString &bad : {QString(), QString("/"), QString("\\"), QString("."), QString(".."), QString("x/y"),
                               QString("..\\up"), QString("x *")}) {
        EXPECT_EQ(renameUserPreset(user, user + "/a.lmsx", bad, &newPath), presetFileBadName) << bad.toStdString();
        EXPECT_TRUE(QFileInfo::exists(user + "/a.lmsx"));
    }
    // Keeping the own name is reported as unchanged and not as a clash with itself.
    EXPECT_EQ(renameUserPreset(user, user + "/a.lmsx", "a", &newPath), presetFileUnchanged);
    // The name is taken in group g, not in the folder of a.lmsx: names must be unique across
    // groups, and the clash path tells which file holds it.
    EXPECT_EQ(renameUserPreset(user, user + "/a.lmsx", "b", &newPath, &clash), presetFileExists);
    EXPECT_EQ(clash, user + "/g/b.lmsx");
    EXPECT_TRUE(QFileInfo::exists(user + "/a.lmsx"));
    // "B" and "b" count as different names. The two files lie in different folders, so they do not
    // meet on a case-blind file system either.
    ASSERT_EQ(renameUserPreset(user, user + "/a.lmsx", "B", &newPath), presetFileDone) << "case-sensitive";
    EXPECT_EQ(newPath, user + "/B.lmsx");
    EXPECT_EQ(readFile(newPath), good);
    EXPECT_FALSE(QFileInfo::exists(user + "/a.lmsx"));
}

TEST_F(presetLibrary, moveKeepsTheNameAndNeverOverwrites)
{
    writeFile(user + "/a.lmsx", good);
    writeFile(user + "/g/a.lmsx", "other");
    QDir().mkpath(user + "/h");
    QString newPath;
    EXPECT_EQ(moveUserPreset(user, user + "/a.lmsx", "g", &newPath), presetFileExists);
    EXPECT_EQ(readFile(user + "/g/a.lmsx"), "other");
    // The target group must exist already; the move does not create it.
    EXPECT_EQ(moveUserPreset(user, user + "/a.lmsx", "missing", &newPath), presetFileFailed);
    EXPECT_EQ(moveUserPreset(user, user + "/a.lmsx", "..", &newPath), presetFileBadName);
    ASSERT_EQ(moveUserPreset(user, user + "/a.lmsx", "h", &newPath), presetFileDone);
    EXPECT_EQ(newPath, user + "/h/a.lmsx");
    // An empty group name means the top folder. newPath is source and result at once here, so the
    // source has to be used up before the result is written.
    ASSERT_EQ(moveUserPreset(user, newPath, "", &newPath), presetFileDone);
    EXPECT_EQ(readFile(user + "/a.lmsx"), good);
}

TEST_F(presetLibrary, groupNamesAreChecked)
{
    // 33 characters is one too many; 32 is accepted below. Dots and separators are refused because
    // a group is a direct child of the preset folder.
    for (const QString &bad :
         {QString(), QString("/"), QString("\\"), QString("."), QString(".."), QString("a/b"), QString(33, 'x')})
        EXPECT_EQ(createPresetGroup(user, bad), presetFileBadName) << bad.toStdString();
    EXPECT_EQ(createPresetGroup(user, "Portraits"), presetFileDone);
    EXPECT_EQ(createPresetGroup(user, "Portraits"), presetFileFailed) << "exists already";
    EXPECT_EQ(createPresetGroup(user, QString(32, 'x')), presetFileDone);
    QDir().mkpath(user + "/.hidden");
    EXPECT_EQ(presetGroupNames(user), (QStringList{"Portraits", QString(32, 'x')}));
    for (const QString &bad : {QString(), QString(".."), QString("../up"), QString("x\\y")})
        EXPECT_EQ(renamePresetGroup(user, "Portraits", bad, nullptr), presetFileBadName);
    EXPECT_TRUE(QFileInfo(user + "/Portraits").isDir());
}

TEST_F(presetLibrary, deletingAGroupAndKeepingItsPresetsLosesNoFile)
{
    // Both a and a_1 are taken at the top, so the preset leaving the group has to go on to a_2.
    // Each file has its own text, which would show a mix-up.
    writeFile(user + "/a.lmsx", "top a");
    writeFile(user + "/a_1.lmsx", "top a_1");
    writeFile(user + "/g/a.lmsx", "group a");
    writeFile(user + "/g/c.lmsx", "group c");
    QList<QStringList> changes;
    // The callback gets the old file name, the new group and the new path.
    auto record = [&](const QString &file, const QString &group, const QString &path) {
        changes << QStringList{file, group, path};
    };
    ASSERT_EQ(removePresetGroup(user, "g", true, record), presetFileDone);
    EXPECT_FALSE(QFileInfo::exists(user + "/g"));
    EXPECT_EQ(readFile(user + "/a.lmsx"), "top a");
    EXPECT_EQ(readFile(user + "/a_1.lmsx"), "top a_1");
    EXPECT_EQ(readFile(user + "/a_2.lmsx"), "group a") << "moved under a free name";
    EXPECT_EQ(readFile(user + "/c.lmsx"), "group c");
    EXPECT_EQ(changes, (QList<QStringList>{{"a.lmsx", "", user + "/a_2.lmsx"}, {"c.lmsx", "", user + "/c.lmsx"}}));
}

TEST_F(presetLibrary, deletingAGroupWithItsPresetsAndRenamingGroups)
{
    writeFile(user + "/g/a.lmsx", good);
    writeFile(user + "/h/b.lmsx", good);
    QDir().mkpath(user + "/k");
    QList<QStringList> changes;
    auto record = [&](const QString &file, const QString &group, const QString &path) {
        changes << QStringList{file, group, path};
    };
    ASSERT_EQ(removePresetGroup(user, "g", false, record), presetFileDone);
    EXPECT_FALSE(QFileInfo::exists(user + "/g"));
    // For a deleted preset the group is ".." and the path empty. ".." cannot be a real group,
    // since createPresetGroup refuses it.
    EXPECT_EQ(changes, (QList<QStringList>{{"a.lmsx", "..", ""}}));

    changes.clear();
    // k is empty but exists, which is enough to refuse: groups are not merged.
    EXPECT_EQ(renamePresetGroup(user, "h", "k", record), presetFileExists);
    EXPECT_TRUE(changes.isEmpty()) << "tiles are not re-pointed when the folder stays";
    EXPECT_TRUE(QFileInfo::exists(user + "/h/b.lmsx"));
    EXPECT_EQ(renamePresetGroup(user, "h", "h", record), presetFileUnchanged);
    ASSERT_EQ(renamePresetGroup(user, "h", "renamed", record), presetFileDone);
    EXPECT_EQ(readFile(user + "/renamed/b.lmsx"), good);
    EXPECT_EQ(changes, (QList<QStringList>{{"b.lmsx", "renamed", user + "/renamed/b.lmsx"}}));
}

TEST_F(presetLibrary, shippedPresetsLoadAndTheNeutralOneHasNoLocalContrast)
{
    const QString folder = QStringLiteral(LUMETRA_SOURCE_DIR) + "/resources/presets";
    QString defaultPath = folder + "/default.lmsx";
    const QList<presetEntry_t> entries = scanPresetFolder(true, folder, &defaultPath);
    QStringList files;
    listPresetFiles(true, QDir(folder), files);
    // Without this bound an empty folder would pass the next check as 0 == 0.
    ASSERT_GE(files.size(), 3);
    EXPECT_EQ(entries.size(), files.size()) << "every shipped preset is readable";
    const tmSettings_t plain = defaultSettings();
    bool sawDefault = false, sawNeutral = false;
    for (const presetEntry_t &e : entries) {
        const tmSettings_t &s = e.settings;
        if (e.id == 0xEFFF) {
            sawDefault = true;
            continue;
        }
        if (e.name == "neutral") {
            sawNeutral = true;
            // Compared exactly: neutral means 0 for each of these and 1 for saturation, not merely
            // small values.
            for (double v : {s.lcStrength, s.lcMicro, s.lcDetails, s.sharpness})
                EXPECT_EQ(v, 0.0);
            EXPECT_EQ(s.saturation, 1.0);
            EXPECT_EQ(s.vignetteAmount, 0.0);
            continue;
        }
        // A look differs from the default in at least one value the user sees.
        EXPECT_TRUE(s.lcStrength != plain.lcStrength || s.saturation != plain.saturation ||
                    s.temperature != plain.temperature || s.compression != plain.compression)
            << e.name.toStdString();
    }
    // Guards against a loop that met neither preset and so skipped their checks.
    EXPECT_TRUE(sawDefault);
    EXPECT_TRUE(sawNeutral);
}

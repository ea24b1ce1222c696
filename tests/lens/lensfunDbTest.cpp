/*
 * Checks how lensfunDb turns a folder of Lensfun XML files, plus an optional user folder, into
 * lists of mounts, cameras and lenses. Most tests write small files into a scratch folder, build
 * the database on it, call loadDatabase and compare the records field by field. The constructor
 * already settles the version text and the two file lists, so these can be checked before any
 * load, while the records need loadDatabase first. One test reads the installed Lensfun data
 * instead and compares it with a count made by a Python script. The favourites test also writes to
 * the settings store and removes its keys at the end.
 */
#include "engine/lens/lensfunDb.h"
#include "engine/platform/registrySettings.h"
#include "tests/lens/lensTestSupport.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace
{

// The body goes in unescaped, so callers write XML entities such as &amp; themselves.
QString wrap(const QString &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lensdatabase version=\"1\">\n" + body + "\n</lensdatabase>\n";
}

// The four values are filled in by one arg call, which replaces all places in a single pass: a
// "%2" inside a maker name would stay text and not be replaced again. Nothing is escaped for XML.
QString cameraXml(const QString &maker, const QString &model, const QString &mount, const QString &crop = "1.5")
{
    return QString("<camera><maker>%1</maker><model>%2</model><mount>%3</mount><cropfactor>%4</cropfactor></camera>")
        .arg(maker, model, mount, crop);
}

const lensfunLens_t *findLens(const lensfunDb &db, const QString &model)
{
    for (const lensfunLens_t &lens : db.lenses)
        if (lens.model == model)
            return &lens;
    return nullptr;
}

// Returns the first camera with exactly this model, or null. The pointer leads into db.cameras, so
// it must not be used after another loadDatabase on the same database.
const lensfunCamera_t *findCamera(const lensfunDb &db, const QString &model)
{
    for (const lensfunCamera_t &camera : db.cameras)
        if (camera.model == model)
            return &camera;
    return nullptr;
}

// Counts the mount, camera and lens elements of every data file with Python's own XML parser,
// and lists each camera's untranslated maker and model, in the database's file order.
const char *countScript = R"PY(
import sys, os, xml.etree.ElementTree as ET
folder = sys.argv[1]
names = sorted([n for n in os.listdir(folder) if n.lower().endswith('.xml')], key=lambda n: n.lower())
mounts = cameras = lenses = 0
rows = []
def plain(el, tag):
    for child in el.findall(tag):
        if not child.get('lang'):
            return child.text or ''
    return ''
for n in names:
    root = ET.parse(os.path.join(folder, n)).getroot()
    mounts += len(root.findall('mount'))
    for c in root.findall('camera'):
        cameras += 1
        rows.append(plain(c, 'maker') + '\t' + plain(c, 'model').replace('&', 'and'))
    lenses += len(root.findall('lens'))
print(mounts, cameras, lenses)
for r in rows:
    print(r)
)PY";

} // namespace

// Skips rather than fails when the Lensfun data or Python is absent, since neither belongs to the
// program under test.
TEST(lensfunDbTest, SystemDatabaseLoadsEveryRecordOfItsFiles)
{
    const QString folder = systemLensfunFolder();
    if (QDir(folder).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << folder.toStdString() << " (package liblensfun-data-v1)";
    bool ok = false;
    // With "-c" Python puts the next argument, the folder, into sys.argv[1]. The script sorts file
    // names by their lower-case form and writes "and" for "&" in models, as the reader does;
    // without both, the camera-by-camera comparison below would not line up.
    const QString counted = runProgram("python3", {"-c", countScript, folder}, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 is needed for the independent count";
    // The first output line holds the three totals. Taking it off leaves the camera rows, so
    // lines[i] belongs to db.cameras[i].
    QStringList lines = counted.split('\n');
    const QStringList totals = lines.takeFirst().split(' ');
    ASSERT_EQ(totals.size(), 3);

    // The user folder does not exist, so the totals cover the system files alone.
    lensfunDb db(folder, scratchDir() + "/no-user-folder");
    // Debian ships no version.txt two folders up, but Lensfun's timestamp.txt beside the data: the
    // version is its date, as date(1) gives it.
    QFile stamp(folder + "/timestamp.txt");
    // The expected day is worked out in UTC (-u), otherwise it could differ by one with the
    // machine's time zone. If the date program fails, the version is not compared.
    if (stamp.open(QIODevice::ReadOnly)) {
        bool dated = false;
        const QString day =
            runProgram("date", {"-u", "-d", "@" + QString::fromLatin1(stamp.readAll()).trimmed(), "+%F"}, &dated)
                .trimmed();
        if (dated)
            EXPECT_EQ(db.version, day);
    } else {
        EXPECT_EQ(db.version, "?");
    }
    ASSERT_TRUE(db.loadDatabase());
    EXPECT_EQ(db.mounts.size(), totals[0].toInt());
    EXPECT_EQ(db.cameras.size(), totals[1].toInt());
    EXPECT_EQ(db.lenses.size(), totals[2].toInt());
    // Guards the indexing in the loop. It asks for "at least" because splitting output that ends
    // in a newline leaves an empty last entry.
    ASSERT_GE(lines.size(), db.cameras.size());
    // Translated "maker" and "model" elements (lang attribute) never replace the untranslated text.
    for (int i = 0; i < db.cameras.size(); ++i)
        ASSERT_EQ((db.cameras[i].maker + "\t" + db.cameras[i].model).toStdString(), lines[i].toStdString())
            << "camera " << i;

    const lensfunCamera_t *fullFrame = findCamera(db, "Crop-factor 1.0 (Full Frame)");
    ASSERT_NE(fullFrame, nullptr);
    EXPECT_EQ(fullFrame->maker, "Generic");
    EXPECT_DOUBLE_EQ(fullFrame->cropfactor, 1.0);
    EXPECT_FALSE(fullFrame->compact);
    int generic = 0;
    for (const lensfunLens_t &lens : db.lenses)
        generic += lens.maker == "Generic";
    EXPECT_GT(generic, 0);
    // This name appears in the data only as a translation of the full-frame entry found above, so
    // finding it as a model would mean that a lang element had been taken.
    EXPECT_EQ(findCamera(db, "Crop-Faktor 1.0 (Kleinbildformat)"), nullptr);
    const lensfunCamera_t *eosM = findCamera(db, "Canon EOS M");
    ASSERT_NE(eosM, nullptr);
    EXPECT_EQ(eosM->mount, "Canon EF-M");
    EXPECT_FALSE(eosM->compact);

    // Ids are unique within the run and go on from the previous load.
    int lastId = -1;
    for (const lensfunLens_t &lens : db.lenses)
        lastId = std::max(lastId, lens.id);
    // Count and id are copied out before the second load replaces the list. An equal count
    // afterwards shows that loading again starts afresh instead of appending, while the ids keep
    // rising past the highest lens id of the first load.
    const int cameraCount = db.cameras.size();
    const int firstCameraId = db.cameras.first().id;
    ASSERT_TRUE(db.loadDatabase());
    EXPECT_EQ(db.cameras.size(), cameraCount);
    EXPECT_GT(db.cameras.first().id, lastId);
    EXPECT_NE(db.cameras.first().id, firstCameraId);
}

// One file covers the element rules together: repeated elements, translated names, missing
// elements and unreadable numbers. The lenses are addressed by index, so their order in the text
// matters to the checks.
TEST(lensfunDbTest, ReaderRulesOnHandWrittenFile)
{
    const QString folder = scratchDir() + "/db";
    writeTextFile(folder, "rules.xml", wrap(R"X(
    <mount><name>Mount A</name><compat>Mount B</compat><compat>Mount C</compat></mount>
    <mount><name>Mount Bare</name></mount>
    <camera>
        <maker>Nikon Corporation</maker>
        <maker lang="de">Nikon AG</maker>
        <model lang="">Foo &amp; Bar</model>
        <model lang="en">Translated</model>
        <mount>Mount A</mount>
        <cropfactor>1.5</cropfactor>
    </camera>
    <lens>
        <maker>Maker</maker>
        <model>Prime A&amp;B</model>
        <mount>Mount A</mount><mount>Mount X</mount>
        <focal value="50"/>
        <aperture min="1.8" max="22"/>
        <cropfactor>1.6</cropfactor>
        <aspect-ratio>4:3</aspect-ratio>
        <calibration><distortion model="poly3" focal="50" k1="0.1"/></calibration>
    </lens>
    <lens><maker>Maker</maker><model>No Focal</model><mount>Mount A</mount></lens>
    <lens><maker>Maker</maker><model>Zoom</model><focal min="18" max="x"/></lens>
    )X"));
    lensfunDb db(folder, QString());
    ASSERT_TRUE(db.loadDatabase());
    ASSERT_EQ(db.mounts.size(), 2);
    EXPECT_EQ(db.mounts[0].name, "Mount A");
    EXPECT_EQ(db.mounts[0].compat, (QStringList{"Mount B", "Mount C"}));
    EXPECT_TRUE(db.mounts[1].compat.isEmpty());

    ASSERT_EQ(db.cameras.size(), 1);
    const lensfunCamera_t &camera = db.cameras[0];
    EXPECT_EQ(camera.maker, "Nikon Corporation");
    EXPECT_EQ(camera.makerNormalized, "Nikon");
    EXPECT_EQ(camera.model, "Foo and Bar"); // an empty lang does not hide the element
    EXPECT_EQ(camera.mount, "Mount A");
    EXPECT_DOUBLE_EQ(camera.cropfactor, 1.5);
    EXPECT_FALSE(camera.compact);
    EXPECT_FALSE(camera.misc);
    EXPECT_EQ(camera.fileIndex, 0);

    ASSERT_EQ(db.lenses.size(), 3);
    const lensfunLens_t &prime = db.lenses[0];
    EXPECT_EQ(prime.model, "Prime AandB");
    EXPECT_EQ(prime.mounts, (QStringList{"Mount A", "Mount X"}));
    EXPECT_EQ(prime.focalMin, 0.0); // "value" is not read
    EXPECT_EQ(prime.focalMax, 0.0);
    EXPECT_DOUBLE_EQ(prime.apertureMin, 1.8);
    EXPECT_DOUBLE_EQ(prime.apertureMax, 22);
    EXPECT_DOUBLE_EQ(prime.cropfactor, 1.6);
    EXPECT_NEAR(prime.aspectRatio, 4.0 / 3.0, 1e-12);
    // A lens without focal, aperture or aspect-ratio elements keeps the defaults: focal 0 to 999,
    // aperture 0 to 100, ratio 1.5. Once a focal element is present it sets both ends, and a
    // missing or unreadable attribute counts as 0. That is why the first lens has 0 to 0 and the
    // zoom 18 to 0.
    const lensfunLens_t &noFocal = db.lenses[1];
    EXPECT_EQ(noFocal.focalMin, 0.0);
    EXPECT_EQ(noFocal.focalMax, 999.0);
    EXPECT_EQ(noFocal.apertureMin, 0.0);
    EXPECT_EQ(noFocal.apertureMax, 100.0);
    EXPECT_EQ(noFocal.aspectRatio, 1.5);
    EXPECT_EQ(db.lenses[2].focalMin, 18.0);
    EXPECT_EQ(db.lenses[2].focalMax, 0.0); // not a number
    // Completion order gives the ids: mounts, camera, lenses.
    EXPECT_LT(db.mounts[1].id, camera.id);
    EXPECT_LT(camera.id, prime.id);
}

TEST(lensfunDbTest, ModelAmpersandWrittenAsText)
{
    // "A&B" in the file is "A&amp;B"; a literal "&amp;amp;" reaches the reader as "&amp;".
    const QString folder = scratchDir() + "/db";
    writeTextFile(folder, "a.xml",
                  wrap("<lens><maker>M</maker><model>A&amp;B</model></lens>"
                       "<lens><maker>M</maker><model>Foo &amp;amp; Bar</model></lens>"));
    lensfunDb db(folder, QString());
    ASSERT_TRUE(db.loadDatabase());
    ASSERT_EQ(db.lenses.size(), 2);
    // The parser resolves one level of escaping and the reader then replaces what is left, "&" or
    // "&amp;", by "and". No spaces are added: "A&B" becomes "AandB", and "Foo and Bar" has only
    // the spaces it came with.
    EXPECT_EQ(db.lenses[0].model, "AandB");
    EXPECT_EQ(db.lenses[1].model, "Foo and Bar");
}

// Text with a colon is a division, and a zero, missing or non-numeric part gives the default 1.5.
// Text without a colon is read as one number, so "1.5" stays 1.5 but "abc" becomes 0, not the
// default.
TEST(lensfunDbTest, AspectRatioTexts)
{
    const struct {
        const char *text;
        double ratio;
    } cases[] = {{"3:2", 1.5}, {"4:3", 4.0 / 3.0}, {"1.5", 1.5}, {"3:0", 1.5}, {"3:", 1.5}, {"a:b", 1.5}, {"abc", 0}};
    QString body;
    for (const auto &c : cases)
        body += QString("<lens><maker>M</maker><model>%1</model><aspect-ratio>%1</aspect-ratio></lens>").arg(c.text);
    const QString folder = scratchDir() + "/db";
    writeTextFile(folder, "a.xml", wrap(body));
    lensfunDb db(folder, QString());
    ASSERT_TRUE(db.loadDatabase());
    ASSERT_EQ(db.lenses.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(db.lenses[int(i)].aspectRatio, cases[i].ratio, 1e-12) << cases[i].text;
}

// A camera counts as compact when its file's name marks it so, in any letter case. In misc.xml the
// mount decides instead: a camera is compact there if its mount is absent or has no mount record.
// "Real Mount" is declared in slr.xml, which comes after misc.xml, so this can only be decided
// once the later files' mounts are known.
TEST(lensfunDbTest, CompactCamerasByFileName)
{
    const QString root = scratchDir();
    const QString dbFolder = root + "/db", userFolder = root + "/user";
    writeTextFile(dbFolder, "Compact-X.xml", wrap(cameraXml("C", "Compact one", "fixed")));
    writeTextFile(dbFolder, "actioncams.XML", wrap(cameraXml("C", "Action one", "fixed")));
    writeTextFile(dbFolder, "misc.xml",
                  wrap(cameraXml("G", "Misc known", "Real Mount") + cameraXml("G", "Misc unknown", "Nowhere") +
                       "<camera><maker>G</maker><model>Misc no mount</model></camera>"));
    writeTextFile(dbFolder, "slr.xml",
                  wrap("<mount><name>Real Mount</name></mount>" + cameraXml("C", "Slr", "Real Mount")));
    writeTextFile(dbFolder, "notes.txt", "not a data file");
    writeTextFile(userFolder, "my compact#1.xml", wrap(cameraXml("U", "User compact", "fixed")));
    writeTextFile(userFolder, "mine.xml", wrap(cameraXml("U", "User plain", "fixed")));

    lensfunDb db(dbFolder, userFolder);
    // The order ignores case: by character code "Compact-X.xml" would come before
    // "actioncams.XML". The extension matches in any case too, and notes.txt is left out.
    EXPECT_EQ(db.dbFiles, (QStringList{"actioncams.XML", "Compact-X.xml", "misc.xml", "slr.xml"}));
    EXPECT_EQ(db.userFiles, (QStringList{"mine.xml", "my compact#1.xml"}));
    ASSERT_TRUE(db.loadDatabase());

    // fileIndex counts within the camera's own folder, so the user flag is needed to know which
    // list it points into: index 1 is "Compact-X.xml" in dbFiles but "my compact#1.xml" in
    // userFiles.
    const struct {
        const char *model;
        bool compact, misc, user;
        int fileIndex;
    } expected[] = {
        {"Compact one", true, false, false, 1},  {"Action one", true, false, false, 0},
        {"Misc known", false, true, false, 2},   {"Misc unknown", true, true, false, 2},
        {"Misc no mount", true, true, false, 2}, {"Slr", false, false, false, 3},
        {"User compact", true, false, true, 1},  {"User plain", false, false, true, 0},
    };
    ASSERT_EQ(db.cameras.size(), int(std::size(expected)));
    for (const auto &e : expected) {
        const lensfunCamera_t *camera = findCamera(db, e.model);
        ASSERT_NE(camera, nullptr) << e.model;
        EXPECT_EQ(camera->compact, e.compact) << e.model;
        EXPECT_EQ(camera->misc, e.misc) << e.model;
        EXPECT_EQ(camera->user, e.user) << e.model;
        EXPECT_EQ(camera->fileIndex, e.fileIndex) << e.model;
    }
}

// A broken file loses its own records and ends the reading of its folder, while files read earlier
// stay and the other folder is still read. Here a and b remain, c is dropped and d is never
// reached; then u remains, v is dropped and w is never reached. The load as a whole still reports
// success.
TEST(lensfunDbTest, MalformedFileStopsOnlyItsFolder)
{
    const QString root = scratchDir();
    const QString dbFolder = root + "/db", userFolder = root + "/user";
    writeTextFile(dbFolder, "a.xml", wrap(cameraXml("C", "A", "m")));
    writeTextFile(dbFolder, "b.xml", wrap(cameraXml("C", "B", "m")));
    // Well-formed records first, then a broken tag: nothing of this file may remain.
    writeTextFile(dbFolder, "c.xml", "<lensdatabase>" + cameraXml("C", "C good", "m") + "<camera><model>C bad</mode>");
    writeTextFile(dbFolder, "d.xml", wrap(cameraXml("C", "D", "m")));
    writeTextFile(userFolder, "u.xml", wrap(cameraXml("U", "User", "m")));
    writeTextFile(userFolder, "v.xml", "<lensdatabase><camera>"); // truncated
    writeTextFile(userFolder, "w.xml", wrap(cameraXml("U", "After", "m")));

    lensfunDb db(dbFolder, userFolder);
    std::string log;
    bool loaded = false;
    log = captureLog([&] { loaded = db.loadDatabase(); });
    EXPECT_TRUE(loaded);
    QStringList models;
    for (const lensfunCamera_t &camera : db.cameras)
        models << camera.model;
    EXPECT_EQ(models, (QStringList{"A", "B", "User"}));
    EXPECT_NE(log.find("(3/4) " + (dbFolder + "/c.xml").toStdString()), std::string::npos);
    EXPECT_NE(log.find("XML error: "), std::string::npos);
    EXPECT_NE(log.find("XML parsing error: " + (dbFolder + "/c.xml").toStdString()), std::string::npos);
    // The progress count runs per folder, and the user folder has three files, so "(4/4)" could
    // only come from d.xml.
    EXPECT_EQ(log.find("(4/4)"), std::string::npos);
    EXPECT_NE(log.find("XML parsing error: " + (userFolder + "/v.xml").toStdString()), std::string::npos);
    // The files themselves are left alone.
    EXPECT_TRUE(QFile::exists(dbFolder + "/c.xml"));
}

TEST(lensfunDbTest, MissingFoldersAndVersionText)
{
    const QString root = scratchDir();
    lensfunDb none(root + "/absent", root + "/absent-user");
    EXPECT_EQ(none.version, "?");
    std::string log = captureLog([&] { EXPECT_FALSE(none.loadDatabase()); });
    EXPECT_NE(log.find("Lensfun database not found in '" + (root + "/absent").toStdString() + "'"), std::string::npos);
    EXPECT_TRUE(none.cameras.isEmpty());

    // Lensfun's own stamp beside the data: seconds since 1970 (UTC) as a date; anything else
    // is no version.
    const struct {
        const char *stamp, *version;
    } stamps[] = {{"1645386247\n", "2022-02-20"}, {"0", "?"}, {"-5", "?"}, {"soon", "?"}, {"", "?"}};
    // Each round overwrites the same file and builds a new database, since the version is read on
    // construction. 1645386247 is 19:44:07 UTC on 20 February 2022, already the 21st at UTC+5, so
    // a local date would fail on some machines. Zero and negative numbers are refused like text.
    for (const auto &c : stamps) {
        const QString folder = root + "/stamped";
        writeTextFile(folder, "timestamp.txt", c.stamp);
        EXPECT_EQ(lensfunDb(folder, QString()).version, c.version) << c.stamp;
    }

    const QString dbFolder = root + "/lensfun/data/db";
    writeTextFile(dbFolder, "a.xml", wrap(cameraXml("C", "A", "m")));
    writeTextFile(dbFolder, "timestamp.txt", "1645386247");
    writeTextFile(root + "/lensfun", "version.txt", "0.3.4\n");
    lensfunDb db(dbFolder, root + "/absent-user");
    // version.txt, two folders above the data, wins over the timestamp beside it, and its text is
    // kept as it stands, line end included.
    EXPECT_EQ(db.version, "0.3.4\n");
    // A missing user folder is only logged; a missing main folder, as above, makes loadDatabase
    // return false.
    log = captureLog([&] { EXPECT_TRUE(db.loadDatabase()); });
    EXPECT_NE(log.find("No user defined lensfun data found in '" + (root + "/absent-user").toStdString() + "'"),
              std::string::npos);
    EXPECT_EQ(db.cameras.size(), 1);

    // The project's maker falls back to the system's data when the program's own folder is empty.
    EXPECT_EQ(lensfunDbFolderOrSystem(dbFolder), dbFolder);
    EXPECT_EQ(lensfunDbFolderOrSystem(root + "/absent"), systemLensfunFolder());
}

// A favourite is stored under a key of maker, model and crop factor joined by "|". Slashes in the
// names become "-", because a slash would open a new group in the settings path: "D/70" is stored
// as "D-70".
TEST(lensfunDbTest, FavouriteMarksFromSettings)
{
    const QString folder = scratchDir() + "/db";
    writeTextFile(folder, "a.xml",
                  wrap(cameraXml("Nikon Corporation", "D/70", "F", "1.5") + cameraXml("Nikon Corporation", "D80", "F") +
                       "<lens><maker>Nikon Corporation</maker><model>AF 50/1.8</model><cropfactor>1</cropfactor></lens>"
                       "<lens><maker>Nikon</maker><model>AF 50/1.8</model><cropfactor>1</cropfactor></lens>"));
    {
        auto settings = openRegistryKey();
        // The camera key uses the shortened maker name although the file has the long one; the
        // lens key below does not.
        settings->setValue("LensFun/Favourite/Camera/Nikon|D-70|1.5", true);
        settings->setValue("LensFun/Favourite/Lens/Nikon Corporation|AF 50-1.8|1", true);
    }
    lensfunDb db(folder, QString());
    ASSERT_TRUE(db.loadDatabase());
    EXPECT_TRUE(db.cameras[0].favourite);
    EXPECT_FALSE(db.cameras[1].favourite);
    EXPECT_TRUE(db.lenses[0].favourite);
    EXPECT_FALSE(db.lenses[1].favourite); // a lens's key keeps the maker as written
    EXPECT_EQ(lensfunFavouriteKey("A/B", "C", 1.0), "A-B|C|1");
    // The crop factor is written with six significant digits, so 1.612345678 becomes 1.61235 and
    // 1.0 becomes plain 1. Changing this format would orphan the marks already stored.
    EXPECT_EQ(lensfunFavouriteKey("A", "C", 1.612345678), "A|C|1.61235");
    {
        auto settings = openRegistryKey();
        // Removing the group takes every mark below it, so later tests on the same settings start
        // without favourites.
        settings->remove("LensFun/Favourite");
    }
}

// Known spellings map to a short name and other text, the empty string included, passes through
// unchanged. The match depends on case: the mixed-case corporate name is shortened, its
// all-capitals form is not.
TEST(lensfunDbTest, MakerNames)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"CASIO", "Casio"},
                 {"Casio Computer Co.,Ltd.", "Casio"},
                 {"Eastman Kodak Company", "Kodak"},
                 {"Minolta Co., Ltd.", "Konica Minolta"},
                 {"Ricoh Imaging Company, Ltd.", "Ricoh"},
                 {"Nikon Corporation", "Nikon"},
                 {"NIKON CORPORATION", "NIKON CORPORATION"},
                 {"Samsung Techwin Co.", "Samsung"},
                 {"Asahi Optical Co.,Ltd", "Pentax"},
                 {"OLYMPUS CORPORATION", "Olympus"},
                 {"Olympus Optical Co.,Ltd", "Olympus"},
                 {"SEIKO EPSON CORP.", "Seiko Epson"},
                 {"Canon", "Canon"},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(normalizeMakerName(c.in).toStdString(), c.out) << c.in;
}

// An exactly equal mount name always fits, even without a mount record. Otherwise the camera
// mount's record is looked up and its compat entries are compared without regard to case; the
// mount's own name in another case is accepted only if that record has compat entries.
TEST(lensfunDbTest, LensCompatibility)
{
    const QString folder = scratchDir() + "/db";
    writeTextFile(folder, "a.xml",
                  wrap("<mount><name>Mount A</name><compat>Mount B</compat></mount>"
                       "<mount><name>Mount Bare</name></mount>"));
    lensfunDb db(folder, QString());
    ASSERT_TRUE(db.loadDatabase());

    const struct {
        const char *cameraMount;
        QStringList lensMounts;
        bool compatible;
    } cases[] = {
        {"Mount A", {"Mount A"}, true},        // exact
        {"Mount A", {"mount b"}, true},        // through compat, any case
        {"Mount A", {"MOUNT A"}, true},        // own mount in other case, record has a compat entry
        {"Mount Bare", {"mount bare"}, false}, // ... but not without compat entries
        {"Mount Bare", {"Mount Bare"}, true},  {"Mount A", {"Mount C"}, false},
        {"Unknown", {"unknown"}, false}, // no mount record, no exact match
        {"Unknown", {"Unknown"}, true},
    };
    for (const auto &c : cases) {
        // Only the mounts are filled in, as the expected results depend on them and on the mount
        // records loaded above.
        lensfunCamera_t camera;
        camera.mount = c.cameraMount;
        lensfunLens_t lens;
        lens.mounts = c.lensMounts;
        EXPECT_EQ(db.isLensCompatible(camera, lens), c.compatible)
            << c.cameraMount << " / " << c.lensMounts.join(",").toStdString();
    }
}

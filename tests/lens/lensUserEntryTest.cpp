/*
 * Checks how user lens entries are named, written, merged and refused, judging the result both as
 * XML text and as records loaded by lensfunDb. The usual path is to fill a lensUserEntry_t whose
 * file name lies in a scratch folder, write it with a set of coefficients, and read it back
 * through the small XML helpers or a userDatabase_t. The merge tests work on the file named by
 * entry.fileName, and compare the return code, the failure reason and what the file holds
 * afterwards.
 */
#include "engine/lens/lensUserEntry.h"
#include "engine/lens/lensfunDb.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLibrary>
#include <csignal>
#include <sys/resource.h>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entry of the golden file: a 5D Mark II with its 24-70 at 24 mm, f/5.6.
lensUserEntry_t goldenEntry(const QString &folder)
{
    lensUserEntry_t e;
    e.cameraMaker = "Canon";
    e.camera = "Canon EOS 5D Mark II";
    e.mount = "Canon EF";
    e.lensMaker = "Canon";
    e.lens = "EF24-70mm f/2.8L USM";
    e.aspectRatio = 1.5;
    e.cropCamera = 1.0;
    e.cropLens = 1.0;
    e.focal = 24;
    e.aperture = 5.6;
    // Built from the camera and lens names, so both must be set first; changing the focal length
    // or aperture later still addresses the same file.
    e.fileName = userLensEntryFileName(folder, e.camera, e.lens, false);
    return e;
}

lensUserCoefficients_t goldenCoefficients()
{
    lensUserCoefficients_t c;
    c.distortion = true;
    c.distortionModel = 2;
    // More digits than the file keeps: with seven decimals this becomes 0.0123457, the value the
    // read-back test expects.
    c.poly5K1 = 0.0123456789;
    c.poly5K2 = -0.001;
    c.tca = true;
    c.tcaModel = 0;
    c.kr = 1.0002;
    c.kb = 0.9998;
    c.vignetting = true;
    c.k1 = -0.3;
    c.k2 = 0.1;
    c.k3 = -0.05;
    return c;
}

// Elements of one kind in the file, each as its attributes "name=value" in name order.
QStringList elementsOf(const QString &path, const QString &tag)
{
    QDomDocument doc;
    QFile f(path);
    // The marker keeps a file that fails to open or parse apart from one without such elements,
    // which gives an empty list.
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return {"unreadable"};
    QStringList out;
    const QDomNodeList nodes = doc.elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomNamedNodeMap attrs = nodes.at(i).attributes();
        QStringList pairs;
        for (int j = 0; j < attrs.size(); ++j)
            pairs << attrs.item(j).nodeName() + "=" + attrs.item(j).nodeValue();
        // The attribute map has no dependable order, so sorting makes the text comparable, as in
        // "focal=24 k1=0.0100000 model=poly3". The elements themselves stay in document order, so
        // an appended one comes last.
        pairs.sort();
        out << pairs.join(" ");
    }
    return out;
}

QString textOf(const QString &path, const QString &parent, const QString &tag)
{
    QDomDocument doc;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return "unreadable";
    // Looks only at the first parent element and its direct children; a missing parent or child
    // gives an empty string through Qt's null nodes.
    return doc.elementsByTagName(parent).at(0).firstChildElement(tag).text();
}

// A database of the user folder alone, beside a public database without records.
struct userDatabase_t {
    // The helper is static because it runs while db is still being constructed. The public side
    // holds no records, so a count of 1 in the tests can only come from the user folder.
    explicit userDatabase_t(const QString &userFolder) : db(writeEmptyDatabase(), userFolder) { db.loadDatabase(); }
    static QString writeEmptyDatabase()
    {
        const QString folder = scratchDir();
        QFile f(folder + "/empty.xml");
        f.open(QIODevice::WriteOnly);
        f.write("<lensdatabase version=\"2\"/>\n");
        return folder;
    }
    lensfunDb db;
};

} // namespace

TEST(lensUserEntryTest, FileNames)
{
    const QString folder = scratchDir();
    // Slashes, backslashes and dots each become one underscore, so the six characters of "../../"
    // give six underscores; a compact camera gets the extra "compact#" prefix.
    const struct {
        const char *camera, *lens;
        bool compact;
        const char *base;
    } cases[] = {
        {"Canon EOS 5D Mark II", "EF24-70mm f/2.8L USM", false, "Canon EOS 5D Mark II#EF24-70mm f_2_8L USM"},
        {"PowerShot G2", "PowerShot G2", true, "compact#PowerShot G2#PowerShot G2"},
        {"unknown", "unknown", false, "unknown#unknown"},
        // A name from EXIF never leaves the folder.
        {"../../etc", "a/b\\c", false, "______etc#a_b_c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(userLensEntryFileName(folder, c.camera, c.lens, c.compact),
                  QDir::toNativeSeparators(folder + "/" + c.base + ".xml"))
            << c.camera;
}

TEST(lensUserEntryTest, NewEntryEqualsGoldenFileAndReadsBackAsOneCameraAndOneLens)
{
    const QString folder = scratchDir() + "/lensfun-user";
    ASSERT_TRUE(QDir().mkpath(folder));
    const lensUserEntry_t entry = goldenEntry(folder);
    ASSERT_TRUE(writeUserLensEntry(entry, goldenCoefficients()));
    EXPECT_EQ(readAll(entry.fileName), readAll(testDataPath("lens/userEntryGolden.xml")));

    userDatabase_t user(folder);
    const lensfunDb &db = user.db;
    ASSERT_EQ(db.cameras.size(), 1);
    ASSERT_EQ(db.lenses.size(), 1);
    const lensfunCamera_t &camera = db.cameras.first();
    const lensfunLens_t &lens = db.lenses.first();
    EXPECT_TRUE(camera.user);
    EXPECT_FALSE(camera.compact);
    EXPECT_EQ(camera.model, "Canon EOS 5D Mark II");
    EXPECT_EQ(camera.mount, "Canon EF");
    EXPECT_TRUE(lens.user);
    EXPECT_EQ(lens.model, "EF24-70mm f/2.8L USM");
    EXPECT_DOUBLE_EQ(lens.aspectRatio, 1.5);
    EXPECT_TRUE(db.isLensCompatible(camera, lens));

    calibData_t data;
    // Asked for at exactly the entry's focal length and aperture, so the stored coefficients must
    // come back without any change from interpolation.
    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 24, 5.6, data));
    EXPECT_EQ(data.lens.model, 2);
    EXPECT_DOUBLE_EQ(data.lens.poly5.k1, 0.0123457);
    EXPECT_DOUBLE_EQ(data.lens.poly5.k2, -0.001);
    EXPECT_EQ(data.tca.model, 0);
    EXPECT_DOUBLE_EQ(data.tca.linear.kr, 1.0002);
    EXPECT_DOUBLE_EQ(data.tca.linear.kb, 0.9998);
    EXPECT_EQ(data.vignetting.model, 0);
    EXPECT_DOUBLE_EQ(data.vignetting.pa.k1, -0.3);
    EXPECT_DOUBLE_EQ(data.vignetting.pa.k3, -0.05);
}

// Lensfun's own library, when installed, must read the file as one camera and one lens too.
TEST(lensUserEntryTest, LensfunLibraryReadsTheEntry)
{
    // Loaded at run time by name and major version, so the test program builds without the
    // library. The function types below restate its C signatures and must match them.
    QLibrary lib("lensfun", 1);
    if (!lib.load())
        GTEST_SKIP() << "Lensfun's library (liblensfun1) is not installed; only its data package is";
    using dbNew_t = void *(*)();
    using dbLoadFile_t = int (*)(void *, const char *);
    using dbList_t = const void *const *(*)(void *);
    using dbDestroy_t = void (*)(void *);
    const auto dbNew = reinterpret_cast<dbNew_t>(lib.resolve("lf_db_new"));
    const auto loadFile = reinterpret_cast<dbLoadFile_t>(lib.resolve("lf_db_load_file"));
    const auto cameras = reinterpret_cast<dbList_t>(lib.resolve("lf_db_get_cameras"));
    const auto lenses = reinterpret_cast<dbList_t>(lib.resolve("lf_db_get_lenses"));
    const auto destroy = reinterpret_cast<dbDestroy_t>(lib.resolve("lf_db_destroy"));
    ASSERT_TRUE(dbNew && loadFile && cameras && lenses && destroy);

    const QString folder = scratchDir();
    const lensUserEntry_t entry = goldenEntry(folder);
    ASSERT_TRUE(writeUserLensEntry(entry, goldenCoefficients()));
    // Debian's Lensfun 0.3.3 reads database version 1 only; the entry is written as version 2
    // (what newer Lensfun reads). An older library checks the same text with the version it knows.
    void *db = dbNew();
    // Any result but 0 means the file was not accepted. That database is destroyed and a new one
    // made, so the counts below cannot include leftovers.
    if (loadFile(db, QFile::encodeName(entry.fileName).constData()) != 0) {
        destroy(db);
        const QString older = scratchDir() + "/version1.xml";
        QFile out(older);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(readAll(entry.fileName).replace("<lensdatabase version=\"2\">", "<lensdatabase version=\"1\">"));
        out.close();
        db = dbNew();
        ASSERT_EQ(loadFile(db, QFile::encodeName(older).constData()), 0);
    }
    // The lists are arrays of pointers ended by a null pointer; a null list counts as 0.
    const auto count = [](const void *const *list) {
        int n = 0;
        while (list && list[n])
            ++n;
        return n;
    };
    EXPECT_EQ(count(cameras(db)), 1);
    EXPECT_EQ(count(lenses(db)), 1);
    destroy(db);
}

TEST(lensUserEntryTest, CompactCameraAndEmptyCalibration)
{
    const QString folder = scratchDir();
    lensUserEntry_t entry;
    entry.cameraMaker = "Canon";
    entry.camera = "Canon PowerShot G2";
    entry.lensMaker = "Canon";
    entry.lens = entry.camera;
    // This mount does not reach the file for a compact camera: both elements get the model name
    // without spaces, "Canon PowerShot G2" becoming "CanonPowerShotG2". The shared name ties the
    // lens to its camera, which isLensCompatible confirms at the end.
    entry.mount = "Generic";
    entry.compact = true;
    entry.fileName = userLensEntryFileName(folder, entry.camera, entry.lens, true);
    // Default coefficients enable nothing, so the calibration element is written empty, and the
    // file must still load as one camera and one lens.
    ASSERT_TRUE(writeUserLensEntry(entry, lensUserCoefficients_t()));

    EXPECT_TRUE(readAll(entry.fileName).contains("        <calibration/>\n"));
    EXPECT_EQ(textOf(entry.fileName, "camera", "mount"), "CanonPowerShotG2");
    EXPECT_EQ(textOf(entry.fileName, "lens", "mount"), "CanonPowerShotG2");

    userDatabase_t user(folder);
    const lensfunDb &db = user.db;
    ASSERT_EQ(db.cameras.size(), 1);
    ASSERT_EQ(db.lenses.size(), 1);
    EXPECT_TRUE(db.cameras.first().compact);
    EXPECT_TRUE(db.isLensCompatible(db.cameras.first(), db.lenses.first()));
}

// Each case merges one set of coefficients into a newly written starting file and compares the
// complete element lists, so a wrong replacement, duplicate or loss shows up. Distortion is
// matched by model and focal length, vignetting by focal length and aperture; a match is replaced,
// other values are appended.
TEST(lensUserEntryTest, MergeRules)
{
    struct case_t {
        const char *name;
        lensUserCoefficients_t coefficients;
        double focal, aperture;
        QStringList distortion, vignetting;
    };
    // The starting file: poly3 distortion and vignetting at 24 mm, f/5.6.
    lensUserCoefficients_t start;
    start.distortion = true;
    start.distortionModel = 1;
    start.poly3K1 = 0.01;
    start.vignetting = true;
    start.k1 = -0.3;
    start.k2 = 0.1;
    start.k3 = -0.05;
    const QString startDistortion = "focal=24 k1=0.0100000 model=poly3";
    // A new entry has vignetting with four decimals and a merged one has seven, so "-0.3000"
    // against "-0.5000000" also shows where an element came from.
    const QString startVignetting = "aperture=5.6 distance=10 focal=24 k1=-0.3000 k2=0.1000 k3=-0.0500 model=pa";

    lensUserCoefficients_t samePoly3 = start;
    // The copy still carries the vignetting numbers, but with the flag off the merge must leave
    // that element alone.
    samePoly3.vignetting = false;
    samePoly3.poly3K1 = 0.02;
    lensUserCoefficients_t ptlens;
    ptlens.distortion = true;
    ptlens.distortionModel = 0;
    ptlens.a = 0.001;
    ptlens.b = -0.002;
    ptlens.c = 0.003;
    lensUserCoefficients_t vignetting;
    vignetting.vignetting = true;
    vignetting.k1 = -0.5;
    vignetting.k2 = 0.25;
    vignetting.k3 = 0.125;

    const case_t cases[] = {
        {"same model, same focal: coefficients replaced",
         samePoly3,
         24,
         5.6,
         {"focal=24 k1=0.0200000 model=poly3"},
         {startVignetting}},
        {"other model, same focal: a second element",
         ptlens,
         24,
         5.6,
         {startDistortion, "a=0.0010000 b=-0.0020000 c=0.0030000 focal=24 model=ptlens"},
         {startVignetting}},
        {"same model, other focal: a second element",
         samePoly3,
         35,
         5.6,
         {startDistortion, "focal=35 k1=0.0200000 model=poly3"},
         {startVignetting}},
        {"vignetting at the same focal and aperture: replaced with 7 decimals",
         vignetting,
         24,
         5.6,
         {startDistortion},
         {"aperture=5.6 distance=10 focal=24 k1=-0.5000000 k2=0.2500000 k3=0.1250000 model=pa"}},
        {"vignetting at another aperture: appended",
         vignetting,
         24,
         8,
         {startDistortion},
         {startVignetting, "aperture=8 distance=10 focal=24 k1=-0.5000000 k2=0.2500000 k3=0.1250000 model=pa"}},
        {"nothing enabled: content unchanged", lensUserCoefficients_t(), 24, 5.6, {startDistortion}, {startVignetting}},
    };
    for (const case_t &c : cases) {
        const QString folder = scratchDir();
        lensUserEntry_t entry = goldenEntry(folder);
        ASSERT_TRUE(writeUserLensEntry(entry, start));
        entry.focal = c.focal;
        entry.aperture = c.aperture;
        // Values the merge must not touch.
        entry.mount = "Nikon F";
        entry.cropCamera = entry.cropLens = 1.5;
        entry.aspectRatio = 1.333;
        // Starts at a wrong value, so the check below proves that a successful merge sets it to
        // none.
        lensEntryFailure_t why = lensEntryFailure_t::corrupt;
        EXPECT_EQ(mergeUserLensEntry(entry, c.coefficients, &why), 0) << c.name;
        EXPECT_EQ(why, lensEntryFailure_t::none) << c.name;
        EXPECT_EQ(elementsOf(entry.fileName, "distortion"), c.distortion) << c.name;
        EXPECT_EQ(elementsOf(entry.fileName, "vignetting"), c.vignetting) << c.name;
        // The file keeps what it was created with: crop factor 1.000 rather than 1.5, and aspect
        // ratio 1.500 rather than 1.333.
        EXPECT_EQ(textOf(entry.fileName, "camera", "mount"), "Canon EF") << c.name;
        EXPECT_EQ(textOf(entry.fileName, "lens", "cropfactor"), "1.000") << c.name;
        EXPECT_EQ(textOf(entry.fileName, "lens", "aspect-ratio"), "1.500") << c.name;

        userDatabase_t user(folder);
        EXPECT_EQ(user.db.cameras.size(), 1) << c.name;
        EXPECT_EQ(user.db.lenses.size(), 1) << c.name;
    }
}

TEST(lensUserEntryTest, MergeRefusesFilesThatDoNotFit)
{
    const QString folder = scratchDir();
    const lensUserEntry_t entry = goldenEntry(folder);
    // The valid text that the cases damage; each alters its own copy, because replace() changes
    // the array in place.
    const QByteArray golden = userLensEntryXml(entry, goldenCoefficients());
    const struct {
        const char *name;
        QByteArray text;
        const char *log;
    } cases[] = {
        {"camera model in other letter case",
         QByteArray(golden).replace("Canon EOS 5D Mark II", "CANON EOS 5D Mark II"),
         "Bad camera model 'CANON EOS 5D Mark II' vs. 'Canon EOS 5D Mark II'"},
        {"other lens model", QByteArray(golden).replace("EF24-70mm", "EF24-105mm"),
         "Bad lens model 'EF24-105mm f/2.8L USM' vs. 'EF24-70mm f/2.8L USM'"},
        {"two cameras", QByteArray(golden).replace("<lens>", "<camera/><lens>"), "Bad item count under 'camera': 2"},
        {"not XML", "<lensdatabase><camera>", "Bad item count under 'camera': 0"},
        // Nesting that once overflowed the document parser's stack reads as no entry at all.
        {"nested 50,000 deep",
         QByteArray(golden).replace("<lens>",
                                    QByteArray("<x>").repeated(50000) + QByteArray("</x>").repeated(50000) + "<lens>"),
         "Bad item count under 'camera': 0"},
    };
    for (const auto &c : cases) {
        QFile f(entry.fileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        debugLogCapture log;
        lensEntryFailure_t why = lensEntryFailure_t::none;
        // The code -2 goes with content that does not fit the entry; such a file must also stay
        // byte for byte as it was.
        EXPECT_EQ(mergeUserLensEntry(entry, goldenCoefficients(), &why), -2) << c.name;
        EXPECT_EQ(why, lensEntryFailure_t::corrupt) << c.name;
        EXPECT_TRUE(log.text().contains(c.log)) << c.name << ": " << log.text().toStdString();
        EXPECT_EQ(readAll(entry.fileName), c.text) << c.name;
    }

    lensUserEntry_t missing = entry;
    missing.fileName = folder + "/missing.xml";
    lensEntryFailure_t why = lensEntryFailure_t::none;
    // The code -1 covers both a file that cannot be read and, in the next test, one that cannot be
    // written; the failure reason tells them apart.
    EXPECT_EQ(mergeUserLensEntry(missing, goldenCoefficients(), &why), -1);
    EXPECT_EQ(why, lensEntryFailure_t::unreadable);
}

// A merge whose write fails (here the file-size limit stops it) must leave the entry as it was:
// the text is written under another name and only then put in place.
TEST(lensUserEntryTest, FailedMergeWriteKeepsTheFile)
{
    const QString folder = scratchDir();
    lensUserEntry_t entry = goldenEntry(folder);
    ASSERT_TRUE(writeUserLensEntry(entry, goldenCoefficients()));
    const QByteArray before = readAll(entry.fileName);
    entry.focal = 70; // three new elements make the file longer than the limit below

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; when it is ignored, the
    // write fails with an error the merge can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. With 16 spare
    // bytes the old content would still fit, but the longer merged text does not.
    small.rlim_cur = rlim_t(before.size() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    lensEntryFailure_t why = lensEntryFailure_t::none;
    const int result = mergeUserLensEntry(entry, goldenCoefficients(), &why);
    // Both settings hold for the whole process, so they go back before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(why, lensEntryFailure_t::unwritable);
    EXPECT_EQ(readAll(entry.fileName), before);
    // Exactly one file may remain, so a partly written temporary file must be gone too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(entry.fileName).fileName()});
}

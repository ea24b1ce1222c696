#include "engine/lens/lensMatching.h"
#include "engine/platform/registrySettings.h"
#include "tests/image/projectTestFixture.h"
#include "tests/lens/lensTestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace
{

// A project whose lens database comes from the given folder through the project's own maker.
class matchingFixture : public projectFixture
{
  protected:
    processingProject *projectWithDatabase(const QString &dbFolder, const QString &userFolder = QString())
    {
        projectComponents().makeLensDatabase = [dbFolder, userFolder](const QString &, const QString &, bool *loaded) {
            return makeLensDatabase(dbFolder, userFolder, loaded);
        };
        projectComponents().deleteLensDatabase = deleteLensDatabase;
        processingProject *p = makeProject();
        EXPECT_NE(p->lensDatabase(), nullptr);
        return p;
    }
    int indexOfCamera(const QString &model) const
    {
        const QList<lensfunCamera_t> &cameras = project->lensDatabase()->cameras;
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].model == model)
                return i;
        return -1;
    }
};

QString wrap(const QString &body)
{
    return "<lensdatabase>" + body + "</lensdatabase>";
}

QString cameraXml(const QString &maker, const QString &model, const QString &mount)
{
    return QString("<camera><maker>%1</maker><model>%2</model><mount>%3</mount></camera>").arg(maker, model, mount);
}

QString lensXml(const QString &maker, const QString &model, const QString &mount)
{
    return QString("<lens><maker>%1</maker><model>%2</model><mount>%3</mount></lens>").arg(maker, model, mount);
}

// What the program asks ExifTool for a photo: the camera model name, and the lens ID, else the
// lens name when the ID is empty or unknown, else "Generic".
bool exifCameraAndLens(const QString &path, QString &camera, QString &lens)
{
    bool ok = false;
    const QString reply = runProgram("exiftool", {"-lensId", "-lens", "-model", path}, &ok);
    if (!ok)
        return false;
    QString lensId, lensName;
    for (const QString &line : reply.split('\n')) {
        const QString value = line.section(": ", 1);
        if (line.startsWith("Lens ID"))
            lensId = value;
        else if (line.startsWith("Lens"))
            lensName = value;
        else if (line.startsWith("Camera Model Name"))
            camera = value;
    }
    if (!lensId.isEmpty() && !lensId.contains("unknown", Qt::CaseInsensitive))
        lens = lensId;
    else if (!lensName.isEmpty())
        lens = lensName;
    else
        lens = "Generic";
    return !camera.isEmpty();
}

} // namespace

TEST(lensMatchingTest, NameScores)
{
    // 'EOS 5D Mark III' against the text: 4 of 5 words shared, 5 distinct words, maker named.
    EXPECT_DOUBLE_EQ(nameSimilarity("Canon", "EOS 5D Mark III", "Canon EOS 5D Mark III"), 4.0 / 5 + 4.0 / 5 + 0.5);
    EXPECT_DOUBLE_EQ(nameSimilarity("Nikon", "Nikon D70", "NIKON D70"), 2.0 / 2 + 2.0 / 2 + 0.5);
    EXPECT_DOUBLE_EQ(nameSimilarity("X", "a b", "c d"), 0.0);
    // A repeated word of the longer list counts twice.
    EXPECT_DOUBLE_EQ(nameSimilarity("X", "a", "a a b"), 2.0 / 2 + 2.0 / 3);
    // An empty text shares only the empty word of a double space.
    EXPECT_DOUBLE_EQ(nameSimilarity("X", "a  b", ""), 1.0 / 3 + 1.0);
    EXPECT_DOUBLE_EQ(nameSimilarity("X", "a b", ""), 0.0);

    const double base = nameSimilarity("Canon", "EF-S 18-55mm f/3.5-5.6", "EF-S18-55mm f/3.5-5.6 IS");
    EXPECT_DOUBLE_EQ(lensNameSimilarity("Canon", "EF-S 18-55mm f/3.5-5.6", false, "EF-S18-55mm f/3.5-5.6 IS"),
                     base + 1);
    EXPECT_DOUBLE_EQ(lensNameSimilarity("Canon", "EF-S 18-55mm f/3.5-5.6", true, "EF-S18-55mm f/3.5-5.6 IS"), base + 2);
    // Name without "mm": no bonus, no malus.
    EXPECT_DOUBLE_EQ(lensNameSimilarity("M", "Wide Zoom f/4", false, "Wide Zoom 17-40mm f/4"),
                     nameSimilarity("M", "Wide Zoom f/4", "Wide Zoom 17-40mm f/4"));
    // Disagreeing or zero ranges cost 2 points, never below 0.
    EXPECT_DOUBLE_EQ(lensNameSimilarity("M", "Zoom 18-55mm", false, "Zoom 18-135mm f/4 a b"),
                     std::max(0.0, nameSimilarity("M", "Zoom 18-55mm", "Zoom 18-135mm f/4 a b") - 2));
    EXPECT_DOUBLE_EQ(lensNameSimilarity("M", "M Zoom 0-0mm", true, "M Zoom 0-0mm"), 0.0 + 3.0 / 3 + 3.0 / 3 + 0.5 - 2);
    EXPECT_DOUBLE_EQ(lensNameSimilarity("Canon", "Canon EF 50mm", false, "Unknown (0)"), 0.0);
    EXPECT_DOUBLE_EQ(lensNameSimilarity("Canon", "Canon EF 50mm", false, "Canon UNKNOWN 50mm"), 0.0);
}

TEST(lensMatchingTest, FocalRangesInNames)
{
    const struct {
        const char *name;
        bool found;
        int lo, hi;
    } cases[] = {
        {"EF 24-105mm f/4L", true, 24, 105},
        {"18-55 mm", true, 18, 55},
        {"50mm", true, 50, 50},
        {"4.5-5.6", false, 0, 0},
        {"EF-S18-55mm f/3.5", true, 18, 55},
        {"100.0mm f/2.8", true, 100, 100},
        {"3.8 - 247.0 mm", true, 3, 247},
        {".5mm", true, 5, 5},
        {"mm", false, 0, 0},
        {"Zoom MM 50", false, 0, 0},
        {"99999999999999mm", true, INT_MAX, INT_MAX},
        {"1e999-2mm", true, 999, 2}, // the walk stops at the "e"
    };
    for (const auto &c : cases) {
        int lo = -7, hi = -7;
        EXPECT_EQ(parseFocalRange(c.name, lo, hi), c.found) << c.name;
        EXPECT_EQ(lo, c.found ? c.lo : -7) << c.name;
        EXPECT_EQ(hi, c.found ? c.hi : -7) << c.name;
    }
    EXPECT_EQ(firstWord("Canon EOS"), "Canon");
    EXPECT_EQ(firstWord(" Canon"), "");
    EXPECT_EQ(firstWord(""), "");
    EXPECT_TRUE(equalsIgnoreCase("Generic", "GENERIC"));
    EXPECT_FALSE(equalsIgnoreCase("Generic", "Generic "));
}

// Which names are taken as the camera or lens that a photo names; the cases are photos whose
// camera or lens the data files do not hold, and the near names they once matched.
TEST(lensMatchingTest, OnlyTheNamedCameraOrLensIsTaken)
{
    const auto camera = [](const char *maker, const char *model) {
        lensfunCamera_t c;
        c.maker = maker;
        c.makerNormalized = normalizeMakerName(maker);
        c.model = model;
        return c;
    };
    const struct {
        lensfunCamera_t record;
        const char *text;
        bool agree;
    } cameras[] = {
        {camera("Canon", "Canon EOS 5D Mark II"), "Canon EOS 5D Mark II", true},
        {camera("Canon", "Canon EOS 5D Mark II"), "EOS 5D Mark II", true},   // maker left out of the text
        {camera("Canon", "EOS 5D Mark III"), "Canon EOS 5D Mark III", true}, // ... or of the model
        {camera("Nikon Corporation", "Nikon Z 9"), "NIKON  Z 9", true},
        {camera("Canon", "Canon EOS 5D Mark III"), "Canon EOS 5D", false},
        {camera("Fujifilm", "FinePix S5Pro"), "FinePix E500", false},
        {camera("Fujifilm", "IS Pro"), "iPhone 11 Pro Max", false},
        {camera("Samsung Techwin Co.", "SAMSUNG GX10"), "<Digimax i50 MP3, Samsung #1 MP3>", false},
        {camera("Canon", "Canon EOS 30D"), "Canon EOS D30", false},
        {camera("Canon", "Canon EOS 30D"), "", false},
    };
    for (const auto &c : cameras)
        EXPECT_EQ(cameraNamesAgree(c.record, c.text), c.agree) << c.record.model.toStdString() << " / " << c.text;

    const struct {
        const char *lens, *text;
        bool fits;
    } lenses[] = {
        {"Canon Canon EF-S 18-55mm f/3.5-5.6 IS", "EF-S18-55mm f/3.5-5.6 IS", true},
        {"Canon EF-S18-55mm f/4-5.6 IS STM", "EF-S18-55mm f/3.5-5.6 IS", false}, // another aperture
        {"Tamron Tamron SP 70-300mm f/4-5.6 Di USD", "Tamron SP 70-300mm F4-5.6 Di USD", true},
        {"Nikon NIKKOR Z 85mm f/1.8 S", "NIKKOR Z 85mm f/1.2 S", false},
        {"Sigma 4.5mm f/2.8 EX DC HSM Circular Fisheye", "iPhone 11 Pro Max back triple camera 4.25mm f/1.8", false},
        {"Sigma 4.5mm f/2.8 EX DC HSM Circular Fisheye", "Sigma 4.25mm f/2.8 EX DC HSM Circular Fisheye", false},
        {"Tokina AT-X 100mm f/2.8 Pro D Macro", "100.0mm f/2.8", false}, // figures alone name no lens
        {"Leica Leica DG Summilux 25mm f/1.4 Asph.", "Leica DG Summilux 25mm F1.4 Asph.", true},
        {"Generic Rectilinear 10-1000mm f/1.0", "Generic", false},
        {"Canon Canon EF 50mm f/1.8 II", "Canon EF 50mm f/1.8 II", true},
        {"Canon Canon EF 50mm", "Canon EF 50mm f/1.8 II", false},
    };
    for (const auto &c : lenses)
        EXPECT_EQ(lensNameFits(c.lens, c.text), c.fits) << c.lens << " / " << c.text;

    double a = 0, b = 0;
    ASSERT_TRUE(parseExactFocalRange("iPhone 11 back camera 4.25mm f/1.8", a, b));
    EXPECT_EQ(a, 4.25);
    EXPECT_EQ(b, 4.25);
    ASSERT_TRUE(parseExactFocalRange("EF-S18-55mm f/3.5-5.6", a, b));
    EXPECT_EQ(a, 18);
    EXPECT_EQ(b, 55);
    EXPECT_FALSE(parseExactFocalRange("0-0mm", a, b));
    EXPECT_FALSE(parseExactFocalRange("4.5-5.6", a, b));
}

TEST_F(matchingFixture, CameraTiesAndFavouriteOnlySearch)
{
    const QString root = scratchDir();
    writeTextFile(root + "/db", "a.xml",
                  wrap(cameraXml("Canon", "EOS 5D Mark III", "Canon EF") +         // 0: best score, plain
                       cameraXml("Canon", "EOS 5D", "Canon EF") +                  // 1: weaker, favourite
                       cameraXml("Canon", "EOS 5D Mark III", "Canon EF") +         // 2: same best, favourite
                       cameraXml("Canon", "EOS 5D Mark III", "Canon EF") +         // 3: same best, plain, later
                       cameraXml("Generic", "Crop-factor 1.0 (Full Frame)", "G") + // 4
                       cameraXml("Generic", "crop-factor 1.0 (full frame)", "G")));
    writeTextFile(root + "/user", "u.xml", wrap(cameraXml("Canon", "EOS 5D Mark III", "Canon EF"))); // 6: user
    processingProject *p = projectWithDatabase(root + "/db", root + "/user");
    QList<lensfunCamera_t> &cameras = p->lensDatabase()->cameras;
    ASSERT_EQ(cameras.size(), 7);
    cameras[1].favourite = true;
    cameras[2].favourite = true;

    int index = -1, fullFrame = -1;
    ASSERT_TRUE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, true));
    EXPECT_EQ(index, 6);     // user beats favourite beats plain
    EXPECT_EQ(fullFrame, 5); // the last one, any case
    cameras[6].user = false;
    ASSERT_TRUE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, true));
    EXPECT_EQ(index, 2);
    cameras[2].favourite = false;
    ASSERT_TRUE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, true));
    EXPECT_EQ(index, 6); // among equals the latest in the database
    // Favourites only: the plain entries are skipped, and a favourite of another model (the EOS 5D
    // shares every word but one) is no match for the camera named.
    index = -1;
    EXPECT_FALSE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, false));
    EXPECT_EQ(index, -1);
    ASSERT_TRUE(matchCamera(p, "Canon EOS 5D", index, fullFrame, false));
    EXPECT_EQ(index, 1);
    cameras[1].favourite = false;
    index = -1;
    EXPECT_FALSE(matchCamera(p, "Canon EOS 5D", index, fullFrame, false));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(matchCamera(p, "Hasselblad X1D", index, fullFrame, true));
    EXPECT_EQ(index, -1);
}

TEST_F(matchingFixture, LensesForInterchangeableAndFixedLensCameras)
{
    const QString root = scratchDir();
    writeTextFile(root + "/db", "a.xml",
                  wrap("<mount><name>Canon EF-S</name><compat>Canon EF</compat><compat>Generic</compat></mount>" +
                       cameraXml("Canon", "Canon EOS 40D", "Canon EF-S") +
                       cameraXml("Canon", "Canon PowerShot Z1", "fixedZ1") +
                       cameraXml("Canon", "Canon PowerShot Q2", "fixedQ2") +
                       lensXml("Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS", "Canon EF-S") + // 0
                       lensXml("Canon", "Canon EF 18-55mm f/3.5-5.6 IS", "Nikon F") +      // 1: wrong mount
                       lensXml("Canon", "Canon EF 70-200mm f/4L USM", "Canon EF") +        // 2
                       lensXml("Generic", "Rectilinear 10-1000mm f/1.0", "Generic") +      // 3
                       lensXml("Canon", "Canon PowerShot Z1", "fixedZ1") +                 // 4
                       lensXml("Other", "Some other name", "fixedQ2")));                   // 5
    writeTextFile(root + "/db", "compact-x.xml", "<lensdatabase/>");
    processingProject *p = projectWithDatabase(root + "/db");
    lensfunDb &db = *p->lensDatabase();
    ASSERT_EQ(db.lenses.size(), 6);

    int index = -1;
    QList<int> generic;
    ASSERT_TRUE(matchLens(p, db.cameras[0], "Canon EOS 40D", "EF-S18-55mm f/3.5-5.6 IS", index, generic, true));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(generic, (QList<int>{3}));
    ASSERT_TRUE(matchLens(p, db.cameras[0], "Canon EOS 40D", "EF70-200mm f/4L USM", index, generic = {}, true));
    EXPECT_EQ(index, 2); // through the mount's compatible list
    index = -1;
    EXPECT_FALSE(matchLens(p, db.cameras[0], "Canon EOS 40D", "Unknown (0)", index, generic = {}, true));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(generic, (QList<int>{3})); // still listed for the caller's fallback
    EXPECT_FALSE(matchLens(p, db.cameras[0], "Canon EOS 40D", "EF-S18-55mm f/3.5-5.6 IS", index, generic, false));

    // Fixed lenses: by the camera text and the exact mount; else the only compatible lens.
    db.cameras[1].compact = db.cameras[2].compact = true;
    ASSERT_TRUE(matchLens(p, db.cameras[1], "Canon PowerShot Z1", "3.8 - 247.0 mm", index, generic = {}, true));
    EXPECT_EQ(index, 4);
    index = -1;
    ASSERT_TRUE(matchLens(p, db.cameras[2], "Canon PowerShot Q2", "Generic", index, generic = {}, true));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(generic, (QList<int>{3, 3})); // listed by both passes over the lenses
}

TEST_F(matchingFixture, RealPhotosResolveToTheirRecords)
{
    if (QDir(systemLensfunFolder()).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << systemLensfunFolder().toStdString();
    bool haveExiftool = false;
    runProgram("exiftool", {"-ver"}, &haveExiftool);
    if (!haveExiftool)
        GTEST_SKIP() << "exiftool is not installed";
    // The program's own folder holds no data here, so the maker falls back to the system's data.
    processingProject *p = projectWithDatabase(scratchDir() + "/lensfun/data/db");
    const lensfunDb &db = *p->lensDatabase();
    ASSERT_GT(db.cameras.size(), 100);

    const struct {
        // Lens empty: no lens is named (none in the photo's metadata, or only its focal length and
        // aperture), and the caller falls back to the first "Generic" lens. Fixed lenses: the one
        // lens of the camera's own mount in the data files.
        const char *sample, *camera, *lens;
    } cases[] = {
        {"exif/Canon_40D.jpg", "Canon EOS 40D", ""},
        {"exif/Nikon_D70.jpg", "Nikon D70", ""},
        {"exif/Pentax_K10D.jpg", "Pentax K10D", ""},
        {"exif/Sony_SLT-A58_lensmodel.jpg", "SLT-A58", "Tamron SP 70-300mm f/4-5.6 Di USD"},
        {"exif/Olympus_C8080WZ.jpg", "C8080WZ", "C8080WZ and compatibles (Standard)"},
        {"exif/Panasonic_DMC-FZ30.jpg", "DMC-FZ30", "DMC-FZ30 and compatibles (Standard)"},
        {"exif/Konica_Minolta_DiMAGE_Z3.jpg", "DiMAGE Z3", "DiMAGE Z3 and compatibles (Standard)"},
        {"exif/Canon_PowerShot_SX60HS_incamera_hdr_orient6.jpg", "Canon PowerShot SX60 HS",
         "Canon PowerShot SX60 HS and compatibles"},
    };
    int tested = 0;
    for (const auto &c : cases) {
        if (!QFile::exists(samplePath(c.sample)))
            continue;
        ++tested;
        QString exifCamera, exifLens;
        ASSERT_TRUE(exifCameraAndLens(samplePath(c.sample), exifCamera, exifLens)) << c.sample;
        int cameraIndex = -1, fullFrame = -1, lensIndex = -1;
        QList<int> generic;
        ASSERT_TRUE(matchCamera(p, exifCamera, cameraIndex, fullFrame, true)) << c.sample;
        const lensfunCamera_t &camera = db.cameras[cameraIndex];
        EXPECT_EQ(camera.model.toStdString(), c.camera) << c.sample;
        ASSERT_GE(fullFrame, 0);
        EXPECT_EQ(db.cameras[fullFrame].model, "Crop-factor 1.0 (Full Frame)");
        const bool found = matchLens(p, camera, exifCamera, exifLens, lensIndex, generic, true);
        const QString expected = c.lens;
        if (expected.isEmpty()) {
            EXPECT_FALSE(found) << c.sample << ": " << db.lenses[std::max(0, lensIndex)].model.toStdString();
            ASSERT_FALSE(generic.isEmpty()) << c.sample;
            EXPECT_EQ(db.lenses[generic.first()].maker, "Generic");
            EXPECT_EQ(db.lenses[generic.first()].model, "Rectilinear 10-1000mm f/1.0");
            continue;
        }
        ASSERT_TRUE(found) << c.sample << " lens text " << exifLens.toStdString();
        const lensfunLens_t &lens = db.lenses[lensIndex];
        EXPECT_TRUE(db.isLensCompatible(camera, lens)) << c.sample;
        EXPECT_EQ(lens.model, expected) << c.sample;
    }
    if (tested == 0)
        GTEST_SKIP() << "no sample photos in " << samplesDir().toStdString();
}

#ifdef LUMETRA_LENSFUN_REFERENCE
#include <lensfun/lensfun.h>
#endif

namespace
{

// The cameras and lenses that Lensfun's own matcher finds for one photo's maker, model and lens
// text, as "maker|model" lines, best first. Lensfun compares whole words of the names and the
// focal and aperture figures it reads from them.
struct lensfunAnswer_t {
    QStringList cameras;
    QStringList lenses; ///< for the first camera whose model is the one asked for, else the first
};

#ifdef LUMETRA_LENSFUN_REFERENCE
// Our reader writes a model's "&" as "and" (as the data files are read); the same rewriting here.
QString record(const char *maker, const char *model)
{
    const QString m = QString::fromUtf8(model).replace('&', QLatin1String("and"));
    return QString::fromUtf8(maker).simplified().toLower() + '|' + m.simplified().toLower();
}

lensfunAnswer_t askLensfun(lfDatabase *db, const QString &maker, const QString &model, const QString &lens,
                           const QString &ourModel)
{
    lensfunAnswer_t answer;
    const QByteArray mk = maker.toUtf8(), md = model.toUtf8(), ln = lens.toUtf8();
    const lfCamera **cameras = lf_db_find_cameras_ext(db, mk.constData(), md.constData(), 0);
    if (!cameras)
        return answer;
    const lfCamera *chosen = cameras[0];
    for (int i = 0; cameras[i]; ++i) {
        answer.cameras << record(cameras[i]->Maker, cameras[i]->Model);
        if (QString::fromUtf8(cameras[i]->Model).compare(ourModel, Qt::CaseInsensitive) == 0)
            chosen = cameras[i];
    }
    // Without a lens text Lensfun lists every lens of the camera's mount.
    const lfLens **lenses = lf_db_find_lenses_hd(db, chosen, nullptr, lens.isEmpty() ? nullptr : ln.constData(), 0);
    for (int i = 0; lenses && lenses[i]; ++i)
        answer.lenses << record(lenses[i]->Maker, lenses[i]->Model);
    lf_free(lenses);
    lf_free(cameras);
    return answer;
}
#endif

} // namespace

// Every photo of the samples, and the lens texts that once gave another lens's profile, against
// Lensfun's own matcher on the same data files: a camera only when it is the one named, a lens
// only when Lensfun finds that same lens first.
TEST_F(matchingFixture, MatchesAgreeWithLensfunsOwnMatcher)
{
#ifndef LUMETRA_LENSFUN_REFERENCE
    GTEST_SKIP() << "liblensfun (Debian package liblensfun-dev) was not found when the tests were configured";
#else
    if (QDir(systemLensfunFolder()).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << systemLensfunFolder().toStdString();
    bool haveExiftool = false;
    runProgram("exiftool", {"-ver"}, &haveExiftool);
    if (!haveExiftool)
        GTEST_SKIP() << "exiftool is not installed";
    if (!QDir(samplesDir()).exists())
        GTEST_SKIP() << "no sample folder " << samplesDir().toStdString();
    processingProject *p = projectWithDatabase(systemLensfunFolder());
    const lensfunDb &ours = *p->lensDatabase();
    ASSERT_GT(ours.cameras.size(), 100);
    lfDatabase *reference = lf_db_new();
    ASSERT_NE(reference, nullptr);
    const QByteArray folder = QFile::encodeName(systemLensfunFolder());
    ASSERT_TRUE(lf_db_load_directory(reference, folder.constData()));

    struct case_t {
        QString name, maker, model, lens;
    };
    QList<case_t> cases;
    QDirIterator files(samplesDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(".md") || path.endsWith(".cube"))
            continue;
        QString camera, lens;
        if (!exifCameraAndLens(path, camera, lens))
            continue; // no camera named: nothing to match
        bool ok = false;
        const QString maker = runProgram("exiftool", {"-s3", "-make", path}, &ok).trimmed();
        cases.append({QDir(samplesDir()).relativeFilePath(path), maker, camera, lens});
    }
    ASSERT_GT(cases.size(), 20);
    // Texts seen on other photos of these cameras.
    cases.append(
        {"T2i with its kit lens as the lens name", "Canon", "Canon EOS REBEL T2i", "EF-S18-55mm f/3.5-5.6 IS"});
    cases.append({"Z 9 with an f/1.2 lens", "NIKON CORPORATION", "NIKON Z 9", "NIKKOR Z 85mm f/1.2 S"});

    for (const case_t &c : cases) {
        SCOPED_TRACE((c.name + ": " + c.maker + " / " + c.model + " / " + c.lens).toStdString());
        int cameraIndex = -1, fullFrame = -1;
        const bool cameraFound = matchCamera(p, c.model, cameraIndex, fullFrame, true);
        const QString ourModel = cameraFound ? ours.cameras[cameraIndex].model : QString();
        // A text that names no lens reaches Lensfun as none.
        const QString lensText = c.lens == "Generic" ? QString() : c.lens;
        const lensfunAnswer_t theirs = askLensfun(reference, c.maker, c.model, lensText, ourModel);
        if (!cameraFound) {
            EXPECT_TRUE(theirs.cameras.isEmpty()) << "Lensfun finds " << theirs.cameras.join(", ").toStdString();
            continue;
        }
        const lensfunCamera_t &camera = ours.cameras[cameraIndex];
        const QString mine = record(camera.maker.toUtf8().constData(), camera.model.toUtf8().constData());
        EXPECT_TRUE(theirs.cameras.contains(mine))
            << "ours " << mine.toStdString() << ", Lensfun's " << theirs.cameras.join(", ").toStdString();

        int lensIndex = -1;
        QList<int> generic;
        const bool lensFound = matchLens(p, camera, c.model, c.lens, lensIndex, generic, true);
        const QString myLens = lensFound ? record(ours.lenses[lensIndex].maker.toUtf8().constData(),
                                                  ours.lenses[lensIndex].model.toUtf8().constData())
                                         : QString();
        if (camera.compact) {
            // A fixed lens comes from the camera's own mount, whatever the lens text says.
            const lensfunAnswer_t all = askLensfun(reference, c.maker, c.model, QString(), ourModel);
            EXPECT_EQ(lensFound, !all.lenses.isEmpty()) << all.lenses.join(", ").toStdString();
            if (lensFound)
                EXPECT_TRUE(all.lenses.contains(myLens)) << myLens.toStdString();
        } else if (lensText.isEmpty()) {
            EXPECT_FALSE(lensFound) << myLens.toStdString();
        } else if (!QString(lensText).remove("mm").contains(QRegularExpression("[A-Za-z]{2,}"))) {
            // Figures alone ("20mm f/2.8") fit the lenses of several makers: Lensfun guesses one,
            // the program takes none rather than perhaps another lens's profile.
            EXPECT_FALSE(lensFound) << myLens.toStdString();
        } else if (theirs.lenses.isEmpty()) {
            EXPECT_FALSE(lensFound) << "ours " << myLens.toStdString();
        } else {
            EXPECT_EQ(myLens.toStdString(), theirs.lenses.first().toStdString());
        }
    }
    lf_db_destroy(reference);
#endif
}

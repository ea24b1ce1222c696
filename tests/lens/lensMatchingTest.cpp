#include "lens/lensMatching.h"
#include "platform/registrySettings.h"
#include "tests/image/projectTestFixture.h"
#include "tests/lens/lensTestSupport.h"

#include <QDir>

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
    // Favourites only: the better plain entries are skipped, the weaker favourite is taken.
    ASSERT_TRUE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, false));
    EXPECT_EQ(index, 1);
    cameras[1].favourite = false;
    index = -1;
    EXPECT_FALSE(matchCamera(p, "Canon EOS 5D Mark III", index, fullFrame, false));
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
                       lensXml("Canon", "Canon EF 70-200mm f/4L", "Canon EF") +            // 2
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
        // Lens empty: a "Generic" lens (no lens in the photo's metadata). Fixed lenses: the one
        // lens of the camera's own mount in the data files.
        const char *sample, *camera, *lens;
    } cases[] = {
        {"exif/Canon_40D.jpg", "Canon EOS 40D", ""},
        {"exif/Nikon_D70.jpg", "Nikon D70", "100mm f/2.8"},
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
        ASSERT_TRUE(matchLens(p, camera, exifCamera, exifLens, lensIndex, generic, true))
            << c.sample << " lens text " << exifLens.toStdString();
        const lensfunLens_t &lens = db.lenses[lensIndex];
        EXPECT_TRUE(db.isLensCompatible(camera, lens)) << c.sample;
        const QString expected = c.lens;
        if (expected.isEmpty())
            EXPECT_EQ(lens.maker, "Generic") << c.sample << ": " << lens.model.toStdString();
        else if (expected == "100mm f/2.8")
            EXPECT_TRUE(lens.model.contains("100mm") && lens.model.contains("2.8")) << lens.model.toStdString();
        else
            EXPECT_EQ(lens.model, expected) << c.sample;
    }
    if (tested == 0)
        GTEST_SKIP() << "no sample photos in " << samplesDir().toStdString();
}

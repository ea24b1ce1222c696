/*
 * Checks how calibration data for a lens is looked up and interpolated. Most tests write a small
 * XML database into a scratch folder, load it, pass its camera and lens records back to
 * getInterpolatedCalibData and compare the filled calibData_t with values worked out by hand. The
 * lens record says which file to read and which crop factor is wanted; the numbers come from the
 * calibration elements in that file, which is read again at query time. The last two tests use the
 * installed Lensfun data instead, one with known entries of a zoom lens, the other against
 * Lensfun's own library, and skip when that data is absent.
 */
#include "engine/lens/calibData.h"
#include "engine/lens/lensfunDb.h"
#include "tests/lens/lensTestSupport.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <string>

#ifdef LUMETRA_LENSFUN_REFERENCE
#include <lensfun/lensfun.h>
#endif

namespace
{

// Textbook cubic through p1 (s = 0) and p2 (s = 1) with tangents m1, m2, in power form.
double cubic(double p1, double p2, double m1, double m2, double s)
{
    // The coefficients follow from the four end conditions: s = 0 leaves p1 with slope m1, and at
    // s = 1 the sum a + b + m1 + p1 collapses to p2. The tangents are per unit of s, so they are
    // differences of values and not slopes per millimetre.
    const double a = 2 * (p1 - p2) + m1 + m2;
    const double b = 3 * (p2 - p1) - 2 * m1 - m2;
    return ((a * s + b) * s + m1) * s + p1;
}

// A data file with one lens element per body; the lenses are all "Test" / "Lens <n>".
struct calibFixture {
    // Initialised before the constructor body runs, which needs the path both for writing the file
    // and for opening the database.
    QString folder = scratchDir() + "/db";
    lensfunDb *db = nullptr;

    explicit calibFixture(const QString &elements)
    {
        // The one camera has crop factor 1.0, so in tests using this fixture an expected crop
        // ratio is simply the crop factor of the lens record.
        writeTextFile(folder, "lenses.xml",
                      "<lensdatabase><camera><maker>Test</maker><model>Body</model><mount>M</mount>"
                      "<cropfactor>1.0</cropfactor></camera>" +
                          elements + "</lensdatabase>");
        // The file has to exist before this point, because loadDatabase fills the lens and camera
        // lists from it. The fixture owns the database and deletes it in its destructor, so
        // references from lens() and camera() are good only while the fixture lives.
        db = new lensfunDb(folder, QString());
        db->loadDatabase();
    }
    ~calibFixture() { delete db; }
    const lensfunLens_t &lens(int i) const { return db->lenses.at(i); }
    const lensfunCamera_t &camera() const { return db->cameras.at(0); }
};

QString lensXml(const QString &model, const QString &calibration, const QString &extra = "")
{
    // The three-argument form of arg() replaces all placeholders in one pass, so a percent sign
    // inside the calibration text is not taken for another placeholder. The extra text lands
    // outside the calibration element, where a cropfactor element belongs.
    return QString("<lens><maker>Test</maker><model>%1</model><mount>M</mount>%2<calibration>%3</calibration></lens>")
        .arg(model, extra, calibration);
}

} // namespace

TEST(calibDataTest, ResetStateKeepsCropRatio)
{
    // Every field set here differs from its reset value, so a field the reset forgets shows up
    // below.
    calibData_t data;
    data.lens.enabled = true;
    data.lens.model = 2;
    data.lens.poly5_list.append({10, 1, 2});
    data.tca.linear = {5, 3, 3};
    data.vignetting.pa = {1, 2, 3, 4, 5, 6};
    data.cropfactor_ratio = 1.6;
    resetCalibData(data);
    EXPECT_FALSE(data.lens.enabled || data.tca.enabled || data.vignetting.enabled);
    EXPECT_EQ(data.lens.model, -1);
    EXPECT_EQ(data.tca.model, -1);
    EXPECT_EQ(data.vignetting.model, -1);
    EXPECT_EQ(data.lens.aspect_ratio, 1.0);
    EXPECT_TRUE(data.lens.poly5_list.isEmpty());
    EXPECT_EQ(data.tca.linear.kr, 0.0);
    EXPECT_EQ(data.tca.poly3.vb, 0.0);
    EXPECT_EQ(data.vignetting.pa.distance, 0.0);
    // The ratio describes the pairing of camera and lens and not a correction model, so the reset
    // has to leave it alone.
    EXPECT_EQ(data.cropfactor_ratio, 1.6);
}

TEST(calibDataTest, DistortionAlongFocalLength)
{
    // k1 values at 18, 35, 55 and 105 mm, written out of order.
    calibFixture f(lensXml("Lens 1", R"X(
        <distortion model="poly3" focal="55" k1="0.03"/>
        <distortion model="poly3" focal="18" k1="-0.02"/>
        <distortion model="poly3" focal="35" k1="0.01"/>
        <distortion model="poly3" focal="105" k1="-0.04"/>)X") +
                   lensXml("Lens 2", R"X(
        <distortion model="poly3" focal="35" k1="0.01"/>
        <distortion model="poly3" focal="35" k1="0.5"/>
        <distortion model="poly3" focal="55" k1="0.03"/>)X"));
    // Tangents are half the difference between the entries on either side, taken by position in
    // the sorted list whatever the gaps in millimetres. For 40 mm: p1 = 0.01, p2 = 0.03, m1 =
    // (0.03 + 0.02) / 2 = 0.025, m2 = (-0.04 - 0.01) / 2 = -0.025 and s = 5 / 20 = 0.25, which
    // gives k1 = 0.0178125.
    const double y18 = -0.02, y35 = 0.01, y55 = 0.03, y105 = -0.04;
    const struct {
        double focal, k1;
    } cases[] = {
        {40, cubic(y35, y55, (y55 - y18) / 2, (y105 - y35) / 2, 5.0 / 20.0)},
        // no entry below 18: the tangent at 18 is the secant 18 to 35
        {30, cubic(y18, y35, y35 - y18, (y55 - y18) / 2, 12.0 / 17.0)},
        {80, cubic(y55, y105, (y105 - y35) / 2, y105 - y55, 25.0 / 50.0)},
        {10, y18}, // beyond the calibrated range: nearest entry, no extrapolation
        {200, y105},
    };
    for (const auto &c : cases) {
        // A fresh record for each focal length, so that no value can be left over from the case
        // before.
        calibData_t data;
        double fMin = 0, fMax = 0, aMin = 0, aMax = 0;
        ASSERT_TRUE(
            f.db->getInterpolatedCalibData(f.camera(), f.lens(0), c.focal, 8, data, &fMin, &fMax, &aMin, &aMax));
        EXPECT_NEAR(data.lens.poly3.k1, c.k1, 1e-15) << c.focal;
        // The interpolated record carries the focal length asked for, even at 10 and 200 mm where
        // the coefficient is that of the 18 or 105 mm entry.
        EXPECT_EQ(data.lens.poly3.focal, c.focal);
        EXPECT_EQ(data.lens.model, 1);
        EXPECT_TRUE(data.lens.enabled);
        // Only the model the file lists gets coefficients; those of the other models stay at zero.
        EXPECT_EQ(data.lens.ptlens.a, 0.0);
        EXPECT_EQ(fMin, 18.0);
        EXPECT_EQ(fMax, 105.0);
        // With nothing to narrow it, the aperture range comes back inverted, 999 down to 1. A
        // caller can tell "no vignetting data" by the minimum lying above the maximum.
        EXPECT_EQ(aMin, 999.0); // no vignetting entries
        EXPECT_EQ(aMax, 1.0);
        // No tca entries: neutral coefficients, correction off.
        EXPECT_EQ(data.tca.model, -1);
        EXPECT_FALSE(data.tca.enabled);
        // Neutral means a factor of 1 for the linear model and 1 plus a quadratic term of 0 for
        // poly3, so the coefficients would leave red and blue in place even if they were applied.
        EXPECT_EQ(data.tca.linear.kr, 1.0);
        EXPECT_EQ(data.tca.linear.kb, 1.0);
        EXPECT_EQ(data.tca.poly3.vr, 1.0);
        EXPECT_EQ(data.tca.poly3.vb, 1.0);
        EXPECT_EQ(data.tca.poly3.br, 0.0);
        EXPECT_EQ(data.tca.poly3.bb, 0.0);
    }

    // Two entries at 35 mm: the earlier is the exact hit and the nearest neighbour, the later the
    // second nearest.
    calibData_t data;
    // 35.05 mm is not listed, yet the result must equal the 35 mm entry exactly: focal lengths
    // this close count as a hit and are not interpolated.
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(1), 35.05, 8, data));
    EXPECT_EQ(data.lens.poly3.k1, 0.01);
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(1), 45, 8, data));
    // The duplicate takes the place of the entry before 35 mm, so the start tangent is (0.03 -
    // 0.5) / 2 = -0.235. With the end tangent 0.02 and s = 0.5 the result is -0.011875, outside
    // the 0.01 to 0.03 of its neighbours, which shows clearly that the later entry was used.
    EXPECT_NEAR(data.lens.poly3.k1, cubic(0.01, y55, (y55 - 0.5) / 2, y55 - 0.01, 0.5), 1e-15);
}

TEST(calibDataTest, SingleEntryAndEntriesWithoutFocal)
{
    calibFixture f(lensXml("Lens 1", R"X(<distortion model="ptlens" focal="24" a="0.01" b="-0.02" c="0.03"/>)X") +
                   lensXml("Lens 2", R"X(<distortion model="poly5" k1="0.1" k2="0.2"/>)X"));
    // A near hit, a focal length above the entry and one below it. With a single entry there is
    // nothing to interpolate, so all three must return it unchanged.
    for (double focal : {24.05, 50.0, 10.0}) {
        calibData_t data;
        ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(0), focal, 4, data));
        EXPECT_EQ(data.lens.ptlens.a, 0.01) << focal;
        EXPECT_EQ(data.lens.ptlens.b, -0.02) << focal;
        EXPECT_EQ(data.lens.ptlens.c, 0.03) << focal;
        EXPECT_EQ(data.lens.model, 0);
    }
    calibData_t data;
    double fMin = 0, fMax = 0;
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(1), 50, 4, data, &fMin, &fMax));
    // A missing focal attribute is stored as -1. The entry still takes part, so the reported
    // minimum becomes -1, while the maximum stays at 1, above the entry itself.
    EXPECT_EQ(data.lens.poly5_list.first().focal, -1.0);
    EXPECT_EQ(fMin, -1.0);
    EXPECT_EQ(fMax, 1.0);
    EXPECT_EQ(data.lens.poly5.k1, 0.1); // only entry, below the focal length
}

TEST(calibDataTest, VignettingWeighting)
{
    calibFixture f(
        lensXml("Lens 1", R"X(
        <distortion model="poly3" focal="20" k1="0"/>
        <distortion model="poly3" focal="60" k1="0"/>
        <vignetting model="pa" focal="20" aperture="4" distance="1000" k1="-0.5" k2="0.2" k3="-0.1"/>
        <vignetting model="pa" focal="60" aperture="8" distance="10" k1="-0.3" k2="0.1" k3="0.05"/>)X") +
        lensXml("Lens 2", R"X(<vignetting model="pa" focal="20" aperture="1.4" distance="1000" k1="-0.9"/>)X"));

    // Exact hit: focal, aperture and the photo's distance of 1000 m.
    calibData_t data;
    // The aperture range covers all vignetting entries of the lens, f/4 to f/8, and not just the
    // entry that was hit. The focal range is not wanted here, so its pointers are null.
    double aMin = 0, aMax = 0;
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(0), 20, 4, data, nullptr, nullptr, &aMin, &aMax));
    EXPECT_EQ(data.vignetting.pa.k1, -0.5);
    EXPECT_EQ(data.vignetting.pa.k2, 0.2);
    EXPECT_EQ(data.vignetting.pa.k3, -0.1);
    EXPECT_EQ(data.vignetting.pa.focal, 20.0);
    EXPECT_EQ(data.vignetting.pa.aperture, 4.0);
    EXPECT_EQ(data.vignetting.pa.distance, 1000.0);
    EXPECT_EQ(aMin, 4.0);
    EXPECT_EQ(aMax, 8.0);

    // Between the entries: inverse-distance weights with power 3.5 in normalised units.
    const double x = 40, A = 5.6;
    // Worked out again from the definition, with the calibrated focal range 20 to 60 mm scaled to
    // 0 to 1 and aperture and distance entering as reciprocals. The photo's side uses f/5.6 and
    // 1000 m, hence 0.1 / 1000 = 1e-4.
    auto dist = [&](double focal, double aperture, double distance) {
        const double nf = (focal - 20) / 40.0, nx = (x - 20) / 40.0;
        return std::sqrt(std::pow(nf - nx, 2) + std::pow(8 / aperture - 8 / A, 2) + std::pow(0.1 / distance - 1e-4, 2));
    };
    // The distances come to about 0.759 and 0.659, the weights to about 2.62 and 4.31. The f/8
    // entry therefore counts more and k1 is about -0.376, between -0.5 and -0.3.
    const double w1 = std::pow(dist(20, 4, 1000), -3.5), w2 = std::pow(dist(60, 8, 10), -3.5);
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(0), x, A, data));
    EXPECT_NEAR(data.vignetting.pa.k1, (w1 * -0.5 + w2 * -0.3) / (w1 + w2), 1e-12);
    EXPECT_NEAR(data.vignetting.pa.k3, (w1 * -0.1 + w2 * 0.05) / (w1 + w2), 1e-12);

    // Far from every entry (normalised distance above 1): no vignetting, though the model stays.
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(1), 20, 16, data));
    // The focal length matches the only entry, but the aperture term alone is 8 / 1.4 - 8 / 16,
    // about 5.2. The record still held the previous result, so the zero also shows that old
    // coefficients are overwritten.
    EXPECT_EQ(data.vignetting.pa.k1, 0.0);
    EXPECT_EQ(data.vignetting.model, 0);
    EXPECT_TRUE(data.vignetting.enabled);
}

TEST(calibDataTest, ChoiceAmongLensElementsAndCropRatio)
{
    const QString cal = R"X(<distortion model="poly3" focal="50" k1="%1"/>)X";
    // Elements sharing a name are told apart by crop factor. The bare "Late" element has no
    // calibration but lies nearer to a record of 1.0 than its calibrated namesake at 2.0.
    calibFixture f(lensXml("Same", cal.arg("0.1"), "<cropfactor>1.0</cropfactor>") +
                   lensXml("Same", cal.arg("0.2"), "<cropfactor>1.5</cropfactor>") +
                   "<lens><maker>Test</maker><model>Late</model><cropfactor>1.0</cropfactor></lens>" +
                   lensXml("Late", cal.arg("0.3"), "<cropfactor>2.0</cropfactor>") +
                   lensXml("Nocrop", cal.arg("0.4"), "<cropfactor>1.2</cropfactor>") +
                   lensXml("Nocrop", cal.arg("0.5")) +
                   "<lens><maker>Generic</maker><model>Generic lens</model><mount>M</mount><cropfactor>1.5</cropfactor>"
                   "<calibration><distortion model=\"poly3\" focal=\"50\" k1=\"0.6\"/></calibration></lens>");
    // The ratio is the crop factor of the record over that of the camera, not the crop factor of
    // the chosen element: a record of 1.25 is served by the 1.5 element and still gives 1.25. The
    // generic lens gets 1.0 in spite of its 1.5.
    const struct {
        const char *model;
        double recordCrop, k1;
        bool found;
        double ratio;
    } cases[] = {
        {"Same", 1.5, 0.2, true, 1.5},         {"Same", 1.25, 0.2, true, 1.25}, // equal distance: the later element
        {"Same", 1.0, 0.1, true, 1.0},         {"Late", 1.0, 0.0, false, 1.0},  // the nearer element has no calibration
        {"Nocrop", 1.0, 0.5, true, 1.0}, // without "cropfactor" an element counts as 1.0
        {"Generic lens", 1.5, 0.6, true, 1.0},
    };
    for (const auto &c : cases) {
        // Which namesake ends up copied does not matter, because its crop factor is replaced by
        // that of the case before the query.
        lensfunLens_t lens;
        for (const lensfunLens_t &l : f.db->lenses)
            if (l.model == c.model)
                lens = l;
        lens.cropfactor = c.recordCrop;
        calibData_t data;
        // A value no case expects, so the check below shows that the ratio is written even when no
        // calibration is found.
        data.cropfactor_ratio = 7;
        EXPECT_EQ(f.db->getInterpolatedCalibData(f.camera(), lens, 50, 8, data), c.found) << c.model;
        EXPECT_EQ(data.lens.poly3.k1, c.k1) << c.model << " " << c.recordCrop;
        EXPECT_DOUBLE_EQ(data.cropfactor_ratio, c.ratio) << c.model;
        if (!c.found)
            EXPECT_EQ(data.lens.model, -1);
    }
}

TEST(calibDataTest, TcaAttributesAndModelNames)
{
    calibFixture f(lensXml("Lens 1", R"X(
        <tca model="linear" focal="30" r="1.001" b="0.999"/>
        <tca model="linear" focal="40"/>
        <tca model="Linear" focal="50" kr="5" kb="5"/>
        <tca model="poly3" focal="30" br="0.0001" vr="x" bb=""/>
        <distortion model="none" focal="30"/>)X"));
    calibData_t data;
    ASSERT_TRUE(f.db->getInterpolatedCalibData(f.camera(), f.lens(0), 30, 8, data));
    // The third element differs only by its capital letter and is dropped. Had it been accepted,
    // the list would hold three entries.
    ASSERT_EQ(data.tca.linear_list.size(), 2); // model names are compared exactly
    EXPECT_EQ(data.tca.linear.kr, 1.001);
    EXPECT_EQ(data.tca.linear.kb, 0.999);
    // The element at 40 mm names neither attribute, and a missing linear factor has to mean 1, no
    // shift. A default of 0 would shrink the channel to nothing.
    EXPECT_EQ(data.tca.linear_list[1].kr, 1.0);
    EXPECT_EQ(data.tca.linear_list[1].kb, 1.0);
    EXPECT_EQ(data.tca.poly3.br, 0.0001);
    EXPECT_EQ(data.tca.poly3.vr, 0.0); // not a number
    EXPECT_EQ(data.tca.poly3.bb, 0.0); // empty: the default
    EXPECT_EQ(data.tca.poly3.vb, 1.0); // missing: the default
    EXPECT_EQ(data.tca.model, 1);      // the last tca element read
    // A distortion element with an unknown model name leaves the model unset.
    EXPECT_EQ(data.lens.model, -1);
}

TEST(calibDataTest, BrokenFilesAndRecordsThatNameNoFile)
{
    calibFixture f(lensXml("Lens 1", R"X(<distortion model="poly3" focal="30" k1="0.1"/>)X"));
    calibData_t data;
    // A marker value: whether it survives tells a query turned away at the start from one that got
    // as far as resetting the record.
    data.lens.model = 2;
    lensfunCamera_t noCamera;
    EXPECT_FALSE(f.db->getInterpolatedCalibData(noCamera, f.lens(0), 30, 8, data));
    EXPECT_EQ(data.lens.model, 2); // untouched
    lensfunLens_t stale = f.lens(0);
    // The folder holds a single file, so this index points past the end of the list and must be
    // refused and not used.
    stale.fileIndex = 5; // from a listing before a reload
    EXPECT_FALSE(f.db->getInterpolatedCalibData(f.camera(), stale, 30, 8, data));

    // The record is taken while the file is still good. The queries below read the file again, so
    // overwriting it is enough to break them without another loadDatabase.
    const lensfunLens_t lens = f.lens(0);
    const QString path = f.folder + "/lenses.xml";
    const struct {
        const char *name, *text, *logged;
    } broken[] = {
        {"nested", "<lensdatabase><lens><maker>Test</maker><model>Lens 1</model><lens>",
         "XML error: nested lens element"},
        {"truncated",
         "<lensdatabase><lens><maker>Test</maker><model>Lens 1</model><calibration><distortion model=", "XML error: "},
        {"garbage", "\x01\x02 not xml", "XML error: "},
    };
    for (const auto &b : broken) {
        writeTextFile(f.folder, "lenses.xml", b.text);
        std::string log =
            captureLog([&] { EXPECT_FALSE(f.db->getInterpolatedCalibData(f.camera(), lens, 30, 8, data)); });
        // Two messages are expected, one with the cause and one with the path of the file. For the
        // truncated and garbage texts only the prefix is compared, as the rest is the XML parser's
        // own wording.
        EXPECT_NE(log.find(b.logged), std::string::npos) << b.name << ": " << log;
        EXPECT_NE(log.find("XML parsing error: " + path.toStdString()), std::string::npos) << b.name;
    }
    QFile::remove(path);
    // Set again because the queries before may have reset it; without that the -1 below would
    // prove nothing.
    data.lens.model = 2;
    EXPECT_FALSE(f.db->getInterpolatedCalibData(f.camera(), lens, 30, 8, data));
    EXPECT_EQ(data.lens.model, -1); // reset when the file is gone
}

TEST(calibDataTest, RealZoomLensFromSystemDatabase)
{
    const QString folder = systemLensfunFolder();
    if (!QFile::exists(folder + "/slr-canon.xml"))
        GTEST_SKIP() << "Lensfun data not installed in " << folder.toStdString() << " (package liblensfun-data-v1)";
    lensfunDb db(folder, QString());
    // The list of file names is available without loadDatabase. The index must come from this
    // list, since the lens record carries it and the query uses it to find the file again.
    const int fileIndex = db.dbFiles.indexOf("slr-canon.xml");
    ASSERT_GE(fileIndex, 0);
    QList<lensfunMount_t> mounts;
    QList<lensfunCamera_t> cameras;
    QList<lensfunLens_t> lenses;
    ASSERT_TRUE(
        lensfunDb::parseDatabaseFile(folder + "/slr-canon.xml", fileIndex, false, mounts, cameras, lenses, false));
    lensfunLens_t lens;
    for (const lensfunLens_t &l : lenses)
        if (l.model == "Canon EF-S 18-55mm f/3.5-5.6 IS")
            lens = l;
    // If the name was not found, the record is still a default one and its index does not match,
    // so the test stops here and not at some puzzling coefficient.
    ASSERT_EQ(lens.fileIndex, fileIndex) << "lens not in this data version";
    lensfunCamera_t camera;
    // The query needs no more of the camera than an index that counts as known and a crop factor.
    // The latter differs slightly from the lens's 1.622, so the expected ratio is just above 1.
    camera.fileIndex = 0;
    camera.cropfactor = 1.611;

    // ptlens "a" at 28, 35, 44 and 55 mm as the data file lists them.
    const double a28 = -0.00353, a35 = 0, a44 = 0.00915, a55 = -0.02782;
    calibData_t data;
    double fMin = 0, fMax = 0, aMin = 0, aMax = 0;
    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 40, 3.5, data, &fMin, &fMax, &aMin, &aMax));
    // 40 mm lies 5 mm into the 9 mm step from 35 to 44, and the entries at 28 and 55 mm supply the
    // tangents. The result is about 0.00794.
    EXPECT_NEAR(data.lens.ptlens.a, cubic(a35, a44, (a44 - a28) / 2, (a55 - a35) / 2, 5.0 / 9.0), 1e-15);
    EXPECT_EQ(data.lens.model, 0);
    EXPECT_EQ(data.tca.model, 1);
    EXPECT_EQ(fMin, 18.0);
    EXPECT_EQ(fMax, 55.0);
    EXPECT_DOUBLE_EQ(data.cropfactor_ratio, 1.622 / 1.611);

    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 24, 3.5, data));
    // 24 mm is a listed focal length, so distortion and chromatic aberration must both come back
    // exactly as written.
    EXPECT_EQ(data.lens.ptlens.a, 0.01705);
    EXPECT_EQ(data.lens.ptlens.b, -0.05405);
    EXPECT_EQ(data.lens.ptlens.c, 0.03261);
    EXPECT_EQ(data.tca.poly3.vr, 1.0006983);

    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 10, 3.5, data));
    EXPECT_EQ(data.lens.ptlens.c, -0.0348); // the 18 mm entry
    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 70, 3.5, data));
    EXPECT_EQ(data.lens.ptlens.c, -0.09883); // the 55 mm entry

    // Vignetting entry at 18 mm, f/3.5, 1000 m: taken exactly.
    ASSERT_TRUE(db.getInterpolatedCalibData(camera, lens, 18, 3.5, data));
    EXPECT_EQ(data.vignetting.pa.k1, -1.0505);
    EXPECT_EQ(data.vignetting.pa.k2, 0.9425);
    EXPECT_EQ(data.vignetting.pa.k3, -0.4433);
}

// Distortion and lateral chromatic aberration of every lens of the installed Lensfun data, at its
// calibrated focal lengths and beyond them, against what Lensfun's own library takes from the same
// files (float arithmetic there, hence the tolerance): the right entry of the right lens element,
// read with the right attribute names. Between entries Lensfun 0.3 scales the terms before its
// spline, so the curve there is checked against the textbook cubic above instead.
TEST(calibDataTest, InterpolationAgreesWithLensfunOverTheWholeDatabase)
{
#ifndef LUMETRA_LENSFUN_REFERENCE
    GTEST_SKIP() << "liblensfun (Debian package liblensfun-dev) was not found when the tests were configured";
#else
    const QString folder = systemLensfunFolder();
    if (QDir(folder).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << folder.toStdString();
    lensfunDb ours(folder, QString());
    ASSERT_TRUE(ours.loadDatabase());
    ASSERT_FALSE(ours.cameras.isEmpty());
    lfDatabase *reference = lf_db_new();
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(lf_db_load_directory(reference, QFile::encodeName(folder).constData()));

    // An absolute part for coefficients near zero plus a relative part for the rest: about 2.2e-6
    // is allowed at 0.01 and 2.2e-5 at 1.0.
    auto close = [](double mine, float theirs) {
        return std::fabs(mine - double(theirs)) <= 2e-6 + 2e-5 * std::fabs(double(theirs));
    };
    // Each entry and both sides beyond the range; focal lengths given twice are left out, as
    // Lensfun keeps the later entry and the program the first.
    auto probes = [](QList<double> focals) {
        // Sorting works on a copy, so the caller's list keeps its order. Focal lengths of 18, 35,
        // 35 and 55 mm give 18, 55, 14.4 and 68.75: both 35s go, and each end adds a point beyond
        // the range.
        std::sort(focals.begin(), focals.end());
        QList<double> out;
        for (int k = 0; k < focals.size(); ++k) {
            const bool twice = (k > 0 && focals[k] - focals[k - 1] < 0.2) ||
                               (k + 1 < focals.size() && focals[k + 1] - focals[k] < 0.2);
            if (!twice)
                out << focals[k];
        }
        // A point beyond the range takes the end entry, so it is added only if that entry is not
        // itself given twice. An empty list passes both conditions by and yields no points.
        if (focals.size() == 1 || (focals.size() > 1 && focals[1] - focals[0] >= 0.2))
            out << focals.first() * 0.8;
        if (focals.size() == 1 || (focals.size() > 1 && focals.last() - focals[focals.size() - 2] >= 0.2))
            out << focals.last() * 1.25;
        return out;
    };

    int lensesCompared = 0, pointsCompared = 0;
    for (const lfLens *const *l = lf_db_get_lenses(reference); l && *l; ++l) {
        const lfLens *theirs = *l;
        const QString maker = QString::fromUtf8(lf_mlstr_get(theirs->Maker));
        // Our records hold "and" where the database writes an ampersand, so the reference name is
        // changed before the two are compared.
        const QString model = QString::fromUtf8(lf_mlstr_get(theirs->Model)).replace("&", "and");
        QList<int> same;
        for (int i = 0; i < ours.lenses.size(); ++i)
            if (ours.lenses[i].maker == maker && ours.lenses[i].model == model &&
                std::fabs(ours.lenses[i].cropfactor - theirs->CropFactor) < 1e-4)
                same << i;
        if (same.size() != 1)
            continue; // translated names, or one name calibrated twice on one body
        const lensfunLens_t &lens = ours.lenses[same.first()];
        SCOPED_TRACE((maker + " / " + model).toStdString());

        // The entries as the file lists them (Lensfun merges entries of one focal length), of the
        // first model the lens lists, the only one Lensfun takes.
        calibData_t file;
        // Only the lists of entries are used from this query; the focal length and aperture passed
        // in do not affect them.
        ours.getInterpolatedCalibData(ours.cameras.first(), lens, 50, 8, file);
        QList<double> distortionFocals, tcaFocals;
        // Lensfun keeps calibrations as an array of pointers ended by null, so both the array and
        // its first element are tested before the model is read.
        if (theirs->CalibDistortion && *theirs->CalibDistortion) {
            const lfDistortionModel model = (*theirs->CalibDistortion)->Model;
            if (model == LF_DIST_MODEL_PTLENS)
                for (const calibPtlens_t &e : file.lens.ptlens_list)
                    distortionFocals << e.focal;
            if (model == LF_DIST_MODEL_POLY3)
                for (const calibPoly3_t &e : file.lens.poly3_list)
                    distortionFocals << e.focal;
            if (model == LF_DIST_MODEL_POLY5)
                for (const calibPoly5_t &e : file.lens.poly5_list)
                    distortionFocals << e.focal;
        }
        if (theirs->CalibTCA && *theirs->CalibTCA) {
            const lfTCAModel model = (*theirs->CalibTCA)->Model;
            if (model == LF_TCA_MODEL_LINEAR)
                for (const calibTcaLinear_t &e : file.tca.linear_list)
                    tcaFocals << e.focal;
            if (model == LF_TCA_MODEL_POLY3)
                for (const calibTcaPoly3_t &e : file.tca.poly3_list)
                    tcaFocals << e.focal;
        }
        bool compared = false;
        for (double focal : probes(distortionFocals)) {
            lfLensCalibDistortion expected;
            // Lensfun reports here whether it could supply a value; where it could not, there is
            // nothing to compare and the point is not counted.
            if (!lf_lens_interpolate_distortion(theirs, float(focal), &expected))
                continue;
            calibData_t data;
            ASSERT_TRUE(ours.getInterpolatedCalibData(ours.cameras.first(), lens, focal, 8, data));
            SCOPED_TRACE("distortion at " + std::to_string(focal) + " mm");
            if (expected.Model == LF_DIST_MODEL_PTLENS) {
                EXPECT_TRUE(close(data.lens.ptlens.a, expected.Terms[0]))
                    << data.lens.ptlens.a << " " << expected.Terms[0];
                EXPECT_TRUE(close(data.lens.ptlens.b, expected.Terms[1]))
                    << data.lens.ptlens.b << " " << expected.Terms[1];
                EXPECT_TRUE(close(data.lens.ptlens.c, expected.Terms[2]))
                    << data.lens.ptlens.c << " " << expected.Terms[2];
            } else if (expected.Model == LF_DIST_MODEL_POLY3) {
                EXPECT_TRUE(close(data.lens.poly3.k1, expected.Terms[0]))
                    << data.lens.poly3.k1 << " " << expected.Terms[0];
            } else if (expected.Model == LF_DIST_MODEL_POLY5) {
                EXPECT_TRUE(close(data.lens.poly5.k1, expected.Terms[0]))
                    << data.lens.poly5.k1 << " " << expected.Terms[0];
                EXPECT_TRUE(close(data.lens.poly5.k2, expected.Terms[1]))
                    << data.lens.poly5.k2 << " " << expected.Terms[1];
            }
            compared = true;
            ++pointsCompared;
        }
        for (double focal : probes(tcaFocals)) {
            lfLensCalibTCA expected;
            if (!lf_lens_interpolate_tca(theirs, float(focal), &expected))
                continue;
            calibData_t data;
            ASSERT_TRUE(ours.getInterpolatedCalibData(ours.cameras.first(), lens, focal, 8, data));
            SCOPED_TRACE("tca at " + std::to_string(focal) + " mm");
            if (expected.Model == LF_TCA_MODEL_LINEAR) {
                EXPECT_TRUE(close(data.tca.linear.kr, expected.Terms[0]))
                    << data.tca.linear.kr << " " << expected.Terms[0];
                EXPECT_TRUE(close(data.tca.linear.kb, expected.Terms[1]))
                    << data.tca.linear.kb << " " << expected.Terms[1];
            } else if (expected.Model == LF_TCA_MODEL_POLY3) {
                EXPECT_TRUE(close(data.tca.poly3.vr, expected.Terms[0]))
                    << data.tca.poly3.vr << " " << expected.Terms[0];
                EXPECT_TRUE(close(data.tca.poly3.vb, expected.Terms[1]))
                    << data.tca.poly3.vb << " " << expected.Terms[1];
                // Lensfun orders the poly3 terms as constant, linear and quadratic, each for red
                // and then blue, so the quadratic pair sits at 4 and 5. The linear pair at 2 and 3
                // has no counterpart among the fields compared here.
                EXPECT_TRUE(close(data.tca.poly3.br, expected.Terms[4]))
                    << data.tca.poly3.br << " " << expected.Terms[4];
                EXPECT_TRUE(close(data.tca.poly3.bb, expected.Terms[5]))
                    << data.tca.poly3.bb << " " << expected.Terms[5];
            }
            compared = true;
            ++pointsCompared;
        }
        lensesCompared += compared ? 1 : 0;
        // Leaving the loop, and not the test, still lets the reference database be destroyed
        // below.
        if (::testing::Test::HasFailure())
            break; // one lens tells the story
    }
    lf_db_destroy(reference);
    // Skipped lenses and points raise no failure of their own, so these lower bounds keep the test
    // from passing when name matching or loading leaves little to compare.
    EXPECT_GT(lensesCompared, 500);
    EXPECT_GT(pointsCompared, 3000);
#endif
}

/*
 * Checks the colour profiles and transforms of the program against Little CMS called directly. The
 * helpers write small CMYK and Lab profiles to a scratch folder and read primaries, gammas and
 * bytes back from files. The fixture tests put their choices into store->colorManagement, run
 * setupColorManagement on a project and then inspect p->colour, the settings and the error text. A
 * failed set-up rewrites those settings, so a test that wants the same failure again must set them
 * again. The profile folders are set through free functions and outlive a project, so the test
 * that redirects them clears them at its end.
 */
#include "engine/image/colorManagement.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "tests/image/projectTestFixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <vector>

// Real profiles from Debian's icc-profiles-free and colord-data packages; the CMYK and Lab ones are
// made here with Little CMS, so the tests of profiles that are not RGB always run.
namespace
{
const QString debianSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const QString debianAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// Takes over the handle: the profile is closed whether or not saving works, so the caller must not
// use it afterwards. A null profile or a failed save gives an empty path, which the tests check
// before going on.
QString saveProfile(cmsHPROFILE profile, const QString &name)
{
    const QString path = scratchDir() + "/" + name;
    const bool saved = profile && cmsSaveProfileToFile(profile, path.toLocal8Bit().constData());
    if (profile)
        cmsCloseProfile(profile);
    return saved ? path : QString();
}

/// A CMYK printer profile (version 2, whose lut16 tags take a plain grid): ink to Lab through a
/// small grid, each ink darkening, K most, and back.
QString cmykProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *toLab = cmsPipelineAlloc(nullptr, 4, 3);
    // Three grid points for each of the four inks make 3^4 = 81 nodes, and the sampler below is
    // called once for each. The grid for the way back has three inputs and so 27 nodes.
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        grid,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void *) -> cmsInt32Number {
            // Bare paper gives L 100 with a and b at 0. Full cyan alone gives L = 100 * (1 - 0.3 /
            // 3) = 90, a = -40 and b = 0, and full K brings L to 0 whatever the other inks are.
            const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
            cmsCIELab lab{100.0 * (1.0 - k) * (1.0 - 0.3 * (c + m + y) / 3.0), 40.0 * (m - c), 40.0 * (y - m)};
            cmsFloat2LabEncoded(out, &lab);
            // Returning FALSE would make Little CMS stop sampling and leave the remaining nodes
            // unfilled.
            return TRUE;
        },
        nullptr, 0);
    // The pipeline owns the stage from here on, so the stages are never freed by themselves;
    // freeing the two pipelines at the end releases them.
    cmsPipelineInsertStage(toLab, cmsAT_END, grid);
    cmsPipeline *fromLab = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage *back = cmsStageAllocCLut16bit(nullptr, 3, 3, 4, nullptr);
    cmsStageSampleCLut16bit(
        back,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void *) -> cmsInt32Number {
            cmsCIELab lab;
            cmsLabEncoded2Float(&lab, in);
            // Only lightness survives the way back: L = 70 becomes K = 0.3 with the other inks at
            // 0. That is enough here, because the tests need a profile that is valid but not RGB,
            // not a faithful round trip.
            const double k = std::clamp(1.0 - lab.L / 100.0, 0.0, 1.0);
            out[0] = out[1] = out[2] = 0;
            out[3] = cmsUInt16Number(k * 65535.0);
            return TRUE;
        },
        nullptr, 0);
    cmsPipelineInsertStage(fromLab, cmsAT_END, back);
    // Little CMS stores its own copy of what it is given, so the pipelines and the description can
    // be freed before the profile is saved.
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    cmsWriteTag(profile, cmsSigBToA0Tag, fromLab);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU *description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Test CMYK");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    return saveProfile(profile, "test_cmyk.icc");
}

QString labProfile()
{
    return saveProfile(cmsCreateLab4Profile(nullptr), "test_lab.icc");
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body;
// inside a helper it would leave only the helper. The do-while makes it a single statement.
#define REQUIRE_FILE(path)                                                                                             \
    do {                                                                                                               \
        if (!QFile::exists(path))                                                                                      \
            GTEST_SKIP() << "profile not installed: " << QString(path).toStdString();                                  \
    } while (0)

// Returns -1 when the red curve is missing, and Little CMS returns -1 as well when the curve is no
// plain power within the given precision, so either case fails a gamma comparison. The curve
// belongs to the profile and must not be freed.
double redGamma(cmsHPROFILE profile)
{
    auto *curve = static_cast<cmsToneCurve *>(cmsReadTag(profile, cmsSigRedTRCTag));
    return curve ? cmsEstimateGamma(curve, 0.01) : -1.0;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(builtinProfiles, SpaceTableAndGammas)
{
    colorSpacePrimaries_t p{};
    double gamma = 0;
    // Codes 0, 8 and -1 fall back to the same values as code 1. The entries are x, y pairs in the
    // order red, green, blue, white, so v[3] is the y of green and v[7] the y of the white point.
    for (int space : {0, 8, -1, 1}) {
        colorSpacePrimaries(space, &p, &gamma);
        EXPECT_EQ(p.v[0], 0.64);
        EXPECT_EQ(p.v[3], 0.6);
        EXPECT_EQ(p.v[7], 0.329);
        EXPECT_EQ(gamma, 2.2);
    }
    colorSpacePrimaries(5, &p, &gamma);
    EXPECT_EQ(p.v[2], 0.0);
    EXPECT_EQ(p.v[3], 1.0);
    // A negative y is correct here: the blue primary of this space lies outside the visible
    // colours.
    EXPECT_EQ(p.v[5], -0.077);
    EXPECT_EQ(gamma, 1.8);
    // The primaries may be null when only the gamma is wanted.
    colorSpacePrimaries(6, nullptr, &gamma);
    EXPECT_EQ(gamma, 1.8);
    colorSpacePrimaries(7, &p, &gamma);
    EXPECT_EQ(gamma, 2.6);
    EXPECT_EQ(p.v[0], 0.68);

    cmsHPROFILE linear = createLinearRgbProfile(4);
    cmsHPROFILE gammaProfile = createRgbProfile(4, false);
    cmsHPROFILE aces = createRgbProfile(5, false);
    ASSERT_NE(linear, nullptr);
    ASSERT_NE(gammaProfile, nullptr);
    ASSERT_NE(aces, nullptr);
    // The same space is made with a linear and with its own curve, so only the gamma tells these
    // two apart.
    EXPECT_NEAR(redGamma(linear), 1.0, 1e-3);
    EXPECT_NEAR(redGamma(gammaProfile), 1.8, 1e-3);
    EXPECT_NEAR(redGamma(aces), 1.8, 1e-3);
    cmsCloseProfile(linear);
    cmsCloseProfile(gammaProfile);
    cmsCloseProfile(aces);
}

using colorManagementTest = projectFixture;

TEST_F(colorManagementTest, BuiltinProfileFilesAreMadeAtFirstUse)
{
    const QStringList names = {"sRGB.icm",          "AdobeRGB1998.icc", "AppleRGB.icc",
                               "ColorMatchRGB.icc", "DCI-P3.icc",       "WideGamutRGB.icc",
                               "ProPhotoRGB.icm",   "ACES2065-1.icc",   "ACEScg.icc"};
    for (const QString &name : names) {
        const QString path = builtinProfilePath(name);
        // The profiles folder belongs to the fixture; asking for the path is what puts the file
        // there.
        EXPECT_EQ(path, profiles + "/" + name);
        cmsHPROFILE profile = loadIccProfile(path);
        ASSERT_NE(profile, nullptr) << name.toStdString();
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        // The description must equal the file name without its suffix, since the profile texts
        // checked further down begin with that name, as in "<b>sRGB</b>".
        EXPECT_EQ(profileDescription(profile, nullptr), QFileInfo(name).completeBaseName());
        cmsCloseProfile(profile);
    }
    EXPECT_EQ(inputProfileFileName(4), "ProPhotoRGB.icm");
    EXPECT_EQ(displayProfileFileName(3), "AppleRGB.icc");
    // A display code without a built-in file gives an empty name.
    EXPECT_EQ(displayProfileFileName(7), "");
}

namespace
{

// Primaries of a profile's chromaticity tag and the gamma of its red curve.
bool primariesAndGamma(const QString &path, double xy[6], double *gamma)
{
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.toLocal8Bit().constData(), "r");
    if (!profile)
        return false;
    // Tags read this way belong to the profile, so the values are copied out before it is closed.
    // If the file does not open or either tag is missing, the result is false and the outputs stay
    // untouched.
    const auto *chromaticity = static_cast<const cmsCIExyYTRIPLE *>(cmsReadTag(profile, cmsSigChromaticityTag));
    const auto *red = static_cast<const cmsToneCurve *>(cmsReadTag(profile, cmsSigRedTRCTag));
    const bool ok = chromaticity && red;
    if (ok) {
        const cmsCIExyY *p[3] = {&chromaticity->Red, &chromaticity->Green, &chromaticity->Blue};
        for (int i = 0; i < 3; ++i) {
            // Flattens the primaries to red, green, blue pairs, so the x of blue lands in xy[4].
            xy[2 * i] = p[i]->x;
            xy[2 * i + 1] = p[i]->y;
        }
        *gamma = cmsEstimateGamma(red, 0.01);
    }
    cmsCloseProfile(profile);
    return ok;
}

} // namespace

TEST(builtinProfiles, comeWithTheBuildBesideTheProgram)
{
    // Written by the build into the build tree's application folder; checked against the published
    // primaries of sRGB (IEC 61966-2-1) and Adobe RGB (1998), gamma 2.2 as the program uses them.
    const QString folder = LUMETRA_BINARY_DIR "/color profiles";
    // Opens each file directly instead of asking for its path through builtinProfilePath, which
    // could create a missing one and so hide that the build had not written it.
    for (const QString &name : builtinProfileFileNames()) {
        cmsHPROFILE profile = cmsOpenProfileFromFile((folder + "/" + name).toLocal8Bit().constData(), "r");
        ASSERT_NE(profile, nullptr) << name.toStdString();
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        cmsCloseProfile(profile);
    }
    EXPECT_EQ(builtinProfileFileNames().size(), 9);
    const struct {
        const char *name;
        double xy[6];
    } rows[] = {{"sRGB.icm", {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}},
                {"AdobeRGB1998.icc", {0.64, 0.33, 0.21, 0.71, 0.15, 0.06}}};
    for (const auto &row : rows) {
        double xy[6], gamma = 0;
        ASSERT_TRUE(primariesAndGamma(folder + "/" + row.name, xy, &gamma)) << row.name;
        // The file holds fixed-point numbers, so 0.64 does not come back exactly and needs a
        // tolerance.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(xy[i], row.xy[i], 1e-3) << row.name << " " << i;
        EXPECT_NEAR(gamma, 2.2, 0.01) << row.name;
    }
}

TEST(builtinProfiles, aProgramFolderThatCannotBeWrittenSendsThemToTheUsersFolder)
{
    // The program folder lies below a plain file, so no process, root included, can create it.
    // Where the tests do not run as root, a folder without write permission is tried as well.
    const QString root = scratchDir();
    QFile plain(root + "/program");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QStringList programFolders{root + "/program/color profiles"};
    if (!runningAsRoot()) {
        QDir().mkpath(root + "/locked");
        QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        programFolders << root + "/locked/color profiles";
    }
    for (const QString &programFolder : programFolders) {
        SCOPED_TRACE(programFolder.toStdString());
        // Each case gets its own user folder, user0 and user1, so that a file made in the first
        // cannot satisfy the second.
        const QString user = root + "/user" + QString::number(programFolders.indexOf(programFolder));
        setColorProfileFolder(programFolder);
        setUserColorProfileFolder(user);
        const QString path = builtinProfilePath("sRGB.icm");
        EXPECT_EQ(path, user + "/sRGB.icm");
        double xy[6], gamma = 0;
        ASSERT_TRUE(primariesAndGamma(path, xy, &gamma));
        EXPECT_NEAR(xy[0], 0.64, 1e-3);
        EXPECT_EQ(builtinProfilePath("sRGB.icm"), path); // found there the next time
        // Falling back must not leave a half-made program folder behind.
        EXPECT_FALSE(QFileInfo::exists(programFolder));
        // A name that is no built-in profile is never made anywhere.
        EXPECT_EQ(builtinProfilePath("Other.icc"), programFolder + "/Other.icc");
        EXPECT_FALSE(QFileInfo::exists(user + "/Other.icc"));
    }
    // An installed read-only folder that holds the files is used as it is.
    setColorProfileFolder(LUMETRA_BINARY_DIR "/color profiles");
    setUserColorProfileFolder(root + "/unused");
    EXPECT_EQ(builtinProfilePath("DCI-P3.icc"), LUMETRA_BINARY_DIR "/color profiles/DCI-P3.icc");
    // The user folder is not even created when the program folder already holds the file.
    EXPECT_FALSE(QFileInfo::exists(root + "/unused"));
    // Clears both folders, which would otherwise still point into this test's scratch folder for
    // whatever runs next in the process.
    setColorProfileFolder(QString());
    setUserColorProfileFolder(QString());
    if (!runningAsRoot())
        QFile::setPermissions(root + "/locked",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(colorManagementTest, SrgbToAdobeRgbAgreesWithLittleCms)
{
    REQUIRE_FILE(debianSrgb);
    REQUIRE_FILE(debianAdobe);
    processingProject *p = makeProject();
    imageInfo_t photo;
    photo.inputProfilePath = p->sessionPath + "~profile0.icc";
    ASSERT_TRUE(QFile::copy(debianSrgb, photo.inputProfilePath));
    // Output code 0 selects the custom monitor profile named on the next line.
    store->colorManagement.outputProfile = 0;
    store->colorManagement.customMonitorProfile = debianAdobe;
    // Intent 1 is relative colorimetric in Little CMS. The reference transforms below pass the
    // same 1, and the exact comparisons depend on it.
    store->colorManagement.intent = 1;
    // Starts out non-empty to prove that a successful set-up clears the text.
    QString error = "x";
    ASSERT_TRUE(p->setupColorManagement(&photo, &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(p->colour.ready());
    EXPECT_FALSE(p->colour.sameProfiles());
    EXPECT_TRUE(p->colour.inputProfileInfo().startsWith("<b>")) << p->colour.inputProfileInfo().toStdString();

    cmsHPROFILE in = loadIccProfile(debianSrgb);
    cmsHPROFILE out = loadIccProfile(debianAdobe);
    // The 16-bit transform goes to the program's own Adobe RGB profile, not to the display
    // profile, so its reference needs this one instead of the Debian file.
    cmsHPROFILE ownAdobe = loadIccProfile(builtinProfilePath("AdobeRGB1998.icc"));
    cmsHTRANSFORM direct8 = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, 1, 0);
    cmsHTRANSFORM back8 = cmsCreateTransform(out, TYPE_RGB_8, in, TYPE_RGB_8, 1, 0);
    cmsHTRANSFORM direct16 = cmsCreateTransform(in, TYPE_RGB_16, ownAdobe, TYPE_RGB_16, 1, 0);
    std::vector<uint8_t> colours;
    // Steps of 51 run from 0 to 255 exactly, giving 6 levels per channel and 216 colours, the
    // corners of the cube included.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                colours.insert(colours.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    const cmsUInt32Number n = cmsUInt32Number(colours.size() / 3);
    std::vector<uint8_t> ours(colours.size()), theirs(colours.size());
    cmsDoTransform(p->colour.toDisplayRgb8(), colours.data(), ours.data(), n);
    cmsDoTransform(direct8, colours.data(), theirs.data(), n);
    EXPECT_EQ(ours, theirs);
    cmsDoTransform(p->colour.fromDisplayRgb8(), colours.data(), ours.data(), n);
    cmsDoTransform(back8, colours.data(), theirs.data(), n);
    EXPECT_EQ(ours, theirs);
    // Pure sRGB green lies inside Adobe RGB: it gains red and blue there.
    const uint8_t green[3] = {0, 255, 0};
    uint8_t adobe[3];
    cmsDoTransform(p->colour.toDisplayRgb8(), green, adobe, 1);
    EXPECT_GT(adobe[0], 100);
    EXPECT_GT(adobe[2], 30);

    std::vector<uint16_t> wide(colours.size()), ours16(colours.size()), theirs16(colours.size());
    // Multiplying by 257 spreads 8 bits over 16 without a gap at the top: 255 becomes 65535 and 51
    // becomes 13107.
    for (size_t i = 0; i < colours.size(); ++i)
        wide[i] = uint16_t(colours[i] * 257);
    cmsDoTransform(p->colour.toAdobeRgb16(), wide.data(), ours16.data(), n);
    cmsDoTransform(direct16, wide.data(), theirs16.data(), n);
    EXPECT_EQ(ours16, theirs16);

    // Four-channel layouts carry the same colour.
    const uint8_t bgra[4] = {0, 255, 0, 77};
    // The channel order is reversed in this layout, so its entry 0 is compared with entry 2 of the
    // RGB result. The fourth byte is not checked.
    uint8_t bgraOut[4] = {};
    cmsDoTransform(p->colour.toDisplayBgra8(), bgra, bgraOut, 1);
    EXPECT_EQ(bgraOut[0], adobe[2]);
    EXPECT_EQ(bgraOut[1], adobe[1]);
    EXPECT_EQ(bgraOut[2], adobe[0]);

    cmsDeleteTransform(direct8);
    cmsDeleteTransform(back8);
    cmsDeleteTransform(direct16);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsCloseProfile(ownAdobe);

    // Cleaning up drops the transforms, so a pointer fetched from p->colour must not be kept
    // beyond this call.
    p->cleanupProject();
    EXPECT_FALSE(p->colour.ready());
    EXPECT_EQ(p->colour.toDisplayRgb8(), nullptr);
}

TEST_F(colorManagementTest, NonRgbDisplayProfileIsRefusedAndFallsBackToSrgb)
{
    for (const QString &path : {cmykProfile(), labProfile()}) {
        ASSERT_FALSE(path.isEmpty());
        // Loading alone accepts a profile that is not RGB; the refusal comes from the set-up.
        cmsHPROFILE made = loadIccProfile(path);
        ASSERT_NE(made, nullptr) << path.toStdString();
        EXPECT_NE(cmsGetColorSpace(made), cmsSigRgbData);
        cmsCloseProfile(made);
        processingProject *p = makeProject();
        imageInfo_t photo;
        // Set anew in each pass, because the refusal in the previous one switched the code to 1
        // and emptied the path.
        store->colorManagement.outputProfile = 0;
        store->colorManagement.customMonitorProfile = path;
        QString error;
        EXPECT_FALSE(p->setupColorManagement(&photo, &error));
        EXPECT_EQ(error, "Error while loading monitor color profile.<br>The color profile is not RGB.<br><br>" +
                             QFileInfo(path).fileName());
        EXPECT_FALSE(p->colour.ready());
        EXPECT_EQ(store->colorManagement.outputProfile, 1);
        EXPECT_TRUE(store->colorManagement.customMonitorProfile.isEmpty());
        // The next set-up uses sRGB for the display; the input is sRGB too, so nothing converts.
        EXPECT_TRUE(p->setupColorManagement(&photo, &error));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(p->colour.sameProfiles());
    }
}

TEST_F(colorManagementTest, ErrorBoxWhenNoTextIsAskedForUnlessBatch)
{
    const QString cmyk = cmykProfile();
    ASSERT_FALSE(cmyk.isEmpty());
    QStringList shown;
    processingProject *p = makeProject();
    // Records type and text instead of opening a box. The list is captured by reference, so it
    // must outlive the calls that may report something.
    projectComponents().showMessage = [&shown](int type, const QString &text, const QString &) {
        shown << QString::number(type) + ":" + text;
    };
    imageInfo_t photo;
    store->colorManagement.outputProfile = 0;
    store->colorManagement.customMonitorProfile = cmyk;
    // With a null text pointer the error goes to the message hook instead, as type 3.
    EXPECT_FALSE(p->setupColorManagement(&photo, nullptr));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("3:Error while loading monitor color profile.")) << shown[0].toStdString();
    p->run.quietMessages = true;
    // The first failure has reset these to sRGB. Without setting them again the second call would
    // succeed and would not test the quiet mode.
    store->colorManagement.outputProfile = 0;
    store->colorManagement.customMonitorProfile = cmyk;
    EXPECT_FALSE(p->setupColorManagement(&photo, nullptr));
    // The list is never cleared, so a count still at 1 means that the second failure showed
    // nothing.
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(colorManagementTest, MissingSystemProfileMeansSrgbAndCodeOne)
{
    processingProject *p = makeProject();
    imageInfo_t photo;
    // Code 10 takes the display profile from systemMonitorProfile. A file missing there is no
    // error, unlike a refused custom profile: the set-up succeeds and stores code 1.
    store->colorManagement.outputProfile = 10;
    store->colorManagement.systemMonitorProfile = root + "/no-such-display.icc";
    QString error;
    ASSERT_TRUE(p->setupColorManagement(&photo, &error));
    EXPECT_EQ(store->colorManagement.outputProfile, 1);
    EXPECT_TRUE(store->colorManagement.systemMonitorProfile.isEmpty());
    EXPECT_TRUE(p->colour.displayProfileInfo().startsWith("<b>sRGB</b>"))
        << p->colour.displayProfileInfo().toStdString();
}

TEST_F(colorManagementTest, InputProfileSettingOverridesThePhotosOwn)
{
    REQUIRE_FILE(debianAdobe);
    processingProject *p = makeProject();
    imageInfo_t photo;
    photo.inputProfilePath = p->sessionPath + "~profile3.icc";
    ASSERT_TRUE(QFile::copy(debianAdobe, photo.inputProfilePath));
    // A code other than 0 wins over the profile copied for the photo; 0, set further down, goes
    // back to the photo's own. The second set-up runs on the same project without a clean-up in
    // between.
    store->colorManagement.inputProfile = 4;
    QString error;
    ASSERT_TRUE(p->setupColorManagement(&photo, &error));
    EXPECT_TRUE(p->colour.inputProfileInfo().startsWith("<b>ProPhotoRGB</b>"))
        << p->colour.inputProfileInfo().toStdString();
    store->colorManagement.inputProfile = 0;
    ASSERT_TRUE(p->setupColorManagement(&photo, &error));
    EXPECT_FALSE(p->colour.inputProfileInfo().startsWith("<b>ProPhotoRGB</b>"));
}

TEST_F(colorManagementTest, PhotoProfilesOfRawHdrAndTiff)
{
    processingProject *p = makeProject();
    imageInfo_t raw;
    raw.id = 4;
    store->loadRaw.colorSpace = 2;
    EXPECT_EQ(p->getPhotoColorProfile(&raw, 4), 0);
    // The file name carries the photo's id, which keeps the copies of different photos in one
    // session apart.
    EXPECT_EQ(raw.inputProfilePath, p->sessionPath + "~profile4.icc");
    EXPECT_EQ(fileBytes(raw.inputProfilePath), fileBytes(builtinProfilePath("AdobeRGB1998.icc")));

    // An OpenEXR file with chromaticities and no chosen space: a profile of its own primaries.
    imageInfo_t exr;
    exr.id = 5;
    p->hdrLoad.colorSpace = 0;
    // Four x, y pairs: red, green, blue, then white, the order in which the reference profile
    // below picks them apart.
    const double c[8] = {0.7, 0.29, 0.17, 0.8, 0.13, 0.05, 0.3127, 0.329};
    std::copy(c, c + 8, p->colour.hdrChromaticities);
    p->colour.hdrHasChromaticities = true;
    p->getPhotoColorProfile(&exr, 7);
    cmsHPROFILE made = loadIccProfile(exr.inputProfilePath);
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(redGamma(made), 2.2, 1e-3);
    cmsCIExyY white = {c[6], c[7], 1.0};
    cmsCIExyYTRIPLE primaries = {{c[0], c[1], 1.0}, {c[2], c[3], 1.0}, {c[4], c[5], 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels and is therefore freed once. The profile keeps its own
    // copy, so that may happen before the profile is used.
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE reference = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Both profiles are compared by the XYZ they give for the same colours, not by their bytes, as
    // two profiles may differ in header fields and still describe the same space.
    cmsHTRANSFORM a = cmsCreateTransform(made, TYPE_RGB_16, xyz, TYPE_XYZ_DBL, 0, 0);
    cmsHTRANSFORM b = cmsCreateTransform(reference, TYPE_RGB_16, xyz, TYPE_XYZ_DBL, 0, 0);
    // Pure red and pure green test the primaries; the mixed third colour also brings in blue and
    // the curve.
    const uint16_t rgb[9] = {65535, 0, 0, 0, 65535, 0, 12000, 30000, 50000};
    cmsCIEXYZ outA[3], outB[3];
    cmsDoTransform(a, rgb, outA, 3);
    cmsDoTransform(b, rgb, outB, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(outA[i].X, outB[i].X, 5e-5);
        EXPECT_NEAR(outA[i].Y, outB[i].Y, 5e-5);
        EXPECT_NEAR(outA[i].Z, outB[i].Z, 5e-5);
    }
    cmsDeleteTransform(a);
    cmsDeleteTransform(b);
    cmsCloseProfile(made);
    cmsCloseProfile(reference);
    cmsCloseProfile(xyz);

    // A TIFF whose embedded profile cannot be extracted (no ExifTool here): sRGB is assumed.
    QStringList shown;
    projectComponents().showMessage = [&shown](int type, const QString &, const QString &id) {
        shown << QString::number(type) + id;
    };
    imageInfo_t tiff;
    tiff.id = 6;
    tiff.path = "/photos/scan.tif";
    p->getPhotoColorProfile(&tiff, 1);
    EXPECT_EQ(p->lastMessage, "Failed to get color profile embedded in: scan.tif. Assuming sRGB.");
    EXPECT_EQ(shown, QStringList{"2{81E49608-E7C2-4522-9E81-91BACFF92CDC}"});
    // The photo has no profile file after the failure, so sRGB is assumed without a copy being
    // written.
    EXPECT_FALSE(QFile::exists(tiff.inputProfilePath));

    // Colour management off, or a JPEG: nothing is written.
    imageInfo_t jpeg;
    jpeg.id = 7;
    p->getPhotoColorProfile(&jpeg, 0);
    EXPECT_TRUE(jpeg.inputProfilePath.isEmpty());
}

TEST_F(colorManagementTest, LinearHdrTransformMatchesLinearProfiles)
{
    processingProject *p = makeProject();
    imageInfo_t photo; // no profile copy: the input profile is the built-in sRGB (gamma 2.2)
    cmsHTRANSFORM transform = nullptr;
    // The output profile is made inside the argument list and no handle to it is kept here, so
    // closing it is left to the call.
    ASSERT_TRUE(p->getProfileTransform(&photo, QString(), createLinearRgbProfile(2), TYPE_RGB_FLT, &transform));
    ASSERT_NE(transform, nullptr);
    // The photo's profile has gamma 2.2, but the reference starts from linear sRGB: the transform
    // must treat its float input as already linear and take only the primaries from the profile.
    cmsHPROFILE linearSrgb = createLinearRgbProfile(1);
    cmsHPROFILE linearAdobe = createLinearRgbProfile(2);
    cmsHTRANSFORM direct = cmsCreateTransform(linearSrgb, TYPE_RGB_FLT, linearAdobe, TYPE_RGB_FLT, 0, 0);
    const float in[12] = {1, 0, 0, 0, 1, 0, 0.18f, 0.18f, 0.18f, 0.02f, 0.5f, 0.9f};
    float ours[12], theirs[12];
    cmsDoTransform(transform, in, ours, 4);
    cmsDoTransform(direct, in, theirs, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(ours[i], theirs[i], 2e-3) << i;
    // Grey stays grey and keeps its linear value.
    EXPECT_NEAR(ours[6], 0.18f, 2e-3);
    EXPECT_NEAR(ours[7], 0.18f, 2e-3);
    cmsDeleteTransform(direct);
    cmsDeleteTransform(transform);
    cmsCloseProfile(linearSrgb);
    cmsCloseProfile(linearAdobe);

    // A named output file replaces the handle; a missing one fails.
    cmsHTRANSFORM rgba = nullptr;
    EXPECT_TRUE(p->getProfileTransform(&photo, builtinProfilePath("ProPhotoRGB.icm"), createLinearRgbProfile(1),
                                       TYPE_RGBA_FLT, &rgba));
    cmsDeleteTransform(rgba);
    // The variable still holds the handle deleted just above, so finding null afterwards proves
    // that the failing call resets it.
    EXPECT_FALSE(p->getProfileTransform(&photo, root + "/none.icc", createLinearRgbProfile(1), TYPE_RGB_FLT, &rgba));
    EXPECT_EQ(rgba, nullptr);
}

TEST_F(colorManagementTest, TiffProfileIsExtractedThroughExifTool)
{
    REQUIRE_FILE(debianAdobe);
    if (QStandardPaths::findExecutable("convert").isEmpty() || QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "ImageMagick or ExifTool not installed";
    // A small TIFF carrying the Adobe RGB profile, made with ImageMagick.
    const QString tiffPath = root + "/adobe.tif";
    // QProcess::execute returns the exit code, or a negative number if the program crashes or
    // cannot start, so 0 covers all of these.
    ASSERT_EQ(QProcess::execute("convert", {"-size", "8x8", "xc:red", "-profile", debianAdobe, tiffPath}), 0);
    // Has to come before makeProject, so that the project is made with the real components and not
    // the fixture's.
    projectComponents() = savedComponents; // the real ExifTool process
    processingProject *p = makeProject();
    ASSERT_NE(p->exiftool, nullptr);
    imageInfo_t tiff;
    tiff.id = 2;
    tiff.path = tiffPath;
    p->hdrLoad.colorSpace = 0;
    p->getPhotoColorProfile(&tiff, 1);
    EXPECT_TRUE(p->lastMessage.isEmpty()) << p->lastMessage.toStdString();
    // Equal bytes show that the embedded profile is written out unchanged rather than rebuilt from
    // its primaries.
    EXPECT_EQ(fileBytes(tiff.inputProfilePath), fileBytes(debianAdobe));
}

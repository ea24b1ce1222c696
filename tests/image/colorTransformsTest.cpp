/*
 * Checks a set of Little CMS transforms by running sample colours through it and comparing the
 * bytes with those of transforms built directly. One table names each slot, its getter, its two
 * profiles and its pixel format, and the tests loop over it instead of repeating themselves. The
 * fixture owns six profiles with different colour spaces and passes them to each build. The tests
 * cover a good build, a rebuild, clearing, the fallback to built-in profiles, and a build where
 * the fallback fails too.
 */
#include "engine/image/colorTransforms.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "tests/image/projectTestFixture.h"

#include <QFile>

#include <functional>
#include <vector>

namespace
{

/// Sample colours over the whole cube, three or four channels of one byte or two.
std::vector<uint8_t> sampleBytes(int channels, int bytesPerChannel)
{
    // Steps of 51 give the six levels 0, 51, 102, 153, 204 and 255, so the cube has 6 * 6 * 6 =
    // 216 pixels.
    std::vector<uint8_t> out;
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                for (int c = 0; c < channels; ++c) {
                    // A fourth channel is the constant 200. With two bytes per channel the second
                    // is 3 higher, so 51 is stored as 51, 54, and 255 wraps to 255, 2.
                    const int v = c == 0 ? r : c == 1 ? g : c == 2 ? b : 200;
                    for (int k = 0; k < bytesPerChannel; ++k)
                        out.push_back(uint8_t(v + 3 * k));
                }
    return out;
}

// One slot to test: the getter is a member function pointer held in a std::function, and from and
// to index the fixture's profiles array.
struct slotCase_t {
    const char *name;
    std::function<cmsHTRANSFORM(const colorTransforms &)> get;
    int from, to; ///< 0 input, 1 display, 2 sRGB, 3 Adobe RGB, 4 Wide Gamut, 5 ProPhoto
    cmsUInt32Number format;
    int channels, bytesPerChannel;
};

const std::vector<slotCase_t> &slotCases()
{
    // The order matters: the fallback test picks entries 0 and 6 by position, so a new row belongs
    // at the end.
    static const std::vector<slotCase_t> cases = {
        {"toDisplayRgb8", &colorTransforms::toDisplayRgb8, 0, 1, TYPE_RGB_8, 3, 1},
        {"toDisplayRgba8", &colorTransforms::toDisplayRgba8, 0, 1, TYPE_RGBA_8, 4, 1},
        {"toDisplayRgba16", &colorTransforms::toDisplayRgba16, 0, 1, TYPE_RGBA_16, 4, 2},
        {"toDisplayBgra8", &colorTransforms::toDisplayBgra8, 0, 1, TYPE_BGRA_8, 4, 1},
        {"fromDisplayRgb8", &colorTransforms::fromDisplayRgb8, 1, 0, TYPE_RGB_8, 3, 1},
        {"toSrgb16", &colorTransforms::toSrgb16, 0, 2, TYPE_RGB_16, 3, 2},
        {"toAdobeRgb16", &colorTransforms::toAdobeRgb16, 0, 3, TYPE_RGB_16, 3, 2},
        {"toWideGamutRgb16", &colorTransforms::toWideGamutRgb16, 0, 4, TYPE_RGB_16, 3, 2},
        {"toProPhotoRgb16", &colorTransforms::toProPhotoRgb16, 0, 5, TYPE_RGB_16, 3, 2},
    };
    return cases;
}

/// What a transform makes of the sample colours.
std::vector<uint8_t> through(cmsHTRANSFORM transform, const slotCase_t &c)
{
    // Input and output share one format, so equal buffer sizes are enough. The last argument of
    // cmsDoTransform counts pixels, not bytes: 216 RGB pixels of 16 bits are 1296 bytes, and 1296
    // / (3 * 2) = 216.
    std::vector<uint8_t> in = sampleBytes(c.channels, c.bytesPerChannel), out(in.size());
    cmsDoTransform(transform, in.data(), out.data(), cmsUInt32Number(in.size() / (c.channels * c.bytesPerChannel)));
    return out;
}

/// The profile with a description of its own: the set compares profiles by their descriptions.
cmsHPROFILE named(cmsHPROFILE profile, const char *name)
{
    cmsMLU *description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", name);
    // The tag write keeps its own copy of the text, which is why the description can be freed
    // right after it.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    return profile;
}

void expectNone(const colorTransforms &set)
{
    EXPECT_FALSE(set.ready());
    for (const slotCase_t &c : slotCases())
        EXPECT_EQ(c.get(set), nullptr) << c.name;
    // The slot accessors return the address of a handle, so in an empty set the pointer is still
    // valid and the handle behind it is null.
    EXPECT_EQ(*set.toDisplayRgb8Slot(), nullptr);
    EXPECT_EQ(*set.fromDisplayRgb8Slot(), nullptr);
}

class colorTransformsTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        // Distinct spaces everywhere, so that a transform in the wrong slot shows.
        profiles[0] = named(createRgbProfile(7, false), "input");
        profiles[1] = named(createRgbProfile(2, false), "display");
        profiles[2] = named(createRgbProfile(1, false), "srgb");
        profiles[3] = named(createRgbProfile(3, true), "adobe");
        profiles[4] = named(createRgbProfile(4, false), "wide");
        profiles[5] = named(createRgbProfile(6, true), "prophoto");
    }
    void TearDown() override
    {
        // Entries stay null if SetUp stopped early, hence the check before closing.
        for (cmsHPROFILE profile : profiles)
            if (profile)
                cmsCloseProfile(profile);
        projectFixture::TearDown();
    }
    bool create(colorTransforms &set, cmsHPROFILE display, cmsUInt32Number intent = INTENT_PERCEPTUAL)
    {
        return set.create(profiles[0], display, profiles[2], profiles[3], profiles[4], profiles[5], intent, 0);
    }
    cmsHPROFILE profiles[6] = {};
};

} // namespace

TEST_F(colorTransformsTest, EverySlotHoldsItsOwnConversion)
{
    colorTransforms set;
    expectNone(set);
    ASSERT_TRUE(create(set, profiles[1]));
    EXPECT_TRUE(set.ready());
    EXPECT_FALSE(set.sameProfiles());
    EXPECT_TRUE(set.inputProfileInfo().contains("input")) << set.inputProfileInfo().toStdString();
    EXPECT_TRUE(set.displayProfileInfo().contains("display")) << set.displayProfileInfo().toStdString();
    EXPECT_NE(set.inputProfileInfo(), set.displayProfileInfo());
    EXPECT_EQ(*set.toDisplayRgb8Slot(), set.toDisplayRgb8());
    EXPECT_EQ(*set.fromDisplayRgb8Slot(), set.fromDisplayRgb8());
    for (const slotCase_t &c : slotCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.get(set), nullptr);
        // The reference uses the same intent and flags as the fixture's create(), otherwise equal
        // bytes could not be expected.
        cmsHTRANSFORM direct =
            cmsCreateTransform(profiles[c.from], c.format, profiles[c.to], c.format, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(direct, nullptr);
        const std::vector<uint8_t> expected = through(direct, c);
        cmsDeleteTransform(direct);
        EXPECT_EQ(through(c.get(set), c), expected);
        EXPECT_NE(expected, sampleBytes(c.channels, c.bytesPerChannel)) << "the case converts nothing";
    }

    // A rebuild replaces the whole set (the old one is freed: the sanitizer checks that).
    ASSERT_TRUE(create(set, profiles[0]));
    EXPECT_TRUE(set.ready());
    // Input and display are now the same handle, so their descriptions match too.
    EXPECT_TRUE(set.sameProfiles());
    EXPECT_EQ(set.inputProfileInfo(), set.displayProfileInfo());

    set.clear();
    expectNone(set);
    EXPECT_FALSE(set.sameProfiles());
}

TEST_F(colorTransformsTest, ASetThatCannotBeMadeIsMadeFromSrgb)
{
    // A Lab profile cannot take RGB samples: the display transforms fail, and the whole set is made
    // from the built-in profiles, sRGB in and out.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_NE(lab, nullptr);
    colorTransforms set;
    ASSERT_TRUE(create(set, lab));
    // The display profile is closed before any transform is run, so the set must not depend on it
    // after create() returns.
    cmsCloseProfile(lab);
    EXPECT_TRUE(set.ready());
    cmsHPROFILE srgb = loadIccProfile(builtinProfilePath("sRGB.icm"));
    cmsHPROFILE adobe = loadIccProfile(builtinProfilePath("AdobeRGB1998.icc"));
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(adobe, nullptr);
    // Entry 0 is toDisplayRgb8 and entry 6 is toAdobeRgb16.
    const slotCase_t &display = slotCases()[0], &toAdobe = slotCases()[6];
    const std::vector<uint8_t> in = sampleBytes(3, 1), shown = through(set.toDisplayRgb8(), display);
    ASSERT_EQ(shown.size(), in.size());
    // With sRGB on both sides the colours should come back unchanged, apart from one step of
    // rounding.
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(shown[i], in[i], 1) << i;
    cmsHTRANSFORM direct = cmsCreateTransform(srgb, TYPE_RGB_16, adobe, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(direct, nullptr);
    // The fixture's own Adobe RGB profile was valid, yet the result must match the built-in one: a
    // failed display transform replaces the output slots as well.
    EXPECT_EQ(through(set.toAdobeRgb16(), toAdobe), through(direct, toAdobe));
    cmsDeleteTransform(direct);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
}

TEST_F(colorTransformsTest, AFailedBuildLeavesNoTransform)
{
    colorTransforms set;
    // Starting from a full set shows that the later failure also drops the transforms that were
    // already there.
    ASSERT_TRUE(create(set, profiles[1]));
    // Without the built-in profiles the fallback cannot be made either: the folders lie under a file.
    QFile blocker(root + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setColorProfileFolder(root + "/blocker/program");
    setUserColorProfileFolder(root + "/blocker/user");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    EXPECT_FALSE(create(set, lab));
    cmsCloseProfile(lab);
    setUserColorProfileFolder(QString());
    expectNone(set);

    // The next good build makes a full set again.
    ASSERT_TRUE(create(set, profiles[1]));
    // These profiles come from the fixture, so this build needs no fallback.
    for (const slotCase_t &c : slotCases())
        EXPECT_NE(c.get(set), nullptr) << c.name;
}

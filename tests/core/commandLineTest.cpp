/*
 * Feeds made-up argument lists to parseCommandLine and readStartupSwitches and checks the settings
 * that come back. Apart from the tests of queued files and start-up switches, the lists go through
 * the helper parse, which builds a writable argv, clears startupFilesQueued and returns the global
 * startupParams by reference. A later call of parse overwrites what an earlier reference shows, so
 * the expectations on one result stand before the next call. The tables put the arguments next to
 * the fields expected from them.
 */
#include "engine/core/commandLine.h"
#include "engine/core/unattendedRun.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace
{
// Runs parseCommandLine over the arguments after a program path.
const startupParams_t &parse(const std::vector<std::string> &arguments)
{
    // argv takes pointers to writable memory, so the strings are copied here and own the bytes.
    // The vector is complete before the first pointer is taken: growing it afterwards could move
    // the strings and leave argv pointing at freed memory.
    std::vector<std::string> storage{"lumetra"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // While this flag is set, the photos already in startupParams are kept, so an earlier test's
    // inputs would turn up in this result.
    startupFilesQueued = false;
    parseCommandLine(int(storage.size()), argv.data());
    return startupParams;
}
} // namespace

TEST(parseCommandLine, defaultsAndInputs)
{
    const startupParams_t &p = parse({"a.jpg", "-", "-nohidpi", "-scale", "1.5", "--unknown", "b.CR2"});
    // parseCommandLine does not take the number after -scale as that switch's value, so 1.5 lands
    // among the photos. The bare dash, the start-up switches and the unknown double-dash option
    // stay out.
    EXPECT_EQ(p.inputPhotos, QStringList({"a.jpg", "1.5", "b.CR2"}));
    EXPECT_FALSE(p.autoProcess || p.plugin || p.hide || p.no_tonemapping || p.smartMerge || p.stack);
    EXPECT_FALSE(p.autoLensCorrection || p.defringe || p.autoAlign || p.autoDeghost || p.noiseFilter);
    EXPECT_TRUE(p.autoLensCrop);
    EXPECT_TRUE(p.autoAlignCrop);
    EXPECT_EQ(p.lensMode, 5);
    EXPECT_EQ(p.noiseFilterStrength, 2);
    EXPECT_EQ(p.noiseFilterSoftness, 2);
    EXPECT_EQ(p.noiseFilterColors, 0);
    EXPECT_EQ(p.outputColorSpace, 1);
    EXPECT_EQ(p.outputFormat, outputFormat_t::jpeg);
    EXPECT_EQ(p.bitsPerChannel, 8);
    EXPECT_EQ(p.saveResize, 0);
    EXPECT_TRUE(p.outputFn.isEmpty() && p.outputDir.isEmpty() && p.pluginSrcDir.isEmpty());
}

TEST(parseCommandLine, singleDashArgumentsThatAreNoSwitchAreSkippedAndKept)
{
    // Whatever their case, the start-up switches are used, not skipped; "--" options are options.
    const startupParams_t &p =
        parse({"-NoHiDpi", "-dash.jpg", "b.jpg", "-", "-SCALE", "0.5", "-noopengl", "--hide", "-RoundScale", "-x"});
    EXPECT_EQ(p.inputPhotos, QStringList({"b.jpg", "0.5"}));
    // The order of the command line is kept. Three of the seven single-dash arguments land here;
    // the other four match a start-up switch in some mix of cases.
    EXPECT_EQ(p.skippedArguments, QStringList({"-dash.jpg", "-", "-x"}));
    EXPECT_TRUE(parse({"--auto", "./-dash.jpg"}).skippedArguments.isEmpty());
}

TEST(parseCommandLine, queuedFilesAreKept)
{
    // The fields are set by hand because parse would clear the flag. The queued photo stays first
    // and the one from the command line is appended.
    startupParams.inputPhotos = QStringList{"dropped.jpg"};
    startupFilesQueued = true;
    std::string program = "lumetra", photo = "given.jpg";
    char *argv[] = {program.data(), photo.data(), nullptr};
    parseCommandLine(2, argv);
    EXPECT_EQ(startupParams.inputPhotos, QStringList({"dropped.jpg", "given.jpg"}));
    startupFilesQueued = false;
}

TEST(parseCommandLine, flagsTable)
{
    struct row {
        std::vector<std::string> arguments;
        // A pointer to member lets each row name the one bool it checks.
        bool startupParams_t::*flag;
        bool expected;
    };
    // --auto has to match whole and in its own case: --AUTO, --auto=1 and --auto_align leave
    // autoProcess off. --plugin_mode still counts as --plugin. --auto_align_nocrop sets two
    // fields, alignment on and its crop off, hence its two rows, and a bare --noise_filter without
    // a value leaves the filter off.
    const row rows[] = {
        {{"--auto"}, &startupParams_t::autoProcess, true},
        {{"--AUTO"}, &startupParams_t::autoProcess, false},
        {{"--auto=1"}, &startupParams_t::autoProcess, false},
        {{"--auto_align"}, &startupParams_t::autoProcess, false},
        {{"--plugin"}, &startupParams_t::plugin, true},
        {{"--plugin_mode"}, &startupParams_t::plugin, true},
        {{"--hide"}, &startupParams_t::hide, true},
        {{"--no_tonemapping"}, &startupParams_t::no_tonemapping, true},
        {{"--auto_align"}, &startupParams_t::autoAlign, true},
        {{"--auto_align_nocrop"}, &startupParams_t::autoAlign, true},
        {{"--auto_align_nocrop"}, &startupParams_t::autoAlignCrop, false},
        {{"--defringe"}, &startupParams_t::defringe, true},
        {{"--auto_deghost"}, &startupParams_t::autoDeghost, true},
        {{"--smart_merge"}, &startupParams_t::smartMerge, true},
        {{"--stack"}, &startupParams_t::stack, true},
        {{"--panorama"}, &startupParams_t::panoramaMode, true},
        {{"--noise_filter"}, &startupParams_t::noiseFilter, false},
        {{"--noise_filter=5"}, &startupParams_t::noiseFilter, true},
        {{"--Hide"}, &startupParams_t::hide, false},
    };
    for (const row &r : rows)
        EXPECT_EQ(parse(r.arguments).*r.flag, r.expected) << r.arguments.front();
}

TEST(parseCommandLine, lensOptions)
{
    // Longer option names contain shorter ones, and the longer one must win:
    // --auto_lens_ca_vignette holds --auto_lens_ca but gives 6, not 2. The last row passes two
    // lens options, and the later --auto_lens_ca does not pull the mode from 7 down to 2.
    const struct {
        std::vector<std::string> arguments;
        int mode;
        bool crop;
    } rows[] = {
        {{"--auto_lens"}, 1, true},
        {{"--auto_lens_nocrop"}, 1, false},
        {{"--auto_lens_ca"}, 2, true},
        {{"--auto_lens_distortion"}, 3, true},
        {{"--auto_lens_vignette"}, 4, true},
        {{"--auto_lens_ca_distortion"}, 5, true},
        {{"--auto_lens_ca_vignette"}, 6, true},
        {{"--auto_lens_distortion_vignette"}, 7, true},
        {{"--auto_lens_distortion_vignette", "--auto_lens_ca"}, 7, true},
    };
    for (const auto &row : rows) {
        const startupParams_t &p = parse(row.arguments);
        EXPECT_TRUE(p.autoLensCorrection) << row.arguments.front();
        EXPECT_EQ(p.lensMode, row.mode) << row.arguments.front();
        EXPECT_EQ(p.autoLensCrop, row.crop) << row.arguments.front();
    }
}

TEST(parseCommandLine, valuesAndColourSpaces)
{
    const startupParams_t &p = parse({"--output_hdr_fn=/x/h.exr", "--tm_settings=/s/Natural.lmsx", "--save_resize=1200",
                                      "--noise_filter=5,3", "--output_to_adobergb", "--output_to_srgb"});
    EXPECT_EQ(p.outputHdrFn, "/x/h.exr");
    EXPECT_EQ(p.settings, "/s/Natural.lmsx");
    EXPECT_EQ(p.saveResize, 1200);
    EXPECT_TRUE(p.noiseFilter);
    EXPECT_EQ(p.noiseFilterStrength, 5);
    EXPECT_EQ(p.noiseFilterSoftness, 3);
    EXPECT_EQ(p.noiseFilterColors, 0);
    // The 2 comes from --output_to_adobergb and stands although --output_to_srgb follows it.
    EXPECT_EQ(p.outputColorSpace, 2);

    // A part that is no number becomes 0 rather than the default 2.
    EXPECT_EQ(parse({"--noise_filter=4,x,7"}).noiseFilterSoftness, 0);
    EXPECT_EQ(parse({"--noise_filter=4,1,7"}).noiseFilterColors, 7);
    // One number alone is not enough and four are too many: in both cases the strength stays at
    // its default 2 instead of becoming 5 or 1. Two numbers set strength and softness, a third
    // sets colours.
    EXPECT_EQ(parse({"--noise_filter=5"}).noiseFilterStrength, 2);
    EXPECT_EQ(parse({"--noise_filter=1,2,3,4"}).noiseFilterStrength, 2);
    EXPECT_EQ(parse({"--save_resize=big"}).saveResize, 0);
    EXPECT_EQ(parse({"--output_to_widegamut"}).outputColorSpace, 3);
    EXPECT_EQ(parse({"--output_to_prophoto"}).outputColorSpace, 4);
    EXPECT_EQ(parse({"--output_to_widegamut", "--output_to_prophoto"}).outputColorSpace, 3);
    // The first argument holding the option gives its value, later ones are not looked at.
    EXPECT_EQ(parse({"--tm_settings", "--tm_settings=b"}).settings, "");
    EXPECT_EQ(parse({"--tm_settings=a=b", "--tm_settings=c"}).settings, "a=b");
}

TEST(parseCommandLine, unknownSwitchesAndUnreadValuesAreListedForTheRunToName)
{
    // Each row: the arguments, the ones taken as no option, the ones whose value was not read, the
    // ones read in part.
    const struct {
        std::vector<std::string> arguments;
        QStringList unknown;
        QStringList unread;
        // In --noise_filter=4,x,7 two of the three parts are numbers, so it is listed here and not
        // as unread. The repeated --save_resize=x appears in no list, since --save_resize=0 before
        // it already supplied the value.
        QStringList partly;
    } rows[] = {
        {{"--outptu_dir=x", "--hide"}, {"--outptu_dir=x"}, {}, {}},
        {{"--AUTO", "--auto=1", "--", "--auto"}, {"--AUTO", "--auto=1", "--"}, {}, {}},
        // Options match as substrings: a longer argument that holds one is that option.
        {{"--tiff16x", "--auto_lens_ca_vignette", "--plugin_mode", "--b10"}, {}, {}, {}},
        {{"--save_resize=-5"}, {}, {"--save_resize=-5"}, {}},
        {{"--save_resize=big"}, {}, {"--save_resize=big"}, {}},
        {{"--save_resize=0", "--save_resize=x"}, {}, {}, {}},
        {{"--noise_filter=abc"}, {}, {"--noise_filter=abc"}, {}},
        {{"--noise_filter=1,2,3,4"}, {}, {"--noise_filter=1,2,3,4"}, {}},
        {{"--noise_filter=4,x,7"}, {}, {}, {"--noise_filter=4,x,7"}},
        {{"--noise_filter=4,1"}, {}, {}, {}},
        // An option that takes a value, written without "=": its value stays the default.
        {{"--tm_settings", "--output_fn", "out.jpg"}, {}, {"--tm_settings", "--output_fn"}, {}},
        {{"--save_resize=-5", "--noise_filter=abc"}, {}, {"--save_resize=-5", "--noise_filter=abc"}, {}},
    };
    for (const auto &row : rows) {
        const startupParams_t &p = parse(row.arguments);
        const std::string name = row.arguments.front();
        EXPECT_EQ(p.unknownOptions, row.unknown) << name;
        EXPECT_EQ(p.unreadValues, row.unread) << name;
        EXPECT_EQ(p.partlyReadValues, row.partly) << name;
    }
    // What a value not read leaves: the defaults.
    EXPECT_EQ(parse({"--save_resize=-5"}).saveResize, 0);
    const startupParams_t &noise = parse({"--noise_filter=abc"});
    // The equals sign is enough to switch the filter on, here with its default numbers; the option
    // without one leaves it off.
    EXPECT_TRUE(noise.noiseFilter);
    EXPECT_EQ(noise.noiseFilterStrength, 2);
    EXPECT_EQ(noise.noiseFilterSoftness, 2);
    EXPECT_EQ(noise.noiseFilterColors, 0);
}

TEST(parseCommandLine, outputNamesAndFolders)
{
    const startupParams_t &fn = parse({"--output_fn", "--tiff"});
    EXPECT_TRUE(fn.outputFn.isEmpty());
    EXPECT_EQ(fn.outputFormat, outputFormat_t::tiff);

    const startupParams_t &tif = parse({"--output_fn=C:/out/x.tif", "--png"});
    EXPECT_EQ(tif.outputFn, "C:/out/x.tif");
    // The extension of the output name beats the format option: .tif gives TIFF in spite of --png.
    EXPECT_EQ(tif.outputFormat, outputFormat_t::tiff);
    // On Windows C:/out is absolute and stays as it is; elsewhere it is a relative path and the
    // current folder is put in front. Building the expectation with these calls holds for both.
    EXPECT_EQ(tif.pluginSrcDir, QDir::toNativeSeparators(QDir::current().absoluteFilePath("C:/out")));

    // The .bmp extension falls back to JPEG, not to the format option beside it.
    EXPECT_EQ(parse({"--output_fn=/o/x.bmp", "--png"}).outputFormat, outputFormat_t::jpeg);
    EXPECT_EQ(parse({"--output_fn=/o/x.heif"}).outputFormat, outputFormat_t::heic);

    const startupParams_t &dir = parse({"--output_dir=/results", "--output_fn=/o/x.jpg"});
    EXPECT_EQ(dir.outputDir, "/results");
    // A given output folder takes precedence over the folder of the output name: /results, not /o.
    EXPECT_EQ(dir.pluginSrcDir, "/results");
}

TEST(parseCommandLine, formatsAndBitsPerChannel)
{
    const struct {
        std::vector<std::string> arguments;
        int format;
        int bitsPerChannel;
    } rows[] = {
        {{"--jpeg"}, 0, 8},
        {{"--tiff"}, 1, 8},
        {{"--png"}, 2, 8},
        {{"--jp2"}, 3, 8},
        {{"--j2k"}, 3, 8},
        {{"--jxl"}, 6, 8},
        {{"--heic"}, 5, 8},
        {{"--jp2_8"}, 3, 8},
        {{"--jp2_16"}, 3, 16},
        {{"--j2k_8"}, 3, 8},
        {{"--j2k_16"}, 3, 16},
        {{"--jxl_8"}, 6, 8},
        {{"--jxl_16"}, 6, 16},
        {{"--heic_8"}, 5, 8},
        {{"--heic_10"}, 5, 10},
        {{"--tiff8"}, 1, 8},
        {{"--tiff16"}, 1, 16},
        {{"--tiff", "--b16"}, 1, 16},
        {{"--jxl_16", "--b8"}, 6, 8},
        {{"--heic", "--b10"}, 5, 10},
        {{"--heic", "--b8"}, 5, 8},
        {{"--heic", "--b10x"}, 5, 8},
        {{"--png", "--b16"}, 2, 8},
        {{"--jpeg", "--b16"}, 0, 8},
        {{"--tiff", "--png"}, 2, 8},
    };
    // --b16 raises TIFF to 16 bits but leaves PNG and JPEG at 8. A separate depth switch overrides
    // the one in the option name, so --jxl_16 with --b8 ends at 8. --b10x is not taken as --b10,
    // and HEIC stays at 8.
    for (const auto &row : rows) {
        const startupParams_t &p = parse(row.arguments);
        EXPECT_EQ(int(p.outputFormat), row.format) << row.arguments.front() << " " << row.arguments.back();
        EXPECT_EQ(p.bitsPerChannel, row.bitsPerChannel) << row.arguments.front() << " " << row.arguments.back();
    }
}

TEST(readStartupSwitches, wholeArgumentsWhateverTheCase)
{
    std::vector<std::string> storage{"lumetra",     "-NOHIDPI",           "-scale", "1.5", "-noopengl=1",
                                     "-RoundScale", "-dontcheckqtversion"};
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    const startupSwitches_t s = readStartupSwitches(int(argv.size()), argv.data());
    EXPECT_TRUE(s.noHighDpi);
    EXPECT_TRUE(s.scaleGiven);
    EXPECT_DOUBLE_EQ(s.scale, 1.5);
    // The whole argument has to match: -noopengl=1 is not -noopengl.
    EXPECT_FALSE(s.noOpenGl);
    EXPECT_TRUE(s.roundScale);
    EXPECT_TRUE(s.dontCheckQtVersion);
    EXPECT_EQ(s.lowerArguments.first(), "-nohidpi");

    std::string program = "lumetra", scale = "-scale";
    // Here -scale has no number behind it. The array has no closing null either, so the count of 2
    // is the only bound.
    char *last[] = {program.data(), scale.data()};
    EXPECT_FALSE(readStartupSwitches(2, last).scaleGiven);
}

// Without the program's file-name codec the toolkit cannot hold a name whose bytes are no UTF-8:
// the argument still keeps them, and the run names the file with its bytes and the reason instead
// of calling it missing.
TEST(parseCommandLine, aNameTheToolkitCannotHoldIsKeptAndRefusedForWhatItIs)
{
    // Byte 0xFF never occurs in UTF-8, so it survives the round trip only if the conversion keeps
    // raw bytes. In that case the name is held and there is no refusal to test.
    if (QFile::encodeName(QFile::decodeName("\xff")) == QByteArray("\xff"))
        GTEST_SKIP() << "this process's toolkit holds every name";
    // The literal is split after \xfe because a hex escape takes in all hex digits that follow,
    // and the a of a.jpg would be one.
    const startupParams_t &p = parse({"--auto", "/photos/\xff\xfe"
                                                "a.jpg"});
    ASSERT_EQ(p.inputPhotos.size(), 1);
    const QString name = p.inputPhotos.first();
    EXPECT_EQ(escapeControlCharacters(name), "/photos/\\xff\\xfea.jpg");
    EXPECT_EQ(unreadableInputCause(name), "the name holds bytes that are no text in the system's character set "
                                          "(UTF-8), and a file of such a name cannot be opened");
    // A name the toolkit holds is judged by its file as before.
    EXPECT_EQ(unreadableInputCause("/photos/missing.jpg"), "no such file");
}

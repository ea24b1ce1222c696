// Which unattended runs the road does without a window, from the command line as the program
// parses it. What each run writes is checked with the program itself (tests/mainwindow/autoHideTest).
#include "engine/core/commandLine.h"
#include "engine/road/commandLineRun.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/// The command line's values for these arguments, after the program path.
startupParams_t parsed(const QStringList &arguments)
{
    std::vector<QByteArray> bytes{"lumetra"};
    for (const QString &argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    parseCommandLine(int(argv.size()), argv.data());
    const startupParams_t params = startupParams;
    startupParams = startupParams_t();
    return params;
}
} // namespace

TEST(unattendedRoad, coversHiddenAutomaticRunsForAPlugInHostAndOnHdrImagesWithAnyMergeOption)
{
    const char *const photo = "brackets/frobisher_window_canon_5d2/IMG_2600.jpg";
    const char *const exr = "hdr/frobisher_IMG_2601_Blend_float_zip.exr";
    REQUIRE_SAMPLE(photo);
    REQUIRE_SAMPLE(exr);
    const QString jpeg = samplePath(photo), hdr = samplePath(exr);
    const struct {
        const char *name;
        QStringList arguments;
        bool covered;
    } cases[] = {
        {"a photo", {"--auto", "--hide", jpeg}, true},
        {"a photo for a plug-in host", {"--auto", "--hide", "--plugin_mode", jpeg}, true},
        {"an HDR image with an HDR file", {"--auto", "--hide", "--output_hdr_fn=/x/merged.hdr", hdr}, true},
        {"an HDR image with ghost removal", {"--auto", "--hide", "--auto_deghost", hdr}, true},
        {"an HDR image with both, for a plug-in host",
         {"--auto", "--hide", "--plugin_mode", "--auto_deghost", "--output_hdr_fn=/x/merged.exr", hdr},
         true},
        // A plug-in host that waits for the user, or a run to watch, gets the window.
        {"a plug-in run without --auto", {"--hide", "--plugin_mode", jpeg}, false},
        {"an automatic plug-in run shown", {"--auto", "--plugin_mode", jpeg}, false},
        {"no input", {"--auto", "--hide", "--plugin_mode"}, false},
        {"a project's photo", {"--auto", "--hide", "--plugin_mode", "/x/a.jpg-lmpx"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unattendedRoadCovers(parsed(c.arguments)), c.covered);
    }
}

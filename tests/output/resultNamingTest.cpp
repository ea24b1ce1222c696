/*
 * Checks how the name of a result file leads to its format, how a missing extension is added and
 * how a name not yet taken is found. The first tests work on strings alone: the completed name
 * from the save dialog goes back through resultFormatFromName(), so both functions have to agree.
 * The numbering tests depend on files that really exist, so they start from an emptied scratch
 * folder and occupy names with empty files between the calls. The last test covers the description
 * text built from the photo names.
 */
#include "engine/output/resultNaming.h"
#include "tests/output/outputTestSupport.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{

// Makes an empty file so that its name counts as taken; an existing file would be emptied. A
// failed ASSERT marks the test as failed but only leaves this helper, so the calling test goes on.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Empties the folder first, because a file from an earlier run would shift the numbers the tests
// expect.
QString freshFolder(const QString &name)
{
    const QString folder = scratchDir() + "/" + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The suffix is compared without regard to case, and an unknown or missing one falls back to PNG,
// title included. In "dir.tif/b" the dot belongs to the folder, so the file has no suffix.
TEST(resultNaming, SuffixDecidesFormatAndTitleInLowerCase)
{
    using f = outputFormat_t;
    struct row_t {
        const char *name;
        outputFormat_t format;
        const char *title;
    };
    const row_t rows[] = {
        {"/a/b.TIFF", f::tiff, "Save as TIFF"},
        {"b.tif", f::tiff, "Save as TIFF"},
        {"b.JPG", f::jpeg, "Save as JPEG"},
        {"b.jpeg", f::jpeg, "Save as JPEG"},
        {"b.heif", f::heic, "Save as HEIC"},
        {"b.HEIC", f::heic, "Save as HEIC"},
        {"b.jxl", f::jpegXl, "Save as JPEG XL"},
        {"b.jp2", f::jpeg2000, "Save as JPEG 2000 (JP2)"},
        {"b.bmp", f::png, "Save as PNG"},
        {"b", f::png, "Save as PNG"},
        {"", f::png, "Save as PNG"},
        {"dir.tif/b", f::png, "Save as PNG"},
    };
    for (const row_t &r : rows) {
        QString title;
        EXPECT_EQ(resultFormatFromName(r.name, &title), r.format) << r.name;
        EXPECT_EQ(title, QString(r.title)) << r.name;
    }
}

TEST(resultNaming, FilterAddsItsExtensionOnlyToForeignSuffixes)
{
    struct row_t {
        int filter;
        const char *name;
        const char *added;
    };
    const row_t rows[] = {
        {0, "a.png", ".jpg"},  {0, "a.JPEG", ""}, {0, "a", ".jpg"},     {1, "a.tiff", ""}, {1, "a.jpg", ".tif"},
        {2, "a.png", ".tif"},  {3, "a.jp2", ""},  {3, "a.j2k", ".jp2"}, {5, "a.heif", ""}, {5, "a.heic", ""},
        {5, "a.jpg", ".heic"}, {6, "a.JXL", ""},  {6, "a.tif", ".jxl"},
    };
    for (const row_t &r : rows)
        EXPECT_EQ(filterExtensionToAdd(r.filter, r.name), QString(r.added)) << r.filter << " " << r.name;
}

// A typed extension that belongs to some filter wins over the selected filter; otherwise the
// selected filter's extension is appended. So "v1.2" becomes "v1.2.jpg", since "2" is no format,
// and "x.tif." gets ".heic" after its final dot, because nothing follows that dot.
TEST(resultNaming, TypedExtensionOfAnyFilterChoosesTheFormat)
{
    struct row_t {
        int filter;
        const char *answer;
        const char *name;
        int format;
    };
    // The format column is what the save dialog then derives from the name.
    const row_t rows[] = {
        {0, "/f/frob_result16.tif", "/f/frob_result16.tif", 1},
        {1, "/f/x.jpg", "/f/x.jpg", 0},
        {1, "/f/x.JPEG", "/f/x.JPEG", 0},
        {0, "/f/x.TIFF", "/f/x.TIFF", 1},
        {6, "/f/x.heif", "/f/x.heif", 5},
        {0, "/f/x.jp2", "/f/x.jp2", 3},
        {3, "/f/x.jxl", "/f/x.jxl", 6},
        {0, "/f/x.png", "/f/x.png.jpg", 0}, // no filter offers PNG
        {1, "/f/x", "/f/x.tif", 1},
        {5, "/f/x.tif.", "/f/x.tif..heic", 5},
        {0, "/f/v1.2", "/f/v1.2.jpg", 0},
    };
    for (const row_t &r : rows) {
        const QString name = nameFromSaveAsAnswer(r.answer, r.filter);
        EXPECT_EQ(name, QString(r.name)) << r.filter << " " << r.answer;
        // Passes the completed name on: "x.png.jpg" must give 0, JPEG, because only the last
        // suffix counts.
        EXPECT_EQ(int(resultFormatFromName(name)), r.format) << r.answer;
    }
}

TEST(resultNaming, QuickExitNamesCountFromZeroBeforeTheExtension)
{
    const QString folder = freshFolder("quickExit");
    // A start name without the filter's extension gets the counter between name and extension.
    EXPECT_EQ(firstFreeDefaultName(folder + "/IMG_1_Lumetra", 0), folder + "/IMG_1_Lumetra.jpg");
    // Taking the name just returned forces the next call one step further, first to _0 and then to
    // _1.
    touch(folder + "/IMG_1_Lumetra.jpg");
    EXPECT_EQ(firstFreeDefaultName(folder + "/IMG_1_Lumetra", 0), folder + "/IMG_1_Lumetra_0.jpg");
    touch(folder + "/IMG_1_Lumetra_0.jpg");
    EXPECT_EQ(firstFreeDefaultName(folder + "/IMG_1_Lumetra", 0), folder + "/IMG_1_Lumetra_1.jpg");
    // A kept name that already carries the filter's suffix is numbered in front of that suffix.
    touch(folder + "/kept.TIF");
    // The suffix keeps the spelling of the given name, upper case included.
    EXPECT_EQ(firstFreeDefaultName(folder + "/kept.TIF", 1), folder + "/kept_0.TIF");
    // A kept name of another format gets the filter's extension added.
    EXPECT_EQ(firstFreeDefaultName(folder + "/kept.TIF", 0), folder + "/kept.TIF.jpg");
}

// Batch numbers start at 1, unlike the quick exit names. Of the two flags, the first asks for a
// project file and the second allows overwriting.
TEST(resultNaming, BatchNamesNumberResultAndProjectTogether)
{
    const QString folder = freshFolder("batchNames");
    const QString base = folder + "/Task";
    batchOutputNames_t names;
    ASSERT_TRUE(batchOutputNames(base, folder, "", outputFormat_t::jpeg, false, false, names));
    EXPECT_EQ(names.result, folder + "/Task.jpg");

    touch(folder + "/Task.jpg");
    ASSERT_TRUE(batchOutputNames(base, folder, "", outputFormat_t::jpeg, false, false, names));
    EXPECT_EQ(names.result, folder + "/Task_1.jpg");
    ASSERT_TRUE(batchOutputNames(base, folder, "", outputFormat_t::jpeg, false, true, names));
    EXPECT_EQ(names.result, folder + "/Task.jpg") << "overwrite keeps the plain name";

    // A series differs only by the suffix.
    ASSERT_TRUE(batchOutputNames(base, folder, "-Natural", outputFormat_t::tiff, false, false, names));
    EXPECT_EQ(names.result, folder + "/Task-Natural.tif");

    // An existing project file moves both names to the next number.
    touch(folder + "/Job.lmpx");
    // Job.jxl is still free, but Job.lmpx is taken. Result and project share one number, so both
    // become Job_1.
    ASSERT_TRUE(batchOutputNames(folder + "/Job", folder, "", outputFormat_t::jpegXl, true, false, names));
    EXPECT_EQ(names.result, folder + "/Job_1.jxl");
    EXPECT_EQ(names.project, folder + "/Job_1.lmpx");

    // No tone-mapped output: only the project decides.
    touch(folder + "/Only.jpg");
    // Only.jpg is there to show that an existing picture does not matter when no picture will be
    // written.
    ASSERT_TRUE(batchOutputNames(folder + "/Only", folder, "", outputFormat_t::none, true, false, names));
    EXPECT_EQ(names.project, folder + "/Only.lmpx");
}

// Three cases return false: a suffix that climbs out of the folder, a folder under the result's
// name and a symbolic link under it.
TEST(resultNaming, BatchNamesRefuseWhatLeavesTheFolderOrIsNoPlainFile)
{
    const QString folder = freshFolder("batchRefused");
    batchOutputNames_t names;
    EXPECT_FALSE(batchOutputNames(folder + "/T", folder, "/../../escape", outputFormat_t::jpeg, false, false, names));
    QDir().mkpath(folder + "/Dir.jpg");
    // Overwriting is on, so the plain name is the one wanted and numbering cannot step around the
    // obstacle.
    EXPECT_FALSE(batchOutputNames(folder + "/Dir", folder, "", outputFormat_t::jpeg, false, true, names));
    ASSERT_TRUE(QFile::link("/etc/passwd", folder + "/Link.jpg"));
    EXPECT_FALSE(batchOutputNames(folder + "/Link", folder, "", outputFormat_t::jpeg, false, true, names));
}

// Without a template, one photo gets the "Single photo" text with no number, and several get a
// numbered list. In a template each %L becomes the whole list, and the unknown %X vanishes. The
// ending "-lmpx" is cut from the names, and an empty list gives the single photo text with nothing
// after the colon.
TEST(resultNaming, DescriptionListsTheUsedPhotos)
{
    EXPECT_EQ(resultDescriptionFromNames({"a.jpg", "b.jpg", "c.jpg"}, ""),
              "HDR created and tone mapped with Lumetra 3.20: [1] a.jpg, [2] b.jpg, [3] c.jpg");
    EXPECT_EQ(resultDescriptionFromNames({"a.jpg"}, ""), "Single photo enhanced with Lumetra 3.20: a.jpg");
    EXPECT_EQ(resultDescriptionFromNames({"p.tif-lmpx", "q.tif-lmpx"}, "From %L and %L"),
              "From [1] p.tif, [2] q.tif and [1] p.tif, [2] q.tif");
    EXPECT_EQ(resultDescriptionFromNames({"a.jpg"}, "%X"), "");
    EXPECT_EQ(resultDescriptionFromNames({}, ""), "Single photo enhanced with Lumetra 3.20: ");
}

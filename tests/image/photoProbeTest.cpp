/*
 * Puts image files through the probe one at a time and checks its result code, the sizes and ids
 * the project takes on, and the message left behind. Results 0 and 3 mean the photo was taken, 3
 * with a warning; 1 and 2 mean it was refused. A taken photo waits in the harness's pending list,
 * and loadPending then moves it into the project, so tests that depend on loaded pixels or an
 * adopted turn load before they probe again. The once-per-add warning flags live in the harness
 * too, and newAdd clears them between steps.
 */
#include "tests/image/photoLoadHarness.h"

#include "engine/input/exiftoolDaemon.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

// Probing files before they load: kinds, sizes, the project's limits and their messages, profiles.
namespace
{

const QString bracket = "brackets/frobisher_window_canon_5d2/";

/// A PNG (or, by name, any kind the toolkit writes) of the given size with a gradient.
QString writeImage(const QString &folder, const QString &name, int w, int h, const char *format = "png")
{
    QImage image(w, h, QImage::Format_RGB32);
    // Channels wrap at 256 but change from pixel to pixel and row to row, so a crop read with the
    // wrong row length gives different values.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    const QString path = folder + "/" + name;
    // The explicit format decides the encoding whatever the name's extension says, which is how a
    // test gets PNG data into a file called .jpg.
    EXPECT_TRUE(image.save(path, format));
    return path;
}

int countShown(const std::vector<photoLoadTest::shownMessage_t> &shown, const QString &id)
{
    int n = 0;
    for (const auto &m : shown)
        n += m.id == id;
    return n;
}

} // namespace

class photoProbeTest : public photoLoadTest
{
};

TEST_F(photoProbeTest, RealBracketSizesTheProjectOnTheFirstPhoto)
{
    REQUIRE_SAMPLE(bracket + "IMG_2600.jpg");
    const char *names[] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe(samplePath(bracket + names[i])), 0) << names[i];
        // Ids are handed out at probe time, in order from 0, before any photo is loaded or joins
        // project->photos.
        EXPECT_EQ(pending.back()->id, i);
        EXPECT_EQ(pending.back()->kind, kindJpeg);
        EXPECT_EQ(pending.back()->bytesPerSample, 1);
    }
    EXPECT_EQ(project->width, 640);
    EXPECT_EQ(project->height, 426);
    EXPECT_EQ(project->probedWidth, 640);
    EXPECT_EQ(project->photos.nextPhotoId, 3);
    EXPECT_EQ(project->hdr.hdrImage.levels[0].width, 640);
    EXPECT_GT(project->previewDivisor, 0);
    EXPECT_TRUE(project->lastMessage.isEmpty());
}

TEST_F(photoProbeTest, LimitsAndTheirMessages)
{
    const QString folder = root;
    const QString big = writeImage(folder, "big.png", 400, 300);
    struct caseRow_t {
        const char *what;
        QString path;
        // Stands for the photos this add has already accepted, so the limit can be reached without
        // probing 200 files.
        int already;
        bool hdrPresent;
        int expected;
        QString message;
    };
    // The files are written while the table is being built. The lambda's QFile closes when it
    // returns, so the bytes are on disk before the loop probes them.
    const caseRow_t rows[] = {
        {"too many", big, 200, false, 2, "Too many images!"},
        {"too narrow", writeImage(folder, "narrow.png", 31, 400), 0, false, 2,
         "The photo is too small (31 x 400). The minimum required size is 32 x 32 pixels."},
        {"unknown kind",
         [&] {
             QFile f(folder + "/noise.xyz");
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(4000, 'x'));
             return f.fileName();
         }(),
         0, false, 1, ""},
    };
    for (const caseRow_t &row : rows) {
        newAdd();
        // Has to follow newAdd, which sets the count back to 0.
        acceptedInAdd = row.already;
        EXPECT_EQ(probe(row.path), row.expected) << row.what;
        EXPECT_EQ(project->lastMessage, row.message) << row.what;
        // A refused photo passes through discard, which adds it to the set and removes it again,
        // so the set must end up empty.
        EXPECT_EQ(project->photos.size(), 0);
    }
    // The smallest size that is taken.
    newAdd();
    EXPECT_EQ(probe(writeImage(folder, "small.png", 32, 32)), 0);
    // Width 32 also shows that the refused files left no size behind: this is still the photo that
    // sizes the project.
    EXPECT_EQ(project->width, 32);
    // Each refusal was shown once as an error; the decoder failure only logged.
    int errors = 0;
    for (const auto &m : shown)
        errors += m.type == 3;
    EXPECT_EQ(errors, 2);
}

TEST_F(photoProbeTest, ExtensionMismatchWarnsOncePerAddAndReadsTheRealKind)
{
    const QString a = writeImage(root, "a.jpg", 64, 48, "png");
    const QString b = writeImage(root, "b.jpg", 64, 48, "png");
    const QString id = "{3E6CA595-9E94-4873-B9FD-6A531DA06B75}";
    EXPECT_EQ(probe(a), 3);
    EXPECT_EQ(pending.back()->kind, kindPng);
    EXPECT_EQ(project->lastMessage,
              "The file extension of the 'a.jpg' file doesn't match the detected image format 'PNG'.");
    // The result reports the mismatch every time; the flag set by the first file holds back the
    // second message, not the code.
    EXPECT_EQ(probe(b), 3);
    EXPECT_EQ(countShown(shown, id), 1);
    newAdd();
    EXPECT_EQ(probe(b), 3);
    EXPECT_EQ(countShown(shown, id), 2);
    // A batch job keeps the warning in lastMessage and shows nothing.
    newAdd();
    project->run.quietMessages = true;
    // The flag was cleared just above, so the count staying at 2 comes from quietMessages and not
    // from the once-per-add rule.
    EXPECT_EQ(probe(b), 3);
    EXPECT_EQ(countShown(shown, id), 2);
}

TEST_F(photoProbeTest, HdrFilesStandAlone)
{
    REQUIRE_SAMPLE("hdr/openexr_Desk_half_piz.exr");
    REQUIRE_SAMPLE(bracket + "IMG_2600.jpg");
    // An HDR file after a photo.
    EXPECT_EQ(probe(samplePath(bracket + "IMG_2600.jpg")), 0);
    EXPECT_EQ(probe(samplePath("hdr/openexr_Desk_half_piz.exr")), 2);
    EXPECT_EQ(project->lastMessage, "Cannot load the HDR image right now.");
    // Any photo after an HDR file.
    EXPECT_EQ(probe(samplePath(bracket + "IMG_2601.jpg"), false, 1, true), 2);
    EXPECT_EQ(project->lastMessage, "You can load only one HDR image.");

    // Alone, the HDR file asks for its options; a cancel refuses it without a message.
    for (imageInfo_t *photo : pending)
        discard(photo);
    // The photos are already freed, and TearDown would discard them a second time if they stayed
    // listed. Discarding comes before the reset because it works through the project; the next
    // probe then makes a new one.
    pending.clear();
    project.reset();
    newAdd();
    int asked = 0;
    // Captured by reference, so changing it later turns the same callback from cancel to accept.
    bool answer = false;
    projectComponents().askHdrOptions = [&](processingProject *, int kind, const QString &name) {
        ++asked;
        EXPECT_EQ(kind, kindOpenExr);
        EXPECT_EQ(name, "openexr_Desk_half_piz.exr");
        return answer;
    };
    const size_t shownBefore = shown.size();
    EXPECT_EQ(probe(samplePath("hdr/openexr_Desk_half_piz.exr")), 2);
    EXPECT_TRUE(project->lastMessage.isEmpty());
    EXPECT_EQ(shown.size(), shownBefore);
    answer = true;
    EXPECT_EQ(probe(samplePath("hdr/openexr_Desk_half_piz.exr")), 0);
    // One question per probe: the earlier cancel is not remembered.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(pending.back()->isHdr);
    EXPECT_EQ(project->width, 644);
    EXPECT_EQ(project->height, 874);
}

TEST_F(photoProbeTest, SizeAllowance)
{
    // One percent of 1000 x 800 is 10 x 8 pixels, so 1010 x 808 and 990 x 792 lie exactly on the
    // limits and a width of 1011 is one pixel past.
    store->misc.allowedSizeDifference = 1;
    const QString base = writeImage(root, "base.png", 1000, 800);
    ASSERT_EQ(probe(base), 0);
    ASSERT_EQ(loadPending()[0].status, 0);
    // Read now, at full size, because the smaller photo further down cuts the stored pixels.
    const std::vector<uint16_t> before = slot0(project->photos[0], 1000, 800);

    // Larger within the allowance: taken with the warning, the project keeps its size.
    newAdd();
    EXPECT_EQ(probe(writeImage(root, "larger.png", 1010, 808)), 3);
    EXPECT_EQ(project->lastMessage,
              "Photos are not of the same size, but are within 1% allowance. Cropping will be applied.");
    EXPECT_EQ(project->width, 1000);
    EXPECT_EQ(project->height, 800);
    ASSERT_EQ(loadPending()[0].status, 0);

    // Beyond it: refused.
    newAdd();
    EXPECT_EQ(probe(writeImage(root, "wide.png", 1011, 800)), 2);
    EXPECT_EQ(project->lastMessage,
              "The input photos must be of similar size. Allowed difference is 1%. You can change the allowance in the "
              "Program Options. The allowance is valid for full resolution photos of the following formats: JPEG, "
              "JPEG2000, TIFF, PNG, BMP, RAW.");

    // At half size no allowance applies.
    newAdd();
    // Halved, this is 1010 x 800, a difference that full resolution would allow; the divisor of 2
    // is what rules it out.
    EXPECT_EQ(probe(writeImage(root, "half.png", 2020, 1600), false, 2), 2);
    EXPECT_EQ(project->lastMessage, "Wrong image dimensions. All photos must be the same size.\n\nYou can define the "
                                    "size difference allowance in the Program Options. The allowance is valid only "
                                    "when the photos are loaded at full resolution.");

    // Smaller within it: every loaded photo is cut to its top-left part.
    newAdd();
    EXPECT_EQ(probe(writeImage(root, "smaller.png", 990, 792)), 3);
    // The project shrinks during the probe, before the smaller photo itself is loaded.
    EXPECT_EQ(project->width, 990);
    EXPECT_EQ(project->height, 792);
    EXPECT_EQ(project->probedWidth, 990);
    EXPECT_EQ(countShown(shown, "{3ACE6FFD-4867-481A-9C3B-2C526F0D2C8D}"), 2);
    const std::vector<uint16_t> after = slot0(project->photos[0], 990, 792);
    // slot0 returns an empty vector when the read fails, so this must hold before the loop indexes
    // it.
    ASSERT_FALSE(after.empty());
    // Samples 9 rows by 12 columns. The same pixel sits at different offsets because the row
    // length changed: x 89, y 97 is pixel 96119 in the cut copy and 97089 in the old one.
    for (int y = 0; y < 792; y += 97)
        for (int x = 0; x < 990; x += 89)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(after[(size_t(y) * 990 + x) * 3 + c], before[(size_t(y) * 1000 + x) * 3 + c]);
    ASSERT_EQ(loadPending()[0].status, 0);
    EXPECT_EQ(project->photos.size(), 3);
}

TEST_F(photoProbeTest, QuarterTurnedProjectComparesTurnedSizes)
{
    REQUIRE_SAMPLE("exif/orientation_6_rotate90cw.jpg");
    // Stored 450 x 600, shown upright as 600 x 450.
    ASSERT_EQ(probe(samplePath("exif/orientation_6_rotate90cw.jpg"), true), 0);
    ASSERT_EQ(loadPending()[0].status, 0);
    // loadPending adopts the turn from the loader's outcome, so the first photo must be loaded
    // before the next probe can meet a turned project.
    ASSERT_EQ(project->orientation, 2);
    EXPECT_EQ(project->width, 600);
    newAdd();
    EXPECT_EQ(probe(samplePath("exif/orientation_6_rotate90cw.jpg"), true), 0);
    // Having the project's displayed size is not enough: the stored 450 x 600 file with
    // auto-rotation was accepted, while this unturned 600 x 450 one is refused.
    EXPECT_EQ(probe(writeImage(root, "upright.png", 600, 450)), 2);
}

TEST_F(photoProbeTest, DifferentProfilesAreRefused)
{
    REQUIRE_SAMPLE(bracket + "IMG_2601.jpg");
    REQUIRE_SAMPLE("exif/orientation_6_rotate90cw.jpg");
    const QString exiftoolProgram = QStandardPaths::findExecutable("exiftool");
    if (exiftoolProgram.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    // The bracket carries "sRGB"; a copy gets the "Generic RGB Profile" of another sample (by ExifTool).
    const QString icc = root + "/generic.icc";
    const QString other = root + "/IMG_2601_generic.jpg";
    QProcess tool;
    tool.start(exiftoolProgram, {"-b", "-icc_profile", samplePath("exif/orientation_6_rotate90cw.jpg")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QByteArray profile = tool.readAllStandardOutput();
    // Guards against a sample without a profile, for which the tool would print nothing.
    ASSERT_GT(profile.size(), 100);
    QFile out(icc);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(profile);
    // Closing flushes the profile to disk before the second ExifTool run reads it.
    out.close();
    ASSERT_EQ(QProcess::execute(exiftoolProgram,
                                {"-q", "-icc_profile<=" + icc, "-o", other, samplePath(bracket + "IMG_2601.jpg")}),
              0);

    // The factory and the colour management switch, which SetUp turned off, are set before
    // makeProject because the project is expected to hold its exiftool right afterwards.
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    store->colorManagement.enabled = true;
    makeProject();
    ASSERT_TRUE(project->exiftool);
    EXPECT_EQ(probe(samplePath(bracket + "IMG_2600.jpg")), 0);
    EXPECT_EQ(project->colour.inputProfileDescription, "sRGB");
    const QString firstCopy = pending.back()->inputProfilePath;
    EXPECT_TRUE(QFile::exists(firstCopy));
    EXPECT_EQ(probe(samplePath(bracket + "IMG_2602.jpg")), 0);
    EXPECT_EQ(probe(other), 2);
    EXPECT_EQ(project->lastMessage, "Color profiles of all photos in the sequence must be the same.");
    EXPECT_FALSE(QFile::exists(project->sessionPath + "~profile2.icc"));
    // The refused photo uses up no id: the two accepted ones hold 0 and 1, and 2 is still free.
    EXPECT_EQ(project->photos.nextPhotoId, 2);

    // Removing a photo deletes its copy; an unknown id is refused.
    ASSERT_EQ(loadPending().size(), 2u);
    EXPECT_TRUE(project->removePhoto(0));
    EXPECT_FALSE(QFile::exists(firstCopy));
    EXPECT_EQ(project->photos.size(), 1);
    // Ids stay fixed while list positions move: with photo 0 gone, id 1 is found at index 0.
    EXPECT_EQ(project->getImageInfoIdx(1), 0);
    EXPECT_FALSE(project->removePhoto(7));
    EXPECT_EQ(project->getImageInfoIdx(7), -1);
}

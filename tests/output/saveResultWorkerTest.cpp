/*
 * Saves a result through the worker, with optional resize, logo and colour conversion, and checks
 * the encoded file. The fixture installs a renderer that copies a known picture into the project,
 * so the samples in the file can be foretold. Nothing here commits the staged file, so tests copy
 * it from its temporary name to one with the usual suffix and let outside tools read it. Some
 * tests call the resize and logo functions directly, without a worker.
 */
#include "engine/output/saveResultWorker.h"
#include "engine/core/processGlobals.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/userLogo.h"
#include "engine/output/resultEncoders.h"
#include "engine/platform/stagedFile.h"
#include "tests/image/projectTestFixture.h"
#include "tests/output/outputTestSupport.h"
#include "tests/support/programJobs.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

// The renderer and the image allocator are static hooks that outlast a test, and the renderer uses
// the fixture's members through this. Both must therefore be cleared in TearDown(), while the
// fixture still exists.
class saveResultTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        folder = scratchDir();
        makeProject();
        width = 64;
        height = 48;
        picture = testPicture(width, height);
        project->width = width;
        project->height = height;
        // Level 0 must have its full size before a job runs, because the render function below
        // copies the picture straight into it.
        ASSERT_TRUE(project->images.resultImage.makePyramid(width, height, 1, 2, 3));
        // The full-size render of one layer: writes the known picture and counts its pixels.
        renderCalls = 0;
        saveResultWorker::setFullRenderFunction([this](processingProject *p, const runContext_t *) {
            ++renderCalls;
            // The saver must not hold the tone-mapping lock while the render takes it.
            EXPECT_TRUE(toneMappingMutex.tryLock());
            toneMappingMutex.unlock();
            std::copy(picture.begin(), picture.end(), p->images.resultImage.levels[0].usData);
            // One image's worth of pixels, 64 * 48 = 3072, which is half of the maximum set below;
            // the other half has to be counted by the saver itself.
            progressCounter.fetch_add(int64_t(p->width) * p->height);
            return true;
        });
        progressCounter = 0;
        progressMaximum = 2 * int64_t(width) * height;
    }

    void TearDown() override
    {
        saveResultWorker::setFullRenderFunction(nullptr);
        saveResultWorker::setImageAllocator(nullptr);
        progressCounter = 0;
        progressMaximum = 0;
        projectFixture::TearDown();
    }

    /// A worker for format; each format's depth differs from the next one's, so that a format
    /// written at another's depth shows.
    std::unique_ptr<saveResultWorker> worker(outputFormat_t format, const QString &name)
    {
        std::unique_ptr<saveResultWorker> w(new saveResultWorker(project.get()));
        w->settings.format = format;
        w->settings.fileName = folder + "/" + name;
        w->settings.encoder.jpegQuality = 95;
        w->settings.encoder.tiffBits = 16;
        w->settings.encoder.jpeg2000Quality = 100;
        w->settings.encoder.jpeg2000Bits = 8;
        w->settings.encoder.jpegXlQuality = 100;
        w->settings.encoder.jpegXlBits = 16;
        w->settings.encoder.heicBits = 10;
        return w;
    }

    /// Runs the job as the main window does (its own thread, the program's wiring) and checks that
    /// finished() came exactly once and reached the finishing slot.
    void run(saveResultWorker *w)
    {
        // The spy records only signals sent after it is made, so it must exist before the job
        // starts.
        QSignalSpy spy(w, &saveResultWorker::finished);
        EXPECT_EQ(runJobAsTheProgramDoes(w, &saveResultWorker::doSaveResult), 1);
        EXPECT_EQ(spy.size(), 1);
    }

    QString folder;
    int width = 0, height = 0;
    // Three 16-bit samples a pixel, row by row: sample c of pixel (x, y) is at (y * width + x) * 3
    // + c.
    std::vector<uint16_t> picture;
    int renderCalls = 0;
};

// Copies the file to a name that ends in the format's suffix, because the temporary name hides the
// suffix behind .tmp- and what follows. The copy lies beside the original and outlives the worker,
// so it would show up in a later listing of the folder.
QString copyAs(const QString &path, const QString &suffix)
{
    const QString copy = path + "." + suffix;
    QFile::remove(copy);
    QFile::copy(path, copy);
    return copy;
}

// What remains of 16-bit samples after a file with 8 bits: the division drops the remainder, and
// the factor 257 spreads 0 to 255 over 0 to 65535 again. A sample of 40000 becomes 155 and comes
// back as 39835.
std::vector<uint16_t> through8Bit(const std::vector<uint16_t> &pixels)
{
    std::vector<uint16_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        out[i] = uint16_t((pixels[i] / 257) * 257);
    return out;
}

} // namespace

TEST_F(saveResultTest, EveryFormatWritesOnlyItsTemporaryNameAndProgressReachesItsMaximum)
{
    struct {
        outputFormat_t format;
        const char *name;
    } cases[] = {{outputFormat_t::jpeg, "r.jpg"},  {outputFormat_t::png, "r.png"},
                 {outputFormat_t::tiff, "r.tif"},  {outputFormat_t::jpeg2000, "r.jp2"},
                 {outputFormat_t::heic, "r.heic"}, {outputFormat_t::jpegXl, "r.jxl"}};
    for (const auto &c : cases) {
        // The render function only adds to the counter, so each format has to start from 0.
        progressCounter = 0;
        auto w = worker(c.format, c.name);
        run(w.get());
        EXPECT_TRUE(w->success) << c.name;
        EXPECT_TRUE(w->errorText.isEmpty());
        // Only the hidden temporary file, until the finishing step commits it.
        ASSERT_TRUE(w->staged) << c.name;
        EXPECT_EQ(folderEntries(folder), QStringList{QFileInfo(w->staged->temporaryPath()).fileName()}) << c.name;
        EXPECT_TRUE(QFileInfo(w->staged->temporaryPath()).fileName().startsWith(QString(".") + c.name + ".tmp-"));
        EXPECT_EQ(progressCounter.load(), progressMaximum.load()) << c.name;
        w.reset();
        EXPECT_EQ(folderEntries(folder), QStringList()) << "an uncommitted temporary file goes with its worker";
    }
    EXPECT_EQ(renderCalls, 6);
}

// Each format is written at the depth chosen for it, whatever the other formats' choices, as the
// outside readers see the file.
TEST_F(saveResultTest, EachFormatIsWrittenAtTheDepthChosenForIt)
{
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("opj_dump");
    REQUIRE_TOOL("jxlinfo");
    REQUIRE_TOOL("heif-info");
    const struct {
        outputFormat_t format;
        const char *name;
        int bits;
    } cases[] = {{outputFormat_t::tiff, "r.tif", 8},     {outputFormat_t::tiff, "r.tif", 16},
                 {outputFormat_t::jpeg2000, "r.jp2", 8}, {outputFormat_t::jpeg2000, "r.jp2", 16},
                 {outputFormat_t::jpegXl, "r.jxl", 8},   {outputFormat_t::jpegXl, "r.jxl", 16},
                 {outputFormat_t::heic, "r.heic", 8},    {outputFormat_t::heic, "r.heic", 10}};
    for (const auto &c : cases) {
        const std::string context = std::string(c.name) + " at " + std::to_string(c.bits) + " bits";
        auto w = worker(c.format, c.name);
        // Every other format is set to the other depth it has.
        resultEncoderOptions_t &e = w->settings.encoder;
        // For 16 the others get 8; for 8 and for HEIC's 10 they get 16. A depth taken from the
        // wrong field therefore cannot match the expected one.
        const int otherDeep = c.bits == 16 ? 8 : 16;
        e.tiffBits = e.jpeg2000Bits = e.jpegXlBits = otherDeep;
        e.heicBits = c.bits == 10 ? 8 : 10;
        // Puts the asked depth back into the one field that counts, so it must follow the
        // assignments above, which have overwritten that field too. HEIC is the one format in the
        // table without a case of its own.
        switch (c.format) {
        case outputFormat_t::tiff:
            e.tiffBits = c.bits;
            break;
        case outputFormat_t::jpeg2000:
            e.jpeg2000Bits = c.bits;
            break;
        case outputFormat_t::jpegXl:
            e.jpegXlBits = c.bits;
            break;
        default:
            e.heicBits = c.bits;
            break;
        }
        run(w.get());
        ASSERT_TRUE(w->success) << context;
        const QString copy = copyAs(w->staged->temporaryPath(), QString(c.name).section('.', -1));
        if (c.format == outputFormat_t::tiff) {
            const QString info = runTool(toolPath("tiffinfo"), {copy});
            EXPECT_TRUE(info.contains(QString("Bits/Sample: %1").arg(c.bits))) << context << "\n" << info.toStdString();
        } else if (c.format == outputFormat_t::jpeg2000) {
            const QString dump = runTool(toolPath("opj_dump"), {"-i", copy});
            // The precision is expected once for each colour component, hence three matches.
            EXPECT_EQ(dump.count(QString("prec=%1").arg(c.bits)), 3) << context << "\n" << dump.toStdString();
        } else if (c.format == outputFormat_t::jpegXl) {
            const QString info = runTool(toolPath("jxlinfo"), {copy});
            EXPECT_TRUE(info.contains(QString("%1-bit RGB").arg(c.bits))) << context << "\n" << info.toStdString();
        } else {
            const QString boxes = runTool(toolPath("heif-info"), {"-d", copy});
            EXPECT_TRUE(boxes.contains(QString("bits_per_channel: %1,%1,%1").arg(c.bits))) << context << "\n"
                                                                                           << boxes.toStdString();
        }
    }
}

TEST_F(saveResultTest, PngHoldsTheTruncatedSamplesAtTheAskedDensity)
{
    REQUIRE_TOOL("identify");
    auto w = worker(outputFormat_t::png, "r.png");
    run(w.get());
    ASSERT_TRUE(w->success);
    const QString copy = copyAs(w->staged->temporaryPath(), "png");
    EXPECT_EQ(decodeRgb16(copy, width, height), through8Bit(picture));
    // 300 dpi is stored as 11811 dots per metre.
    const QString density = runTool(toolPath("identify"), {"-format", "%x %y %U", copy});
    // The answer holds x density, y density and unit. 11811 dots per metre are 118.11 per
    // centimetre, hence the numbers below.
    const QStringList parts = density.split(' ');
    ASSERT_EQ(parts.size(), 3) << density.toStdString();
    EXPECT_NEAR(parts[0].toDouble(), 118.11, 1e-6);
    EXPECT_NEAR(parts[1].toDouble(), 118.11, 1e-6);
    EXPECT_EQ(parts[2], QString("PixelsPerCentimeter"));
}

TEST_F(saveResultTest, JpegQualityIsKeptWithin80And100)
{
    REQUIRE_TOOL("identify");
    // Pairs of asked and written quality: 75 and 0 are raised to 80, 120 is lowered to 100, and 90
    // passes through.
    const int cases[][2] = {{75, 80}, {120, 100}, {90, 90}, {0, 80}};
    for (const auto &c : cases) {
        auto w = worker(outputFormat_t::jpeg, "q.jpg");
        w->settings.encoder.jpegQuality = c[0];
        run(w.get());
        ASSERT_TRUE(w->success);
        const QString quality =
            runTool(toolPath("identify"), {"-format", "%Q %w %h", copyAs(w->staged->temporaryPath(), "jpg")});
        EXPECT_EQ(quality.trimmed(), QString("%1 64 48").arg(c[1])) << c[0];
    }
}

TEST_F(saveResultTest, ResizeChangesTheSizeAndAnUnchangedSizeKeepsTiffSamples)
{
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("jxlinfo");
    // The target need not keep the 4:3 shape of the source: 64 x 48 becomes 20 x 30 in the second
    // case, so width and height scale separately.
    struct {
        outputFormat_t format;
        const char *name;
        int w, h;
    } cases[] = {{outputFormat_t::tiff, "same.tif", 64, 48},
                 {outputFormat_t::tiff, "small.tif", 20, 30},
                 {outputFormat_t::jpegXl, "small.jxl", 33, 17},
                 {outputFormat_t::jpeg, "small.jpg", 30, 20},
                 {outputFormat_t::jpeg, "same.jpg", 64, 48}};
    QString sameTiff;
    for (const auto &c : cases) {
        auto w = worker(c.format, c.name);
        w->settings.resize = true;
        w->settings.resizeWidth = c.w;
        w->settings.resizeHeight = c.h;
        run(w.get());
        ASSERT_TRUE(w->success) << c.name;
        const QString suffix = QString(c.name).section('.', -1);
        const QString copy = copyAs(w->staged->temporaryPath(), suffix);
        if (QString(c.name) == "same.tif")
            sameTiff = copy;
        if (suffix == "jxl") {
            // ImageMagick 6 has no JPEG XL reader.
            const QString info = runTool(toolPath("jxlinfo"), {copy});
            EXPECT_TRUE(info.contains(QString("%1x%2").arg(c.w).arg(c.h))) << info.toStdString();
        } else {
            const QString size = runTool(toolPath("identify"), {"-format", "%w %h", copy});
            EXPECT_EQ(size.trimmed(), QString("%1 %2").arg(c.w).arg(c.h)) << c.name;
        }
    }
    // The copy can still be read although its worker is gone. Resizing to the same 64 x 48 must
    // not alter a single sample.
    EXPECT_EQ(decodeRgb16(sameTiff, width, height), picture);
}

// Scales one flat colour, so the right answer is known for any size. Filter weights that do not
// add up to one would shift the values, and the channel at 65535 would show an overflow at the top
// of the range.
TEST(resizeRgb16, SizeIsExactAndAFlatImageStaysFlat)
{
    std::vector<uint16_t> flat(size_t(40) * 30 * 3);
    for (size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = 1000;
        flat[i + 1] = 40000;
        flat[i + 2] = 65535;
    }
    for (const auto &size : {std::pair<int, int>{20, 15}, {81, 7}, {1, 1}, {40, 30}}) {
        uint16_t *scaled = resizeRgb16(flat.data(), 40, 30, size.first, size.second);
        ASSERT_NE(scaled, nullptr);
        for (int i = 0; i < size.first * size.second; ++i) {
            ASSERT_EQ(scaled[i * 3], 1000);
            ASSERT_EQ(scaled[i * 3 + 1], 40000);
            ASSERT_EQ(scaled[i * 3 + 2], 65535);
        }
        // The buffer belongs to the caller and is released with free(), not with delete.
        std::free(scaled);
    }
    EXPECT_EQ(resizeRgb16(flat.data(), 40, 30, 0, 5), nullptr);
    EXPECT_EQ(resizeRgb16(nullptr, 40, 30, 10, 5), nullptr);
}

TEST_F(saveResultTest, AnAllocationFailureGivesNotEnoughMemoryAndNoTemporaryFile)
{
    // A null QImage is how Qt reports a failed allocation, so the job takes the same path as when
    // memory runs out.
    saveResultWorker::setImageAllocator([](int, int) { return QImage(); });
    for (outputFormat_t format : {outputFormat_t::jpeg, outputFormat_t::png}) {
        auto w = worker(format, format == outputFormat_t::jpeg ? "r.jpg" : "r.png");
        run(w.get());
        EXPECT_FALSE(w->success);
        EXPECT_EQ(w->errorText, QString("Not enough memory!"));
        EXPECT_TRUE(folderEntries(folder).isEmpty()) << folderEntries(folder).join(", ").toStdString();
    }
}

TEST_F(saveResultTest, WithoutARendererOrWithAFailingOneNothingIsWritten)
{
    for (bool installed : {false, true}) {
        // The lambda needs the explicit function type: the conditional operator finds no common
        // type for a bare lambda and nullptr.
        saveResultWorker::setFullRenderFunction(
            installed ? saveResultWorker::fullRenderFunction_t(
                            [](processingProject *, const runContext_t *) { return false; })
                      : nullptr);
        auto w = worker(outputFormat_t::tiff, "r.tif");
        run(w.get());
        EXPECT_FALSE(w->success);
        EXPECT_TRUE(folderEntries(folder).isEmpty());
    }
}

TEST_F(saveResultTest, APostProcessedResultIsSavedFromACopyWithoutRendering)
{
    std::copy(picture.begin(), picture.end(), project->images.resultImage.levels[0].usData);
    // With this flag set the saver takes the stored image, which is why the picture had to be put
    // there first and why renderCalls stays 0.
    project->images.resultPostProcessed = true;
    // An opaque white logo at the top left: it lands in the file but never in the job's image.
    const QString logoPath = folder + "/../logo.png";
    QImage logo(4, 3, QImage::Format_ARGB32);
    logo.fill(qRgba(255, 255, 255, 255));
    ASSERT_TRUE(logo.save(logoPath));
    store->userLogo.path = logoPath;
    // Size mode 0 keeps the logo's own 4 x 3 pixels; location 0 without a margin then puts its
    // corner at (0, 0).
    store->userLogo.size = 0;
    store->userLogo.margin = 0;

    auto w = worker(outputFormat_t::tiff, "r.tif");
    w->settings.logoEnabled = true;
    w->settings.logoLocation = 0;
    run(w.get());
    ASSERT_TRUE(w->success);
    EXPECT_EQ(renderCalls, 0);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), project->images.resultImage.levels[0].usData));
    // Full alpha replaces the picture under the logo, so the first 4 pixels of the first 3 rows
    // become 65535, which is 255 * 257, and the rest stay.
    std::vector<uint16_t> expected = picture;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                expected[(size_t(y) * width + x) * 3 + c] = 65535;
    if (!imageMagickConvert().isEmpty()) {
        EXPECT_EQ(decodeRgb16(copyAs(w->staged->temporaryPath(), "tif"), width, height), expected);
    }
}

TEST_F(saveResultTest, ColourConversionOnlyWhenAskedEnabledAndReady)
{
    if (imageMagickConvert().isEmpty())
        GTEST_SKIP() << "ImageMagick is needed to read the result back";
    // The job's transforms: from linear ProPhoto, so that every sample changes on its way to sRGB.
    cmsHPROFILE from = createLinearRgbProfile(4), to = createRgbProfile(1, false);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    cmsHTRANSFORM reference = cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(reference, nullptr);
    std::vector<uint16_t> converted = picture;
    // The last argument counts pixels, not samples: 64 * 48 = 3072. The conversion can run in
    // place because source and target use the same sample layout.
    cmsDoTransform(reference, converted.data(), converted.data(), cmsUInt32Number(width * height));
    cmsDeleteTransform(reference);
    // If the conversion changed nothing, the cases below could not tell a converted file from a
    // plain one.
    ASSERT_NE(converted, picture);

    // The first case meets the three conditions; each of the others drops one of them, so a
    // condition that is not looked at shows up.
    struct {
        bool enabled, ready;
        int convertTo;
        bool expectConverted;
    } cases[] = {{true, true, 1, true}, {false, true, 1, false}, {true, false, 1, false}, {true, true, 0, false}};
    for (const auto &c : cases) {
        store->colorManagement.enabled = c.enabled;
        // The project lives through the whole loop, so transforms from the case before must be
        // cleared when this case wants none.
        if (c.ready)
            ASSERT_TRUE(project->colour.create(from, to, to, to, to, to, INTENT_PERCEPTUAL, 0));
        else
            project->colour.clear();
        ASSERT_EQ(project->colour.ready(), c.ready);
        auto w = worker(outputFormat_t::tiff, "c.tif");
        w->settings.convertTo = c.convertTo;
        run(w.get());
        ASSERT_TRUE(w->success);
        EXPECT_EQ(decodeRgb16(copyAs(w->staged->temporaryPath(), "tif"), width, height),
                  c.expectConverted ? converted : picture)
            << c.enabled << c.ready << c.convertTo;
    }
    // The handles are passed to create() again in later passes, so they can be closed only after
    // the loop.
    cmsCloseProfile(from);
    cmsCloseProfile(to);
}

// Locations 0 to 8 run row by row from top left to bottom right. In x the values are the margin 5,
// the centre (100 - 10) / 2 = 45 and the right side 100 - 10 - 5 = 85; in y they are 5, 37 and 69.
// Numbers outside the table, such as 12 and -1, land at the bottom right.
TEST(userLogo, PlacementFollowsTheLocationTable)
{
    // Image 100 x 80, logo 10 x 6, margin 5.
    const int cases[][3] = {{0, 5, 5},  {1, 45, 5},  {2, 85, 5},  {3, 5, 37},   {4, 45, 37}, {5, 85, 37},
                            {6, 5, 69}, {7, 45, 69}, {8, 85, 69}, {12, 85, 69}, {-1, 85, 69}};
    for (const auto &c : cases)
        EXPECT_EQ(userLogoPosition(c[0], 100, 80, 10, 6, 5), QPoint(c[1], c[2])) << c[0];
}

// Mode 1 allows 1000 / 5 = 200 by 800 / 5 = 160 pixels. A 300 x 100 logo is bound by its width:
// the factor 200 / 300 gives a height of 66.67, cut to 66.
TEST(userLogo, SizeModes)
{
    EXPECT_EQ(userLogoSize(0, 10, 1000, 800, 300, 100), QSize(300, 100));
    // Fit: a fifth of the image at most, never enlarged.
    EXPECT_EQ(userLogoSize(1, 10, 1000, 800, 300, 100), QSize(200, 66));
    EXPECT_EQ(userLogoSize(1, 10, 1000, 800, 30, 10), QSize(30, 10));
    // Fixed scale: the longer side becomes 10 % of the image's longer side.
    EXPECT_EQ(userLogoSize(2, 10, 1000, 800, 300, 100), QSize(99, 33));
}

TEST(userLogo, BlendingByAlphaAndOnlyInsideTheImage)
{
    const int w = 6, h = 4;
    std::vector<uint16_t> buffer(size_t(w) * h * 3, 1000);
    QImage logo(3, 2, QImage::Format_ARGB32);
    logo.setPixel(0, 0, qRgba(255, 255, 255, 255)); // opaque white
    logo.setPixel(1, 0, qRgba(10, 20, 30, 0));      // fully transparent
    logo.setPixel(2, 0, qRgba(100, 0, 200, 128));   // half
    logo.setPixel(0, 1, qRgba(1, 2, 3, 255));
    logo.setPixel(1, 1, qRgba(0, 0, 0, 255));
    logo.setPixel(2, 1, qRgba(0, 0, 0, 255));
    // At (1, 1) the logo covers columns 1 to 3 and rows 1 and 2; the pixels around it must stay
    // 1000.
    blendUserLogo(buffer.data(), w, h, logo, QPoint(1, 1));
    auto at = [&](int x, int y, int c) { return int(buffer[(size_t(y) * w + x) * 3 + c]); };
    EXPECT_EQ(at(1, 1, 0), 65535);
    EXPECT_EQ(at(1, 1, 2), 65535);
    EXPECT_EQ(at(2, 1, 0), 1000);
    EXPECT_EQ(at(2, 1, 1), 1000);
    // Textbook blend: dst (1 - a/255) + c a 257/255, truncated.
    EXPECT_EQ(at(3, 1, 0), int(1000 * (127.0 / 255.0) + 100 * 128 * 257 / 255.0));
    // The logo's green is 0 here, so only the faded background is left: 1000 * 127 / 255 = 498.04,
    // stored as 498.
    EXPECT_EQ(at(3, 1, 1), int(1000 * (127.0 / 255.0)));
    // Opaque logo pixel (0, 1) with green 2 lands on image pixel (1, 2), where 2 * 257 gives 514.
    EXPECT_EQ(at(1, 2, 1), 2 * 257);
    EXPECT_EQ(at(0, 0, 0), 1000);
    // Partly outside the image: only the inside part is blended, nothing is written beyond it.
    std::vector<uint16_t> small(size_t(2) * 2 * 3, 7);
    // With the corner at (1, -1), logo row 0 lies above the image and columns 1 and 2 lie to its
    // right, so a single logo pixel, (0, 1), is left to blend.
    blendUserLogo(small.data(), 2, 2, logo, QPoint(1, -1));
    EXPECT_EQ(small[(0 * 2 + 1) * 3], 1 * 257); // logo row 1 lands on image row 0
    EXPECT_EQ(small[(1 * 2 + 1) * 3], 7);       // below the logo
    EXPECT_EQ(small[0], 7);                     // left of it
    blendUserLogo(small.data(), 2, 2, logo, QPoint(-10, 50));
}

TEST_F(saveResultTest, OnlyAThirtyTwoBitLogoIsUsed)
{
    std::vector<uint16_t> buffer(size_t(20) * 10 * 3, 0);
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(255);
    ASSERT_TRUE(grey.save(folder + "/grey.png"));
    QImage argb(4, 4, QImage::Format_ARGB32);
    argb.fill(qRgba(255, 255, 255, 255));
    ASSERT_TRUE(argb.save(folder + "/argb.png"));
    store->userLogo.margin = 1;
    store->userLogo.size = 0;
    store->userLogo.path = folder + "/grey.png";
    EXPECT_FALSE(project->prepareUserLogo(buffer.data(), 20, 10, 12));
    store->userLogo.path = folder + "/missing.png";
    EXPECT_FALSE(project->prepareUserLogo(buffer.data(), 20, 10, 12));
    // A logo file cut short after its header: ignored, nothing blended.
    QFile whole(folder + "/argb.png");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(folder + "/cut.png");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    // Closing flushes the bytes to disk, so that the loader meets a cut file and not an empty one.
    cut.close();
    store->userLogo.path = folder + "/cut.png";
    EXPECT_FALSE(project->prepareUserLogo(buffer.data(), 20, 10, 12));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint16_t v) { return v == 0; }));
    store->userLogo.path = folder + "/argb.png";
    // The logo's corner is at x = 20 - 4 - 1 = 15 and y = 10 - 4 - 1 = 5, so it fills columns 15
    // to 18 and rows 5 to 8. The checks below look at its last and first pixel and at one
    // neighbour outside each.
    EXPECT_TRUE(project->prepareUserLogo(buffer.data(), 20, 10, 12)); // bottom right
    EXPECT_EQ(buffer[(size_t(8) * 20 + 18) * 3], 65535);
    EXPECT_EQ(buffer[(size_t(9) * 20 + 19) * 3], 0); // the margin
    EXPECT_EQ(buffer[(size_t(5) * 20 + 15) * 3], 65535);
    EXPECT_EQ(buffer[(size_t(4) * 20 + 15) * 3], 0);
}

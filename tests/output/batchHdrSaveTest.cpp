/*
 * Follows a batch task's options through to the HDR file on disk. The fixture prepares a small
 * project with known float pixels, turns the run record and settings store into a job, and passes
 * the job's HDR settings and colours to the writer. Options have to be set before the write step
 * is called, because the job is built afresh inside it. Results are judged by the folder's entries
 * and by reading files back through OpenEXR, libtiff or as raw bytes.
 */
#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/core/sharedHelpers.h"
#include "engine/hdr/hdrFileColour.h"
#include "engine/image/builtinProfiles.h"
#include "engine/output/hdrImageFile.h"
#include "engine/output/imageSaver.h"
#include "engine/road/batchTaskRun.h"
#include "engine/road/roadSettings.h"
#include "tests/image/projectTestFixture.h"
#include "tests/output/outputTestSupport.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace
{

// gtest makes a new fixture object for each case, so a change to run, saved or savedPath in one
// case is not seen by the next.
class batchHdrSaveTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        output = scratchDir();
        makeProject();
        project->width = width;
        project->height = height;
        ASSERT_TRUE(project->hdr.hdrImage.makePyramid(width, height, 1, 8, 3));
        float *data = project->hdr.hdrImage.levels[0].fData;
        // Exponents run from -3 to 4. For i = 57, 57 % 29 is 28, so exp2(7 - 3) gives 16, and as
        // 57 % 3 is 0 this red sample stays 16; green and blue are scaled by 0.6. Samples thus
        // exceed the maximum of 8 that cases pass, and clipping would show.
        for (int i = 0; i < width * height * 3; ++i)
            data[i] = float(std::exp2((i % 29) / 4.0 - 3.0)) * (i % 3 == 0 ? 1.0f : 0.6f);
        // The path names another folder than the output folder: the file must land in
        // batchOutputFolder, and only the last part, task1, gives its name.
        run.batchOutputFolder = output;
        run.batchOutputPath = "/elsewhere/task1";
        // The cases write the task's HDR file again and again, as a batch told to replace files does.
        run.batchOverwrite = true;
        // These settings make exact comparison possible: 32-bit EXR samples, no normalising, no
        // conversion. Colour management is on, so hdrConvertTo being 0 is what rules out a
        // conversion.
        store->savingResult.exrFloat = true;
        store->savingResult.hdrNormalize = false;
        store->savingResult.hdrConvertTo = 0;
        store->colorManagement.enabled = true;
    }

    /// The task's HDR file as the batch asks the road for it, written by the merge step's writer
    /// with the road's colours; false when nothing was asked or written.
    bool writeTaskHdr(double minValue, double maxValue)
    {
        const batchTaskJob_t job = batchTaskJobOf(task, {}, run, batchResultTask_t(), store.get());
        const roadSettings_t &s = job.settings;
        // Cleared before the early return, so a call that writes nothing cannot leave an earlier
        // call's result behind.
        saved = false;
        savedPath.clear();
        if (!s.saveHdr)
            return false;
        EXPECT_TRUE(s.saveHdrOfAnyInput) << "the task's file is written whatever the merge";
        hdrFileColour colour;
        colour.make(project.get(), s.saveHdrPath, s.hdrColorSpace);
        // The free-name record goes along only when the job has set one. The writer fills
        // savedPath, which lets the numbered-name case check the name really used.
        saved = saveHdrImageFile(project.get(), s.saveHdrPath, colour.conversion(), colour.filePrimaries(), minValue,
                                 maxValue, nullptr, nullptr, s.saveHdrFreeNames.isSet() ? &s.saveHdrFreeNames : nullptr,
                                 &savedPath);
        return saved;
    }

    std::vector<float> source() const
    {
        const float *data = project->hdr.hdrImage.levels[0].fData;
        return std::vector<float>(data, data + width * height * 3);
    }

    // Three float slices interleave R, G and B in one vector: a pixel step of 12 bytes is three
    // 4-byte floats, a row step w * 12. Width and height are the window's maximum plus one, so the
    // data window has to start at 0, 0. OpenEXR throws on a file it cannot open, which gtest
    // reports as a failure.
    static std::vector<float> readExr(const QString &path, Imf::Header *header)
    {
        Imf::InputFile file(QFile::encodeName(path).constData());
        *header = file.header();
        const Imath::Box2i window = file.header().dataWindow();
        const int w = window.max.x + 1, h = window.max.y + 1;
        std::vector<float> pixels(size_t(w) * h * 3);
        Imf::FrameBuffer frame;
        const char *names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c],
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(pixels.data() + c), 12, size_t(w) * 12));
        file.setFrameBuffer(frame);
        file.readPixels(0, h - 1);
        return pixels;
    }

    // A file that cannot be opened gives an empty vector, which fails the comparison with the
    // source. Scanlines go straight to their place in the vector, so the file must hold three
    // contiguous 32-bit floats per pixel.
    static std::vector<float> readFloatTiff(const QString &path)
    {
        std::vector<float> pixels;
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        if (!tiff)
            return pixels;
        uint32_t w = 0, h = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        pixels.resize(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tiff, pixels.data() + size_t(y) * w * 3, y) != 1)
                pixels.clear();
        TIFFClose(tiff);
        return pixels;
    }

    // The tiffinfo check spells out 37 and 21 as text, so a new size has to be entered there too.
    static constexpr int width = 37, height = 21;
    QString output;
    batchRunOptions_t run; ///< the batch runner's record of the task
    batchTaskItemSettings_t task;
    bool saved = false;
    QString savedPath;
};

} // namespace

TEST_F(batchHdrSaveTest, NoHdrOutputDoesNothing)
{
    run.batchHdrFormat = -1;
    EXPECT_FALSE(writeTaskHdr(0.0, 1.0));
    EXPECT_TRUE(folderEntries(output).isEmpty());
}

TEST_F(batchHdrSaveTest, AFileThatTookTheNameSinceTheTaskChoseItStaysAndTheImageTakesTheNextNumber)
{
    // Another run's task of the same name wrote its file after this task found the name free.
    run.batchOverwrite = false;
    run.batchHdrFormat = 0;
    const QByteArray other = "another run's HDR image\n";
    for (const QString &name : {"task1.exr", "task1_1.exr"}) {
        QFile taken(output + "/" + name);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write(other);
    }
    ASSERT_TRUE(writeTaskHdr(0.01, 8.0));
    EXPECT_EQ(savedPath, output + "/task1_2.exr");
    EXPECT_EQ(folderEntries(output), (QStringList{"task1.exr", "task1_1.exr", "task1_2.exr"}));
    for (const QString &name : {"task1.exr", "task1_1.exr"}) {
        QFile taken(output + "/" + name);
        ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(taken.readAll(), other) << name.toStdString();
    }
    Imf::Header header;
    EXPECT_EQ(readExr(output + "/task1_2.exr", &header), source());
}

TEST_F(batchHdrSaveTest, EachFormWritesTheTaskNameWithItsSuffixAndTheMergedValues)
{
    const std::vector<float> expected = source();
    for (int form : {0, 1, 2}) {
        run.batchHdrFormat = form;
        EXPECT_TRUE(writeTaskHdr(0.01, 8.0)) << form;
    }
    EXPECT_EQ(folderEntries(output), (QStringList{"task1.exr", "task1.hdr", "task1.hdr.tif"}));

    Imf::Header header;
    EXPECT_EQ(readExr(output + "/task1.exr", &header), expected);
    EXPECT_FALSE(Imf::hasChromaticities(header));
    EXPECT_EQ(readFloatTiff(output + "/task1.hdr.tif"), expected);
    QFile hdr(output + "/task1.hdr");
    ASSERT_TRUE(hdr.open(QIODevice::ReadOnly));
    EXPECT_FALSE(hdr.readAll().contains("PRIMARIES"));

    // Runs only where tiffinfo is installed. Both compressions rewrite the same file, which relies
    // on batchOverwrite from SetUp, and must give back the same pixels.
    if (!toolPath("tiffinfo").isEmpty()) {
        for (bool deflate : {true, false}) {
            store->savingResult.hdrFormatTiffCompression = deflate;
            run.batchHdrFormat = 2;
            writeTaskHdr(0.0, 1.0);
            const QString info = runTool(toolPath("tiffinfo"), {output + "/task1.hdr.tif"});
            EXPECT_TRUE(info.contains("Bits/Sample: 32")) << info.toStdString();
            EXPECT_TRUE(info.contains("Sample Format: IEEE floating point")) << info.toStdString();
            EXPECT_TRUE(info.contains(deflate ? "Compression Scheme: AdobeDeflate" : "Compression Scheme: None"))
                << info.toStdString();
            EXPECT_TRUE(info.contains("Image Width: 37 Image Length: 21")) << info.toStdString();
            EXPECT_EQ(readFloatTiff(output + "/task1.hdr.tif"), expected);
        }
    }
}

TEST_F(batchHdrSaveTest, ARefusedNameWritesNothing)
{
    // A link in the folder's place of the output file, a folder of that name, and a reserved device name.
    const QString outside = scratchDir() + "/victim.hdr";
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    ASSERT_TRUE(QFile::link(outside, output + "/linked.hdr"));
    ASSERT_TRUE(QDir(output).mkdir("folder.hdr"));
    for (const char *base : {"linked", "folder", "CON"}) {
        // Overwriting is on from SetUp, so a refusal has to come from the kind of target and not
        // merely from the name being taken.
        run.batchOutputPath = QString("/x/") + base;
        run.batchHdrFormat = 1;
        // capturedLog hands back the log text, so the outcome is read from saved, which
        // writeTaskHdr resets on each call.
        const std::string log = capturedLog([&] { writeTaskHdr(0.0, 1.0); });
        EXPECT_FALSE(saved) << base;
    }
    QFile check(outside);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    EXPECT_EQ(folderEntries(output), (QStringList{"linked.hdr"}));
}

TEST_F(batchHdrSaveTest, ConversionCarriesTheChromaticitiesAndPassesTheValuesThroughTheChain)
{
    store->savingResult.hdrConvertTo = 2; // Adobe RGB
    run.batchHdrFormat = 0;
    ASSERT_TRUE(writeTaskHdr(0.0, 8.0));
    Imf::Header header;
    const std::vector<float> written = readExr(output + "/task1.exr", &header);
    ASSERT_TRUE(Imf::hasChromaticities(header));
    EXPECT_FLOAT_EQ(Imf::chromaticities(header).green.x, 0.21f);
    EXPECT_FLOAT_EQ(Imf::chromaticities(header).green.y, 0.71f);

    // The chain built here from the parts: gamma 1/2.2 device link, the input profile (sRGB, as the
    // project has no photo), linear Adobe RGB; values seen by it divided by the maximum.
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.0 / 2.2);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE chain[3] = {cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves),
                            loadIccProfile(builtinProfilePath("sRGB.icm")), createLinearRgbProfile(2)};
    // Little CMS copies what it needs, so the curve, and later the three profiles, can be released
    // before the transform is used.
    cmsFreeToneCurve(curve);
    cmsHTRANSFORM reference = cmsCreateMultiprofileTransform(chain, 3, TYPE_RGB_DBL, TYPE_RGB_DBL, 0, 0);
    for (cmsHPROFILE p : chain)
        cmsCloseProfile(p);
    ASSERT_NE(reference, nullptr);
    const std::vector<float> s = source();
    for (int i = 0; i < width * height; ++i) {
        // A source value of 16 enters the chain as 2 and its result is multiplied by 8 again. The
        // tolerance is 0.002 for results up to 1 and 0.2 percent of the value above that, since
        // this chain is built separately from the writer's.
        double rgb[3] = {s[i * 3] / 8.0, s[i * 3 + 1] / 8.0, s[i * 3 + 2] / 8.0};
        cmsDoTransform(reference, rgb, rgb, 1);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(written[i * 3 + c], rgb[c] * 8.0, 2e-3 * std::max(1.0, std::fabs(rgb[c] * 8.0)))
                << "pixel " << i << " channel " << c;
    }
    cmsDeleteTransform(reference);

    run.batchHdrFormat = 1;
    writeTaskHdr(0.0, 8.0);
    QFile hdr(output + "/task1.hdr");
    ASSERT_TRUE(hdr.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hdr.readAll().contains("PRIMARIES=0.640000 0.330000 0.210000 0.710000 0.150000 0.060000 0.312700 "
                                       "0.329000 \n"));

    // Colour management off: no conversion and no primaries.
    store->colorManagement.enabled = false;
    // hdrConvertTo is still 2 here, so the colour management switch has to win over it. readExr
    // replaces the whole header, so chromaticities of the earlier file cannot linger.
    run.batchHdrFormat = 0;
    writeTaskHdr(0.0, 8.0);
    EXPECT_EQ(readExr(output + "/task1.exr", &header), s);
    EXPECT_FALSE(Imf::hasChromaticities(header));
}

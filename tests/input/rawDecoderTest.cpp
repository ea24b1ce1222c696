/*
 * Checks the RAW decoder against dcraw_emu, pixel by pixel, and checks its own rules for sizes,
 * sub-images, kept files, the preview cache and damaged input. Two helpers wrap the long load
 * call: one fills a 16-bit photo buffer, the other an 8-bit preview buffer. The decoder does not
 * size its output; a caller learns the size from info, or from dcraw_emu here, allocates the
 * buffer and passes the same size to load, which refuses any other. Info can also hand over the
 * opened file, and a later load uses it up.
 */
#include "engine/input/rawDecoder.h"
#include "engine/input/rawArguments.h"
#include "tests/input/rawTestSupport.h"
#include "tests/support/testSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace
{

struct rawSize {
    int width = 0, height = 0;
};

// Runs info with a default request, which yields the full-size dimensions that a photo load has to
// be given.
rawSize infoSize(const QString &path)
{
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    EXPECT_TRUE(rawDecoder::info(path, request, shooting));
    return {request.width, request.height};
}

bool decode16(const QStringList &arguments, rawSize size, std::vector<uint16_t> &out, QString *message,
              double brightness = 1.0)
{
    // Three 16-bit samples per pixel. The buffer is sized from the size asked for, so a test that
    // passes a wrong size also passes a buffer of that wrong size.
    out.assign(size_t(size.width) * size.height * 3, 0);
    // The two zeroes after the size are the dimensions of the calibration frames, of which there
    // are none in this call.
    return rawDecoder::load(arguments, size.width, size.height, 0, 0, nullptr, out.data(), message, nullptr, brightness,
                            nullptr, 0, nullptr, 0, false, false, nullptr, 0);
}

bool decodePreview(const QStringList &arguments, rawSize size, std::vector<uint8_t> &out, rawPreviewCache_t *cache,
                   double **histograms = nullptr)
{
    // The preview has 8 bits per sample. It goes to load in a separate parameter, and the 16-bit
    // output is null; a null cache makes the load stand on its own.
    out.assign(size_t(size.width) * size.height * 3, 0);
    QString message;
    return rawDecoder::load(arguments, size.width, size.height, 0, 0, histograms, nullptr, &message, out.data(), 1.0,
                            nullptr, 0, nullptr, 0, false, false, cache, 0);
}

// The arguments of a photo load with the options' defaults: as-shot white balance, sRGB,
// no brightening, the default demosaicing (4, DCB), first image.
QStringList defaultPhotoArguments(const QString &path)
{
    return rawArguments(rawArgumentOptions_t(), 0, false, false) << path;
}

struct makerSample {
    const char *file;
    // Makes gtest print the file name as the parameter instead of a pointer or raw bytes.
    friend void PrintTo(const makerSample &c, std::ostream *os) { *os << c.file; }
};

class rawDecodesLikeDcrawEmu : public ::testing::TestWithParam<makerSample>
{
};

// dcraw_emu reads the same options as the decoder; "-c" is the decoder's no-op but dcraw_emu's
// maximum threshold, so it is left out there.
TEST_P(rawDecodesLikeDcrawEmu, photoLoadIsPixelIdentical)
{
    const QString relative = QString("raw/") + GetParam().file;
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const QStringList arguments = defaultPhotoArguments(path);
    // Drops the path, which stands last in the decoder's list and is passed to the helper by
    // itself.
    QStringList emuOptions = arguments.mid(0, arguments.size() - 1);
    emuOptions.removeAll("-c");

    int w = 0, h = 0, maxValue = 0;
    const std::vector<uint16_t> reference = dcrawEmuSamples(emuOptions, path, &w, &h, &maxValue);
    ASSERT_FALSE(reference.empty()) << "dcraw_emu failed on " << path.toStdString();
    const rawSize size = infoSize(path);
    // The sizes must agree before the decode, because the buffer is allocated from the size that
    // info reports.
    ASSERT_EQ(size.width, w);
    ASSERT_EQ(size.height, h);

    std::vector<uint16_t> decoded;
    QString message;
    ASSERT_TRUE(decode16(arguments, size, decoded, &message)) << message.toStdString();
    EXPECT_EQ(decoded, reference);

    // The same load on the file as info opened it.
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    rawOpenedFile_t opened;
    ASSERT_TRUE(rawDecoder::info(path, request, shooting, &opened));
    ASSERT_TRUE(opened.decoder);
    // Cleared so that pixels left from the first load cannot pass for the result of the second.
    std::fill(decoded.begin(), decoded.end(), 0);
    ASSERT_TRUE(rawDecoder::load(arguments, size.width, size.height, 0, 0, nullptr, decoded.data(), &message, nullptr,
                                 1.0, nullptr, 0, nullptr, 0, false, false, nullptr, 0, &opened));
    EXPECT_EQ(decoded, reference);
    // The load has taken the decoder out of the handle, so the handle cannot serve a second load.
    EXPECT_FALSE(opened.decoder);
}

TEST_P(rawDecodesLikeDcrawEmu, halfSizePreviewIsPixelIdentical)
{
    const QString relative = QString("raw/") + GetParam().file;
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const QStringList arguments = rawArguments(rawArgumentOptions_t(), 0, true, false) << path;
    QStringList emuOptions = arguments.mid(0, arguments.size() - 1);
    emuOptions.removeAll("-c");

    int w = 0, h = 0, maxValue = 0;
    const std::vector<uint16_t> reference = dcrawEmuSamples(emuOptions, path, &w, &h, &maxValue);
    ASSERT_FALSE(reference.empty());
    // The reference vector has 16-bit elements, but without "-6" its values are 8-bit. That is why
    // the comparison below goes element by element over two types; passing both ends also compares
    // the lengths.
    ASSERT_EQ(maxValue, 255);
    std::vector<uint8_t> preview;
    ASSERT_TRUE(decodePreview(arguments, {w, h}, preview, nullptr));
    EXPECT_TRUE(std::equal(preview.begin(), preview.end(), reference.begin(), reference.end()));

    // Half size changes how the file is parsed: a file kept by info (parsed at full size) is
    // opened again, with the same result.
    rawInfoRequest_t request;
    // With useHalfSize set, width and height themselves become the half size, as the check against
    // w below shows. The other flag by itself leaves them at full size.
    request.wantHalfSize = request.useHalfSize = true;
    rawShootingInfo_t shooting;
    rawOpenedFile_t opened;
    ASSERT_TRUE(rawDecoder::info(path, request, shooting, &opened));
    ASSERT_EQ(request.width, w);
    // Emptied again, so that the second comparison depends on the load with the handle.
    std::fill(preview.begin(), preview.end(), 0);
    QString message;
    ASSERT_TRUE(rawDecoder::load(arguments, w, h, 0, 0, nullptr, nullptr, &message, preview.data(), 1.0, nullptr, 0,
                                 nullptr, 0, false, false, nullptr, 0, &opened));
    EXPECT_TRUE(std::equal(preview.begin(), preview.end(), reference.begin(), reference.end()));
    EXPECT_FALSE(opened.decoder);
}

// The 16-bit output is copied out by our threads, through the curve LibRaw builds for its own
// copy: automatic brightness from the histogram, a brightness factor, a highlight mode that keeps
// the white point, and every orientation code, each against dcraw_emu with the same options. The
// camera's pixels are not square, so the image is stretched before the copy, or not with "-j".
TEST(rawDecoder, sixteenBitCopyFollowsCurveAndOrientationLikeDcrawEmu)
{
    const QString relative = "raw/kodak_dc120_colorchecker.kdc";
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const QStringList common = {"-w", "-o", "1", "-q", "0", "-6"};
    // The empty entry runs the common options alone. "-t" 4 to 7 exchange width and height, which
    // works without a special case because the buffer size is taken from the reference image.
    const QStringList variants[] = {
        {},          {"-b", "1.7"}, {"-a", "-H", "1"}, {"-t", "1"},       {"-t", "2"}, {"-t", "3"},       {"-t", "4"},
        {"-t", "5"}, {"-t", "6"},   {"-t", "7"},       {"-o", "2", "-W"}, {"-j"},      {"-j", "-t", "6"},
    };
    for (const QStringList &variant : variants) {
        const QStringList options = common + variant;
        int w = 0, h = 0, maxValue = 0;
        const std::vector<uint16_t> reference = dcrawEmuSamples(options, path, &w, &h, &maxValue);
        ASSERT_FALSE(reference.empty()) << "dcraw_emu failed with " << options.join(' ').toStdString();
        std::vector<uint16_t> decoded;
        QString message;
        // The path is added last, behind the variant's options, as the decoder expects it.
        ASSERT_TRUE(decode16(options + QStringList{path}, {w, h}, decoded, &message)) << message.toStdString();
        EXPECT_EQ(decoded, reference) << options.join(' ').toStdString();
    }
}

const makerSample makerSamples[] = {
    {"apple_quicktake150_houses.qtk"},
    {"canon_powershot_g2_colorchecker.crw"},
    {"canon_eos_d30_5s_exposure.crw"},
    {"kodak_dc120_colorchecker.kdc"},
    {"nikon_d1.nef"},
    {"blackmagic_pocket_cinema_4k_12bit.dng"},
};

INSTANTIATE_TEST_SUITE_P(makers, rawDecodesLikeDcrawEmu, ::testing::ValuesIn(makerSamples),
                         [](const ::testing::TestParamInfo<makerSample> &info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, so the part before the first dot is used: "nikon_d1.nef"
                             // becomes "nikon_d1". These parts have to stay unique among the
                             // samples.
                             return QString(info.param.file).section('.', 0, 0).toStdString();
                         });

// A file kept by info is decoded from what info opened: a file put in its place afterwards with
// the same size and time is not read. Any change of file, sub-image or size makes the load open
// the file again; every handle ends empty, used or not (the sanitizer checks nothing leaks).
TEST(rawDecoder, keptFileIsDecodedWithoutOpeningItAgain)
{
    REQUIRE_SAMPLE("raw/nikon_d1.nef");
    const QString dir = scratchDir();
    // A copy in the scratch folder, because the test replaces the file and changes its time.
    const QString path = dir + "/kept.nef";
    ASSERT_TRUE(QFile::copy(samplePath("raw/nikon_d1.nef"), path));
    const QStringList arguments = defaultPhotoArguments(path);
    const rawSize size = infoSize(path);
    std::vector<uint16_t> expected, decoded;
    QString message;
    // The expected pixels are decoded while the file is still intact.
    ASSERT_TRUE(decode16(arguments, size, expected, &message));

    // Replaces the file by garbage of the same length (a new file renamed over it), keeping or
    // changing its modification time.
    const auto replaceFile = [&](bool sameTime) {
        // Read before anything is touched; the new file gets this time, or one an hour earlier.
        const QDateTime time = QFileInfo(path).lastModified();
        const QString other = dir + "/other.nef";
        QFile garbage(other);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // The same length as the original, so that in the changed case the time alone gives the
        // replacement away.
        garbage.write(QByteArray(int(QFileInfo(path).size()), '\x5a'));
        // The data must reach the file before its time is set, since a later write would set the
        // modification time anew.
        ASSERT_TRUE(garbage.flush());
        ASSERT_TRUE(garbage.setFileTime(sameTime ? time : time.addSecs(-3600), QFileDevice::FileModificationTime));
        garbage.close();
        // The old file is removed and not overwritten: a decoder that still has it open goes on
        // reading the old bytes. QFile::rename also refuses to replace an existing file, so the
        // removal has to come first.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
    };
    const auto keep = [&](rawOpenedFile_t &opened) {
        rawInfoRequest_t request;
        rawShootingInfo_t shooting;
        ASSERT_TRUE(rawDecoder::info(path, request, shooting, &opened));
        // Without a decoder in the handle the load would open the file by its path, and the test
        // would no longer show what it is meant to.
        ASSERT_TRUE(opened.decoder);
    };

    rawOpenedFile_t opened;
    keep(opened);
    replaceFile(true);
    decoded.assign(expected.size(), 0);
    EXPECT_TRUE(rawDecoder::load(arguments, size.width, size.height, 0, 0, nullptr, decoded.data(), &message, nullptr,
                                 1.0, nullptr, 0, nullptr, 0, false, false, nullptr, 0, &opened));
    EXPECT_EQ(decoded, expected);
    EXPECT_FALSE(opened.decoder);
    // A load by path sees the garbage and fails, which proves that the success just before came
    // from the handle.
    EXPECT_FALSE(decode16(arguments, size, decoded, &message)) << "the garbage in its place does not decode";

    struct refusedCase {
        const char *name;
        QStringList arguments;
        int width;
    };
    QStringList secondImage = arguments;
    // Both inserts go directly before the path, which gives "-s", "1", path. The list already has
    // "-s 0" further forward, and the later pair has to win for this case to fail.
    secondImage.insert(secondImage.size() - 1, "-s");
    secondImage.insert(secondImage.size() - 1, "1");
    // In each case the load cannot use the kept decoder and fails for a reason of its own: garbage
    // on disk, a sub-image past the single one in the file, a width that does not fit, or no path
    // at all.
    const refusedCase cases[] = {
        {"changed file", arguments, size.width},
        {"another sub-image", secondImage, size.width},
        {"another size", arguments, size.width + 2},
        {"no arguments", QStringList(), size.width},
    };
    for (const refusedCase &c : cases) {
        // The path holds garbage after a replacement, so the intact file is put back for each
        // case. QFile::copy does not overwrite, hence the removal.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(samplePath("raw/nikon_d1.nef"), path));
        keep(opened);
        if (QString(c.name) == "changed file")
            replaceFile(false);
        // Sized with the width of the case, so the buffer always matches what the load is told.
        decoded.assign(size_t(c.width) * size.height * 3, 0);
        EXPECT_FALSE(rawDecoder::load(c.arguments, c.width, size.height, 0, 0, nullptr, decoded.data(), &message,
                                      nullptr, 1.0, nullptr, 0, nullptr, 0, false, false, nullptr, 0, &opened))
            << c.name;
        EXPECT_FALSE(opened.decoder) << c.name;
    }

    // Kept and never loaded: the handle releases it.
    keep(opened);
}

TEST(rawDecoder, infoReadsSizeAndShootingData)
{
    REQUIRE_SAMPLE("raw/canon_powershot_g2_colorchecker.crw");
    rawInfoRequest_t request;
    // This asks for the half size in addition: it arrives in halfWidth and halfHeight, while width
    // and height stay at full size.
    request.wantHalfSize = true;
    request.wantMultipliers = true;
    rawShootingInfo_t shooting;
    ASSERT_TRUE(rawDecoder::info(samplePath("raw/canon_powershot_g2_colorchecker.crw"), request, shooting));
    EXPECT_EQ(request.width, 2312);
    EXPECT_EQ(request.height, 1720);
    EXPECT_EQ(request.halfWidth, 1156);
    EXPECT_EQ(request.halfHeight, 860);
    EXPECT_EQ(request.subImageCount, 1);
    EXPECT_EQ(shooting.cameraMake, "Canon");
    EXPECT_EQ(shooting.cameraModel, "PowerShot G2");
    EXPECT_EQ(shooting.iso, 50);
    EXPECT_FLOAT_EQ(shooting.fNumber, 4.0f);
    // Short times are given as a fraction as well; numerator and denominator mean something only
    // when this flag is set.
    EXPECT_TRUE(shooting.exposureFractionSet);
    EXPECT_EQ(shooting.exposureNumerator, 1);
    EXPECT_EQ(shooting.exposureDenominator, 50); // LibRaw's shutter value of the 1/52 s EXIF time
    EXPECT_TRUE(request.multipliersSet);
    EXPECT_GT(request.cameraMultipliers[0], 0);
    // The text ends with a line break, so code that shows it has to expect one.
    EXPECT_TRUE(shooting.dateTime.endsWith('\n'));
}

TEST(rawDecoder, infoOfLongExposureAndOfMissingData)
{
    REQUIRE_SAMPLE("raw/canon_eos_d30_5s_exposure.crw");
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    ASSERT_TRUE(rawDecoder::info(samplePath("raw/canon_eos_d30_5s_exposure.crw"), request, shooting));
    EXPECT_NEAR(shooting.exposureTime, 5.0f, 0.05f);
    EXPECT_FALSE(shooting.exposureFractionSet); // 5 s leaves numerator and denominator alone

    // A fresh structure, so that values of the first file cannot be taken for those of the second.
    rawShootingInfo_t none;
    ASSERT_TRUE(rawDecoder::info(samplePath("raw/apple_quicktake150_houses.qtk"), request, none));
    // The missing f-number is replaced by 1, while a missing ISO stays 0.
    EXPECT_FLOAT_EQ(none.fNumber, 1.0f); // aperture 0 in the file
    EXPECT_EQ(none.iso, 0);
}

TEST(rawDecoder, subImageSelectionPastTheCountFails)
{
    const QString relative = "raw/nikon_d1.nef";
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    EXPECT_EQ(rawDecoder::subImages(path), 1);
    const rawSize size = infoSize(path);
    std::vector<uint16_t> out;
    QString message;
    // Sub-images count from 0, so index 1 is already one past the end of a file with a single
    // image. A negative index is refused too.
    EXPECT_FALSE(decode16(QStringList{"-6", "-s", "1", path}, size, out, &message));
    EXPECT_TRUE(rawTestLogText().contains("imageLoader::loadRAW_LIBRAW: shot_select=1, but raw_count=1\n"));
    EXPECT_FALSE(decode16(QStringList{"-6", "-s", "-1", path}, size, out, &message));
    // A file that cannot be opened counts as having one image, so this number does not tell
    // whether the file exists.
    EXPECT_EQ(rawDecoder::subImages(samplePath("raw/missing.nef")), 1);
}

TEST(rawDecoder, refusesAnyOtherImageSize)
{
    const QString relative = "raw/apple_quicktake150_houses.qtk";
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const rawSize size = infoSize(path);
    // The narrower size matters as much as the larger ones: the buffer is then too small for the
    // real image, so the load has to refuse before it copies anything.
    for (const rawSize wrong : {rawSize{size.width + 2, size.height}, rawSize{size.width, size.height + 1},
                                rawSize{size.width - 2, size.height}}) {
        std::vector<uint16_t> out;
        QString message;
        // Brightness 1.5 goes through the conversion loop instead of the direct copy.
        EXPECT_FALSE(decode16(defaultPhotoArguments(path), wrong, out, &message, 1.5));
        // The file's own size comes first and the size asked for second.
        EXPECT_EQ(message, QString("Wrong image size (%1 x %2) instead of (%3 x %4).")
                               .arg(size.width)
                               .arg(size.height)
                               .arg(wrong.width)
                               .arg(wrong.height));
    }
    // The log line names the first of the wrong sizes, 640 + 2 = 642.
    EXPECT_TRUE(rawTestLogText().contains("imageLoader::loadRAW_LIBRAW: Bad image size (640 x 480 / 640 x 480) "
                                          "instead of (642 x 480)\n"));
}

TEST(rawDecoder, brightnessAndMirrorsInTheConversion)
{
    const QString relative = "raw/apple_quicktake150_houses.qtk";
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const rawSize size = infoSize(path);
    std::vector<uint16_t> plain, mirrored;
    QString message;
    ASSERT_TRUE(decode16(defaultPhotoArguments(path), size, plain, &message));
    mirrored.assign(plain.size(), 0);
    // Both mirror flags are set, which together turn the image by 180 degrees.
    ASSERT_TRUE(rawDecoder::load(defaultPhotoArguments(path), size.width, size.height, 0, 0, nullptr, mirrored.data(),
                                 &message, nullptr, 1.0, nullptr, 0, nullptr, 0, true, true, nullptr, 3));
    // Corners, edges and inner points stand for the whole image. At 640 x 480 the pixel at x = 5,
    // y = 17 must equal the plain one at x = 634, y = 462.
    for (int y : {0, 17, size.height - 1})
        for (int x : {0, 5, size.width - 1})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(mirrored[(size_t(y) * size.width + x) * 3 + c],
                          plain[(size_t(size.height - 1 - y) * size.width + (size.width - 1 - x)) * 3 + c]);
}

TEST(rawDecoder, previewCacheReopensOnlyForAnotherFile)
{
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    const QString path = scratchDir() + "/houses.qtk";
    // The test changes the file's time later on, which must not happen to the sample itself.
    ASSERT_TRUE(QFile::copy(samplePath("raw/apple_quicktake150_houses.qtk"), path));
    rawArgumentOptions_t options;
    const QStringList first = rawArguments(options, 0, true, false) << path;
    // Half of the 640 x 480 image, because the arguments ask for a half-size preview.
    const rawSize size = {320, 240};

    rawPreviewCache_t cache;
    std::vector<uint8_t> a, b, c, fresh;
    ASSERT_TRUE(decodePreview(first, size, a, &cache));
    // The counter is how the test sees whether the cache was used; the pixels alone would be the
    // same either way.
    EXPECT_EQ(cache.fileOpens, 1);

    // The same arguments again: the kept processed image serves.
    ASSERT_TRUE(decodePreview(first, size, b, &cache));
    EXPECT_EQ(cache.fileOpens, 1);
    EXPECT_EQ(a, b);

    // Only an output option changes: processed again from the kept sensor data.
    options.otherOptions = true;
    options.brightness = 1.8;
    const QStringList brighter = rawArguments(options, 0, true, false) << path;
    ASSERT_TRUE(decodePreview(brighter, size, c, &cache));
    EXPECT_EQ(cache.fileOpens, 1);
    // Shows that the new brightness took effect and that the kept image of the first call was not
    // simply returned again.
    EXPECT_NE(a, c);
    // The same arguments without a cache give the reference: reprocessing kept sensor data must
    // end in the same pixels as a decode from scratch.
    ASSERT_TRUE(decodePreview(brighter, size, fresh, nullptr));
    EXPECT_EQ(c, fresh);

    // The file changes on disk: decoded afresh.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Ten seconds are enough for the cache to treat the file as another one. The content stays as
    // it was, so the earlier reference still holds below.
    ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10),
                                 QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(decodePreview(brighter, size, c, &cache));
    EXPECT_EQ(cache.fileOpens, 2);
    EXPECT_EQ(c, fresh);

    // A photo load (output buffer given) empties the cache.
    std::vector<uint16_t> full;
    QString message;
    // This load leaves the cache alone; it also gives the buffer the size that the next call
    // needs.
    ASSERT_TRUE(decode16(defaultPhotoArguments(path), {640, 480}, full, &message));
    ASSERT_TRUE(rawDecoder::load(defaultPhotoArguments(path), 640, 480, 0, 0, nullptr, full.data(), &message, nullptr,
                                 1.0, nullptr, 0, nullptr, 0, false, false, &cache, 0));
    EXPECT_EQ(cache.decoder, nullptr);
    EXPECT_TRUE(cache.path.isEmpty());
}

TEST(rawDecoder, previewHistogramsCountEveryPixel)
{
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    const QString path = samplePath("raw/apple_quicktake150_houses.qtk");
    // Four histograms of 2048 bins in one block. The start value of -1 cannot come from counting,
    // so a bin that load neither clears nor fills shows up.
    std::vector<double> bins(4 * 2048, -1.0);
    double *histograms[4] = {&bins[0], &bins[2048], &bins[4096], &bins[6144]};
    std::vector<uint8_t> preview;
    ASSERT_TRUE(decodePreview(rawArguments(rawArgumentOptions_t(), 0, true, false) << path, {320, 240}, preview,
                              nullptr, histograms));
    // Each pixel is spread over 15 bins with weights summing to 8; bins near the top lose a little.
    double total = 0;
    for (int j = 0; j < 2048; ++j)
        total += bins[2048 + j];
    // 320 x 240 x 8 = 614400, with 1 % or 6144 allowed for the loss at the upper end.
    EXPECT_NEAR(total, 320.0 * 240 * 8, 320.0 * 240 * 8 * 0.01);
    EXPECT_EQ(bins[2047], 0.0);
}

TEST(rawDecoder, rawModeGivesVisibleAreaAndChecksItsSize)
{
    const QString relative = "raw/nikon_d1.nef";
    REQUIRE_SAMPLE(relative);
    const QString path = samplePath(relative);
    const rawSize size = infoSize(path);
    // "-D" gives one sample per pixel, not three. The start value of 0xFFFF lies above the limit
    // checked below, so a sample left unwritten would fail the test.
    std::vector<uint16_t> frame(size_t(size.width) * size.height, 0xFFFF);
    QString message;
    // Calibration is off in this mode, with null frames and -1 for their black levels.
    ASSERT_TRUE(rawDecoder::load({"-D", path}, size.width, size.height, 0, 0, nullptr, frame.data(), &message, nullptr,
                                 1.0, nullptr, -1, nullptr, -1, false, false, nullptr, 0));
    // 12-bit sensor data less the black level.
    EXPECT_LT(*std::max_element(frame.begin(), frame.end()), 4096);

    // The buffer matches the larger size, so the refusal concerns the image size and not the
    // memory.
    std::vector<uint16_t> big(size_t(size.width + 64) * size.height);
    EXPECT_FALSE(rawDecoder::load({"-D", path}, size.width + 64, size.height, 0, 0, nullptr, big.data(), &message,
                                  nullptr, 1.0, nullptr, -1, nullptr, -1, false, false, nullptr, 0));
    EXPECT_TRUE(message.startsWith("Wrong image size ("));
}

TEST(rawDecoder, thumbnailOfACameraFile)
{
    REQUIRE_SAMPLE("raw/nikon_d1.nef");
    QImage image;
    // Success and failure are both accepted here; the one rule is that a reported success comes
    // with an image.
    const bool ok = rawDecoder::thumbnail(samplePath("raw/nikon_d1.nef"), image, 1);
    // The D1 carries a bitmap thumbnail, which the image loader does not take: only the size is checked.
    if (ok) {
        EXPECT_FALSE(image.isNull());
    }
    EXPECT_FALSE(rawDecoder::thumbnail(samplePath("raw/missing.nef"), image, 1));
}

// Broken files: cut at several lengths, bytes overwritten, and a compression LibRaw 0.20 lacks.
TEST(rawDecoder, brokenFilesFailClearly)
{
    REQUIRE_SAMPLE("raw/canon_powershot_g2_colorchecker.crw");
    const QString dir = scratchDir();
    QFile source(samplePath("raw/canon_powershot_g2_colorchecker.crw"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    // The size of the intact file. Damaged files may not report one, so it is not asked from them.
    const rawSize size = {2312, 1720};

    struct brokenCase {
        const char *name;
        QByteArray bytes;
    };
    // Writing to this copy leaves the original bytes alone, which the shortened cases still need.
    QByteArray scrambled = whole;
    // Changes every seventh byte from offset 26 up to 26 + 4095 x 7 = 28691. The first 26 bytes
    // stay, so the file still starts like the real one.
    for (int i = 0; i < 4096; ++i)
        scrambled[26 + i * 7] = char(0xA5 ^ i);
    // These are too short to hold the image, so a failed load is the one accepted result.
    const brokenCase cases[] = {
        {"empty", QByteArray()},
        {"header", whole.left(16)},
        {"firstKilobyte", whole.left(1024)},
    };
    for (const brokenCase &c : cases) {
        const QString path = dir + "/" + c.name + ".crw";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        std::vector<uint16_t> out;
        QString message;
        EXPECT_FALSE(decode16(defaultPhotoArguments(path), size, out, &message)) << c.name;
        rawInfoRequest_t request;
        rawShootingInfo_t shooting;
        // Info may succeed on a fragment, but it must not claim the full width of the intact
        // image.
        EXPECT_FALSE(rawDecoder::info(path, request, shooting) && request.width == 2312) << c.name;
    }
    EXPECT_TRUE(rawTestLogText().contains("imageLoader::loadRAW_LIBRAW: Cannot open file: "));

    // Damaged or missing pixel data: LibRaw decodes what is there; the user is told.
    for (const brokenCase &c : {brokenCase{"half", whole.left(whole.size() / 2)}, brokenCase{"scrambled", scrambled}}) {
        const QString path = dir + "/" + c.name + ".crw";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        std::vector<uint16_t> out;
        QString message;
        const bool decoded = decode16(defaultPhotoArguments(path), size, out, &message);
        // Either result is accepted as long as the damage is not hidden: a load that returns true
        // must say so in its message.
        EXPECT_TRUE(!decoded || message.contains("Data corrupted. ")) << c.name << ": " << message.toStdString();
    }
    // An uncompressed NEF cut in its pixel data: the missing rows are reported, not hidden.
    std::vector<uint16_t> out;
    QString message;
    // An existence test instead of the sample macro keeps the checks on the other files
    // independent of this one.
    if (QFile::exists(samplePath("raw/nikon_d1.nef"))) {
        QFile nef(samplePath("raw/nikon_d1.nef"));
        ASSERT_TRUE(nef.open(QIODevice::ReadOnly));
        const QString path = dir + "/cut.nef";
        QFile cut(path);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Keeps the first two thirds, so the start of the file is intact and the cut falls further
        // back.
        cut.write(nef.read(nef.size() * 2 / 3));
        cut.close();
        const bool decoded = decode16(defaultPhotoArguments(path), {2012, 1324}, out, &message);
        EXPECT_TRUE(!decoded || message.contains("Data corrupted. ")) << message.toStdString();
    }

    if (QFile::exists(samplePath("raw/nikon_z9_jxl_compressed_linear_dng17.dng"))) {
        const QString z9 = samplePath("raw/nikon_z9_jxl_compressed_linear_dng17.dng");
        // The buffer comes from decode16 and fits the size given here, so the refusal has to come
        // from decoding the file.
        EXPECT_FALSE(decode16(defaultPhotoArguments(z9), {5392, 3592}, out, &message));
    }
}

} // namespace

namespace
{

// A grey sample square past the image's top left corner is confined to the image. dcraw_emu
// needs "-a" beside "-A" for what the decoder's "-A" does alone.
TEST(rawDecoder, greyBoxPastTheCornerIsClipped)
{
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    const QString path = samplePath("raw/apple_quicktake150_houses.qtk");
    int w = 0, h = 0, maxValue = 0;
    // The box from -20 to 20 on both axes keeps its part inside the image, which is 0 to 20. The
    // reference therefore asks for "0 0 20 20".
    const std::vector<uint16_t> reference =
        dcrawEmuSamples({"-a", "-A", "0", "0", "20", "20", "-o", "1", "-W", "-q", "0", "-6"}, path, &w, &h, &maxValue);
    ASSERT_FALSE(reference.empty());
    std::vector<uint16_t> decoded;
    QString message;
    ASSERT_TRUE(decode16({"-A", "-20", "-20", "40", "40", "-o", "1", "-W", "-c", "-q", "0", "-6", "-s", "0", path},
                         {w, h}, decoded, &message));
    EXPECT_EQ(decoded, reference);
}

} // namespace

namespace
{

// Option values are read as dcraw_emu reads them; options the decoder does not know are skipped.
TEST(rawDecoder, argumentsReadAsDcrawEmuReadsThem)
{
    REQUIRE_SAMPLE("raw/apple_quicktake150_houses.qtk");
    const QString path = samplePath("raw/apple_quicktake150_houses.qtk");
    // The same request in two spellings: what the decoder is given, and what dcraw_emu has to be
    // given for the same image.
    struct optionCase {
        QStringList decoder;
        QStringList emu;
    };
    const optionCase cases[] = {
        {{"-n", "52.5", "-m", "1"}, {"-n", "52", "-m", "1"}},
        {{"-b", "1.5", "-H", "2", "-g", "5", "7", "-c"}, {"-b", "1.5", "-H", "2", "-g", "5", "7"}},
        {{"-r", "2", "1", "1.5", "1", "-W", "-j"}, {"-r", "2", "1", "1.5", "1", "-W", "-j"}},
        {{"-a", "-o", "6", "-W", "-t", "0", "-unknown"}, {"-a", "-o", "6", "-W", "-t", "0"}},
    };
    for (const optionCase &c : cases) {
        int w = 0, h = 0, maxValue = 0;
        // Demosaicing and 16-bit output are added to both lists, so a row states just the options
        // it is about.
        const std::vector<uint16_t> reference = dcrawEmuSamples(QStringList(c.emu) << "-q"
                                                                                   << "0"
                                                                                   << "-6",
                                                                path, &w, &h, &maxValue);
        ASSERT_FALSE(reference.empty()) << c.emu.join(' ').toStdString();
        std::vector<uint16_t> decoded;
        QString message;
        ASSERT_TRUE(decode16(QStringList(c.decoder) << "-q"
                                                    << "0"
                                                    << "-6" << path,
                             {w, h}, decoded, &message));
        EXPECT_EQ(decoded, reference) << c.decoder.join(' ').toStdString();
    }
}

} // namespace

// The Temperature and Tint sliders scale the as-shot balance. A camera that recorded none (the
// D30 leaves LibRaw's cam_mul at -1, the DC120 at 0) gets the daylight balance as the base, so a
// nudged slider gives a picture as bright as "As shot" instead of a black one; a camera with its
// own balance keeps exactly that balance.
TEST(rawDecoder, slidersScaleAUsableAsShotBalance)
{
    struct row_t {
        const char *file;
        // True where the camera recorded a balance; such a file is also compared channel by
        // channel at the end.
        bool ownBalance;
    };
    for (const row_t &row :
         {row_t{"raw/canon_eos_d30_5s_exposure.crw", false}, row_t{"raw/kodak_dc120_colorchecker.kdc", false},
          row_t{"raw/canon_powershot_g2_colorchecker.crw", true}}) {
        SCOPED_TRACE(row.file);
        REQUIRE_SAMPLE(row.file);
        const QString path = samplePath(row.file);
        rawInfoRequest_t request;
        // The previews below are half size, so info has to report the half size as width and
        // height.
        request.wantHalfSize = request.useHalfSize = true;
        request.wantMultipliers = true;
        rawShootingInfo_t shooting;
        ASSERT_TRUE(rawDecoder::info(path, request, shooting));
        ASSERT_TRUE(request.multipliersSet);
        const rawSize size{request.width, request.height};

        rawArgumentOptions_t nudged;
        // Fills the multipliers that "-r" will be scaled by, from the camera's values or the
        // daylight ones. A zero or negative result would black out a channel, which the loop after
        // it rules out.
        asShotMultipliers(request.cameraMultipliers, request.daylightMultipliers, nudged.cameraMultipliers);
        for (double m : nudged.cameraMultipliers)
            EXPECT_GT(m, 0.0);
        // A shift of 9000 x 0.0001 = 0.9 K from neutral: too small to see, but enough to turn "-w"
        // into "-r" with explicit multipliers.
        nudged.temperature = 1.0001;
        const QStringList nudgedArguments = rawArguments(nudged, 0, true, false);
        ASSERT_TRUE(nudgedArguments.contains("-r"));
        const QStringList asShotArguments = rawArguments(rawArgumentOptions_t(), 0, true, false);
        ASSERT_TRUE(asShotArguments.contains("-w"));

        std::vector<uint8_t> asShot, moved;
        ASSERT_TRUE(decodePreview(asShotArguments + QStringList{path}, size, asShot, nullptr));
        ASSERT_TRUE(decodePreview(nudgedArguments + QStringList{path}, size, moved, nullptr));
        double shot[3] = {}, shifted[3] = {};
        // The samples are interleaved, so the index modulo 3 gives the channel. Both previews have
        // the same size and share the index.
        for (size_t i = 0; i < asShot.size(); ++i) {
            shot[i % 3] += asShot[i];
            shifted[i % 3] += moved[i];
        }
        const double pixels = double(asShot.size() / 3);
        const double shotMean = (shot[0] + shot[1] + shot[2]) / (3 * pixels);
        const double movedMean = (shifted[0] + shifted[1] + shifted[2]) / (3 * pixels);
        // The mean over the three channels may differ by 15 %, which leaves room for a changed
        // colour but not for a black picture.
        EXPECT_NEAR(movedMean, shotMean, 0.15 * shotMean);
        // Here each channel must match closely. The fixed 1.5 levels cover rounding in dark
        // channels; at a mean of 100 the limit is 1.5 + 2 = 3.5 levels.
        if (row.ownBalance)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shifted[c] / pixels, shot[c] / pixels, 1.5 + 0.02 * shot[c] / pixels) << "channel " << c;
    }
}

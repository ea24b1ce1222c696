/*
 * Checks the correction of sensor data by flat and dark frames, the loading of such frames from
 * RAW, TIFF and FITS files, and the making of master frames. Small buffers with hand-worked values
 * cover the arithmetic, while sample files and frames written to a scratch folder cover the file
 * side. The RAW path divides by the flat first and then takes off the dark; the FITS path works
 * the other way round. A master frame is accumulated, averaged and written as TIFF, then read back
 * with ImageMagick and exiftool, so that the project's own reader is not what vouches for the
 * writer.
 */
#include "engine/input/calibFrameMakerCore.h"
#include "engine/input/calibrationFrames.h"
#include "engine/input/decoderPixelLoops.h"
#include "engine/input/rawDecoder.h"
#include "engine/output/tiffWriter.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{

// ---- RAW-path arithmetic, one 2 x 2 block, black 100, maximum 16000 ----

struct calibrationCase {
    const char *name;
    int raw;     // sensor value at position 0
    int flat;    // flat sample, -1: no flat frame
    // The divisor is (flat - flatBlack) / (flatMax - flatBlack). With flat 60, flatMax 110 and
    // flatBlack 10 it is 50 / 100 = 0.5.
    int flatMax; // reference value of position 0
    int flatBlack;
    int dark; // dark sample, -1: no dark frame
    int darkBlack;
    // The flat acts on the signal above the black level of 100: (600 - 100) / 0.5 + 100 = 1100.
    // The result is kept between black and the maximum before the dark is taken off, and the dark
    // may then bring it down to 0, below black.
    int expected;
    friend void PrintTo(const calibrationCase &c, std::ostream *os) { *os << c.name; }
};

class rawCalibrationTable : public ::testing::TestWithParam<calibrationCase>
{
};

TEST_P(rawCalibrationTable, correctsTheSample)
{
    const calibrationCase &c = GetParam();
    // The four positions of the block hold the same value, so one expected number serves for
    // whichever position is checked.
    std::vector<uint16_t> raw(4, uint16_t(c.raw));
    rawSensorData_t sensor;
    sensor.raw = raw.data();
    sensor.rawWidth = sensor.rawHeight = 2;
    sensor.black = 100;
    sensor.maximum = 16000;
    // The -1 that marks an absent frame is raised to 0 because it would turn into 65535 as an
    // unsigned sample. The frame's pointer is null in that case, so the buffer itself goes unused.
    const std::vector<uint16_t> flat(4, uint16_t(std::max(0, c.flat)));
    const std::vector<uint16_t> dark(4, uint16_t(std::max(0, c.dark)));
    const int maxima[4] = {c.flatMax, c.flatMax, c.flatMax, c.flatMax};
    applyRawCalibration(sensor, 2, 2, {c.flat >= 0 ? flat.data() : nullptr, c.flatBlack}, maxima,
                        {c.dark >= 0 ? dark.data() : nullptr, c.darkBlack}, 2);
    // The first and last positions are checked, which lie in different rows and columns of the
    // block.
    EXPECT_EQ(raw[0], c.expected);
    EXPECT_EQ(raw[3], c.expected);
}

// Where the order matters the last row decides it: dividing first gives 500 / 0.5 + 100 - 100 =
// 1000, while taking off the dark first would give 400 / 0.5 + 100 = 900. In the row that is cut,
// the division alone would reach 15900 / 0.5 + 100 = 31900.
const calibrationCase calibrationCases[] = {
    {"flatFactorExactly5PercentDividesNothing", 600, 5, 100, 0, -1, 0, 600},
    {"flatFactorJustAbove5PercentDivides", 600, 501, 10000, 0, -1, 0, 10080}, // 500 / 0.0501 + 100
    {"flatHalfDoubles", 600, 50, 100, 0, -1, 0, 1100},
    {"flatBlackComesOffBothSides", 600, 60, 110, 10, -1, 0, 1100},
    {"belowBlackBecomesBlack", 50, 50, 100, 0, -1, 0, 100},
    {"belowBlackBecomesBlackUndivided", 50, 1, 100, 0, -1, 0, 100},
    {"aboveMaximumIsCut", 16000, 50, 100, 0, -1, 0, 16000},
    {"flatWithoutSignalDividesNothing", 600, 7, 7, 7, -1, 0, 600}, // 0 / 0
    {"darkSubtracted", 600, -1, 0, 0, 150, 0, 450},
    {"darkBelowItsBlackSubtractsNothing", 600, -1, 0, 0, 5, 10, 600},
    {"darkLargerThanSampleGivesZero", 600, -1, 0, 0, 700, 0, 0},
    {"darkBlackComesOffTheDark", 600, -1, 0, 0, 150, 50, 500},
    {"flatFirstThenDark", 600, 50, 100, 0, 100, 0, 1000},
};

INSTANTIATE_TEST_SUITE_P(cases, rawCalibrationTable, ::testing::ValuesIn(calibrationCases),
                         [](const ::testing::TestParamInfo<calibrationCase> &info) { return info.param.name; });

// Frames of exactly their size: a read past the last half block is caught by the sanitizer.
TEST(rawCalibration, oddVisibleSizeStaysInsideTheFrames)
{
    // The visible area is 5 x 3 inside an 8 x 7 sensor, with an even margin of 2 at the top and
    // left. Both visible sides are odd, so the last column and the last row have half a block
    // each.
    const int rawWidth = 8, rawHeight = 7, width = 5, height = 3, top = 2, left = 2;
    std::vector<uint16_t> raw(size_t(rawWidth) * rawHeight, 1000);
    rawSensorData_t sensor{raw.data(), rawWidth, rawHeight, top, left, 0, 65535};
    std::vector<uint16_t> flat(size_t(width) * height, 50), dark(size_t(width) * height, 10);
    // Raising this one sample makes the reference of position 0 twice its other samples. The
    // remaining positions have a reference of 50 and so a factor of 1.
    flat[0] = 100; // position 0's reference
    int maxima[4];
    flatFrameMaxima(flat.data(), width, height, maxima);
    EXPECT_EQ(maxima[0], 100);
    EXPECT_EQ(maxima[1], 50);
    applyRawCalibration(sensor, width, height, {flat.data(), 0}, maxima, {dark.data(), 0}, 3);
    for (int y = 0; y < rawHeight; ++y)
        for (int x = 0; x < rawWidth; ++x) {
            // The frames cover the visible area alone, so a sensor sample at (x, y) belongs to the
            // frame sample at (x - left, y - top), and samples in the margins must keep their
            // 1000.
            const bool visible = y >= top && y < top + height && x >= left && x < left + width;
            const int fx = x - left, fy = y - top;
            int expected = 1000;
            // Position 0 repeats at even columns and rows: 1000 / (50 / 100) - 10 = 1990. At the
            // raised sample itself the factor is 100 / 100, which gives 990 like the other
            // positions.
            if (visible)
                expected = (fx % 2 == 0 && fy % 2 == 0 && !(fx == 0 && fy == 0) ? 2000 : 1000) - 10;
            EXPECT_EQ(raw[size_t(y) * rawWidth + x], expected) << x << "," << y;
        }
}

TEST(rawCalibration, oddMarginGetsTheDarkFrameOnly)
{
    std::vector<uint16_t> raw(4 * 5, 1000);
    // One margin row on top of a 4 x 4 visible area. The odd margin shifts the rows of the 2 x 2
    // pattern against the frame, and a flat division would show as 1990 instead of 990.
    rawSensorData_t sensor{raw.data(), 4, 5, 1, 0, 0, 65535};
    std::vector<uint16_t> flat(4 * 4, 50), dark(4 * 4, 10);
    const int maxima[4] = {100, 100, 100, 100};
    applyRawCalibration(sensor, 4, 4, {flat.data(), 0}, maxima, {dark.data(), 0}, 2);
    EXPECT_EQ(raw[0], 1000); // outside the visible area
    EXPECT_EQ(raw[4], 990);  // no flat division with an odd top margin
    EXPECT_EQ(raw[19], 990);
}

TEST(rawCalibration, decoderRefusesFramesOfAnotherSize)
{
    REQUIRE_SAMPLE("raw/nikon_d1.nef");
    const QString path = samplePath("raw/nikon_d1.nef");
    const int width = 2012, height = 1324;
    const QStringList arguments = {"-w", "-o", "1", "-W", "-q", "0", "-6", "-s", "0", path};
    // Three samples per pixel in the output, but one per pixel in a calibration frame, which is
    // why the frames below are sized without the factor 3.
    std::vector<uint16_t> plain(size_t(width) * height * 3), calibrated(plain.size());
    QString message;
    // The reference load has no frames, so it passes null for both and 0 x 0 as their size.
    ASSERT_TRUE(rawDecoder::load(arguments, width, height, 0, 0, nullptr, plain.data(), &message, nullptr, 1.0, nullptr,
                                 0, nullptr, 0, false, false, nullptr, 0));

    // A zero dark frame of the right size changes nothing.
    std::vector<uint16_t> dark(size_t(width) * height, 0);
    ASSERT_TRUE(rawDecoder::load(arguments, width, height, width, height, nullptr, calibrated.data(), &message, nullptr,
                                 1.0, nullptr, 0, dark.data(), 0, false, false, nullptr, 0));
    EXPECT_EQ(plain, calibrated);

    // Frames of another visible size are refused before they are read.
    for (const auto &size : {std::pair<int, int>{width - 2, height}, {width, height + 2}, {height, width}}) {
        std::vector<uint16_t> frame(size_t(size.first) * size.second, 0);
        EXPECT_FALSE(rawDecoder::load(arguments, width, height, size.first, size.second, nullptr, calibrated.data(),
                                      &message, nullptr, 1.0, frame.data(), 0, nullptr, 0, false, false, nullptr, 0));
        EXPECT_EQ(message, "Failed to prepare the calibration frame!");
    }
}

TEST(rawCalibration, rawFrameFileSide)
{
    REQUIRE_SAMPLE("raw/nikon_d1.nef");
    // 2012 x 1324 is the visible size of the D1 file. The loader takes the size from its caller
    // and does not adapt to the file.
    std::vector<uint16_t> frame(size_t(2012) * 1324, 7);
    QString message;
    EXPECT_TRUE(loadRawCalibrationFrame(samplePath("raw/nikon_d1.nef"), 2012, 1324, frame.data(),
                                        "rawLoadOptions::makeDarkFrameInBuffer", &message));
    // A frame that cannot be read leaves a zeroed buffer and the failure text.
    std::vector<uint16_t> wrong(size_t(3000) * 1324, 7);
    EXPECT_FALSE(loadRawCalibrationFrame(samplePath("raw/nikon_d1.nef"), 3000, 1324, wrong.data(),
                                         "rawLoadOptions::makeDarkFrameInBuffer", &message));
    EXPECT_EQ(message, "Failed to prepare the calibration frame!");
    EXPECT_EQ(*std::max_element(wrong.begin(), wrong.end()), 0);
    // No such files are there to be read, so the suffix decides, and upper case counts as well.
    EXPECT_EQ(calibrationFileKindOfPath("/a/b.TIFF"), calibrationFileTiff);
    EXPECT_EQ(calibrationFileKindOfPath("/a/b.fts"), calibrationFileFits);
    EXPECT_EQ(calibrationFileKindOfPath("/a/b.cr2"), calibrationFileRaw);
}

TEST(rawCalibration, framesOfOtherKindsAreRefusedNotDecodedAsRaw)
{
    // Real files of kinds that are no calibration frame: each is refused as a bad format, the
    // buffer is cleared and the failure text given; none reaches the RAW decoder.
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    REQUIRE_SAMPLE("hdr/vips_sample_rle.hdr");
    REQUIRE_SAMPLE("hdr/openexr_Desk_half_piz.exr");
    const QString dir = scratchDir();
    const QStringList others{samplePath("exif/Canon_40D.jpg"), samplePath("hdr/vips_sample_rle.hdr"),
                             samplePath("hdr/openexr_Desk_half_piz.exr"), writeScratchFile("frame.xyz", "text")};
    for (const QString &path : others) {
        EXPECT_EQ(calibrationFileKindOfPath(path), calibrationFileOther) << path.toStdString();
        // Filled with 9 so that the zeroes expected after the refusal must come from the loader.
        std::vector<uint16_t> frame(16, 9);
        QString message;
        EXPECT_FALSE(
            loadRawCalibrationFrame(path, 4, 4, frame.data(), "rawLoadOptions::makeDarkFrameInBuffer", &message))
            << path.toStdString();
        EXPECT_EQ(message, "Failed to prepare the calibration frame!");
        EXPECT_EQ(*std::max_element(frame.begin(), frame.end()), 0);
    }
    // A TIFF frame is known by its content, whatever its name.
    const std::vector<uint16_t> grey = {1, 2, 3, 4};
    ASSERT_TRUE(writeTiff16(dir + "/frame.dat", 2, 2, 1, grey.data()));
    EXPECT_EQ(calibrationFileKindOfPath(dir + "/frame.dat"), calibrationFileTiff);
}

TEST(rawCalibration, tiffAndFitsFrameFiles)
{
    // A grey 16-bit frame and an RGB one from the TIFF writer: the first sample of each pixel is taken.
    const QString dir = scratchDir();
    const std::vector<uint16_t> grey = {1, 2, 3, 4, 5, 6};
    // The samples of a pixel differ by one and those of neighbouring pixels by ten, so a wrong
    // channel (11, 21, ...) or a missing step between pixels (10, 11, 12, ...) can be told apart.
    const std::vector<uint16_t> rgb = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    ASSERT_TRUE(writeTiff16(dir + "/grey.tif", 3, 2, 1, grey.data()));
    ASSERT_TRUE(writeTiff16(dir + "/rgb.tiff", 3, 2, 3, rgb.data()));
    std::vector<uint16_t> frame(6, 7);
    QString message;
    ASSERT_TRUE(loadRawCalibrationFrame(dir + "/grey.tif", 3, 2, frame.data(), "test", &message));
    EXPECT_EQ(frame, grey);
    ASSERT_TRUE(loadRawCalibrationFrame(dir + "/rgb.tiff", 3, 2, frame.data(), "test", &message));
    EXPECT_EQ(frame, (std::vector<uint16_t>{10, 20, 30, 40, 50, 60}));
    // A frame of another size is refused and leaves a zeroed buffer, smaller or larger.
    std::vector<uint16_t> other(8, 7);
    // The buffer has the size asked for, 4 x 2 = 8 samples, not that of the file, and the whole of
    // it has to be cleared.
    EXPECT_FALSE(loadRawCalibrationFrame(dir + "/grey.tif", 4, 2, other.data(), "test", &message));
    EXPECT_EQ(other, std::vector<uint16_t>(8, 0));
    EXPECT_FALSE(loadCalibrationImageFile(dir + "/grey.tif", calibrationFileTiff, 2, 2, other.data()));

    // The TIFF checks stand before this line, so they do not depend on the FITS sample.
    REQUIRE_SAMPLE("fits/eso_midas_dss_test1_int16.fits");
    const QString fits = samplePath("fits/eso_midas_dss_test1_int16.fits");
    std::vector<uint16_t> fitsFrame(size_t(177) * 177, 0);
    ASSERT_TRUE(loadCalibrationImageFile(fits, calibrationFileFits, 177, 177, fitsFrame.data()));
    EXPECT_GT(*std::max_element(fitsFrame.begin(), fitsFrame.end()), 0);
    // One column less than the file has: the buffer would be large enough, yet the size must match
    // exactly.
    EXPECT_FALSE(loadCalibrationImageFile(fits, calibrationFileFits, 176, 177, fitsFrame.data()));
}

TEST(rawCalibration, mismatchTests)
{
    // 60 / 62 is about 0.968, a difference of roughly 3 %, while 60 / 70 in the next line is about
    // 14 % off.
    EXPECT_FALSE(darkFrameMismatch(1.0f / 60, 100, 1.0f / 62, 100)); // within 5 %
    EXPECT_TRUE(darkFrameMismatch(1.0f / 60, 100, 1.0f / 70, 100));
    // Equal exposure times, so the ISO value alone causes the mismatch.
    EXPECT_TRUE(darkFrameMismatch(30, 800, 30, 400));
    // The photo loader warns at any difference, the 1/62 s photo included.
    EXPECT_TRUE(darkFrameDiffers(1.0f / 60, 100, 1.0f / 62, 100));
    EXPECT_TRUE(darkFrameDiffers(30, 800, 30, 400));
    EXPECT_FALSE(darkFrameDiffers(1.0f / 60, 100, 1.0f / 60, 100));
    // Flat frames are compared by f-number, not by exposure time or ISO.
    EXPECT_FALSE(flatFrameMismatch(8, 8));
    EXPECT_TRUE(flatFrameMismatch(8, 5.6f));
}

TEST(rawCalibration, fitsPathArithmetic)
{
    // Without the lower limit of 1 a black flat would give a mean of 0, and the ratio of flat to
    // mean would be 0 / 0.
    const std::vector<uint16_t> dim(16, 0);
    EXPECT_EQ(fitsFlatMean(dim.data(), dim.size()), 1.0); // a mean below 1 counts as 1
    const std::vector<uint16_t> flat = {100, 300};
    const double mean = fitsFlatMean(flat.data(), flat.size());
    EXPECT_EQ(mean, 200.0);
    // Pixels of three samples with two in use: (100 + 300 + 500 + 700) / 4.
    const std::vector<uint16_t> strided = {100, 300, 9999, 500, 700, 9999};
    // The arguments after the data are the number of pixels, the samples in use per pixel and the
    // distance between pixels. The 9999 in the third place must not enter the mean, and no pixels
    // at all give 1 as well.
    EXPECT_EQ(fitsFlatMean(strided.data(), 2, 2, 3), 400.0);
    EXPECT_EQ(fitsFlatMean(strided.data(), 0, 2, 3), 1.0);
    // The arguments are sample, dark, flat and mean, with -1 for an absent frame. The dark comes
    // off first: dividing first would give 1000 x 200 / 100 - 200 = 1800.
    EXPECT_EQ(calibrateFitsSample(1000, 200, 100, mean), 1600.0); // (1000 - 200) x 200 / 100
    // 100 - 200 is held at 0, since a negative value has no place in an unsigned 16-bit sample.
    EXPECT_EQ(calibrateFitsSample(100, 200, -1, mean), 0.0);
    EXPECT_EQ(calibrateFitsSample(1000, -1, 10, mean), 1000.0); // 10 / 200 = 0.05: not divided
    // 60000 x 200 / 100 = 120000 is cut to the largest 16-bit value.
    EXPECT_EQ(calibrateFitsSample(60000, -1, 100, mean), 65535.0);
}

// ---- master frame ----

struct masterCase {
    const char *name;
    std::vector<int> frames; // one sample value per frame
    // Subtracted from each frame before it is added to the sum; 0 stands for no master dark.
    int masterDark;
    int expected;
};

TEST(masterFrame, accumulateAndAverageTable)
{
    // In the second row 90 counts as 0, so the average is (0 + 20) / 2 = 10; with signed
    // differences it would be 5. The last row sums to 196605, too much for 16 bits but exact in a
    // float.
    const masterCase cases[] = {
        {"biasSubtractedThenTruncated", {100, 101, 103}, 100, 1}, // (0 + 1 + 3) / 3
        {"belowTheMasterDarkCountsZero", {90, 120}, 100, 10},
        {"noMasterDark", {7, 8}, 0, 7},
        {"fullRange", {65535, 65535, 65535}, 0, 65535},
    };
    for (const masterCase &c : cases) {
        // The sum has to start at zero and lives across the frames of a case; the average is taken
        // once, after the last frame.
        std::vector<float> sum(5, 0.0f);
        const std::vector<uint16_t> dark(5, uint16_t(c.masterDark));
        for (int value : c.frames) {
            const std::vector<uint16_t> frame(5, uint16_t(value));
            accumulateMasterFrame(sum.data(), frame.data(), dark.data(), 5, 2);
        }
        std::vector<uint16_t> result(5);
        averageMasterFrame(sum.data(), result.data(), 5, int(c.frames.size()), 3);
        // The last of the five samples is checked. It would keep its initial 0 if a loop stopped
        // early, and no case expects 0.
        EXPECT_EQ(result[4], c.expected) << c.name;
    }
}

TEST(masterFrame, fileNames)
{
    // A dark frame's name leaves out the f-number that is passed in, while the other two kinds
    // carry it. The exposure time is rounded to three decimals, so 1/250 s appears as 0.004.
    EXPECT_EQ(masterFrameFileName(masterFrameDark, 12, 800, 30, 2.8f), "masterDark_n12_ISO800_exp-30.000.tif");
    EXPECT_EQ(masterFrameFileName(masterFrameFlat, 8, 100, 1.0f / 250, 8), "masterFlat_n8_ISO100_exp-0.004_f8.0.tif");
    EXPECT_EQ(masterFrameFileName(masterFrameGeneral, 3, 200, 0.5f, 5.6f),
              "masterCalibrationFrame_n3_ISO200_exp-0.500_f5.6.tif");
}

std::vector<uint16_t> readBackGrey16(const QString &tiff, int width, int height)
{
    // ImageMagick reads the written TIFF back as raw little-endian 16-bit grey samples.
    QProcess convert;
    convert.start("convert", {tiff, "-depth", "16", "-endian", "LSB", "gray:-"});
    // A timeout or a wrong amount of data gives an empty vector, so callers check the size before
    // they index into it.
    if (!convert.waitForFinished(60000))
        return {};
    const QByteArray data = convert.readAllStandardOutput();
    if (data.size() != qint64(width) * height * 2)
        return {};
    std::vector<uint16_t> samples(size_t(width) * height);
    // The bytes were asked for with the low byte first, which is the order in memory on a
    // little-endian host. The size check above keeps this copy within the vector.
    std::memcpy(samples.data(), data.constData(), size_t(data.size()));
    return samples;
}

QString exiftoolTag(const QString &file, const QString &tag)
{
    QProcess exiftool;
    // "-s3" prints the bare value without the tag name, and the trim takes off the line end. If
    // exiftool does not run, the result is an empty string.
    exiftool.start("exiftool", {"-s3", "-" + tag, file});
    exiftool.waitForFinished(60000);
    return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
}

TEST(masterFrame, madeFromRawFramesReadsBackWithTheFirstFramesTags)
{
    REQUIRE_SAMPLE("raw/nikon_d1.nef");
    REQUIRE_SAMPLE("raw/kodak_dc120_colorchecker.kdc");
    const QString nef = samplePath("raw/nikon_d1.nef");
    const int width = 2012, height = 1324;
    const size_t count = size_t(width) * height;
    // The same file read once through the master frame loader is the reference for the averaged
    // result below.
    std::vector<uint16_t> single(count);
    ASSERT_TRUE(loadMasterFrameInput(nef, masterFrameRaw, width, height, single.data()));

    const QString dir = scratchDir();
    // A master bias of 50 everywhere, written by the TIFF writer and given through the loader.
    masterFrameJob_t job;
    // Three equal frames make the average equal to one of them, so the result can be worked out
    // sample by sample: 3 x (s - 50) / 3 = s - 50, or 0 where s is at most 50.
    job.frames = QStringList{nef, nef, nef};
    job.width = width;
    job.height = height;
    job.masterDarkPath = dir + "/bias.tif";
    job.resultPath = dir + "/" + masterFrameFileName(masterFrameDark, 3, 200, 1.0f / 250, 7.6f);
    const std::vector<uint16_t> bias(count, 50);
    ASSERT_TRUE(writeTiff16(job.masterDarkPath, width, height, 1, bias.data()));
    std::vector<int> progress;
    QString failed;
    // The last callback reports the number of frames done, counted from 1.
    ASSERT_EQ(makeMasterFrame(job, &failed, {}, {}, {}, [&](int j) { progress.push_back(j); }), masterFrameWritten);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));

    const std::vector<uint16_t> master = readBackGrey16(job.resultPath, width, height);
    // This has to hold before the loop indexes the result. In the loop ASSERT stops at the first
    // wrong sample instead of reporting up to 2.6 million of them.
    ASSERT_EQ(master.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(master[i], single[i] > 50 ? single[i] - 50 : 0) << i;
    EXPECT_EQ(exiftoolTag(job.resultPath, "Make"), "NIKON CORPORATION");
    EXPECT_EQ(exiftoolTag(job.resultPath, "Model"), "NIKON D1");
    EXPECT_EQ(exiftoolTag(job.resultPath, "ISO"), exiftoolTag(nef, "ISO"));
    EXPECT_EQ(exiftoolTag(job.resultPath, "BitsPerSample"), "16");

    // A smaller frame of another camera cannot be read at this size: no master frame, the file is named.
    masterFrameJob_t mixed = job;
    mixed.frames = QStringList{nef, samplePath("raw/kodak_dc120_colorchecker.kdc")};
    // A path of its own, because the first master frame already exists at the old one and would
    // spoil the check that nothing was written.
    mixed.resultPath = dir + "/mixed.tif";
    EXPECT_EQ(makeMasterFrame(mixed, &failed), masterFrameLoadFailed);
    EXPECT_EQ(failed, mixed.frames[1]);
    EXPECT_FALSE(QFile::exists(mixed.resultPath));

    // A row that is neither RAW nor FITS ends the run without a message, whatever its suffix.
    for (const QString &other :
         {dir + "/notes", samplePath("exif/Canon_40D.jpg"), samplePath("hdr/vips_sample_rle.hdr")}) {
        // The good frame comes first, so the wrong kind is met in the second row of the list.
        mixed.frames = QStringList{nef, other};
        EXPECT_EQ(makeMasterFrame(mixed, &failed), masterFrameWrongKind) << other.toStdString();
    }
    mixed.frames.clear();
    EXPECT_EQ(makeMasterFrame(mixed, &failed), masterFrameNothingToDo);
}

TEST(tiffWriter, rgbReadsBackAndAFailedWriteKeepsTheOldFile)
{
    const QString path = scratchDir() + "/rgb.tif";
    // Values such as 300 and 40000 have two different bytes, so a swapped byte order would show.
    const std::vector<uint16_t> rgb = {0, 1, 2, 65535, 300, 40000, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(writeTiff16(path, 2, 2, 3, rgb.data()));
    QProcess convert;
    convert.start("convert", {path, "-depth", "16", "-endian", "LSB", "rgb:-"});
    ASSERT_TRUE(convert.waitForFinished(60000));
    const QByteArray data = convert.readAllStandardOutput();
    // 2 x 2 pixels x 3 samples x 2 bytes = 24; the comparison after it reads that many bytes from
    // both sides.
    ASSERT_EQ(data.size(), 24);
    EXPECT_EQ(std::memcmp(data.constData(), rgb.data(), 24), 0);
    EXPECT_FALSE(writeTiff16(scratchDir() + "/missing/folder/a.tif", 2, 2, 3, rgb.data()));
    // A width of 0 is refused, and the file written to the same path earlier must still be there
    // afterwards.
    EXPECT_FALSE(writeTiff16(path, 0, 2, 3, rgb.data()));
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace

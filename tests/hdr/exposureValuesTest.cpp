/*
 * Checks how the exposure values (EVs) of a bracket are found and which source of them is used.
 * EVs come from exposure time, aperture and ISO, from the bracket offsets in EXIF, from a manual
 * step by brightness rank, or from comparing the pixels of two previews. The table-driven tests
 * fill records by hand and compare the results with worked values. The tests on real pixels cut
 * windows out of one sample photo and scale them by known powers of two, so the true difference is
 * known beforehand; they are skipped when the sample cannot be read.
 */
#include "engine/hdr/exposureValues.h"

#include "tests/image/projectTestFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// The textbook exposure value of a photo: log2 of (exposure time x ISO / 100) / f-number squared.
double textbookEv(double seconds, double fNumber, double iso)
{
    // Doubling the time or the ISO adds 1, doubling the f-number takes off 2: 1 s at f/4 and ISO
    // 100 gives log2(1 / 16) = -4. A 0 has no usable logarithm or quotient here, so callers pass
    // the default in its place.
    return std::log2(seconds * iso / 100.0 / (fNumber * fNumber));
}

// One set of EXIF values and the EV expected from it. flash is added to the EV. available is false
// when time, f-number and ISO are all 0; a flash value alone does not change that, though it still
// shows in the result.
struct exifRow_t {
    float seconds, fNumber;
    int iso;
    float flash;
    bool available;
    double expected;
};

std::vector<double> linearResponse()
{
    // Radiance is proportional to the code, from 0 at code 0 to 1 at code 65535. A preview scaled
    // by 2^e therefore differs by e EV, apart from rounding and clipping.
    std::vector<double> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[size_t(i)] = i / 65535.0;
    return table;
}

// Trust falls to 0 at both ends of the range (clipped and black codes).
std::vector<double> hatWeights()
{
    // The weight climbs in a straight line from 0 at code 0 to almost 1 at codes 32767 and 32768,
    // then drops back to 0 at 65535.
    std::vector<double> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[size_t(i)] = 1.0 - std::fabs(2.0 * i / 65535.0 - 1.0);
    return table;
}

// A width x height 16-bit RGB window of image at (ox, oy), each sample (value x 257) x factor, clipped.
std::vector<uint16_t> previewWindow(const QImage &image, int ox, int oy, int width, int height, double factor)
{
    // Samples are stored row by row, three to a pixel. The caller must keep ox + width and oy +
    // height within the image, as pixel() needs valid coordinates.
    std::vector<uint16_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = image.pixel(ox + x, oy + y);
            const int channel[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int k = 0; k < 3; ++k) {
                // The factor 257 stretches 8 bits to 16, so 255 becomes 65535. Larger products are
                // cut off before the cast, because converting an out-of-range double to uint16_t
                // is undefined: 200 x 257 x 2 = 102800 becomes 65535.
                const double v = std::round(channel[k] * 257.0 * factor);
                rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] = uint16_t(std::min(65535.0, v));
            }
        }
    }
    return rgb;
}

// Returns a null image and fills why when the sample cannot be loaded, so the caller can skip its
// test with a reason instead of failing.
QImage samplePhoto(QString *why)
{
    const QString path = samplePath("brackets/frobisher_window_canon_5d2/IMG_2601.jpg");
    QImage image(path);
    if (image.isNull()) {
        *why = "sample missing or unreadable: " + path;
        return image;
    }
    // At 560 x 380 there are 80 columns and 60 rows more than the 480 x 320 windows need, which is
    // the room for shifting them. The changed aspect ratio does no harm, since both windows of a
    // pair come from the same scaled image.
    return image.scaled(560, 380, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(exposureValues, exifEvFromExposureTimeApertureAndIso)
{
    // An exposure time of 0 counts as 1 s once the f-number or the ISO is given: ISO 400 alone
    // yields log2(400 / 100) = 2.
    const exifRow_t rows[] = {
        {1.0f / 100, 0.0f, 0, 0.0f, true, std::log2(0.01)}, // f/0 and ISO 0 count as f/1 and ISO 100
        {0.0f, 4.0f, 0, 0.0f, true, textbookEv(1.0, 4.0, 100)},
        {0.0f, 0.0f, 400, 0.0f, true, textbookEv(1.0, 1.0, 400)},
        {1.0f / 60, 8.0f, 400, -1.0f, true, textbookEv(1.0 / 60, 8.0, 400) - 1.0},
        {2.5f, 11.0f, 3200, 0.0f, true, textbookEv(2.5, 11.0, 3200)},
        {0.0f, 0.0f, 0, 0.0f, false, 0.0},
        {0.0f, 0.0f, 0, 0.5f, false, 0.5},
    };
    for (const exifRow_t &row : rows) {
        SCOPED_TRACE(testing::Message() << row.seconds << " s, f/" << row.fNumber << ", ISO " << row.iso);
        exifInfo_t exif{};
        exif.exposureTime = row.seconds;
        exif.fNumber = row.fNumber;
        exif.iso = row.iso;
        exif.flashExposureComp = row.flash;
        // The flag starts as the opposite of the expected value, so a call that leaves it unset
        // fails the test.
        bool available = !row.available;
        EXPECT_NEAR(exifExposureValue(exif, &available), row.expected, 1e-5);
        EXPECT_EQ(available, row.available);
    }
}

// Offsets are compared in hundredths cut towards zero: 0.004 and 0.001 both become 0 and count as
// equal, while -1/3, 0 and 1/3 become -33, 0 and 33. A lone photo has nothing to be equal to and
// counts as usable.
TEST(exposureValues, bracketOffsetsUsableOnlyWhenTheirHundredthsDiffer)
{
    const struct {
        std::vector<float> biases;
        bool usable;
    } rows[] = {{{-2.0f, 0.0f, 2.0f}, true},
                {{0.004f, 0.001f}, false},
                {{-0.009f, 0.009f}, false}, // both truncate to 0
                {{-1.0f / 3, 0.0f, 1.0f / 3}, true},
                {{1.0f, 1.0f}, false},
                {{0.5f}, true}};
    for (const auto &row : rows) {
        // The vector gets its full size at once, because photos keeps pointers to its elements and
        // later growth would leave them dangling.
        std::vector<imageInfo_t> records(row.biases.size());
        QList<imageInfo_t *> photos;
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].exif.exposureBias = row.biases[i];
            photos << &records[i];
        }
        EXPECT_EQ(exifAebUsable(photos), row.usable) << row.biases.size() << " photos, first " << row.biases[0];
    }
}

TEST(exposureValues, manualStepGivesTheBrighterPhotoTheLargerEv)
{
    // (rank - count / 2) x step, for an odd and an even count.
    const struct {
        // count / 2 is an integer division, so an even count is not balanced around 0: 4 photos
        // with step 2 run from (0 - 2) x 2 = -4 to (3 - 2) x 2 = 2.
        int count;
        double step;
        std::vector<double> expected;
    } rows[] = {
        {3, 1.0, {-1.0, 0.0, 1.0}}, {4, 2.0, {-4.0, -2.0, 0.0, 2.0}}, {1, 3.0, {0.0}}, {5, 0.5, {-1, -0.5, 0, 0.5, 1}}};
    for (const auto &row : rows) {
        for (int rank = 0; rank < row.count; ++rank) {
            imageInfo_t photo;
            photo.brightnessRank = rank;
            EXPECT_DOUBLE_EQ(evFromSource(photo, evSource_t::manual, row.step, row.count), row.expected[size_t(rank)]);
        }
    }
    // The other sources return a stored field unchanged, whatever the step and count. The three
    // values differ, so reading the wrong field would show.
    imageInfo_t photo;
    photo.evExif = 1.5;
    photo.evExifAeb = -0.7;
    photo.evAuto = 2.25;
    EXPECT_EQ(evFromSource(photo, evSource_t::exif, 1, 3), 1.5);
    EXPECT_EQ(evFromSource(photo, evSource_t::exifAeb, 1, 3), -0.7);
    EXPECT_EQ(evFromSource(photo, evSource_t::automatic, 1, 3), 2.25);
}

// Rank 0 goes to the darkest photo: brightness 0.1, 0.3, 0.5 and 0.9 get ranks 0 to 3, wherever
// they stand in the list.
TEST(exposureValues, brightnessRanksFollowMeanBrightness)
{
    imageInfo_t records[4];
    const double brightness[4] = {0.5, 0.1, 0.9, 0.3};
    QList<imageInfo_t *> photos;
    for (int i = 0; i < 4; ++i) {
        records[i].meanBrightness = brightness[i];
        photos << &records[i];
    }
    assignBrightnessRanks(photos);
    EXPECT_EQ(records[0].brightnessRank, 2);
    EXPECT_EQ(records[1].brightnessRank, 0);
    EXPECT_EQ(records[2].brightnessRank, 3);
    EXPECT_EQ(records[3].brightnessRank, 1);
}

// Adds nothing to projectFixture; it gives the test below makeProject() under a suite name of its
// own.
class setEvTest : public projectFixture
{
};

TEST_F(setEvTest, chosenSourceAndEvsFollowTheExifThatEveryPhotoCarries)
{
    struct photoExif_t {
        float seconds, fNumber;
        int iso;
        float bias;
    };
    // The expected order of preference is exposure data if each photo has some, then differing
    // bracket offsets, then the automatic estimate with a warning. forceAeb puts usable offsets
    // ahead of exposure data. rawSubImages rules out both EXIF sources, even where the offsets 0
    // and 1 differ.
    const struct {
        const char *name;
        std::vector<photoExif_t> photos;
        bool rawSubImages, forceAeb;
        bool exifEv, exifAeb;
        evSource_t source;
        bool warning;
        // The values are relative to a reference photo. Times of 1/400, 1/100 and 1/25 s at the
        // same aperture and ISO are a factor of 4 apart, which is 2 EV, hence -2, 0 and 2.
        std::vector<double> ev; ///< EVs of the chosen source after the assignment
    } rows[] = {
        {"AEB offsets, no exposure data",
         {{0, 0, 0, -2}, {0, 0, 0, 0}, {0, 0, 0, 2}},
         false,
         false,
         false,
         true,
         evSource_t::exifAeb,
         false,
         {-2, 0, 2}},
        {"complete EXIF",
         {{1.f / 400, 8, 100, 0}, {1.f / 100, 8, 100, 0}, {1.f / 25, 8, 100, 0}},
         false,
         false,
         true,
         false,
         evSource_t::exif,
         false,
         {-2, 0, 2}},
        {"both, EXIF preferred",
         {{1.f / 400, 8, 100, -2}, {1.f / 100, 8, 100, 0}, {1.f / 25, 8, 100, 2}},
         false,
         false,
         true,
         true,
         evSource_t::exif,
         false,
         {-2, 0, 2}},
        {"both, AEB forced",
         {{1.f / 400, 8, 100, -1}, {1.f / 100, 8, 100, 0}, {1.f / 25, 8, 100, 1}},
         false,
         true,
         true,
         true,
         evSource_t::exifAeb,
         false,
         {-1, 0, 1}},
        {"first photo without exposure data",
         {{0, 0, 0, 0}, {1.f / 100, 8, 100, 0}, {1.f / 25, 8, 100, 0}},
         false,
         false,
         false,
         false,
         evSource_t::automatic,
         true,
         {0, 0, 0}},
        {"last photo without exposure data",
         {{1.f / 400, 8, 100, 0}, {1.f / 100, 8, 100, 0}, {0, 0, 0, 0}},
         false,
         false,
         false,
         false,
         evSource_t::automatic,
         true,
         {0, 0, 0}},
        {"sub-images of one RAW file",
         {{1.f / 100, 8, 100, 0}, {1.f / 100, 8, 100, 1}},
         true,
         false,
         false,
         false,
         evSource_t::automatic,
         true,
         {0, 0}},
        {"partial data completed by defaults",
         {{1.f / 100, 0, 0, 0}, {0, 0, 400, 0}},
         false,
         false,
         true,
         false,
         evSource_t::exif,
         false,
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        processingProject *project = makeProject();
        ASSERT_TRUE(project->isValid());
        for (size_t i = 0; i < row.photos.size(); ++i) {
            auto *photo = new imageInfo_t;
            photo->id = int(i);
            photo->exif.exposureTime = row.photos[i].seconds;
            photo->exif.fNumber = row.photos[i].fNumber;
            photo->exif.iso = row.photos[i].iso;
            photo->exif.exposureBias = row.photos[i].bias;
            // Brightness rises with the index, so the list is already in brightness order.
            photo->meanBrightness = 0.1 * double(i + 1);
            project->photos.add(photo);
        }
        // The estimate tables are default-made and no photo is given a preview, so the rows that
        // end at the automatic source expect 0 for each photo.
        const evAssignment_t result =
            assignExposureValues(*project, evEstimateTables_t(), row.rawSubImages, row.forceAeb);
        EXPECT_EQ(result.exifEvAvailable, row.exifEv);
        EXPECT_EQ(result.exifAebAvailable, row.exifAeb);
        EXPECT_EQ(result.source, row.source);
        EXPECT_EQ(result.missingExifWarning, row.warning);
        if (std::string(row.name) == "partial data completed by defaults") {
            // log2(0.01 s at ISO 100) and log2(1 s at ISO 400) = 2, relative to the photo nearest the mean.
            const double a = std::log2(0.01), b = 2.0, mean = (a + b) / 2;
            // Two photos are equally far from their mean, so the <= settles the tie in favour of
            // the second. With a = -6.64 and b = 2 the reference is 2, and the expected EVs are
            // -8.64 and 0.
            const double ref = std::fabs(b - mean) <= std::fabs(a - mean) ? b : a;
            EXPECT_NEAR(project->photos[0]->evExif, a - ref, 1e-5);
            EXPECT_NEAR(project->photos[1]->evExif, b - ref, 1e-5);
            // This row has an empty ev list, which the loop below would index past its end.
            continue;
        }
        for (int i = 0; i < project->photos.size(); ++i) {
            const double ev = evFromSource(*project->photos[i], result.source, 1.0, project->photos.size());
            EXPECT_NEAR(ev, row.ev[size_t(i)], 1e-5) << "photo " << i;
        }
    }
}

TEST(exposureValues, batchChoiceTable)
{
    // none keeps its default values and stands for a bracket without usable EXIF; exifOnly sets
    // just the exposure data, to reach the fallback from bracket offsets to EXIF.
    evAssignment_t both, exifOnly, none;
    both.exifEvAvailable = both.exifAebAvailable = true;
    exifOnly.exifEvAvailable = true;
    // A manual choice wins even with aeb and automatic set, and automatic wins over available EXIF
    // data. After that aeb decides between offsets and exposure data; missing offsets fall back to
    // exposure data, and with neither the source is left alone.
    const struct {
        int manual;
        bool aeb, automatic;
        const evAssignment_t *assignment;
        evSource_t source;
        bool switches;
        const char *text;
        int level;
    } rows[] = {
        {0, false, true, &both, evSource_t::automatic, true, "EV: Auto", 0},
        {2, true, true, &both, evSource_t::manual, true, "EV: Manual", 0},
        {0, false, false, &both, evSource_t::exif, true, "EV: EXIF", 0},
        {0, false, false, &none, evSource_t::automatic, false, "EV from EXIF is not available. Using defaults...", 1},
        {0, true, false, &both, evSource_t::exifAeb, true, "EV: EXIF AEB", 0},
        {0, true, false, &exifOnly, evSource_t::exif, true,
         "EV from EXIF-AEB is not available. Calculating from EXIF...", 3},
        {0, true, false, &none, evSource_t::automatic, false, "EV from EXIF-AEB is not available. Using defaults...",
         1},
    };
    for (const auto &row : rows) {
        const batchEvChoice_t choice = batchEvChoice(row.manual, row.aeb, row.automatic, *row.assignment);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(choice.switchSource, row.switches);
        // Without a switch the source carries no meaning, so the value in such a row is only a
        // filler.
        if (row.switches) {
            EXPECT_EQ(choice.source, row.source);
        }
        EXPECT_EQ(choice.logText, QString(row.text));
        EXPECT_EQ(choice.logLevel, row.level);
    }
}

TEST(exposureValues, automaticEstimateRecoversExponentAndShiftOfAScaledRealPhoto)
{
    QString why;
    const QImage image = samplePhoto(&why);
    if (image.isNull())
        GTEST_SKIP() << why.toStdString();
    const std::vector<double> response = linearResponse(), weights = hatWeights();
    const int width = 480, height = 320, margin = 40;
    // The tables hold bare pointers into response and weights, so both vectors must stay alive and
    // unresized during the estimates.
    evEstimateTables_t tables{response.data(), weights.data(), width, height};
    // b(p + 4 s) = a(p) x 2^e at preview size, so s at a quarter of it. The shift is searched with
    // the whole-step exponent, so shifted rows keep the exponent within a sixteenth of a whole step.
    const struct {
        double exponent;
        int sx, sy;
    } rows[] = {{1.0, 0, 0}, {2.75, 0, 0}, {0.4375, 0, 0}, {1.0625, 3, -2}, {2.0, -5, 1}, {-2.0, 6, 6}, {-1.0, -6, 4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "2^" << row.exponent << " shifted " << row.sx << "," << row.sy);
        // The base keeps the brighter window below clipping, which would spoil the ratio: 0.12 x
        // 2^2.75 is about 0.81, and for negative exponents the first window at 0.9 is the brighter
        // one.
        const double base = row.exponent > 0 ? 0.12 : 0.9;
        const std::vector<uint16_t> a = previewWindow(image, margin, margin, width, height, base);
        // Moving the window back by 4 x s moves its content forward by as much. For sx = 3 it
        // starts at column 40 - 12 = 28, so a pixel at x in a appears at x + 12 in b. The largest
        // shift, 6 x 4 = 24, stays within the margin of 40.
        const std::vector<uint16_t> b = previewWindow(image, margin - 4 * row.sx, margin - 4 * row.sy, width, height,
                                                      base * std::exp2(row.exponent));
        // 99 is no expected shift, so outputs that are never written fail even in the rows with
        // shift 0.
        int sx = 99, sy = 99;
        const double d = estimateEvDifference(a.data(), b.data(), width, height, tables, &sx, &sy);
        // The tolerance is below 1/16 = 0.0625, so the row with 1.0625 cannot pass with a plain 1.
        EXPECT_NEAR(d, row.exponent, 0.04);
        EXPECT_EQ(sx, row.sx);
        EXPECT_EQ(sy, row.sy);
    }
}

TEST(exposureValues, automaticEstimateSkipsPixelsBlackInBothPhotos)
{
    QString why;
    const QImage image = samplePhoto(&why);
    if (image.isNull())
        GTEST_SKIP() << why.toStdString();
    const std::vector<double> response = linearResponse();
    // The hat weights would give code 0 no weight and so hide the case under test; with full
    // weight, only skipping the pixels themselves keeps them out.
    const std::vector<double> fullTrust(65536, 1.0); // black codes are trusted too
    const int width = 480, height = 320;
    std::vector<uint16_t> a = previewWindow(image, 40, 40, width, height, 0.1);
    std::vector<uint16_t> b = previewWindow(image, 40, 40, width, height, 0.1 * std::exp2(2.0));
    // The band covers the top 320 / 3 = 106 rows, about a third of the picture.
    for (int y = 0; y < height / 3; ++y) { // a black band in both
        std::fill(a.begin() + y * width * 3, a.begin() + (y + 1) * width * 3, 0);
        std::fill(b.begin() + y * width * 3, b.begin() + (y + 1) * width * 3, 0);
    }
    const double d =
        estimateEvDifference(a.data(), b.data(), width, height, {response.data(), fullTrust.data(), width, height});
    // A pixel that is 0 in both photos has the ratio 0 / 0, which is NaN and would carry through a
    // sum. The other two thirds must still give the true difference of 2.
    EXPECT_FALSE(std::isnan(d));
    EXPECT_NEAR(d, 2.0, 0.04);
}

TEST(exposureValues, automaticEstimateIsZeroForPreviewsTooSmall)
{
    const std::vector<double> response = linearResponse(), weights = hatWeights();
    // The codes differ by a factor of 4, or 2 EV under the linear response, so a result of 0 shows
    // that no estimate was made at 3 x 3. The second call expects the same 0 with a null first
    // preview.
    std::vector<uint16_t> a(3 * 3 * 3, 1000), b(3 * 3 * 3, 4000);
    EXPECT_EQ(estimateEvDifference(a.data(), b.data(), 3, 3, {response.data(), weights.data(), 3, 3}), 0.0);
    EXPECT_EQ(estimateEvDifference(nullptr, b.data(), 3, 3, {response.data(), weights.data(), 3, 3}), 0.0);
}

TEST(exposureValues, automaticEvsChainThroughTheBrightnessOrder)
{
    QString why;
    const QImage image = samplePhoto(&why);
    if (image.isNull())
        GTEST_SKIP() << why.toStdString();
    const std::vector<double> response = linearResponse(), weights = hatWeights();
    const int width = 480, height = 320;
    // From dark to bright the order is photo 1, photo 2, photo 0. The base of 0.45 keeps the
    // brightest at 0.45 x 2 = 0.9, below clipping.
    const double exponents[3] = {1.0, -1.25, 0.0}; // list order is not brightness order
    std::vector<uint16_t> previews[3];
    imageInfo_t records[3];
    QList<imageInfo_t *> photos;
    for (int i = 0; i < 3; ++i) {
        previews[i] = previewWindow(image, 40, 40, width, height, 0.45 * std::exp2(exponents[i]));
        records[i].preview = copyToBlock(previews[i]);
        records[i].meanBrightness = exponents[i];
        photos << &records[i];
    }
    // The ranks must be set before the automatic EVs, whose default reference is the middle of the
    // brightness order. The exponents serve as mean brightness and give ranks 2, 0 and 1.
    assignBrightnessRanks(photos);
    assignAutomaticEvs(photos, {response.data(), weights.data(), width, height}, -1);
    // Relative to the middle of the brightness order (the photo at 2^0).
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(records[i].evAuto, exponents[i], 0.06) << "photo " << i;
    // With a reference of 0 instead of -1, the first photo in the list becomes the zero point. Its
    // exponent of 1 is taken off each value, giving 0, -2.25 and -1.
    assignAutomaticEvs(photos, {response.data(), weights.data(), width, height}, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(records[i].evAuto, exponents[i] - 1.0, 0.06) << "photo " << i;
    for (imageInfo_t &record : records)
        record.preview = nullptr;
}

/*
 * Damages the bytes of a saved project and checks which parts of a load fail and which still
 * succeed. savedJob writes one good file, a test alters a copy of its bytes, and loadBytes runs
 * the header, photo, worker and layer readers over them in that order and tallies the results. The
 * last two tests call the ghost mask functions directly, without a file. Header offsets are plain
 * numbers here, so they must follow any change of the version-5 layout.
 */
#include "tests/output/projectJob.h"

#include "engine/platform/wideFile.h"

#include <array>
#include <cstring>
#include <limits>

namespace
{

class projectDamageTest : public projectFixture
{
  protected:
    /// Saves the synthetic job once and returns its bytes.
    QByteArray savedJob(syntheticJob_t &job)
    {
        processingProject *p = makeProject();
        EXPECT_TRUE(buildSyntheticJob(p, job));
        EXPECT_TRUE(placeCarrier(p, job.carrier));
        const QString path = root + "/good.lmpx";
        EXPECT_TRUE(saveJob(p, path, job.options, true, true));
        return fileBytes(path);
    }

    /// Everything a load reads, from a file of these bytes, into the fixture's project (which has
    /// the job's size): header, photos, worker, layer masks and settings. Counts what succeeded.
    struct outcome_t {
        projectHeaderResult_t header = projectHeaderTooShort;
        int photosRead = 0, photosFailed = 0;
        bool worker = false;
        int layersRead = 0, layersFailed = 0;
    };
    outcome_t loadBytes(const QByteArray &bytes)
    {
        outcome_t out;
        const QString path = root + "/damaged.lmpx";
        EXPECT_TRUE(writeBytes(path, bytes));
        FILE *file = platformOpenFile(path, "rb");
        project_header_ver_5_t h;
        out.header = readProjectHeader(file, h);
        // Without a header there are no offsets to follow, so all counts stay at zero.
        if (out.header != projectHeaderRead) {
            closeProjectFile(file);
            return out;
        }
        processingProject *p = project.get();
        for (const lmpx_imageData_t &d : projectPhotoDescriptors(h, path)) {
            // Checked before the buffer is allocated, so a descriptor's size reaches the
            // allocation only when it equals the project's.
            if (d.width != uint32_t(p->width) || d.height != uint32_t(p->height)) {
                ++out.photosFailed;
                continue;
            }
            std::vector<uint16_t> image(size_t(d.width) * d.height * 3);
            QByteArray carrier;
            (readEmbeddedPhoto(d, image.data(), false, &carrier) ? out.photosRead : out.photosFailed)++;
        }
        std::atomic<bool> loading(false), aborted(false);
        // The worker borrows the open file, the header and both flags from this method. The file
        // stays open after the job because the layer loop below reads from it too.
        loadProjectWorker worker;
        worker.project = p;
        worker.file = file;
        worker.header = &h;
        worker.photosLoading = &loading;
        worker.loadingAborted = &aborted;
        out.worker = runJobAsTheProgramDoes(&worker, &loadProjectWorker::doLoadProject) == 1 && worker.result;
        for (int j = 0; j < h.layerCapacity; ++j) {
            // Layer 0 is tried without a mask. A higher slot whose mask offset is 0 is not in use
            // and counts neither as read nor as failed.
            if (j > 0 && h.layerMaskOffset[j] == 0)
                continue;
            bool ok = true;
            if (j > 0) {
                pyramid mask = makeMask(p->width, p->height);
                ok = readProjectLayerMask(file, h, j, mask);
                mask.release();
            }
            tmSettings_t settings;
            // Settings are read only if the mask was, so a layer adds one to a single counter
            // whichever part failed.
            ok = ok && readProjectLayerSettings(file, h, j, j, p->sessionPath, false, &settings, true) == 0;
            (ok ? out.layersRead : out.layersFailed)++;
        }
        closeProjectFile(file);
        return out;
    }
};

void patch32(QByteArray &b, int at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
void patch64(QByteArray &b, qint64 at, int64_t v)
{
    std::memcpy(b.data() + at, &v, 8);
}
int64_t read64(const QByteArray &b, int at)
{
    int64_t v;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

TEST_F(projectDamageTest, TheUndamagedFileLoadsWhole)
{
    syntheticJob_t job;
    const QByteArray good = savedJob(job);
    const outcome_t o = loadBytes(good);
    EXPECT_EQ(o.header, projectHeaderRead);
    EXPECT_EQ(o.photosRead, 3);
    EXPECT_TRUE(o.worker);
    EXPECT_EQ(o.layersRead, 3);
    EXPECT_EQ(o.layersFailed + o.photosFailed, 0);
}

TEST_F(projectDamageTest, TruncatedFilesFailWithoutHarm)
{
    syntheticJob_t job;
    const QByteArray good = savedJob(job);
    // The lengths lie on both sides of each limit: 255 and 256 for the shortest file whose version
    // is looked at, 57599 and 57600 for the whole header, then 65536 and 65600, where no photo or
    // layer is complete yet.
    const int lengths[] = {0, 100, 255, 256, 30000, 57599, 57600, 65536, 65600, good.size() / 2, good.size() - 1};
    for (int length : lengths) {
        SCOPED_TRACE(testing::Message() << "cut at " << length);
        const outcome_t o = loadBytes(good.left(length));
        if (length < 256) {
            EXPECT_EQ(o.header, projectHeaderTooShort);
            continue;
        }
        if (length < 57600) {
            EXPECT_EQ(o.header, projectHeaderUnsupported);
            continue;
        }
        ASSERT_EQ(o.header, projectHeaderRead);
        // The HDR block comes last: any cut loses it, and with it the load.
        EXPECT_FALSE(o.worker);
        if (length <= 65600) {
            EXPECT_EQ(o.photosRead, 0);
            EXPECT_EQ(o.layersRead, 0);
        }
    }
}

TEST_F(projectDamageTest, CorruptBlocksAndHostileOffsetsFail)
{
    syntheticJob_t job;
    const QByteArray good = savedJob(job);
    // Places in the version-5 header: photoOffset[0], exifOffset[1], ghostMaskOffset and
    // hdrOffset, then layerMaskOffset[2] (56880 + 16 = 56896) and layerSettingsOffset[0]. Most
    // hold the file offset of a block, which read64 follows to damage the block itself.
    const int photoOffset0 = 52880, exifOffset1 = 51272 + 8, ghostAt = 57448, hdrAt = 57576;
    const int maskOffset2 = 56880 + 2 * 8, settingsOffset0 = 57280;

    struct case_t {
        const char *what;
        std::function<void(QByteArray &)> damage;
        int photosRead;
        bool worker;
        int layersRead;
    };
    // Damage must stay local: a bad photo costs one of three photos, a bad ghost mask or HDR block
    // costs only the worker, and a bad mask or settings record costs one of three layers.
    const case_t cases[] = {
        {"deflate data of photo 0 flipped",
         [&](QByteArray &b) {
             // XOR with 0x55 changes the byte whatever its value. The first 8 bytes of the record
             // are its compressed length, which the next case damages instead.
             b[int(read64(b, photoOffset0)) + 40] = char(b[int(read64(b, photoOffset0)) + 40] ^ 0x55);
         },
         2, true, 3},
        {"compressed length of photo 0 huge",
         [&](QByteArray &b) { patch64(b, read64(b, photoOffset0), int64_t(1) << 60); }, 2, true, 3},
        {"photo 1 offset negative", [&](QByteArray &b) { patch64(b, 52880 + 8, -65536); }, 2, true, 3},
        {"photo 1 offset past the end", [&](QByteArray &b) { patch64(b, 52880 + 8, int64_t(1) << 40); }, 2, true, 3},
        {"carrier length 2^40", [&](QByteArray &b) { patch64(b, read64(b, exifOffset1), int64_t(1) << 40); }, 2, true,
         3},
        {"ghost mask offset into the photos", [&](QByteArray &b) { patch64(b, ghostAt, 65536 + 3); }, 3, false, 3},
        {"HDR offset into the header", [&](QByteArray &b) { patch64(b, hdrAt, 1000); }, 3, false, 3},
        {"HDR data type 1", [&](QByteArray &b) { patch32(b, 57568, 1); }, 3, false, 3},
        {"HDR block points at a layer mask", [&](QByteArray &b) { patch64(b, hdrAt, read64(b, maskOffset2)); }, 3,
         false, 3},
        {"layer 2 mask offset negative", [&](QByteArray &b) { patch64(b, maskOffset2, -8); }, 3, true, 2},
        {"settings length zero", [&](QByteArray &b) { patch64(b, read64(b, settingsOffset0), 0); }, 3, true, 2},
        {"settings length 2^31", [&](QByteArray &b) { patch64(b, read64(b, settingsOffset0), int64_t(1) << 31); }, 3,
         true, 2},
        {"settings record is not XML",
         [&](QByteArray &b) {
             // Skips the record's 64-bit length, so the length stays valid and only the text is
             // spoiled.
             const int at = int(read64(b, settingsOffset0)) + 8;
             for (int k = 0; k < 64; ++k)
                 b[at + k] = 'Z';
         },
         3, true, 2},
        // A stream-form block is also one whole chunk: older readers' form still reads it.
        {"stream flag cleared", [&](QByteArray &b) { b[57565] = 0; }, 3, true, 3},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        // The copy shares its buffer with good until the first write detaches it, so each case
        // starts from undamaged bytes.
        QByteArray bytes = good;
        c.damage(bytes);
        const outcome_t o = loadBytes(bytes);
        ASSERT_EQ(o.header, projectHeaderRead);
        EXPECT_EQ(o.photosRead, c.photosRead);
        EXPECT_EQ(o.worker, c.worker);
        EXPECT_EQ(o.layersRead, c.layersRead);
    }
}

TEST_F(projectDamageTest, ToneStartValuesNoSaveWritesFailTheHdrImage)
{
    // lcCorrection and hdrMedian are stored beside the HDR image: values the tone curve is not
    // defined for (a power outside 0..4, a median outside 0..1) gave a wrong picture without a word.
    syntheticJob_t job;
    const QByteArray good = savedJob(job);
    const int lcAt = 57584, medianAt = 57592;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t {
        int at;
        double value;
        bool worker;
    };
    // The ends of both ranges are refused as well. NaN needs its own case because comparisons such
    // as value <= 0 and value >= 4 are both false for it.
    const case_t cases[] = {
        {lcAt, nan, false},
        {lcAt, inf, false},
        {lcAt, -inf, false},
        {lcAt, 0.0, false},
        {lcAt, -1.0, false},
        {lcAt, 4.0, false},
        {medianAt, nan, false},
        {medianAt, inf, false},
        {medianAt, 0.0, false},
        {medianAt, -1.0, false},
        {medianAt, 1.0, false},
        // The extremes a merge gives still load.
        {lcAt, 0.49, true},
        {lcAt, 1.0, true},
        {medianAt, 0.001, true},
        {medianAt, 0.9, true},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.at == lcAt ? "lcCorrection " : "hdrMedian ") << c.value);
        QByteArray bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, sizeof c.value);
        const outcome_t o = loadBytes(bytes);
        ASSERT_EQ(o.header, projectHeaderRead);
        EXPECT_EQ(o.worker, c.worker);
        // Photos and layers do not depend on these two values, so full counts show that the worker
        // alone refused.
        EXPECT_EQ(o.photosRead, 3);
        EXPECT_EQ(o.layersRead, 3);
    }
}

TEST_F(projectDamageTest, GhostMaskOfAnotherDivisorIsResampled)
{
    // Stored at divisor 2 for 40 x 30 (20 x 15); read back at divisor 1 and at divisor 3.
    const int W = 40, H = 30, w = 20, h = 15;
    std::vector<uint8_t> stored(size_t(w) * h);
    // The pattern repeats after 251 samples, not a multiple of the row length 20, so a sample
    // taken from a neighbouring row or column has another value.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint8_t(i % 251);
    for (int d : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "divisor " << d);
        // The preview size rounds up: at divisor 3, 40 x 30 becomes 39 / 3 + 1 = 14 by 29 / 3 + 1
        // = 10.
        const int pw = (W - 1) / d + 1, ph = (H - 1) / d + 1;
        pyramid target = makeMask(pw, ph);
        ASSERT_TRUE(resampleGhostMask(stored.data(), w, h, W, H, d, target));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // Preview pixel x stands for image column d * x, found in stored column d * x / 2.
                // At divisor 3 the last pixel, x = 13, gives 39 / 2 = 19, the last stored column.
                const int sx = std::min(d * x / 2, w - 1), sy = std::min(d * y / 2, h - 1);
                ASSERT_EQ(target.levels[0].ucData[y * pw + x], stored[size_t(sy) * w + sx]) << x << "," << y;
            }
        target.release();
    }
    // This size is right for divisor 1, so the first refusal below is due to the stored size
    // alone; divisor 2 would need 20 x 15.
    pyramid target = makeMask(W, H);
    EXPECT_FALSE(resampleGhostMask(stored.data(), 19, 15, W, H, 1, target)) << "no divisor gives 19 x 15";
    EXPECT_FALSE(resampleGhostMask(stored.data(), w, h, W, H, 2, target)) << "target not at the preview size";
    EXPECT_FALSE(resampleGhostMask(stored.data(), w, h, W, H, 0, target));
    target.release();
}

TEST_F(projectDamageTest, GhostMaskIdentifiersFollowThePhotosNowLoaded)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    project_header_ver_5_t h;
    std::memset(static_cast<void *>(&h), 0, sizeof h);
    h.photoId[0] = 7; // stored identifiers of a version-4 file
    h.photoId[1] = 3;
    h.photoId[2] = 12;
    uint8_t *g = p->images.ghostMask.levels[0].ucData;
    const size_t n = size_t(p->previewWidth) * p->previewHeight;
    // Cycles through no photo (0), the three stored identifiers, and 99, which belongs to no slot
    // and must become 0.
    for (size_t i = 0; i < n; ++i)
        g[i] = uint8_t(std::array<int, 5>{0, 7, 3, 12, 99}[i % 5]);
    p->photos[0]->id = 10;
    p->photos[1]->id = 11;
    p->photos[2]->id = 212;
    remapGhostMaskIds(p->images.ghostMask, h, p->photos.list());
    // Stored 7 is slot 0, whose photo now has id 10 and so identifier 11; id 212 wraps at 200 to
    // 12 and gives 13. Stored 3 becomes 12, itself a stored identifier, so replacing values one
    // after another in the mask would wrongly turn it into 13.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(g[i], (std::array<int, 5>{0, 11, 12, 13, 0}[i % 5])) << i;
}

} // namespace

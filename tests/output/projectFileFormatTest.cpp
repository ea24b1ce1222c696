/*
 * Builds project headers of versions 1 to 5 byte by byte and checks that the reader brings them
 * into the version-5 structure or refuses them. bytes_t writes values at absolute offsets, the
 * version builders fill a header on top of commonFields, and readBytes passes it through a file to
 * readProjectHeader. The fixtures use literal offsets, and HeaderFieldOffsets holds the structures
 * to the same layout, so a moved field shows up there first. The last two tests cover how text and
 * options are stored in header fields.
 */
#include "engine/image/projectFileFormat.h"
#include "engine/platform/wideFile.h"
#include "tests/support/testSupport.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstring>
#include <vector>

namespace
{

// Little-endian writers for fixtures built byte by byte, independent of the structures.
struct bytes_t {
    std::vector<uint8_t> b;
    // Starts zeroed, so a field that a fixture leaves out reads as 0. The writers do not check the
    // range: the size given here must cover each offset used.
    explicit bytes_t(size_t n) : b(n, 0) {}
    void i32(size_t at, int32_t v)
    {
        // Shifting the unsigned value gives the same bytes on any machine: 1000 (0x3E8) is stored
        // as E8 03 00 00, and -1 as four times FF.
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
    }
    void i64(size_t at, int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b[at + i] = uint8_t(uint64_t(v) >> (8 * i));
    }
    void f64(size_t at, double v)
    {
        // Takes the bit pattern, not the converted number: -1.5 is stored as 0xBFF8000000000000,
        // low byte first.
        uint64_t u;
        std::memcpy(&u, &v, 8);
        i64(at, int64_t(u));
    }
    // The terminating NUL is not copied; the zeroed buffer provides it as long as the text is
    // shorter than its field.
    void text(size_t at, const char *s) { std::memcpy(&b[at], s, std::strlen(s)); }
    void u8(size_t at, uint8_t v) { b[at] = v; }
};

projectHeaderResult_t readBytes(const std::vector<uint8_t> &bytes, project_header_ver_5_t &h, QString *reason = nullptr)
{
    const QString path = scratchDir() + "/header.lmpx";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    // Closing flushes the bytes before the reader opens the same path through its own handle.
    f.close();
    FILE *file = platformOpenFile(path, "rb");
    const projectHeaderResult_t r = readProjectHeader(file, h, reason);
    closeProjectFile(file);
    QFile::remove(path);
    return r;
}

/// With LUMETRA_FUZZ_SEED_DIR set, the fixture also becomes a seed of the project-file fuzzer.
void exportSeed(const std::vector<uint8_t> &bytes, const char *name)
{
    // The folder is tested before the open: with the variable unset, the path would point into the
    // root folder. A seed that cannot be written is skipped without failing the test.
    const QString folder = qEnvironmentVariable("LUMETRA_FUZZ_SEED_DIR");
    QFile f(folder + "/" + name);
    if (!folder.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
}

TEST(projectFileFormat, HeaderFieldOffsets)
{
    struct field_t {
        const char *name;
        size_t offset, expected;
    };
    using h5 = project_header_ver_5_t;
    // A version-5 header is used just as it lies in the file, so a moved field would make saved
    // projects unreadable. Alignment gaps are part of the format: 200 names of 256 bytes from 68
    // end at 51268, but exifOffset starts at 51272 because its 64-bit entries are aligned to 8.
    const field_t fields[] = {
        {"magic", offsetof(h5, magic), 0},
        {"version", offsetof(h5, version), 32},
        {"headerSize", offsetof(h5, headerSize), 36},
        {"chunkSize", offsetof(h5, chunkSize), 40},
        {"photoCapacity", offsetof(h5, photoCapacity), 44},
        {"layerCapacity", offsetof(h5, layerCapacity), 45},
        {"width", offsetof(h5, width), 48},
        {"height", offsetof(h5, height), 52},
        {"maskWidth", offsetof(h5, maskWidth), 56},
        {"maskHeight", offsetof(h5, maskHeight), 60},
        {"bytesPerSample", offsetof(h5, bytesPerSample), 64},
        {"photoName", offsetof(h5, photoName), 68},
        {"exifOffset", offsetof(h5, exifOffset), 51272},
        {"reservedOffset", offsetof(h5, reservedOffset), 52872},
        {"photoOffset", offsetof(h5, photoOffset), 52880},
        {"photoEv", offsetof(h5, photoEv), 54480},
        {"photoId", offsetof(h5, photoId), 56080},
        {"layerMaskOffset", offsetof(h5, layerMaskOffset), 56880},
        {"layerName", offsetof(h5, layerName), 56960},
        {"layerSettingsOffset", offsetof(h5, layerSettingsOffset), 57280},
        {"layerOpacity", offsetof(h5, layerOpacity), 57360},
        {"evSource", offsetof(h5, evSource), 57440},
        {"autoAlign", offsetof(h5, autoAlign), 57441},
        {"hdrMethod", offsetof(h5, hdrMethod), 57442},
        {"selectivity", offsetof(h5, selectivity), 57443},
        {"smartMergeStrength", offsetof(h5, smartMergeStrength), 57444},
        {"deghost", offsetof(h5, deghost), 57445},
        {"writtenAsOne", offsetof(h5, writtenAsOne), 57446},
        {"ghostMaskOffset", offsetof(h5, ghostMaskOffset), 57448},
        {"denoise", offsetof(h5, denoise), 57456},
        {"denoiseStrength", offsetof(h5, denoiseStrength), 57457},
        {"denoiseSoftness", offsetof(h5, denoiseSoftness), 57458},
        {"panorama360", offsetof(h5, panorama360), 57459},
        {"lensCorrectionMode", offsetof(h5, lensCorrectionMode), 57460},
        {"haloReduction", offsetof(h5, haloReduction), 57461},
        {"defringe", offsetof(h5, defringe), 57462},
        {"rejectBrightest", offsetof(h5, rejectBrightest), 57463},
        {"rejectDarkest", offsetof(h5, rejectDarkest), 57464},
        {"denoiseColors", offsetof(h5, denoiseColors), 57465},
        {"lcNoiseStrength", offsetof(h5, lcNoiseStrength), 57472},
        {"lcNoiseSoftness", offsetof(h5, lcNoiseSoftness), 57480},
        {"whitePointThreshold", offsetof(h5, whitePointThreshold), 57488},
        {"streamBlocks", offsetof(h5, streamBlocks), 57565},
        {"legacyFlag", offsetof(h5, legacyFlag), 57566},
        {"hdrDataType", offsetof(h5, hdrDataType), 57568},
        {"hdrOffset", offsetof(h5, hdrOffset), 57576},
        {"lcCorrection", offsetof(h5, lcCorrection), 57584},
        {"hdrMedian", offsetof(h5, hdrMedian), 57592},
        {"v1 photoName", offsetof(project_header_ver_1_t, photoName), 64},
        {"v1 exifOffset", offsetof(project_header_ver_1_t, exifOffset), 8256},
        {"v1 photoEv", offsetof(project_header_ver_1_t, photoEv), 8776},
        {"v1 layerOpacity", offsetof(project_header_ver_1_t, layerOpacity), 9512},
        {"v1 options", offsetof(project_header_ver_1_t, options), 9592},
        {"v1 ghostMaskOffset", offsetof(project_header_ver_1_t, ghostMaskOffset), 9600},
        {"v1 panorama360", offsetof(project_header_ver_1_t, panorama360), 9611},
        {"v1 legacyFlag", offsetof(project_header_ver_1_t, legacyFlag), 9712},
        {"v1 hdrDataType", offsetof(project_header_ver_1_t, hdrDataType), 9716},
        {"v1 hdrMedian", offsetof(project_header_ver_1_t, hdrMedian), 9736},
        {"v3 width", offsetof(project_header_ver_3_t, width), 48},
        {"v3 exifOffset", offsetof(project_header_ver_3_t, exifOffset), 25672},
        {"v3 reservedOffset", offsetof(project_header_ver_3_t, reservedOffset), 26472},
        {"v3 photoId", offsetof(project_header_ver_3_t, photoId), 28080},
        {"v3 layerMaskOffset", offsetof(project_header_ver_3_t, layerMaskOffset), 28480},
        {"v3 options", offsetof(project_header_ver_3_t, options), 29040},
        {"v3 ghostMaskOffset", offsetof(project_header_ver_3_t, ghostMaskOffset), 29048},
        {"v3 lensCorrectionMode", offsetof(project_header_ver_3_t, lensCorrectionMode), 29060},
        {"v3 legacyFlag", offsetof(project_header_ver_3_t, legacyFlag), 29160},
        {"v3 hdrOffset", offsetof(project_header_ver_3_t, hdrOffset), 29168},
        {"v3 hdrMedian", offsetof(project_header_ver_3_t, hdrMedian), 29184},
    };
    for (const field_t &f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    // Each size is the end of the last field, hdrMedian: 57592 + 8, 29184 + 8 and 9736 + 8.
    EXPECT_EQ(sizeof(project_header_ver_5_t), 57600u);
    EXPECT_EQ(sizeof(project_header_ver_3_t), 29192u);
    EXPECT_EQ(sizeof(project_header_ver_1_t), 9744u);
}

// Fields shared by the fixtures: size 40 x 30, mask 10 x 8, two bytes per sample.
void commonFields(bytes_t &f, int version, int headerSize, size_t sizesAt)
{
    // The reader accepts any magic text that ends with a NUL within its 32 bytes.
    f.text(0, "any text at all");
    f.i32(32, version);
    f.i32(36, headerSize);
    f.i32(40, 1000);
    // Five sizes follow one another from sizesAt, which is 44 in version 1 and 48 in later
    // versions, where the two capacity bytes come first.
    f.i32(sizesAt, 40);
    f.i32(sizesAt + 4, 30);
    f.i32(sizesAt + 8, 10);
    f.i32(sizesAt + 12, 8);
    f.i32(sizesAt + 16, 2);
}

TEST(projectFileFormat, VersionOneIsUpgraded)
{
    bytes_t f(9744);
    commonFields(f, 1, 9744, 44);
    // Version 1 has 32 photo slots. The first and the last are filled so that a copy that is
    // shifted or one slot short shows: slot 31 starts at 64 + 31 * 256 = 8000 and ends at 8256,
    // where the exif offsets begin.
    f.text(64 + 0 * 256, "a.jpg");
    f.text(64 + 31 * 256, "last.jpg");
    f.i64(8256 + 31 * 8, 777);   // exif offset of slot 31
    f.i64(8512, 4242);           // reserved
    f.i64(8520 + 0 * 8, 65536);  // photo 0
    f.i64(8520 + 31 * 8, 99999); // photo 31
    f.f64(8776 + 31 * 8, -1.5);
    f.i64(9032 + 3 * 8, 123456); // mask of layer 3
    f.text(9112 + 3 * 32, "sky");
    f.i64(9432 + 0 * 8, 200000);
    f.f64(9512 + 3 * 8, 0.5);
    // Seven neighbouring options get the values 1 to 7, so two that are swapped in the upgrade are
    // noticed.
    for (int k = 0; k < 7; ++k)
        f.u8(9592 + k, uint8_t(k + 1));
    f.i64(9600, 555);
    f.u8(9608, 1);
    f.u8(9609, 40);
    f.u8(9610, 20);
    f.u8(9611, 1);
    f.u8(9712, 9);
    f.i64(9720, 300000);
    f.f64(9728, 1.25);
    f.f64(9736, 0.3);
    exportSeed(f.b, "version1.lmpx");
    project_header_ver_5_t h;
    ASSERT_EQ(readBytes(f.b, h), projectHeaderRead);
    // The version still tells what the file was, while header size and capacities describe the
    // upgraded structure: 9744 bytes become 57600, and 32 photo slots become 200.
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.headerSize, 57600);
    EXPECT_EQ(h.chunkSize, 1000);
    EXPECT_EQ(h.photoCapacity, 200);
    EXPECT_EQ(h.layerCapacity, 10);
    EXPECT_EQ(h.width, 40);
    EXPECT_EQ(h.maskHeight, 8);
    EXPECT_STREQ(h.photoName[0], "a.jpg");
    EXPECT_STREQ(h.photoName[31], "last.jpg");
    EXPECT_EQ(h.exifOffset[31], 777);
    EXPECT_EQ(h.reservedOffset, 4242);
    EXPECT_EQ(h.photoOffset[0], 65536);
    EXPECT_EQ(h.photoOffset[31], 99999);
    EXPECT_EQ(h.photoEv[31], -1.5);
    // Version 1 has no stored identifiers, so they are made from the slot number plus one. This
    // covers the first 100 slots, more than the 32 the file has; the rest stay 0.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(h.photoId[i], i < 100 ? i + 1 : 0) << i;
    EXPECT_EQ(h.layerMaskOffset[3], 123456);
    EXPECT_STREQ(h.layerName[3], "sky");
    EXPECT_EQ(h.layerSettingsOffset[0], 200000);
    EXPECT_EQ(h.layerOpacity[3], 0.5);
    EXPECT_EQ(h.evSource, 1);
    EXPECT_EQ(h.autoAlign, 2);
    EXPECT_EQ(h.hdrMethod, 3);
    EXPECT_EQ(h.selectivity, 4);
    EXPECT_EQ(h.smartMergeStrength, 5);
    EXPECT_EQ(h.deghost, 6);
    EXPECT_EQ(h.writtenAsOne, 7);
    EXPECT_EQ(h.ghostMaskOffset, 555);
    EXPECT_EQ(h.denoise, 1);
    EXPECT_EQ(h.denoiseStrength, 40);
    EXPECT_EQ(h.denoiseSoftness, 20);
    EXPECT_EQ(h.panorama360, 1);
    // Version 1 has none of the following fields. They become 0, except the white point threshold,
    // whose default is 0.99.
    EXPECT_EQ(h.lensCorrectionMode, 0);
    EXPECT_EQ(h.haloReduction + h.defringe + h.rejectBrightest + h.rejectDarkest + h.denoiseColors, 0);
    EXPECT_EQ(h.lcNoiseStrength, 0.0);
    EXPECT_EQ(h.whitePointThreshold, 0.99);
    EXPECT_EQ(h.legacyFlag, 9);
    EXPECT_EQ(h.hdrDataType, 0);
    EXPECT_EQ(h.hdrOffset, 300000);
    EXPECT_EQ(h.lcCorrection, 1.25);
    EXPECT_EQ(h.hdrMedian, 0.3);
    EXPECT_EQ(h.streamBlocks, 0);
}

// Versions 2 and 3 share one layout with room for 100 photos, so only the version number differs.
// The fixture declares 3 photo and 2 layer slots but fills one more of each, which tells a copy of
// the used slots from a copy of the whole arrays.
bytes_t versionTwoOrThree(int version, int lensMode)
{
    bytes_t f(29192);
    commonFields(f, version, 29192, 48);
    f.u8(44, 3); // photo slots used
    f.u8(45, 2); // layer slots used
    for (int i = 0; i < 4; ++i) {
        // Slot 3 lies beyond the used slots: a copy step drops it.
        f.text(68 + size_t(i) * 256, i == 3 ? "unused.jpg" : "p.jpg");
        f.i64(26480 + size_t(i) * 8, 65536 + i);
        f.f64(27280 + size_t(i) * 8, i * 0.5);
        f.i32(28080 + size_t(i) * 4, 50 + i); // stored identifiers, never used
    }
    f.i64(28480 + 1 * 8, 1111);
    f.i64(28480 + 2 * 8, 2222); // layer slot 2 is not used
    f.text(28560 + 1 * 32, "L1");
    f.f64(28960 + 1 * 8, 0.75);
    f.u8(29060, uint8_t(lensMode));
    f.u8(29061, 7);
    f.u8(29062, 7);
    f.u8(29160, 4);
    f.i64(29168, 4444);
    f.f64(29176, 2.0);
    f.f64(29184, 0.25);
    return f;
}

TEST(projectFileFormat, VersionsTwoAndThreeAreUpgraded)
{
    for (int version : {2, 3}) {
        for (int lens : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " lens " << lens);
            project_header_ver_5_t h;
            // Both lens modes go to the same seed name, so the later one, mode 3, is what stays in
            // the folder.
            exportSeed(versionTwoOrThree(version, lens).b, version == 2 ? "version2.lmpx" : "version3.lmpx");
            ASSERT_EQ(readBytes(versionTwoOrThree(version, lens).b, h), projectHeaderRead);
            EXPECT_EQ(h.version, version);
            // Lens mode 1 of an older file means mode 5 in the current numbering; 3 passes through
            // unchanged. Version 5 files keep a stored 1.
            EXPECT_EQ(h.lensCorrectionMode, lens == 1 ? 5 : lens);
            EXPECT_EQ(h.width, 40);
            EXPECT_EQ(h.bytesPerSample, 2);
            for (int i = 0; i < 3; ++i) {
                EXPECT_STREQ(h.photoName[i], "p.jpg");
                EXPECT_EQ(h.photoOffset[i], 65536 + i);
                EXPECT_EQ(h.photoEv[i], i * 0.5);
                // Numbered from the slot, not taken from the 50 + i in the file.
                EXPECT_EQ(h.photoId[i], i + 1);
            }
            EXPECT_EQ(h.photoName[3][0], 0);
            EXPECT_EQ(h.photoOffset[3], 0);
            // Only used slots get a number here, unlike version 1, where 100 are numbered whatever
            // the file holds.
            EXPECT_EQ(h.photoId[3], 0);
            EXPECT_EQ(h.layerMaskOffset[1], 1111);
            EXPECT_EQ(h.layerMaskOffset[2], 0);
            EXPECT_STREQ(h.layerName[1], "L1");
            EXPECT_EQ(h.layerOpacity[1], 0.75);
            EXPECT_EQ(h.legacyFlag, 4);
            EXPECT_EQ(h.hdrOffset, 4444);
            EXPECT_EQ(h.lcCorrection, 2.0);
            EXPECT_EQ(h.hdrMedian, 0.25);
            EXPECT_EQ(h.whitePointThreshold, 0.99);
            EXPECT_EQ(h.streamBlocks, 0);
        }
    }
}

// Version 4 comes in two header sizes. The fields up to 57465 have the same place in both and are
// filled here; what follows differs and is left to the test.
bytes_t versionFour(int size)
{
    bytes_t f{size_t(size)};
    commonFields(f, 4, size, 48);
    // Two photo slots are declared, while the name and identifier of a third are filled to show
    // that the upgrade clears them.
    f.u8(44, 2);
    f.u8(45, 10);
    f.text(68, "four.jpg");
    f.text(68 + 256, "five.jpg");
    f.text(68 + 2 * 256, "beyond capacity.jpg");
    f.i32(56080, 17);
    f.i32(56080 + 4, 3);
    f.i32(56080 + 8, 9);
    f.u8(57460, 1);
    f.u8(57461, 1);
    f.u8(57465, 33);
    return f;
}

TEST(projectFileFormat, VersionFourInBothSizesIsUpgraded)
{
    bytes_t full = versionFour(57600);
    full.f64(57472, 0.4);
    full.f64(57488, 0.95);
    full.u8(57565, 1); // a stored stream flag is not carried: older blocks are chunked
    full.u8(57566, 6);
    full.i64(57576, 7777);
    full.f64(57592, 0.5);
    project_header_ver_5_t h;
    ASSERT_EQ(readBytes(full.b, h), projectHeaderRead);
    // Version 4 identifiers are kept, unlike those of versions 2 and 3: the ghost mask marks
    // pixels with them, and remapGhostMaskIds needs them to find the photo.
    EXPECT_EQ(h.photoId[0], 17);
    EXPECT_EQ(h.photoId[1], 3);
    EXPECT_EQ(h.photoId[2], 0) << "slots beyond the capacity are cleared";
    EXPECT_EQ(h.photoName[2][0], 0);
    EXPECT_EQ(h.lensCorrectionMode, 5);
    EXPECT_EQ(h.haloReduction, 1);
    EXPECT_EQ(h.denoiseColors, 33);
    EXPECT_EQ(h.lcNoiseStrength, 0.4);
    EXPECT_EQ(h.whitePointThreshold, 0.95);
    EXPECT_EQ(h.streamBlocks, 0);
    EXPECT_EQ(h.legacyFlag, 6);
    EXPECT_EQ(h.hdrOffset, 7777);
    EXPECT_EQ(h.hdrMedian, 0.5);

    // In the shorter form the closing fields lie earlier: hdrOffset at 57568 instead of 57576,
    // hdrMedian at 57584 instead of 57592, and the legacy flag at 57560 instead of 57566. Reading
    // it with the offsets of the longer form would mix up neighbouring fields.
    bytes_t shorter = versionFour(57592);
    // In the longer form this range holds the noise settings and the white point threshold. The
    // filler would turn up in them if it were copied, where 0.0, 0.0 and 0.99 are expected.
    for (size_t at = 57466; at < 57560; ++at)
        shorter.u8(at, 0xAB); // not carried over
    shorter.u8(57560, 8);
    shorter.i32(57564, 0);
    shorter.i64(57568, 8888);
    shorter.f64(57576, 1.5);
    shorter.f64(57584, 0.125);
    exportSeed(shorter.b, "version4-short.lmpx");
    // The structure still holds the longer header's values, so a field left unset by this read
    // would show, such as 0.4 in lcNoiseStrength.
    ASSERT_EQ(readBytes(shorter.b, h), projectHeaderRead);
    EXPECT_EQ(h.headerSize, 57600);
    EXPECT_EQ(h.photoId[0], 17);
    EXPECT_EQ(h.denoiseColors, 33);
    EXPECT_EQ(h.lcNoiseStrength, 0.0);
    EXPECT_EQ(h.lcNoiseSoftness, 0.0);
    EXPECT_EQ(h.whitePointThreshold, 0.99);
    EXPECT_EQ(h.legacyFlag, 8);
    EXPECT_EQ(h.hdrDataType, 0);
    EXPECT_EQ(h.hdrOffset, 8888);
    EXPECT_EQ(h.lcCorrection, 1.5);
    EXPECT_EQ(h.hdrMedian, 0.125);
    EXPECT_EQ(h.streamBlocks, 0);
}

// A valid header that the refusal cases change one detail at a time. Capacities 200 and 10 are the
// largest accepted. Lens mode 1 and the stream flag are values an upgrade would alter, to 5 and 0,
// so they show that version 5 is not converted.
bytes_t versionFive()
{
    bytes_t f(57600);
    commonFields(f, 5, 57600, 48);
    f.u8(44, 200);
    f.u8(45, 10);
    f.text(68, "x.jpg");
    f.i32(56080, 42);
    f.u8(57460, 1);
    f.u8(57565, 1);
    return f;
}

TEST(projectFileFormat, VersionFiveIsUsedAsRead)
{
    project_header_ver_5_t h;
    const bytes_t f = versionFive();
    ASSERT_EQ(readBytes(f.b, h), projectHeaderRead);
    // Compares the unused and padding bytes as well as the named fields.
    EXPECT_EQ(std::memcmp(&h, f.b.data(), sizeof h), 0);
    EXPECT_EQ(h.lensCorrectionMode, 1);
    EXPECT_EQ(h.photoId[0], 42);
}

TEST(projectFileFormat, DamagedOrUnsupportedHeadersAreRefused)
{
    struct case_t {
        const char *what;
        bytes_t bytes;
        // Part of the expected message. A number in brackets is the version. The line break in the
        // other form matters: without it, the text would also match the messages that carry a
        // number.
        const char *reason;
    };
    // Builds a new header for each case, so one change cannot leak into the next.
    auto edit5 = [](auto change) {
        bytes_t f = versionFive();
        change(f);
        return f;
    };
    std::vector<case_t> cases = {
        {"version 0", edit5([](bytes_t &f) { f.i32(32, 0); }), "bad version number"},
        {"version 6", edit5([](bytes_t &f) { f.i32(32, 6); }), "bad version number"},
        {"version -1", edit5([](bytes_t &f) { f.i32(32, -1); }), "bad version number"},
        {"version 5 cut short",
         [] {
             bytes_t f = versionFive();
             // The stored header size is still 57600, so it is the missing last byte that must be
             // noticed.
             f.b.resize(57599);
             return f;
         }(),
         "bad header size (5)"},
        {"version 1 cut short",
         [] {
             bytes_t f(9743);
             // Declares the full 9744 bytes although the file has one less.
             commonFields(f, 1, 9744, 44);
             return f;
         }(),
         "bad header size (1)"},
        {"version 2 without photos",
         [] {
             bytes_t f = versionTwoOrThree(2, 0);
             f.u8(44, 0);
             return f;
         }(),
         "bad header size (2)"},
        {"version 3 with 101 photo slots",
         [] {
             bytes_t f = versionTwoOrThree(3, 0);
             // The arrays of version 3 hold 100 photos, so copying 101 slots would run past their
             // end.
             f.u8(44, 101);
             return f;
         }(),
         "bad header size (3)"},
        {"version 3 with 11 layer slots",
         [] {
             bytes_t f = versionTwoOrThree(3, 0);
             f.u8(45, 11);
             return f;
         }(),
         "bad header size (3)"},
        {"version 4 of another size",
         [] {
             bytes_t f = versionFour(57600);
             // The file is long enough, but 57596 is neither of the two sizes known for version 4,
             // 57592 and 57600.
             f.i32(36, 57596);
             return f;
         }(),
         "bad header size (4)"},
        {"version 4 with 201 photo slots",
         [] {
             bytes_t f = versionFour(57600);
             f.u8(44, 201);
             return f;
         }(),
         "bad header size (4)"},
        {"magic without NUL", edit5([](bytes_t &f) { std::memset(&f.b[0], 'M', 32); }), "bad header size\n"},
        {"photo name without NUL", edit5([](bytes_t &f) { std::memset(&f.b[68 + 199 * 256], 'n', 256); }),
         "bad header size\n"},
        {"layer name without NUL", edit5([](bytes_t &f) { std::memset(&f.b[56960 + 9 * 32], 'n', 32); }),
         "bad header size\n"},
        {"version 1 layer name without NUL",
         [] {
             bytes_t f(9744);
             commonFields(f, 1, 9744, 44);
             // Fills the first layer name to its last byte, so reading it as a string would run on
             // into the next field.
             std::memset(&f.b[9112], 'n', 32);
             return f;
         }(),
         "bad header size (1)"},
        {"photo capacity 0", edit5([](bytes_t &f) { f.u8(44, 0); }), "bad header size\n"},
        {"photo capacity 201", edit5([](bytes_t &f) { f.u8(44, 201); }), "bad header size\n"},
        {"layer capacity 11", edit5([](bytes_t &f) { f.u8(45, 11); }), "bad header size\n"},
        {"header size 57592 in version 5", edit5([](bytes_t &f) { f.i32(36, 57592); }), "bad header size\n"},
        {"width 0", edit5([](bytes_t &f) { f.i32(48, 0); }), "bad image size"},
        {"negative height", edit5([](bytes_t &f) { f.i32(52, -30); }), "bad image size"},
        {"width beyond the limit", edit5([](bytes_t &f) { f.i32(48, projectMaxSide + 1); }), "bad image size"},
        {"pixel count beyond the limit", edit5([](bytes_t &f) {
             // The product is 10^10 pixels, too many for 32 bits, so the count has to be formed in
             // 64 bits before it is compared.
             f.i32(48, 100000);
             f.i32(52, 100000);
         }),
         "bad image size"},
        {"overflowing size", edit5([](bytes_t &f) {
             // The product of the sides is just under 2^62 and still fits in 64 bits, but the byte
             // count at 6 bytes a pixel would not.
             f.i32(48, 0x7FFFFFFF);
             f.i32(52, 0x7FFFFFFF);
         }),
         "bad image size"},
        {"mask wider than the image", edit5([](bytes_t &f) { f.i32(56, 41); }), "bad image size"},
        {"mask with one side 0", edit5([](bytes_t &f) { f.i32(60, 0); }), "bad image size"},
        {"negative mask", edit5([](bytes_t &f) { f.i32(56, -10); }), "bad image size"},
    };
    for (const case_t &c : cases) {
        project_header_ver_5_t h;
        // A known pattern in the caller's header makes an early write visible: the version must
        // still read as four bytes of 0x5A after a refusal.
        std::memset(static_cast<void *>(&h), 0x5A, sizeof h);
        QString reason;
        EXPECT_EQ(readBytes(c.bytes.b, h, &reason), projectHeaderUnsupported) << c.what;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": " << reason.toStdString();
        EXPECT_EQ(h.version, 0x5A5A5A5A) << c.what << ": the caller's buffer is left alone";
    }

    project_header_ver_5_t h;
    // Below 256 bytes the answer is too short and not unsupported. An empty file and a null file
    // pointer are answered the same way.
    EXPECT_EQ(readBytes(std::vector<uint8_t>(255, 1), h), projectHeaderTooShort);
    EXPECT_EQ(readBytes({}, h), projectHeaderTooShort);
    EXPECT_EQ(readProjectHeader(nullptr, h), projectHeaderTooShort);
    // A mask size of 0 is accepted only when both sides are 0; the case above with a single zero
    // side is refused.
    bytes_t noMask = versionFive(); // a project without embedded photos
    noMask.i32(56, 0);
    noMask.i32(60, 0);
    EXPECT_EQ(readBytes(noMask.b, h), projectHeaderRead);
}

TEST(projectFileFormat, TextFieldsAreUtf8CutAtACharacterBoundary)
{
    struct case_t {
        QString text;
        size_t field;
        QString expected;
    };
    const QString e200 = QString(200, QChar(0xE9));                         // 2 bytes each
    const QString euro = QString(11, QChar(0x20AC));                        // 3 bytes each
    // Each of these characters takes two QChars, so a cut that counts QChars could split one in
    // half.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E").repeated(8); // 4 bytes each
    // One byte of the field is kept for the NUL, and only whole characters go into the rest: 255 /
    // 2 gives 127, 31 / 3 gives 10 (30 bytes) and 31 / 4 gives 7 (28 bytes).
    const case_t cases[] = {
        {QString::fromUtf8("Müller_日本.jpg"), 256, QString::fromUtf8("Müller_日本.jpg")},
        {e200, 256, QString(127, QChar(0xE9))},
        {euro, 32, QString(10, QChar(0x20AC))},
        {clef, 32, QString::fromUtf8("\xF0\x9D\x84\x9E").repeated(7)},
        {QString(40, 'a'), 32, QString(31, 'a')},
        {QString(), 32, QString()},
    };
    for (const case_t &c : cases) {
        // Filled with x so that a missing NUL or an untouched tail is noticed.
        std::vector<char> field(c.field, 'x');
        storeProjectText(field.data(), c.field, c.text);
        const QByteArray stored(field.data(), int(std::strlen(field.data())));
        EXPECT_LE(size_t(stored.size()), c.field - 1);
        EXPECT_EQ(QString::fromUtf8(stored), c.expected) << c.text.toStdString();
        EXPECT_EQ(stored, c.expected.toUtf8());
        // Zeros up to the end keep leftover memory from being saved with the header.
        for (size_t k = size_t(stored.size()); k < c.field; ++k)
            ASSERT_EQ(field[k], 0) << "the rest of the field is zero";
        EXPECT_EQ(projectText(field.data(), c.field), c.expected);
    }
}

TEST(projectFileFormat, OptionsAreStoredAsBytes)
{
    projectJobOptions_t o;
    o.denoiseStrength = 99.99;
    o.denoiseSoftness = 300.0; // kept within a byte
    o.denoiseColors = -4.0;
    o.rejectBrightest = 1000;
    o.lensCorrectionMode = 7;
    project_header_ver_5_t h;
    std::memset(static_cast<void *>(&h), 0, sizeof h);
    // Values are cut to whole numbers and held within 0 to 255: 99.99 becomes 99, 300 becomes 255
    // and -4 becomes 0. A plain conversion of 1000 to a byte would wrap to 232.
    storeProjectOptions(o, h);
    EXPECT_EQ(h.denoiseStrength, 99);
    EXPECT_EQ(h.denoiseSoftness, 255);
    EXPECT_EQ(h.denoiseColors, 0);
    EXPECT_EQ(h.rejectBrightest, 255);
    EXPECT_EQ(h.lensCorrectionMode, 7);
    // Stored as 1 although the header was zeroed and nothing here set it.
    EXPECT_EQ(h.writtenAsOne, 1);
    // Identifiers run from 1 to 200 and then start again, which fits a mask byte and leaves 0 free
    // for no photo. An index of -1 must give 200, where -1 % 200 + 1 would give 0 in C++.
    EXPECT_EQ(projectPhotoIdOf(0), 1);
    EXPECT_EQ(projectPhotoIdOf(199), 200);
    EXPECT_EQ(projectPhotoIdOf(200), 1);
    EXPECT_EQ(projectPhotoIdOf(-1), 200);
}

} // namespace

#pragma once

#include <QString>

class QByteArray;

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The ".lmpx" project file: a fixed header at offset 0, zero bytes up to blockAreaStart, then the
// data blocks back to back. Every block is found through an absolute offset in the header (0 =
// absent). Integers and floating-point values are little-endian, as in memory on this platform.
// Versions 1 to 4 are read and brought to the version-5 header; version 5 is written.

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "project files are read and written as the in-memory image of the header (little-endian)"
#endif

constexpr int32_t projectFileVersion = 5;
constexpr int32_t projectHeaderSize = 57600;
constexpr int32_t projectHeaderSizeV4Short = 57592;
constexpr int32_t projectHeaderSizeV1 = 9744;
constexpr int32_t projectHeaderSizeV3 = 29192;
constexpr int32_t projectChunkSize = 134217728;
constexpr int64_t blockAreaStart = 65536;
constexpr int projectPhotoSlots = 200;
constexpr int projectLayerSlots = 10;
constexpr int projectPhotoNameBytes = 256;
constexpr int projectLayerNameBytes = 32;
constexpr const char *projectMagic = "Lumetra 3 project";

/// Largest width or height a project file may declare, and the largest pixel count (a 32768 x
/// 16384 panorama), whose photo block inflates to 3 GiB and HDR block to 6 GiB.
constexpr int32_t projectMaxSide = 131072;
constexpr int64_t projectMaxPixels = 536870912;

/// The version-5 header, byte for byte as stored. Every byte not named is zero.
struct project_header_ver_5_t {
    char magic[32];
    int32_t version;
    int32_t headerSize;
    int32_t chunkSize;
    uint8_t photoCapacity;
    uint8_t layerCapacity;
    uint8_t unused46[2];
    int32_t width;
    int32_t height;
    int32_t maskWidth; ///< 0: the photos are not embedded
    int32_t maskHeight;
    int32_t bytesPerSample;
    char photoName[projectPhotoSlots][projectPhotoNameBytes]; ///< UTF-8; empty = free slot
    int64_t exifOffset[projectPhotoSlots];
    int64_t reservedOffset;
    int64_t photoOffset[projectPhotoSlots];
    double photoEv[projectPhotoSlots];
    int32_t photoId[projectPhotoSlots]; ///< photo id % 200 + 1: its value in the ghost mask
    int64_t layerMaskOffset[projectLayerSlots];
    char layerName[projectLayerSlots][projectLayerNameBytes]; ///< UTF-8
    int64_t layerSettingsOffset[projectLayerSlots];
    double layerOpacity[projectLayerSlots];
    uint8_t evSource; ///< 1 EXIF, 2 EXIF (AEB EV), 3 Auto, 0 manual
    uint8_t autoAlign;
    uint8_t hdrMethod;
    uint8_t selectivity;
    uint8_t smartMergeStrength;
    uint8_t deghost;
    uint8_t writtenAsOne; ///< always 1, never read
    uint8_t unused57447;
    int64_t ghostMaskOffset;
    uint8_t denoise;
    uint8_t denoiseStrength;
    uint8_t denoiseSoftness;
    uint8_t panorama360;
    uint8_t lensCorrectionMode;
    uint8_t haloReduction;
    uint8_t defringe;
    uint8_t rejectBrightest;
    uint8_t rejectDarkest;
    uint8_t denoiseColors;
    uint8_t unused57466[6];
    double lcNoiseStrength;
    double lcNoiseSoftness;
    double whitePointThreshold;
    int64_t responseCurveOffset; ///< the recovered response curve block; 0 = none (older files too)
    uint8_t unused57504[61];
    uint8_t streamBlocks; ///< 1: single zlib stream per block; 0: chunked form
    uint8_t legacyFlag;
    uint8_t unused57567;
    int32_t hdrDataType; ///< 0 = 32-bit float RGB, the only type
    int64_t hdrOffset;
    double lcCorrection;
    double hdrMedian;
};
static_assert(sizeof(project_header_ver_5_t) == projectHeaderSize, "project header size");

/// The response curve a True HDR merge recovered from the photos and each photo's exposure fix
/// measured with it, as the block at responseCurveOffset holds them (little-endian doubles). The
/// recovery draws its sample pixels at random: without the block a reopened project's merge draws
/// anew and its HDR image is another one.
struct projectResponseCurve_t {
    double coefficients[6] = {};           ///< the polynomial in the sample fraction, lowest power first
    double evlFix[projectPhotoSlots] = {}; ///< natural log, by photo slot
};
static_assert(sizeof(projectResponseCurve_t) == (6 + projectPhotoSlots) * 8, "response curve block size");

/// Header of version 1 files (32 photo slots).
struct project_header_ver_1_t {
    char magic[32];
    int32_t version;
    int32_t headerSize;
    int32_t chunkSize;
    int32_t width;
    int32_t height;
    int32_t maskWidth;
    int32_t maskHeight;
    int32_t bytesPerSample;
    char photoName[32][projectPhotoNameBytes];
    int64_t exifOffset[32];
    int64_t reservedOffset;
    int64_t photoOffset[32];
    double photoEv[32];
    int64_t layerMaskOffset[projectLayerSlots];
    char layerName[projectLayerSlots][projectLayerNameBytes];
    int64_t layerSettingsOffset[projectLayerSlots];
    double layerOpacity[projectLayerSlots];
    uint8_t options[7]; ///< evSource .. deghost, then the byte written as 1
    uint8_t unused9599;
    int64_t ghostMaskOffset;
    uint8_t denoise;
    uint8_t denoiseStrength;
    uint8_t denoiseSoftness;
    uint8_t panorama360;
    uint8_t unused9612[100];
    uint8_t legacyFlag;
    uint8_t unused9713[3];
    int32_t hdrDataType;
    int64_t hdrOffset;
    double lcCorrection;
    double hdrMedian;
};
static_assert(sizeof(project_header_ver_1_t) == projectHeaderSizeV1, "version-1 header size");

/// Header of version 2 and 3 files (100 photo slots).
struct project_header_ver_3_t {
    char magic[32];
    int32_t version;
    int32_t headerSize;
    int32_t chunkSize;
    uint8_t photoSlots; ///< used photo slots, 1..100
    uint8_t layerSlots; ///< used layer slots, 1..10
    uint8_t unused46[2];
    int32_t width;
    int32_t height;
    int32_t maskWidth;
    int32_t maskHeight;
    int32_t bytesPerSample;
    char photoName[100][projectPhotoNameBytes];
    uint8_t unused25668[4];
    int64_t exifOffset[100];
    int64_t reservedOffset;
    int64_t photoOffset[100];
    double photoEv[100];
    int32_t photoId[100]; ///< not used by readers
    int64_t layerMaskOffset[projectLayerSlots];
    char layerName[projectLayerSlots][projectLayerNameBytes];
    int64_t layerSettingsOffset[projectLayerSlots];
    double layerOpacity[projectLayerSlots];
    uint8_t options[7]; ///< evSource .. deghost, then the byte written as 1
    uint8_t unused29047;
    int64_t ghostMaskOffset;
    uint8_t denoise;
    uint8_t denoiseStrength;
    uint8_t denoiseSoftness;
    uint8_t panorama360;
    uint8_t lensCorrectionMode;
    uint8_t notCarried[2];
    uint8_t unused29063[97];
    uint8_t legacyFlag;
    uint8_t unused29161[3];
    int32_t hdrDataType;
    int64_t hdrOffset;
    double lcCorrection;
    double hdrMedian;
};
static_assert(sizeof(project_header_ver_3_t) == projectHeaderSizeV3, "version-2/3 header size");

/// One photo stored in a project file, as the photo import receives it.
struct lmpx_imageData_t {
    uint32_t index = 0; ///< slot in the header
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerSample = 0;
    QString projectPath;
    bool inputsEmbedded = false; ///< the header's maskWidth is not 0
    project_header_ver_5_t header{};
};

/// The option values a project file keeps besides its images, taken on the GUI thread from the HDR
/// generation dialog, the exposure-value selector, the local-contrast options, the layers panel and
/// the project when a save starts, and handed back to them when a load ends.
struct projectJobOptions_t {
    int evSource = 0; ///< 1 EXIF, 2 EXIF (AEB EV), 3 Auto, 0 manual
    bool autoAlign = false;
    int hdrMethod = 0; ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int selectivity = 0;
    int smartMergeStrength = 0;
    bool deghost = false;
    bool denoise = false; ///< of the single-photo filter below 2 photos, else of the HDR generation
    double denoiseStrength = 0.0;
    double denoiseSoftness = 0.0;
    double denoiseColors = 0.0;
    bool panorama360 = false;
    int lensCorrectionMode = 0; ///< 0 off, 1..7
    bool haloReduction = false;
    bool defringe = false;
    int rejectBrightest = 0;
    int rejectDarkest = 0;
    double lcNoiseStrength = 0.2;
    double lcNoiseSoftness = 0.2;
    double whitePointThreshold = 0.99;
    double lcCorrection = 0.0; ///< stored only with the HDR image
    double hdrMedian = 0.0;    ///< stored only with the HDR image
    QString layerNames[projectLayerSlots];
};

/// Writes the option fields (the byte at 57446 as 1; values truncated and kept within a byte).
/// lcCorrection and hdrMedian are left to the HDR block's writer; layer names to the layer writer.
void storeProjectOptions(const projectJobOptions_t &options, project_header_ver_5_t &header);
/// The option fields, lcCorrection, hdrMedian and the layer names of a header.
projectJobOptions_t projectOptionsOf(const project_header_ver_5_t &header);

/// Version-2/3 layout to the 200-slot layout (a zeroed 57,600-byte header is filled).
void upgradeProjectHeaderToV4(const project_header_ver_3_t &oldHeader, project_header_ver_5_t &newHeader);
/// 200-slot layout (version 4, or the output of upgradeProjectHeaderToV4) to version 5.
void upgradeProjectHeaderToV5(const project_header_ver_5_t &oldHeader, project_header_ver_5_t &newHeader);
/// Version-1 header to the version-2/3 layout (100 slots used, lensCorrectionMode 0).
void projectHeaderV1ToV3(const project_header_ver_1_t &oldHeader, project_header_ver_3_t &newHeader);
/// The copy step of a version-2 header into a fresh version-2/3 buffer.
void projectHeaderV2Copy(const project_header_ver_3_t &oldHeader, project_header_ver_3_t &newHeader);
/// Widens a 57,592-byte version-4 header (its bytes in oldBytes) to the 57,600-byte layout.
void widenProjectHeaderV4Short(const uint8_t *oldBytes, project_header_ver_5_t &newHeader);

/// Outcome of reading a project header.
enum projectHeaderResult_t {
    projectHeaderRead = 0,    ///< the header was read, checked and brought to version 5
    projectHeaderTooShort,    ///< the file holds fewer than 256 bytes: ignored without a message
    projectHeaderUnsupported, ///< "Unsupported project version."
};

/// Reads the header at the start of the file, checks it, upgrades an older version and checks the
/// result, including the image and mask sizes. The file position is left undefined. reason (when
/// given) receives the log line of a refusal, "%s" filled with function.
projectHeaderResult_t readProjectHeader(FILE *file, project_header_ver_5_t &header, QString *reason = nullptr,
                                        const char *function = "readProjectHeader");

/// True when width, height and the mask size can be used: sides 1..projectMaxSide, at most
/// projectMaxPixels pixels, mask 0 x 0 or 1..width x 1..height.
bool projectSizesAreSane(const project_header_ver_5_t &header);

/// Copies text as UTF-8 into a NUL-terminated field of fieldBytes bytes, cut at a character
/// boundary so that at most fieldBytes - 1 bytes are stored; the rest of the field is zero.
void storeProjectText(char *field, size_t fieldBytes, const QString &text);
/// The UTF-8 text of a NUL-terminated field (up to fieldBytes bytes).
QString projectText(const char *field, size_t fieldBytes);

/// The value that stands for a photo in a stored ghost mask: its id modulo 200, plus 1 (1..200).
int32_t projectPhotoIdOf(int32_t photoId);

/// Closes the file (when open) and clears the pointer, so that no failure path can close it twice.
void closeProjectFile(FILE *&file);

/// Moves to a block's absolute offset; false for an absent block (offset 0) or a failed seek.
bool seekProjectFile(FILE *file, int64_t offset);

/// Reads the photo of a project-file descriptor (width x height x 6 bytes into destination) and,
/// when carrier is given and the photo has one, its metadata carrier. Opens the project file itself.
bool readEmbeddedPhoto(const lmpx_imageData_t &photo, uint16_t *destination, bool countProgress,
                       QByteArray *carrier = nullptr);

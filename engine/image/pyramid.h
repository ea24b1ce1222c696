#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

class QIODevice;

/// One level of a pyramid: a zero-filled interleaved buffer seen through four typed views
/// that all hold the same address (or are all null). ucData is the byte view used for
/// presence tests, freeing and raw file access.
struct pyramidLevel_t {
    bool valid;        ///< content is up to date with the level above (level 0: always after init/clear)
    int64_t allocated; ///< pixels held by the level's own buffer; 0 without one
    int32_t width;     ///< pixels
    int32_t height;    ///< pixels
    float *fData;
    uint16_t *usData;
    int16_t *sData;
    uint8_t *ucData;
};

/// Points every typed view of the level at buffer (null clears them); the level's allocation is
/// left as it is.
void setLevelViews(pyramidLevel_t &level, void *buffer);

/// Number of pyramid levels that a size allows, 0 (empty size) to 16.
int32_t maxPyramidLevels(int32_t width, int32_t height);

/// Bytes that makePyramid allocates for these arguments (every level, counted and extra); 0 for
/// arguments it refuses.
uint64_t pyramidBytes(int32_t width, int32_t height, int32_t levelCnt, int32_t pixelType, int32_t channels,
                      int32_t excessLevels = 0);

/// The program's one image buffer: up to 16 levels, each half the size of the one above
/// (integer division). A plain record: reset with init, built with makePyramid, freed with
/// release. A record filled by copying another's views owns nothing and is never released.
/// Not locked: its owner serialises access.
struct pyramid {
    pyramidLevel_t levels[16];
    int32_t levelCnt;       ///< counted levels, 1..16
    int32_t pixelType;      ///< 1 uint8, 2 uint16, 4 int16, 8 float
    int32_t bytesPerSample; ///< 1, 2, 2, 4
    int32_t channels;       ///< samples per pixel
    int32_t excessLevels;   ///< further levels below the counted ones

    /// Resets counts and sizes; keeps the views when keepBuffers is set (descriptor records). Frees nothing.
    void init(bool keepBuffers = false);
    /// Sets up the levels, allocating zero-filled buffers when allocate is set. False on bad arguments
    /// (silently) or on an allocation failure (logged; the caller releases the partial record).
    bool makePyramid(int32_t width, int32_t height, int32_t levelCnt, int32_t pixelType, int32_t channels,
                     bool allocate = true, int32_t excessLevels = 0);
    /// Frees the buffers this record allocated and returns to the empty state.
    void release();
    /// Changes the level sizes in place; the new size must fit level 0's allocation.
    bool resizeLevels(int32_t width, int32_t height);
    /// Zero-fills the buffers (only level 0 when onlyLevel0); lower levels become invalid.
    void clear(bool onlyLevel0 = false);
    /// Packs the inclusive rectangle of level 0 into the start of level 0's buffer; sizes unchanged.
    void crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    /// Rebuilds the levels below fromLevel (down to toLevel, -1 = last) with a 3x3 binomial filter
    /// and 2:1 decimation; only inside the halved dirty rectangle (coordinates of fromLevel) for
    /// levels that are valid. panoramaMode wraps columns around and rebuilds every level whole.
    /// Pyramids of 1 to 4 channels; others are left as they are.
    void updateLevels(int32_t fromLevel = 0, bool panoramaMode = false, int32_t toLevel = -1, QRect dirty = QRect());

    /// Bytes of level 0 (width x height x channels x bytesPerSample); 0 without a size.
    int64_t level0Bytes() const;

    /// Writes level 0's raw bytes at the device's position with one write.
    bool writeToTempFile(QIODevice *device);
    /// Writes the rows of the rectangle x1..x2-1, y1..y2-1 of level 0, one write per row.
    bool writeToTempFile(QIODevice *device, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    /// Reads level 0's raw bytes from position 0 with one read.
    bool readFromTempFile(QIODevice *device);
    /// Reads back a rectangle written by the rectangle form of writeToTempFile.
    bool readFromTempFile(QIODevice *device, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    /// Writes level 0 of an 8-bit one-channel pyramid as a compressed mask block.
    void dumpRawData_b1(const QString &path);
    /// Reads a compressed mask block into level 0; false (level 0 untouched) on any fault.
    bool readRawData_b1(const QString &path);
    /// Saves level 0 as an 8-bit image file, format from the file name.
    void saveToImage(const QString &path);
    /// Imports an image into level 0: -1 failure, 0 same size, 1 rescaled to level 0's size.
    int32_t readFromImage(QImage image);
};

/// Owns one pyramid: initialised on construction, its buffers released on destruction.
struct pyramidOwner_t {
    pyramid p;
    pyramidOwner_t() { p.init(); }
    ~pyramidOwner_t() { p.release(); }
    pyramidOwner_t(const pyramidOwner_t &) = delete;
    pyramidOwner_t &operator=(const pyramidOwner_t &) = delete;
};

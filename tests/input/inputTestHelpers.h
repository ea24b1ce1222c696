#pragma once

#include "tests/support/codecTestTools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

/// Writes bytes to a file in the scratch folder and returns its path.
QString writeScratchFile(const QString &name, const QByteArray &bytes);

/// An empty folder of that name in the scratch folder (emptied when it exists).
QString freshFolder(const QString &name);

/// Builds small classic or BigTIFF files entry by entry, for fixtures that show one fault.
class tiffBuilder
{
  public:
    explicit tiffBuilder(bool bigEndian = false, bool bigTiff = false);

    /// Appends raw bytes after the header and returns their offset.
    uint64_t addData(const QByteArray &bytes);
    /// Adds an entry to the directory being built; `value` holds count elements in host order.
    void addEntry(uint16_t tag, uint16_t type, uint64_t count, const std::vector<uint64_t> &values);
    /// Adds an entry whose value field is given as raw bytes already in file order.
    void addRawEntry(uint16_t tag, uint16_t type, uint64_t count, const QByteArray &field);
    /// Writes the directory (entries sorted as added) and points the header (or nothing) at it.
    /// Returns the directory offset. The next-directory link is `link`.
    uint64_t finishDirectory(bool first, uint64_t link = 0);
    QByteArray bytes() const { return data; }

    /// A whole strip image: width x height, samples, bits; strips of rowsPerStrip rows taken from
    /// `strips` (already compressed as `compression` says).
    static QByteArray image(bool bigEndian, bool bigTiff, uint32_t width, uint32_t height, uint16_t samples,
                            uint16_t bits, uint16_t compression, uint16_t predictor, uint32_t rowsPerStrip,
                            const std::vector<QByteArray> &strips);

    QByteArray put(uint64_t value, int size) const;

  private:
    struct entry_t {
        uint16_t tag, type;
        uint64_t count;
        QByteArray field;
    };
    bool big;
    bool bigT;
    QByteArray data;
    std::vector<entry_t> entries;
};

/// Packs codes LSB first (old-style TIFF LZW) with a fixed width of 9 bits.
QByteArray packCodesLsbFirst(const std::vector<int> &codes);
/// Packs codes MSB first (new-style TIFF LZW) with a fixed width of 9 bits.
QByteArray packCodesMsbFirst(const std::vector<int> &codes);

/// An image as an independent reader outside the program sees it: rows top to bottom, samples
/// interleaved, as floats. An empty error means it was read.
struct referenceImage_t {
    int width = 0, height = 0, channels = 0;
    std::vector<float> values;
    QString error;
    bool missingTool = false; ///< python3 or one of its modules is not installed: skip, don't fail
};

/// Runs Debian's python3 with `script` and the image path as its first argument. The script
/// writes "width height channels" and then the samples as native float32 to the file named by its
/// second argument; it exits with 3 when a module it needs is missing.
referenceImage_t readWithPython(const QString &script, const QString &imagePath);

/// The prologue of those scripts: the two arguments, numpy, and the float writer `put(array)`.
extern const char *const pythonReaderPrologue;

/// A script for readWithPython: OpenCV's own OpenEXR and Radiance readers, channels as R, G, B.
extern const char *const openCvFloatReader;

#pragma once

#include <QString>

#include <cstdint>

struct tmSettings_t;

/// One grid point of a 3D LUT: output red, green, blue as read from the file (finite, not clamped),
/// then a fourth double that is never written or read (keeps entries 32 bytes).
struct lutEntry_t {
    double rgb[3];
    double unused;
};

/// The in-memory LUT block. The block owns lutEntries and shaper (C allocator, released with
/// free): a layer's owner frees them when the layer goes away (release3DLUT).
struct lutData_t {
    bool lutUsable = false;           ///< the table holds a complete, successfully read LUT
    bool lutCurrent = false;          ///< the table belongs to the LUT the owner asked for
    lutEntry_t *lutEntries = nullptr; ///< N x N x N entries, grid point (r, g, b) at r N^2 + g N + b
    int32_t lutSize = 0;              ///< N of the file's LUT_3D_SIZE line (2..100), 0 when empty
    int32_t lutLoadedSize = 0;        ///< N the table was allocated for, 0 when empty
    /// Input values that meet the table's first and last grid point, per channel (the file's
    /// DOMAIN_MIN/DOMAIN_MAX or LUT_3D_INPUT_RANGE; 0 and 1 when it has none).
    double domainMin[3] = {0.0, 0.0, 0.0};
    double domainMax[3] = {1.0, 1.0, 1.0};
    /// A 1D shaper table that comes before the 3D table in the file: shaperSize entries of
    /// (R, G, B) applied to each input channel first, over the input range shaperMin..shaperMax.
    /// Null when the file has none.
    double *shaper = nullptr;
    int32_t shaperSize = 0;
    double shaperMin = 0.0;
    double shaperMax = 1.0;
};

/// Smallest and largest grid size accepted from a file; the public format allows 2 and more, the
/// table is kept at most 100 points a side (32 MB).
constexpr int minLutSize = 2;
constexpr int maxLutSize = 100;
/// Largest 1D shaper table accepted (the public format's limit).
constexpr int maxShaperSize = 65536;

/// Why a LUT could not be loaded, for the message the user sees.
enum lutFault_t {
    lutFaultNone = 0,
    lutFaultAccess = 1, ///< the file could not be opened (missing, or no rights)
    lutFaultFormat = 2, ///< the file is no 3D LUT this reader can apply
    lutFaultMemory = 3, ///< the table could not be allocated
};

/// True when a LUT's relative path stays inside the import folder: a plain file name, or one
/// sub-folder name, "/" and a file name; no "." or ".." parts, no "\" or ":", nothing absolute.
/// An empty text (no LUT) is not a path and gives false.
bool isSafeLutRelativePath(const QString &relativePath);

/// Reads a ".cube" file into the block: the 3D table with its domain (DOMAIN_MIN/DOMAIN_MAX or
/// LUT_3D_INPUT_RANGE) and a 1D shaper table written before it (LUT_1D_SIZE, LUT_1D_INPUT_RANGE).
/// On failure the block is emptied (flags clear, sizes 0, tables freed), *error holds one line
/// naming the fault and *fault its kind; on success *title holds the TITLE text.
bool read3DLUTFile(const QString &path, lutData_t *lutData, QString *title, QString *error,
                   lutFault_t *fault = nullptr);

/// Brings a LUT block up to date. With settings given and lutData null, the record's own block is
/// filled from its lutPath (name ignored), reusing the block when lutPath equals loadedLutPath; with
/// settings null, lutData is filled from name; with both, lutData from the record's lutPath.
/// importFolder is the user folder's "/3dLUT-imports". Returns true when the block holds the LUT.
/// A relative path that would leave the import folder is refused like a missing file. On a failed
/// read *fault (when given) tells why.
bool load3DLUT(tmSettings_t *settings, lutData_t *lutData, const QString &name, const QString &importFolder,
               lutFault_t *fault = nullptr);

/// Frees a block's tables and empties it.
void release3DLUT(lutData_t *lutData);

/// Look-up of one colour (channels scaled to 0..1) in a usable block; out receives red, green,
/// blue. Each channel first passes the shaper (linear between its entries), then is placed in the
/// domain, where grid point i of N sits at min + i (max - min) / (N - 1); inputs outside take the
/// nearest grid edge. The eight grid points around it are blended trilinearly.
void sample3DLUT(const lutData_t &lutData, const double in[3], double out[3]);

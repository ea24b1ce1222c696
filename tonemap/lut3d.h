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

/// The in-memory LUT block. The block owns lutEntries (C allocator, released with free):
/// a layer's owner frees it when the layer goes away (release3DLUT).
struct lutData_t {
    bool lutUsable = false;           ///< the table holds a complete, successfully read LUT
    bool lutCurrent = false;          ///< the table belongs to the LUT the owner asked for
    lutEntry_t *lutEntries = nullptr; ///< N x N x N entries, grid point (r, g, b) at r N^2 + g N + b
    int32_t lutSize = 0;              ///< N of the file's LUT_3D_SIZE line (9..100), 0 when empty
    int32_t lutLoadedSize = 0;        ///< N the table was allocated for, 0 when empty
};

/// Smallest and largest grid size accepted from a file.
constexpr int minLutSize = 9;
constexpr int maxLutSize = 100;

/// True when a LUT's relative path stays inside the import folder: a plain file name, or one
/// sub-folder name, "/" and a file name; no "." or ".." parts, no "\" or ":", nothing absolute.
/// An empty text (no LUT) is not a path and gives false.
bool isSafeLutRelativePath(const QString &relativePath);

/// Reads a ".cube" file into the block. On failure the block is emptied (flags clear, sizes 0,
/// table freed) and *error holds one line naming the fault; on success *title holds the TITLE text.
bool read3DLUTFile(const QString &path, lutData_t *lutData, QString *title, QString *error);

/// Brings a LUT block up to date. With settings given and lutData null, the record's own block is
/// filled from its lutPath (name ignored), reusing the block when lutPath equals loadedLutPath; with
/// settings null, lutData is filled from name; with both, lutData from the record's lutPath.
/// importFolder is the user folder's "/3dLUT-imports". Returns true when the block holds the LUT.
/// A relative path that would leave the import folder is refused like a missing file.
bool load3DLUT(tmSettings_t *settings, lutData_t *lutData, const QString &name, const QString &importFolder);

/// Frees a block's table and empties it.
void release3DLUT(lutData_t *lutData);

/// Trilinear look-up of one colour (channels scaled to 0..1) in a usable block; out receives red,
/// green, blue. Grid point i of a channel sits at input i / N (the scale is N, not N - 1).
void sample3DLUT(const lutData_t &lutData, const double in[3], double out[3]);

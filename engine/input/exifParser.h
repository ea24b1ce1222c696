#pragma once

#include "engine/input/exifInfo.h"

#include <cstddef>
#include <cstdint>

/// Element size in bytes of a TIFF/BigTIFF field type, 0 for a refused type.
uint32_t exifTypeSize(uint32_t type);

/// Reads a TIFF header (classic or BigTIFF, either byte order) and its first directory with the
/// EXIF and interoperability sub-directories into info. data points at the header, length is the
/// number of bytes available from there; nothing outside that block is read. reset clears the
/// record (freeing its strip arrays) first. Problems are debug-log lines; the record keeps what
/// was read. orientation stays -1 when the header itself was refused.
void parseTiffHeader(const uint8_t *data, uint64_t length, exifInfo_t *info, bool reset);

/// Reads one directory at byte offset `directory` from base; nesting is 0 for the first one.
void parseExifDirectory(uint64_t directory, const uint8_t *base, uint64_t length, int nesting, exifInfo_t *info);

/// Integer value of one element of the given type in the byte order of info (0 for a
/// non-integer type, with a log line).
int64_t exifGetInteger(const exifInfo_t *info, const uint8_t *value, uint32_t type);

/// Real value of one element; for (S)RATIONAL the raw parts go to numerator/denominator when given.
double exifGetReal(const exifInfo_t *info, const uint8_t *value, uint32_t type, uint32_t *numerator = nullptr,
                   uint32_t *denominator = nullptr);

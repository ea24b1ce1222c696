#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstdio>

// Compressed blocks inside the program's own files (project files). Stream form, the only one
// written: 8-byte little-endian N, then one zlib stream of N bytes (none when the payload is empty).
// Chunked form, read only (older files): chunks of 8-byte length L plus one zlib stream each.
// The uncompressed size is never stored in a block; the caller's file header records it.

/// Largest input handed to zlib in one piece: its lengths are 32-bit.
constexpr uint64_t compressSliceBytes = 134217728;

/// Number of input slices the writer feeds to zlib for a payload of size bytes.
uint64_t compressSliceCount(uint64_t size);

/// Appends one stream-form block with size bytes from data at the file's position; written gets
/// the bytes the block occupies (8 + N). data may be null only for size 0. With countProgress,
/// progressCounter is advanced by the uncompressed bytes.
bool writeCompressedData(FILE *file, const uint8_t *data, uint64_t size, uint64_t *written, bool countProgress);

/// Reads one block from the file's position into destination, which must receive exactly size
/// bytes; streamForm selects the stream form, otherwise the chunked form with chunkSize.
/// With countProgress, progressCounter is advanced by the compressed bytes read.
bool readCompressedData(FILE *file, uint8_t *destination, uint64_t size, int chunkSize, bool countProgress,
                        bool streamForm);

/// Reads the length-prefixed block (8-byte n in 1..2^31-1, then n bytes) at the absolute offset.
/// out is empty unless the whole payload was read.
bool readLengthPrefixedBlock(FILE *file, int64_t offset, QByteArray &out);

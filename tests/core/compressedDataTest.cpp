/*
 * Writes blocks of compressed data to a scratch file and reads them back, covering both stored
 * forms: one zlib stream behind an eight-byte length, and the chunked form, where each chunk
 * carries its own length. Helpers also build blocks with zlib directly, so the reader meets data
 * that writeCompressedData did not make. readCompressedData goes on from the current file
 * position, which is why the tests rewind between writing and reading. progressCounter is shared
 * global state and is set to 0 before a counted call.
 */
#include "engine/core/compressedData.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QDir>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
// A stdio file in the scratch folder, closed at the end of the test.
struct scratchFile {
    explicit scratchFile(const char *mode = "w+b") : file(openFileW(QDir(scratchDir()).filePath("block.bin"), mode)) {}
    ~scratchFile()
    {
        if (file)
            std::fclose(file);
    }
    FILE *file;
};

// The bytes depend only on their index, so the payload is the same on each run. i / 7 holds for
// seven bytes in a row and the generator changes the lowest two bits: for i from 70 to 76 the base
// is 10 and the bytes lie between 8 and 11. The unsigned 32-bit state simply wraps around.
std::vector<uint8_t> samplePayload(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = uint8_t((i / 7) ^ (state >> 24 & 3)); // compressible but not trivial
    }
    return data;
}

// Lowest byte first, whatever the machine's own byte order: 1000 is 0x3E8 and is written as E8 03
// and six zero bytes.
void putLength(FILE *file, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        std::fputc(int(value >> (8 * i) & 0xff), file);
}

std::vector<uint8_t> zlibCompress(const uint8_t *data, size_t size)
{
    // compressBound gives the largest size the result can have; compress then puts the real size
    // into length, and the buffer is cut to it.
    uLongf length = compressBound(uLong(size));
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, data, uLong(size)), Z_OK);
    out.resize(length);
    return out;
}

// Writes a stream-form block by hand: N followed by the given bytes.
void putBlock(FILE *file, const std::vector<uint8_t> &bytes, uint64_t storedLength)
{
    // storedLength is separate from the number of bytes so that a test can store a length that
    // does not fit the data. The final rewind puts the reader at the length.
    putLength(file, storedLength);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
}
} // namespace

TEST(compressedData, emptyPayloadIsEightZeroBytes)
{
    scratchFile f;
    ASSERT_TRUE(f.file);
    uint64_t written = 99;
    ASSERT_TRUE(writeCompressedData(f.file, nullptr, 0, &written, false));
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(ftello(f.file), 8);
    std::rewind(f.file);
    uint8_t header[9] = {};
    // Nine bytes are asked for and eight arrive, so nothing follows the length.
    EXPECT_EQ(std::fread(header, 1, 9, f.file), 8u);
    EXPECT_EQ(std::memcmp(header, "\0\0\0\0\0\0\0\0", 8), 0);

    std::rewind(f.file);
    EXPECT_TRUE(readCompressedData(f.file, nullptr, 0, 0, false, true));
    std::rewind(f.file);
    uint8_t one = 0;
    // The same block is refused as soon as one byte is expected.
    EXPECT_FALSE(readCompressedData(f.file, &one, 1, 0, false, true));
}

TEST(compressedData, blocksBackToBackWithProgress)
{
    const std::vector<uint8_t> first = samplePayload(3 * 1048576 + 17); // several read slices
    const std::vector<uint8_t> second = samplePayload(5000);
    scratchFile f;
    ASSERT_TRUE(f.file);
    uint64_t written1 = 0, written2 = 0;
    progressCounter = 0;
    ASSERT_TRUE(writeCompressedData(f.file, first.data(), first.size(), &written1, true));
    // Writing counts the payload bytes, whereas reading below counts the compressed bytes without
    // the eight of the length.
    EXPECT_EQ(progressCounter.load(), int64_t(first.size()));
    ASSERT_TRUE(writeCompressedData(f.file, second.data(), second.size(), &written2, false));
    EXPECT_EQ(ftello(f.file), int64_t(written1 + written2));

    std::rewind(f.file);
    uint8_t header[8];
    ASSERT_EQ(std::fread(header, 1, 8, f.file), 8u);
    uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= uint64_t(header[i]) << (8 * i);
    EXPECT_EQ(stored + 8, written1);

    std::rewind(f.file);
    progressCounter = 0;
    std::vector<uint8_t> back1(first.size()), back2(second.size());
    ASSERT_TRUE(readCompressedData(f.file, back1.data(), back1.size(), 0, true, true));
    EXPECT_EQ(progressCounter.load(), int64_t(written1 - 8));
    // There is no rewind here: the first read must stop exactly at the end of its block, or this
    // one would take its length from the wrong place.
    ASSERT_TRUE(readCompressedData(f.file, back2.data(), back2.size(), 0, false, true));
    EXPECT_EQ(back1, first);
    EXPECT_EQ(back2, second);
    progressCounter = 0;
}

TEST(compressedData, streamFormIsOneLevelOneZlibStream)
{
    // Other readers of a project file take the block as its length and one plain zlib stream:
    // zlib's one-shot reader must inflate it whole, and its header must name the fastest level.
    const std::vector<uint8_t> payload = samplePayload(300000);
    scratchFile f;
    ASSERT_TRUE(f.file);
    uint64_t written = 0;
    ASSERT_TRUE(writeCompressedData(f.file, payload.data(), payload.size(), &written, false));
    std::rewind(f.file);
    std::vector<uint8_t> block(written);
    ASSERT_EQ(std::fread(block.data(), 1, block.size(), f.file), block.size());
    uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= uint64_t(block[size_t(i)]) << (8 * i);
    ASSERT_EQ(stored + 8, written);
    EXPECT_EQ(block[8], 0x78) << "Deflate with the default 32 KiB window";
    EXPECT_EQ(block[9], 0x01) << "compression level 1";
    // One byte more than the payload, so that a stream holding too much would show up as a longer
    // result.
    std::vector<uint8_t> inflated(payload.size() + 1);
    uLongf length = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &length, block.data() + 8, uLong(stored)), Z_OK);
    inflated.resize(length);
    EXPECT_TRUE(inflated == payload);
}

TEST(compressedData, sliceBoundaryAt128MiB)
{
    // The count rounds up, and an empty payload has no slice at all.
    EXPECT_EQ(compressSliceCount(0), 0u);
    EXPECT_EQ(compressSliceCount(1), 1u);
    EXPECT_EQ(compressSliceCount(compressSliceBytes), 1u);
    EXPECT_EQ(compressSliceCount(compressSliceBytes + 1), 2u);

    // Exactly one slice, then one byte more (two slices), both must read back whole.
    std::vector<uint8_t> data(compressSliceBytes + 1, 0);
    // In the longer block this byte lies alone in the second slice, so it comes back only if that
    // slice is written and read too. The first block ends just before it.
    data.back() = 0x5a;
    data[compressSliceBytes / 2] = 0x11;
    scratchFile f;
    ASSERT_TRUE(f.file);
    uint64_t written = 0;
    ASSERT_TRUE(writeCompressedData(f.file, data.data(), compressSliceBytes, &written, false));
    ASSERT_TRUE(writeCompressedData(f.file, data.data(), data.size(), &written, false));
    std::rewind(f.file);
    // Filled with 0xff so that zeros in the result must have come from the read, and filled again
    // before the second one.
    std::vector<uint8_t> back(data.size(), 0xff);
    ASSERT_TRUE(readCompressedData(f.file, back.data(), compressSliceBytes, 0, false, true));
    EXPECT_EQ(back[compressSliceBytes / 2], 0x11);
    EXPECT_EQ(back[compressSliceBytes - 1], 0);
    std::fill(back.begin(), back.end(), 0xff);
    ASSERT_TRUE(readCompressedData(f.file, back.data(), back.size(), 0, false, true));
    EXPECT_TRUE(back == data);
}

TEST(compressedData, badStreamsAreRefused)
{
    const std::vector<uint8_t> payload = samplePayload(100000);
    const std::vector<uint8_t> stream = zlibCompress(payload.data(), payload.size());
    std::vector<uint8_t> out(payload.size() + 10);

    struct row {
        const char *what;
        std::vector<uint8_t> bytes;
        uint64_t storedLength;
        uint64_t expectedSize;
    };
    std::vector<uint8_t> corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0xff;
    std::vector<uint8_t> trailing = stream;
    // The stored length covers these four bytes too, so the file is not short; the zlib stream
    // just ends before the block does.
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    std::vector<uint8_t> badHeader = stream;
    // The low four bits of the first zlib byte must be 8 for deflate; in 0x12 they are 2.
    badHeader[0] = 0x12;
    // In the first row the length promises more than the file has; in the second the length fits
    // the file but the stream lacks its end. The two size rows use the intact stream and are off
    // by one byte either way.
    const row rows[] = {
        {"truncated file", std::vector<uint8_t>(stream.begin(), stream.begin() + 100), stream.size(), payload.size()},
        {"stream cut short", std::vector<uint8_t>(stream.begin(), stream.end() - 10), stream.size() - 10,
         payload.size()},
        {"fewer bytes than expected", stream, stream.size(), payload.size() + 1},
        {"more bytes than expected", stream, stream.size(), payload.size() - 1},
        {"bytes after the stream", trailing, trailing.size(), payload.size()},
        {"corrupt data", corrupt, corrupt.size(), payload.size()},
        {"bad zlib header", badHeader, badHeader.size(), payload.size()},
        {"absurd length", stream, uint64_t(1) << 62, payload.size()},
        {"empty block, data expected", {}, 0, payload.size()},
    };
    for (const row &r : rows) {
        scratchFile f;
        ASSERT_TRUE(f.file);
        putBlock(f.file, r.bytes, r.storedLength);
        EXPECT_FALSE(readCompressedData(f.file, out.data(), r.expectedSize, 0, false, true)) << r.what;
    }
    // The untouched stream with matching sizes is accepted, so the refusals above come from what
    // each row changed.
    scratchFile good;
    putBlock(good.file, stream, stream.size());
    EXPECT_TRUE(readCompressedData(good.file, out.data(), payload.size(), 0, false, true));

    scratchFile shortHeader;
    std::fwrite("\x05\0\0", 1, 3, shortHeader.file);
    std::rewind(shortHeader.file);
    EXPECT_FALSE(readCompressedData(shortHeader.file, out.data(), 5, 0, false, true));
    EXPECT_FALSE(readCompressedData(nullptr, out.data(), 5, 0, false, true));
    EXPECT_FALSE(readCompressedData(shortHeader.file, nullptr, 5, 0, false, true));
    uint64_t written = 0;
    EXPECT_FALSE(writeCompressedData(nullptr, payload.data(), 5, &written, false));
    EXPECT_FALSE(writeCompressedData(shortHeader.file, nullptr, 5, &written, false));
    EXPECT_FALSE(writeCompressedData(shortHeader.file, payload.data(), 5, nullptr, false));
}

TEST(compressedData, olderChunkedForm)
{
    const std::vector<uint8_t> payload = samplePayload(2500);
    const int chunk = 1000;
    scratchFile f;
    ASSERT_TRUE(f.file);
    // The 2500 bytes become chunks of 1000, 1000 and 500, each a complete zlib stream with its own
    // length in front.
    for (size_t at = 0; at < payload.size(); at += chunk) {
        const size_t length = std::min<size_t>(chunk, payload.size() - at);
        const std::vector<uint8_t> packed = zlibCompress(payload.data() + at, length);
        putLength(f.file, packed.size());
        std::fwrite(packed.data(), 1, packed.size(), f.file);
    }
    const int64_t end = ftello(f.file);
    std::rewind(f.file);
    std::vector<uint8_t> back(payload.size());
    progressCounter = 0;
    ASSERT_TRUE(readCompressedData(f.file, back.data(), back.size(), chunk, true, false));
    EXPECT_EQ(back, payload);
    // The three lengths of eight bytes are not counted as progress, only the packed data.
    EXPECT_EQ(progressCounter.load(), end - 3 * 8);
    progressCounter = 0;

    std::rewind(f.file);
    // With nothing expected, the chunked form reads nothing and leaves the position at 0, unlike
    // the stream form, which stores a length even for an empty payload.
    EXPECT_TRUE(readCompressedData(f.file, nullptr, 0, chunk, false, false));
    EXPECT_EQ(ftello(f.file), 0);
    EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 0, false, false));
    // A larger expected size runs out of chunks.
    std::rewind(f.file);
    std::vector<uint8_t> bigger(payload.size() + 1);
    EXPECT_FALSE(readCompressedData(f.file, bigger.data(), bigger.size(), chunk, false, false));
}

TEST(compressedData, chunkedFormRefusesBadChunks)
{
    const std::vector<uint8_t> payload = samplePayload(1000);
    const std::vector<uint8_t> packed = zlibCompress(payload.data(), payload.size());
    std::vector<uint8_t> back(payload.size());
    {
        // A stored length above the bound fails before the data is read.
        scratchFile f;
        putLength(f.file, compressBound(1000) + 1);
        std::fwrite(packed.data(), 1, packed.size(), f.file);
        std::rewind(f.file);
        EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 1000, false, false));
        EXPECT_EQ(ftello(f.file), 8);
    }
    {
        scratchFile f;
        // A chunk of length 0 is refused while bytes are still expected.
        putLength(f.file, 0);
        std::rewind(f.file);
        EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 1000, false, false));
    }
    {
        scratchFile f;
        putLength(f.file, packed.size());
        std::fwrite(packed.data(), 1, packed.size() - 5, f.file);
        std::rewind(f.file);
        EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 1000, false, false));
    }
    {
        std::vector<uint8_t> corrupt = packed;
        corrupt[corrupt.size() / 2] ^= 0x55;
        scratchFile f;
        putLength(f.file, corrupt.size());
        std::fwrite(corrupt.data(), 1, corrupt.size(), f.file);
        std::rewind(f.file);
        EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 1000, false, false));
    }
    {
        // A chunk that inflates past the room of its chunk size.
        scratchFile f;
        putLength(f.file, packed.size());
        std::fwrite(packed.data(), 1, packed.size(), f.file);
        std::rewind(f.file);
        // The chunk holds 1000 bytes, so a chunk size of 999 refuses it although the destination
        // has room for all of them.
        EXPECT_FALSE(readCompressedData(f.file, back.data(), back.size(), 999, false, false));
    }
}

TEST(readLengthPrefixedBlock, wholePayloadOrNothing)
{
    scratchFile f;
    ASSERT_TRUE(f.file);
    // The layout is head at 0 to 3, a length of 5 at 4, hello at 12 to 16, a length of 0 at 17, a
    // length of 1000 at 25 and short at 33 to 37. The calls below pass the offset of a length, so
    // no rewind is needed.
    std::fputs("head", f.file);
    putLength(f.file, 5);
    std::fputs("hello", f.file);
    putLength(f.file, 0);
    putLength(f.file, 1000);
    std::fputs("short", f.file);
    QByteArray out = "stale";
    EXPECT_TRUE(readLengthPrefixedBlock(f.file, 4, out));
    EXPECT_EQ(out, QByteArray("hello"));
    // At offset 0 the letters of head and the first half of the next length are taken as one
    // length, with 5 in its upper 32 bits, far more than the file holds.
    EXPECT_FALSE(readLengthPrefixedBlock(f.file, 0, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(readLengthPrefixedBlock(f.file, 17, out)); // stored length 0
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(readLengthPrefixedBlock(f.file, 25, out)); // runs past the end
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(readLengthPrefixedBlock(f.file, 1000, out));
    EXPECT_FALSE(readLengthPrefixedBlock(nullptr, 4, out));
}

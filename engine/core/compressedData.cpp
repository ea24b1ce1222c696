/*
 * Stores and reads zlib-compressed data in an open file, with an 8-byte length before each
 * compressed piece. Two layouts can be read: a single stream under one length, which is also what
 * the writer produces, and a run of separately compressed chunks that each have their own length.
 * These functions work from the file's current position and move it on; only the reader of plain
 * length-prefixed blocks is given an offset. Progress goes to a shared counter, in uncompressed
 * bytes when writing and compressed bytes when reading.
 */
#include "engine/core/compressedData.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace
{
constexpr size_t outputBufferBytes = 16384;
constexpr uint64_t readSliceBytes = 1048576;

// Stores the lowest byte first whatever the byte order of the machine: 258 is written as 2, 1 and
// six zero bytes.
bool writeLength(FILE *file, uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return std::fwrite(bytes, 1, 8, file) == 8;
}

bool readLength(FILE *file, uint64_t &value)
{
    uint8_t bytes[8];
    if (std::fread(bytes, 1, 8, file) != 8)
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return true;
}

// Fetches the compressed bytes in slices and inflates them through a small buffer, so the amount
// produced is checked before anything reaches destination. It succeeds only when the stream ends
// exactly at both the expected size and the stored length.
bool readStreamForm(FILE *file, uint8_t *destination, uint64_t size, bool countProgress)
{
    uint64_t compressed = 0;
    if (!readLength(file, compressed))
        return false;
    // This is how the writer leaves empty data: with size 0 it runs no slice, and the stored
    // length stays 0.
    if (compressed == 0)
        return size == 0;

    z_stream stream{};
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        logMessage("%s: inflateInit failed: %d\n", "readCompressedData", init);
        return false;
    }
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[readSliceBytes]);
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[outputBufferBytes]);
    if (!input || !output) {
        inflateEnd(&stream);
        logMessage("%s: memory allocation failed\n", "readCompressedData");
        return false;
    }

    uint64_t readBytes = 0;
    uint64_t produced = 0;
    bool result = false;
    bool finished = false;
    while (!finished && readBytes < compressed) {
        const size_t slice = size_t(std::min(compressed - readBytes, readSliceBytes));
        if (std::fread(input.get(), 1, slice, file) != slice)
            break;
        readBytes += slice;
        stream.next_in = input.get();
        stream.avail_in = uInt(slice);
        bool failed = false;
        for (;;) {
            stream.next_out = output.get();
            stream.avail_out = uInt(outputBufferBytes);
            const int status = inflate(&stream, Z_NO_FLUSH);
            const size_t have = outputBufferBytes - stream.avail_out;
            // Reached when the call before took the last input and filled the output buffer
            // exactly, so one more call was needed to see whether output was pending. Nothing is
            // wrong; the next slice has to be read.
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && have == 0)
                break; // slice used up
            if (status != Z_OK && status != Z_STREAM_END) {
                logMessage("%s: inflate failed: %d, at %lld/%ld\n", "readCompressedData", status, (long long)readBytes,
                           (long)compressed);
                failed = true;
                break;
            }
            // Written as a difference because produced never exceeds size, so it cannot wrap, and
            // the copy below stays within destination.
            if (have > size - produced) {
                failed = true; // the stream holds more than the caller expects
                break;
            }
            if (have)
                std::copy(output.get(), output.get() + have, destination + produced);
            produced += have;
            if (status == Z_STREAM_END) {
                // Data left over after the end of the stream counts as a failure, whether it is in
                // this slice or still unread in the file, and so does a stream that ends short of
                // size.
                result = produced == size && readBytes == compressed && stream.avail_in == 0;
                finished = true;
                break;
            }
            if (stream.avail_in == 0 && stream.avail_out != 0)
                break; // slice used up
        }
        if (failed)
            break;
        if (countProgress)
            progressCounter.fetch_add(int64_t(slice));
    }
    inflateEnd(&stream);
    return finished && result;
}

bool readChunkedForm(FILE *file, uint8_t *destination, uint64_t size, int chunkSize, bool countProgress)
{
    // Unlike the stream form, empty data has no length field here, so nothing is read from the
    // file.
    if (size == 0)
        return true;
    if (chunkSize <= 0 || !destination)
        return false;
    // The largest size that zlib can need for one full chunk. It sizes the input buffer and is
    // also the limit for each stored length, so a damaged length cannot overrun the buffer.
    const uLong bound = compressBound(uLong(std::min<uint64_t>(size, uint64_t(chunkSize))));
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[bound]);
    if (!input) {
        logMessage("%s: memory allocation failed\n", "readCompressedData");
        return false;
    }
    uint64_t produced = 0;
    while (produced < size) {
        // The last chunk may be smaller: size 100000 with chunkSize 65536 leaves room for 65536
        // bytes, then for 34464.
        const uint64_t room = std::min<uint64_t>(uint64_t(chunkSize), size - produced);
        uint64_t length = 0;
        if (!readLength(file, length) || length == 0 || length > bound)
            return false;
        if (std::fread(input.get(), 1, size_t(length), file) != size_t(length))
            return false;
        uLongf outLength = uLongf(room);
        // A chunk that holds more than room makes uncompress fail. One that yields nothing is
        // refused too, since the loop would make no headway on it.
        if (uncompress(destination + produced, &outLength, input.get(), uLong(length)) != Z_OK || outLength == 0)
            return false;
        produced += outLength;
        if (countProgress)
            progressCounter.fetch_add(int64_t(length));
    }
    return true;
}
} // namespace

uint64_t compressSliceCount(uint64_t size)
{
    // Rounds up without first adding to size, which could overflow near the top of the range. Size
    // 0 gives no slices.
    return size / compressSliceBytes + (size % compressSliceBytes != 0 ? 1 : 0);
}

// Needs a file that can seek, because the compressed length is known only at the end and is then
// written back over a placeholder. On failure, what was already written stays in the file. The
// count in written includes the 8 length bytes, while the stored length does not.
bool writeCompressedData(FILE *file, const uint8_t *data, uint64_t size, uint64_t *written, bool countProgress)
{
    if (!file || !written || (!data && size != 0))
        return false;
    z_stream stream{};
    int status = deflateInit(&stream, 1);
    if (status != Z_OK) {
        logMessage("%s: deflateInit failed: %d\n", "writeCompressedData", status);
        return false;
    }
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[outputBufferBytes]);
    // A missing buffer is folded into the same negative value as a failed ftello, so one test
    // covers both.
    const off_t start = output ? ftello(file) : -1;
    if (start < 0) {
        deflateEnd(&stream);
        return false;
    }
    if (!writeLength(file, 0)) {
        logMessage("%s: fwrite failed: %d\n", "writeCompressedData", 0);
        deflateEnd(&stream);
        return false;
    }
    *written = 8;
    uint64_t compressed = 0;

    const uint64_t slices = compressSliceCount(size);
    // zlib counts its input in a uInt, so large data is handed over in slices. They all feed one
    // stream, and only the last asks deflate to finish it.
    for (uint64_t s = 0; s < slices; ++s) {
        const uint64_t offset = s * compressSliceBytes;
        const uint64_t length = std::min(compressSliceBytes, size - offset);
        const int flush = (s + 1 == slices) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = const_cast<Bytef *>(data + offset);
        stream.avail_in = uInt(length);
        do {
            stream.next_out = output.get();
            stream.avail_out = uInt(outputBufferBytes);
            status = deflate(&stream, flush);
            // No progress possible: all input was taken and the last output buffer was exactly full.
            if (status == Z_BUF_ERROR && stream.avail_out == outputBufferBytes)
                break;
            if (status != Z_OK && status != Z_STREAM_END) {
                logMessage("%s: deflate failed: %d\n", "writeCompressedData", status);
                deflateEnd(&stream);
                return false;
            }
            const size_t have = outputBufferBytes - stream.avail_out;
            if (have && std::fwrite(output.get(), 1, have, file) != have) {
                logMessage("%s: fwrite failed: %d\n", "writeCompressedData", status);
                deflateEnd(&stream);
                return false;
            }
            compressed += have;
            *written += have;
        } while (stream.avail_out == 0 && status != Z_STREAM_END);
        if (countProgress)
            progressCounter.fetch_add(int64_t(length));
    }
    deflateEnd(&stream);

    // The end has to be noted before going back to fill in the length, so that the file is left
    // just after the data for whatever the caller writes next.
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, start, SEEK_SET) != 0)
        return false;
    if (!writeLength(file, compressed)) {
        logMessage("%s: fwrite failed: %d\n", "writeCompressedData", status);
        return false;
    }
    return fseeko(file, end, SEEK_SET) == 0;
}

bool readCompressedData(FILE *file, uint8_t *destination, uint64_t size, int chunkSize, bool countProgress,
                        bool streamForm)
{
    // A null destination is accepted only when no bytes are expected. The chunkSize argument
    // matters to the chunked form alone.
    if (!file || (!destination && size != 0))
        return false;
    if (streamForm)
        return readStreamForm(file, destination, size, countProgress);
    return readChunkedForm(file, destination, size, chunkSize, countProgress);
}

// Returns the stored bytes as they are, without inflating them. Whenever the result is false, out
// is empty.
bool readLengthPrefixedBlock(FILE *file, int64_t offset, QByteArray &out)
{
    out.clear();
    if (!file || offset < 1)
        return false;
    uint64_t length = 0;
    if (fseeko(file, off_t(offset), SEEK_SET) != 0 || !readLength(file, length))
        return false;
    if (length < 1 || length > uint64_t(INT_MAX))
        return false;
    // Measures what is left in the file before allocating, so a damaged length of, say, 2000000000
    // in a short file is refused without reserving that much memory. The position is then put back
    // to the first data byte.
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, here, SEEK_SET) != 0 || uint64_t(end - here) < length)
        return false;
    out.resize(int(length));
    if (out.size() != int(length)) {
        out.clear();
        return false;
    }
    if (std::fread(out.data(), 1, size_t(length), file) != size_t(length)) {
        out.clear();
        return false;
    }
    return true;
}

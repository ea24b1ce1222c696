/*
 * Reads JPEG 2000 files through OpenJPEG into 16-bit RGB and answers questions about their size
 * and resolution levels. The probe, resolutionLevels and read methods all start with
 * openCodestream, which builds stream and codec, reads the header and refuses component layouts
 * that the copying loop could not handle. Everything OpenJPEG allocates for a call sits in an
 * openJpegSession_t on the stack, so an early return needs no cleanup. The order is fixed: set up
 * the codec, set its threads, read the header, set the reduction factor, decode. The worker count
 * override is the only state shared between calls.
 */
#include "engine/input/jpeg2000Decoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/input/decoderPixelLoops.h"

#include <QFile>
#include <QFileInfo>

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

// 0: the interactive worker count, also in batch mode; set only by tools and fuzzers.
std::atomic<int> coreCount{0};

// A non-zero override wins; setCoreCount turns negative counts into 0, so the value used here is
// never negative.
int openJpegThreadCount()
{
    if (const int fixed = coreCount.load())
        return fixed;
    return workerThreadCount(threadRule_t::interactive);
}

/// Stream, codec and image of one call, released on every path.
struct openJpegSession_t {
    // The pointers start as null and are filled one by one, so the destructor releases just what
    // was created. Pass the session by reference: a copy would release the same objects twice.
    opj_stream_t *stream = nullptr;
    opj_codec_t *codec = nullptr;
    opj_image_t *image = nullptr;
    ~openJpegSession_t()
    {
        if (image)
            opj_image_destroy(image);
        if (codec)
            opj_destroy_codec(codec);
        if (stream)
            opj_stream_destroy(stream);
    }
};

/// One, three or four unsigned components, all of the first one's size and precision (8 or 16).
bool componentsAccepted(const opj_image_t *image)
{
    // Two components, such as grey with alpha, are refused. A fourth is accepted, but read copies
    // only the first three.
    if (!image || !image->comps || (image->numcomps != 1 && image->numcomps != 3 && image->numcomps != 4))
        return false;
    const opj_image_comp_t &first = image->comps[0];
    if (first.w == 0 || first.h == 0 || (first.prec != 8 && first.prec != 16))
        return false;
    // Equal sizes rule out subsampled colour planes, which lets read use one index for all planes.
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t &comp = image->comps[c];
        if (comp.sgnd || comp.w != first.w || comp.h != first.h || comp.prec != first.prec)
            return false;
    }
    return true;
}

/// Common opening up to the checked header.
bool openCodestream(const char *name, const QString &path, openJpegSession_t &session)
{
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!localPathBuffer(path, parameters.infile)) {
        logMessage("%s: Invalid or too long JPEG 2000 file name.\n", name);
        return false;
    }
    // The kind number picks the codec below: 0 is a bare codestream, 1 a JP2 file with boxes, 2 a
    // JPT stream.
    const int kind = jpeg2000CodestreamKind(path);
    parameters.decod_format = kind;
    parameters.flags |= OPJ_DPARAMETERS_DUMP_FLAG;
    // OPJ_TRUE opens the file for reading. The stream goes straight into the session so that the
    // returns below release it.
    session.stream = opj_stream_create_default_file_stream(parameters.infile, OPJ_TRUE);
    if (!session.stream) {
        logMessage("%s: failed to create stream\n", name);
        return false;
    }
    switch (kind) {
    case 0:
        session.codec = opj_create_decompress(OPJ_CODEC_J2K);
        break;
    case 1:
        session.codec = opj_create_decompress(OPJ_CODEC_JP2);
        break;
    case 2:
        session.codec = opj_create_decompress(OPJ_CODEC_JPT);
        break;
    default:
        logMessage("%s: bad format\n", name);
        return false;
    }
    if (!session.codec) {
        logMessage("%s: bad format\n", name);
        return false;
    }
    if (!opj_setup_decoder(session.codec, &parameters)) {
        logMessage("%s: failed to setup decoder\n", name);
        return false;
    }
    // OpenJPEG takes the thread count only between setting up and reading the header.
    opj_codec_set_threads(session.codec, openJpegThreadCount());
    // Creates session.image with the component layout but no decoded samples, so the check below
    // costs no decoding.
    if (!opj_read_header(session.stream, session.codec, &session.image)) {
        logMessage("%s: failed to read the header\n", name);
        return false;
    }
    if (!componentsAccepted(session.image)) {
        logMessage("%s: Unsupported JPEG 2000 components (signed samples or layout)\n", name);
        return false;
    }
    return true;
}

/// OpenJPEG's colour-space number for the enumerated colour space of a JP2 file's first colour
/// box; OPJ_CLRSPC_UNSPECIFIED when there is none or it holds an ICC profile instead. OpenJPEG
/// 2.5 fills the image's colour space only while decoding, so probing reads the box itself.
OPJ_COLOR_SPACE jp2BoxColourSpace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OPJ_CLRSPC_UNSPECIFIED;
    const qint64 fileSize = file.size();
    // Walks the boxes from `start` to `end`; returns the payload range of the first box of `type`.
    auto findBox = [&](qint64 start, qint64 end, const char *type, qint64 *payload, qint64 *payloadEnd) {
        qint64 position = start;
        // A box header is at least 8 bytes, so a shorter rest cannot hold another box.
        while (position + 8 <= end) {
            if (!file.seek(position))
                return false;
            // Asks for 16 bytes to cover a long header in one read; near the end of the file fewer
            // may come, and 8 are enough for a short one.
            const QByteArray header = file.read(16);
            if (header.size() < 8)
                return false;
            const auto *b = reinterpret_cast<const unsigned char *>(header.constData());
            // Box lengths are big-endian and include the header itself.
            uint64_t length = (uint64_t(b[0]) << 24) | (uint64_t(b[1]) << 16) | (uint64_t(b[2]) << 8) | b[3];
            qint64 headerSize = 8;
            // A length of 1 says that the real length follows the type as a 64-bit number, which
            // makes the header 16 bytes long.
            if (length == 1) {
                if (header.size() < 16)
                    return false;
                length = 0;
                for (int i = 8; i < 16; ++i)
                    length = (length << 8) | b[i];
                headerSize = 16;
            } else if (length == 0) {
                // A length of 0 means that the box runs to the end of the enclosing range.
                length = static_cast<uint64_t>(end - position);
            }
            // A box shorter than its own header could keep the walk from advancing properly, and
            // one past the end would leave the enclosing box. The upper bound also makes the casts
            // to qint64 below fit.
            if (length < static_cast<uint64_t>(headerSize) || length > static_cast<uint64_t>(end - position))
                return false;
            if (std::memcmp(b + 4, type, 4) == 0) {
                *payload = position + headerSize;
                *payloadEnd = position + static_cast<qint64>(length);
                return true;
            }
            // The header boxes come before the codestream in a JP2 file, so there is nothing left
            // to find behind it.
            if (std::memcmp(b + 4, "jp2c", 4) == 0)
                return false;
            // The 12-byte signature box at position 0, for example, moves the walk to position 12.
            position += static_cast<qint64>(length);
        }
        return false;
    };
    qint64 header = 0, headerEnd = 0, colour = 0, colourEnd = 0;
    // The second search stays within the payload of jp2h and runs only if the first has set that
    // range.
    if (!findBox(0, fileSize, "jp2h", &header, &headerEnd) || !findBox(header, headerEnd, "colr", &colour, &colourEnd))
        return OPJ_CLRSPC_UNSPECIFIED;
    // The 7 bytes are method, precedence and approximation, one byte each, and the 4-byte
    // colour-space number.
    if (colourEnd - colour < 7 || !file.seek(colour))
        return OPJ_CLRSPC_UNSPECIFIED;
    const QByteArray body = file.read(7);
    const auto *b = reinterpret_cast<const unsigned char *>(body.constData());
    // Method 1 is the one that is followed by an enumerated number.
    if (body.size() < 7 || b[0] != 1)
        return OPJ_CLRSPC_UNSPECIFIED;
    const uint32_t enumerated = (uint32_t(b[3]) << 24) | (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 8) | b[6];
    switch (enumerated) {
    case 16:
        return OPJ_CLRSPC_SRGB;
    case 17:
        return OPJ_CLRSPC_GRAY;
    case 18:
        return OPJ_CLRSPC_SYCC;
    case 24:
        return OPJ_CLRSPC_EYCC;
    case 12:
        return OPJ_CLRSPC_CMYK;
    default:
        // A number without a case here becomes unknown, which probe accepts, unlike sYCC, e-YCC
        // and CMYK.
        return OPJ_CLRSPC_UNKNOWN;
    }
}

/// The side OpenJPEG decodes at `factor`: the component's end and origin on the reference grid
/// (subsampled by `step`) are each halved with rounding up before they are subtracted, so an odd
/// image origin can make the side one less than the side halved on its own.
int reducedSide(OPJ_UINT32 origin, OPJ_UINT32 end, OPJ_UINT32 step, unsigned factor)
{
    // A step of 0 would divide by zero, so it counts as 1.
    const uint64_t divisor = std::max<OPJ_UINT32>(step, 1);
    // With origin 1, end 6, step 1 and factor 1, first stays 1 and last becomes 3, so the side is
    // 2, although 5 halved with rounding up is 3.
    uint64_t first = (uint64_t(origin) + divisor - 1) / divisor;
    uint64_t last = (uint64_t(end) + divisor - 1) / divisor;
    // Once last is 1, another halving would leave it at 1, so a very large factor ends early.
    for (unsigned i = 0; i < factor && last > 1; ++i) {
        first = (first + 1) / 2;
        last = (last + 1) / 2;
    }
    // Never gives a side of 0, even when both ends round to the same number.
    const uint64_t side = last > first ? last - first : 1;
    return static_cast<int>(std::min<uint64_t>(side, 2147483647u));
}

} // namespace

// Takes effect for codestreams opened afterwards; 0 or a negative count returns to the interactive
// worker count.
void jpeg2000Decoder::setCoreCount(int count)
{
    coreCount = std::max(0, count);
}

bool jpeg2000Decoder::probe(const QString &path, unsigned factor, int *width, int *height, int *bitDepth)
{
    static const char *const name = "imageLoader::getJPEG2000info";
    openJpegSession_t session;
    if (!openCodestream(name, path, session))
        return false;
    OPJ_COLOR_SPACE space = session.image->color_space;
    // Only JP2 files have the boxes to look in, and the file is opened a second time just when the
    // header left the colour space open.
    if (space == OPJ_CLRSPC_UNSPECIFIED && jpeg2000CodestreamKind(path) == 1)
        space = jp2BoxColourSpace(path);
    // Read stores the components as red, green and blue without converting them, so spaces such as
    // sYCC or CMYK are turned away here.
    if (space != OPJ_CLRSPC_UNKNOWN && space != OPJ_CLRSPC_UNSPECIFIED && space != OPJ_CLRSPC_SRGB &&
        space != OPJ_CLRSPC_GRAY) {
        logMessage("%s: unsupported color space (%d)\n", name, static_cast<int>(space));
        return false;
    }
    const opj_image_comp_t &first = session.image->comps[0];
    *width = reducedSide(session.image->x0, session.image->x1, first.dx, factor);
    *height = reducedSide(session.image->y0, session.image->y1, first.dy, factor);
    *bitDepth = static_cast<int>(first.prec);
    return true;
}

// Returns 0 when the file cannot be opened or OpenJPEG gives no coding details, so 0 means
// unknown.
int jpeg2000Decoder::resolutionLevels(const QString &path)
{
    openJpegSession_t session;
    if (!openCodestream("imageLoader::getJPEG2000info", path, session))
        return 0;
    opj_codestream_info_v2_t *info = opj_get_cstr_info(session.codec);
    if (!info)
        return 0;
    int levels = 0;
    if (info->m_default_tile_info.tccp_info) {
        levels = static_cast<int>(info->m_default_tile_info.tccp_info[0].numresolutions);
        // One factor applies to all components, so the smallest count decides: 6, 6 and 5 give 5.
        for (OPJ_UINT32 c = 1; c < info->nbcomps; ++c)
            levels = std::min(levels, static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions));
    }
    opj_destroy_cstr_info(&info);
    return levels;
}

// Decodes the whole image at the given factor and copies its top-left part, packed, into out. The
// caller must provide three uint16_t per copied pixel.
bool jpeg2000Decoder::read(const QString &path, unsigned factor, uint16_t *out, std::vector<uint8_t> *icc, int maxWidth,
                           int maxHeight)
{
    static const char *const name = "imageLoader::loadJPEG2000";
    if (!out || maxWidth < 0 || maxHeight < 0)
        return false;
    openJpegSession_t session;
    if (!openCodestream(name, path, session))
        return false;
    // The factor has to be set after the header is read, which openCodestream has done, and before
    // decoding.
    if (factor != 0 && !opj_set_decoded_resolution_factor(session.codec, factor)) {
        logMessage("%s: failed to set resolution factor\n", name);
        return false;
    }
    if (!opj_decode(session.codec, session.stream, session.image)) {
        logMessage("%s: failed to decode\n", name);
        return false;
    }
    const opj_image_t *image = session.image;
    // Checked again because the loop below relies on the decoded planes, and decoding can leave a
    // component without data.
    bool samplesPresent = componentsAccepted(image);
    for (OPJ_UINT32 c = 0; samplesPresent && c < image->numcomps; ++c)
        samplesPresent = image->comps[c].data != nullptr;
    if (!samplesPresent) {
        logMessage("%s: Unsupported JPEG 2000 components (signed samples or layout)\n", name);
        return false;
    }
    const OPJ_UINT32 decodedWidth = image->comps[0].w;
    const OPJ_UINT32 decodedHeight = image->comps[0].h;
    // A limit of 0 or one beyond the image means the whole side, so the copy cannot run past the
    // decoded plane.
    const size_t width = (maxWidth == 0 || static_cast<OPJ_UINT32>(maxWidth) > decodedWidth) ? decodedWidth : maxWidth;
    const size_t height =
        (maxHeight == 0 || static_cast<OPJ_UINT32>(maxHeight) > decodedHeight) ? decodedHeight : maxHeight;
    const bool grey = image->numcomps == 1;
    const OPJ_INT32 *red = image->comps[0].data;
    // A grey image uses its single plane three times, so the output is RGB in every case.
    const OPJ_INT32 *green = grey ? red : image->comps[1].data;
    const OPJ_INT32 *blue = grey ? red : image->comps[2].data;
    // Moves 8-bit samples to the upper byte, so 255 becomes 65280, not 65535; 16-bit samples stay
    // as they are.
    const unsigned shift = image->comps[0].prec == 8 ? 8 : 0;
    for (size_t y = 0; y < height; ++y) {
        // Source rows are as wide as the decoded image, output rows only as wide as the copy: with
        // 4000 decoded and 1000 copied, row 1 starts at sample 4000 in the plane and at 3000 in
        // out.
        const size_t source = y * decodedWidth;
        uint16_t *row = out + y * width * 3;
        for (size_t x = 0; x < width; ++x) {
            row[x * 3] = static_cast<uint16_t>(static_cast<uint32_t>(red[source + x]) << shift);
            row[x * 3 + 1] = static_cast<uint16_t>(static_cast<uint32_t>(green[source + x]) << shift);
            row[x * 3 + 2] = static_cast<uint16_t>(static_cast<uint32_t>(blue[source + x]) << shift);
        }
    }
    // Without an embedded profile the caller's vector is left alone, so it should be empty on
    // entry.
    if (icc && image->icc_profile_buf && image->icc_profile_len > 0)
        icc->assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
    return true;
}

#include "engine/input/imageLoader.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QFile>

#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <half.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

// Small OpenEXR files are written here with the OpenEXR library itself.

namespace
{

// Writes the given channels (each width x height values of the data window) as half or float.
QString writeExr(const QString &name, Imath::Box2i window, const std::vector<std::pair<const char *, float>> &channels,
                 bool half, bool chromaticities = false, float special = 0)
{
    const int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
    Imf::Header header(window, window);
    if (chromaticities)
        Imf::addChromaticities(header, Imf::Chromaticities());
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<::half>> halves;
    Imf::FrameBuffer frame;
    for (const auto &c : channels) {
        header.channels().insert(c.first, Imf::Channel(half ? Imf::HALF : Imf::FLOAT));
        std::vector<float> values(size_t(w * h));
        for (int i = 0; i < w * h; ++i)
            values[size_t(i)] = c.second + i;
        if (special != 0)
            values[1] = special;
        if (half) {
            halves.emplace_back(values.begin(), values.end());
            frame.insert(c.first, Imf::Slice::Make(Imf::HALF, halves.back().data(), window));
        } else {
            floats.push_back(values);
            frame.insert(c.first, Imf::Slice::Make(Imf::FLOAT, floats.back().data(), window));
        }
    }
    const QString path = scratchDir() + "/" + name;
    Imf::OutputFile file(path.toLocal8Bit().constData(), header);
    file.setFrameBuffer(frame);
    file.writePixels(h);
    return path;
}

struct exr_t {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<float> rgb;
    float minimum = 0, maximum = 0;
    double chroma[8] = {};
    bool hasChroma = false;
};

exr_t read(const QString &path)
{
    exr_t e;
    std::fill(std::begin(e.chroma), std::end(e.chroma), -7.0);
    imageLoader loader;
    if (!loader.getOpenEXRinfo(path, &e.width, &e.height, e.chroma, &e.hasChroma))
        return e;
    e.rgb.assign(size_t(e.width) * size_t(e.height) * 3, -1);
    e.ok = loader.loadOpenEXR(path, e.width, e.height, e.rgb.data(), &e.minimum, &e.maximum);
    return e;
}

} // namespace

TEST(exrDecoder, offsetDataWindowHalfAndFloat)
{
    for (bool half : {true, false}) {
        SCOPED_TRACE(half ? "half" : "float");
        const Imath::Box2i window({-10, -10}, {5, 2}); // 16 x 13
        exr_t e = read(writeExr(half ? "off_h.exr" : "off_f.exr", window, {{"R", 1}, {"G", 2}, {"B", 3}}, half));
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.width, 16);
        EXPECT_EQ(e.height, 13);
        // The window's top-left pixel comes first; values are channel base + pixel index.
        EXPECT_EQ(e.rgb[0], 1.0f);
        EXPECT_EQ(e.rgb[1], 2.0f);
        EXPECT_EQ(e.rgb[2], 3.0f);
        EXPECT_EQ(e.rgb[(16 * 12 + 15) * 3], 1.0f + 16 * 13 - 1);
        EXPECT_EQ(e.minimum, 1.0f);
        EXPECT_EQ(e.maximum, 3.0f + 16 * 13 - 1);
        EXPECT_FALSE(e.hasChroma);
        EXPECT_EQ(e.chroma[3], -7.0); // left as they were
    }
}

TEST(exrDecoder, luminanceOnlyReadsBlackAndChromaticities)
{
    exr_t e = read(writeExr("y.exr", Imath::Box2i({0, 0}, {3, 3}), {{"Y", 5}}, true, true));
    ASSERT_TRUE(e.ok);
    for (float v : e.rgb)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(e.hasChroma);
    EXPECT_NEAR(e.chroma[0], 0.64, 1e-6);
    EXPECT_NEAR(e.chroma[7], 0.329, 1e-6);
}

TEST(exrDecoder, nonFiniteAndMismatchAreRefused)
{
    exr_t e = read(writeExr("inf.exr", Imath::Box2i({0, 0}, {3, 3}), {{"R", 1}, {"G", 1}, {"B", 1}}, true, false,
                            std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(e.ok);
    const QString path = writeExr("ok.exr", Imath::Box2i({0, 0}, {3, 3}), {{"R", 1}, {"G", 1}, {"B", 1}}, false);
    std::vector<float> out(4 * 5 * 3);
    float lo, hi;
    EXPECT_FALSE(imageLoader().loadOpenEXR(path, 4, 5, out.data(), &lo, &hi));
    int w, h;
    double c[8];
    bool has;
    EXPECT_FALSE(imageLoader().getOpenEXRinfo(writeScratchFile("junk.exr", "not an exr file"), &w, &h, c, &has));
}

TEST(exrDecoder, realFilesMatchAnIndependentReader)
{
    // Half and float files in PIZ, ZIP and PXR24, one with G only (R and B read as 0, as OpenCV
    // gives them too): every sample must equal what OpenCV's reader gives. The file with NaN and
    // infinity is refused, and the reference shows it really holds such samples.
    struct realCase_t {
        const char *file;
        int width, height;
        bool readable;
    };
    const realCase_t cases[] = {
        {"hdr/openexr_Desk_half_piz.exr", 644, 874, true},
        {"hdr/frobisher_IMG_2601_Blend_float_zip.exr", 564, 376, true},
        {"hdr/openexr_WideFloatRange_float_pxr24.exr", 500, 500, true},
        {"hdr/openexr_BrightRingsNanInf_half_zip.exr", 0, 0, false},
    };
    for (const realCase_t &c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_SAMPLE(c.file);
        const referenceImage_t reference = readWithPython(openCvFloatReader, samplePath(c.file));
        if (reference.missingTool)
            GTEST_SKIP() << "no independent reader: " << reference.error.toStdString();
        ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();
        const exr_t ours = read(samplePath(c.file));
        if (!c.readable) {
            EXPECT_FALSE(ours.ok);
            EXPECT_FALSE(std::all_of(reference.values.begin(), reference.values.end(),
                                     [](float v) { return std::isfinite(v); }));
            continue;
        }
        ASSERT_TRUE(ours.ok);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, c.height);
        ASSERT_EQ(reference.width, c.width);
        ASSERT_EQ(reference.height, c.height);
        ASSERT_EQ(ours.rgb.size(), reference.values.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < ours.rgb.size(); ++i)
            if (ours.rgb[i] != reference.values[i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << ours.rgb[first] << " against "
                                 << reference.values[first];
        const auto range = std::minmax_element(reference.values.begin(), reference.values.end());
        EXPECT_EQ(ours.minimum, *range.first);
        EXPECT_EQ(ours.maximum, *range.second);
    }
}

TEST(exrDecoder, attributeLargerThanTheFileIsRefused)
{
    // A valid small file whose first attribute ("channels") claims about 1 GB: refused from the
    // header walk, before the library would try to allocate and fill it.
    const QString good = writeExr("attr.exr", Imath::Box2i({0, 0}, {3, 3}), {{"R", 1}, {"G", 1}, {"B", 1}}, false);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(QByteArray("chlist\0", 7));
    ASSERT_GT(at, 0);
    bytes.replace(at + 7, 4, QByteArray("\x00\x00\x00\x40", 4));
    exr_t e = read(writeScratchFile("hugeattr.exr", bytes));
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.width, 0);
    EXPECT_TRUE(read(good).ok);
    // A multi-part header cut inside its first attribute name (a fuzzer case that once looped).
    EXPECT_FALSE(
        read(writeScratchFile("cutmulti.exr", QByteArray("\x76\x2f\x31\x01\x02\x10\x00\x00screenWin", 17))).ok);
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator reports every block to these hooks: the largest one asked for while
// a flag is up tells how much a call allocated, without timing anything.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
namespace
{
std::atomic<bool> watchingBlocks{false};
std::atomic<size_t> largestBlock{0};
void noteBlock(const volatile void *, size_t size)
{
    if (watchingBlocks.load(std::memory_order_relaxed) && size > largestBlock.load(std::memory_order_relaxed))
        largestBlock.store(size, std::memory_order_relaxed);
}
void noteFree(const volatile void *) {}
} // namespace
#endif

TEST(exrDecoder, hugeDataWindowIsProbedWithoutAllocatingItsLines)
{
    // A small valid file whose data window is patched to claim 2^21 columns: its size must come
    // from the header alone. Opening the file for reading would size the library's line buffers
    // (hundreds of megabytes here) before a single pixel is asked for.
    const QString good = writeExr("wide.exr", Imath::Box2i({0, 0}, {3, 3}), {{"R", 1}, {"G", 1}, {"B", 1}}, false);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const QByteArray name("dataWindow\0box2i\0", 17);
    const int at = bytes.indexOf(name);
    ASSERT_GT(at, 0);
    const int maxX = at + name.size() + 4 + 8; // after the size and the window's minimum
    const qint32 columns = (1 << 21) - 1;
    bytes.replace(maxX, 4, QByteArray(reinterpret_cast<const char *>(&columns), 4));
    const QString wide = writeScratchFile("wide-patched.exr", bytes);
    imageLoader loader;
    int w = 0, h = 0;
    double chroma[8] = {};
    bool hasChroma = false;
#ifdef __SANITIZE_ADDRESS__
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteBlock, noteFree) != 0;
    largestBlock = 0;
    watchingBlocks = hooked;
#endif
    const bool probed = loader.getOpenEXRinfo(wide, &w, &h, chroma, &hasChroma);
#ifdef __SANITIZE_ADDRESS__
    watchingBlocks = false;
    if (hooked)
        EXPECT_LT(largestBlock.load(), size_t(1) << 20) << "probing allocated a block of " << largestBlock.load();
#endif
    ASSERT_TRUE(probed);
    EXPECT_EQ(w, 1 << 21);
    EXPECT_EQ(h, 4);
    // A header cut short is refused.
    bytes.truncate(at + 4);
    EXPECT_FALSE(loader.getOpenEXRinfo(writeScratchFile("wide-cut.exr", bytes), &w, &h, chroma, &hasChroma));
    EXPECT_EQ(w, 0);
}

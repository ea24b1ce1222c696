/*
 * Checks reading .cube colour tables and looking colours up in them. Most tests write a small text
 * file into a scratch folder, read it into a table block with read3DLUTFile, and then compare
 * samples, title or error text with what the file's lines demand. Tables taken from sample files
 * are compared with values from their own lines, in one test through a separate plain reader and
 * blend. The last tests go through load3DLUT, which finds files relative to an import folder and
 * remembers what it has loaded. A block owns its entries, so each test that fills one has to
 * release it, by the fixture or by hand.
 */
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/tmSettings.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

/// Writes a .cube file: header lines, then n^3 data lines from dataLine(k) (red fastest).
QString writeCube(const QString &folder, const QString &name, const QString &header, int n,
                  const std::function<QString(int)> &dataLine, const QString &tail = QString())
{
    const QString path = folder + "/" + name;
    // The stream is declared after the file and so destroyed before it, which flushes the buffered
    // text while the file is still open. Callers can therefore read, move or copy the file as soon
    // as this returns.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    out << header;
    for (int k = 0; k < n * n * n; ++k)
        out << dataLine(k) << "\n";
    out << tail;
    return path;
}

/// The identity grid: grid point (r, g, b) holds r, g, b / (n - 1).
std::function<QString(int)> identityLines(int n)
{
    // Red runs fastest, then green, then blue: for n = 9, k = 100 is the point (1, 2, 1) and gives
    // 0.125 0.25 0.125. n must be at least 2, because of the division by n - 1. It is captured by
    // value, so the function may outlive this call.
    return [n](int k) {
        return QString::asprintf("%.6f %.6f %.6f", (k % n) / double(n - 1), (k / n % n) / double(n - 1),
                                 (k / (n * n)) / double(n - 1));
    };
}

// Expects the read to fail and returns its message. The block may still hold a table from an
// earlier successful read; a refused file must leave it empty, not with the old entries or a size
// that no longer fits them.
QString readError(const QString &path, lutData_t &block)
{
    QString error;
    EXPECT_FALSE(read3DLUTFile(path, &block, nullptr, &error)) << path.toStdString();
    EXPECT_FALSE(block.lutUsable);
    EXPECT_FALSE(block.lutCurrent);
    EXPECT_EQ(block.lutEntries, nullptr);
    EXPECT_EQ(block.lutSize, 0);
    EXPECT_EQ(block.lutLoadedSize, 0);
    return error;
}

// Holds the block a test reads into and releases it at the end, also when an ASSERT leaves the
// test early. A test may read several files into it one after another.
struct lutFixture : ::testing::Test {
    lutData_t block;
    ~lutFixture() override { release3DLUT(&block); }
};

} // namespace

// In the file red runs fastest, in memory blue does: point (r, g, b) lies at entry r * 81 + g * 9
// + b. Checking one step along each axis shows that no two axes are swapped.
TEST_F(lutFixture, identityLutLandsTransposedAndSamplesTheGrid)
{
    const int n = 9;
    QString title;
    QString error;
    ASSERT_TRUE(read3DLUTFile(
        writeCube(scratchDir(), "identity.cube", "TITLE \"Identity\"\nLUT_3D_SIZE 9\n", n, identityLines(n)), &block,
        &title, &error))
        << error.toStdString();
    EXPECT_EQ(title, "Identity");
    EXPECT_TRUE(block.lutUsable && block.lutCurrent);
    EXPECT_EQ(block.lutSize, 9);
    EXPECT_EQ(block.lutLoadedSize, 9);
    // Data line 1 is grid point (1, 0, 0): entry 81; line 9 is (0, 1, 0): entry 9; line 81 is (0, 0, 1): entry 1.
    EXPECT_NEAR(block.lutEntries[81].rgb[0], 1.0 / 8, 1e-6);
    EXPECT_NEAR(block.lutEntries[9].rgb[1], 1.0 / 8, 1e-6);
    EXPECT_NEAR(block.lutEntries[1].rgb[2], 1.0 / 8, 1e-6);
    // Grid point i of a channel is looked up at input i / (N - 1): the identity table gives every
    // input back.
    for (int r = 0; r < n; r += 2)
        for (int g = 0; g < n; g += 3)
            for (int b = 0; b < n; b += 4) {
                const double in[3] = {r / double(n - 1), g / double(n - 1), b / double(n - 1)};
                double out[3];
                sample3DLUT(block, in, out);
                EXPECT_NEAR(out[0], r / 8.0, 1e-6);
                EXPECT_NEAR(out[1], g / 8.0, 1e-6);
                EXPECT_NEAR(out[2], b / 8.0, 1e-6);
            }
    // White lies on the last grid point, which has no neighbour above to blend with. The other
    // inputs cover blends inside a cell (0.37 * 8 = 2.96, between points 2 and 3) and values
    // beyond both ends, which take the edge's value.
    const double white[3] = {1.0, 1.0, 1.0}, between[3] = {0.5 / 8, 0.37, 1.2}, below[3] = {-0.3, 0.5, 0.999};
    double out[3];
    sample3DLUT(block, white, out);
    EXPECT_NEAR(out[0], 1.0, 1e-6);
    sample3DLUT(block, between, out); // halfway between grid points 0 and 1; above 1 holds at the edge
    EXPECT_NEAR(out[0], 0.5 / 8, 1e-6);
    EXPECT_NEAR(out[1], 0.37, 1e-6);
    EXPECT_NEAR(out[2], 1.0, 1e-6);
    sample3DLUT(block, below, out);
    EXPECT_NEAR(out[0], 0.0, 1e-6);
    EXPECT_NEAR(out[1], 0.5, 1e-6);
    EXPECT_NEAR(out[2], 0.999, 1e-6);
}

TEST_F(lutFixture, realBlueTintLookAtGridPoints)
{
    REQUIRE_SAMPLE("luts/kdenlive_blue_tint_3D33.cube");
    QString error;
    ASSERT_TRUE(read3DLUTFile(samplePath("luts/kdenlive_blue_tint_3D33.cube"), &block, nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(block.lutSize, 33);
    // Values read off the file's data lines (line k + 3 holds grid point r = k mod 33, g, b).
    struct gridValue {
        int r, g, b;
        double expected[3];
    };
    // The corners and the grey point could hide swapped axes less well than the last row, whose
    // three indices differ. It belongs to data line k = 5 + 20 * 33 + 30 * 1089 = 33335.
    const gridValue points[] = {
        {0, 0, 0, {0, 0, 0}},
        {32, 32, 32, {1, 1, 1}},
        {16, 16, 16, {0.350118, 0.473228, 0.499992}},
        {32, 0, 0, {0.992569, 0, 0}},
        {0, 32, 0, {0, 0.999863, 0}},
        {0, 0, 32, {0, 0.183215, 0.999084}},
        {5, 20, 30, {0, 0.738231, 0.658991}},
    };
    for (const gridValue &p : points) {
        // Dividing by 32 puts the input on a grid point, so no blending is involved and the
        // tolerance can be as tight as 1e-9.
        const double in[3] = {p.r / 32.0, p.g / 32.0, p.b / 32.0};
        double out[3];
        sample3DLUT(block, in, out);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], p.expected[c], 1e-9) << p.r << "," << p.g << "," << p.b;
    }
    // Mid grey lies between grid points 16 and 17: the tint pulls red down.
    const double grey[3] = {0.5, 0.5, 0.5};
    double out[3];
    sample3DLUT(block, grey, out);
    EXPECT_NEAR(out[0], 0.35, 0.03);
    EXPECT_NEAR(out[1], 0.47, 0.03);
    EXPECT_NEAR(out[2], 0.50, 0.03);
}

TEST_F(lutFixture, realLutsWithOutOfRangeValuesAndEvenSizes)
{
    REQUIRE_SAMPLE("luts/kdenlive_teal_orange_3D16.cube");
    ASSERT_TRUE(read3DLUTFile(samplePath("luts/kdenlive_teal_orange_3D16.cube"), &block, nullptr, nullptr));
    EXPECT_EQ(block.lutSize, 16);
    // With 16 points per axis the step is 1/15, so red1 is the second grid point along red.
    const double black[3] = {0, 0, 0}, red1[3] = {1 / 15.0, 0, 0};
    double out[3];
    sample3DLUT(block, black, out);
    EXPECT_DOUBLE_EQ(out[0], -0.054618); // stored unchanged, not clamped
    EXPECT_DOUBLE_EQ(out[1], -0.025151);
    EXPECT_DOUBLE_EQ(out[2], -0.015712);
    sample3DLUT(block, red1, out);
    EXPECT_DOUBLE_EQ(out[0], -0.032393);

    REQUIRE_SAMPLE("luts/obs_grayscale_3D32.cube");
    // Read into the block that still holds the 16-point table; the new table has to replace it
    // whole.
    ASSERT_TRUE(read3DLUTFile(samplePath("luts/obs_grayscale_3D32.cube"), &block, nullptr, nullptr));
    // Three different inputs must come out as one and the same value in all channels, as a grey
    // table demands.
    const double point[3] = {10 / 31.0, 20 / 31.0, 5 / 31.0};
    sample3DLUT(block, point, out);
    for (double v : out)
        EXPECT_DOUBLE_EQ(v, 0.5721703);
}

TEST_F(lutFixture, realFilesWithDomainShaperAndInputRangeAreApplied)
{
    // Each file is read again here by a plain parser (the numbers of its lines, the shaper first)
    // and looked up with a plain trilinear blend; the domain file also against the curve it was
    // made from.
    struct sampleFile {
        const char *file;
        const char *title;
        int shaper, size;
        double lo[3], hi[3];       ///< the 3D table's domain
        double shaperLo, shaperHi; ///< the shaper's input range
    };
    const sampleFile files[] = {
        {"luts/colour_iridas_eotf_sRGB_3D8_domain.cube", "sRGB EOTF", 0, 8, {-0.1, -0.15, -0.2}, {1.5, 2.0, 3.0}, 0, 1},
        {"luts/colour_resolve_LogC_Video_1Dshaper_3D4.cube",
         "AlexaV3 K1S1 LogC to Video Rec709",
         16,
         4,
         {0, 0, 0},
         {1, 1, 1},
         0,
         1},
        {"luts/colour_resolve_3D3_with_shaper_input_range.cube",
         "LUT3D with My Shaper",
         10,
         3,
         {-0.1, -0.1, -0.1},
         {3.0, 3.0, 3.0},
         -0.1,
         3.0},
    };
    int read = 0;
    for (const sampleFile &f : files) {
        SCOPED_TRACE(f.file);
        if (!QFile::exists(samplePath(f.file)))
            continue;
        ++read;
        QFile file(samplePath(f.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<std::array<double, 3>> rows;
        // Keeps just the lines made of exactly three numbers. Keyword lines drop out either by
        // their number of parts or because the first part isn't a number. The loop stops at the
        // first failure, so a line with fewer parts is never indexed past its end.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            bool ok = parts.size() == 3;
            std::array<double, 3> v{};
            for (int c = 0; c < 3 && ok; ++c)
                v[size_t(c)] = parts[c].toDouble(&ok);
            if (ok)
                rows.push_back(v);
        }
        // Proves that the plain parser took the data and nothing else: 512 rows for the domain
        // file, 16 + 64 = 80 and 10 + 27 = 37 for the two with a shaper.
        ASSERT_EQ(int(rows.size()), f.shaper + f.size * f.size * f.size);

        QString title, error;
        ASSERT_TRUE(read3DLUTFile(samplePath(f.file), &block, &title, &error)) << error.toStdString();
        EXPECT_EQ(title, f.title);
        EXPECT_EQ(block.lutSize, f.size);

        const int n = f.size;
        auto grid = [&](int r, int g, int b, int c) {
            return rows[size_t(f.shaper + r + g * n + b * n * n)][size_t(c)];
        };
        // Looks a colour up in two stages: each channel goes through its shaper curve, if there is
        // one, and the outcome is then placed in the table's domain. The order matters, because
        // the domain applies to the shaper's output, not to the input.
        auto reference = [&](const double in[3], double out[3]) {
            double t[3];
            int i0[3];
            for (int c = 0; c < 3; ++c) {
                double x = in[c];
                if (f.shaper) {
                    const double u =
                        std::clamp((x - f.shaperLo) / (f.shaperHi - f.shaperLo), 0.0, 1.0) * (f.shaper - 1);
                    // Stops one short of the last entry so that k + 1 exists. At the upper end of
                    // a 16-entry shaper u is 15, k is 14 and the fraction 1 picks the last entry.
                    const int k = std::min(int(u), f.shaper - 2);
                    x = rows[size_t(k)][size_t(c)] +
                        (u - k) * (rows[size_t(k + 1)][size_t(c)] - rows[size_t(k)][size_t(c)]);
                }
                // Turns the value into a cell index and a fraction within the cell. In the domain
                // file, red 0.7 gives (0.7 + 0.1) / 1.6 * 7 = 3.5, so cell 3 and fraction 0.5. The
                // index is held at n - 2, as for the shaper, so the upper corner stays inside the
                // grid.
                t[c] = std::clamp((x - f.lo[c]) / (f.hi[c] - f.lo[c]), 0.0, 1.0) * (n - 1);
                i0[c] = std::min(int(t[c]), n - 2);
                t[c] -= i0[c];
            }
            // Blends the eight corners of the cell; each weight is the product of one share per
            // axis, and the eight weights add up to 1.
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int dr = 0; dr < 2; ++dr)
                    for (int dg = 0; dg < 2; ++dg)
                        for (int db = 0; db < 2; ++db)
                            v += (dr ? t[0] : 1 - t[0]) * (dg ? t[1] : 1 - t[1]) * (db ? t[2] : 1 - t[2]) *
                                 grid(i0[0] + dr, i0[1] + dg, i0[2] + db, c);
                out[c] = v;
            }
        };
        for (int k = 0; k < 300; ++k) {
            // Each channel advances by a different step and wraps at 1, which scatters the 300
            // inputs over the unit cube instead of along its diagonal, mostly away from grid
            // points.
            const double in[3] = {std::fmod(k * 0.618034, 1.0), std::fmod(k * 0.414214 + 0.1, 1.0),
                                  std::fmod(k * 0.732051 + 0.05, 1.0)};
            double out[3], expected[3];
            sample3DLUT(block, in, out);
            reference(in, expected);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out[c], expected[c], 1e-9) << in[0] << " " << in[1] << " " << in[2];
        }
    }
    if (read == 0)
        GTEST_SKIP() << "none of the domain and shaper samples is present";

    // The domain file is the sRGB decoding curve sampled over its domain: at a grid point the
    // look-up gives the curve's value, between them a close linear blend.
    if (QFile::exists(samplePath(files[0].file))) {
        ASSERT_TRUE(read3DLUTFile(samplePath(files[0].file), &block, nullptr, nullptr));
        auto eotf = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // Grid point 3 of red, 1 of green and 2 of blue, worked out from each channel's own
        // domain; for red that is -0.1 + 1.6 * 3 / 7 = 0.5857. A reader that used one domain for
        // all three channels would miss the curve.
        const double in[3] = {-0.1 + 1.6 * 3 / 7, -0.15 + 2.15 * 1 / 7, -0.2 + 3.2 * 2 / 7};
        double out[3];
        sample3DLUT(block, in, out);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], eotf(in[c]), 1e-6) << c;
    }
}

TEST_F(lutFixture, malformedFilesAreRefusedWithAClearError)
{
    const auto ident9 = identityLines(9);
    struct badCase {
        const char *what;
        QString header;
        int lines; // data lines written (of a 9-point identity)
        QString tail;
        const char *error;
    };
    // The number in the end-of-file message tells where the file ran out: (1) while the 3D size
    // was still being looked for, (2) within the data. A shaper's lines count towards the data, so
    // 9 + 729 = 738 lines are needed and 737 are too few.
    const badCase cases[] = {
        {"size 1", "LUT_3D_SIZE 1\n", 729, "", "(LUT size: 1)"},
        {"size 101", "LUT_3D_SIZE 101\n", 729, "", "(LUT size: 101)"},
        {"size 0", "LUT_3D_SIZE 0\n", 729, "", "Invalid file type"},
        {"negative size", "LUT_3D_SIZE -9\n", 729, "", "(LUT size: -9)"},
        {"size without number", "LUT_3D_SIZE nine\n", 729, "", "(LUT size: 0)"},
        {"no size line", "TITLE \"x\"\n", 729, "", "Unexpected end of file (1)"},
        {"empty file", "", 0, "", "Unexpected end of file (1)"},
        {"input range without its maximum", "LUT_3D_SIZE 9\nLUT_3D_INPUT_RANGE 0.0\n", 729, "", "Error in file"},
        {"input range upside down", "LUT_3D_INPUT_RANGE 1.0 0.0\nLUT_3D_SIZE 9\n", 729, "", "Invalid domain"},
        {"other keyword after size", "LUT_3D_SIZE 9\nLUT_3D_OTHER 0 1\n", 729, "", "Error in file"},
        {"short data", "LUT_3D_SIZE 9\n", 728, "", "Unexpected end of file (2)"},
        {"NaN value", "LUT_3D_SIZE 9\n", 100, "nan 0 0\n", "Wrong file format"},
        {"overflowing value", "LUT_3D_SIZE 9\n", 100, "1e999 0 0\n", "Wrong file format"},
        {"comment inside data", "LUT_3D_SIZE 9\n", 100, "# note\n", "Wrong file format"},
        {"empty domain", "LUT_3D_SIZE 9\nDOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\n", 729, "", "Invalid domain"},
        {"broken domain line", "LUT_3D_SIZE 9\nDOMAIN_MAX 1 1\n", 729, "", "Error in file"},
        {"domain of nan", "LUT_3D_SIZE 9\nDOMAIN_MAX 1 nan 1\n", 729, "", "Error in file"},
        {"1D table alone", "LUT_1D_SIZE 9\n", 9, "", "Unexpected end of file (1)"},
        {"shaper size 1", "LUT_1D_SIZE 1\nLUT_3D_SIZE 9\n", 729, "", "(1D size: 1)"},
        {"shaper and table one line short", "LUT_1D_SIZE 9\nLUT_3D_SIZE 9\n", 737, "", "Unexpected end of file (2)"},
    };
    int index = 0;
    for (const badCase &c : cases) {
        QString body = c.header;
        for (int k = 0; k < c.lines; ++k)
            body += ident9(k) + "\n";
        body += c.tail;
        // The tail takes the place of one data line and the rest follow, 100 + 1 + 628 = 729. The
        // line count is thus right, and the bad line alone can be the cause of the error.
        for (int k = c.lines + 1; k < 729 && c.tail.size(); ++k)
            body += ident9(k) + "\n";
        const QString path = scratchDir() + QString("/bad%1.cube").arg(index++);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body.toUtf8());
        // Closing writes the buffered bytes out before the reader opens the same path.
        file.close();
        const QString error = readError(path, block);
        EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
        // Each message has to name the file it is about.
        EXPECT_TRUE(error.contains(path)) << c.what;
    }
}

TEST_F(lutFixture, toleratedVariants)
{
    const auto ident9 = identityLines(9);
    // Sizes 9 and 100, lines past the table, default domain lines, input ranges before the size,
    // two-blank lines before the data, Windows line ends with the title keeping its carriage return.
    EXPECT_TRUE(read3DLUTFile(
        writeCube(scratchDir(), "extra.cube", "LUT_3D_SIZE 9\n", 9, ident9, "0 0 0\n1 1 1\n0 0 0\n0 0 0\n0 0 0\n"),
        &block, nullptr, nullptr));
    EXPECT_TRUE(read3DLUTFile(writeCube(scratchDir(), "domain.cube",
                                        "LUT_3D_INPUT_RANGE 0.0 1.0\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1.0 1.0 1.0\n"
                                        "LUT_3D_SIZE 9\n\n0  0  0\n",
                                        9, ident9),
                              &block, nullptr, nullptr));
    QString title;
    // The file is opened without text translation, so the bytes are the same on each platform. The
    // header and the data lines both end in a carriage return and a line feed.
    EXPECT_TRUE(read3DLUTFile(writeCube(scratchDir(), "crlf.cube", "TITLE \"Warm look\"\r\nLUT_3D_SIZE 9\r\n", 9,
                                        [&](int k) { return ident9(k) + "\r"; }),
                              &block, &title, nullptr));
    EXPECT_EQ(title, "Warm look\r");
    QString error;
    // 100 is the largest size accepted here, while the test of malformed files has 101 refused.
    // The table takes 1,000,000 data lines, so each one is a constant to keep the writing cheap.
    EXPECT_TRUE(read3DLUTFile(
        writeCube(scratchDir(), "big.cube", "LUT_3D_SIZE 100\n", 100, [](int) { return QString("0.5 0.5 0.5"); }),
        &block, nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(block.lutLoadedSize, 100);
}

TEST_F(lutFixture, fileExtensionDecides)
{
    const QString folder = scratchDir();
    const auto ident9 = identityLines(9);
    writeCube(folder, "Look.CUBE", "LUT_3D_SIZE 9\n", 9, ident9);
    writeCube(folder, "look.cube.txt", "LUT_3D_SIZE 9\n", 9, ident9);
    // The extension is compared without regard to case. The table loaded here also gives the
    // refusals below something to empty.
    EXPECT_TRUE(read3DLUTFile(folder + "/Look.CUBE", &block, nullptr, nullptr));
    EXPECT_TRUE(readError(folder + "/look.cube.txt", block).contains("Bad file extension"));
    // No such file exists, yet the complaint is about the extension, so that is checked before the
    // file is opened. Only a path with the right extension gets as far as the open error.
    EXPECT_TRUE(readError(folder + "/look", block).contains("Bad file extension"));
    EXPECT_TRUE(readError(folder + "/missing.cube", block).contains("Failed to open file"));
}

TEST(lut3d, layerRecordReadsOnceAndEmptiesOnAnEmptyPath)
{
    const QString imports = scratchDir() + "/3dLUT-imports";
    QDir().mkpath(imports + "/Film");
    const QString path = writeCube(scratchDir(), "once.cube", "TITLE \"Once\"\nLUT_3D_SIZE 9\n", 9, identityLines(9));
    // Rename doesn't overwrite an existing file, so this also fails if an earlier file is still in
    // place.
    ASSERT_TRUE(QFile::rename(path, imports + "/Film/once.cube"));

    tmSettings_t settings = defaultSettings();
    settings.lutPath = "Film/once.cube";
    ASSERT_TRUE(load3DLUT(&settings, nullptr, QString(), imports));
    EXPECT_EQ(settings.loadedLutPath, "Film/once.cube");
    EXPECT_EQ(settings.lutTitle, "Once");
    // With the file gone, the next call can succeed only from what the settings already hold:
    // loadedLutPath still equals lutPath, so nothing is read.
    ASSERT_TRUE(QFile::remove(imports + "/Film/once.cube"));
    EXPECT_TRUE(load3DLUT(&settings, nullptr, QString(), imports)); // no file access the second time
    EXPECT_TRUE(settings.lutData.lutUsable && settings.lutData.lutCurrent);

    settings.loadedLutPath.clear(); // forces a read, which now fails and empties the block
    EXPECT_FALSE(load3DLUT(&settings, nullptr, QString(), imports));
    EXPECT_EQ(settings.lutData.lutEntries, nullptr);
    EXPECT_TRUE(settings.lutTitle.isEmpty());

    // An empty path means no table and returns false, as does a call that has neither settings nor
    // a block to load into.
    settings.lutPath.clear();
    EXPECT_FALSE(load3DLUT(&settings, nullptr, QString(), imports));
    EXPECT_FALSE(load3DLUT(nullptr, nullptr, "x.cube", imports));
    // These settings aren't part of the fixture, so their table is released by hand.
    release3DLUT(&settings.lutData);
}

TEST(lut3d, pathsOutsideTheImportFolderAreRefused)
{
    const QString root = scratchDir();
    const QString imports = root + "/imports";
    QDir().mkpath(imports + "/sub");
    // A complete, readable table just outside the import folder. A path that leads to it must
    // therefore be refused for its form, not because the file is missing or broken.
    const QString outside = writeCube(root, "secret.cube", "LUT_3D_SIZE 9\n", 9, identityLines(9));
    ASSERT_TRUE(QFile::copy(outside, imports + "/sub/inside.cube"));
    ASSERT_TRUE(QFile::copy(outside, imports + "/plain.cube"));

    // A bare name and a name in one subfolder are accepted. Here the path and the block are passed
    // directly, without settings.
    for (const QString &good : {QString("plain.cube"), QString("sub/inside.cube")}) {
        EXPECT_TRUE(isSafeLutRelativePath(good));
        lutData_t block;
        EXPECT_TRUE(load3DLUT(nullptr, &block, good, imports)) << good.toStdString();
        release3DLUT(&block);
    }
    // Some of these would reach a readable file, such as ./plain.cube or sub//inside.cube, and are
    // still refused, so the spelling decides and not the place the path ends up at. Two folder
    // levels are one too many.
    const QString hostile[] = {
        "../secret.cube", outside,        "sub/../../secret.cube", "a/b/c.cube",  "..\\secret.cube",
        "C:/secret.cube", "./plain.cube", "sub//inside.cube",      "/plain.cube", ""};
    for (const QString &bad : hostile) {
        EXPECT_FALSE(isSafeLutRelativePath(bad)) << bad.toStdString();
        // Fresh settings for each path, so a table or loaded path left from one case can't hide
        // the next. The loader has to refuse by itself, without the caller asking
        // isSafeLutRelativePath first, and must leave no trace in the settings.
        tmSettings_t settings = defaultSettings();
        settings.lutPath = bad;
        EXPECT_FALSE(load3DLUT(&settings, nullptr, QString(), imports)) << bad.toStdString();
        EXPECT_EQ(settings.lutData.lutEntries, nullptr);
        EXPECT_TRUE(settings.loadedLutPath.isEmpty());
    }
}

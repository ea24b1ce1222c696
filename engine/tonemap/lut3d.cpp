/*
 * Parses ".cube" text into a heap table and interpolates colours in it. load3DLUT picks the block
 * and the relative path, checks the path and hands the joined file name to read3DLUTFile. The
 * reader walks the header, then the shaper lines, then the grid lines, and raises the usable flag
 * only once the last grid line is in. sample3DLUT later takes each channel through shaper and
 * domain and blends the surrounding grid points. The lutData_t block is the state they share: a
 * failed read empties it through release3DLUT, after which sampling returns the input colour.
 */
#include "engine/tonemap/lut3d.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/tonemap/tmSettings.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

/// Lines are read in pieces of at most 255 bytes; a longer line arrives as several lines.
constexpr int lineBufferSize = 256;

/// True when text (surrounding white space allowed) is one whole floating-point number.
bool isNumber(const QByteArray &text, double *value)
{
    const QByteArray trimmed = text.trimmed();
    // Empty text needs its own test: strtod would consume nothing and stop at the start, which is
    // also the end, so it would pass as a number.
    if (trimmed.isEmpty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(trimmed.constData(), &end);
    // strtod must have stopped exactly at the end of the text: "0.5" passes, "0.5x" stops at the x
    // and fails.
    if (end != trimmed.constData() + trimmed.size())
        return false;
    if (value)
        *value = v;
    return true;
}

/// The numbers after a keyword line's first word ("DOMAIN_MIN 0 0 0"): exactly count finite ones.
bool keywordNumbers(const QByteArray &line, int count, double *values)
{
    // simplified() turns tabs and runs of spaces into single spaces and drops the line end, so
    // "DOMAIN_MIN  0 0 0" still splits into four parts. A failure may leave the first values
    // already overwritten; the callers give up the whole read then.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != count + 1)
        return false;
    for (int i = 0; i < count; ++i)
        if (!isNumber(parts[i + 1], &values[i]) || !std::isfinite(values[i]))
            return false;
    return true;
}

/// The integer after a size keyword, 0 when there is none.
int keywordSize(QByteArray line, const char *keyword)
{
    // Only the keyword followed by one space is cut out. With anything else after it the keyword
    // stays in the text, toInt fails and the result is 0, which both callers refuse as too small.
    line.replace(QByteArray(keyword) + ' ', "");
    bool ok = false;
    const int size = line.trimmed().toInt(&ok);
    return ok ? size : 0;
}

/// True for a line of nothing but white space.
bool isBlank(const char *line)
{
    // The cast is needed because isspace is undefined for negative values, which bytes above 127
    // have where char is signed.
    for (; *line; ++line)
        if (!std::isspace(static_cast<unsigned char>(*line)))
            return false;
    return true;
}

/// Position of x within lo..hi as 0..1, held at the ends.
double unitPosition(double x, double lo, double hi)
{
    // Needs hi > lo, which the reader checks for the domain and the shaper range. The comparison
    // is false for NaN too, so NaN ends at 0.
    const double t = (x - lo) / (hi - lo);
    return t > 0.0 ? std::min(t, 1.0) : 0.0;
}

} // namespace

bool isSafeLutRelativePath(const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.contains(QLatin1Char('\\')) || relativePath.contains(QLatin1Char(':')) ||
        relativePath.contains(QChar(0)))
        return false;
    // A leading "/" gives an empty first part, so absolute paths fail the empty-part test below,
    // as does "folder/". "a/b/c.cube" has three parts and is refused by the count.
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return false;
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

void release3DLUT(lutData_t *lutData)
{
    if (!lutData)
        return;
    // free accepts null, and the fresh block assigned afterwards clears pointers, sizes and flags,
    // so releasing the same block twice is harmless.
    std::free(lutData->lutEntries);
    std::free(lutData->shaper);
    *lutData = lutData_t();
}

bool read3DLUTFile(const QString &path, lutData_t *lutData, QString *title, QString *error, lutFault_t *fault)
{
    const char *who = "load3DLUT";
    const QByteArray path8 = path.toLocal8Bit();
    FILE *file = nullptr;
    // Common exit of every failed read: closes the file if it was opened, empties the block, logs
    // the text and fills the optional outputs. New early returns after the open must go through
    // it, or the file handle leaks.
    auto fail = [&](lutFault_t kind, const QString &text) {
        if (file)
            std::fclose(file);
        release3DLUT(lutData);
        logMessage("%s\n", text.toLocal8Bit().constData());
        if (error)
            *error = text;
        if (fault)
            *fault = kind;
        return false;
    };
    auto message = [&](const char *what) { return QString::asprintf("%s: %s: %s", who, what, path8.constData()); };
    auto formatFault = [&](const char *what) { return fail(lutFaultFormat, message(what)); };
    if (fault)
        *fault = lutFaultNone;

    if (!lutData)
        return fail(lutFaultFormat, QStringLiteral("%1: lutData = NULL").arg(who));
    // Tables from an earlier read are freed first, so the realloc below starts from a null pointer
    // and old shaper or domain values can't leak into the new LUT.
    release3DLUT(lutData);
    if (QFileInfo(path).suffix().toLower() != QLatin1String("cube"))
        return formatFault("Bad file extension");
    file = openFileW(path, "rb");
    if (!file)
        return fail(lutFaultAccess, message("Failed to open file"));

    char buffer[lineBufferSize];
    if (!std::fgets(buffer, lineBufferSize, file))
        return formatFault("Unexpected end of file (1)");

    // Header: comments, TITLE, the table sizes, the domain and input ranges, until the first line
    // of three numbers after the 3D size.
    bool haveData = false;
    int shaperSize = 0;
    double domainMin[3] = {0.0, 0.0, 0.0}, domainMax[3] = {1.0, 1.0, 1.0};
    double shaperRange[2] = {0.0, 1.0};
    // The first line is already in the buffer; a continue in the body jumps to the loop condition,
    // which reads the next one. Repeated keyword lines simply replace the earlier values.
    do {
        const QByteArray line(buffer);
        if (buffer[0] == '#' || buffer[0] == '\0')
            continue;
        if (line.startsWith("TITLE")) {
            QByteArray text = line;
            text.replace("TITLE \"", "");
            text.replace("\"", "");
            text.replace("\n", "");
            // The title is handed out before the rest of the file has been read; load3DLUT drops
            // it again if the read fails.
            if (title)
                *title = QString::fromUtf8(text);
            continue;
        }
        if (line.startsWith("LUT_3D_SIZE")) {
            const int size = keywordSize(line, "LUT_3D_SIZE");
            lutData->lutSize = size;
            if (size < minLutSize || size > maxLutSize)
                return fail(lutFaultFormat, QString::asprintf("%s: Invalid file type: %s (LUT size: %d)", who,
                                                              path8.constData(), size));
            // A size of 33 gives 35,937 entries of 32 bytes, about 1.1 MB. The size limits checked
            // above keep this product far from overflow.
            const size_t bytes = size_t(size) * size_t(size) * size_t(size) * sizeof(lutEntry_t);
            // realloc also serves a second size line. If it fails the old table still belongs to
            // the block, and fail() frees it.
            void *table = std::realloc(lutData->lutEntries, bytes);
            if (!table)
                return fail(lutFaultMemory, message("Memory allocation failed"));
            lutData->lutEntries = static_cast<lutEntry_t *>(table);
            lutData->lutLoadedSize = size;
            continue;
        }
        if (line.startsWith("LUT_1D_SIZE")) {
            shaperSize = keywordSize(line, "LUT_1D_SIZE");
            if (shaperSize < 2 || shaperSize > maxShaperSize)
                return fail(lutFaultFormat, QString::asprintf("%s: Invalid file type: %s (1D size: %d)", who,
                                                              path8.constData(), shaperSize));
            continue;
        }
        if (line.startsWith("DOMAIN_MIN") || line.startsWith("DOMAIN_MAX")) {
            if (!keywordNumbers(line, 3, line.startsWith("DOMAIN_MIN") ? domainMin : domainMax))
                return formatFault("Error in file");
            continue;
        }
        if (line.startsWith("LUT_3D_INPUT_RANGE")) {
            double range[2];
            if (!keywordNumbers(line, 2, range))
                return formatFault("Error in file");
            // This keyword has one range for all three channels, while the DOMAIN lines name each
            // channel separately.
            for (int c = 0; c < 3; ++c) {
                domainMin[c] = range[0];
                domainMax[c] = range[1];
            }
            continue;
        }
        if (line.startsWith("LUT_1D_INPUT_RANGE")) {
            if (!keywordNumbers(line, 2, shaperRange))
                return formatFault("Error in file");
            continue;
        }
        // Lines that match no keyword are skipped until the 3D size is known, because the table
        // must be allocated before data can be accepted.
        if (lutData->lutLoadedSize == 0)
            continue;
        const QList<QByteArray> parts = line.split(' ');
        // Unknown keyword lines with another word count are passed over; three words that are not
        // all numbers count as a broken file. The line end stays on the third part, where isNumber
        // trims it.
        if (parts.size() != 3)
            continue;
        if (!isNumber(parts[0], nullptr) || !isNumber(parts[1], nullptr) || !isNumber(parts[2], nullptr))
            return formatFault("Error in file");
        // The buffer keeps this first data line. The loops below use it for k = 0 without reading,
        // so nothing may read from the file in between.
        haveData = true;
        break;
    } while (std::fgets(buffer, lineBufferSize, file));
    if (!haveData)
        return formatFault("Unexpected end of file (1)");
    // Written as a negated comparison so that equal ends are refused as well; unitPosition divides
    // by the difference.
    for (int c = 0; c < 3; ++c)
        if (!(domainMax[c] > domainMin[c]))
            return formatFault("Invalid domain");
    if (shaperSize > 0 && !(shaperRange[1] > shaperRange[0]))
        return formatFault("Invalid domain");

    /// One line of three finite numbers, or false.
    auto readTriple = [&](double v[3]) {
        // sscanf takes any white space between the numbers and ignores what follows the third. It
        // also accepts "nan" and "inf", hence the finite tests.
        return std::sscanf(buffer, "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3 && std::isfinite(v[0]) &&
               std::isfinite(v[1]) && std::isfinite(v[2]);
    };

    // The shaper's lines come first, then (after blank or comment lines, if any) the 3D table's.
    if (shaperSize > 0) {
        // The block owns the shaper from here on, so a failure further down frees it together with
        // the 3D table.
        lutData->shaper = static_cast<double *>(std::malloc(size_t(shaperSize) * 3 * sizeof(double)));
        if (!lutData->shaper)
            return fail(lutFaultMemory, message("Memory allocation failed"));
        lutData->shaperSize = shaperSize;
        lutData->shaperMin = shaperRange[0];
        lutData->shaperMax = shaperRange[1];
        for (int k = 0; k < shaperSize; ++k) {
            if (k > 0 && !std::fgets(buffer, lineBufferSize, file))
                return formatFault("Unexpected end of file (2)");
            if (!readTriple(lutData->shaper + size_t(k) * 3))
                return formatFault("Wrong file format");
        }
        // Moves on to the first line of the 3D table and leaves it in the buffer, since the next
        // loop again starts without reading. Comments and blank lines are tolerated only here, not
        // between data lines.
        do {
            if (!std::fgets(buffer, lineBufferSize, file))
                return formatFault("Unexpected end of file (2)");
        } while (buffer[0] == '#' || isBlank(buffer));
    }

    // Data: N^3 lines with red varying fastest in the file; the table keeps blue fastest.
    const int n = lutData->lutLoadedSize;
    const long long count = (long long)n * n * n;
    for (long long k = 0; k < count; ++k) {
        if (k > 0 && !std::fgets(buffer, lineBufferSize, file))
            return formatFault("Unexpected end of file (2)");
        double v[3];
        if (!readTriple(v))
            return formatFault("Wrong file format");
        const long long ri = k % n, gi = (k / n) % n, bi = k / ((long long)n * n);
        lutEntry_t &entry = lutData->lutEntries[ri * n * n + gi * n + bi];
        entry.rgb[0] = v[0];
        entry.rgb[1] = v[1];
        entry.rgb[2] = v[2];
    }
    std::fclose(file);
    std::copy(domainMin, domainMin + 3, lutData->domainMin);
    std::copy(domainMax, domainMax + 3, lutData->domainMax);
    // Set last, after all N^3 entries and the domain are in place, so a usable block is never a
    // partly filled one.
    lutData->lutUsable = true;
    lutData->lutCurrent = true;
    return true;
}

bool load3DLUT(tmSettings_t *settings, lutData_t *lutData, const QString &name, const QString &importFolder,
               lutFault_t *fault)
{
    if (fault)
        *fault = lutFaultNone;
    if (!settings && !lutData) {
        logMessage("%s: lutData = NULL\n", "load3DLUT");
        return false;
    }
    // An explicit block wins over the one inside the settings; the settings then only supply the
    // path and receive the bookkeeping.
    lutData_t *block = lutData ? lutData : &settings->lutData;
    block->lutUsable = false;
    block->lutCurrent = false;
    QString relative = name;
    if (settings) {
        relative = settings->lutPath;
        // No path means no LUT is wanted: the block is emptied and the result is false, but the
        // fault stays lutFaultNone, so callers can tell this from a failed load.
        if (relative.isEmpty()) {
            settings->loadedLutPath.clear();
            settings->lutTitle.clear();
            release3DLUT(block);
            return false;
        }
        // Same path and a table still present: only the flags cleared above are restored. The file
        // is not read again, so a change on disk under the same name goes unnoticed here.
        if (relative == settings->loadedLutPath && block->lutEntries) {
            block->lutUsable = true;
            block->lutCurrent = true;
            return true;
        }
    }
    QString title;
    bool ok = false;
    if (!isSafeLutRelativePath(relative)) {
        logMessage("%s: LUT path leaves the import folder: %s\n", "load3DLUT", relative.toLocal8Bit().constData());
        release3DLUT(block);
        if (fault)
            *fault = lutFaultAccess;
    } else {
        ok = read3DLUTFile(importFolder + QLatin1Char('/') + relative, block, &title, nullptr, fault);
    }
    if (settings) {
        // A failed load leaves the remembered path empty, so the next call with the same path
        // tries the file again.
        settings->loadedLutPath = ok ? relative : QString();
        settings->lutTitle = ok ? title : QString();
    }
    return ok;
}

void sample3DLUT(const lutData_t &lutData, const double in[3], double out[3])
{
    const int n = lutData.lutLoadedSize;
    const long long stride = lutData.lutSize;
    if (!lutData.lutEntries || n < 1 || stride < 1) {
        std::copy(in, in + 3, out);
        return;
    }
    int low[3], high[3];
    double frac[3];
    for (int c = 0; c < 3; ++c) {
        double x = in[c];
        // NaN is taken as the input value 0, which is not necessarily the lowest grid point: in a
        // domain of -1..1 it lands in the middle.
        if (!(x == x))
            x = 0.0;
        if (lutData.shaper && lutData.shaperSize >= 2) {
            const int last = lutData.shaperSize - 1;
            const double t = unitPosition(x, lutData.shaperMin, lutData.shaperMax) * last;
            // Held one below the last entry so that i + 1 exists. With 1024 entries and x at the
            // range's top, t = 1023, i = 1022 and f = 1, which yields the last entry exactly.
            const int i = std::min(int(t), last - 1);
            const double f = t - i;
            x = lutData.shaper[i * 3 + c] * (1.0 - f) + lutData.shaper[(i + 1) * 3 + c] * f;
        }
        // The shaper's output may lie outside the domain; unitPosition holds it at the ends. With
        // 33 points over 0..1, x = 0.51 gives t = 16.32: points 16 and 17, fraction 0.32.
        const double t = unitPosition(x, lutData.domainMin[c], lutData.domainMax[c]) * (n - 1);
        low[c] = int(t);
        high[c] = low[c] + 1;
        frac[c] = t - low[c];
        // At the domain's upper end low is already the last point, so the neighbour is folded back
        // onto it with no weight.
        if (high[c] > n - 1) {
            high[c] = n - 1;
            frac[c] = 0.0;
        }
    }
    // The table holds lutLoadedSize^3 entries, whatever size the index is laid out by.
    const long long last = (long long)n * n * n - 1;
    auto entry = [&](int r, int g, int b) -> const lutEntry_t & {
        long long index = (long long)r * stride * stride + (long long)g * stride + b;
        index = std::max(0LL, std::min(index, last));
        return lutData.lutEntries[index];
    };
    for (int ch = 0; ch < 3; ++ch) {
        double v = 0.0;
        // Bits 0, 1 and 2 of corner choose the upper neighbour in red, green and blue. The eight
        // weights sum to 1; fractions 0.5, 0.25 and 0 give corner 3 the weight 0.5 * 0.25 * 1 =
        // 0.125.
        for (int corner = 0; corner < 8; ++corner) {
            const int r = corner & 1 ? high[0] : low[0];
            const int g = corner & 2 ? high[1] : low[1];
            const int b = corner & 4 ? high[2] : low[2];
            const double w = (corner & 1 ? frac[0] : 1.0 - frac[0]) * (corner & 2 ? frac[1] : 1.0 - frac[1]) *
                             (corner & 4 ? frac[2] : 1.0 - frac[2]);
            // Corners without weight are not fetched; a colour exactly on a grid point reads a
            // single entry.
            if (w != 0.0)
                v += w * entry(r, g, b).rgb[ch];
        }
        out[ch] = v;
    }
}

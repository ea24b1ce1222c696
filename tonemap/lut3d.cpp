/*
 * Loads a 3D colour table from a .cube text file into memory and interpolates colours through it.
 * load3DLUT picks the path, from a settings record or from its name argument, checks that it stays
 * inside the import folder and hands it to read3DLUTFile, which parses the header, allocates the
 * table and fills it. sample3DLUT reads that table without looking at the flags, so heeding them
 * is up to its caller. The lutData_t block is the state they share, and a failed load empties it
 * through release3DLUT, so no half-read table stays behind.
 */
#include "tonemap/lut3d.h"

#include "core/debugLog.h"
#include "core/fileSystem.h"
#include "tonemap/tmSettings.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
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
    if (trimmed.isEmpty())
        return false;
    char *end = nullptr;
    // strtod stops at the first character it cannot use, so end must land on the end of the text:
    // "0.5" passes, "0.5x" does not. It also takes "nan" and "inf", which is why the data loop
    // tests isfinite itself.
    const double v = std::strtod(trimmed.constData(), &end);
    if (end != trimmed.constData() + trimmed.size())
        return false;
    if (value)
        *value = v;
    return true;
}

/// A DOMAIN_MIN or DOMAIN_MAX line: the look-up always takes inputs as 0..1, so a file must declare
/// exactly that domain (or none) to be read as its author meant.
bool domainIsDefault(const QByteArray &line, double expected)
{
    // simplified() folds runs of white space and drops the line end, so the keyword and its three
    // values give exactly four parts.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != 4)
        return false;
    for (int i = 1; i < 4; ++i) {
        double v = 0.0;
        if (!isNumber(parts[i], &v) || std::fabs(v - expected) > 1e-6)
            return false;
    }
    return true;
}

} // namespace

bool isSafeLutRelativePath(const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.contains(QLatin1Char('\\')) || relativePath.contains(QLatin1Char(':')) ||
        relativePath.contains(QChar(0)))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return false;
    // An absolute path such as "/warm.cube" splits into an empty first part and is refused here,
    // as is "film/" with its empty last part.
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

void release3DLUT(lutData_t *lutData)
{
    if (!lutData)
        return;
    std::free(lutData->lutEntries);
    // Clearing the pointer lets a block be released twice, and lets a later realloc on it start a
    // new table.
    lutData->lutEntries = nullptr;
    lutData->lutUsable = false;
    lutData->lutCurrent = false;
    lutData->lutSize = 0;
    lutData->lutLoadedSize = 0;
}

bool read3DLUTFile(const QString &path, lutData_t *lutData, QString *title, QString *error)
{
    const char *who = "load3DLUT";
    const QByteArray path8 = path.toLocal8Bit();
    FILE *file = nullptr;
    // Shared exit for every failure: closes the file if it was opened, empties the block, logs and
    // reports the text. It returns false so that callers can write "return fail(...)";
    // release3DLUT copes with the null block of the first check.
    auto fail = [&](const QString &text) {
        if (file)
            std::fclose(file);
        release3DLUT(lutData);
        logMessage("%s\n", text.toLocal8Bit().constData());
        if (error)
            *error = text;
        return false;
    };
    auto message = [&](const char *what) { return QString::asprintf("%s: %s: %s", who, what, path8.constData()); };

    if (!lutData)
        return fail(QStringLiteral("%1: lutData = NULL").arg(who));
    lutData->lutUsable = false;
    lutData->lutCurrent = false;
    if (QFileInfo(path).suffix().toLower() != QLatin1String("cube"))
        return fail(message("Bad file extension"));
    file = openFileW(path, "rb");
    if (!file)
        return fail(message("Failed to open file"));

    lutData->lutSize = 0;
    lutData->lutLoadedSize = 0;
    char buffer[lineBufferSize];
    if (!std::fgets(buffer, lineBufferSize, file))
        return fail(message("Unexpected end of file (1)"));

    // Header: comments, TITLE and LUT_3D_SIZE lines, until the first line of three numbers.
    bool haveData = false;
    // The first line is already in buffer, and "continue" in a do-while jumps to the fgets
    // condition, so each skipped or handled line brings in the next one. The break leaves the
    // first data line in buffer for the loop below.
    do {
        const QByteArray line(buffer);
        if (buffer[0] == '#' || buffer[0] == '\0')
            continue;
        if (line.startsWith("TITLE")) {
            QByteArray text = line;
            text.replace("TITLE \"", "");
            text.replace("\"", "");
            text.replace("\n", "");
            if (title)
                *title = QString::fromUtf8(text);
            continue;
        }
        if (line.startsWith("LUT_3D_SIZE")) {
            QByteArray text = line;
            text.replace("LUT_3D_SIZE ", "");
            bool ok = false;
            int size = text.trimmed().toInt(&ok);
            // Text that is not an integer becomes size 0, which the range check below then
            // refuses.
            if (!ok)
                size = 0;
            lutData->lutSize = size;
            if (size < minLutSize || size > maxLutSize)
                return fail(
                    QString::asprintf("%s: Invalid file type: %s (LUT size: %d)", who, path8.constData(), size));
            const size_t bytes = size_t(size) * size_t(size) * size_t(size) * sizeof(lutEntry_t);
            // realloc resizes a table left from an earlier load, or allocates when there is none.
            // Its result goes through a local because on failure the old table is still allocated,
            // and fail must find it in lutEntries to free it.
            void *table = std::realloc(lutData->lutEntries, bytes);
            if (!table)
                return fail(message("Memory allocation failed"));
            lutData->lutEntries = static_cast<lutEntry_t *>(table);
            lutData->lutLoadedSize = size;
            continue;
        }
        if (line.startsWith("DOMAIN_MIN") || line.startsWith("DOMAIN_MAX")) {
            if (!domainIsDefault(line, line.startsWith("DOMAIN_MIN") ? 0.0 : 1.0))
                return fail(message("Unsupported domain (only 0..1 is applied)"));
            continue;
        }
        if (line.startsWith("LUT_1D_SIZE"))
            // Its table would be taken for the first lines of the 3D table.
            return fail(message("Unsupported 1D shaper table"));
        if (lutData->lutLoadedSize == 0)
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3)
            continue;
        if (!isNumber(parts[0], nullptr) || !isNumber(parts[1], nullptr) || !isNumber(parts[2], nullptr))
            return fail(message("Error in file"));
        haveData = true;
        break;
    } while (std::fgets(buffer, lineBufferSize, file));
    if (!haveData)
        return fail(message("Unexpected end of file (1)"));

    // Data: N^3 lines with red varying fastest in the file; the table keeps blue fastest.
    const int n = lutData->lutLoadedSize;
    const long long count = (long long)n * n * n;
    for (long long k = 0; k < count; ++k) {
        if (k > 0 && !std::fgets(buffer, lineBufferSize, file))
            return fail(message("Unexpected end of file (2)"));
        double r = 0.0, g = 0.0, b = 0.0;
        if (std::sscanf(buffer, "%lf %lf %lf", &r, &g, &b) != 3 || !std::isfinite(r) || !std::isfinite(g) ||
            !std::isfinite(b))
            return fail(message("Wrong file format"));
        const long long ri = k % n, gi = (k / n) % n, bi = k / ((long long)n * n);
        lutEntry_t &entry = lutData->lutEntries[ri * n * n + gi * n + bi];
        entry.rgb[0] = r;
        entry.rgb[1] = g;
        entry.rgb[2] = b;
    }
    std::fclose(file);
    // The flags go up only after all entries are stored.
    lutData->lutUsable = true;
    lutData->lutCurrent = true;
    return true;
}

bool load3DLUT(tmSettings_t *settings, lutData_t *lutData, const QString &name, const QString &importFolder)
{
    if (!settings && !lutData) {
        logMessage("%s: lutData = NULL\n", "load3DLUT");
        return false;
    }
    lutData_t *block = lutData ? lutData : &settings->lutData;
    block->lutUsable = false;
    block->lutCurrent = false;
    QString relative = name;
    if (settings) {
        relative = settings->lutPath;
        if (relative.isEmpty()) {
            // An empty path means no LUT is wanted: the block is emptied and false is returned
            // without logging an error.
            settings->loadedLutPath.clear();
            settings->lutTitle.clear();
            release3DLUT(block);
            return false;
        }
        if (relative == settings->loadedLutPath && block->lutEntries) {
            // Same path and a table still in memory: raising the flags again is enough, and the
            // file is not read a second time.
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
    } else {
        ok = read3DLUTFile(importFolder + QLatin1Char('/') + relative, block, &title, nullptr);
    }
    if (settings) {
        // Forgetting the path after a failure makes the next call try the file again.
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
        // With n = 33 an input of 0.5 gives t = 16.5, halfway between points 16 and 17. An input
        // of 1.0 is held at 32, so everything from 32/33 upwards yields the last grid point.
        double t = std::min(in[c] * n, double(n - 1));
        // Written as a negated comparison so that NaN, like negative input, ends up at 0.
        if (!(t >= 0.0))
            t = 0.0;
        low[c] = int(std::floor(t));
        high[c] = low[c] + 1;
        frac[c] = t - low[c];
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
        // The three bits of corner choose the low or high neighbour for red, green and blue. The
        // eight weights add up to 1; with fractions 0.5, 0, 0 only corners 0 and 1 count, at 0.5
        // each.
        for (int corner = 0; corner < 8; ++corner) {
            const int r = corner & 1 ? high[0] : low[0];
            const int g = corner & 2 ? high[1] : low[1];
            const int b = corner & 4 ? high[2] : low[2];
            const double w = (corner & 1 ? frac[0] : 1.0 - frac[0]) * (corner & 2 ? frac[1] : 1.0 - frac[1]) *
                             (corner & 4 ? frac[2] : 1.0 - frac[2]);
            if (w != 0.0)
                v += w * entry(r, g, b).rgb[ch];
        }
        out[ch] = v;
    }
}

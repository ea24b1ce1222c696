#include "engine/tonemap/toneMappingTables.h"

#include "engine/core/debugLog.h"
#include "engine/image/parallelPixels.h"

#include <QMutex>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>

/// One band of an output-table rebuild.
struct _generateTmLUTs_threadParams_t {
    int32_t type; ///< 0 red, 1 green, 2 blue
    double *outputTable;
    double power;  ///< 1 / gamma
    int32_t count; ///< entries of the whole table
    int32_t first; ///< first index of the band
    int32_t end;   ///< one past the band's last index
    const uint16_t *curveTable[4];
};

/// One band of a MaskOp table rebuild; each band has its own copy of the logarithms.
struct _generateTMtable_threadParams_t {
    float *table;
    float *copy; ///< the same rows again, kept for the next table of the same exponent
    QVector<double> logE;
    QVector<double> logOneMinusE;
    double baseExponent;
    int32_t first; ///< first row of the band
    int32_t end;   ///< one past the band's last row
    int32_t size;  ///< rows and columns
};

namespace
{

/// The last MaskOp table made and the exponent it was made for. The same values come back often
/// (the settings applied at start-up and again once the image is merged, an undo, a preset tried
/// and left): a copy costs a small part of the four million exponentials of a table.
struct maskOpMemo_t {
    QMutex lock;
    double exponent = 0.0;
    std::unique_ptr<float[]> table; ///< null until the first table was made
};

maskOpMemo_t &maskOpMemo()
{
    static maskOpMemo_t memo;
    return memo;
}

/// Runs every band record, each as a band of its own, and waits for all.
template <typename Band, typename Function> void runBands(QVector<Band> &bands, Function function)
{
    Band *records = bands.data();
    parallelBands(bands.size(), bands.size(), [records, function](int, int64_t first, int64_t end) {
        for (int64_t k = first; k < end; ++k)
            function(records[k]);
    });
}

void outputTableBand(_generateTmLUTs_threadParams_t &band)
{
    const uint16_t *master = band.curveTable[0];
    const uint16_t *channel = band.curveTable[1 + band.type];
    for (int i = band.first; i < band.end; ++i) {
        const uint16_t m = master[i];
        const double v = channel[m];
        band.outputTable[i] = std::pow(v / 65535.0, band.power);
    }
}

void maskOpBand(_generateTMtable_threadParams_t &band)
{
    const int size = band.size;
    for (int i = band.first; i < band.end; ++i) {
        const double p = std::pow(10.0, std::fabs(2.0 * i / size - 1.0) * band.baseExponent);
        float *row = band.table + size_t(i) * size_t(size);
        float *copy = band.copy + size_t(i) * size_t(size);
        if (double(i) / size >= 0.5) {
            for (int j = 0; j < size; ++j)
                row[j] = copy[j] = float(std::exp(p * band.logE[j]));
        } else {
            for (int j = 0; j < size; ++j)
                row[j] = copy[j] = float(1.0 - std::exp(p * band.logOneMinusE[j]));
        }
    }
}

/// Splits count items into bandCount ranges of count / bandCount, the last one taking the rest.
void bandRange(int count, int bandCount, int k, int &first, int &end)
{
    const int step = count / bandCount;
    first = step * k;
    end = k == bandCount - 1 ? count : step * (k + 1);
}

/// 3 x 3 product a b for column vectors (row-major storage).
void multiply3(const double a[9], const double b[9], double out[9])
{
    double result[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    std::copy(result, result + 9, out);
}

void transpose3(const double a[9], double out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * c + r] = a[3 * r + c];
}

/// Hue rotation by theta radians about the grey axis, sheared so that 0.33333 R + 0.33334 G + 0.33333 B
/// is kept: H = Rx^T Ry^T Sh(-sx, -sy) Rz(theta) Sh(sx, sy) Ry Rx.
void hueRotation(double theta, double out[9])
{
    const double cs = 0.7071067811865475;
    const double rx[9] = {1, 0, 0, 0, cs, -cs, 0, cs, cs};
    const double ry[9] = {0.8164965809277261, 0, -0.5773502691896258, 0, 1, 0,
                          0.5773502691896258, 0, 0.8164965809277261};
    double toBlue[9];
    multiply3(ry, rx, toBlue);
    const double weights[3] = {0.33333, 0.33334, 0.33333};
    double l[3];
    for (int r = 0; r < 3; ++r)
        l[r] = toBlue[3 * r] * weights[0] + toBlue[3 * r + 1] * weights[1] + toBlue[3 * r + 2] * weights[2];
    const double sx = l[0] / l[2], sy = l[1] / l[2];
    const double shear[9] = {1, 0, 0, 0, 1, 0, sx, sy, 1};
    const double unshear[9] = {1, 0, 0, 0, 1, 0, -sx, -sy, 1};
    const double rz[9] = {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1};
    double fromBlue[9];
    transpose3(toBlue, fromBlue);
    double h[9];
    multiply3(shear, toBlue, h);
    multiply3(rz, h, h);
    multiply3(unshear, h, h);
    multiply3(fromBlue, h, out);
}

} // namespace

bool generateTmLUTs(tmSettings_t *settings, int type, int bandCount)
{
    if (!settings || type < 0 || type > 2 || !settings->outputTable[type] || !settings->curveTable[0] ||
        !settings->curveTable[1 + type]) {
        logMessage("%s: missing table\n", "generateTmLUTs");
        return false;
    }
    bandCount = std::max(1, std::min(bandCount, outputTableSize));
    QVector<_generateTmLUTs_threadParams_t> bands(bandCount);
    for (int k = 0; k < bandCount; ++k) {
        _generateTmLUTs_threadParams_t &band = bands[k];
        band.type = type;
        band.outputTable = settings->outputTable[type];
        band.power = 1.0 / settings->gamma;
        band.count = outputTableSize;
        bandRange(outputTableSize, bandCount, k, band.first, band.end);
        for (int c = 0; c < 4; ++c)
            band.curveTable[c] = settings->curveTable[c];
    }
    runBands(bands, outputTableBand);
    return true;
}

bool generateTMtable(tmSettings_t *settings, int bandCount)
{
    if (!settings || !settings->maskOpTable) {
        logMessage("%s: missing table\n", "generateTMtable");
        return false;
    }
    const int size = maskOpTableSize;
    const size_t entries = size_t(size) * size_t(size);
    const double baseExponent = 0.6 * std::max(settings->maskOpHighlights, settings->maskOpShadows);
    maskOpMemo_t &memo = maskOpMemo();
    {
        QMutexLocker locker(&memo.lock);
        if (memo.table && memo.exponent == baseExponent) {
            std::copy(memo.table.get(), memo.table.get() + entries, settings->maskOpTable);
            return true;
        }
    }
    QVector<double> logE(size), logOneMinusE(size);
    for (int j = 0; j < size; ++j) {
        const double e = double(j + 1) / double(size + 1);
        logE[j] = std::log(e);
        logOneMinusE[j] = std::log(1.0 - e);
    }
    // The memo's copy is written by the bands with the table itself: 16 MiB of fresh pages copied
    // afterwards on one thread took longer than making the table.
    std::unique_ptr<float[]> copy(new float[entries]);
    bandCount = std::max(1, std::min(bandCount, size));
    QVector<_generateTMtable_threadParams_t> bands(bandCount);
    for (int k = 0; k < bandCount; ++k) {
        _generateTMtable_threadParams_t &band = bands[k];
        band.table = settings->maskOpTable;
        band.copy = copy.get();
        // Every band works on its own copy of the logarithms.
        band.logE = QVector<double>(logE.cbegin(), logE.cend());
        band.logOneMinusE = QVector<double>(logOneMinusE.cbegin(), logOneMinusE.cend());
        band.baseExponent = baseExponent;
        band.size = size;
        bandRange(size, bandCount, k, band.first, band.end);
    }
    runBands(bands, maskOpBand);
    QMutexLocker locker(&memo.lock);
    memo.table = std::move(copy);
    memo.exponent = baseExponent;
    return true;
}

bool generateMaskOpWeights(tmSettings_t *settings)
{
    if (!settings || !settings->maskOpWeights) {
        logMessage("%s: missing table\n", "generateMaskOpWeights");
        return false;
    }
    const double f = settings->maskOpHighlights - settings->maskOpShadows;
    const double centre = f >= 0.0 ? 0.875 : 0.125;
    const double amplitude = f >= 0.0 ? f : -f;
    for (int i = 0; i < maskOpTableSize; ++i) {
        const double x = double(i) / maskOpTableSize;
        double w = 1.0 - amplitude + amplitude * std::exp(-3.125 * (x - centre) * (x - centre));
        if ((f >= 0.0 && x > centre) || (f < 0.0 && x < centre))
            w = 1.0;
        settings->maskOpWeights[i] = std::min(1.0, std::max(0.0, w));
    }
    return true;
}

void makeColorMatrix(tmSettings_t *settings)
{
    if (!settings)
        return;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major, column vectors
    if (settings->saturationEnabled) {
        const double s = settings->saturation;
        const double wr = (1.0 - s) * 0.3086, wg = (1.0 - s) * 0.6094, wb = (1.0 - s) * 0.082;
        const double sat[9] = {wr + s, wg, wb, wr, wg + s, wb, wr, wg, wb + s};
        std::copy(sat, sat + 9, m);
    }
    if (settings->colorAdjustEnabled) {
        double h[9];
        hueRotation(M_PI * (settings->hue - 1.0), h);
        multiply3(h, m, m);
    }
    double *out = settings->colorMatrix;
    std::fill(out, out + 16, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[4 * c + r] = m[3 * r + c];
    out[15] = 1.0;
}

int vignetteTableEntries(int width, int height)
{
    const double w = width, h = height;
    const double n = 10.0 * std::sqrt((w * w + h * h) / 4.0) + 10.0;
    return n < 2147483647.0 ? int(n) : 0;
}

bool makeVignetteTable(tmSettings_t *settings, int width, int height, int capacity)
{
    if (!settings || !settings->vignetteTable)
        return false;
    const int n = vignetteTableEntries(width, height);
    if (n <= 0)
        return false;
    if (n > capacity) {
        logMessage("%s: table of %d entries exceeds its buffer of %d\n", "makeVignetteTable", n, capacity);
        return false;
    }
    settings->vignetteTableSize = n;
    const double b = 2.0 / 3.0 + settings->vignetteSize / 3.0;
    const double s2 = settings->vignetteSmoothness * settings->vignetteSmoothness;
    const double a = 0.001 + s2 * s2 / 16.0;
    const double amount = settings->vignetteAmount;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;
        double v = 1.0 - amount * std::exp(-(x - b) * (x - b) / a);
        if (x > b)
            v = 1.0 - amount;
        if (!(v >= 0.0 && v <= 2.0))
            v = std::isnan(v) ? 2.0 : std::min(2.0, std::max(0.0, v));
        settings->vignetteTable[i] = v;
    }
    return true;
}

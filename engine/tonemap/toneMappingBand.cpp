#include "engine/tonemap/toneMappingBand.h"

#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/platform/vectorState.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/tmSettings.h"
#include "engine/tonemap/toneMappingTables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <string>
#include <thread>

namespace
{

// Per-thread caches of the slow functions; each survives between calls and is rebuilt only when
// its key changes.
struct vignetteCache_t {
    std::vector<double> powers; ///< k^p
    double key = -1.0;
};
struct blacknessCache_t {
    double table[1025];
    double key = -1.0;
};
struct compressionCache_t {
    double segments[512 * 4]; ///< c0, c1, c2, c3 per segment of (1 + t / 512)^p
    double powers[1024];      ///< 0.5^(k p)
    double key = -1.0;
    bool usable = false;
};

thread_local vignetteCache_t vignetteCache;
thread_local blacknessCache_t blacknessCache;
thread_local compressionCache_t compressionCache;

inline double lum(double r, double g, double b)
{
    return 0.3086 * r + 0.6094 * g + 0.082 * b;
}

inline double softLight(double a, double b)
{
    return (1.0 - a) * a * b + a * (1.0 - (1.0 - a) * (1.0 - b));
}

inline double clamp01(double v)
{
    if (std::isnan(v) || v == -std::numeric_limits<double>::infinity())
        return 0.0;
    return std::min(1.0, std::max(0.0, v));
}

inline int tableIndex(double v, int size)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(size - 1))
        return size - 1;
    return int(v);
}

void rebuildCompression(compressionCache_t &cache, double p)
{
    cache.key = p;
    if (p < 0.25 || p > 10.0) {
        cache.usable = false;
        return;
    }
    cache.usable = true;
    if (p == 1.0)
        return;
    double l = 1.0, o = p / 512.0;
    for (int i = 0; i < 512; ++i) {
        const double t = i + 1;
        const double u = std::pow(1.0 + t / 512.0, p);
        const double v = p * u / (t + 512.0);
        double *c = cache.segments + 4 * i;
        c[0] = v + o + 2.0 * (l - u);
        c[1] = 3.0 * (u - l) - 2.0 * o - v;
        c[2] = o;
        c[3] = l;
        l = u;
        o = v;
    }
    for (int k = 0; k < 1024; ++k)
        cache.powers[k] = std::pow(0.5, k * p);
    cache.powers[0] = 1.0;
}

// z^p for 0 <= z <= 1 through the cubic segments of the mantissa and the power of the exponent.
inline double compressionPower(const compressionCache_t &cache, double z, double p)
{
    if (cache.usable && z > 0.0 && z < 1.0) {
        uint64_t bits;
        std::memcpy(&bits, &z, sizeof bits);
        const int e = int((bits >> 52) & 0x7ff);
        if (e >= 1 && e <= 1022) {
            const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
            const double *c = cache.segments + 4 * int(fraction >> 43);
            const double s = double(fraction & ((uint64_t(1) << 43) - 1)) / 8796093022208.0;
            return (((c[0] * s + c[1]) * s + c[2]) * s + c[3]) * cache.powers[1023 - e];
        }
    }
    if (cache.usable && (z == 0.0 || z == 1.0))
        return z;
    return std::pow(z, p);
}

// True when every entry is +0 or -0: adding such an amount times a finite difference leaves a
// channel's value as it was, so the stage can be left out.
bool allZero(const double *table, int size)
{
    for (int k = 0; k < size; ++k)
        if (table[k] != 0.0)
            return false;
    return true;
}

// The uniform inputs of the chain from the clamped channels to the output-table indices.
struct chainParams_t {
    double wSmall, wMid, wLarge, wSum, aw, comp, tB, blackScale, beta;
    double lcStrength, lcHighlights, lcShadows, lcDetails, p;
    bool lcOn, blacknessOn, hasGradient, usable;
    const double *blacknessTable;
    const compressionCache_t *compression;
};

constexpr int chainBatch = 32;
constexpr int chainLanesMost = 8; ///< the widest lane step; batches are padded to a multiple of it

// One batch in structure-of-arrays form: channels after the clamp to 1, raw plane values.
struct chainBatch_t {
    double c[3][chainBatch];
    double small[chainBatch], medium[chainBatch], large[chainBatch], gradient[chainBatch];
    int index[3][chainBatch];
};

// The steps after the output tables for one batch, in structure-of-arrays form.
struct finishBatch_t {
    double c[3][chainBatch];
    int64_t row[chainBatch]; ///< first entry of the pixel's MaskOp row
    double detail[chainBatch];
    int32_t out[3][chainBatch];
};

struct finishParams_t {
    const float *maskOpTable;
    const double *maskOpWeights;
    double matrix[16];
    double sharpen, blackPoint, levelRange, outScale;
    double maskOpWeight; ///< every entry of maskOpWeights, when oneMaskOpWeight
    bool colorAdjust, hasDetail, levelsChange, oneMaskOpWeight;
};

// A run of consecutive pixels into a batch: NaN samples repaired in place, channels clamped to
// 0..1 (no white balance), plane values as doubles.
struct loadParams_t {
    float *hdr;                ///< the run's first pixel
    const uint16_t *planes[4]; ///< small, medium, large, gradient at the run's first pixel, or null
};

// A run of whole pixels for the AVX-512 step that takes them from the input to the output.
struct runParams_t {
    float *hdr;
    const uint16_t *small, *medium, *large, *gradient, *mask; ///< planes, or null
    const int16_t *detail;                                    ///< or null
    const double *outputTable[3];
    uint16_t *out16; ///< written when out8 is null
    uint8_t *out8;
    bool maskOpOn;
    /// One in two pixels of 16-bit output: each is also stored to its right and, when this is
    /// not 0, this many pixels further on (the row below).
    int64_t rowBelow = 0;
};

// The compiler's vector extension gives plain IEEE operations per lane. The AVX-512 build takes
// eight lanes a step, the others four: with narrower registers eight lanes cost more than they
// gain.
#define LANES_INLINE __attribute__((always_inline)) inline
namespace lanes4
{
constexpr int lanes = 4;
typedef double vd_t __attribute__((vector_size(8 * lanes)));
typedef int64_t vi_t __attribute__((vector_size(8 * lanes)));
#include "engine/tonemap/toneMappingBandLanes.h"
} // namespace lanes4
namespace lanes8
{
constexpr int lanes = 8;
typedef double vd_t __attribute__((vector_size(8 * lanes)));
typedef int64_t vi_t __attribute__((vector_size(8 * lanes)));
#include "engine/tonemap/toneMappingBandLanes.h"
} // namespace lanes8
#undef LANES_INLINE
#include "engine/tonemap/toneMappingBandAvx512.h"

// Each step in two builds, AVX2 and the baseline, with the same arithmetic. The chain and the
// MaskOp step have AVX-512 forms of their own (toneMappingBandAvx512.h).
#define NARROW_VARIANTS(name, loops, params_t, batch_t)                                                                \
    __attribute__((target("avx2"))) void name##Avx2(const params_t &p, batch_t &b, int n)                              \
    {                                                                                                                  \
        lanes4::loops(p, b, n);                                                                                        \
    }                                                                                                                  \
    void name##Plain(const params_t &p, batch_t &b, int n)                                                             \
    {                                                                                                                  \
        lanes4::loops(p, b, n);                                                                                        \
    }

// The other steps also in an AVX-512 build (which adds exact conversions between 64-bit integers
// and doubles, masks and gathers).
#define LANE_VARIANTS(name, loops, params_t, batch_t)                                                                  \
    __attribute__((target("avx2,avx512f,avx512dq,avx512vl"))) void name##Avx512(const params_t &p, batch_t &b, int n)  \
    {                                                                                                                  \
        lanes8::loops(p, b, n);                                                                                        \
    }                                                                                                                  \
    NARROW_VARIANTS(name, loops, params_t, batch_t)

NARROW_VARIANTS(chain, chainLoops, chainParams_t, chainBatch_t)
NARROW_VARIANTS(maskOp, maskOpLoops, finishParams_t, finishBatch_t)
LANE_VARIANTS(colour, colourLoops, finishParams_t, finishBatch_t)
LANE_VARIANTS(output, outputLoops, finishParams_t, finishBatch_t)
LANE_VARIANTS(load, loadLoops, loadParams_t, chainBatch_t)
#undef LANE_VARIANTS
#undef NARROW_VARIANTS

struct laneKernels_t {
    void (*chain)(const chainParams_t &, chainBatch_t &, int);
    void (*maskOp)(const finishParams_t &, finishBatch_t &, int);
    void (*colour)(const finishParams_t &, finishBatch_t &, int);
    void (*output)(const finishParams_t &, finishBatch_t &, int);
    void (*load)(const loadParams_t &, chainBatch_t &, int);
    /// Whole runs from input to output; null where the processor lacks the instructions.
    void (*run)(const chainParams_t &, const finishParams_t &, const runParams_t &, int64_t, int64_t, int);
};

// LUMETRA_TM_LANES=avx2 or plain picks a narrower build, for comparing the builds' output
// (LUMETRA_VECTOR_LIMIT=avx2 too, as for every loop with an AVX-512 build).
laneKernels_t pickLaneKernels()
{
    __builtin_cpu_init();
    const char *wanted = std::getenv("LUMETRA_TM_LANES");
    const std::string limit = wanted ? wanted : "";
    if (limit == "plain")
        return {chainPlain, maskOpPlain, colourPlain, outputPlain, loadPlain, nullptr};
    if (limit != "avx2" && avx512Allowed() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma") && avx512::sampleFractionExact())
        return {avx512::chain, avx512::maskOp,
                colourAvx512,  outputAvx512,
                loadAvx512,    __builtin_cpu_supports("avx512bw") && limit != "avx512-batches" ? avx512::run : nullptr};
    if (__builtin_cpu_supports("avx2"))
        return {chainAvx2, maskOpAvx2, colourAvx2, outputAvx2, loadAvx2, nullptr};
    return {chainPlain, maskOpPlain, colourPlain, outputPlain, loadPlain, nullptr};
}

const laneKernels_t laneKernels = pickLaneKernels();

#undef LANES_INLINE

} // namespace

void toneMapping_thread(_toneMapping_threadParams_t *band)
{
    tmSettings_t &st = *band->settings;
    const int64_t width = band->width;

    // Vignette geometry, always centred on the image centre.
    const int hw = band->imageWidth / 2, hh = band->imageHeight / 2;
    const double vr = std::trunc(std::sqrt(double(hw) * hw + double(hh) * hh) * 0.70710678118654746);
    const double rho = std::fabs(st.vignetteRoundness);
    const double ax = std::trunc((1.0 - rho) * hw + rho * vr);
    const double ay = std::trunc((1.0 - rho) * hh + rho * vr);
    const double vp = 2.0 + 10.0 * std::pow(rho, 4.0);
    const bool vignetteOn =
        st.vignetteEnabled && st.vignetteAmount != 0.0 && st.vignetteTable && st.vignetteTableSize > 0;
    const bool powerVignette = vignetteOn && st.vignetteRoundness < 0.0;
    double invX = 0.0, invY = 0.0;
    if (powerVignette) {
        const int64_t x0 = band->originX;
        const int64_t x1 = int64_t(std::trunc((band->width - 1) / band->scale + band->originX));
        const int64_t y0 = band->originY;
        const int64_t y1 = int64_t(std::trunc((band->height - 1) / band->scale + band->originY));
        const int64_t k = std::max(
            {int64_t(hw), int64_t(hh), std::abs(x0 - hw), std::abs(x1 - hw), std::abs(y0 - hh), std::abs(y1 - hh)});
        if (vp != vignetteCache.key || k >= int64_t(vignetteCache.powers.size())) {
            vignetteCache.key = vp;
            vignetteCache.powers.resize(size_t(k + 1));
            for (int64_t i = 0; i <= k; ++i)
                vignetteCache.powers[size_t(i)] = std::pow(double(i), vp);
        }
        invX = hw >= 1 ? 1.0 / std::pow(double(hw), vp) : 0.0;
        invY = hh >= 1 ? 1.0 / std::pow(double(hh), vp) : 0.0;
    }

    // Local-contrast weights of the small, medium and large planes.
    const double e = std::min(1.0, std::max(0.0, st.lcRange));
    const double wSmall = (1.0 - e) * (1.0 - e);
    const double wMid =
        1.3321826983213196 * (std::exp(-5.5555555555555554 * (e - 0.5) * (e - 0.5)) - 0.24935220877729622);
    const double wLarge = e * e;
    const double wSum = wSmall + wMid + wLarge;
    const double m = std::min(1.0, std::max(0.0, st.lcMicro / 4.0));
    const double aw = (1.0 - m) * (1.0 - m) * (1.0 - m);
    const double comp = std::min(1.0, std::max(0.0, st.lcCompensation));

    const double tB = st.lcBlackness * std::sqrt(band->hdrMedian) / 2.0;
    const double blackScale = tB > 0.0 ? 2.0 / (st.lcBlackness * std::sqrt(band->hdrMedian)) : 0.0;
    if (st.lcStrength > 0.0 && st.lcBlackness > 0.0 && st.lcBlackness != blacknessCache.key) {
        blacknessCache.key = st.lcBlackness;
        const double k = 5.5555555555555554 * std::pow(st.lcBlackness, 0.4);
        for (int f = 0; f <= 1024; ++f) {
            const double d = 1.0 - f / 1024.0;
            blacknessCache.table[f] = std::exp(-d * d * k);
        }
    }
    const bool blacknessOn = st.lcStrength > 0.0 && st.lcBlackness > 0.0 && tB > 0.0;

    const double median = band->hdrMedian, lcc = band->lcCorrection;
    const double beta = (1.0 - lcc / 4.0) * median / ((1.0 - median) / 4.0 * lcc);
    auto rational = [beta](double z) { return z / (z + beta * (1.0 - z)); };

    const double p = 1.0 / (st.compression * (1.0 - st.lcStrength * (1.0 - comp) / 2.0));
    if (p != compressionCache.key)
        rebuildCompression(compressionCache, p);

    const bool maskOpOn =
        (st.maskOpHighlights > 0.0 || st.maskOpShadows > 0.0) && st.maskOpTable && st.maskOpWeights && band->maskPlane;
    const bool whiteBalanceOn =
        st.colorAdjustEnabled &&
        (st.whiteBalanceFactor[0] != 1.0 || st.whiteBalanceFactor[1] != 1.0 || st.whiteBalanceFactor[2] != 1.0);
    const double balance = std::min(1.0, std::max(-1.0, st.balance - 1.0));
    const lutData_t &lut = st.lutData;
    const bool lutOn = lut.lutUsable && lut.lutCurrent && st.lutEnabled && st.lutOpacity != 0.0 &&
                       std::isfinite(st.lutOpacity) && lut.lutEntries && lut.lutSize >= 1 && lut.lutSize <= 100 &&
                       lut.lutLoadedSize >= 1 && lut.lutLoadedSize <= lut.lutSize;
    const double levelRange = st.whitePointValue - st.blackPointValue;
    const bool levelsOn = !band->histograms[0] && levelRange > 0.0;
    const bool selectiveOn = st.saturationEnabled && (st.hueSelectiveOn || st.brightnessSelectiveOn) &&
                             st.hueSelectiveTable && st.brightnessSelectiveTable;
    const double sharpen = st.sharpness / 65534.0 * band->sharpnessScale;
    // The selective amounts are zero wherever the user set no knee; a zero table adds nothing.
    const bool hueSelectiveOn =
        selectiveOn && (band->hueTableUsed >= 0 ? band->hueTableUsed == 1 : !allZero(st.hueSelectiveTable, 65536));
    const bool brightnessSelectiveOn =
        selectiveOn && (band->brightnessTableUsed >= 0 ? band->brightnessTableUsed == 1
                                                       : !allZero(st.brightnessSelectiveTable, 65536));
    // Levels of 0..1 give (v - 0) / 1 = v exactly.
    const bool levelsChange = levelsOn && !(st.blackPointValue == 0.0 && levelRange == 1.0);

    // Everything the pixel reads from the record and the band, in locals: the stores to the
    // outputs could otherwise alias them and force reloads on every pixel.
    // Equal tables (no channel curve) are read through one: a third of the cache they would take.
    const bool oneTable = band->outputTablesEqual == 1;
    const double *const outputTable[3] = {st.outputTable[0], oneTable ? st.outputTable[0] : st.outputTable[1],
                                          oneTable ? st.outputTable[0] : st.outputTable[2]};
    const float *const maskOpTable = st.maskOpTable;
    const double *const maskOpWeights = st.maskOpWeights;
    const double *const hueTable = st.hueSelectiveTable;
    const double *const brightnessTable = st.brightnessSelectiveTable;
    const double *const vignetteTable = st.vignetteTable;
    const int64_t vignetteTableSize = st.vignetteTableSize;
    double matrix[16];
    std::copy(st.colorMatrix, st.colorMatrix + 16, matrix);
    const double whiteBalanceFactor[3] = {st.whiteBalanceFactor[0], st.whiteBalanceFactor[1], st.whiteBalanceFactor[2]};
    const bool colorAdjust = st.colorAdjustEnabled;
    const double lcStrength = st.lcStrength, lcHighlights = st.lcHighlights, lcShadows = st.lcShadows;
    const double lcDetails = st.lcDetails;
    const double blackPoint = st.blackPointValue, lutOpacity = st.lutOpacity;
    float *const hdrData = band->hdr;
    const uint16_t *const planeSmall = band->lcPlaneSmall;
    const uint16_t *const planeMedium = band->lcPlaneMedium;
    const uint16_t *const planeLarge = band->lcPlaneLarge;
    const uint16_t *const planeGradient = band->gradientPlane;
    const uint16_t *const planeMask = band->maskPlane;
    const int16_t *const detailLayer = band->detailLayer;
    uint8_t *const out8 = band->out8;
    uint16_t *const out16 = band->out16;
    uint8_t *const out8BeforeLut = band->out8BeforeLut;
    int32_t *const histograms[4] = {band->histograms[0], band->histograms[1], band->histograms[2], band->histograms[3]};
    const double *const blacknessTable = blacknessCache.table;
    const compressionCache_t &compression = compressionCache;
    const double scale = band->scale, originX = band->originX, originY = band->originY;

    const int f = band->resampleFactor;
    const bool hasOutput = band->out8 || band->out16;
    const bool resampleMode = f >= 2 && band->interactive && band->uninterruptible && !band->pixelMask && hasOutput &&
                              width >= 1 && band->firstPixel < band->endPixel && band->firstPixel % width == 0 &&
                              band->endPixel % width == 0 && (band->firstPixel / width) % f == 0 &&
                              (band->endPixel == band->pixelCount || (band->endPixel / width) % f == 0);

    auto store = [out8, out16](int64_t i, const double *c) {
        if (out8) {
            for (int k = 0; k < 3; ++k)
                out8[3 * i + k] = uint8_t(c[k] * 255.0);
        } else if (out16) {
            for (int k = 0; k < 3; ++k)
                out16[3 * i + k] = uint16_t(c[k] * 65535.0);
        }
    };
    auto copyPixel = [band](int64_t to, int64_t from) {
        if (band->out8)
            std::memcpy(band->out8 + 3 * to, band->out8 + 3 * from, 3);
        else if (band->out16)
            std::memcpy(band->out16 + 3 * to, band->out16 + 3 * from, 6);
        if (band->out8BeforeLut)
            std::memcpy(band->out8BeforeLut + 3 * to, band->out8BeforeLut + 3 * from, 3);
    };

    // Steps up to the output tables: the index of each channel in its output table.
    auto loadChannels = [&](int64_t i, double *c) {
        float *px = hdrData + 3 * i;
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(px[k]))
                px[k] = 0.0f;
            c[k] = std::max(0.0, double(px[k]));
        }
        if (whiteBalanceOn) {
            const double u = lum(c[0], c[1], c[2]);
            double s = 1.0;
            if (balance != 0.0) {
                const double v = std::min(1.0, std::max(0.0, u));
                const double ss = v * v * (3.0 - 2.0 * v);
                s = balance > 0.0 ? 1.0 - balance * (1.0 - ss) : 1.0 + balance * ss;
            }
            for (int k = 0; k < 3; ++k)
                c[k] *= 1.0 + s * (whiteBalanceFactor[k] - 1.0);
            const double nl = lum(c[0], c[1], c[2]);
            if (nl > 1e-4)
                for (int k = 0; k < 3; ++k)
                    c[k] *= u / nl;
        }
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(c[k], 1.0);
    };
    auto toneIndices = [&](int64_t i, int *index) {
        double c[3];
        loadChannels(i, c);
        double q = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.072175 * c[2];
        if (q <= 1e-5) {
            const double x = 0.4124564 * c[0] + 0.3575761 * c[1] + 0.1804375 * c[2];
            const double zz = 0.0193339 * c[0] + 0.119192 * c[1] + 0.9503041 * c[2];
            if (x + q + zz <= 1e-5)
                q = 0.0;
        }
        const double small = planeSmall ? planeSmall[i] / 65535.0 : 0.0;
        const double det =
            planeGradient ? std::min(1.0, std::max(0.0, planeGradient[i] * lcDetails * 6.0 / 65535.0)) : 0.0;
        double z = q;
        if (lcStrength > 0.0) {
            const double medium = planeMedium ? planeMedium[i] / 65535.0 : 0.0;
            const double large = planeLarge ? planeLarge[i] / 65535.0 : 0.0;
            double s = (wSmall * small + wMid * medium + wLarge * large) / wSum;
            if (blacknessOn && q < tB) {
                const double y = std::max(q * blackScale, 0.0);
                double b;
                if (y <= 0.0)
                    b = blacknessTable[0];
                else if (y >= 1.0)
                    b = blacknessTable[1024];
                else {
                    const double pos = y * 1024.0;
                    const int k = std::min(int(pos), 1023);
                    const double fr = pos - k;
                    b = blacknessTable[k] + fr * (blacknessTable[k + 1] - blacknessTable[k]);
                }
                if (b < 1.0) {
                    z = q * b;
                    s *= b;
                }
            }
            double u;
            if (z > 0.995) {
                s = 1.0;
                u = z >= 1.0 ? 1.0 : rational(z);
            } else {
                if (z > 0.75) {
                    const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4, z32 = z8 * z8 * z8 * z8;
                    s = std::min(1.0, s * (1.0 + z32 * z8));
                }
                u = z > 0.0 ? rational(z) : 0.0;
            }
            const double y = u + s - u * s;
            const double zc = y + lcHighlights * (s - y);
            double cc = zc + lcShadows * (u * zc - zc);
            if (comp > 0.0)
                cc += comp * (softLight(z, cc) - cc);
            double t = lcStrength;
            if (q > 0.5) {
                const double qq = 2.0 * q - 1.0;
                t = lcStrength * (1.0 - (1.0 - lcHighlights) * qq * qq * (3.0 - 2.0 * qq));
            }
            z = std::min(1.0, q + t * (cc - q));
        }
        const double amount = 1.0 - aw * (1.0 - det);
        z = std::min(1.0, std::max(0.0, z + amount * (softLight(z, small) - z)));
        if (p != 1.0)
            z = compressionPower(compression, z, p);
        const double ratio = q > 0.0 ? z / q : 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = std::min(1.0, std::max(0.0, ratio * c[k]));
            index[k] = tableIndex(v * 65535.0, 65536);
        }
    };
    // The steps after the output tables, from the channels the tables gave.
    auto stageMaskOp = [&](int64_t i, double(&c)[3]) {
        if (maskOpOn) {
            const float *row = maskOpTable + int64_t(planeMask[i] >> 5) * 2048;
            const double w = maskOpWeights[tableIndex(2047.0 * lum(c[0], c[1], c[2]), 2048)];
            for (double &v : c)
                v += w * (row[tableIndex(2047.0 * v, 2048)] - v);
        }
    };
    auto stageSelective = [&](double(&c)[3]) {
        if (hueSelectiveOn || brightnessSelectiveOn) {
            const double l = lum(c[0], c[1], c[2]);
            const double mx = std::max({c[0], c[1], c[2]});
            const double mn = std::min({c[0], c[1], c[2]});
            const double chroma = mx - mn;
            double hue = 0.0;
            if (hueSelectiveOn && !(chroma < 1e-5 || mx == 0.0)) {
                if (mn == c[0])
                    hue = 60.0 * (3.0 - (c[1] - c[2]) / chroma);
                else if (mn == c[1])
                    hue = 60.0 * (5.0 - (c[2] - c[0]) / chroma);
                else
                    hue = 60.0 * (1.0 - (c[0] - c[1]) / chroma);
                if (hue >= 3600.0)
                    hue -= 360.0 * std::floor(hue / 360.0);
                while (hue >= 360.0)
                    hue -= 360.0;
            }
            if (hueSelectiveOn) {
                const double h = hueTable[tableIndex(hue * 182.04166666666669, 65536)];
                for (double &v : c)
                    v += h * (v - l);
            }
            if (brightnessSelectiveOn) {
                const double b = brightnessTable[tableIndex(mx * 65535.0, 65536)];
                for (double &v : c)
                    v += b * (v - l);
            }
        }
    };
    auto stageColour = [&](int64_t i, double(&c)[3]) {
        if (colorAdjust) {
            const double *mm = matrix;
            const double r = c[0], g = c[1], b = c[2];
            for (int k = 0; k < 3; ++k)
                c[k] = mm[k] * r + mm[4 + k] * g + mm[8 + k] * b + mm[12 + k];
        }
        if (detailLayer) {
            const double d = sharpen * detailLayer[i];
            for (double &v : c)
                v += d;
        }
    };
    auto stageVignette = [&](int64_t i, double(&c)[3]) {
        if (vignetteOn) {
            const int64_t x = int64_t(std::trunc(double(i % width) / scale + originX));
            const int64_t y = int64_t(std::trunc(double(i / width) / scale + originY));
            double d;
            if (powerVignette) {
                const auto &pw = vignetteCache.powers;
                const size_t ix = size_t(std::min<int64_t>(std::abs(x - hw), int64_t(pw.size()) - 1));
                const size_t iy = size_t(std::min<int64_t>(std::abs(y - hh), int64_t(pw.size()) - 1));
                d = std::sqrt(pw[ix] * invX + pw[iy] * invY);
            } else {
                const double dx = ax != 0.0 ? (x - hw) / ax : 0.0;
                const double dy = ay != 0.0 ? (y - hh) / ay : 0.0;
                d = std::sqrt(dx * dx + dy * dy);
            }
            const double kd = d * vr * 10.0;
            int64_t k = std::isfinite(kd) ? int64_t(std::max(-1.0, std::min(kd, 1e15))) : vignetteTableSize - 1;
            if (k >= vignetteTableSize)
                k = vignetteTableSize - 1;
            if (k < 0)
                k = 0;
            for (double &v : c)
                v *= vignetteTable[k];
        }
    };
    auto stageOutput = [&](int64_t i, double(&c)[3]) {
        for (double &v : c)
            v = clamp01(v);
        if (out8BeforeLut) {
            for (int k = 0; k < 3; ++k) {
                const double v = levelsChange ? clamp01((c[k] - blackPoint) / levelRange) : c[k];
                out8BeforeLut[3 * i + k] = uint8_t(v * 255.0);
            }
        }
        if (lutOn) {
            double l[3];
            sample3DLUT(lut, c, l);
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(1.0, c[k] + lutOpacity * (l[k] - c[k]));
        }
        for (double &v : c)
            v = clamp01(levelsChange ? (v - blackPoint) / levelRange : v);
        if (histograms[0]) {
            histograms[0][int(clamp01(lum(c[0], c[1], c[2])) * 4095.0)]++;
            for (int k = 0; k < 3; ++k)
                histograms[1 + k][int(c[k] * 4095.0)]++;
        }
        store(i, c);
    };
    auto finishPixel = [&](int64_t i, double(&c)[3]) {
        stageMaskOp(i, c);
        stageSelective(c);
        stageColour(i, c);
        stageVignette(i, c);
        stageOutput(i, c);
    };
    auto computePixel = [&](int64_t i) {
        int index[3];
        toneIndices(i, index);
        double c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = outputTable[k][index[k]];
        finishPixel(i, c);
    };

    // The output tables (half a megabyte each) and the MaskOp rows are read at places that depend
    // on the whole chain before them. Pixels therefore go through in small batches, a stage at a
    // time, and each stage announces the table entries the next one will read, so that their
    // loads overlap instead of waiting one after the other. Every pixel's arithmetic is unchanged.
    constexpr int batchSize = chainBatch;
    int64_t batchPixel[batchSize];
    chainBatch_t chain;
    int batched = 0;
    chainParams_t cp;
    cp.wSmall = wSmall;
    cp.wMid = wMid;
    cp.wLarge = wLarge;
    cp.wSum = wSum;
    cp.aw = aw;
    cp.comp = comp;
    cp.tB = tB;
    cp.blackScale = blackScale;
    cp.beta = beta;
    cp.lcStrength = lcStrength;
    cp.lcHighlights = lcHighlights;
    cp.lcShadows = lcShadows;
    cp.lcDetails = lcDetails;
    cp.p = p;
    cp.lcOn = lcStrength > 0.0;
    cp.blacknessOn = blacknessOn;
    cp.hasGradient = planeGradient != nullptr;
    cp.usable = compression.usable;
    cp.blacknessTable = blacknessTable;
    cp.compression = &compression;
    finishParams_t fp;
    fp.maskOpTable = maskOpTable;
    fp.maskOpWeights = maskOpWeights;
    std::copy(matrix, matrix + 16, fp.matrix);
    fp.sharpen = sharpen;
    fp.blackPoint = blackPoint;
    fp.levelRange = levelRange;
    fp.outScale = out8 ? 255.0 : 65535.0;
    fp.colorAdjust = colorAdjust;
    fp.hasDetail = detailLayer != nullptr;
    fp.levelsChange = levelsChange;
    // Equal shadow and highlight amounts (the defaults among them) give one weight for every
    // luminance: the whole-run step then reads no weight per pixel. Bytewise, as the table reads would.
    fp.oneMaskOpWeight = false;
    fp.maskOpWeight = 0.0;
    if (maskOpOn) {
        fp.oneMaskOpWeight = true;
        for (int k = 1; k < maskOpTableSize && fp.oneMaskOpWeight; ++k)
            fp.oneMaskOpWeight = std::memcmp(maskOpWeights + k, maskOpWeights, sizeof(double)) == 0;
        fp.maskOpWeight = maskOpWeights[0];
    }
    // The common end of the chain goes a lane per pixel; vignette, LUT, the copy before the
    // LUT and histograms take the per-pixel steps.
    const bool vectorOutput = !vignetteOn && !lutOn && !out8BeforeLut && !histograms[0] && (out8 || out16);
    // A batch passes three stages: the chain to the table indices (whose entries are then
    // announced), the table reads, and the rest. Each push runs the first stage of the new batch,
    // the second of the one before and the third of the one before that, so every announced entry
    // has a batch's worth of work to arrive.
    struct slot_t {
        int64_t pixel[batchSize];
        int index[3][batchSize];
        int count = 0;
        finishBatch_t fin;
    };
    slot_t ring[3];
    int head = 0;
    auto stageTables = [&](slot_t &t) {
        const int padded = (t.count + chainLanesMost - 1) / chainLanesMost * chainLanesMost;
        finishBatch_t &fb = t.fin;
        for (int j = 0; j < padded; ++j) {
            for (int k = 0; k < 3; ++k)
                fb.c[k][j] = j < t.count ? outputTable[k][t.index[k][j]] : 0.0;
            // The MaskOp rows follow the smooth mask plane, so neighbours share them: announcing
            // their entries costs more than the few misses it saves.
            if (maskOpOn)
                fb.row[j] = j < t.count ? int64_t(planeMask[t.pixel[j]] >> 5) * 2048 : 0;
            if (detailLayer)
                fb.detail[j] = j < t.count ? double(detailLayer[t.pixel[j]]) : 0.0;
        }
    };
    auto stageFinish = [&](slot_t &t) {
        finishBatch_t &fb = t.fin;
        const int n = t.count;
        if (maskOpOn)
            laneKernels.maskOp(fp, fb, n);
        if (hueSelectiveOn || brightnessSelectiveOn)
            for (int j = 0; j < n; ++j) {
                double c[3] = {fb.c[0][j], fb.c[1][j], fb.c[2][j]};
                stageSelective(c);
                for (int k = 0; k < 3; ++k)
                    fb.c[k][j] = c[k];
            }
        if (colorAdjust || detailLayer)
            laneKernels.colour(fp, fb, n);
        if (vectorOutput) {
            laneKernels.output(fp, fb, n);
            for (int j = 0; j < n; ++j) {
                const int64_t i = t.pixel[j];
                if (out8) {
                    for (int k = 0; k < 3; ++k)
                        out8[3 * i + k] = uint8_t(fb.out[k][j]);
                } else {
                    for (int k = 0; k < 3; ++k)
                        out16[3 * i + k] = uint16_t(fb.out[k][j]);
                }
            }
        } else {
            for (int j = 0; j < n; ++j) {
                double c[3] = {fb.c[0][j], fb.c[1][j], fb.c[2][j]};
                stageVignette(t.pixel[j], c);
                stageOutput(t.pixel[j], c);
            }
        }
        t.count = 0;
    };
    auto pushBatch = [&] {
        if (batched == 0)
            return;
        // The lanes after the last pixel of a short batch compute on zeros and are not read.
        for (int j = batched; j % chainLanesMost != 0; ++j) {
            chain.c[0][j] = chain.c[1][j] = chain.c[2][j] = 0.0;
            chain.small[j] = chain.medium[j] = chain.large[j] = chain.gradient[j] = 0.0;
        }
        laneKernels.chain(cp, chain, batched);
        slot_t &s = ring[head];
        for (int j = 0; j < batched; ++j) {
            s.pixel[j] = batchPixel[j];
            for (int k = 0; k < 3; ++k) {
                s.index[k][j] = chain.index[k][j];
                __builtin_prefetch(outputTable[k] + chain.index[k][j]);
            }
        }
        s.count = batched;
        batched = 0;
        slot_t &previous = ring[(head + 2) % 3];
        if (previous.count > 0)
            stageTables(previous);
        slot_t &older = ring[(head + 1) % 3];
        if (older.count > 0)
            stageFinish(older);
        head = (head + 1) % 3;
    };
    // Everything pushed and pending goes out (before copies read outputs, progress and the end).
    auto flushBatch = [&] {
        pushBatch();
        slot_t &older = ring[(head + 1) % 3];
        if (older.count > 0)
            stageFinish(older);
        slot_t &newest = ring[(head + 2) % 3];
        if (newest.count > 0) {
            stageTables(newest);
            stageFinish(newest);
        }
    };
    auto batchPixelFor = [&](int64_t i) {
        double c[3];
        loadChannels(i, c);
        for (int k = 0; k < 3; ++k)
            chain.c[k][batched] = c[k];
        chain.small[batched] = planeSmall ? double(planeSmall[i]) : 0.0;
        chain.medium[batched] = planeMedium ? double(planeMedium[i]) : 0.0;
        chain.large[batched] = planeLarge ? double(planeLarge[i]) : 0.0;
        chain.gradient[batched] = planeGradient ? double(planeGradient[i]) : 0.0;
        batchPixel[batched] = i;
        if (++batched == batchSize)
            pushBatch();
    };

    runParams_t rp;
    rp.hdr = hdrData;
    rp.small = planeSmall;
    rp.medium = planeMedium;
    rp.large = planeLarge;
    rp.gradient = planeGradient;
    rp.mask = planeMask;
    rp.detail = detailLayer;
    for (int k = 0; k < 3; ++k)
        rp.outputTable[k] = outputTable[k];
    rp.out16 = out16;
    rp.out8 = out8;
    rp.maskOpOn = maskOpOn;
    // Pixels whose every step has a lane form go from input to output in one step.
    const bool wholeSteps = laneKernels.run && vectorOutput && !hueSelectiveOn && !brightnessSelectiveOn;
    if (resampleMode) {
        int64_t pending = 0;
        int64_t i = band->firstPixel;
        // One pixel in two goes out twice, side by side, and into the row below from the
        // whole-pixel step; its sixteen-pixel reads and stores then have to end inside the row.
        const bool doubles = f == 2 && out16 && !out8 && !out8BeforeLut;
        const int64_t computed = (width + f - 1) / f;
        const int64_t whole = !wholeSteps || whiteBalanceOn ? 0 : doubles ? width / 2 / 8 * 8 : computed / 8 * 8;
        // Columns before this one are complete in both rows when the step returns.
        const int64_t doneColumns = doubles ? 2 * whole : 0;
        while (i < band->endPixel) {
            const int64_t rowStart = i;
            int64_t rows = 1;
            while (rows < f && rowStart + (rows + 1) * width <= band->endPixel)
                ++rows;
            rp.rowBelow = doubles && rows == 2 ? width : 0;
            if (whole > 0)
                laneKernels.run(cp, fp, rp, rowStart, whole, f);
            for (int64_t x = whole * f; x < width; x += f)
                batchPixelFor(rowStart + x);
            flushBatch();
            if (band->out16 && !band->out8 && !band->out8BeforeLut) {
                // The common case without the per-copy tests of copyPixel.
                uint16_t *const row = band->out16 + 3 * rowStart;
                int64_t x = doneColumns;
                if (f == 2) {
                    // Each pixel pair as one 12-byte block: the loads and stores of the left pixel
                    // whole, without a test per copy.
                    for (; x + 1 < width; x += 2) {
                        uint32_t redGreen;
                        uint16_t blue;
                        std::memcpy(&redGreen, row + 3 * x, 4);
                        std::memcpy(&blue, row + 3 * x + 2, 2);
                        std::memcpy(row + 3 * x + 3, &redGreen, 4);
                        std::memcpy(row + 3 * x + 5, &blue, 2);
                    }
                }
                for (; x < width; x += f) {
                    const uint16_t r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                    const int64_t end = std::min<int64_t>(x + f, width);
                    for (int64_t k = x + 1; k < end; ++k) {
                        row[3 * k] = r;
                        row[3 * k + 1] = g;
                        row[3 * k + 2] = b;
                    }
                }
            } else
                for (int64_t x = 0; x < width; x += f) {
                    const int64_t copies = std::min<int64_t>(f, width - x) - 1;
                    for (int64_t k = 1; k <= copies; ++k)
                        copyPixel(rowStart + x + k, rowStart + x);
                }
            for (int64_t r = 1; r < rows; ++r) {
                const int64_t to = rowStart + r * width;
                if (band->out8)
                    std::memcpy(band->out8 + 3 * to, band->out8 + 3 * rowStart, size_t(3 * width));
                else
                    std::memcpy(band->out16 + 3 * (to + doneColumns), band->out16 + 3 * (rowStart + doneColumns),
                                size_t(6 * (width - doneColumns)));
                if (band->out8BeforeLut)
                    std::memcpy(band->out8BeforeLut + 3 * to, band->out8BeforeLut + 3 * rowStart, size_t(3 * width));
            }
            pending += rows * width;
            if (pending >= 100000) {
                advanceRun(band->run, pending);
                pending = 0;
            }
            i = rowStart + rows * width;
        }
        if (pending > 0)
            advanceRun(band->run, pending);
        return;
    }

    const bool skipMasked = band->layerMask && st.layer >= 1 && band->out16 && !band->interactive;
    // Progress and the stop flag at every multiple of 100,000 (a division per pixel costs more
    // than the rest of the loop's bookkeeping).
    int64_t nextReport = (band->firstPixel + 99999) / 100000 * 100000;
    // Copied pixels read an earlier pixel's output, so they are only batched when none is copied.
    const bool copies = f >= 2 && hasOutput && width >= 1;
    // Without masks, copies or white balance every pixel of the band is computed: runs of
    // consecutive pixels are loaded a lane per pixel.
    const bool runs = !skipMasked && !band->pixelMask && !copies && !whiteBalanceOn;
    const bool wholeRuns = runs && wholeSteps;
    for (int64_t i = band->firstPixel; i < band->endPixel; ++i) {
        if (i == nextReport) {
            flushBatch();
            nextReport += 100000;
            advanceRun(band->run, 100000);
            if (!band->uninterruptible && runCancelled(band->run))
                return;
        }
        if (runs && batched == 0 && wholeRuns) {
            const int64_t whole = std::min(band->endPixel - i, nextReport - i) / 8 * 8;
            if (whole > 0) {
                laneKernels.run(cp, fp, rp, i, whole, 1);
                i += whole - 1;
                continue;
            }
        }
        if (runs && batched == 0) {
            const int n = int(std::min({band->endPixel - i, nextReport - i, int64_t(batchSize)}));
            loadParams_t lp;
            lp.hdr = hdrData + 3 * i;
            const uint16_t *const planes[4] = {planeSmall, planeMedium, planeLarge, planeGradient};
            for (int t = 0; t < 4; ++t)
                lp.planes[t] = planes[t] ? planes[t] + i : nullptr;
            laneKernels.load(lp, chain, n);
            for (int j = 0; j < n; ++j)
                batchPixel[j] = i + j;
            batched = n;
            pushBatch();
            i += n - 1;
            continue;
        }
        if (skipMasked && band->layerMask[i] == 0)
            continue;
        if (band->pixelMask && band->pixelMask[i] == 0)
            continue;
        if (f >= 2 && hasOutput && width >= 1) {
            const int64_t x = i % width, y = i / width;
            if (x % f != 0 || y % f != 0) {
                const int64_t sx = x - x % f, sy = y - y % f;
                if (sy < band->height && sx < width) {
                    copyPixel(i, sy * width + sx);
                    continue;
                }
            }
        }
        if (copies)
            computePixel(i);
        else
            batchPixelFor(i);
    }
    flushBatch();
}

void runToneMappingBands(std::vector<_toneMapping_threadParams_t> &bands)
{
    if (bands.empty())
        return;
    const tmSettings_t *const st = bands[0].settings;
    // Without the selective colour switches the tables are never read: nothing to look at.
    if (bands.size() > 1 && st && !(st->saturationEnabled && (st->hueSelectiveOn || st->brightnessSelectiveOn)))
        for (_toneMapping_threadParams_t &band : bands)
            if (band.settings == st)
                band.hueTableUsed = band.brightnessTableUsed = 0;
    // The selective tables (half a megabyte each) are looked at once for all bands instead of once
    // per band; comparing the output tables reads 1.5 MB: worth it for renders of an eighth of a
    // megapixel and more.
    const bool scanSelective = bands.size() > 1 && st && bands[0].hueTableUsed < 0;
    int64_t pixels = 0;
    for (const _toneMapping_threadParams_t &band : bands)
        pixels += band.endPixel - band.firstPixel;
    double *const *t = st ? st->outputTable : nullptr;
    const bool compare = pixels >= 131072 && st && bands[0].outputTablesEqual < 0;
    const bool tablesThere = compare && t[0] && t[1] && t[2];
    if (bands.size() == 1 || (!scanSelective && !compare)) {
        // Bytewise: -0 and +0 or two NaNs of different bits would not read back the same.
        if (compare)
            bands[0].outputTablesEqual = tablesThere && std::memcmp(t[0], t[1], 65536 * sizeof(double)) == 0 &&
                                                 std::memcmp(t[0], t[2], 65536 * sizeof(double)) == 0
                                             ? 1
                                             : 0;
        runBandsOnPool(int(bands.size()), [&bands](int k) { toneMapping_thread(&bands[size_t(k)]); });
        return;
    }
    // The looks at whole tables, some 100 us on one thread, are cut into pieces that the pool's
    // threads take before the bands; a band waits for the pieces still running, then reads the
    // answers.
    constexpr int pieces = 8, pieceEntries = 65536 / pieces;
    const int hueChecks = scanSelective && st->hueSelectiveTable ? pieces : 0;
    const int brightnessChecks = scanSelective && st->brightnessSelectiveTable ? pieces : 0;
    const int compareChecks = tablesThere ? pieces : 0;
    const int checks = hueChecks + brightnessChecks + compareChecks;
    std::atomic<int> checksDone{0};
    std::atomic<bool> hueUsed{false}, brightnessUsed{false}, differ{false};
    runBandsOnPool(checks + int(bands.size()), [&](int k) {
        if (k < checks) {
            const int piece = k % pieces, first = piece * pieceEntries;
            if (k < hueChecks) {
                if (!allZero(st->hueSelectiveTable + first, pieceEntries))
                    hueUsed.store(true);
            } else if (k < hueChecks + brightnessChecks) {
                if (!allZero(st->brightnessSelectiveTable + first, pieceEntries))
                    brightnessUsed.store(true);
            } else {
                const size_t bytes = pieceEntries * sizeof(double);
                if (std::memcmp(t[0] + first, t[1] + first, bytes) != 0 ||
                    std::memcmp(t[0] + first, t[2] + first, bytes) != 0)
                    differ.store(true);
            }
            checksDone.fetch_add(1);
            return;
        }
        // Every piece was handed out before this band: the wait is for those still running.
        for (int spins = 0; checksDone.load() < checks; ++spins)
            if (spins % 64 == 63)
                std::this_thread::yield();
            else
                _mm_pause();
        _toneMapping_threadParams_t band = bands[size_t(k - checks)];
        if (band.settings == st) {
            if (scanSelective) {
                band.hueTableUsed = st->hueSelectiveTable ? int8_t(hueUsed.load()) : int8_t(-1);
                band.brightnessTableUsed = st->brightnessSelectiveTable ? int8_t(brightnessUsed.load()) : int8_t(-1);
            }
            if (compare)
                band.outputTablesEqual = tablesThere && !differ.load() ? 1 : 0;
        }
        toneMapping_thread(&band);
    });
}

/*
 * Merges a chunk of pixels from the project's used photos into float RGB and reports the smallest
 * and largest sample it stored. HDRgeneration_thread first gathers what it needs of the used
 * photos into a compact array, whose positions skip unused photos and so differ from list indexes.
 * Smart Merge without rejection takes a fast path, eight pixels at a time where the processor
 * allows it and singly for the rest. Everything else goes through a general loop: rejection,
 * weighted sum, a fallback for pixels without weight, then ghost blending. planMergePasses works
 * out how large such chunks may be.
 */
#include "engine/hdr/mergeCore.h"

#include "engine/core/runContext.h"
#include "engine/hdr/deghostHistograms.h"
#include "engine/image/hdrWeights.h"
#include "engine/image/processingProject.h"
#include "engine/platform/vectorState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Raises the pass count until one thread's chunk times the photo count is under 8,388,608. For
// 24,000,000 pixels, 8 threads and 5 photos the first product is 3,000,000 x 5 = 15,000,000, so a
// second pass halves the chunk to 1,500,000 and 7,500,000 ends the loop. Divisions drop
// remainders: 10 pixels on 4 threads give a chunk of 2, so chunk x threads x passes need not equal
// the image size.
void planMergePasses(int64_t pixels, int threads, int photoCount, int64_t *chunk, int *passes)
{
    threads = std::max(threads, 1);
    int n = 1;
    // A chunk of 0 pixels would never advance the pass loop: an image smaller than the thread
    // count still gets one pixel per chunk.
    int64_t c = std::max<int64_t>(pixels / threads, 1);
    while (c * photoCount >= 8388608) {
        ++n;
        // Divides the full pixel count anew instead of the last chunk, so rounding losses do not
        // add up.
        c = std::max<int64_t>(pixels / (int64_t(threads) * n), 1);
    }
    *chunk = c;
    *passes = n;
}

namespace
{

// What the pixel loops need of one used photo, gathered once per chunk. The pointers are borrowed,
// and mask, antiGhost and histMatch can be null. The three factors are the same exposure on
// different zero points: f1 includes the preview shift, f2 is unshifted and f3 counts from the
// project's evlMin.
struct photoRef_t {
    int list;              ///< list index
    const uint16_t *input; ///< chunk's first sample
    const double *weights;
    double inverseF1; ///< 1 / exp(evl - shift + evlFix)
    double f1, f2, f3;
    double evl;
    // A sample below first counts as too dark and one above last as too bright; both ends are
    // still in range.
    uint16_t first, last;
    const uint16_t *mask;
    const uint8_t *antiGhost;
    const double *histMatch;
};

/// Pushes used-photo position p as the newest of a three-entry history.
inline void pushHistory(int *history, int p)
{
    // Oldest entry first, or the newer one would be overwritten before it moved down.
    history[2] = history[1];
    history[1] = history[0];
    history[0] = p;
}

/// Smart Merge of a chunk without rejection: per pixel, each photo weighs by its table at its mask
/// value. The sums are made in the order of the general loop, so the results are the same.
struct smartMergeChunk_t {
    int u;
    const uint16_t *const *input;
    const uint16_t *const *mask;
    const double *const *weights; ///< per used photo: 65,536 weights by mask value
    // The chunk's own first output sample, not the image's.
    float *out;
};

/// Pixels from..end-1, one at a time; the smallest and largest stored sample go into lo and hi.
void smartMergePixels(const smartMergeChunk_t &c, int64_t from, int64_t end, double &lo, double &hi)
{
    for (int64_t p = from; p < end; ++p) {
        double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sumW = 0.0;
        for (int k = 0; k < c.u; ++k) {
            const uint16_t *s = c.input[k] + p * 3;
            // The mask has one value per pixel, so one weight serves all three channels and the
            // photo's colour ratios are kept.
            const double w = c.weights[k][c.mask[k][p]];
            sumW += w;
            sum0 += w * s[0];
            sum1 += w * s[1];
            sum2 += w * s[2];
        }
        float result[3] = {0.0f, 0.0f, 0.0f};
        if (sumW != 0.0) {
            result[0] = float(sum0 / sumW);
            result[1] = float(sum1 / sumW);
            result[2] = float(sum2 / sumW);
        }
        for (int ch = 0; ch < 3; ++ch) {
            c.out[p * 3 + ch] = result[ch];
            lo = std::min(lo, double(result[ch]));
            hi = std::max(hi, double(result[ch]));
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Tested at the first call and then remembered. The eight-pixel loop needs both feature sets, as
// its 16-bit masked load and shuffle belong to AVX-512BW.
bool haveAvx512bw()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && avx512Allowed();
    return have;
}

// Eight pixels at a time in double precision; products and sums are rounded one by one, as the
// one-pixel loop does (explicit rounding keeps the compiler from fusing them). Returns the first
// pixel left.
__attribute__((target("avx512f,avx512bw"))) int64_t smartMergeEight(const smartMergeChunk_t &c, int64_t from,
                                                                    int64_t end, double &lo, double &hi)
{
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    // Lane l of the 24 interleaved samples: red l*3, green l*3+1, blue l*3+2, each in its own 8 lanes.
    const __m512i planar = _mm512_set_epi16(0, 0, 0, 0, 0, 0, 0, 0, 23, 20, 17, 14, 11, 8, 5, 2, 22, 19, 16, 13, 10, 7,
                                            4, 1, 21, 18, 15, 12, 9, 6, 3, 0);
    // Back to interleaved floats from [red | green] and [blue | ...].
    const __m512i first16 = _mm512_set_epi32(5, 20, 12, 4, 19, 11, 3, 18, 10, 2, 17, 9, 1, 16, 8, 0);
    // Continues where first16 stops: that one ends with the red of pixel 5, so this one starts
    // with its green (13) and blue (21). Indexes 0 to 15 pick from rg, 16 and up from bb.
    const __m512i last8 = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 23, 15, 7, 22, 14, 6, 21, 13);
    // Neutral start values: when fewer than eight pixels are left no block runs, and folding
    // infinity and 0 into lo and hi leaves them as they were.
    __m512 low = _mm512_set1_ps(std::numeric_limits<float>::infinity()), high = _mm512_setzero_ps();
    const __m512 none = _mm512_setzero_ps();
    int64_t p = from;
    // Takes whole blocks and leaves up to seven pixels to smartMergePixels. A full run of 16,384
    // pixels is exactly 2,048 blocks, so leftovers come from a shorter last run.
    for (; p + 8 <= end; p += 8) {
        __m512d sum0 = _mm512_setzero_pd(), sum1 = sum0, sum2 = sum0, sumW = sum0;
        for (int k = 0; k < c.u; ++k) {
            // The load mask takes exactly 24 samples of the 32 a register holds, so the last block
            // does not read past the photo's end.
            const __m512i rgbFull =
                _mm512_permutexvar_epi16(planar, _mm512_maskz_loadu_epi16(0xFFFFFF, c.input[k] + p * 3));
            const __m512d r = _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm512_castsi512_si128(rgbFull)));
            const __m512d g = _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm512_extracti32x4_epi32(rgbFull, 1)));
            const __m512d b = _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm512_extracti32x4_epi32(rgbFull, 2)));
            const __m256i m = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.mask[k] + p)));
            const __m512d w = _mm512_i32gather_pd(m, c.weights[k], 8);
            sumW = _mm512_add_round_pd(sumW, w, nearest);
            sum0 = _mm512_add_round_pd(sum0, _mm512_mul_round_pd(w, r, nearest), nearest);
            sum1 = _mm512_add_round_pd(sum1, _mm512_mul_round_pd(w, g, nearest), nearest);
            sum2 = _mm512_add_round_pd(sum2, _mm512_mul_round_pd(w, b, nearest), nearest);
        }
        // Not-equal-or-unordered agrees with the != of the one-pixel loop, also for a NaN sum.
        // Lanes with a zero sum are still divided below, and the blends replace their quotient by
        // 0.
        const __mmask8 weighed = _mm512_cmp_pd_mask(sumW, _mm512_setzero_pd(), _CMP_NEQ_UQ);
        const __m256 r = _mm512_cvt_roundpd_ps(_mm512_div_round_pd(sum0, sumW, nearest), nearest);
        const __m256 g = _mm512_cvt_roundpd_ps(_mm512_div_round_pd(sum1, sumW, nearest), nearest);
        const __m256 b = _mm512_cvt_roundpd_ps(_mm512_div_round_pd(sum2, sumW, nearest), nearest);
        // Red fills lanes 0 to 7 and green 8 to 15, so the eight-bit pixel mask is doubled to
        // blank both for the same pixel.
        const __m512 rg = _mm512_mask_blend_ps(
            __mmask16(weighed | (weighed << 8)), none,
            _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(r)), _mm256_castps_pd(g), 1)));
        const __m512 bb = _mm512_mask_blend_ps(__mmask16(weighed), none, _mm512_castps256_ps512(b));
        const __m512 a = _mm512_permutex2var_ps(rg, first16, bb);
        const __m512 z = _mm512_permutex2var_ps(rg, last8, bb);
        _mm512_storeu_ps(c.out + p * 3, a);
        _mm256_storeu_ps(c.out + p * 3 + 16, _mm512_castps512_ps256(z));
        // The upper lanes of z repeat a red of this block: harmless to the extremes.
        low = _mm512_min_ps(low, _mm512_min_ps(a, z));
        high = _mm512_max_ps(high, _mm512_max_ps(a, z));
    }
    float lows[16], highs[16];
    _mm512_storeu_ps(lows, low);
    _mm512_storeu_ps(highs, high);
    for (int l = 0; l < 16; ++l) {
        lo = std::min(lo, double(lows[l]));
        hi = std::max(hi, double(highs[l]));
    }
    return p;
}
#endif
} // namespace

// Packs the tables without gaps for unused photos, so block k belongs to the k-th used photo, the
// order in which HDRgeneration_thread fills its own array. A larger offset evens out the photos:
// with 0.4, weights 0.1 and 0.7 become 0.5 and 1.0, the second clamped from 1.1. With offset 0 a
// weight of 0 stays 0, so a pixel can end up with no weight at all.
std::vector<double> smartMergeWeightTables(const processingProject *project, double smartMergeOffset)
{
    std::vector<double> tables;
    const QList<imageInfo_t *> &photos = project->photos.list();
    tables.reserve(size_t(std::min<qsizetype>(photos.size(), maxMergePhotos)) * hdrTableSize);
    for (int j = 0; j < photos.size() && j < maxMergePhotos; ++j) {
        if (!photos[j]->used)
            continue;
        // One missing table empties the whole result, since leaving out a block would shift the
        // later photos to wrong positions.
        const double *weights = photos[j]->weightTable.get();
        if (!weights)
            return std::vector<double>();
        for (int i = 0; i < hdrTableSize; ++i)
            tables.push_back(std::clamp(weights[i] + smartMergeOffset, 0.0, 1.0));
    }
    return tables;
}

// Counts pixels from the chunk's start: input and mask pointers already begin there, while output
// is the whole image and is offset by firstPixel. Chunks with separate pixel ranges therefore
// write separate parts of output. After a cancel the extremes cover the pixels stored so far.
void HDRgeneration_thread(_HDRgeneration_threadParams_t *record, double *minimum, double *maximum)
{
    processingProject *project = record->project;
    const QList<imageInfo_t *> &photos = project->photos.list();
    const double *curve[3] = {project->curves.responseCurve[0], project->curves.responseCurve[1],
                              project->curves.responseCurve[2]};
    project->curves.fillHdrTables();
    const double *referenceWeights = project->curves.hdrWeightTable;
    const double *shadowEdge = project->curves.lowWeightTable;
    const double *highlightEdge = project->curves.highWeightTable;

    photoRef_t used[maxMergePhotos];
    int u = 0;
    // Smallest exposure factor of the listed photos, unused ones included, so taking a photo out
    // of the merge does not move the histogram bins.
    double minF2 = 0.0;
    for (int j = 0; j < photos.size() && j < maxMergePhotos; ++j) {
        const imageInfo_t *photo = photos[j];
        const double f2 = std::exp(photo->evl + photo->evlFix);
        minF2 = j == 0 ? f2 : std::min(minF2, f2);
        if (!photo->used)
            continue;
        photoRef_t &r = used[u++];
        r.list = j;
        r.input = record->input[j];
        r.weights = photo->weightTable.get();
        // The shift sits inside the exponent: a shift of ln 2 halves f1 and so doubles the True
        // HDR values.
        r.f1 = std::exp(photo->evl - record->exposureShift + photo->evlFix);
        r.inverseF1 = 1.0 / r.f1;
        r.f2 = f2;
        r.f3 = std::exp(photo->evl - project->photos.evlMin + photo->evlFix);
        r.evl = photo->evl;
        r.first = photo->weightFirst;
        r.last = photo->weightLast;
        r.mask = record->smartMergeMask[j];
        r.antiGhost = record->antiGhostMask[j];
        r.histMatch = record->histMatch[j];
    }
    // Smart Merge weighs by the mask value alone: each photo's offset and clamped weight is
    // looked up from a table made once per band, not worked out per pixel.
    std::vector<double> ownSmartWeights;
    const double *smartWeights = record->smartMergeTables;
    if (record->method == hdrMethodSmartMerge && !smartWeights) {
        ownSmartWeights = smartMergeWeightTables(project, record->smartMergeOffset);
        smartWeights = ownSmartWeights.data();
    }
    // Top of the red curve, used as the common scale for the histogram bins of all three channels.
    const double rmax = curve[0] ? curve[0][65535] : 1.0;
    *maximum = 0.0;
    *minimum = 9e9;
    if (record->method == hdrMethodSmartMerge && record->rejectBrightest <= 0 && record->rejectDarkest <= 0) {
        // One entry more than needed keeps the arrays non-empty when no photo is used; such pixels
        // come out black.
        std::vector<const uint16_t *> inputs(size_t(u) + 1), masks(size_t(u) + 1);
        std::vector<const double *> tables(size_t(u) + 1);
        for (int k = 0; k < u; ++k) {
            inputs[size_t(k)] = used[k].input;
            masks[size_t(k)] = used[k].mask;
            tables[size_t(k)] = smartWeights + size_t(k) * hdrTableSize;
        }
        const smartMergeChunk_t chunk{u, inputs.data(), masks.data(), tables.data(),
                                      record->output + record->firstPixel * 3};
        double lo = 9e9, hi = 0.0;
        // A cancel is looked for between runs of pixels; the caller drops a cancelled merge.
        constexpr int64_t run = 16384;
        for (int64_t from = 0; from < record->pixelCount; from += run) {
            if (record->run && record->run->cancelled())
                break;
            const int64_t end = std::min(from + run, record->pixelCount);
            int64_t p = from;
#if defined(__x86_64__) || defined(__i386__)
            if (haveAvx512bw())
                p = smartMergeEight(chunk, from, end, lo, hi);
#endif
            smartMergePixels(chunk, p, end, lo, hi);
        }
        *minimum = lo;
        *maximum = hi;
        return;
    }

    const int method = record->method;
    const bool trueHdr = method == hdrMethodTrueHdr;
    const bool rejecting = record->rejectBrightest > 0 || record->rejectDarkest > 0;
    // Anti-ghost masks count in True HDR alone, where the sums are exposure-corrected like the
    // photo values blended into them.
    const bool ghosts = trueHdr && record->deghost;
    float *out = record->output + record->firstPixel * 3;
    double lo = 9e9, hi = 0.0;

    for (int64_t p = 0; p < record->pixelCount; ++p) {
        if (record->run && record->run->cancelled())
            break;
        bool ghost = false;
        if (ghosts)
            for (int k = 0; k < u; ++k)
                if (used[k].antiGhost && used[k].antiGhost[p]) {
                    ghost = true;
                    break;
                }

        // The photos out of their weight range: needed by the rejection and by pixels that no
        // photo weighs, so only looked for then.
        int overIdx = -1, underIdx = -1;
        // Finds the least exposed photo with a channel above its range and the most exposed one
        // with a channel below it, the nearest to usable on either side. Strict comparisons keep
        // the earlier photo on equal evl. One photo can be both, with one channel too bright and
        // another too dark.
        auto findOutOfRange = [&]() {
            double overEvl = 0.0, underEvl = 0.0;
            for (int k = 0; k < u; ++k) {
                const uint16_t *s = used[k].input + p * 3;
                if (s[0] > used[k].last || s[1] > used[k].last || s[2] > used[k].last) {
                    if (overIdx < 0 || used[k].evl < overEvl) {
                        overIdx = k;
                        overEvl = used[k].evl;
                    }
                }
                if (s[0] < used[k].first || s[1] < used[k].first || s[2] < used[k].first) {
                    if (underIdx < 0 || used[k].evl > underEvl) {
                        underIdx = k;
                        underEvl = used[k].evl;
                    }
                }
            }
        };
        // Has to precede the histories, which keep the over-range photo out of the bright one and
        // the under-range photo out of the dark one. For the other methods both indexes stay -1
        // and hold nothing back.
        if (trueHdr && rejecting)
            findOutOfRange();

        // Rejection: the newest entries of the running-maximum and running-minimum histories.
        bool excluded[maxMergePhotos];
        if (rejecting) {
            std::fill(excluded, excluded + u, false);
            // Entries never written name list position 0: an excluded photo only when it is used.
            const int listZero = u > 0 && used[0].list == 0 ? 0 : -1;
            int bright[3] = {listZero, listZero, listZero}, dark[3] = {listZero, listZero, listZero};
            double runningMax = 0.0, runningMin = 1e12;
            // The histories record photos that set a new extreme in list order, not a sorted
            // ranking. Largest values of 5, 9 and 7 leave positions 1 and 0 in the bright history
            // and never enter position 2, so rejecting two drops positions 1 and 0.
            for (int k = 0; k < u; ++k) {
                const uint16_t *s = used[k].input + p * 3;
                // True HDR compares exposure-corrected values, so a long exposure does not count
                // as bright for its exposure alone; the other methods compare raw samples.
                double v[3];
                for (int c = 0; c < 3; ++c)
                    v[c] = trueHdr ? curve[c][s[c]] / used[k].f1 : double(s[c]);
                const double largest = std::max({v[0], v[1], v[2]});
                const double smallest = std::min({v[0], v[1], v[2]});
                if (largest > runningMax && k != overIdx) {
                    runningMax = largest;
                    pushHistory(bright, k);
                }
                if (smallest < runningMin && k != underIdx) {
                    runningMin = smallest;
                    pushHistory(dark, k);
                }
            }
            // The history has three entries, so a larger count rejects nothing rather than reading
            // past them.
            if (record->rejectBrightest <= 3)
                for (int e = 0; e < record->rejectBrightest; ++e)
                    if (bright[e] >= 0)
                        excluded[bright[e]] = true;
            if (record->rejectDarkest <= 3)
                for (int e = 0; e < record->rejectDarkest; ++e)
                    if (dark[e] >= 0)
                        excluded[dark[e]] = true;
        }

        double sum[3] = {0.0, 0.0, 0.0}, sumW = 0.0;
        for (int k = 0; k < u; ++k) {
            if (rejecting && excluded[k])
                continue;
            const uint16_t *s = used[k].input + p * 3;
            if (trueHdr) {
                // One weight from the mean of the samples keeps the channels in proportion; 100,
                // 200 and 302 look up 602 / 3 = 200.
                const double w = used[k].weights[(uint32_t(s[0]) + s[1] + s[2]) / 3];
                const double wf = w * used[k].inverseF1;
                sumW += w;
                sum[0] += wf * curve[0][s[0]];
                sum[1] += wf * curve[1][s[1]];
                sum[2] += wf * curve[2][s[2]];
            } else if (method == hdrMethodSmartMerge) {
                const double w = smartWeights[size_t(k) * hdrTableSize + used[k].mask[p]];
                sumW += w;
                sum[0] += w * s[0];
                sum[1] += w * s[1];
                sum[2] += w * s[2];
            } else {
                sumW += 1.0;
                sum[0] += s[0];
                sum[1] += s[1];
                sum[2] += s[2];
            }
        }

        // Either no photo had weight here or the rejection took them all. The most exposed
        // too-dark photo stands in, else the least exposed too-bright one, corrected for its
        // exposure. Setting sumW to 1 lets the divisions below pass that value through unchanged.
        if (trueHdr && sumW == 0.0) {
            if (!rejecting)
                findOutOfRange();
            const int k = underIdx >= 0 ? underIdx : overIdx;
            if (k >= 0) {
                const uint16_t *s = used[k].input + p * 3;
                for (int c = 0; c < 3; ++c)
                    sum[c] = curve[c][s[c]] * used[k].inverseF1;
            }
            sumW = 1.0;
        }

        float result[3];
        if (ghost) {
            // Anti-ghost bytes are shares out of 255, and the normal merge gets what they leave.
            // One photo at 100 leaves 155 to the average; two at 255 add up to 510, so a scale of
            // 0.5 makes them 127.5 each and leaves the average nothing. The final division by 255
            // takes the shares out again.
            double total = 0.0, scale = 1.0;
            for (int k = 0; k < u; ++k)
                total += used[k].antiGhost ? used[k].antiGhost[p] : 0;
            if (total > 255.0) {
                scale = 255.0 / total;
                total = 255.0;
            }
            double avg[3], acc[3];
            for (int c = 0; c < 3; ++c) {
                avg[c] = sum[c] / sumW;
                acc[c] = (255.0 - total) * avg[c];
            }
            double edge[maxMergePhotos];
            bool nearEdge = false;
            for (int k = 0; k < u; ++k) {
                const uint16_t *s = used[k].input + p * 3;
                const uint16_t m = std::max({s[0], s[1], s[2]});
                edge[k] = shadowEdge[m] + highlightEdge[m];
                nearEdge = nearEdge || edge[k] > 0.05;
            }
            double h = 0.0;
            // The deviation takes in all used photos, so it is worked out just for pixels where
            // some photo exceeds the 0.05 that the repair asks for. h ends up between 0 and 10.
            if (nearEdge) {
                const uint16_t *rgb[maxMergePhotos];
                double f3[maxMergePhotos], evl[maxMergePhotos];
                for (int k = 0; k < u; ++k) {
                    rgb[k] = used[k].input + p * 3;
                    f3[k] = used[k].f3;
                    evl[k] = used[k].evl;
                }
                h = 10.0 * std::clamp(pairDeviation(u, rgb, f3, evl, curve, referenceWeights), 0.0, 1.0);
            }
            for (int k = 0; k < u; ++k) {
                const uint16_t *s = used[k].input + p * 3;
                const double a = (used[k].antiGhost ? used[k].antiGhost[p] : 0) * scale;
                for (int c = 0; c < 3; ++c) {
                    double cc = a * curve[c][s[c]] / used[k].f1;
                    if (record->useHistogramMatch && used[k].histMatch) {
                        // Uses the unshifted f2, so a preview's exposure shift does not change the
                        // bin. A full red sample of the least exposed photo gives an argument of
                        // 1.
                        const int index = ghostHistogramBin(curve[c][s[c]] / used[k].f2 * minF2 / rmax);
                        cc *= used[k].histMatch[c * 4096 + index];
                    }
                    double contribution = cc;
                    if (record->repair && edge[k] > 0.05) {
                        // Mixes the merged average into the photo's value by its edge value t; a
                        // larger deviation keeps more of the photo. With t = 0.4 and a deviation
                        // of 0.05, h is 0.5 and kk is 0.6, which makes 0.84 of cc plus 0.16 of a *
                        // avg. Deviation 0 gives a plain mix by t, and from (1 + t) / 20 on cc
                        // stays as it is.
                        const double t = edge[k];
                        const double kk = std::clamp(2.0 * h - t, 0.0, 1.0);
                        contribution = kk * cc + (1.0 - kk) * ((1.0 - t) * cc + t * a * avg[c]);
                    }
                    acc[c] += contribution;
                }
            }
            for (int c = 0; c < 3; ++c)
                result[c] = float(acc[c] / 255.0);
        } else if (sumW == 0.0) {
            // Smart Merge where every weight is 0: black, never 0/0.
            result[0] = result[1] = result[2] = 0.0f;
        } else {
            // sumW is not 0 here. The black branch above also takes Stack pixels whose photos were
            // all rejected, such as two photos of different brightness with one rejected on each
            // side.
            for (int c = 0; c < 3; ++c)
                result[c] = float(sum[c] / sumW);
        }
        for (int c = 0; c < 3; ++c) {
            out[p * 3 + c] = result[c];
            // Taken from the stored float, not the double before it, so the extremes match the
            // image exactly.
            lo = std::min(lo, double(result[c]));
            hi = std::max(hi, double(result[c]));
        }
    }
    *minimum = lo;
    *maximum = hi;
}

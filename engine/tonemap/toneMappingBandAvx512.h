// The AVX-512 steps of the tone-mapping band written with the instructions themselves, included
// by toneMappingBand.cpp after the batch and parameter records. The compiler's vector extension
// turns some comparisons and every table read into one scalar instruction per lane; these take
// masks and gathers instead. Each operation is the one of toneMappingBandLanes.h, in the same
// order: minimum and maximum keep the operand order of std::min and std::max (NaN included).
// Not a header of its own: no include guard.

#define AVX512_STEP __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl")))
#define AVX512BW_STEP __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl,avx512bw")))
#define AVX512_INLINE __attribute__((always_inline, target("avx2,fma,avx512f,avx512dq,avx512vl"))) inline

namespace avx512
{

// std::min(a, b): b < a ? b : a.
AVX512_INLINE __m512d minOf(__m512d a, __m512d b)
{
    return _mm512_min_pd(b, a);
}
// std::max(a, b): a < b ? b : a.
AVX512_INLINE __m512d maxOf(__m512d a, __m512d b)
{
    return _mm512_max_pd(b, a);
}
AVX512_INLINE __m512d pick(__mmask8 m, __m512d yes, __m512d no)
{
    return _mm512_mask_blend_pd(m, no, yes);
}
AVX512_INLINE __m512d set(double v)
{
    return _mm512_set1_pd(v);
}
AVX512_INLINE __m512d add(__m512d a, __m512d b)
{
    return _mm512_add_pd(a, b);
}
AVX512_INLINE __m512d sub(__m512d a, __m512d b)
{
    return _mm512_sub_pd(a, b);
}
AVX512_INLINE __m512d mul(__m512d a, __m512d b)
{
    return _mm512_mul_pd(a, b);
}
AVX512_INLINE __m512d div(__m512d a, __m512d b)
{
    return _mm512_div_pd(a, b);
}
AVX512_INLINE __mmask8 lt(__m512d a, __m512d b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
}
AVX512_INLINE __mmask8 le(__m512d a, __m512d b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ);
}
AVX512_INLINE __mmask8 gt(__m512d a, __m512d b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
}
AVX512_INLINE __mmask8 ge(__m512d a, __m512d b)
{
    return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ);
}
// v / 65535 for the whole numbers 0..65535 (16-bit samples): the product with the reciprocal,
// corrected once by its exact remainder, is the rounded quotient for every one of them (checked
// over all 65,536), at the cost of three multiply-adds instead of a division.
AVX512_INLINE __m512d sampleFraction(__m512d v)
{
    const __m512d q = mul(v, set(1.0 / 65535.0));
    const __m512d remainder = _mm512_fnmadd_pd(q, set(65535.0), v);
    return _mm512_fmadd_pd(remainder, set(1.0 / 65535.0), q);
}

// The claim above, checked once before the AVX-512 steps are chosen.
AVX512_STEP bool sampleFractionExact()
{
    for (int v = 0; v < 65536; v += 8) {
        const __m512d samples =
            _mm512_cvtepi64_pd(_mm512_add_epi64(_mm512_set1_epi64(v), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
        if (_mm512_cmp_pd_mask(sampleFraction(samples), div(samples, set(65535.0)), _CMP_NEQ_UQ))
            return false;
    }
    return true;
}

// tableIndex: 0 for v <= 0 and NaN, at most last, truncated.
AVX512_INLINE __m512i tableIndexOf(__m512d v, double last)
{
    return _mm512_cvttpd_epi64(pick(gt(v, _mm512_setzero_pd()), minOf(v, set(last)), _mm512_setzero_pd()));
}

// tableIndex as 32-bit indices (tables of at most 2^31 entries).
AVX512_INLINE __m256i tableIndex32(__m512d v, double last)
{
    return _mm512_cvttpd_epi32(pick(gt(v, _mm512_setzero_pd()), minOf(v, set(last)), _mm512_setzero_pd()));
}

// Table reads of eight lanes by scalar loads: gathers are microcoded and slow on some processors
// (AMD Zen), where eight loads and a few inserts take far less. Indices are never negative.
AVX512_INLINE __m512d lookup(const double *table, __m256i index)
{
    const __m128i low = _mm256_castsi256_si128(index), high = _mm256_extracti128_si256(index, 1);
    const uint64_t at[4] = {uint64_t(_mm_cvtsi128_si64(low)), uint64_t(_mm_extract_epi64(low, 1)),
                            uint64_t(_mm_cvtsi128_si64(high)), uint64_t(_mm_extract_epi64(high, 1))};
    __m128d pairs[4];
    for (int k = 0; k < 4; ++k)
        pairs[k] = _mm_loadh_pd(_mm_load_sd(table + uint32_t(at[k])), table + (at[k] >> 32));
    const __m256d first = _mm256_insertf128_pd(_mm256_castpd128_pd256(pairs[0]), pairs[1], 1);
    const __m256d second = _mm256_insertf128_pd(_mm256_castpd128_pd256(pairs[2]), pairs[3], 1);
    return _mm512_insertf64x4(_mm512_castpd256_pd512(first), second, 1);
}

// The same from indices in memory (stored a while before, so no waiting on the store).
AVX512_INLINE __m512d lookup(const double *table, const int32_t *index)
{
    __m128d pairs[4];
    for (int k = 0; k < 4; ++k)
        pairs[k] = _mm_loadh_pd(_mm_load_sd(table + index[2 * k]), table + index[2 * k + 1]);
    const __m256d first = _mm256_insertf128_pd(_mm256_castpd128_pd256(pairs[0]), pairs[1], 1);
    const __m256d second = _mm256_insertf128_pd(_mm256_castpd128_pd256(pairs[2]), pairs[3], 1);
    return _mm512_insertf64x4(_mm512_castpd256_pd512(first), second, 1);
}

// Eight floats of table at index, by scalar loads like the lookup of doubles above.
AVX512_INLINE __m256 lookup(const float *table, __m256i index)
{
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), index);
    const __m128 low = _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
    const __m128 high = _mm_setr_ps(table[at[4]], table[at[5]], table[at[6]], table[at[7]]);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// The four coefficients of eight cubic segments (entries 4 s .. 4 s + 3 of table, s from index):
// a 32-byte load per lane and a transpose instead of four gathers.
AVX512_INLINE void segmentsOf(const double *table, __m512i index, __m512d (&coefficients)[4])
{
    // Written out: the extracts take their quarter as an immediate.
    const __m128i quarters[4] = {_mm512_castsi512_si128(index), _mm512_extracti64x2_epi64(index, 1),
                                 _mm512_extracti64x2_epi64(index, 2), _mm512_extracti64x2_epi64(index, 3)};
    int64_t at[8];
    for (int q = 0; q < 4; ++q) {
        at[2 * q] = _mm_cvtsi128_si64(quarters[q]);
        at[2 * q + 1] = _mm_extract_epi64(quarters[q], 1);
    }
    // Lanes l and l + 4 share a register: a0 a1 a2 a3 of lane l, then those of lane l + 4.
    __m512d rows[4];
    for (int l = 0; l < 4; ++l)
        rows[l] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(table + at[l])),
                                     _mm256_loadu_pd(table + at[l + 4]), 1);
    const __m512d even01 = _mm512_unpacklo_pd(rows[0], rows[1]), odd01 = _mm512_unpackhi_pd(rows[0], rows[1]);
    const __m512d even23 = _mm512_unpacklo_pd(rows[2], rows[3]), odd23 = _mm512_unpackhi_pd(rows[2], rows[3]);
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    coefficients[0] = _mm512_permutex2var_pd(even01, first, even23);
    coefficients[1] = _mm512_permutex2var_pd(odd01, first, odd23);
    coefficients[2] = _mm512_permutex2var_pd(even01, second, even23);
    coefficients[3] = _mm512_permutex2var_pd(odd01, second, odd23);
}

// The chain of eight pixels from their clamped channels and raw plane values to the output-table
// indices of each channel.
struct chainConstants_t {
    const double *bt, *segments, *powers;
    __m512d powersNear[2]; ///< entries 1 to 16 of powers: z of 2^-16 and above
    __m512d zero, one, full, wSmall, wMid, wLarge, wSum, aw, comp, tB, blackScale, beta, lcStrength, lcHighlights,
        lcShadows, lcDetails;
    double p;
    bool powerTable;
};

AVX512_INLINE chainConstants_t chainConstants(const chainParams_t &cp)
{
    chainConstants_t k;
    k.bt = cp.blacknessTable;
    k.segments = cp.compression->segments;
    k.powers = cp.compression->powers;
    k.zero = _mm512_setzero_pd();
    k.one = set(1.0);
    k.full = set(65535.0);
    k.wSmall = set(cp.wSmall);
    k.wMid = set(cp.wMid);
    k.wLarge = set(cp.wLarge);
    k.wSum = set(cp.wSum);
    k.aw = set(cp.aw);
    k.comp = set(cp.comp);
    k.tB = set(cp.tB);
    k.blackScale = set(cp.blackScale);
    k.beta = set(cp.beta);
    k.lcStrength = set(cp.lcStrength);
    k.lcHighlights = set(cp.lcHighlights);
    k.lcShadows = set(cp.lcShadows);
    k.lcDetails = set(cp.lcDetails);
    k.p = cp.p;
    k.powerTable = cp.p != 1.0 && cp.usable;
    if (k.powerTable) {
        k.powersNear[0] = _mm512_loadu_pd(k.powers + 1);
        k.powersNear[1] = _mm512_loadu_pd(k.powers + 9);
    }
    return k;
}

// The chain in three parts: the whole-run step keeps the parts of three groups in flight at once,
// so that one group's long chain of dependent operations overlaps the others'. The first part
// ends after the darkening of near-black lanes, the second with the luminance z before the power.
struct chainFront_t {
    __m512d q, z, s, small, amount;
};

AVX512_INLINE chainFront_t chainFront(const chainParams_t &cp, const chainConstants_t &kc, __m512d c0, __m512d c1,
                                      __m512d c2, __m512d smallRaw, __m512d mediumRaw, __m512d largeRaw,
                                      __m512d gradientRaw)
{
    const double *const bt = kc.bt;
    const __m512d zero = kc.zero, one = kc.one, full = kc.full;
    const __m512d wSmall = kc.wSmall, wMid = kc.wMid, wLarge = kc.wLarge, wSum = kc.wSum;
    const __m512d aw = kc.aw, tB = kc.tB, blackScale = kc.blackScale, lcDetails = kc.lcDetails;
    chainFront_t f;
    __m512d q = add(add(mul(set(0.2126729), c0), mul(set(0.7151522), c1)), mul(set(0.072175), c2));
    // Only near-black lanes look at X and Z.
    const __mmask8 dark = le(q, set(1e-5));
    if (dark) {
        const __m512d x = add(add(mul(set(0.4124564), c0), mul(set(0.3575761), c1)), mul(set(0.1804375), c2));
        const __m512d zz = add(add(mul(set(0.0193339), c0), mul(set(0.119192), c1)), mul(set(0.9503041), c2));
        q = pick(dark & le(add(add(x, q), zz), set(1e-5)), zero, q);
    }
    f.q = q;
    f.small = sampleFraction(smallRaw);
    __m512d det = zero;
    // Details of 0 give 0 for every finite sample.
    if (cp.hasGradient && cp.lcDetails != 0.0)
        det = minOf(one, maxOf(zero, div(mul(mul(gradientRaw, lcDetails), set(6.0)), full)));
    f.amount = sub(one, mul(aw, sub(one, det)));
    f.z = q;
    f.s = zero;
    if (cp.lcOn) {
        const __m512d medium = sampleFraction(mediumRaw);
        const __m512d large = sampleFraction(largeRaw);
        f.s = div(add(add(mul(wSmall, f.small), mul(wMid, medium)), mul(wLarge, large)), wSum);
        // Lanes at or above tB are never darkened: a batch without any skips the table reads.
        const __mmask8 below = lt(q, tB);
        if (cp.blacknessOn && below) {
            const __m512d y = maxOf(mul(q, blackScale), zero);
            const __m512d pos = mul(y, set(1024.0));
            const __m512i k = _mm512_cvttpd_epi64(minOf(maxOf(pos, zero), set(1023.0)));
            const __m512d fr = sub(pos, _mm512_cvtepi64_pd(k));
            const __m512d low = _mm512_i64gather_pd(k, bt, 8);
            const __m512d inner = add(low, mul(fr, sub(_mm512_i64gather_pd(k, bt + 1, 8), low)));
            const __m512d bb = pick(le(y, zero), set(bt[0]), pick(ge(y, one), set(bt[1024]), inner));
            const __mmask8 darken = below & lt(bb, one);
            f.z = pick(darken, mul(q, bb), f.z);
            f.s = pick(darken, mul(f.s, bb), f.s);
        }
    }
    return f;
}

// The second part: local contrast and the small-scale softening, to the luminance before the power.
AVX512_INLINE __m512d chainMiddle(const chainParams_t &cp, const chainConstants_t &kc, const chainFront_t &f)
{
    const __m512d zero = kc.zero, one = kc.one;
    const __m512d comp = kc.comp, beta = kc.beta, lcStrength = kc.lcStrength, lcHighlights = kc.lcHighlights;
    const __m512d lcShadows = kc.lcShadows;
    const __m512d q = f.q, small = f.small;
    __m512d z = f.z;
    if (cp.lcOn) {
        __m512d s = f.s;
        const __m512d rz = div(z, add(z, mul(beta, sub(one, z))));
        const __mmask8 top = gt(z, set(0.995)), high = gt(z, set(0.75));
        // Only lanes above 0.75 are boosted: a group without any skips the boost.
        if (high) {
            const __m512d z2 = mul(z, z), z4 = mul(z2, z2), z8 = mul(z4, z4);
            const __m512d z32 = mul(mul(mul(z8, z8), z8), z8);
            s = pick(high, minOf(one, mul(s, add(one, mul(z32, z8)))), s);
        }
        s = pick(top, one, s);
        const __m512d u = pick(top, pick(ge(z, one), one, rz), pick(gt(z, zero), rz, zero));
        const __m512d yy = sub(add(u, s), mul(u, s));
        const __m512d zc = add(yy, mul(lcHighlights, sub(s, yy)));
        __m512d cc = add(zc, mul(lcShadows, sub(mul(u, zc), zc)));
        if (cp.comp > 0.0) {
            const __m512d oneMinusZ = sub(one, z);
            const __m512d soft = add(mul(mul(oneMinusZ, z), cc), mul(z, sub(one, mul(sub(one, z), sub(one, cc)))));
            cc = add(cc, mul(comp, sub(soft, cc)));
        }
        // The strength tapers above a luminance of 0.5 only: darker groups skip the taper.
        __m512d t = lcStrength;
        const __mmask8 bright = gt(q, set(0.5));
        if (bright) {
            const __m512d qq = sub(mul(set(2.0), q), one);
            const __m512d th = mul(
                lcStrength, sub(one, mul(mul(mul(sub(one, lcHighlights), qq), qq), sub(set(3.0), mul(set(2.0), qq)))));
            t = pick(bright, th, lcStrength);
        }
        z = minOf(one, add(q, mul(t, sub(cc, q))));
    }
    const __m512d amount = f.amount;
    const __m512d soft = add(mul(mul(sub(one, z), z), small), mul(z, sub(one, mul(sub(one, z), sub(one, small)))));
    return minOf(one, maxOf(zero, add(z, mul(amount, sub(soft, z)))));
}

// The last part: the power of z and the output-table indices of each channel.
AVX512_INLINE void chainBack(const chainConstants_t &kc, __m512d c0, __m512d c1, __m512d c2, __m512d q, __m512d z,
                             __m256i (&indices)[3])
{
    const double *const segments = kc.segments;
    const double *const powers = kc.powers;
    const __m512d zero = kc.zero, one = kc.one, full = kc.full;
    const double p = kc.p;
    {
        if (kc.powerTable) {
            const __m512i bits = _mm512_castpd_si512(z);
            const __m512i e = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7ff));
            const __m512i fraction = _mm512_and_si512(bits, _mm512_set1_epi64((int64_t(1) << 52) - 1));
            const __m512i segment = _mm512_slli_epi64(_mm512_srli_epi64(fraction, 43), 2);
            const __m512i lowBits =
                _mm512_or_si512(_mm512_and_si512(fraction, _mm512_set1_epi64((int64_t(1) << 43) - 1)),
                                _mm512_set1_epi64(int64_t(0x4330000000000000LL)));
            // A division by 2^43 is exact as a product with 2^-43.
            const __m512d sf =
                mul(sub(_mm512_castsi512_pd(lowBits), set(4503599627370496.0)), set(1.0 / 8796093022208.0));
            const __m512i pe =
                _mm512_sub_epi64(_mm512_set1_epi64(1023),
                                 _mm512_min_epi64(_mm512_max_epi64(e, _mm512_set1_epi64(1)), _mm512_set1_epi64(1022)));
            __m512d c[4];
            segmentsOf(segments, segment, c);
            // Exponents 1 to 16 (z from 2^-16 up, nearly every lane) from two registers instead of eight loads.
            const __m512i near = _mm512_sub_epi64(pe, _mm512_set1_epi64(1));
            const __m512d power = _mm512_cmplt_epu64_mask(near, _mm512_set1_epi64(16)) == 0xff
                                      ? _mm512_permutex2var_pd(kc.powersNear[0], near, kc.powersNear[1])
                                      : lookup(powers, _mm512_cvtepi64_epi32(pe));
            const __m512d v = mul(add(mul(add(mul(add(mul(c[0], sf), c[1]), sf), c[2]), sf), c[3]), power);
            const __mmask8 inside = gt(z, zero) & lt(z, one);
            const __mmask8 normal = _mm512_cmpge_epi64_mask(e, _mm512_set1_epi64(1));
            const __mmask8 subnormal = inside & ~normal;
            const __m512d zIn = z;
            z = pick(inside & normal, v, z);
            if (subnormal) {
                alignas(64) double lanesIn[8], lanesOut[8];
                _mm512_store_pd(lanesIn, zIn);
                _mm512_store_pd(lanesOut, z);
                for (int l = 0; l < 8; ++l)
                    if (subnormal & (1u << l))
                        lanesOut[l] = std::pow(lanesIn[l], p);
                z = _mm512_load_pd(lanesOut);
            }
        } else if (p != 1.0) {
            alignas(64) double lanesZ[8];
            _mm512_store_pd(lanesZ, z);
            for (double &v : lanesZ)
                v = std::pow(v, p);
            z = _mm512_load_pd(lanesZ);
        }
        const __m512d ratio = pick(gt(q, zero), div(z, q), zero);
        const __m512d cs[3] = {c0, c1, c2};
        for (int k = 0; k < 3; ++k) {
            const __m512d v = mul(minOf(one, maxOf(zero, mul(ratio, cs[k]))), full);
            indices[k] = _mm512_cvttpd_epi32(pick(gt(v, zero), minOf(v, full), zero));
        }
    }
}

AVX512_INLINE void chainLanes(const chainParams_t &cp, const chainConstants_t &kc, __m512d c0, __m512d c1, __m512d c2,
                              __m512d smallRaw, __m512d mediumRaw, __m512d largeRaw, __m512d gradientRaw,
                              __m256i (&indices)[3])
{
    const chainFront_t f = chainFront(cp, kc, c0, c1, c2, smallRaw, mediumRaw, largeRaw, gradientRaw);
    chainBack(kc, c0, c1, c2, f.q, chainMiddle(cp, kc, f), indices);
}

AVX512_STEP void chain(const chainParams_t &cp, chainBatch_t &b, int n)
{
    const chainConstants_t kc = chainConstants(cp);
    for (int j = 0; j < n; j += 8) {
        __m256i indices[3];
        chainLanes(cp, kc, _mm512_loadu_pd(b.c[0] + j), _mm512_loadu_pd(b.c[1] + j), _mm512_loadu_pd(b.c[2] + j),
                   _mm512_loadu_pd(b.small + j), _mm512_loadu_pd(b.medium + j), _mm512_loadu_pd(b.large + j),
                   _mm512_loadu_pd(b.gradient + j), indices);
        for (int k = 0; k < 3; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(b.index[k] + j), indices[k]);
    }
}

AVX512_STEP void maskOp(const finishParams_t &fp, finishBatch_t &b, int n)
{
    const float *const table = fp.maskOpTable;
    for (int j = 0; j < n; j += 8) {
        __m512d c[3] = {_mm512_loadu_pd(b.c[0] + j), _mm512_loadu_pd(b.c[1] + j), _mm512_loadu_pd(b.c[2] + j)};
        const __m512d l = add(add(mul(set(0.3086), c[0]), mul(set(0.6094), c[1])), mul(set(0.082), c[2]));
        const __m512d w = _mm512_i64gather_pd(tableIndexOf(mul(set(2047.0), l), 2047.0), fp.maskOpWeights, 8);
        const __m512i row = _mm512_loadu_si512(b.row + j);
        for (int k = 0; k < 3; ++k) {
            const __m512i at = _mm512_add_epi64(row, tableIndexOf(mul(set(2047.0), c[k]), 2047.0));
            const __m512d m = _mm512_cvtps_pd(_mm512_i64gather_ps(at, table, 4));
            c[k] = add(c[k], mul(w, sub(m, c[k])));
            _mm512_storeu_pd(b.c[k] + j, c[k]);
        }
    }
}

// Eight 16-bit samples, stride apart from first. One in two (the live preview) are the low halves
// of eight 32-bit words: one load and one narrowing, where single loads through memory would wait
// for the stores before the vector load.
AVX512_INLINE __m128i samples16(const void *plane, int64_t first, int stride)
{
    const uint16_t *p = static_cast<const uint16_t *>(plane) + first;
    if (stride == 1)
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (stride == 2)
        return _mm256_cvtepi32_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    alignas(16) uint16_t v[8];
    for (int l = 0; l < 8; ++l)
        v[l] = p[int64_t(l) * stride];
    return _mm_load_si128(reinterpret_cast<const __m128i *>(v));
}

// The red, green and blue of the eight even pixels among the sixteen from px, in the low eight
// lanes: three loads and two permutes a channel (sixteen pixels are 48 floats, three registers;
// lanes past float 31 come from the third).
AVX512_INLINE void evenPixelChannels(const float *px, __m512 (&channel)[3])
{
    const __m512 first = _mm512_loadu_ps(px), second = _mm512_loadu_ps(px + 16), third = _mm512_loadu_ps(px + 32);
    for (int k = 0; k < 3; ++k) {
        const __m512i at = _mm512_add_epi32(
            _mm512_setr_epi32(0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24, 30, 36, 42), _mm512_set1_epi32(k));
        // Lanes 6 and 7 (and 5 for blue) lie in the third register, the others in the first two.
        const __mmask16 late = k == 2 ? 0xe0 : 0xc0;
        channel[k] = _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(first, at, second), late,
                                                _mm512_sub_epi32(at, _mm512_set1_epi32(32)), third);
    }
}

// A run of pixels that all go the common way: loaded, chained, through the output tables, MaskOp,
// colour and levels, and stored, eight at a time without a batch in memory between the steps.
// count pixels (a multiple of 8) from first, stride apart (the live preview computes one pixel in
// f x f).
AVX512BW_STEP void run(const chainParams_t &cp, const finishParams_t &fp, const runParams_t &rp, int64_t first,
                       int64_t count, int stride)
{
    const chainConstants_t kc = chainConstants(cp);
    const __m512d zero = kc.zero, one = kc.one;
    const __m512i channelOf[3] = {_mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 0, 0, 0, 0, 0, 0, 0, 0),
                                  _mm512_setr_epi32(1, 4, 7, 10, 13, 16, 19, 22, 0, 0, 0, 0, 0, 0, 0, 0),
                                  _mm512_setr_epi32(2, 5, 8, 11, 14, 17, 20, 23, 0, 0, 0, 0, 0, 0, 0, 0)};
    // Word 3 p + c of the stored pixels comes from word 8 c + p of red, green, blue one after the other.
    alignas(64) int16_t interleave[32] = {};
    for (int pixel = 0; pixel < 8; ++pixel)
        for (int c = 0; c < 3; ++c)
            interleave[3 * pixel + c] = int16_t(8 * c + pixel);
    const __m512i interleaveIndex = _mm512_load_si512(interleave);
    // Word j of sixteen pixels, each computed pixel twice: channel j % 3 of pixel j / 6.
    alignas(64) int16_t doubled[64] = {};
    for (int j = 0; j < 48; ++j)
        doubled[j] = int16_t(8 * (j % 3) + j / 6);
    const __m512i doubledIndex[2] = {_mm512_load_si512(doubled), _mm512_load_si512(doubled + 32)};
    // Planes the chain would not look at are not read: the medium and large ranks only matter with
    // local contrast, the gradient only with details (0 by default).
    const uint16_t *const planes[4] = {rp.small, cp.lcOn ? rp.medium : nullptr, cp.lcOn ? rp.large : nullptr,
                                       cp.lcDetails != 0.0 ? rp.gradient : nullptr};
    const double *const mm = fp.matrix;
    // Groups of eight pixels are in flight, each a step further: the three parts of the chain to
    // the table indices, the output-table reads, the MaskOp reads, the rest. A table read is
    // consumed a whole group's work after it was issued, so its latency overlaps that work; the
    // chain's parts of three groups overlap likewise. Step s of a pass works on group t - s.
    constexpr int64_t middleStep = 1, backStep = 2, tablesStep = 3, maskOpStep = 4, finishStep = 5;
    struct group_t {
        int64_t first;
        alignas(32) int32_t indices[3][8]; ///< output-table indices, read one at a time
        __m512d in[3];                     ///< clamped channels
        chainFront_t front;
        __m512d z; ///< before the power
        __m512d c[3], w;
        __m256 m[3]; ///< MaskOp entries, widened when used
    };
    // The live preview's doubled pixels bypass the caches when every group's 96 bytes start on a
    // 16-byte boundary: nothing reads them before the screen is drawn, and a store that first
    // reads its line in would double the pass's write traffic.
    const bool streamOut = stride == 2 && !rp.out8 && (reinterpret_cast<uintptr_t>(rp.out16 + 3 * first) & 15) == 0 &&
                           rp.rowBelow % 8 == 0;
    constexpr int ringSize = 8; // a power of two above the groups in flight
    group_t ring[ringSize];
    const int64_t groups = count / 8;
    for (int64_t t = 0; t < groups + finishStep; ++t) {
        if (t < groups) {
            group_t &g = ring[t & (ringSize - 1)];
            g.first = first + 8 * t * stride;
            float *px = rp.hdr + 3 * g.first;
            __m512d c[3];
            if (stride == 2) {
                __m512 channel[3];
                evenPixelChannels(px, channel);
                if (_mm512_mask_cmp_ps_mask(0xff, channel[0], channel[0], _CMP_UNORD_Q) |
                    _mm512_mask_cmp_ps_mask(0xff, channel[1], channel[1], _CMP_UNORD_Q) |
                    _mm512_mask_cmp_ps_mask(0xff, channel[2], channel[2], _CMP_UNORD_Q)) {
                    for (int l = 0; l < 8; ++l)
                        for (int k = 0; k < 3; ++k)
                            if (std::isnan(px[6 * l + k]))
                                px[6 * l + k] = 0.0f;
                    evenPixelChannels(px, channel);
                }
                for (int k = 0; k < 3; ++k)
                    c[k] = minOf(maxOf(zero, _mm512_cvtps_pd(_mm512_castps512_ps256(channel[k]))), one);
            } else {
                alignas(64) float spaced[24];
                const float *source = px;
                if (stride > 1) {
                    for (int l = 0; l < 8; ++l)
                        for (int k = 0; k < 3; ++k)
                            spaced[3 * l + k] = px[3 * int64_t(l) * stride + k];
                    source = spaced;
                }
                __m512 low = _mm512_loadu_ps(source);
                __m512 high = _mm512_zextps256_ps512(_mm256_loadu_ps(source + 16));
                if (_mm512_cmp_ps_mask(low, low, _CMP_UNORD_Q) | _mm512_cmp_ps_mask(high, high, _CMP_UNORD_Q)) {
                    for (int l = 0; l < 8; ++l)
                        for (int k = 0; k < 3; ++k)
                            if (std::isnan(px[3 * int64_t(l) * stride + k]))
                                px[3 * int64_t(l) * stride + k] = 0.0f;
                    if (stride > 1)
                        for (float &v : spaced)
                            if (std::isnan(v))
                                v = 0.0f;
                    low = _mm512_loadu_ps(source);
                    high = _mm512_zextps256_ps512(_mm256_loadu_ps(source + 16));
                }
                for (int k = 0; k < 3; ++k) {
                    const __m512d v =
                        _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_permutex2var_ps(low, channelOf[k], high)));
                    c[k] = minOf(maxOf(zero, v), one);
                }
            }
            __m512d raw[4];
            for (int u = 0; u < 4; ++u)
                raw[u] =
                    planes[u] ? _mm512_cvtepi64_pd(_mm512_cvtepu16_epi64(samples16(planes[u], g.first, stride))) : zero;
            g.front = chainFront(cp, kc, c[0], c[1], c[2], raw[0], raw[1], raw[2], raw[3]);
            for (int k = 0; k < 3; ++k)
                g.in[k] = c[k];
        }
        if (t >= middleStep && t - middleStep < groups) {
            group_t &g = ring[(t - middleStep) & (ringSize - 1)];
            g.z = chainMiddle(cp, kc, g.front);
        }
        if (t >= backStep && t - backStep < groups) {
            group_t &g = ring[(t - backStep) & (ringSize - 1)];
            __m256i indices[3];
            chainBack(kc, g.in[0], g.in[1], g.in[2], g.front.q, g.z, indices);
            for (int k = 0; k < 3; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i *>(g.indices[k]), indices[k]);
        }
        if (t >= tablesStep && t - tablesStep < groups) {
            group_t &g = ring[(t - tablesStep) & (ringSize - 1)];
            for (int k = 0; k < 3; ++k)
                g.c[k] = lookup(rp.outputTable[k], g.indices[k]);
        }
        if (rp.maskOpOn && t >= maskOpStep && t - maskOpStep < groups) {
            group_t &g = ring[(t - maskOpStep) & (ringSize - 1)];
            const __m256i mask = _mm256_cvtepu16_epi32(samples16(rp.mask, g.first, stride));
            const __m256i row = _mm256_slli_epi32(_mm256_srli_epi32(mask, 5), 11);
            if (fp.oneMaskOpWeight)
                g.w = set(fp.maskOpWeight);
            else {
                const __m512d l = add(add(mul(set(0.3086), g.c[0]), mul(set(0.6094), g.c[1])), mul(set(0.082), g.c[2]));
                g.w = lookup(fp.maskOpWeights, tableIndex32(mul(set(2047.0), l), 2047.0));
            }
            for (int k = 0; k < 3; ++k) {
                const __m256i at = _mm256_add_epi32(row, tableIndex32(mul(set(2047.0), g.c[k]), 2047.0));
                g.m[k] = lookup(fp.maskOpTable, at);
            }
        }
        if (t < finishStep)
            continue;
        group_t &g = ring[(t - finishStep) & (ringSize - 1)];
        const int64_t i = g.first;
        __m512d c[3] = {g.c[0], g.c[1], g.c[2]};
        if (rp.maskOpOn)
            for (int k = 0; k < 3; ++k)
                c[k] = add(c[k], mul(g.w, sub(_mm512_cvtps_pd(g.m[k]), c[k])));
        if (fp.colorAdjust) {
            const __m512d r = c[0], gr = c[1], b = c[2];
            for (int k = 0; k < 3; ++k)
                c[k] =
                    add(add(add(mul(set(mm[k]), r), mul(set(mm[4 + k]), gr)), mul(set(mm[8 + k]), b)), set(mm[12 + k]));
        }
        if (fp.hasDetail) {
            const __m512d d =
                mul(set(fp.sharpen), _mm512_cvtepi64_pd(_mm512_cvtepi16_epi64(samples16(rp.detail, i, stride))));
            for (__m512d &v : c)
                v = add(v, d);
        }
        __m128i words[3];
        for (int k = 0; k < 3; ++k) {
            __m512d v = minOf(one, maxOf(zero, c[k]));
            if (fp.levelsChange)
                v = div(sub(v, set(fp.blackPoint)), set(fp.levelRange));
            v = mul(minOf(one, maxOf(zero, v)), set(fp.outScale));
            words[k] = _mm512_cvtepi64_epi16(_mm512_cvttpd_epi64(v));
        }
        const __m256i redGreen = _mm256_inserti128_si256(_mm256_castsi128_si256(words[0]), words[1], 1);
        const __m512i all = _mm512_inserti64x4(_mm512_castsi256_si512(redGreen), _mm256_castsi128_si256(words[2]), 1);
        const __m512i pixels = _mm512_permutexvar_epi16(interleaveIndex, all);
        // Whole-register stores of exactly the group's bytes (masked stores are slow on some processors).
        if (stride == 2 && !rp.out8) {
            // Each pixel twice side by side, and the same again in the row below when the band
            // has it: the live preview's copies without reading the stored pixels back.
            const __m512i left = _mm512_permutexvar_epi16(doubledIndex[0], all);
            const __m256i right = _mm512_castsi512_si256(_mm512_permutexvar_epi16(doubledIndex[1], all));
            uint16_t *const to = rp.out16 + 3 * i;
            if (streamOut) {
                const __m128i q[6] = {_mm512_castsi512_si128(left),       _mm512_extracti32x4_epi32(left, 1),
                                      _mm512_extracti32x4_epi32(left, 2), _mm512_extracti32x4_epi32(left, 3),
                                      _mm256_castsi256_si128(right),      _mm256_extracti128_si256(right, 1)};
                for (int k = 0; k < 6; ++k)
                    _mm_stream_si128(reinterpret_cast<__m128i *>(to) + k, q[k]);
                if (rp.rowBelow > 0)
                    for (int k = 0; k < 6; ++k)
                        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 3 * rp.rowBelow) + k, q[k]);
            } else {
                _mm512_storeu_si512(to, left);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32), right);
                if (rp.rowBelow > 0) {
                    _mm512_storeu_si512(to + 3 * rp.rowBelow, left);
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 3 * rp.rowBelow + 32), right);
                }
            }
        } else if (stride > 1) {
            alignas(64) uint16_t words16[32];
            _mm512_store_si512(words16, pixels);
            for (int l = 0; l < 8; ++l) {
                const int64_t at = 3 * (i + int64_t(l) * stride);
                for (int k = 0; k < 3; ++k) {
                    if (rp.out8)
                        rp.out8[at + k] = uint8_t(words16[3 * l + k]);
                    else
                        rp.out16[at + k] = words16[3 * l + k];
                }
            }
        } else if (rp.out8) {
            const __m256i bytes = _mm512_cvtepi16_epi8(pixels);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(rp.out8 + 3 * i), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(rp.out8 + 3 * i + 16), _mm256_extracti128_si256(bytes, 1));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(rp.out16 + 3 * i), _mm512_castsi512_si256(pixels));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(rp.out16 + 3 * i + 16), _mm512_extracti32x4_epi32(pixels, 2));
        }
    }
    // Streamed stores are not ordered with the band's end, after which other threads read them.
    if (streamOut)
        _mm_sfence();
}

} // namespace avx512

#undef AVX512_INLINE
#undef AVX512_STEP
#undef AVX512BW_STEP

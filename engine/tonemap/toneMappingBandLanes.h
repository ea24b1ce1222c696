// The lane steps of the tone-mapping band, included by toneMappingBand.cpp once per lane width
// inside a namespace that defines lanes, vd_t (lanes doubles), vi_t (lanes 64-bit integers) and
// LANES_INLINE, after the batch and parameter records. Not a header of its own: no include guard.

LANES_INLINE vd_t splat(double v)
{
    vd_t r;
    for (int l = 0; l < lanes; ++l)
        r[l] = v;
    return r;
}
LANES_INLINE vi_t splatInt(int64_t v)
{
    vi_t r;
    for (int l = 0; l < lanes; ++l)
        r[l] = v;
    return r;
}
// Copying with memcpy means p needs no vector alignment, but lanes doubles must be readable from
// it.
LANES_INLINE vd_t lanesLoad(const double *p)
{
    vd_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The same choices as std::min and std::max, NaN included.
LANES_INLINE vd_t lanesMin(vd_t a, vd_t b)
{
    return b < a ? b : a;
}
// A comparison with NaN is false and returns the first argument, so lanesMax(zero, v) turns a NaN
// v into zero while lanesMax(v, zero) would keep it.
LANES_INLINE vd_t lanesMax(vd_t a, vd_t b)
{
    return a < b ? b : a;
}
// Both values are computed before the choice, so an infinity or NaN in a lane that is not picked
// does no harm.
LANES_INLINE vd_t pick(vi_t mask, vd_t yes, vd_t no)
{
    return mask ? yes : no;
}
// All lanes read memory, even those whose result is dropped later, so each k must be clamped into
// the table first.
LANES_INLINE vd_t gather(const double *table, vi_t k)
{
    vd_t r;
    for (int l = 0; l < lanes; ++l)
        r[l] = table[k[l]];
    return r;
}

// The same arithmetic as the per-pixel chain, operation for operation, a lane per pixel:
// every branch is computed on all lanes and the branch's own value is picked afterwards.
LANES_INLINE void chainLoops(const chainParams_t &cp, chainBatch_t &b, int n)
{
    const double *const bt = cp.blacknessTable;
    const double *const segments = cp.compression->segments;
    const double *const powers = cp.compression->powers;
    const vd_t zero = splat(0.0), one = splat(1.0);
    const vd_t wSmall = splat(cp.wSmall), wMid = splat(cp.wMid), wLarge = splat(cp.wLarge), wSum = splat(cp.wSum);
    const vd_t aw = splat(cp.aw), comp = splat(cp.comp), tB = splat(cp.tB), blackScale = splat(cp.blackScale);
    const vd_t beta = splat(cp.beta), lcStrength = splat(cp.lcStrength), lcHighlights = splat(cp.lcHighlights);
    const vd_t lcShadows = splat(cp.lcShadows), lcDetails = splat(cp.lcDetails);
    const vd_t full = splat(65535.0);
    const double p = cp.p;
    const bool powerTable = p != 1.0 && cp.usable;
    // The last block is processed whole: with n = 10 and 4 lanes it covers entries 8 to 11, so the
    // batch arrays need room up to n rounded up to lanes.
    for (int j = 0; j < n; j += lanes) {
        const vd_t c0 = lanesLoad(b.c[0] + j), c1 = lanesLoad(b.c[1] + j), c2 = lanesLoad(b.c[2] + j);
        vd_t q = splat(0.2126729) * c0 + splat(0.7151522) * c1 + splat(0.072175) * c2;
        const vd_t x = splat(0.4124564) * c0 + splat(0.3575761) * c1 + splat(0.1804375) * c2;
        const vd_t zz = splat(0.0193339) * c0 + splat(0.119192) * c1 + splat(0.9503041) * c2;
        // Near-black pixels get q = 0, which makes the ratio at the end zero instead of dividing
        // by a tiny number.
        q = pick((q <= splat(1e-5)) & (x + q + zz <= splat(1e-5)), zero, q);
        const vd_t small = lanesLoad(b.small + j) / full;
        vd_t det = zero;
        if (cp.hasGradient)
            det = lanesMin(one, lanesMax(zero, lanesLoad(b.gradient + j) * lcDetails * splat(6.0) / full));
        vd_t z = q;
        if (cp.lcOn) {
            const vd_t medium = lanesLoad(b.medium + j) / full;
            const vd_t large = lanesLoad(b.large + j) / full;
            vd_t s = (wSmall * small + wMid * medium + wLarge * large) / wSum;
            if (cp.blacknessOn) {
                const vd_t y = lanesMax(q * blackScale, zero);
                const vd_t pos = y * splat(1024.0);
                // k stops at 1023 so that k + 1 stays within the 1025 entries. For y = 0.3, pos is
                // 307.2, k is 307 and fr is 0.2; lanes with y at or above one take bt[1024]
                // instead.
                const vi_t k = __builtin_convertvector(lanesMin(lanesMax(pos, zero), splat(1023.0)), vi_t);
                const vd_t fr = pos - __builtin_convertvector(k, vd_t);
                const vd_t low = gather(bt, k);
                const vd_t inner = low + fr * (gather(bt, k + 1) - low);
                const vd_t bb = pick(y <= zero, splat(bt[0]), pick(y >= one, splat(bt[1024]), inner));
                const vi_t darken = (q < tB) & (bb < one);
                z = pick(darken, q * bb, z);
                s = pick(darken, s * bb, s);
            }
            const vd_t rz = z / (z + beta * (one - z));
            // z32 * z8 is z to the 40th, so the boost of s matters only near white: about 1.5% at
            // z = 0.9 but 67% at z = 0.99.
            const vd_t z2 = z * z, z4 = z2 * z2, z8 = z4 * z4, z32 = z8 * z8 * z8 * z8;
            const vd_t boosted = lanesMin(one, s * (one + z32 * z8));
            const vi_t top = z > splat(0.995);
            s = pick(top, one, pick(z > splat(0.75), boosted, s));
            // The weights of q add up to 1.0000001, so z can slightly exceed one; such lanes get
            // exactly one, and lanes at or below zero get zero whatever rz gave.
            const vd_t u = pick(top, pick(z >= one, one, rz), pick(z > zero, rz, zero));
            // Equals 1 - (1 - u) * (1 - s), so 0.5 and 0.5 give 0.75. The next two lines move it
            // towards s by lcHighlights, then towards its product with u by lcShadows.
            const vd_t yy = u + s - u * s;
            const vd_t zc = yy + lcHighlights * (s - yy);
            vd_t cc = zc + lcShadows * (u * zc - zc);
            if (cp.comp > 0.0)
                cc += comp * ((one - z) * z * cc + z * (one - (one - z) * (one - cc)) - cc);
            const vd_t qq = splat(2.0) * q - one;
            // qq runs from 0 to 1 as q goes from 0.5 to 1, so the strength falls smoothly from
            // lcStrength to lcStrength * lcHighlights and has no jump at q = 0.5.
            const vd_t th = lcStrength * (one - (one - lcHighlights) * qq * qq * (splat(3.0) - splat(2.0) * qq));
            const vd_t t = pick(q > splat(0.5), th, lcStrength);
            // The blend starts from q, not from the darkened z, so with t = 0 the darkening above
            // has no effect.
            z = lanesMin(one, q + t * (cc - q));
        }
        // Where det is one the full amount applies; where it is zero only 1 - aw remains.
        const vd_t amount = one - aw * (one - det);
        // A small of 0.5 leaves z unchanged, higher values brighten and lower ones darken: z = 0.4
        // with small = 0.8 gives 0.192 + 0.352 = 0.544.
        const vd_t soft = (one - z) * z * small + z * (one - (one - z) * (one - small));
        z = lanesMin(one, lanesMax(zero, z + amount * (soft - z)));
        if (powerTable) {
            vi_t bits;
            std::memcpy(&bits, &z, sizeof bits);
            // Splits the double into exponent and fraction. The top 9 fraction bits choose one of
            // 512 segments of four coefficients: 0.375 is 1.5 * 2^-2, so e = 1021, segment = 256 *
            // 4 = 1024, sf = 0 and pe = 2.
            const vi_t e = (bits >> 52) & 0x7ff;
            const vi_t fraction = bits & ((int64_t(1) << 52) - 1);
            const vi_t segment = (fraction >> 43) * 4;
            // The low 43 bits as a double, exactly: they sit in the mantissa of 2^52.
            const vi_t lowBits = (fraction & ((int64_t(1) << 43) - 1)) | int64_t(0x4330000000000000LL);
            vd_t low;
            std::memcpy(&low, &lowBits, sizeof low);
            const vd_t sf = (low - splat(4503599627370496.0)) / splat(8796093022208.0);
            const vi_t ones = splatInt(1), last = splatInt(1022);
            // Clamping e keeps pe within 1 to 1022, so lanes holding 0, 1 or a subnormal still
            // read inside powers although their table result is dropped.
            const vi_t pe = 1023 - (e < ones ? ones : (e > last ? last : e));
            const vd_t v = (((gather(segments, segment) * sf + gather(segments + 1, segment)) * sf +
                             gather(segments + 2, segment)) *
                                sf +
                            gather(segments + 3, segment)) *
                           gather(powers, pe);
            const vi_t inside = (z > zero) & (z < one);
            const vd_t zIn = z;
            z = pick(inside & (e >= 1), v, z);
            // Subnormals have no implied leading one, so the split above does not hold for them
            // and they go through std::pow.
            const vi_t subnormal = inside & (e < 1);
            for (int l = 0; l < lanes; ++l)
                if (subnormal[l])
                    z[l] = std::pow(zIn[l], p);
        } else if (p != 1.0) {
            for (int l = 0; l < lanes; ++l)
                z[l] = std::pow(z[l], p);
        }
        // One ratio scales all three channels, keeping their proportions until the clamp: q = 0.25
        // and z = 0.5 double each channel, and 0.6 ends at index 65535.
        const vd_t ratio = pick(q > zero, z / q, zero);
        const vd_t cs[3] = {c0, c1, c2};
        for (int k = 0; k < 3; ++k) {
            const vd_t v = lanesMin(one, lanesMax(zero, ratio * cs[k])) * full;
            const vi_t index = __builtin_convertvector(pick(v > zero, lanesMin(v, full), zero), vi_t);
            for (int l = 0; l < lanes; ++l)
                b.index[k][j + l] = int(index[l]);
        }
    }
}

// tableIndex of each lane.
LANES_INLINE vi_t lanesIndex(vd_t v, double last)
{
    // NaN and negative values fail the comparison and give index 0, larger ones stop at last, and
    // the rest is truncated: 1023.5 becomes 1023.
    return __builtin_convertvector(pick(v > splat(0.0), lanesMin(v, splat(last)), splat(0.0)), vi_t);
}

LANES_INLINE void maskOpLoops(const finishParams_t &fp, finishBatch_t &b, int n)
{
    const float *const table = fp.maskOpTable;
    for (int j = 0; j < n; j += lanes) {
        vd_t c[3] = {lanesLoad(b.c[0] + j), lanesLoad(b.c[1] + j), lanesLoad(b.c[2] + j)};
        // Taken before the channel loop changes c, so all three channels share one weight from the
        // unmodified colour.
        const vd_t l = splat(0.3086) * c[0] + splat(0.6094) * c[1] + splat(0.082) * c[2];
        const vd_t w = gather(fp.maskOpWeights, lanesIndex(splat(2047.0) * l, 2047.0));
        vi_t row;
        std::memcpy(&row, b.row + j, sizeof row);
        for (int k = 0; k < 3; ++k) {
            // row is an element offset into table, added to a column of 0 to 2047.
            const vi_t at = row + lanesIndex(splat(2047.0) * c[k], 2047.0);
            vd_t m;
            for (int l = 0; l < lanes; ++l)
                m[l] = double(table[at[l]]);
            // A weight of 0 keeps the channel and 1 replaces it by m; c = 0.4, m = 0.8 and w =
            // 0.25 give 0.5.
            c[k] += w * (m - c[k]);
            std::memcpy(b.c[k] + j, &c[k], sizeof c[k]);
        }
    }
}

LANES_INLINE void colourLoops(const finishParams_t &fp, finishBatch_t &b, int n)
{
    const double *const mm = fp.matrix;
    for (int j = 0; j < n; j += lanes) {
        vd_t c[3] = {lanesLoad(b.c[0] + j), lanesLoad(b.c[1] + j), lanesLoad(b.c[2] + j)};
        if (fp.colorAdjust) {
            // Copies are needed because the loop overwrites c while later channels still read all
            // three inputs. Output k uses entries k, 4 + k and 8 + k, with 12 + k as offset.
            const vd_t r = c[0], g = c[1], bl = c[2];
            for (int k = 0; k < 3; ++k)
                c[k] = splat(mm[k]) * r + splat(mm[4 + k]) * g + splat(mm[8 + k]) * bl + splat(mm[12 + k]);
        }
        if (fp.hasDetail) {
            // The same d is added to each channel, so their differences stay; the result may leave
            // 0 to 1 and is clamped in outputLoops.
            const vd_t d = splat(fp.sharpen) * lanesLoad(b.detail + j);
            for (vd_t &v : c)
                v += d;
        }
        for (int k = 0; k < 3; ++k)
            std::memcpy(b.c[k] + j, &c[k], sizeof c[k]);
    }
}

// Clamp, levels and the output scale, without LUT, copy before the LUT or histograms.
LANES_INLINE void outputLoops(const finishParams_t &fp, finishBatch_t &b, int n)
{
    const vd_t zero = splat(0.0), one = splat(1.0);
    for (int j = 0; j < n; j += lanes)
        for (int k = 0; k < 3; ++k) {
            vd_t v = lanesMin(one, lanesMax(zero, lanesLoad(b.c[k] + j)));
            if (fp.levelsChange)
                v = (v - splat(fp.blackPoint)) / splat(fp.levelRange);
            // Levels can leave the range again, hence the second clamp: 0.05 with blackPoint 0.1
            // and levelRange 0.8 gives -0.0625, which becomes 0. The conversion below then
            // truncates.
            v = lanesMin(one, lanesMax(zero, v)) * splat(fp.outScale);
            const vi_t out = __builtin_convertvector(v, vi_t);
            for (int l = 0; l < lanes; ++l)
                b.out[k][j + l] = int32_t(out[l]);
        }
}

LANES_INLINE void loadLoops(const loadParams_t &lp, chainBatch_t &b, int n)
{
    const vd_t zero = splat(0.0), one = splat(1.0);
    // Same order as lp.planes, since both are indexed by t.
    double *const planeOut[4] = {b.small, b.medium, b.large, b.gradient};
    int j = 0;
    // Only whole blocks run here, so hdr and the planes are never read past n; the scalar loop
    // below finishes the rest with the same results.
    for (; j + lanes <= n; j += lanes) {
        float *px = lp.hdr + 3 * j;
        for (int k = 0; k < 3; ++k) {
            vd_t v;
            for (int l = 0; l < lanes; ++l)
                v[l] = double(px[3 * l + k]);
            // Only NaN differs from itself. Such samples are zeroed in lp.hdr as well as in the
            // batch, while out-of-range samples are clamped in the batch only.
            const vi_t nan = v != v;
            int64_t anyNan = 0;
            for (int l = 0; l < lanes; ++l)
                anyNan |= nan[l];
            if (anyNan)
                for (int l = 0; l < lanes; ++l)
                    if (nan[l]) {
                        px[3 * l + k] = 0.0f;
                        v[l] = 0.0;
                    }
            v = lanesMin(lanesMax(zero, v), one);
            std::memcpy(b.c[k] + j, &v, sizeof v);
        }
        // A null plane yields zeros. Values stay on the 16-bit scale here, and chainLoops divides
        // by 65535.
        for (int t = 0; t < 4; ++t) {
            const uint16_t *plane = lp.planes[t];
            vd_t v = zero;
            if (plane)
                for (int l = 0; l < lanes; ++l)
                    v[l] = double(plane[j + l]);
            std::memcpy(planeOut[t] + j, &v, sizeof v);
        }
    }
    for (; j < n; ++j) {
        float *px = lp.hdr + 3 * j;
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(px[k]))
                px[k] = 0.0f;
            b.c[k][j] = std::min(std::max(0.0, double(px[k])), 1.0);
        }
        for (int t = 0; t < 4; ++t)
            planeOut[t][j] = lp.planes[t] ? double(lp.planes[t][j]) : 0.0;
    }
}

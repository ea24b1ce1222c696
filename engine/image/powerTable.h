#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

/// x^a for one exponent a, a fraction of the time of std::pow: x = 2^e m with 1 <= m < 2 and
/// m = m0 (1 + d), m0 the top eight bits of m, gives x^a = (2^e)^a m0^a (1 + d)^a from two tables
/// filled by std::pow and a short series in d < 2^-8. The relative error stays below 1e-15, about
/// what std::pow itself may differ from the true power by, so a caller that rounds the result
/// (to a float, to an integer) gets the same bytes as with std::pow wherever the approximation
/// is farther than powerTableMargin from a rounding boundary; nearer ones it computes with
/// std::pow (a few in 10^5 of all floats in 0..1 for the normalisation curves).
class powerTable
{
  public:
    explicit powerTable(double exponent);

    /// x^a, or NaN where the tables do not serve x (zero, negative, subnormal, infinite or NaN x,
    /// or a power outside the normal doubles).
    double operator()(double x) const
    {
        uint64_t u;
        static_assert(sizeof u == sizeof x, "64-bit doubles");
        std::memcpy(&u, &x, sizeof u);
        const uint64_t biased = u >> 52; // the sign bit makes a negative x land outside the tables
        if (biased - 1 >= 2046)
            return notServed;
        const uint32_t j = uint32_t(u >> 44) & 0xff;
        uint64_t mantissa = (u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
        double m;
        std::memcpy(&m, &mantissa, sizeof m);
        // m - m0 is exact: both lie in 1..2.
        const double d = (m - rootMantissa[j]) * inverseRoot[j];
        const double series = 1.0 + d * (c[0] + d * (c[1] + d * (c[2] + d * (c[3] + d * c[4]))));
        return binaryPower[biased] * rootPower[j] * series;
    }

#if defined(__x86_64__)
    /// operator() of four doubles at once, each the double the scalar call gives (the same
    /// operations in the same order, and no fused multiply-add in either). For AVX2 loops.
    __attribute__((target("avx2"))) __m256d operator()(__m256d x) const
    {
        const __m256i u = _mm256_castpd_si256(x);
        const __m256i biased = _mm256_srli_epi64(u, 52);
        // 1 <= biased <= 2046, as the unsigned test of the scalar call; a sign bit gives 2048 or more.
        const __m256i served = _mm256_and_si256(_mm256_cmpgt_epi64(biased, _mm256_setzero_si256()),
                                                _mm256_cmpgt_epi64(_mm256_set1_epi64x(2047), biased));
        const __m256i j = _mm256_and_si256(_mm256_srli_epi64(u, 44), _mm256_set1_epi64x(0xff));
        const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi64x(0x000fffffffffffffLL)),
                                                 _mm256_set1_epi64x(0x3ff0000000000000LL));
        const __m256d m = _mm256_castsi256_pd(mantissa);
        const __m256d d = _mm256_mul_pd(_mm256_sub_pd(m, _mm256_i64gather_pd(rootMantissa, j, 8)),
                                        _mm256_i64gather_pd(inverseRoot, j, 8));
        __m256d series = _mm256_mul_pd(d, _mm256_set1_pd(c[4]));
        series = _mm256_mul_pd(d, _mm256_add_pd(_mm256_set1_pd(c[3]), series));
        series = _mm256_mul_pd(d, _mm256_add_pd(_mm256_set1_pd(c[2]), series));
        series = _mm256_mul_pd(d, _mm256_add_pd(_mm256_set1_pd(c[1]), series));
        series = _mm256_mul_pd(d, _mm256_add_pd(_mm256_set1_pd(c[0]), series));
        series = _mm256_add_pd(_mm256_set1_pd(1.0), series);
        const __m256i index = _mm256_and_si256(biased, _mm256_set1_epi64x(2047));
        const __m256d power = _mm256_mul_pd(
            _mm256_mul_pd(_mm256_i64gather_pd(binaryPower, index, 8), _mm256_i64gather_pd(rootPower, j, 8)), series);
        return _mm256_blendv_pd(_mm256_set1_pd(notServed), power, _mm256_castsi256_pd(served));
    }
#endif

  private:
    static constexpr double notServed = __builtin_nan("");
    double binaryPower[2048]; ///< (2^e)^a by biased exponent; NaN outside the normal doubles
    double rootMantissa[256], inverseRoot[256], rootPower[256];
    double c[5]; ///< binomial series of (1 + d)^a from the first power on
};

/// Relative distance from a rounding boundary below which a powerTable result is not trusted.
constexpr double powerTableMargin = 1e-12;

/// A value 0..1 as a 16-bit sample, truncated: uint16_t(min(v, 1) x 65,535) for v >= 0. From a
/// powerTable result t of the true v, the same sample wherever t decides it, else fallback().
template <class F> uint16_t tabledUnitTo16(double t, F fallback)
{
    // A power just above 1 is 1 for its true value too: its error is far below the step.
    if (t > 1.0 + 1e-9)
        return 65535;
    const double a = t * 65535.0;
    if (!(a >= 0.0 && a < 65536.0))
        return fallback();
    const double fraction = a - double(int32_t(a));
    const double margin = a * powerTableMargin;
    if (fraction > margin && 1.0 - fraction > margin)
        return uint16_t(a);
    return fallback();
}

/// True when a positive double r rounds to the same float as every double within powerTableMargin
/// of it; false near a midpoint between two floats, and for results that are not normal floats.
bool roundsToFloatSafely(double r);

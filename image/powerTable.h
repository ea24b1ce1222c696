#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// x^a for one exponent a, a fraction of the time of std::pow: x = 2^e m with 1 <= m < 2 and
/// m = m0 (1 + d), m0 the top eight bits of m, gives x^a = (2^e)^a m0^a (1 + d)^a from two tables
/// filled by std::pow and a short series in d < 2^-8. The relative error stays below 1e-15, about
/// what std::pow itself may differ from the true power by, so a caller that rounds the result
/// (to a float, to an integer) gets the same bytes as with std::pow wherever the approximation
/// is farther than powerTableMargin from a rounding boundary; nearer ones it computes with
/// std::pow (about one sample in 10^5).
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

  private:
    static constexpr double notServed = __builtin_nan("");
    double binaryPower[2048]; ///< (2^e)^a by biased exponent; NaN outside the normal doubles
    double rootMantissa[256], inverseRoot[256], rootPower[256];
    double c[5]; ///< binomial series of (1 + d)^a from the first power on
};

/// Relative distance from a rounding boundary below which a powerTable result is not trusted.
constexpr double powerTableMargin = 1e-12;

/// True when a positive double r rounds to the same float as every double within powerTableMargin
/// of it; false near a midpoint between two floats, and for results that are not normal floats.
bool roundsToFloatSafely(double r);

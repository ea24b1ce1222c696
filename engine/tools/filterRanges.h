#pragma once

/// Range, default and display of one filter parameter: the one source read by the filter panels'
/// sliders and by the job record's defaults.
struct filterRange_t {
    double minimum;
    double maximum;
    double defaultValue;
    int decimals;
    double step;
};

namespace filterRanges
{
constexpr filterRange_t blurOpacity{0.01, 1.0, 0.5, 2, 0.01};
constexpr filterRange_t blurSigma{0.5, 20.0, 5.0, 1, 0.1}; ///< pixels
constexpr filterRange_t sharpenAmount{0.1, 2.0, 1.0, 2, 0.01};
constexpr filterRange_t sharpenSigma{0.5, 6.0, 2.0, 1, 0.1};       ///< pixels
constexpr filterRange_t sharpenThreshold{0.0, 0.2, 0.02, 2, 0.01}; ///< fraction of full scale
constexpr filterRange_t medianOpacity{0.01, 1.0, 1.0, 2, 0.01};
constexpr filterRange_t medianThreshold{0.0, 1.0, 0.1, 2, 0.01}; ///< normalised luminance deviation
constexpr filterRange_t bilateralOpacity{0.01, 1.0, 1.0, 2, 0.01};
constexpr filterRange_t bilateralLuminanceSigma{0.1, 8.0, 1.0, 1, 0.1}; ///< pixels
constexpr filterRange_t bilateralThreshold{0.1, 2.0, 0.5, 1, 0.1};      ///< range deviation x 10
constexpr filterRange_t bilateralColorSigma{0.1, 8.0, 3.0, 1, 0.1};     ///< pixels
constexpr filterRange_t balanceOpacity{0.01, 1.0, 1.0, 2, 0.01};
} // namespace filterRanges

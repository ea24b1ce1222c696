#pragma once

/// The numbers of a tone-mapping layer record that users set. Settings files, presets, history rows
/// and project files store them, so a changed default or range changes what old files load as.
enum class tmNumber_t {
    sharpness,
    gamma,
    compression,
    lcStrength,
    lcCompensation,
    lcHighlights,
    lcShadows,
    lcBlackness,
    lcMicro,
    lcRange,
    lcDetails,
    maskOpHighlights,
    maskOpShadows,
    blackClipPercent,
    whiteClipPercent,
    blackPointValue,
    whitePointValue,
    saturation,
    temperature,
    balance,
    tint,
    hue,
    vignetteRoundness,
    vignetteAmount,
    vignetteSmoothness,
    vignetteSize,
    vignetteCenterX,
    vignetteCenterY,
    lutOpacity,
    count
};

/// Key, default, range and precision of one number: the record's defaults, the settings file and
/// the panel sliders all read this row, so they cannot drift apart.
struct tmNumberSpec_t {
    const char *element;   ///< settings-file element
    const char *attribute; ///< settings-file attribute of that element
    double defaultValue;   ///< value of a new record and of an attribute a file leaves out
    double low;            ///< smallest value a file may hold and a slider offers
    double high;           ///< largest value a file may hold and a slider offers
    int decimals;          ///< digits after the point a file keeps; a slider shows as many, so what it
                           ///< shows is exactly what a file stores
};

/// One row per tmNumber_t, in its order.
constexpr tmNumberSpec_t tmNumberSpecs[int(tmNumber_t::count)] = {
    {"Other", "Sharpness", 0.3, 0.0, 1.0, 2},
    {"GlobalOp", "Gamma", 0.9, 0.2, 4.0, 2},
    {"GlobalOp", "Compression", 1.4, 0.2, 4.0, 2},
    {"LocalContrastOp", "Strength", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Compensation", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Highlights", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Shadows", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Blackness", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Micro", 0.3, 0.0, 1.0, 2},
    {"LocalContrastOp", "Range", 0.5, 0.0, 1.0, 2},
    {"LocalContrastOp", "Details", 0.0, 0.0, 1.0, 2},
    {"MaskOp", "Highlights", 0.3, 0.0, 1.0, 2},
    {"MaskOp", "Shadows", 0.3, 0.0, 1.0, 2},
    {"HistogramClip", "BlackPoint", 0.1, 0.0, 99.9999, 4},
    {"HistogramClip", "WhitePoint", 0.2, 0.0, 99.9999, 4},
    {"HistogramClip", "BlackPointValue", 0.0, 0.0, 1.0, 4},
    {"HistogramClip", "WhitePointValue", 1.0, 0.0, 1.0, 4},
    {"Saturation", "Saturation", 1.0, 0.0, 2.0, 2},
    {"ColorAdjust", "Temperature", 1.0, 0.0, 2.0, 3},
    {"ColorAdjust", "Balance", 1.0, 0.0, 2.0, 3},
    {"ColorAdjust", "Tint", 1.0, 0.0, 2.0, 3},
    {"ColorAdjust", "Hue", 1.0, 0.0, 2.0, 3},
    {"Vignette", "Roundness", 0.0, -1.0, 1.0, 2},
    {"Vignette", "Amount", 0.0, -1.0, 1.0, 2},
    {"Vignette", "Smoothness", 1.0, 0.0, 2.0, 2},
    {"Vignette", "Size", 1.0, 0.0, 2.0, 2},
    {"Vignette", "CenterX", 0.5, 0.0, 1.0, 6},
    {"Vignette", "CenterY", 0.5, 0.0, 1.0, 6},
    {"LUT", "Opacity", 1.0, 0.0, 1.0, 2},
};

/// The row of one number.
constexpr const tmNumberSpec_t &tmNumberSpec(tmNumber_t number)
{
    return tmNumberSpecs[int(number)];
}

/// The default of one number.
constexpr double tmNumberDefault(tmNumber_t number)
{
    return tmNumberSpecs[int(number)].defaultValue;
}

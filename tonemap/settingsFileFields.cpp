/*
 * Ties element and attribute names of a settings file to members of tmParameterPart_t, one row per
 * stored value. A row holds a pointer to member rather than an address in a record, so the one
 * table serves every layer. The tone curves, the selective knee lists and the panel switches have
 * no row here.
 */
#include "tonemap/settingsFileFields.h"

namespace
{

// Builds a row for a double member. sinceVersion is the file version without its dot, so 41 means
// 4.1, and the default 0 sets no minimum. manualClipping marks the two level points, which follow
// the clip percentages while autoClipping is on.
settingsFileField_t number(const char *element, const char *attribute, double tmParameterPart_t::*member, double low,
                           double high, int decimals, int sinceVersion = 0, bool manualClipping = false)
{
    settingsFileField_t row{element, attribute, settingsFieldKind_t::number};
    row.number = member;
    row.low = low;
    row.high = high;
    row.decimals = decimals;
    row.sinceVersion = sinceVersion;
    row.manualClipping = manualClipping;
    return row;
}

} // namespace

// The reference stays valid until the program ends, so callers need no copy.
const std::vector<settingsFileField_t> &settingsFileFields()
{
    using p = tmParameterPart_t;
    // The lambda runs once, on the first call; C++ makes concurrent first calls wait for it.
    static const std::vector<settingsFileField_t> fields = [] {
        // The switch and the LUT path are built by hand because number() fills only the double
        // pointer. The kind given must match the pointer set: flag with flag, lutPath with text.
        settingsFileField_t autoClipping{"HistogramClip", "AutoClipping", settingsFieldKind_t::flag};
        autoClipping.flag = &p::autoClipping;
        settingsFileField_t lutPath{"LUT", "FilePath", settingsFieldKind_t::lutPath};
        lutPath.text = &p::lutPath;
        // Ranges repeat those noted in tmSettings.h, so change both together. Decimals follow the
        // precision needed: on an image 10,000 pixels wide, a vignette centre step of 0.000001 is
        // 0.01 pixel, where two decimals would move it by 100.
        return std::vector<settingsFileField_t>{
            number("GlobalOp", "Compression", &p::compression, 0.2, 4.0, 2),
            number("GlobalOp", "Gamma", &p::gamma, 0.2, 4.0, 2),
            // Compensation is read from any version; files before 4.6 start it at 0 instead of the default.
            number("LocalContrastOp", "Strength", &p::lcStrength, 0, 1, 2),
            number("LocalContrastOp", "Compensation", &p::lcCompensation, 0, 1, 2),
            number("LocalContrastOp", "Highlights", &p::lcHighlights, 0, 1, 2),
            number("LocalContrastOp", "Shadows", &p::lcShadows, 0, 1, 2),
            number("LocalContrastOp", "Blackness", &p::lcBlackness, 0, 1, 2),
            number("LocalContrastOp", "Range", &p::lcRange, 0, 1, 2),
            number("LocalContrastOp", "Micro", &p::lcMicro, 0, 1, 2),
            number("LocalContrastOp", "Details", &p::lcDetails, 0, 1, 2, 44),
            // Before 4.1 one Strength attribute gave both.
            number("MaskOp", "Highlights", &p::maskOpHighlights, 0, 1, 2, 41),
            number("MaskOp", "Shadows", &p::maskOpShadows, 0, 1, 2, 41),
            autoClipping,
            // The requested percentages; the reader makes the actual ones equal to them.
            number("HistogramClip", "WhitePoint", &p::whiteClipPercent, 0, 99.9999, 4),
            number("HistogramClip", "BlackPoint", &p::blackClipPercent, 0, 99.9999, 4),
            number("HistogramClip", "WhitePointValue", &p::whitePointValue, 0, 1, 4, 0, true),
            number("HistogramClip", "BlackPointValue", &p::blackPointValue, 0, 1, 4, 0, true),
            number("Other", "Sharpness", &p::sharpness, 0, 1, 2),
            number("ColorAdjust", "Temperature", &p::temperature, 0, 2, 3),
            number("ColorAdjust", "Tint", &p::tint, 0, 2, 3),
            number("ColorAdjust", "Hue", &p::hue, 0, 2, 3),
            number("ColorAdjust", "Balance", &p::balance, 0, 2, 3, 44),
            number("Vignette", "Amount", &p::vignetteAmount, -1, 1, 2),
            number("Vignette", "Smoothness", &p::vignetteSmoothness, 0, 2, 2),
            number("Vignette", "Size", &p::vignetteSize, 0, 2, 2),
            number("Vignette", "Roundness", &p::vignetteRoundness, -1, 1, 2),
            number("Vignette", "CenterX", &p::vignetteCenterX, 0, 1, 6, 42),
            number("Vignette", "CenterY", &p::vignetteCenterY, 0, 1, 6, 42),
            lutPath,
            number("LUT", "Opacity", &p::lutOpacity, 0, 1, 2),
            number("Saturation", "Saturation", &p::saturation, 0, 2, 2),
        };
    }();
    return fields;
}

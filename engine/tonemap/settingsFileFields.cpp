/*
 * Builds the table that pairs attributes of a settings file with members of the parameter record.
 * Names, ranges and decimals of number rows are copied from their tmNumberSpecs entry; the row
 * adds its member pointer, the version it starts at and the clipping condition. Saving and loading
 * both walk this one table, so a number row added here is written and read without further code.
 */
#include "engine/tonemap/settingsFileFields.h"

namespace
{

// Key and member are paired by hand. Since the members share one type, a wrong pair would compile
// and store the value in another field. For lcDetails with 44 the row becomes
// LocalContrastOp/Details, range 0 to 1, two decimals, read from version 4.4 on.
settingsFileField_t number(tmNumber_t which, double tmParameterPart_t::*member, int sinceVersion = 0,
                           bool manualClipping = false)
{
    const tmNumberSpec_t &spec = tmNumberSpec(which);
    settingsFileField_t row{spec.element, spec.attribute, settingsFieldKind_t::number};
    row.number = member;
    row.low = spec.low;
    row.high = spec.high;
    row.decimals = spec.decimals;
    row.sinceVersion = sinceVersion;
    row.manualClipping = manualClipping;
    return row;
}

} // namespace

const std::vector<settingsFileField_t> &settingsFileFields()
{
    using p = tmParameterPart_t;
    // Filled by the lambda on the first call and kept until the program ends, so the returned
    // reference stays valid; C++ makes the initialisation of a local static thread-safe.
    static const std::vector<settingsFileField_t> fields = [] {
        settingsFileField_t autoClipping{"HistogramClip", "AutoClipping", settingsFieldKind_t::flag};
        autoClipping.flag = &p::autoClipping;
        settingsFileField_t lutPath{"LUT", "FilePath", settingsFieldKind_t::lutPath};
        lutPath.text = &p::lutPath;
        // Order matters: rows of one element stay together, and AutoClipping precedes the point
        // values, whose reading depends on it.
        return std::vector<settingsFileField_t>{
            number(tmNumber_t::compression, &p::compression),
            number(tmNumber_t::gamma, &p::gamma),
            // Compensation is read from any version; files before 4.6 start it at 0 instead of the default.
            number(tmNumber_t::lcStrength, &p::lcStrength),
            number(tmNumber_t::lcCompensation, &p::lcCompensation),
            number(tmNumber_t::lcHighlights, &p::lcHighlights),
            number(tmNumber_t::lcShadows, &p::lcShadows),
            number(tmNumber_t::lcBlackness, &p::lcBlackness),
            number(tmNumber_t::lcRange, &p::lcRange),
            number(tmNumber_t::lcMicro, &p::lcMicro),
            number(tmNumber_t::lcDetails, &p::lcDetails, 44),
            // Before 4.1 one Strength attribute gave both.
            number(tmNumber_t::maskOpHighlights, &p::maskOpHighlights, 41),
            number(tmNumber_t::maskOpShadows, &p::maskOpShadows, 41),
            autoClipping,
            // The requested percentages; the reader makes the actual ones equal to them.
            number(tmNumber_t::whiteClipPercent, &p::whiteClipPercent),
            number(tmNumber_t::blackClipPercent, &p::blackClipPercent),
            number(tmNumber_t::whitePointValue, &p::whitePointValue, 0, true),
            number(tmNumber_t::blackPointValue, &p::blackPointValue, 0, true),
            number(tmNumber_t::sharpness, &p::sharpness),
            number(tmNumber_t::temperature, &p::temperature),
            number(tmNumber_t::tint, &p::tint),
            number(tmNumber_t::hue, &p::hue),
            number(tmNumber_t::balance, &p::balance, 44),
            number(tmNumber_t::vignetteAmount, &p::vignetteAmount),
            number(tmNumber_t::vignetteSmoothness, &p::vignetteSmoothness),
            number(tmNumber_t::vignetteSize, &p::vignetteSize),
            number(tmNumber_t::vignetteRoundness, &p::vignetteRoundness),
            number(tmNumber_t::vignetteCenterX, &p::vignetteCenterX, 42),
            number(tmNumber_t::vignetteCenterY, &p::vignetteCenterY, 42),
            lutPath,
            number(tmNumber_t::lutOpacity, &p::lutOpacity),
            number(tmNumber_t::saturation, &p::saturation),
        };
    }();
    return fields;
}

#pragma once

#include "engine/core/selKneePoints.h"
#include "engine/tonemap/curveModel.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/tmParameters.h"

#include <QString>

#include <cstdint>

/// One tone curve of a layer.
struct curveChannel_t {
    int32_t type = 0;                                          ///< 0 natural cubic spline, 1 piecewise linear
    curveKnots_t points{QPointF(0.0, 0.0), QPointF(1.0, 1.0)}; ///< 2..32 knots passing isValidCurve
    bool identity = true;                                      ///< never edited; files store it with Count 0
};

/// Tables and state rebuilt from the parameters. The buffers belong to the project, which allocates
/// them once per record; a record only points at them and never frees them, so a copy of a layer
/// record shares the layer's buffers.
struct tmDerivedPart_t {
    bool ready = false;                  ///< the tables match the parameters; the pass refuses the record while false
    uint16_t *curveTable[4] = {};        ///< 65,536 entries each: master, red, green, blue tone curve
    int32_t *histogram[4] = {};          ///< 4,096 bins each: luminance, red, green, blue of the last preview
    double *cumulativeHistogram[4] = {}; ///< 4,096 bins each, percentages 0..100; [0] the mean of [1..3]
    double *outputTable[3] = {};         ///< 65,536 entries each: red, green, blue output curve, 0..1
    double *vignetteTable = nullptr;     ///< vignette gain by distance from the centre
    int32_t vignetteTableSize = 0;       ///< entries in vignetteTable, 0 when none
    float *maskOpTable = nullptr;        ///< 2,048 x 2,048, row-major
    double *maskOpWeights = nullptr;     ///< 2,048 weights by luminance, 0..1
    double whiteBalanceFactor[3] = {};   ///< red, green, blue multipliers from temperature and tint
    double *hueSelectiveTable = nullptr; ///< 65,536 amounts over hue, -1..1
    double *brightnessSelectiveTable = nullptr; ///< 65,536 amounts over brightness, -1..1
    double colorMatrix[16] = {};                ///< 4 x 4, column-major (row r, column c at 4c + r), column 3 offsets
    lutData_t lutData;                          ///< the loaded 3D LUT of lutPath
};

/// What the user sets for one layer. Settings files, presets, history rows and project files store
/// this part: a new number needs a row in tmNumberSpecs (key, default, range, precision) and a row
/// in settingsFileFields() (with the version from which files carry it); a new flag or text a
/// default here and a row in settingsFileFields().
struct tmParameterPart_t {
    int32_t layer = -1;    ///< layer index 0..9 (the scratch record uses 0); not stored in files
    int32_t presetId = -1; ///< preset tile last loaded into this layer, -100 none; not stored
    double opacity = 1.0;  ///< layer opacity 0..1; not stored in files
    double sharpness = tmNumberDefault(tmNumber_t::sharpness);
    curveChannel_t curve[4];                           ///< tone curves: master, red, green, blue
    double gamma = tmNumberDefault(tmNumber_t::gamma); ///< the output tables use the power 1 / gamma
    double compression = tmNumberDefault(tmNumber_t::compression);
    double lcStrength = tmNumberDefault(tmNumber_t::lcStrength);
    double lcCompensation = tmNumberDefault(tmNumber_t::lcCompensation);
    double lcHighlights = tmNumberDefault(tmNumber_t::lcHighlights);
    double lcShadows = tmNumberDefault(tmNumber_t::lcShadows);
    double lcBlackness = tmNumberDefault(tmNumber_t::lcBlackness);
    double lcMicro = tmNumberDefault(tmNumber_t::lcMicro);
    double lcRange = tmNumberDefault(tmNumber_t::lcRange);
    double lcDetails = tmNumberDefault(tmNumber_t::lcDetails);
    double maskOpHighlights = tmNumberDefault(tmNumber_t::maskOpHighlights);
    double maskOpShadows = tmNumberDefault(tmNumber_t::maskOpShadows);
    bool autoClipping = true; ///< black and white points follow the clip percentages
    double blackClipPercent = tmNumberDefault(tmNumber_t::blackClipPercent); ///< requested percentage clipped to black
    double whiteClipPercent = tmNumberDefault(tmNumber_t::whiteClipPercent); ///< requested percentage clipped to white
    double blackClipPercentActual =
        tmNumberDefault(tmNumber_t::blackClipPercent); ///< percentage actually at or below the black point
    double whiteClipPercentActual =
        tmNumberDefault(tmNumber_t::whiteClipPercent); ///< percentage actually above the white point
    double blackPointValue = tmNumberDefault(tmNumber_t::blackPointValue); ///< level black point below whitePointValue
    double whitePointValue = tmNumberDefault(tmNumber_t::whitePointValue); ///< level white point
    double saturation = tmNumberDefault(tmNumber_t::saturation);           ///< 1 neutral
    double temperature = tmNumberDefault(tmNumber_t::temperature);         ///< 1 neutral
    double balance = tmNumberDefault(tmNumber_t::balance);                 ///< 1 neutral
    double tint = tmNumberDefault(tmNumber_t::tint);                       ///< 1 neutral
    double hue = tmNumberDefault(tmNumber_t::hue);                         ///< 1 neutral
    selKneePointList_t brightnessSelectivePoints;                          ///< 0..32 knees, brightness mode
    selKneePointList_t hueSelectivePoints;                                 ///< 0..32 knees, hue mode
    bool brightnessSelectiveOn = true; ///< set whenever brightnessSelectiveTable is rebuilt
    bool hueSelectiveOn = true;        ///< set whenever hueSelectiveTable is rebuilt
    bool saturationEnabled = true;     ///< copy of the colour saturation panel's switch
    bool colorAdjustEnabled = true;    ///< copy of the colour-adjust panel's switch
    double vignetteRoundness = tmNumberDefault(tmNumber_t::vignetteRoundness);
    double vignetteAmount = tmNumberDefault(tmNumber_t::vignetteAmount); ///< negative lightens
    double vignetteSmoothness = tmNumberDefault(tmNumber_t::vignetteSmoothness);
    double vignetteSize = tmNumberDefault(tmNumber_t::vignetteSize);
    bool vignetteEnabled = true;                                           ///< copy of the vignette panel's switch
    double vignetteCenterX = tmNumberDefault(tmNumber_t::vignetteCenterX); ///< fraction of the image width
    double vignetteCenterY = tmNumberDefault(tmNumber_t::vignetteCenterY); ///< fraction of the image height
    bool lutEnabled = true;                                                ///< copy of the LUT panel's switch
    QString lutPath;       ///< chosen LUT, relative to the import folder
    QString loadedLutPath; ///< the lutPath whose table the LUT block holds
    QString lutTitle;      ///< TITLE of the loaded LUT
    double lutOpacity = tmNumberDefault(tmNumber_t::lutOpacity);
};

/// The settings of one tone-mapping layer: derived part first, then parameters. Plain value type:
/// assignment copies the parameters and shares the derived buffers.
struct tmSettings_t : tmDerivedPart_t, tmParameterPart_t {
};

/// A free-standing record holding the default parameters, empty derived references and ready false.
tmSettings_t defaultSettings();

/// Copies the source's parameters into the target, keeping the target's derived part (tables and
/// LUT block) and layer; clears loadedLutPath so the LUT is read again, and sets ready false.
void copyToneMappingSettings(tmSettings_t *target, const tmSettings_t *source);

/// A batch task's "disable auto clip": no automatic clipping, the black and white points at the ends
/// of the range. The caller makes the tables again.
void disableAutoClipping(tmSettings_t *s);

#pragma once

#include "core/selKneePoints.h"
#include "tonemap/lut3d.h"
#include "ui/curveModel.h"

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
/// this part: a new field needs a default here and a row in settingsFileFields() (with the version
/// from which files carry it).
struct tmParameterPart_t {
    int32_t layer = -1;                           ///< layer index 0..9 (the scratch record uses 0); not stored in files
    int32_t presetId = -1;                        ///< preset tile last loaded into this layer, -100 none; not stored
    double opacity = 1.0;                         ///< layer opacity 0..1; not stored in files
    double sharpness = 0.3;                       ///< 0..1
    curveChannel_t curve[4];                      ///< tone curves: master, red, green, blue
    double gamma = 0.9;                           ///< 0.2..4; the output tables use the power 1 / gamma
    double compression = 1.4;                     ///< 0.2..4
    double lcStrength = 0.3;                      ///< 0..1
    double lcCompensation = 0.3;                  ///< 0..1
    double lcHighlights = 0.3;                    ///< 0..1
    double lcShadows = 0.3;                       ///< 0..1
    double lcBlackness = 0.3;                     ///< 0..1
    double lcMicro = 0.3;                         ///< 0..1
    double lcRange = 0.5;                         ///< 0..1
    double lcDetails = 0.0;                       ///< 0..1
    double maskOpHighlights = 0.3;                ///< 0..1
    double maskOpShadows = 0.3;                   ///< 0..1
    bool autoClipping = true;                     ///< black and white points follow the clip percentages
    double blackClipPercent = 0.1;                ///< requested percentage clipped to black, 0..99.9999
    double whiteClipPercent = 0.2;                ///< requested percentage clipped to white, 0..99.9999
    double blackClipPercentActual = 0.1;          ///< percentage actually at or below the black point
    double whiteClipPercentActual = 0.2;          ///< percentage actually above the white point
    double blackPointValue = 0.0;                 ///< level black point 0..1, below whitePointValue
    double whitePointValue = 1.0;                 ///< level white point 0..1
    double saturation = 1.0;                      ///< 0..2, 1 neutral
    double temperature = 1.0;                     ///< 0..2, 1 neutral
    double balance = 1.0;                         ///< 0..2, 1 neutral
    double tint = 1.0;                            ///< 0..2, 1 neutral
    double hue = 1.0;                             ///< 0..2, 1 neutral
    selKneePointList_t brightnessSelectivePoints; ///< 0..32 knees, brightness mode
    selKneePointList_t hueSelectivePoints;        ///< 0..32 knees, hue mode
    bool brightnessSelectiveOn = true;            ///< set whenever brightnessSelectiveTable is rebuilt
    bool hueSelectiveOn = true;                   ///< set whenever hueSelectiveTable is rebuilt
    bool saturationEnabled = true;                ///< copy of the colour saturation panel's switch
    bool colorAdjustEnabled = true;               ///< copy of the colour-adjust panel's switch
    double vignetteRoundness = 0.0;               ///< -1..1
    double vignetteAmount = 0.0;                  ///< -1..1, negative lightens
    double vignetteSmoothness = 1.0;              ///< 0..2
    double vignetteSize = 1.0;                    ///< 0..2
    bool vignetteEnabled = true;                  ///< copy of the vignette panel's switch
    double vignetteCenterX = 0.5;                 ///< fraction of the image width, 0..1
    double vignetteCenterY = 0.5;                 ///< fraction of the image height, 0..1
    bool lutEnabled = true;                       ///< copy of the LUT panel's switch
    QString lutPath;                              ///< chosen LUT, relative to the import folder
    QString loadedLutPath;                        ///< the lutPath whose table the LUT block holds
    QString lutTitle;                             ///< TITLE of the loaded LUT
    double lutOpacity = 1.0;                      ///< 0..1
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

#pragma once

#include <QStringList>

/// White-balance mode codes of the RAW options (stored as "LoadRAW/WhiteBalance").
enum rawWhiteBalanceMode_t {
    rawWbAsShot = 0,
    rawWbAutoWhole = 1,
    rawWbAutoSelection = 2,
    rawWbCameraMeasured = 10,
    rawWbCameraDaylight = 11,
    rawWbCameraShade = 12, ///< recorded but not offered
    rawWbCameraCloudy = 13,
    rawWbCameraTungsten = 14,
    rawWbCameraFluorescent = 15,
    rawWbCameraIncandescent = 16,
    rawWbCameraFlash = 17,
};

/// Everything the RAW options dialog contributes to a decoding argument list: its controls,
/// its copy of the photo's data and the three settings it reads. The dialog fills it on the
/// GUI thread; the list is then a pure function of it.
struct rawArgumentOptions_t {
    int whiteBalanceMode = rawWbAsShot; ///< one of rawWhiteBalanceMode_t
    double temperature = 1.0;           ///< "Temperature" slider value
    double tint = 1.0;                  ///< "Tint" slider value
    /// As-shot camera multipliers normalised to green: red/green, 1, blue/green.
    double cameraMultipliers[3] = {1.0, 1.0, 1.0};
    /// Camera white-balance levels (red, green, blue) per preset, indexed by mode code - 10
    /// (Measured, Daylight, Shade, Cloudy, Tungsten, Fluorescent, Incandescent, Flash); 0 = not recorded.
    int cameraLevels[8][3] = {};

    bool noiseFiltering = false;   ///< "Noise filtering" group checked
    double waveletDenoising = 0.0; ///< "Wavelet denoising" slider
    int medianFilter = 0;          ///< "Median filter" slider

    bool otherOptions = false;      ///< "Other options" group checked
    bool recoverHighlights = false; ///< "Recover highlights"
    bool autoBrightness = false;    ///< "Auto adjust brightness"
    double brightness = 1.0;        ///< "Brightness" slider

    int colorSpace = 1;    ///< data of the "Convert to" item: 1 sRGB .. 7 DCI-P3
    int samplePointX = -1; ///< preview pixel of the grey sample; negative = none
    int samplePointY = -1;
    int sampleSize = 40;      ///< side of the grey sample in preview pixels
    bool autoRotation = true; ///< the photo's "OptionsOnLoad/AutoRotation" import option

    bool colorManagement = true;      ///< "ColorManagement/Enabled"
    int demosaicAlgorithm = 4;        ///< "LoadRAW/DemnosaicAlgorithm"
    int demosaicAlgorithmPreview = 0; ///< "LoadRAW/DemnosaicAlgorithmPreview"
};

/// The dcraw-style argument list of a decode (without the caller's "-h" and path).
/// `subImageIndex` zero-based; `halfSize` for the dialog's preview; `live` while a slider is dragged.
/// `swatch` (may be null) receives the white-balance swatch colour, three values 0..1.
QStringList rawArguments(const rawArgumentOptions_t &options, int subImageIndex, bool halfSize, bool live,
                         double *swatch = nullptr);

/// The as-shot balance relative to green (red/green, 1, blue/green) that the Temperature and Tint
/// sliders scale: the camera's multipliers (LibRaw's cam_mul), or, when the camera recorded none
/// that can be used, the daylight multipliers (pre_mul), as LibRaw's "-w" itself falls back.
void asShotMultipliers(const double camera[3], const double daylight[3], double out[3]);

/// The "-o" value for a "Convert to" code (ACES 2065-1 is LibRaw's 6); the code itself otherwise.
int rawOutputColorValue(int colorSpaceCode);

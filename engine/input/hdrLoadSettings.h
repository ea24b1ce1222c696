#pragma once

#include <cstdint>

struct loadHdrSettings_t;

/// How a finished HDR image (Radiance RGBE, OpenEXR, 32-bit TIFF or JPEG XL) is taken in: the
/// colour space its values are in, the noise filter run on it once loaded, and whether it is a
/// 360-degree panorama whose left and right borders meet. The "load HDR image" dialog shows and
/// edits this value; the command line and a batch task fill it for a run without questions; the
/// probe and the loader read nothing else. Every number is within the range its control can show.
struct hdrLoadSettings_t {
    int32_t colorSpace = 0; ///< 0 as embedded, 1 sRGB, 2 Adobe RGB, 3 Wide Gamut, 4 Pro Photo, 5 ACES 2065-1, 6 ACEScg
    bool noiseFilter = true;
    int32_t noiseFilterStrength = 2; ///< 1..10
    int32_t noiseFilterSoftness = 2; ///< 1..10
    int32_t noiseFilterColors = 2;   ///< 1..10
    bool panoramaMode = false;
};

bool operator==(const hdrLoadSettings_t &a, const hdrLoadSettings_t &b);

/// The options the dialog opens with: the stored colour space and noise filter; the panorama box,
/// which is not stored, off.
hdrLoadSettings_t hdrLoadSettingsFromStored(const loadHdrSettings_t &stored);

/// Sets the noise filter; the three sliders run 1..10, and a value outside is filtered at the
/// nearest end.
void setHdrLoadNoise(hdrLoadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors);

/// Sets the colour space; the list holds 0..6, and any other number selects its first item.
void setHdrLoadColorSpace(hdrLoadSettings_t &s, int32_t colorSpace);

/// Writes the noise filter back into the stored choices, as an add of an HDR image does.
void storeHdrLoadNoise(loadHdrSettings_t &stored, const hdrLoadSettings_t &settings);

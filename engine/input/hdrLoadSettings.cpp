/*
 * Builds and edits the HDR load settings so that the numbers set here stay within their controls'
 * ranges. The two setters do the checking, and reading from the store goes through the same
 * checks; the write back covers the noise filter alone.
 */
#include "engine/input/hdrLoadSettings.h"

#include "engine/core/programOptionsSettings.h"

#include <algorithm>

namespace
{

/// The colour-space list holds 0..6; any other number selects its first item.
int32_t listedColorSpace(int32_t space)
{
    // 6 stays 6, while 7 and -1 both give 0 rather than the nearest entry.
    return space >= 0 && space <= 6 ? space : 0;
}

} // namespace

void setHdrLoadNoise(hdrLoadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors)
{
    s.noiseFilter = on;
    // Unlike the colour space, a slider value goes to the nearest end: 0 becomes 1 and 25 becomes
    // 10.
    s.noiseFilterStrength = std::clamp(strength, 1, 10);
    s.noiseFilterSoftness = std::clamp(softness, 1, 10);
    s.noiseFilterColors = std::clamp(colors, 1, 10);
}

bool operator==(const hdrLoadSettings_t &a, const hdrLoadSettings_t &b)
{
    return a.colorSpace == b.colorSpace && a.noiseFilter == b.noiseFilter &&
           a.noiseFilterStrength == b.noiseFilterStrength && a.noiseFilterSoftness == b.noiseFilterSoftness &&
           a.noiseFilterColors == b.noiseFilterColors && a.panoramaMode == b.panoramaMode;
}

hdrLoadSettings_t hdrLoadSettingsFromStored(const loadHdrSettings_t &stored)
{
    // The panorama flag keeps its default, false.
    hdrLoadSettings_t s;
    s.colorSpace = listedColorSpace(stored.colorSpace);
    setHdrLoadNoise(s, stored.noiseFilter, stored.noiseFilterStrength, stored.noiseFilterSoftness,
                    stored.noiseFilterColors);
    return s;
}

void setHdrLoadColorSpace(hdrLoadSettings_t &s, int32_t colorSpace)
{
    s.colorSpace = listedColorSpace(colorSpace);
}

// The stored colour space is left as it was.
void storeHdrLoadNoise(loadHdrSettings_t &stored, const hdrLoadSettings_t &settings)
{
    stored.noiseFilter = settings.noiseFilter;
    stored.noiseFilterStrength = settings.noiseFilterStrength;
    stored.noiseFilterSoftness = settings.noiseFilterSoftness;
    stored.noiseFilterColors = settings.noiseFilterColors;
}

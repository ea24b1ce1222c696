#pragma once

#include <QMutex>
#include <QString>
#include <lcms2.h>

#include <atomic>

/// The job's colour transforms from the photos' input profile to the display and to the four
/// output spaces, with the descriptions of the profiles they were made from. The nine transforms
/// form one set: either all of them are made and ready, or none is (a failed build leaves no
/// transform behind). Owns the transforms; deletes them when cleared or destroyed.
class colorTransforms
{
  public:
    colorTransforms() = default;
    ~colorTransforms();
    colorTransforms(const colorTransforms &) = delete;
    colorTransforms &operator=(const colorTransforms &) = delete;

    /// Replaces the set with transforms from input to display (both ways) and to the four output
    /// spaces. When one of them cannot be made, the set is made from the built-in sRGB profiles
    /// instead; false when that fails too, with no transform left.
    bool create(cmsHPROFILE input, cmsHPROFILE display, cmsHPROFILE srgb, cmsHPROFILE adobeRgb, cmsHPROFILE wideGamut,
                cmsHPROFILE proPhoto, cmsUInt32Number intent, cmsUInt32Number flags);
    /// Deletes every transform; none is ready afterwards.
    void clear();

    bool ready() const { return isReady.load(std::memory_order_acquire); }
    /// The input and display profiles describe the same space: the display needs no conversion.
    bool sameProfiles() const { return same; }

    cmsHTRANSFORM toDisplayRgb8() const { return handles[displayRgb8]; }
    cmsHTRANSFORM toDisplayRgba8() const { return handles[displayRgba8]; }
    cmsHTRANSFORM toDisplayRgba16() const { return handles[displayRgba16]; }
    cmsHTRANSFORM toDisplayBgra8() const { return handles[displayBgra8]; }
    cmsHTRANSFORM fromDisplayRgb8() const { return handles[fromDisplay]; }
    cmsHTRANSFORM toSrgb16() const { return handles[srgb16]; }
    cmsHTRANSFORM toAdobeRgb16() const { return handles[adobeRgb16]; }
    cmsHTRANSFORM toWideGamutRgb16() const { return handles[wideGamutRgb16]; }
    cmsHTRANSFORM toProPhotoRgb16() const { return handles[proPhotoRgb16]; }
    /// Where the two display transforms live, for a widget that reads them each time it paints
    /// and so follows every rebuild of the set.
    const cmsHTRANSFORM *toDisplayRgb8Slot() const { return &handles[displayRgb8]; }
    const cmsHTRANSFORM *fromDisplayRgb8Slot() const { return &handles[fromDisplay]; }

    /// Rich-text descriptions of the input and display profiles of the last build.
    const QString &inputProfileInfo() const { return inputInfo; }
    const QString &displayProfileInfo() const { return displayInfo; }

    /// Guards building the set and the input-profile records below, which the probe writes.
    QMutex mutex;
    /// Description of the first photo's input profile: every other photo must have the same.
    QString inputProfileDescription;
    /// Primaries of the HDR file probed last: red x, y, green x, y, blue x, y, white x, y; an input
    /// profile is made of them when its load options name no colour space.
    double hdrChromaticities[8] = {};
    bool hdrHasChromaticities = false;

  private:
    enum slot_t {
        displayRgb8,
        displayRgba8,
        displayRgba16,
        displayBgra8,
        fromDisplay,
        srgb16,
        adobeRgb16,
        wideGamutRgb16,
        proPhotoRgb16,
        slotCount
    };
    bool build(cmsHPROFILE input, cmsHPROFILE display, cmsHPROFILE srgb, cmsHPROFILE adobeRgb, cmsHPROFILE wideGamut,
               cmsHPROFILE proPhoto, cmsUInt32Number intent, cmsUInt32Number flags);
    void deleteAll();

    cmsHTRANSFORM handles[slotCount] = {};
    std::atomic<bool> isReady{false};
    bool same = false;
    QString inputInfo;
    QString displayInfo;
};

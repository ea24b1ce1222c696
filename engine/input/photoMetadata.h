#pragma once

#include <cstdint>
#include <cstring>

/// White-balance presets of photoMetadata_t::wbLevels, in record order.
enum photoWbPreset_t {
    wbAuto = 0,
    wbMeasured,
    wbDaylight,
    wbShade,
    wbCloudy,
    wbTungsten,
    wbFluorescent,
    wbIncandescent,
    wbFlash,
    wbPresetCount
};

/// The metadata of one photo as read through ExifTool. Stored whole (592 bytes) inside the
/// photo blocks of project files: a change of layout or size needs a new project-file version.
/// Texts are zero-terminated 8-bit (UTF-8) arrays.
struct photoMetadata_t {
    char fileName[256];    ///< file name without folder, UTF-8, at most 255 bytes
    char dateText[32];     ///< "Date/Time Original" as written, e.g. "2011:12:13 03:09:10"
    char exposureText[32]; ///< "Exposure Time" as written, e.g. "1/250" or "0.3"
    int32_t timestamp;     ///< capture time in seconds (32-bit, wraps; only differences are used); 0 without a date
    double aperture;       ///< "Aperture Value", f-number
    double exposure;       ///< exposure time in seconds
    double isoSpeed;       ///< "ISO"
    double bracketValue;   ///< EV
    int32_t imageWidth;
    int32_t imageHeight;
    bool bracketing; ///< the camera marked the photo as part of an exposure bracket
    int32_t bracketShotNumber;
    bool ownSoftware; ///< written by this program ("Software" contains "Lumetra")
    char aspectRatio[32];
    char historySoftwareAgent[64];
    int8_t alreadyApplied; ///< -1 unknown, 1 "True", 0 any other answer
    int8_t distortionAlreadyApplied;
    int8_t chromaticAberrationAlreadyApplied;
    int8_t vignetteAlreadyApplied;
    int32_t wbLevels[wbPresetCount][3]; ///< red, green, blue camera levels per preset; 0 when absent

    /// Every field zero, the four "already applied" flags -1.
    photoMetadata_t() { clear(); }
    void clear()
    {
        std::memset(static_cast<void *>(this), 0, sizeof *this);
        alreadyApplied = distortionAlreadyApplied = chromaticAberrationAlreadyApplied = vignetteAlreadyApplied = -1;
    }
};

static_assert(sizeof(photoMetadata_t) == 592, "photoMetadata_t is stored in project files");

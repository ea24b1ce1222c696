/*
 * Turns the RAW options into a dcraw-style argument list, one group of switches after another,
 * starting with white balance. The slider factors are multiplied by the green-relative camera
 * multipliers, the form asShotMultipliers produces, and each balance mode then decides whether
 * that product is used. The functions keep no state, so equal options give equal lists.
 */
#include "engine/input/rawArguments.h"

#include "engine/image/whiteBalance.h"

#include <algorithm>
#include <cmath>

namespace
{

QString numberText(double value)
{
    // Six significant digits in the C locale, trailing zeros dropped.
    return QString("%1").arg(value);
}

// Green is given twice because "-r" takes four multipliers, the last for the second green of the
// sensor pattern.
void appendMultipliers(QStringList &list, double r, double g, double b)
{
    list << "-r" << numberText(r) << numberText(g) << numberText(b) << numberText(g);
}

} // namespace

int rawOutputColorValue(int colorSpaceCode)
{
    return colorSpaceCode == 5 ? 6 : colorSpaceCode;
}

void asShotMultipliers(const double camera[3], const double daylight[3], double out[3])
{
    // Accepts null and demands three finite, positive values, which also makes the later division
    // by green valid.
    auto usable = [](const double *m) {
        return m && std::isfinite(m[0]) && std::isfinite(m[1]) && std::isfinite(m[2]) && m[0] > 0 && m[1] > 0 &&
               m[2] > 0;
    };
    // Cameras without a recorded balance leave cam_mul at -1 or 0; a ratio of those would make
    // every gain of the sliders negative or zero, and the decode black.
    const double *m = usable(camera) ? camera : usable(daylight) ? daylight : nullptr;
    // Multipliers of 2048, 1024, 1536 become 2, 1, 1.5. With neither set usable the result is
    // neutral.
    out[0] = m ? m[0] / m[1] : 1.0;
    out[1] = 1.0;
    out[2] = m ? m[2] / m[1] : 1.0;
}

QStringList rawArguments(const rawArgumentOptions_t &options, int subImageIndex, bool halfSize, bool live,
                         double *swatch)
{
    QStringList list;
    // The factors always follow the sliders, so a record cannot pair a warm temperature with
    // neutral multipliers.
    double f[3] = {1.0, 1.0, 1.0};
    temperatureTintToMultipliers(options.temperature, options.tint, f);
    if (swatch) {
        // Scales the largest factor to 1: 0.5, 1, 2 become 0.25, 0.5, 1. The swatch shows the
        // sliders alone, without the camera multipliers.
        const double m = std::max({f[0], f[1], f[2]});
        for (int c = 0; c < 3; ++c)
            swatch[c] = m > 0 ? f[c] / m : 0.0;
    }
    const double r = f[0] * options.cameraMultipliers[0];
    const double g = f[1] * options.cameraMultipliers[1];
    const double b = f[2] * options.cameraMultipliers[2];

    const int mode = options.whiteBalanceMode;
    if (mode == rawWbAsShot) {
        // With both sliders exactly neutral the decoder applies the recorded balance itself;
        // otherwise the product is spelled out.
        if (options.temperature == 1.0 && options.tint == 1.0)
            list << "-w";
        else
            appendMultipliers(list, r, g, b);
    } else if (mode == rawWbAutoWhole) {
        list << "-a";
    } else if (mode == rawWbAutoSelection) {
        if (options.samplePointX >= 0 && options.samplePointY >= 0) {
            // The point is a pixel of the half-size preview, so it is doubled, then moved by half
            // the side to get the top-left corner. Point 100,50 with size 40 gives "-A 180 80 40
            // 40".
            const int half = options.sampleSize / 2;
            list << "-A" << QString::number(2 * options.samplePointX - half)
                 << QString::number(2 * options.samplePointY - half) << QString::number(options.sampleSize)
                 << QString::number(options.sampleSize);
        } else {
            list << "-a";
        }
    } else if (mode >= rawWbCameraMeasured && mode <= rawWbCameraFlash) {
        // Mode codes start at 10, so Cloudy (13) reads row 3. Recorded levels are used without the
        // sliders; a red level of 0 means none were recorded, and the slider product takes their
        // place.
        const int *levels = options.cameraLevels[mode - rawWbCameraMeasured];
        if (levels[0] != 0)
            list << "-r" << QString::number(levels[0]) << QString::number(levels[1]) << QString::number(levels[2])
                 << QString::number(levels[1]);
        else
            appendMultipliers(list, r, g, b);
    }

    // Left out while a slider is dragged, so the live preview shows the picture without noise
    // filtering.
    if (options.noiseFiltering && !live) {
        list << "-n" << numberText(options.waveletDenoising * 35);
        if (options.medianFilter > 0)
            list << "-m" << QString::number(options.medianFilter);
    }

    // A half-size decode never gets "-o", so the chosen colour space affects full decodes only.
    if (halfSize)
        list << "-h";
    else if (options.colorManagement)
        list << "-o" << QString::number(rawOutputColorValue(options.colorSpace));

    if (!options.autoRotation)
        list << "-t"
             << "0";

    if (options.otherOptions) {
        if (options.recoverHighlights)
            list << "-H"
                 << "2"
                 << "-g"
                 << "5"
                 << "7";
        // Written with two significant digits, so 1.37 is passed as 1.4.
        if (options.brightness != 1.0)
            list << "-b" << QString::number(options.brightness, 'g', 2);
        if (!options.autoBrightness)
            list << "-W";
    } else {
        // With the group unchecked, automatic brightening is off whatever autoBrightness holds.
        list << "-W";
    }

    list << "-c";
    // The preview has its own demosaic setting, and only the full decode asks for 16-bit output
    // with "-6".
    if (halfSize)
        list << "-q" << QString::number(options.demosaicAlgorithmPreview);
    else
        list << "-q" << QString::number(options.demosaicAlgorithm) << "-6";
    list << "-s" << QString::number(subImageIndex);
    return list;
}

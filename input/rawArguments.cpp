/*
 * Turns the raw options into a list of command-line arguments, starting with white balance and
 * ending with the sub-image index. The slider factors are worked out once and feed both the
 * optional colour swatch and the multipliers. Half-size and live requests leave out some options,
 * so the same settings can give different lists.
 */
#include "input/rawArguments.h"

#include "image/whiteBalance.h"

#include <algorithm>

namespace
{

QString numberText(double value)
{
    // Six significant digits in the C locale, trailing zeros dropped.
    return QString("%1").arg(value);
}

// Green goes in twice because the option is given four values, in the order red, green, blue,
// green.
void appendMultipliers(QStringList &list, double r, double g, double b)
{
    list << "-r" << numberText(r) << numberText(g) << numberText(b) << numberText(g);
}

} // namespace

int rawOutputColorValue(int colorSpaceCode)
{
    return colorSpaceCode == 5 ? 6 : colorSpaceCode;
}

QStringList rawArguments(const rawArgumentOptions_t &options, int subImageIndex, bool halfSize, bool live,
                         double *swatch)
{
    QStringList list;
    // The factors always follow the sliders, so a record cannot pair a warm temperature with
    // neutral multipliers.
    double f[3] = {1.0, 1.0, 1.0};
    temperatureTintToMultipliers(options.temperature, options.tint, f);
    // The swatch takes the slider factors alone, before the camera multipliers, scaled so that the
    // largest is 1: 2, 1, 0.5 becomes 1, 0.5, 0.25.
    if (swatch) {
        const double m = std::max({f[0], f[1], f[2]});
        for (int c = 0; c < 3; ++c)
            swatch[c] = m > 0 ? f[c] / m : 0.0;
    }
    const double r = f[0] * options.cameraMultipliers[0];
    const double g = f[1] * options.cameraMultipliers[1];
    const double b = f[2] * options.cameraMultipliers[2];

    const int mode = options.whiteBalanceMode;
    if (mode == rawWbAsShot) {
        if (options.temperature == 1.0 && options.tint == 1.0)
            list << "-w";
        else
            appendMultipliers(list, r, g, b);
    } else if (mode == rawWbAutoWhole) {
        list << "-a";
    } else if (mode == rawWbAutoSelection) {
        // A negative coordinate falls back to the same argument as the whole-image mode. The point
        // is doubled but the size is not: point (100, 50) with size 32 gives -A 184 84 32 32.
        if (options.samplePointX >= 0 && options.samplePointY >= 0) {
            const int half = options.sampleSize / 2;
            list << "-A" << QString::number(2 * options.samplePointX - half)
                 << QString::number(2 * options.samplePointY - half) << QString::number(options.sampleSize)
                 << QString::number(options.sampleSize);
        } else {
            list << "-a";
        }
    } else if (mode >= rawWbCameraMeasured && mode <= rawWbCameraFlash) {
        // The mode serves as an index, so the camera modes must stay consecutive and in the order
        // of cameraLevels. A zero first level falls back to the multipliers.
        const int *levels = options.cameraLevels[mode - rawWbCameraMeasured];
        if (levels[0] != 0)
            list << "-r" << QString::number(levels[0]) << QString::number(levels[1]) << QString::number(levels[2])
                 << QString::number(levels[1]);
        else
            appendMultipliers(list, r, g, b);
    }

    if (options.noiseFiltering && !live) {
        list << "-n" << numberText(options.waveletDenoising * 35);
        if (options.medianFilter > 0)
            list << "-m" << QString::number(options.medianFilter);
    }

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
        // Two significant digits are kept, so 1.37 is passed as 1.4.
        if (options.brightness != 1.0)
            list << "-b" << QString::number(options.brightness, 'g', 2);
        if (!options.autoBrightness)
            list << "-W";
    } else {
        // autoBrightness counts only while otherOptions is set; without it, -W is passed
        // regardless.
        list << "-W";
    }

    list << "-c";
    if (halfSize)
        list << "-q" << QString::number(options.demosaicAlgorithmPreview);
    else
        list << "-q" << QString::number(options.demosaicAlgorithm) << "-6";
    list << "-s" << QString::number(subImageIndex);
    return list;
}

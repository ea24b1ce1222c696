/*
 * Formats exposure times, reads and writes colour profiles through memory buffers, and smooths
 * histograms. The functions are independent of one another and share no state. Both profile
 * functions leave file access to the file system helpers and hand Little CMS only bytes.
 */
#include "engine/core/sharedHelpers.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"

#include <cmath>
#include <memory>
#include <new>

QString exposureTimeText(double seconds, int numerator, int denominator)
{
    int decimals = 5;
    if (seconds >= 1)
        decimals = 1;
    else if (seconds >= 0.1)
        decimals = 2;
    else if (seconds >= 0.01)
        decimals = 3;
    else if (seconds >= 0.001)
        decimals = 4;

    // A numerator below the denominator keeps q at least 1. The division drops the remainder, so
    // 2/5 gives q = 2, and 1/2 is too far from 0.4 s: the result is "0.40 s".
    if (numerator > 0 && denominator > 0 && numerator < denominator) {
        const unsigned q = unsigned(denominator) / unsigned(numerator);
        const double reciprocal = 1.0 / q;
        if (reciprocal >= 0.95 * seconds && reciprocal <= 1.05 * seconds)
            return QString("%1/%2 s").arg(1).arg(q);
    }
    return QString("%1 s").arg(seconds, 0, 'f', decimals);
}

cmsHPROFILE loadIccProfile(const QString &path)
{
    // Profiles are small; a huge file is not one and must not be read into memory.
    QByteArray bytes;
    if (!readRegularFile(path, 256 * 1024 * 1024, bytes) || bytes.isEmpty())
        return nullptr;
    return cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
}

bool saveIccProfile(cmsHPROFILE profile, const QString &path)
{
    if (!profile)
        return false;
    cmsUInt32Number size = 0;
    // The call without a buffer only reports the size to allocate; the second one fills the
    // buffer.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return false;
    QByteArray bytes(int(size), Qt::Uninitialized);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return false;
    // Replaced in one step, so that a reader never meets half a profile.
    return replaceFileContents(path, bytes);
}

void smoothenHistogram(double *histogram)
{
    constexpr int radius = 32;
    std::unique_ptr<double[]> kernel(new (std::nothrow) double[2 * radius + 1]);
    // Kept apart from the input, since later bins still need their neighbours' unsmoothed values.
    std::unique_ptr<double[]> result(new (std::nothrow) double[histogramBins]);
    if (!kernel || !result) {
        logMessage("%s: memory allocation failed\n", "smoothenHistogram");
        return;
    }
    for (int k = 0; k <= 2 * radius; ++k)
        kernel[k] = std::exp(-double((k - radius) * (k - radius)) / 512.0);
    for (int j = 0; j < histogramBins; ++j) {
        double sum = 0;
        double weight = 0;
        for (int k = -radius; k <= radius; ++k) {
            const int bin = j + k;
            // Bin 0 averages only itself and the 32 bins above it; weight sums the same kernel
            // entries, so it stays above zero.
            if (bin < 0 || bin >= histogramBins)
                continue;
            sum += kernel[k + radius] * histogram[bin];
            weight += kernel[k + radius];
        }
        result[j] = sum / weight;
    }
    for (int j = 0; j < histogramBins; ++j)
        histogram[j] = result[j];
}

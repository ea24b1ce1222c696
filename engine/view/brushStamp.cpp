/*
 * Turns a brush's radius, hardness and softness into a square of coverage bytes. A fill function
 * first tabulates coverage against distance in eighths of a pixel; fillFromProfile then looks up
 * each pixel's distance in that table. allocateStamp must come before either fill function.
 */
#include "engine/view/brushStamp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Samples the profile (one entry per eighth of a pixel) at every stamp pixel.
void fillFromProfile(brushStamp_t &stamp, const std::vector<double> &profile, bool squareShape)
{
    const int32_t r = stamp.radius, w = stamp.width;
    if (!stamp.data || w != 2 * r + 1)
        return;
    for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dx = -r; dx <= r; ++dx) {
            double d;
            if (squareShape && r > 0) {
                const double u = double(dx) / r, v = double(dy) / r;
                // Together the root and the power raise u^10 + v^10 to 0.15. On an axis the edge
                // stays at r and halfway out gives 0.35 r; a corner gives 1.11 r, past the table's
                // end.
                d = r * std::pow(std::sqrt(std::pow(u, 10) + std::pow(v, 10)), 0.3);
            } else {
                d = std::sqrt(double(dx) * dx + double(dy) * dy);
            }
            // Distances beyond the radius share the last entry, which both fill functions leave at
            // 0.
            const int64_t at = std::min<int64_t>(8 * int64_t(r), int64_t(8.0 * d + 0.5));
            const double value = std::trunc(255.0 * profile[size_t(at)]);
            stamp.data[(dy + r) * w + (dx + r)] = uint8_t(std::min(255.0, value));
        }
    }
}
} // namespace

bool allocateStamp(brushStamp_t &stamp, int32_t radius)
{
    freeStamp(stamp);
    radius = std::max(0, radius);
    const int32_t width = 2 * radius + 1;
    auto *data = static_cast<uint8_t *>(std::calloc(size_t(width) * size_t(width), 1));
    if (!data)
        return false;
    stamp.data = data;
    stamp.radius = radius;
    stamp.width = width;
    return true;
}

void freeStamp(brushStamp_t &stamp)
{
    std::free(stamp.data);
    stamp.data = nullptr;
    stamp.radius = 0;
    stamp.width = 1;
}

void makeBrush(brushStamp_t &a, brushStamp_t &b, double hardness, double softness, bool squareShape)
{
    for (brushStamp_t *stamp : {&a, &b}) {
        stamp->softness = softness;
        stamp->squareShape = squareShape;
        const int32_t r = stamp->radius;
        std::vector<double> profile(size_t(8 * r + 1), 0.0);
        // Radius 10 and hardness 0.5 give g = 40 entries, a core of 5 pixels. Past g, i - g is at
        // least 1, so a softness of 0 yields exp(-infinity) = 0, a hard edge.
        const int64_t g = int64_t(8.0 * r * hardness);
        const double sigma = r * softness;
        for (int32_t i = 0; i < 8 * r; ++i)
            profile[size_t(i)] = i <= g ? 1.0 : std::exp(-double(i - g) * (i - g) / (128.0 * sigma * sigma));
        fillFromProfile(*stamp, profile, squareShape);
    }
}

void makeHealingStamp(brushStamp_t &stamp, double smoothness)
{
    const int32_t r = stamp.radius;
    std::vector<double> profile(size_t(8 * r + 1), 0.0);
    // Radius 10 and smoothness 0.5 give 38 entries, a core of 4.75 pixels.
    const int64_t D = int64_t(7.6 * r * (1.0 - smoothness));
    const double sigma = smoothness * r;
    for (int32_t i = 0; i < 8 * r; ++i)
        profile[size_t(i)] = i <= D ? 1.0 : std::exp(-0.125 * double(i - D) * (i - D) / (sigma * sigma));
    stamp.softness = smoothness;
    stamp.squareShape = false;
    fillFromProfile(stamp, profile, false);
}

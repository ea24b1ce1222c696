/*
 * Builds the per-photo tables that turn a 16-bit sample value into a merge weight, and finds the
 * EV order and the index range that go with them. trueHdrWeightLimits yields two limits in the
 * form makeWeightTable takes, while the Smart Merge table is shaped by EVs alone. The functions
 * keep no state and write through the caller's pointers, so a table needs room for hdrTableSize
 * doubles.
 */
#include "engine/hdr/weightTables.h"

#include "engine/image/hdrWeights.h"
#include "engine/image/imageInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int halfRange = 32768;
constexpr double ln2 = 0.6931471805599453;
} // namespace

void makeWeightTable(double *table, int type, double minw, double maxw)
{
    const double m = minw, M = maxw;
    switch (type) {
    case 0:
        std::fill(table, table + hdrTableSize, 1.0);
        break;
    case 1:
        // With both limits 0 the weight is full from index 4096 to 57344. With m = 0.5, index 3072
        // gives v = 0.75 and a weight of 0.5.
        for (int i = 0; i < hdrTableSize; ++i) {
            double v = i < halfRange ? i / 4096.0 : (65536 - i) / 8192.0;
            v = std::min(v, 1.0);
            if (i < halfRange)
                v = v < m ? 0.0 : (v - m) / (1.0 - m);
            else
                v = v < M ? 0.01 : (v - M) / (1.0 - M);
            table[i] = std::min(v, 1.0);
        }
        break;
    case 2:
        // The 0.01 floor keeps the whole bright half above 0, so index 65535 still counts.
        for (int i = 0; i < hdrTableSize; ++i) {
            double v = i < halfRange ? i / 32768.0 : (65536 - i) / 32768.0;
            if (i < halfRange)
                v = v < m ? 0.0 : (v - m) / (1.0 - m);
            else
                v = v >= M ? std::max((v - M) / (1.0 - M), 0.01) : 0.01;
            table[i] = std::min(v, 1.0);
        }
        break;
    case 3: {
        for (int i = 0; i < hdrTableSize; ++i) {
            double v = i < halfRange ? i / 32768.0 : (65536 - i) / 32768.0;
            if (i < halfRange)
                v = v < m ? 0.0 : v - m;
            else
                v = v < M ? 0.01 : v - M;
            table[i] = v;
        }
        // m is at most 0.5, so the peak entry stays well above 0.
        const double peak = table[halfRange - 1];
        // Measured against the peak, the dark half reaches full weight at nine tenths and the
        // bright half at one tenth.
        for (int i = 0; i < hdrTableSize; ++i) {
            double v = table[i] / peak;
            v *= i < halfRange ? 1.1111111111111112 : 10.0;
            table[i] = std::min(v, 1.0);
        }
        break;
    }
    default:
        break;
    }
}

void makeReferenceWeightTable(double *table)
{
    makeWeightTable(table, 2, 0.0, 0.0);
}

// Dividing by ln2 turns natural-log differences into stops: 3 stops below the midpoint of evlMax
// and evlMean give minw 0.3, and 3 stops above the midpoint of evlMin and evlMean give maxw 0.15.
void trueHdrWeightLimits(double evl, double evlMin, double evlMax, double evlMean, double *minw, double *maxw)
{
    *minw = std::clamp(0.1 * ((evlMax + evlMean) / 2.0 - evl) / ln2, 0.0, 0.5);
    *maxw = std::clamp(0.05 * (evl - (evlMin + evlMean) / 2.0) / ln2, 0.0, 0.25);
}

void makeSmartMergeWeightTable(double *table, float evTop, float evBottom, double ev)
{
    const float mid = 0.5f * evTop + 0.5f * evBottom;
    // The small addend keeps the divisor above 0 when evTop equals evBottom.
    const float span = (evTop - evBottom) + 0.0001f;
    const float half = span * 0.5f;
    // With evTop 2 and evBottom -2, an ev of 2 peaks at index 0, 0 at 32768 and -2 at 65535.
    double peakValue = std::trunc(32768.0 - 32768.0 * (ev - double(mid)) / double(half));
    const int peak = int(std::clamp(peakValue, 0.0, 65535.0));
    const double rise = peak > 0 ? 1.0 / peak : 0.0;
    for (int i = 0; i < peak; ++i)
        table[i] = i * rise;
    for (int i = peak; i < hdrTableSize; ++i)
        table[i] = (65535 - i) / double(65536 - peak);
}

void weightIndexRange(const double *table, uint16_t *first, uint16_t *last)
{
    *first = 0;
    *last = 65535;
    for (int i = 0; i < hdrTableSize; ++i)
        if (table[i] > 0.0) {
            *first = uint16_t(i);
            break;
        }
    for (int i = hdrTableSize - 1; i >= 0; --i)
        if (table[i] > 0.0) {
            *last = uint16_t(i);
            break;
        }
}

std::vector<int> usedPhotosByEv(const QList<imageInfo_t *> &photos)
{
    std::vector<int> order;
    std::vector<float> ev;
    for (int i = 0; i < photos.size(); ++i)
        if (photos[i]->used) {
            order.push_back(i);
            ev.push_back(float(photos[i]->ev));
        }
    // The <= also swaps equal EVs, which is what reverses them: three equal photos 0, 1, 2 come
    // out as 2, 1, 0.
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t k = i + 1; k < order.size(); ++k)
            if (ev[i] <= ev[k]) {
                std::swap(ev[i], ev[k]);
                std::swap(order[i], order[k]);
            }
    return order;
}

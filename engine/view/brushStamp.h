#pragma once

#include <cstdint>

/// A soft round or square-ish brush stamp: width x width bytes (0..255), row-major, width = 2 x
/// radius + 1. The owner of the record allocates and frees data (see allocateStamp).
struct brushStamp_t {
    uint8_t *data = nullptr;
    int32_t radius = 0; ///< pixels of the buffer the stamp is applied to
    int32_t width = 1;  ///< 2 x radius + 1, also the row stride
    double softness = 0.0;
    bool squareShape = false;
};

/// Frees the stamp's bytes and sets radius (negative counts as 0), width and zero-filled bytes;
/// false (stamp left empty) when memory runs out.
bool allocateStamp(brushStamp_t &stamp, int32_t radius);

/// Frees the stamp's bytes; the record becomes an empty stamp of radius 0.
void freeStamp(brushStamp_t &stamp);

/// Fills two stamps whose radius, width and data the caller has set: a flat core of radius x
/// hardness, then a Gaussian edge of standard deviation radius x softness, cut to zero at the
/// radius. squareShape measures distance with a superellipse. Stores softness and squareShape
/// into both. A stamp of radius 0 is one byte of 0.
void makeBrush(brushStamp_t &a, brushStamp_t &b, double hardness, double softness, bool squareShape);

/// Fills one circular stamp of the healing brush: a flat core of 0.95 x radius x (1 - smoothness),
/// then a Gaussian edge of standard deviation radius x smoothness / 4.
void makeHealingStamp(brushStamp_t &stamp, double smoothness);

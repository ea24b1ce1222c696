#pragma once

#include <atomic>
#include <cstdint>

class roadCancelToken;

// The response curve of True HDR (one degree-5 polynomial for R, G and B in the sample fraction),
// its recovery from sample pixels of the photos, and the photos' exposure fixes.

/// Photos of a list, at most.
constexpr int maxMergePhotos = 200;
/// Sample rows that the curve recovery uses, at most.
constexpr int maxCurveSamples = 1024;

/// Sum of c[k] x^k over the six coefficients.
double responsePolynomialValue(const double *coefficients, double x);

/// Writes the curve of the six coefficients into three 65,536-entry tables (x = i / 65535; entries
/// that are not above 0 become 0.001).
void writeResponseCurve(const double *coefficients, double *const tables[3]);

/// Writes the identity (i / 65536) into three 65,536-entry tables: for linear data.
void writeIdentityResponseCurve(double *const tables[3]);

/// 16-bit luminance 0.3086 R + 0.6094 G + 0.082 B of one RGB pixel, truncated.
uint32_t luminance16(const uint16_t *rgb);

/// Grid search around the standard polynomial: 10,000 candidates, each monotone over 256 points,
/// scored on rows x photoCount sample bytes by the smallest error of a single included photo.
/// exposure holds exp(evl) per photo. Candidates are passed over once cancel is cancelled.
/// coefficients receives the best candidate (the standard one when none was scored), steps its six
/// step numbers (the first and last always 0). Returns false when no candidate was scored.
bool searchResponsePolynomial(const uint8_t *samples, int photoCount, int rows, const double *exposure,
                              const bool *included, const roadCancelToken *cancel, double coefficients[6],
                              int steps[6]);

/// Exposure fix of each photo (natural log) measured on the previews against the reference photo:
/// the median-ish bin of the photo's radiance histogram over the reference's. previews: 16-bit RGB
/// per photo of pixels each; evl per photo; included per photo (others get 0). fixes receives one
/// value per photo.
void measureExposureFixes(const double *coefficients, const uint16_t *const *previews, int64_t pixels,
                          const double *evl, const bool *included, int photoCount, int reference, double *fixes);

/// Pair deviation of one pixel, 0..1: the largest normalised difference of the square roots of the
/// photos' radiances over every pair of photos, damped near clipping by the reference weight table.
/// rgb: per photo its three samples; factor: per photo the exposure factor; evl: per photo.
double pairDeviation(int count, const uint16_t *const *rgb, const double *factor, const double *evl,
                     const double *const curves[3], const double *referenceWeights);

#pragma once

/// Number of rows of the built-in kelvin table (3500 K to 15600 K in 100 K steps).
constexpr int kelvinTableRows = 122;

/// Row i of the built-in kelvin table (the light of 3500 + 100 i K): chromaticity x, y and
/// R, G, B with the largest 1. Null outside 0..kelvinTableRows-1.
const float *kelvinTableRow(int i);

/// Colour of a light of the given temperature (kelvin, 3500..15500) from the built-in table,
/// normalised so that 6500 K gives (1, 1, 1); out gets R, G, B. False when kelvin had to be clamped.
bool temperatureToRgb(double kelvin, double out[3]);

/// Gains R, G, B (relative to blue) for a temperature setting and a tint setting, both around
/// 1.0 (1, 1 is neutral; setting 0 is 3000 K, 2 is 15500 K; a higher tint lowers the green gain).
/// Does nothing when out is null.
void temperatureTintToMultipliers(double temperature, double tint, double *out);

/// Temperature and tint settings that make the sampled colour (R, G, B) neutral; 1 and 1 when
/// any channel is 0.
void whiteBalanceFromSample(const double sample[3], double &temperature, double &tint);

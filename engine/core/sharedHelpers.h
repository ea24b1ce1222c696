#pragma once

#include <QString>
#include <lcms2.h>

/// Number of bins of the histograms that smoothenHistogram works on.
constexpr int histogramBins = 4096;

/// Exposure time as shown to the user: "1/q s" when the EXIF fraction numerator/denominator
/// (numerator below denominator) is within 5 % of seconds, else seconds with 1 to 5 decimals.
QString exposureTimeText(double seconds, int numerator, int denominator);

/// Reads an ICC profile file through Little CMS; null on failure. The caller closes the handle.
cmsHPROFILE loadIccProfile(const QString &path);

/// Writes the profile to the file; true only when all of it was written and the file closed cleanly.
bool saveIccProfile(cmsHPROFILE profile, const QString &path);

/// Smooths a histogram of histogramBins doubles in place with a Gaussian of 16 bins standard
/// deviation cut at ±32 bins, renormalised at both ends so that a constant histogram stays constant.
void smoothenHistogram(double *histogram);

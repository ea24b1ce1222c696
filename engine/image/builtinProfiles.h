#pragma once

#include <QString>
#include <QStringList>
#include <lcms2.h>

// The seven RGB colour spaces the program knows by number: 1 sRGB, 2 Adobe RGB, 3 Wide Gamut RGB,
// 4 ProPhoto RGB, 5 ACES 2065-1, 6 ACEScg, 7 DCI-P3; any other number means sRGB.

/// Chromaticities of a space: red x, red y, green x, green y, blue x, blue y, white x, white y.
struct colorSpacePrimaries_t {
    double v[8];
};

/// Fills the primaries (skipped when null) and the gamma (skipped when null) of space.
void colorSpacePrimaries(int space, colorSpacePrimaries_t *primaries, double *gamma);

/// An RGB profile of space with its gamma, or with gamma 1.0 when linear; null when Little CMS fails.
/// The caller closes it.
cmsHPROFILE createRgbProfile(int space, bool linear);

/// createRgbProfile(space, true).
cmsHPROFILE createLinearRgbProfile(int space);

/// File name of a built-in profile by display-profile code (1 "sRGB.icm" .. 5 "DCI-P3.icc"); empty otherwise.
QString displayProfileFileName(int code);

/// File name of a built-in profile by input-profile index (1 "sRGB.icm" .. 7 "DCI-P3.icc"); empty otherwise.
QString inputProfileFileName(int index);

/// The application's profile folder, application folder + "/color profiles" unless set.
QString colorProfileFolder();
/// Points the profile folder elsewhere (tests); an empty text restores the default.
void setColorProfileFolder(const QString &folder);

/// The user's own profile folder, used when the application's cannot be written: the user's local
/// data folder + "/color profiles" unless set.
QString userColorProfileFolder();
/// Points the user's profile folder elsewhere (tests); an empty text restores the default.
void setUserColorProfileFolder(const QString &folder);

/// File names of every built-in profile (the seven input spaces, Apple RGB and ColorMatch RGB).
QStringList builtinProfileFileNames();

/// Writes the built-in profile of that file name to path; false for another name or a failed write.
bool writeBuiltinProfile(const QString &fileName, const QString &path);

/// Full path of a built-in profile file. The build writes them into the profile folder; when one is
/// missing there it is taken from the user's profile folder, or made from the built-in primaries and
/// gammas in the profile folder if that can be written, else in the user's. The profile-folder path
/// is returned when the file could not be made, so that opening it reports the failure.
QString builtinProfilePath(const QString &fileName);

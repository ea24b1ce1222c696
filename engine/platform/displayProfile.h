#pragma once

#include <QByteArray>
#include <QString>

/// Path of the ICC profile file of the display, or empty when the system reports none.
/// Stands in for the Windows display query (GetDC plus GetICMProfileA): under X11 the profile travels as
/// the root window's "_ICC_PROFILE" property; its bytes are kept in a file of the user's cache folder
/// so that callers get a path as on Windows (see cacheDisplayProfile).
QString displayIccProfilePath();

/// Keeps the display profile's bytes in `folder` as "display-<digest of the bytes>.icc" and returns
/// that path, so that a changed profile has a new path. Every other cached display profile is
/// removed; with empty bytes (the property is gone) all of them are, and the result is empty.
QString cacheDisplayProfile(const QByteArray &profile, const QString &folder);

#pragma once

#include <QString>

/// Path of the ICC profile file of the display, or empty when the system reports none.
/// Stands in for the Windows display query (GetDC plus GetICMProfileA): under X11 the profile travels as
/// the root window's "_ICC_PROFILE" property; its bytes are kept in a file of the user's cache folder
/// (rewritten only when they change) so that callers get a path as on Windows.
QString displayIccProfilePath();

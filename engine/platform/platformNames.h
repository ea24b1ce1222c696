#pragma once

#include <QString>

// Names of the platform the program runs on, for texts that the user reads or that are written
// into files, so that no text names another system's tools.

/// The operating system's family name as written into the EXIF software tag ("Linux").
QString platformName();
/// What the desktop's file browser is called in menu texts ("file manager").
QString fileManagerName();

#pragma once

// The codec libraries that are opened on first use (see engine/platform/lazyLibrary.h): libheif for HEIC,
// HEIF and AVIF, libjxl and its thread runners for JPEG XL, libtiff for TIFF results, and this
// program's OpenEXR module (openExrModule.h). Their functions are called by their usual names; the
// stand-ins in heifLibrary.cpp, jxlLibrary.cpp, tiffLibrary.cpp and openExrLibrary.cpp forward them.

#include "engine/platform/lazyLibrary.h"

lazyLibrary &heifLibrary();
lazyLibrary &jxlLibrary();
lazyLibrary &jxlThreadsLibrary();
lazyLibrary &tiffLibrary();
lazyLibrary &openExrLibrary();

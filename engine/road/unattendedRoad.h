#pragma once

struct startupParams_t;

/// Whether the road without a window does the whole of this unattended run: "--auto --hide" on a
/// photo or a bracket of photos of 8 or 16 bits (JPEG, PNG, BMP, TIFF, JPEG 2000, JPEG XL, HEIF,
/// AVIF), of camera RAW photos or of FITS images, or on a finished HDR image (Radiance RGBE,
/// OpenEXR, float TIFF or JPEG XL), for a plug-in host too. Every other run still goes through the
/// main window.
bool unattendedRoadCovers(const startupParams_t &params);

/// Runs the road of "--auto --hide" without any window: the settings file checked, the starting
/// tone-mapping settings, the merge as the command line and the stored choices say, the result
/// named and saved as the main window's automatic save does, and for a plug-in host the callback
/// file written at the end, as the main window writes it when it closes. Messages go where an
/// unattended run sends them (standard error, the debug log); returns the process's exit status
/// (unattendedExit_t). Needs the settings store and the program's components in place.
int runUnattendedRoad(const startupParams_t &params);

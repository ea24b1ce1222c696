#pragma once

#include "engine/road/roadSettings.h"

#include <QString>
#include <QStringList>

/// What an automatic run is asked to do, with a window or without. The program fills it from its
/// command line ("--auto", for a plug-in host too); the run reads nothing else.
struct unattendedRequest_t {
    QStringList inputPhotos;
    /// The tone-mapping settings file the run must use; empty: the starting settings the options
    /// name.
    QString settingsPath;
    /// The merge as the run names it over the stored choices, with the HDR file beside it and
    /// whether the run ends with the HDR image (noToneMapping); the road adds the HDR file's colour
    /// space and the tone-mapping settings.
    roadSettings_t merge;
    /// The picture's file when the run names it; empty: the automatic name, in outputFolder or,
    /// without one, beside the photos, with the extension of outputFormat.
    QString givenOutputPath;
    QString outputFolder;
    /// The picture's format, whatever the suffix of a given name (one of no result format gives
    /// JPEG, under the name as given).
    outputFormat_t outputFormat = outputFormat_t::jpeg;
    /// Bits per channel the command line asks of the picture: 8, 16 (TIFF, JPEG 2000, JPEG XL) or 10
    /// (HEIC); a depth the format does not have gives 8 bits.
    int32_t bitsPerChannel = 8;
    int32_t outputColorSpace = 1; ///< 0 as the photos, 1 sRGB, 2 Adobe RGB, 3 Wide Gamut, 4 ProPhoto
    int32_t resizeLongEdge = 0;   ///< 0 keeps the picture's size
    /// A plug-in host's run: the host's folder learns at the end which picture to import.
    bool plugin = false;
    QString pluginFolder;
};

/// Whether the road without a window can take these inputs: a photo or a bracket of photos of 8 or
/// 16 bits (JPEG, PNG, BMP, TIFF, JPEG 2000, JPEG XL, HEIF, AVIF), of camera RAW photos or of FITS
/// images, a finished HDR image (Radiance RGBE, OpenEXR, float TIFF or JPEG XL), or a project file
/// among them. Every other run still goes through the main window.
bool unattendedRoadTakes(const QStringList &inputPhotos);

/// Runs "--auto --hide" without any window: the settings file checked, the project made, the
/// automatic run (automaticRun) with the unattended reporter, and for a plug-in host the callback
/// file written at the end, as the main window writes it when it closes. Messages go where an
/// unattended run sends them (standard error, the debug log); returns the process's exit status
/// (unattendedExit_t). Needs the settings store and the program's components in place.
int runUnattendedRoad(const unattendedRequest_t &request);

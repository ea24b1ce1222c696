#pragma once

#include "input/exifInfo.h"

#include <QString>

/// The camera values of a JPEG file: walks its marker sections up to the start of scan and parses
/// every "Exif" APP1 section into info (which is not cleared first). True when the walk reached
/// the start of scan, with or without EXIF data.
bool getExifFromJPEG(const QString &path, exifInfo_t *info);

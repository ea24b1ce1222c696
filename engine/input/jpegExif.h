#pragma once

#include "engine/input/exifInfo.h"

#include <QByteArray>
#include <QString>

/// The camera values of a JPEG file: walks its marker sections up to the start of scan and parses
/// every "Exif" APP1 section into info (which is not cleared first). True when the walk reached
/// the start of scan, with or without EXIF data.
bool getExifFromJPEG(const QString &path, exifInfo_t *info);

/// The ICC profile a JPEG file carries in its "ICC_PROFILE" APP2 sections, joined in the order of
/// their sequence numbers: the bytes ExifTool extracts from such a file. Empty when the file has
/// none, cannot be read, is no JPEG file, or its sections do not make one whole profile (a number
/// missing, given twice or out of range, counts that disagree). With none: set to true only when
/// every section before the image data was read and the file surely carries no profile, neither in
/// APP2 nor in a Photoshop (APP13) section, where ExifTool would look too.
QByteArray iccProfileFromJPEG(const QString &path, bool *none = nullptr);

#pragma once

#include "engine/core/filePaths.h"
#include "engine/input/photoMetadata.h"

#include <QString>
#include <QStringList>

class exiftoolDaemon;

/// Reads a photo's camera values through the resident ExifTool into metadata. Only the kinds
/// kindJpeg, kindTiff, kindRaw, kindJpeg2000, kindHeif and kindAvif are queried. True when ExifTool answered, even with
/// no values; false for other kinds (only fileName is set then) and when the command failed (the defaults are left in
/// the record).
bool getExifWithExiftool(exiftoolDaemon *daemon, const QString &path, inputFileKind_t fileKind,
                         photoMetadata_t &metadata, bool withWbLevels);

/// The arguments of the query for one photo (the file name made absolute).
QStringList exiftoolMetadataArguments(const QString &path, bool withWbLevels);

/// Fills metadata from ExifTool's reply lines ("Tag Name : value"); missing or malformed
/// values leave their fields as they were. Derives exposure, bracketing and timestamp.
void parseExiftoolMetadataReply(const QStringList &reply, photoMetadata_t &metadata);

/// Seconds of "YYYY:MM:DD hh:mm:ss" counted from the Julian day number, wrapped to 32 bits;
/// 0 for an empty text. Only differences between two photos are meaningful.
int32_t exiftoolTimestamp(const char *dateText);

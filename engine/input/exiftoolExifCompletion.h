#pragma once

#include "engine/input/exifInfo.h"

#include <QString>
#include <QStringList>

class exiftoolDaemon;

// Photos whose own EXIF lacks exposure values (or whose format the program's EXIF parser does not
// read) are completed from ExifTool's reading of the maker notes when they have loaded.

/// The values the completion reply gave; the defaults stand for lines that did not come.
struct exifCompletionValues_t {
    int iso = 100;
    char exposureTimeText[32] = {};
    float fNumber = 1.0f;
    float flashExposureComp = 0.0f;
};

/// Kinds whose metadata ExifTool reads but the program's own parser does not: JPEG 2000, HEIC/HEIF,
/// AVIF and JPEG XL. They are always completed, with model, date and focal lengths too.
bool exifCompletionAlwaysNeeded(int fileKind);

/// True when a loaded photo of that kind is to be completed: JPEG, TIFF and RAW photos with a camera
/// make and a date but a zero ISO, f-number, flash compensation or exposure time, and the kinds of
/// exifCompletionAlwaysNeeded.
bool exifCompletionNeeded(const exifInfo_t &exif, int fileKind);

/// The ExifTool arguments of the completion of the file at path.
QStringList exifCompletionArguments(const QString &path, int fileKind);

/// Seconds of an exposure-time text: "a/b" as a / b (false for b = 0), else a decimal number.
bool exposureTextSeconds(const char *text, double *seconds);

/// Reads the completion reply (ExifTool's "Tag Name : value" lines; nothing happens for an empty
/// reply): for the always-completed kinds model, date and focal lengths go straight into exif; then
/// only zero values among ISO, exposure time, f-number and flash compensation are filled. Returns the
/// values read, for the log.
exifCompletionValues_t applyExifCompletionReply(const QStringList &reply, int fileKind, exifInfo_t &exif);

/// Queues on the daemon (exiftoolDaemon::readAhead) what the steps after a photo's loading will ask
/// ExifTool about it: the completion when exifCompletionNeeded, and the camera and lens when the
/// photo is one to merge (withLens). path is the file itself, without a sub-image number.
void readPhotoMetadataAhead(exiftoolDaemon *daemon, const QString &path, int fileKind, const exifInfo_t &exif,
                            bool withLens);

/// The completion of one loaded photo when exifCompletionNeeded: runs the query on the resident
/// ExifTool (70 polls) and applies its reply. True when a reply came.
bool completeExifWithExiftool(exiftoolDaemon *daemon, const QString &path, int fileKind, exifInfo_t &exif);

/*
 * Fills gaps in a loaded photo's EXIF values from ExifTool's reading of the file. The query can go
 * out twice with the same argument list: readPhotoMetadataAhead queues it early, and
 * completeExifWithExiftool later executes it, so that the daemon can answer from a reply it
 * already holds. exifCompletionNeeded decides for both whether to ask, and
 * applyExifCompletionReply merges the reply lines into exif. Nothing is kept here between calls;
 * the state lives in the caller's exif and in the daemon.
 */
#include "engine/input/exiftoolExifCompletion.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/input/exiftoolDaemon.h"

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Reads "a/b" as a fraction and anything else as a decimal number (ExifTool writes flash
// compensation as "-2/3" on some cameras).
bool readNumber(const char *text, double *value)
{
    double numerator = 0.0, denominator = 0.0;
    char slash = 0;
    // The %c takes whatever follows the first number, so only a real slash makes a fraction:
    // "-2/3" gives about -0.667, while "0.5" yields one item and falls through to the decimal
    // reading.
    if (std::sscanf(text, "%lf%c%lf", &numerator, &slash, &denominator) == 3 && slash == '/') {
        if (denominator == 0.0)
            return false;
        *value = numerator / denominator;
        return true;
    }
    return std::sscanf(text, "%lf", value) == 1;
}

// Copies the value after ": " into a fixed text, cut at a whole UTF-8 character.
template <size_t N> void storeValue(char (&target)[N], const char *value)
{
    const char *end = value;
    while (*end && *end != '\n' && *end != '\r')
        ++end;
    size_t length = std::min(size_t(end - value), N - 1);
    // If the first byte left out is a continuation byte (10xxxxxx), the cut lies inside a
    // character, so it moves back to that character's start. A text that fits skips the loop.
    while (length > 0 && length < size_t(end - value) && (uchar(value[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(target, value, length);
    target[length] = 0;
}

} // namespace

bool exifCompletionAlwaysNeeded(int fileKind)
{
    return fileKind == kindJpeg2000 || fileKind == kindHeif || fileKind == kindAvif || fileKind == kindJpegXl;
}

bool exifCompletionNeeded(const exifInfo_t &exif, int fileKind)
{
    if (exifCompletionAlwaysNeeded(fileKind))
        return true;
    if (fileKind != kindJpeg && fileKind != kindTiff && fileKind != kindRaw)
        return false;
    // Zero stands for a missing value, so a photo whose flash compensation really is 0 is queried
    // as well.
    return exif.cameraMake[0] && exif.dateTime[0] &&
           (exif.iso == 0 || exif.fNumber == 0.0f || exif.flashExposureComp == 0.0f || exif.exposureTime == 0.0f);
}

QStringList exifCompletionArguments(const QString &path, int fileKind)
{
    // A reply read ahead is found again by its arguments, so any change to this list must reach
    // the queued and the executed query alike; both take it from here.
    QStringList args{"-v0", "-iso", "-exposureTime", "-apertureValue", "-FlashExposureComp"};
    if (exifCompletionAlwaysNeeded(fileKind))
        args << "-model"
             << "-dateTimeOriginal"
             << "-focalLength"
             << "-focalLengthIn35mmFormat";
    args << exiftoolPath(path);
    return args;
}

bool exposureTextSeconds(const char *text, double *seconds)
{
    if (std::strchr(text, '/')) {
        double numerator = 0.0, denominator = 0.0;
        // The negated comparison also rejects a NaN denominator, along with zero and negative
        // ones; "1/125" gives 0.008.
        if (std::sscanf(text, "%lf/%lf", &numerator, &denominator) != 2 || !(denominator > 0.0))
            return false;
        *seconds = numerator / denominator;
        return true;
    }
    return std::sscanf(text, "%lf", seconds) == 1;
}

exifCompletionValues_t applyExifCompletionReply(const QStringList &reply, int fileKind, exifInfo_t &exif)
{
    exifCompletionValues_t values;
    if (reply.isEmpty())
        return values;
    const bool extended = exifCompletionAlwaysNeeded(fileKind);
    for (const QString &lineText : reply) {
        const QByteArray line = lineText.toUtf8();
        // The first ": " ends the padded tag name; the colons inside a date such as "2024:05:01
        // 12:00:00" have no space after them.
        const int at = line.indexOf(": ");
        if (at < 0)
            continue;
        const char *value = line.constData() + at + 2;
        double number = 0.0;
        if (line.contains("ISO")) {
            int iso = 0;
            if (std::sscanf(value, "%d", &iso) == 1)
                values.iso = iso;
        } else if (line.contains("Exposure Time")) {
            storeValue(values.exposureTimeText, value);
        } else if (line.contains("Aperture Value")) {
            if (std::sscanf(value, "%lf", &number) == 1)
                values.fNumber = float(number);
        } else if (line.contains("Flash Exposure Comp")) {
            // ExifTool names the tag "Flash Exposure Comp"; the longer name covers other writers.
            if (readNumber(value, &number))
                values.flashExposureComp = float(number);
        }
        if (!extended)
            continue;
        if (line.contains("Camera Model Name")) {
            storeValue(exif.cameraModel, value);
        } else if (line.contains("Date/Time Original")) {
            storeValue(exif.dateTime, value);
        } else if (line.contains("Focal Length In 35mm Format")) {
            if (std::sscanf(value, "%lf", &number) == 1)
                exif.focalLength35mm = float(number);
        } else if (line.contains("Focal Length")) {
            // The 35mm name also contains "Focal Length", so it has to be tested before this
            // branch or its value would land here.
            if (std::sscanf(value, "%lf", &number) == 1)
                exif.focalLength = float(number);
        }
    }
    // The defaults in values count here: a zero ISO becomes 100 when no ISO line came, and a zero
    // f-number becomes 1.0 below.
    if (exif.iso == 0)
        exif.iso = values.iso;
    // Exposure time has no such default: an empty text fails to parse and the zero stays.
    if (exif.exposureTime == 0.0f) {
        double seconds = 0.0;
        if (exposureTextSeconds(values.exposureTimeText, &seconds))
            exif.exposureTime = float(seconds);
    }
    if (exif.fNumber == 0.0f)
        exif.fNumber = values.fNumber;
    if (exif.flashExposureComp == 0.0f)
        exif.flashExposureComp = values.flashExposureComp;
    return values;
}

void readPhotoMetadataAhead(exiftoolDaemon *daemon, const QString &path, int fileKind, const exifInfo_t &exif,
                            bool withLens)
{
    if (!daemon)
        return;
    // Queued as soon, so it overtakes lens queries of other photos that are still waiting.
    if (exifCompletionNeeded(exif, fileKind))
        daemon->readAhead(exifCompletionArguments(path, fileKind), true);
    if (withLens)
        daemon->readAhead(exiftoolLensArguments(path));
}

bool completeExifWithExiftool(exiftoolDaemon *daemon, const QString &path, int fileKind, exifInfo_t &exif)
{
    if (!daemon || !exifCompletionNeeded(exif, fileKind))
        return false;
    // A name that no argument line can carry would only be refused by the daemon.
    if (!isSafeExiftoolArg(path)) {
        logMessage("EXIF completion skipped: the file name cannot be passed to ExifTool.\n");
        return false;
    }
    logMessage("Partial EXIF found. Using Exiftool to try to get more from maker notes (%s)...\n",
               QFileInfo(path).fileName().toUtf8().constData());
    QStringList reply;
    // The returned bool is not used: whether lines arrived decides if there is something to apply.
    daemon->execute(exifCompletionArguments(path, fileKind), &reply, false, 70);
    if (reply.isEmpty())
        return false;
    const exifCompletionValues_t values = applyExifCompletionReply(reply, fileKind, exif);
    logMessage("-> ISO=%d, expTime='%s', fNumber=%f, flashExpComp=%f\n", values.iso, values.exposureTimeText,
               double(values.fNumber), double(values.flashExposureComp));
    return true;
}

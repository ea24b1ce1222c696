#pragma once

#include "engine/core/filePaths.h"

#include <QString>
#include <QStringList>

class exiftoolDaemon;
class processingProject;
class stagedFile;

/// What finishing one written result needs: the worker's options and the job's metadata source.
struct resultFinishRequest_t {
    QString fileName;             ///< the target
    stagedFile *staged = nullptr; ///< the worker's written temporary file of fileName (not owned)
    outputFormat_t format = outputFormat_t::jpeg;
    int convertTo = 0;
    bool transferExif = false;
    bool transferExifGps = false;
    bool transferExifMakerNotes = false;
    int dpi = 300;
    QString description;
    QString metadataSource;       ///< the photo (or its metadata carrier) the tags come from
    bool severalPhotos = false;   ///< the job holds more than one photo
    bool colorManagement = false; ///< colour management is on and the job's transforms are ready
    QString inputProfilePath;     ///< the representative photo's input profile ("leave as it is")
    int width = 0, height = 0;    ///< size of the picture in the written file; 0 when unknown
    /// The encoder wrote the result's profile into the file itself (formats whose profile ExifTool
    /// cannot add): ExifTool is not asked to embed it.
    bool profileInFile = false;
};

struct resultFinishOutcome_t {
    bool saved = false;     ///< the temporary file now is the target
    QString fileName;       ///< where it went: the target, or the next free name of a chosen one
    bool metadataOk = true; ///< tags and profile went in (or were not asked for)
    bool tagsOk = true;     ///< the tags went in (or were not asked for); false: metadataOk is too
    QString metadataCause;  ///< why the tags or the profile did not go in; empty when metadataOk
    QString cause;          ///< why the move failed, as the system words it; empty when saved
};

/// The profile file embedded for an output colour space: the program's sRGB, Adobe RGB, Wide Gamut
/// or ProPhoto file, or for "leave as it is" (0) the photo's own input profile.
QString resultProfilePath(int convertTo, const QString &inputProfilePath);

/// The EXIF values that describe the written picture rather than the photo its tags are copied
/// from, as ExifTool assignments that follow the copy: the pixel dimensions of a resized or cropped
/// result (a TIFF, being no compressed EXIF file, carries none), and with an embedded profile the
/// colour space it names (sRGB for an sRGB profile, else uncalibrated).
QStringList resultExifOverrides(outputFormat_t format, int width, int height, const QString &embeddedProfilePath);

/// Copies a photo's tags into its exported file (the preprocessed-photo form of the copy: empty
/// description, GPS and maker notes kept) followed by the values of resultExifOverrides for the
/// exported picture, and with colour management embeds the photo's profile (a HEIC export without a
/// usable profile is left without one) unless profileInFile says that the encoder already wrote a
/// profile, which is how JPEG 2000, JPEG XL and HEIC files get one. False when the copy or the
/// embedding failed.
bool finishPreprocessedPhoto(exiftoolDaemon *daemon, const QString &target, const QString &metadataSource,
                             outputFormat_t format, int width, int height, int dpi, bool colorManagement,
                             const QString &profilePath, bool profileInFile);

/// Copies the metadata and the profile into the staged temporary file through the daemon (when
/// asked) and then commits it onto fileName in one step, keeping the replaced file's permission
/// bits, so an earlier file of that name is replaced only by a complete one. A failed metadata step
/// never stops the move; a failed move removes the temporary file and leaves the earlier target.
resultFinishOutcome_t finishResultFile(exiftoolDaemon *daemon, const resultFinishRequest_t &request);

/// Starts ExifTool's warm-up write from the reference photo's metadata (exiftoolDaemon::
/// warmUpWriting), for a run that ends with that copy.
void warmUpMetadataWriting(processingProject *project);

#pragma once

#include "engine/output/resultEncoders.h"
#include "engine/platform/stagedFile.h"
#include <QString>
#include <QStringList>

/// The format a result name asks for, from its lower-cased suffix: tif/tiff TIFF, jpg/jpeg JPEG,
/// heic/heif HEIC, jxl JPEG XL, jp2 JPEG 2000, anything else (or none) PNG. title gets the save
/// dialog's caption.
outputFormat_t resultFormatFromName(const QString &fileName, QString *title = nullptr);

/// The save dialog's caption for a result format ("Save as JPEG", ...; PNG for any other value).
QString resultFormatTitle(outputFormat_t format);

/// The extension the "Save as" file dialog adds for its selected filter (given as the format
/// 0 JPEG, 3 JPEG 2000, 5 HEIC, 6 JPEG XL, anything else TIFF) to a name whose suffix does not
/// already belong to that filter; empty when the name already has a suffix of the filter.
QString filterExtensionToAdd(int filterFormat, const QString &name);

/// The name a "Save as" answer stands for: a name that ends in the extension of any of the file
/// dialog's filters keeps it (the typed extension chooses the format, since the save dialog derives
/// the format from the name); any other name gets the selected filter's extension.
QString nameFromSaveAsAnswer(const QString &answer, int filterFormat);

/// The default name of a save that asks nothing: start plus the extension the filter adds; while a
/// file of that name exists, "_0", "_1", ... goes in front of the extension (the added one, or the
/// start name's own suffix when it already belonged to the filter). rest (when given) receives the
/// names of the series after the one returned.
QString firstFreeDefaultName(const QString &start, int filterFormat, freshNames_t *rest = nullptr);

/// The result and project names of one batch output.
struct batchOutputNames_t {
    QString result;  ///< folder-checked result path (meaningless for format 21)
    QString project; ///< folder-checked project path when a project is written, else unchecked
    /// Unless overwrite: the names after the chosen ones, which a file takes when its chosen name
    /// was taken by the time it is written (another run's output).
    freshNames_t resultRest, projectRest;
};

/// Chooses the names of one batch output: basePath + suffix + number + extension, the number ""
/// then "_1", "_2", ... until neither the result nor (when writeProject) the project file exists,
/// unless overwrite. Each name is checked to stay a plain file inside destinationFolder; false
/// when a check fails (nothing may be written then). The format none has no result file.
bool batchOutputNames(const QString &basePath, const QString &destinationFolder, const QString &suffix,
                      outputFormat_t format, bool writeProject, bool overwrite, batchOutputNames_t &names);

/// The default description of a result: photoNames are the file names of the photos used in the
/// merge; defaultDescription is the user's pattern ("%L" = the list, "%X" = no description).
QString resultDescriptionFromNames(const QStringList &photoNames, const QString &defaultDescription);

/// The output settings of the running batch task that saving a batch result reads.
struct batchResultTask_t {
    outputFormat_t format = outputFormat_t::jpeg; ///< or none: no tone-mapped result
    QString destinationFolder;
    QString basePath;       ///< destination folder + task name
    int projectOutput = 0;  ///< 0 none, else a project file is written too
    bool overwrite = false; ///< replace existing files instead of numbering
    resultEncoderOptions_t encoder;
    int convertTo = 0;
    bool resize = false;
    int longEdge = 1920;
    bool logo = false;
    int logoLocation = 8;
    bool transferExif = true;
    bool transferExifGps = true;
    bool transferExifMakerNotes = true;
    int dpi = 300;
};

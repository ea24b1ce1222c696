#pragma once

#include "engine/core/programOptionsSettings.h"
#include "engine/output/resultEncoders.h"
#include "engine/platform/stagedFile.h"

#include <QString>
#include <QStringList>

/// How one result file is written and finished, whoever asked for it: the window's save dialog, an
/// automatic run or a batch task fill this one value, the save worker encodes from it and the
/// finishing step copies the metadata as it says.
struct resultSaveSettings_t {
    QString fileName; ///< the target; the encoder writes a staged temporary file of it
    /// fileName was chosen as the first free name of a numbered series (no one named it): the file
    /// never replaces another and takes the series' next free name when fileName was taken meanwhile.
    bool freeNameChosen = false;
    freshNames_t freeNames;
    outputFormat_t format = outputFormat_t::unknown;
    resultEncoderOptions_t encoder; ///< the part of the format chosen is used
    int convertTo = 0;              ///< 0 none, 1 sRGB, 2 Adobe RGB, 3 Wide Gamut, 4 ProPhoto
    bool transferExif = false;
    bool transferExifGps = false;
    bool transferExifMakerNotes = false;
    int dpi = 300;
    bool resize = false;
    int resizeWidth = 0, resizeHeight = 0;
    QString description;
    bool logoEnabled = false;
    int logoLocation = 0; ///< 0..8, top left to bottom right
    /// The file is handed to this editor once it is written (when the editor is enabled).
    bool toExternalEditor = false;
    externalEditor_t externalEditor;
};

/// What one save chose, by whatever source: the save dialog, the stored options and the command
/// line of an automatic run, a batch task. resultSaveSettingsOf turns it into the result settings.
struct resultChoices_t {
    QString fileName;
    freshNames_t freeNames; ///< set: fileName is the first free name of a numbered series
    outputFormat_t format = outputFormat_t::jpeg;
    resultEncoderOptions_t encoder;
    int convertTo = 0; ///< 0 none, 1 sRGB, 2 Adobe RGB, 3 Wide Gamut, 4 ProPhoto
    bool transferExif = false;
    bool transferExifGps = false;
    bool transferExifMakerNotes = false;
    int dpi = 300;
    QString description;
    bool logo = false;    ///< the logo is wanted; it is added only when the options name a logo file
    int logoLocation = 8; ///< 0..8, top left to bottom right; any other value is bottom right
};

/// Whether a format takes the save options (encoder, colour conversion, tags, resize): all but
/// PNG, whose pixels are written as they are.
bool resultTakesSaveOptions(outputFormat_t format);

/// The result settings of a save: the one place where the rules every save follows apply. A PNG
/// drops the encoder, conversion, tags and description; the logo needs a logo file in the options;
/// the description keeps to one line. Size, external editor and staging are left to the caller.
resultSaveSettings_t resultSaveSettingsOf(const resultChoices_t &choices);

class processingProject;

/// The description a result starts with: the file names of the project's photos in use, in the
/// options' default description (resultDescriptionFromNames).
QString defaultResultDescription(const processingProject &project);

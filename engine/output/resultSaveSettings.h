#pragma once

#include "engine/core/programOptionsSettings.h"
#include "engine/output/resultEncoders.h"
#include "engine/platform/stagedFile.h"

#include <QString>

/// How one result file is written and finished, whoever asked for it: the window's save dialog, an
/// automatic run or a batch task fill this one value, the save worker encodes from it and the
/// finishing step copies the metadata as it says.
struct resultSaveSettings_t {
    QString fileName; ///< the target; the encoder writes a staged temporary file of it
    /// fileName was chosen as the first free name of a numbered series (no one named it): the file
    /// never replaces another and takes the series' next free name when fileName was taken meanwhile.
    bool freeNameChosen = false;
    freshNames_t freeNames;
    int format = -1;                ///< outputFormat_t: 0 JPEG, 1 TIFF, 2 PNG, 3 JPEG 2000, 5 HEIC, 6 JPEG XL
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

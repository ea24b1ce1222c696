#pragma once

#include "engine/core/filePaths.h"
#include "engine/hdr/exposureValues.h"
#include "engine/platform/stagedFile.h"

#include <QList>
#include <QString>

struct imageInfo_t;

/// Outcome of the exposure-value checks made before the Generate HDR dialog opens.
struct bracketEvCheck_t {
    /// Some photo's difference between its EXIF EV and its bracket offset departs from the reference
    /// photo's by 0.5 EV or more: the camera wrote inconsistent values.
    bool aebInconsistent = false;
    /// The largest such departure (0 when the check did not run).
    double largestAebDeparture = 0.0;
    /// The smallest EV distance between two photos, 100 with fewer than two photos.
    double minEvDistance = 100.0;
};

/// Checks the photos' exposure values: the bracket-offset consistency only when aebAvailable (the
/// reference photo is photos[referenceIndex]), the smallest EV distance always.
bracketEvCheck_t checkBracketEvs(const QList<imageInfo_t *> &photos, int referenceIndex, bool aebAvailable);

/// Whether the photos stand by EXIF EVs (source) that their bracket offsets contradict: the camera
/// wrote them wrong, and the EVs are estimated by comparing the photos instead. aebAvailable and
/// referenceIndex as for checkBracketEvs.
bool exifEvsContradicted(const QList<imageInfo_t *> &photos, int referenceIndex, evSource_t source, bool aebAvailable);

/// The extension of an HDR file for the "SavingResult/HdrFormat" setting: 0 ".exr", 1 ".hdr",
/// anything else ".hdr.tif".
QString hdrFileExtension(int hdrFormat);

/// The name an unattended run saves its result under: folder + "/" + base + extension when no such
/// file exists, else with "_0", "_1", ... before the extension, the first that does not exist.
/// rest (when given) receives the names of the series after the one returned, which the save takes
/// when the name is taken by the time the file is written.
QString firstFreeAutoResultName(const QString &folder, const QString &base, const QString &extension,
                                freshNames_t *rest = nullptr);

/// The name an automatic run saves its result under: givenPath when the run was given one, else
/// the first free name made from namePattern and the middle photo, with the extension of
/// outputFormat, in folder or, without one, beside the photos. rest (when given)
/// receives the rest of the series for a name the run chose, and stays unset for a given one.
QString automaticResultName(const QString &givenPath, const QString &folder, outputFormat_t outputFormat,
                            const QList<imageInfo_t *> &photos, int midId, const QString &namePattern,
                            freshNames_t *rest = nullptr);

/*
 * Judges whether a bracket's exposure values fit together and chooses the file name for results
 * saved without asking. checkBracketEvs compares the values and exifEvsContradicted reduces its
 * outcome to a yes or no. On the naming side, automaticResultName settles folder and base name,
 * and firstFreeAutoResultName then probes the disk for a name not yet taken.
 */
#include "engine/hdr/bracketEvCheck.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/outputName.h"
#include "engine/image/imageInfo.h"
#include "engine/output/resultNaming.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

bracketEvCheck_t checkBracketEvs(const QList<imageInfo_t *> &photos, int referenceIndex, bool aebAvailable)
{
    bracketEvCheck_t check;
    if (photos.isEmpty())
        return check;
    if (aebAvailable) {
        const imageInfo_t *reference = photos[std::clamp(referenceIndex, 0, int(photos.size()) - 1)];
        // The offset makes the reference photo's own departure 0. With reference EXIF 10 and AEB 0
        // it is -10: a photo with EXIF 12 and AEB 2 departs by 0, one with EXIF 11 and AEB 2 by 1,
        // which marks the bracket inconsistent.
        const double offset = reference->evExifAeb - reference->evExif;
        for (const imageInfo_t *photo : photos) {
            const double departure = std::fabs(photo->evExif - photo->evExifAeb + offset);
            logMessage("AEB EV diff = %0.2f (EV=%0.2f, AEB_EV=%0.2f, offset=%0.2f)\n", departure, photo->evExif,
                       photo->evExifAeb, offset);
            check.largestAebDeparture = std::max(check.largestAebDeparture, departure);
            if (departure >= 0.5)
                check.aebInconsistent = true;
        }
    }
    // Works on ev, the value in use, not on evExif. Two photos with equal EVs bring the minimum to
    // 0.
    for (int i = 0; i < photos.size(); ++i)
        for (int j = i + 1; j < photos.size(); ++j)
            check.minEvDistance = std::min(check.minEvDistance, std::fabs(photos[i]->ev - photos[j]->ev));
    logMessage("EV minDiff = %0.2f\n", check.minEvDistance);
    return check;
}

bool exifEvsContradicted(const QList<imageInfo_t *> &photos, int referenceIndex, evSource_t source, bool aebAvailable)
{
    // The source is tested first, so for other sources the check and its log lines are skipped.
    return source == evSource_t::exif && checkBracketEvs(photos, referenceIndex, aebAvailable).aebInconsistent;
}

QString hdrFileExtension(int hdrFormat)
{
    switch (hdrFormat) {
    case 0:
        return ".exr";
    case 1:
        return ".hdr";
    default:
        return ".hdr.tif";
    }
}

QString firstFreeAutoResultName(const QString &folder, const QString &base, const QString &extension,
                                freshNames_t *rest)
{
    // The loop advances series.next past each name it tries, so the copy handed to rest continues
    // right after the returned name.
    freshNames_t series;
    series.stem = folder + "/" + base;
    series.extension = extension;
    QString candidate = series.stem + extension;
    // A link that leads nowhere takes the name as well as a file does.
    while (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
        candidate = series.name(series.next++);
    if (rest)
        *rest = series;
    return candidate;
}

QString automaticResultName(const QString &givenPath, const QString &outputFolder, outputFormat_t outputFormat,
                            const QList<imageInfo_t *> &photos, int midId, const QString &namePattern,
                            freshNames_t *rest)
{
    if (!givenPath.isEmpty())
        return givenPath;
    QString folder = outputFolder;
    // Neither an output folder nor an output name given: beside the photos, as the HDR file goes,
    // never at the root of the file system.
    if (folder.isEmpty() && !photos.isEmpty())
        folder = dirOfPath(photos.first()->path);
    QStringList sources;
    for (const imageInfo_t *photo : photos)
        sources << photo->path;
    QString base;
    if (!photos.isEmpty()) {
        // midId may lie outside the list, so it is clamped before it is used as an index.
        const int mid = std::clamp(midId, 0, int(photos.size()) - 1);
        base = fileNameOfPath(expandOutputNameTemplate(sources, photos[mid]->path, namePattern, true, false));
    }
    return firstFreeAutoResultName(folder, base, outputFormatExtension(outputFormat), rest);
}

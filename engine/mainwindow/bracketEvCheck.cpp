/*
 * Measures how far apart the exposures of a bracket lie and whether their EXIF and AEB values
 * agree, and finds file names for HDR results. The check only reads the photos and logs its
 * figures; an empty list returns the struct's defaults.
 */
#include "engine/mainwindow/bracketEvCheck.h"

#include "engine/core/debugLog.h"
#include "engine/image/imageInfo.h"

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
        // Cancels a constant shift between the two scales. With EXIF 10 and AEB 0 on the reference
        // the offset is -10, so a photo with EXIF 8.3 and AEB -2 departs by |8.3 + 2 - 10| = 0.3,
        // below the limit of 0.5.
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
    for (int i = 0; i < photos.size(); ++i)
        for (int j = i + 1; j < photos.size(); ++j)
            check.minEvDistance = std::min(check.minEvDistance, std::fabs(photos[i]->ev - photos[j]->ev));
    logMessage("EV minDiff = %0.2f\n", check.minEvDistance);
    return check;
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

QString firstFreeAutoResultName(const QString &folder, const QString &base, const QString &extension)
{
    const QString stem = folder + "/" + base;
    QString candidate = stem + extension;
    // The plain name is tried first, then "_0", "_1" and so on.
    for (int n = 0; QFileInfo::exists(candidate); ++n)
        candidate = stem + QString("_%1").arg(n) + extension;
    return candidate;
}

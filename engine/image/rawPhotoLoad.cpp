/*
 * Fills in what a RAW photo needs before decoding: metadata, decoder arguments, noise setting and
 * input profile. For a batch, metadata is read for all photos first, because one option set is
 * derived from the first photo and applied to them all. The photos are then readied in list order,
 * so the profile check gets each one's place after those already held.
 */
#include "engine/image/rawPhotoLoad.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawArguments.h"
#include "engine/input/rawLoadChoices.h"

#include <cstring>

void readLoadOptionsMetadata(exiftoolDaemon *daemon, imageInfo_t *photo)
{
    photoMetadata_t metadata;
    imageLoader loader(daemon);
    if (loader.getExifWithExiftool(splitSubImagePath(photo->path), metadata, true)) {
        std::memcpy(photo->exif.aspectRatio, metadata.aspectRatio, sizeof photo->exif.aspectRatio);
        photo->exif.aspectRatio[sizeof photo->exif.aspectRatio - 1] = 0;
    }
    // Runs after a failed read too, while the aspect-ratio text then stays as it was.
    photo->metadata = metadata;
}

bool readyRawPhoto(processingProject *project, imageInfo_t *photo, const rawArgumentOptions_t &options, int position)
{
    int subImage = 0;
    const QString realPath = splitSubImagePath(photo->path, &subImage);
    photo->rawArguments = rawArguments(options, subImage, false, false);
    if (photo->resizeDivisor != 1)
        photo->rawArguments << "-h";
    photo->rawArguments << realPath;
    photo->noiseFiltering = options.noiseFiltering;
    logMessage("RAW arguments (%s): %s\n", realPath.toUtf8().constData(),
               photo->rawArguments.join(' ').toUtf8().constData());
    // Zero means success for both calls; a failed profile lookup skips the check.
    return project->getPhotoColorProfile(photo, kindRaw, options.colorSpace) == 0 &&
           project->checkInputColorProfile(photo, position) == 0;
}

bool readyRawPhotos(processingProject *project, const QList<imageInfo_t *> &photos, const rawLoadChoices_t &choices,
                    int held)
{
    if (photos.isEmpty())
        return true;
    for (imageInfo_t *photo : photos)
        readLoadOptionsMetadata(project->exiftool, photo);
    const imageInfo_t *shown = photos.first();
    double asShot[3];
    asShotMultipliers(shown->cameraMultipliers, shown->preMultipliers, asShot);
    const rawArgumentOptions_t options = rawArgumentOptionsFor(choices, asShot, shown->metadata, shown->autoRotate);
    // With held 3, the second photo gets position 4. The first refusal ends the loop.
    for (int i = 0; i < photos.size(); ++i)
        if (!readyRawPhoto(project, photos[i], options, held + i))
            return false;
    return true;
}

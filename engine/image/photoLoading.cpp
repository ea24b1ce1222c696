#include "engine/image/photoLoading.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/unattendedRun.h"
#include "engine/image/imageInfo.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/tonemap/toneMappingTables.h"

#include <QCoreApplication>
#include <QFile>

namespace
{
// The main window has always worded these texts: their translations stay under its name.
QString tr(const char *text)
{
    return QCoreApplication::translate("photoLoading", text);
}

QString orientationConflict()
{
    return tr("All photos must have the same orientation.");
}
} // namespace

const char *const loadWarningId = "{B91AE60C-E3CA-410C-9573-D582F3142E71}";
const char *const alreadyAppliedNoticeId = "{C4A39B7F-3E7F-498F-AF54-C052E118F889}";

QString alreadyAppliedNotice()
{
    return tr("The EXIF contains %1 tag. It may mean that it also encloses processing parameters known only to some "
              "third party software. Lumetra cannot apply those parameters and it has just imported unprocessed "
              "image. If you want those parameters to be applied, please do it with the external software first. "
              "Lumetra will remove the %2 tag when the result is saved.")
        .arg("'Already applied = False'", "'Already applied'");
}

QString damagedPhotoWarning()
{
    return tr("the file is damaged or cut short; its missing part is merged as grey");
}

void discardProbedPhoto(processingProject &project, imageInfo_t *photo)
{
    // At the front the project finds this record first, even when a kept photo shares its id.
    project.photos.addFirst(photo);
    if (!project.removePhoto(uint32_t(photo->id)))
        project.photos.remove(photo);
}

photoProbe_t probePhotos(processingProject &project, const QStringList &files, const QList<lmpx_imageData_t> &embedded,
                         int divisor, bool autoRotate)
{
    photoProbe_t probe;
    // An HDR image is merged with no other photo.
    bool hdrPresent = !project.photos.isEmpty() && project.photos.first()->isHdr;
    bool allowanceShown = false, extensionShown = false;
    for (int i = 0; i < files.size(); ++i) {
        const QString &name = files[i];
        int imageCount = 1;
        for (int sub = 0; sub < imageCount; ++sub) {
            auto *photo = new imageInfo_t;
            photo->path = name;
            if (i < embedded.size())
                photo->lmpx = embedded[i];
            photo->resizeDivisor = divisor;
            photo->autoRotate = autoRotate;
            const int result = project.loadPhotoPrepare(photo, probe.accepted.size(), files.size(), hdrPresent,
                                                        &allowanceShown, &extensionShown, &imageCount, sub);
            if (imageCount > 1) {
                probe.rawSubImages = true;
                photo->path = name + QString(" #%1").arg(sub + 1);
            }
            if (result == 1 || result == 2) {
                probe.refusal = result;
                probe.refusedFile = name;
                probe.refusedMessage = project.lastMessage;
                if (result == 1) {
                    const bool inProject = photo->kind == kindProjectPhoto;
                    probe.status = exitInputUnreadable;
                    probe.file = inProject ? photo->lmpx.projectPath : name;
                    probe.cause = inProject ? tr("a photo of the project cannot be read")
                                            : unreadableInputCause(name, project.lastMessage);
                } else {
                    // Refused beside photos already accepted (another size, a second HDR image,
                    // another colour profile): each reads, but they do not make one merge. Refused
                    // alone, the photo itself is of no use (too small, too large for the memory).
                    const bool besideOthers = !project.photos.isEmpty() || !probe.accepted.isEmpty();
                    probe.status = besideOthers ? exitNothingToMerge : exitInputUnreadable;
                    probe.file = name;
                    probe.cause = project.lastMessage.isEmpty() ? tr("refused") : plainCause(project.lastMessage);
                }
                discardProbedPhoto(project, photo);
                for (imageInfo_t *accepted : probe.accepted)
                    discardProbedPhoto(project, accepted);
                probe.accepted.clear();
                return probe;
            }
            if (result == 3 && !project.lastMessage.isEmpty())
                probe.remarks.append({name, project.lastMessage});
            probe.accepted.append(photo);
            hdrPresent = hdrPresent || photo->isHdr;
        }
    }
    return probe;
}

void setUpLoader(loadPhotoWorker &worker, processingProject &project, imageInfo_t *photo, int workerId,
                 const pyramid &buffer)
{
    worker.photo = photo;
    worker.workerId = workerId;
    worker.project = &project;
    worker.image = buffer;
    worker.width = worker.loadedWidth = project.probedWidth;
    worker.height = worker.loadedHeight = project.probedHeight;
    worker.previewDivisor = project.previewDivisor;
    worker.orientationCode = -1;
    worker.orientationApplied = false;
    worker.hdrResult[0] = worker.hdrResult[1] = 0.0;
    if (photo->isHdr)
        takeHdrLoadSettings(worker, project.hdrLoad);
}

loadedPhoto_t takeLoadedPhoto(processingProject &project, loadPhotoWorker &worker, int status, const QString &message)
{
    loadedPhoto_t outcome;
    imageInfo_t *photo = worker.photo;
    QString error = status == 1 ? message : QString();
    if (status == 0) {
        const loadedOrientation_t turned = takeLoadedOrientation(&project, worker);
        if (turned != loadedOrientation_t::taken) {
            status = 1;
            error = turned == loadedOrientation_t::noMemory ? tr("Not enough memory!") : orientationConflict();
        }
    }
    if (status != 0) {
        outcome.error = error;
        // A decoder's reason is told with the file it refused, not as a separate warning.
        outcome.decoderCause = status == 2 ? message : QString();
        if (status != 1 && status != 2)
            outcome.warning = message;
        // A sub-image of a RAW file is named by its file; a photo of a project by the project.
        outcome.file = photo->kind == kindProjectPhoto && !photo->lmpx.projectPath.isEmpty() ? photo->lmpx.projectPath
                       : photo->path.contains(QLatin1String(" #")) ? splitSubImagePath(photo->path)
                                                                   : photo->path;
        if (worker.scratchFailed) {
            // Not the photo's fault: the run could not write its working copy, as a save that
            // cannot write its result. The line names the scratch folder, not the photo.
            outcome.status = exitSaveFailed;
            outcome.file.clear();
            outcome.cause = plainCause(error);
        } else if (error == orientationConflict()) {
            // Photos that each decode but cannot stand together give nothing to merge.
            outcome.status = exitNothingToMerge;
            outcome.cause = plainCause(error);
        } else {
            // Its header was read at the probe: a decoder that says nothing found its data broken.
            const QString cause = !error.isEmpty() ? error
                                  : !outcome.decoderCause.isEmpty()
                                      ? outcome.decoderCause
                                      : tr("the image data cannot be decoded (damaged file)");
            outcome.status = exitInputUnreadable;
            outcome.cause = unreadableInputCause(outcome.file, cause);
        }
        return outcome;
    }

    if (photo->isRaw)
        project.flatFieldApplied = worker.rawCalibration;
    photo->exif.aspectRatio[0] = 0;
    outcome.exifCompleted =
        completeExifWithExiftool(project.exiftool, splitSubImagePath(photo->path), photo->kind, photo->exif);
    outcome.alreadyApplied = photo->kind == kindRaw && photo->metadata.alreadyApplied == 0;
    if (settingsStore && settingsStore->colorManagement.enabled && project.photos.isEmpty()) {
        QString cmError;
        if (!project.setupColorManagement(photo, &cmError)) {
            if (!photo->inputProfilePath.isEmpty())
                QFile::remove(photo->inputProfilePath);
            outcome.error = cmError;
        }
    }
    // The image may have changed size (a first photo, a rotation): the vignettes follow it.
    for (tmSettings_t &record : project.tm.layerSettings)
        makeVignetteTable(&record, project.width, project.height, record.vignetteTableSize);
    project.makeThumbnail(photo);
    project.photos.add(photo);
    outcome.taken = true;
    outcome.warning = message;
    outcome.damaged = worker.damaged;
    return outcome;
}

void photoLoadSummary_t::take(const QString &name, const loadedPhoto_t &outcome)
{
    if (firstError.isEmpty())
        firstError = outcome.error;
    if (firstWarning.isEmpty() && !outcome.warning.isEmpty()) {
        firstWarning = outcome.warning;
        firstWarningFile = splitSubImagePath(name);
    }
    alreadyApplied = alreadyApplied || outcome.alreadyApplied;
    if (outcome.taken)
        return;
    if (failedNames.isEmpty())
        firstFailure = outcome;
    failedNames.append(name);
    // A decoder's reason is told with the file it refused, not as a separate warning.
    failedCauses.append(outcome.decoderCause);
}

QString photoLoadSummary_t::namedWarning() const
{
    return firstWarningFile.isEmpty() ? firstWarning : firstWarningFile + QStringLiteral(": ") + firstWarning;
}

void forgetWhatThePhotosMade(processingProject &project)
{
    project.standing.photosChanged();
}

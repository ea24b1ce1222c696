// The RAW and FITS load-option dialogs as the photo add drives them: metadata into the dialog,
// the dialog run for the photos that need it, and its choices into each photo's decoding.

#include "gui/mainwindow/photoOptionDialogs.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/image/rawPhotoLoad.h"
#include "engine/input/fitsLoadChoices.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawArguments.h"
#include "engine/input/rawLoadChoices.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/fitsLoadOptions.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/pathEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>

photoOptionDialogs_t &photoOptionDialogs()
{
    static photoOptionDialogs_t hooks;
    return hooks;
}

namespace
{

/// Unattended runs ask no one: their RAW and FITS photos decode with the dialogs' choices as they
/// stand (FITS photos over their whole range).
bool dialogsShown()
{
    return !startupParams.autoProcess;
}

QStringList pathsOf(const QList<imageInfo_t *> &photos)
{
    QStringList paths;
    for (const imageInfo_t *photo : photos)
        paths << photo->path;
    return paths;
}

void prepareRawDialog(rawLoadOptions *dialog, processingProject *project, const QList<imageInfo_t *> &toDo,
                      const imageInfo_t *photo)
{
    // The dialog works with the as-shot balance relative to green.
    double multipliers[3];
    asShotMultipliers(photo->cameraMultipliers, photo->preMultipliers, multipliers);
    dialog->setPhotoData(multipliers, photo->exif, photo->metadata);
    bool projectHoldsRaw = false;
    for (const imageInfo_t *held : project->photos)
        projectHoldsRaw = projectHoldsRaw || held->isRaw;
    dialog->prepareForImages(pathsOf(toDo), photo->path, project->probedWidth, project->probedHeight,
                             photo->rawHalfWidth, photo->rawHalfHeight, !projectHoldsRaw, photo->autoRotate,
                             photo->resizeDivisor != 1);
}

/// Runs `ask` for the first photo of `photos` and again for each further one unless `sameSettings`
/// is checked; `settle` then gives every photo the dialog's current choices. A pick of another file
/// in the dialog's selector makes that photo the one asked about. False when the user cancelled or
/// `settle` refused a photo.
bool runForPhotos(const QList<imageInfo_t *> &photos, bool interactive, QCheckBox *sameSettings,
                  const std::function<void(const QList<imageInfo_t *> &toDo, imageInfo_t *photo)> &prepare,
                  const std::function<int()> &ask, const std::function<bool(imageInfo_t *photo)> &settle)
{
    sameSettings->setVisible(photos.size() > 1);
    QList<imageInfo_t *> toDo = photos;
    bool prepared = false;
    while (!toDo.isEmpty()) {
        imageInfo_t *photo = toDo.first();
        // Preparing again would drop the calibration frames chosen for the photos before.
        const bool askNow = interactive && (!prepared || !sameSettings->isChecked());
        if (askNow || !prepared) {
            prepare(toDo, photo);
            prepared = true;
        }
        while (askNow) {
            const int result = ask();
            if (result == 0)
                return false;
            if (result < 100)
                break;
            if (result - 100 < toDo.size())
                photo = toDo[result - 100];
            prepare(toDo, photo);
        }
        toDo.removeOne(photo);
        if (!settle(photo))
            return false;
    }
    return true;
}

bool askRawOptions(mainWindow *window, const QList<imageInfo_t *> &photos)
{
    processingProject *project = window->project;
    rawLoadOptions *dialog = projectLoadDialogs::of(project)->rawDialog();
    const int held = int(project->photos.size());
    if (!dialog)
        return readyRawPhotos(project, photos, rawLoadChoices_t(), held);

    for (imageInfo_t *photo : photos)
        readLoadOptionsMetadata(project->exiftool, photo);
    dialog->startAdd();

    int settled = 0;
    const bool ok = runForPhotos(
        photos, dialogsShown(), dialog->sameSettings,
        [&](const QList<imageInfo_t *> &toDo, imageInfo_t *photo) { prepareRawDialog(dialog, project, toDo, photo); },
        [&] { return dialog->exec(); },
        // The choices as they stand: accepted by the user, or untouched when no one was asked.
        [&](imageInfo_t *photo) {
            return readyRawPhoto(project, photo, dialog->photoArgumentOptions(), held + settled++);
        });
    if (!ok)
        dialog->releasePreview();
    return ok;
}

bool askFitsOptions(mainWindow *window, const QList<imageInfo_t *> &photos)
{
    processingProject *project = window->project;
    fitsLoadOptions *dialog = projectLoadDialogs::of(project)->fitsDialog();
    if (!dialog)
        return true;
    for (imageInfo_t *photo : photos)
        readLoadOptionsMetadata(project->exiftool, photo);
    const bool interactive = dialogsShown();
    if (!interactive) {
        dialog->choices = unattendedFitsChoices(dialog->choices);
        dialog->showChoices(dialog->choices);
    }
    const bool ok = runForPhotos(
        photos, interactive, dialog->sameSettings,
        [&](const QList<imageInfo_t *> &toDo, imageInfo_t *photo) {
            dialog->setPhotoData(photo->exif, photo->metadata);
            dialog->prepareForImages(pathsOf(toDo), photo->path, project->probedWidth, project->probedHeight);
        },
        [&] { return dialog->exec(); }, [](imageInfo_t *) { return true; });
    if (!ok)
        dialog->releasePreview();
    return ok;
}

} // namespace

void installPhotoOptionDialogs()
{
    photoOptionDialogs_t &hooks = photoOptionDialogs();
    hooks.raw = askRawOptions;
    hooks.fits = askFitsOptions;
    hooks.decodeOptions = [](processingProject *project, const imageInfo_t &photo) {
        photoDecodeOptions_t options;
        projectLoadDialogs *dialogs = projectLoadDialogs::of(project);
        if (photo.isRaw && dialogs->rawDialog())
            dialogs->raw->fillDecodeOptions(options);
        else if (photo.isFits && dialogs->fitsDialog())
            dialogs->fits->fillDecodeOptions(options);
        return options;
    };
    hooks.rawFlatFrameInUse = [](processingProject *project) {
        const rawLoadOptions *raw = madeRawLoadOptions(project);
        return raw && raw->flatFrame->calibrationFrameSet();
    };
    hooks.release = [](processingProject *project) {
        if (rawLoadOptions *raw = madeRawLoadOptions(project))
            raw->releasePreview();
        if (fitsLoadOptions *fits = madeFitsLoadOptions(project))
            fits->releasePreview();
    };
}

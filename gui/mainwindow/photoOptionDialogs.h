#pragma once

#include "engine/image/loadPhotoWorker.h"

#include <QList>

#include <functional>

class mainWindow;
class processingProject;
struct imageInfo_t;

/// The RAW and FITS load-option dialogs belong to the input side; adding photos reaches them
/// through these hooks. Each dialog hook gets the accepted photos of its kind in order, fills their
/// decoding arguments and input profiles, and returns false when the user cancelled or a profile
/// check failed (the add then ends and its photos are discarded). Without a hook the photos are
/// decoded with the default options.
struct photoOptionDialogs_t {
    std::function<bool(mainWindow *window, const QList<imageInfo_t *> &photos)> raw;
    std::function<bool(mainWindow *window, const QList<imageInfo_t *> &photos)> fits;
    /// The options a loader decodes its photo with, taken from the dialogs on the GUI thread.
    std::function<photoDecodeOptions_t(processingProject *project, const imageInfo_t &photo)> decodeOptions;
    /// The RAW options divide by a flat frame.
    std::function<bool(processingProject *project)> rawFlatFrameInUse;
    /// Called once an add has ended: the dialogs release their previews and frames.
    std::function<void(processingProject *project)> release;
};

photoOptionDialogs_t &photoOptionDialogs();

/// Gives the hooks to the project's RAW and FITS load-option dialogs (start-up does it once).
void installPhotoOptionDialogs();

#pragma once

#include "engine/image/photoLoading.h"
#include "engine/image/pyramid.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;
class loadPhotoWorker;
struct imageInfo_t;

/// What a loader's finished signal carried to mainWindow::addImagesFinished.
struct loaderFinish_t {
    int status = 0;
    QString errorMsg;
    int workerId = 0;
};

/// The photo-loading state of the main window. The GUI thread owns it and changes the lists only
/// under the mutex; up to 200 loader slots run at once.
struct imageLoadContext {
    static constexpr int slotCount = 200;

    imageLoadContext();
    ~imageLoadContext();
    imageLoadContext(const imageLoadContext &) = delete;
    imageLoadContext &operator=(const imageLoadContext &) = delete;

    QMutex mutex;
    QStringList requestedNames;
    photoLoadSummary_t summary;         ///< what the load tells once its last photo is in
    QList<imageInfo_t *> pendingPhotos; ///< accepted but not yet handed to a loader
    QStringList loadingNames;           ///< already handed to loader threads
    loadPhotoWorker *worker[slotCount]; ///< null = slot free
    QThread *thread[slotCount];
    int firstShownId = 0;
    pyramid buffers[slotCount]; ///< one image buffer per loader slot
    std::atomic<bool> photosLoading{false};
    std::atomic<bool> abortLoading{false};
    /// A completion runs (mainWindow::addImagesFinished). It runs the event loop while it waits
    /// (ExifTool's command lock, message boxes, the HDR generation dialog), so a loader finishing
    /// meanwhile reaches the slot again: such finishes wait here, in arrival order, and are
    /// handled once the completion in progress has ended. GUI thread only.
    bool completing = false;
    int completingSlot = -1; ///< the slot whose completion runs, -1 between completions
    QList<loaderFinish_t> waitingFinishes;
    int finishesDeferred = 0; ///< how many finishes had to wait so far (log and tests)
    /// True when slot i's loader has finished and its completion runs or waits in waitingFinishes:
    /// its job has returned, and its slot is cleared only when that completion has run.
    bool finishReceived(int slot) const;
};

#pragma once

#include "image/pyramid.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <atomic>

class QThread;
class loadPhotoWorker;
struct imageInfo_t;

/// The photo-loading state of the main window. The GUI thread owns it and changes the lists only
/// under the mutex; up to 200 loader slots run at once.
struct imageLoadContext {
    static constexpr int slotCount = 200;

    imageLoadContext();
    ~imageLoadContext();
    imageLoadContext(const imageLoadContext &) = delete;
    imageLoadContext &operator=(const imageLoadContext &) = delete;

    QMutex mutex;
    QStringList requestedNames, failedNames, warnings, errors;
    QList<imageInfo_t *> pendingPhotos; ///< accepted but not yet handed to a loader
    QStringList loadingNames;           ///< already handed to loader threads
    loadPhotoWorker *worker[slotCount]; ///< null = slot free
    QThread *thread[slotCount];
    int firstShownId = 0;
    pyramid buffers[slotCount]; ///< one image buffer per loader slot
    std::atomic<bool> photosLoading{false};
    std::atomic<bool> abortLoading{false};
};

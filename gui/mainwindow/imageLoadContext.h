#pragma once

#include "engine/image/photoLoading.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;
class processingRoad;
class roadCancelToken;
class roadStepWorker;
class windowLoadReporter;

/// The photo-loading state of the main window: the road whose load and calibration steps run for
/// the add, the step running on its thread, and what the window shows once the last photo is in.
/// The GUI thread owns it.
struct imageLoadContext {
    QStringList requestedNames;
    photoLoadSummary_t summary; ///< what the load tells once its last photo is in
    std::atomic<bool> photosLoading{false};
    std::atomic<bool> abortLoading{false};

    /// The road of the add, with its reporter and cancel token; null between adds.
    std::shared_ptr<processingRoad> road;
    std::shared_ptr<windowLoadReporter> reporter;
    std::shared_ptr<roadCancelToken> cancel;
    roadStepWorker *worker = nullptr; ///< the step running, null between steps
    QThread *thread = nullptr;
    /// The window goes away: the add ends without its reports and without a next step.
    bool stopped = false;

    /// The last photo the load finished with, loaded or not: the view shows it.
    QString lastName;
    double lastEv = 0.0;
    bool lastHdr = false;
    int lastKind = -1; ///< an inputFileKind
};

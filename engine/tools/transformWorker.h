#pragma once

#include "engine/image/transformParams.h"
#include "engine/view/cropRect.h"

#include <QObject>

#include <cstdint>

class processingProject;

/// Runs one geometry transform of the project (a turn, a mirror or a crop) on its own thread.
/// The owner waits for finished() before it touches the project again.
class transformWorker : public QObject
{
    Q_OBJECT

  public:
    /// owner: the window that started the job (kept for reference, never used from this thread).
    transformWorker(processingProject *project, QObject *owner, uint8_t mode, cropRect rect, transformParams_t params);

    processingProject *project;
    QObject *owner;
    uint8_t mode;
    cropRect rect;
    transformParams_t params;
    bool success = false; ///< the transform completed

  signals:
    void finished();

  public slots:
    void transformImage();
};

#pragma once

#include "engine/tonemap/tmSettings.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>

class processingProject;

/// Held by a whole thumbnail run: background runs and renders made at once share the project's
/// working record and never overlap.
extern QMutex presetThumbsMutex;

/// One tile to render, copied on the GUI thread when the job starts: the worker never touches a
/// tile, so tiles may be sorted or deleted while it runs.
struct presetThumbJob_t {
    int id = 0;
    bool visible = false; ///< shown in the grid when the job started: rendered first
    tmSettings_t settings;
};

/// The panels whose lock is on keep the image's own values (layer 0's) in every thumbnail.
struct presetThumbLocks_t {
    bool saturation = false;
    bool colorAdjust = false;
    bool vignette = false;
    bool lut = false;
    tmSettings_t layer0; ///< parameters of layer 0 when the job started
};

/// Rebuilds every derived table of the record (curves, colour matrix, white balance, tone-mapping
/// and mask tables) from its parameters and marks it ready. The vignette table is left to the caller.
void prepareToneMappingTables(processingProject *project, tmSettings_t *settings);

/// Renders one preset on the smallest counted level of the project's HDR image into an RGB32 image
/// (display colours when the project's transforms differ), using the project's working record as
/// scratch. False (image untouched) when there is nothing to render or a stop was requested.
/// The caller holds presetThumbsMutex.
bool renderPresetThumb(processingProject *project, const tmSettings_t &preset, const presetThumbLocks_t &locks,
                       QImage *image);

/// The size of the thumbnails: the smallest counted level of the HDR image, or 148 x 111 without photos.
QSize presetThumbSize(const processingProject *project);

/// Renders preset thumbnails, on a thread of its own or at once on the caller's.
class presetThumbWorker : public QObject
{
    Q_OBJECT
  public:
    presetThumbWorker(processingProject *project, QList<presetThumbJob_t> jobs, presetThumbLocks_t locks);

    processingProject *project;
    QList<presetThumbJob_t> jobs;
    presetThumbLocks_t locks;

    /// Ends this run after the tile in progress; any thread may call it while the worker exists.
    void requestStop() { stopRequested = true; }

  signals:
    void finished();
    /// The image of one tile; the receiver finds the tile by id and ignores an id that is gone.
    void finishedSingle(int id, QImage image);

  public slots:
    void generateThumbs();
    /// Renders the job of that id only (-1: every job), the visible ones first; stops between
    /// tiles after requestStop() or when stopBackgroundWork is set.
    void generateThumbs(int id);

  private:
    std::atomic<bool> stopRequested{false};
};

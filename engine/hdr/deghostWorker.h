#pragma once

#include "engine/core/runContext.h"
#include "engine/hdr/antiGhost.h"

#include <QObject>

#include <cstdint>
#include <vector>

class processingProject;

/// Turns the project's ghost mask into one anti-ghost weight map per used photo: at preview size in
/// each photo record, and for a full-size merge in each photo's temporary slot 3. Used
/// synchronously on the caller's thread and deleted right after.
class deghostWorker : public QObject
{
    Q_OBJECT

  public:
    deghostWorker(processingProject *project, int smoothness);

    /// Builds every used photo's preview map from the ghost mask, and with full the full-size files
    /// as well. False when a full-size file could not be written (the other photos are still done);
    /// true otherwise, also for an empty photo list.
    bool makeAntiGhostMasks(bool full);
    /// After makeAntiGhostMasks: a full-size file could not be written to the scratch folder.
    bool scratchFailed = false;

    /// Gives one region of the ghost mask to the used photo whose preview pixels there score best
    /// (the first in list order on a tie; code 0 without any used photo). With spans the region is
    /// their pixels; without, every pixel of value 255.
    void bestExposedPhoto(int first, const ghostSpanList_t *spans);

    /// The two full-size byte scratch buffers (w x h bytes each): two of the project's one-channel
    /// working planes, or buffers of the worker's own when the project has none of the size.
    uint8_t *scratch(int which);

    /// The run whose cancel stops the maps between photos (a cancelled run's maps are incomplete,
    /// and the result is false) and whose progress the maps advance.
    runContext_t run;

  private:
    processingProject *project;
    int smoothness;
    std::vector<uint8_t> ownScratch[2];
};

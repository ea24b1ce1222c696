#pragma once

#include "engine/align/alignTypes.h"
#include "engine/core/runContext.h"

#include <QList>
#include <QObject>
#include <QString>

struct pyramid;
class processingProject;

/// Registers the photos of the project to one base photo: per photo index a transform from base
/// points to photo points and four pin pairs that support it. Lives on a thread of its own or
/// runs synchronously on the caller's; its stages fan out and wait.
class alignmentWorker : public QObject
{
    Q_OBJECT

  public:
    /// Borrows the project and the optional rejection mask (8-bit, one channel, project size;
    /// a non-zero byte marks a pixel to ignore).
    alignmentWorker(processingProject *project, pyramid *rejectionMask);
    ~alignmentWorker() override;
    alignmentWorker(const alignmentWorker &) = delete;
    alignmentWorker &operator=(const alignmentWorker &) = delete;

    /// Stores the run's parameters and clears the shift-only flags; keeps transforms and pins.
    void setParams(int base, int toAlign, QList<int> photoList, int method, bool autoCrop, bool skipRough);

    /// Finds the transform and pins of every selected pair (photo != base, toAlign or all): one
    /// pass, then for each failed pair a reverse retry and a shift-only retry. True when every
    /// selected pair was aligned and the run was not cancelled; errorText holds the message of a
    /// failure that has one.
    bool autoAlign();
    /// One pass over the selected pairs with the current method; pairOk (may be null) receives
    /// 200 flags, true where the photo's pair was aligned.
    bool autoAlignEx(bool *pairOk);
    /// Warps every photo with its transform, crops all to their common area when autoCrop is set,
    /// and replaces the photos' slot-0 files and previews (the pre-alignment file kept in slot 2).
    /// On failure every photo and the project size stay as they were.
    bool applyAlignment();

    /// FAST corners of the base image at the given level, as full-resolution points weighted by
    /// their chunk's threshold; only corners inside the central area and outside the mask. The
    /// list (null when empty) belongs to the caller, who frees it with free(). False on memory.
    bool getCorners(pyramid *baseImage, pyramid *maskImage, int level, alignCorner_t **corners, int *count);

    int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0; ///< inclusive, written when applying
    pyramid *rejectionMask = nullptr;
    alignTransform_t transforms[200];
    processingProject *project = nullptr;
    int base = 0;           ///< index of the base photo
    int toAlign = -1;       ///< photo to align, -1 = every photo except the base
    bool skipRough = false; ///< rough search on the three finest levels only
    QList<int> photoList;
    alignMethod method = -1;
    float basePins[200][4][2] = {};
    float photoPins[200][4][2] = {};
    bool autoCrop = true;
    bool status = false;
    bool shiftOnlyUsed = false;
    bool shiftOnly[200] = {};
    bool refinedWorse[200] = {};
    bool reverseRetry = false; ///< this worker retries a failed pair with base and photo exchanged
    QString errorText;
    bool scratchFailed = false;   ///< applyAlignment could not write a temporary file to the scratch folder
    double *histMatchNum[4] = {}; ///< 4,096 numerator gains each (R, G, B, gray)
    double *histMatchDen[4] = {}; ///< 4,096 denominator gains each
    /// The run whose cancel stops the search and the warp between their parts and whose progress
    /// they advance.
    runContext_t run;

  public slots:
    /// status = autoAlign(), then finished().
    void doAutoAlign();
    /// status = applyAlignment(), then finished().
    void doApplyAlignment();

  signals:
    // Connected by the manual alignment dialog (progress bar and finishing slots); HDR generation
    // calls the alignment steps itself.
    void finished();
    void incProgress(int inc);
};

/// Is the refined transform worse than the rough shift (ox, oy)? Compares the squared differences
/// of both against the base over level L of the alignment pyramids (8-bit, one channel, row
/// stride = width). mask is the project-size rejection mask or null. A cancel of the run ends the
/// comparison with false.
bool alignmentQuality(const uint8_t *baseLevel, const uint8_t *photoLevel, int width, int height, int level,
                      const alignTransform_t *transform, int ox, int oy, pyramid *mask, bool reverseRetry,
                      const runContext_t *run = nullptr);

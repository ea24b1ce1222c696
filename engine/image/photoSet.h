#pragma once

#include "engine/image/imageInfo.h"

#include <QList>

#include <cstdint>

/// The photos of the job in their order (at most 200), with the ids they are given and the
/// statistics of their exposure values. It owns the records: reset() and the destructor delete
/// them (whoever frees a record's buffers and files does so before). It is the list it holds, so
/// that the photos read as one list everywhere, as QStringList is one of strings.
class photoSet : public QList<imageInfo_t *>
{
  public:
    photoSet() = default;
    ~photoSet();
    photoSet(const photoSet &) = delete;
    photoSet &operator=(const photoSet &) = delete;
    /// Takes the records of another list (a test's made-up job).
    using QList<imageInfo_t *>::operator=;

    /// A new job: deletes every record, starts the ids from 0 and clears the statistics.
    void reset();
    /// Rebases the photos' EVs on the photo nearest the mean and computes the statistics.
    void computeEvStatistics();

    /// Id of the next photo taken in; ids are never given twice in one job.
    int32_t nextPhotoId = 0;
    double evMin = 0, evMax = 0, evMean = 0;    ///< EV after rebasing
    double evlMin = 0, evlMax = 0, evlMean = 0; ///< EV x ln 2
    int32_t midId = 0, minId = 0, maxId = 0;    ///< list indices
};

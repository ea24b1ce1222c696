#pragma once

#include "engine/image/imageInfo.h"

#include <QList>

#include <cstdint>

/// The photos of the job in their order (at most 200), with the ids they are given and the
/// statistics of their exposure values. It owns the records: reset(), remove() and the destructor
/// delete them, and with them their buffers and temporary files. It reads as the list
/// it holds; the list itself changes only through the named mutations, so that a record is never
/// dropped without being deleted nor deleted twice. The records themselves stay writable.
class photoSet : private QList<imageInfo_t *>
{
    using list_t = QList<imageInfo_t *>;

  public:
    photoSet() = default;
    ~photoSet();
    photoSet(const photoSet &) = delete;
    photoSet &operator=(const photoSet &) = delete;

    using list_t::const_iterator;
    using list_t::constBegin;
    using list_t::constEnd;
    using list_t::contains;
    using list_t::count;
    using list_t::indexOf;
    using list_t::isEmpty;
    using list_t::size;
    using list_t::value;
    const_iterator begin() const { return list_t::begin(); }
    const_iterator end() const { return list_t::end(); }
    imageInfo_t *at(int i) const { return list_t::at(i); }
    imageInfo_t *operator[](int i) const { return list_t::at(i); }
    imageInfo_t *first() const { return list_t::first(); }
    imageInfo_t *last() const { return list_t::last(); }
    /// The photos as a list, for code that takes one.
    const QList<imageInfo_t *> &list() const { return *this; }

    /// Appends the photo; the set owns it from now on.
    void add(imageInfo_t *photo);
    /// Puts the photo in front of the others (where a search by id finds it first); the set owns it.
    void addFirst(imageInfo_t *photo);
    /// Hands the photo back to the caller without deleting it; false when the set does not hold it.
    bool take(imageInfo_t *photo);
    /// Drops the photo from the set and deletes it; false (nothing deleted) when the set does not
    /// hold it.
    bool remove(imageInfo_t *photo);
    /// Puts the photos in the order of their working EVs, the darkest first, as the photo list
    /// shows them; the merge and its reference photo follow this order.
    void orderByEv();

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

/*
 * Owns the photo records of a job and keeps their order and exposure statistics. Records leave
 * undeleted through take() or deleted through remove(), and the rest go with reset() or the
 * destructor. computeEvStatistics() stores list positions, so it has to run again after the order
 * or the content changes.
 */
#include "engine/image/photoSet.h"

#include "engine/core/debugLog.h"

#include <cmath>
#include <limits>
#include <utility>

photoSet::~photoSet()
{
    qDeleteAll(*this);
}

void photoSet::add(imageInfo_t *photo)
{
    append(photo);
}

void photoSet::addFirst(imageInfo_t *photo)
{
    prepend(photo);
}

bool photoSet::take(imageInfo_t *photo)
{
    return removeAll(photo) > 0;
}

bool photoSet::remove(imageInfo_t *photo)
{
    // removeAll() drops each occurrence of the pointer, so none is left dangling after the delete.
    if (removeAll(photo) == 0)
        return false;
    delete photo;
    return true;
}

void photoSet::orderByEv()
{
    // Pairwise exchanges, not a stable sort: photos of equal EV keep the order they always had.
    list_t &photos = *this;
    // An exchange can carry a photo past its equal: EVs 2a, 2b, 1 become 1, 2b, 2a.
    for (int i = 0; i < photos.size(); ++i)
        for (int j = i + 1; j < photos.size(); ++j)
            if (photos[j]->ev < photos[i]->ev)
                std::swap(photos[i], photos[j]);
}

void photoSet::reset()
{
    qDeleteAll(*this);
    clear();
    nextPhotoId = 0;
    evMin = evMax = evMean = evlMin = evlMax = evlMean = 0;
    midId = minId = maxId = 0;
}

void photoSet::computeEvStatistics()
{
    const int n = size();
    if (n == 0)
        return;
    const double ln2 = 0.6931471805599453;
    double mean = 0.0;
    for (const imageInfo_t *photo : *this)
        mean += photo->ev;
    mean /= n;
    int mid = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const double distance = std::fabs((*this)[i]->ev - mean);
        // On a tie the later photo wins.
        if (distance <= best) {
            best = distance;
            mid = i;
        }
    }
    midId = mid;
    // Copied first, since the loop sets this photo's own EV to 0. EVs 1, 2, 6 have mean 3, so 2 is
    // the reference and they become -1, 0, 4.
    const double ref = (*this)[mid]->ev;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        imageInfo_t *photo = (*this)[i];
        photo->ev = photo->ev - ref;
        photo->evl = photo->ev * ln2;
        sum += photo->ev;
        if (i == 0) {
            evMin = evMax = photo->ev;
            evlMin = evlMax = photo->evl;
            minId = maxId = 0;
            continue;
        }
        if (photo->ev < evMin) {
            evMin = photo->ev;
            evlMin = photo->evl;
            minId = i;
        }
        if (photo->ev > evMax) {
            evMax = photo->ev;
            evlMax = photo->evl;
            maxId = i;
        }
    }
    evMean = sum / n;
    evlMean = evMean * ln2;
    logMessage("evMin=%lf, evMax=%lf, evMean=%lf\n", evMin, evMax, evMean);
}

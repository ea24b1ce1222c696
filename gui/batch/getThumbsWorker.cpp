/*
 * Walks the copied jobs in order, reads one thumbnail per sub-image and hands each out by signal,
 * failed reads included. The closing signal is sent after a stop too, since the end of the thread
 * hangs on it.
 */
#include "gui/batch/getThumbsWorker.h"

#include "engine/core/filePaths.h"
#include "engine/input/imageLoader.h"

#include <QImage>

getThumbsWorker::getThumbsWorker(const QList<thumbJob_t> &jobs, const std::atomic<uint8_t> *stop, int size)
    : jobs(jobs), stop(stop), size(size)
{
}

void getThumbsWorker::generateThumbs()
{
    imageLoader loader(static_cast<exiftoolDaemon *>(nullptr));
    auto stopped = [this] { return stop->load() != 0; };
    for (const thumbJob_t &job : jobs) {
        if (stopped())
            break;
        emit taken(job.taskId);
        // Runs on over all photos of the tile: with sub-image counts 1 and 3, the second photo
        // gets tid 1 to 3.
        int tid = 0;
        for (int iid = 0; iid < job.paths.size() && !stopped(); ++iid) {
            const QString &path = job.paths.at(iid);
            const unsigned kind = unsigned(inputFileKind(path, false));
            const int subImages = std::max(1, job.subImageCounts.value(iid, 1));
            for (int number = 1; number <= subImages && !stopped(); ++number) {
                auto *image = new QImage();
                const bool success = loader.getThumb(path, kind, &image, size, number);
                emit finishedSingle(tid, iid, job.taskId, image, success);
                ++tid;
            }
        }
    }
    emit finished();
}

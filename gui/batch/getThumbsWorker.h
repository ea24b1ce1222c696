#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class QImage;

/// What the thumbnail worker needs of one tile, copied on the GUI thread when the worker is made, so
/// that its thread never touches a tile.
struct thumbJob_t {
    int taskId = 0;
    QStringList paths;
    QList<int> subImageCounts;
};

/// Reads the thumbnails of the batch window's tiles on a thread of its own and hands each one to
/// the window through a queued signal. Tiles are named by their task id, which no other tile ever
/// takes again, so a thumbnail of a tile removed in the meantime finds no receiver.
class getThumbsWorker : public QObject
{
    Q_OBJECT
  public:
    /// stop is polled before each tile, photo and sub-image; size in device pixels.
    getThumbsWorker(const QList<thumbJob_t> &jobs, const std::atomic<uint8_t> *stop, int size);

    QList<thumbJob_t> jobs;
    const std::atomic<uint8_t> *stop;
    int size;

  signals:
    /// The tile is taken: no later worker reads it again.
    void taken(int taskId);
    /// thumb is a new image the receiver owns; tid the thumbnail label, iid the photo.
    void finishedSingle(int tid, int iid, int taskId, QImage *thumb, bool success);
    void finished();

  public slots:
    void generateThumbs();
};

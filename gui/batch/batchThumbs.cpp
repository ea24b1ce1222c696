// The thumbnails of the task tiles: the worker's start and stop, each thumbnail's delivery, the
// "Generate thumbnails" switch and the size slider.
#include "gui/batch/batch.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/getThumbsWorker.h"
#include "gui/batch/listContainer.h"
#include "gui/ui/myScrollArea.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QThread>
#include <QTimer>

namespace
{
/// Thumbnail size the worker reads, in device pixels.
int thumbReadSize()
{
    return int(120 * (settingsStore ? settingsStore->devicePixelRatio : 1.0));
}
} // namespace

void batch::startThumbnailWorker()
{
    if ((settingsStore && !settingsStore->batch.generateThumbnails) || thumbsWorker)
        return;
    // The worker gets copies of what it reads, made here on the GUI thread.
    QList<thumbJob_t> jobs;
    for (batchTaskItem *item : taskItems) {
        if (item->thumbsRequested || item->coreList.isEmpty())
            continue;
        thumbJob_t job;
        job.taskId = item->id;
        for (const batchTaskItemCore_t &core : item->coreList) {
            job.paths.append(core.path);
            job.subImageCounts.append(core.subImageCount);
        }
        jobs.append(job);
    }
    if (jobs.isEmpty())
        return;
    auto *thread = new QThread();
    thumbsThread = thread;
    stopThumbs.exchange(0);
    auto *worker = new getThumbsWorker(jobs, &stopThumbs, thumbReadSize());
    thumbsWorker = worker;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &getThumbsWorker::generateThumbs);
    connect(worker, &getThumbsWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &batch::generateThumbsFinished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &getThumbsWorker::taken, this, &batch::thumbTaken, Qt::QueuedConnection);
    connect(worker, &getThumbsWorker::finishedSingle, this, &batch::generateThumbsFinishedSingle, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

void batch::stopThumbnailWorker()
{
    stopThumbs.exchange(1);
    if (!thumbsWorker && !thumbsThread)
        return; // nothing to wait for, and no events handled behind the caller's back
    QEventLoop loop;
    connect(this, &batch::thumbnailJobEnded, &loop, &QEventLoop::quit);
    // A thumbnail read that does not return by itself is interrupted after ten seconds.
    QPointer<QThread> thread = thumbsThread;
    QTimer::singleShot(10000, &loop, [thread] {
        if (thread)
            thread->requestInterruption();
    });
    while (thumbsWorker)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (thumbsThread && thumbsThread != QThread::currentThread())
        thumbsThread->wait();
}

void batch::thumbTaken(int taskId)
{
    if (batchTaskItem *item = taskById(taskId))
        item->thumbsRequested = true;
}

void batch::generateThumbsFinishedSingle(int tid, int iid, int taskId, QImage *thumb, bool success)
{
    // The tile is found by its id, never by its address: a removed tile's address may already hold
    // a new tile, whose id differs.
    if (batchTaskItem *item = taskById(taskId)) {
        const bool usable = success && thumb && thumb->width() >= 1 && thumb->height() >= 1;
        item->setThumb(tid, iid, usable ? thumb : nullptr, thumbReadSize(), thumbSizeSlider->value());
    }
    delete thumb;
}

void batch::generateThumbsFinished()
{
    if (thumbsThread)
        thumbsThread->wait();
    thumbsWorker = nullptr;
    thumbsThread = nullptr;
    emit thumbnailJobEnded();
    // The job read the tiles there were when it started: tiles added while it ran get a job of
    // their own, unless the job was stopped.
    if (stopThumbs.load() == 0)
        startThumbnailWorker();
}

void batch::generateThumbnailsSlot()
{
    if (settingsStore)
        settingsStore->batch.generateThumbnails = generateThumbnailsCheck->isChecked();
    thumbSizeSlider->setVisible(generateThumbnailsCheck->isChecked());
}

void batch::thumbSizeChange()
{
    const int v = thumbSizeSlider->value();
    for (batchTaskItem *item : taskItems) {
        item->setUpdatesEnabled(false);
        const double ratio = double(std::max(1, item->lastThumbWidth)) / std::max(1, item->lastThumbHeight);
        for (QLabel *label : item->thumbLabels)
            label->setFixedSize(int(v * ratio), v);
        item->setUpdatesEnabled(true);
    }
    const QList<batchTaskItem *> selected = taskContainer->selectedItems();
    if (!selected.isEmpty())
        taskScrollArea->ensureWidgetVisible(selected.first(), 50, 50);
}

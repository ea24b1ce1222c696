#include "gui/batch/batchTaskRoad.h"

#include "gui/batch/batch.h"

batchTaskRoad::batchTaskRoad(batch *window, const batchTaskJob_t &job)
    : QObject(window), reporter(window), task(job, &reporter)
{
}

batchTaskRoad::~batchTaskRoad()
{
    task.cancel();
    if (thread)
        thread->wait();
}

bool batchTaskRoad::start()
{
    // The project is made here, on the window's thread, as every project is; the task runs beside.
    if (!task.makeProject())
        return false;
    auto ok = std::make_shared<bool>(false);
    QThread *t = QThread::create([this, ok] { *ok = task.run(); });
    thread = t;
    // The end is heard on the window's thread once the task's thread has returned.
    connect(t, &QThread::finished, this, [this, ok] { emit finished(*ok); });
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start(QThread::InheritPriority);
    return true;
}

#include "gui/batch/batchReporter.h"

#include "gui/batch/batch.h"

#include <QThread>

batchReporter::batchReporter(batch *window) : window(window) {}

void batchReporter::line(int level, const QString &html)
{
    QPointer<batch> target = window;
    if (!target)
        return;
    // From the task's thread the line is posted, so that it comes after those posted before it and
    // before what the window's thread writes once the task has ended.
    if (QThread::currentThread() == target->thread()) {
        target->appendLog(level, html);
        return;
    }
    QMetaObject::invokeMethod(
        target.data(),
        [target, level, html] {
            if (target)
                target->appendLog(level, html);
        },
        Qt::QueuedConnection);
}

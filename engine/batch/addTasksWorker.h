#pragma once

#include "engine/batch/batchTask.h"
#include "engine/batch/taskGrouping.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>

class processingProject;

/// Cuts a file list into tasks for the batch window, on a thread of its own; the window copies the
/// creator dialog's choices into options before the run and sets breakFlag from its Break button.
class addTasksWorker : public QObject
{
    Q_OBJECT
  public:
    addTasksWorker(processingProject *project, const QStringList &fileList, bool includeSubfolders,
                   const taskGroupingOptions_t &options);

    processingProject *project; ///< its ExifTool process answers the metadata queries
    QStringList fileList;
    bool includeSubfolders;
    taskGroupingOptions_t options;
    std::atomic<bool> breakFlag{false}; ///< polled after every file; any thread may set it

  public slots:
    void createTasks();

  signals:
    void finished();
    /// One complete task; the receiver copies what it keeps, the list is reused afterwards. Both
    /// signals are connected by the batch window (gui/batch/batchTasks.cpp).
    void finishedSingle(QList<batchTaskItemCore_t> &core);
};

#pragma once

#include "engine/batch/batchTask.h"
#include "engine/batch/taskGrouping.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class processingProject;

/// Cuts a file list into tasks for the batch window. It runs on the caller's thread inside
/// createTasks(), which calls keepResponsive between groups and at the end so that the caller can
/// handle pending events (the window repaints and takes a click on Break); the window copies the
/// creator dialog's choices into options before the run.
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
    bool breakFlag = false;               ///< polled after every file
    std::function<void()> keepResponsive; ///< may be empty

  public slots:
    void createTasks();

  signals:
    void finished();
    /// One complete task; the receiver copies what it keeps, the list is reused afterwards. Both
    /// signals are connected by the batch window (gui/batch/batchTasks.cpp).
    void finishedSingle(QList<batchTaskItemCore_t> &core);
};

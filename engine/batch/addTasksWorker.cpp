/*
 * Runs the task grouping on the calling thread: createTasks fills hooks that classify a file, read
 * its metadata and count its images, then hands them to groupPhotosIntoTasks. Each group comes
 * back through finishedSingle while the list is still being walked, and finished follows once at
 * the end, after a break as well.
 */
#include "engine/batch/addTasksWorker.h"

#include "engine/core/filePaths.h"
#include "engine/image/processingProject.h"
#include "engine/input/imageLoader.h"

#include <QThread>

addTasksWorker::addTasksWorker(processingProject *project, const QStringList &fileList, bool includeSubfolders,
                               const taskGroupingOptions_t &options)
    : project(project), fileList(fileList), includeSubfolders(includeSubfolders), options(options)
{
}

void addTasksWorker::createTasks()
{
    // The hooks hold this loader by reference, which works because the grouping returns before the
    // loader goes out of scope.
    imageLoader loader(project ? project->exiftool : nullptr);
    taskGroupingOptions_t run = options;
    // The member of the same name overrides whatever the options carry.
    run.includeSubfolders = includeSubfolders;
    taskGroupingHooks_t hooks;
    hooks.kindOf = [](const QString &path) { return inputFileKind(path, false); };
    hooks.readMetadata = [&loader](const QString &path, photoMetadata_t &metadata) {
        return loader.getExifWithExiftool(path, metadata, false);
    };
    hooks.subImages = [&loader](const QString &path) { return loader.rawSubImages(path); };
    hooks.emitTask = [this](QList<batchTaskItemCore_t> &core) { emit finishedSingle(core); };
    hooks.breakRequested = [this] { return breakFlag.load(); };
    hooks.pause = [] { QThread::msleep(1); };
    groupPhotosIntoTasks(fileList, run, hooks);
    emit finished();
}

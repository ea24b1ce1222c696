#pragma once

#include "engine/batch/batchTask.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// How automatic task creation cuts a file list into tasks.
enum taskGroupingMode_t {
    groupingNone = -1,     ///< no mode chosen: nothing is created
    groupingSingle = 0,    ///< one task per file
    groupingFixed = 1,     ///< fixedCount photos per task
    groupingAutomatic = 2, ///< bracketed series by kind, folder, time, size and bracketing
};

/// The task creator's choices and the stores values grouping depends on.
struct taskGroupingOptions_t {
    int mode = groupingAutomatic;
    int fixedCount = 3;             ///< 2..200
    int minCount = 1;               ///< 1..199
    int maxCount = 9;               ///< 2..200
    int maxSecDiff = 2;             ///< seconds, 1..120
    bool aebOnly = false;           ///< only photos the camera marked as bracketed
    int allowedSizeDifference = 0;  ///< percent, 0..10
    bool includeSubfolders = false; ///< the files came from a scan with subfolders
    bool generateThumbnails = true; ///< read metadata in the single and fixed modes too
};

/// What grouping needs from outside; kindOf and readMetadata are required, the rest optional.
struct taskGroupingHooks_t {
    std::function<int(const QString &)> kindOf; ///< inputFileKind_t by content, -1 unknown
    /// Fills the record through ExifTool; false when nothing could be read.
    std::function<bool(const QString &, photoMetadata_t &)> readMetadata;
    std::function<int(const QString &)> subImages; ///< sub-images of a RAW file
    std::function<void(QList<batchTaskItemCore_t> &)> emitTask;
    std::function<bool()> breakRequested;
    std::function<void()> keepResponsive; ///< lets a caller on the GUI thread handle pending events
    std::function<void()> pause;          ///< the short wait after each file
};

/// True when a photo of width x height differs from the reference by more than the allowance:
/// with 0 % any difference, else more than percent of the photo's own width or height.
bool sizeBeyondAllowance(int referenceWidth, int referenceHeight, int width, int height, int percent);

/// Cuts files into tasks by options.mode and hands each task to hooks.emitTask.
void groupPhotosIntoTasks(const QStringList &files, const taskGroupingOptions_t &options,
                          const taskGroupingHooks_t &hooks);

/// The files of a folder for automatic creation, folder by folder breadth first, each folder's files
/// and subfolders sorted by name without regard to case. Subfolders (not links) only when
/// includeSubfolders; a folder reached twice (through a mount) is read once.
QStringList scanTaskFolder(const QString &folder, bool includeSubfolders);

/// The files of a known kind, and of filterKind unless it is -1.
QStringList filterTaskFiles(const QStringList &files, int filterKind,
                            const std::function<int(const QString &)> &kindOf);

/// The checks of a task made by hand. On success records holds one record per file; otherwise
/// error holds the message for the user and records is empty.
struct customTaskCheck_t {
    bool ok = false;
    QString error;
    QList<batchTaskItemCore_t> records;
};
customTaskCheck_t checkCustomTaskFiles(const QStringList &files, int allowedSizeDifference,
                                       const taskGroupingHooks_t &hooks);

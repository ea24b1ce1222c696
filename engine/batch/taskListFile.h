#pragma once

#include "engine/batch/batchTask.h"
#include "engine/batch/presetPaths.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// Version written into task lists ("BatchListFileVersion"); lists from 4.0 on are read.
constexpr const char *taskListFileVersion = "4.3";

/// The window-level values a task list stores beside its tasks ("Options"), as raw codes: the
/// batch window maps them onto its controls.
struct taskListOptions_t {
    int toneMappingFormat = 0; ///< item data: 21 none, 0 JPEG, 6 JPEG XL, 5 HEIC, 3 JPEG 2000, 1 TIFF
    int projectFormat = 0;     ///< 0 none, 1 full, 2 HDR only
    int hdrFormat = -1;        ///< -1 none, 0 OpenEXR, 1 Radiance RGBE, 2 32-bit TIFF
    QString saveToDirectory;   ///< custom destination; "" for the photos' own folder
    int savePolicy = 0;        ///< 0 overwrite, non-zero rename
    bool skipExisting = false;
    int rawColorSpace = 0;   ///< item data of the RAW colour-space list
    int rawWhiteBalance = 0; ///< position in the RAW white-balance list
    bool rawNoiseFiltering = false;
    int rawNoiseFilteringWavelet = 0;
    int rawNoiseFilteringMedian = 0;
    bool rawOther = false;
    bool rawRecoverHighlights = false;
    bool rawAutoBrighten = false;
    float rawBrightness = 0.0f;
    float rawContrast = 0.0f;
    int hdrColorSpace = 0; ///< item data of the HDR input colour-space list
    // Read only: which attributes the file had.
    bool hasToneMappingFormat = false;
    bool hasHdrFormat = false;
};

/// A chosen file name with ".lmtx" appended unless its suffix already is that (in any case).
QString taskListFileName(const QString &chosen);

/// Writes the list as UTF-8 XML, replacing the file in one step (a failed write leaves the old
/// file). Every task's "SaveHDR" is 1 exactly when options.hdrFormat is 0 or above. On failure
/// *error (when given) holds the message for the user.
bool writeTaskList(const QString &path, const taskListOptions_t &options, const QList<batchTask_t> &tasks,
                   QString *error = nullptr);

enum taskListReadStatus_t {
    taskListRead = 0,         ///< content holds the list
    taskListUnreadable = 1,   ///< not readable, too large, or not well-formed XML
    taskListWrongVersion = 2, ///< no "Lumetrabatch" element, or a version below 4.0
    taskListBadTaskName = 3   ///< a task name that is not a valid file name
};

/// What a task list holds, after its paths and presets were checked against the disk.
struct taskListContent_t {
    bool hasOptions = false; ///< the list had an "Options" element
    taskListOptions_t options;
    QList<batchTask_t> tasks;   ///< the tasks that can run, in file order (ids 0)
    int taskCount = 0;          ///< tasks in the file
    QStringList notLoaded;      ///< names of tasks whose photos are not all found
    QStringList missingPresets; ///< names of tasks whose settings file or a preset is missing
    /// An old list (no "HdrFormat" option) asked a task to save its HDR image: the window's HDR
    /// output becomes the program's default HDR format.
    bool oldListSavesHdr = false;
};

/// Reads a task list. Nothing of content is valid unless the result is taskListRead; the checks
/// that refuse a list (readable XML, version, task names) all run before any task is read, so a
/// caller can leave its own list alone until then. A photo that is not found where the list says
/// is looked for by its file name in the list's folder. progress, when given, is called after each
/// task with (tasks done, tasks in the file).
taskListReadStatus_t readTaskList(const QString &path, const presetFolders_t &folders, taskListContent_t &content,
                                  QString *error = nullptr,
                                  const std::function<void(int, int)> &progress = std::function<void(int, int)>());

/// The warning about tasks with missing presets ("" for none).
QString missingPresetsMessage(const QStringList &names);

/// The error about tasks not loaded, with "Loaded %1 tasks out of %2." ("" for none).
QString notLoadedTasksMessage(const QStringList &names, int taskCount);

/// The output-format rule of a list: only when the list has a tone-mapped format and all three
/// codes are among the given item data are the three set; a list that would save nothing gets
/// JPEG instead. True when tm, project and hdr were set.
bool taskListOutputFormats(const taskListOptions_t &options, const QList<int> &toneMappingItems,
                           const QList<int> &projectItems, const QList<int> &hdrItems, int &tm, int &project, int &hdr);
